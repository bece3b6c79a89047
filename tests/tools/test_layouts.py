"""smfreq-batch --flatfile-columns esm|ngaw2: OUT/flatfile.csv under the column names and units
of the ESM 2018 and NGA-West2 flatfiles. The headers are the published lists (held here as
tables, apart from the program's), the values the program's own columns times the unit factors,
and a column the program has no value for is empty."""

import glob
import json
import os

import pytest

from test_flatfile import batch, broken, mkrecord, read_csv

G = 980.665  # standard gravity in cm/s^2

# The ESM 2018 flatfile's columns, in order. The event, station and record columns are the
# HEADERS list of the ESM 2018 flatfile reader of GEMScienceTools/oq-mbtk
# (openquake/smt/residuals/parsers/esm_flatfile_parser.py); the measures follow, as the
# converter to the "esm18 format flatfile" of the same repository writes them
# (openquake/smt/residuals/parsers/esm_url_flatfile_parser.py, _parse_esm_url, commit
# 899c61456f5f65251a204806e312c9c3eabafe2c).
ESM_2018 = """
    event_id event_time ISC_ev_id USGS_ev_id INGV_ev_id EMSC_ev_id ev_nation_code ev_latitude
    ev_longitude ev_depth_km ev_hyp_ref fm_type_code ML ML_ref Mw Mw_ref Ms Ms_ref EMEC_Mw
    EMEC_Mw_type EMEC_Mw_ref event_source_id es_strike es_dip es_rake es_strike_dip_rake_ref
    es_z_top es_z_top_ref es_length es_width es_geometry_ref network_code station_code
    location_code instrument_code sensor_depth_m proximity_code housing_code installation_code
    st_nation_code st_latitude st_longitude st_elevation ec8_code ec8_code_method ec8_code_ref
    vs30_m_sec vs30_ref vs30_calc_method vs30_meas_type slope_deg vs30_m_sec_WA epi_dist epi_az
    JB_dist rup_dist Rx_dist Ry0_dist instrument_type_code late_triggered_flag_01 U_channel_code
    U_azimuth_deg V_channel_code V_azimuth_deg W_channel_code U_hp V_hp W_hp U_lp V_lp W_lp
    U_pga V_pga W_pga rotD50_pga rotD100_pga rotD00_pga
    U_pgv V_pgv W_pgv rotD50_pgv rotD100_pgv rotD00_pgv
    U_pgd V_pgd W_pgd rotD50_pgd rotD100_pgd rotD00_pgd
    U_T90 V_T90 W_T90 rotD50_T90 rotD100_T90 rotD00_T90
    U_housner V_housner W_housner rotD50_housner rotD100_housner rotD00_housner
    U_CAV V_CAV W_CAV rotD50_CAV rotD100_CAV rotD00_CAV
    U_ia V_ia W_ia rotD50_ia rotD100_ia rotD00_ia
    U_T0_010 U_T0_025 U_T0_040 U_T0_050 U_T0_070 U_T0_100 U_T0_150 U_T0_200 U_T0_250 U_T0_300
    U_T0_350 U_T0_400 U_T0_450 U_T0_500 U_T0_600 U_T0_700 U_T0_750 U_T0_800 U_T0_900 U_T1_000
    U_T1_200 U_T1_400 U_T1_600 U_T1_800 U_T2_000 U_T2_500 U_T3_000 U_T3_500 U_T4_000 U_T4_500
    U_T5_000 U_T6_000 U_T7_000 U_T8_000 U_T9_000 U_T10_000
    V_T0_010 V_T0_025 V_T0_040 V_T0_050 V_T0_070 V_T0_100 V_T0_150 V_T0_200 V_T0_250 V_T0_300
    V_T0_350 V_T0_400 V_T0_450 V_T0_500 V_T0_600 V_T0_700 V_T0_750 V_T0_800 V_T0_900 V_T1_000
    V_T1_200 V_T1_400 V_T1_600 V_T1_800 V_T2_000 V_T2_500 V_T3_000 V_T3_500 V_T4_000 V_T4_500
    V_T5_000 V_T6_000 V_T7_000 V_T8_000 V_T9_000 V_T10_000
    W_T0_010 W_T0_025 W_T0_040 W_T0_050 W_T0_070 W_T0_100 W_T0_150 W_T0_200 W_T0_250 W_T0_300
    W_T0_350 W_T0_400 W_T0_450 W_T0_500 W_T0_600 W_T0_700 W_T0_750 W_T0_800 W_T0_900 W_T1_000
    W_T1_200 W_T1_400 W_T1_600 W_T1_800 W_T2_000 W_T2_500 W_T3_000 W_T3_500 W_T4_000 W_T4_500
    W_T5_000 W_T6_000 W_T7_000 W_T8_000 W_T9_000 W_T10_000
    rotD50_T0_010 rotD50_T0_025 rotD50_T0_040 rotD50_T0_050 rotD50_T0_070 rotD50_T0_100
    rotD50_T0_150 rotD50_T0_200 rotD50_T0_250 rotD50_T0_300 rotD50_T0_350 rotD50_T0_400
    rotD50_T0_450 rotD50_T0_500 rotD50_T0_600 rotD50_T0_700 rotD50_T0_750 rotD50_T0_800
    rotD50_T0_900 rotD50_T1_000 rotD50_T1_200 rotD50_T1_400 rotD50_T1_600 rotD50_T1_800
    rotD50_T2_000 rotD50_T2_500 rotD50_T3_000 rotD50_T3_500 rotD50_T4_000 rotD50_T4_500
    rotD50_T5_000 rotD50_T6_000 rotD50_T7_000 rotD50_T8_000 rotD50_T9_000 rotD50_T10_000
    rotD100_T0_010 rotD100_T0_025 rotD100_T0_040 rotD100_T0_050 rotD100_T0_070 rotD100_T0_100
    rotD100_T0_150 rotD100_T0_200 rotD100_T0_250 rotD100_T0_300 rotD100_T0_350 rotD100_T0_400
    rotD100_T0_450 rotD100_T0_500 rotD100_T0_600 rotD100_T0_700 rotD100_T0_750 rotD100_T0_800
    rotD100_T0_900 rotD100_T1_000 rotD100_T1_200 rotD100_T1_400 rotD100_T1_600 rotD100_T1_800
    rotD100_T2_000 rotD100_T2_500 rotD100_T3_000 rotD100_T3_500 rotD100_T4_000 rotD100_T4_500
    rotD100_T5_000 rotD100_T6_000 rotD100_T7_000 rotD100_T8_000 rotD100_T9_000 rotD100_T10_000
    rotD00_T0_010 rotD00_T0_025 rotD00_T0_040 rotD00_T0_050 rotD00_T0_070 rotD00_T0_100
    rotD00_T0_150 rotD00_T0_200 rotD00_T0_250 rotD00_T0_300 rotD00_T0_350 rotD00_T0_400
    rotD00_T0_450 rotD00_T0_500 rotD00_T0_600 rotD00_T0_700 rotD00_T0_750 rotD00_T0_800
    rotD00_T0_900 rotD00_T1_000 rotD00_T1_200 rotD00_T1_400 rotD00_T1_600 rotD00_T1_800
    rotD00_T2_000 rotD00_T2_500 rotD00_T3_000 rotD00_T3_500 rotD00_T4_000 rotD00_T4_500
    rotD00_T5_000 rotD00_T6_000 rotD00_T7_000 rotD00_T8_000 rotD00_T9_000 rotD00_T10_000
""".split()

