#!/usr/bin/env python3
"""One event's folder of agency files to a table of measures and a plot of PGA against distance.

    PYTHONPATH=build/default/python python3 examples/python/event.py FOLDER [-o OUT]
        [--event EVENT.json] [--bandpass FL1,FL2,FH1,FH2]

Every record in FOLDER is imported as smfreq-import would, its files grouped as smfreq-batch
groups them (a K-NET set together, each CSMIP file alone, AT2 components of one station
together, miniSEED with the StationXML of its station, ESM, SAC, COSMOS), run with the
band-pass and measured as smfreq-run --measures would. The
table (one row per record) goes to OUT/measures.csv and the plot to OUT/pga-distance.png; both
are printed. The epicentral distance (along the WGS84 ellipsoid, as run.json gives it) needs the
event's place (from the files, or --event, a JSON file as smfreq-import --event takes it) and
the station's: without them it is empty and the record is left out of the plot.
"""
import argparse
import collections
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

import smfreq  # noqa: E402


def records_of(folder):
    """{name: [paths]}: the files of the folder grouped into records, as the batch groups them."""
    kinds = smfreq.file_kinds()
    groups = collections.OrderedDict()
    others = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        stem, _, ext = name.rpartition(".")
        kind, suffix = kinds.get(ext.lower(), (None, ""))
        if kind == "set":
            groups.setdefault(stem + suffix, []).append(path)
        elif kind == "single":
            groups[stem] = [path]
        elif kind == "component":
            # One component per file, named STATION plus the component (PEER: RSN_EVENT_STA090).
            groups.setdefault(stem.rpartition("_")[0] or stem, []).append(path)
        elif not os.path.isdir(path):
            others.append(path)
    # Data-centre files (miniSEED with its StationXML, ESM, SAC, ...) as the importer groups them.
    for rec in smfreq.group_files(others) if others else []:
        if rec["import"]:
            groups[rec["name"]] = rec["inputs"]
    return groups


def epicentral_km(meta):
    """Distance along the WGS84 ellipsoid from the epicentre to the station, or NaN when one of
    the places is unknown."""
    event, station = (meta or {}).get("event") or {}, (meta or {}).get("station") or {}
    try:
        d = smfreq.distances(
            event["latitude"],
            event["longitude"],
            event.get("depth_km"),
            station["latitude"],
            station["longitude"],
        )
    except (KeyError, TypeError):
        return math.nan
    return d["epicentral_km"] if d else math.nan


def measure_folder(folder, event=None, bandpass=(0.1, 0.2, 20, 25)):
    """The table of measures, one row per record of the folder."""
    rows = []
    for name, paths in records_of(folder).items():
        options = {"event": event} if event else {}
        try:
            record = smfreq.import_files(paths, **options)
            run = smfreq.run(record, bandpass=bandpass)
            m = smfreq.measures(run, periods=[0.2, 1.0])
        except ValueError as e:
            print(f"{name}: left out: {e}", file=sys.stderr)
            continue
        meta = record.meta
        pair = m.pair
        rows.append(
            {
                "record": name,
                "station": (meta["station"] or {}).get("code"),
                "format": meta["format"],
                "distance_km": epicentral_km(meta),
                "units": m.units[0],
                "PGA comp1": abs(m.pga[0]),
                "PGA comp2": abs(m.pga[1]),
                "PGA comp3": abs(m.pga[2]),
                "PGA RotD50": m.pga_rotd[0] if pair else math.nan,
                "PGV RotD50": m.pgv_rotd[0] if pair else math.nan,
                "PSA(1 s) RotD50": m.psa_rotd[0, 1, 0] if pair else math.nan,
                "Arias comp1 (m/s)": m.arias[0],
                "D5-95 comp1 (s)": m.d5_95[0],
            }
        )
    return pd.DataFrame(rows)


def plot(table, path):
    """PGA (RotD50, else the larger horizontal) against distance, log-log, one point a record."""
    pga = table["PGA RotD50"].fillna(table[["PGA comp1", "PGA comp2"]].max(axis=1))
    known = table["distance_km"].notna() & (table["distance_km"] > 0) & (pga > 0)
    fig, ax = plt.subplots(figsize=(6, 4.5))
    ax.loglog(table["distance_km"][known], pga[known], "o")
    for name, x, y in zip(table["record"][known], table["distance_km"][known], pga[known]):
        ax.annotate(name, (x, y), textcoords="offset points", xytext=(4, 4), fontsize=7)
    units = ", ".join(sorted(set(table["units"])))
    ax.set_xlabel("epicentral distance (km)")
    ax.set_ylabel(f"PGA RotD50 ({units})")
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return int(known.sum())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("-o", "--out", default="examples/out/event")
    parser.add_argument("--event", help="the earthquake (JSON, as smfreq-import --event takes)")
    parser.add_argument("--bandpass", default="0.1,0.2,20,25")
    args = parser.parse_args(argv)
    bandpass = tuple(float(x) for x in args.bandpass.split(","))
    table = measure_folder(args.folder, args.event, bandpass)
    if table.empty:
        print(f"{args.folder}: no record could be measured", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    table.to_csv(os.path.join(args.out, "measures.csv"), index=False)
    drawn = plot(table, os.path.join(args.out, "pga-distance.png"))
    with pd.option_context("display.width", 160, "display.max_columns", 20):
        print(table.to_string(index=False, float_format=lambda v: f"{v:.4g}"))
    print(
        f"{os.path.join(args.out, 'measures.csv')}, {os.path.join(args.out, 'pga-distance.png')}"
        f" ({drawn} of {len(table)} records at a known distance)"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
