#!/usr/bin/env bash
# A run killed outright (SIGKILL, no handler runs) at each rename of its commit leaves its
# staging folder with the commit's intent; the next program that writes into that folder rolls
# the commit back, so the folder holds the earlier set exactly (or the new one, when the kill
# came after the last rename), and no staging folder. The same for an import's record and its
# metadata. The kills are injected by strace at the Nth rename(2) of the program itself.
#   commit-kill.sh SMFREQ_RUN SMFREQ_IMPORT MKRECORD SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
import=$2
mkrecord=$3
src=$4
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
report=()
command -v gnuplot >/dev/null && report=(--report)

# snap DIR: one line per file (name and SHA-256; run.json without its wall time), then the
# staging folders left, if any.
snap() {
  python3 - "$1" <<'PY'
import hashlib, json, os, sys
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    p = os.path.join(d, n)
    if n.startswith(".smfreq-") and len(n) == 14:
        print("STAGING", n)
    elif n == ".smfreq-run.lock" or not os.path.isfile(p):
        continue
    elif n == "run.json":
        r = json.load(open(p))
        r.pop("wall_s", None)
        print(n, hashlib.sha256(json.dumps(r, sort_keys=True).encode()).hexdigest())
    else:
        print(n, hashlib.sha256(open(p, "rb").read()).hexdigest())
PY
}

# kill_at N PROGRAM ARGS...: runs PROGRAM, killed at the entry of its Nth rename; the status of
# the program (137 when killed).
kill_at() {
  local n=$1
  shift
  local rc=0
  # LeakSanitizer cannot work under ptrace: a sanitized build checks leaks in the other tests.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -o /dev/null -qq -e trace=rename,renameat,renameat2 \
      -e inject=rename,renameat,renameat2:signal=KILL:when="$n" "$@" >/dev/null 2>&1 || rc=$?
  echo "$rc"
}

# The next writer into DIR: an import of another record beside the run's files.
probe() {
  "$import" -o "$1/probe.csv" "$src/examples/import/99001-X0123.V2" >/dev/null 2>&1 ||
    fail "the import into $1 after a kill failed"
  rm -f -- "$1/probe.csv" "$1/probe.csv.json"
}

"$mkrecord" -n 3000 -d 0.01 -s comma -r 3 -o a.csv >/dev/null
"$mkrecord" -n 2500 -d 0.01 -s comma -r 4 -o b.csv >/dev/null
opts=(--measures "${report[@]}")
"$run" a.csv -o ref-a "${opts[@]}" >/dev/null 2>&1 || fail "run of a.csv"
"$run" b.csv -o ref-b "${opts[@]}" >/dev/null 2>&1 || fail "run of b.csv"
snap ref-a >a.snap
snap ref-b >b.snap

# smfreq-run: the earlier set is a's, the killed run is b's.
killed=0
for ((n = 1; n <= 40; n++)); do
  rm -rf work && cp -a ref-a work
  rc=$(kill_at "$n" "$run" b.csv -o work "${opts[@]}")
  if [[ $rc == 0 ]]; then
    break
  fi
  [[ $rc == 137 ]] || fail "kill at rename $n: status $rc"
  killed=$((killed + 1))
  snap work >killed.snap
  grep -q '^STAGING' killed.snap || fail "kill at rename $n: no staging folder was left"
  probe work
  snap work >now.snap
  if grep -q '^STAGING' now.snap; then
    fail "kill at rename $n: a staging folder is still there after the next import"
  elif ! cmp -s now.snap a.snap && ! cmp -s now.snap b.snap; then
    fail "kill at rename $n: the folder holds neither set: $(diff a.snap now.snap | head -5)"
  fi
done
# A report adds two renames of its own in its helper process, not counted here.
((killed >= 10)) || fail "only $killed renames were swept"
snap work >last.snap
cmp -s last.snap b.snap || fail "the run that was not killed did not leave b's set"

# smfreq-import: the record and its metadata are both the earlier import's or both the new one's.
mkdir -p ref-imp
"$import" -o ref-imp/rec.csv "$src/examples/import/99001-X0123.V2" >/dev/null 2>&1 ||
  fail "import of the V2 file"
snap ref-imp >imp-a.snap
knet=("$src"/examples/import/XYZ0012103040506.{NS,EW,UD})
swept=0
for ((n = 1; n <= 10; n++)); do
  rm -rf work-imp && cp -a ref-imp work-imp
  rc=$(kill_at "$n" "$import" -o work-imp/rec.csv "${knet[@]}")
  [[ $rc == 0 ]] && break
  [[ $rc == 137 ]] || fail "import killed at rename $n: status $rc"
  swept=$((swept + 1))
  probe work-imp
  snap work-imp >now.snap
  cmp -s now.snap imp-a.snap || fail "import killed at rename $n: not the earlier record"
done
((swept >= 2)) || fail "only $swept renames of the import were swept"

((failures == 0)) || exit 1
echo "commit-kill: $killed kills of smfreq-run and $swept of smfreq-import, each rolled back"
