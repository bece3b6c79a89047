"""gnuplot commands and their rendering. Text from files, names and options reaches gnuplot only
as single-quoted strings, in which gnuplot expands nothing (no backquotes, no macros, no
escapes), with its quotes doubled and control characters shown escaped; numbers reach it as
data. Output goes to temporary files made here: a chart's to gnuplot's standard output, the
page's formats to files gnuplot inherits open and reaches as /dev/fd/N. No name of a file is
ever given to gnuplot."""

from __future__ import annotations

import array
import bisect
import itertools
import math
import os
import re
import signal

from .atomic import FileSet, make_exclusive
from .runfolder import peak_of
from .text import Failure, one_line, shown

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable, Iterable, Sequence

    from .runfolder import Columns

    # A box of the page in screen coordinates: (left, right, bottom, top).
    Box = tuple[float, float, float, float]
    # The upper end of bucket b of an axis.
    Edge = Callable[[int], float]
    # A peak's mark on a waveform: (time, value, label).
    Mark = tuple[float, float, str]

# Page geometry: A4 portrait, 150 pixels per inch for the PNG.
PAGE_PX = (1240, 1754)
PAGE_IN = (8.27, 11.69)
# Single charts of smfreq-plot.
CHART_PX = (1100, 780)

COLOURS = ("#1f5fa8", "#c0392b", "#2e8b3a")  # comp1, comp2, comp3
LIGHT = ("#a9c4e4", "#eeb0a8", "#a9d6ae")  # the same, for raw spectra under smoothed ones


def q(text: object) -> str:
    """A gnuplot string: single quotes, inside which gnuplot expands nothing, with control
    characters (a line end would end the command) shown as \\xNN. A single quote of the text is
    joined in from a constant, ("it" . "'" . "s") with single quotes, since gnuplot reads a
    doubled quote at a string's start as an empty string."""
    pieces = shown(text).split("'")
    if len(pieces) == 1:
        return f"'{pieces[0]}'"
    return "(" + ' . "\'" . '.join(f"'{p}'" for p in pieces) + ")"


def fmt(v: float) -> str:
    return f"{v:.9g}"


def datablock(name: str, xs: Sequence[float], *ys: Sequence[float], gaps: bool = False) -> str:
    """Rows whose values are all finite; with gaps, a row of a finite x and any other value
    not finite becomes a blank line, where gnuplot breaks the curve."""
    lines = [f"${name} << EOD"]
    row_format = " ".join(["%.9g"] * (1 + len(ys)))  # fmt() of each value
    for row in zip(xs, *ys):
        if all(map(math.isfinite, row)):
            lines.append(row_format % row)
        elif gaps and math.isfinite(row[0]) and lines[-1]:
            lines.append("")
    lines.append("EOD")
    return "\n".join(lines)


def buckets_of(xs: list[float], buckets: int, edge: Edge) -> tuple[list[int], list[int]] | None:
    """(starts, stops): the sample ranges of the buckets of xs (ascending, every value finite),
    bucket b up to edge(b) and the last one to the end; None when xs is not so. The curves of one
    time axis share them."""
    if not all(map(math.isfinite, xs)) or xs != sorted(xs):
        return None
    stops: list[int] = list(
        itertools.accumulate(
            map(bisect.bisect_left, itertools.repeat(xs), map(edge, range(buckets - 1))), max
        )
    )
    stops.append(len(xs))
    return [0] + stops[:-1], stops


def envelope(
    xs: list[float],
    ys: list[float],
    buckets: int | None,
    edge: Edge,
    bounds: tuple[list[int], list[int]] | None = None,
) -> tuple[list[float], list[float]]:
    """At most 2 points per bucket (a pixel column of the panel): the least and the greatest
    value, in order of x. The peaks are kept exactly (they are samples themselves), and the
    trace looks the same as with every sample. xs ascending; edge(b) is the upper end of bucket
    b; the last bucket takes the rest. bounds: buckets_of(xs, buckets, edge), when known."""
    n = len(xs)
    if buckets is None or n <= 2 * buckets:
        return xs, ys
    if bounds is None:
        bounds = buckets_of(xs, buckets, edge)
        if bounds is None:
            return _envelope_any(xs, ys, buckets, edge)
    idx: list[int] = []  # the samples kept
    put = idx.append
    if math.isfinite(sum(ys)):  # every value finite (the usual case): a look at each bucket
        for start, stop in zip(*bounds):
            if stop <= start:
                continue
            seg = ys[start:stop]
            lo, hi = seg.index(min(seg)), seg.index(max(seg))
            if lo < hi:
                put(start + lo)
                put(start + hi)
            elif hi < lo:
                put(start + hi)
                put(start + lo)
            else:
                put(start + lo)
        return list(map(xs.__getitem__, idx)), list(map(ys.__getitem__, idx))
    for start, stop in zip(*bounds):
        if stop <= start:
            continue
        seg = ys[start:stop]
        if math.isfinite(sum(seg)):
            lo, hi = seg.index(min(seg)), seg.index(max(seg))
        else:  # a NaN (an overflowed field) or a sum too large: the finite values only
            finite = [k for k, v in enumerate(seg) if math.isfinite(v)]
            if not finite:
                continue
            lo = min(finite, key=seg.__getitem__)
            hi = max(finite, key=seg.__getitem__)
        for k in (lo, hi) if lo < hi else (hi, lo) if hi < lo else (lo,):
            put(start + k)
    return list(map(xs.__getitem__, idx)), list(map(ys.__getitem__, idx))


