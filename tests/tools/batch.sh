#!/usr/bin/env bash
# smfreq-batch on this machine: three generated records, one broken by a word in a data row.
# Exactly that one fails, the exit status says so, the others hold the very files that
# smfreq-run writes for them alone, and summary.csv carries their numbers. A pattern or path that
# names no file is refused before anything is made; --resume runs only what is not done, and
# runs again what was made with other options.
#   batch.sh SMFREQ_RUN MKRECORD SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
mkrecord=$2
src=$3
batch() { python3 "$src/tools/smfreq-batch" -x "$run" "$@"; }

mkdir records
"$mkrecord" -n 300 -r 1 -o records/quiet.csv
"$mkrecord" -n 1000 -r 2 -s blank -o records/strong.txt
"$mkrecord" -n 500 -r 3 -o records/broken.csv
cp records/broken.csv good-broken.csv
# Row 200 of the broken record: its channel 1 (field 14) becomes a word.
awk -F, -v OFS=, 'NR == 202 { $14 = "N/A" } { print }' records/broken.csv >records/tmp.csv
mv records/tmp.csv records/broken.csv

# summary_field NAME COLUMN [SUMMARY]: one field of a record's row in summary.csv.
summary_field() {
  python3 - "$1" "$2" "${3:-results/summary.csv}" <<'EOF'
import csv, sys
name, column, path = sys.argv[1:]
print(next((row[column] for row in csv.DictReader(open(path)) if row["name"] == name), "<none>"))
EOF
}
# run_json_field DIR EXPR: a value of DIR/run.json, e.g. 'peaks[0]["value"]'.
run_json_field() {
  python3 -c "import json,sys; j=json.load(open(sys.argv[1]+'/run.json')); print(eval('j'+sys.argv[2]))" \
    "$1" "$2"
}

status=0
batch -j 2 -o results --output vel 'records/*.csv' records/strong.txt >out.txt 2>err.txt ||
  status=$?
((status == 1)) || fail "batch exit status $status, expected 1"
[[ $(grep -c '^FAILED' out.txt) == 1 ]] || fail "expected exactly one FAILED line"
grep -q '^FAILED  broken: .*' out.txt || fail "the broken record is not the one listed"
grep -q '2 of 3 records done, 1 failed' out.txt || fail "the last line does not count 2 of 3"
[[ ! -s err.txt ]] || fail "messages on standard error with no terminal: $(head -3 err.txt)"
expect_first_line results/summary.csv \
  "name,status,nt,dt,peak1,units1,peak2,units2,peak3,units3,quality,error"
expect_lines results/summary.csv 4
ls results/.summary.csv.* >/dev/null 2>&1 && fail "a temporary summary was left behind"

# On a terminal, one progress line: done/total and failures, rewritten in place.
if command -v script >/dev/null; then
  script -qec "python3 '$src/tools/smfreq-batch' -x '$run' -j 1 -o tty records/quiet.csv records/broken.csv" \
    /dev/null >tty.txt 2>&1 || true
  tr '\r' '\n' <tty.txt >tty-lines.txt
  for line in "smfreq-batch: 0/2 done, 0 failed" "smfreq-batch: 2/2 done, 1 failed"; do
    grep -qF "$line" tty-lines.txt || fail "no progress line '$line' on a terminal: $(cat -A tty.txt)"
  done
fi

# Each record's files are those that smfreq-run writes on its own with the same options.
for rec in quiet.csv strong.txt; do
  name=${rec%.*}
  "$run" "records/$rec" -o "alone-$name" --output vel >/dev/null 2>&1 || fail "$rec alone failed"
  for f in fort.99 amp3.csv vel.csv; do
    cmp -s "results/$name/$f" "alone-$name/$f" || fail "$name/$f differs from a run of its own"
  done
  [[ $(summary_field "$name" status) == done ]] || fail "$name: status $(summary_field "$name" status)"
  # name column | run.json expression
  for c in "nt|['nt']" "dt|['dt']" "peak1|['peaks'][0]['value']" "units1|['peaks'][0]['units']" \
    "peak3|['peaks'][2]['value']" "units3|['peaks'][2]['units']"; do
    IFS='|' read -r column expr <<<"$c"
    want=$(run_json_field "alone-$name" "$expr")
    got=$(summary_field "$name" "$column")
    [[ $got == "$want" ]] || fail "$name: $column '$got' in the summary, run.json has '$want'"
  done
