# shellcheck shell=bash
# The flatfile recipe, on the flatfile of a batch folder named OUT as the page names it.
check() {
  tools/smfreq-batch -j 2 -o OUT --measures examples/record.csv >batch.txt 2>&1 ||
    fail "the batch for the recipe failed: $(cat batch.txt)"
  run_python 'OUT/flatfile.csv'
  grep -qF 'PGA RotD50 (gal)' py/1.out && grep -Eq '^0 .*NaN +[0-9.]+$' py/1.out ||
    fail "the recipe does not show the record's row: $(cat py/1.out)"
}