# The NGA-West2 flatfile's header line (comma-separated), as the dataset builder of rizac/dasegen
# quotes it in full (create_ngawest_dataset.py, process_waveforms, commit
# 0dc4a0384523dd8bbd60c5196d315773dbc36623); the line breaks are at its commas.
NGA_WEST2 = """\
Record Sequence Number,EQID,Earthquake Name,YEAR,MODY,HRMN,Station Name,
Station Sequence Number,Station ID  No.,Earthquake Magnitude,Magnitude Type,
Magnitude Uncertainty: Kagan Model,
Magnitude Uncertainty: Statistical,Magnitude Sample Size,
Magnitude Uncertainty: Study Class,Mo (dyne.cm),Strike (deg),Dip (deg),
Rake Angle (deg),Mechanism Based on Rake Angle,P-plunge (deg),P-trend (deg),T-plunge (deg),
T-trend (deg),Hypocenter Latitude (deg),Hypocenter Longitude (deg),
Hypocenter Depth (km),
Coseismic Surface Rupture: 1=Yes; 0=No;    -999=Unknown,\
Coseismic Surface Rupture (Including Inferred),Basis for Inference of Surface Rupture,\
Finite Rupture Model: 1=Yes;  0=No,
Depth to Top Of Fault Rupture Model,Fault Rupture Length for Calculation of Ry (km),
Fault Rupture Width (km),Fault Rupture Area (km^2),Avg Fault Disp (cm),Rise Time (s),
Avg Slip Velocity (cm/s),Static Stress Drop (bars),Preferred Rupture Velocity (km/s),
Average Vr/Vs,Percent of Moment Release in the Top 5 Km of Crust,
Existence of Shallow Asperity: 0=No; 1=Yes,Depth to Top of Shallowest Asperity (km),
Earthquake in Extensional Regime: 1=Yes; 0=No,Fault Name,Slip Rate (mm/Yr),
EpiD (km),HypD (km),Joyner-Boore Dist. (km),Campbell R Dist. (km),RmsD (km),
ClstD (km),Rx,FW/HW Indicator,Source to Site Azimuth (deg),X,
Theta.D (deg),SSGA (Strike Slip),Y,
Phi.D (deg),SSGA (Dip Slip),s,d,ctildepr,Unused Column,D,Rfn.Hyp,Rfp.Hyp,Unused Column,
Unused Column,Unused Column,T,GMX's C1,GMX's C2,GMX's C3,Campbell's GEOCODE,\
Bray and Rodriguez-Marek SGS,
Depth,Preferred NEHRP Based on Vs30,Vs30 (m/s) selected for analysis,
Column Not Used,Measured/Inferred Class,Sigma of Vs30 (in natural log Units),\
NEHRP Classification from CGS's Site Condition Map,
Geological Unit,Geology,Owner,Station Latitude,Station Longitude,STORIES,
INSTLOC,Depth to Basement Rock,Site Visited,NGA Type,Age,Grain Size,Depositional History,
Northern CA/Southern CA - H11 Z1 (m),Northern CA/Southern CA - H11 Z1.5 (m),\
Northern CA/Southern CA - H11 Z2.5 (m),Northern CA/Southern CA - S4 Z1 (m),\
Northern CA/Southern CA - S4 Z1.5 (m),
Northern CA/Southern CA - S4 Z2.5 (m),Depth to Franciscan Rock (km),
Basin,h (m),hnorm (m),Rsbe (m),Rcebe (m),Rebe (m),Rsbe1 (m),File Name (Horizontal 1),
File Name (Horizontal 2),File Name (Vertical),H1 azimth (degrees),H2 azimith (degrees),
Type of Recording,Instrument Model,PEA Processing Flag,
Type of Filter,npass,nroll,HP-H1 (Hz),HP-H2 (Hz),LP-H1 (Hz),LP-H2 (Hz),Factor,
Lowest Usable Freq - H1 (Hz),Lowest Usable Freq - H2 (H2),\
Lowest Usable Freq - Ave. Component (Hz),PGA (g),PGV (cm/sec),PGD (cm),\
T0.010S,T0.020S,T0.022S,T0.025S,T0.029S,T0.030S,T0.032S,T0.035S,T0.036S,T0.040S,T0.042S,\
T0.044S,T0.045S,T0.046S,T0.048S,T0.050S,T0.055S,T0.060S,T0.065S,T0.067S,T0.070S,T0.075S,\
T0.080S,T0.085S,T0.090S,T0.095S,T0.100S,T0.110S,T0.120S,T0.130S,T0.133S,T0.140S,T0.150S,\
T0.160S,T0.170S,T0.180S,T0.190S,T0.200S,T0.220S,T0.240S,T0.250S,T0.260S,T0.280S,T0.290S,\
T0.300S,T0.320S,T0.340S,T0.350S,T0.360S,T0.380S,T0.400S,T0.420S,T0.440S,T0.450S,T0.460S,\
T0.480S,T0.500S,T0.550S,T0.600S,T0.650S,T0.667S,T0.700S,T0.750S,T0.800S,T0.850S,T0.900S,\
T0.950S,T1.000S,T1.100S,T1.200S,T1.300S,T1.400S,T1.500S,T1.600S,T1.700S,T1.800S,T1.900S,\
T2.000S,T2.200S,T2.400S,T2.500S,T2.600S,T2.800S,T3.000S,T3.200S,T3.400S,T3.500S,T3.600S,\
T3.800S,T4.000S,T4.200S,T4.400S,T4.600S,T4.800S,T5.000S,T5.500S,T6.000S,T6.500S,T7.000S,\
T7.500S,T8.000S,T8.500S,T9.000S,T9.500S,T10.000S,T11.000S,T12.000S,T13.000S,T14.000S,\
T15.000S,T20.000S""".replace(
    "\n", ""
).split(
    ","
)

