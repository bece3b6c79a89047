# shellcheck shell=bash
# The module's first script prints what the page shows and draws its chart.
prepare() {
  compgen -G "$build/python/smfreq*.so" >/dev/null ||
    { echo "SKIPPED: the Python module was not built"; exit 77; }
}
check() {
  local cmd='python3 example.py'
  [[ $(cat "$(out_of "$cmd")") == "$(shown_after "$cmd")" ]] ||
    fail "the script prints '$(cat "$(out_of "$cmd")")', the page shows '$(shown_after "$cmd")'"
  [[ $(stat -c %s examples/out/rotd50.png 2>/dev/null || echo 0) -gt 10000 ]] ||
    fail "the script drew no chart"
}