done
[[ $(summary_field quiet nt) == 300 && $(summary_field strong nt) == 1000 ]] ||
  fail "nt: quiet $(summary_field quiet nt), strong $(summary_field strong nt)"
[[ $(summary_field strong units1) == cm/s ]] || fail "velocity units: $(summary_field strong units1)"
[[ $(summary_field broken status) == failed ]] || fail "broken: status not failed"
error=$(summary_field broken error)
[[ $error == *broken.csv* ]] || fail "broken: the error does not name the record: '$error'"
grep -qF -- "$error" results/broken/run.log || fail "broken: the error is not the one smfreq-run gave"
if ((failures > 0)); then cat out.txt err.txt >&2; fi

# Inputs that name no file, and others refused as a whole: status 2, one line naming the cause,
# and no output folder made. Run options are checked once, by smfreq-run itself, before any
# record runs.
mkdir other
cp records/quiet.csv other/quiet.csv
# arguments | expected message
while IFS='|' read -r args message; do
  status=0
  # shellcheck disable=SC2086
  batch -o refused $args >out.txt 2>err.txt || status=$?
  ((status == 2)) || fail "'$args': exit status $status, expected 2"
  grep -qF -- "$message" err.txt || fail "'$args': message '$(cat err.txt)', expected '$message'"
  [[ $(wc -l <err.txt) == 1 ]] || fail "'$args': not one line: $(cat err.txt)"
  [[ ! -e refused ]] || fail "'$args': the output folder was made"
