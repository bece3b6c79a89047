"""The report page's reading and drawing of the measures files: empty smoothed fields are gaps in
the curves (never zeros), the usable band's split into solid and dashed, the measures table's
columns of old and new files, the horizontal pair's rows, and lists summarised for the title."""

import math
import re
import shutil
import subprocess

import pytest

from smfreq_tools import gnuplot, page, runfolder, view

NAN = math.nan


def blocks_of(panels):
    """{name: [data lines]} of a Panels' datablocks (blank lines kept)."""
    out = {}
    for block in panels.blocks:
        head, *lines = block.split("\n")
        out[head.split()[0].lstrip("$")] = lines[:-1]  # without EOD
    return out


def test_empty_smoothed_fields_are_gaps(work):
    # Centres 2 and 5 are not usable (empty in comp1 and comp3), centre 1 in every component.
    (work / "fas_smooth.csv").write_text(
        "frequency (Hz),comp1 (cm),comp2 (cm),comp3 (cm)\n"
        "0.1,,,\n0.2,,2.0,\n0.4,3.0,3.0,3.0\n0.8,4.0,4.0,4.0\n1.6,,5.0,\n3.2,6.0,6.0,6.0\n"
    )
    sf, samps = runfolder.read_fas_smooth(str(work / "fas_smooth.csv"))
    assert math.isnan(samps[0][0]) and math.isnan(samps[0][4]) and samps[1][1] == 2.0
    P = gnuplot.Panels("d", "DejaVu Sans,8")
    f = [0.05 * k for k in range(1, 200)]
    cmds = P.spectra(
        (0.1, 0.9, 0.1, 0.9), f, [[1.0] * len(f)] * 3, ["a", "b", "c"], "amp", (sf, samps)
    )
    blocks = blocks_of(P)
    # The smoothed curves are the blocks of the centres' frequencies.
    smoothed = [
        lines
        for lines in blocks.values()
        if [ln.split()[0] for ln in lines if ln]
        in (["0.4", "0.8", "3.2"], ["0.2", "0.4", "0.8", "1.6", "3.2"])
    ]
    assert len(smoothed) == 3
    comp1 = smoothed[0]
    # A blank line (where gnuplot breaks the curve) stands for 1.6 Hz; no value is ever 0.
    assert comp1 == ["", "0.4 3", "0.8 4", "", "3.2 6"] or comp1 == ["0.4 3", "0.8 4", "", "3.2 6"]
    assert not any(ln.split()[1:] == ["0"] for lines in smoothed for ln in lines if ln)
    assert "using 1:($2 > 0 ? $2 : NaN)" in cmds


@pytest.mark.skipif(not shutil.which("gnuplot"), reason="gnuplot is not installed")
def test_binary_gaps_are_undefined_points_in_gnuplot():
    """The page's binary data: a row with NaN is kept, and gnuplot takes its point as undefined
    (type u), which breaks a curve drawn with lines; rows without a finite x are dropped."""
    data = gnuplot.BinaryData()
    try:
        src = data.add([1, 2, 3, NAN, 4], [1.0, NAN, 3.0, 9.0, 4.0], gaps=True)
        done = subprocess.run(
            ["gnuplot"],
            input=f"set table $t\nplot {src} using 1:($2 > 0 ? "
            "$2 : NaN) with lines\nunset table\nprint $t\n",
            capture_output=True,
            text=True,
            pass_fds=[data.fd],
            timeout=60,
        )
    finally:
        data.close()
    rows = [ln.split() for ln in done.stderr.splitlines() if ln.strip() and ln[0] != "#"]
    assert [(r[0], r[2]) for r in rows] == [("1", "i"), ("2", "u"), ("3", "i"), ("4", "i")]