def _envelope_any(
    xs: list[float], ys: list[float], buckets: int, edge: Edge
) -> tuple[list[float], list[float]]:
    """envelope() for x in any order or with gaps: by bucket number, sample by sample."""
    bounds = [edge(b) for b in range(buckets - 1)]
    ox: list[float] = []
    oy: list[float] = []
    cur: int | None = None
    lo = hi = 0

    def flush() -> None:
        for k in sorted({lo, hi}):
            ox.append(xs[k])
            oy.append(ys[k])

    for k in range(len(xs)):
        if not (math.isfinite(xs[k]) and math.isfinite(ys[k])):
            continue
        b = bisect.bisect_left(bounds, xs[k])
        if b != cur:
            if cur is not None:
                flush()
            cur, lo, hi = b, k, k
        else:
            if ys[k] < ys[lo]:
                lo = k
            if ys[k] > ys[hi]:
                hi = k
    if cur is not None:
        flush()
    return ox, oy


def linear_edge(x0: float, x1: float, n: int) -> Edge:
    """Upper ends of n equal buckets from x0 to x1."""
    width = (x1 - x0) / n if x1 > x0 else 1.0
    return lambda b: x0 + (b + 1) * width


def log_edge(x0: float, x1: float, n: int) -> Edge:
    """Upper ends of n buckets of equal width on a log axis from x0 to x1 (both > 0)."""
    ratio: float = (x1 / x0) ** (1.0 / n) if x1 > x0 > 0 else 2.0
    return lambda b: x0 * ratio ** (b + 1)


def extent(values: Sequence[float]) -> tuple[float, float] | None:
    """(least, greatest) of the finite values; None when there is none."""
    if values and math.isfinite(sum(values)):
        return min(values), max(values)
    finite = [v for v in values if math.isfinite(v)]
    return (min(finite), max(finite)) if finite else None


def margins(box: Box) -> str:
    x0, x1, y0, y1 = box
    return (
        f"set lmargin at screen {x0:.4f}; set rmargin at screen {x1:.4f}\n"
        f"set bmargin at screen {y0:.4f}; set tmargin at screen {y1:.4f}"
    )


def nice_range(lo: float, hi: float) -> tuple[float, float]:
    if not (math.isfinite(lo) and math.isfinite(hi)) or hi <= lo:
        return (lo - 1, lo + 1) if math.isfinite(lo) else (-1, 1)
    return lo, hi


