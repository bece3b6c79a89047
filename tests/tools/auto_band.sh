#!/usr/bin/env bash
# smfreq-batch --bandpass auto over a real event read in place (13 records of 11 stations): every
# record is picked near the arrival predicted from the event, gets its corners and snr.csv, and
# none doubts the event; review.csv lists them and keeps a person's decisions; with no band given
# each record is processed as with --processing auto; the same records
# with the event's longitude of the other sign (a copy of the event file made here) all raise
# event_implausible.
#   auto_band.sh SMFREQ_RUN SOURCE_DIR   (SMFREQ_REALDATA: the recordings' folder)
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
src=$2
data=${SMFREQ_REALDATA:?SMFREQ_REALDATA names the folder of the real recordings}/event-nc73291880
[[ -d $data ]] || { echo "FAIL: $data is missing" >&2; exit 1; }
batch() { python3 "$src/tools/smfreq-batch" -x "$run" "$@"; }

# check OUT WANT: every record of OUT is done with --bandpass auto; WANT "plausible": picked within
# the tolerance of the prediction, no event_implausible and corners inside the required band;
# "implausible": event_implausible on every record.
check() {
  python3 - "$1" "$2" <<'PY' >check.txt || fail "$1: $(cat check.txt)"
import csv, json, os, sys
out, want = sys.argv[1], sys.argv[2]
rows = list(csv.DictReader(open(os.path.join(out, "summary.csv"), encoding="utf-8")))
flat = {r["name"]: r for r in csv.DictReader(open(os.path.join(out, "flatfile.csv"), encoding="utf-8"))}
why = []
if len(rows) != 13:
    why.append(f"{len(rows)} records, expected 13")
for row in rows:
    name = row["name"]
    if row["status"] != "done":
        why.append(f"{name}: {row['status']} {row['error']}")
        continue
    r = json.load(open(os.path.join(out, name, "run.json"), encoding="utf-8"))
    p = r.get("processing") or {}
    codes = [q["code"] for q in r["quality"]]
    if not p.get("pick"):
        why.append(f"{name}: no pick")
    if not os.path.isfile(os.path.join(out, name, "snr.csv")):
        why.append(f"{name}: no snr.csv")
    if r["settings"]["bandpass"] != p.get("bandpass"):
        why.append(f"{name}: the band applied is not the one chosen")
    for k in ("comp1", "comp2", "comp3"):
        c = p["corners"][k]
        if not (c and 0 < c["highpass_hz"] <= 0.5 and c["lowpass_hz"] >= 5):
            why.append(f"{name}: {k} corners {c}")
        for side in ("hp", "lp"):
            if not flat[name][f"fc_{side}_{k} (Hz)"]:
                why.append(f"{name}: empty fc_{side}_{k} in the flatfile")
    if want == "plausible":
        d = p.get("pick_minus_predicted_s")
        if d is None or abs(d) > 3.0:
            why.append(f"{name}: pick minus predicted {d}")
        if "event_implausible" in codes or "low_snr" in codes:
            why.append(f"{name}: flags {codes}")
        if not flat[name]["snr_min"] or float(flat[name]["snr_min"]) < 3:
            why.append(f"{name}: snr_min {flat[name]['snr_min']}")
    elif "event_implausible" not in codes:
        why.append(f"{name}: no event_implausible ({codes})")
print("; ".join(why))
sys.exit(1 if why else 0)
PY
}

