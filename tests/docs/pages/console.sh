# shellcheck shell=bash
# The console program: the answered run, run-example, the generator and the CSV recipes, which
# must read the time column and the names as the files hold them.
check() {
  expect_lines examples/out/wave.csv 4001
  expect_first_line examples/out/wave.csv " time(s),comp1, comp2, comp3"
  grep -Eq 'examples/out/velocity.csv +4001 lines' "$(out_of run-example)" ||
    fail "run-example does not list velocity.csv: $(cat "$(out_of run-example)")"
  expect_lines examples/out/my-record.csv 16386
  expect_lines examples/out/logger.csv 16386
  run_python 'pd.read_csv'
  grep -qxF "39.99 264.4 ['frequency(Hz)', 'comp1', 'comp2', 'comp3']" py/1.out ||
    fail "pandas read the columns wrongly: $(cat py/1.out)"
  run_python 'np.loadtxt' 'print(len(t), c1.shape, t[-1])'
  grep -qxF '4000 (4000,) 39.99' py/2.out || fail "numpy read the columns wrongly: $(cat py/2.out)"
}
