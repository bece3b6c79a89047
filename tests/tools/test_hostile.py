"""The Python tools end to end on hostile names, metadata and timing: each case checks the exit
status, the message, the files afterwards, and that no file a payload asked for exists."""

import csv
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

import pytest

from conftest import tool

needs_gnuplot = pytest.mark.skipif(not shutil.which("gnuplot"), reason="gnuplot not installed")


def payload(tag):
    """Every way text could become a command in gnuplot, a shell or HTML, each making its own
    file PWNED-tag-N if it ran (no slash: it also serves as a file name)."""
    return (
        f'`touch PWNED-{tag}-1` x" . system("touch PWNED-{tag}-2") . " '
        f"' . system('touch PWNED-{tag}-3') . ' \n!touch PWNED-{tag}-4\n"
        f" '; set print 'PWNED-{tag}-5'; print 1; ' @m $(touch PWNED-{tag}-6) "
        "<img src=x onerror=alert(1)> &amp;"
    )


def pwned(folder):
    return [
        os.path.join(d, f)
        for d, _, fs in os.walk(folder)
        for f in fs
        if "PWNED" in f and not f.endswith((".csv", ".json", ".png", ".svg", ".pdf", ".log", ".99"))
    ]


def snapshot(folder):
    """{relative path: sha256} of every file under folder."""
    out = {}
    for d, _, fs in os.walk(folder):
        for f in fs:
            p = os.path.join(d, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, folder)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def make_record(programs, path, rows=400, seed=1):
    subprocess.run(
        [programs["mkrecord"], "-n", str(rows), "-r", str(seed), "-o", str(path)],
        check=True,
        capture_output=True,
    )


def hostile_metadata(programs, record):
    """record.json beside record, every text field of the import metadata a payload."""
    src = programs["source"]
    knet = [
        os.path.join(src, "examples", "import", f"XYZ0012103040506.{c}") for c in ("NS", "EW", "UD")
    ]
    tmp = os.path.join(os.path.dirname(str(record)), "import-tmp.csv")
    subprocess.run([programs["smfreq-import"], "-o", tmp, *knet], check=True, capture_output=True)
    with open(tmp + ".json", encoding="utf-8") as f:
        meta = json.load(f)
    os.replace(tmp, record)
    os.unlink(tmp + ".json")
    # The station keeps its place and the event its hypocentre: the page, the preview and the
    # index's chart show them, with the names beside.
    meta["station"].update(
        code=payload("code"), name=payload("station"), network=payload("network")
    )
    meta["event"].update(name=payload("event"), id=payload("id"), magnitude_type=payload("mtype"))
    meta["format"] = payload("format")
    for k, c in enumerate(meta["components"]):
        c["name"] = payload(f"comp{k}")
        c["orientation"] = payload(f"orient{k}")
    for s in meta["sources"]:
        s["path"] = payload("source")
    meta["preparation"] = [payload("prep")]
    with open(str(record) + ".json", "w", encoding="utf-8") as f:
        json.dump(meta, f)


def run(programs, *args):
    done = subprocess.run(
        [programs["smfreq-run"], *map(str, args)], capture_output=True, text=True, errors="replace"
    )
    assert done.returncode == 0, done.stderr
    return done


# --- text from files and names never runs ---------------------------------------------------


@needs_gnuplot
def test_report_and_plot_draw_hostile_text_as_text(programs, work):
    rec = work / (payload("record") + ".csv")
    hostile_metadata(programs, rec)
    folder = work / payload("folder")
    run(
        programs,
        rec,
        "-o",
        folder,
        "--bandpass",
        "0.1,0.2,20,25",
        "--output",
        "vel",
        "--measures",
        "-q",
    )
    status, out, err = tool(programs, "smfreq-report", folder)
    assert status == 0, err
    status, out, err = tool(programs, "smfreq-plot", folder)
    assert status == 0, err
    assert pwned(work) == []
    svg = (folder / "report.svg").read_text(encoding="utf-8")
    # The station and a component name stand on the page as text, their line ends escaped.
    for tag in ("code", "comp0", "source", "event", "network", "mtype"):
        assert f"touch PWNED-{tag}-1" in svg and f"touch PWNED-{tag}-4\\x0a" in svg, tag
    assert "<img" not in svg and "&lt;img src=x onerror=alert(1)" in svg
    chart = (folder / "vel.svg").read_text(encoding="utf-8")
    assert "touch PWNED-comp1-2" in chart


