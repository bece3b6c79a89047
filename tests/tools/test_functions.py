"""Table tests of the pure functions of smfreq_tools: message escaping, gnuplot quoting (checked
in gnuplot itself), the batch's command line, the importer's file kinds, records from files,
the Slurm job script, the output-input check, the plan check and the atomic file set."""

import csv
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys

import pytest

from smfreq_tools import atomic, batch, companions, gnuplot, index, outputs, runfolder, slurm, view
from smfreq_tools.text import cell_text, error_line, shown, spreadsheet_cell


@pytest.mark.parametrize(
    "text, want",
    [
        ("plain text, ÄÖ µ", "plain text, ÄÖ µ"),
        ("bell\x07 esc\x1b[31m", "bell\\x07 esc\\x1b[31m"),
        ("line\nend\r", "line\\x0aend\\x0d"),
        ("del\x7f c1\x9b", "del\\x7f c1\\x9b"),
        ("back\\slash", "back\\\\slash"),
        ("bad\udcffname", "bad\\xffname"),  # a byte of a name that is not UTF-8
    ],
)
def test_shown(text, want):
    assert shown(text) == want


@pytest.mark.parametrize(
    "text, cell",
    [
        ('=HYPERLINK("http://x","c")', '\'=HYPERLINK("http://x","c")'),
        ("-2+3*cmd|' /C calc'!A0", "'-2+3*cmd|' /C calc'!A0"),
        ("+1", "+1"),
        ("+1+1", "'+1+1"),
        ("@SUM(A1)", "'@SUM(A1)"),
        ("\tx", "'\tx"),
        ("\rx", "'\rx"),
        ("-", "'-"),
        ("-inf and more", "'-inf and more"),
        ("-٣", "'-٣"),  # an Arabic-Indic digit is no number to a spreadsheet
        ("'=marked", "''=marked"),  # already an apostrophe: one more, so that it reads back
        ("'plain", "'plain"),
        ("Mw", "Mw"),
        ("a=b", "a=b"),
        ("", ""),
        # numbers as the runs write them stay as they are
        ("-25.16951300032232", "-25.16951300032232"),
        ("-1e-05", "-1e-05"),
        ("-.5", "-.5"),
        ("-3.", "-3."),
        ("+2E+10", "+2E+10"),
        ("-inf", "-inf"),
        ("-nan", "-nan"),
    ],
)
def test_spreadsheet_cell(text, cell):
    assert spreadsheet_cell(text) == cell
    assert cell_text(cell) == text


@pytest.mark.parametrize(
    "stderr, want",
    [
        (
            "smfreq-run: warning: w\nsmfreq-run: x.csv: line 3: bad\n",
            "smfreq-run: x.csv: line 3: bad",
        ),
        (
            "smfreq-run: --bandpass: order\n(see smfreq-run --help)\n",
            "smfreq-run: --bandpass: order",
        ),
        ("only: warning: this\n", "only: warning: this"),
        ("", ""),
    ],
)
def test_error_line(stderr, want):
    assert error_line(stderr) == want


PAYLOADS = [
    "`touch PWNED1`",
    'x" . system("touch PWNED2") . "',
    "x' . system('touch PWNED3') . '",
    "a\n!touch PWNED4\nprint '",
    "'; set print 'PWNED5'; print 1; '",
    "@m `touch PWNED6` @m",
    "it's \\\" quoted \\",
]


