"""The browser's view of a run folder: view.js, the record's data as a script, and report.html,
the page that draws it with the shared script and style (smfreq-view.js, smfreq-view.css).

A page of its own per record costs a Python process and a gnuplot (about 0.2 s of CPU); the data
of a record costs only the reading of its files. The batch writes it in its own process after
each run, and the browser draws the charts (plain SVG, no library, no network): the pages open
from the disk (file://), where a script can load another script but never fetch a file. So each
record's data is a script that hands it to the page, `smfreqRecord("NAME", {...})`, with the
waveforms thinned to the least and greatest sample of each of so many stretches (every peak kept),
the spectra on a logarithmic grid likewise, and the response spectra, measures, flags and status
as they are. Text from the files is data: the JSON is written with every character that could end
the script (<, >, &, U+2028, U+2029, anything not ASCII) escaped."""

from __future__ import annotations

import bisect
import json
import math
import os
import re
import secrets

from .atomic import FileSet
from .page import event_text, head_station
from .runfolder import (
    MOTIONS,
    RUN_JSON,
    RunInfo,
    last_attempt,
    load_run,
    read_columns,
    read_measures,
    read_motions,
    motions_units,
    read_named_csv,
    readable_unit,
    unit_of,
    read_rotd,
    read_rsa,
    number,
)
from .npy import read_table
from .text import Failure

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Sequence

    from .runfolder import Json

# The files of a record's view, and the shared ones beside the records (in OUT of a batch, or in
# the run folder itself for a page of one run).
DATA = "view.js"
PAGE = "report.html"
VIEW_FILES = (DATA, PAGE)
SCRIPT, STYLE = "smfreq-view.js", "smfreq-view.css"
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "view")

# Stretches of a waveform (each its least and greatest sample) and bins of a spectrum.
WAVE_BUCKETS = 1000
SPECTRUM_BINS = 400


def script_json(value: object) -> str:
    """JSON that is safe inside a script: no character can end the script or the string (every
    character beyond ASCII, <, > and & escaped). Numbers lists are written by their own text, in
    place of a marker that no text from a file can hold (it carries a random key)."""
    lists: list[Numbers] = []
    key = secrets.token_hex(8)

    def mark(o: object) -> str:
        if isinstance(o, Numbers):
            lists.append(o)
            return f"\0{key}{len(lists) - 1}\0"
        raise TypeError(f"{type(o).__name__} is not JSON")

    text = json.dumps(value, ensure_ascii=True, separators=(",", ":"), default=mark)
    text = text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    if lists:
        text = re.sub(
            '"\\\\u0000' + key + '([0-9]+)\\\\u0000"',
            lambda m: lists[int(m.group(1))].text(),
            text,
        )
    return text


class Numbers:
    """A list of numbers written into the JSON with so many significant digits (what a chart
    shows): NaN and infinities are null (a gap)."""

    def __init__(self, values: Sequence[float], digits: int = 5) -> None:
        self.values = values
        self.digits = digits

    def text(self) -> str:
        fmt = f"%.{self.digits}g".__mod__
        if math.isfinite(sum(self.values)):  # at C speed: every value finite
            return "[" + ",".join(map(fmt, self.values)) + "]"
        return "[" + ",".join(fmt(v) if math.isfinite(v) else "null" for v in self.values) + "]"


