"""smfreq-report: one page that shows what a run of smfreq-run read, did and wrote.

  smfreq-report DIR                  DIR/report.svg, the page of the run folder DIR, and
                                     DIR/report-thumb.svg, its preview (one panel)
  smfreq-report --pdf DIR            also DIR/report.pdf (A4, to print or archive)
  smfreq-report --png DIR            also DIR/report.png (the page at 150 pixels per inch)
  smfreq-report --view DIR           DIR/report.html and its data DIR/view.js, the page of the
                                     run folder for the browser (with its script and style)
  smfreq-report --index OUT          OUT/index.html: the event view of the batch folder OUT
  smfreq-report --plot [DIR|FILE]... the single charts of smfreq-plot (see smfreq-plot --help)
  smfreq-report --gnuplot FILE DIR   also keep the page's gnuplot commands (data inline) in FILE

The page holds a title block (record; event with magnitude and origin time in UTC; station with
its distance and back-azimuth; components, start time in UTC, dt, nt, every setting of the run,
the program version); the input as read (fort.99) and the output waveform, each set of
three components on one shared scale against true time (a window's start is taken from run.json),
with each peak marked; the Fourier amplitude spectra on log-log axes, smoothed when
fas_smooth.csv exists, with the band-pass corners, the filter gain on a second axis and the
Nyquist frequency; and, when the run has them, the response spectra (rsa.csv, with RotD50 and
RotD100 from rotd.csv; periods beyond 1/fL2 shaded) and a table of measures (measures.csv) that
names the stretch it covers. The files are written under temporary names and renamed together when
all are complete; no file the page is drawn from is ever replaced.
Needs Python 3 and gnuplot, with its cairo terminals for --pdf and --png (Debian: gnuplot-nox).
Exit status: 0 done, 1 failure (one line on standard error), 2 wrong usage or a folder that does
not exist.
"""


from __future__ import annotations

import os

from .atomic import cleanup_on_signals
from .cli import Parser
from .page import PROG, report
from .text import EXIT_USAGE, Failure, run_main, say, shown

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NoReturn, Sequence


def _parser() -> Parser:
    parser = Parser(PROG)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--pdf", dest="extra", action="append_const", const="pdf", default=[])
    parser.add_argument("--png", dest="extra", action="append_const", const="png")
    parser.add_argument("--gnuplot", dest="keep")
    parser.add_argument("--index")
    parser.add_argument("--view", action="store_true")
    return parser


def main(argv: Sequence[str]) -> int:
    if argv[:1] == ["--plot"]:  # the single charts: the rest is smfreq-plot's command line
        from .plot import main as plot_main  # only what the mode needs is imported

        return plot_main(argv[1:])
    args = _parser().read(argv, __doc__ or "", also=["--plot"])
    if isinstance(args, int):
        return args
    cleanup_on_signals()
    if args.index is None and len(args.words) != 1 or args.index is not None and args.words:
        say(
            PROG,
            f"usage: {PROG} [--pdf] [--png] [--gnuplot FILE] DIR | {PROG} --index OUT "
            f"(see {PROG} --help)",
        )
        return EXIT_USAGE
    folder = args.index if args.index is not None else args.words[0]
    try:
        if args.index is not None:
            if not os.path.isdir(folder):
                say(PROG, f"{folder}: no such folder")
                return EXIT_USAGE
            from .index import index

            print(shown(index(folder)))
            return 0
        if not os.path.isdir(folder) or not os.access(folder, os.R_OK | os.X_OK):
            say(
                PROG,
                f"{folder}: no such folder"
                if not os.path.exists(folder)
                else f"{folder}: not a folder that can be read",
            )
            return EXIT_USAGE
        if args.view:
            if args.extra or args.keep:
                say(PROG, "--view draws no gnuplot page: no --pdf, --png or --gnuplot with it")
                return EXIT_USAGE
            from .view import write_run_view

            print(shown(", ".join(write_run_view(folder))))
            return 0
        print(shown(", ".join(report(folder, args.keep, list(dict.fromkeys(args.extra))))))
        return 0
    except Failure as e:
        say(PROG, str(e))
        return 1
    except OSError as e:
        say(PROG, f"{e.filename or folder}: {e.strerror}")
        return 1
    except (KeyError, TypeError, ValueError, IndexError, AttributeError) as e:
        say(
            PROG,
            f"{folder}: run.json or a file it names holds something unexpected "
            f"({type(e).__name__}: {e})",
        )
        return 1


def entry() -> NoReturn:
    """The command smfreq-report (its entry script, or the command pip installs): main() of the
    command line, whose status is the exit status."""
    run_main(main)
