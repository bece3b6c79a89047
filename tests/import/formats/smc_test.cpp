// USGS SMC from the hand-written fixtures: two components, and the errors of a damaged file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "import/error.h"
#include "import/import_support.h"
#include "import/importer.h"

namespace smfreq::import {
namespace {

using testing::edit;
using testing::expect_import_error;
using testing::expect_record_matches;
using testing::fixture_text;
using testing::import_fixtures;

// Two SMC components: touching fields, the header's max and min, the station code without its
// component letter.
TEST(Smc, TwoComponentsWithTouchingFields) {
  const ImportResult r = import_fixtures({"TST0C.SMC", "TST0A.SMC"});
  EXPECT_EQ(r.format, "smc");
  EXPECT_EQ(r.station_code, "TST0");
  EXPECT_EQ(r.station_name, "TEST VALLEY STATION");
  EXPECT_FALSE(r.start_time.has_value());
  EXPECT_EQ(r.dt, 0.005);
  ASSERT_EQ(r.npts, 11u);
  EXPECT_EQ(r.comps[0].name, "A_360");
  EXPECT_EQ(r.comps[1].name, "C_270");
  EXPECT_TRUE(r.comps[2].missing);
  const std::vector<double> a = {1.5057, -2.2223, 10.44, -0.0012345, 3.0, 0.0,
                                 -7.5,   104.4,   -55.5, 0.25,       1.0};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(r.comps[0].samples[i], a[i]) << i;
  EXPECT_EQ(r.comps[0].header_peak, 104.4);
  EXPECT_EQ(r.comps[1].header_peak, 88.88);
  EXPECT_EQ(r.comps[1].azimuth_deg, 270);
  const std::string meta = metadata_json(r);
  for (const char* want : {"\"name\": \"Test Valley, CA\"", "\"magnitude\": 7.1",
                           "\"latitude\": 37.04", "\"depth_km\": 17.5", "\"latitude\": 36.5"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  EXPECT_EQ(meta.find("start_time_utc"), std::string::npos);
  expect_record_matches(r);
}

// Text line 6 as the agency lays it out: a label in columns 1-10, the name in 11-40 (commas and
// all, cut at 40), "component=" from column 42. The label is never part of the name.
TEST(Smc, StationNameFromItsColumns) {
  const std::string good = fixture_text("TST0A.SMC");
  const struct {
    const char* line;
    const char* name;
  } cases[] = {
      {"station = San Francisco, 1295 Shafter, F component=  360",
       "San Francisco, 1295 Shafter, F"},
      {"sta name= Test Hill                      component=  360", "Test Hill"},
      {"station = Test Hill  component=360", "Test Hill"},
      {"TEST VALLEY STATION  component=360", "TEST VALLEY STATION"},
  };
  for (const auto& c : cases) {
    ImportOptions opt;
    opt.inputs = {"in"};
    const ImportResult r =
        import_texts(opt, {edit(good, "TEST VALLEY STATION  component=360", c.line)});
    EXPECT_EQ(r.station_name, c.name) << c.line;
  }
}

TEST(Smc, Errors) {
  const std::string good = fixture_text("TST0A.SMC");
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {edit(good, "\r\n        11    -32768", "\r\n        12    -32768"),
       "the header states 12 samples, the file holds 11"},
      {edit(good, "-2.2223E+0", "-2.22x3E+0"), "in:30: '-2.22x3E+0' is not a number"},
      {edit(good, "2 CORRECTED", "3 CORRECTED"), "in:1: data type 3 is not an accelerogram"},
      {edit(good, "       200", "      x200"), "in:18: real 2 of the header is not a number"},
  };
  for (const auto& c : cases) expect_import_error(c.text, c.want);
}

}  // namespace
}  // namespace smfreq::import
