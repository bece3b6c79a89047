#!/usr/bin/env bash
# smfreq-report --index on a batch folder of five records (one with a blank and an ampersand in
# its name, one failed, one rejected, one done without a report page), opened in headless
# chromium from the disk with the network off: the page loads nothing from outside the folder,
# lists every record with its reason, and its text does not overlap.
# Skipped (77) where gnuplot, python3 or chromium is not installed.
# With SMFREQ_RUN, also the event view that smfreq-batch --report makes of a real batch of five
# records, one of them broken: a point per record with a distance, the record drawn when its
# point is selected with the PGA of its measures.csv, the period selector, and its pages.
#   report-index.sh SMFREQ SOURCE_DIR [SMFREQ_RUN]
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
smfreq=$1
src=$2
smfreq_run=${3:-}
report=$src/tools/smfreq-report
fixture=$src/tests/tools/report-fixture

for tool in gnuplot python3 chromium; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

# The answers files name the record as ../record.csv.
mkdir -p out/a "out/st 3&4" out/broken out/plain
cp "$src/examples/record.csv" out/record.csv
(cd out/a && "$smfreq" <"$src/examples/answers-bandpass-velocity.txt" >/dev/null) || fail "smfreq a"
cp "$fixture/run-bandpass-velocity.json" out/a/run.json
(cd "out/st 3&4" && "$smfreq" <"$fixture/answers-window.txt" >/dev/null) || fail "smfreq st 3&4"
cp "$fixture/run-window.json" "out/st 3&4/run.json"
printf '{"status": "failed", "error": "broken.csv line 3: not a number"}\n' >out/broken/run.json
cp -r out/a/. out/plain/
for r in a "st 3&4"; do
  python3 "$report" "out/$r" >/dev/null || fail "smfreq-report out/$r failed"
done
cat >out/summary.csv <<'EOF'
name,status,nt,dt,peak1,units1,peak2,units2,peak3,units3,error
a,done,4000,0.01,22.67,cm/s,14.7,cm/s,8.948,cm/s,
st 3&4,done,4000,0.01,-12.84,cm,-44.52,cm,-5.525,cm,
broken,failed,,,,,,,,,"broken.csv line 3: <not a number>"
plain,done,4000,0.01,22.67,cm/s,14.7,cm/s,8.948,cm/s,
refused,rejected,,,,,,,,,signal-to-noise ratio below 3 from 0.2 to 20 Hz
EOF

python3 "$report" --index out >index.txt 2>&1 || fail "smfreq-report --index failed: $(cat index.txt)"
[[ -f out/index.html ]] || fail "out/index.html was not written"
grep -qF 'broken.csv line 3: &lt;not a number&gt;' out/index.html || fail "the error is not shown escaped"
grep -qF 'href="st%203%264/report.svg"' out/index.html || fail "a name with a blank and & is not a URL"
grep -q 'plain/report' out/index.html && fail "a record without a report page has a link to one"

rc=0
timeout 300 python3 "$src/tests/tools/browse.py" out >browse.txt 2>&1 || rc=$?
cat browse.txt
((rc == 77)) && exit 77
((rc == 0)) || fail "the index page in chromium"

# The real batch tool: every record run with --report, then the index page.
if [[ -n $smfreq_run ]]; then
  mkdir records
  cp out/record.csv records/quake-a.csv
  cp records/quake-a.csv "records/quake b.csv"
  printf 'not a record\n' >records/broken.csv
  # Two stations of one event (the K-NET example placed twice): they have a distance, and the
  # event view a point each.
  k=$src/examples/import/XYZ0012103040506
  for at in 38.9,141.2 39.5,140.5; do
    "$(dirname "$smfreq_run")/smfreq-import" -o "records/knet-${at%%,*}.csv" --station-coords "$at" \
      "$k.NS" "$k.EW" "$k.UD" 2>/dev/null || fail "smfreq-import of the K-NET example at $at"
  done
  rc=0
  timeout 250 python3 "$src/tools/smfreq-batch" -x "$smfreq_run" -j 2 --report -o batch \
    --bandpass 0.1,0.2,20,25 --output vel --measures records/quake-a.csv "records/quake b.csv" \
    records/broken.csv records/knet-38.9.csv records/knet-39.5.csv >batch.txt 2>&1 || rc=$?
  ((rc == 1)) || fail "smfreq-batch --report: status $rc, expected 1 (one record broken)"
  for r in quake-a "quake b" knet-38.9 knet-39.5; do
    # With --measures, the runs write the three motions the pages draw, as motions.npy alone,
    # and thinned to what the pages draw.
    for name in report.html view.js motions.npy motions-envelope.npy; do
      [[ -s "batch/$r/$name" ]] || fail "smfreq-batch --report made no batch/$r/$name"
    done
    [[ -e "batch/$r/motions.csv" ]] && fail "smfreq-batch --report wrote batch/$r/motions.csv"
  done
  # Without a program per record: no report page of gnuplot, the record's view instead.
  [[ -e batch/quake-a/report.svg || -e batch/quake-a/report.log ]] &&
    fail "smfreq-batch --report started smfreq-report for a record"
  rc=0
  timeout 300 python3 "$src/tests/tools/browse.py" batch >browse.txt 2>&1 ||
    rc=$?
  cat browse.txt
  ((rc == 0)) || fail "the event view of smfreq-batch --report in chromium"
  grep -q "^2 points" browse.txt || fail "the event view has not the two records with a distance"
  for r in quake-a knet-38.9; do
    rc=0
    timeout 300 python3 "$src/tests/tools/browse.py" --page "batch/$r/report.html" >browse.txt 2>&1 ||
      rc=$?
    cat browse.txt
    ((rc == 0)) || fail "the page of $r in chromium"
  done
  # The page of gnuplot of a batch's record draws its motions from motions.npy, with the units
  # of run.json.
  python3 "$report" batch/quake-a >page.txt 2>&1 || fail "smfreq-report batch/quake-a: $(cat page.txt)"
  for text in "Output: acceleration, velocity and displacement (motions.npy; band-passed" \
    "velocity (cm/s)" "displacement (cm)" "motions.npy"; do
    grep -qF "$text" batch/quake-a/report.svg || fail "batch/quake-a/report.svg: no '$text'"
  done
  [[ $(grep -o '>peak ' batch/quake-a/report.svg | wc -l) == 12 ]] ||
    fail "batch/quake-a/report.svg: not 3 input and 9 output peaks marked"
fi

# A folder without summary.csv: one line, status 1, no index.
mkdir nosummary
rc=0
python3 "$report" --index nosummary 2>err.txt || rc=$?
((rc == 1)) || fail "--index without summary.csv: status $rc"
grep -qF "nosummary/summary.csv: missing" err.txt || fail "--index said '$(cat err.txt)'"
[[ -e nosummary/index.html ]] && fail "--index wrote a page without summary.csv"

finish