def thin(ys: Sequence[float], buckets: int) -> tuple[int, Sequence[float]]:
    """(k, values): with k samples to a stretch, the least and the greatest sample of each
    stretch, in turn (k = 1: every sample). A stretch of NaN (a component the record lacks)
    gives NaN."""
    n = len(ys)
    if n <= 2 * buckets:
        return 1, ys
    k = -(-n // buckets)
    pieces = [ys[i : i + k] for i in range(0, n, k)]
    out: list[float] = [0.0] * (2 * len(pieces))
    out[0::2] = [min(p) for p in pieces]
    out[1::2] = [max(p) for p in pieces]
    return k, out


def log_bins(f: Sequence[float], comps: Sequence[Sequence[float]], bins: int) -> Json:
    """A spectrum on a logarithmic grid: of the lines above 0 Hz, the least and greatest value of
    each bin, at its first and last line (every line where the bins are finer than the lines)."""
    start = next((i for i, x in enumerate(f) if x > 0), len(f))
    fs = f[start:]
    cols = [c[start:] for c in comps]
    cuts = [0]
    if len(fs) > 2 * bins:
        ratio = (fs[-1] / fs[0]) ** (1.0 / bins)
        edge = fs[0]
        for _ in range(bins - 1):
            edge *= ratio
            cut = bisect.bisect_right(fs, edge, cuts[-1])
            if cut > cuts[-1]:
                cuts.append(cut)
    else:
        cuts = list(range(len(fs)))
    cuts.append(len(fs))
    out_f: list[float] = []
    out_a: list[list[float]] = [[] for _ in comps]
    for a, b in zip(cuts, cuts[1:]):
        if b - a == 1:
            out_f.append(fs[a])
            for c, col in enumerate(cols):
                out_a[c].append(col[a])
            continue
        out_f += (fs[a], fs[b - 1])
        for c, col in enumerate(cols):
            seg = col[a:b]
            out_a[c] += (min(seg), max(seg))
    return {"f": Numbers(out_f), "a": [Numbers(c, 4) for c in out_a]}


def generic_table(path: str) -> Json | None:
    """A CSV file of the run whose first column is the axis (snr.csv, ...): {header, columns}
    of its numeric columns; None when it holds none."""
    header, rows = read_named_csv(path)
    if not rows:
        return None
    cols = []
    for i in range(len(header)):
        values = [number(r[i]) if i < len(r) and r[i].strip() else math.nan for r in rows]
        cols.append(Numbers(values, 5))
    return {"header": header, "columns": cols}


def flags_of(run: Json) -> list[Json]:
    """run.json's quality flags: [{code, component, words}]."""
    quality = run.get("quality")
    if not isinstance(quality, list):
        return []
    return [
        {k: str(f[k]) for k in ("code", "component", "words") if f.get(k) not in (None, "")}
        for f in quality
        if isinstance(f, dict) and f.get("code")
    ]


def point_of(run: Json, measures: Json | None, rsa: Json | None) -> Json:
    """What the event view needs of a record without loading its data: distance, station,
    magnitude, the peaks of measures.csv and PSA at every period of the run."""
    imp: Json = run["import"] if isinstance(run.get("import"), dict) else {}
    st: Json = imp["station"] if isinstance(imp.get("station"), dict) else {}
    ev: Json = imp["event"] if isinstance(imp.get("event"), dict) else {}
    dist: Json = run["distances"] if isinstance(run.get("distances"), dict) else {}

    def positive(v: object) -> float | None:
        ok = isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)
        return float(v) if ok and v > 0 else None  # type: ignore[arg-type, operator]

    point: Json = {
        "distance": positive(dist.get("epicentral_km")),
        "hypocentral": positive(dist.get("hypocentral_km")),
        "station": " ".join(str(st[k]) for k in ("network", "code") if st.get(k)) or None,
        "magnitude": positive(ev.get("magnitude")),
        "event": next((str(ev[k]) for k in ("id", "origin_time_utc", "name") if ev.get(k)), None),
        "event_text": event_text(ev) if ev else None,
    }
    if measures:
        point["measures"] = measures["values"]
        point["units"] = measures["units"]
    if rsa:
        point["psa"] = rsa
    return point


def read_measures_view(path: str) -> Json:
    """measures.csv for the view: {component label: {quantity: value}}, the times of the peaks,
    the units, and the file's own text of every cell (a number shown is the file's number)."""
    table, units = read_measures(path)
    header, rows = read_named_csv(path)
    # PGV and PGD of a record in g (g*s, g*s2): in cm/s and cm, in the table too.
    factors = {q: readable_unit(units[q]) for q in units if q.startswith(("PGV", "PGD"))}
    cells = [[c.strip() for c in r] for r in rows]
    for i, h in enumerate(header):
        f, unit = readable_unit(unit_of(h))
        if f != 1.0 and h.startswith(("PGV", "PGD")):
            header[i] = h[: h.rindex("(")] + f"({unit})"
            for r in cells:
                if i < len(r) and r[i]:
                    r[i] = repr(number(r[i]) * f)
    values: Json = {}
    times: Json = {}
    for label, m in table.items():
        values[label] = {
            q: (v * factors.get(q, (1.0, ""))[0] if math.isfinite(v) else None)
            for q, (v, _) in m.items()
        }
        times[label] = {q: t for q, (_, t) in m.items() if t is not None and math.isfinite(t)}
    for q, (_, unit) in factors.items():
        units[q] = unit
    return {"values": values, "times": times, "units": units, "header": header, "rows": cells}


def read_spectra_view(rsa_path: str | None, rotd_path: str | None) -> Json:
    """The response spectra: {unit, damping: {z: {T, curves: {label: PSA}}}}, labels the
    components' columns (comp1..3) and rotd.csv's (RotD50, RotD100, GM, ...)."""
    out: Json = {"unit": "", "damping": {}}
    if rsa_path:
        curves, unit = read_rsa(rsa_path)
        out["unit"] = unit
        for z, (ts, comps) in curves.items():
            d = out["damping"].setdefault(f"{z:g}", {"T": Numbers(ts, 6), "curves": {}})
            for c in range(3):
                d["curves"][f"comp{c + 1}"] = Numbers(comps[c])
    if rotd_path:
        rcurves, unit = read_rotd(rotd_path)
        out["unit"] = out["unit"] or unit
        for z, (ts, named) in rcurves.items():
            d = out["damping"].setdefault(f"{z:g}", {"T": Numbers(ts, 6), "curves": {}})
            if len(ts) == len(d["T"].values):
                for label, ys in named.items():
                    d["curves"][label] = Numbers(ys)
    return out