ESM_PERIODS = [c[len("U_T") :] for c in ESM_2018 if c.startswith("U_T") and c != "U_T90"]
NGA_PERIODS = [c[1:-1] for c in NGA_WEST2 if c.startswith("T") and c.endswith("S") and c != "T"]


def table(path, key):
    """{(period, damping): row} of a run's rsa.csv or rotd.csv."""
    _, rows, _ = read_csv(path)
    return {(float(r["period (s)"]), float(r[key])): r for r in rows}


@pytest.fixture(scope="module")
def real_event(programs, tmp_path_factory):
    """The real event's 13 records as one batch with --flatfile-columns esm; the same batch
    gathered in the program's own layout (its flatfile) and in NGA-West2's."""
    work = tmp_path_factory.mktemp("layouts")
    data = os.path.join(os.environ["SMFREQ_REALDATA"], "event-nc73291880")
    inputs = sorted(glob.glob(os.path.join(data, "raw", "*")))
    out = work / "out"
    args = ("-o", out, "--measures", "--flatfile-columns", "esm")
    status, text, err = batch(programs, *args, os.path.join(data, "event.json"), *inputs)
    assert status == 0, text + err
    esm = read_csv(out / "flatfile.csv")
    for layout in ("ngaw2", "smfreq"):
        status, text, err = batch(programs, "--gather", "-o", out, "--flatfile-columns", layout)
        assert status == 0, text + err
        with open(out / "flatfile.csv", encoding="utf-8") as f:
            got = f.read()
        if layout == "ngaw2":
            nga = read_csv(out / "flatfile.csv")
    return out, esm, nga, read_csv(out / "flatfile.csv"), got


