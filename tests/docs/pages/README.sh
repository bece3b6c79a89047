# shellcheck shell=bash
# The front page: the set-up, each program's first command and the installation.
prepare() { needs gnuplot python3; }
check() {
  grep -qF 'Done. Files written:' "$(out_of tools/try-example)" ||
    fail "tools/try-example did not run the example: $(cat "$(out_of tools/try-example)")"
  # shellcheck disable=SC2154
  local f
  for f in examples/out/wave.csv examples/record.out/{fort.99,amp3.csv,vel.csv,run.json} \
    examples/out/report/{measures.csv,rsa.csv,rotd.csv,fas_smooth.csv,eas.csv,motions.csv} \
    examples/out/report/{motions.npy,report.svg,report-thumb.svg} \
    examples/out/knet.csv examples/out/knet.csv.json \
    examples/out/batch/{summary.csv,flatfile.csv,record/vel.csv,my-record/vel.csv} \
    examples/record.out/{amp3,vel}.{png,svg} \
    home/.local/bin/{smfreq,smfreq-run,smfreq-import,smfreq-mkrecord} \
    home/.local/share/smfreq/examples/record.csv tmp/smfreq-try/vel.csv; do
    [[ -s $f ]] || fail "the front page's commands did not write $f"
  done
  expect_lines examples/out/my-record.csv 16386
  [[ $(grep -c ',done,' examples/out/batch/summary.csv) == 2 ]] ||
    fail "the batch did not run both records: $(cat examples/out/batch/summary.csv)"
  # The installed Python tools find their package beside them.
  for f in smfreq-report smfreq-plot smfreq-batch; do
    "home/.local/bin/$f" --help >/dev/null 2>&1 || fail "the installed $f does not start"
  done
}
