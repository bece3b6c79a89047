"""Bad input raises ValueError with the line the programs print, and never ends the interpreter."""
import numpy as np
import pytest

import smfreq
from conftest import KNET, RECORD, message, program

# Python keyword arguments of run() and the same options of smfreq-run.
RUN_CASES = [
    (dict(bandpass=(0.2, 0.1, 20, 25)), ["--bandpass", "0.2,0.1,20,25"]),
    (dict(bandpass=(0.1, float("nan"), 20, 25)), ["--bandpass", "0.1,nan,20,25"]),
    (dict(bandpass=(0.1, 0.2, 20)), ["--bandpass", "0.1,0.2,20"]),
    (dict(output="speed"), ["--output", "speed"]),
    (dict(skip=-1), ["--skip", "-1"]),
    (dict(flip=(4,)), ["--flip", "4"]),
    (dict(window=(100, 5)), ["--window", "100,5"]),  # found once the record is read
    (dict(window=(5, -1)), ["--window", "5,-1"]),
]


@pytest.mark.parametrize("kwargs,options", RUN_CASES)
def test_run_options(kwargs, options, tmp_path):
    proc = program("smfreq-run", RECORD, "-o", tmp_path / "o", *options)
    assert proc.returncode == 2
    with pytest.raises(ValueError) as e:
        smfreq.run(smfreq.read_record(RECORD), **kwargs)
    assert str(e.value) == message(proc, "smfreq-run")


MEASURES_CASES = [
    (dict(periods=[0.1, -1]), ["--periods", "0.1,-1"]),
    (dict(damping=[1.0]), ["--damping", "1"]),
    (dict(rotd=[101]), ["--rotd", "101"]),
    (dict(rotd_step=7), ["--rotd-step", "7"]),
    (dict(ko_b=0), ["--ko-b", "0"]),
    (dict(oscillator_steps="every"), ["--oscillator-steps", "every"]),
    (dict(bandpas=(0.1, 0.2, 20, 25)), ["--bandpas", "0.1,0.2,20,25"]),  # near miss named
    (dict(periods="log:1e-6,1e3,100000"), ["--periods", "log:1e-6,1e3,100000"]),  # too much work
]


@pytest.mark.parametrize("kwargs,options", MEASURES_CASES)
def test_measures_options(kwargs, options, tmp_path):
    proc = program("smfreq-run", RECORD, "-o", tmp_path / "o", "--measures", *options)
    assert proc.returncode == 2
    with pytest.raises(ValueError) as e:
        smfreq.measures(smfreq.read_record(RECORD), **kwargs)
    assert str(e.value) == message(proc, "smfreq-run")


def bad_record(tmp_path, row, value):
    """The example record with one channel value replaced."""
    lines = RECORD.read_text().splitlines(keepends=True)
    fields = lines[row + 1].split(",")
    fields[13] = value
    lines[row + 1] = ",".join(fields)
    path = tmp_path / "bad.csv"
    path.write_text("".join(lines[:50]))
    return path


@pytest.mark.parametrize(
    "make",
    [
        lambda d: d / "missing.csv",
        lambda d: bad_record(d, 3, "1e400"),
        lambda d: bad_record(d, 5, "nan"),
        lambda d: d,  # a folder
    ],
)
def test_records_the_run_refuses(make, tmp_path):
    path = make(tmp_path)
    proc = program("smfreq-run", path, "-o", tmp_path / "o")
    assert proc.returncode in (1, 2)
    with pytest.raises(ValueError) as e:
        smfreq.read_record(path)
    assert str(e.value) == message(proc, "smfreq-run")


def test_arrays_are_checked_as_a_record_is():
    good = np.zeros((3, 100))
    cases = [
        (np.zeros((2, 100)), 0.01, "3 rows"),
        (np.zeros(100), 0.01, "3 rows"),
        (np.zeros((3, 1)), 0.01, "one data row"),
        (np.zeros((3, 2**21 + 1)), 0.01, "^acc: 2097153 samples; a run takes at most 2097152$"),
        (good, 0.0, "the time does not increase"),
        (good, -0.01, "the time does not increase"),
        (good, 1e-320, "its rate 1/dt is not a finite number"),
        (good, float("nan"), "acc: data row 1, column 1: nan is not a finite number"),
    ]
    nan = good.copy()
    nan[1, 4] = np.nan
    cases.append((nan, 0.01, "acc: data row 5, column 15: nan is not a finite number"))
    for acc, dt, why in cases:
        with pytest.raises(ValueError, match=why):
            smfreq.Record.from_arrays(acc, dt)
    with pytest.raises(ValueError, match="'furlong' is not gal"):
        smfreq.Record.from_arrays(good, 0.01, units="furlong")


def test_import_errors_are_smfreq_imports(tmp_path):
    cases = [
        ([str(KNET[0])], dict(ordr="1,2,3"), ["--ordr", "1,2,3"]),
        ([str(KNET[0])], dict(units="furlong"), ["--units", "furlong"]),
        ([str(KNET[0]), str(KNET[0])], dict(), []),  # one file given twice
        ([str(RECORD)], dict(), []),  # not an agency format
    ]
    for paths, kwargs, options in cases:
        proc = program("smfreq-import", "-o", tmp_path / "x.csv", *options, *paths)
        assert proc.returncode in (1, 2), proc.stderr
        line = proc.stderr.splitlines()[0]
        line = line[len("smfreq-import: ") :] if line.startswith("smfreq-import: ") else line
        with pytest.raises(ValueError) as e:
            smfreq.import_files(paths, **kwargs)
        assert str(e.value) == line


