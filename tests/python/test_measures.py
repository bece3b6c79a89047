"""measures() and the building blocks against the files of smfreq-run --measures, bit for bit."""

import numpy as np
import pandas as pd
import pytest

import smfreq
from conftest import RECORD

OPTIONS = [
    "--bandpass",
    "0.1,0.2,20,25",
    "--measures",
    "--rotd",
    "0,50,100",
    "--periods",
    "0.005,0.02,0.1,0.5,1,3",
    "--damping",
    "0.02,0.05",
]
PERIODS = [0.005, 0.02, 0.1, 0.5, 1, 3]


@pytest.fixture(scope="module")
def case(tmp_path_factory):
    from conftest import program

    d = tmp_path_factory.mktemp("m") / "cli"
    proc = program("smfreq-run", RECORD, "-o", d, "-q", *OPTIONS)
    assert proc.returncode == 0, proc.stderr
    run = smfreq.run(smfreq.read_record(RECORD), bandpass=(0.1, 0.2, 20, 25))
    m = smfreq.measures(run, rotd=[0, 50, 100], periods=PERIODS, damping=[0.02, 0.05])
    tables = {
        f.stem: pd.read_csv(f, float_precision="round_trip")
        for f in d.glob("*.csv")
        if f.stem != "acc" and f.stem != "amp3"
    }
    return d, run, m, tables


def test_measures_files_and_tables_are_smfreq_runs(case):
    d, _, m, tables = case
    for name, text in m.files.items():
        assert text == (d / name).read_text(), name
    frames = m.to_pandas()
    assert set(frames) == {"measures", "rsa", "rotd", "fas_smooth", "eas", "husid"}
    for name, frame in frames.items():
        pd.testing.assert_frame_equal(frame, tables[name])


def test_measures_arrays_are_the_files_values(case):
    _, _, m, t = case
    ms, rsa, rotd = t["measures"], t["rsa"], t["rotd"]
    assert np.array_equal(np.abs(m.pga), ms["PGA (gal)"]) and np.array_equal(
        m.t_pgv, ms["t_PGV (s)"]
    )
    assert np.array_equal(m.arias, ms["Arias (m/s)"]) and np.array_equal(m.si, ms["SI (cm)"])
    for z, zeta in enumerate([0.02, 0.05]):
        rows = rsa[(rsa["damping"] == zeta) & (rsa["period (s)"] > 0)]
        for c in range(3):
            assert np.array_equal(m.psa[z, c], rows[f"PSA comp{c + 1} (gal)"]), (z, c)
            assert np.array_equal(m.sd[z, c], rows[f"SD comp{c + 1} (cm)"]), (z, c)
        rr = rotd[(rotd["damping ratio"] == zeta) & (rotd["period (s)"] > 0)]
        assert np.array_equal(m.psa_rotd[z, :, 1], rr["PSA RotD50 (gal)"])
        for key, column in (
            ("rotd00", "PSA RotD00 (gal)"),
            ("rotd00_angle", "RotD00 angle (deg)"),
            ("gmrotd50", "PSA GMRotD50 (gal)"),
            ("gmroti50", "PSA GMRotI50 (gal)"),
            ("gmroti50_angle", "GMRotI50 angle (deg)"),
            ("quadratic_mean", "PSA quadratic mean (gal)"),
        ):
            assert np.array_equal(m.values["psa_" + key][z], rr[column]), (z, key)
    horizontal = ms.iloc[:2]
    assert np.array_equal(m.cav5, ms["CAV5 (cm/s)"]) and np.array_equal(
        m.cav_std, ms["CAVstd (cm/s)"]
    )
    assert np.array_equal(m.husid_times[:, 18], ms["Husid 95% (s)"])
    assert (horizontal["PGV GMRotI50 (cm/s)"] == m.pgv_gmroti50).all()
    assert (horizontal["Arias RotD100 (m/s)"] == m.arias_rotd100).all()
    # husid.csv holds the curves at some of the samples: the module's at every one.
    husid = t["husid"]
    samples = np.rint(husid["time (s)"].to_numpy() / 0.01).astype(int)
    assert samples[0] == 0 and samples[-1] == len(m.husid[0]) - 1
    for c in range(3):
        assert np.array_equal(m.husid[c][samples], husid[f"comp{c + 1}"])
    smooth = t["fas_smooth"]
    assert np.array_equal(m.ko_freqs, smooth["frequency (Hz)"])
    assert np.array_equal(m.fas_smooth[0], smooth["comp1 (cm/s)"], equal_nan=True)


