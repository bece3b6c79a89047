// The Turkish national ASCII format from the hand-written fixture: day/month/year times,
// places, Latin-5 text, and the errors of a damaged file.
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

// The fixture's name; its digits match the start time and the station code asserted below.
const char* const turkish = "20170720223058_4899.txt";

TEST(Turkish, DayMonthYearPlacesAndLatin5Text) {
  const ImportResult r = import_fixtures({turkish});
  EXPECT_EQ(r.format, "turkish");
  EXPECT_EQ(r.station_code, "4899");
  // PLACE is where the station stands (0xFD and 0xF0 are the Latin-5 letters of it), not the
  // event's place.
  EXPECT_EQ(r.station_name, "Test Kaymakaml\u0131\u011f\u0131-Mu\u011fla");
  EXPECT_FALSE(r.event.name.has_value());
  EXPECT_EQ(r.start_time, "2017-07-20T22:30:58");
  EXPECT_EQ(r.dt, 0.01);
  ASSERT_EQ(r.npts, 6u);
  EXPECT_EQ(r.comps[0].name, "N-S");
  EXPECT_EQ(r.comps[2].name, "U-D");
  // -0.0 is listed so that the sign check below sees it.
  const std::vector<double> ew = {-0.002, 1.5, 12.163827, -0.0, -3.0, 0.25};
  for (std::size_t i = 0; i < ew.size(); ++i) {
    EXPECT_EQ(r.comps[1].samples[i], ew[i]) << i;
    // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit is compared separately to show that
    // the minus is kept.
    EXPECT_EQ(std::signbit(r.comps[1].samples[i]), std::signbit(ew[i])) << i;
  }
  // Each header PGA is the largest magnitude of its column.
  for (const auto& c : r.comps) {
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    // peak may be negative, while the header gives only its size.
    EXPECT_EQ(*c.header_peak, std::fabs(c.peak)) << c.name;
  }
  const std::string meta = metadata_json(r);
  // The station's place comes from 36.91980N-27.44350E, and the header's start text is kept with
  // its zone as written; the origin is 11 s after the first sample.
  for (const char* want :
       {"\"name\": \"Test Kaymakaml\u0131\u011f\u0131-Mu\u011fla\"", "\"latitude\": 36.9198",
        "\"longitude\": 27.4435", "\"latitude\": 37.035", "\"elevation_m\": 31",
        "\"origin_time_utc\": \"2017-07-20T22:31:09\"", "\"magnitude_type\": \"Mw\"",
        "\"start_time_header\": {\n    \"text\": \"20/07/2017 22:30:58.000000\",\n    \"zone\": "
        "\"GMT\"\n  }"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);
}

TEST(Turkish, Errors) {
  // Each case edits one line of the good fixture, and the message names the failing line and the
  // text found there.
  const std::string good = fixture_text(turkish);
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {edit(good, "NUMBER OF DATA                 : 6", "NUMBER OF DATA                 : 7"),
       "NUMBER OF DATA 7 but the file holds 6 lines"},
      {edit(good, "36.91980N-27.44350E", "36.91980-27.44350"),
       "in:4: '36.91980-27.44350' is not a place such as 36.91980N-27.44350E"},
      {edit(good, "20/07/2017 22:30:58", "2017/07/20 22:30:58"),
       "in:12: '2017/07/20 22:30:58.000000 (GMT)' is not dd/mm/yyyy hh:mm:ss (zone)"},
      {edit(good, "2.250000      12.163827", "2.250000      12.16x827"),
       "in:21: '12.16x827' is not a number"},
      {edit(good, "0.500000      0.250000      -0.062500", "0.500000      0.250000"),
       "in:24: a data line holds N-S, E-W and U-D"},
  };
  for (const auto& c : cases) expect_import_error(c.text, c.want);
}

}  // namespace
}  // namespace smfreq::import
