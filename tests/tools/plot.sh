#!/usr/bin/env bash
# smfreq-plot on the outputs of the bundled example (a plain run, and a band-pass run whose
# spectra hold zero amplitudes that a log axis cannot show): every chart comes out as a real PNG
# and SVG with the data drawn. Then on run folders with run.json (tests/tools/report-fixture):
# names, units and the window's true time, the response spectra and the smoothed spectra.
# Skipped (77) where gnuplot or python3 is not installed.
#   plot.sh SMFREQ SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
smfreq=$1
src=$2
plot=$src/tools/smfreq-plot

for tool in gnuplot python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

# png_ok FILE: a PNG image of at least 20 kB (an empty frame with axes is smaller).
png_ok() {
  [[ -f $1 ]] || { fail "$1 was not written"; return; }
  [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$1 is not a PNG"
  (($(stat -c %s "$1") > 20000)) || fail "$1 is only $(stat -c %s "$1") bytes"
}
# svg_ok FILE MIN: an SVG document whose drawing has at least MIN line segments.
svg_ok() {
  [[ -f $1 ]] || { fail "$1 was not written"; return; }
  grep -q '<svg' "$1" || fail "$1 is not an SVG document"
  local segs
  segs=$(grep -o 'L[0-9.-]*,[0-9.-]*' "$1" | wc -l)
  ((segs >= $2)) || fail "$1 has $segs line segments, expected at least $2"
}

nt=$(($(wc -l <"$src/examples/record.csv") - 2))
nf=$(transform_length "$nt")

# The answers files name the record as ../record.csv.
cp "$src/examples/record.csv" record.csv
for run in plain bandpass-velocity; do
  mkdir "$run"
  (cd "$run" && "$smfreq" <"$src/examples/answers-$run.txt" >console.txt 2>&1) ||
    fail "$run: smfreq failed"
done

if ! "$plot" plain bandpass-velocity/amp3.csv bandpass-velocity/velocity.csv >plot.txt 2>&1
then
  fail "smfreq-plot failed"
  cat plot.txt >&2
fi
for stem in plain/amp3 plain/wave bandpass-velocity/amp3 bandpass-velocity/velocity; do
  png_ok "$stem.png"
done
# Spectra: three curves over most of nf/2 bins; waveforms: three panels over most of nt samples.
svg_ok plain/amp3.svg $((3 * nf * 9 / 20))
svg_ok plain/wave.svg $((3 * nt * 9 / 10))
svg_ok bandpass-velocity/velocity.svg $((3 * nt * 9 / 10))
# The band-pass spectra are zero outside 0.1..25 Hz: what remains is still drawn.
svg_ok bandpass-velocity/amp3.svg $((3 * (25 * nf / 100) * 9 / 10))

# Something that is not an output of smfreq is refused.
if "$plot" plain/console.txt >/dev/null 2>&1; then
  fail "smfreq-plot accepted a file that is neither amp3.csv nor a waveform file"
fi

# Run folders of smfreq-run: the charts say what they show.
fixture=$src/tests/tools/report-fixture
cp -r bandpass-velocity bp
cp "$fixture/run-bandpass-velocity.json" bp/run.json
cp "$fixture/rsa.csv" "$fixture/fas_smooth.csv" "$fixture/measures.csv" bp/
mkdir win
(cd win && "$smfreq" <"$fixture/answers-window.txt" >/dev/null) || fail "window: smfreq failed"
cp "$fixture/run-window.json" win/run.json
if ! "$plot" bp win >plot2.txt 2>&1; then
  fail "smfreq-plot on run folders failed"
  cat plot2.txt >&2
fi
for stem in bp/amp3 bp/velocity bp/rsa win/amp3 win/displacement; do
  png_ok "$stem.png"
done
# svg_has FILE TEXT...
svg_has() {
  local f=$1 t
  shift
  for t in "$@"; do grep -qF -- "$t" "$f" || fail "$f does not show '$t'"; done
}
svg_has bp/velocity.svg "NS (cm/s)" "EW (cm/s)" "UD (cm/s)" "comp1 NS"
svg_has bp/amp3.svg "Fourier amplitude of velocity (cm)" "NS smoothed" "fL1 0.1 Hz" "Nyquist 50 Hz"
svg_has bp/rsa.svg "PSA (gal)" "period (s)" "damping 2 %, 5 %" "NS, 2 %" "UD, 5 %"
svg_has win/displacement.svg "NS (cm)" "comp1 NS, sign reversed" "window from 5 s"
# Both dampings' curves of all three components are drawn: 6 curves of 21 periods.
svg_ok bp/rsa.svg $((6 * 20))
# The window's 1001 written samples (every second one) run from 5 s to 25 s: the time tics (the
# centred numbers; value tics are right-aligned) of every panel run from 5 to 25.
python3 - win/displacement.svg <<'EOF' || fail "win/displacement.svg: the time axis is not the window's"
import re, sys
svg = open(sys.argv[1]).read()
tics = [float(t) for t in re.findall(r'text-anchor="middle">\s*<text>\s*(-?[0-9.]+)</text>', svg)]
assert tics and min(tics) == 5 and max(tics) == 25, tics
EOF

finish
