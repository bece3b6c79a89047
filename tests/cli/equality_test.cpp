// smfreq-run against the dialogue: for every option set, the three files are byte for byte
// the ones the console program writes when given the equivalent answers.
#include <cmath>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

struct Case {
  std::vector<std::string> args;  // options of smfreq-run (the record and -o are added)
  std::string answers;  // the dialogue's answers after the record name, before the file name
  std::string wave;     // the waveform file name
};

// Answers: sign reversal, band-pass, menu, window, skip.
const Case cases[] = {
    {{}, "0\n0\n0\n0\n0\n", "acc.csv"},
    {{"--output", "vel"}, "0\n0\n1\n0\n0\n", "vel.csv"},
    {{"--output", "disp"}, "0\n0\n2\n0\n0\n", "disp.csv"},
    {{"--output", "diff"}, "0\n0\n3\n0\n0\n", "diff.csv"},
    {{"--bandpass", "0.1,0.2,20,25"}, "0\n1\n0.1 0.2 20 25\n0\n0\n0\n", "acc.csv"},
    {{"--bandpass", "0.1,0.2,20,25", "--output", "vel"},
     "0\n1\n0.1 0.2 20 25\n1\n0\n0\n",
     "vel.csv"},
    {{"--bandpass", "0.1,0.2,20,25", "--output", "disp"},
     "0\n1\n0.1 0.2 20 25\n2\n0\n0\n",
     "disp.csv"},
    {{"--bandpass", "0.1,0.2,20,25", "--output", "diff"},
     "0\n1\n0.1 0.2 20 25\n3\n0\n0\n",
     "diff.csv"},
    {{"--bandpass", "0,0,5,5"}, "0\n1\n0 0 5 5\n0\n0\n0\n", "acc.csv"},
    {{"--bandpass", "0.5,0.5,10,40"}, "0\n1\n0.5 0.5 10 40\n0\n0\n0\n", "acc.csv"},
    {{"--bandpass", "1,2,3,4", "--output", "vel"}, "0\n1\n1 2 3 4\n1\n0\n0\n", "vel.csv"},
    {{"--flip", "1"}, "1\n1\n0\n0\n0\n0\n0\n0\n", "acc.csv"},
    {{"--flip", "2,3"}, "1\n0\n1\n1\n0\n0\n0\n0\n", "acc.csv"},
    {{"--flip", "1,2,3", "--output", "vel"}, "1\n1\n1\n1\n0\n1\n0\n0\n", "vel.csv"},
    {{"--window", "1,2"}, "0\n0\n0\n1\n1\n2\n0\n", "acc.csv"},
    {{"--window", "0.5,100"}, "0\n0\n0\n1\n0.5\n100\n0\n", "acc.csv"},
    {{"--window", "2.5,1.25", "--output", "disp"}, "0\n0\n2\n1\n2.5\n1.25\n0\n", "disp.csv"},
    {{"--skip", "1"}, "0\n0\n0\n0\n1\n", "acc.csv"},
    {{"--skip", "7", "--output", "vel"}, "0\n0\n1\n0\n7\n", "vel.csv"},
    {{"--skip", "100000"}, "0\n0\n0\n0\n100000\n", "acc.csv"},
    {{"--name", "w.csv", "--output", "vel"}, "0\n0\n1\n0\n0\n", "w.csv"},
    {{"--flip", "3", "--bandpass", "0.2,0.4,8,12", "--output", "vel", "--window", "1,3", "--skip",
      "2"},
     "1\n0\n0\n1\n1\n0.2 0.4 8 12\n1\n1\n1\n3\n2\n",
     "vel.csv"},
    {{"--bandpass", "0.05,0.1,30,45", "--output", "disp", "--window", "0,4", "--skip", "3",
      "--flip", "1,2"},
     "1\n1\n1\n0\n1\n0.05 0.1 30 45\n2\n1\n0\n4\n3\n",
     "disp.csv"},
};

// Two records: the bundled example (comma-separated, starting at 0 s) and a blank-separated
// one of an odd length that starts at 12.5 s and carries an offset and a trend.
std::string blank_record() {
  std::string s = "time  a b c\nunits\n";
  char buf[64];
  for (int i = 0; i < 777; ++i) {
    std::snprintf(buf, sizeof buf, "%.3f", 12.5 + i * 0.005);
    s += buf;
    for (int k = 1; k <= 42; ++k) {
      const double v = k == 13   ? 3.0 + std::sin(0.05 * i) * 40.0 + 0.01 * i
                       : k == 14 ? std::cos(0.3 * i) * std::exp(-0.004 * i) * 100.0
                       : k == 16 ? ((i * 37) % 101) - 50.0
                                 : 0.0;
      std::snprintf(buf, sizeof buf, "  %.7g", v);
      s += buf;
    }
    s += '\n';
  }
  return s;
}

class Equality : public ::testing::TestWithParam<int> {};

TEST_P(Equality, FilesMatchTheDialogue) {
  RunDir d;
  if (GetParam() == 0) {
    std::filesystem::copy_file(std::string(SMFREQ_SOURCE_DIR) + "/examples/record.csv",
                               d.file("rec.csv"));
  } else {
    d.write("rec.csv", blank_record());
  }
  std::filesystem::create_directories(d.path() / "dialogue");
  d.work_in("dialogue");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    const std::string tag = "cli" + std::to_string(n++);
    RunDir& dd = d;
    dd.use_program(SMFREQ_EXE);
    const RunResult a = dd.run("../rec.csv\n" + c.answers + c.wave + "\n\n");
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<std::string> args{"../rec.csv", "-q", "-o", "../" + tag};
    args.insert(args.end(), c.args.begin(), c.args.end());
    dd.use_program(SMFREQ_RUN_EXE);
    const RunResult b = dd.run("", args);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, "");
    for (const std::string& f : {std::string("fort.99"), std::string("amp3.csv"), c.wave}) {
      const std::string want = d.read("dialogue/" + f);
      ASSERT_FALSE(want.empty()) << f;
      EXPECT_TRUE(want == d.read(tag + "/" + f)) << f << " differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TwoRecords, Equality, ::testing::Values(0, 1));

}  // namespace
}  // namespace smfreq::testing
