"""OUT/flatfile.csv of smfreq-batch: one row per record, exactly the columns docs/flatfile.md
names, every value the text of the run's own files, empty cells (never zeros) for what does not
exist, and a table pandas reads with no options."""

import csv
import glob
import json
import math
import os
import re
import subprocess

import pytest

from conftest import SOURCE, tool

PERIODS = "log:0.05,5,7"
DAMPING = "0.05,0.1"


def mkrecord(programs, path, seed, rows=2000):
    subprocess.run(
        [programs["mkrecord"], "-n", str(rows), "-r", str(seed), "-o", str(path)],
        check=True,
        capture_output=True,
    )


def broken(programs, path, seed):
    """A record whose run fails: a line with a field that is no number."""
    mkrecord(programs, path, seed)
    lines = path.read_text().splitlines()
    lines[100] = lines[100].replace(",", ",N/A,", 1)
    path.write_text("\n".join(lines) + "\n")


def without(path, field, meta):
    """The record at path with its channel in data field `field` (1-based: 17 is comp3) set to
    zero, and meta as its import metadata."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for k in range(2, len(lines)):
        fields = lines[k].split(",")
        fields[field - 1] = "0"
        lines[k] = ",".join(fields)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    with open(f"{path}.json", "w", encoding="utf-8") as f:
        json.dump(meta, f)


def batch(programs, *args):
    return tool(programs, "smfreq-batch", "-x", programs["smfreq-run"], *args)


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], [dict(zip(rows[0], r)) for r in rows[1:]], rows


def run_json(folder, as_text=False):
    with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
        return json.load(f, parse_float=str, parse_int=str) if as_text else json.load(f)


def documented_columns(units, pairs):
    """The column names of docs/flatfile.md's tables, in order, with ACC, VEL and DISP, and the
    PSA pattern's PERIOD and DAMPING (pairs of texts), filled in."""
    with open(os.path.join(SOURCE, "docs", "flatfile.md"), encoding="utf-8") as f:
        text = f.read()
    tables = text[text.index("## Columns") : text.index("## The ESM 2018 and NGA-West2")]
    names = re.findall(r"^\| `([^`]+)` \|", tables, re.M)
    out = []
    for name in names:
        for key, unit in zip(("ACC", "VEL", "DISP"), units):
            name = name.replace(f"({key})", f"({unit})")
        if "PERIOD" in name:
            out += [name.replace("PERIOD", t).replace("DAMPING", d) for t, d in pairs]
        else:
            out.append(name)
    return out


@pytest.fixture(scope="module")
def event_batch(programs, tmp_path_factory):
    """A K-NET record (event and station from its headers), a plain record, one whose vertical
    is missing (event and station given in its metadata) and one that fails, as one batch with
    --measures."""
    work = tmp_path_factory.mktemp("flat")
    knet = [
        os.path.join(SOURCE, "examples", "import", f"XYZ0012103040506.{c}")
        for c in ("NS", "EW", "UD")
    ]
    mkrecord(programs, work / "plain.csv", 2)
    mkrecord(programs, work / "partial.csv", 3)
    without(
        work / "partial.csv",
        17,
        {
            "units": "gal",
            "components": [{"name": "N"}, {"name": "E"}, {"name": "Z", "missing": True}],
            "station": {
                "code": "ST1",
                "name": 'Hill, "north"\nside\x00',
                "latitude": 35.5,
                "longitude": 139.25,
            },
            "event": {
                "id": "ev1",
                "magnitude": 6.1,
                "magnitude_type": "Mw",
                "latitude": 35.0,
                "longitude": 139.0,
                "depth_km": 10.0,
            },
        },
    )
    broken(programs, work / "broken.csv", 4)
    status, out, err = batch(
        programs,
        "-j",
        "2",
        "-o",
        work / "out",
        "--bandpass",
        "0.1,0.2,20,25",
        "--measures",
        "--periods",
        PERIODS,
        "--damping",
        DAMPING,
        *knet,
        work / "plain.csv",
        work / "partial.csv",
        work / "broken.csv",
    )
    assert status == 1, out + err  # the broken record fails, the batch says so
    return work / "out"


