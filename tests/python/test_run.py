"""run() and Run.write against smfreq-run: the same bytes, from the same code."""
import hashlib
import json
import os
import threading
import warnings

import numpy as np
import pytest

import smfreq
from conftest import KNET, RECORD, program

AMP_FORMAT = "spectrum"
WAVE_FORMAT = "waveform"

# Python keyword arguments and the smfreq-run options they stand for.
CASES = [
    (dict(), []),
    (
        dict(bandpass=(0.1, 0.2, 20, 25), output="vel", window=(5, 20)),
        ["--bandpass", "0.1,0.2,20,25", "--output", "vel", "--window", "5,20"],
    ),
    (
        dict(bandpass=[0.05, 0.1, 10, 12], output="disp", skip=2, flip=(1, 3)),
        ["--bandpass", "0.05,0.1,10,12", "--output", "disp", "--skip", "2", "--flip", "1,3"],
    ),
    (dict(output="diff", window=(30, 20)), ["--output", "diff", "--window", "30,20"]),
    (
        dict(bandpass=(0.1, 0.2, 20, 25), output="vel", pad="auto"),
        ["--bandpass", "0.1,0.2,20,25", "--output", "vel", "--pad", "auto"],
    ),
    (dict(output="disp", pad=12.5), ["--output", "disp", "--pad", "12.5"]),
    (
        dict(bandpass=(0.1, 20), filter="butterworth:2", output="vel", pad="auto"),
        ["--bandpass", "0.1,20", "--filter", "butterworth:2", "--output", "vel", "--pad", "auto"],
    ),
    (
        dict(bandpass="auto", snr_threshold=2, snr_band=(0.4, 4), output="vel"),
        ["--bandpass", "auto", "--snr-threshold", "2", "--snr-band", "0.4,4", "--output", "vel"],
    ),
    (dict(processing="auto", output="disp"), ["--processing", "auto", "--output", "disp"]),
    (
        dict(bandpass=(0.1, 0.2, 20, 25), processing="none", dead_channels=True),
        ["--bandpass", "0.1,0.2,20,25", "--processing", "none", "--dead-channels"],
    ),
]


def rendered(fmt, first, rows):
    """The lines the program's writer makes of a first column and three more."""
    return smfreq.render_rows(fmt, np.column_stack([first, *rows]))


def data_lines(path):
    return path.read_text().split("\n", 1)[1]


def without_timing(run_json):
    doc = json.loads(run_json.read_text())
    doc.pop("wall_s")
    return doc