class BinaryData:
    """The curves of a page as rows of float64 in one temporary file, made exclusively and
    removed at once, which gnuplot inherits open and reads as /dev/fd/N: gnuplot reads binary
    data many times faster than text, and it reads the data once per format. Only numbers go
    into the file."""

    def __init__(self) -> None:
        self.fd: int | None
        if hasattr(os, "memfd_create"):  # Linux: a file in memory that has no name at all
            self.fd = os.memfd_create("smfreq-page.bin")
        else:
            import tempfile  # only here: its imports cost more than the file

            fd, path = make_exclusive(tempfile.gettempdir(), "smfreq-page.", ".bin")
            os.unlink(path)
            self.fd = fd
        self.size = 0

    def add(self, xs: Sequence[float], *ys: Sequence[float], gaps: bool = False) -> str:
        """Writes the rows (x, y...) whose values are all finite; the plot source of them. With
        gaps, a row of a finite x and another value not finite is written with NaN there: a
        plot of it through an expression ("using 1:($2 > 0 ? $2 : NaN)") breaks the curve."""
        values = array.array("d")
        rows = 0
        if all(math.isfinite(sum(col)) for col in (xs, *ys)):  # every value finite: as they are
            rows = min(len(xs), *map(len, ys)) if ys else len(xs)
            # Column after column into the rows' places, each at once.
            width = 1 + len(ys)
            values = array.array("d", bytes(8 * width * rows))
            for c, col in enumerate((xs, *ys)):
                values[c::width] = array.array("d", col[:rows] if len(col) > rows else col)
        for row in zip(xs, *ys) if not rows else ():
            if all(map(math.isfinite, row)):
                values.extend(row)
                rows += 1
            elif gaps and math.isfinite(row[0]):
                values.extend(v if math.isfinite(v) else math.nan for v in row)
                rows += 1
        if not rows:  # gnuplot needs a record: one row of no point
            values.extend([math.nan] * (1 + len(ys)))
            rows = 1
        data = values.tobytes()
        assert self.fd is not None, "the data of a page that is closed"
        _write_all(self.fd, data)
        source = (
            f"'/dev/fd/{self.fd}' binary skip={self.size} record={rows} "
            f"format='%{1 + len(ys)}float64'"
        )
        self.size += len(data)
        return source

    def close(self) -> None:
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class Panels:
    """Builds the gnuplot commands of a stack of waveform panels, a spectrum chart or a
    response-spectrum chart inside a given box of the page (screen coordinates). The curves go
    into datablocks of the commands, or into binary (a BinaryData) when given."""

    def __init__(self, prefix: str, font_small: str, binary: BinaryData | None = None) -> None:
        self.prefix = prefix
        self.font_small = font_small
        self.blocks: list[str] = []
        self.count = 0
        self.binary = binary

    def block(self, xs: Sequence[float], *ys: Sequence[float], gaps: bool = False) -> str:
        """The plot source of the rows; with gaps, values that are not finite break the
        curve there (plot it through an expression of the column)."""
        if self.binary is not None:
            return self.binary.add(xs, *ys, gaps=gaps)
        self.count += 1
        name = f"{self.prefix}{self.count}"
        self.blocks.append(datablock(name, xs, *ys, gaps=gaps))
        return "$" + name

    def waveforms(
        self,
        boxes: Sequence[Box | None],
        t: list[float],
        comps: Sequence[list[float]],
        labels: Sequence[str | None],
        tags: Sequence[str | None],
        xlabel: str | None,
        peaks: Sequence[Mark | Callable[[float, float], str] | None] | None,
        buckets: int | None,
        shade: Sequence[float] | None = None,
        xlabel_at: int | None = None,
        xtic_labels: bool = True,
        flip: float = 0.6,
    ) -> str:
        """Three panels on one shared scale; peaks: [(time, value, text)] or None, where an entry
        may instead be a function text(time, value): the mark of the first sample of the largest
        |value|, found on the curve as drawn (which keeps each bucket's least and greatest
        samples, so the peak is that of every sample). A component whose box is None (not in
        the record) is not drawn; the time axis is named under the
        panel of component xlabel_at (default: the last one drawn), and its numbers are left out
        with xtic_labels False (a panel stacked on another of the same times). A tag or label
        that is None or empty is not written. A peak's label stands left of its mark when the
        peak lies beyond the fraction flip of the time axis, else right of it."""
        cmds = []
        drawn = [c for c in range(3) if boxes[c] is not None]
        if not drawn:
            return ""
        ext = extent(t)
        t0, t1 = nice_range(*(ext or (0.0, 1.0)))
        if xlabel_at not in drawn:
            xlabel_at = drawn[-1]
        edge = linear_edge(t0, t1, buckets or 1)
        bounds = buckets_of(t, buckets, edge) if buckets and len(t) > 2 * buckets else None
        # The curves as drawn hold the least and greatest value of every bucket: the scale and
        # the peaks are theirs.
        curves = {c: envelope(t, comps[c], buckets, edge, bounds) for c in drawn}
        top = 0.0
        for c in drawn:
            ext = extent(curves[c][1])
            if ext:
                top = max(top, -ext[0], ext[1])
        top = top * 1.12 if top > 0 else 1.0
        given = list(peaks) if peaks else [None, None, None]
        marks: list[Mark | None] = [None, None, None]
        for c in drawn:
            mark = given[c]
            if callable(mark):
                p = peak_of(*curves[c])
                marks[c] = (p[0], p[1], mark(*p)) if p else None
            else:
                marks[c] = mark
        for c in drawn:
            xs, ys = curves[c]
            data = self.block(xs, ys)
            box = boxes[c]
            assert box is not None  # drawn
            cmds.append(margins(box))
            cmds.append(
                "set border 15; set xtics out nomirror; set ytics out nomirror; set mxtics\n"
                "unset x2tics; unset y2tics"
            )
            cmds.append("set format x '% h'" if xtic_labels else "set format x ''")
            cmds.append("set grid xtics ytics lw 0.5 lc rgb '#dddddd'")
            cmds.append("set xzeroaxis lt 1 lw 0.6 lc rgb '#777777'")
            cmds.append(f"set xrange [{fmt(t0)}:{fmt(t1)}]; set yrange [{fmt(-top)}:{fmt(top)}]")
            cmds.append(f"set ylabel {q(labels[c])}" if labels[c] else "unset ylabel")
            cmds.append(f"set xlabel {q(xlabel)}" if c == xlabel_at and xlabel else "unset xlabel")
            # Above the panel's top right corner, where no trace or peak label can hide it.
            if tags[c]:
                cmds.append(
                    f"set label 1 {q(tags[c])} at graph 1, graph 1 right offset 0,0.55 "
                    f"front font {q(self.font_small)} tc rgb {q(COLOURS[c])}"
                )
            if shade:
                cmds.append(
                    f"set object 1 rect from {fmt(shade[0])}, graph 0 to {fmt(shade[1])},"
                    " graph 1 behind fc rgb '#fff1c9' fs solid noborder"
                )
            mark = marks[c]
            if mark:
                pt, pv, text = mark

                side = "right" if pt > t0 + flip * (t1 - t0) else "left"
                off = "-1" if side == "right" else "1"
                # A little toward the zero line, so that the text of the panel's largest peak
                # stays clear of its border.
                lift = "-0.3" if pv > 0 else "0.3"
                cmds.append(
                    f"set label 2 {q(text)} at {fmt(pt)},{fmt(pv)} {side} front point pt 7"
                    f" ps 0.9 lc rgb '#000000' offset {off},{lift} "
                    f"font {q(self.font_small)}"
                )
            cmds.append(f"plot {data} using 1:2 with lines lw 0.8 lc rgb {q(COLOURS[c])} notitle")
            cmds.append("unset label; unset object; unset xzeroaxis")
        return "\n".join(cmds)

    def spectra(
        self,
        box: Box,
        f: list[float],
        amps: Sequence[list[float]],
        names: Sequence[str | None],
        ylabel: str,
        smooth: tuple[list[float], Columns] | None = None,
        bandpass: Sequence[float] | None = None,
        nyquist: float | None = None,
        buckets: int | None = None,
        key_at: tuple[float, float] | None = None,
        xlabel: str = "frequency (Hz)",
        usable: Sequence[float] | None = None,
        eas: tuple[list[float], list[float]] | None = None,
    ) -> str:
        """Fourier amplitude spectra on log-log axes; the band-pass gain on the right axis.
        smooth: (centres, three components) and eas: (centres, values), whose values that are
        not finite (centres where the smoothing is not usable) are gaps in the curve, and whose
        values outside usable (fL2, fH1) are drawn dashed. A component whose name is None (not
        in the record) is not drawn and has no entry in the key."""
        cmds = [margins(box)]
        pos = [x for x in f if x > 0 and math.isfinite(x)]
        fmin = min(pos, default=0.01)
        fmax = max(pos, default=100.0)
        if nyquist:
            fmax = max(fmax, nyquist)
        amax, amin = 0.0, math.inf
        drawn = [c for c in range(3) if names[c] is not None]
        # The points drawn of each component: frequency and amplitude above 0.
        points: dict[int, tuple[list[float], list[float]]] = {}
        for c in drawn:
            keep = [x > 0 and a > 0 for x, a in zip(f, amps[c])]
            points[c] = (list(itertools.compress(f, keep)), list(itertools.compress(amps[c], keep)))
            span = extent(points[c][1])
            if span:
                amax, amin = max(amax, span[1]), min(amin, span[0])
        if amax <= 0:
            amax, amin = 1.0, 1e-6
        lo = max(amin, amax * 1e-7)
        cmds.append(
            "set border 15; set xtics out nomirror; set ytics out nomirror; set mxtics; "
            "set mytics; unset x2tics; unset y2tics"
        )
        cmds.append("set logscale xy; set format x '%g'; set format y '%g'")
        cmds.append("set grid xtics ytics mxtics lw 0.5 lc rgb '#dddddd', lw 0.3 lc rgb '#eeeeee'")
        cmds.append(f"set xrange [{fmt(fmin)}:{fmt(fmax * 1.25)}]")
        cmds.append(f"set yrange [{fmt(lo / 2)}:{fmt(amax * 3)}]")
        cmds.append(f"set xlabel {q(xlabel)}")
        cmds.append(f"set ylabel {q(ylabel)}")
        plots = []
        for c in drawn:
            xs, ys = envelope(*points[c], buckets, log_edge(fmin, fmax, buckets or 1))
            data = self.block(xs, ys)
            if smooth:  # raw in a light tint under the smoothed curve of the same colour
                plots.append(f"{data} using 1:2 with lines lw 0.6 lc rgb {q(LIGHT[c])} notitle")
            else:
                plots.append(
                    f"{data} using 1:2 with lines lw 0.7 lc rgb {q(COLOURS[c])} "
                    f"title {q(names[c])}"
                )

        def smoothed(xs: list[float], ys: list[float], style: str, title: str) -> None:
            inside, outside = split_usable(xs, ys, usable)
            data = self.block(xs, inside, gaps=True)
            plots.append(f"{data} using 1:($2 > 0 ? $2 : NaN) with lines {style} title {q(title)}")
            if outside is not None:
                data = self.block(xs, outside, gaps=True)
                plots.append(
                    f"{data} using 1:($2 > 0 ? $2 : NaN) with lines {style} dt 2 " "notitle"
                )

        if smooth:
            sf, samps = smooth
            for c in drawn:
                smoothed(sf, samps[c], f"lw 2 lc rgb {q(COLOURS[c])}", f"{names[c]} smoothed")
        if eas:
            smoothed(eas[0], eas[1], "lw 2 lc rgb '#000000'", "EAS")
        if smooth:
            plots.append(f"NaN with lines lw 3 lc rgb {q(LIGHT[0])} title 'raw (light)'")
        if (smooth or eas) and usable:
            plots.append(
                "NaN with lines lw 2 dt 2 lc rgb '#555555' "
                f"title {q('outside %g–%g Hz' % tuple(usable))}"
            )
        if bandpass:
            cmds.append("set y2range [0:1.3]; set y2tics 0, 0.25, 1 out nomirror")
            cmds.append("set y2label 'band-pass gain' offset -1,0")
            fl1, fl2, fh1, fh2 = (float(x) for x in bandpass)
            for k, (name, v) in enumerate(
                (("fL1", fl1), ("fL2", fl2), ("fH1", fh1), ("fH2", fh2)), 10
            ):
                if fmin <= v <= fmax * 1.25:
                    cmds.append(
                        f"set arrow {k} from {fmt(v)}, graph 0 to {fmt(v)}, graph 1 nohead"
                        " dt 3 lw 1 lc rgb '#555555' back"
                    )
                    cmds.append(
                        f"set label {k} {q(f'{name} {v:g} Hz')} at {fmt(v)}, graph 0.985 "
                        f"right rotate by 90 offset -0.2,0 font {q(self.font_small)}"
                        " tc rgb '#444444' front"
                    )
            # The gain is flat outside the two ramps: their corners and 100 steps along each
            # ramp (on the log axis) draw it whole.
            x0, x1 = fmin, fmax * 1.25
            gx = [x0, x1] + [v for v in (fl1, fl2, fh1, fh2) if x0 <= v <= x1]
            for a, b in ((fl1, fl2), (fh1, fh2)):
                a, b = max(a, x0), min(b, x1)
                if 0 < a < b:
                    gx += [a * (b / a) ** (k / 100) for k in range(1, 100)]
            gx.sort()
            gain = [trapezoid(x, fl1, fl2, fh1, fh2) for x in gx]
            data = self.block(gx, gain)
            plots.append(
                f"{data} using 1:2 axes x1y2 with lines lw 1.5 dt 2 lc rgb '#000000'"
                " title 'band-pass gain (right)'"
            )
        if nyquist:
            cmds.append(
                f"set arrow 20 from {fmt(nyquist)}, graph 0 to {fmt(nyquist)}, graph 1 "
                "nohead lw 2 lc rgb '#8e44ad' back"
            )
            cmds.append(
                f"set label 20 {q(f'Nyquist {nyquist:g} Hz')} at {fmt(nyquist)}, "
                f"graph 0.02 left rotate by 90 offset 1.1,0 font {q(self.font_small)}"
                " tc rgb '#8e44ad' front"
            )
        rows = 2 if sum("notitle" not in p for p in plots) <= 6 else 3
        if key_at:
            cmds.append(
                f"set key at screen {key_at[0]:.4f}, screen {key_at[1]:.4f} center top "
                f"horizontal maxrows {rows} Left reverse samplen 2 font {q(self.font_small)}"
            )
        else:
            cmds.append(
                f"set key top right vertical samplen 2 font {q(self.font_small)} "
                "box lw 0.5 opaque"
            )
        cmds.append("plot " + ", \\\n     ".join(plots))
        cmds.append(
            "unset label; unset arrow; unset logscale; unset y2tics; unset y2label; "
            "set ytics mirror; set key default"
        )
        return "\n".join(cmds)

    def response(
        self,
        box: Box,
        curves: dict[float, tuple[list[float], Columns]],
        unit: str,
        names: Sequence[str | None],
        title: str | None,
        what: str = "PSA",
        key_at: tuple[float, float] | None = None,
        rotd: dict[float, tuple[list[float], dict[str, list[float]]]] | None = None,
        longest: float | None = None,
    ) -> str:
        """Response spectra of the three components per damping; rotd: {damping: (periods,
        {'RotD50': values, 'RotD100': values, 'GM': values, ...})}, of which RotD50, RotD100
        and GM are drawn beside the components, in the damping's dash. A component whose name
        is None (not in the record) is not drawn."""
        cmds = [margins(box)]
        plots = []
        dash = (1, 2, 4, 5, 3)
        dampings = sorted(set(curves) | set(rotd or {}))
        for j, z in enumerate(dampings):
            ts, ys = curves.get(z, ([], [[], [], []]))
            zt = f", {z * 100:g} %" if len(dampings) > 1 else ""
            for c in range(3):
                if not ts:
                    break
                if names[c] is None:
                    continue
                data = self.block(ts, ys[c])
                plots.append(
                    f"{data} using 1:($2 > 0 ? $2 : NaN) with lines lw 1.5 "
                    f"dt {dash[j % len(dash)]} lc rgb {q(COLOURS[c])} "
                    f"title {q(f'{names[c]}{zt}')}"
                )
            rts, rys = (rotd or {}).get(z, ([], {}))
            for name, colour, lw in ROTD_STYLE:
                if rts and name in rys:
                    data = self.block(rts, rys[name])
                    plots.append(
                        f"{data} using 1:($2 > 0 ? $2 : NaN) with lines lw {lw} "
                        f"dt {dash[j % len(dash)]} lc rgb {q(colour)} "
                        f"title {q(name + zt)}"
                    )
        cmds.append(
            "set border 15; set xtics out mirror; set ytics out mirror; set mxtics; "
            "set mytics; unset x2tics; unset y2tics; unset title"
        )
        cmds.append("set logscale xy; set format x '%g'; set format y '%g'; set autoscale xy")
        cmds.append(
            "set grid xtics ytics mxtics mytics lw 0.5 lc rgb '#dddddd', " "lw 0.3 lc rgb '#eeeeee'"
        )
        cmds.append("set xlabel 'period (s)'")
        cmds.append(f"set ylabel {q(what + (' (' + unit + ')' if unit else ''))}")
        if title:
            cmds.append(f"set title {q(title)}")
        periods = [x for z in curves for x in curves[z][0]]
        if longest and periods and max(periods) > longest:
            # Longer periods than 1/fL2 lie where the band-pass took the motion away.
            cmds.append(
                f"set object 3 rect from {fmt(longest)}, graph 0 to graph 1, graph 1 "
                "behind fc rgb '#e8e8e8' fs solid noborder"
            )
            # Read downward from the top of the band, where the spectra of long periods, low
            # by then, leave most room; on the band's own grey, over any curve it crosses.
            cmds.append("set style textbox opaque fc rgb '#e8e8e8' noborder margins 0.5,0.5")
            cmds.append(
                f"set label 3 {q(f'beyond 1/fL2 = {longest:g} s: not usable')} at "
                f"{fmt(longest)}, graph 0.97 right rotate by 90 offset 1.2,0 front boxed "
                f"font {q(self.font_small)} tc rgb '#555555'"
            )
        if key_at:
            cmds.append(
                f"set key at screen {key_at[0]:.4f}, screen {key_at[1]:.4f} center top "
                f"horizontal maxrows 2 Left reverse samplen 2 font {q(self.font_small)}"
            )
        else:
            cmds.append(
                f"set key top right vertical samplen 2 font {q(self.font_small)} "
                "box lw 0.5 opaque"
            )
        cmds.append("plot " + ", \\\n     ".join(plots))
        cmds.append("unset logscale; unset title; unset object; unset label; set key default")
        return "\n".join(cmds)