def test_counts_are_refused_where_a_unit_is_needed(tmp_path):
    """A record in counts runs as it stands; velocity and the measures are refused with
    smfreq-run's line, whether the record was read or imported here."""
    streams = [str(KNET[0].parent / f"BK.CMB.00.{c}.mseed") for c in ("HNN", "HNE", "HNZ")]
    path = tmp_path / "counts.csv"
    assert program("smfreq-import", "-o", path, "--response", "none", *streams).returncode == 0
    record = smfreq.read_record(path)
    assert record.units == "counts"
    assert smfreq.run(record).settings["units"] == "counts"
    for kwargs, options in [(dict(output="vel"), ["--output", "vel"]), (dict(), ["--measures"])]:
        proc = program("smfreq-run", path, "-o", tmp_path / "o", *options)
        assert proc.returncode == 2
        with pytest.raises(ValueError) as e:
            if kwargs:
                smfreq.run(record, **kwargs)
            else:
                smfreq.measures(record)
        assert str(e.value) == message(proc, "smfreq-run")
    imported = smfreq.import_files(streams, response="none")
    assert imported.units == "counts"
    with pytest.raises(ValueError, match="the values are counts .* --response sensitivity"):
        smfreq.measures(imported)


def test_building_blocks_refuse_bad_arrays():
    acc = np.sin(np.arange(500) * 0.1)
    nan = acc.copy()
    nan[7] = np.inf
    cases = [
        (lambda: smfreq.response_spectrum(acc, 0.0, [1.0]), "dt"),
        (lambda: smfreq.arias(acc, 1e-320), "finite rate 1/dt"),
        (lambda: smfreq.response_spectrum(nan, 0.01, [1.0]), "not finite"),
        (lambda: smfreq.response_spectrum(np.zeros((2, 2, 2)), 0.01, [1.0]), "1-D array"),
        (lambda: smfreq.response_spectrum(acc, 0.01, [-1.0]), "--periods"),
        (lambda: smfreq.response_spectrum(acc, 0.01, [1.0], 1.5), "--damping"),
        (lambda: smfreq.rotd(acc, acc[:10], 0.01, [1.0]), "same length"),
        (lambda: smfreq.rotd(acc, acc, 0.01, [1.0], step=7), "--rotd-step"),
        (lambda: smfreq.konno_ohmachi([0, 1, 1], [1, 2, 3], [1.0]), "ascending"),
        (lambda: smfreq.konno_ohmachi([0, 1, 2], [1, 2], [1.0]), "one value per frequency"),
        (lambda: smfreq.arias(acc, 0.01, "furlong"), "not gal"),
        (lambda: smfreq.significant_duration(acc, 0.01, 0.9, 0.1), "start < end"),
        (lambda: smfreq.render_rows("(F8.3", np.zeros((1, 4))), "kind"),
        (lambda: smfreq.render_rows("spectrum", np.zeros((1, 3))), "shape"),
        # Complex values are refused, not cut to their real parts.
        (lambda: smfreq.arias(acc * (1 + 1j), 0.01), "acc: complex values are not taken"),
        (lambda: smfreq.response_spectrum(acc + 0j, 0.01, [1.0]), "acc: complex"),
        (lambda: smfreq.rotd(acc, acc * 1j, 0.01, [1.0]), "acc_h2: complex"),
        (lambda: smfreq.konno_ohmachi([0, 1, 2], [1, 2j, 3], [1.0]), "amp: complex"),
        (lambda: smfreq.significant_duration(list(acc + 0j), 0.01), "acc: complex"),
        (lambda: smfreq.Record.from_arrays(np.vstack([acc] * 3) + 0j, 0.01), "acc: complex"),
        (lambda: smfreq.render_rows("spectrum", np.zeros((1, 4), complex)), "rows: complex"),
        # Results too large for a double fail, as a run's do.
        (lambda: smfreq.arias(acc * 1e200, 0.01), "arias: the result is not a finite number"),
        (lambda: smfreq.response_spectrum(acc * 1e308, 0.01, [0.6]), "response_spectrum: "),
        (lambda: smfreq.rotd(acc * 1e308, acc * 1e308, 0.01, [0.6]), "rotd: the result"),
        (
            lambda: smfreq.konno_ohmachi(np.arange(0, 10, 0.01), np.full(1000, 1e308), [5.0]),
            "konno_ohmachi: the result",
        ),
        (lambda: smfreq.significant_duration(acc * 1e200, 0.01), "overflow or underflow"),
        # Names that would make metadata larger than a run reads.
        (
            lambda: smfreq.Record.from_arrays(
                np.vstack([acc] * 3), 0.01, names=["N" * 1100000, "E", "Z"]
            ),
            "metadata would be",
        ),
    ]
    for call, why in cases:
        with pytest.raises(ValueError, match=why):
            call()


def test_significant_duration_of_no_energy_is_none():
    """A record of zeros reaches no fraction of its (zero) Arias intensity: no value, never 0 s;
    its Arias intensity is a true 0."""
    assert smfreq.significant_duration(np.zeros(500), 0.01) is None
    assert smfreq.arias(np.zeros(500), 0.01) == 0.0
    acc = np.zeros(500)
    acc[100:200] = 1.0
    assert smfreq.significant_duration(acc, 0.01) == pytest.approx(0.9, abs=0.011)
