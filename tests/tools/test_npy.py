"""motions.npy: the run's table of motions as doubles. numpy loads it and finds motions.csv's
numbers bit for bit; the page's own reader takes exactly the header the run writes and refuses
anything else in one line naming the file, never running what a header says; the page drawn
from it is the page drawn from motions.csv."""

import json
import math
import os
import shutil
import struct
import subprocess

import pytest

from smfreq_tools import npy, page, runfolder, view

HEADER = "{'descr': '<f8', 'fortran_order': False, 'shape': (%d, 10), }"


def npy_bytes(rows, values=None, header=None):
    """A .npy file as the run writes it (header padded to 64 bytes), or with another header."""
    text = (header if header is not None else HEADER % rows).encode("latin-1")
    pad = -(10 + len(text) + 1) % 64
    text += b" " * pad + b"\n"
    values = values if values is not None else [float(k) for k in range(rows * 10)]
    return (
        b"\x93NUMPY\x01\x00"
        + struct.pack("<H", len(text))
        + text
        + struct.pack(f"<{len(values)}d", *values)
    )


def csv_table(path):
    """The rows of motions.csv as floats, an empty field None."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[1:-1]
    return [[float(v) if v else None for v in line.split(",")] for line in lines]


@pytest.fixture(scope="module")
def runs(programs, tmp_path_factory):
    """Two runs with --measures: a windowed one, and one whose record lacks comp2."""
    top = tmp_path_factory.mktemp("npy")
    rec = top / "rec.csv"
    subprocess.run(
        [programs["mkrecord"], "-n", "1500", "-d", "0.01", "-s", "comma", "-r", "3", "-o", rec],
        check=True,
    )
    args = ["--bandpass", "0.1,0.2,20,25", "--output", "vel", "--measures", "--motions", "-q"]
    subprocess.run(
        [programs["smfreq-run"], rec, "-o", top / "win", "--window", "2,9", *args],
        check=True,
        capture_output=True,
    )
    shutil.copy(rec, top / "gap.csv")
    (top / "gap.csv.json").write_text(
        '{"units": "gal", "components": [{"name": "N", "missing": false}, '
        '{"name": "EW", "missing": true}, {"name": "UD", "missing": false}]}'
    )
    subprocess.run(
        [programs["smfreq-run"], top / "gap.csv", "-o", top / "gap", *args],
        check=True,
        capture_output=True,
    )
    return top


@pytest.mark.parametrize("name", ["win", "gap"])
def test_numpy_loads_the_table_of_motions_csv(runs, name):
    numpy = pytest.importorskip("numpy")
    folder = runs / name
    table = numpy.load(folder / "motions.npy")
    rows = csv_table(folder / "motions.csv")
    assert table.dtype == numpy.dtype("<f8") and table.shape == (len(rows), 10)
    for got, want in zip(table.tolist(), rows):
        for g, w in zip(got, want):
            if w is None:
                assert math.isnan(g)  # a missing component's field
            else:
                assert struct.pack("<d", g) == struct.pack("<d", w)
    assert sum(w is None for r in rows for w in r) == (3 * len(rows) if name == "gap" else 0)
    # The page's reader gives the very same doubles.
    n, values = npy.read_table(str(folder / "motions.npy"), 10)
    assert n == len(rows) and values.tobytes() == table.astype("=f8").tobytes()


def test_reads_what_numpy_writes(work):
    numpy = pytest.importorskip("numpy")
    a = numpy.arange(30, dtype="<f8").reshape(3, 10) / 7
    numpy.save(work / "a.npy", a)
    rows, values = npy.read_table(str(work / "a.npy"), 10)
    assert rows == 3 and list(values) == a.ravel().tolist()
    # Other layouts numpy may write are refused.
    for other in (
        a.astype(">f8"),
        a.astype("<f4"),
        numpy.asfortranarray(a[:, :5].repeat(2, 1)),
        a.ravel(),
        a.reshape(3, 10, 1),
    ):
        numpy.save(work / "b.npy", other)
        with pytest.raises(runfolder.Failure, match="b.npy: header"):
            npy.read_table(str(work / "b.npy"), 10)


GOOD = npy_bytes(3)


@pytest.mark.parametrize(
    "data, error",
    [
        (GOOD[:-1], "367 bytes, expected 368 (3 rows of 10 doubles after a header of 128 bytes)"),
        (GOOD[:128], "128 bytes, expected 368"),
        (GOOD + b"\0" * 8, "376 bytes, expected 368"),
        (GOOD[:5], "not a .npy file of version 1.0"),
        (b"", "not a .npy file"),
        (GOOD[:6] + b"\x02\x00" + GOOD[8:], "not a .npy file of version 1.0"),
        (npy_bytes(3, header=HEADER.replace("<f8", ">f8") % 3), "header"),
        (npy_bytes(3, header=HEADER.replace("<f8", "<f4") % 3), "header"),
        (npy_bytes(3, header=HEADER.replace("False", "True") % 3), "header"),
        (
            npy_bytes(
                3,
                header="{'descr': '<f8', 'fortran_order': False, 'shape': (3, 9), }",
                values=[0.0] * 27,
            ),
            "header",
        ),
        (
            npy_bytes(3, header="{'descr': '<f8', 'fortran_order': False, 'shape': (30,), }"),
            "header",
        ),
        (
            npy_bytes(3, header="{'descr': '<f8', 'fortran_order': False, 'shape': (3, 10, 1), }"),
            "header",
        ),
        (
            npy_bytes(3, header="{'descr': '<f8', 'fortran_order': False, 'shape': (03, 10), }"),
            "header",
        ),
        (
            npy_bytes(3, header="{'fortran_order': False, 'descr': '<f8', 'shape': (3, 10), }"),
            "header",
        ),
        # The header's length field pointing elsewhere than the end of the padding.
        (GOOD[:8] + struct.pack("<H", 117) + GOOD[10:], "header"),
        (GOOD[:8] + struct.pack("<H", 60000) + GOOD[10:], "header"),
    ],
)
def test_refuses_what_the_run_does_not_write(work, data, error):
    (work / "motions.npy").write_bytes(data)
    with pytest.raises(runfolder.Failure) as e:
        npy.read_table(str(work / "motions.npy"), 10)
    said = str(e.value)
    assert said.startswith(str(work / "motions.npy") + ": ") and error in said
    assert "\n" not in said


@pytest.mark.parametrize(
    "header",
    [
        "{'descr': __import__('os').system('touch pwned') or '<f8', 'fortran_order': False, "
        "'shape': (3, 10), }",
        "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 10), '__import__(\"os\").system"
        '("touch pwned")\': 1, }',
        "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 10), }\n__import__('os').system("
        "'touch pwned')",
    ],
    ids=["call-in-descr", "extra-key", "code-after-newline"],
)
def test_a_hostile_header_runs_nothing(work, header):
    (work / "motions.npy").write_bytes(npy_bytes(3, header=header))
    with pytest.raises(runfolder.Failure) as e:
        npy.read_table(str(work / "motions.npy"), 10)
    assert not os.path.exists(work / "pwned")
    assert "\n" not in str(e.value)  # the header's line ends shown, not obeyed


def test_page_reads_npy_and_falls_back_to_csv(runs, tmp_path):
    # The same numbers either way: the page drawn from motions.npy is the page drawn from
    # motions.csv alone.
    pages = {}
    for name, keep in (("with", True), ("without", False)):
        folder = tmp_path / name
        shutil.copytree(runs / "win", folder)
        if not keep:
            os.remove(folder / "motions.npy")
        page.report(str(folder))
        pages[name] = (folder / "report.svg").read_text()
    assert "acceleration" in pages["with"] and pages["with"] == pages["without"]
    # The page does read the .npy when it is there: a cut one is refused, the page kept.
    folder = tmp_path / "with"
    data = (folder / "motions.npy").read_bytes()
    (folder / "motions.npy").write_bytes(data[:-8])
    with pytest.raises(runfolder.Failure, match=r"motions\.npy: \d+ bytes, expected"):
        page.report(str(folder))
    assert (folder / "report.svg").read_text() == pages["with"]
    # From the .npy, the motions and units are those of motions.csv.
    t, m, units = runfolder.read_motions(str(runs / "win" / "motions.csv"))
    t2, m2, units2 = runfolder.read_motions_npy(
        str(runs / "win" / "motions.npy"),
        runfolder.read_motions_units(str(runs / "win" / "motions.csv")),
    )
    assert (t, m, units) == (t2, m2, units2) and units == ["gal", "cm/s", "cm"]


@pytest.mark.parametrize("n, window", [(1500, None), (2001, None), (13801, None), (13801, "20,60")])
def test_the_runs_envelope_is_the_pages_own_thinning(programs, tmp_path, monkeypatch, n, window):
    """smfreq-run --motions-envelope thins the motions as the page does: the record's data the
    page makes from motions-envelope.npy is what it makes from motions.npy thinned in Python,
    byte for byte (a short column kept whole, stretches with a shorter last one, a window's
    times, a missing component's gap)."""
    rec = tmp_path / "rec.csv"
    subprocess.run(
        [programs["mkrecord"], "-n", str(n), "-d", "0.01", "-s", "comma", "-r", "5", "-o", rec],
        check=True,
    )
    (tmp_path / "rec.csv.json").write_text(
        '{"units": "gal", "components": [{"name": "N", "missing": false}, '
        '{"name": "EW", "missing": true}, {"name": "UD", "missing": false}]}'
    )
    args = ["--bandpass", "0.1,0.2,20,25", "--measures", "--motions-npy", "--motions-envelope"]
    subprocess.run(
        [programs["smfreq-run"], rec, "-o", tmp_path / "env", "-q", *args]
        + (["--window", window] if window else []),
        check=True,
        capture_output=True,
    )
    shutil.copytree(tmp_path / "env", tmp_path / "plain")
    doc = json.loads((tmp_path / "plain" / "run.json").read_text())
    envelope = doc.pop("motions_envelope")
    assert doc["files"].pop("motions_envelope") == "motions-envelope.npy"
    assert envelope["stretches"] == view.WAVE_BUCKETS
    (tmp_path / "plain" / "run.json").write_text(json.dumps(doc))
    plain = view.script_json(view.record_data(str(tmp_path / "plain"), "r")[1])

    def no_thinning(*_):
        raise AssertionError("the page thinned what the run had thinned")

    monkeypatch.setattr(view, "thin", no_thinning)
    assert view.script_json(view.record_data(str(tmp_path / "env"), "r")[1]) == plain