def record_data(folder: str, name: str) -> tuple[Json, Json]:
    """(point, data) of a run folder: the event view's summary and the record's whole data.
    A folder whose last run failed gives its status and error only."""
    info_json, which = last_attempt(folder)
    if which != RUN_JSON or info_json.get("status") != "done":
        error = str(info_json.get("error") or "the run did not finish")
        return {}, {"name": name, "status": "failed", "error": error}
    run = load_run(folder)
    info = RunInfo(run)
    files: Json = run["files"]

    def path(key: str, default: str | None = None) -> str | None:
        n = files.get(key) or default
        if not isinstance(n, str) or "/" in n:
            return None
        p = os.path.join(folder, n)
        return p if os.path.isfile(p) else None

    data: Json = {
        "name": name,
        "status": "done",
        "title": head_station(run, folder),
        "components": info.names,
        "missing": info.missing,
        "flags": flags_of(run),
        "dt": run["dt"],
        "nt": run["nt"],
        "bandpass": info.bandpass,
        "nyquist": info.nyquist(),
        "version": run.get("version"),
    }
    imp = run.get("import")
    ev = imp.get("event") if isinstance(imp, dict) else None
    if isinstance(ev, dict) and ev:
        data["event"] = event_text(ev)
    usable = (run.get("settings") or {}).get("usable_hz")
    if isinstance(usable, list) and len(usable) == 2:
        data["usable"] = usable
    # Waveforms: the three motions of --motions or --motions-npy (motions.npy, else
    # motions.csv), thinned here, or as smfreq-run thinned them itself (--motions-envelope: the
    # same stretches, the same values), else the waveform file alone.
    mpath, npath = path("motions"), path("motions_npy")
    envelope = run.get("motions_envelope")
    epath = path("motions_envelope")
    if not (isinstance(envelope, dict) and envelope.get("stretches") == WAVE_BUCKETS):
        epath = None
    waves: Json = {}
    if epath or mpath or npath:
        traces_of: list[list[tuple[int, Sequence[float]]]]
        if epath:
            assert isinstance(envelope, dict)
            rows, values = read_table(epath, 9)
            if not rows:
                raise Failure(f"{epath}: no samples")
            k = int(envelope["samples_per_stretch"])
            units = [str(envelope["units"][q]) for q in MOTIONS]
            step_s = envelope.get("step_s")
            t0 = float(envelope["t0_s"])
            step = float(step_s) if step_s is not None else info.dt
            traces_of = [[(k, values[3 * m + c :: 9]) for c in range(3)] for m in range(3)]
        else:
            columns: list[Sequence[float]]
            if npath:
                units = motions_units(run, mpath, npath)
                rows, values = read_table(npath, 10)
                columns = [values[c::10] for c in range(10)]  # arrays, sliced at C speed
            else:
                times, comps, units = read_motions(mpath or "")
                columns = [times]
                columns += [comps[m][c] for m in range(3) for c in range(3)]
            t = columns[0]
            if not len(t):
                raise Failure(f"{npath or mpath}: no samples")
            traces_of = [
                [thin(columns[1 + 3 * m + c], WAVE_BUCKETS) for c in range(3)] for m in range(3)
            ]
            k = traces_of[0][0][0]
            t0 = t[0]
            step = (t[1] - t[0]) * k if len(t) > 1 else info.dt
        waves["t0"], waves["motions"] = t0, []
        for m, key in enumerate(MOTIONS):
            traces = traces_of[m]
            waves["k"] = traces[0][0]
            waves["step"] = step
            # Velocity and displacement of a record in g: in cm/s and cm.
            f, unit = readable_unit(units[m])
            ys = [[v * f for v in tr[1]] if f != 1.0 else tr[1] for tr in traces]
            waves["motions"].append({"key": key, "unit": unit, "y": [Numbers(y, 4) for y in ys]})
    else:
        wpath = path("waveform")
        if wpath:
            cols = read_columns(wpath, 4, 1, ",")
            traces = [thin(cols[1 + c], WAVE_BUCKETS) for c in range(3)]
            waves["t0"] = info.t_start
            waves["k"] = traces[0][0]
            waves["step"] = info.t_step * traces[0][0]
            waves["motions"] = [
                {
                    "key": info.output or "out",
                    "unit": info.unit_wave[0],
                    "y": [Numbers(tr[1], 4) for tr in traces],
                }
            ]
    data["waves"] = waves
    # Spectra: amp3.csv on a logarithmic grid, and the smoothed spectra as they are.
    spath = path("spectrum")
    if spath:
        spec = read_columns(spath, 4, 1, ",")
        data["fas"] = log_bins(spec[0], spec[1:], SPECTRUM_BINS)
        data["fas"]["unit"] = info.unit_spec[0]
    smooth = path("fas_smooth", "fas_smooth.csv")
    if smooth:
        table = generic_table(smooth)
        if table:
            data["fas_smooth"] = table
    snr = path("snr", "snr.csv")
    if snr:
        table = generic_table(snr)
        if table:
            data["snr"] = table
    rsa_path, rotd_path = path("rsa", "rsa.csv"), path("rotd", "rotd.csv")
    spectra = read_spectra_view(rsa_path, rotd_path) if rsa_path or rotd_path else None
    if spectra:
        data["rsa"] = spectra
    mpath2 = path("measures", "measures.csv")
    measures = read_measures_view(mpath2) if mpath2 else None
    if measures:
        data["measures"] = measures
    # The event view's chart: PSA at 5 % damping (else the first damping).
    psa = None
    if spectra and spectra["damping"]:
        z = "0.05" if "0.05" in spectra["damping"] else next(iter(spectra["damping"]))
        psa = dict(spectra["damping"][z], damping=float(z), unit=spectra["unit"])
    point = point_of(run, measures, psa)
    point["components"] = info.names
    point["flags"] = [f["code"] for f in data["flags"]]
    data["point"] = {k: point[k] for k in ("distance", "station", "magnitude", "event_text")}
    return point, data


