"""The report page of a run folder of smfreq-run: report.svg and its preview report-thumb.svg,
and report.pdf and report.png when asked for."""

from __future__ import annotations

import json
import math
import os
import re

from .atomic import write_text
from .gnuplot import (
    COLOURS,
    PAGE_IN,
    PAGE_PX,
    BinaryData,
    Panels,
    damping_text,
    envelope,
    extent,
    gnuplot_path,
    linear_edge,
    margins,
    page_terminals,
    q,
    render_page,
)
from .outputs import refuse_overlap
from .runfolder import (
    MOTIONS,
    QUANTITY,
    REPORT_EXTRA,
    REPORT_FILES,
    RUN_JSON,
    STEP_DONE,
    RunInfo,
    g4,
    load_run,
    ordinal,
    read_columns,
    read_eas,
    read_fas_smooth,
    read_measures,
    read_motions,
    read_motions_npy,
    motions_units,
    read_rotd,
    read_rsa,
    readable_unit,
    sample_time,
    seconds,
)
from .text import Failure, filter_words, readable, readable_interval

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Optional, Sequence, Union

    from .gnuplot import Box, Mark
    from .runfolder import Columns, Json, Motions

    # The peaks of three waveform panels: marks, or how to label the peak found as drawn.
    Peaks = Sequence[Union[Mark, Callable[[float, float], str], None]]
    # A table of measures.csv: {component: {quantity: (value, time or None)}}.
    Table = dict[str, dict[str, tuple[float, Optional[float]]]]

PROG = "smfreq-report"


def list_text(values: Sequence[Any], unit: str = "") -> str:
    """A list short enough for a line of the page: itself up to 4 numbers, else 'N values from
    A to B'."""
    unit = f" {unit}" if unit else ""
    if all(isinstance(v, (int, float)) for v in values):
        if len(values) <= 4:
            return ", ".join(f"{v:g}" for v in values) + unit
        return f"{len(values)} values from {min(values):g} to {max(values):g}{unit}"
    text = json.dumps(values)
    return text if len(text) <= 60 else text[:59] + "…"


def settings_lines(run: Json, info: RunInfo, measure_files: Sequence[str]) -> list[str]:
    """The run's settings in words, every key of run.json's settings included."""
    s = dict(run.get("settings") or {})
    parts = []
    flip = s.pop("flip", None) or []
    # A component the record lacks is named once, in the title block: not here.
    flipped = [info.tag(c - 1, False) for c in flip if 1 <= c <= 3 and not info.missing[c - 1]]
    parts.append("sign reversed: " + (", ".join(flipped) if flipped else "none"))
    bp = s.pop("bandpass", None)
    parts.append(
        "band-pass: "
        + ("fL1 %g, fL2 %g, fH1 %g, fH2 %g Hz (trapezoid)" % tuple(bp) if bp else "none")
    )
    out = s.pop("output", None)
    parts.append(f"{QUANTITY.get(out, '?')} ({STEP_DONE.get(out, '?')}; --output {out})")
    win = s.pop("window", None)
    rwin = run.get("window") or {}
    if win:
        text = (
            f"window: start {float(win.get('start_s', 0)):g} s, "
            f"duration {float(win.get('duration_s', 0)):g} s"
        )
        if rwin:
            text += (
                f" (frame samples {rwin.get('first_sample')} to "
                f"{rwin.get('first_sample', 0) + rwin.get('nt', 0) - 1}, {rwin.get('nt')} samples)"
            )
        parts.append(text)
    else:
        parts.append("window: none")
    skip = s.pop("skip", 0)
    parts.append(
        f"skip: {skip}"
        + (
            " (every sample written)"
            if not skip
            else f" (every {ordinal(int(skip) + 1)} sample written)"
        )
    )
    parts.append(f"file: {s.pop('name', run['files'].get('waveform'))}")
    measures = s.pop("measures", False)
    mparts: list[str] = []
    sparts: list[str] = []
    if measures:
        per = s.pop("periods", None)
        if isinstance(per, list) and per:
            pos = [p for p in per if p > 0]
            mparts.append(
                f"{len(per)} periods" + (f" {min(pos):g} to {max(pos):g} s" if pos else "")
            )
        damp = s.pop("damping", None)
        if damp:
            mparts.append("damping " + ", ".join(f"{d:g}" for d in damp))
        kob = s.pop("ko_b", None)
        if kob is not None:
            sparts.append(f"Konno-Ohmachi b {kob:g}")
        kof = s.pop("ko_freqs", None)
        if kof:
            sparts.append(f"at {list_text(kof, 'Hz')}")
        lobe = s.pop("ko_min_lobe_bins", None)
        if lobe is not None:
            sparts.append(f"a centre is shown where the main lobe holds {lobe:g} bins or more")
        steps = s.pop("oscillator_steps", None)
        if steps:
            mparts.append(f"oscillator peaks over {steps}")
        rotd = s.pop("rotd", None)
        if rotd:
            step = s.pop("rotd_step_deg", None)
            mparts.append(
                "RotD "
                + ", ".join(f"{p:g}" for p in rotd)
                + (f" every {step:g}°" if step is not None else "")
            )
        eas_b = s.pop("eas_b", None)
        if eas_b is not None:
            sparts.append(f"EAS (quadratic mean of the horizontals) b {eas_b:g}")
        si = s.pop("si_periods_s", None)
        if si:
            mparts.append(f"SI over {list_text(si, 's')}")
        bracket = s.pop("bracket_g", None)
        if bracket is not None:
            mparts.append(f"bracketed at {bracket:g} g")
    usable = s.pop("usable_hz", None)
    if usable:
        parts[1] += " · usable %g–%g Hz" % tuple(usable[:2])
    # Zeros after the record (--pad): said where there are any, never as a raw null.
    pad_option = s.pop("pad", None)
    pad: Json = run["pad"] if isinstance(run.get("pad"), dict) else {}
    if pad_option is not None and pad.get("samples"):
        seconds = readable_interval(pad.get("seconds", 0))
        parts[1] += (
            f" · padded with {pad['samples']} zeros ({seconds} s"
            + (", --pad auto" if pad_option == "auto" else "")
            + ")"
        )
    for k, v in s.items():  # anything this page does not know by name is still shown
        parts.append(f"{k}: {list_text(v) if isinstance(v, list) else json.dumps(v)}")
    # sign, band-pass and window are what was done; the rest is what was written.
    lines = [
        "Processing: " + " · ".join(parts[:2] + parts[3:4]),
        "Output: " + " · ".join(parts[2:3] + parts[4:]),
    ]
    if not measures:
        mtext = "not computed (smfreq-run --measures)"
    elif not measure_files:
        mtext = "asked for (--measures), but the run folder holds no measures file"
    else:
        mtext = " · ".join(mparts)
    lines.append("Measures: " + mtext)
    if measures and measure_files:
        if sparts:
            lines.append("Smoothing: " + " · ".join(sparts))
        lines.append("Measures files: " + ", ".join(measure_files))
    return lines


