#!/usr/bin/env bash
# The tools as a package: `pip install --no-build-isolation --no-index tools/` into a fresh venv
# (no network), then the three installed commands run for real against the build's programs.
# The installed smfreq-batch, started by its path with only smfreq-run and smfreq-import on
# PATH, finds smfreq-import beside smfreq-run and smfreq-report beside itself; the pages and
# charts the installed commands draw are the bytes the entry scripts of the source draw.
# Skipped (77) without gnuplot; fails where a venv cannot be made (Debian: python3-venv).
#   venv.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$1
src=$2
py=/usr/bin/python3
[[ -x $py ]] || py=python3

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "gnuplot is not installed: skipped"
  exit 77
fi

# Nothing outside this folder: pip's configuration, cache and in-tree build stay here.
export HOME=$work PIP_CONFIG_FILE=/dev/null PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1
export PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH
mkdir pkg
cp -r "$src/tools/pyproject.toml" "$src/tools/smfreq_tools" pkg/
rm -rf pkg/smfreq_tools/__pycache__
if ! "$py" -m venv --system-site-packages venv >venv.log 2>&1; then
  cat venv.log >&2
  echo "FAIL: $py -m venv cannot make a venv (Debian: python3-venv)" >&2
  exit 1
fi
if ! venv/bin/python -m pip install --no-build-isolation --no-index ./pkg >pip.log 2>&1; then
  cat pip.log >&2
  echo "FAIL: pip install of the tools failed (Debian: python3-setuptools python3-wheel)" >&2
  exit 1
fi

# The package is the installed one, with its marker of types and the programs' version.
venv/bin/python - "$build/smfreq-run" <<'EOF' || fail "the installed package"
import importlib.metadata, os, subprocess, sys
import smfreq_tools
where = os.path.dirname(smfreq_tools.__file__)
assert "site-packages" in where, where
assert os.path.isfile(os.path.join(where, "py.typed")), "no py.typed"
version = importlib.metadata.version("smfreq-tools")
program = subprocess.run([sys.argv[1], "--version"], capture_output=True, text=True).stdout
assert program.split() == ["smfreq-run", version], (version, program)
EOF

# --help of each command: the text of the entry script's.
for tool in smfreq-report smfreq-plot smfreq-batch; do
  status=0
  venv/bin/$tool --help >"help-$tool.txt" 2>err.txt || status=$?
  ((status == 0)) || fail "$tool --help: status $status: $(cat err.txt)"
  "$py" "$src/tools/$tool" --help >expected.txt
  cmp -s "help-$tool.txt" expected.txt || fail "$tool --help differs from the entry script's"
  [[ $(head -c ${#tool} "help-$tool.txt") == "$tool" ]] || fail "$tool --help: $(head -n 1 "help-$tool.txt")"
done

# A batch of the example record with its report pages and index page, the installed command
# started by its path: the programs are on PATH (copies, so that nothing is found beside them
# but each other), smfreq-report beside the command.
mkdir bin
cp "$build/smfreq-run" "$build/smfreq-import" bin/
cp "$src/examples/record.csv" example.csv
status=0
PATH=$work/bin:/usr/bin:/bin "$work/venv/bin/smfreq-batch" --report -o out example.csv \
  >batch.txt 2>&1 || status=$?
((status == 0)) || fail "smfreq-batch: status $status: $(cat batch.txt)"
grep -q '^example,done,' out/summary.csv 2>/dev/null || fail "summary.csv: $(cat out/summary.csv)"
"$py" - "$work" <<'EOF' || fail "the batch's plan names other programs"
import json, os, sys
work = sys.argv[1]
plan = json.load(open(os.path.join(work, "out", ".batch", "plan.json")))
assert plan["smfreq_run"] == os.path.join(work, "bin", "smfreq-run"), plan["smfreq_run"]
assert plan["smfreq_report"] == os.path.join(work, "venv", "bin", "smfreq-report"), plan
EOF
grep -q 'href="example/report.html"' out/index.html 2>/dev/null || fail "index.html has no link to the page"
grep -q '^smfreqRecord("example",' out/example/view.js 2>/dev/null || fail "no data of the page"
# The view's script and style are in the package (its data files), copied beside the index.
for f in smfreq-view.js smfreq-view.css; do
  cmp -s "out/$f" "$src/tools/smfreq_tools/view/$f" || fail "out/$f is not the package's"
done

# smfreq-report of the run folder: its page of gnuplot (on request), the bytes of the entry
# script's page.
cp -r out/example bypath
status=0
venv/bin/smfreq-report out/example >report.txt 2>&1 || status=$?
((status == 0)) || fail "smfreq-report: status $status: $(cat report.txt)"
[[ $(cat report.txt) == "out/example/report.svg, out/example/report-thumb.svg" ]] ||
  fail "smfreq-report said: $(cat report.txt)"
"$py" -S "$src/tools/smfreq-report" bypath >/dev/null || fail "the entry script's page"
for f in report.svg report-thumb.svg; do
  cmp -s "out/example/$f" "bypath/$f" || fail "$f of the installed command differs"
done
(($(grep -o 'L[0-9.-]*,[0-9.-]*' out/example/report.svg | wc -l) > 1000)) ||
  fail "report.svg holds no curves"

# smfreq-plot of the spectrum: a PNG and an SVG, the bytes of the entry script's charts.
status=0
venv/bin/smfreq-plot out/example/amp3.csv >plot.txt 2>&1 || status=$?
((status == 0)) || fail "smfreq-plot: status $status: $(cat plot.txt)"
"$py" "$src/tools/smfreq-plot" bypath/amp3.csv >/dev/null || fail "the entry script's chart"
for f in amp3.png amp3.svg; do
  [[ -s out/example/$f ]] || fail "smfreq-plot wrote no $f"
  cmp -s "out/example/$f" "bypath/$f" || fail "$f of the installed command differs"
done

finish
