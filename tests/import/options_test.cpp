// smfreq-import's command line, in-process: what each option sets, and each refusal's line.
#include "import/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace smfreq::import {
namespace {

// Prepends a program name as argv[0], the form parse_import_options expects. The c_str pointers
// stay valid because args lives until the function returns. On refusal, the message goes to *err.
std::optional<ImportCommand> parse(std::vector<std::string> args, std::string* err) {
  args.insert(args.begin(), "smfreq-import");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_import_options(static_cast<int>(argv.size()), argv.data(), err);
}

TEST(ImportOptions, WhatEachOptionSets) {
  std::string err;
  const auto c = parse({"-o",
                        "r.csv",
                        "--format=columns",
                        "--quantity",
                        "velocity",
                        "--order",
                        "EW,NS,-",
                        "--columns",
                        "1, 2,-,4",
                        "--skip-lines",
                        "+3",
                        "--input-units",
                        "cm/s^2",
                        "--keep-mean",
                        "--detrend",
                        "--taper",
                        "0.5",
                        "--pad=1e1",
                        "--units",
                        "m/s2",
                        "--cut",
                        "--allow-short",
                        "a.txt",
                        "-"},
                       &err);
  ASSERT_TRUE(c) << err;
  const ImportOptions& o = c->options;
  EXPECT_EQ(c->out, "r.csv");
  // "-" is kept as an input name like any other.
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.txt", "-"}));
  EXPECT_EQ(o.format, "columns");
  EXPECT_EQ(o.parse.quantity, Quantity::velocity);
  EXPECT_EQ(o.order, "EW,NS,-");
  EXPECT_EQ(o.parse.columns, (std::vector<int>{1, 2, 0, 4}));
  EXPECT_TRUE(o.parse.columns_have_time);
  // "+3" is accepted as 3.
  EXPECT_EQ(o.parse.skip_lines, 3);
  EXPECT_EQ(o.parse.input_unit, "cm/s^2");
  // cm/s^2 is gal, so the input scale is 1.
  EXPECT_EQ(o.parse.input_scale, 1.0);
  // --keep-mean is what sets demean to false.
  EXPECT_EQ(o.demean, false);
  EXPECT_TRUE(o.detrend);
  EXPECT_EQ(o.taper_s, 0.5);
  // "--pad=1e1" shows both the NAME=VALUE form and an exponent: 1e1 is 10 s.
  EXPECT_EQ(o.pad_s, 10.0);
  EXPECT_EQ(o.units, "m/s2");
  EXPECT_TRUE(o.cut);
  EXPECT_TRUE(o.parse.allow_short);
  const auto d = parse({"-o", "r.csv", "--channels", "BK.CMB.00.HN?,*.BHZ", "--fill-gaps", "linear",
                        "--response", "full", "--prefilt", "0.05,0.1,30,40", "--water-level", "40",
                        "--event", "ev.json", "--station-coords", "38.5,-122.25,12", "a.mseed"},
                       &err);
  ASSERT_TRUE(d) << err;
  EXPECT_EQ(d->options.streams.channels, "BK.CMB.00.HN?,*.BHZ");
  EXPECT_EQ(d->options.parse.fill_gaps, "linear");
  EXPECT_EQ(d->options.streams.response, "full");
  EXPECT_EQ(d->options.streams.prefilt, (std::array<double, 4>{0.05, 0.1, 30, 40}));
  EXPECT_EQ(d->options.streams.water_level_db, 40);
  EXPECT_EQ(d->options.event_file, "ev.json");
  EXPECT_EQ(d->options.station_coords, (std::array<double, 3>{38.5, -122.25, 12}));
  // Giving three values to --station-coords (latitude, longitude, elevation) is what sets
  // station_has_elevation.
  EXPECT_TRUE(d->options.station_has_elevation);
  // --help stops at once, whatever follows.
  const auto h = parse({"--help", "--frobnicate"}, &err);
  // Parsing succeeds even though --frobnicate is unknown, because --help ends the parse first.
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->help);
}

