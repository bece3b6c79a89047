#!/usr/bin/env bash
# smfreq-report on run folders of the bundled example: a band-pass velocity run with response
# spectra, measures and smoothed spectra, and a displacement run with sign reversal, a window,
# skipped samples and import metadata. The waveform, spectrum and echo files come from the
# dialogue program; run.json and the measures files are the fixture's (tests/tools/report-fixture).
# Checks the three formats, the PNG's size and ink, the SVG's words, the true time axis of the
# window, and the one-line errors that leave an earlier report alone.
# Skipped (77) where gnuplot or python3 is not installed.
# With SMFREQ_RUN, also smfreq-run --report on the example.
#   report.sh SMFREQ SOURCE_DIR [SMFREQ_RUN]
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
smfreq=$1
src=$2
smfreq_run=${3:-}
report=$src/tools/smfreq-report
fixture=$src/tests/tools/report-fixture
here=$src/tests/tools

for tool in gnuplot python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

cp "$src/examples/record.csv" record.csv
mkdir bp win
(cd bp && "$smfreq" <"$src/examples/answers-bandpass-velocity.txt" >/dev/null) ||
  fail "smfreq failed on the band-pass answers"
(cd win && "$smfreq" <"$fixture/answers-window.txt" >/dev/null) ||
  fail "smfreq failed on the window answers"