def test_headers_are_the_published_lists(real_event):
    _, esm, nga, own, _ = real_event
    assert len(ESM_2018) == 329 and len(ESM_PERIODS) == 36
    assert len(NGA_WEST2) == 245 and len(NGA_PERIODS) == 111
    assert esm[0] == ESM_2018
    assert nga[0] == NGA_WEST2
    # One row per record in each, the records in the same order.
    assert len(esm[1]) == len(nga[1]) == len(own[1]) == 13
    assert [r["station_code"] for r in esm[1]] == [r["station_code"] for r in own[1]]
    assert [r["Station ID  No."] for r in nga[1]] == [r["station_code"] for r in own[1]]


def test_esm_values_are_the_runs_in_cm(real_event):
    """Every record of the event is in gal: the ESM cells are the run's own text. The spectra
    at every ESM period are there (the layout put its periods into the runs)."""
    out, esm, _, own, _ = real_event
    for e, o in zip(esm[1], own[1]):
        assert o["units"] == "gal"
        pairs = {
            "event_id": "event_id",
            "event_time": "origin_time_utc",
            "ev_latitude": "event_latitude (deg)",
            "ev_longitude": "event_longitude (deg)",
            "ev_depth_km": "event_depth (km)",
            "Mw": "magnitude",
            "network_code": "network",
            "st_latitude": "station_latitude (deg)",
            "st_longitude": "station_longitude (deg)",
            "st_elevation": "station_elevation (m)",
            "epi_dist": "epicentral_distance (km)",
            "epi_az": "azimuth (deg)",
            "U_channel_code": "comp1_name",
            "W_channel_code": "comp3_name",
            "U_pga": "PGA comp1 (gal)",
            "V_pgv": "PGV comp2 (cm/s)",
            "W_pgd": "PGD comp3 (cm)",
            "rotD50_pga": "PGA RotD50 (gal)",
            "rotD100_pgv": "PGV RotD100 (cm/s)",
            "rotD50_pgd": "PGD RotD50 (cm)",
            "U_T90": "D5-95 comp1 (s)",
            "W_CAV": "CAV comp3 (cm/s)",
        }
        for esm_name, own_name in pairs.items():
            assert o[own_name] and e[esm_name] == o[own_name], esm_name
        assert o["magnitude_type"] == "mw" and e["ML"] == e["Ms"] == ""
        _, measures, _ = read_csv(out / o["name"] / "measures.csv")
        assert e["rotD00_pga"] == measures[0]["PGA RotD00 (gal)"] != ""
        rsa = table(out / o["name"] / "rsa.csv", "damping")
        rotd = table(out / o["name"] / "rotd.csv", "damping ratio")
        for t in ESM_PERIODS:
            key = (float(t.replace("_", ".")), 0.05)
            for c, k in (("U", 1), ("V", 2), ("W", 3)):
                assert e[f"{c}_T{t}"] == rsa[key][f"PSA comp{k} (gal)"] != ""
            for what in ("50", "100", "00"):
                assert e[f"rotD{what}_T{t}"] == rotd[key][f"PSA RotD{what} (gal)"] != ""
            # The program's own flatfile has the same periods (--flatfile-periods).
            period = repr(key[0]).removesuffix(".0")
            assert e[f"rotD50_T{t}"] == o[f"PSA RotD50 T={period} s damping=0.05 (gal)"]
        # What this program does not compute, or gives in no unit the layout states, is empty.
        for name in ("ISC_ev_id", "vs30_m_sec", "JB_dist", "rotD50_T90", "rotD50_CAV", "U_ia"):
            assert e[name] == "", name
        assert e["U_housner"] == e["rotD50_ia"] == e["location_code"] == ""


