# shellcheck shell=bash
# smfreq-import: every example imports, and smfreq reads the imported K-NET record whole.
check() {
  local f
  for f in knet.csv knet.csv.json pair.csv pair.csv.json v2.csv v2-vel.csv mseed.csv \
    mseed.csv.json fort.99 wave.csv; do
    [[ -s $f ]] || fail "the page's commands did not write $f"
  done
  expect_lines fort.99 $(($(wc -l <knet.csv) - 2))
  grep -qF '"missing": true' pair.csv.json || fail "pair.csv.json does not mark comp3 missing"
  # The catalogue's event below the station is the record's; the other one is not.
  grep -qF '"id": "ev1"' examples/out/events-rec.csv.json || fail "--events: ev1 is not the event"
  grep -qF 'note: event ev1 from examples/out/events.csv: predicted P at 0.08 s and S at 0.14 s' \
    "$(err_of '--events examples/out/events.csv')" || fail "--events: no note of the arrivals"
}
