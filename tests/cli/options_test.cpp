// The command line's parsing of options, from its table.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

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
  EXPECT_EQ(o->mset.periods.size(), 5u);
  EXPECT_EQ(o->mset.periods.front(), 0.1);
  EXPECT_EQ(o->mset.periods.back(), 1.0);
  EXPECT_EQ(o->mset.damping, (std::vector<double>{0.02, 0.05}));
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

// --list-options is the table the parser reads: every option it lists is taken (its value may
// be refused, but it is no unknown option) and shown in the help.
TEST(Options, TheListNamesWhatTheParserTakesAndTheHelpShows) {
  std::string err;
  const auto doc = base::parse_json(options_json(), &err);
  ASSERT_TRUE(doc) << err;
  const std::string help = help_text();
  std::size_t count = 0;
  for (const auto& o : (*doc)["options"]) {
    const std::string name = o["name"];
    ++count;
    for (const auto& alias : o["aliases"]) {
      const std::string a = alias;
      std::string why;
      parse({"rec.csv", a.c_str(), "1"}, &why);
      EXPECT_EQ(why.find("unknown option"), std::string::npos) << a << ": " << why;
    }
    std::string why;
    if (o["value"].is_null()) {
      parse({"rec.csv", name.c_str()}, &why);
    } else {
      parse({"rec.csv", name.c_str(), "1"}, &why);
    }
    EXPECT_EQ(why.find("unknown option"), std::string::npos) << name << ": " << why;
    // The help shows -o DIR, -q and "--help, --version" for these.
    if (name != "--version" && name != "--quiet" && name != "--output-dir") {
      EXPECT_NE(help.find("  " + name), std::string::npos) << name;
    }
  }
  EXPECT_GT(count, 40u);  // smfreq-run's own options and the importer's
}

// Values that are well formed but refused by what they mean go without the usage hint.
TEST(Options, RefusedValuesSayWhetherTheHintFollows) {
  const struct {
    std::vector<const char*> args;
    std::string line;
    bool usage;
  } cases[] = {
      {{"rec.csv", "--skip", "x"}, "--skip: 'x' is not a whole number", true},
      {{"rec.csv", "--measures", "--damping", "1.5"},
       "--damping: 1.5 is not a damping ratio from 0 to below 1",
       false},
      {{"rec.csv", "--name", "run.json"},
       "--name: 'run.json' is the name of another output file",
       false},
      {{"rec.csv", "--help=1"}, "--help: takes no value", true},
  };
  for (const auto& c : cases) {
    std::string why;
    bool usage = true;
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "smfreq-run");
    EXPECT_FALSE(parse_options(static_cast<int>(args.size()), args.data(), &why, &usage));
    EXPECT_EQ(why, c.line);
    EXPECT_EQ(usage, c.usage) << c.line;
  }
}

