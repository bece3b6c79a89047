// Plain columns from the hand-written fixtures.
#include <gtest/gtest.h>

#include "import/error.h"
#include "import/formats.h"
#include "import/import_support.h"
#include "support/index.h"

namespace smfreq::import {
namespace {

using smfreq::testing::ix;
using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;

// Plain columns: the same numbers comma-separated with a time column, blank-separated without
// one (--dt), and tab-separated after two header lines in another column order.
TEST(Columns, EachSeparatorGivesTheSameComponents) {
  ImportOptions comma;
  comma.format = "columns";
  comma.parse.skip_lines = 1;
  comma.parse.input_unit_given = true;
  const auto a = import_fixtures({"columns_comma.csv"}, comma);
  EXPECT_EQ(a.format, "columns");
  EXPECT_EQ(a.dt, 0.005);
  EXPECT_EQ(a.npts, 16u);
  EXPECT_EQ(a.comps[1].samples[0], -2.25);
  EXPECT_EQ(a.comps[0].samples[3], 0.2117);
  EXPECT_EQ(a.comps[2].samples[3], -0.07);
  expect_record_matches(a);

  ImportOptions blank;
  blank.parse.dt = 0.005;
  blank.parse.input_unit_given = true;
  const auto b = import_fixtures({"columns_blank.txt"}, blank);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b.comps[ix(k)].samples, a.comps[ix(k)].samples) << k;

  ImportOptions tab;
  tab.parse.skip_lines = 2;
  tab.parse.input_unit_given = true;
  tab.parse.columns = {1, 4, 3, 0};
  const auto c = import_fixtures({"columns_tab.tsv"}, tab);
  EXPECT_EQ(c.comps[0].samples, a.comps[0].samples);
  EXPECT_EQ(c.comps[1].samples, a.comps[1].samples);
  EXPECT_TRUE(c.comps[2].missing);
  EXPECT_EQ(c.dt, 0.005);
}

// Plain columns state no unit: without --input-units they are refused, whatever else is given;
// with it, the values are scaled from that unit.
TEST(Columns, TheUnitMustBeGiven) {
  ImportOptions opt;
  opt.format = "columns";
  opt.parse.skip_lines = 1;
  try {
    import_fixtures({"columns_comma.csv"}, opt);
    ADD_FAILURE() << "columns without a unit were read";
  } catch (const ImportError& e) {
    EXPECT_EQ(std::string(e.what()),
              fixture("columns_comma.csv") +
                  ": plain columns state no unit: give --input-units gal (or cm/s2, cm/s^2, "
                  "cm/s/s), m/s2 (or m/s^2, m/s/s) or g");
  }
  opt.parse.input_unit_given = true;
  const auto gal = import_fixtures({"columns_comma.csv"}, opt);
  opt.parse.input_unit = "m/s2";
  opt.parse.input_scale = 100;
  const auto si = import_fixtures({"columns_comma.csv"}, opt);
  EXPECT_EQ(si.units, "gal");
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < gal.npts; ++i)
      EXPECT_EQ(si.comps[ix(k)].samples[i], gal.comps[ix(k)].samples[i] * 100) << k << " " << i;
  EXPECT_EQ(si.preparation, std::vector<std::string>{"scale m/s2 to gal"});
}

// A line of numbers only, split as the columns are: its count, 0 for a header line.
TEST(Columns, LinesOfNumbersOnly) {
  const struct {
    const char* line;
    std::size_t numbers;
  } cases[] = {
      {"0.01 1.5 -2 3e-4", 4},
      {" 0.01\t1.5  -2 ", 3},
      {"0.01,1.5, -2,3", 4},
      {"0.01,1.5,-2,", 3},  // a trailing comma closes the last field
      {"0.01,,1.5", 0},     // an empty field is no number
      {",", 0},
      {"", 0},
      {"   \t", 0},
      {"time acc1 acc2 acc3", 0},
      {"time(s),NS,EW,UD", 0},
      {"0.01 1.5 x", 0},
      {"# 1 2 3", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(column_numbers(c.line), c.numbers) << c.line;
}

}  // namespace
}  // namespace smfreq::import
