"""The files of a run folder of smfreq-run and of a batch folder of smfreq-batch: their names,
run.json and run-failed.json, summary.csv, and readers of the CSV files the charts draw."""

from __future__ import annotations

import csv
import itertools
import json
import math
import os
import re

from .npy import read_table
from .text import Failure

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Sequence

    # A JSON object as read: run.json, batch.json, a plan.
    Json = dict[str, Any]
    # Columns of numbers, column after column.
    Columns = list[list[float]]
    # The motions of a run: (times, motions[m][c] for motion m of component c, units[m]).
    Motions = tuple[list[float], list[Columns], list[str]]

# The record of a run: run.json describes the files beside it (written only by a run that
# succeeded); run-failed.json is the last attempt's own record when that attempt failed (same
# keys, "status": "failed" and "error"), removed by the next run that succeeds.
RUN_JSON = "run.json"
RUN_FAILED_JSON = "run-failed.json"

# Every file smfreq-run may write into its folder, whatever its options (the waveform's name
# comes from --name, or from --output: acc.csv, vel.csv, disp.csv, diff.csv).
# .smfreq-run.lock is the lock a run holds on its folder while it writes.
RUN_FILES = (
    "fort.99",
    "amp3.csv",
    "acc.csv",
    "vel.csv",
    "disp.csv",
    "diff.csv",
    RUN_JSON,
    RUN_FAILED_JSON,
    "measures.csv",
    "rsa.csv",
    "rotd.csv",
    "fas_smooth.csv",
    "eas.csv",
    "husid.csv",
    "snr.csv",
    "motions.csv",
    "motions.npy",
    "motions-envelope.npy",
    ".smfreq-run.lock",
    "report.svg",
    "report-thumb.svg",
    "report-thumb.png",
    "report.pdf",
    "report.png",
)
# The report page: report.svg, and the preview of the index page (one panel, an SVG of 480 x 220
# pixels); report.pdf and the page as a PNG (report.png) only when asked for (smfreq-report
# --pdf, --png). report-thumb.png is the preview an older version drew.
REPORT_FILES = ("report.svg", "report-thumb.svg")
OLD_THUMB = "report-thumb.png"
REPORT_EXTRA = {"pdf": "report.pdf", "png": "report.png"}

# One row per record in OUT/summary.csv of a batch.
# A component the record lacks has an empty peak and "missing" for its units; quality lists
# the run's flags (run.json "quality") as CODE or CODE COMPONENT, separated by "; ".
SUMMARY_COLUMNS = [
    "name",
    "status",
    "nt",
    "dt",
    "peak1",
    "units1",
    "peak2",
    "units2",
    "peak3",
    "units3",
    "quality",
    "error",
]

QUANTITY = {
    "acc": "acceleration",
    "vel": "velocity",
    "disp": "displacement",
    "diff": "time derivative of the input",
}
STEP_DONE = {
    "acc": "no integration",
    "vel": "integrated once",
    "disp": "integrated twice",
    "diff": "differentiated",
}


REJECTED = "rejected: "


def finished(run: Json) -> bool:
    """True when run.json's status is that of a run that wrote its files: done, or rejected by a
    quality check ("rejected: CODE (words)", the record not to be used)."""
    status = run.get("status")
    return status == "done" or (isinstance(status, str) and status.startswith(REJECTED))


def rejection(run: Json) -> str:
    """The reason of a rejected run ("CODE (words)"), or ""."""
    status = run.get("status")
    if isinstance(status, str) and status.startswith(REJECTED):
        return status[len(REJECTED) :]
    return ""


def read_json(path: str, numbers_as_text: bool = False) -> Json | None:
    """The JSON object in path; None when it is absent, unreadable or not an object."""
    try:
        with open(path, encoding="utf-8") as f:
            if numbers_as_text:
                value = json.load(f, parse_float=str, parse_int=str)
            else:
                value = json.load(f)
    except (OSError, ValueError):
        return None
    return value if isinstance(value, dict) else None


