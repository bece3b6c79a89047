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

// The real header as the agency lays it out: reals 31-50 are four groups of five (peak, time,
// rms, two unused) for the raw, acceleration, velocity and displacement series, and reals 51-60
// the two transition bands (start, width, end, two unused). A reader one field off takes the
// unused zeros for the peaks and a zero for the end of the high cut.
TEST(GeoNet, V2aHeaderPeaksAndRampsByGroup) {
  const std::string real_like =
      edit(fixture_text(v2a), " -9000.1  12.000 100.000   0.000   0.000  -11026   2.000",
           " -9000.1  12.000 100.000   0.000   0.000 -9733.1   2.000");
  const struct {
    Quantity q;
    double first_peak;  // the first block's header peak, cm/s/s, cm/s or cm
  } cases[] = {
      {Quantity::acceleration, 973.31},
      {Quantity::velocity, 39.5},
      {Quantity::displacement, 1.25},
  };
  for (const auto& c : cases) {
    ImportOptions opt;
    opt.inputs = {"in"};
    opt.parse.quantity = c.q;
    const ImportResult r = import_texts(opt, {real_like});
    ASSERT_TRUE(r.comps[0].header_peak.has_value()) << quantity_name(c.q);
    EXPECT_DOUBLE_EQ(*r.comps[0].header_peak, c.first_peak) << quantity_name(c.q);
    const std::string meta = metadata_json(r);
    for (const char* want : {"\"highpass_ramp_hz\": [\n      0.1,\n      0.25\n    ]",
                             "\"lowpass_ramp_hz\": [\n      24.5,\n      25.5\n    ]"})
      EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  }
  // The other blocks' acceleration peaks touch the field before them.
  const ImportResult r = import_fixtures({v2a});
  EXPECT_EQ(r.comps[1].header_peak, 50.05);
  EXPECT_EQ(r.comps[2].header_peak, 25.0);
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