# The rotation-independent spectra beside the components: name, colour, line width.
ROTD_STYLE = (("RotD50", "#000000", 2), ("RotD100", "#8e44ad", 1.5), ("GM", "#d98c1f", 1))


def split_usable(
    xs: Sequence[float], ys: list[float], usable: Sequence[float] | None
) -> tuple[list[float], list[float] | None]:
    """(inside, outside): ys within usable = (lo, hi) and NaN elsewhere, and ys outside it and
    NaN elsewhere, each outside stretch joined to the next value inside so that the dashed and
    the solid curve meet; (ys, None) without usable."""
    if not usable:
        return ys, None
    lo, hi = float(usable[0]), float(usable[1])
    ins = [lo <= x <= hi for x in xs]
    inside = [y if i else math.nan for y, i in zip(ys, ins)]
    outside = []
    for k, y in enumerate(ys):
        near = (k > 0 and not ins[k - 1]) or (k + 1 < len(ys) and not ins[k + 1])
        outside.append(y if not ins[k] or near else math.nan)
    return inside, outside


def trapezoid(f: float, fl1: float, fl2: float, fh1: float, fh2: float) -> float:
    """Gain of the band-pass filter at frequency f (Hz), as the program applies it."""
    if f < fl1 or f > fh2:
        return 0.0
    g = 1.0
    if f < fl2:
        g = (f - fl1) / (fl2 - fl1)
    if f > fh1:
        g = (fh2 - f) / (fh2 - fh1)
    return g