@pytest.mark.parametrize(
    "xs, ys, usable, inside, outside",
    [
        # Outside stretches are joined to the next value inside, so dashed and solid curves meet.
        (
            [0.1, 0.2, 0.5, 1, 20, 30],
            [1, 2, 3, 4, 5, 6],
            (0.2, 20),
            [NAN, 2, 3, 4, 5, NAN],
            [1, 2, NAN, NAN, 5, 6],
        ),
        ([1, 2], [1, NAN], None, [1, NAN], None),
        ([1, 2, 3], [1, NAN, 3], (0.5, 5), [1, NAN, 3], [NAN, NAN, NAN]),
        ([1, 2, 3], [1, 2, 3], (5, 6), [NAN] * 3, [1, 2, 3]),
    ],
)
def test_split_usable(xs, ys, usable, inside, outside):
    got_in, got_out = gnuplot.split_usable(xs, ys, usable)

    def same(a, b):
        return a is b or (
            len(a) == len(b)
            and all(
                (math.isnan(x) and math.isnan(y)) if math.isnan(y) else x == y for x, y in zip(a, b)
            )
        )

    assert same(got_in, inside) and same(got_out, outside)


NEW_HEADER = (
    "component,PGA (gal),t_PGA (s),PGV (cm/s),t_PGV (s),PGD (cm),t_PGD (s),Arias (m/s),"
    "D5-75 (s),D5-95 (s),CAV (cm/s),SI (cm),bracketed (s),PGA RotD50 (gal),"
    "PGA RotD100 (gal),PGA RotD100 angle (deg),PGA GM (gal)"
)


@pytest.mark.parametrize(
    "text, pga, extra",
    [
        (
            NEW_HEADER
            + "\ncomp1,265.4,11.4,22.6,9.9,8.1,10.8,1.5,7.7,12.9,1132,85.5,20.8,247,266.6,5,257"
            "\ncomp3,112.8,8.1,8.9,9.3,3.4,10.7,0.27,8.0,13.4,478,26.3,12.1,,,,\n",
            265.4,
            {"SI": 85.5, "PGA RotD50": 247.0, "PGA RotD100 angle": 5.0},
        ),
        # An older file: signed peaks, no SI, RotD or bracketed duration.
        (
            "component,PGA (gal),t_PGA (s),PGV (cm/s),t_PGV (s),PGD (cm),t_PGD (s),Arias (m/s),"
            "D5-75 (s),D5-95 (s),CAV (cm/s)\ncomp1,-264.3,11.4,-26.5,6.68,-28.8,39.1,1.6,7.7,12.9,1140\n",
            -264.3,
            {"CAV": 1140.0},
        ),
    ],
)
def test_read_measures(work, text, pga, extra):
    (work / "measures.csv").write_text(text)
    table, units = runfolder.read_measures(str(work / "measures.csv"))
    assert table["comp1"]["PGA"] == (pga, 11.4)  # the PGA column, not PGA RotD50's
    for k, v in extra.items():
        assert table["comp1"][k][0] == v
    assert ("SI" in units) == ("SI" in extra)
    if "comp3" in table:  # the vertical's RotD fields are empty: NaN, never 0
        assert math.isnan(table["comp3"]["PGA RotD50"][0])


@pytest.mark.parametrize(
    "mrun, table, want",
    [
        (
            {"no_pair": "comp2 is not in the record", "pair": None},
            {},
            "no horizontal pair: comp2 is not in the record",
        ),
        (
            {
                "pair": {
                    "pga": {
                        "rotd": [
                            {"percentile": 100, "value": 266.6},
                            {"percentile": 50, "value": 247.0},
                        ],
                        "rotd100_angle_deg": 5,
                        "gm": 257.0,
                        "units": "gal",
                    },
                    "pgv": {"rotd": [{"percentile": 50, "value": 21.24}], "gm": None},
                },
                "no_pair": None,
            },
            {},
            [
                ("RotD50", ["247", "21.24", "—"]),
                ("RotD100", ["266.6 at 5°", "—", "—"]),
                ("GM", ["257", "—", "—"]),
            ],
        ),
        # No pair in run.json: measures.csv's PGA columns.
        (
            {},
            {
                "comp1": {
                    "PGA RotD50": (247.0, None),
                    "PGA RotD100": (266.6, None),
                    "PGA RotD100 angle": (5.0, None),
                }
            },
            [("RotD50", ["247", "—", "—"]), ("RotD100", ["266.6 at 5°", "—", "—"])],
        ),
        ({}, {"comp1": {}}, None),
    ],
)
def test_pair_rows(mrun, table, want):
    assert page.pair_rows(mrun, table) == want