TEST(ImportOptions, RefusalsNameTheOption) {
  // Each case must be refused with exactly this message. Some cases show the rules enforced: "nan"
  // is not positive; column 0 is refused because columns are 1-based; "0.1,0.05,20,25" breaks F1 <
  // F2; latitude 100 is outside -90 to 90; and the escape byte in --format is echoed as the text
  // \x1b.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"x"}, "-o FILE is required"},
      {{"-o", "r.csv", "--dt"}, "--dt: needs a value"},
      {{"-o", "r.csv", "--dt", "abc", "x"}, "--dt: 'abc' is not a positive number"},
      {{"-o", "r.csv", "--dt", "nan", "x"}, "--dt: 'nan' is not a positive number"},
      {{"-o", "r.csv", "--taper", "-0.1", "x"}, "--taper: '-0.1' is not a non-negative number"},
      {{"-o", "r.csv", "--skip-lines", "1.5", "x"},
       "--skip-lines: '1.5' is not a whole number from 0"},
      {{"-o", "r.csv", "--columns", "1,2,3,4,5", "x"},
       "--columns: TIME,A,B,C or (with --dt) A,B,C"},
      {{"-o", "r.csv", "--columns", "0,1,2,3", "x"},
       "--columns: '0' is not a column number (1-based) or '-'"},
      {{"-o", "r.csv", "--dt", "0.01", "--columns", "1,2,3,4", "x"},
       "--columns with a time column and --dt: give one of them"},
      {{"-o", "r.csv", "--input-units", "cm/s", "x"},
       "--input-units: 'cm/s' is not gal, m/s2 or g"},
      {{"-o", "r.csv", "--unit", "g", "x"}, "unknown option '--unit' (did you mean --units?)"},
      {{"-o", "r.csv", "--tapper", "1", "x"}, "unknown option '--tapper' (did you mean --taper?)"},
      {{"-o", "r.csv", "--xyzzy", "x"}, "unknown option '--xyzzy'"},
      {{"-o", "r.csv", "--format", "\x1b[2J", "x"}, "--format: unknown format '\\x1b[2J'"},
      {{"-o", "r.csv", "--response", "all", "x"},
       "--response: 'all' is not sensitivity, full or none"},
      {{"-o", "r.csv", "--fill-gaps", "mean", "x"}, "--fill-gaps: 'mean' is not zero or linear"},
      {{"-o", "r.csv", "--prefilt", "0.1,0.05,20,25", "x"},
       "--prefilt: four frequencies F1 < F2 <= F3 < F4 in Hz expected, got '0.1,0.05,20,25'"},
      {{"-o", "r.csv", "--prefilt", "0.1,0.2,20", "x"},
       "--prefilt: four frequencies F1 < F2 <= F3 < F4 in Hz expected, got '0.1,0.2,20'"},
      {{"-o", "r.csv", "--water-level", "0", "x"}, "--water-level: '0' is not a positive number"},
      {{"-o", "r.csv", "--channels", "BK.*,", "x"}, "--channels: an empty pattern in 'BK.*,'"},
      {{"-o", "r.csv", "--station-coords", "100,2", "x"},
       "--station-coords: LAT,LON[,ELEV] expected (latitude -90 to 90), got '100,2'"},
      {{"-o", "r.csv", "--events", "cat.csv", "--event", "ev.json", "x"},
       "--event and --events exclude each other"},
  };
  for (const auto& c : cases) {
    // A fresh err for each case keeps one case's message from standing in for another's.
    std::string err;
    EXPECT_FALSE(parse(c.args, &err)) << c.err;
    // Equality, not a substring search, so any change in wording breaks the matching case.
    EXPECT_EQ(err, c.err);
  }
}

// One table: every option --list-options names is taken, the help shows it, and the options other
// programs pass on are its "import" section; what follows --help is not read.
TEST(ImportOptions, TheListIsWhatTheParserTakes) {
  std::string err;
  // Each entry of "options" carries a name, a value that is null for a plain flag, and a section.
  const auto doc = base::parse_json(import_options_json(), &err);
  ASSERT_TRUE(doc) << err;
  const std::string help = import_help_text();
  std::vector<std::string> passed_on;
  for (const auto& o : (*doc)["options"]) {
    const std::string name = o["name"];
    // Builds the smallest command that uses the option, with "1" as its value when it takes one.
    // "-o" is already part of every command, so it gets the plain command instead.
    std::vector<std::string> args = {"-o", "r.csv", name};
    if (!o["value"].is_null()) args.push_back("1");
    args.push_back("in.txt");
    if (name == "-o") args = {"-o", "r.csv", "in.txt"};
    std::string why;
    // The outcome is ignored, since "1" is a wrong value for many options. The only requirement is
    // that the parser knows the name.
    parse(args, &why);
    EXPECT_EQ(why.find("unknown option"), std::string::npos) << name << ": " << why;
    // The help must list the name after a two-space indent.
    EXPECT_NE(help.find("  " + name), std::string::npos) << name;
    if (o["section"] == "import") passed_on.push_back(name);
  }
  std::vector<std::string> listed;
  for (const FileOption& f : file_options()) listed.emplace_back(f.name);
  // Compared in order, so the import section of the list and file_options() must name the same
  // options in the same sequence.
  EXPECT_EQ(listed, passed_on);
  EXPECT_TRUE(parse({"--help", "--no-such-option"}, &err)->help) << err;
}

}  // namespace
}  // namespace smfreq::import