@pytest.mark.parametrize("kwargs,options", CASES)
def test_run_gives_the_bytes_of_smfreq_run(kwargs, options, cli_run, tmp_path):
    cli = cli_run(RECORD, *options)
    run = smfreq.run(smfreq.read_record(RECORD), **kwargs)
    wave = run.settings["name"]

    # The full-precision values, rounded by the program's writer, are the files' lines.
    assert rendered(AMP_FORMAT, run.freq, run.amp) == data_lines(cli / "amp3.csv")
    assert rendered(WAVE_FORMAT, run.t, run.out) == data_lines(cli / wave)
    assert run.amp.shape == (3, run.nf // 2 + 1)

    run.write(str(tmp_path / "py"))
    for name in ("fort.99", "amp3.csv", wave):
        assert (tmp_path / "py" / name).read_bytes() == (cli / name).read_bytes(), name
    assert without_timing(tmp_path / "py" / "run.json") == without_timing(cli / "run.json")
    doc = json.loads((cli / "run.json").read_text())
    assert [p["value"] for p in run.peaks] == [p["value"] for p in doc["peaks"]]
    # The processing block and the status of run.json, and the band it applied.
    assert run.processing == doc.get("processing")
    assert run.status == doc["status"]
    assert run.settings["bandpass"] == doc["settings"]["bandpass"]


def test_rejected_record_says_so_and_can_be_kept():
    rec = smfreq.read_record(RECORD)
    acc = rec.acc.copy()
    acc[1] = 0.0  # the second horizontal recorded nothing
    dead = smfreq.Record.from_arrays(acc, rec.dt)
    with pytest.warns(UserWarning, match="flag dead_channel"):
        run = smfreq.run(dead, bandpass=(0.1, 0.2, 20, 25), dead_channels=True)
    assert run.status.startswith("rejected: dead_channel (comp2")
    flag = [q for q in run.quality if q["code"] == "dead_channel"]
    assert flag and flag[0]["reject"] is True
    assert all("reject" not in q for q in run.quality if q["code"] != "dead_channel")
    with pytest.warns(UserWarning):
        kept = smfreq.run(dead, bandpass=(0.1, 0.2, 20, 25), dead_channels=True, keep_rejected=True)
    assert kept.status == "done" and kept.quality == run.quality
    assert np.array_equal(kept.out, run.out)
    assert run.processing is None
    with pytest.raises(ValueError, match="--processing: 'sometimes' is not auto or none"):
        smfreq.run(rec, processing="sometimes")
    with pytest.raises(ValueError, match="need --bandpass auto"):
        smfreq.run(rec, bandpass=(0.1, 0.2, 20, 25), snr_threshold=2)


def test_an_import_runs_as_the_imported_record_does(cli_run, tmp_path):
    knet = tmp_path / "knet.csv"
    proc = program("smfreq-import", "-o", knet, *KNET)
    assert proc.returncode == 0, proc.stderr
    options = ["--bandpass", "0.1,0.2,20,25", "--output", "vel"]
    cli = cli_run(knet, *options)

    record = smfreq.import_files([str(p) for p in KNET])
    record.write(str(tmp_path / "py.csv"))
    assert (tmp_path / "py.csv").read_bytes() == knet.read_bytes()
    assert (tmp_path / "py.csv.json").read_bytes() == (tmp_path / "knet.csv.json").read_bytes()
    assert record.meta == json.loads((tmp_path / "knet.csv.json").read_text())
    assert record.names == ["NS", "EW", "UD"] and record.units == "gal"

    run = smfreq.run(record, bandpass=(0.1, 0.2, 20, 25), output="vel")
    assert rendered(AMP_FORMAT, run.freq, run.amp) == data_lines(cli / "amp3.csv")
    assert rendered(WAVE_FORMAT, run.t, run.out) == data_lines(cli / "vel.csv")
    run.write(str(tmp_path / "py"))
    for name in ("fort.99", "amp3.csv", "vel.csv"):
        assert (tmp_path / "py" / name).read_bytes() == (cli / name).read_bytes(), name
    # The record made here is written beside the files, and run.json names it.
    assert (tmp_path / "py" / "record.csv").read_bytes() == knet.read_bytes()
    doc = json.loads((tmp_path / "py" / "run.json").read_text())
    assert doc["record"]["path"].endswith("py/record.csv") and doc["import"]["format"] == "knet"


def test_record_arrays_are_the_records_values(tmp_path):
    rec = smfreq.read_record(RECORD)
    rows = np.loadtxt(RECORD, delimiter=",", skiprows=2)
    assert np.array_equal(rec.t, rows[:, 0])
    assert np.array_equal(rec.acc, rows[:, [13, 14, 16]].T)
    assert rec.dt == rows[1, 0] - rows[0, 0] and rec.meta is None and rec.path == str(RECORD)
    with pytest.raises(ValueError):
        rec.acc[0, 0] = 1.0  # read-only: a run always sees the values shown

    # The same values as arrays: the same run, bit for bit.
    again = smfreq.Record.from_arrays(rec.acc, rec.dt, names=["N", "E", "Z"], meta={"a": 1})
    assert again.names == ["N", "E", "Z"] and again.meta == {"a": 1}
    a = smfreq.run(rec, bandpass=(0.1, 0.2, 20, 25))
    b = smfreq.run(again, bandpass=(0.1, 0.2, 20, 25))
    assert np.array_equal(a.amp, b.amp) and np.array_equal(a.out, b.out)


def test_a_record_longer_than_the_console_programs_runs_whole():
    """300 000 samples: the transform of the next power of two, every sample given back."""
    n, dt = 300000, 0.01
    t = np.arange(n) * dt
    acc = np.vstack(
        [
            100 * np.sin(7.1 * t) * np.exp(-(((t - 1500) / 600) ** 2)),
            80 * np.cos(3.3 * t),
            30 * np.sin(11.7 * t),
        ]
    )
    r = smfreq.run(smfreq.Record.from_arrays(acc, dt))
    assert r.nf == 524288 and r.out.shape == (3, n) and r.amp.shape == (3, 524288 // 2 + 1)
    # There and back through the transform (with its ten-digit pi, not quite the inverse): the
    # record's samples, the last ones included.
    assert np.allclose(r.out, acc, rtol=0, atol=1e-6)
    # The spectrum is the record's padded with zeros, to what the ten-digit pi changes.
    want = np.abs(np.fft.rfft(acc, 524288)) * dt
    assert np.allclose(r.amp, want, rtol=0, atol=1e-6 * want.max())


def _rewritten(path):
    path.write_text(RECORD.read_text().replace(",", " ", 50))


def _in_place_same_size_and_time(path):
    """One digit of a value changed in place: the same inode, size and modification time."""
    st = os.stat(path)
    text = path.read_bytes()
    at = text.index(b"\n", text.index(b"\n") + 1) + 1  # the first data row
    digit = next(i for i in range(at, len(text)) if text[i : i + 1] in b"123456789")
    with open(path, "r+b") as f:
        f.seek(digit)
        f.write(b"9" if text[digit : digit + 1] != b"9" else b"8")
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    after = os.stat(path)
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (
        st.st_ino,
        st.st_size,
        st.st_mtime_ns,
    )


@pytest.mark.parametrize("change", [_rewritten, _in_place_same_size_and_time])
def test_a_record_changed_after_reading_is_not_run_as_it(tmp_path, change):
    """A run reads the record's file again: a changed file would give other values, also when
    it was written in place keeping its size and time."""
    path = tmp_path / "rec.csv"
    path.write_bytes(RECORD.read_bytes())
    record = smfreq.read_record(path)
    run = smfreq.run(record)
    change(path)
    for call in (
        lambda: run.write(tmp_path / "out"),
        lambda: smfreq.run(record),
        lambda: smfreq.measures(run),
    ):
        with pytest.raises(ValueError, match="has changed since it was read"):
            call()
    assert not (tmp_path / "out").exists()


def test_a_record_written_names_the_digest_of_the_bytes_read(tmp_path):
    """Record.write names its source by the digest of the bytes its values came from, also when
    another file has been renamed over the source since."""
    path = tmp_path / "rec.csv"
    read_bytes = RECORD.read_bytes()
    path.write_bytes(read_bytes)
    record = smfreq.read_record(path)
    other = tmp_path / "other.csv"
    _rewritten(other)
    os.replace(other, path)
    record.write(tmp_path / "copy.csv")
    meta = json.loads((tmp_path / "copy.csv.json").read_text())
    assert [s["sha256"] for s in meta["sources"]] == [hashlib.sha256(read_bytes).hexdigest()]


def test_runs_in_threads_give_the_same_values():
    rec = smfreq.read_record(RECORD)
    expected = smfreq.run(rec, output="vel").out
    results = [None] * 4

    def work(i):
        results[i] = smfreq.run(rec, output="vel").out

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, expected) for r in results)