def last_attempt(folder: str, numbers_as_text: bool = False) -> tuple[Json, str | None]:
    """What the last run in folder says: (record, file name). run-failed.json when present (that
    attempt failed, its "error" says why), else run.json; ({}, None) when neither is readable."""
    for name in (RUN_FAILED_JSON, RUN_JSON):
        path = os.path.join(folder, name)
        if os.path.lexists(path):
            info = read_json(path, numbers_as_text)
            if info is None:
                info = {"status": "failed", "error": f"{path}: not a readable JSON object"}
            elif name == RUN_FAILED_JSON:
                info = dict(info, status="failed")
            return info, name
    return {}, None


def load_run(folder: str) -> Json:
    if not os.path.exists(folder):
        raise Failure(f"{folder}: no such folder")
    if not os.path.isdir(folder):
        raise Failure(f"{folder}: not a folder (give the run folder of smfreq-run)")
    path = os.path.join(folder, "run.json")
    if not os.path.isfile(path):
        raise Failure(f"{path}: missing; not a run folder of smfreq-run")
    try:
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
    except json.JSONDecodeError as e:
        raise Failure(f"{path}: line {e.lineno}: not valid JSON ({e.msg})") from e
    except (OSError, UnicodeDecodeError) as e:
        raise Failure(f"{path}: cannot read ({e})") from e
    if not isinstance(run, dict):
        raise Failure(f"{path}: not a JSON object")
    if not finished(run):
        reason = run.get("error") or "no reason given"
        raise Failure(f"{path}: the run did not finish ({reason}); nothing to draw")
    for key in ("nt", "dt", "nf", "units", "files", "components", "settings"):
        if key not in run:
            raise Failure(f'{path}: no "{key}" entry')
    dt = run["dt"]
    if not isinstance(dt, (int, float)) or not dt > 0:
        raise Failure(f"{path}: dt is {dt!r}, not a positive number")
    return run


def number(text: str | bytes) -> float:
    """A number field of the program's files; an overflowed field (asterisks) reads as NaN."""
    try:
        return float(text)
    except ValueError:
        return math.nan


# The text of a file is read in pieces of about so many characters: the fields of a piece are
# gone before the next is split, so that the strings of a whole file are never held at once (a
# page is a process of its own, and each new page of memory costs it a fault).
PIECE = 1 << 16


def _uniform_columns(
    data: bytes, pos: int, end: int, ncols: int, sep: str | None
) -> Columns | None:
    """The first ncols columns of data[pos:end], the data lines of a file of the program (bytes),
    when every line holds as many fields (separated by sep, else by blanks), at least ncols, and
    each of those is a number; else None. Read a piece at a time, each split at once and a column
    every k fields converted at once (float() takes the bytes as they are)."""
    split = sep.encode() if sep else None
    cols: Columns = [[] for _ in range(ncols)]
    k = None
    while pos < end:
        cut = data.find(b"\n", min(pos + PIECE, end), end)
        cut = end if cut < 0 else cut
        piece = data[pos:cut]
        pos = cut + 1
        lines = piece.split(b"\n")
        if split:
            counts = set(map(bytes.count, lines, itertools.repeat(split)))
            width = counts.pop() + 1 if len(counts) == 1 else 0
            fields = piece.replace(b"\n", split).split(split)
        else:
            counts = set(map(len, map(bytes.split, lines)))
            width = counts.pop() if len(counts) == 1 else 0
            fields = piece.split()
        del lines
        if k is None:
            k = width
        if width != k or k < ncols:
            return None
        try:
            for c in range(ncols):
                cols[c].extend(map(float, fields[c::k]))
        except ValueError:
            return None  # a field that is not a number: line by line, naming the line
    return cols


