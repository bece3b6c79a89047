"""OUT/flatfile.csv of a batch: one row per record with the event, the station, the distances, the
run's settings and its measures, for tables of many records (docs/flatfile.md lists every column).

Numbers are the text the run's files hold (run.json, measures.csv, rotd.csv), so every value reads
back as the same double; a value that does not exist is an empty cell, never a zero. A record
that did not finish has its name, status and error, and empty cells elsewhere.

Columns whose name holds a unit, a period or a damping come from the records themselves: a batch
whose records differ in these (another unit of the record, a record run again by hand with other
--periods) has the columns of all of them, and each record's cells are empty in those it lacks."""

from __future__ import annotations

import csv
import functools
import json
import math
import operator
import os
import re

from . import layouts
from .runfolder import RUN_JSON, finished, read_json
from .text import cell_text, one_line, spreadsheet_cell

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import IO, Any, Callable, Iterable

    from .runfolder import Json

    # The cells that come from the records: {(slot, order): (column, text)}, the columns in the
    # order of (slot, order).
    Cells = dict[tuple[int, tuple[float, float]], tuple[str, str]]

FLATFILE = "flatfile.csv"

# The columns of every flatfile, in their order: (name, where the value is in run.json).
# A path is a tuple of keys; a number indexes a list.
META_COLUMNS: list[tuple[str, tuple[str | int, ...] | None]] = [
    ("event_id", ("import", "event", "id")),
    ("event_name", ("import", "event", "name")),
    ("origin_time_utc", ("import", "event", "origin_time_utc")),
    ("magnitude", ("import", "event", "magnitude")),
    ("magnitude_type", ("import", "event", "magnitude_type")),
    ("event_latitude (deg)", ("import", "event", "latitude")),
    ("event_longitude (deg)", ("import", "event", "longitude")),
    ("event_depth (km)", ("import", "event", "depth_km")),
    ("network", ("import", "station", "network")),
    ("station_code", ("import", "station", "code")),
    ("station_name", ("import", "station", "name")),
    ("station_latitude (deg)", ("import", "station", "latitude")),
    ("station_longitude (deg)", ("import", "station", "longitude")),
    ("station_elevation (m)", ("import", "station", "elevation_m")),
    ("site", ("import", "station", "site")),
    ("sensor_kind", ("import", "sensor", "kind")),
    ("sensor_position", ("import", "sensor", "position")),
    ("sensor_depth (m)", ("import", "sensor", "depth_m")),
    ("instrument", ("import", "sensor", "instrument")),
    ("start_time_utc", ("import", "start_time_utc")),
    ("comp1_name", ("components", 0)),
    ("comp2_name", ("components", 1)),
    ("comp3_name", ("components", 2)),
    ("missing", None),
    ("epicentral_distance (km)", ("distances", "epicentral_km")),
    ("hypocentral_distance (km)", ("distances", "hypocentral_km")),
    ("back_azimuth (deg)", ("distances", "back_azimuth_deg")),
    ("azimuth (deg)", ("distances", "azimuth_deg")),
    ("units", ("units", "input")),
    ("nt", ("nt",)),
    ("dt (s)", ("dt",)),
    ("output", ("settings", "output")),
    ("bandpass_fL1 (Hz)", ("settings", "bandpass", 0)),
    ("bandpass_fL2 (Hz)", ("settings", "bandpass", 1)),
    ("bandpass_fH1 (Hz)", ("settings", "bandpass", 2)),
    ("bandpass_fH2 (Hz)", ("settings", "bandpass", 3)),
    ("window_start (s)", ("settings", "window", "start_s")),
    ("window_duration (s)", ("settings", "window", "duration_s")),
    ("usable_low (Hz)", ("settings", "usable_hz", 0)),
    ("usable_high (Hz)", ("settings", "usable_hz", 1)),
    ("fc_hp_comp1 (Hz)", ("processing", "corners", "comp1", "highpass_hz")),
    ("fc_hp_comp2 (Hz)", ("processing", "corners", "comp2", "highpass_hz")),
    ("fc_hp_comp3 (Hz)", ("processing", "corners", "comp3", "highpass_hz")),
    ("fc_lp_comp1 (Hz)", ("processing", "corners", "comp1", "lowpass_hz")),
    ("fc_lp_comp2 (Hz)", ("processing", "corners", "comp2", "lowpass_hz")),
    ("fc_lp_comp3 (Hz)", ("processing", "corners", "comp3", "lowpass_hz")),
    ("snr_min", ("processing", "snr", "min")),
    ("oscillator_steps", ("settings", "oscillator_steps")),
    ("rotd_step (deg)", ("settings", "rotd_step_deg")),
    ("quality", None),
    ("no_pair", ("measures", "no_pair")),
]
FIXED_COLUMNS = ["name", "status", "error"] + [name for name, _ in META_COLUMNS]