def damping_text(dampings: Iterable[float]) -> str:
    return ", ".join(f"{z * 100:g} %" for z in sorted(dampings))


# ---------------------------------------------------------------------------------------------
# Terminals and rendering


def gnuplot_path() -> str:
    """gnuplot on the PATH, as shutil.which finds it (whose module alone costs a page more CPU
    time than this search)."""
    for folder in os.environ.get("PATH", os.defpath).split(os.pathsep):
        path = os.path.join(folder or os.curdir, "gnuplot")
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise Failure("gnuplot not found (on Debian: apt-get install gnuplot-nox)")


def terminals(
    gp: str, size_px: tuple[int, int], page_in: tuple[float, float] | None = None, font: int = 9
) -> list[tuple[str, str]]:
    """(extension, terminal command) for PNG, SVG and, for pages, PDF."""
    import subprocess  # the page has no need of it (run_gnuplot)

    out = subprocess.run(
        [gp, "-e", "set terminal"], capture_output=True, text=True, timeout=60, check=False
    )
    names = set(re.findall(r"^\s*(\w+)\s", out.stdout + out.stderr, re.M))
    w, h = size_px
    if "pngcairo" in names:
        png = f"pngcairo size {w},{h} font 'DejaVu Sans,{font}' background rgb 'white'"
    else:
        png = f"png size {w},{h} font 'DejaVu Sans,{font}' background rgb 'white'"
    terms = [
        ("png", png),
        (
            "svg",
            f"svg size {w},{h} dynamic font 'DejaVu Sans,{font}' fontscale 1.25 "
            "background rgb 'white'",
        ),
    ]
    if page_in:
        if "pdfcairo" not in names:
            raise Failure(NO_PDFCAIRO)
        # The same look as the PNG: cairo draws 1 pt as 1 pixel there, and the page is w pixels
        # wide against page_in[0] * 72 points here.
        scale = page_in[0] * 72 / w
        terms.append(
            (
                "pdf",
                f"pdfcairo size {page_in[0]}in,{page_in[1]}in "
                f"font 'DejaVu Sans,{font}' fontscale {scale:.3f} "
                f"linewidth {scale * 2:.3f}",
            )
        )
    return terms