def read_columns(path: str, ncols: int, header_lines: int, sep: str | None) -> Columns:
    """The first ncols numbers of every data line, as ncols lists."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Failure(f"{path}: cannot read ({e.strerror})") from e
    if b"\r" in data:  # line ends as text mode reads them
        data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    pos = 0
    for _ in range(header_lines):
        pos = data.find(b"\n", pos) + 1
        if pos == 0:
            pos = len(data)
            break
    # Blank lines at the end are no data lines.
    end = len(data)
    while end > pos and data[end - 1] in b" \t\r\n\x0b\x0c":
        end -= 1
    if end > pos:
        uniform = _uniform_columns(data, pos, end, ncols, sep)
        if uniform is not None:
            return uniform
    # Anything else: line by line, as text.
    body = data[pos:end].decode("utf-8", "replace")
    del data
    lines = body.split("\n") if body else []
    rows = [line.split(sep) for line in lines] if sep else [line.split() for line in lines]
    # The files of the program: every line full and every field a number, read column by column.
    if min(map(len, rows), default=ncols) >= ncols:
        try:
            return (
                [list(map(float, col)) for col in itertools.islice(zip(*rows), ncols)]
                if rows
                else [[] for _ in range(ncols)]
            )
        except ValueError:
            pass
    cols: Columns = [[] for _ in range(ncols)]
    for lineno, (line, fields) in enumerate(zip(lines, rows), header_lines + 1):
        if not line.strip():
            continue
        if len(fields) < ncols:
            raise Failure(f"{path}: line {lineno}: {len(fields)} fields, expected {ncols}")
        for c in range(ncols):
            cols[c].append(number(fields[c]))
    return cols


# The motions of motions.csv and motions.npy (smfreq-run --measures), in the order of their
# columns.
MOTIONS = ("acc", "vel", "disp")


def _motions_units(path: str, head: str) -> list[str]:
    """The units of acceleration, velocity and displacement from the header line of
    motions.csv; refused when it is not one."""
    names = [h.strip() for h in head.split(",")]
    want = [f"{m} comp{c} (" for m in MOTIONS for c in (1, 2, 3)]
    if (
        len(names) != 10
        or names[0] != "time (s)"
        or not all(n.startswith(w) and n.endswith(")") for n, w in zip(names[1:], want))
    ):
        raise Failure(
            f"{path}: line 1: not the header of a motions file "
            f"(time (s), then {', '.join(w + 'UNIT)' for w in want[:2])}, ...)"
        )
    return [unit_of(names[1 + 3 * m]) for m in range(3)]


def read_motions_units(path: str) -> list[str]:
    """The units of motions.csv (acc, vel, disp), from its first line alone."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            head = f.readline(4096).rstrip("\n")
    except OSError as e:
        raise Failure(f"{path}: cannot read ({e.strerror})") from e
    return _motions_units(path, head)


def motions_units(run: Json, csv_path: str | None, npy_path: str) -> list[str]:
    """The units of the motions (acc, vel, disp) of motions.npy: the header of motions.csv, else
    (a run with --motions-npy writes no motions.csv) run.json's units.motions."""
    if csv_path:
        return read_motions_units(csv_path)
    units = (run.get("units") or {}).get("motions")
    if isinstance(units, dict):
        named = [units.get(m) for m in MOTIONS]
        if all(isinstance(u, str) and u and u.isprintable() and len(u) <= 64 for u in named):
            return named  # type: ignore[return-value]
    raise Failure(f"{npy_path}: no units for it (neither in run.json nor in motions.csv)")


def read_motions_npy(path: str, units: Sequence[str]) -> Motions:
    """motions.npy, the table of motions.csv as doubles: (times, motions, units) as read_motions
    gives them, with the units given (motions.csv's). A missing component is NaN."""
    rows, values = read_table(path, 10)
    if not rows:
        raise Failure(f"{path}: no samples")
    cols = [values[c::10].tolist() for c in range(10)]
    return cols[0], [cols[1 + 3 * m : 4 + 3 * m] for m in range(3)], list(units)