@pytest.mark.parametrize(
    "values, unit, want",
    [
        ([0.1, 0.2], "s", "0.1, 0.2 s"),
        ([0.1 + 0.1 * k for k in range(40)], "s", "40 values from 0.1 to 4 s"),
        ([3, 1, 2, 5, 4], "", "5 values from 1 to 5"),
        (["x" * 80], "", '["' + "x" * 57 + "…"),
    ],
)
def test_list_text(values, unit, want):
    assert page.list_text(values, unit) == want


def test_every_settings_list_is_summarised():
    """No list of the settings is written out whole on the page, known to it or not."""
    run = {
        "settings": {
            "measures": True,
            "bandpass": [0.1, 0.2, 20, 25],
            "output": "vel",
            "usable_hz": [0.2, 20],
            "ko_freqs": [0.1 * k for k in range(1, 201)],
            "si_periods_s": [0.1 + 0.06 * k for k in range(41)],
            "future_list": list(range(100)),
        },
        "files": {"waveform": "vel.csv"},
    }
    lines = page.settings_lines(run, runfolder.RunInfo(), ["rsa.csv"])
    text = "\n".join(lines)
    assert "200 values from 0.1 to 20 Hz" in text and "usable 0.2–20 Hz" in text
    assert "future_list: 100 values from 0 to 99" in text
    assert max(map(len, lines)) < 190, lines
    assert not re.search(r"\d, \d+(\.\d+)?, \d+(\.\d+)?, \d+(\.\d+)?, \d", text)


@pytest.mark.parametrize(
    "option, pad, want",
    [
        (None, None, None),  # no --pad: nothing said
        (
            "auto",
            {"samples": 1500, "seconds": 15.000000000000002},
            "padded with 1500 zeros (15 s, --pad auto)",
        ),
        ("2.5", {"samples": 250, "seconds": 2.5}, "padded with 250 zeros (2.5 s)"),
    ],
)
def test_padding_is_said_in_words(option, pad, want):
    run = {
        "settings": {"bandpass": [0.1, 0.2, 20, 25], "output": "acc", "pad": option},
        "files": {"waveform": "acc.csv"},
    }
    if pad is not None:
        run["pad"] = pad
    text = "\n".join(page.settings_lines(run, runfolder.RunInfo(), []))
    assert "null" not in text and "pad:" not in text, text
    assert (want in text) if want else ("padded" not in text), text


MOTIONS_HEAD = (
    "time (s),acc comp1 (gal),acc comp2 (gal),acc comp3 (gal),vel comp1 (cm/s),"
    "vel comp2 (cm/s),vel comp3 (cm/s),disp comp1 (cm),disp comp2 (cm),disp comp3 (cm)\n"
)


def test_read_motions(work):
    # comp2 is not in the record: its fields are empty and read as NaN, never as zeros.
    (work / "motions.csv").write_text(
        MOTIONS_HEAD + "5,1.5,,-2,0.25,,1e-05,3,,-4\n5.01,-7.125,,8,9,,10,11,,12\n"
    )
    t, m, units = runfolder.read_motions(str(work / "motions.csv"))
    assert t == [5.0, 5.01]
    assert units == ["gal", "cm/s", "cm"]
    assert m[0][0] == [1.5, -7.125] and m[1][2] == [1e-05, 10.0] and m[2][2] == [-4.0, 12.0]
    assert all(math.isnan(v) for k in range(3) for v in m[k][1])


@pytest.mark.parametrize(
    "text, error",
    [
        ("time (s),acc comp1 (gal)\n5,1\n", "line 1: not the header of a motions file"),
        (
            MOTIONS_HEAD.replace("vel comp1", "velocity comp1") + "5" + ",1" * 9 + "\n",
            "line 1: not the header",
        ),
        (MOTIONS_HEAD, "no samples"),
        (
            MOTIONS_HEAD + "5" + ",1" * 9 + "\n5.01" + ",1" * 8 + "\n",
            "line 3: 9 fields, expected 10",
        ),
        (
            MOTIONS_HEAD + "5" + ",1" * 9 + "\n5.01,1,1,1,x,1,1,1,1,1\n",
            "line 3: field 5 is not a number ('x')",
        ),
    ],
)
def test_read_motions_refuses_what_is_no_motions_file(work, text, error):
    (work / "motions.csv").write_text(text)
    with pytest.raises(runfolder.Failure) as e:
        runfolder.read_motions(str(work / "motions.csv"))
    assert error in str(e.value) and str(work / "motions.csv") in str(e.value)


