"""smfreq-batch --review: the reader of a person's review file against hostile rows, and the
decisions applied end to end (a rejected record not run, corners and accept run again, and only
the records whose decision changed run again under --resume)."""

import csv
import json
import os

import pytest

from conftest import tool
from smfreq_tools import review

NAMES = {"site1", "site2", "=cmd"}
HEADER = "name,status,reason,decision,note\n"


def read(tmp_path, text, names=NAMES):
    path = tmp_path / "review.csv"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return review.read_review(str(path), names)


@pytest.mark.parametrize(
    "cell, decision",
    [
        ("", ""),
        (" Accept ", "accept"),
        ("REJECT", "reject"),
        ('"corners:0.1,25"', "corners:0.1,25.0"),
        ('"corners: .05 , 1e1"', "corners:0.05,10.0"),
        ('"corners:0,0.1,20,25"', "corners:0.0,0.1,20.0,25.0"),
    ],
)
def test_decisions_read_in_their_one_spelling(tmp_path, cell, decision):
    rows = read(tmp_path, HEADER + f"site1,done,,{cell},a note\n")
    assert rows["site1"]["decision"] == decision
    assert rows["site1"]["note"] == "a note"


def test_names_written_for_spreadsheets_read_back(tmp_path):
    # review.csv writes '=cmd for the name =cmd; a byte-order mark from a spreadsheet is no text;
    # control characters of a note (it becomes part of a status) are replaced.
    text = "\ufeff" + HEADER + "'=cmd,done,,reject,'=1+1\n\nsite2,done,,,a\0b\x1b[2J\n"
    rows = read(tmp_path, text)
    assert rows["=cmd"] == {"decision": "reject", "text": "reject", "note": "=1+1"}
    assert rows["site2"]["decision"] == ""
    assert rows["site2"]["note"] == "a\ufffdb\ufffd[2J"


@pytest.mark.parametrize(
    "text, line, words",
    [
        (HEADER + 'site1,done,,=HYPERLINK("http://x"),\n', 2, "is none of accept"),
        (HEADER + "site1,done,,keep,\n", 2, "'keep' is none of"),
        (HEADER + 'site1,done,,"corners:nan,5",\n', 2, "'nan' is not a frequency"),
        (HEADER + 'site1,done,,"corners:0.1,1e999",\n', 2, "'1e999' Hz is out of range"),
        (HEADER + 'site1,done,,"corners:0.1,1e9",\n', 2, "out of range"),
        (HEADER + 'site1,done,,"corners:-1,5",\n', 2, "'-1' is not a frequency"),
        (HEADER + 'site1,done,,"corners:5,1",\n', 2, "FC_HP must be below FC_LP"),
        (HEADER + 'site1,done,,"corners:0,0",\n', 2, "FC_HP must be below FC_LP"),
        (HEADER + 'site1,done,,"corners:1,2,3",\n', 2, "is not two corners"),
        (HEADER + 'site1,done,,"corners:0.1,0.2,30,25",\n', 2, "FL1 <= FL2 < FH1 <= FH2"),
        (HEADER + 'site1,done,,"corners:0x1,5",\n', 2, "'0x1' is not a frequency"),
        (HEADER + 'site1,done,,"corners:' + "1," * 50000 + '",\n', 2, "is not two corners"),
        (HEADER + 'site1,done,,"corners:1,' + "9" * 50000 + '",\n', 2, "Hz is out of range"),
        (HEADER + 'site1,done,,"' + "=A1" * 30000 + '",\n', 2, "is none of accept"),
        (HEADER + '"' + "n" * 50000 + '",done,,accept,\n', 2, "is no record"),
        (HEADER + "site1,done,,accept,\nnobody,done,,accept,\n", 3, "'nobody' is no record"),
        (HEADER + "site1,done,,accept,\nsite1,done,,reject,\n", 3, "has a row above"),
        (HEADER + "site1,done,,reject,too,many\n", 2, "6 cells where the first line names 5"),
        (HEADER + "site1,done,,reject," + "x" * 1001 + "\n", 2, "a note of 1001 characters"),
        (HEADER + 'site1,done,,reject,"' + "x" * 200000 + '"\n', 2, "field larger"),
        (HEADER.encode() + b"site1,done,,reject,caf\xe9\n", 2, "not UTF-8 text"),
        ("name,status\nsite1,done\n", 1, "no 'name' and 'decision' columns"),
        ("", 1, "no 'name' and 'decision' columns"),
    ],
)
def test_hostile_rows_refused_with_file_and_line(tmp_path, text, line, words):
    with pytest.raises(review.ReviewError) as e:
        read(tmp_path, text)
    message = str(e.value)
    assert message.startswith(f"{tmp_path / 'review.csv'} line {line}")
    assert words in message
    assert "\n" not in message and len(message) < 400


