// ESM ASCII from the hand-written fixtures: three files of one station, the values bit for bit
// (negative zero included), the metadata and the header's peaks and filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "import/error.h"
#include "import/import_support.h"
#include "import/importer.h"

namespace smfreq::import {
namespace {

using testing::expect_import_error;
using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;

// Builds the fixture file name for one channel; the three files differ only in the channel code.
std::string esm(const char* cha) {
  return std::string("XX.ABC1..") + cha + ".D.20190728.160905.C.ACC.ASC";
}

TEST(Esm, ThreeFilesMakeOneRecordWithTheirMetadata) {
  // The files are given as Z, E, N, yet the components come out N, E, Z, so their order comes from
  // the importer and not from the order of the inputs.
  const ImportResult r = import_fixtures({esm("HNZ"), esm("HNE"), esm("HNN")});
  EXPECT_EQ(r.format, "esm");
  EXPECT_EQ(r.station_code, "ABC1");
  EXPECT_EQ(r.station_name, "TEST VALLEY");
  // The header's seconds "160905.700" keep their tenth in the start time.
  EXPECT_EQ(r.start_time, "2019-07-28T16:09:05.7");
  EXPECT_EQ(r.dt, 0.01);
  ASSERT_EQ(r.npts, 10u);
  EXPECT_EQ(r.comps[0].name, "HNN");
  EXPECT_EQ(r.comps[1].name, "HNE");
  EXPECT_EQ(r.comps[2].name, "HNZ");
  const std::vector<double> hne = {0.000001, -0.0,   0.012345, -0.231, 0.1045,
                                   0.002,    -0.015, 0.0,      0.03,   -0.01};
  for (std::size_t i = 0; i < hne.size(); ++i) {
    EXPECT_EQ(r.comps[1].samples[i], hne[i]) << i;
    EXPECT_EQ(std::signbit(r.comps[1].samples[i]), std::signbit(hne[i])) << i;
  }
  // The header's signed peaks, kept as magnitudes beside the data's.
  EXPECT_EQ(r.comps[1].header_peak, 0.231);
  // The data's peak keeps its sign (-0.231), while header_peak holds the header's signed peak as a
  // magnitude.
  EXPECT_EQ(r.comps[1].peak, -0.231);
  EXPECT_EQ(r.comps[0].header_peak, 0.198);
  EXPECT_EQ(r.comps[2].header_peak, 0.061);
  // Nothing is scaled or demeaned here, unlike the uncorrected formats, so no preparation step is
  // listed.
  EXPECT_TRUE(r.preparation.empty());
  const std::string meta = metadata_json(r);
  for (const char* want :
       {"\"network\": \"XX\"", "\"latitude\": 42.2001", "\"elevation_m\": 512",
        "\"start_time_utc\": \"2019-07-28T16:09:05.7\"", "\"id\": \"EMSC-20190728_0000099\"",
        "\"origin_time_utc\": \"2019-07-28T16:09:00\"", "\"magnitude\": 4.6",
        "\"magnitude_type\": \"Mw\"", "\"depth_km\": 9.8",
        "\"agency_filter\": {\n    \"highpass_hz\": 0.2,\n    \"lowpass_hz\": 30,\n    \"order\": "
        "2,\n"
        "    \"type\": \"BUTTERWORTH\"\n  }"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);
}

TEST(Esm, Errors) {
  std::string good;
  {
    // With HNE alone the record is still built: the first slot, HNN's, is marked missing instead
    // of the import failing.
    const ImportResult r = import_fixtures({esm("HNE")});
    EXPECT_TRUE(r.comps[0].missing);
  }
  std::FILE* f = std::fopen(fixture(esm("HNE")).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8192];
  // A single fread takes at most 8192 bytes, so the fixture must fit in the buffer or its end
  // would be silently dropped from every edited case.
  good.assign(buf, std::fread(buf, 1, sizeof buf, f));
  std::fclose(f);
  // Replaces the first match only; the EXPECT_NE names a pattern the fixture no longer holds,
  // which would otherwise surface as an unexplained failure in the case built from it.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {edit("NDATA: 10", "NDATA: 12"), "in:74: NDATA 12 but the file holds 10 values"},
      {edit("0.012345\n", "0.01x345\n"), "in:67: '0.01x345' is not a number"},
      {edit("UNITS: cm/s^2", "UNITS: counts"), "in:33: UNITS 'counts' is not a unit of motion"},
      {edit("20190728_160905.700", "2019-07-28 16:09"), "in:27: '2019-07-28 16:09' is not"},
      {edit("SAMPLING_INTERVAL_S: 0.010000", "SAMPLING_INTERVAL_S: 0"),
       "in:29: SAMPLING_INTERVAL_S is not positive"},
  };
  // Each damaged text must be refused with its message; the error text gives the line of the fault
  // as "in:N".
  for (const auto& c : cases) expect_import_error(c.text, c.want);
}

}  // namespace
}  // namespace smfreq::import