# Columns of measures.csv taken for each component, in the flatfile's order: the name before the
# unit in its header. PGA, PGV and PGD are followed by the pair's components (GM and RotD50,
# then those a run of this version adds: RotD100, GMRotD50, GMRotI50). A column the record's
# file lacks (an older run, --rotd without 50) is left out.
PEAKS = ("PGA", "PGV", "PGD")
PER_COMPONENT = ("Arias", "D5-75", "D5-95", "CAV", "SI", "bracketed", "CAV5", "CAVstd")
PAIR = ("GM", "RotD50", "RotD100", "GMRotD50", "GMRotI50")
# The components of PSA from rotd.csv, one column per period and damping each, in this order.
PSA_COMPONENTS = ("RotD50", "RotD100", "GMRotI50")

# The order of the columns that come from the records: peaks, the other measures, then PSA (one
# slot per component of PSA_COMPONENTS).
_SLOT_PEAK, _SLOT_OTHER, _SLOT_PSA = 1, 2, 3
# Cells a record keeps for the other layouts alone (layouts.py), which this program's own layout
# leaves out: from this slot on.
_SLOT_EXTRA = 10


class Unreadable(Exception):
    """A file of a finished run that cannot be read as the run wrote it."""


def clean_text(value: object) -> str:
    """A text cell on one line: runs of white space as one blank, other control characters and
    lone surrogates as U+FFFD (a CSV reader may end a field at a NUL)."""
    text = one_line(value)
    return "".join(
        "\ufffd" if ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0 or 0xD800 <= ord(ch) <= 0xDFFF else ch
        for ch in text
    )


def at(doc: Any, path: Iterable[str | int]) -> Any:
    for key in path:
        if isinstance(key, int):
            if not isinstance(doc, list) or key >= len(doc):
                return None
            doc = doc[key]
        else:
            if not isinstance(doc, dict):
                return None
            doc = doc.get(key)
    return doc