def test_one_row_per_record_with_the_documented_columns(event_batch):
    header, rows, raw = read_csv(event_batch / "flatfile.csv")
    _, summary, _ = read_csv(event_batch / "summary.csv")
    assert (
        [r["name"] for r in rows]
        == [r["name"] for r in summary]
        == ["XYZ0012103040506", "plain", "partial", "broken"]
    )
    assert [r["status"] for r in rows] == ["done", "done", "done", "failed"]
    assert all(len(r) == len(header) for r in raw)
    # The PSA columns are named by the periods and dampings as rotd.csv writes them.
    _, rotd, _ = read_csv(event_batch / "plain" / "rotd.csv")
    pairs = [(r["period (s)"], r["damping ratio"]) for r in rotd if r["period (s)"] != "0"]
    assert len(pairs) == 14
    assert documented_columns(("gal", "cm/s", "cm"), pairs) == header
    # The file is one line per row, and no temporary is left beside it.
    assert (event_batch / "flatfile.csv").read_text(encoding="utf-8").count("\n") == 5
    assert not [f for f in os.listdir(event_batch) if f.endswith(".tmp")]


def test_values_are_the_runs_own_text(event_batch):
    header, rows, _ = read_csv(event_batch / "flatfile.csv")
    checked = 0
    for row in rows[:3]:
        folder = event_batch / row["name"]
        mh, mrows, _ = read_csv(folder / "measures.csv")
        by_comp = {r["component"].split(" ")[0]: r for r in mrows}
        rh, rrows, _ = read_csv(folder / "rotd.csv")
        rotd = {(float(r["period (s)"]), float(r["damping ratio"])): r for r in rrows}
        for column in header:
            m = re.fullmatch(r"(\S+) comp([123]) \((.*)\)", column)
            p = re.fullmatch(r"(PG[AVD] (?:GM|RotD50|RotD100|GMRotD50|GMRotI50)) \((.*)\)", column)
            s = re.fullmatch(
                r"PSA (RotD50|RotD100|GMRotI50) T=(\S+) s damping=(\S+) \((.*)\)", column
            )
            if m:
                want = by_comp[f"comp{m[2]}"][f"{m[1]} ({m[3]})"]
            elif p:
                want = by_comp["comp1"][column]
            elif s:
                want = rotd[(float(s[2]), float(s[3]))][f"PSA {s[1]} ({s[4]})"]
            else:
                continue
            assert row[column] == want, (row["name"], column)
            checked += 1
        # The same numbers as run.json states them.
        info = run_json(folder)
        pair = info["measures"]["pair"]["pga"]
        rotd50 = next(v["value"] for v in pair["rotd"] if v["percentile"] == 50)
        assert float(row["PGA RotD50 (gal)"]) == rotd50
        assert float(row["PGA GM (gal)"]) == pair["gm"]
        assert float(row["PGV comp1 (cm/s)"]) == abs(info["measures"]["comp1"]["pgv"]["value"])
        text = run_json(folder, as_text=True)
        assert row["dt (s)"] == text["dt"] and row["nt"] == text["nt"]
        assert [row[f"bandpass_{c} (Hz)"] for c in ("fL1", "fL2", "fH1", "fH2")] == text[
            "settings"
        ]["bandpass"]
        assert [row["usable_low (Hz)"], row["usable_high (Hz)"]] == ["0.2", "20"]
        assert row["units"] == "gal" and row["output"] == "acc"
    # 11 measures of 3 components, 5 components of the pair of 3 peaks, 3 components of PSA at
    # 7 periods at 2 dampings.
    assert checked == 3 * (33 + 15 + 42)


