"""smfreq-batch over a batch folder made without running (finished_batch.py). --gather: the same
summary.csv and flatfile.csv bytes whether the rows come from the rows batch.json keeps or from
the records' files, and a kept row is taken only while the files it was made of are unchanged.
--resume: a record is done while the stamps of its inputs and products are those batch.json
keeps, and runs again when one of them changes."""

import json
import os
import subprocess
import sys

import pytest

from conftest import tool

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "gather-fixture")
# The records finished_batch.py makes: done, failed, without a result, skipped, without rotd.csv.
COUNT = 24


def make(out, *options):
    subprocess.run(
        [
            sys.executable,
            os.path.join(HERE, "finished_batch.py"),
            *options,
            os.path.join(FIXTURE, "template"),
            str(out),
            str(COUNT),
        ],
        check=True,
    )


def gather(programs, out):
    status, stdout, stderr = tool(programs, "smfreq-batch", "--gather", "-o", out)
    assert status == 1, stderr  # some records failed
    return stdout


def expected(name):
    with open(os.path.join(FIXTURE, "expected", name), "rb") as f:
        return f.read()


def written(out, name):
    with open(os.path.join(out, name), "rb") as f:
        return f.read()


@pytest.mark.parametrize("options", [[], ["--no-row"]], ids=["kept-rows", "files"])
def test_gather_writes_the_bytes_of_the_records_files(programs, work, options):
    make(work / "out", *options)
    stdout = gather(programs, work / "out")
    for name in ("summary.csv", "flatfile.csv"):
        assert written(work / "out", name) == expected(name), name
    lines = stdout.splitlines()
    assert lines[-1].startswith(
        "smfreq-batch: 18 of 24 records done (2 from an earlier run), 6 failed"
    )
    assert lines[:2] == [
        "FAILED  rec000003: smfreq-run: the record holds no samples",
        "FAILED  rec000005: no result: the record's run did not finish",
    ]
    # The spool of the flatfile's rows is gone; nothing else is left beside the batch's files.
    assert sorted(os.listdir(work / "out" / ".batch")) == (
        ["layouts", "lock", "plan.json"] if not options else ["lock", "plan.json"]
    )


def test_a_kept_row_is_taken_only_while_its_files_are_unchanged(programs, work):
    out = work / "out"
    make(out)
    note_path = out / "rec000001" / "batch.json"
    note = json.loads(note_path.read_text())
    assert note["row"]["files"][0][0] == "run.json"
    # A kept row is what the gather writes (here one altered by hand, to tell it from the files).
    note["row"]["summary"]["peak1"] = "12345"
    note["row"]["values"][0] = "67890"
    note_path.write_text(json.dumps(note))
    gather(programs, out)
    summary = written(out, "summary.csv").decode()
    flat = written(out, "flatfile.csv").decode()
    assert "rec000001,done,1001,0.01,12345," in summary
    assert [line for line in flat.splitlines() if line.startswith("rec000001,")][0].count(
        ",67890,"
    ) == 1
    # Each file it was made of, touched or replaced, sends the gather back to the files.
    for name in ("run.json", "measures.csv", "rotd.csv"):
        path = out / "rec000001" / name
        path.write_bytes(path.read_bytes())
        os.utime(path, ns=(1, 1))
        gather(programs, out)
        assert written(out, "summary.csv") == expected("summary.csv"), name
        assert written(out, "flatfile.csv") == expected("flatfile.csv"), name
        note_path.write_text(json.dumps(note))  # the altered row again, with the old stamps
    # A later failed run in the folder: the kept row gives way to run-failed.json.
    (out / "rec000000" / "run-failed.json").write_text('{"error": "killed by hand"}')
    gather(programs, out)
    assert "rec000000,failed,,,,,,,,,,killed by hand\n" in written(out, "summary.csv").decode()
    # A kept row whose layout file is gone or is not one: the files again.
    (out / "rec000000" / "run-failed.json").unlink()
    for layout in os.listdir(out / ".batch" / "layouts"):
        (out / ".batch" / "layouts" / layout).write_text("[1, 2]")
    gather(programs, out)
    assert written(out, "summary.csv") == expected("summary.csv")
    assert written(out, "flatfile.csv") == expected("flatfile.csv")


def resume(programs, out):
    """--resume over the made batch: {name: why it runs again} and the summary's last line."""
    status, stdout, stderr = tool(
        programs,
        "smfreq-batch",
        "-x",
        programs["smfreq-run"],
        "--resume",
        "-o",
        out,
        "--measures",
        f"{out}.inputs/*.v2",
    )
    assert status == 1, stderr  # the records that run again fail: their inputs are empty
    again = {}
    for line in stderr.splitlines():
        name, _, why = line.removeprefix("smfreq-batch: ").partition(": running it again: ")
        if why:
            again[name] = why
    return again, stdout.splitlines()[-1]


def test_resume_decides_by_the_stamps_batch_json_keeps(programs, work):
    out = work / "out"
    make(out)
    again, last = resume(programs, out)
    # The failed records run again (those without a batch.json silently); the others are done.
    assert again == {f"rec{k:06d}": "its last attempt did not finish" for k in (3, 10, 17)}
    assert "18 of 24 records done (18 from an earlier run), 6 failed" in last
    # run.json is never read: one that is no JSON at all, with its stamp kept, is still done.
    run_json = out / "rec000000" / "run.json"
    st = run_json.stat()
    run_json.write_text("x" * st.st_size)
    os.utime(run_json, ns=(st.st_atime_ns, st.st_mtime_ns))
    note = json.loads((out / "rec000000" / "batch.json").read_text())
    note["run_json"] = note["products"][0][1] = [st.st_mtime_ns, st.st_size, st.st_ino]
    (out / "rec000000" / "batch.json").write_text(json.dumps(note))
    # A product touched or gone, an input changed, another run.json: that record runs again.
    os.utime(out / "rec000001" / "acc.csv", ns=(1, 1))
    (out / "rec000002" / "fort.99").unlink()
    (work / "out.inputs" / "rec000004.v2").write_text("1")
    (out / "rec000006" / "run.json").write_bytes((out / "rec000006" / "run.json").read_bytes())
    again, _ = resume(programs, out)
    assert {k: v for k, v in again.items() if v != "its last attempt did not finish"} == {
        "rec000001": "its file acc.csv changed since its run",
        "rec000002": "its file fort.99 is missing",
        "rec000004": "its input files changed or are others",
        "rec000006": "its run.json is not the one its run wrote",
    }


def test_resume_reads_run_json_for_a_batch_json_without_stamps(programs, work):
    # A batch.json of an earlier version keeps no products' stamps: run.json says what they are.
    out = work / "out"
    make(out, "--no-row")
    (out / "rec000001" / "acc.csv").unlink()
    os.utime(out / "rec000002" / "fort.99", ns=(1, 1))
    again, last = resume(programs, out)
    assert again["rec000001"] == "its file acc.csv is missing"
    assert "rec000002" not in again  # only that each file is there
    assert "17 of 24 records done (17 from an earlier run), 7 failed" in last
