"""examples/python/event.py (the manual's first script is run by the docs.python test)."""
import json
import os
import subprocess
import sys

import pandas as pd

import smfreq
from conftest import SOURCE


def python(args, cwd):
    """Runs a script with this interpreter, finding the module under test."""
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.path.dirname(smfreq.__file__))
    return subprocess.run([sys.executable, *args], cwd=cwd, env=env, capture_output=True, text=True)


def test_event_folder_to_a_table_and_a_plot(tmp_path):
    # An earthquake near the miniSEED example's station; the K-NET and CSMIP headers give their
    # stations' places too, the AT2 files none.
    event = tmp_path / "event.json"
    event.write_text(
        json.dumps(
            {
                "id": "near",
                "time": "2020-01-01T00:00:00",
                "lat": 38.3,
                "lon": -120.1,
                "depth": 8,
                "magnitude": 5.0,
            }
        )
    )
    out = tmp_path / "out"
    done = python(
        [
            str(SOURCE / "examples" / "python" / "event.py"),
            str(SOURCE / "examples" / "import"),
            "-o",
            str(out),
            "--event",
            str(event),
        ],
        tmp_path,
    )
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(out / "measures.csv")
    assert list(table["record"]) == [
        "99001-X0123",
        "RSN9999_QUAKE",
        "XYZ0012103040506",
        "BK.CMB.00.HN",
    ]
    cmb = table.set_index("record").loc["BK.CMB.00.HN"]
    # The same distance as run.json gives (WGS84 through GeographicLib).
    assert (
        cmb["distance_km"]
        == smfreq.distances(38.3, -120.1, 8, 38.03455, -120.38651)["epicentral_km"]
    )
    assert 35 < cmb["distance_km"] < 40 and cmb["PGA RotD50"] > 0
    assert list(table["distance_km"].isna()) == [False, True, False, False]
    assert (out / "pga-distance.png").stat().st_size > 10000
    assert "(3 of 4 records at a known distance)" in done.stdout
