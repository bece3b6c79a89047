// COSMOS v1.20 from the hand-written fixtures: V2 channels by quantity, one-channel V1 and V0
// files, the event of the real header.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/import_support.h"

namespace smfreq::import {
namespace {

using testing::edit;
using testing::expect_header_peaks;
using testing::expect_record_matches;
using testing::fixture;
using testing::fixture_text;
using testing::import_fixtures;
using testing::mean;
using testing::names;
using testing::orientations;

// COSMOS V2: per channel an acceleration, a velocity and a displacement record, each with its
// own format: (8F10.5), (1E15.6) and (6E13.5); real headers in (5F15.6) and (6F13.6).
TEST(Cosmos, V2ChannelsSelectedByQuantity) {
  const auto r = import_fixtures({"XXZ001.V2c"});
  EXPECT_EQ(r.format, "cosmos");
  EXPECT_EQ(r.station_code, "Z001");
  EXPECT_EQ(r.station_name, "Sample Hill, CA, USA");
  EXPECT_EQ(r.start_time, "2021-01-04T05:06:15.250");
  EXPECT_TRUE(r.start_time_utc);  // the header's start is in UTC, so RECORD.json says so
  EXPECT_EQ(r.dt, 0.01);
  EXPECT_EQ(r.npts, 24u);
  EXPECT_EQ(names(r), (std::vector<std::string>{"HNN", "HNE", "HNZ"}));
  EXPECT_EQ(orientations(r), (std::vector<std::string>{"360", "90", "Z"}));
  EXPECT_EQ(r.agency_filter, "{\"highpass_hz\": 0.1, \"lowpass_hz\": 25}");
  EXPECT_TRUE(r.preparation.empty());
  // The station from the real header, the event from the text lines (its reals are unset).
  EXPECT_EQ(r.station.network, "XX");
  EXPECT_EQ(r.station.latitude, 35.5);
  EXPECT_EQ(r.station.longitude, -118.25);
  EXPECT_EQ(r.station.elevation_m, 250.0);
  EXPECT_EQ(r.event.name, "Sample Quake Earthquake");
  EXPECT_EQ(r.event.origin_time_utc, "2021-01-04T05:06:07");
  EXPECT_EQ(r.event.latitude, 35.123);
  EXPECT_EQ(r.event.longitude, -118.456);
  EXPECT_EQ(r.event.depth_km, 10.0);
  EXPECT_EQ(r.event.magnitude, 5.1);
  EXPECT_EQ(r.event.magnitude_type, "Mw");
  EXPECT_EQ(r.sensor.instrument, "SensY s/n 0456");
  EXPECT_EQ(r.comps[0].azimuth_deg, 360.0);
  EXPECT_EQ(r.comps[1].azimuth_deg, 90.0);
  EXPECT_EQ(r.comps[1].dip_deg, 0.0);
  EXPECT_FALSE(r.comps[2].azimuth_deg);
  EXPECT_EQ(r.comps[2].dip_deg, -90.0);
  expect_header_peaks(r, 0);
  expect_record_matches(r);
  for (const Quantity q : {Quantity::velocity, Quantity::displacement}) {
    ImportOptions opt;
    opt.parse.quantity = q;
    const auto v = import_fixtures({"XXZ001.V2c"}, opt);
    EXPECT_EQ(v.units, q == Quantity::velocity ? "cm/s" : "cm");
    expect_header_peaks(v, 1e-6);
    EXPECT_EQ(v.comps[2].samples[23], q == Quantity::velocity
                                          ? std::round(std::cos(23 * 0.3 + 3) * 0.5 * 1e6) / 1e6
                                          : 0.069);
  }
}

// The real header's event words win over the text lines: reals 10-12 the hypocentre, 13-16
// the magnitudes Mw, Ms, ML and another, the first one given taken with its type.
TEST(Cosmos, EventFromTheRealHeader) {
  std::string text = read_input(fixture("XXZ001.V2c"));
  const std::size_t intro = text.find("Real-header");
  std::size_t row = text.find('\n', intro) + 1;   // reals 1-5
  row = text.find('\n', row) + 1;                 // reals 6-10
  text.replace(row + 60, 15, "      36.000000");  // real 10: latitude
  row = text.find('\n', row) + 1;                 // reals 11-15
  text.replace(row, 15, "    -117.000000");       // real 11: longitude
  text.replace(row + 15, 15, "       8.000000");  // real 12: depth
  text.replace(row + 60, 15, "       6.500000");  // real 15: ML
  ImportOptions opt;
  opt.inputs = {"x.V2c"};
  const auto r = import_texts(opt, {text});
  EXPECT_EQ(r.event.latitude, 36.0);
  EXPECT_EQ(r.event.longitude, -117.0);
  EXPECT_EQ(r.event.depth_km, 8.0);
  EXPECT_EQ(r.event.magnitude, 6.5);
  EXPECT_EQ(r.event.magnitude_type, "ML");
}

TEST(Cosmos, OneChannelV1InGWithTouchingEFields) {
  ImportOptions keep;
  keep.demean = false;
  const auto r = import_fixtures({"XXZ001.HNZ.V1c"}, keep);
  EXPECT_EQ(r.dt, 0.005);  // Real #62 is in milliseconds
  EXPECT_TRUE(r.comps[0].missing && r.comps[1].missing);
  EXPECT_EQ(r.comps[2].name, "HNZ");
  // "-1.23456E-02 2.34567E-02-3.45678E-02": E12.5 fields, the negative ones touching.
  EXPECT_EQ(r.comps[2].samples[0], -0.0123456 * 980.665);
  EXPECT_EQ(r.comps[2].samples[2], -0.0345678 * 980.665);
  EXPECT_EQ(r.comps[2].samples[13], 0.00141234 * 980.665);
  expect_header_peaks(r, 0.000001 * 980.665);
  const auto d = import_fixtures({"XXZ001.HNZ.V1c"});
  EXPECT_EQ(d.preparation,
            (std::vector<std::string>{"scale g to gal", "demean (uncorrected data)"}));
  expect_record_matches(d);
}

// The start: the integer header's date and Real #30's seconds, which keep what the text line
// rounds to milliseconds; the text line when Real #30 is unset or no valid second.
TEST(Cosmos, StartFromTheRealHeaderElseTheTextLine) {
  const std::string v1 = fixture_text("XXZ001.HNZ.V1c");
  const std::string r30 = "      15.250000", text = "05:06:15.250 UTC";
  const struct {
    const char* seconds;  // Real #30, 15 columns
    const char* line;     // the time on text line 8
    const char* start;
  } cases[] = {
      {"      15.250490", "05:06:15.250 UTC", "2021-01-04T05:06:15.25049"},
      {"      15.250000", "05:06:15.250 UTC", "2021-01-04T05:06:15.250"},
      {"      15.000000", "05:06:15.250 UTC", "2021-01-04T05:06:15"},
      {"    -999.000000", "05:06:15.300 UTC", "2021-01-04T05:06:15.300"},
      {"      75.000000", "05:06:15.300 UTC", "2021-01-04T05:06:15.300"},
  };
  for (const auto& c : cases) {
    ImportOptions opt;
    opt.inputs = {"in"};
    const auto r = import_texts(opt, {edit(edit(v1, r30, c.seconds), text, c.line)});
    EXPECT_EQ(r.start_time, c.start) << c.seconds << " " << c.line;
  }
}

TEST(Cosmos, OneChannelV0CountsScaledByLsbSensitivityAndGain) {
  const auto r = import_fixtures({"XXZ001.HNE.V0"});
  // No orientation code (-999): the SEED code HNE of the comments decides.
  EXPECT_EQ(r.comps[1].name, "HNE");
  EXPECT_EQ(r.comps[1].orientation, "E");
  EXPECT_TRUE(r.comps[0].missing && r.comps[2].missing);
  std::vector<double> counts;
  for (int i = 0; i < 23; ++i) counts.push_back(-1234567 - ((i * 37) % 101) * (i % 2 ? 1 : -1));
  counts[5] = -1236000;
  counts[6] = -1233000;  // "-1236000-1233000": touching I8 fields
  const double m = mean(counts);
  for (std::size_t i = 0; i < counts.size(); ++i)
    EXPECT_NEAR(r.comps[1].samples[i], (counts[i] - m) * 0.25e-6 * 980.665 / 1.25, 1e-12) << i;
  EXPECT_FALSE(r.comps[1].header_peak.has_value());  // a raw peak with the offset in it
  expect_record_matches(r);
}

}  // namespace
}  // namespace smfreq::import
