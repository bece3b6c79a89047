"""One vocabulary, one set of exit statuses and numbers as a person reads them, end to end through
every program and tool; and the manual's option tables against each program's --help."""

import json
import os
import re
import shutil
import subprocess

import pytest

from conftest import tool
from smfreq_tools.text import filter_words, near_miss, readable, readable_interval

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "import", "fixtures")


def run(programs, name, *args, cwd=None):
    """(status, stdout, stderr) of a compiled program or a Python tool."""
    if name in ("smfreq-report", "smfreq-plot", "smfreq-batch"):
        return tool(programs, name, *args, cwd=cwd)
    done = subprocess.run(
        [programs[name], *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=300
    )
    return done.returncode, done.stdout, done.stderr


def record(path, t0=1.0, dt_text="%.3f", dt=0.005, n=400, peak_at=121, bad=None):
    """A record of n rows whose times are written to the millisecond from t0, so that the
    interval read back (t1 - t0) is 0.005 within a last bit; comp1 peaks at row peak_at."""
    rows = ["time NS EW UD and more", "s gal gal gal"]
    for i in range(n):
        vals = [0.0] * 42
        vals[12] = 100.0 if i == peak_at else float(i % 7)
        vals[13] = -float(i % 5)
        vals[15] = float(i % 3)
        text = [dt_text % (t0 + i * dt)] + [repr(v) for v in vals]
        if bad is not None and i == bad:
            text[13] = "1e400"
        rows.append(",".join(text))
    path.write_text("\n".join(rows) + "\n")
    return str(path)


@pytest.mark.parametrize(
    "value, resolution, want",
    [
        (30.650000000000002, 0.01, "30.65"),
        (2.0, 0.01, "2"),
        (-0.001, 0.01, "0"),
        (0.6049999999999999, 0.005, "0.605"),
        (123.456, 0, "123.456"),  # no resolution: the shortest text that reads back
        (0.1 + 0.2, None, "0.30000000000000004"),
        (1e20, 1, "1e+20"),
    ],
)
def test_readable(value, resolution, want):
    assert readable(value, resolution) == want


@pytest.mark.parametrize(
    "value, want",
    [
        (0.004999999999999893, "0.005"),
        (0.0078125, "0.0078125"),
        (1 / 3, "0.3333333"),
        (200.0, "200"),
    ],
)
def test_readable_interval(value, want):
    assert readable_interval(value) == want


@pytest.mark.parametrize(
    "agency, want",
    [
        (
            {"highpass_ramp_hz": [0.05, 0.1], "lowpass_ramp_hz": [23, 25]},
            "band-pass 0.05–0.1 Hz to 23–25 Hz ramps",
        ),
        ({"highpass_hz": 0.1, "lowpass_hz": 35}, "band-pass 0.1 to 35 Hz"),
        ({"highpass_hz": 0.2, "lowpass_hz": None}, "high-pass 0.2 Hz"),
        ({"highpass_hz": None, "lowpass_hz": 25}, "low-pass 25 Hz"),
        (
            {"highpass_hz": 0.2, "lowpass_hz": 30, "order": 2, "type": "butterworth"},
            "band-pass 0.2 to 30 Hz (butterworth, order 2)",
        ),
        ({"highpass_hz": "x"}, ""),
        (None, ""),
        ([1, 2], ""),
    ],
)
def test_filter_words(agency, want):
    assert filter_words(agency) == want


@pytest.mark.parametrize(
    "arg, want",
    [
        ("--bandpas", "--bandpass"),
        ("--outptu", "--output"),
        ("--out", None),  # two start so
        ("--rep", "--report"),
        ("--xyzzy", None),
        ("-b", None),
    ],
)
def test_near_miss(arg, want):
    assert near_miss(arg, ["--bandpass", "--output", "--output-dir", "--report"]) == want


def test_words_and_statuses_agree_across_the_tools(programs, work):
    """Each row: the tool, its arguments, the status, a piece of standard error (None: nothing
    asked) and a file that must then exist. Statuses: 0 done, 1 bad data or a failed run, 2 a
    usage error or an input that does not exist or cannot be read."""
    rec = record(work / "rec.csv")
    bad = record(work / "bad.csv", bad=5)
    v2 = os.path.join(FIXTURES, "99001-X0123.V2")
    (work / "cols.txt").write_text("0 1 2 3\n0.01 2 3 4\n0.02 3 4 5\n")
    (work / "damaged.V2").write_text("Corrected accelerogram\nnothing else\n")
    (work / "empty").mkdir()
    cases = [
        # smfreq-run: both words of each quantity.
        ("smfreq-run", [rec, "-o", "a", "--output", "velocity"], 0, None, "a/vel.csv"),
        ("smfreq-run", [rec, "-o", "b", "--output", "displacement"], 0, None, "b/disp.csv"),
        ("smfreq-run", [rec, "-o", "c", "--output", "acceleration"], 0, None, "c/acc.csv"),
        (
            "smfreq-run",
            [rec, "--output", "speed"],
            2,
            "'speed' is not acc, vel, disp or diff (or acceleration, velocity, displacement)",
            None,
        ),
        (
            "smfreq-run",
            [rec, "--bandpas", "1,2,3,4"],
            2,
            "unknown option '--bandpas' (did you mean --bandpass?)",
            None,
        ),
        ("smfreq-run", ["missing.csv"], 2, "RECORD 'missing.csv': No such file", None),
        ("smfreq-run", [bad, "-o", "d"], 1, "not a finite number", None),
        # smfreq-import: short words and the spellings of gal.
        ("smfreq-import", ["-o", "v.csv", "--quantity", "vel", v2], 0, "units cm/s", "v.csv"),
        ("smfreq-import", ["-o", "w.csv", "--quantity", "disp", v2], 0, "units cm", "w.csv"),
        (
            "smfreq-import",
            ["-o", "x.csv", "--quantity", "acceleration", v2],
            0,
            "units gal",
            "x.csv",
        ),
        (
            "smfreq-import",
            ["-o", "y.csv", "--input-units", "cm/s2", "cols.txt", "--columns", "1,2,3,4"],
            0,
            "units gal",
            "y.csv",
        ),
        (
            "smfreq-import",
            [
                "-o",
                "z.csv",
                "--input-units",
                "cm/s/s",
                "--units",
                "cm/s^2",
                "cols.txt",
                "--columns",
                "1,2,3,4",
            ],
            0,
            "units gal",
            "z.csv",
        ),
        (
            "smfreq-import",
            ["-o", "q.csv", "--quantity", "jerk", v2],
            2,
            "'jerk' is not acceleration, velocity or displacement (or acc, vel, disp)",
            None,
        ),
        (
            "smfreq-import",
            ["-o", "q.csv", "nothere.V2"],
            2,
            "INPUT 'nothere.V2': No such file",
            None,
        ),
        (
            "smfreq-import",
            ["-o", "q.csv", "--detrnd", v2],
            2,
            "unknown option '--detrnd' (did you mean --detrend?)",
            None,
        ),
        ("smfreq-import", ["-o", "q.csv", "damaged.V2"], 1, "damaged.V2:", None),
        # The Python tools.
        ("smfreq-report", ["nothere"], 2, "nothere: no such folder", None),
        (
            "smfreq-report",
            ["--indx", "empty"],
            2,
            "unknown option '--indx' (did you mean --index?)",
            None,
        ),
        ("smfreq-report", ["empty"], 1, "smfreq-report: ", None),
        ("smfreq-report", ["--index", "nothere"], 2, "nothere: no such folder", None),
        ("smfreq-report", ["--gnuplot"], 2, "smfreq-report: --gnuplot needs a value; see", None),
        ("smfreq-report", ["--pdf=yes", "empty"], 2, "smfreq-report: --pdf takes no value", None),
        ("smfreq-report", ["--index", "-out"], 2, "smfreq-report: -out: no such folder", None),
        ("smfreq-plot", ["nothere.csv"], 2, "nothere.csv: no such file or folder", None),
        ("smfreq-plot", ["--", "-x.csv"], 2, "smfreq-plot: -x.csv: no such file or folder", None),
        ("smfreq-plot", ["--hlep"], 2, "unknown option '--hlep' (did you mean --help?)", None),
        ("smfreq-plot", ["rec.csv"], 1, "neither amp3.csv, rsa.csv nor a waveform file", None),
        ("smfreq-batch", ["--bandpas", "1,2,3,4", rec], 2, "did you mean --bandpass?", None),
        ("smfreq-batch", ["-o", "out", "nothere.csv"], 2, "no such file: nothere.csv", None),
        (
            "smfreq-batch",
            ["-j", "1", "-o", "batch", "--output", "velocity", rec],
            0,
            None,
            "batch/rec/vel.csv",
        ),
        ("smfreq-batch", ["-j", "1", "-o", "batch2", bad], 1, None, "batch2/summary.csv"),
    ]
    for name, args, status, message, made in cases:
        got, _, err = run(programs, name, *args, cwd=work)
        row = f"{name} {' '.join(map(str, args))}"
        assert got == status, f"{row}: status {got}\n{err}"
        if message is not None:
            assert message in err, f"{row}: {err}"
        if made is not None:
            assert (work / made).exists(), f"{row}: {made} missing\n{err}"


def test_numbers_for_people_in_every_summary(programs, work):
    """dt read back as t1 - t0 (0.004999999999999893) and peak times off the decimal grid by a
    last bit are written as a person writes them; run.json and the data keep every bit."""
    rec = record(work / "rec.csv")
    status, out, err = run(programs, "smfreq-run", rec, "-o", "run", "--window", "0.3,1")
    assert status == 0, err
    head, comp1 = out.splitlines()[:2]
    assert head.startswith(f"{rec}: nt 400 (window 201), dt 0.005 s, nf 512 -> run/"), head
    assert comp1.split() == ["comp1", "peak", "100", "gal", "at", "1.605", "s"], comp1
    doc = json.load(open(work / "run" / "run.json"))
    assert doc["dt"] == 1.005 - 1.0 and doc["nt"] == 201 and doc["record_nt"] == 400
    assert doc["peaks"][0]["time_s"] == 1.604999999999987  # the true time keeps every bit

    # Without a window nt is the record's alone.
    status, out, err = run(programs, "smfreq-run", rec, "-o", "whole")
    assert status == 0 and out.startswith(f"{rec}: nt 400, dt 0.005 s, nf 512 -> whole/"), out

    # The importer's summary: dt and the peak's time on the grid of 1/200 s.
    (work / "cols.txt").write_text(
        "".join(f"{i / 200!r} {9 if i == 121 else 1} 0 0\n" for i in range(300))
    )
    status, _, err = run(
        programs,
        "smfreq-import",
        "-o",
        "imp.csv",
        "--columns",
        "1,2,3,4",
        "--input-units",
        "gal",
        "cols.txt",
        cwd=work,
    )
    assert status == 0, err
    assert "n 300, dt 0.005 s, units gal" in err, err
    assert re.search(r"peaks: \S+ 9 at 0\.605 s", err), err

    # The batch's summary.csv: dt as a person writes it, peaks with every bit.
    status, _, err = run(programs, "smfreq-batch", "-j", "1", "-o", "b", rec, cwd=work)
    assert status == 0, err
    row = (work / "b" / "summary.csv").read_text().splitlines()[1].split(",")
    assert row[:4] == ["rec", "done", "400", "0.005"], row


SECTIONS = {  # the manual's page and section that hold each program's option table
    "smfreq-run": ("docs/run.md", "## Options"),
    "smfreq-import": ("docs/import.md", "## Options"),
    "smfreq-mkrecord": ("docs/console.md", "### smfreq-mkrecord: synthetic records"),
    "smfreq-report": ("docs/report.md", "## Options"),
    "smfreq-batch": ("docs/batch.md", "## Options"),
}
OPTION = re.compile(r"(?:^|(?<=[\s\[,(|]))(--?[A-Za-z][A-Za-z0-9-]*)")


def options_in(text):
    return set(OPTION.findall(text))


def table_options(source, section):
    """The options named in backquotes in the table rows of a page's section (page, heading)."""
    page, heading = section
    text = open(os.path.join(source, page), encoding="utf-8").read()
    start = text.index(heading + "\n")
    end = text.find("\n## ", start + 1)
    rows = [ln for ln in text[start : end if end > 0 else None].splitlines() if ln.startswith("|")]
    return {m for ln in rows for cell in re.findall(r"`([^`]*)`", ln) for m in options_in(cell)}


def test_every_option_of_every_help_is_in_its_manual_table(programs):
    source = programs["source"]
    helps = {
        name: run(programs, name if name in programs else "mkrecord", "--help") for name in SECTIONS
    }
    run_options = table_options(source, SECTIONS["smfreq-run"])
    for name, (status, out, err) in helps.items():
        assert status == 0, f"{name} --help: {err}"
        documented = table_options(source, SECTIONS[name])
        missing = options_in(out) - documented
        if name == "smfreq-batch":  # it names smfreq-run's and smfreq-import's options too
            missing -= run_options | {"--file-kinds"}
        assert not missing, (
            f"{name}: options of --help missing from {SECTIONS[name][0]}: " f"{sorted(missing)}"
        )


def test_agency_filter_in_words_on_the_page(programs, work):
    """A CSMIP header's run-together ramps, imported and drawn: the page says them in words."""
    if shutil.which("gnuplot") is None:
        pytest.skip("gnuplot is missing (Debian: gnuplot-nox)")
    lines = open(os.path.join(FIXTURES, "99001-X0123.V2"), encoding="latin-1").read().split("\n")
    lines[14] = "BANDPASS FILTERED WITH RAMPS AT .050- .100 AND 23.00-25.00 CYC/SEC"
    (work / "ramps.V2").write_text("\n".join(lines), encoding="latin-1")
    status, _, err = run(programs, "smfreq-import", "-o", "rec.csv", "ramps.V2", cwd=work)
    assert status == 0 and "agency filter: band-pass 0.05–0.1 Hz to 23–25 Hz ramps" in err, err
    status, _, err = run(programs, "smfreq-run", "rec.csv", "-o", "run", "--report", "-q", cwd=work)
    assert status == 0, err
    svg = (work / "run" / "report.svg").read_text(encoding="utf-8")
    assert "agency filter: band-pass 0.05–0.1 Hz to 23–25 Hz ramps" in svg
    assert "lowpass_ramp_hz" not in svg
