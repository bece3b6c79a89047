"""smfreq-plot: draws the output files of smfreq and smfreq-run with gnuplot, as PNG and SVG beside
each file.

  smfreq-plot [DIR | FILE]...

A folder (default: the current one) stands for its amp3.csv, its waveform files and its rsa.csv.
amp3.csv becomes the Fourier amplitude spectra of the three components on log-log axes in one
chart (the 0 Hz line and zero amplitudes are left out, since a log axis cannot show them), with
the smoothed spectra of fas_smooth.csv over them when that file is beside it; a waveform file
becomes three stacked panels on one shared scale against time in seconds; rsa.csv becomes the
response spectra, PSA against period on log-log axes, one curve per component and damping.
Where the folder holds the run.json of smfreq-run that names the file, the charts take from it
the component names, the units, the band-pass corners and the true time axis (a window starts
at its start time, not at the record's first time). Files are told apart by their header line.
A chart never replaces a file it is drawn from, a file of the run (run.json, the report page,
...) or another file's chart: such a file is refused with one line. Works without a display
(pngcairo, or png where cairo is missing). Needs python3 and gnuplot. Exit status: 0 done,
1 a file could not be drawn (or gnuplot is missing), 2 a usage error or an input that does not
exist or cannot be read.
"""

from __future__ import annotations

import os

from .atomic import cleanup_on_signals
from .cli import Parser
from .gnuplot import CHART_PX, Panels, damping_text, gnuplot_path, q, render, terminals
from .outputs import overlap
from .runfolder import (
    RUN_FILES,
    RUN_JSON,
    STEP_DONE,
    RunInfo,
    load_run,
    read_columns,
    read_fas_smooth,
    read_json,
    read_rsa,
    with_info,
)
from .text import EXIT_USAGE, Failure, run_main, say, shown

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, NoReturn, Sequence

    from .runfolder import Json

PROG = "smfreq-plot"

SPECTRUM_HEADER = " frequency(Hz),comp1, comp2, comp3"
WAVEFORM_HEADER = " time(s),comp1, comp2, comp3"


def first_line(path: str) -> str:
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.readline().rstrip("\r\n")


def kind_of(path: str) -> str | None:
    """spectrum, waveform or rsa, by the header line; None for any other file."""
    head = first_line(path)
    if head == SPECTRUM_HEADER:
        return "spectrum"
    if head == WAVEFORM_HEADER:
        return "waveform"
    if head.startswith("period (s),damping,"):
        return "rsa"
    return None


def chart_targets(path: str, terms: Sequence[tuple[str, str]]) -> list[tuple[str, str]]:
    d, name = os.path.split(path)
    stem = os.path.splitext(name)[0] or name
    base = os.path.join(d, stem)
    return [(f"{base}.{ext}", t) for ext, t in terms]


def run_files(folder: str) -> list[str]:
    """The files of a run folder that no chart may replace: every file smfreq-run writes, and
    those its run.json names."""
    names = set(RUN_FILES)
    run = read_json(os.path.join(folder, RUN_JSON))
    if run and isinstance(run.get("files"), dict):
        names |= {v for v in run["files"].values() if isinstance(v, str) and v}
    return [os.path.join(folder, n) for n in sorted(names)]


def line_count(path: str) -> int:
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def usable_band(run: Json | None) -> list[Any] | None:
    """[fL2, fH1] of a band-passed run's run.json, where its smoothed spectra are usable."""
    band = ((run or {}).get("settings") or {}).get("usable_hz")
    return band if isinstance(band, list) and len(band) == 2 else None