cp "$fixture/run-bandpass-velocity.json" bp/run.json
cp "$fixture"/{measures,rsa,rotd,fas_smooth,eas}.csv bp/
cp "$fixture/run-window.json" win/run.json
# The same run as an older smfreq-run wrote it: signed peaks, no RotD, EAS or usable band.
mkdir old
cp bp/{fort.99,amp3.csv,velocity.csv} old/
cp "$fixture"/older/* old/
mv old/run-bandpass-velocity.json old/run.json

# contains FILE TEXT...: every TEXT stands in FILE (as XML text: & is &amp;).
contains() {
  local f=$1 t
  shift
  [[ -f $f ]] || { fail "$f was not written"; return; }
  for t in "$@"; do
    t=${t//&/&amp;}
    grep -qF -- "$t" "$f" || fail "$f does not show '$t'"
  done
}
# lacks FILE TEXT...
lacks() {
  local f=$1 t
  shift
  [[ -f $f ]] || return 0
  for t in "$@"; do
    ! grep -qF -- "$t" "$f" || fail "$f shows '$t'"
  done
}

for run in bp win old; do
  if ! python3 "$report" --pdf --png --gnuplot "$run/page.gp" "$run" >"$run/out.txt" 2>&1; then
    fail "smfreq-report $run failed: $(cat "$run/out.txt")"
    continue
  fi
  [[ $(head -c 8 "$run/report.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "$run/report.png is not a PNG"
  [[ $(head -c 5 "$run/report.pdf") == %PDF- ]] || fail "$run/report.pdf is not a PDF"
  (($(stat -c %s "$run/report.pdf") > 20000)) || fail "$run/report.pdf is almost empty"
  grep -q '<svg' "$run/report.svg" || fail "$run/report.svg is not an SVG document"
  ls "$run"/.report.* >/dev/null 2>&1 && fail "$run: temporary files were left behind"

  # An A4 page at 150 pixels per inch, with ink (neither blank nor black) in the colours of
  # all three components.
  read -r w h colours ink c1 c2 c3 < <(python3 "$here/pngstats.py" "$run/report.png" \
    '#1f5fa8' '#c0392b' '#2e8b3a')
  [[ "$w x $h" == "1240 x 1754" ]] || fail "$run/report.png is $w x $h, expected 1240 x 1754"
  ((colours > 50)) || fail "$run/report.png has only $colours colours"
  python3 -c "import sys; sys.exit(not 0.03 < $ink < 0.5)" ||
    fail "$run/report.png: $ink of the page is ink"
  for n in "$c1" "$c2" "$c3"; do
    ((n > 1000)) || fail "$run/report.png: a component colour covers only $n pixels"
  done
  # The preview: one panel, one component, in its colour.
  read -r w h c1 c2 c3 < <(python3 "$here/svgstats.py" "$run/report-thumb.svg" \
    '#1f5fa8' '#c0392b' '#2e8b3a')
  [[ "$w x $h" == "480 x 220" ]] || fail "$run/report-thumb.svg is $w x $h, expected 480 x 220"
  (($(((c1 > 100) + (c2 > 100) + (c3 > 100))) == 1)) ||
    fail "$run/report-thumb.svg: not one component drawn ($c1 $c2 $c3)"
done
# Without --pdf and --png: the page and its preview only.
rm -f bp/report.pdf bp/report.png
python3 "$report" bp >bp/out.txt 2>&1 || fail "smfreq-report bp failed: $(cat bp/out.txt)"
[[ $(cat bp/out.txt) == "bp/report.svg, bp/report-thumb.svg" ]] || fail "smfreq-report bp: $(cat bp/out.txt)"
[[ -e bp/report.pdf || -e bp/report.png ]] && fail "smfreq-report bp wrote a PDF or PNG unasked"

# The band-pass velocity run: units, names, settings, peaks from run.json, filter, measures.
svg=bp/report.svg
contains "$svg" "Record record.csv: velocity, band-pass 0.1–25 Hz" \
  "NS (gal)" "EW (gal)" "UD (gal)" "NS (cm/s)" "EW (cm/s)" "UD (cm/s)" \
  "comp1 = NS, comp2 = EW, comp3 = UD" "input unit: gal" "dt 0.01 s" "nt 4000" \
  "sign reversed: none" "band-pass: fL1 0.1, fL2 0.2, fH1 20, fH2 25 Hz" \
  "velocity (integrated once; --output vel)" "window: none" "skip: 0" "file: velocity.csv" \
  "damping 0.02, 0.05" "Konno-Ohmachi b 20" "smfreq-run 1.1.0" \
  "peak 22.67 cm/s at 9.97 s" "peak 14.7 cm/s at 8.23 s" "peak 8.948 cm/s at 9.36 s" \
  "peak 264.4 gal at 11.41 s" \
  "Fourier amplitude of velocity (cm)" "fL1 0.1 Hz" "fH2 25 Hz" "band-pass gain" \
  "Nyquist 50 Hz" "NS smoothed" "PSA of the band-passed acceleration (gal)" "damping 2 %, 5 %" \
  "PGA (gal)" "PGV (cm/s)" "PGD (cm)" "Arias intensity (m/s)" "D5-95 (s)" "265.4 at 11.40 s" \
  "D5-75 (s)" "CAV (cm/s)" "SI (cm)" "bracketed (s)" "usable 0.2–20 Hz" \
  "Response spectra (rsa.csv, rotd.csv): PSA, damping 2 %, 5 %" "RotD50, 2 %" "RotD100, 5 %" \
  "RotD50 NS+EW" "RotD100 NS+EW" "GM NS+EW" "; eas.csv)" "outside 0.2–20 Hz" \
  "Measures files: rsa.csv, rotd.csv, measures.csv, fas_smooth.csv, eas.csv" \
  "SI over 40 values from 0.1 to 2.5 s" "at 200 values from"
lacks "$svg" "no horizontal pair" "ko_freqs" "si_periods_s" "usable_hz"
# The older run: the table shows magnitudes (its file wrote PGV -26.5), no RotD and no EAS.
svg=old/report.svg
contains "$svg" "26.5 at 6.68 s" "28.89 at 39.19 s" "D5-75 (s)" "CAV (cm/s)" \
  "Measures files: rsa.csv, measures.csv, fas_smooth.csv" "Response spectra (rsa.csv): PSA"
lacks "$svg" "-26.5" "RotD" "EAS" "outside"
# The window run: import metadata, sign reversal, the window and the skip.
svg=win/report.svg
contains "$svg" "Station SYN001 (Synthetic hill site) · record record.csv: displacement" \
  "Start: 2026-03-11T05:46:18" "orientation N, E, Z" "format columns" \
  "sign reversed: comp1 NS, comp3 UD" "comp1 NS, sign reversed" "comp3 UD, sign reversed" \
  "window: start 5 s, duration 20 s (frame samples 501 to 2501, 2001 samples)" \
  "skip: 1 (every 2nd sample written)" "NS (cm)" "time (s), from the window start 5 s" \
  "peak -44.52 cm at 5.02 s" "band-pass: none" "Measures: not computed"
lacks "$svg" "Response spectra" "PGA (" "smoothed" "band-pass gain"

# A component the record lacks (written as zeros by the importer) is said so, and has no peak.
cp -r win miss
python3 - miss/run.json <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
r["import"]["components"][2]["missing"] = True
json.dump(r, open(sys.argv[1], "w"))
EOF
python3 "$report" miss >/dev/null || fail "smfreq-report miss failed"
contains miss/report.svg "comp3 UD is not in the record (neither drawn nor measured)"
lacks miss/report.svg "peak -5.525 cm" "peak 115.8 gal" "comp3 UD:" "UD (cm)" "UD (gal)"
[[ $(grep -o 'UD' miss/report.svg | wc -l) == 1 ]] || fail "miss/report.svg names UD more than once"
# Without flags the page has no block of them; with them, their words.
lacks miss/report.svg "Doubtful numbers"
cp -r win flagged
python3 - flagged/run.json <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
r["quality"] = [{"code": "ends_shaking", "component": "comp2",
                 "words": "comp2 EW: the record ends while it still shakes & more"},
                {"code": "wraps", "component": None, "words": "wraps around; use --pad auto"}]
json.dump(r, open(sys.argv[1], "w"))
EOF
python3 "$report" flagged >/dev/null || fail "smfreq-report flagged failed"
contains flagged/report.svg "Doubtful numbers (2 flags):" \
  "• comp2 EW: the record ends while it still shakes & more" "• wraps around; use --pad auto"

# True time: the output panels span the window, 5 s to 25 s, in steps of two samples; the
# input panels keep the record's own times from 0 s.
python3 - win/page.gp <<'EOF' || fail "the window run's time axis is not the window's"
import re, sys
gp = open(sys.argv[1]).read()
ranges = re.findall(r"^set xrange \[([^:]+):([^\]]+)\]", gp, re.M)
assert [r for r in ranges[:6]] == [("0", "39.99")] * 3 + [("5", "25")] * 3, ranges[:6]
# The output datablocks (the 4th to 6th) start at 5 s and step by 0.02 s.
blocks = re.findall(r"^\$d(\d+) << EOD\n(.*?)^EOD", gp, re.M | re.S)
first = blocks[3][1].split("\n")[:2]
times = [float(line.split()[0]) for line in first]
assert abs(times[0] - 5) < 1e-9 and abs(times[1] - 5.02) < 1e-9, times
EOF

# Errors: one line naming the folder or file and the reason, non-zero status, earlier report kept.
expect_error() {
  local want=$1 status=$2
  shift 2
  local rc=0
  python3 "$report" "$@" >err.out 2>err.txt || rc=$?
  ((rc == status)) || fail "smfreq-report $*: status $rc, expected $status"
  [[ $(wc -l <err.txt) == 1 ]] || fail "smfreq-report $*: $(wc -l <err.txt) error lines"
  grep -qF -- "$want" err.txt || fail "smfreq-report $*: said '$(cat err.txt)', not '$want'"
}
expect_error "nowhere: no such folder" 2 nowhere
mkdir empty
expect_error "empty/run.json: missing" 1 empty
cp -r win broken
printf '{"version": "smfreq-run 1.1.0",\n "status": ' >broken/run.json
expect_error "broken/run.json: line 2: not valid JSON" 1 broken
printf '{"status": "failed", "error": "record.csv: 131073 rows"}\n' >broken/run.json
expect_error "the run did not finish (record.csv: 131073 rows)" 1 broken
cp win/run.json broken/run.json
before=$(md5sum <broken/report.svg)
rm broken/displacement.csv
expect_error "broken/displacement.csv: missing" 1 broken
[[ $(md5sum <broken/report.svg) == "$before" ]] || fail "a failed run changed the earlier report"
ls broken/.report.* >/dev/null 2>&1 && fail "a failed run left temporary files"
cp win/displacement.csv broken/
head -n 1 win/amp3.csv >broken/amp3.csv
expect_error "broken/amp3.csv: no spectrum lines above 0 Hz" 1 broken
cp win/amp3.csv broken/
sed 's/"bandpass": null/"bandpass": [1, 2, 3]/' win/run.json >broken/run.json
expect_error "broken: run.json or a file it names holds something unexpected" 1 broken
expect_error "usage" 2
expect_error "usage" 2 bp win

# The real command line: smfreq-run --report makes the page of its own run, and the page's time
# axis is the window's. The preview of an older page in the folder goes with the new run.
if [[ -n $smfreq_run ]]; then
  mkdir -p real
  printf 'an older preview\n' >real/report-thumb.png
  if ! "$smfreq_run" record.csv -o real --flip 1,3 --output disp --window 5,20 --skip 1 --report \
    -q >real.txt 2>&1; then
    fail "smfreq-run --report failed: $(cat real.txt)"
  fi
  for name in report.svg report-thumb.svg; do
    [[ -s real/$name ]] || fail "smfreq-run --report wrote no real/$name"
  done
  [[ -e real/report-thumb.png ]] && fail "smfreq-run --report left an older real/report-thumb.png"
  # The record has no import metadata: its channels are named by its title line.
  contains real/report.svg "ST0_NS (cm)" "comp1 ST0_NS, sign reversed" "time (s), from the window start 5 s" \
    "skip: 1 (every 2nd sample written)" "$(sed -n 's/.*"version": "\(.*\)".*/\1/p' real/run.json)"
  python3 "$report" --gnuplot real/page.gp real >/dev/null || fail "smfreq-report real failed"
  grep -c '^set xrange \[5:25\]' real/page.gp | grep -qx 3 ||
    fail "the output panels of the real run do not span the window 5 to 25 s"

  # With --measures: the response spectra and the table, whose figures are measures.csv's.
  if ! "$smfreq_run" record.csv -o realm --bandpass 0.1,0.2,20,25 --output vel --measures \
    --report -q >realm.txt 2>&1; then
    fail "smfreq-run --measures --report failed: $(cat realm.txt)"
  fi
  contains realm/report.svg "Response spectra (rsa.csv, rotd.csv): PSA, damping 5 %" \
    "ST0_NS smoothed" "RotD50" "RotD100" "RotD100 ST0_NS+ST0_EW" \
    "PSA of the band-passed acceleration (gal)" "Measures of the band-passed acceleration" \
    "Measures files: rsa.csv, rotd.csv, measures.csv, fas_smooth.csv, eas.csv, motions.csv"
  # The three motions of motions.csv, a row each, every component's peak marked with the value
  # of measures.csv (which holds magnitudes; the mark keeps the sign).
  contains realm/report.svg \
    "Output: acceleration, velocity and displacement (motions.csv; band-passed, vel.csv holds the velocity)" \
    "acceleration (gal)" "velocity (cm/s)" "displacement (cm)" "as recorded (gal)"
  [[ $(grep -o '>peak ' realm/report.svg | wc -l) == 12 ]] ||
    fail "realm/report.svg: not 3 input and 9 output peaks marked"
  python3 - realm <<'EOF' || fail "the motions' peaks on the page differ from measures.csv"
