#!/usr/bin/env bash
# The commands of the README's batch section, run as written (in order, one shell) in a copy laid
# out like a fresh clone with its build; the build step is skipped, the try-out cluster's folder
# is put inside the test's folder, and `squeue` becomes a bounded wait for the queue to empty.
# The summary the first batch writes is the one the README shows.
# Exit 77 (skipped) when the Slurm cluster cannot start here, unless SMFREQ_REQUIRE_SLURM=1.
#   readme_batch.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$1
src=$2
cluster=$src/tools/slurm-cluster.sh

mkdir -p examples tools build
cp "$src"/examples/record.csv examples/
cp -r "$src"/tools/smfreq-batch "$src"/tools/smfreq_tools "$cluster" tools/
ln -s "$build" build/default
trap 'bash "$cluster" stop "$work/slurm-try" 2>/dev/null; rm -rf -- "$work"' EXIT
trap 'exit 143' TERM INT HUP
command -v parallel >/dev/null || fail "GNU parallel is needed for the README's commands (Debian: parallel)"

section() { sed -n '/^## Batch runs/,/^## Installation/p' "$src/README.md"; }
# The shell blocks, continued lines joined.
section | awk '/^```sh/ { on = 1; next } /^```/ { on = 0 } on' |
  awk '{ if (sub(/\\$/, "")) { buf = buf $0; next } print buf $0; buf = "" }' >commands.txt
[[ $(grep -c 'smfreq-batch' commands.txt) -ge 5 ]] || fail "the README's batch commands were not found"

{
  echo 'set -e'
  while IFS= read -r cmd; do
    case $cmd in
      "cmake --preset default"*) echo "# (built) $cmd" ;;
      squeue*) echo 'for ((n = 0; n < 200; ++n)); do [[ -z $(squeue -h) ]] && break; sleep 0.5; done' ;;
      *slurm-cluster.sh\ start*)
        echo "${cmd//\/tmp\/slurm-try/$work/slurm-try} || exit \$?" ;;
      *) echo "${cmd//\/tmp\/slurm-try/$work/slurm-try}" ;;
    esac
  done <commands.txt
} >commands.sh
status=0
timeout 400 bash commands.sh >out.txt 2>&1 || status=$?
if ((status == 77)); then
  cat out.txt
  slurm_did_not_start
fi
((status == 0)) || fail "the README's batch commands failed (status $status): $(tail -n 5 out.txt)"

# The summary as the README shows it.
section | awk '/^```sh/ { sh = 1; next }
               /^```$/ { if (sh) sh = 0; else if (on) { on = 0; seen = 1 } else if (!seen) on = 1
                         next }
               on' >shown.csv
cmp -s shown.csv examples/out/batch/summary.csv ||
  fail "the README shows another summary: $(diff shown.csv examples/out/batch/summary.csv)"
for out in cluster later; do
  [[ $(grep -c ',done,' "examples/out/$out/summary.csv" 2>/dev/null) == 3 ]] ||
    fail "$out: expected three done records: $(cat "examples/out/$out/summary.csv" 2>&1)"
done
# Records run by GNU parallel and gathered by --resume carry the numbers of the Slurm run.
sed 's/,skipped,/,done,/' examples/out/parallel/summary.csv | cmp -s - examples/out/cluster/summary.csv ||
  fail "the parallel run's summary differs from the Slurm run's"
[[ ! -e $work/slurm-try/pids ]] || fail "the try-out cluster was not stopped"
if ((failures > 0)); then cat commands.sh out.txt >&2; fi

finish