def page_terminals(
    size_px: tuple[int, int], page_in: tuple[float, float], font: int = 9
) -> dict[str, str]:
    """{extension: gnuplot commands choosing the terminal} for the page's PNG, SVG and PDF, as
    terminals() gives them, chosen inside gnuplot from what it has (GPVAL_TERMINALS): no second
    gnuplot is started to ask."""
    w, h = size_px
    scale = page_in[0] * 72 / w
    return {
        "png": png_terminal(w, h, font),
        "svg": f"set terminal svg size {w},{h} dynamic font 'DejaVu Sans,{font}' "
        "fontscale 1.25 background rgb 'white'",
        # The same look as the PNG: cairo draws 1 pt as 1 pixel there, and the page is w pixels
        # wide against page_in[0] * 72 points here.
        "pdf": f"set terminal pdfcairo size {page_in[0]}in,{page_in[1]}in "
        f"font 'DejaVu Sans,{font}' fontscale {scale:.3f} linewidth {scale * 2:.3f}",
    }


def png_terminal(w: int, h: int, font: int = 9) -> str:
    """The commands choosing a PNG terminal of w x h pixels: pngcairo, else png."""
    png = f"size {w},{h} font 'DejaVu Sans,{font}' background rgb 'white'"
    return (
        f"if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {{\n"
        f"  set terminal pngcairo {png}\n}} else {{\n  set terminal png {png}\n}}"
    )


