#!/usr/bin/env bash
# The README's commands, run as written in a copy laid out like a fresh clone with its build:
# each command below must appear in the README word for word, and must work.
#   readme.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$1
src=$2

mkdir -p examples build
cp "$src"/examples/record.csv "$src"/examples/answers-*.txt examples/
ln -s "$build" build/default

# run CMD: CMD must be in the README as it stands, and must succeed here.
run() {
  local cmd=$1
  grep -qF -- "$cmd" "$src/README.md" || fail "the README does not show: $cmd"
  if ! bash -c "$cmd" >out.txt 2>err.txt; then
    fail "failed: $cmd"
    cat out.txt err.txt >&2
  fi
}

run 'build/default/smfreq-run examples/record.csv --bandpass 0.1,0.2,20,25 --output vel --window 5,20'
for f in fort.99 amp3.csv vel.csv run.json; do
  [[ -s examples/record.out/$f ]] || fail "smfreq-run did not write examples/record.out/$f"
done
head -n 1 out.txt | grep -qF 'examples/record.csv: nt 4000 (window 2001), dt 0.01 s, nf 4096 -> examples/record.out/' ||
  fail "the summary line differs from the README's: $(head -n 1 out.txt)"
# The flag the README shows for this record, on standard error.
grep -qxF -- "$(grep '^smfreq-run: flag wraps: 4000' "$src/README.md")" err.txt ||
  fail "the README shows another flag than: $(cat err.txt)"

run 'mkdir -p examples/out'
run 'build/default/smfreq-mkrecord -n 16384 -d 0.01 -s comma -r 7 -o examples/out/my-record.csv'
expect_lines examples/out/my-record.csv 16386
run 'build/default/smfreq-mkrecord -n 16384 --style exponent -o examples/out/logger.csv'
expect_lines examples/out/logger.csv 16386

# Agency files in one step: imported into the run's folder and run.
cp -r "$src"/examples/import examples/
run 'build/default/smfreq-run examples/import/XYZ0012103040506.NS examples/import/XYZ0012103040506.EW \
    examples/import/XYZ0012103040506.UD -o examples/out/knet-run --output vel'
for f in record.csv record.csv.json fort.99 amp3.csv vel.csv run.json; do
  [[ -s examples/out/knet-run/$f ]] || fail "the one-step import did not write $f"
done

# The CSV reading recipes (Debian's python3 with pandas and numpy).
py=/usr/bin/python3
if "$py" -c 'import pandas, numpy' 2>/dev/null; then
  # The python blocks of the README's CSV section, as they stand.
  sed -n '/^## Reading the CSV files/,/^## /p' "$src/README.md" |
    awk '/^```python/{on=1; next} /^```/{on=0} on' >recipes.py
  echo 'print(len(t), c1.shape)' >>recipes.py
  if ! "$py" recipes.py >py.txt 2>&1; then
    fail "the README's python recipes fail"
    cat py.txt >&2
  fi
  grep -q "^20.0 22.67 \['frequency(Hz)', 'comp1', 'comp2', 'comp3'\]$" py.txt ||
    fail "pandas read the columns wrongly: $(head -n 1 py.txt)"
  grep -q '^2001 (2001,)$' py.txt || fail "numpy read the columns wrongly: $(tail -n 1 py.txt)"
else
  fail "python3 with pandas and numpy is needed for the README's CSV recipes (Debian: python3-pandas)"
fi

# Installation into a prefix, then the installed example from another folder.
grep -qF 'cmake --install build/default --prefix ~/.local' "$src/README.md" ||
  fail "the README does not show the installation"
cmake --install build/default --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
mkdir -p try
(cd try && "$work/prefix/bin/smfreq-run" "$work/prefix/share/smfreq/examples/record.csv" -o . --output vel -q) ||
  fail "the installed smfreq-run fails on the installed example"
[[ -s try/vel.csv ]] || fail "the installed example wrote no vel.csv"
# The installed Python tools find their package beside them.
for tool in smfreq-report smfreq-plot smfreq-batch; do
  "$work/prefix/bin/$tool" --help >/dev/null 2>&1 || fail "the installed $tool does not start"
done
grep -qF '~/.local/bin/smfreq-run ~/.local/share/smfreq/examples/record.csv -o . --output vel' "$src/README.md" ||
  fail "the README does not show the installed example"

finish