def test_event_station_and_distances(event_batch):
    _, rows, _ = read_csv(event_batch / "flatfile.csv")
    knet, plain, partial, _ = rows
    for row in (knet, partial):
        info = run_json(event_batch / row["name"], as_text=True)
        imp, dist = info["import"], info["distances"]
        assert row["magnitude"] == imp["event"]["magnitude"]
        assert row["event_latitude (deg)"] == imp["event"]["latitude"]
        assert row["station_code"] == imp["station"]["code"]
        assert row["station_longitude (deg)"] == imp["station"]["longitude"]
        assert row["epicentral_distance (km)"] == dist["epicentral_km"]
        assert row["hypocentral_distance (km)"] == dist["hypocentral_km"]
        assert row["back_azimuth (deg)"] == dist["back_azimuth_deg"]
        assert float(row["epicentral_distance (km)"]) > 0
    # K-NET states the magnitude's type, the time in UTC, and the components' names.
    assert knet["magnitude_type"] == "Mj"
    assert knet["start_time_utc"] and knet["origin_time_utc"]
    assert [knet[f"comp{k}_name"] for k in (1, 2, 3)] == ["NS", "EW", "UD"]
    # A text from the metadata stays one cell of one line.
    assert partial["station_name"] == 'Hill, "north" side\ufffd'
    # Whatever the record does not state is empty, never a zero.
    for column in (
        "event_id",
        "magnitude",
        "station_latitude (deg)",
        "epicentral_distance (km)",
        "hypocentral_distance (km)",
        "azimuth (deg)",
        "start_time_utc",
    ):
        assert plain[column] == "", column
    assert partial["event_name"] == "" and partial["station_elevation (m)"] == ""


def test_missing_component_and_failed_record_are_empty(event_batch):
    header, rows, _ = read_csv(event_batch / "flatfile.csv")
    _, _, partial, broken = rows
    comp3 = [c for c in header if " comp3 (" in c]
    assert len(comp3) == 11
    assert partial["missing"] == "comp3"
    assert all(partial[c] == "" for c in comp3)
    assert all(partial[c.replace("comp3", "comp1")] not in ("", "0") for c in comp3)
    # The pair is whole: its RotD50 at every period is there.
    psa = [c for c in header if c.startswith("PSA RotD50")]
    assert all(partial[c] for c in psa)
    # The failed record: its name, status and error, and nothing else.
    assert broken["error"] and "broken.csv" in broken["error"]
    assert [c for c in header if broken[c]] == ["name", "status", "error"]


def test_pandas_reads_it_as_it_stands(event_batch):
    """With no options pandas reads every column, number columns as numbers and empty cells as
    NaN; its default number parser rounds the last digits (a relative 1e-12 at most), its
    round_trip parser gives every bit of the run's values."""
    pd = pytest.importorskip("pandas")
    header, rows, _ = read_csv(event_batch / "flatfile.csv")
    flat = pd.read_csv(event_batch / "flatfile.csv")
    exact = pd.read_csv(event_batch / "flatfile.csv", float_precision="round_trip")
    assert list(flat.columns) == header and len(flat) == 4
    assert list(flat["name"]) == [r["name"] for r in rows]
    numeric = [c for c in header if c.startswith(("PG", "PSA", "SI ", "CAV ", "Arias "))] + [
        "epicentral_distance (km)",
        "dt (s)",
        "magnitude",
        "usable_low (Hz)",
    ]
    for column in numeric:
        assert flat[column].dtype == float and exact[column].dtype == float, column
        for k, row in enumerate(rows):
            if not row[column]:
                assert math.isnan(flat[column][k]) and math.isnan(exact[column][k])
                continue
            want = float(row[column])
            assert exact[column][k] == want, (column, k)
            assert flat[column][k] == pytest.approx(want, rel=1e-12, abs=0), (column, k)
    assert flat["PGA comp3 (gal)"].isna().tolist() == [False, False, True, True]


