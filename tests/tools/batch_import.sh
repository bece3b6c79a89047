#!/usr/bin/env bash
# smfreq-batch on agency files: a K-NET set (three files sharing a stem) is one record, a KiK-net
# station's six files are two (borehole and surface), and a set with a broken file fails alone
# with the importer's reason. smfreq-run imports each record into its folder and runs it in one
# step: the record is the one smfreq-import writes by hand, and its run the one smfreq-run makes
# of that record.
#   batch_import.sh SMFREQ_RUN SMFREQ_IMPORT MKRECORD SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
import=$2
mkrecord=$3
src=$4
# smfreq-batch looks for smfreq-import beside smfreq-run: both come from one build folder.
[[ $(dirname "$run") == "$(dirname "$import")" ]] || fail "smfreq-run and smfreq-import in different folders"
batch() { python3 "$src/tools/smfreq-batch" -x "$run" "$@"; }

mkdir data
knet data/XYZ0012103040506.NS N-S 1
knet data/XYZ0012103040506.EW E-W 2
knet data/XYZ0012103040506.UD U-D 3
for k in 1 2 3 4 5 6; do
  ext=(NS EW UD NS EW UD)
  knet "data/XYZH012103040506.${ext[k - 1]}$(((k + 2) / 3))" "$k" "$k" XYZH01
done
# A set of two horizontals: the record lacks its vertical.
knet data/DEF0012103040506.NS N-S 7 DEF001
knet data/DEF0012103040506.EW E-W 8 DEF001
knet data/ABC0012103040506.NS N-S 4 ABC001
knet data/ABC0012103040506.EW E-W 5 ABC001
knet data/ABC0012103040506.UD U-D 6 ABC001
# A word among the counts of the broken set's EW file, on its line 30.
sed -i '30s/^ \{0,7\}[-0-9]\{1,8\} / x12y34z /' data/ABC0012103040506.EW
"$mkrecord" -n 300 -r 9 -o data/plain.csv

status=0
batch -j 2 -o results --output vel 'data/*' >out.txt 2>err.txt || status=$?
((status == 1)) || fail "exit status $status, expected 1: $(cat out.txt err.txt)"
summary() { cut -d, -f1,2,3,4 results/summary.csv | sort; }
want='ABC0012103040506,failed,,
DEF0012103040506,done,300,0.01
XYZ0012103040506,done,300,0.01
XYZH012103040506_borehole,done,300,0.01
XYZH012103040506_surface,done,300,0.01
name,status,nt,dt
plain,done,300,0.01'
[[ $(summary) == "$want" ]] || fail "summary: $(summary)"
error=$(grep '^ABC0012103040506,' results/summary.csv | cut -d, -f12-)
[[ $error == *ABC0012103040506.EW:30* ]] || fail "the broken set's error does not name file and line: $error"
# smfreq-run imports and runs in one step: a failed import leaves neither a record nor a run.
grep -qF 'ABC0012103040506.EW:30' results/ABC0012103040506/run.log ||
  fail "the broken set: the import's reason is not in run.log"
for f in record.csv record.csv.json run.json run-failed.json fort.99; do
  [[ ! -e results/ABC0012103040506/$f ]] || fail "the broken set left $f"
done

# The set without a vertical: the importer says 2 of 3 components, and the summary has no
# value for the vertical, never the zeros the record holds in its place.
grep -qF '(2 of 3 components)' results/DEF0012103040506/run.log ||
  fail "the two-file set's run.log does not say 2 of 3 components"
row=$(grep '^DEF0012103040506,' results/summary.csv)
[[ $(cut -d, -f9,10 <<<"$row") == ,missing ]] || fail "the two-file set's row: $row"

# The batch's import and run are those made by hand.
"$import" -o by-hand.csv data/XYZ0012103040506.UD data/XYZ0012103040506.NS \
  data/XYZ0012103040506.EW 2>/dev/null || fail "smfreq-import by hand failed"
cmp -s by-hand.csv results/XYZ0012103040506/record.csv || fail "the imported record differs"
"$run" by-hand.csv -o by-hand --output vel -q 2>/dev/null || fail "smfreq-run by hand failed"
for f in fort.99 amp3.csv vel.csv; do
  cmp -s "by-hand/$f" "results/XYZ0012103040506/$f" || fail "XYZ0012103040506/$f differs"
done
# The borehole and surface records are different sensors.
cmp -s results/XYZH012103040506_borehole/record.csv results/XYZH012103040506_surface/record.csv &&
  fail "borehole and surface imported alike"
if ((failures > 0)); then cat out.txt err.txt >&2; fi

finish
