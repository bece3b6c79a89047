#!/usr/bin/env bash
# A record replaced by another (renamed over it) while smfreq-run reads it: run.json names the
# SHA-256 of the very record whose rows fort.99 echoes, and the run keeps to the file it opened.
# The replacement is made by a preloaded library (swap_record) at the run's own opening of the
# record: just after its first open, or at an open by the main thread while a second thread
# holds the record open and reads it only after the swap.
#   record-swap.sh SMFREQ_RUN MKRECORD SWAP_LIBRARY
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
mkrecord=$2
swap=$3

# Two records of one length, of other values.
"$mkrecord" -n 20000 -d 0.01 -s comma -r 5 -o a.csv >/dev/null
"$mkrecord" -n 20000 -d 0.01 -s comma -r 6 -o b.csv >/dev/null
sha() { sha256sum "$1" | cut -d' ' -f1; }
recorded() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["record"]["sha256"])' "$1"; }
for r in a b; do
  "$run" "$r.csv" -o "plain-$r" -q || fail "the run of $r.csv failed"
done
[[ $(recorded plain-a/run.json) == "$(sha a.csv)" ]] || fail "run.json of a.csv names another digest"
cmp -s plain-a/fort.99 plain-b/fort.99 && fail "the two records echo the same rows"

# when | the record the run must have read (its first open's, or either one)
cases='first-open|a
second-reader|either'
while IFS='|' read -r when want; do
  cp a.csv rec.csv
  cp b.csv new.csv
  rc=0
  # A sanitized program takes the library after its own runtime.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="$swap" \
    SMFREQ_SWAP_PATH=rec.csv SMFREQ_SWAP_FROM=new.csv SMFREQ_SWAP_WHEN="$when" \
    "$run" rec.csv -o "out-$when" -q 2>"err-$when" || rc=$?
  [[ $rc == 0 ]] || { fail "$when: status $rc ($(cat "err-$when"))"; continue; }
  # A program that opens the record once never gives a second reader the chance.
  [[ $when == first-open && -e new.csv ]] && fail "$when: the record was never replaced"
  read_from=
  for r in a b; do
    cmp -s "out-$when/fort.99" "plain-$r/fort.99" && read_from=$r
  done
  [[ -n $read_from ]] || { fail "$when: fort.99 echoes the rows of neither record"; continue; }
  [[ $want == either || $want == "$read_from" ]] ||
    fail "$when: the run read $read_from.csv, not the file it opened ($want.csv)"
  [[ $(recorded "out-$when/run.json") == "$(sha "$read_from.csv")" ]] ||
    fail "$when: run.json names the digest of another record than the $read_from.csv in fort.99"
  cmp -s "out-$when/amp3.csv" "plain-$read_from/amp3.csv" ||
    fail "$when: amp3.csv is not that of $read_from.csv"
done <<<"$cases"

((failures == 0)) || exit 1
echo "record-swap: ok"