@pytest.mark.parametrize(
    "t, dt, want",
    [
        (11.4, 0.01, "11.40"),  # a sample of a 100 Hz record keeps its second decimal
        (2.0025, 0.0025, "2.0025"),  # 400 Hz: four decimals, never rounded to 2.003
        (3.0, 0.02, "3.00"),
        (12.5, 0.5, "12.5"),
        (7.0, 1.0, "7"),
        (1.2345, 0.0, "1.234"),  # dt not known: milliseconds, as before
        (math.nan, 0.01, "—"),
    ],
)
def test_peak_times_on_the_sample_grid(t, dt, want):
    assert runfolder.sample_time(t, dt) == want


def test_velocity_and_displacement_of_a_record_in_g_read_in_cm(work):
    """PGV and PGD of a record in g (g*s, g*s2) are shown in cm/s and cm: in the view's
    measures (values, units and table) and in the page's pair rows; PGA stays in g."""
    (work / "measures.csv").write_text(
        "component,PGA (g),t_PGA (s),PGV (g*s),t_PGV (s),PGD (g*s2),t_PGD (s),Arias (m/s),"
        "D5-95 (s),PGV RotD50 (g*s)\n"
        "comp1,0.5,1.0,0.01,2.0,0.002,3.0,1,1,0.02\n"
    )
    m = view.read_measures_view(str(work / "measures.csv"))
    assert m["units"]["PGA"] == "g" and m["values"]["comp1"]["PGA"] == 0.5
    assert m["units"]["PGV"] == "cm/s" and m["values"]["comp1"]["PGV"] == pytest.approx(9.80665)
    assert m["units"]["PGD"] == "cm" and m["values"]["comp1"]["PGD"] == pytest.approx(1.96133)
    assert m["header"][3] == "PGV (cm/s)" and m["header"][5] == "PGD (cm)"
    assert m["header"][9] == "PGV RotD50 (cm/s)" and float(m["rows"][0][9]) == pytest.approx(
        19.6133
    )
    assert m["rows"][0][1] == "0.5" and m["rows"][0][2] == "1.0"  # PGA and times as written
    mrun = {"pair": {"pgv": {"gm": 0.01, "rotd": []}, "pga": {"gm": 0.5, "rotd": []}}}
    rows = page.pair_rows(mrun, {}, {"PGV": 980.665, "PGD": 980.665})
    assert rows == [("GM", ["0.5", "9.807", "—"])]


def test_import_line_reads_and_stays_on_the_page(work):
    """The import's preparation in the title block: long numbers to four digits, and the line
    wrapped to the page's width (no text runs off the page)."""
    prep = [f"pre-filter {1 / 120!r}, {1 / 60!r}, 40, 45 Hz"] + [
        f"step {k}: a long description of what was done to the record" for k in range(6)
    ]
    run = {
        "status": "done",
        "nt": 100,
        "dt": 0.01,
        "nf": 128,
        "units": {},
        "settings": {},
        "components": ["NS", "EW", "UD"],
        "files": {"waveform": "acc.csv"},
        "import": {"format": "sac", "sources": [{"path": "/x/a.sac"}], "preparation": prep},
        "record": {"path": "/x/rec.csv"},
    }
    _, lines = page.title_lines(run, runfolder.RunInfo(run), str(work), [])
    imported = [ln for ln in lines if "pre-filter" in ln or ln.startswith("   ")]
    assert any("pre-filter 0.008333, 0.01667, 40, 45 Hz" in ln for ln in imported), lines
    assert len(imported) >= 2 and all(len(ln) <= page.FLAG_WIDTH for ln in lines if "step" in ln)
    assert "0.008333333333333333" not in "".join(lines)