NO_PDFCAIRO = "gnuplot has no pdfcairo terminal (on Debian: gnuplot-nox has it)"


GNUPLOT_SECONDS = 600


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


def run_gnuplot(gp: str, commands: bytes, pass_fds: Sequence[int]) -> tuple[int, bytes]:
    """(exit status, standard error) of gnuplot reading commands (bytes), with the descriptors
    pass_fds inherited at their numbers and its output discarded; stopped after GNUPLOT_SECONDS.
    On Linux it is started by posix_spawn with its standard input and error in memory files, so
    that no pipe can fill and the page needs no subprocess module (whose imports cost a page
    about 5 ms of CPU time); elsewhere through subprocess."""
    if not all(hasattr(os, f) for f in ("posix_spawn", "memfd_create", "pidfd_open")):
        import subprocess

        try:
            res = subprocess.run(
                [gp],
                input=commands,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                pass_fds=pass_fds,
                timeout=GNUPLOT_SECONDS,
                check=False,
            )
        except subprocess.TimeoutExpired as e:
            raise Failure(f"gnuplot did not finish within {GNUPLOT_SECONDS} s") from e
        return res.returncode, res.stderr
    import select

    own = []  # descriptors opened here
    pid = None
    try:
        stdin = os.memfd_create("gnuplot-commands")
        own.append(stdin)
        _write_all(stdin, commands)
        os.lseek(stdin, 0, os.SEEK_SET)
        err = os.memfd_create("gnuplot-errors")
        own.append(err)
        null = os.open(os.devnull, os.O_WRONLY | os.O_CLOEXEC)
        own.append(null)
        for fd in pass_fds:  # every other descriptor of this process is closed on exec
            os.set_inheritable(fd, True)
        pid = os.posix_spawn(
            gp,
            [gp],
            os.environ,
            file_actions=[
                (os.POSIX_SPAWN_DUP2, stdin, 0),
                (os.POSIX_SPAWN_DUP2, null, 1),
                (os.POSIX_SPAWN_DUP2, err, 2),
            ],
        )
        done = os.pidfd_open(pid)
        own.append(done)
        if not select.select([done], [], [], GNUPLOT_SECONDS)[0]:
            raise Failure(f"gnuplot did not finish within {GNUPLOT_SECONDS} s")
        _, status = os.waitpid(pid, 0)
        pid = None
        size = os.fstat(err).st_size
        return os.waitstatus_to_exitcode(status), os.pread(err, size, 0) if size else b""
    finally:
        if pid is not None:  # not finished (a timeout, a signal): stopped, never left behind
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass
        for fd in pass_fds:
            try:
                os.set_inheritable(fd, False)
            except OSError:
                pass
        for fd in own:
            os.close(fd)