def test_ngaw2_values_are_rotd50_in_g(real_event):
    """PGA and PSA RotD50 in g, PGV and PGD in cm/s and cm; the date as YEAR, MODY and HRMN;
    PSA at an NGA-West2 period the runs did not compute is empty."""
    out, _, nga, own, _ = real_event
    for n, o in zip(nga[1], own[1]):
        assert n["EQID"] == o["event_id"] and n["Earthquake Name"] == o["event_name"]
        assert (n["YEAR"], n["MODY"], n["HRMN"]) == ("2019", "1015", "533")
        assert o["origin_time_utc"].startswith("2019-10-15T05:33")
        assert n["Earthquake Magnitude"] == o["magnitude"]
        assert n["EpiD (km)"] == o["epicentral_distance (km)"]
        assert n["HypD (km)"] == o["hypocentral_distance (km)"]
        assert n["Station Latitude"] == o["station_latitude (deg)"]
        assert float(n["PGA (g)"]) == float(o["PGA RotD50 (gal)"]) / G
        assert n["PGV (cm/sec)"] == o["PGV RotD50 (cm/s)"] != ""
        assert n["PGD (cm)"] == o["PGD RotD50 (cm)"] != ""
        rotd = table(out / o["name"] / "rotd.csv", "damping ratio")
        esm_periods = {float(t.replace("_", ".")) for t in ESM_PERIODS}
        for t in NGA_PERIODS:
            key = (float(t), 0.05)
            if key[0] in esm_periods:
                assert float(n[f"T{t}S"]) == float(rotd[key]["PSA RotD50 (gal)"]) / G
            else:
                assert key not in rotd and n[f"T{t}S"] == ""
        for name in ("Record Sequence Number", "Vs30 (m/s) selected for analysis", "Rx"):
            assert n[name] == "", name


