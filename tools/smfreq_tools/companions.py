"""Files among a batch's inputs that are no record: event files, event catalogues and
documentation. They are matched to the records they describe instead of being run.

- An event file (JSON: a GeoJSON Feature, or a flat object with time, lat, lon, depth or
  magnitude) is the `--event` of the imported records in its folder and the folders below it.
- A catalogue (CSV whose first line names time, latitude, longitude, depth and id; or a GeoJSON
  FeatureCollection) is their `--events` the same way.
- The nearest such file up the folders of a record's first file is its own; two in one folder
  are a usage error. An `--event` or `--events` given to the batch goes to every record instead,
  and the files found are left out.
- Documentation (README*, *.md) is left out.
Each of these choices is one line of the batch's plan, printed before anything runs. (StationXML
is no record either: the importer's grouping gives it to the records of its stations.)"""

from __future__ import annotations

import csv
import json
import os

from .cli import UsageError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Sequence

    from .runfolder import Json

# What the importer reads at most of a catalogue; an event file is smaller still.
MAX_BYTES = 64 << 20
# The first line of a CSV catalogue names these columns, in any order, among others.
CATALOGUE_COLUMNS = ("time", "latitude", "longitude", "depth", "id")
# A flat event object names at least one of these (the import metadata of a record does not).
EVENT_KEYS = ("time", "lat", "lon", "depth", "magnitude")
# The run's option that takes each kind of file.
OPTION = {"event": "--event", "catalogue": "--events"}


def _csv_header(path: str) -> list[str]:
    """The lower-case column names of a CSV file's first non-blank line; [] when unreadable."""
    try:
        with open(path, encoding="utf-8-sig", errors="replace", newline="") as f:
            head = f.read(65536)
    except OSError:
        return []
    for line in head.splitlines():
        if line.strip():
            try:
                return [name.strip().lower() for name in next(csv.reader([line]))]
            except (csv.Error, StopIteration):
                return []
    return []


def _json_kind(path: str) -> str | None:
    """ "event" or "catalogue" for a JSON file that is one, else None."""
    try:
        if os.path.getsize(path) > MAX_BYTES:
            return None
        with open(path, encoding="utf-8-sig") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(doc, dict):
        return None
    if doc.get("type") == "FeatureCollection":
        return "catalogue"
    if doc.get("type") == "Feature":
        return "event"
    if "components" not in doc and any(key in doc for key in EVENT_KEYS):
        return "event"
    return None


def kind_of(path: str) -> str | None:
    """ "event", "catalogue" or "documentation" for a file that is no record, else None."""
    name = os.path.basename(path).lower()
    if name.startswith("readme") or name.endswith((".md", ".markdown")):
        return "documentation"
    if name.endswith(".csv"):
        header = _csv_header(path)
        return "catalogue" if all(c in header for c in CATALOGUE_COLUMNS) else None
    if name.endswith((".json", ".geojson")):
        return _json_kind(path)
    return None


def split_inputs(paths: Sequence[str]) -> tuple[list[str], list[tuple[str, str]]]:
    """The inputs that may be records, and the others as [(path, kind)], each in input order."""
    records, others = [], []
    for path in paths:
        kind = kind_of(path)
        if kind:
            others.append((path, kind))
        else:
            records.append(path)
    return records, others


def given_event_option(run_args: Sequence[str]) -> str | None:
    """--event or --events when the batch's run options hold one."""
    for arg in run_args:
        name = arg.split("=", 1)[0]
        if name in ("--event", "--events"):
            return name
    return None


def attach(
    records: list[Json], others: Sequence[tuple[str, str]], run_args: Sequence[str]
) -> list[str]:
    """Gives each imported record the event file or catalogue of its folder (its "event_args",
    the run options that name it); the plan's lines saying what was matched or left out."""
    notes = [
        f"{path}: documentation, not a record; left out"
        for path, kind in others
        if kind == "documentation"
    ]
    found = [(path, kind) for path, kind in others if kind in OPTION]
    given = given_event_option(run_args)
    if given:
        notes += [
            f"{path}: {'event file' if kind == 'event' else 'catalogue'} left out: "
            f"{given} is given"
            for path, kind in found
        ]
        return notes
    by_folder: dict[str, tuple[str, str]] = {}
    for path, kind in found:
        folder = os.path.dirname(path)
        if folder in by_folder:
            raise UsageError(
                f"{by_folder[folder][0]} and {path} both give the event of the records in "
                f"{folder}; leave one out, or give --event or --events"
            )
        by_folder[folder] = (path, kind)
    uses = dict.fromkeys((path for path, _ in found), 0)
    for rec in records:
        if not rec["import"]:
            continue  # a record as it is carries its own metadata
        folder = os.path.dirname(rec["inputs"][0])
        while folder not in by_folder and os.path.dirname(folder) != folder:
            folder = os.path.dirname(folder)
        if folder in by_folder:
            path, kind = by_folder[folder]
            rec["event_args"] = [OPTION[kind], path]
            uses[path] += 1
    for path, kind in found:
        folder = os.path.dirname(path)
        what = "the event" if kind == "event" else "the catalogue"
        if uses[path]:
            notes.append(
                f"{path}: {what} of {uses[path]} record{'s' if uses[path] > 1 else ''} in "
                f"{folder} and below ({OPTION[kind]})"
            )
        else:
            notes.append(f"{path}: {what} of no imported record of {folder}; left out")
    return notes
