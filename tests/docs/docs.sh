#!/usr/bin/env bash
# Runs the commands a page of the manual shows, as written: every ```sh block of PAGE, in order,
# in one shell, in a folder laid out like a fresh clone with its build (examples/, tools/ and
# build/default). Every command must succeed. CMake registers one test per page, so a command
# shown on any page is run by the suite; the page's own checks (pages/NAME.sh, optional) then
# look at what the commands wrote and printed. Every ```python block must be run too: either it
# starts with a line "# NAME.py", is saved under that name and a command of the page names it,
# or the page's checks run it (run_python).
#
# Where a command cannot run here as written, it is replaced, and only these are:
#   - paths under /tmp/ are put into the test's own folder (HOME is there too, for ~/.local);
#   - `squeue` becomes a bounded wait for the Slurm queue to empty;
#   - the build command of a fresh clone is left out (the suite's build is build/default);
#   - tools/run-tests is the suite itself: .ci/run must run it, which is checked instead;
#   - tools/try-example runs with SMFREQ naming the built smfreq (examples/run-example then
#     builds nothing), and with an apt-get and a sudo that fail if called, since here nothing
#     may be missing.
# A try-out Slurm cluster that cannot start here skips the test (77), or fails it when
# SMFREQ_REQUIRE_SLURM=1 says it must start.
#   docs.sh PAGE BUILD_DIR SOURCE_DIR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/tools/common.sh
source "$here/../tools/common.sh"
page=$1
build=$2
src=$3
name=$(basename "$page" .md)
[[ $page == */docs/* && $name == README ]] && name=index

# The fresh clone: the repository's examples and tools, the build where the presets put it.
cp -r "$src/examples" "$src/tools" .
rm -rf examples/out examples/*.out
find tools -name __pycache__ -prune -exec rm -rf {} +
mkdir -p build tmp home fakebin
ln -s "$build" build/default
export HOME=$work/home SMFREQ=$build/smfreq MPLBACKEND=Agg
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s was called: $*" >&2\nexit 1\n' "$tool" >"fakebin/$tool"
  chmod +x "fakebin/$tool"
done
export PATH=$work/fakebin:$PATH
stop_clusters() {
  local d
  for d in "$work"/tmp/*/; do
    [[ -e $d/pids ]] && bash "$src/tools/slurm-cluster.sh" stop "$d" >/dev/null 2>&1
  done
  return 0
}
trap 'stop_clusters; rm -rf -- "$work"' EXIT
trap 'exit 143' TERM INT HUP

# The page's blocks: commands (continued lines joined) with their block and line on the page,
# and the python blocks as files.
mkdir -p blocks py
awk -v cmds=commands.tsv -v py=py '
  /^```sh[[:space:]]*$/ { sh = 1; ++nsh; next }
  /^```python[[:space:]]*$/ { inpy = 1; ++npy; next }
  /^```/ { if (sh && buf != "") { print nsh "\t" start "\t" buf > cmds; buf = "" }
           sh = 0; inpy = 0; next }
  inpy { print > (py "/" npy ".py"); next }
  sh {
    line = $0
    if (buf == "") start = NR
    if (sub(/\\$/, "", line)) { buf = buf line; next }
    print nsh "\t" start "\t" buf line > cmds
    buf = ""
  }' "$page"
touch commands.tsv
for f in py/*.py; do
  [[ -e $f ]] || continue
  first=$(head -n 1 "$f")
  [[ $first =~ ^#\ ([A-Za-z0-9_.-]+\.py)$ ]] && cp "$f" "${BASH_REMATCH[1]}"
done

# block_of TEXT: the number of the first shell block with a command holding TEXT.
block_of() {
  local n
  n=$(awk -F'\t' -v t="$1" 'index($3, t) { print $1; exit }' commands.tsv)
  [[ -n $n ]] || { fail "$page shows no command with: $1"; echo 0; }
  echo "$n"
}
out_of() { echo "blocks/$(block_of "$1").out"; }
err_of() { echo "blocks/$(block_of "$1").err"; }
# shown_after TEXT: the plain block (no language) that follows the command holding TEXT.
shown_after() {
  awk -v t="$1" '
    state == 0 && /^```sh/ { insh = 1; next }
    state == 0 && insh && /^```/ { insh = 0; if (hit) state = 1; next }
    state == 0 && insh && index($0, t) { hit = 1; next }
    state == 1 && /^```sh/ { exit }
    state == 1 && /^```$/ { state = 2; next }
    state == 2 && /^```/ { exit }
    state == 2 { print }' "$page"
}
# run_python TEXT [CODE]: runs the python block holding TEXT, with CODE after it, here with
# Debian's python3 (output in py/N.out); the block counts as run.
run_python() {
  local f
  f=$(grep -lF -- "$1" py/*.py | head -n 1)
  if [[ -z $f ]]; then
    fail "$page shows no python block with: $1"
    return
  fi
  touch "${f%.py}.ran"
  { cat "$f"; echo "${2:-}"; } >"${f%.py}.run"
  /usr/bin/python3 "${f%.py}.run" >"${f%.py}.out" 2>&1 ||
    fail "the python block of $page with '$1' fails: $(cat "${f%.py}.out")"
}

# needs PROGRAM...: the page's commands need these; without one the test is skipped (77).
needs() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || { echo "SKIPPED: $page needs $p"; exit 77; }
  done
}

checks=$here/pages/$name.sh
if [[ -f $checks ]]; then
  # shellcheck disable=SC1090
  source "$checks"
fi
if declare -F prepare >/dev/null; then prepare; fi

# The script: each block's output into blocks/N.out and .err; a failing command stops it and
# leaves its line of the script, which maps back to the page.
{
  echo 'set -eEo pipefail'
  echo "trap 'echo \$LINENO >$work/failed-line' ERR"
} >commands.sh
declare -A page_line=()
current=0
while IFS=$'\t' read -r block line cmd; do
  if [[ $block != "$current" ]]; then
    current=$block
    printf 'exec >%q 2>%q\n' "$work/blocks/$block.out" "$work/blocks/$block.err" >>commands.sh
  fi
  # Paths under /tmp/ go into the test's folder, before the replacements below name the
  # repository (which may itself be under /tmp/, as a fresh clone in a temporary folder is).
  cmd=${cmd//\/tmp\//$work/tmp/}
  case $cmd in
    "cmake --preset default && cmake --build --preset default"*) cmd=": built by the suite" ;;
    tools/run-tests*)
      bare=${cmd%%#*}
      bare=${bare%"${bare##*[![:space:]]}"}
      cmd="grep -v '^[[:space:]]*#' '$src/.ci/run' | grep -qwF -- '$bare' || { echo '.ci/run does not run: $bare' >&2; exit 1; }"
      ;;
    squeue*) cmd='for ((n = 0; n < 200; ++n)); do [[ -z $(squeue -h) ]] && break; sleep 0.5; done' ;;
  esac
  echo "$cmd" >>commands.sh
  page_line[$(wc -l <commands.sh)]=$line
done <commands.tsv

status=0
timeout "${SMFREQ_DOCS_TIMEOUT:-500}" bash commands.sh || status=$?
if ((status != 0)); then
  at=$(cat failed-line 2>/dev/null || echo 0)
  shown=${page_line[$at]:-?}
  failed='(a command whose line is not known)'
  ((at > 0)) && failed=$(sed -n "${at}p" commands.sh)
  if ((status == 77)) && [[ $failed == *slurm-cluster.sh\ start* ]]; then
    cat blocks/*.err
    slurm_did_not_start
  fi
  fail "$page:$shown: the command fails (status $status): $failed"
  for f in blocks/*.err; do [[ -s $f ]] && tail -n 20 "$f" >&2; done
fi

if ((status == 0)) && declare -F check >/dev/null; then check; fi

# Every python block was run.
for f in py/*.py; do
  [[ -e $f ]] || continue
  first=$(head -n 1 "$f")
  if [[ $first =~ ^#\ ([A-Za-z0-9_.-]+\.py)$ ]]; then
    cut -f3 commands.tsv | grep -qF "${BASH_REMATCH[1]}" ||
      fail "$page: no command runs the python block saved as ${BASH_REMATCH[1]}"
  elif [[ ! -e ${f%.py}.ran ]]; then
    fail "$page: python block $(basename "$f" .py) is run by no check (pages/$name.sh, run_python)"
  fi
done
echo "$page: $(wc -l <commands.tsv) command(s) run"

finish