def test_own_layout_is_unchanged_by_the_others(real_event, programs, tmp_path):
    """Gathered back in the program's own layout, the flatfile is the one a batch of the same
    runs writes without --flatfile-columns (the cells kept for the other layouts left out)."""
    out, _, _, own, text = real_event
    assert not any(c.startswith("layouts") or "RotD00" in c for c in own[0])
    plan = json.loads((out / ".batch" / "plan.json").read_text())
    assert plan["flatfile_columns"] == "smfreq"
    # A gather without the option keeps the layout last chosen.
    status, _, err = batch(programs, "--gather", "-o", out)
    assert status == 0, err
    assert (out / "flatfile.csv").read_text() == text
    data = os.path.join(os.environ["SMFREQ_REALDATA"], "event-nc73291880")
    inputs = sorted(glob.glob(os.path.join(data, "raw", "*")))
    periods = ",".join(str(float(t.replace("_", "."))) for t in ESM_PERIODS)
    args = ("-o", tmp_path / "plain", "--measures", "--flatfile-periods", periods)
    status, _, err = batch(programs, *args, os.path.join(data, "event.json"), *inputs)
    assert status == 0, err
    assert (tmp_path / "plain" / "flatfile.csv").read_text() == text


def test_units_failures_and_text_cells(programs, work):
    """Records in gal, m/s2 and g give the same layout columns, each converted by its unit's
    factor; a record that fails has no row; a text cell a spreadsheet would evaluate is marked;
    the user's --flatfile-periods wins over the layout's periods."""
    names = []
    for seed, unit in ((2, "gal"), (3, "m/s2"), (4, "g")):
        path = work / f"rec-{unit.replace('/', '')}.csv"
        mkrecord(programs, path, seed, rows=1500)
        lines = path.read_text().split("\n")
        lines[1] = lines[1].replace("gal", unit)
        path.write_text("\n".join(lines))
        names.append(path.name)
    with open(work / f"{names[0]}.json", "w", encoding="utf-8") as f:
        json.dump(
            {
                "units": "gal",
                "station": {"code": "=1+2", "name": '=HYPERLINK("http://x","c")'},
                "event": {"id": "-ev", "magnitude": 5.5, "magnitude_type": "ML"},
            },
            f,
        )
    broken(programs, work / "broken.csv", 5)
    status, text, err = batch(
        programs,
        "-o",
        "out",
        "--measures",
        "--bandpass",
        "0.1,0.2,20,25",
        "--flatfile-columns",
        "ngaw2",
        "--flatfile-periods",
        "0.3,1",
        *names,
        "broken.csv",
    )
    assert status == 1, text + err  # the broken record fails
    nga = read_csv(work / "out" / "flatfile.csv")
    assert nga[0] == NGA_WEST2
    for layout in ("esm", "smfreq"):
        status, _, _ = batch(programs, "--gather", "-o", "out", "--flatfile-columns", layout)
        assert status == 1
        if layout == "esm":
            esm = read_csv(work / "out" / "flatfile.csv")
    _, own, _ = read_csv(work / "out" / "flatfile.csv")
    assert [r["status"] for r in own] == ["done", "done", "done", "failed"]
    assert len(nga[1]) == len(esm[1]) == 3
    raw = (work / "out" / "flatfile.csv").read_text()
    assert "'=HYPERLINK" in raw
    n, e = nga[1][0], esm[1][0]
    assert n["Station Name"] == '\'=HYPERLINK("http://x","c")'
    assert n["Station ID  No."] == e["station_code"] == "'=1+2"
    assert n["EQID"] == e["event_id"] == "'-ev"
    assert e["ML"] == "5.5" and e["Mw"] == e["Ms"] == ""
    # The pass band's edges as the corners, the usable band's low end as NGA-West2's.
    assert e["U_hp"] == e["W_hp"] == n["HP-H2 (Hz)"] == "0.2"
    assert e["V_lp"] == n["LP-H1 (Hz)"] == "20"
    assert n["Lowest Usable Freq - Ave. Component (Hz)"] == "0.2"
    # acceleration, velocity and displacement units of each record, in cm and in g
    cases = [
        ("gal", "cm/s", "cm", 1.0, ("/", G)),
        ("m/s2", "m/s", "m", 100.0, ("/", 9.80665)),
        ("g", "g*s", "g*s2", G, ("*", 1.0)),
    ]
    for o, n, e, (acc, vel, disp, to_cm, (how, by)) in zip(own, nga[1], esm[1], cases):
        assert o["units"] == acc

        def cm(text):
            return text if to_cm == 1.0 else repr(float(text) * to_cm)

        def g(text):
            return repr(float(text) / by) if how == "/" else repr(float(text) * by)

        assert e["U_pga"] == cm(o[f"PGA comp1 ({acc})"])
        assert e["rotD100_pga"] == cm(o[f"PGA RotD100 ({acc})"])
        assert e["V_pgv"] == cm(o[f"PGV comp2 ({vel})"])
        assert e["W_pgd"] == cm(o[f"PGD comp3 ({disp})"])
        assert e["U_CAV"] == cm(o[f"CAV comp1 ({vel})"])
        assert e["rotD50_T0_300"] == cm(o[f"PSA RotD50 T=0.3 s damping=0.05 ({acc})"])
        assert n["PGA (g)"] == g(o[f"PGA RotD50 ({acc})"])
        assert n["PGV (cm/sec)"] == cm(o[f"PGV RotD50 ({vel})"])
        assert n["T1.000S"] == g(o[f"PSA RotD50 T=1 s damping=0.05 ({acc})"])
        # The user's periods and the default grid were run, not the layout's: a layout period
        # the run has is filled, the others are empty.
        settings = json.loads((work / "out" / o["name"] / "run.json").read_text())["settings"]
        ran = set(settings["periods"]) | set(settings["flatfile_periods"])
        assert {0.3, 1.0} <= ran
        for t in ESM_PERIODS:
            assert (e[f"U_T{t}"] != "") == (float(t.replace("_", ".")) in ran), t
        for t in NGA_PERIODS:
            assert (n[f"T{t}S"] != "") == (float(t) in ran), t
        assert n["T0.022S"] == e["U_T0_450"] == ""