def test_the_gil_is_released_while_a_call_computes():
    """Another thread runs Python code while the call works (it could not if the GIL were held);
    the speed of two threads is bench/python-threads' figure."""
    acc = np.random.default_rng(7).standard_normal((3, 16384))
    rec = smfreq.Record.from_arrays(acc, 0.01)
    calls = [
        lambda: smfreq.response_spectrum(acc, 0.01, np.logspace(-2, 1, 100)),
        lambda: smfreq.measures(rec, periods="log:0.01,10,50"),
    ]
    for call in calls:
        best = 0
        for _ in range(5):
            worker = threading.Thread(target=call)
            steps = 0
            worker.start()
            while worker.is_alive():
                steps += 1
            worker.join()
            best = max(best, steps)
        assert best > 0


@pytest.mark.parametrize(
    "kwargs,options",
    [
        (dict(), []),
        (dict(bandpass=(0.1, 0.2, 40, 60)), ["--bandpass", "0.1,0.2,40,60"]),
        (dict(output="disp"), ["--output", "disp"]),
        (
            dict(bandpass=(0, 0, 20, 25), output="vel", window=(35, 10)),
            ["--bandpass", "0,0,20,25", "--output", "vel", "--window", "35,10"],
        ),
        (dict(pad=0.5), ["--pad", "0.5"]),
        (
            dict(bandpass=(0.001, 0.002, 20, 25), pad="auto"),
            ["--bandpass", "0.001,0.002,20,25", "--pad", "auto"],
        ),
    ],
)
def test_warnings_are_smfreq_runs(kwargs, options, tmp_path):
    proc = program("smfreq-run", RECORD, "-o", tmp_path / "o", "-q", *options)
    assert proc.returncode == 0, proc.stderr
    # Warnings as they come, flags ("flag CODE: WORDS") once the run is done; the same lines.
    said = [line[len("smfreq-run: ") :] for line in proc.stderr.splitlines()]
    said = [line[len("warning: ") :] if line.startswith("warning: ") else line for line in said]
    with pytest.warns(UserWarning) as caught:
        smfreq.run(smfreq.read_record(RECORD), **kwargs)
    assert sorted(str(w.message) for w in caught) == sorted(said) and said


@pytest.mark.parametrize(
    "kwargs,options",
    [
        (dict(), []),
        (dict(output="disp"), ["--output", "disp"]),
        (dict(pad=30), ["--pad", "30"]),
    ],
)
def test_quality_is_run_jsons(kwargs, options, cli_run):
    """Every flag smfreq-run gives is in the result as run.json holds it, and was a warning."""
    cli = cli_run(RECORD, *options)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run = smfreq.run(smfreq.read_record(RECORD), **kwargs)
    expected = json.loads((cli / "run.json").read_text())["quality"]
    assert run.quality == expected
    said = {str(w.message) for w in caught}
    assert {f"flag {f['code']}: {f['words']}" for f in expected} <= said
