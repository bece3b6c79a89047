// Plain columns from the hand-written fixtures.
#include <gtest/gtest.h>

#include "import/error.h"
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
  const auto b = import_fixtures({"columns_blank.txt"}, blank);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b.comps[ix(k)].samples, a.comps[ix(k)].samples) << k;

  ImportOptions tab;
  tab.parse.skip_lines = 2;
  tab.parse.columns = {1, 4, 3, 0};
  const auto c = import_fixtures({"columns_tab.tsv"}, tab);
  EXPECT_EQ(c.comps[0].samples, a.comps[0].samples);
  EXPECT_EQ(c.comps[1].samples, a.comps[1].samples);
  EXPECT_TRUE(c.comps[2].missing);
  EXPECT_EQ(c.dt, 0.005);
}

}  // namespace
}  // namespace smfreq::import