@pytest.mark.skipif(not shutil.which("gnuplot"), reason="gnuplot is not installed")
def test_quoted_text_is_only_text_in_gnuplot(work):
    """Every payload printed through q() comes out as its shown text, and nothing runs."""
    script = "m = \"system('touch PWNED7')\"\n" + "".join(
        f"print {gnuplot.q(p)}\n" for p in PAYLOADS
    )
    done = subprocess.run(["gnuplot"], input=script, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines() == [shown(p) for p in PAYLOADS]
    assert not [f for f in os.listdir(work) if f.startswith("PWNED")]


def _option(name, value=None, section="run", aliases=()):
    return {"name": name, "aliases": list(aliases), "value": value, "section": section, "help": ""}


# What smfreq-run --list-options prints, in part.
LISTING = {
    "program": "smfreq-run",
    "options": [
        _option("--output-dir", "DIR", aliases=["-o"]),
        _option("--flip", "LIST"),
        _option("--bandpass", "FL1,FL2,FH1,FH2"),
        _option("--output", "acc|vel|disp|diff"),
        _option("--window", "START,DURATION"),
        _option("--skip", "N"),
        _option("--name", "FILE"),
        _option("--measures", section="measures"),
        _option("--periods", "LIST|log:MIN,MAX,N", section="measures"),
        _option("--report"),
        _option("--wait-lock"),
        _option("--quiet", aliases=["-q"]),
        _option("--check-options", section="program"),
        _option("--help", section="program", aliases=["-h"]),
        _option("--format", "NAME", section="import"),
    ],
}


def test_passed_options():
    """Every option of smfreq-run and its aliases but the program's own and the output folder,
    each with whether it takes a value."""
    assert batch.passed_options(json.dumps(LISTING)) == {
        "--flip": True,
        "--bandpass": True,
        "--output": True,
        "--window": True,
        "--skip": True,
        "--name": True,
        "--measures": False,
        "--periods": True,
        "--report": False,
        "--wait-lock": False,
        "--quiet": False,
        "-q": False,
        "--format": True,
    }


def test_passed_options_of_the_real_program(programs):
    """The batch reads the options of the smfreq-run it drives from the program itself."""
    opts = batch.passed_options(batch.ask(programs["smfreq-run"], "--list-options"))
    for name, takes_value in [
        ("--flip", True),
        ("--bandpass", True),
        ("--output", True),
        ("--window", True),
        ("--skip", True),
        ("--name", True),
        ("--pad", True),
        ("--measures", False),
        ("--periods", True),
        ("--damping", True),
        ("--ko-b", True),
        ("--ko-freqs", True),
        ("--quiet", False),
        ("-q", False),
        ("--format", True),
        ("--demean", False),
    ]:
        assert opts.get(name) == takes_value, name
    for name in ("-o", "--output-dir", "--help", "-h", "--version", "--check-options"):
        assert name not in opts


@pytest.mark.parametrize(
    "listing",
    [
        "usage: smfreq-run RECORD [options]\n",
        json.dumps({"program": "smfreq-run"}),
        json.dumps({"options": [{"name": "--x", "value": None}]}),
        json.dumps({"options": [_option("--a; rm -rf", "X")]}),
        json.dumps({"options": [_option("--a", aliases=[7])]}),
    ],
)
def test_passed_options_refused(listing):
    with pytest.raises(batch.UsageError, match="--list-options printed no list of options"):
        batch.passed_options(listing)


def fake_options(path):
    return batch.passed_options(json.dumps(LISTING))


def never_asked(path):
    raise AssertionError("smfreq-run was asked for its options")


@pytest.mark.parametrize(
    "argv, inputs, run_args, own",
    [
        (
            ["-j", "2", "-o", "r", "--output", "vel", "a.csv", "--measures", "b.csv"],
            ["a.csv", "b.csv"],
            ["--output", "vel", "--measures"],
            {"jobs": 2, "out": "r"},
        ),
        (
            ["--output=vel", "-j3", "--name", "w.csv", "a.csv"],
            ["a.csv"],
            ["--output", "vel", "--name", "w.csv"],
            {"jobs": 3},
        ),
        (
            ["--resume", "--", "-odd.csv", "--output"],
            ["-odd.csv", "--output"],
            [],
            {"flags": {"--resume"}},
        ),
        (
            ["--report", "-q", "x.csv"],
            ["x.csv"],
            ["-q"],
            {"flags": {"--report"}, "out": "smfreq-out", "jobs": None, "wait_limit": 86400},
        ),
        (
            ["--slurm", "--partition", "p1", "--array-limit", "5", "x"],
            ["x"],
            [],
            {"partition": "p1", "array_limit": 5},
        ),
        # The word after an option that takes a value is its value, dash or not.
        (
            ["--window", "-1,2", "-o", "-out", "--name=-w.csv", "-x-run", "a"],
            ["a"],
            ["--window", "-1,2", "--name", "-w.csv"],
            {"out": "-out", "smfreq_run": "-run"},
        ),
        # Aliases pass on as given; --report and --wait-lock are the batch's own.
        (
            ["--quiet", "a", "-q", "--wait-lock", "--measures", "--report"],
            ["a"],
            ["--quiet", "-q", "--measures"],
            {"flags": {"--wait-lock", "--report"}},
        ),
        (["--", "a", "--", "-b"], ["a", "--", "-b"], [], {"flags": set()}),
    ],
)
def test_parse_args(argv, inputs, run_args, own):
    args = batch.parse_args(argv, fake_options)
    assert args.inputs == inputs
    assert args.run_args == run_args
    for key, value in own.items():
        assert getattr(args, key) == value


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--bogus", "a.csv"], "unknown option --bogus"),
        (["--output"], "--output needs a value"),
        (["--measures=yes", "a"], "--measures takes no value"),
        (["-j", "0", "a"], "-j: '0' is not a positive whole number"),
        (["--help"], None),
        (["--outptu=vel", "a"], r"unknown option --outptu \(.*; did you mean --output\?\)"),
        (["--resum", "a"], "did you mean --resume?"),
        (["--check-options", "a"], "unknown option --check-options"),
        (["--output-dir", "d", "a"], "unknown option --output-dir"),
        (["--name", "--", "a"], "--name needs a value"),
        (["--resume=1", "a"], "--resume takes no value"),
        (["--per-task", "1x", "a"], "--per-task: '1x' is not a positive whole number"),
    ],
)
def test_parse_args_refused(argv, message):
    if message is None:
        with pytest.raises(batch.HelpWanted):
            batch.parse_args(argv, fake_options)
        return
    with pytest.raises(batch.UsageError, match=message):
        batch.parse_args(argv, fake_options)


