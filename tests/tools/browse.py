#!/usr/bin/env python3
"""Opens the event view of a batch folder (OUT/index.html) in headless chromium from the disk
(file://, the network off) and checks it against the folder's own files.

  browse.py OUT [--screenshot FILE]      the event view
  browse.py --page FILE [--screenshot F] a record's page (NAME/report.html): its text only

The event view passes when it loads only files inside OUT, shows one point per record with a
distance and measures (per summary.csv and the records' run.json and measures.csv) and a row per
record; selecting a point shows that record with its PGA equal to its measures.csv; choosing
PSA at another period moves the points; a failed or rejected record shows its reason from
summary.csv; and no two texts overlap. A page passes when it draws and no two texts overlap.
The page is worked by view-check.js, run after it in a copy of the page beside it.
Exit 0 pass, 1 fail, 77 no chromium. Every wait is bounded.
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

BROWSER_SECONDS = 120
HERE = os.path.dirname(os.path.abspath(__file__))


def run_page(page, shot):
    """The JSON that view-check.js wrote into the page, and the browser's console lines."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("chromium is not installed (Debian package chromium): skipped")
        sys.exit(77)
    folder = os.path.dirname(os.path.abspath(page))
    with open(page, encoding="utf-8") as f:
        text = f.read()
    check = os.path.join(folder, ".check.html")
    shutil.copy(os.path.join(HERE, "view-check.js"), os.path.join(folder, ".check.js"))
    with open(check, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", '<script src=".check.js"></script>\n</body>'))
    url = "file://" + urllib.parse.quote(check)
    with tempfile.TemporaryDirectory() as profile:
        flags = [
            browser,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            # No network: every name resolves to nothing and every proxy is refused.
            "--host-resolver-rules=MAP * ~NOTFOUND",
            "--proxy-server=127.0.0.1:9",
            f"--user-data-dir={profile}",
            "--enable-logging=stderr",
            "--v=0",
            "--window-size=1300,1000",
            "--virtual-time-budget=20000",
        ]
        try:
            res = subprocess.run(
                flags + ["--dump-dom", url],
                capture_output=True,
                text=True,
                timeout=BROWSER_SECONDS,
                check=False,
            )
            if shot:
                subprocess.run(
                    [
                        *flags[:-2],
                        "--window-size=1300,2600",
                        "--hide-scrollbars",
                        f"--screenshot={os.path.abspath(shot)}",
                        "file://" + urllib.parse.quote(os.path.abspath(page)),
                    ],
                    capture_output=True,
                    timeout=BROWSER_SECONDS,
                    check=False,
                )
        except subprocess.TimeoutExpired:
            print(f"FAIL: chromium did not finish within {BROWSER_SECONDS} s")
            sys.exit(1)
        finally:
            for name in (".check.html", ".check.js"):
                os.unlink(os.path.join(folder, name))
    m = re.search(r'<pre id="check">(.*?)</pre>', res.stdout, re.S)
    if res.returncode != 0 or not m:
        tail = res.stderr.strip().splitlines()[-3:]
        print(f"FAIL: chromium status {res.returncode}, no result of the check: {' | '.join(tail)}")
        sys.exit(1)
    import html

    console = [
        line.strip()
        for line in res.stderr.splitlines()
        if ":CONSOLE(" in line or "Failed to load resource" in line
    ]
    return json.loads(html.unescape(m.group(1))), console


def expected(out):
    """From the folder's files: the summary rows, the records that have a point (a distance and
    a PGA of measures.csv) and the PGA text of each component of their measures.csv."""
    with open(os.path.join(out, "summary.csv"), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    placed, pga = set(), {}
    for r in rows:
        folder = os.path.join(out, r["name"])
        try:
            with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
                run = json.load(f)
            with open(os.path.join(folder, "measures.csv"), encoding="utf-8", newline="") as f:
                table = list(csv.reader(f))
        except (OSError, ValueError):
            continue
        col = next(i for i, h in enumerate(table[0]) if h.startswith("PGA ("))
        pga[r["name"]] = {line[0]: line[col] for line in table[1:]}
        dist = (run.get("distances") or {}).get("epicentral_km")
        if r["status"] == "done" and isinstance(dist, (int, float)) and dist > 0:
            placed.add(r["name"])
    return rows, placed, pga


def main(argv):
    shot = None
    if "--screenshot" in argv:
        k = argv.index("--screenshot")
        shot = argv[k + 1]
        argv = argv[:k] + argv[k + 2 :]
    failures = []
    if argv[0] == "--page":
        got, console = run_page(argv[1], shot)
        if not got.get("charts"):
            failures.append("the page draws no chart")
    else:
        out = os.path.abspath(argv[0])
        got, console = run_page(os.path.join(out, "index.html"), shot)
        rows, placed, pga = expected(out)
        names = sorted(p[0] for p in got.get("points", []))
        if names != sorted(placed):
            failures.append(f"points of {names}, expected one for each of {sorted(placed)}")
        if sorted(got.get("rows", [])) != sorted(r["name"] for r in rows):
            failures.append(f"the table's rows are {got.get('rows')}")
        sel = got.get("selected")
        if placed and (not sel or not sel["loaded"]):
            failures.append(f"selecting a point drew no record: {sel}")
        elif placed:
            want = pga.get(sel["name"], {})
            shown = {c: (exact, text) for c, exact, text in sel["pga"]}
            for comp, value in want.items():
                exact, text = shown.get(comp, (None, None))
                if (
                    exact != value
                    or not text
                    or abs(float(text) - float(value)) > 5e-4 * abs(float(value))
                ):
                    failures.append(
                        f"{sel['name']} {comp}: PGA shown {text!r} ({exact!r}), "
                        f"measures.csv {value!r}"
                    )
            if sel["name"] not in sel["heading"]:
                failures.append(f"the record drawn is {sel['heading']!r}, not {sel['name']}")
            if sel["charts"] < 3:
                failures.append(f"the record has {sel['charts']} charts")
        psa = got.get("psa")
        if placed and (not psa or not psa["first"] or psa["first"] == psa["last"]):
            failures.append(f"the period selector does not move the points: {psa}")
        bad = {r["name"]: r["error"] for r in rows if r["status"] in ("failed", "rejected")}
        shown_reasons = dict(got.get("failed", []))
        for name, reason in bad.items():
            if name not in shown_reasons or reason not in shown_reasons[name]:
                failures.append(
                    f"{name} shows {shown_reasons.get(name)!r}, expected its reason {reason!r}"
                )
        for pair in got.get("overlaps_event", []):
            failures.append(f"texts overlap in the event view: {pair}")
    for pair in got.get("overlaps", []):
        failures.append(f"texts overlap: {pair}")
    for url in got.get("resources", []):
        if not url.startswith(("file://", "data:")):
            failures.append(f"the page loaded {url}, not a file")
    for line in console:
        failures.append(f"browser console: {line}")
    for f in failures:
        print(f"FAIL: {f}")
    print(
        f"{len(got.get('points', []))} points, {len(got.get('rows', []))} rows, "
        f"{len(got.get('resources', []))} files loaded, selected {got.get('selected', {}) and got['selected'].get('name')}"
    )
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