def pair_rows(
    mrun: Json, table: Table, factors: dict[str, float] | None = None
) -> str | list[tuple[str, list[str]]] | None:
    """The rows of the horizontal pair under the measures table: (label, [PGA, PGV, PGD cells])
    of RotD50, RotD100 with its angle, and the geometric mean of the peaks, from run.json's
    measures (else the PGA columns of measures.csv); or a line saying why the record has no
    pair."""
    if mrun.get("no_pair"):
        return f"no horizontal pair: {mrun['no_pair']}"
    pair = mrun.get("pair")
    cells: dict[str, dict[str, str]] = {}  # label -> {quantity: text}

    def put(label: str, qn: str, value: object, angle: object = None) -> None:
        if isinstance(value, (int, float)) and math.isfinite(value):
            text = g4(value * (factors or {}).get(qn, 1.0))
            if isinstance(angle, (int, float)) and math.isfinite(angle):
                text += f" at {angle:g}°"
            cells.setdefault(label, {})[qn] = text

    if isinstance(pair, dict):
        for qn in ("PGA", "PGV", "PGD"):
            p = pair.get(qn.lower())
            if not isinstance(p, dict):
                continue
            for r in p.get("rotd") or []:
                if isinstance(r, dict) and isinstance(r.get("percentile"), (int, float)):
                    put(
                        f"RotD{r['percentile']:g}",
                        qn,
                        r.get("value"),
                        p.get("rotd100_angle_deg") if r["percentile"] == 100 else None,
                    )
            put("GM", qn, p.get("gm"))
    else:
        m = table.get("comp1") or {}
        angle = m.get("PGA RotD100 angle", (None,))[0]
        put("RotD50", "PGA", m.get("PGA RotD50", (None,))[0])
        put("RotD100", "PGA", m.get("PGA RotD100", (None,))[0], angle)
        put("GM", "PGA", m.get("PGA GM", (None,))[0])
    if not cells:
        return None
    order = sorted((k for k in cells if k.startswith("RotD")), key=lambda k: float(k[4:]))
    return [
        (label, [cells[label].get(qn, "—") for qn in ("PGA", "PGV", "PGD")])
        for label in order + (["GM"] if "GM" in cells else [])
    ]


def num(v: object) -> bool:
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)


def place(lat: float, lon: float) -> str:
    return f"{abs(lat):.4f}°{'N' if lat >= 0 else 'S'} {abs(lon):.4f}°{'E' if lon >= 0 else 'W'}"


def event_text(event: Json) -> str:
    """'M 6.2 (MJMA) · origin ... UTC · hypocentre ...' of RECORD.json's event; what it lacks is
    left out, never written as zero."""
    parts = []
    name = " ".join(str(event[k]) for k in ("name", "id") if event.get(k))
    if name:
        parts.append(name)
    if num(event.get("magnitude")):
        parts.append(
            f"M {event['magnitude']:g}"
            + (f" ({event['magnitude_type']})" if event.get("magnitude_type") else "")
        )
    if event.get("origin_time_utc"):
        parts.append(f"origin {event['origin_time_utc']} UTC")
    if num(event.get("latitude")) and num(event.get("longitude")):
        parts.append(
            "epicentre "
            + place(event["latitude"], event["longitude"])
            + (f", depth {event['depth_km']:g} km" if num(event.get("depth_km")) else "")
        )
    return " · ".join(parts)


def distance_text(dist: object) -> str:
    if not isinstance(dist, dict) or not num(dist.get("epicentral_km")):
        return ""
    text = f"epicentral distance {dist['epicentral_km']:.1f} km"
    if num(dist.get("hypocentral_km")):
        text += f", hypocentral {dist['hypocentral_km']:.1f} km"
    if num(dist.get("back_azimuth_deg")):
        text += f", back-azimuth {dist['back_azimuth_deg']:.0f}°"
    return text