@needs_gnuplot
def test_batch_report_and_index_with_hostile_names(programs, work):
    recs = work / "recs"
    recs.mkdir()
    rec = recs / (payload("name") + ".csv")
    hostile_metadata(programs, rec)
    out = work / ("out " + payload("out"))
    status, stdout, err = tool(
        programs,
        "smfreq-batch",
        "-x",
        programs["smfreq-run"],
        "-o",
        out,
        "--report",
        "--output",
        "vel",
        "--measures",
        "--",
        rec,
    )
    assert status == 0, stdout + err
    assert pwned(work) == []
    name = payload("name")
    assert (out / name / "view.js").stat().st_size > 5000
    page = (out / "index.html").read_text(encoding="utf-8")
    # The names are text in the page: escaped in its static table, and in its script's data
    # with no character that could end the script; the links stay inside OUT.
    assert "<img src=x" not in page and "&lt;img src=x onerror=alert(1)&gt;" in page
    script = page[page.index("<script>smfreqView.index(") :]
    assert "<img" not in script and "\\u003cimg src=x onerror=alert(1)\\u003e" in script
    assert "touch PWNED-network-1" in script and "touch PWNED-code-1" in script
    assert 'href="' + urllib.parse.quote(name).replace("&", "&amp;") + '/report.html"' in page
    assert page.count("<script") == 2
    record_page = (out / name / "report.html").read_text(encoding="utf-8")
    assert (
        "<img src=x" not in record_page
        and "<script" not in record_page.split("<title>")[1].split("</title>")[0]
    )
    data = (out / name / "view.js").read_text(encoding="ascii")
    assert "<" not in data and ">" not in data
    # The batch's own lines show the name with its line ends escaped.
    assert "\n!touch" not in stdout


# --- a spreadsheet shows text as text ----------------------------------------------------------

FORMULAS = {
    "name": "=SUM(1,2)",
    "station": '=HYPERLINK("http://x.example/?q","c")',
    "mtype": "-2+3*cmd|' /C calc'!A0",
    "event": "@SUM(A1)",
    "id": "+1-1",
    "code": "'=already marked",
}


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def test_tables_neutralise_formulas(programs, work):
    """summary.csv and flatfile.csv put an apostrophe before every text cell a spreadsheet would
    evaluate, keep numbers (negative ones too) as they are, and the index still finds the record
    behind its marked name."""
    make_record(programs, work / (FORMULAS["name"] + ".csv"))
    meta = {
        "units": "gal",
        "components": [{"name": "N"}, {"name": "E"}, {"name": "Z"}],
        "station": {
            "code": FORMULAS["code"],
            "name": FORMULAS["station"],
            "latitude": -35.5,
            "longitude": -139.25,
        },
        "event": {
            "id": FORMULAS["id"],
            "name": FORMULAS["event"],
            "magnitude": 6.1,
            "magnitude_type": FORMULAS["mtype"],
            "latitude": -35.0,
            "longitude": -139.0,
            "depth_km": 10.0,
        },
    }
    (work / (FORMULAS["name"] + ".csv.json")).write_text(json.dumps(meta))
    status, out, err = batch(
        programs, programs["smfreq-run"], "-o", "out", "--", FORMULAS["name"] + ".csv"
    )
    assert status == 0, out + err
    rows = summary(work / "out" / "summary.csv")
    assert list(rows) == ["'=SUM(1,2)"]
    assert float(rows["'=SUM(1,2)"]["peak1"]) < 0 or float(rows["'=SUM(1,2)"]["peak2"]) < 0
    # No cell of either table begins a formula, unless it is a number.
    for table in ("summary.csv", "flatfile.csv"):
        with open(work / "out" / table, encoding="utf-8", newline="") as f:
            cells = [c for r in csv.reader(f) for c in r]
        assert [c for c in cells if c[:1] in tuple("=+-@\t\r") and not is_number(c)] == []
    flat = summary(work / "out" / "flatfile.csv")["'=SUM(1,2)"]
    assert flat["status"] == "done"
    assert (
        flat["station_name"],
        flat["magnitude_type"],
        flat["event_name"],
        flat["event_id"],
        flat["station_code"],
    ) == (
        "'" + FORMULAS["station"],
        "'" + FORMULAS["mtype"],
        "'" + FORMULAS["event"],
        "'" + FORMULAS["id"],
        "''=already marked",
    )
    assert (flat["station_latitude (deg)"], flat["event_longitude (deg)"]) == ("-35.5", "-139")
    sys.path.insert(0, os.path.join(programs["source"], "tools"))
    from smfreq_tools import index

    page = open(index.index(str(work / "out")), encoding="utf-8").read()
    # The event view holds the record's name as written, without the spreadsheet's apostrophe.
    assert '"name":"=SUM(1,2)"' in page and "'=SUM(1,2)" not in page