def test_building_blocks_are_the_measures_code(case):
    """Each block on the run's band-passed acceleration gives the files' values exactly."""
    _, run, _, t = case
    acc, dt = run.out, 0.01
    ms, rsa, rotd, smooth = t["measures"], t["rsa"], t["rotd"], t["fas_smooth"]
    rows = rsa[(rsa["damping"] == 0.05) & (rsa["period (s)"] > 0)]

    rs = smfreq.response_spectrum(acc, dt, PERIODS, 0.05)
    for c in range(3):
        assert np.array_equal(rs["psa"][c], rows[f"PSA comp{c + 1} (gal)"])
        assert np.array_equal(rs["psv"][c], rows[f"PSV comp{c + 1} (cm/s)"])
        assert np.array_equal(rs["sa"][c], rows[f"SA comp{c + 1} (gal)"])
    one = smfreq.response_spectrum(acc[1], dt, PERIODS, 0.05)
    assert np.array_equal(one["sd"], rs["sd"][1])
    assert np.array_equal(rs["points_per_step"], rows["points per step (substeps)"])

    rr = rotd[(rotd["damping ratio"] == 0.05) & (rotd["period (s)"] > 0)]
    r = smfreq.rotd(acc[0], acc[1], dt, PERIODS, 0.05, [0, 50, 100])
    for j, p in enumerate((0, 50, 100)):
        assert np.array_equal(r["psa"][:, j], rr[f"PSA RotD{p} (gal)"])
    assert np.array_equal(r["rotd100_angle"], rr["RotD100 angle (deg)"])

    for c in range(3):
        assert smfreq.arias(acc[c], dt, "gal") == ms["Arias (m/s)"][c]
        assert smfreq.significant_duration(acc[c], dt) == ms["D5-95 (s)"][c]
        assert smfreq.significant_duration(acc[c], dt, 0.05, 0.75) == ms["D5-75 (s)"][c]
    # The smoothed spectra are those of this acceleration's own transform (zero-padded to a
    # power of two, times dt), not of the run's spectrum file.
    centres = smooth["frequency (Hz)"].to_numpy()
    nf = 1 << max(2, (acc.shape[1] - 1).bit_length())
    amp = np.abs(np.fft.rfft(acc, n=nf, axis=1)) * dt
    ko = smfreq.konno_ohmachi(np.fft.rfftfreq(nf, dt), amp, centres, 20)
    for c in range(3):
        # The run's transform rounds with its ten-digit 2 pi: agreement to a part in 1e-9 of
        # the top near the filter's zeros.
        want = smooth[f"comp{c + 1} (cm/s)"].to_numpy()
        top = np.nanmax(want)
        assert np.allclose(ko[c], want, rtol=1e-8, atol=1e-9 * top, equal_nan=True)


def test_a_record_without_a_pair_says_why():
    rec = smfreq.read_record(RECORD)
    acc = np.array(rec.acc)
    acc[1] = 0.0
    m = smfreq.measures(smfreq.Record.from_arrays(acc, rec.dt), periods=[1.0])
    assert not m.pair and "zero" in m.no_pair
    assert m.files["rotd.csv"].count("\n") == 1 and "psa_rotd" not in m.values


def test_one_table_of_every_measure(case):
    """Measures.table(): a row per value, each the double of the files, units included."""
    _, _, m, t = case
    tab = m.table()
    assert list(tab.columns) == [
        "quantity",
        "component",
        "period",
        "damping",
        "value",
        "unit",
    ]
    ms, rsa, rotd = t["measures"], t["rsa"], t["rotd"]

    def one(quantity, component, period=None, damping=None):
        rows = tab[(tab["quantity"] == quantity) & (tab["component"] == component)]
        if period is not None:
            rows = rows[(rows["period"] == period) & (rows["damping"] == damping)]
        else:
            assert rows["period"].isna().all() and rows["damping"].isna().all()
        assert len(rows) == 1, (quantity, component, period, damping)
        return rows.iloc[0]

    for c in range(3):
        for q, col, unit in (
            ("PGA", "PGA (gal)", "gal"),
            ("CAV", "CAV (cm/s)", "cm/s"),
            ("Arias", "Arias (m/s)", "m/s"),
            ("D5-95", "D5-95 (s)", "s"),
        ):
            r = one(q, f"comp{c + 1}")
            assert r["value"] == ms[col][c] and r["unit"] == unit, q
    assert one("PGA RotD50", "pair")["value"] == ms["PGA RotD50 (gal)"][0]
    assert one("Arias RotD100", "pair")["unit"] == "m/s"
    for _, row in rsa[rsa["period (s)"] > 0].iterrows():
        t_, z = row["period (s)"], row["damping"]
        for c in range(3):
            assert one("PSA", f"comp{c + 1}", t_, z)["value"] == row[f"PSA comp{c + 1} (gal)"]
            assert one("SD", f"comp{c + 1}", t_, z)["unit"] == "cm"
    for _, row in rotd[rotd["period (s)"] > 0].iterrows():
        t_, z = row["period (s)"], row["damping ratio"]
        for q in ("RotD0", "RotD50", "RotD100", "GM", "GMRotI50", "quadratic mean"):
            want = row[f"PSA {q} (gal)"]
            got = one(f"PSA {q}", "pair", t_, z)["value"]
            assert got == want or (np.isnan(got) and np.isnan(want)), q
    # Every row is one value: 11 per component, the pair's 3 x (3 + 8) + 2, and per damping
    # and period 4 x 3 of the components and 3 + 8 of the pair.
    assert len(tab) == 33 + 35 + 2 * len(PERIODS) * (12 + 11)


def test_added_periods_and_resampled_oscillators():
    """periods_add and flatfile_periods join the run's periods; oscillator_steps='resample'
    changes only the periods below 10 dt, and the building blocks refuse it."""
    rec = smfreq.read_record(RECORD)
    base = smfreq.measures(rec, periods=[0.05, 1.0], periods_add=[0.3, 1.0], flatfile_periods=[2.0])
    assert list(base.periods) == [0.05, 0.3, 1.0, 2.0]
    assert list(base.flatfile_periods) == [2.0]
    res = smfreq.measures(rec, periods=[0.05, 1.0], oscillator_steps="resample")
    sub = smfreq.measures(rec, periods=[0.05, 1.0])
    assert res.oscillator_steps == "resample" and "(resample)" in res.files["rsa.csv"]
    assert list(res.points_per_step) == list(sub.points_per_step)
    assert res.psa[0, :, 1].tolist() == sub.psa[0, :, 1].tolist()  # 1 s: the record itself
    assert res.psa[0, 0, 0] != sub.psa[0, 0, 0]
    with pytest.raises(ValueError, match="resample"):
        smfreq.response_spectrum(np.array(rec.acc)[0], rec.dt, [0.05], steps="resample")
