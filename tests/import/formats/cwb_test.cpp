// CWB (Taiwan) ASCII from the hand-written fixture: local times to UTC, the columns, the
// header's peaks, and the errors of a damaged file.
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

// Imports the CWB fixture alone and checks that the header's GMT+08 start time is shifted to UTC,
// that the three columns come out as N, E and U, and that each header peak equals the data's peak.
TEST(Cwb, LocalTimesToUtcColumnsAndPeaks) {
  const ImportResult r = import_fixtures({"TST001.CWB.txt"});
  EXPECT_EQ(r.format, "cwb");
  EXPECT_EQ(r.station_code, "TST001");
  EXPECT_EQ(r.station_name, "Test Harbour");
  // 23:50:29 at GMT+08 is 15:50:29 UTC.
  EXPECT_EQ(r.start_time, "2018-02-06T15:50:29");
  EXPECT_EQ(r.dt, 0.02);
  // ASSERT rather than EXPECT, so the loops below never index past a short sample vector.
  ASSERT_EQ(r.npts, 8u);
  EXPECT_EQ(r.comps[0].name, "N");
  EXPECT_EQ(r.comps[1].name, "E");
  EXPECT_EQ(r.comps[2].name, "U");
  const std::vector<double> e = {0.003, -8.125, 7.0, -0.0, -1.5, 0.5, 0.0, -2.0};
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(r.comps[1].samples[i], e[i]) << i;
    // EXPECT_EQ counts -0.0 and 0.0 as equal, so signbit checks that the fixture's "-0.0" keeps
    // its sign through parsing.
    EXPECT_EQ(std::signbit(r.comps[1].samples[i]), std::signbit(e[i])) << i;
  }
  for (const auto& c : r.comps) {
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    // The header peak is stored as a magnitude and the data's peak is signed, so fabs makes the
    // two comparable exactly, with no tolerance.
    EXPECT_EQ(*c.header_peak, std::fabs(c.peak)) << c.name;
  }
  const std::string meta = metadata_json(r);
  // Plain substring search over the JSON: the local header text is kept with its zone beside the
  // UTC times, and the two latitudes are sought as separate strings because a search cannot tell
  // which object holds each.
  for (const char* want :
       {"\"start_time_header\": {\n    \"text\": \"2018/02/06-23:50:29.000\",\n    \"zone\": "
        "\"GMT+08\"\n  }",
        "\"origin_time_utc\": \"2018-02-06T15:50:42\"", "\"magnitude\": 6.2",
        "\"magnitude_type\": \"Ml\"", "\"latitude\": 24.1", "\"depth_km\": 10.6",
        "\"latitude\": 23.9731", "\"instrument\": \"FBA\""})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);
}

// Each case is the good fixture with one edit, and the message gives the line of the fault as
// "in:N"; the record-length case names no line, since the mismatch is between two header fields
// and the data count.
TEST(Cwb, Errors) {
  const std::string good = fixture_text("TST001.CWB.txt");
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {edit(good, "     0.060", "     0.080"),
       "in:26: time 0.08 s where the sample rate puts 0.06 s"},
      {edit(good, "12.345   100.500", "12.345   1x0.500"), "in:24: '1x0.500' is not a number"},
      {edit(good, "#AmplitudeUnit: gal.", "#AmplitudeUnit: counts"),
       "in:15: AmplitudeUnit 'counts DCoffset(corr)' is not gal"},
      {edit(good, "StartTime(GMT+08)", "StartTime(local)"),
       "in:12: StartTime(local): '2018/02/06-23:50:29.000' is not a time with its zone"},
      {edit(good, "#RecordLength(sec): 0.16", "#RecordLength(sec): 0.2"),
       "RecordLength x SampleRate is 10 samples, the file holds 8"},
  };
  for (const auto& c : cases) expect_import_error(c.text, c.want);
}

}  // namespace
}  // namespace smfreq::import
