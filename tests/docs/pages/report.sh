# shellcheck shell=bash
# The report page and plots: the files the page names are written.
prepare() { needs gnuplot python3; }
check() {
  local f
  for f in examples/out/report/{report.svg,report-thumb.svg} \
    examples/record.out/{amp3,vel}.{png,svg}; do
    [[ -s $f ]] || fail "the page's commands did not write $f"
  done
}