def event_lines(run: Json) -> list[str]:
    """The event and the station of the import metadata, with the distances of run.json."""
    imp: Json = run["import"] if isinstance(run.get("import"), dict) else {}
    event: Json = imp["event"] if isinstance(imp.get("event"), dict) else {}
    st: Json = imp["station"] if isinstance(imp.get("station"), dict) else {}
    ev = event_text(event)
    sparts = []
    who = " ".join(str(st[k]) for k in ("network", "code") if st.get(k))
    if st.get("name"):
        who += f" ({st['name']})" if who else str(st["name"])
    if who:
        sparts.append(who)
    if num(st.get("latitude")) and num(st.get("longitude")):
        sparts.append(
            place(st["latitude"], st["longitude"])
            + (f", {st['elevation_m']:g} m" if num(st.get("elevation_m")) else "")
        )
    dist = distance_text(run.get("distances"))
    if dist:
        sparts.append(dist)
    return [
        f"Event: {ev or 'not in the record (smfreq-import --event)'}",
        "Station: " + (" · ".join(sparts) or "no station in the record"),
    ]


def title_lines(
    run: Json, info: RunInfo, folder: str, measure_files: Sequence[str]
) -> tuple[str, list[str]]:
    rec = run.get("record") or {}
    imp = run.get("import") or None
    record_name = os.path.basename(rec.get("path") or "") or os.path.basename(
        os.path.abspath(folder)
    )
    station = None
    if imp:
        st = imp.get("station") or {}
        station = st.get("code")
        if st.get("name"):
            station = f"{station} ({st['name']})" if station else st["name"]
    head = f"Station {station} · record {record_name}" if station else f"Record {record_name}"
    s = run.get("settings") or {}
    head += f": {info.quantity()}"
    if s.get("bandpass"):
        head += ", band-pass %g–%g Hz" % (s["bandpass"][0], s["bandpass"][3])
    if run.get("window"):
        w = run["window"]
        start = float(w.get("start_s", 0))
        head += f", window {start:g}–{start + (w.get('nt', 1) - 1) * float(run['dt']):g} s"
    nt, dt = info.record_nt or run["nt"], float(run["dt"])
    t0 = float(run.get("t0", 0.0))
    start_time = (imp or {}).get("start_time")
    if info.names == ["comp1", "comp2", "comp3"]:
        comps = "comp1, comp2, comp3 (columns 14, 15 and 17 of the record; no import metadata)"
    else:
        present = [c for c in range(3) if not info.missing[c]]
        comps = ", ".join(f"comp{c + 1} = {info.names[c]}" for c in present)
    if imp and isinstance(imp.get("components"), list):
        orient = [str(c.get("orientation") or "") for c in imp["components"][:3]]
        orient = [o for c, o in enumerate(orient) if not info.missing[c]]
        if any(orient):
            comps += " (orientation " + ", ".join(orient) + ")"
    # A component the record lacks is said here once, and drawn or counted nowhere.
    gone = [f"comp{c + 1} {info.names[c]}" for c in range(3) if info.missing[c]]
    if gone:
        comps += (
            ("; " if comps else "")
            + " and ".join(gone)
            + (" is" if len(gone) == 1 else " are")
            + " not in the record (neither drawn nor measured)"
        )
    when = "no start time in the record"
    if start_time:
        when = f"{start_time} UTC"
        hdr = (imp or {}).get("start_time_header")
        if isinstance(hdr, dict) and hdr.get("text"):
            when += (
                f" (header: {hdr['text']}" + (f" {hdr['zone']}" if hdr.get("zone") else "") + ")"
            )
    lines = event_lines(run) + [
        f"Start: {when}"
        f" · first sample at t = {readable(t0, dt)} s · dt {readable_interval(dt)} s "
        f"({readable_interval(1 / dt)} samples/s) · nt {nt} "
        f"({readable((nt - 1) * dt, dt)} s) · FFT length nf {run['nf']}, "
        f"{run.get('nom', '?')} frequencies",
        f"Components: {comps} · input unit: {info.unit_in or 'not stated'}",
    ]
    lines += settings_lines(run, info, measure_files)
    if imp:
        src = ", ".join(os.path.basename(s.get("path", "")) for s in imp.get("sources") or [])
        prep = "; ".join(str(p) for p in imp.get("preparation") or []) or "none"
        text = f"Import: format {imp.get('format', '?')} from {src or '?'} · preparation: {prep}"
        if imp.get("agency_filter"):
            text += " · agency filter: " + (
                filter_words(imp["agency_filter"]) or json.dumps(imp["agency_filter"])
            )
        # Numbers as people read them (a pre-filter corner of 0.008333333333333333 Hz is
        # 0.008333), and the line wrapped to the page's width.
        text = LONG_NUMBER.sub(lambda m: f"{float(m.group()):.4g}", text)
        lines += wrap_parts(text, FLAG_WIDTH)
    sha = (rec.get("sha256") or "")[:16]
    path = str(rec.get("path", "?"))
    if len(path) > 90:  # the page is so wide; the file's own name stays whole
        path = "…" + path[-89:]
    lines.append(
        f"Made by {run.get('version', '?')} from {path}"
        + (f" (sha256 {sha}…)" if sha else "")
        + f" · page by {PROG}"
    )
    return head, lines