import csv, sys
svg = open(sys.argv[1] + "/report.svg", encoding="utf-8").read()
for row in csv.DictReader(open(sys.argv[1] + "/measures.csv")):
    for col, tcol, unit in (("PGA (gal)", "t_PGA (s)", "gal"), ("PGV (cm/s)", "t_PGV (s)", "cm/s"),
                            ("PGD (cm)", "t_PGD (s)", "cm")):
        at = f" {unit} at {float(row[tcol]):.3f}".rstrip("0").rstrip(".") + " s"
        v = float(row[col])
        assert f"peak {v:.4g}{at}" in svg or f"peak {-v:.4g}{at}" in svg, (row["component"], col)
EOF
  # A motions file that is not one: one line naming it, and the earlier page stays.
  cp -r realm badm
  sed -i '1s/^time (s)/t/' badm/motions.csv
  before=$(md5sum <badm/report.svg)
  expect_error "badm/motions.csv: line 1: not the header of a motions file" 1 badm
  [[ $(md5sum <badm/report.svg) == "$before" ]] || fail "a bad motions file changed the report"
  python3 - realm <<'EOF' || fail "the measures table of the real run differs from measures.csv"
import csv, sys
svg = open(sys.argv[1] + "/report.svg", encoding="utf-8").read()
for row in csv.DictReader(open(sys.argv[1] + "/measures.csv")):
    for col, tcol in (("PGA (gal)", "t_PGA (s)"), ("PGV (cm/s)", "t_PGV (s)"), ("PGD (cm)", None),
                      ("Arias (m/s)", None), ("D5-95 (s)", None)):
        want = f"{float(row[col]):.4g}"
        if tcol:  # the time of a sample of the record's grid (dt 0.01 s)
            want += f" at {float(row[tcol]):.2f} s"
        assert want in svg, (row["component"], col, want)
