#!/usr/bin/env bash
# smfreq-batch over whole event folders: the files that are no record (an event file, a
# catalogue, a README) are matched to the records they describe instead of being run; AT2 files
# of one station form one record; with a catalogue each record gets the event whose P and S it
# holds, or a flag, and one flatfile holds the records of every event. Then the real Ridgecrest
# folder with its catalogue, read in place.
#   batch_events.sh SMFREQ_RUN SMFREQ_IMPORT SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
import=$2
src=$3
[[ $(dirname "$run") == "$(dirname "$import")" ]] || fail "smfreq-run and smfreq-import in different folders"
batch() { python3 "$src/tools/smfreq-batch" -x "$run" "$@"; }
fixtures=$src/tests/import/fixtures
# column NAME FILE: the column NAME of a CSV file whose fields hold no commas, "name,value" rows.
column() {
  awk -F, -v want="$1" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == want) k = i; next }
    { print $1 "," $k }' "$2" | sort
}

# One event's folder: an AT2 pair, an ESM record's three files, the event and a README.
mkdir -p one/raw
cp "$fixtures"/RSN9999_QUAKE_XYZ090.AT2 "$fixtures"/RSN9999_QUAKE_XYZ360.AT2 one/
cp "$fixtures"/XX.ABC1..HN?.D.20190728.160905.C.ACC.ASC one/raw/
printf '{"id": "ev9", "time": "2019-07-28T16:09:00", "lat": 42.1, "lon": 13.4, "depth": 9.5}\n' \
  >one/event.json
printf '# what these files are\n' >one/README.md
status=0
batch -o results1 'one/*' 'one/raw/*' >out.txt 2>err.txt || status=$?
((status == 0)) || fail "one event: exit status $status: $(cat out.txt err.txt)"
want='Sample Hill Station,done
XX.ABC1.HN,done'
[[ $(cut -d, -f1,2 results1/summary.csv | tail -n +2 | sort) == "$want" ]] ||
  fail "one event: summary $(cat results1/summary.csv)"