def data_script(name: str, point: Json, data: Json) -> str:
    """The text of view.js: its first line the event view's summary, its second the data."""
    key = script_json(name)
    return (
        f"smfreqPoint({key},{script_json(point)});\n" f"smfreqRecord({key},{script_json(data)});\n"
    )


def read_point(folder: str) -> Json | None:
    """The event view's summary of a record from the first line of its view.js; None when there
    is none that reads."""
    try:
        with open(os.path.join(folder, DATA), encoding="ascii") as f:
            return read_point_text(f.readline(1 << 24))
    except (OSError, ValueError):
        return None


def read_point_text(text: str) -> Json | None:
    """The summary of the first line of a view.js's text (written by data_script)."""
    m = re.match(r'smfreqPoint\("(?:[^"\\]|\\.)*",(.*)\);\n', text)
    if not m:
        return None
    try:
        value = json.loads(m.group(1))
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def page_html(title: str, base: str, data_src: str, name: str) -> str:
    """A record's page: the shared style and script (at base) and the record's data script."""
    esc = _attr
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<link rel="icon" href="data:,">\n'
        f"<title>{esc(title)}</title>\n"
        f'<link rel="stylesheet" href="{esc(base + STYLE)}">\n'
        "</head>\n"
        f'<body class="record-page" data-record="{esc(name)}">\n'
        '<div id="record"></div>\n'
        f'<script src="{esc(base + SCRIPT)}"></script>\n'
        f'<script src="{esc(data_src)}"></script>\n'
        "<script>smfreqView.recordPage();</script>\n"
        "</body>\n</html>\n"
    )


def _attr(text: str) -> str:
    import html

    return html.escape(text, quote=True)


def asset_text(name: str) -> str:
    with open(os.path.join(ASSETS, name), encoding="utf-8") as f:
        return f.read()


def write_assets(out: str, files: FileSet | None = None) -> list[str]:
    """The shared script and style into out (once per batch): replaced when they differ."""
    written = []
    for name in (SCRIPT, STYLE):
        target = os.path.join(out, name)
        text = asset_text(name)
        try:
            with open(target, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except (OSError, ValueError):
            pass
        if files is not None:
            files.write_text(target, text)
        else:
            with FileSet() as own:
                own.write_text(target, text)
                own.commit()
        written.append(target)
    return written


def write_record(folder: str, name: str, shared: str = "../") -> list[str]:
    """view.js and report.html of the run folder, written together; shared: where the page
    finds the shared script and style (relative to the folder). Returns the paths written."""
    point, data = record_data(folder, name)
    title = f"{name}: {data.get('title') or name}"
    targets = [os.path.join(folder, DATA), os.path.join(folder, PAGE)]
    with FileSet() as files:
        files.write_text(targets[0], data_script(name, point, data))
        files.write_text(targets[1], page_html(title, shared, DATA, name))
        files.commit()
    return targets


def write_run_view(folder: str) -> list[str]:
    """The view of one run folder on its own: its data and page, with the shared script and
    style beside them."""
    name = os.path.basename(os.path.abspath(folder))
    if not os.path.isfile(os.path.join(folder, RUN_JSON)):
        raise Failure(f"{os.path.join(folder, RUN_JSON)}: missing; not a run folder of smfreq-run")
    return write_assets(folder) + write_record(folder, name, "")