status=0
batch -o auto --bandpass auto "$data/event.json" "$data"/raw/* >out.txt 2>err.txt || status=$?
((status == 0)) || fail "the event: exit status $status: $(tail -n 3 err.txt)"
check auto plausible

# review.csv: a row per record with its corners, and the decisions and notes a person wrote kept
# when the batch writes it again.
python3 - auto/review.csv <<'PY' || fail "review.csv: $(cat check.txt)"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8", newline="")))
why = [] if len(rows) == 13 else [f"{len(rows)} rows"]
why += [r["name"] for r in rows if not r["fc_hp_comp1 (Hz)"] or not r["fc_lp_comp3 (Hz)"] or r["decision"]]
rows[0].update(decision="keep", note="checked, by hand")
w = csv.DictWriter(open(sys.argv[1], "w", encoding="utf-8", newline=""), fieldnames=list(rows[0]))
w.writeheader()
w.writerows(rows)
open("check.txt", "w").write("; ".join(why))
sys.exit(1 if why else 0)
PY
status=0
batch -o auto --resume --bandpass auto "$data/event.json" "$data"/raw/* >out.txt 2>err.txt || status=$?
((status == 0)) || fail "--resume: exit status $status: $(tail -n 3 err.txt)"
[[ $(sed -n 2p auto/review.csv) == *,keep,\"checked,\ by\ hand\" ]] ||
  fail "review.csv lost its decision: $(sed -n 2p auto/review.csv)"

# No band given: the batch gives every record (miniSEED corrected through its StationXML)
# --processing auto, so each gets its corners from its SNR; --processing none asks for neither.
status=0
batch -o default "$data/event.json" "$data"/raw/* >out.txt 2>err.txt || status=$?
((status == 0)) || fail "no band: exit status $status: $(tail -n 3 err.txt)"
status=0
batch -o none --processing none "$data/event.json" "$data"/raw/BK.BRIB.01.HN* \
  "$data"/raw/BK.BRIB.xml >out.txt 2>err.txt || status=$?
((status == 0)) || fail "--processing none: exit status $status: $(tail -n 3 err.txt)"
python3 - <<'PY' >check.txt || fail "no band: $(cat check.txt)"
import csv, json, os, sys
why = []
rows = list(csv.DictReader(open("default/summary.csv", encoding="utf-8")))
if len(rows) != 13:
    why.append(f"{len(rows)} records")
for row in rows:
    name = row["name"]
    r = json.load(open(os.path.join("default", name, "run.json"), encoding="utf-8"))
    b = json.load(open(os.path.join("default", name, "batch.json"), encoding="utf-8"))
    corners = (r.get("processing") or {}).get("corners") or {}
    if row["status"] != "done" or b.get("processing") != "auto":
        why.append(f"{name}: {row['status']} {b.get('processing')}")
    if r["settings"].get("processing") != "auto" or r["settings"].get("filter", {}).get("kind") != "butterworth":
        why.append(f"{name}: settings {r['settings'].get('processing')} {r['settings'].get('filter')}")
    if not all(corners.get(k) and corners[k]["highpass_hz"] > 0 for k in ("comp1", "comp2", "comp3")):
        why.append(f"{name}: corners {corners}")
if not os.path.isfile("default/review.csv"):
    why.append("no review.csv")
r = json.load(open("none/BK.BRIB.01.HN/run.json", encoding="utf-8"))
b = json.load(open("none/BK.BRIB.01.HN/batch.json", encoding="utf-8"))
if r.get("processing") is not None or r["settings"].get("processing") != "none" or b.get("processing") != "given":
    why.append(f"--processing none: {r['settings']} {b.get('processing')}")
print("; ".join(why))
sys.exit(1 if why else 0)
PY

# The event with its longitude's sign flipped, given with --event.
python3 - "$data/event.json" flipped.json <<'PY'
import json, sys
e = json.load(open(sys.argv[1], encoding="utf-8"))
e["geometry"]["coordinates"][0] = -e["geometry"]["coordinates"][0]
json.dump(e, open(sys.argv[2], "w", encoding="utf-8"))
PY
status=0
batch -o flipped --bandpass auto --event flipped.json "$data"/raw/* >out.txt 2>err.txt || status=$?
((status == 0)) || fail "the flipped event: exit status $status: $(tail -n 3 err.txt)"
check flipped implausible
grep -c ',event_implausible' flipped/review.csv | grep -qx 13 ||
  fail "review.csv does not give event_implausible as the reason: $(cat flipped/review.csv)"

((failures == 0)) || exit 1
echo "auto_band: 13 records picked and given corners; the flipped event doubted on all 13"