def head_station(run: Json, folder: str) -> str:
    """The thumbnail's title: station (else record) name, magnitude and distance."""
    imp: Json = run["import"] if isinstance(run.get("import"), dict) else {}
    st: Json = imp["station"] if isinstance(imp.get("station"), dict) else {}
    ev: Json = imp["event"] if isinstance(imp.get("event"), dict) else {}
    rec = run.get("record") or {}
    parts = [
        str(
            st.get("code")
            or os.path.basename(rec.get("path") or "")
            or os.path.basename(os.path.abspath(folder))
        )
    ]
    if num(ev.get("magnitude")):
        parts.append(f"M {ev['magnitude']:g}")
    dist = run.get("distances")
    if isinstance(dist, dict) and num(dist.get("epicentral_km")):
        parts.append(f"{dist['epicentral_km']:.1f} km")
    return " · ".join(parts)


def thumbnail(
    P: Panels,
    info: RunInfo,
    t: list[float],
    comps: Sequence[list[float]],
    peaks: Sequence[Mark | None],
    title: str,
) -> str:
    """The drawing of the preview: one panel, the output component of the largest peak (a
    horizontal one when the record has any), its peak marked."""
    drawn = [c for c in range(3) if not info.missing[c]]
    if not drawn:
        return "plot -1 notitle"
    horizontal = [c for c in drawn if c < 2] or drawn

    def size(c: int) -> float:
        mark = peaks[c]
        return abs(mark[1]) if mark and math.isfinite(mark[1]) else -1.0

    c = max(horizontal, key=size)
    ext = extent(t) or (0.0, 1.0)
    xs, ys = envelope(t, comps[c], 2 * THUMB_PX[0], linear_edge(ext[0], ext[1], 2 * THUMB_PX[0]))
    top = max((abs(v) for v in ys if math.isfinite(v)), default=0.0)
    top = top * 1.15 if top > 0 else 1.0
    data = P.block(xs, ys)
    # The left margin is gnuplot's own, as wide as the numbers and the axis name need.
    cmds = [
        margins((0.13, 0.98, 0.2, 0.86)),
        "set lmargin",
        "set border 15; set xtics out nomirror; set ytics out nomirror",
        "set grid xtics ytics lw 0.5 lc rgb '#dddddd'",
        f"set xrange [{ext[0]:.9g}:{ext[1]:.9g}]; set yrange [{-top:.9g}:{top:.9g}]",
        f"set title {q(title)} font 'DejaVu Sans Bold,10'",
        f"set ylabel {q(info.label(c, info.unit_wave[c]))}",
        "set xlabel 'time (s)' offset 0,0.5",
    ]
    mark = peaks[c]
    if mark:
        pt, pv, text = mark
        side = "right" if pt > ext[0] + 0.6 * (ext[1] - ext[0]) else "left"
        cmds.append(
            f"set label 2 {q(text)} at {pt:.9g},{pv:.9g} {side} front point pt 7 ps 0.8 "
            f"lc rgb '#000000' offset {'-1' if side == 'right' else '1'},0"
        )
    cmds.append(f"plot {data} using 1:2 with lines lw 1.2 lc rgb {q(COLOURS[c])} notitle")
    return "\n".join(cmds)


# A number written with more than six digits after its point.
LONG_NUMBER = re.compile(r"(?<![\w.])[0-9]+\.[0-9]{7,}(?:[eE][-+]?[0-9]+)?(?![\w.])")


def wrap_parts(text: str, width: int) -> list[str]:
    """text in lines of at most width characters, broken only after its separators (' · ',
    '; '), so that a name or a value is never cut; a part longer than width stands alone."""
    lines: list[str] = []
    line = ""
    for part in re.split(r"(?<= · )|(?<=; )", text):
        if line.strip() and len(line) + len(part.rstrip()) > width:
            lines.append(line.rstrip())
            line = "   "
        line += part
    lines.append(line.rstrip())
    return lines


# The flags' block: at most so many lines of so many characters (the page is so wide).
FLAG_LINES, FLAG_WIDTH = 6, 175


def flag_lines(info: RunInfo) -> list[str]:
    """The words of run.json's quality flags, wrapped to the page; [] without flags."""
    if not info.quality:
        return []
    import textwrap  # only a run with flags needs it

    out = []
    for f in info.quality:
        out += textwrap.wrap(
            str(f["words"]), FLAG_WIDTH, initial_indent="• ", subsequent_indent="   "
        )
    if len(out) > FLAG_LINES:
        out = out[: FLAG_LINES - 1] + ['   … and more in run.json ("quality")']
    n = len(info.quality)
    return [f"Doubtful numbers ({n} flag{'s' if n != 1 else ''}):"] + out


# The preview of the index page: one panel of the output, so many pixels.
THUMB_PX = (480, 220)


def thumb_terminal() -> str:
    """The preview is an SVG of THUMB_PX drawn by the page's gnuplot: no raster terminal (the
    cairo PNG of the preview alone cost as much as the whole page's SVG)."""
    return (
        f"set terminal svg size {THUMB_PX[0]},{THUMB_PX[1]} font 'DejaVu Sans,9' "
        "background rgb 'white'"
    )


def columns(box: Sequence[float]) -> int:
    """The panel's width in pixels of the PNG, twice: the waveform and spectrum curves are drawn
    with the least and greatest value of each half pixel column, which looks the same as every
    sample and keeps each peak."""
    return 2 * max(1, round((box[1] - box[0]) * PAGE_PX[0]))


