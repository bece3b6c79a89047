"""Writes the folder of a batch whose records have finished, without running them, for the
gather's tests and benchmarks:

  python3 finished_batch.py [--no-row] [--all-done] TEMPLATE OUT N

TEMPLATE is a folder that smfreq-run wrote (with --measures): its run.json, measures.csv and
rotd.csv are taken (the last two hard-linked into each record's folder), and the other files
run.json names are written empty, there for --resume to find. OUT gets .batch/plan.json naming N
records rec000000, rec000001, ... and a folder for each, as a batch leaves them: record k is done
(run.json, measures.csv, rotd.csv and batch.json, its nt made 1000 + k so that rows differ) but
for every 7th from k = 3, failed (batch.json and run-failed.json), every 7th from k = 5 without
a result (no batch.json), every 11th from k = 4 skipped by an earlier --resume (in the plan's
skip list), and every 5th from k = 2 run without response spectra (no rotd.csv in run.json's
files). Each record's input is OUT.inputs/recNNNNNN.v2, an empty file (a record of a format the
batch knows by its name: no importer reads it before it runs). The batch.json of a done record
keeps its row and the stamps of its products as the batch writes them (smfreq_tools of this
tree), but with --no-row (as an earlier version wrote it). With --all-done every record is done
(--resume then runs none)."""

from __future__ import annotations

import copy
import json
import os
import re
import sys
from typing import Any

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from smfreq_tools.batch import product_stamps, row_cache  # noqa: E402
from smfreq_tools.flatfile import FIXED_COLUMNS  # noqa: E402

NT = FIXED_COLUMNS[3:].index("nt")


def stamp(path: str) -> list[int]:
    st = os.stat(path)
    return [st.st_mtime_ns, st.st_size, st.st_ino]


def write(path: str, text: str) -> None:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def like(folder: str, k: int, products: Any, row: Any, k0: int) -> tuple[Any, Any]:
    """The products' stamps and the kept row of record k, from those of record k0 of its kind."""
    products = [[name, stamp(os.path.join(folder, name))] for name, _ in products]
    row = copy.deepcopy(row)
    row["files"] = [[name, stamp(os.path.join(folder, name))] for name, _ in row["files"]]
    assert row["summary"]["nt"] == row["fixed"][NT] == str(1000 + k0)
    row["summary"]["nt"] = row["fixed"][NT] = str(1000 + k)
    return products, row


def main() -> int:
    args = sys.argv[1:]
    rows = "--no-row" not in args
    all_done = "--all-done" in args
    args = [a for a in args if a not in ("--no-row", "--all-done")]
    if len(args) != 3 or not args[2].isdigit():
        print("usage: finished_batch.py [--no-row] [--all-done] TEMPLATE OUT N", file=sys.stderr)
        return 2
    template, out, count = args[0], os.path.abspath(args[1]), int(args[2])
    with open(os.path.join(template, "run.json"), encoding="utf-8") as f:
        run_text = f.read()
    run = json.loads(run_text)
    with open(os.path.join(template, "measures.csv"), encoding="utf-8") as f:
        measures = f.read()
    with open(os.path.join(template, "rotd.csv"), encoding="utf-8") as f:
        rotd = f.read()
    no_rotd = re.sub(r',\s*"rotd": "rotd.csv"', "", run_text)
    assert no_rotd != run_text and "files" in run
    inputs = out + ".inputs"
    os.makedirs(os.path.join(out, ".batch"), exist_ok=True)
    os.makedirs(inputs, exist_ok=True)
    # The files linked into the records' folders: a new one every 50 000 links (ext4 takes 65 000).
    sources: list[str] = []

    def source(product: str, k: int) -> str:
        path = os.path.join(out, ".batch", f"{product}.{k // 50000}")
        if not os.path.exists(path):
            write(path, measures if product == "measures.csv" else rotd)
            sources.append(path)
        return path

    run_args = ["--measures"]
    records, skip = [], []
    # The stamps and row of the first done record of each kind, with and without rotd.csv, as
    # the batch keeps them: the others' differ only in their stamps and nt.
    first: dict[bool, tuple[Any, Any, int]] = {}
    for k in range(count):
        name = f"rec{k:06d}"
        path = os.path.join(inputs, name + ".v2")
        write(path, "")
        records.append({"name": name, "inputs": [path], "import": True})
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        text = re.sub(r'"nt": [0-9]+', f'"nt": {1000 + k}', no_rotd if k % 5 == 2 else run_text, 1)
        failed = k % 7 == 3 and not all_done
        write(
            os.path.join(folder, "run-failed.json" if failed else "run.json"),
            text
            if not failed
            else '{"status": "failed", "error": "the record holds no samples"}\n',
        )
        for product in run["files"].values():
            if product in ("measures.csv", "rotd.csv"):
                if product == "measures.csv" or k % 5 != 2:
                    os.link(source(product, k), os.path.join(folder, product))
            elif not failed:
                write(os.path.join(folder, product), "")
        if k % 11 == 4:
            skip.append(name)
        if k % 7 == 5 and not all_done:
            continue
        note = {
            "stage": "run" if failed else "done",
            "exit": 1 if failed else 0,
            "error": "smfreq-run: the record holds no samples" if failed else None,
            "result": "run-failed.json" if failed else "run.json",
            "run_json": None if failed else stamp(os.path.join(folder, "run.json")),
            "run_args": run_args,
            "report": False,
            "report_files": None,
            "inputs": [[path, *stamp(path)[:2]]],
            "host": "made",
            "wall_s": 0.1,
        }
        if rows and not failed:
            kind = k % 5 == 2
            if kind not in first:
                first[kind] = (product_stamps(folder), row_cache(out, folder)[0], k)
            note["products"], note["row"] = like(folder, k, *first[kind])
        write(os.path.join(folder, "batch.json"), json.dumps(note, indent=1) + "\n")
    plan = {
        "out": out,
        "smfreq_run": "/nonexistent/smfreq-run",
        "smfreq_import": None,
        "smfreq_report": None,
        "run_args": run_args,
        "report": False,
        "records": records,
        "notes": [],
        "skip": skip,
        "job": None,
        "tasks": None,
        "max_tasks": None,
    }
    write(os.path.join(out, ".batch", "plan.json"), json.dumps(plan, indent=1) + "\n")
    for path in sources:
        os.unlink(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
