// GeoNet V1A and V2A from the hand-written fixtures: the blocks and series, the places, the
// start time, and the errors of a damaged file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/import_support.h"

namespace smfreq::import {
namespace {

using testing::edit;
using testing::expect_import_error;
using testing::expect_record_matches;
using testing::fixture_text;
using testing::import_fixtures;

const char* const v2a = "20161113_110259_TSTA.V2A";

// Three blocks of one file; each quantity is its own series; 8-wide fields that touch or drop
// their decimal; the start 5 s of padding before the header time.
TEST(GeoNet, V2aBlocksSeriesAndPlaces) {
  const ImportResult r = import_fixtures({v2a});
  EXPECT_EQ(r.format, "v2a");
  EXPECT_EQ(r.station_code, "TSTA");
  EXPECT_EQ(r.start_time, "2016-11-13T11:02:51");
  EXPECT_EQ(r.dt, 0.02);
  ASSERT_EQ(r.npts, 12u);
  EXPECT_EQ(r.comps[0].name, "N28W");
  EXPECT_EQ(r.comps[0].orientation, "332");
  EXPECT_EQ(r.comps[1].name, "S62W");
  EXPECT_EQ(r.comps[1].azimuth_deg, 242);
  EXPECT_EQ(r.comps[2].name, "Up");
  const std::vector<double> acc = {0.5,  -1.5, 12.3, -9733.1, -11026, 100.0,
                                   -0.0, 3.5,  7.2,  -2.0,    1.0,    0.1};
  for (std::size_t i = 0; i < acc.size(); ++i) {
    EXPECT_EQ(r.comps[0].samples[i], acc[i] * 1 / 10) << i;
    EXPECT_EQ(std::signbit(r.comps[0].samples[i]), std::signbit(acc[i])) << i;
  }
  EXPECT_EQ(r.comps[0].header_peak, 1102.6);
  EXPECT_NEAR(std::fabs(r.comps[0].peak), *r.comps[0].header_peak, 0.03);
  const std::string meta = metadata_json(r);
  for (const char* want :
       {"\"latitude\": -42.61944444444445", "\"magnitude\": 7.82", "\"latitude\": -42.69",
        "\"highpass_ramp_hz\": [\n      0.1,\n      0.25\n    ]",
        "\"start_time_utc\": \"2016-11-13T11:02:51\""})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);

  ImportOptions vel;
  vel.parse.quantity = Quantity::velocity;
  const ImportResult v = import_fixtures({v2a}, vel);
  EXPECT_EQ(v.units, "cm/s");
  EXPECT_EQ(v.comps[0].samples[2], -395.0 / 10);
  EXPECT_TRUE(std::signbit(v.comps[0].samples[5]));
  EXPECT_EQ(v.comps[0].header_peak, 39.5);
}

// V1A: the raw series alone, at the header time, with its offset removed.
TEST(GeoNet, V1aRawSeries) {
  const ImportResult r = import_fixtures({"20161113_110259_TSTA.V1A"});
  EXPECT_EQ(r.format, "v1a");
  EXPECT_EQ(r.start_time, "2016-11-13T11:02:56");
  EXPECT_EQ(r.dt, 0.005);
  ASSERT_EQ(r.npts, 12u);
  EXPECT_EQ(r.preparation,
            (std::vector<std::string>{"scale mm/s/s to gal", "demean (uncorrected data)"}));
  EXPECT_EQ(r.comps[2].header_peak, 900.01);
  double sum = 0;
  for (const double v : r.comps[0].samples) sum += v;
  EXPECT_NEAR(sum, 0, 1e-9);
  expect_record_matches(r);
}

TEST(GeoNet, Errors) {
  const std::string good = fixture_text(v2a);
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {good.substr(0, good.find("     1.0     0.1\n")), "in:27: component N28W: series cut short"},
      {edit(good, "    12.3 -9733.1", "    12.x -9733.1"), "in:27: '12.x' is not a number"},
      {edit(good, "Site TSTA", "Place TSTA"), "in:2: no 'Site CODE' line"},
  };
  for (const auto& c : cases) expect_import_error(c.text, c.want);
  // A header time out of range gives no start time (it once overflowed a conversion).
  ImportOptions opt;
  opt.inputs = {"in"};
  std::string bad_year = good;
  for (std::size_t at; (at = bad_year.find("    2016      11")) != std::string::npos;)
    bad_year.replace(at, 8, "   2e+16");
  const ImportResult r = import_texts(opt, {bad_year});
  EXPECT_FALSE(r.start_time.has_value());
}

}  // namespace
}  // namespace smfreq::import