def test_unreadable_spectra_of_the_components_leave_their_cells_empty(programs, work):
    """rsa.csv is read for ESM's spectra of each component alone: emptied before --gather, the
    record stays done, with those cells empty and the rotated spectra still given."""
    mkrecord(programs, work / "a.csv", 2, rows=1000)
    status, out, err = batch(
        programs, "-o", "out", "--measures", "--flatfile-columns", "esm", "a.csv"
    )
    assert status == 0, out + err
    before = read_csv(work / "out" / "flatfile.csv")[1][0]
    assert before["U_T0_100"] and before["rotD50_T0_100"]
    (work / "out" / "a" / "rsa.csv").write_text("")
    status, out, err = batch(programs, "--gather", "-o", "out")
    assert status == 0, out + err
    after = read_csv(work / "out" / "flatfile.csv")[1][0]
    assert after["U_T0_100"] == after["W_T10_000"] == ""
    assert after["rotD50_T0_100"] == before["rotD50_T0_100"]
    assert after["U_pga"] == before["U_pga"] != ""


def test_unknown_layout_is_a_usage_error(programs, work):
    mkrecord(programs, work / "a.csv", 2, rows=500)
    status, out, err = batch(programs, "-o", "out", "--flatfile-columns", "esm2018", "a.csv")
    assert status == 2
    assert "--flatfile-columns: 'esm2018' is none of smfreq, esm, ngaw2" in err
    assert not os.path.exists(work / "out")
    status, out, err = batch(programs, "--gather", "-o", "out", "--measures")
    assert status == 2 and "--gather takes only -o OUT and --flatfile-columns" in err