# --- no output is an input -------------------------------------------------------------------


def batch_case(programs, work, setup, args):
    setup(work)
    before = snapshot(work)
    status, out, err = tool(programs, "smfreq-batch", "-x", programs["smfreq-run"], *args)
    return status, out, err, before == snapshot(work)


# The setups of the tables below make records with the build's generator.
PROGRAMS = {}


@pytest.fixture(autouse=True)
def _programs(programs):
    PROGRAMS.update(programs)


def _rec(w):
    make_record(PROGRAMS, w / "rec.csv")


def _summary(w):
    (w / "out").mkdir()
    make_record(PROGRAMS, w / "out" / "summary.csv")


def _hardlink(w):
    _rec(w)
    (w / "out" / "rec").mkdir(parents=True)
    os.link(w / "rec.csv", w / "out" / "rec" / "vel.csv")


def _symlink(w):
    _rec(w)
    (w / "out" / "rec").mkdir(parents=True)
    os.symlink(w / "rec.csv", w / "out" / "rec" / "run.log")


@pytest.mark.parametrize(
    "setup, args, message",
    [
        (_summary, ["-o", "out", "out/summary.csv"], "summary.csv, a file the batch writes"),
        (_rec, ["-o", "out", "--name", "batch.json", "rec.csv"], "--name batch.json: the batch"),
        (_rec, ["-o", "out", "--name", "run.log", "rec.csv"], "--name run.log: the batch"),
        (_rec, ["-o", "out", "--name=import.log", "rec.csv"], "--name import.log: the batch"),
        (_rec, ["-o", "out", "--name", "record.csv.json", "rec.csv"], "--name record.csv.json"),
        (_hardlink, ["-o", "out", "--output", "vel", "rec.csv"], "rec/vel.csv, a file the batch"),
        (_symlink, ["-o", "out", "rec.csv"], "rec/run.log, a file the batch writes"),
    ],
)
def test_batch_refuses_outputs_that_are_inputs(programs, work, setup, args, message):
    status, out, err, same = batch_case(programs, work, setup, args)
    assert status == 2
    assert err.count("\n") == 1 and message in err, err
    assert same


def _run_folder(programs, work, name):
    make_record(programs, work / "rec.csv")
    run(programs, work / "rec.csv", "-o", work / "run", "--name", name, "-q")
    return work / "run"


