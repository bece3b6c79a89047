"""The index page of a batch folder: OUT/index.html, the event view. A chart of any measure of
the records (PGA, PGV, PGD, or PSA at any period of the run; of a component or of the horizontal
pair) against epicentral distance, one point per record, and a table of every record of
summary.csv (status, flags, reason) that sorts by any column; selecting a point or a row draws
that record from its data (NAME/view.js). The page's script and style are the shared ones beside
it (smfreq-view.js, smfreq-view.css); the records are in the page as data.
Every text taken from the files is data: the records are JSON in a script with every character
that could end it escaped, and the page's script sets them as text, never as markup. A static
table of the records stands in the page for a browser without scripts (HTML-escaped, every link
a percent-encoded path inside OUT)."""

from __future__ import annotations

import csv
import html
import os
import urllib.parse

from .atomic import FileSet
from .outputs import refuse_overlap
from .runfolder import RUN_JSON, SUMMARY_COLUMNS, read_json
from .text import Failure, cell_text
from .view import (
    DATA,
    SCRIPT,
    STYLE,
    point_of,
    read_measures_view,
    read_point,
    read_spectra_view,
    script_json,
    write_assets,
)

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from .runfolder import Json


def flag_codes(quality: str) -> list[str]:
    """The codes of summary.csv's quality cell ('CODE' or 'CODE COMPONENT', '; ' between)."""
    codes = [part.split()[0] for part in quality.split(";") if part.split()]
    return list(dict.fromkeys(codes))


def fallback_point(folder: str) -> Json | None:
    """The event view's summary of a run folder without view.js (a batch without pages, or of
    an older version): from run.json and its measures files; None without run.json."""
    run = read_json(os.path.join(folder, RUN_JSON))
    if not run or run.get("status") != "done":
        return None
    files: Json = run["files"] if isinstance(run.get("files"), dict) else {}

    def path(key: str, default: str) -> str | None:
        n = files.get(key) or default
        p = os.path.join(folder, n) if isinstance(n, str) and "/" not in n else None
        return p if p and os.path.isfile(p) else None

    measures = psa = None
    try:
        mpath = path("measures", "measures.csv")
        measures = read_measures_view(mpath) if mpath else None
        rsa, rotd = path("rsa", "rsa.csv"), path("rotd", "rotd.csv")
        spectra = read_spectra_view(rsa, rotd) if rsa or rotd else None
        if spectra and spectra["damping"]:
            z = "0.05" if "0.05" in spectra["damping"] else next(iter(spectra["damping"]))
            psa = dict(spectra["damping"][z], damping=float(z), unit=spectra["unit"])
    except (Failure, OSError, ValueError, KeyError, TypeError, IndexError):
        pass  # the record's own page shows the file's fault
    point = point_of(run, measures, psa)
    comps = run.get("components")
    point["components"] = [str(c) for c in comps] if isinstance(comps, list) else None
    return point


def record_entry(out: str, row: dict[str, str]) -> Json:
    """A record of the event view: its row of summary.csv, its files, and its summary."""
    # summary.csv keeps text a spreadsheet would evaluate behind an apostrophe: shown as written.
    row = {k: cell_text(v) if isinstance(v, str) else v for k, v in row.items()}
    name = (row.get("name") or "").strip()
    status = (row.get("status") or "").strip() or "unknown"
    entry: Json = {
        "name": name,
        "status": status,
        "error": (row.get("error") or "").strip() or None,
        "quality": (row.get("quality") or "").strip() or None,
        "flags": flag_codes(row.get("quality") or ""),
        "view": False,
        "files": [],
        "point": None,
    }
    # Columns a later version adds to summary.csv are shown as they stand.
    extra = {k: v for k, v in row.items() if k and k not in SUMMARY_COLUMNS and v}
    if extra:
        entry["extra"] = extra
    # Only a plain folder name of OUT is read or linked: never a path out of it.
    if not name or "/" in name or name in (".", ".."):
        return entry
    folder = os.path.join(out, name)
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return entry
    entry["files"] = [
        n
        for n in names
        if not n.startswith(".") and n != DATA and os.path.isfile(os.path.join(folder, n))
    ]
    point = read_point(folder) if DATA in names else None
    entry["view"] = point is not None
    entry["point"] = point if point is not None else fallback_point(folder)
    return entry


def static_table(out: str, entries: list[Json]) -> list[str]:
    """The records as a table of plain HTML, for a browser that runs no script."""
    esc = html.escape
    lines = [
        "<noscript>",
        '<table class="static">',
        "<tr><th>record</th><th>status</th><th>flags</th><th>reason</th><th>files</th></tr>",
    ]
    for e in entries:
        url = urllib.parse.quote(e["name"])
        links = " ".join(
            f'<a href="{esc(url)}/{esc(urllib.parse.quote(n))}">{esc(n)}</a>' for n in e["files"]
        )
        lines.append(
            f"<tr><td>{esc(e['name'])}</td><td>{esc(e['status'])}</td>"
            f"<td>{esc(e['quality'] or '')}</td><td>{esc(e['error'] or '')}</td>"
            f"<td>{links}</td></tr>"
        )
    lines += ["</table>", "</noscript>"]
    return lines


def index(out: str) -> str:
    if not os.path.isdir(out):
        raise Failure(f"{out}: no such folder")
    summary = os.path.join(out, "summary.csv")
    if not os.path.isfile(summary):
        raise Failure(f"{summary}: missing (written by smfreq-batch)")
    try:
        with open(summary, encoding="utf-8-sig", newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in ("name", "status") if c not in (reader.fieldnames or [])]
            if missing:
                raise Failure(
                    f"{summary}: line 1: no column '{missing[0]}' "
                    f"(expected {','.join(SUMMARY_COLUMNS)})"
                )
            rows = list(reader)
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise Failure(f"{summary}: cannot read ({e})") from e
    entries = [record_entry(out, r) for r in rows]
    counts: dict[str, int] = {}
    for entry in entries:
        counts[entry["status"]] = counts.get(entry["status"], 0) + 1
    title = f"smfreq batch: {os.path.basename(os.path.abspath(out))}"
    count_text = ", ".join(f"{n} {s}" for s, n in sorted(counts.items()))
    esc = html.escape
    doc: dict[str, Any] = {"title": title, "records": entries}
    document = "\n".join(
        [
            "<!DOCTYPE html>",
            '<html lang="en">',
            "<head>",
            '<meta charset="utf-8">',
            '<link rel="icon" href="data:,">',
            f"<title>{esc(title)}</title>",
            f'<link rel="stylesheet" href="{STYLE}">',
            "</head>",
            '<body class="event-page">',
            f"<h1>{esc(title)}</h1>",
            f'<p class="counts">{len(rows)} records: {esc(count_text) or "none"} '
            "(from summary.csv)</p>",
            '<div id="view"></div>',
            *static_table(out, entries),
            f'<script src="{SCRIPT}"></script>',
            f"<script>smfreqView.index({script_json(doc)});</script>",
            "</body>",
            "</html>",
            "",
        ]
    )
    target = os.path.join(out, "index.html")
    refuse_overlap([target], [summary])
    with FileSet() as files:
        write_assets(out, files)
        files.write_text(target, document)
        files.commit()
    return target