def read_motions(path: str) -> Motions:
    """motions.csv: (times, motions, units), motions[m][c] the samples of motion m (acc, vel,
    disp) of component c, units[m] the unit of motion m. A field left empty (a component the
    record lacks) reads as NaN."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            head, _, body = f.read().partition("\n")
    except OSError as e:
        raise Failure(f"{path}: cannot read ({e.strerror})") from e
    units = _motions_units(path, head)
    lines = body.split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    if not lines:
        raise Failure(f"{path}: no samples")
    if set(map(str.count, lines, itertools.repeat(","))) != {9}:  # at C speed: the usual case
        for lineno, line in enumerate(lines, 2):
            if line.count(",") != 9:
                raise Failure(f"{path}: line {lineno}: {line.count(',') + 1} fields, expected 10")
    fields = ",".join(lines).split(",")
    cols: Columns = []
    for c in range(10):
        col = fields[c::10]
        try:
            cols.append(list(map(float, col)))
        except ValueError:
            values = [number(v) if v else math.nan for v in col]
            bad = next(
                (
                    k
                    for k, v in enumerate(col)
                    if v and math.isnan(values[k]) and v.strip().lower() != "nan"
                ),
                None,
            )
            if bad is not None:  # neither a number nor empty
                raise Failure(
                    f"{path}: line {bad + 2}: field {c + 1} is not a number " f"({col[bad][:30]!r})"
                ) from None
            cols.append(values)
    return cols[0], [cols[1 + 3 * m : 4 + 3 * m] for m in range(3)], units


def read_named_csv(path: str) -> tuple[list[str], list[list[str]]]:
    """A CSV file with a header line: (header names, rows of fields)."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            rows = [r for r in csv.reader(f) if r]
    except (OSError, UnicodeDecodeError) as e:
        raise Failure(f"{path}: cannot read ({e})") from e
    if not rows:
        raise Failure(f"{path}: empty")
    return [h.strip() for h in rows[0]], rows[1:]


def unit_of(header: str) -> str:
    """'PSA comp1 (gal)' -> 'gal'."""
    m = re.search(r"\(([^)]*)\)\s*$", header)
    return m.group(1) if m else ""


def column(header: list[str], rows: list[list[str]], index: int, path: str) -> list[float]:
    out = []
    for lineno, r in enumerate(rows, 2):
        if index >= len(r):
            raise Failure(f"{path}: line {lineno}: missing column '{header[index]}'")
        out.append(number(r[index]))
    return out


def find_column(header: list[str], prefix: str, path: str) -> int:
    for i, h in enumerate(header):
        if h == prefix or h.startswith(prefix + " "):
            return i
    raise Failure(f"{path}: no column '{prefix}' in the header")


def read_rsa(path: str) -> tuple[dict[float, tuple[list[float], Columns]], str]:
    """Response spectra: {damping: (periods, [PSA comp1, comp2, comp3])} and the PSA unit."""
    header, rows = read_named_csv(path)
    periods = column(header, rows, find_column(header, "period", path), path)
    damping = column(header, rows, find_column(header, "damping", path), path)
    idx = [find_column(header, f"PSA comp{c}", path) for c in (1, 2, 3)]
    psa = [column(header, rows, i, path) for i in idx]
    curves: dict[float, tuple[list[float], Columns]] = {}
    for k, (t, z) in enumerate(zip(periods, damping)):
        if not t > 0:  # the T = 0 row (PGA) has no place on a log axis
            continue
        ts, ys = curves.setdefault(z, ([], [[], [], []]))
        ts.append(t)
        for c in range(3):
            ys[c].append(psa[c][k])
    return curves, unit_of(header[idx[0]])