@needs_gnuplot
@pytest.mark.parametrize(
    "wave, protected, message",
    [
        ("wave.svg", "wave.svg", "its chart would overwrite the file itself"),
        ("report.csv", "report.png", "its chart would overwrite"),
        ("amp3.txt", "fort.99", "is already the chart of"),
    ],
)
def test_plot_never_writes_over_its_inputs(programs, work, wave, protected, message):
    folder = _run_folder(programs, work, wave)
    (folder / "report.png").write_bytes(b"an earlier page")
    before = snapshot(folder)
    status, out, err = tool(programs, "smfreq-plot", folder)
    assert status == 1
    lines = err.splitlines()
    assert len(lines) == 1 and message in lines[0] and wave in lines[0], err
    after = snapshot(folder)
    assert after[protected] == before[protected]
    assert after[wave] == before[wave]
    # The spectrum's chart is the spectrum, not the waveform that would share its name.
    assert "Fourier amplitude" in (folder / "amp3.svg").read_text(encoding="utf-8")


@needs_gnuplot
def test_report_never_writes_over_its_inputs(programs, work):
    folder = _run_folder(programs, work, "wave.csv")
    os.rename(folder / "wave.csv", folder / "report.svg")
    info = json.loads((folder / "run.json").read_text())
    info["files"]["waveform"] = "report.svg"
    (folder / "run.json").write_text(json.dumps(info))
    before = snapshot(folder)
    status, out, err = tool(programs, "smfreq-report", folder)
    assert status == 1 and err.count("\n") == 1 and "report.svg" in err, err
    assert snapshot(folder) == before


@needs_gnuplot
@pytest.mark.parametrize(
    "target, message",
    [
        ("{run}/report.svg", "--gnuplot would write over"),
        ("{run}/report-thumb.svg", "--gnuplot would write over"),
        ("{run}/fort.99", "would overwrite this input itself"),
        ("{run}/run.json", "would overwrite this input itself"),
        ("{work}/rec.csv", "--gnuplot would write over"),
        ("{work}/fifo", "exists and is not a regular file"),
    ],
)
def test_report_script_is_checked_like_every_output(programs, work, target, message):
    folder = _run_folder(programs, work, "wave.csv")
    os.mkfifo(work / "fifo")
    path = target.format(run=folder, work=work)
    before = snapshot(folder)
    record = (work / "rec.csv").read_bytes()
    status, out, err = tool(programs, "smfreq-report", "--gnuplot", path, folder)
    assert status == 1 and err.count("\n") == 1 and message in err, err
    assert snapshot(folder) == before
    assert (work / "rec.csv").read_bytes() == record
    # Beside the run, under a name of its own, the script is kept.
    status, out, err = tool(programs, "smfreq-report", "--gnuplot", work / "page.gp", folder)
    assert status == 0, err
    assert "set multiplot" in (work / "page.gp").read_text(encoding="utf-8")


# --- a fake smfreq-run for timing and failures ----------------------------------------------

FAKE = r"""#!/bin/bash
# Stands in for smfreq-run: FAKE=kill|sleep|fail|noise, else the real one.
real=@REAL@
[[ ${1:-} == --help ]] && exec "$real" --help
[[ ${1:-} == --list-options ]] && exec "$real" --list-options
[[ ${1:-} == --check-options ]] && exec "$real" "$@"
rec=$1
shift
args=("$@")
out=
while (($#)); do
  [[ $1 == -o ]] && out=$2
  shift
done
case ${FAKE:-} in
  kill)
    echo "smfreq-run: $rec: a line that is no reason" >&2
    kill -KILL $$ ;;
  sleep) sleep "${FAKE_SLEEP:-2}" ;;
  fail)
    mkdir -p "$out"
    printf '{"status": "failed", "error": "%s", "nt": 7}\n' "$FAKE_ERROR" >"$out/run-failed.json"
    echo "smfreq-run: $FAKE_ERROR" >&2
    exit 1 ;;
  noise)
    printf 'smfreq-run: \033[31mred\007 bell\n' >&2
    exit 1 ;;
esac
"$real" "$rec" "${args[@]}" && rm -f -- "$out/run-failed.json"
"""


@pytest.fixture
def fake(programs, work):
    path = work / "fake" / "smfreq-run"
    path.parent.mkdir()
    path.write_text(FAKE.replace("@REAL@", programs["smfreq-run"]))
    path.chmod(0o755)
    return str(path)


