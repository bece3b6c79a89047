"""OUT/stationlist.json: the batch's peak values per station and channel as a GeoJSON station
list, the form in which seismic networks feed ground-motion maps their observations. One Feature
per finished record with a station position: its code, network, name and distance, and for each
channel (component) its PGA and PSA at 0.3, 1 and 3 s (5 % damping) in %g and its PGV in cm/s.
A value the run did not compute (a period not among the run's, a missing component) is left out;
a record without measures or a position has no Feature."""

from __future__ import annotations

import json
import math
import os
from typing import IO

from .runfolder import read_named_csv

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    Json = dict[str, Any]

STATIONLIST = "stationlist.json"
# cm/s^2 in one g (standard gravity), for %g.
GAL_PER_G = 980.665
# The periods of the list's spectral accelerations, with their names there.
PERIODS = ((0.3, "sa(0.3)"), (1.0, "sa(1.0)"), (3.0, "sa(3.0)"))
DAMPING = 0.05
# The acceleration units the runs write, in gal.
GAL_OF = {"gal": 1.0, "cm/s2": 1.0, "cm/s^2": 1.0, "m/s2": 100.0, "m/s^2": 100.0, "g": GAL_PER_G}


def unit_of(header: str) -> str:
    """The unit in a column name 'NAME (unit)'."""
    return header[header.rfind("(") + 1 : -1] if header.endswith(")") else ""


def number(text: str) -> float | None:
    try:
        v = float(text)
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def channel_values(folder: str, files: Json) -> dict[str, list[Json]]:
    """{component: [amplitude]} of a finished record's measures.csv and rsa.csv, in %g and
    cm/s; {} when it has no measures."""
    name = files.get("measures")
    if not isinstance(name, str) or "/" in name:
        return {}
    header, rows = read_named_csv(os.path.join(folder, name))
    where = {h.split(" (")[0]: i for i, h in enumerate(header)}
    if "component" not in where or "PGA" not in where or "PGV" not in where:
        return {}
    to_gal = GAL_OF.get(unit_of(header[where["PGA"]]))
    per_cms = {"cm/s": 1.0, "m/s": 100.0}.get(unit_of(header[where["PGV"]]))
    values: dict[str, list[Json]] = {}
    for r in rows:
        comp = r[where["component"]]
        pga, pgv = number(r[where["PGA"]]), number(r[where["PGV"]])
        amps = []
        if pga is not None and to_gal is not None:
            amps.append(amplitude("pga", pga * to_gal / GAL_PER_G * 100.0, "%g"))
        if pgv is not None and per_cms is not None:
            amps.append(amplitude("pgv", pgv * per_cms, "cm/s"))
        values[comp] = amps
    rsa = files.get("rsa")
    if isinstance(rsa, str) and "/" not in rsa and os.path.isfile(os.path.join(folder, rsa)):
        add_spectra(os.path.join(folder, rsa), values)
    return values


def add_spectra(path: str, values: dict[str, list[Json]]) -> None:
    """PSA of each component at the list's periods (5 % damping) from rsa.csv, where the run has
    that period exactly."""
    header, rows = read_named_csv(path)
    names = [h.split(" (")[0] for h in header]
    if "period" not in names or "damping" not in names:
        return
    t_at, z_at = names.index("period"), names.index("damping")
    for k, comp in enumerate(("comp1", "comp2", "comp3")):
        name = f"PSA {comp}"
        if name not in names or comp not in values:
            continue
        at = names.index(name)
        to_gal = GAL_OF.get(unit_of(header[at]))
        if to_gal is None:
            continue
        for period, label in PERIODS:
            for r in rows:
                t, z, v = number(r[t_at]), number(r[z_at]), number(r[at])
                if t == period and z == DAMPING and v is not None:
                    values[comp].append(amplitude(label, v * to_gal / GAL_PER_G * 100.0, "%g"))
                    break


def amplitude(name: str, value: float, units: str) -> Json:
    return {"name": name, "value": float(f"{value:.6g}"), "units": units, "flag": "0"}


def feature(folder: str, info: Json, fixed: dict[str, str]) -> Json | None:
    """The Feature of a finished record (run.json as read, its flatfile's fixed cells), or None
    when it has no position or no measures."""
    lat = number(fixed.get("station_latitude (deg)", ""))
    lon = number(fixed.get("station_longitude (deg)", ""))
    files = info.get("files")
    if lat is None or lon is None or not isinstance(files, dict):
        return None
    values = channel_values(folder, files)
    if not values:
        return None
    names = info.get("components")
    names = names if isinstance(names, list) and len(names) == 3 else ["comp1", "comp2", "comp3"]
    channels = [
        {"name": str(names[k]), "amplitudes": values[comp]}
        for k, comp in enumerate(("comp1", "comp2", "comp3"))
        if values.get(comp)
    ]
    network = fixed.get("network", "")
    code = fixed.get("station_code", "") or os.path.basename(folder)
    return {
        "type": "Feature",
        "id": f"{network}.{code}" if network else code,
        "geometry": {"type": "Point", "coordinates": [lon, lat]},
        "properties": {
            "code": code,
            "name": fixed.get("station_name", "") or code,
            "network": network,
            "source": network,
            "station_type": "seismic",
            "instrumentType": "OBSERVED",
            "commType": "UNK",
            "location": fixed.get("site", ""),
            "distance": number(fixed.get("epicentral_distance (km)", "")),
            "record": os.path.basename(folder),
            "channels": channels,
        },
    }


class StationListWriter:
    """OUT/stationlist.json written a Feature at a time into f."""

    def __init__(self, f: IO[str]) -> None:
        self.f = f
        self.count = 0
        f.write('{"type": "FeatureCollection", "features": [')

    def add(self, feature: Json | None) -> None:
        if feature is None:
            return
        self.f.write(("," if self.count else "") + "\n" + json.dumps(feature, ensure_ascii=True))
        self.count += 1

    def close(self) -> None:
        self.f.write("\n]}\n")