def exact_column(header: list[str], name: str) -> int | None:
    """The index of the column 'name' or 'name (unit)'; None when there is none."""
    for i, h in enumerate(header):
        if h == name or (
            h.startswith(name + " (") and h.endswith(")") and "(" not in h[len(name) + 2 :]
        ):
            return i
    return None


def read_rotd(path: str) -> tuple[dict[float, tuple[list[float], dict[str, list[float]]]], str]:
    """Rotation-independent response spectra: ({damping: (periods, {label: PSA values})}, PSA
    unit), label 'RotD50', 'RotD100', ... and 'GM'. A file of only its header (no horizontal
    pair) gives no curves."""
    header, rows = read_named_csv(path)
    periods = column(header, rows, find_column(header, "period", path), path)
    damping = column(header, rows, find_column(header, "damping", path), path)
    idx: dict[str, int] = {}
    unit = ""
    for i, h in enumerate(header):
        # A percentile as the run names it (0, 50, 12.5): not RotD00, a component of its own.
        m = re.fullmatch(r"PSA (RotD(?:0|[1-9][0-9]*)(?:\.[0-9]+)?|GM)(?: \(([^)]*)\))?", h)
        if m:
            idx[m.group(1)] = i
            unit = unit or (m.group(2) or "")
    values = {k: column(header, rows, i, path) for k, i in idx.items()}
    curves: dict[float, tuple[list[float], dict[str, list[float]]]] = {}
    for k, (t, z) in enumerate(zip(periods, damping)):
        if not t > 0:  # the T = 0 row (the peaks) has no place on a log axis
            continue
        ts, ys = curves.setdefault(z, ([], {name: [] for name in values}))
        ts.append(t)
        for name, v in values.items():
            ys[name].append(v[k])
    return curves, unit


def read_fas_smooth(path: str) -> tuple[list[float], Columns]:
    """Smoothed spectra: frequencies and the three components. An empty field (a centre where
    the smoothing is not usable) reads as NaN: a gap, never a value."""
    header, rows = read_named_csv(path)
    f = column(header, rows, 0, path)
    return f, [column(header, rows, find_column(header, f"comp{c}", path), path) for c in (1, 2, 3)]


def read_eas(path: str) -> tuple[list[float], list[float], str]:
    """The effective amplitude spectrum: (frequencies, values, unit); empty fields are NaN."""
    header, rows = read_named_csv(path)
    i = find_column(header, "EAS", path)
    return column(header, rows, 0, path), column(header, rows, i, path), unit_of(header[i])


# Columns of measures.csv the page shows when the file has them (older files lack some).
MEASURES_OPTIONAL = (
    "D5-75",
    "CAV",
    "SI",
    "bracketed",
    "PGA RotD50",
    "PGA RotD100",
    "PGA RotD100 angle",
    "PGA GM",
)


def read_measures(
    path: str,
) -> tuple[dict[str, dict[str, tuple[float, float | None]]], dict[str, str]]:
    """{component label: {quantity: (value, time or None)}} and the units of each quantity;
    the quantities of MEASURES_OPTIONAL only when the file has them. An empty field is NaN."""
    header, rows = read_named_csv(path)
    want = ("PGA", "PGV", "PGD", "Arias", "D5-95")
    idx: dict[str, int] = {}
    for q in want:
        i = exact_column(header, q)
        idx[q] = i if i is not None else find_column(header, q, path)
    for q in MEASURES_OPTIONAL:
        i = exact_column(header, q)
        if i is not None:
            idx[q] = i
    tidx = {q: header.index(f"t_{q} (s)") for q in ("PGA", "PGV", "PGD") if f"t_{q} (s)" in header}
    units = {q: unit_of(header[i]) for q, i in idx.items()}
    table: dict[str, dict[str, tuple[float, float | None]]] = {}
    for lineno, r in enumerate(rows, 2):
        if len(r) < len(header):
            raise Failure(f"{path}: line {lineno}: {len(r)} fields, expected {len(header)}")
        table[r[0].strip()] = {
            q: (number(r[i]), number(r[tidx[q]]) if q in tidx else None) for q, i in idx.items()
        }
    return table, units