def test_other_periods_units_no_pair_and_unreadable_files(programs, work):
    """A record run again by hand with other periods, gathered with the others: the periods of
    both are columns, each record empty where it has none; a record in other units has columns
    of its own beside the others'. A record without a pair has its PSA columns empty and says
    why. A measures file gone before --gather fails that record alone."""
    mkrecord(programs, work / "a.csv", 5, rows=1000)
    mkrecord(programs, work / "b.csv", 6, rows=1000)
    mkrecord(programs, work / "solo.csv", 7, rows=1000)
    without(
        work / "solo.csv",
        15,
        {
            "units": "gal",
            "components": [{"name": "N"}, {"name": "E", "missing": True}, {"name": "Z"}],
        },
    )
    mkrecord(programs, work / "metric.csv", 8, rows=1000)
    lines = (work / "metric.csv").read_text().split("\n")
    lines[1] = lines[1].replace("gal", "m/s2")
    (work / "metric.csv").write_text("\n".join(lines))
    status, out, err = batch(
        programs,
        "-o",
        "out",
        "--measures",
        "--bandpass",
        "0.1,0.2,20,25",
        "--periods",
        "0.1,1",
        "a.csv",
        "b.csv",
        "solo.csv",
        "metric.csv",
    )
    assert status == 0, out + err
    header, rows, _ = read_csv(work / "out" / "flatfile.csv")
    metric = rows[3]
    at = header.index("PGA comp1 (gal)")
    assert header[at : at + 2] == ["PGA comp1 (gal)", "PGA comp1 (m/s2)"]
    assert metric["units"] == "m/s2" and metric["PGA comp1 (gal)"] == ""
    assert metric["PGA comp1 (m/s2)"] and rows[0]["PGA comp1 (m/s2)"] == ""
    assert metric["PSA RotD50 T=1 s damping=0.05 (m/s2)"] and metric["D5-95 comp1 (s)"]
    done = subprocess.run(
        [
            programs["smfreq-run"],
            "b.csv",
            "-o",
            "out/b",
            "--measures",
            "--bandpass",
            "0.1,0.2,20,25",
            "--periods",
            "0.5,1",
            "-q",
        ],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    status, out, err = batch(programs, "--gather", "-o", "out")
    assert status == 0, out + err
    header, rows, _ = read_csv(work / "out" / "flatfile.csv")
    psa = [c for c in header if c.startswith("PSA RotD50") and c.endswith("(gal)")]
    assert psa == [f"PSA RotD50 T={t} s damping=0.05 (gal)" for t in ("0.1", "0.5", "1")]
    # The other components of PSA follow, each over the union of the periods.
    assert [c for c in header if c.startswith("PSA") and c.endswith("(gal)")] == [
        f"PSA {what} T={t} s damping=0.05 (gal)"
        for what in ("RotD50", "RotD100", "GMRotI50")
        for t in ("0.1", "0.5", "1")
    ]
    a, b, solo, _ = rows
    assert [bool(a[c]) for c in psa] == [True, False, True]
    assert [bool(b[c]) for c in psa] == [False, True, True]
    _, brotd, _ = read_csv(work / "out" / "b" / "rotd.csv")
    assert b[psa[1]] == next(r["PSA RotD50 (gal)"] for r in brotd if r["period (s)"] == "0.5")
    assert solo["missing"] == "comp2" and "no_pair" in header and solo["no_pair"]
    assert [solo[c] for c in psa] == ["", "", ""] and solo["PGA RotD50 (gal)"] == ""
    assert solo["PGA comp1 (gal)"] and solo["PGA comp3 (gal)"]

    os.unlink(work / "out" / "a" / "measures.csv")
    before = (work / "out" / "flatfile.csv").read_text(encoding="utf-8")
    status, out, err = batch(programs, "--gather", "-o", "out")
    assert status == 1 and "FAILED  a: flatfile: " in out
    _, rows, _ = read_csv(work / "out" / "flatfile.csv")
    assert rows[0]["status"] == "failed" and rows[0]["error"].startswith("flatfile: ")
    assert "measures.csv" in rows[0]["error"]
    assert [r["status"] for r in rows[1:]] == ["done", "done", "done"]
    assert [row[c] for row in rows[1:] for c in psa] == [
        row[c] for row in list(csv.DictReader(before.splitlines()))[1:] for c in psa
    ]
    _, summary, _ = read_csv(work / "out" / "summary.csv")
    assert [summary[0][c] for c in ("status", "error")] == [rows[0][c] for c in ("status", "error")]


@pytest.mark.parametrize(
    "name, message",
    [
        ("out/flatfile.csv", "flatfile.csv, a file the batch writes"),
        ("flatfile.csv.dat", "the record name 'flatfile.csv'"),
    ],
)
def test_flatfile_is_no_input(programs, work, name, message):
    os.makedirs("out", exist_ok=True)
    mkrecord(programs, work / name, 1, rows=300)
    status, out, err = batch(programs, "-o", "out", name)
    assert status == 2 and message in err, err
    assert os.listdir("out") == (["flatfile.csv"] if name.startswith("out/") else [])


def test_flatfile_periods_choose_the_psa_columns(programs, work):
    """--flatfile-periods puts those periods alone in the flatfile's PSA columns and runs them
    beside the default grid; --periods-add adds periods to the run, not to the flatfile's
    choice."""
    mkrecord(programs, work / "a.csv", 5, rows=1000)
    status, out, err = batch(
        programs,
        "-o",
        "out",
        "--measures",
        "--bandpass",
        "0.1,0.2,20,25",
        "--flatfile-periods",
        "0.3,1,0.3",
        "--periods-add",
        "0.123",
        "a.csv",
    )
    assert status == 0, out + err
    header, rows, _ = read_csv(work / "out" / "flatfile.csv")
    psa = [h for h in header if h.startswith("PSA ")]
    assert psa == [
        f"PSA {what} T={t} s damping=0.05 (gal)"
        for what in ("RotD50", "RotD100", "GMRotI50")
        for t in ("0.3", "1")
    ]
    settings = run_json(work / "out" / "a")["settings"]
    assert settings["flatfile_periods"] == [0.3, 1]
    periods = settings["periods"]
    assert periods == sorted(set(periods)) and {0.3, 1, 0.123, 0.01, 10} <= set(periods)
    assert len(periods) >= 102  # the default 100 and the added ones
    rotd = read_csv(work / "out" / "a" / "rotd.csv")[1]
    row = next(r for r in rotd if float(r["period (s)"]) == 0.3)
    assert rows[0]["PSA RotD50 T=0.3 s damping=0.05 (gal)"] == row["PSA RotD50 (gal)"]


def test_a_rejected_record_is_finished_with_its_reason(programs, work):
    """A record whose run is rejected (comp2 held at 70 % of its peak, a count below every other
    fourth sample) is no failure: the batch ends with status 0, the summary and the flatfile say
    rejected with the reason, and the flatfile keeps its values beside the clean record's."""
    mkrecord(programs, work / "clean.csv", 5)
    mkrecord(programs, work / "held.csv", 5)
    lines = (work / "held.csv").read_text().splitlines()
    values = [float(line.split(",")[14]) for line in lines[2:]]
    rail = 0.7 * max(values)
    step = rail * 1e-4
    for k in range(2, len(lines)):
        fields = lines[k].split(",")
        if float(fields[14]) > rail:
            fields[14] = repr(rail - (step if (k // 4) % 2 else 0.0))
        lines[k] = ",".join(fields)
    (work / "held.csv").write_text("\n".join(lines) + "\n")
    status, out, err = batch(
        programs,
        "-o",
        work / "out",
        "--bandpass",
        "0.1,0.2,20,25",
        "--measures",
        work / "clean.csv",
        work / "held.csv",
    )
    assert status == 0, out + err
    assert "1 of 2 records done, 1 rejected, 0 failed" in out
    _, summary, _ = read_csv(work / "out" / "summary.csv")
    assert [r["status"] for r in summary] == ["done", "rejected"]
    assert summary[0]["error"] == ""
    assert summary[1]["error"].startswith("clipped (comp2 ")
    assert run_json(work / "out" / "held")["status"] == "rejected: " + summary[1]["error"]
    _, flat, _ = read_csv(work / "out" / "flatfile.csv")
    assert [r["status"] for r in flat] == ["done", "rejected"]
    assert flat[1]["error"] == summary[1]["error"]
    assert "clipped comp2" in flat[1]["quality"]
    pga = [c for c in flat[1] if c.startswith("PGA")]
    assert pga and all(flat[1][c] for c in pga)


def test_station_list_holds_each_channels_peaks(programs, work):
    """OUT/stationlist.json over a real event: one Feature per record at its station, each
    channel's PGA and PSA at 0.3, 1 and 3 s in %g and PGV in cm/s, equal to the record's
    measures.csv and rsa.csv; a run without a period of the list leaves that value out."""
    data = os.path.join(os.environ["SMFREQ_REALDATA"], "event-nc73291880")
    inputs = sorted(glob.glob(os.path.join(data, "raw", "*")))
    event = os.path.join(data, "event.json")
    periods = ["--periods-add", "0.3,1,3"]
    status, out, err = batch(programs, "-o", "out", "--measures", *periods, event, *inputs)
    assert status == 0, out + err
    _, flat, _ = read_csv(work / "out" / "flatfile.csv")
    features = json.loads((work / "out" / "stationlist.json").read_text())["features"]
    assert len(features) == len(flat) == 13
    g = 980.665
    for f, row in zip(features, flat):
        p = f["properties"]
        assert p["record"] == row["name"] and p["code"] == row["station_code"]
        lon, lat = f["geometry"]["coordinates"]
        assert (lat, lon) == (
            float(row["station_latitude (deg)"]),
            float(row["station_longitude (deg)"]),
        )
        names = run_json(work / "out" / row["name"])["components"]
        assert [c["name"] for c in p["channels"]] == names
        _, measures, _ = read_csv(work / "out" / row["name"] / "measures.csv")
        _, rsa, _ = read_csv(work / "out" / row["name"] / "rsa.csv")
        for k, c in enumerate(p["channels"]):
            got = {a["name"]: (a["value"], a["units"]) for a in c["amplitudes"]}
            assert set(got) == {"pga", "pgv", "sa(0.3)", "sa(1.0)", "sa(3.0)"}
            m = measures[k]
            assert got["pga"][1] == "%g" and got["pgv"][1] == "cm/s"
            assert got["pga"][0] == pytest.approx(float(m["PGA (gal)"]) / g * 100, rel=1e-5)
            assert got["pgv"][0] == pytest.approx(float(m["PGV (cm/s)"]), rel=1e-5)
            for t in (0.3, 1.0, 3.0):
                r = next(
                    r for r in rsa if float(r["period (s)"]) == t and float(r["damping"]) == 0.05
                )
                psa = float(r[f"PSA comp{k + 1} (gal)"]) / g * 100
                assert got[f"sa({t})"] == pytest.approx((psa, "%g"), rel=1e-5)
    # A resumed batch lists the records of the earlier run too.
    status, out, err = batch(
        programs, "-o", "out", "--resume", "--measures", *periods, event, *inputs
    )
    assert status == 0, out + err
    again = json.loads((work / "out" / "stationlist.json").read_text())["features"]
    assert again == features
    # Without the list's periods in the run, only sa(1.0) (a period of the default grid) is given.
    status, out, err = batch(programs, "-o", "plain", "--measures", event, *inputs)
    assert status == 0, out + err
    features = json.loads((work / "plain" / "stationlist.json").read_text())["features"]
    assert len(features) == 13
    for f in features:
        for c in f["properties"]["channels"]:
            assert [a["name"] for a in c["amplitudes"]] == ["pga", "pgv", "sa(1.0)"]
