#!/usr/bin/env bash
# Every record of the real data-centre folders (miniSEED with the StationXML of its data centre)
# imports and runs with --measures in one smfreq-run, grouped as smfreq-import --group groups a
# folder, with the folder's event file where it has one: each run is done (the clipped
# stations' runs are rejected as clipped instead, with exit status 0), its measures are
# written, and with an event every record has its distances.
#   realdata.sh SMFREQ_RUN SMFREQ_IMPORT   (SMFREQ_REALDATA: the recordings' folder)
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
import=$2
data=${SMFREQ_REALDATA:?SMFREQ_REALDATA names the folder of the real recordings}
[[ -d $data ]] || { echo "FAIL: $data is missing" >&2; exit 1; }

records=0
for folder in event-nc73291880/raw clipped-hv70907436 epochs-nc73631381 epochs-nc73631381-many \
    two-events-ci38457511; do
  dir=$data/$folder
  event=()
  for e in "$dir/event.json" "$dir/../event.json"; do
    [[ -f $e ]] && event=(--event "$e") && break
  done
  "$import" --group "$dir"/* >groups.json || { fail "$folder: --group failed"; continue; }
  # One line per record to import: its name, then its inputs, separated by tabs.
  python3 -c '
import json, sys
for g in json.load(open(sys.argv[1]))["records"]:
    if g["import"]:
        print("\t".join([g["name"]] + g["inputs"]))
' groups.json >records.tsv
  while IFS=$'\t' read -r -a line; do
    name=${line[0]}
    out=$folder/$name
    records=$((records + 1))
    if ! "$run" "${line[@]:1}" -o "$out" --measures "${event[@]}" >"$name.log" 2>&1; then
      fail "$folder $name: smfreq-run failed: $(tail -n 1 "$name.log")"
      continue
    fi
    want=done
    [[ $folder == clipped-* ]] && want="rejected: clipped ("
    python3 - "$out/run.json" "${#event[@]}" "$want" <<'PY' || fail "$folder $name: $(cat check.txt)"
import json, sys
r = json.load(open(sys.argv[1]))
why = []
if not str(r["status"]).startswith(sys.argv[3]) or (sys.argv[3] == "done" and r["status"] != "done"):
    why.append("status " + str(r["status"]))
if r["import"]["format"] != "mseed":
    why.append("format " + str(r["import"]["format"]))
if not r.get("measures"):
    why.append("no measures")
if sys.argv[2] != "0" and not (r.get("distances") or {}).get("epicentral_km"):
    why.append("no epicentral distance: " + json.dumps(r.get("distances")))
open("check.txt", "w").write("; ".join(why))
sys.exit(1 if why else 0)
PY
    [[ -s $out/measures.csv ]] || fail "$folder $name: no measures.csv"
  done <records.tsv
done
# The folders hold 31 three-component sets.
[[ $records == 31 ]] || fail "$records records, expected 31"
((failures == 0)) || exit 1
echo "realdata: $records records imported and measured"