def test_file_too_large_refused_before_read(tmp_path):
    path = tmp_path / "review.csv"
    with open(path, "wb") as f:
        f.write(HEADER.encode())
        f.truncate(review.SIZE_LIMIT + 1)
    with pytest.raises(review.ReviewError, match="larger than 64 MiB"):
        review.read_review(str(path), NAMES)


def test_files_that_are_no_regular_file_refused_at_once(tmp_path):
    """A FIFO (whose open would wait for a writer) and a folder: one line, nothing read."""
    fifo = tmp_path / "fifo.csv"
    os.mkfifo(fifo)
    for path in (fifo, tmp_path):
        with pytest.raises(review.ReviewError, match="not a regular file"):
            review.read_review(str(path), NAMES)


@pytest.mark.parametrize(
    "args, decision, dt, want",
    [
        # The trapezoid that --bandpass auto builds from a pair, its top at most Nyquist.
        (["--bandpass", "auto"], "corners:0.2,20.0", 0.01, "0.1,0.2,20.0,25.0"),
        (["--bandpass", "auto"], "corners:0.2,20.0", 0.025, "0.1,0.2,20.0,20.0"),
        (["--bandpass", "auto", "--filter", "butterworth:2"], "corners:0.2,20.0", 0.01, "0.2,20.0"),
        (["--processing", "auto"], "corners:0.2,20.0", 0.01, "0.2,20.0"),
        (["--bandpass", "auto"], "corners:0.0,0.1,20.0,25.0", 0.01, "0.0,0.1,20.0,25.0"),
    ],
)
def test_corners_keep_the_runs_filter(tmp_path, args, decision, dt, want):
    (tmp_path / "run.json").write_text(json.dumps({"status": "done", "dt": dt}))
    entry = {"decision": decision, "text": decision, "note": ""}
    resolved = review.resolve(entry, args, str(tmp_path), None)
    assert resolved["bandpass"] == want
    run_args = review.review_args([*args, "--snr-threshold", "2", "--output", "vel"], resolved)
    others = args[2:] if args[:2] == ["--bandpass", "auto"] else args
    assert run_args == [*others, "--output", "vel", "--bandpass", want]


def rows_of(path):
    with open(path, encoding="utf-8", newline="") as f:
        return {r["name"]: r for r in csv.DictReader(f)}


def write_decisions(path, decisions):
    rows = rows_of(path)
    for name, (decision, note) in decisions.items():
        rows[name].update(decision=decision, note=note)
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(next(iter(rows.values()))))
        w.writeheader()
        w.writerows(rows.values())