@pytest.mark.parametrize(
    "argv",
    [
        ["-j2", "-o", "r", "--resume", "--report", "a.csv", "b.csv"],
        ["--gather", "-o", "r"],
        ["-x", "/opt/run", "--slurm", "--partition=p", "--", "--output"],
        ["--bogus", "--help"],
    ],
)
def test_parse_args_asks_smfreq_run_only_for_its_options(argv):
    """A batch with none of smfreq-run's options (a --gather, a help) runs without asking it."""
    try:
        batch.parse_args(argv, never_asked)
    except batch.HelpWanted:
        pass


def test_file_kinds_of_the_importer(programs):
    kinds = batch.file_kinds(batch.ask(programs["smfreq-import"], "--file-kinds"))
    assert kinds["ns"] == ("set", "") and kinds["ud2"] == ("set", "_surface")
    assert kinds["ns1"] == ("set", "_borehole")
    assert kinds["at2"] == ("component", "") and kinds["v2"] == ("single", "")
    assert "v2c" not in kinds  # COSMOS files are grouped by their headers
    assert "csv" not in kinds


KINDS = {
    "ns": ("set", ""),
    "ew": ("set", ""),
    "ud": ("set", ""),
    "ns1": ("set", "_borehole"),
    "ns2": ("set", "_surface"),
    "v2": ("single", ""),
    "at2": ("component", ""),
}


@pytest.mark.parametrize(
    "paths, want",
    [
        (
            ["/d/A.NS", "/d/A.EW", "/d/A.UD", "/d/r.csv"],
            [("A", ["/d/A.NS", "/d/A.EW", "/d/A.UD"], True), ("r", ["/d/r.csv"], False)],
        ),
        (
            ["/d/K.NS1", "/d/K.NS2"],
            [("K_borehole", ["/d/K.NS1"], True), ("K_surface", ["/d/K.NS2"], True)],
        ),
        (
            ["/d/s.V2", "/d/noext", "/d/.hidden"],
            [
                ("s", ["/d/s.V2"], True),
                ("noext", ["/d/noext"], False),
                (".hidden", ["/d/.hidden"], False),
            ],
        ),
    ],
)
def test_plan_records(paths, want):
    got = [(r["name"], r["inputs"], r["import"]) for r in batch.plan_records(paths, KINDS)]
    assert got == want


def test_data_centre_files_are_grouped_by_the_importer(programs):
    """Files whose names say nothing go to smfreq-import --group, in one call; the records keep
    the order of their first files among the others."""
    fixtures = os.path.join(os.path.dirname(__file__), "..", "import", "fixtures")
    esm = [
        os.path.abspath(os.path.join(fixtures, f"XX.ABC1..HN{c}.D.20190728.160905.C.ACC.ASC"))
        for c in "ENZ"
    ]
    group = lambda files: batch.import_groups(programs["smfreq-import"], files)
    got = [
        (r["name"], r["inputs"], r["import"])
        for r in batch.plan_records(["/d/A.NS"] + esm + ["/d/A.EW"], KINDS, group)
    ]
    assert got == [("A", ["/d/A.NS", "/d/A.EW"], True), ("XX.ABC1.HN", esm, True)]
    # The importer's reason reaches the user as the batch's usage error.
    with pytest.raises(batch.UsageError, match="/d/gone.dat: cannot read"):
        batch.plan_records(["/d/gone.dat"], KINDS, group)


@pytest.mark.parametrize(
    "paths, message",
    [
        (["/d/x.AT2"], "holds one component"),
        (["/d/.batch"], "is taken by the batch's own files"),
        (["/d/a.csv", "/e/a.txt"], "would share the folder a"),
    ],
)
def test_plan_records_refused(paths, message):
    with pytest.raises(batch.UsageError, match=message):
        batch.plan_records(paths, KINDS)


@pytest.mark.parametrize(
    "out, partition, refused",
    [
        ('/data/run 1/it\'s "odd" 50%', "debug", None),
        ("/data/a\nb", None, "line end"),
        ("/data/a\\b", None, "backslash"),
        ("/data/ok", "debug\n#SBATCH --wrap=x", "partition"),
        ("/data/ok", "a b", "partition"),
        ("/data/ok", "gpu,long-1", None),
    ],
)
def test_slurm_values(out, partition, refused):
    why = slurm.check_values(out, partition)
    if refused:
        assert why and refused in why
    else:
        assert why is None


def test_job_script_quotes_every_value():
    out = '/data/it\'s "odd" 50% $HOME `x`'
    text = slurm.job_script(out, "/opt/my tools/smfreq-batch", [0, 1, 2, 4], "debug", 3)
    lines = text.splitlines()
    assert "#SBATCH --array=1-3,5%3" in lines
    assert '#SBATCH --output="/data/it\'s \\"odd\\" 50%% $HOME `x`/.batch/slurm/%A_%a.out"' in lines
    assert '#SBATCH --partition="debug"' in lines
    assert lines[-1] == (
        "exec python3 '/opt/my tools/smfreq-batch' --task "
        '\'/data/it\'"\'"\'s "odd" 50% $HOME `x`\' "$SLURM_ARRAY_TASK_ID"'
    )
    # An installed command runs with the Python it was installed for.
    text = slurm.job_script("/o", "/v/bin/smfreq-batch", [0], None, None, "/my venv/bin/python3")
    assert text.splitlines()[-1] == (
        "exec '/my venv/bin/python3' /v/bin/smfreq-batch --task /o \"$SLURM_ARRAY_TASK_ID\""
    )