done <<'EOF'
records/*.dat|no file matches the pattern 'records/*.dat'
records/quiet.csv records/none[0-9].csv|no file matches the pattern 'records/none[0-9].csv'
records/missing.csv|no such file: records/missing.csv
records|'records' is a folder
records/quiet.csv other/quiet.csv|would share the folder quiet
-j 0 records/quiet.csv|-j: '0' is not a positive whole number
--no-wait records/quiet.csv|--no-wait goes with --slurm
--bogus records/quiet.csv|unknown option --bogus
--output vel|no INPUT given
--bandpass 1,0.5,20,25 records/quiet.csv records/strong.txt|smfreq-run refuses the options: --bandpass: corners '1,0.5,20,25' must satisfy 0 <= FL1 <= FL2 < FH1 <= FH2
--pad auto records/quiet.csv|smfreq-run refuses the options: --pad auto: needs a --bandpass with a low corner
--measures --periods 0 records/quiet.csv|smfreq-run refuses the options: --periods: 0 is not a period > 0 s
--quantity speed records/quiet.csv|smfreq-run refuses the options: --quantity: 'speed' is not acceleration
--check-options records/quiet.csv|unknown option --check-options
EOF

# --resume: the done records are skipped (their files untouched), the broken one runs again and,
# once repaired, is done.
stamp() { stat -c %Y.%i "results/$1/run.json" "results/$1/vel.csv" 2>&1 || true; }
before=$(stamp quiet)
sleep 1
status=0
batch -o results --output vel --resume records/*.csv records/strong.txt >out.txt 2>&1 || status=$?
((status == 1)) || fail "resume with the broken record: exit status $status, expected 1"
[[ $(stamp quiet) == "$before" ]] || fail "resume: quiet was run again"
for c in "quiet|skipped" "strong|skipped" "broken|failed"; do
  IFS='|' read -r name want <<<"$c"
  [[ $(summary_field "$name" status) == "$want" ]] ||
    fail "resume: $name is $(summary_field "$name" status), expected $want"
done
[[ $(summary_field quiet nt) == 300 ]] || fail "resume: a skipped record lost its numbers"
cp good-broken.csv records/broken.csv
status=0
batch -o results --output vel --resume records/*.csv records/strong.txt >out.txt 2>&1 || status=$?
((status == 0)) || fail "resume after the repair: exit status $status: $(cat out.txt)"
[[ $(summary_field broken status) == done ]] || fail "resume: the repaired record is not done"
[[ $(summary_field broken error) == "" ]] || fail "resume: the repaired record keeps an error"
grep -q '3 of 3 records done (2 from an earlier run), 0 failed' out.txt ||
  fail "resume: last line $(tail -1 out.txt)"
# A run killed outright in a record's folder left its staging folder: --resume runs that record
# again (its run finishes what the killed one left) and no staging folder remains.
mkdir -p results/strong/.smfreq-Kill3d
status=0
batch -o results --output vel --resume records/*.csv records/strong.txt >out.txt 2>&1 || status=$?
((status == 0)) || fail "resume after a kill: exit status $status"
[[ $(summary_field strong status) == done ]] ||
  fail "resume after a kill: strong is $(summary_field strong status), expected done"
[[ -e results/strong/.smfreq-Kill3d ]] && fail "resume after a kill: the staging folder stayed"
# Other options: a done record made with --output vel is no answer for --output disp.
status=0
batch -o results --output disp --resume records/quiet.csv >out.txt 2>&1 || status=$?
((status == 0)) || fail "resume with other options: exit status $status"
[[ $(summary_field quiet status) == done && -f results/quiet/disp.csv ]] ||
  fail "resume with other options did not run the record again"
[[ $(summary_field strong status) == "<none>" ]] || fail "the summary lists records of another batch"

# --gather writes the same summary again from the folder alone.
cp results/summary.csv before.csv
rm results/summary.csv
batch --gather -o results >/dev/null 2>&1 || fail "--gather failed"
cmp -s before.csv results/summary.csv || fail "--gather gave another summary"

# Options smfreq-run refuses are refused once, before any record runs: the folder's summary and
# records stay as they were.
cp results/summary.csv before.csv
status=0
batch -o results --bandpass 5,1,2,3 records/quiet.csv >out.txt 2>&1 || status=$?
((status == 2)) || fail "refused options: exit status $status, expected 2"
grep -qF "smfreq-run refuses the options: --bandpass: corners '5,1,2,3'" out.txt ||
  fail "refused options: $(cat out.txt)"
cmp -s before.csv results/summary.csv || fail "refused options: the summary changed"
# Options good in themselves that a record cannot take fail that record with smfreq-run's
# reason, and its failed attempt never shows the numbers of the earlier good run still in its
# folder.
status=0
batch -o results --window 100,1 records/quiet.csv >out.txt 2>&1 || status=$?
((status == 1)) || fail "a window beyond the record: exit status $status, expected 1"
row=$(grep '^quiet,' results/summary.csv)
[[ $row == 'quiet,failed,,,,,,,,,,smfreq-run: --window: start 100 s'* ]] ||
  fail "a window beyond the record: row $row"

# A record whose import metadata marks comp3 missing: its peak is empty with the units
# "missing", never the zeros written in its place; the run's flags are listed, in the index too.
mkdir partial
awk -F, -v OFS=, 'NR > 2 { $17 = 0 } { print }' records/quiet.csv >partial/part.csv
printf '{"units": "gal", "components": [{"name": "NS"}, {"name": "EW"}, %s\n' \
  '{"name": "UD", "missing": true}]}' >partial/part.csv.json
batch -o presults --output vel partial/part.csv >out.txt 2>&1 || fail "partial: $(cat out.txt)"
[[ $(summary_field part peak3 presults/summary.csv) == "" &&
  $(summary_field part units3 presults/summary.csv) == missing ]] ||
  fail "partial: comp3 reads '$(grep '^part,' presults/summary.csv)'"
[[ -n $(summary_field part peak1 presults/summary.csv) ]] || fail "partial: comp1 has no peak"
[[ $(summary_field part quality presults/summary.csv) == *no_low_corner* ]] ||
  fail "partial: quality '$(summary_field part quality presults/summary.csv)'"
python3 "$src/tools/smfreq-report" --index presults >/dev/null 2>&1 || fail "partial: no index"
python3 - presults/index.html <<'EOF' || fail "partial: the index lists no flag of the record"
import json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
data = re.search(r"<script>smfreqView.index\((.*)\);</script>", page).group(1)
part = [r for r in json.loads(data)["records"] if r["name"] == "part"][0]
assert "no_low_corner" in part["flags"], part
EOF

finish