def test_decisions_applied_and_only_changes_run_again(programs, work):
    records = []
    for seed in (1, 2, 3):
        path = work / f"site{seed}.csv"
        tool_args = [programs["mkrecord"], "-n", "3000", "-r", str(seed), "-o", str(path)]
        assert os.spawnv(os.P_WAIT, tool_args[0], tool_args) == 0
        records.append(str(path))
    # site3: its EW channel (the 14th value after the time) recorded nothing, so --dead-channels
    # rejects it (no horizontal pair).
    lines = (work / "site3.csv").read_text().splitlines(keepends=True)
    for k in range(2, len(lines)):
        cells = lines[k].split(",")
        cells[14] = "0"
        lines[k] = ",".join(cells)
    (work / "site3.csv").write_text("".join(lines))
    base = ["-x", programs["smfreq-run"], "-j", "2", "-o", "out", "--bandpass", "auto"]
    base += ["--dead-channels"]

    def batch(*more):
        status, out, err = tool(programs, "smfreq-batch", *base, *more, *records)
        assert status == 0, err
        return err

    batch()
    first = {n: json.load(open(f"out/{n}/run.json")) for n in ("site1", "site2", "site3")}
    assert first["site3"]["status"].startswith("rejected: dead_channel (")
    assert rows_of("out/review.csv")["site3"]["reason"] == first["site3"]["status"]
    stamps = {n: os.stat(f"out/{n}/run.json").st_mtime_ns for n in first}
    write_decisions(
        "out/review.csv",
        {
            "site1": ("reject", "no arrival"),
            "site2": ("corners:0.2,20", ""),
            "site3": ("Accept", "EW dead, NS fine"),
        },
    )
    err = batch("--resume", "--review", "out/review.csv")
    summary = rows_of("out/summary.csv")
    assert summary["site1"]["status"] == "rejected"
    assert summary["site1"]["error"] == "review (no arrival)"
    assert os.stat("out/site1/run.json").st_mtime_ns == stamps["site1"]  # not run
    site3 = json.load(open("out/site3/run.json"))
    assert (site3["status"], site3["settings"]["keep_rejected"]) == ("done", True)
    assert summary["site3"]["status"] == "done"
    site2 = json.load(open("out/site2/run.json"))
    assert site2["settings"]["bandpass"] == [0.1, 0.2, 20.0, 25.0]
    assert "bandpass_auto" not in site2["settings"]
    assert json.load(open("out/site2/batch.json"))["review"] == "corners:0.2,20.0"
    assert "site2: running it again: its review decision changed" in err
    kept = rows_of("out/review.csv")
    assert (kept["site1"]["decision"], kept["site1"]["note"]) == ("reject", "no arrival")
    assert kept["site1"]["reason"] == "rejected: review (no arrival)"
    assert kept["site2"]["decision"] == "corners:0.2,20"
    assert kept["site3"]["reason"] == "dead_channel; short_noise"

    # The same decisions again: nothing runs; without --review the decisions applied stay.
    stamps = {n: os.stat(f"out/{n}/run.json").st_mtime_ns for n in first}
    for more in (["--review", "out/review.csv"], []):
        batch("--resume", *more)
        assert {n: os.stat(f"out/{n}/run.json").st_mtime_ns for n in first} == stamps
        summary = rows_of("out/summary.csv")
        assert summary["site1"]["status"] == "rejected"
        assert summary["site2"]["status"] == summary["site3"]["status"] == "skipped"

    # An edit not applied yet (no --review) stays in review.csv and changes nothing.
    write_decisions("out/review.csv", {"site2": ("reject", "pending")})
    batch("--resume")
    assert rows_of("out/summary.csv")["site2"]["status"] == "skipped"
    assert rows_of("out/review.csv")["site2"]["decision"] == "reject"

    # site2's decision taken back: it runs with its SNR's corners again; site1 is back as done
    # from its earlier files, not run.
    write_decisions("out/review.csv", {"site1": ("", ""), "site2": ("", "")})
    batch("--resume", "--review", "out/review.csv")
    assert json.load(open("out/site2/run.json"))["settings"]["bandpass"] == (
        first["site2"]["settings"]["bandpass"]
    )
    assert os.stat("out/site1/run.json").st_mtime_ns == stamps["site1"]
    assert rows_of("out/summary.csv")["site1"]["status"] in ("done", "skipped")


def test_bad_review_file_runs_nothing(programs, work):
    path = work / "site1.csv"
    args = [programs["mkrecord"], "-n", "3000", "-r", "1", "-o", str(path)]
    assert os.spawnv(os.P_WAIT, args[0], args) == 0
    (work / "mine.csv").write_text(HEADER + "site9,done,,reject,\n")
    base = ["-x", programs["smfreq-run"], "-o", "out", "--bandpass", "auto", str(path)]
    status, _, err = tool(programs, "smfreq-batch", "--review", "mine.csv", *base)
    assert status == 1
    assert err.strip().splitlines() == [
        "smfreq-batch: mine.csv line 2: 'site9' is no record of this batch"
    ]
    assert not os.path.exists("out/site1")
    status, _, err = tool(programs, "smfreq-batch", "--review", "none.csv", *base)
    assert status == 2 and "--review none.csv: no such file" in err