[[ $(column event_id results1/flatfile.csv) == 'Sample Hill Station,ev9
XX.ABC1.HN,ev9' ]] || fail "one event: event ids $(column event_id results1/flatfile.csv)"
# The AT2 pair is one record of two components, and the ESM header's own event gives way.
grep -qF '(2 of 3 components)' 'results1/Sample Hill Station/run.log' ||
  fail "the AT2 pair is not one record of two components"
grep -qF '"depth_km": 9.5' results1/XX.ABC1.HN/record.csv.json || fail "the ESM record's event is not event.json's"
for line in "$work/one/raw: a folder, left out (give its files)" \
  "$work/one/README.md: documentation, not a record; left out" \
  "$work/one/event.json: the event of 2 records in $work/one and below (--event)"; do
  grep -qxF "smfreq-batch: $line" err.txt || fail "the plan does not say: $line"
done
[[ ! -e results1/README && ! -e results1/event ]] || fail "a file that is no record was run"
# The event file is an input of each record: a changed event runs them again under --resume.
batch -o results1 --resume 'one/*' 'one/raw/*' >out.txt 2>err.txt || fail "resume failed"
grep -qF '2 of 2 records done (2 from an earlier run)' out.txt || fail "resume: $(cat out.txt)"
sleep 0.01
printf '{"id": "ev10", "time": "2019-07-28T16:09:00", "lat": 42.1, "lon": 13.4, "depth": 9}\n' \
  >one/event.json
batch -o results1 --resume 'one/*' 'one/raw/*' >out.txt 2>err.txt || fail "second resume failed"
grep -qF '2 of 2 records done, 0 failed' out.txt || fail "a changed event did not run again: $(cat out.txt)"
[[ $(column event_id results1/flatfile.csv) == *',ev10'*',ev10' ]] || fail "the changed event is not written"

# Two events and their catalogue in one folder: a K-NET set of 2021 and the ESM record of 2019.
# Each record holds the P and S of one event of the catalogue (the events right below the
# stations, at their first samples), and one flatfile holds both events.
mkdir two
knet two/XYZ0012103040506.NS N-S 1
knet two/XYZ0012103040506.EW E-W 2
knet two/XYZ0012103040506.UD U-D 3
cp "$fixtures"/XX.ABC1..HN?.D.20190728.160905.C.ACC.ASC two/
{
  echo 'time,latitude,longitude,depth,mag,magType,id,place'
  echo '2021-03-03T20:06:16Z,38.5,140.9,5,5.8,mj,kA,"near XYZ001, Japan"'
  echo '2019-07-28T16:09:05.7Z,42.2001,13.5002,0.3,4.6,mw,eB,"below ABC1, Italy"'
  echo '2020-01-01T00:00:00Z,0,0,10,6.0,mw,far,"elsewhere"'
} >two/catalog.csv
batch -o results2 'two/*' >out.txt 2>err.txt || fail "two events: $(cat out.txt err.txt)"
grep -qxF "smfreq-batch: $work/two/catalog.csv: the catalogue of 2 records in $work/two and below (--events)" err.txt ||
  fail "the plan does not name the catalogue: $(cat err.txt)"
[[ $(column event_id results2/flatfile.csv) == 'XX.ABC1.HN,eB
XYZ0012103040506,kA' ]] || fail "two events: event ids $(column event_id results2/flatfile.csv)"
grep -qF '"magnitude_type": "mj"' results2/XYZ0012103040506/record.csv.json ||
  fail "the catalogue's event is not written as --event writes it"

# A catalogue given to the batch wins over the one in the folder: here the K-NET record holds
# two events of like size (several_events) and the ESM record none (no_event); neither has an
# event, and the flags reach the summary and the flatfile.
{
  echo 'id,time,depth,latitude,longitude,mag'
  echo 'kA,2021-03-03T20:06:16,5,38.5,140.9,5.8'
  echo 'kB,2021-03-03T20:06:16.2,4,38.5,140.9,5.6'
} >other.csv
batch -o results3 --events other.csv 'two/*' >out.txt 2>err.txt || fail "--events: $(cat out.txt err.txt)"
grep -qxF "smfreq-batch: $work/two/catalog.csv: catalogue left out: --events is given" err.txt ||
  fail "the catalogue in the folder is not said to be left out: $(cat err.txt)"
[[ $(column quality results3/summary.csv) == 'XX.ABC1.HN,no_event
XYZ0012103040506,several_events' ]] || fail "--events: flags $(column quality results3/summary.csv)"
[[ $(column event_id results3/flatfile.csv) == 'XX.ABC1.HN,
XYZ0012103040506,' ]] || fail "--events: a flagged record has an event"
grep -qF 'several_events: --events other.csv (2 events): 2 events have their predicted P and S arrivals' \
  results3/XYZ0012103040506/run.log || fail "the flag's words are not in run.log"
grep -qF 'kA, kB, and none is predicted' results3/XYZ0012103040506/run.json ||
  fail "several_events does not name the events in run.json"

# With --bandpass auto the run finds the other events in the record's signal window as well: one
# several_events flag, with the import's words and then the run's.
batch -o results4 --events other.csv --bandpass auto 'two/*' >out.txt 2>err.txt ||
  fail "--events --bandpass auto: $(cat out.txt err.txt)"
[[ $(column quality results4/summary.csv | grep -o several_events | wc -l) == 1 ]] ||
  fail "several_events more than once: $(column quality results4/summary.csv)"
python3 - results4/XYZ0012103040506/run.json <<'PY' || fail "run.json's several_events"
import json, sys
flags = [q for q in json.load(open(sys.argv[1]))["quality"] if q["code"] == "several_events"]
assert len(flags) == 1, flags
words = flags[0]["words"]
assert words.startswith("--events other.csv (2 events):"), words
assert "; the signal window (" in words and "kA, kB (other.csv)" in words, words
PY

# Two event files in one folder: which one is meant is for the user to say.
mkdir clash
cp "$fixtures"/XX.ABC1..HN?.D.20190728.160905.C.ACC.ASC one/event.json clash/
cp two/catalog.csv clash/
status=0
batch -o results4 'clash/*' >out.txt 2>err.txt || status=$?
((status == 2)) || fail "two event files: status $status"
grep -qF "both give the event of the records in $work/clash" err.txt || fail "two event files: $(cat err.txt)"

# The real folder of the Ridgecrest main shock, read in place, with its catalogue of 2198
# events: every 6.5-minute window holds the P and S of 17 of them, the M 7.1 main shock far
# the strongest at each station; MPM's 66 s hold it alone.
realdata=${SMFREQ_REALDATA:-$src/../shared/realdata}/two-events-ci38457511
if [[ -f $realdata/catalog.csv ]]; then
  batch -o results5 --events "$realdata/catalog.csv" "$realdata/*" >out.txt 2>err.txt ||
    fail "Ridgecrest: $(cat out.txt err.txt)"
  [[ $(tail -n +2 results5/flatfile.csv | wc -l) == 10 ]] || fail "Ridgecrest: not 10 records"
  [[ $(column event_id results5/flatfile.csv | cut -d, -f2 | sort -u) == ci38457511 ]] ||
    fail "Ridgecrest: event ids $(column event_id results5/flatfile.csv)"
  grep -qF 'catalog.csv: catalogue left out: --events is given' err.txt ||
    fail "Ridgecrest: the catalogue among the inputs is not left out: $(cat err.txt)"
  grep -qF 'the record also holds the predicted P and S of ci37219172, ci37219524' results5/CI.CCC.HN/run.log ||
    fail "Ridgecrest: the aftershocks in the window are not named"
else
  echo "no real data at $realdata: the Ridgecrest part is not run"
fi
if ((failures > 0)); then cat out.txt err.txt >&2; fi

finish
