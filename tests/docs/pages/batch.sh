# shellcheck shell=bash
# smfreq-batch: the summary the page shows is the one the first batch writes; the Slurm runs and
# the GNU parallel run give the same records the same numbers.
prepare() {
  command -v parallel >/dev/null ||
    fail "GNU parallel is needed for the page's commands (Debian: parallel)"
}
check() {
  shown_after "tools/smfreq-batch -j 2" >shown.csv
  cmp -s shown.csv examples/out/batch/summary.csv ||
    fail "the page shows another summary: $(diff shown.csv examples/out/batch/summary.csv)"
  local out
  for out in cluster later; do
    [[ $(grep -c ',done,' "examples/out/$out/summary.csv" 2>/dev/null) == 3 ]] ||
      fail "$out: expected three done records: $(cat "examples/out/$out/summary.csv" 2>&1)"
  done
  sed 's/,skipped,/,done,/' examples/out/parallel/summary.csv |
    cmp -s - examples/out/cluster/summary.csv ||
    fail "the parallel run's summary differs from the Slurm run's"
  [[ ! -e $work/tmp/slurm-try/pids ]] || fail "the try-out cluster was not stopped"
}