BOLD = "DejaVu Sans Bold,10"


def heading(cmds: list[str], text: str, x: float, y: float) -> None:
    cmds.append(f"set label {q(text)} at screen {x}, screen {y:.4f} font {q(BOLD)}")


def output_columns(
    P: Panels,
    cmds: list[str],
    info: RunInfo,
    files: Json,
    y: float,
    echo: Columns,
    in_peaks: Peaks,
    shade: tuple[float, float] | None,
    xlabel_in: str,
    tt: list[float],
    wave: Columns,
    out_peaks: Peaks,
    what: Sequence[str],
) -> float:
    """The waveform file alone: input left, output right, one row per component so that each
    output trace stands beside the trace it came from. Returns the lower edge of the panels."""
    heading_out = (
        f"Output: {info.quantity()} ({files['waveform']}; " + ", ".join(w for w in what if w) + ")"
    )
    y -= 0.004
    heading(cmds, f"Input as recorded ({files['echo']}, before sign reversal)", 0.03, y)
    heading(cmds, heading_out, 0.53, y)
    cmds.append("plot -1 notitle")
    cmds.append("unset label")

    top = y - 0.02
    ph, gap = 0.096, 0.028
    boxes_in: list[Box | None] = []
    boxes_out: list[Box | None] = []
    row = 0
    for c in range(3):
        # A component the record lacks has no panel: the others close up.
        if info.missing[c]:
            boxes_in.append(None)
            boxes_out.append(None)
            continue
        y1 = top - row * (ph + gap)
        boxes_in.append((0.085, 0.475, y1 - ph, y1))
        boxes_out.append((0.585, 0.975, y1 - ph, y1))
        row += 1
    bottom = top - max(row, 1) * (ph + gap) + gap  # lower edge of the last waveform panel
    buckets = columns((0.085, 0.475))

    cmds.append(
        P.waveforms(
            boxes_in,
            echo[0],
            echo[1:],
            [info.label(c, info.unit_in) for c in range(3)],
            [info.tag(c, False) for c in range(3)],
            xlabel_in,
            in_peaks,
            buckets,
            shade,
        )
    )
    xlabel_out = "time (s)"
    if shade:
        xlabel_out += f", from the window start {seconds(shade[0])} s"
    if info.t_step != info.dt:
        xlabel_out += f"; every {ordinal(round(info.t_step / info.dt))} sample"
    cmds.append(
        P.waveforms(
            boxes_out,
            tt,
            wave[1:],
            [info.label(c, info.unit_wave[c]) for c in range(3)],
            [info.tag(c) for c in range(3)],
            xlabel_out,
            out_peaks,
            buckets,
        )
    )
    return bottom