def render_page(
    data: str,
    drawing: str,
    targets: Sequence[tuple[str, ...]],
    gp: str,
    data_fds: Sequence[int] = (),
) -> None:
    """Draws the page in every format with one gnuplot: data (its datablocks) is read once,
    then drawing once per terminal. targets: [(path, terminal commands)] or [(path, terminal
    commands, drawing of its own)] (the thumbnail). Each format goes to the set's temporary for
    its path, which gnuplot inherits open and writes as /dev/fd/N; the set is renamed into
    place when all are complete. data_fds: descriptors of binary data that drawing reads
    (BinaryData)."""
    with FileSet() as files:
        fds: list[int] = []
        try:
            parts = [data]
            if any("pdfcairo" in t[1] for t in targets):
                parts[:0] = [
                    "if (strstrt(GPVAL_TERMINALS, 'pdfcairo') == 0) {",
                    "  print 'no pdfcairo'",
                    "  exit status 3",
                    "}",
                ]
            for path, term, *own in targets:
                fd, _ = files.open(path)
                fds.append(fd)
                parts += [
                    "reset",
                    "set encoding utf8",
                    term,
                    "set termoption noenhanced",
                    f"set output '/dev/fd/{int(fd)}'",
                    own[0] if own else drawing,
                    "unset output",
                ]
            commands = "\n".join(parts + [""]).encode("utf-8", "surrogateescape")
            status, stderr = run_gnuplot(gp, commands, [*fds, *data_fds])
        finally:
            for fd in fds:
                os.close(fd)
        errors = [
            ln
            for ln in stderr.decode("utf-8", "replace").splitlines()
            if ln.strip() and "warning" not in ln
        ]
        if status == 3 and errors[-1:] == ["no pdfcairo"]:
            raise Failure(NO_PDFCAIRO)
        if status != 0:
            raise Failure(
                "gnuplot failed: " + one_line(errors[-1] if errors else f"status {status}")
            )
        for tmp, path in files.items:
            if os.path.getsize(tmp) == 0:
                raise Failure(f"gnuplot wrote nothing for {path}")
        files.commit()


def render(script: str, targets: Sequence[tuple[str, str]], gp: str) -> None:
    """Draws script once per terminal into a set of files renamed into place together when all
    are complete. targets: [(path, terminal command)]. gnuplot writes to its standard output,
    which is the set's temporary for that path."""
    import subprocess

    with FileSet() as files:
        for path, term in targets:
            fd, _ = files.open(path)
            commands = "\n".join(
                [
                    "set encoding utf8",
                    f"set terminal {term}",
                    "set termoption noenhanced",
                    "set output",
                    script,
                    "unset output",
                    "",
                ]
            )
            try:
                res = subprocess.run(
                    [gp],
                    input=commands.encode("utf-8", "surrogateescape"),
                    stdout=fd,
                    stderr=subprocess.PIPE,
                    timeout=600,
                    check=False,
                )
            except subprocess.TimeoutExpired as e:
                raise Failure("gnuplot did not finish within 600 s") from e
            finally:
                os.close(fd)
            errors = [
                ln
                for ln in res.stderr.decode("utf-8", "replace").splitlines()
                if ln.strip() and "warning" not in ln
            ]
            if res.returncode != 0:
                raise Failure(
                    "gnuplot failed: "
                    + one_line(errors[-1] if errors else f"status {res.returncode}")
                )
        for tmp, path in files.items:
            if os.path.getsize(tmp) == 0:
                raise Failure(f"gnuplot wrote nothing for {path}")
        files.commit()
