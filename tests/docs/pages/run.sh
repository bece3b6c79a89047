# shellcheck shell=bash
# smfreq-run: the summary and the flag the page shows are those the first run prints.
check() {
  local cmd='smfreq-run examples/record.csv --bandpass 0.1,0.2,20,25 --output vel --window 5,20'
  local out err line
  out=$(out_of "$cmd")
  err=$(err_of "$cmd")
  while IFS= read -r line; do
    [[ $line == *...* ]] || grep -qxF -- "$line" "$out" || fail "the first run does not print: $line"
  done < <(shown_after "$cmd")
  line=$(grep '^smfreq-run: flag wraps: 4000' "$page")
  [[ -n $line ]] && grep -qxF -- "$line" "$err" || fail "the page shows another flag than: $(cat "$err")"
  for f in examples/record.out/{fort.99,amp3.csv,vel.csv,run.json} \
    examples/out/knet-run/{record.csv,record.csv.json,fort.99,amp3.csv,vel.csv,run.json}; do
    [[ -s $f ]] || fail "the page's commands did not write $f"
  done
}