# ---------------------------------------------------------------------------------------------
# What the run was: names, units and the time axis, from run.json when there is one


def azimuth_names(names: list[str]) -> list[str]:
    """Components named by their azimuth ('0', '090', '360') written as azimuths ('0°', '90°');
    beside them, a vertical named 'UP' or 'Z' is 'Up'. Other names stay as they are."""

    def degrees(n: str) -> bool:
        return n.isdigit() and len(n) <= 3 and int(n) <= 360

    if not any(degrees(n) for n in names):
        return names
    return [
        f"{int(n) % 360}°"
        if degrees(n)
        else "Up"
        if n.upper() in ("UP", "Z", "V", "VER", "VERT", "UD")
        else n
        for n in names
    ]


class RunInfo:
    """What the charts need to know of a run; without run.json, plain defaults."""

    def __init__(self, run: Json | None = None) -> None:
        self.run = run
        self.names = ["comp1", "comp2", "comp3"]
        self.flip: list[int] = []
        self.output: str | None = None
        self.bandpass: list[float] | None = None
        self.unit_in = ""
        self.unit_wave = ["", "", ""]
        self.unit_spec = ["", "", ""]
        self.dt = 0.0  # the sampling interval (from run.json only)

        self.t_start = 0.0  # true time of the first written sample (from run.json only)
        self.t_step = 0.0  # time between written samples (from run.json only)

        self.peaks: list[Json] | None = None
        self.record_nt: int | None = None
        self.missing = [False, False, False]  # components the record lacks (written as zeros)
        self.quality: list[Json] = []  # run.json's flags: [{code, component, words}]
        if run is None:
            return
        quality = run.get("quality")
        if isinstance(quality, list):
            self.quality = [f for f in quality if isinstance(f, dict) and f.get("words")]
        comps = run.get("components")
        if isinstance(comps, list) and len(comps) == 3:
            self.names = [str(c) for c in comps]
        imp = run.get("import") or {}
        ic = imp.get("components") if isinstance(imp, dict) else None
        if isinstance(ic, list) and len(ic) == 3:
            self.missing = [bool(isinstance(c, dict) and c.get("missing")) for c in ic]
        self.names = azimuth_names(self.names)
        s = run.get("settings") or {}
        self.flip = list(s.get("flip") or [])
        self.output = s.get("output")
        self.bandpass = s.get("bandpass")
        units = run.get("units") or {}
        self.unit_in = units.get("input", "")
        wave = units.get("waveform") or {}
        spec = units.get("spectrum") or {}
        self.unit_wave = [wave.get(f"comp{c}", "") for c in (1, 2, 3)]
        self.unit_spec = [spec.get(f"comp{c}", "") for c in (1, 2, 3)]
        self.dt = float(run["dt"])
        window = run.get("window")
        if isinstance(window, dict) and "start_s" in window:
            self.t_start = float(window["start_s"])
        else:
            self.t_start = float(run.get("t0", 0.0))
        skip = s.get("skip") or 0
        self.t_step = (int(skip) + 1) * self.dt
        peaks = run.get("peaks")
        if isinstance(peaks, list) and len(peaks) == 3:
            self.peaks = peaks

    def drawn_names(self) -> list[str | None]:
        """The components' names, None for one the record lacks (drawn nowhere, in no key)."""
        return [None if self.missing[c] else self.names[c] for c in range(3)]

    def quantity(self) -> str:
        return QUANTITY.get(self.output or "", "output")

    def label(self, c: int, unit: str) -> str:
        """'NS (cm/s)', or 'comp1' when nothing is known."""
        return f"{self.names[c]} ({unit})" if unit else self.names[c]

    def tag(self, c: int, flipped: bool = True) -> str:
        """'comp1 NS, sign reversed': the column, its name when it has one, and the sign."""
        text = f"comp{c + 1}" + (f" {self.names[c]}" if self.names[c] != f"comp{c + 1}" else "")
        if self.missing[c]:
            return text + ": not in the record (zeros)"
        return text + (", sign reversed" if flipped and c + 1 in self.flip else "")

    def peak_marks(
        self, t: Sequence[float], comps: Sequence[Sequence[float]]
    ) -> list[tuple[float, float, str] | None]:
        """[(time, value, label)] of each output component: run.json's peaks (taken over every
        sample, before skipping), else the largest |value| drawn."""
        marks: list[tuple[float, float, str] | None] = []
        for c in range(3):
            if self.missing[c]:
                marks.append(None)
                continue
            if self.peaks:
                pk = self.peaks[c]
                pt, pv = float(pk["time_s"]), float(pk["value"])
                pu = pk.get("units", self.unit_wave[c])
            else:
                p = peak_of(t, comps[c])
                if p is None:
                    marks.append(None)
                    continue
                (pt, pv), pu = p, self.unit_wave[c]
            marks.append((pt, pv, f"peak {pv:.4g} {pu} at {seconds(pt)} s".replace("  ", " ")))
        return marks

    def nyquist(self) -> float | None:
        return 0.5 / self.dt if self.dt else None


