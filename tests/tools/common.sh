# shellcheck shell=bash
# Helpers shared by the tool tests. Each test runs in a fresh temporary folder, removed at exit.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/smfreq-tools-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work"

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_lines FILE N: FILE exists and has exactly N lines.
expect_lines() {
  local f=$1 want=$2 got
  if [[ ! -f $f ]]; then
    fail "$f was not written"
    return
  fi
  got=$(wc -l <"$f" | tr -d ' ')
  [[ $got == "$want" ]] || fail "$f has $got lines, expected $want"
}

# expect_first_line FILE TEXT
expect_first_line() {
  local got
  got=$(head -n 1 -- "$1" 2>/dev/null || true)
  [[ $got == "$2" ]] || fail "$1 starts with '$got', expected '$2'"
}

# Transform length smfreq uses for nt samples: the least power of two from 4 up that reaches nt.
transform_length() {
  local nt=$1 nf=4
  while ((nf < nt)); do nf=$((nf * 2)); done
  echo "$nf"
}

# knet FILE DIR SEED [STATION]: a K-NET ASCII file of 300 samples at 100 Hz (its first sample at
# 2021-03-03T20:06:16 UTC, at 38.5 N 140.9 E); DIR is the header's Dir. value.
knet() {
  awk -v dir="$2" -v seed="$3" -v station="${4:-XYZ001}" 'BEGIN {
    printf "%-18s%s\n", "Origin Time", "2021/03/04 05:06:00"
    printf "%-18s%s\n", "Lat.", "38.125"
    printf "%-18s%s\n", "Long.", "141.750"
    printf "%-18s%s\n", "Depth. (km)", "45"
    printf "%-18s%s\n", "Mag.", "5.8"
    printf "%-18s%s\n", "Station Code", station
    printf "%-18s%s\n", "Station Lat.", "38.5000"
    printf "%-18s%s\n", "Station Long.", "140.9000"
    printf "%-18s%s\n", "Station Height(m)", "120"
    printf "%-18s%s\n", "Record Time", "2021/03/04 05:06:31"
    printf "%-18s%s\n", "Sampling Freq(Hz)", "100Hz"
    printf "%-18s%s\n", "Duration Time(s)", "3"
    printf "%-18s%s\n", "Dir.", dir
    printf "%-18s%s\n", "Scale Factor", "3920(gal)/6170284"
    n = 300
    for (i = 0; i < n; ++i) {
      c[i] = 1200 + int(200000 * sin(i * (0.11 + seed / 50)) * exp(-((i - 120) / 60) ^ 2))
      sum += c[i]
    }
    for (i = 0; i < n; ++i) {
      v = (c[i] - sum / n) * 3920 / 6170284
      if (v < 0) v = -v
      if (v > peak) peak = v
    }
    printf "%-18s%.3f\n", "Max. Acc. (gal)", peak
    printf "%-18s%s\n", "Last Correction", "2021/03/04 05:06:16"
    printf "%-18s\n", "Memo."
    for (i = 0; i < n; ++i) printf "%8d %s", c[i], (i % 8 == 7 || i == n - 1) ? "\n" : ""
  }' >"$1"
}

finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The one-node Slurm cluster did not start (tools/slurm-cluster.sh said 77, with the
# reason): the test is skipped, or fails where SMFREQ_REQUIRE_SLURM=1 says the cluster must run.
slurm_did_not_start() {
  if [[ ${SMFREQ_REQUIRE_SLURM:-0} == 1 ]]; then
    echo "FAIL: the Slurm cluster did not start, and SMFREQ_REQUIRE_SLURM=1" >&2
    exit 1
  fi
  echo "SKIPPED: the Slurm cluster did not start (reason above)"
  exit 77
}