def test_entry_command_and_the_programs_beside_it(work, monkeypatch):
    """A Slurm task starts the entry script beside the package with python3; without one (an
    installed package), the installed command that started the tool, with this Python; the
    programs are looked for beside that command too."""
    here, installed = work / "tools", work / "venv" / "bin"
    here.mkdir()
    installed.mkdir(parents=True)
    for path in (installed / "smfreq-batch", installed / "smfreq-report"):
        path.write_text("#!/bin/sh\\n")
        path.chmod(0o755)
    monkeypatch.setattr(batch, "HERE", str(here))
    monkeypatch.setenv("PATH", str(work / "empty"))
    monkeypatch.setattr(sys, "argv", [str(installed / "smfreq-batch"), "--slurm"])
    assert batch.entry_command() == [sys.executable, str(installed / "smfreq-batch")]
    assert batch.find_program("smfreq-report") == str(installed / "smfreq-report")
    (here / "smfreq-batch").write_text("")
    assert batch.entry_command() == ["python3", str(here / "smfreq-batch")]
    os.unlink(here / "smfreq-batch")
    monkeypatch.setattr(sys, "argv", [str(work / "pytest")])
    assert batch.entry_command() is None
    assert batch.find_program("smfreq-report") is None


@pytest.mark.parametrize(
    "todo, per_task, slots, max_tasks, sizes",
    [
        (range(200), None, 2, 10000, [100, 100]),  # spread over the CPUs that run at once
        (range(130), None, 2, None, [65, 65]),
        (range(130), None, 3, None, [44, 43, 43]),  # at least 50 each: three tasks, evened
        (range(200), None, None, None, [50, 50, 50, 50]),  # nothing known: 50 a task
        (range(4), None, 50, None, [4]),
        (range(1000), None, 1000, 3, [334, 333, 333]),  # MaxArraySize 4: task numbers 1..3
        (range(5), 2, None, None, [2, 2, 1]),
        ([], None, 2, None, []),
    ],
)
def test_split_tasks(todo, per_task, slots, max_tasks, sizes):
    tasks = batch.split_tasks(todo, per_task, slots, max_tasks)
    assert [len(t) for t in tasks] == sizes
    assert [i for t in tasks for i in t] == list(todo)


@pytest.mark.parametrize(
    "text, want",
    [
        ("4", {4}),
        ("[5-8%2]", {5, 6, 7, 8}),
        ("[1,3-4]", {1, 3, 4}),
        ("N/A", set()),
    ],
)
def test_array_indices(text, want):
    assert slurm.array_indices(text) == want


def test_overlap(work):
    (work / "a.csv").write_text("a")
    os.link(work / "a.csv", work / "hard.csv")
    os.symlink(work / "a.csv", work / "soft.csv")
    (work / "b.csv").write_text("b")
    for outs, ins, want in [
        ([work / "b.csv", work / "new.png"], [work / "a.csv"], None),
        ([work / "hard.csv"], [work / "a.csv"], (work / "hard.csv", work / "a.csv")),
        ([work / "soft.csv"], [work / "a.csv"], (work / "soft.csv", work / "a.csv")),
        (
            [work / "x" / ".." / "a.csv"],
            [work / "a.csv"],
            (work / "x" / ".." / "a.csv", work / "a.csv"),
        ),
        ([work / "later.svg"], [work / "later.svg"], (work / "later.svg", work / "later.svg")),
    ]:
        got = outputs.overlap([str(p) for p in outs], [str(p) for p in ins])
        assert got == (None if want is None else tuple(str(p) for p in want))


@pytest.mark.parametrize(
    "plan, why",
    [
        ([], "not a JSON object"),
        (
            {
                "out": "/o",
                "smfreq_run": "r",
                "run_args": [],
                "records": [{"name": "..", "inputs": ["x"]}],
            },
            "not a folder name",
        ),
        ({"out": "/o", "smfreq_run": "r", "run_args": [1], "records": []}, "other than text"),
        (
            {"out": "/o", "smfreq_run": "r", "run_args": [], "records": [{"name": "a"}]},
            "without a name or inputs",
        ),
        ({"out": "/o", "smfreq_run": "r", "run_args": [], "records": []}, None),
    ],
)
def test_check_plan(plan, why):
    got = batch.check_plan(plan)
    assert (got is None) if why is None else (why in got)