def batch(programs, smfreq_run, *args, env=None):
    full = dict(os.environ, **(env or {}))
    return tool(programs, "smfreq-batch", "-x", smfreq_run, *args, env=full)


def summary(path):
    with open(path, encoding="utf-8") as f:
        return {row["name"]: row for row in csv.DictReader(f)}


def test_killed_run_says_so(programs, work, fake):
    make_record(programs, work / "rec.csv")
    status, out, err = batch(programs, fake, "-o", "out", "rec.csv", env={"FAKE": "kill"})
    assert status == 1
    row = summary(work / "out" / "summary.csv")["rec"]
    assert row["status"] == "failed"
    assert row["error"] == f"smfreq-run was killed by signal {signal.SIGKILL}"


def test_failed_attempt_is_read_from_run_failed_json(programs, work, fake):
    """A failed attempt after a good run: the good run.json stays, the summary shows the failed
    attempt's error (and none of the good run's numbers), --resume runs it again, and a
    successful run makes it done."""
    make_record(programs, work / "rec.csv")
    assert batch(programs, fake, "-o", "out", "rec.csv")[0] == 0
    good = (work / "out" / "rec" / "run.json").read_bytes()
    status, out, err = batch(
        programs,
        fake,
        "-o",
        "out",
        "rec.csv",
        env={"FAKE": "fail", "FAKE_ERROR": "rec.csv: line 9: bad"},
    )
    assert status == 1
    row = summary(work / "out" / "summary.csv")["rec"]
    assert (row["status"], row["error"], row["nt"], row["peak1"]) == (
        "failed",
        "rec.csv: line 9: bad",
        "7",
        "",
    )
    assert (work / "out" / "rec" / "run.json").read_bytes() == good
    # --gather reads run-failed.json first, also when the failed run was not the batch's.
    assert batch(programs, fake, "-o", "out", "rec.csv")[0] == 0
    subprocess.run(
        [fake, work / "rec.csv", "-o", work / "out" / "rec"],
        capture_output=True,
        env=dict(os.environ, FAKE="fail", FAKE_ERROR="by hand"),
    )
    assert tool(programs, "smfreq-batch", "--gather", "-o", "out")[0] == 1
    row = summary(work / "out" / "summary.csv")["rec"]
    assert (row["status"], row["error"]) == ("failed", "by hand")
    status, out, err = batch(programs, fake, "--resume", "-o", "out", "rec.csv")
    assert status == 0, out + err
    row = summary(work / "out" / "summary.csv")["rec"]
    assert row["status"] == "done" and row["nt"] == "400"
    assert not (work / "out" / "rec" / "run-failed.json").exists()


def test_control_characters_are_shown_escaped(programs, work, fake):
    make_record(programs, work / "rec.csv")
    status, out, err = batch(programs, fake, "-o", "out", "rec.csv", env={"FAKE": "noise"})
    assert status == 1
    assert "\x1b" not in out + err and "\x07" not in out + err
    assert "FAILED  rec: smfreq-run: \\x1b[31mred\\x07 bell" in out
    status, out, err = tool(programs, "smfreq-report", "no\x1b]0;title\x07where")
    assert status == 2 and "no\\x1b]0;title\\x07where: no such folder" in err


# --- one batch at a time ---------------------------------------------------------------------