def with_info(folder: str, file_name: str, key: str) -> RunInfo:
    """RunInfo for a file of a run folder: from run.json when it names the file, else defaults."""
    path = os.path.join(folder, "run.json")
    if not os.path.isfile(path):
        return RunInfo()
    try:
        run = load_run(folder)
    except Failure:
        return RunInfo()
    if (run.get("files") or {}).get(key) != file_name:
        return RunInfo()
    return RunInfo(run)


def peak_of(xs: Sequence[float], ys: Sequence[float]) -> tuple[float, float] | None:
    """(x, y) of the first sample of largest |y|; None when no y is finite."""
    n = min(len(xs), len(ys))
    ys = ys[:n]
    if n and math.isfinite(sum(ys)):
        lo, hi = min(ys), max(ys)
        if -lo > hi:
            k = ys.index(lo)
        elif hi > -lo:
            k = ys.index(hi)
        else:
            k = min(ys.index(lo), ys.index(hi))
        return xs[k], ys[k]
    best = None
    for x, y in zip(xs, ys):
        if math.isfinite(y) and (best is None or abs(y) > abs(best[1])):
            best = (x, y)
    return best


# Velocity and displacement integrated from a record in g (g*s, g*s2) are shown in the units an
# engineer reads them in: (factor, unit).
READABLE_UNITS = {"g*s": (980.665, "cm/s"), "g*s2": (980.665, "cm")}


def readable_unit(unit: str) -> tuple[float, str]:
    """(factor, unit) that shows a value of unit as people read it: g*s as cm/s, g*s2 as cm;
    any other unit as it is (factor 1)."""
    return READABLE_UNITS.get(unit, (1.0, unit))


def sample_time(t: float | None, dt: float) -> str:
    """A time on the grid of the samples: as many decimals as the step dt needs (3 at most
    below 1 ms steps, 3 when dt is not known)."""
    if t is None or not math.isfinite(t):
        return "—"
    decimals = 3
    if dt > 0:
        decimals = max(0, min(6, math.ceil(-math.log10(dt) - 1e-9)))
        if abs(round(dt, decimals) - dt) > 1e-9 * dt:
            decimals = min(6, decimals + 1)
    return f"{t:.{decimals}f}"


def g4(v: float | None) -> str:
    """Four significant digits, as a person reads them."""
    if v is None or not math.isfinite(v):
        return "—"
    return f"{v:.4g}"


def ordinal(n: int) -> str:
    tail = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{tail}"


def seconds(v: float) -> str:
    return f"{v:.3f}".rstrip("0").rstrip(".") if math.isfinite(v) else "—"