@pytest.mark.parametrize(
    "files, want",
    [
        ({}, ({}, None)),
        ({"run.json": {"status": "done", "nt": 3}}, ({"status": "done", "nt": 3}, "run.json")),
        (
            {"run.json": {"status": "done"}, "run-failed.json": {"status": "failed", "error": "E"}},
            ({"status": "failed", "error": "E"}, "run-failed.json"),
        ),
        (
            {"run.json": {"status": "done"}, "run-failed.json": "not json"},
            ("failed", "run-failed.json"),
        ),
    ],
)
def test_last_attempt(work, files, want):
    for name, value in files.items():
        (work / name).write_text(value if isinstance(value, str) else json.dumps(value))
    info, name = runfolder.last_attempt(str(work))
    if isinstance(want[0], str):
        assert info["status"] == want[0] and name == want[1]
    else:
        assert (info, name) == want


def test_file_set_replaces_all_or_nothing(work):
    for n in ("a", "b"):
        (work / n).write_text("old " + n)
    with pytest.raises(RuntimeError):
        with atomic.FileSet() as files:
            files.write_text(str(work / "a"), "new a")
            files.write_text(str(work / "b"), "new b")
            raise RuntimeError("the third file failed")
    assert sorted(os.listdir(work)) == ["a", "b"]
    assert (work / "a").read_text() == "old a"
    with atomic.FileSet() as files:
        files.write_text(str(work / "a"), "new a")
        files.write_text(str(work / "b"), "new b")
        files.commit()
    assert sorted(os.listdir(work)) == ["a", "b"]
    assert (work / "b").read_text() == "new b"


def test_file_set_temporary_is_exclusive(work):
    """A link planted under any name never receives the data: the temporary is a new file."""
    target = work / "outside"
    target.write_text("keep")
    with atomic.FileSet() as files:
        fd, tmp = files.open(str(work / "page.png"))
        os.close(fd)
        assert not os.path.islink(tmp) and os.path.basename(tmp).startswith(".page.png.")
    assert target.read_text() == "keep" and not os.path.exists(tmp)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_file_set_signal_removes_temporaries(work, sig):
    code = (
        "import sys, time; sys.path.insert(0, sys.argv[1])\n"
        "from smfreq_tools import atomic\n"
        "atomic.cleanup_on_signals()\n"
        "f = atomic.FileSet().__enter__()\n"
        "f.write_text('page.png', 'x')\n"
        "print('ready', flush=True)\n"
        "time.sleep(30)\n"
    )
    p = subprocess.Popen(
        [
            sys.executable,
            "-c",
            code,
            os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(atomic.__file__)))),
        ],
        stdout=subprocess.PIPE,
        text=True,
    )
    assert p.stdout.readline().strip() == "ready"
    assert [f for f in os.listdir(work) if f.startswith(".page.png.")]
    p.send_signal(sig)
    p.wait(timeout=20)
    assert os.listdir(work) == []


FAKE_GNUPLOT = """#!/bin/bash
# Reads its commands, writes what it read to the descriptor named by the first line, floods its
# standard error, then sleeps or fails as the second line says.
read -r fd
read -r then
rest=$(cat)
printf '%s' "${#rest}" >"/dev/fd/$fd"
head -c 200000 /dev/zero | tr '\\0' 'e' >&2
echo >&2
echo "line 9: last words" >&2
if [[ $then == sleep ]]; then echo $$ >"/dev/fd/$fd"; exec sleep 30; fi
exit 4
"""