EOF
  # A record whose import metadata marks comp3 missing: said once, drawn and counted nowhere;
  # the run's flag (the record fills its transform) in words.
  cp record.csv partial.csv
  printf '{"units": "gal", "components": [{"name": "NS", "missing": false}, {"name": "EW", %s\n' \
    '"missing": false}, {"name": "UD", "orientation": "Z", "missing": true}]}' >partial.csv.json
  "$smfreq_run" partial.csv -o partial --bandpass 0.1,0.2,20,25 --output vel --measures \
    --report -q >partial.txt 2>&1 || fail "smfreq-run on partial.csv failed: $(cat partial.txt)"
  contains partial/report.svg "comp1 = NS, comp2 = EW; comp3 UD is not in the record" \
    "NS smoothed" "EW smoothed" "Doubtful numbers (1 flag):" "to within 10 %: the end of the" \
    "puts zeros between them"
  lacks partial/report.svg "UD smoothed" "UD (cm/s)" "UD (gal)" "comp3 UD:" "(zeros)"
  # Two columns of motions: the input and the three motions of NS and EW, each peak marked.
  [[ $(grep -o '>peak ' partial/report.svg | wc -l) == 8 ]] ||
    fail "partial/report.svg: not 2 input and 6 output peaks marked"
  [[ $(grep -o 'UD' partial/report.svg | wc -l) == 1 ]] ||
    fail "partial/report.svg names UD more than once"

  # smfreq-plot draws the folder's charts beside rotd.csv and eas.csv, which it leaves alone.
  python3 "$src/tools/smfreq-plot" realm >plot.txt 2>&1 ||
    fail "smfreq-plot on the measures run: $(cat plot.txt)"
  [[ -s realm/rsa.png && ! -e realm/rotd.png ]] || fail "smfreq-plot: no rsa.png, or rotd.csv drawn"

  # A record without a horizontal pair: the table says why, and no RotD or EAS curve is drawn.
  cp -r realm nopair
  head -n 1 realm/rotd.csv >nopair/rotd.csv
  head -n 1 realm/eas.csv >nopair/eas.csv
  python3 - nopair/run.json <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
