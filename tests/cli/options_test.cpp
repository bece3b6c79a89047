// The command line's parsing of good options, and the unit chains of the outputs.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/units.h"

namespace smfreq::cli {
namespace {

std::optional<RunOptions> parse(std::vector<const char*> args, std::string* err) {
  args.insert(args.begin(), "smfreq-run");
  return parse_options(static_cast<int>(args.size()), args.data(), err);
}

TEST(Options, EveryOptionReachesItsField) {
  std::string err;
  const auto o = parse({"data/quake.V2.csv",
                        "-o",
                        "out",
                        "--flip",
                        "3,1",
                        "--bandpass=0.1,0.2,20,25",
                        "--output",
                        "disp",
                        "--window",
                        "5,20",
                        "--skip",
                        "+2",
                        "--name",
                        "d.csv",
                        "-q",
                        "--measures",
                        "--periods",
                        "log:0.1,1,5",
                        "--damping",
                        "0.02,0.05",
                        "--report"},
                       &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->record, "data/quake.V2.csv");
  EXPECT_EQ(output_dir(*o), "out");
  EXPECT_EQ(o->flip, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(*o->bandpass, (std::array<double, 4>{0.1, 0.2, 20, 25}));
  EXPECT_EQ(integration_answer(o->output), 2);
  EXPECT_EQ(*o->window, (std::array<double, 2>{5, 20}));
  EXPECT_EQ(o->skip, 2);
  EXPECT_EQ(waveform_name(*o), "d.csv");
  EXPECT_TRUE(o->quiet && o->measures && o->report);
  EXPECT_EQ(o->periods, "log:0.1,1,5");
  EXPECT_EQ(o->damping, "0.02,0.05");
}

TEST(Options, DefaultsFollowTheRecordAndTheOutput) {
  const struct {
    std::vector<const char*> args;
    const char* dir;
    const char* wave;
  } cases[] = {
      {{"rec.csv"}, "rec.out", "acc.csv"},
      {{"a/b.c/rec.csv", "--output", "vel"}, "a/b.c/rec.out", "vel.csv"},
      {{"/x/rec", "--output", "diff"}, "/x/rec.out", "diff.csv"},
      {{".hidden", "--output", "disp"}, ".hidden.out", "disp.csv"},
  };
  for (const auto& c : cases) {
    std::string err;
    const auto o = parse(c.args, &err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(output_dir(*o), c.dir);
    EXPECT_EQ(waveform_name(*o), c.wave);
  }
}

TEST(Options, HelpAndVersionNeedNoRecord) {
  std::string err;
  EXPECT_TRUE(parse({"--help"}, &err)->help);
  EXPECT_TRUE(parse({"--version"}, &err)->version);
  EXPECT_NE(std::string(help_text()).find("--bandpass FL1,FL2,FH1,FH2"), std::string::npos);
}

TEST(Units, IntegrationAndDifferentiationChains) {
  const struct {
    const char* in;
    int nit;
    const char* wave;
    const char* spectrum;
  } cases[] = {
      {"gal", 0, "gal", "cm/s"},        {"gal", 1, "cm/s", "cm"},
      {"gal", 2, "cm", "cm*s"},         {"cm/s", 3, "gal", "cm/s"},
      {"m/s2", 1, "m/s", "m"},          {"m/s2", 2, "m", "m*s"},
      {"g", 1, "g*s", "g*s2"},          {"g", 2, "g*s2", "g*s2*s"},
      {"g*s", 3, "g", "g*s"},           {"count", 1, "count*s", "count*s*s"},
      {"count", 3, "count/s", "count"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(waveform_unit(c.in, c.nit), c.wave) << c.in << " " << c.nit;
    EXPECT_EQ(spectrum_unit(waveform_unit(c.in, c.nit)), c.spectrum) << c.in << " " << c.nit;
  }
}

}  // namespace
}  // namespace smfreq::cli