def cell(value: object) -> str:
    """A value of run.json (numbers kept as their text) as a cell; None, lists and objects are
    empty."""
    if value is None or isinstance(value, (list, dict)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return clean_text(value)


def number_text(text: str, path: str, where: str) -> str:
    """A number field of a measures file as it stands; empty stays empty."""
    text = text.strip()
    if text:
        try:
            float(text)
        except ValueError:
            raise Unreadable(f"{path}: {where}: '{clean_text(text)}' is not a number") from None
    return text


def name_and_unit(header: str) -> tuple[str, str | None]:
    """'PGA (gal)' -> ('PGA', 'gal'); 'component' -> ('component', None)."""
    m = re.fullmatch(r"(.*?) \(([^()]*)\)", header.strip())
    return (m.group(1), m.group(2)) if m else (header.strip(), None)


@functools.lru_cache(maxsize=4096)
def short(x: float) -> str:
    """A period or damping in a column name: the shortest decimal that reads back as the same
    double, whatever the text it came from (0.1, 5, 0.10772173450159421, 1e-05)."""
    text = repr(x)
    return text[:-2] if text.endswith(".0") else text


def read_table(path: str) -> tuple[list[str], list[list[str]]]:
    """(header, rows) of a CSV file the run wrote."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            rows = [r for r in csv.reader(f) if r]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise Unreadable(f"{path}: cannot read ({getattr(e, 'strerror', None) or e})") from e
    if not rows:
        raise Unreadable(f"{path}: empty")
    return rows[0], rows[1:]


def run_file(folder: str, info: Json, key: str) -> str | None:
    """The path of the run's file files[key] of run.json, or None when the run made none."""
    name = at(info, ("files", key))
    if name is None:
        return None
    if not isinstance(name, str) or not name or "/" in name or name in (".", ".."):
        raise Unreadable(f"{os.path.join(folder, RUN_JSON)}: files.{key} is not a file name")
    return os.path.join(folder, name)


def measures_cells(path: str) -> Cells:
    """{(slot, order): (column, text)} from measures.csv: each component's peaks and measures, and
    the pair's GM and RotD50 (from comp1's row, where the pair's columns are filled)."""
    header, rows = read_table(path)
    index: dict[str, tuple[int, str]] = {}
    for i, h in enumerate(header):
        name, unit = name_and_unit(h)
        if unit is not None:
            index.setdefault(name, (i, unit))
    by_comp: dict[str, tuple[int, list[str]]] = {}
    for lineno, r in enumerate(rows, 2):
        label = r[0].split(" ")[0]
        if label not in ("comp1", "comp2", "comp3"):
            raise Unreadable(f"{path}: line {lineno}: '{clean_text(r[0])}' is no component")
        if len(r) != len(header):
            raise Unreadable(
                f"{path}: line {lineno}: {len(r)} fields, the header has " f"{len(header)}"
            )
        by_comp[label] = (lineno, r)
    if set(by_comp) != {"comp1", "comp2", "comp3"}:
        raise Unreadable(f"{path}: not a row for each of comp1, comp2 and comp3")
    cells: Cells = {}

    def take(slot: int, order: tuple[int, int], column: str, comp: str, name: str) -> None:
        i, unit = index[name]
        lineno, r = by_comp[comp]
        cells[(slot, order)] = (
            f"{column} ({unit})",
            number_text(r[i], path, f"line {lineno}, {header[i]}"),
        )

    for q, quantity in enumerate(PEAKS):
        for c in (1, 2, 3):
            if quantity in index:
                take(_SLOT_PEAK, (q, c), f"{quantity} comp{c}", f"comp{c}", quantity)
        for p, what in enumerate(PAIR, start=4):
            name = f"{quantity} {what}"
            if name in index:
                take(_SLOT_PEAK, (q, p), name, "comp1", name)
    for m, measure in enumerate(PER_COMPONENT):
        if measure in index:
            for c in (1, 2, 3):
                take(_SLOT_OTHER, (m, c), f"{measure} comp{c}", f"comp{c}", measure)
    for q, quantity in enumerate(PEAKS):
        name = f"{quantity} RotD00"
        if name in index:
            take(_SLOT_EXTRA, (q, 0), name, "comp1", name)
    return cells


def layout_cells(path: str, slot: int, names: Iterable[str]) -> Cells:
    """{(slot, order): (column, text)} of the spectra the other layouts take (layouts.py) from
    rsa.csv or rotd.csv at path: the columns `PSA NAME (UNIT)` of names, at 5 % damping and
    the layouts' periods that the run has."""
    header, rows = read_table(path)
    cols = []
    for i, h in enumerate(header):
        name, unit = name_and_unit(h)
        for k, what in enumerate(names):
            if name == f"PSA {what}" and unit is not None:
                cols.append((i, k, what, unit))
    cells: Cells = {}
    for lineno, r in enumerate(rows, 2):
        try:
            period, damping = float(r[0]), float(r[1])
        except (ValueError, IndexError):
            raise Unreadable(f"{path}: line {lineno}: no period and damping") from None
        if damping != layouts.DAMPING or period not in layouts.PERIODS:
            continue
        if len(r) != len(header):
            raise Unreadable(
                f"{path}: line {lineno}: {len(r)} fields, the header has " f"{len(header)}"
            )
        for i, k, what, unit in cols:
            text = number_text(r[i], path, f"line {lineno}, {header[i]}")
            cells[(slot, (period, k))] = (f"{layouts.extra_name(what, period)} ({unit})", text)
    return cells


@functools.lru_cache(maxsize=4096)
def psa_column(what: str, period: float, damping: float, unit: str) -> str:
    """The name of a PSA column: the same few hundred in every record of a batch."""
    return f"PSA {what} T={short(period)} s damping={short(damping)} ({unit})"


def psa_cells(path: str, info: Json) -> Cells:
    """{(slot, order): (column, text)} of PSA RotD50, RotD100 and GMRotI50 at every period and
    damping the run chose for the flatfile (settings.flatfile_periods of run.json, or
    settings.periods in a run without it, and settings.damping), from rotd.csv. A run
    without a horizontal pair has the columns and no values; a component the file has no column
    for (RotD50 when --rotd leaves out 50, the later ones in an older run) has no columns."""
    header, rows = read_table(path)
    cols: dict[str, tuple[int, str]] = {}
    for i, h in enumerate(header):
        name, unit = name_and_unit(h)
        for what in PSA_COMPONENTS:
            if name == f"PSA {what}" and unit is not None and what not in cols:
                cols[what] = (i, unit)
    if not cols:
        return {}
    values: dict[tuple[float, float], list[str]] = {}
    for lineno, r in enumerate(rows, 2):
        if len(r) != len(header):
            raise Unreadable(
                f"{path}: line {lineno}: {len(r)} fields, the header has " f"{len(header)}"
            )
        try:
            key = (float(r[0]), float(r[1]))
        except ValueError:
            raise Unreadable(f"{path}: line {lineno}: no period and damping") from None
        values[key] = r
        for i, _ in cols.values():
            number_text(r[i], path, f"line {lineno}, {header[i]}")
    periods = at(info, ("settings", "flatfile_periods"))
    if periods is None:
        periods = at(info, ("settings", "periods"))
    dampings = at(info, ("settings", "damping"))
    if not isinstance(periods, list) or not isinstance(dampings, list):
        raise Unreadable(f"{path}: run.json gives no settings.periods and settings.damping")
    cells: Cells = {}
    for d in dampings:
        for t in periods:
            try:
                key = (float(t), float(d))
            except (TypeError, ValueError):
                raise Unreadable(
                    "run.json: settings.periods or settings.damping holds "
                    "something other than numbers"
                ) from None
            if not (math.isfinite(key[0]) and key[0] > 0):
                continue
            if rows and key not in values:
                raise Unreadable(
                    f"{path}: no row for the period {short(key[0])} s at damping "
                    f"{short(key[1])} that run.json names"
                )
            for k, what in enumerate(PSA_COMPONENTS):
                if what not in cols:
                    continue
                i, unit = cols[what]
                column = psa_column(what, key[0], key[1], unit)
                text = values[key][i].strip() if key in values else ""
                cells[(_SLOT_PSA + k, (key[1], key[0]))] = (column, text)
    return cells


def record_cells(folder: str, info: Json | None = None) -> tuple[dict[str, str], Cells]:
    """{column: text} and {(slot, order): (column, text)} of a finished record's folder; info:
    its run.json as read_json(numbers_as_text=True) read it, when already read."""
    if info is None:
        info = read_json(os.path.join(folder, RUN_JSON), numbers_as_text=True)
    if info is None or not finished(info):
        raise Unreadable(f"{os.path.join(folder, RUN_JSON)}: not the record of a finished run")
    fixed = {name: cell(at(info, path)) for name, path in META_COLUMNS if path}
    comps: list[Any] = info["components"] if isinstance(info.get("components"), list) else []
    peaks: list[Any] = info["peaks"] if isinstance(info.get("peaks"), list) else []
    fixed["missing"] = " ".join(
        f"comp{k}"
        for k, p in enumerate(peaks[:3], start=1)
        if isinstance(p, dict) and p.get("missing") is True
    )
    flags: list[Any] = info["quality"] if isinstance(info.get("quality"), list) else []
    fixed["quality"] = clean_text(
        "; ".join(
            " ".join(str(x) for x in (f.get("code"), f.get("component")) if x)
            for f in flags
            if isinstance(f, dict) and f.get("code")
        )
    )
    if len(comps) != 3:
        fixed.update({f"comp{k}_name": "" for k in (1, 2, 3)})
    measured: Cells = {}
    path = run_file(folder, info, "measures")
    if path:
        measured.update(measures_cells(path))
    path = run_file(folder, info, "rotd")
    if path:
        measured.update(psa_cells(path, info))
        measured.update(layout_cells(path, _SLOT_EXTRA + 1, ("RotD50", "RotD100", "RotD00")))
    path = run_file(folder, info, "rsa")
    if path:
        # Only the other layouts take rsa.csv: a record whose rsa.csv cannot be read does not
        # fail for it; its components' spectra are empty there.
        try:
            measured.update(layout_cells(path, _SLOT_EXTRA + 2, ("comp1", "comp2", "comp3")))
        except Unreadable:
            pass
    return fixed, measured


class FlatfileWriter:
    """OUT/flatfile.csv written a row at a time: each row goes to spool (a text file open for
    reading and writing) as one JSON line, and write() puts the header of every column met, then
    the rows, into the file. Only the columns and their layouts (the columns of a record, the
    same in most records) are held, never the rows."""

    def __init__(self, spool: IO[str]) -> None:
        self.spool = spool
        self.seen: dict[str, tuple[int, Any, int]] = {}  # column -> (slot, order, first seen)
        # Each layout met: its key -> (its number, the first-seen number of each of its columns).
        self.layouts: dict[object, tuple[int, list[int]]] = {}

    def layout(self, key: object, columns: Iterable[tuple[str, int, Any]]) -> int:
        """The number of the layout key whose cells are in the columns [(column, slot, order)]."""
        known = self.layouts.get(key)
        if known is None:
            ids = []
            for column, slot, order in columns:
                first = self.seen.get(column)
                if first is None:
                    first = self.seen[column] = (slot, order, len(self.seen))
                ids.append(first[2])
            known = self.layouts[key] = (len(self.layouts), ids)
        return known[0]

    def add(self, row: dict[str, str], cells: tuple[dict[str, str], Cells] | None = None) -> None:
        """The row of a record (its name, status and error) and, for a finished one, its cells
        (record_cells())."""
        if cells is None:
            self.add_kept(row, [], -1, [])
            return
        fixed, measured = cells
        columns = [(column, slot, order) for (slot, order), (column, _) in measured.items()]
        number = self.layout(tuple(c for c, _, _ in columns), columns)
        texts = [text for _, text in measured.values()]
        self.add_kept(row, [fixed.get(name, "") for name in FIXED_COLUMNS[3:]], number, texts)

    def add_kept(
        self, row: dict[str, str], fixed: list[str], layout: int, texts: list[str]
    ) -> None:
        """A row whose fixed cells (in the order of FIXED_COLUMNS after name, status and error)
        and layout (layout()) are known, with the texts of that layout's columns."""
        line = [row["name"], row["status"], clean_text(row["error"]), *fixed]
        self.spool.write(json.dumps([safe_cells(line), layout, safe_cells(texts)]) + "\n")

    def write(self, f: IO[str], layout: str = "smfreq") -> None:
        """The header and every row added, into f, in layout (layouts.LAYOUTS): the program's
        own, one row per record; another, one row per record done or skipped, in its columns."""
        own = layout == "smfreq"
        extra = sorted(
            (c for c in self.seen if not own or self.seen[c][0] < _SLOT_EXTRA),
            key=lambda c: self.seen[c],
        )
        rank = {self.seen[column][2]: k for k, column in enumerate(extra)}
        # For each layout, where each extra column's text is among its texts (past the end: "").
        picks = {}
        for number, ids in self.layouts.values():
            where = [len(ids)] * len(extra)
            for k, first in enumerate(ids):
                if first in rank:
                    where[rank[first]] = k
            picks[number] = pick(where)
        writer = csv.writer(f, lineterminator="\n")
        names = FIXED_COLUMNS + extra
        writer.writerow(safe_cells(names if own else list(layouts.columns(layout))))
        blank = [""] * (len(FIXED_COLUMNS) + len(extra))
        other = None if own else layouts.Rows(layout, names)
        self.spool.flush()
        self.spool.seek(0)
        for text in self.spool:
            line, number, texts = json.loads(text)
            if not own and (number < 0 or line[1] not in ("done", "skipped")):
                continue
            if number < 0:
                writer.writerow(line + blank[len(line) :])
                continue
            texts.append("")
            cells = line + blank[len(line) : len(FIXED_COLUMNS)] + picks[number](texts)
            if other is not None:
                # The spool holds the cells as written (safe_cells): read them back as text.
                cells = safe_cells(other.cells([cell_text(c) for c in cells]))
            writer.writerow(cells)


# The first characters of a cell that a spreadsheet may take for a formula (text.spreadsheet_cell).
FORMULA_START = frozenset("=+-@\t\r'")


def safe_cells(cells: list[str]) -> list[str]:
    """The cells as spreadsheet_cell writes them; most cells (numbers, names) are looked at by
    their first character only."""
    return [spreadsheet_cell(c) if c and c[0] in FORMULA_START else c for c in cells]


def pick(where: list[int]) -> Callable[[list[str]], list[str]]:
    """A function of a list that gives its items at where, in that order."""
    if len(where) > 1:
        get = operator.itemgetter(*where)
        return lambda items: list(get(items))
    return lambda items: [items[k] for k in where]


def record_problem(folder: str, info: Json | None = None) -> tuple[dict[str, str], Cells] | str:
    """The cells of a finished record (record_cells()), or the reason its row says failed."""
    try:
        return record_cells(folder, info)
    except Unreadable as e:
        return clean_text(f"flatfile: {e}")