r["measures"]["pair"] = None
r["measures"]["no_pair"] = "comp2 is not in the record"
json.dump(r, open(sys.argv[1], "w"))
EOF
  python3 "$report" nopair >/dev/null 2>&1 || fail "smfreq-report nopair failed"
  contains nopair/report.svg "no horizontal pair: comp2 is not in the record"
  lacks nopair/report.svg "RotD50" "RotD100 comp1" "; eas.csv)"

  # Agency files: the K-NET example (event, station, local start time) and a pair of AT2 files
  # named by azimuth, with no vertical and an event and station by name only (no place, so no
# distance); the second measured over a window.
  import=$(dirname "$smfreq_run")/smfreq-import
  ex=$src/examples/import
  "$import" -o knet.csv "$ex"/XYZ0012103040506.{NS,EW,UD} 2>/dev/null || fail "import of K-NET"
  "$import" -o at2.csv "$ex"/RSN9999_QUAKE_XYZ{090,360}.AT2 2>/dev/null || fail "import of AT2"
  "$smfreq_run" knet.csv -o knet --bandpass 0.1,0.2,20,25 --measures --report -q >knet.txt 2>&1 ||
    fail "smfreq-run on knet.csv: $(cat knet.txt)"
  "$smfreq_run" at2.csv -o at2 --bandpass 0.1,0.2,20,25 --measures --window 0.02,0.08 --report \
    -q >at2.txt 2>&1 || fail "smfreq-run on at2.csv: $(cat at2.txt)"
  contains knet/report.svg "Station XYZ001 · record knet.csv" \
    "Event: M 5.8 (Mj) · origin 2021-03-03T20:06:00 UTC · epicentre 38.1250°N 141.7500°E, depth 45 km" \
    "Station: K-NET XYZ001 · 38.5000°N 140.9000°E, 120 m · epicentral distance 85.2 km, hypocentral 96.4 km" \
    "Start: 2021-03-03T20:06:16 UTC (header: 2021/03/04 05:06:31 JST (UTC+9))" \
    "Measures of the band-passed acceleration over the whole record, 0–0.19 s" "RotD50" \
    "beyond 1/fL2 = 5 s: not usable"
  contains at2/report.svg "comp1 = 0°, comp2 = 90°" "comp3 Up is not in the record" "comp1 0°" \
    "90° smoothed" "RotD50 0°+90°" ">Event: Sample Quake<" ">Station: Sample Hill Station<" \
    "Measures of the band-passed acceleration over the window 0.02–0.1 s"
  lacks at2/report.svg "360 (gal)" "090 (gal)" "Up (gal)" "Up smoothed" "epicentral distance"
fi

finish