def plot_file(path: str, gp: str, targets: Sequence[tuple[str, str]]) -> bool:
    """Draws one file into targets ([(path, terminal)]); False when it is no file drawn here."""
    head = first_line(path)
    folder, name = os.path.split(path)
    folder = folder or "."
    P = Panels("c", "DejaVu Sans,9")
    if head == SPECTRUM_HEADER:
        if line_count(path) < 3:
            raise Failure(f"{path}: no spectrum lines above 0 Hz")
        info = with_info(folder, name, "spectrum")
        cols = read_columns(path, 4, 1, ",")
        smooth = None
        sm_path = os.path.join(folder, "fas_smooth.csv")
        if os.path.isfile(sm_path):
            smooth = read_fas_smooth(sm_path)
        unit = info.unit_spec[0]
        ylabel = (
            "Fourier amplitude"
            + (f" of {info.quantity()}" if info.run else "")
            + (f" ({unit})" if unit else "")
        )
        title = f"Fourier amplitude spectra: {name}" + (" with fas_smooth.csv" if smooth else "")
        script = "\n".join(
            [
                f"set title {q(title)}",
                "set multiplot",
                P.spectra(
                    (0.09, 0.91, 0.15, 0.93),
                    cols[0],
                    cols[1:],
                    info.drawn_names(),
                    ylabel,
                    smooth,
                    info.bandpass,
                    info.nyquist(),
                    key_at=(0.5, 0.065),
                    usable=usable_band(info.run),
                ),
                "unset multiplot",
            ]
        )
    elif head == WAVEFORM_HEADER:
        if line_count(path) < 2:
            raise Failure(f"{path}: no waveform samples")
        info = with_info(folder, name, "waveform")
        cols = read_columns(path, 4, 1, ",")
        if info.run:
            t = [info.t_start + k * info.t_step for k in range(len(cols[0]))]
            what = [STEP_DONE.get(info.output or "", "")]

            if info.bandpass:
                what.insert(0, "band-pass %g–%g Hz" % (info.bandpass[0], info.bandpass[3]))
            if info.run.get("window"):
                what.append(f"window from {info.t_start:g} s")
            title = (
                f"{name}: {info.quantity()} ({', '.join(w for w in what if w)}), "
                "true time from run.json"
            )
        else:
            t = cols[0]
            title = name
        # A component the record lacks has no panel.
        boxes = [
            None if info.missing[k] else (0.1, 0.97, 0.69 - k * 0.295, 0.93 - k * 0.295)
            for k in range(3)
        ]
        tags = [info.tag(c) for c in range(3)]
        script = "\n".join(
            [
                "set multiplot",
                f"set label 99 {q(title)} at screen 0.5, screen 0.975 center",
                P.waveforms(
                    boxes,
                    t,
                    cols[1:],
                    [info.label(c, info.unit_wave[c]) for c in range(3)],
                    tags,
                    "time (s)",
                    info.peak_marks(t, cols[1:]) if info.run else None,
                    None,
                ),
                "unset multiplot",
            ]
        )
    elif head.startswith("period (s),damping,"):
        info = with_info(folder, name, "rsa")
        if not info.run and os.path.isfile(os.path.join(folder, "run.json")):
            try:
                info = RunInfo(load_run(folder))
            except Failure:
                pass
        curves, unit = read_rsa(path)
        if not curves:
            raise Failure(f"{path}: no periods above 0 s")
        title = f"Response spectra ({name}): PSA, damping {damping_text(curves)}"
        script = "\n".join(
            [
                "set multiplot",
                P.response((0.09, 0.97, 0.09, 0.92), curves, unit, info.drawn_names(), title),
                "unset multiplot",
            ]
        )
    else:
        return False
    render("\n".join(P.blocks) + "\n" + script, targets, gp)
    print(shown(f"{path} -> " + ", ".join(t for t, _ in targets)))
    return True


def plot(args: Sequence[str]) -> int:
    gp = gnuplot_path()
    status = 0
    missing = False  # an input that does not exist or cannot be read: status 2 at the end
    files: list[str] = []
    for arg in args or ["."]:
        try:
            if os.path.isdir(arg):
                found = []
                for entry in sorted(os.listdir(arg)):
                    f = os.path.join(arg, entry)
                    if os.path.isfile(f) and os.access(f, os.R_OK) and kind_of(f):
                        found.append(f)
                if not found:
                    say(PROG, f"no amp3.csv, waveform file or rsa.csv in {arg}")
                    status = 1
                files += found
            elif os.path.isfile(arg):
                if not kind_of(arg):
                    say(PROG, f"{arg} is neither amp3.csv, rsa.csv nor a waveform file of smfreq")
                    status = 1
                else:
                    files.append(arg)
            else:
                say(PROG, f"{arg}: no such file or folder")
                missing = True
        except OSError as e:
            say(PROG, f"{arg}: cannot read ({e.strerror})")
            missing = True
    files = list(dict.fromkeys(files))
    terms = terminals(gp, CHART_PX, font=10)
    # What no chart may replace: every file drawn, and the files of the run folders they are in.
    inputs = list(files)
    for folder in dict.fromkeys(os.path.dirname(f) or "." for f in files):
        inputs += run_files(folder)
    claimed: dict[str, str] = {}
    for path in files:
        try:
            targets = chart_targets(path, terms)
            clash = overlap([t for t, _ in targets], inputs)
            if clash:
                what = (
                    "the file itself"
                    if os.path.realpath(clash[1]) == os.path.realpath(path)
                    else clash[1]
                )

                raise Failure(f"{path}: its chart would overwrite {what}; rename it")
            for t, _ in targets:
                other = claimed.get(os.path.realpath(t))
                if other:
                    raise Failure(
                        f"{path}: its chart {t} is already the chart of {other}; "
                        "rename one of them"
                    )
            for t, _ in targets:
                claimed[os.path.realpath(t)] = path
            plot_file(path, gp, targets)
        except Failure as e:
            say(PROG, str(e))
            status = 1
        except OSError as e:
            say(PROG, f"{e.filename or path}: {e.strerror}")
            status = 1
    return EXIT_USAGE if missing else status


def main(argv: Sequence[str]) -> int:
    parser = Parser(PROG)
    parser.add_argument("-h", "--help", action="store_true")
    args = parser.read(argv, __doc__ or "")
    if isinstance(args, int):
        return args
    cleanup_on_signals()
    try:
        return plot(args.words)
    except Failure as e:
        say(PROG, str(e))
        return 1


def entry() -> NoReturn:
    """The command smfreq-plot (its entry script, or the command pip installs): main() of the
    command line, whose status is the exit status."""
    run_main(main)
