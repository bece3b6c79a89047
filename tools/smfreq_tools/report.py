"""smfreq-report: one page that shows what a run of smfreq-run read, did and wrote.

  smfreq-report DIR                  DIR/report.svg, the page of the run folder DIR, and
                                     DIR/report-thumb.svg, its preview (one panel)
  smfreq-report --pdf DIR            also DIR/report.pdf (A4, to print or archive)
  smfreq-report --png DIR            also DIR/report.png (the page at 150 pixels per inch)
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


from .atomic import cleanup_on_signals
from .page import PROG, report
import os

from .text import EXIT_USAGE, Failure, say, shown, unknown_option


def main(argv):
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if argv and argv[0] == "--plot":
        from .plot import main as plot_main  # only what the mode needs is imported

        return plot_main(argv[1:])
    cleanup_on_signals()
    keep = None
    extra = []
    while argv[:1] in (["--pdf"], ["--png"], ["--gnuplot"]):
        if argv[0] == "--gnuplot":
            if len(argv) < 2:
                break
            keep, argv = argv[1], argv[2:]
        else:
            if argv[0][2:] not in extra:
                extra.append(argv[0][2:])
            argv = argv[1:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    elif argv[1:2] == ["--"] and argv[:1] == ["--index"]:
        argv = argv[:1] + argv[2:]
    try:
        if len(argv) == 2 and argv[0] == "--index":
            if not os.path.isdir(argv[1]):
                say(PROG, f"{argv[1]}: no such folder")
                return EXIT_USAGE
            from .index import index

            print(shown(index(argv[1])))
            return 0
        if argv[:1] and argv[0].startswith("--") and argv[0] != "--index":
            say(
                PROG,
                unknown_option(
                    argv[0], ["--help", "--index", "--plot", "--gnuplot", "--pdf", "--png"]
                )
                + f"; see {PROG} --help",
            )
            return EXIT_USAGE
        if len(argv) != 1 or argv[0].startswith("-"):
            say(
                PROG,
                f"usage: {PROG} [--pdf] [--png] [--gnuplot FILE] DIR | {PROG} --index OUT "
                f"(see {PROG} --help)",
            )
            return EXIT_USAGE
        if not os.path.isdir(argv[0]) or not os.access(argv[0], os.R_OK | os.X_OK):
            say(
                PROG,
                f"{argv[0]}: no such folder"
                if not os.path.exists(argv[0])
                else f"{argv[0]}: not a folder that can be read",
            )
            return EXIT_USAGE
        print(shown(", ".join(report(argv[0], keep, extra))))
        return 0
    except Failure as e:
        say(PROG, str(e))
        return 1
    except OSError as e:
        say(PROG, f"{e.filename or argv[-1]}: {e.strerror}")
        return 1
    except (KeyError, TypeError, ValueError, IndexError, AttributeError) as e:
        say(
            PROG,
            f"{argv[-1]}: run.json or a file it names holds something unexpected "
            f"({type(e).__name__}: {e})",
        )
        return 1