def test_second_batch_into_one_folder(programs, work, fake):
    make_record(programs, work / "rec.csv")
    env = dict(os.environ, FAKE="sleep", FAKE_SLEEP="3")
    first = subprocess.Popen(
        [programs["python"], programs["smfreq-batch"], "-x", fake, "-o", "out", "rec.csv"],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    for _ in range(100):
        if (work / "out" / ".batch" / "plan.json").exists():
            break
        time.sleep(0.05)
    status, out, err = batch(programs, fake, "-o", "out", "rec.csv")
    assert status == 1
    assert err.count("\n") == 1 and "another smfreq-batch writes into this folder" in err, err
    status, out, err = batch(programs, fake, "--wait-lock", "-o", "out", "rec.csv")
    assert status == 0 and "waiting for the smfreq-batch" in err
    assert first.wait(timeout=60) == 0
    assert summary(work / "out" / "summary.csv")["rec"]["status"] == "done"


# --- --resume runs again whatever is not complete -------------------------------------------


def _no_note(w):
    os.unlink(w / "out" / "rec" / "batch.json")


def _other_input(w):
    make_record(PROGRAMS, w / "rec.csv", seed=2)


def _in_place(w):
    """One byte of a value changed in place: the same inode, size and modification time."""
    path = w / "rec.csv"
    st = os.stat(path)
    text = path.read_bytes()
    at = text.index(b"\n", text.index(b"\n") + 1) + 1  # the first data row
    digit = next(i for i in range(at, len(text)) if text[i : i + 1] in b"123456789")
    with open(path, "r+b") as f:
        f.seek(digit)
        f.write(b"9" if text[digit : digit + 1] != b"9" else b"8")
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    assert [st.st_ino, st.st_size, st.st_mtime_ns] == [
        os.stat(path).st_ino,
        os.stat(path).st_size,
        os.stat(path).st_mtime_ns,
    ]


def _replaced_run_json(w):
    info = json.loads((w / "out" / "rec" / "run.json").read_text())
    (w / "out" / "rec" / "run.json").write_text(json.dumps(info))


def _lost_file(w):
    os.unlink(w / "out" / "rec" / "amp3.csv")


def _nothing(w):
    pass


@pytest.mark.parametrize(
    "change, args, skipped",
    [
        (_nothing, ["--output", "vel"], True),
        (_no_note, ["--output", "vel"], False),
        (_nothing, ["--output", "disp"], False),
        (_nothing, ["--output", "vel", "--skip", "1"], False),
        (_other_input, ["--output", "vel"], False),
        (_in_place, ["--output", "vel"], False),
        (_replaced_run_json, ["--output", "vel"], False),
        (_lost_file, ["--output", "vel"], False),
    ],
)
def test_resume(programs, work, change, args, skipped):
    make_record(programs, work / "rec.csv")
    assert (
        batch(programs, programs["smfreq-run"], "-o", "out", "--output", "vel", "rec.csv")[0] == 0
    )
    change(work)
    status, out, err = batch(
        programs, programs["smfreq-run"], "--resume", "-o", "out", *args, "rec.csv"
    )
    assert status == 0, out + err
    row = summary(work / "out" / "summary.csv")["rec"]
    assert row["status"] == ("skipped" if skipped else "done")
    assert (work / "out" / "rec" / "amp3.csv").exists()


@needs_gnuplot
def test_resume_runs_a_record_whose_report_failed(programs, work):
    make_record(programs, work / "rec.csv")
    (work / "out" / "rec" / "report.html").mkdir(parents=True)  # the page cannot be written
    status, out, err = batch(programs, programs["smfreq-run"], "--report", "-o", "out", "rec.csv")
    assert status == 1
    row = summary(work / "out" / "summary.csv")["rec"]
    assert row["status"] == "failed" and "report.html" in row["error"], row
    # The page and its data go into place together, or neither does.
    assert not (work / "out" / "rec" / "view.js").exists()
    status, out, err = batch(
        programs, programs["smfreq-run"], "--resume", "--report", "-o", "out", "rec.csv"
    )
    assert status == 1 and summary(work / "out" / "summary.csv")["rec"]["status"] == "failed"
    os.rmdir(work / "out" / "rec" / "report.html")
    status, out, err = batch(
        programs, programs["smfreq-run"], "--resume", "--report", "-o", "out", "rec.csv"
    )
    assert status == 0 and summary(work / "out" / "summary.csv")["rec"]["status"] == "done"
    assert (work / "out" / "rec" / "view.js").stat().st_size > 10000


# --- malformed plans, names that are not UTF-8, `--` -----------------------------------------


def test_gather_and_names(programs, work):
    (work / "out" / ".batch").mkdir(parents=True)
    for text, message in [
        ("[]", "not a plan of smfreq-batch (not a JSON object)"),
        ("{", "plan.json: cannot read"),
        (
            '{"out": "x", "smfreq_run": "r", "run_args": [], "records": '
            '[{"name": "../up", "inputs": ["a"]}]}',
            "not a folder name",
        ),
    ]:
        (work / "out" / ".batch" / "plan.json").write_text(text)
        status, out, err = tool(programs, "smfreq-batch", "--gather", "-o", "out")
        assert status == 2 and err.count("\n") == 1 and message in err, err
        assert not (work / "out" / "summary.csv").exists()
    bad = os.fsencode(str(work)) + b"/bad\xffname.csv"
    with open(bad, "wb") as f:
        f.write(b"x")
    done = subprocess.run(
        [
            programs["python"],
            programs["smfreq-batch"],
            "-x",
            programs["smfreq-run"],
            "-o",
            "new",
            bad,
        ],
        capture_output=True,
    )
    assert done.returncode == 2
    assert (
        done.stderr.count(b"\n") == 1 and b"bad\\xffname.csv': the name is not UTF-8" in done.stderr
    ), done.stderr
    assert not (work / "new").exists()
    make_record(programs, work / "-dash.csv")
    status, out, err = batch(programs, programs["smfreq-run"], "-o", "dash", "--", "-dash.csv")
    assert status == 0, err
    # A name beginning with "-" is text to a spreadsheet: it stands behind an apostrophe.
    assert summary(work / "dash" / "summary.csv")["'-dash"]["status"] == "done"


@pytest.mark.parametrize(
    "log, plant, args",
    [
        ("run.log", os.symlink, []),
        ("run.log", os.link, []),
        ("report.html", os.symlink, ["--report"]),
        ("view.js", os.link, ["--report"]),
    ],
)
def test_log_never_written_through_a_planted_link(programs, work, log, plant, args):
    """A log, and a page the batch writes itself, goes into place by a rename, like every other
    file: a link planted at its name, symbolic or hard, is replaced and the file it led to stays
    as it was."""
    make_record(programs, work / "rec.csv")
    (work / "outside.txt").write_text("keep")
    (work / "out" / "rec").mkdir(parents=True)
    plant(work / "outside.txt", work / "out" / "rec" / log)
    status, out, err = batch(programs, programs["smfreq-run"], "-o", "out", *args, "rec.csv")
    assert status == 0, out + err
    assert summary(work / "out" / "summary.csv")["rec"]["status"] == "done"
    assert (work / "outside.txt").read_text() == "keep"
    assert os.stat(work / "outside.txt").st_nlink == 1
    assert not os.path.islink(work / "out" / "rec" / log)
    assert not [f for f in os.listdir(work / "out" / "rec") if f.endswith(".tmp")]


# --- a failed page leaves the earlier page whole ---------------------------------------------

FAKE_GNUPLOT = r"""#!/bin/bash
# gnuplot, failing for the terminal named in FAIL_TERM
script=$(cat)
if [[ $# == 0 && $script == *"set terminal $FAIL_TERM "* ]]; then
  echo "gnuplot: cannot draw" >&2
  exit 1
fi
exec @REAL@ "$@" <<<"$script"
"""


@needs_gnuplot
@pytest.mark.parametrize(
    "point",
    [
        "pngcairo",
        "svg",
        "pdfcairo",
        "report.pdf folder",
        "report.png folder",
        "report-thumb.svg folder",
    ],
)
def test_failed_page_leaves_the_earlier_page(programs, work, point):
    folder = _run_folder(programs, work, "vel.csv")
    # With every format: a failure in any of them keeps all.
    status, out, err = tool(programs, "smfreq-report", "--pdf", "--png", folder)
    assert status == 0, err
    # The next page would differ from the earlier one: other component names.
    info = json.loads((folder / "run.json").read_text())
    info["components"] = ["N", "E", "Z"]
    (folder / "run.json").write_text(json.dumps(info))
    env = dict(os.environ)
    if point.endswith("folder"):
        target = folder / point.split()[0]
        os.unlink(target)
        target.mkdir()
    else:
        fake = work / "bin" / "gnuplot"
        fake.parent.mkdir()
        fake.write_text(FAKE_GNUPLOT.replace("@REAL@", shutil.which("gnuplot")))
        fake.chmod(0o755)
        env.update(PATH=f"{fake.parent}{os.pathsep}{env['PATH']}", FAIL_TERM=point)
    before = snapshot(folder)
    status, out, err = tool(programs, "smfreq-report", "--pdf", "--png", folder, env=env)
    assert status == 1 and err.count("\n") == 1, err
    assert snapshot(folder) == before
    # No temporary is left behind; the run's lock file is the only hidden file.
    assert not [f for f in os.listdir(folder) if f.startswith(".") and f != ".smfreq-run.lock"]


def test_plan_tasks_and_gather(programs, work):
    """--plan, then each task run on its own (as GNU parallel runs them), then --gather: the
    summary of a batch run at once."""
    for seed in (1, 2):
        make_record(programs, work / f"r{seed}.csv", seed=seed)
    status, out, err = batch(
        programs,
        programs["smfreq-run"],
        "--plan",
        "-o",
        "out",
        "--output",
        "vel",
        "r1.csv",
        "r2.csv",
    )
    assert status == 0 and out.split() == ["1", "2"], err
    assert not (work / "out" / "r1").exists()
    for n in out.split():
        assert tool(programs, "smfreq-batch", "--task", "out", n)[0] == 0
    status, out, err = tool(programs, "smfreq-batch", "--task", "out", "3")
    assert status == 2 and "the batch has 2 tasks" in err
    assert tool(programs, "smfreq-batch", "--gather", "-o", "out")[0] == 0
    assert (
        batch(
            programs, programs["smfreq-run"], "-o", "at-once", "--output", "vel", "r1.csv", "r2.csv"
        )[0]
        == 0
    )
    rows = summary(work / "out" / "summary.csv")
    assert rows == summary(work / "at-once" / "summary.csv")
    assert [r["status"] for r in rows.values()] == ["done", "done"]


def test_tasks_of_several_records(programs, work):
    """--per-task 2: a task runs its records as a batch on this machine does, a broken record
    fails alone (its task's status says so), and a record whose task has not run is failed at
    --gather with the log of its task named."""
    for seed in (1, 2, 3):
        make_record(programs, work / f"r{seed}.csv", seed=seed)
    with open(work / "r2.csv", "a", encoding="utf-8") as f:
        f.write("1.0,oops\n")
    status, out, err = batch(
        programs,
        programs["smfreq-run"],
        "--plan",
        "--per-task",
        "2",
        "-o",
        "out",
        "--output",
        "vel",
        "r1.csv",
        "r2.csv",
        "r3.csv",
    )
    assert status == 0 and out.split() == ["1", "2"], err
    assert tool(programs, "smfreq-batch", "--task", "out", "2")[0] == 0
    assert tool(programs, "smfreq-batch", "--gather", "-o", "out")[0] == 1
    rows = summary(work / "out" / "summary.csv")
    assert [rows[n]["status"] for n in ("r1", "r2", "r3")] == ["failed", "failed", "done"]
    assert rows["r1"]["error"].startswith("no result: the record's run did not finish")
    assert tool(programs, "smfreq-batch", "--task", "out", "1")[0] == 1
    assert tool(programs, "smfreq-batch", "--gather", "-o", "out")[0] == 1
    assert (
        batch(
            programs,
            programs["smfreq-run"],
            "-o",
            "at-once",
            "--output",
            "vel",
            "r1.csv",
            "r2.csv",
            "r3.csv",
        )[0]
        == 1
    )
    rows = summary(work / "out" / "summary.csv")
    assert rows == summary(work / "at-once" / "summary.csv")
    assert [rows[n]["status"] for n in ("r1", "r2", "r3")] == ["done", "failed", "done"]
