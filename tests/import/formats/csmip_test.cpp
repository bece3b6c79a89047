// CSMIP Volume 2 and Volume 1 from the hand-written fixtures: the channels, the quantities of
// Volume 2, the uncorrected values of Volume 1, the event and station of the text lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/import_support.h"

namespace smfreq::import {
namespace {

using testing::expect_header_peaks;
using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;
using testing::mean;
using testing::names;

// The event and the station's place from the text lines of CSMIP headers, as real files write
// them: hemispheres as letters, the magnitude as ML: or ML=, the name ending in EARTHQUAKE.
TEST(Csmip, EventAndStationFromTheTextLines) {
  const std::string v2 = read_input(fixture("99001-X0123.V2"));
  auto with_line = [&](std::size_t index, const std::string& line) {
    std::string text = v2;
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, line);
    return text;
  };
  struct Case {
    std::string text;
    std::optional<std::string> name;
    std::optional<double> magnitude, latitude;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {v2, std::nullopt, 5.0, 35.12, "ML"},
      {with_line(3, "COALINGA EARTHQUAKE  MAY 2, 1983 - 2342 GMT     ML=6.5"),
       "COALINGA EARTHQUAKE", 6.5, 35.12, "ML"},
      {with_line(9, "Hypocenter:  To be determined"), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {with_line(9, "Hypocenter:  36.23S, 72.10W, H=30km.   MW=  8.8"), std::nullopt, 8.8, -36.23,
       "Mw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 400));
    ImportOptions opt;
    opt.inputs = {"x.V2"};
    const auto r = import_texts(opt, {c.text});
    EXPECT_EQ(r.station.latitude, 35.5);
    EXPECT_EQ(r.station.longitude, -118.25);
    EXPECT_EQ(r.event.name, c.name);
    EXPECT_EQ(r.event.magnitude, c.magnitude);
    EXPECT_EQ(r.event.magnitude_type, c.type);
    EXPECT_EQ(r.event.latitude, c.latitude);
  }
  EXPECT_EQ(import_fixtures({"99001-X0123.V1"}).event.name, "Sample Quake");
}

// The hypocentre lines of new and old files: the old ones name the locating agency in
// parentheses and part latitude and longitude by a comma alone.
TEST(Csmip, HypocentreForms) {
  const std::string v2 = read_input(fixture("99001-X0123.V2"));
  const std::string fixture_line =
      "Hypocenter:  35.12N, 118.46W, H=10km.        ML:  5.0                           ";
  const struct {
    const char* line;
    std::optional<double> latitude, longitude, depth_km;
  } cases[] = {
      {"HYPOCENTER(BRK): 36.25N,120.28W, H=9KM", 36.25, -120.28, 9.0},
      {"HYPOCENTER (CIT): 34.21S,118.54E,H=18KM", -34.21, 118.54, 18.0},
      {"Hypocenter:  36.23N, 72.10W, H=30km.", 36.23, -72.10, 30.0},
      {"HYPOCENTER(BRK): NOT DETERMINED", std::nullopt, std::nullopt, std::nullopt},
      {"HYPOCENTER(BRK 36.25N,120.28W, H=9KM", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = v2;
    for (std::size_t at; (at = text.find(fixture_line)) != std::string::npos;)
      text.replace(at, fixture_line.size(), c.line);
    ImportOptions opt;
    opt.inputs = {"x.V2"};
    const auto r = import_texts(opt, {text});
    EXPECT_EQ(r.event.latitude, c.latitude);
    EXPECT_EQ(r.event.longitude, c.longitude);
    EXPECT_EQ(r.event.depth_km, c.depth_km);
  }
}

// One V2 file, three channels (360 Deg, Up, 90 Deg), the third in the old layout with no format
// text and one sample fewer.
TEST(CsmipV2, ThreeChannelsOrderedByOrientationAndCutToTheShortest) {
  const auto r = import_fixtures({"99001-X0123.V2"});
  EXPECT_EQ(r.format, "v2");
  EXPECT_EQ(r.station_code, "99001");
  EXPECT_EQ(r.station_name, "Sample Hill - Test Site");
  EXPECT_EQ(r.start_time, "2021-02-14T10:03:04");
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "90", "Up"}));
  EXPECT_EQ(r.npts, 19u);
  EXPECT_EQ(r.preparation, (std::vector<std::string>{"cut to the shortest component: 19 samples"}));
  // "  9.876543 -9.876543-10.123456-11.000001": touching F10.6 fields.
  EXPECT_EQ(std::vector<double>(r.comps[0].samples.begin() + 8, r.comps[0].samples.begin() + 12),
            (std::vector<double>{9.876543, -9.876543, -10.123456, -11.000001}));
  EXPECT_EQ(r.agency_filter, "{\"highpass_hz\": 0.1, \"lowpass_hz\": 35}");
  expect_header_peaks(r, 0.0005);
  expect_record_matches(r);
}

TEST(CsmipV2, QuantityTakesTheVelocityOrDisplacementBlocks) {
  ImportOptions opt;
  opt.parse.quantity = Quantity::velocity;
  const auto v = import_fixtures({"99001-X0123.V2"}, opt);
  EXPECT_EQ(v.units, "cm/s");
  EXPECT_EQ(v.comps[0].samples[5], 0.05);
  expect_header_peaks(v, 0.0005);
  opt.parse.quantity = Quantity::displacement;
  opt.units = "m/s2";
  const auto d = import_fixtures({"99001-X0123.V2"}, opt);
  EXPECT_EQ(d.units, "m");
  EXPECT_EQ(d.comps[0].samples[5], -0.005 / 100);
  expect_header_peaks(d, 0.000005);
}

// V1: values in g in 9-column fields; the third channel has the old start line (UNITS: G).
TEST(CsmipV1, UncorrectedChannelsInGAreDemeaned) {
  const auto r = import_fixtures({"99001-X0123.V1"});
  EXPECT_EQ(r.format, "v1");
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "90", "Up"}));
  EXPECT_EQ(r.npts, 20u);
  const std::vector<double> g2 = {-0.010001, -0.020002, 0.010003, -0.000004, 0.0, 0.005, -0.005,
                                  0.001,     0.002,     0.003,    -0.004,    0.0, 0.0,   0.0,
                                  0.0,       0.0,       0.0,      0.0,       0.0, 0.0};
  const double m = mean(g2);
  for (std::size_t i = 0; i < g2.size(); ++i)
    EXPECT_NEAR(r.comps[1].samples[i], (g2[i] - m) * 980.665, 1e-12) << i;
  EXPECT_EQ(r.preparation,
            (std::vector<std::string>{"scale g to gal", "demean (uncorrected data)"}));
  expect_record_matches(r);

  ImportOptions keep;
  keep.demean = false;
  const auto k = import_fixtures({"99001-X0123.V1"}, keep);
  expect_header_peaks(k, 1e-9);  // "Uncor Max" is the peak of the raw values
  EXPECT_EQ(k.comps[2].samples[19], 0.0019 * 980.665);
}

}  // namespace
}  // namespace smfreq::import