// The filter's shape and how --bandpass's numbers are read for it, with --pad auto sized by it.
TEST(Options, FilterReadsTheCornersItUses) {
  const struct {
    std::vector<const char*> args;
    Filter filter;
    int order;
    std::array<double, 4> corners;
    double pad_s;  // --pad auto
  } good[] = {
      {{"rec.csv", "--bandpass", "0.1,0.2,20,25", "--pad", "auto"},
       Filter::trapezoid,
       4,
       {0.1, 0.2, 20, 25},
       15.0},
      {{"rec.csv", "--bandpass", "0.1,0.2,20,25", "--filter", "butterworth", "--pad", "auto"},
       Filter::butterworth,
       4,
       {0.1, 0.2, 20, 25},
       30.0},
      {{"rec.csv", "--bandpass", "0.05,25", "--filter", "butterworth:2", "--pad", "auto"},
       Filter::butterworth,
       2,
       {0.05, 0.05, 25, 25},
       60.0},
      {{"rec.csv", "--filter", "butterworth:3", "--bandpass", "0,25"},
       Filter::butterworth,
       3,
       {0, 0, 25, 25},
       0.0},
      // The preset: Butterworth and its pad, unless given otherwise.
      {{"rec.csv", "--processing", "auto", "--bandpass", "0.2,25"},
       Filter::butterworth,
       4,
       {0.2, 0.2, 25, 25},
       30.0},
      {{"rec.csv", "--filter", "trapezoid", "--processing", "auto", "--bandpass", "0.1,0.2,20,25"},
       Filter::trapezoid,
       4,
       {0.1, 0.2, 20, 25},
       15.0},
  };
  for (const auto& c : good) {
    std::string err;
    const auto o = parse(c.args, &err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->filter, c.filter);
    EXPECT_EQ(o->filter_order, c.order);
    EXPECT_EQ(*o->bandpass, c.corners);
    EXPECT_EQ(o->dead_channels, o->processing_auto);
    if (o->pad_auto) {
      EXPECT_DOUBLE_EQ(auto_pad_seconds(*o), c.pad_s);
    }
  }
  const struct {
    std::vector<const char*> args;
    std::string line;
  } bad[] = {
      {{"rec.csv", "--bandpass", "0.1,25"},
       "--bandpass: two corners FC_HP,FC_LP need --filter butterworth (the trapezoid takes four: "
       "FL1,FL2,FH1,FH2)"},
      {{"rec.csv", "--bandpass", "25,0.1", "--filter", "butterworth"},
       "--bandpass: corners '25,0.1' must satisfy 0 <= FC_HP < FC_LP"},
      {{"rec.csv", "--filter", "butterworth"},
       "--filter butterworth: needs --bandpass with its corners"},
      {{"rec.csv", "--bandpass", "0.1,20", "--filter", "butterworth:0"},
       "--filter: the order in 'butterworth:0' is not a whole number from 1 to 12"},
      {{"rec.csv", "--bandpass", "0.1,20", "--filter", "butterworth:"},
       "--filter: the order in 'butterworth:' is not a whole number from 1 to 12"},
      {{"rec.csv", "--bandpass", "0.1,20", "--filter", "butterworths"},
       "--filter: 'butterworths' is not trapezoid or butterworth[:ORDER]"},
      {{"rec.csv", "--processing", "auto", "--snr-threshold", "0"},
       "--snr-threshold: '0' is not a positive number"},
      {{"rec.csv", "--bandpass", "0,20", "--filter", "butterworth", "--pad", "auto"},
       "--pad auto: needs a --bandpass with a low corner (FL2 > 0) to size the pad"},
  };
  for (const auto& c : bad) {
    std::string why;
    EXPECT_FALSE(parse(c.args, &why));
    EXPECT_EQ(why, c.line);
  }
  // Without corners of the user's, --processing auto lets each record's SNR choose them, for
  // a zero-phase Butterworth with the padding it needs.
  std::string err;
  const auto o = parse({"rec.csv", "--processing", "auto", "--snr-threshold", "5"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_TRUE(o->bandpass_auto);
  EXPECT_FALSE(o->bandpass);
  EXPECT_EQ(o->filter, Filter::butterworth);
  EXPECT_TRUE(o->pad_auto);
  EXPECT_TRUE(o->dead_channels);
}

// --baseline: off unless asked for or preset by --processing auto, which an explicit none
// overrides wherever it stands.
TEST(Options, BaselineAndThePreset) {
  const struct {
    std::vector<const char*> args;
    bool baseline;
  } good[] = {
      {{"rec.csv"}, false},
      {{"rec.csv", "--baseline", "poly6"}, true},
      {{"rec.csv", "--baseline", "none"}, false},
      {{"rec.csv", "--processing", "auto"}, true},
      {{"rec.csv", "--processing", "auto", "--baseline", "none"}, false},
      {{"rec.csv", "--baseline", "none", "--processing", "auto"}, false},
  };
  for (const auto& c : good) {
    std::string err;
    const auto o = parse(c.args, &err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->baseline, c.baseline) << c.args.size();
  }
  for (const char* v : {"poly5", "", "Poly6", "auto"}) {
    std::string why;
    EXPECT_FALSE(parse({"rec.csv", "--baseline", v}, &why));
    EXPECT_EQ(why, "--baseline: '" + std::string(v) + "' is not none or poly6");
  }
}

}  // namespace
}  // namespace smfreq::cli