@pytest.mark.parametrize("spawn", [True, False])
def test_run_gnuplot(work, monkeypatch, spawn):
    """gnuplot gets its commands whole, the descriptors passed, its status and standard error
    back with no pipe filling up (a megabyte in, 200 kB out); one that hangs is stopped."""
    if not spawn:  # as on systems without posix_spawn or pidfd_open: through subprocess
        monkeypatch.delattr(os, "pidfd_open", raising=False)
    fake = work / "gnuplot"
    fake.write_text(FAKE_GNUPLOT)
    fake.chmod(0o755)
    out = os.open(work / "out", os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        status, err = gnuplot.run_gnuplot(
            str(fake), f"{out}\nfail\n".encode() + b"x" * 10**6, [out]
        )
        assert status == 4 and err.decode().splitlines()[-1] == "line 9: last words"
        assert len(err) > 200000 and (work / "out").read_text() == str(10**6)
        monkeypatch.setattr(gnuplot, "GNUPLOT_SECONDS", 1)
        with pytest.raises(gnuplot.Failure, match="did not finish within 1 s"):
            gnuplot.run_gnuplot(str(fake), f"{out}\nsleep\n".encode(), [out])
    finally:
        os.close(out)
    pid = int((work / "out").read_text())  # the hung one's, written over the count
    assert not os.path.exists(f"/proc/{pid}")


def _rows(n, width=4, sep=" "):
    return [sep.join(f"{k * 0.01 + c:.2f}" for c in range(width)) for k in range(n)]


@pytest.mark.parametrize(
    "lines, header, sep, want",
    [
        (_rows(40), 0, None, None),
        (_rows(40, 5), 0, None, None),  # more fields than read
        (["t,a,b,c"] + [r + "," for r in _rows(40, 4, ",")], 1, ",", None),
        (_rows(20) + [""] + _rows(20), 0, None, None),  # a blank line in a later piece
        (_rows(20) + ["1 2 3 4 5"] + _rows(20), 0, None, None),  # a wider line
        (_rows(30) + ["1 2 ***** 4"] + _rows(9), 0, None, None),  # an overflowed field: NaN
        (_rows(30) + ["1 2 3"] + _rows(9), 0, None, "line 31: 3 fields, expected 4"),
        (["t,a,b,c"] + _rows(30, 4, ",") + ["1,2,3"], 1, ",", "line 32: 3 fields, expected 4"),
    ],
)
@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"])
def test_read_columns_by_pieces(work, monkeypatch, lines, header, sep, want, end):
    """The program's files are read a piece of PIECE bytes at a time (here a few lines): every
    line counts wherever the pieces end, and a short line is named by its number."""
    monkeypatch.setattr(runfolder, "PIECE", 50)
    path = work / "f.txt"
    path.write_bytes((end.join(lines) + end).encode())
    if want:
        with pytest.raises(runfolder.Failure, match=want):
            runfolder.read_columns(str(path), 4, header, sep)
        return
    got = runfolder.read_columns(str(path), 4, header, sep)
    rows = [ln.split(sep) if sep else ln.split() for ln in lines[header:] if ln.strip()]
    expect = [[runfolder.number(r[c]) for r in rows] for c in range(4)]
    assert repr(got) == repr(expect)


def index_records(page):
    """The records of index.html as its script gets them."""
    m = re.search(r"<script>smfreqView.index\((.*)\);</script>", page)
    return json.loads(m.group(1))["records"]


def test_index_links_and_summaries(work):
    """Each record of summary.csv is in the page with its status, reason and flag codes, and
    its files (no hidden ones, no view.js); the summary of a record comes from view.js's first
    line, else from run.json and measures.csv; a name that is no folder of OUT reads nothing."""
    (work / "summary.csv").write_text(
        "name,status,quality,error,rejected_by\n"
        "a,done,wraps; short_file comp2; short_file comp3,,\n"
        "b,done,,,\n"
        "../x,failed,,no such file,\n"
        "c,rejected,,SNR below 3,snr\n"
    )
    (work / "a").mkdir()
    (work / "a" / "report.svg").write_text("<svg/>")
    (work / "a" / ".hidden").write_text("x")
    (work / "a" / "view.js").write_text(
        'smfreqPoint("a",{"distance":12.5,"measures":{"comp1":{"PGA":3.0}}});\nsmfreqRecord(1);\n'
    )
    (work / "b").mkdir()
    (work / "b" / "run.json").write_text(
        json.dumps({"status": "done", "distances": {"epicentral_km": 40.0}, "files": {}})
    )
    (work / "b" / "measures.csv").write_text(
        "component,PGA (gal),PGV (cm/s),PGD (cm),Arias (m/s),D5-95 (s)\ncomp1,5,1,1,1,1\n"
    )
    index.index(str(work))
    records = {r["name"]: r for r in index_records((work / "index.html").read_text())}
    assert records["a"]["flags"] == ["wraps", "short_file"]
    assert records["a"]["files"] == ["report.svg"] and records["a"]["view"]
    assert records["a"]["point"]["distance"] == 12.5
    assert records["b"]["point"]["distance"] == 40.0 and not records["b"]["view"]
    assert records["b"]["point"]["measures"]["comp1"]["PGA"] == 5.0
    assert records["../x"]["files"] == [] and records["../x"]["error"] == "no such file"
    # A column a later summary.csv adds shows as it stands.
    assert records["c"]["extra"] == {"rejected_by": "snr"} and records["c"]["status"] == "rejected"
    assert (work / "smfreq-view.js").is_file() and (work / "smfreq-view.css").is_file()


@pytest.mark.parametrize(
    "name",
    ["</script><script>alert(1)</script>", "a\u2028b\u2029c", "<!--", "x&amp;y", 'é "q" \\'],
)
def test_view_scripts_hold_text_as_data(work, name):
    """A name or any text from the files can never end the script it is written into: the
    records' JSON escapes <, >, &, U+2028 and U+2029 and every non-ASCII character, and reads
    back to the same text."""
    (work / "summary.csv").write_text(
        f'name,status,error\n"{name.replace(chr(34), 2 * chr(34))}",failed,{chr(34)}{name.replace(chr(34), 2 * chr(34))}{chr(34)}\n',
        encoding="utf-8",
    )
    index.index(str(work))
    page = (work / "index.html").read_text(encoding="utf-8")
    script = re.search(r"<script>smfreqView.index\((.*)\);</script>", page).group(1)
    assert not re.search(r"[<>&\u2028\u2029]|[^\x00-\x7f]", script)
    assert index_records(page)[0]["name"] == name and index_records(page)[0]["error"] == name
    text = view.data_script(name, {}, {"error": name})
    assert not re.search(r"[<>&\u2028\u2029]|[^\x00-\x7f]", text)
    assert view.read_point_text(text) == {}


def test_view_thinning_keeps_every_peak():
    """The waveforms are thinned to the least and greatest sample of each stretch: every peak
    of every stretch is kept, a short trace is kept whole, and a missing component (NaN) stays
    a gap; the spectra's logarithmic bins keep the least and greatest line of each bin."""
    ys = [math.sin(0.37 * k) * (1 + k % 17) for k in range(10007)]
    k, out = view.thin(ys, 1000)
    assert k == 11 and len(out) == 2 * 910
    for b in range(910):
        seg = ys[b * k : (b + 1) * k]
        assert out[2 * b : 2 * b + 2] == [min(seg), max(seg)]
    assert view.thin(ys[:2000], 1000) == (1, ys[:2000])
    assert all(math.isnan(v) for v in view.thin([math.nan] * 5000, 1000)[1])
    f = [0.0] + [0.01 * k for k in range(1, 8193)]
    a = [1.0 / (1 + x) for x in f]
    got = view.log_bins(f, [a, a, a], 100)
    fs, vs = got["f"].values, got["a"][0].values
    assert fs[0] == 0.01 and fs[-1] == f[-1] and len(fs) == len(vs) <= 200
    assert max(vs) == a[1] and min(vs) == a[-1]


def test_view_of_a_record_reads_its_numbers(programs, work):
    """A run's view.js: the measures table as the file's own text, the waveforms of the three
    motions thinned, and the event view's summary on the first line."""
    subprocess.run(
        [programs["mkrecord"], "-n", "6000", "-d", "0.01", "-s", "comma", "-o", "rec.csv"],
        check=True,
    )
    subprocess.run(
        [
            programs["smfreq-run"],
            "rec.csv",
            "-o",
            "run",
            "-q",
            "--bandpass",
            "0.1,0.2,20,25",
            "--measures",
            "--motions",
        ],
        check=True,
    )
    view.write_record("run", "run")
    text = (work / "run" / "view.js").read_text(encoding="ascii")
    data = json.loads(re.search(r"\nsmfreqRecord\(\"run\",(.*)\);\n$", text, re.S).group(1))
    with open(work / "run" / "measures.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert data["measures"]["header"] == rows[0] and data["measures"]["rows"] == rows[1:]
    assert [m["key"] for m in data["waves"]["motions"]] == ["acc", "vel", "disp"]
    assert data["waves"]["k"] == 6 and len(data["waves"]["motions"][0]["y"][0]) == 2000
    pga = float(rows[1][1])
    assert max(map(abs, data["waves"]["motions"][0]["y"][0])) == pytest.approx(pga, rel=5e-4)
    assert view.read_point(str(work / "run"))["measures"]["comp1"]["PGA"] == pga
    page = (work / "run" / "report.html").read_text()
    assert '<script src="../smfreq-view.js">' in page and '<script src="view.js">' in page


@pytest.mark.parametrize(
    "name, text, kind",
    [
        ("event.json", '{"id": "x", "time": "2019-07-06T03:19:53", "lat": 35}', "event"),
        ("ev.geojson", '{"type": "Feature", "properties": {}}', "event"),
        ("cat.json", '{"type": "FeatureCollection", "features": []}', "catalogue"),
        ("catalog.csv", 'time,latitude,longitude,depth,mag,"id",place\n', "catalogue"),
        ("catalog.csv", "\ufeffID,Time,Latitude,Longitude,Depth\n", "catalogue"),
        ("few.csv", "time,latitude,longitude,id\n", None),  # no depth: no catalogue
        ("rec.csv", "a record\ngal\n0 1 2\n", None),
        ("rec.csv.json", '{"format": "knet", "components": [], "event": {"id": "x"}}', None),
        ("list.json", "[1, 2]", None),
        ("broken.json", '{"id": ', None),
        ("README", "read me", "documentation"),
        ("readme.txt", "read me", "documentation"),
        ("notes.MD", "# notes", "documentation"),
    ],
)
def test_files_that_are_no_record(work, name, text, kind):
    (work / name).write_text(text, encoding="utf-8")
    assert companions.kind_of(str(work / name)) == kind


def _records(*specs):
    return [{"name": n, "inputs": [p], "import": imp} for n, p, imp in specs]


@pytest.mark.parametrize(
    "others, run_args, want, notes",
    [
        # The nearest event file up the folders of a record's first file is its own; a record
        # as it is keeps its own metadata.
        (
            [
                ("/d/event.json", "event"),
                ("/d/b/cat.csv", "catalogue"),
                ("/d/x.md", "documentation"),
            ],
            [],
            {
                "a": ["--event", "/d/event.json"],
                "b": ["--events", "/d/b/cat.csv"],
                "c": ["--event", "/d/event.json"],
                "plain": [],
            },
            [
                "/d/x.md: documentation, not a record; left out",
                "/d/event.json: the event of 2 records in /d and below (--event)",
                "/d/b/cat.csv: the catalogue of 1 record in /d/b and below (--events)",
            ],
        ),
        # An --event or --events of the batch wins: the files found are left out.
        (
            [("/d/event.json", "event")],
            ["--bandpass", "0.1,0.2,20,25", "--events", "/c.csv"],
            {"a": [], "b": [], "c": [], "plain": []},
            ["/d/event.json: event file left out: --events is given"],
        ),
        # An event file of a folder without imported records.
        (
            [("/e/event.json", "event")],
            [],
            {"a": [], "b": [], "c": [], "plain": []},
            ["/e/event.json: the event of no imported record of /e; left out"],
        ),
    ],
)
def test_event_files_go_to_the_records_of_their_folder(others, run_args, want, notes):
    records = _records(
        ("a", "/d/a.mseed", True),
        ("b", "/d/b/deep/b.mseed", True),
        ("c", "/d/c/c.AT2", True),
        ("plain", "/d/plain.csv", False),
    )
    assert companions.attach(records, others, run_args) == notes
    assert {r["name"]: r.get("event_args", []) for r in records} == want


def test_two_event_files_in_one_folder_are_refused():
    with pytest.raises(batch.UsageError, match="/d/event.json and /d/catalog.csv both give"):
        companions.attach(
            _records(("a", "/d/a.mseed", True)),
            [("/d/event.json", "event"), ("/d/catalog.csv", "catalogue")],
            [],
        )


def test_one_component_files_go_to_the_grouping():
    """AT2 files are grouped by the importer like every file of a data centre; without the
    importer they are refused as before."""
    asked = []

    def group(files):
        asked.append(files)
        return [{"name": "STA", "inputs": files, "import": True}]

    got = batch.plan_records(["/d/A.NS", "/d/x.AT2", "/d/y.AT2"], KINDS, group)
    assert asked == [["/d/x.AT2", "/d/y.AT2"]]
    assert [(r["name"], r["inputs"]) for r in got] == [
        ("A", ["/d/A.NS"]),
        ("STA", ["/d/x.AT2", "/d/y.AT2"]),
    ]


def test_folders_a_pattern_matches_are_left_out(work):
    """A whole event's folder holds a folder of raw data: a pattern passes over it with a line,
    but a folder given by name, or a pattern of folders only, is refused."""
    (work / "D" / "raw").mkdir(parents=True)
    (work / "D" / "event.json").write_text("{}")
    notes: list[str] = []
    assert batch.expand_inputs(["D/*"], notes) == [str(work / "D" / "event.json")]
    assert notes == [f"{work / 'D' / 'raw'}: a folder, left out (give its files)"]
    for given, message in [("D/raw", "'D/raw' is a folder"), ("D/r*", "matches folders only")]:
        with pytest.raises(batch.UsageError, match=message):
            batch.expand_inputs([given])


def test_batch_writes_a_records_page_with_its_script_beside(programs, work):
    """The batch's page of a record: its data and page, and the shared script and style in OUT
    from the first record on (a page opened while the batch runs is drawn); a folder whose run
    did not finish gives its reason, and no page."""
    subprocess.run(
        [programs["mkrecord"], "-n", "500", "-d", "0.01", "-s", "comma", "-o", "rec.csv"],
        check=True,
    )
    subprocess.run([programs["smfreq-run"], "rec.csv", "-o", "out/a", "-q"], check=True)
    assert batch.record_view(str(work / "out" / "a"), "a") is None
    assert (work / "out" / "a" / "view.js").is_file() and (
        work / "out" / "smfreq-view.js"
    ).is_file()
    assert (work / "out" / "smfreq-view.css").read_text() == view.asset_text("smfreq-view.css")
    (work / "out" / "b").mkdir()
    (work / "out" / "b" / "run.json").write_text('{"status": "done", "dt": 0.01}')
    why = batch.record_view(str(work / "out" / "b"), "b")
    assert why and not (work / "out" / "b" / "view.js").exists()


@pytest.mark.parametrize(
    "units, header, expected",
    [
        # run.json's units of a run with --motions-npy (no motions.csv)
        ({"acc": "gal", "vel": "cm/s", "disp": "cm"}, None, ["gal", "cm/s", "cm"]),
        # motions.csv's header wins where it is there (it is checked as before)
        ({"acc": "g", "vel": "g*s", "disp": "g*s2"}, "gal", ["gal", "cm/s", "cm"]),
        # units that are not text, lack a motion or hold a line end are no units
        ({"acc": "gal", "vel": 5, "disp": "cm"}, None, None),
        ({"acc": "gal", "vel": "cm/s"}, None, None),
        ({"acc": "gal", "vel": "cm/s\n", "disp": "cm"}, None, None),
        (None, None, None),
    ],
)
def test_motions_units_from_run_json_or_the_csv_header(tmp_path, units, header, expected):
    run = {"units": {"input": "gal"} | ({"motions": units} if units else {})}
    csv_path = None
    if header:
        csv_path = str(tmp_path / "motions.csv")
        names = [f"{m} comp{c} (" for m in ("acc", "vel", "disp") for c in (1, 2, 3)]
        unit = {"acc": header, "vel": "cm/s", "disp": "cm"}
        with open(csv_path, "w") as f:
            f.write(",".join(["time (s)"] + [n + unit[n.split()[0]] + ")" for n in names]) + "\n")
    npy = str(tmp_path / "motions.npy")
    if expected is None:
        with pytest.raises(runfolder.Failure, match="motions.npy: no units for it"):
            runfolder.motions_units(run, csv_path, npy)
    else:
        assert runfolder.motions_units(run, csv_path, npy) == expected
