#!/usr/bin/env bash
# A record longer than the console program takes: 300 000 samples of three components at 100
# samples/s, written as plain columns, through smfreq-import and smfreq-run --measures, whose
# waveform gives back the record's samples to the last one (no band-pass: the transform there and
# back), and through the console program smfreq, which refuses it as it always has. The run
# makes its report too, which is skipped (77) where gnuplot or python3 is not installed.
#   long.sh SMFREQ SMFREQ_RUN SMFREQ_IMPORT
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
smfreq=$1
smfreq_run=$2
import=$3

n=300000
awk -v n=$n 'BEGIN {
  for (i = 0; i < n; ++i) {
    t = i / 100
    printf "%.2f %.4f %.4f %.4f\n", t, 100 * sin(t * 7.1) * exp(-((t - 1500) / 600) ^ 2),
      80 * cos(t * 3.3 + i % 5), 30 * sin(t * 11.7)
  }
}' >cols.txt

"$import" --columns 1,2,3,4 --input-units gal -o rec.csv cols.txt 2>import.txt || fail "import: $(cat import.txt)"
expect_lines rec.csv $((n + 2))
grep -q '"npts": 300000,' rec.csv.json || fail "rec.csv.json does not hold npts 300000"

# --report where gnuplot and python3 are installed; the test says it skipped that at the end.
report=(--report)
if ! command -v gnuplot >/dev/null 2>&1 || ! command -v python3 >/dev/null 2>&1; then report=(); fi
"$smfreq_run" rec.csv --measures "${report[@]}" -q -o run 2>run.txt || fail "smfreq-run: $(cat run.txt)"
grep -q '"nt": 300000,' run/run.json || fail "run.json does not hold nt 300000"
grep -q '"nf": 524288,' run/run.json || fail "run.json does not hold nf 524288"
expect_lines run/amp3.csv $((524288 / 2 + 2))
expect_lines run/acc.csv $((n + 1))
expect_lines run/fort.99 $n
[[ -s run/rsa.csv && -s run/measures.csv ]] || fail "the measures' files are missing"
if ((${#report[@]})); then
  grep -q "Response spectra" run/report.svg || fail "report.svg shows no response spectra"
fi
# Every sample, those beyond the console program's capacity included, is the record's to the
# four digits of the waveform file.
awk 'function far(x, y) { return (x - y) ^ 2 > (6e-4 * y) ^ 2 + 1e-12 }
     NR == FNR { a[FNR] = $2; b[FNR] = $3; c[FNR] = $4; next }
     FNR > 1 {
       split($0, v, ","); i = FNR - 1
       if (far(v[2], a[i]) || far(v[3], b[i]) || far(v[4], c[i]) || v[1] + 0 != (i - 1) / 100) {
         print "sample " i ": " $0; bad = 1; exit
       }
     }
     END { exit bad }' cols.txt run/acc.csv >diff.txt ||
  fail "acc.csv differs from the record: $(cat diff.txt)"

# The console program refuses it as before: the dialogue up to the sample count, the refusal,
# status 0 and no spectrum.
mkdir console
printf '../rec.csv\n0\n1\n0.1 0.2 20 25\n1\n0\n0\nvelocity.csv\n' >console/answers.txt
(cd console && "$smfreq" <answers.txt >out.txt 2>err.txt) || fail "smfreq status $?"
[[ $(tail -n 4 console/out.txt) == $' NT and DT= 300000  0.01\n\n  Change +/-? (YES=1)?? :\n  NT>2**17 !!!!!' ]] ||
  fail "smfreq ended: $(tail -n 4 console/out.txt)"
[[ -s console/err.txt ]] && fail "smfreq wrote on standard error: $(cat console/err.txt)"
[[ -e console/amp3.csv ]] && fail "smfreq wrote a spectrum"

if ((${#report[@]} == 0)); then
  ((failures == 0)) || finish
  echo "gnuplot or python3 is not installed: the report was skipped"
  exit 77
fi
finish