def motion_rows(
    P: Panels,
    cmds: list[str],
    info: RunInfo,
    run: Json,
    files: Json,
    y: float,
    echo: Columns,
    in_peaks: Peaks,
    shade: tuple[float, float] | None,
    xlabel_in: str,
    motions: Motions,
    motions_name: str,
) -> float:
    """The input and the three motions of the output (motions.csv): one column per component,
    the input on top with the record's own times, then acceleration, velocity and displacement
    stacked on one time axis, each row on one scale. Returns the lower edge of the panels."""
    mt, mcomps, munits = motions
    drawn = [c for c in range(3) if not info.missing[c]] or [0]
    left, right, hgap = 0.085, 0.975, 0.065
    width = (right - left - hgap * (len(drawn) - 1)) / len(drawn)
    xs = {c: left + k * (width + hgap) for k, c in enumerate(drawn)}
    middle = drawn[len(drawn) // 2]  # the time axis is named under the middle column
    buckets = columns((0, width))

    def boxes(y0: float, y1: float) -> list[Box | None]:
        return [
            (xs[c], xs[c] + width, y0, y1) if c in xs and not info.missing[c] else None
            for c in range(3)
        ]

    def first_only(text: str) -> list[str | None]:
        return [text if c == drawn[0] else "" for c in range(3)]

    # Both headings go with the title block's labels, before any panel takes their numbers.
    y -= 0.004
    heading(cmds, f"Input as recorded ({files['echo']}, before sign reversal)", 0.03, y)
    top_in = y - 0.02
    ph_in = 0.075
    y_out = top_in - ph_in - 0.047
    # Which of the rows the run's waveform file holds.
    skip = int((run.get("settings") or {}).get("skip") or 0)
    if info.output in MOTIONS:
        wave_says = f"{files['waveform']} holds the {QUANTITY[info.output]}" + (
            f" at every {ordinal(skip + 1)} sample" if skip else ""
        )
    else:
        wave_says = f"{files['waveform']} ({info.quantity()}) is not drawn"
    done = [
        w
        for w in ("band-passed" if info.bandpass else "", "windowed" if run.get("window") else "")
        if w
    ]
    heading(
        cmds,
        "Output: acceleration, velocity and displacement ("
        + motions_name
        + "; "
        + "".join(w + ", " for w in done)
        + wave_says
        + ")",
        0.03,
        y_out,
    )
    cmds.append("plot -1 notitle")
    cmds.append("unset label")

    cmds.append(
        P.waveforms(
            boxes(top_in - ph_in, top_in),
            echo[0],
            echo[1:],
            first_only(f"as recorded ({info.unit_in})" if info.unit_in else "as recorded"),
            [info.tag(c, False) for c in range(3)],
            xlabel_in,
            in_peaks,
            buckets,
            shade,
            xlabel_at=middle,
            flip=0.5,
        )
    )

    top = y_out - 0.02
    mh, mgap = 0.068, 0.007
    xlabel = "time (s)"
    if shade:
        xlabel += f", from the window start {seconds(shade[0])} s"
    for m, key in enumerate(MOTIONS):
        y1 = top - m * (mh + mgap)

        def peak(t: float, v: float, unit: str = munits[m]) -> str:
            return f"peak {v:.4g} {unit} at {seconds(t)} s"

        peaks: Peaks = [None if info.missing[c] else peak for c in range(3)]  # found as drawn
        last = m == len(MOTIONS) - 1
        cmds.append(
            P.waveforms(
                boxes(y1 - mh, y1),
                mt,
                mcomps[m],
                first_only(f"{QUANTITY[key]} ({munits[m]})"),
                [info.tag(c) if m == 0 else None for c in range(3)],
                xlabel if last else None,
                peaks,
                buckets,
                xlabel_at=middle,
                xtic_labels=last,
                flip=0.5,
            )
        )
    return top - len(MOTIONS) * (mh + mgap) + mgap


def check_script_output(path: str, folder: str, run: Json, page: Sequence[str]) -> None:
    """--gnuplot FILE is an output like the page: never one of the page's files, the run's
    record or any file of the run, and where it exists a regular file (a FIFO or a device is
    never replaced). Raises Failure with one line."""
    run_files = [os.path.join(folder, RUN_JSON)]
    files = run.get("files")
    if isinstance(files, dict):
        run_files += [os.path.join(folder, n) for n in files.values() if isinstance(n, str)]
    record = run.get("record")
    if isinstance(record, dict) and isinstance(record.get("path"), str):
        run_files += [record["path"], record["path"] + ".json"]
    refuse_overlap([path], page, "--gnuplot would write over")
    refuse_overlap([path], run_files, "--gnuplot would write over")
    if os.path.lexists(path) and not os.path.isfile(path):
        raise Failure(f"{path}: --gnuplot FILE exists and is not a regular file")


def report(folder: str, keep_script: str | None = None, extra: Sequence[str] = ()) -> list[str]:
    """Writes the page of the run folder: report.svg and report-thumb.svg, and the formats of
    extra ("pdf", "png") beside them. Returns the paths written."""
    # The curves go to gnuplot as binary data; a kept script holds them as text instead, so
    # that it draws the page on its own.
    binary = None if keep_script else BinaryData()
    try:
        return _report(folder, keep_script, binary, extra)
    finally:
        if binary:
            binary.close()


def _report(
    folder: str, keep_script: str | None, binary: BinaryData | None, formats: Sequence[str]
) -> list[str]:
    run = load_run(folder)
    info = RunInfo(run)
    files = run["files"]
    gp = gnuplot_path()

    def optional_path(key: str, required: bool = False) -> str | None:
        name = files.get(key)
        if not name:
            if required:
                raise Failure(f"{os.path.join(folder, 'run.json')}: files has no \"{key}\"")
            return None
        p = os.path.join(folder, name)
        if not os.path.isfile(p):
            if required:
                raise Failure(f"{p}: missing ({key} file named in run.json)")
            return None
        return p

    def path_of(key: str) -> str:
        path = optional_path(key, required=True)
        assert path is not None  # else Failure
        return path

    echo = read_columns(path_of("echo"), 4, 0, None)
    info.record_nt = len(echo[0])  # run.json's nt is the window's length after a cut
    # The motions of the measures (smfreq-run --measures): acceleration, velocity and
    # displacement drawn together; a run folder without them (an older run, or no --measures)
    # has the waveform file drawn alone.
    # motions.npy holds the table of motions.csv as doubles, read at once, its units from run.json
    # (or motions.csv's header); motions.csv is read whole only without it (a batch's run writes
    # motions.npy alone, --motions-npy).
    motions_path = optional_path("motions")
    npy_path = optional_path("motions_npy")
    motions: Motions | None
    if npy_path:
        motions = read_motions_npy(npy_path, motions_units(run, motions_path, npy_path))
    else:
        motions = read_motions(motions_path) if motions_path else None
    # The waveform file holds one of the motions (thinned by --skip) unless it is the
    # derivative: then it is not read again.
    if motions and info.output in MOTIONS:
        mt, mcomps = motions[0], motions[1]
        wave = [mt] + mcomps[MOTIONS.index(info.output)]
        path_of("waveform")  # still named in run.json and there
    else:
        wave = read_columns(path_of("waveform"), 4, 1, ",")
    spec = read_columns(path_of("spectrum"), 4, 1, ",")
    if not echo[0]:
        raise Failure(f"{path_of('echo')}: no samples")
    if not any(x > 0 for x in spec[0]):
        raise Failure(f"{path_of('spectrum')}: no spectrum lines above 0 Hz")
    # Optional files of --measures: named in run.json, else by their usual names.
    opt: dict[str, str | None] = {}
    for key, default in (
        ("rsa", "rsa.csv"),
        ("rotd", "rotd.csv"),
        ("measures", "measures.csv"),
        ("fas_smooth", "fas_smooth.csv"),
        ("eas", "eas.csv"),
    ):
        p = optional_path(key)
        if p is None and os.path.isfile(os.path.join(folder, default)):
            p = os.path.join(folder, default)
        opt[key] = p
    # The page never replaces a file it is drawn from (a waveform named report.svg, a link).
    written = [os.path.join(folder, name) for name in REPORT_FILES + tuple(REPORT_EXTRA.values())]
    inputs = [os.path.join(folder, RUN_JSON)] + [
        path_of(k) for k in ("echo", "waveform", "spectrum")
    ]
    inputs += [p for p in opt.values() if p]
    inputs += [p for p in (motions_path, npy_path) if p]
    refuse_overlap(written + ([keep_script] if keep_script else []), inputs)
    if keep_script:
        check_script_output(keep_script, folder, run, written)
    rsa = read_rsa(opt["rsa"]) if opt["rsa"] else None
    measures = read_measures(opt["measures"]) if opt["measures"] else None
    smooth = read_fas_smooth(opt["fas_smooth"]) if opt["fas_smooth"] else None
    rotd = read_rotd(opt["rotd"])[0] if opt["rotd"] else None
    eas = read_eas(opt["eas"]) if opt["eas"] else None
    if eas and not any(math.isfinite(v) for v in eas[1]):
        eas = None  # only the header: no horizontal pair
    settings = run.get("settings") or {}
    usable = settings.get("usable_hz")
    usable = usable if isinstance(usable, list) and len(usable) == 2 else None
    mrun: Json = run["measures"] if isinstance(run.get("measures"), dict) else {}

    names = info.names
    font_small = "DejaVu Sans,8"
    P = Panels("d", font_small, binary)
    cmds: list[str] = []

    # Title block.
    head, lines = title_lines(
        run,
        info,
        folder,
        [os.path.basename(p) for p in opt.values() if p]
        + ([os.path.basename(motions_path or npy_path or "")] if motions else []),
    )
    bold = "DejaVu Sans Bold,10"
    cmds.append(margins((0, 1, 0, 1)))
    cmds.append("unset border; unset tics; unset key; set xrange [0:1]; set yrange [0:1]")
    cmds.append(f"set label {q(head)} at screen 0.03, screen 0.982 font 'DejaVu Sans Bold,14'")
    y = 0.962
    for ln in lines:
        cmds.append(f"set label {q(ln)} at screen 0.03, screen {y:.4f} font 'DejaVu Sans,8.5'")
        y -= 0.0128
    for k, ln in enumerate(flag_lines(info)):
        font = "DejaVu Sans Bold,8.5" if k == 0 else "DejaVu Sans,8.5"
        cmds.append(
            f"set label {q(ln)} at screen 0.03, screen {y:.4f} font {q(font)} " "tc rgb '#a04000'"
        )
        y -= 0.0128

    # Input: the record's own times; the peak of each component as read.
    def in_peak(t: float, v: float) -> str:
        return f"peak {v:.4g} {info.unit_in} at {seconds(t)} s"

    in_peaks: Peaks = [None if info.missing[c] else in_peak for c in range(3)]  # found as drawn
    shade = None

    win = run.get("window")
    if isinstance(win, dict) and "start_s" in win and "nt" in win:
        shade = (float(win["start_s"]), float(win["start_s"]) + (int(win["nt"]) - 1) * info.dt)
    xlabel_in = "time (s)"
    if shade:
        xlabel_in += f"; shaded: the output window, {seconds(shade[0])} to {seconds(shade[1])} s"
    what = [STEP_DONE.get(info.output or "", "")]
    if info.bandpass:
        what.insert(0, "band-passed")

    if run.get("window"):
        what.append("windowed")
    # Output: true time from the window start and the step between written samples (the
    # motions' file has the times itself).
    if motions and info.output in MOTIONS:
        tt = wave[0]
    else:
        tt = [info.t_start + k * info.t_step for k in range(len(wave[0]))]
    out_peaks = info.peak_marks(tt, wave[1:])
    if motions:
        bottom = motion_rows(
            P,
            cmds,
            info,
            run,
            files,
            y,
            echo,
            in_peaks,
            shade,
            xlabel_in,
            motions,
            os.path.basename(motions_path or npy_path or ""),
        )
    else:
        bottom = output_columns(
            P, cmds, info, files, y, echo, in_peaks, shade, xlabel_in, tt, wave, out_peaks, what
        )

    # Spectra and response spectra, side by side (the spectra alone take the width).
    y1 = bottom - 0.06
    low = 0.2 if measures else 0.085
    unit = info.unit_spec[0]
    ylabel = f"Fourier amplitude of {info.quantity()}" + (f" ({unit})" if unit else "")
    title = f"Fourier amplitude spectra ({files['spectrum']}"
    if smooth:
        title += f"; smoothed: {os.path.basename(opt['fas_smooth'] or '')}"
    if eas:
        title += f"; {os.path.basename(opt['eas'] or '')}"
    title += ")"
    cmds.append(f"set label {q(title)} at screen 0.03, screen {y1 + 0.018:.4f} font {q(bold)}")
    spec_right = 0.45 if rsa else 0.92
    xlabel = "frequency (Hz)" + (
        "; the whole record, before the window" if run.get("window") else ""
    )
    spec_box = (0.085, spec_right, low, y1)
    cmds.append(
        P.spectra(
            spec_box,
            spec[0],
            spec[1:],
            info.drawn_names(),
            ylabel,
            smooth,
            info.bandpass,
            info.nyquist(),
            buckets=columns(spec_box),
            key_at=((0.085 + spec_right) / 2, low - 0.03),
            xlabel=xlabel,
            usable=usable,
            eas=(eas[0], eas[1]) if eas else None,
        )
    )
    if rsa:
        curves, punit = rsa
        rtitle = (
            f"Response spectra ({os.path.basename(opt['rsa'] or '')}"
            + (f", {os.path.basename(opt['rotd'] or '')}" if rotd else "")
            + f"): PSA, damping {damping_text(curves)}"
        )
        cmds.append(
            f"set label {q(rtitle)} at screen 0.55, screen {y1 + 0.018:.4f} " f"font {q(bold)}"
        )
        cmds.append(
            P.response(
                (0.62, 0.975, low, y1),
                curves,
                punit,
                info.drawn_names(),
                None,
                "PSA of the band-passed acceleration",
                key_at=(0.7975, low - 0.03),
                rotd=rotd,
                longest=1 / float(info.bandpass[1])
                if info.bandpass and float(info.bandpass[1]) > 0
                else None,
            )
        )

    # Measures table.
    if measures:
        table, units = measures
        cmds.append(margins((0, 1, 0, 1)))
        cmds.append(
            "unset border; unset xtics; unset ytics; unset mxtics; unset mytics; "
            "unset key; unset logscale; unset xlabel; unset ylabel; unset y2label; "
            "unset title; set xrange [0:1]; set yrange [0:1]"
        )
        # Velocity and displacement of a record in g: in cm/s and cm.
        factors = {}
        for qn in ("PGV", "PGD"):
            factors[qn], units[qn] = readable_unit(units.get(qn, ""))
        heads = ["component"] + [f"{qn} ({units[qn]})" for qn in ("PGA", "PGV", "PGD")]
        heads.append(f"Arias intensity ({units['Arias']})")
        extra = [qn for qn in ("D5-75", "D5-95", "CAV", "SI", "bracketed") if qn in units]
        heads += [f"{qn} ({units[qn]})" for qn in extra]
        cells_rows: list[list[str]] = [heads]
        for c in range(3):
            if info.missing[c]:  # said once in the title block; no row of empty cells
                continue
            m = table.get(f"comp{c + 1}") or table.get(names[c]) or {}
            cells = [info.tag(c, False)]
            for qn in ("PGA", "PGV", "PGD"):  # magnitudes (older files wrote the sign)
                v, t = m.get(qn, (None, None))
                v = abs(v) * factors.get(qn, 1.0) if v is not None else None
                # The time of a peak is a sample's: on the grid of the samples.
                cells.append(f"{g4(v)} at {sample_time(t, info.dt)} s" if t is not None else g4(v))
            cells += [g4(m.get(qn, (None,))[0]) for qn in ["Arias"] + extra]
            cells_rows.append(cells)
        pair = pair_rows(mrun, table, factors)
        if isinstance(pair, list):
            tag = (
                f" {info.names[0]}+{info.names[1]}"
                if info.names[:2] != ["comp1", "comp2"]
                else " comp1+2"
            )
            cells_rows += [[label + tag] + vals for label, vals in pair]
        # Each column as wide as its longest cell and two blanks: no number runs into the next.
        widths = [
            max(len(line[k]) for line in cells_rows if k < len(line)) + 2 for k in range(len(heads))
        ]
        rows = ["".join(x.ljust(w) for x, w in zip(line, widths)).rstrip() for line in cells_rows]
        if isinstance(pair, str):
            rows.append(pair)
        if shade:
            over = f"the window {seconds(shade[0])}–{seconds(shade[1])} s"
        else:
            over = f"the whole record, {seconds(echo[0][0])}–{seconds(echo[0][-1])} s"
        mtitle = (
            f"Measures of the band-passed acceleration over {over} "
            f"({os.path.basename(opt['measures'] or '')}; velocity and displacement integrated "
            "from it)"
        )
        ym = low - 0.07
        cmds.append(f"set label {q(mtitle)} at screen 0.03, screen {ym:.4f} font {q(bold)}")
        for k, r in enumerate(rows):
            cmds.append(
                f"set label {q(r)} at screen 0.045, screen {ym - 0.017 - k * 0.0115:.4f}"
                f" font 'DejaVu Sans Mono,8.5'"
            )
        cmds.append("plot -1 notitle")
        cmds.append("unset label")
    cmds.append("unset multiplot")

    thumb = thumbnail(P, info, tt, wave[1:], out_peaks, head_station(run, folder))
    data = "\n".join(P.blocks)
    drawing = "set multiplot\n" + "\n".join(cmds)
    if keep_script:
        write_text(keep_script, data + "\n" + drawing + "\n")
    terms = page_terminals(PAGE_PX, PAGE_IN)
    targets: list[tuple[str, ...]] = [
        (os.path.join(folder, "report.svg"), terms["svg"]),
        (os.path.join(folder, "report-thumb.svg"), thumb_terminal(), thumb),
    ]
    targets += [(os.path.join(folder, REPORT_EXTRA[ext]), terms[ext]) for ext in formats]
    # The formats are one set: all replace the earlier page, or none does.
    render_page(data, drawing, targets, gp, [binary.fd] if binary and binary.fd is not None else [])
    return [t[0] for t in targets]
