// Network formats with local times and several components per file, from the hand-written
// fixtures: CWB (Taiwan) ASCII, the Turkish national ASCII format, USGS SMC and GeoNet V2A.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "import/error.h"
#include "import/importer.h"
#include "import_support.h"

namespace smfreq::import {
namespace {

using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;

// Reads a fixture whole in 4096-byte chunks. Binary mode keeps CR LF pairs as they are, which the
// SMC edits rely on when they match "\r\n". If the file fails to open, EXPECT_NE records a failure
// but the function still returns an empty string, so the caller's later checks fail instead of the
// test crashing.
std::string slurp(const std::string& name) {
  std::FILE* f = std::fopen(fixture(name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  std::string s;
  char buf[4096];
  // The loop ends when fread returns 0 (end of file or read error). Testing f first keeps fread
  // from ever being handed a null stream.
  for (std::size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    s.append(buf, n);
  if (f != nullptr) std::fclose(f);
  return s;
}

// Imports one text under the input name "in", which is why every expected message starts with
// "in:" and a line number of the text. A text that imports without error yields "(no error)". No
// expected fragment contains that, so the caller's find check then fails.
std::string error_of(const std::string& text) {
  ImportOptions opt;
  opt.inputs = {"in"};
  try {
    import_texts(opt, {text});
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(no error)";
}

// Replaces only the first occurrence of from. A pattern that is not found records a failure and
// returns the text unedited, so that case then looks for its message in the import of the good
// fixture.
std::string edit(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(Cwb, LocalTimesToUtcColumnsAndPeaks) {
  const ImportResult r = import_fixtures({"TST001.CWB.txt"});
  EXPECT_EQ(r.format, "cwb");
  EXPECT_EQ(r.station_code, "TST001");
  EXPECT_EQ(r.station_name, "Test Harbour");
  // 23:50:29 at GMT+08 is 15:50:29 UTC.
  EXPECT_EQ(r.start_time, "2018-02-06T15:50:29");
  EXPECT_EQ(r.dt, 0.02);
  ASSERT_EQ(r.npts, 8u);
  EXPECT_EQ(r.comps[0].name, "N");
  EXPECT_EQ(r.comps[1].name, "E");
  EXPECT_EQ(r.comps[2].name, "U");
  const std::vector<double> e = {0.003, -8.125, 7.0, -0.0, -1.5, 0.5, 0.0, -2.0};
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(r.comps[1].samples[i], e[i]) << i;
    EXPECT_EQ(std::signbit(r.comps[1].samples[i]), std::signbit(e[i])) << i;
  }
  // For every component, the peak stated in the header must equal the magnitude of the signed peak
  // found in the samples exactly, not within a tolerance.
  for (const auto& c : r.comps) {
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    EXPECT_EQ(*c.header_peak, std::fabs(c.peak)) << c.name;
  }
  const std::string meta = metadata_json(r);
  // These are substring searches of the JSON text. The start_time_header entry includes the
  // newlines and indentation of its nested object, so any change to how metadata_json indents
  // breaks it.
  for (const char* want :
       {"\"start_time_header\": {\n    \"text\": \"2018/02/06-23:50:29.000\",\n    \"zone\": "
        "\"GMT+08\"\n  }",
        "\"origin_time_utc\": \"2018-02-06T15:50:42\"", "\"magnitude\": 6.2",
        "\"magnitude_type\": \"Ml\"", "\"latitude\": 24.1", "\"depth_km\": 10.6",
        "\"latitude\": 23.9731", "\"instrument\": \"FBA\""})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);
}

TEST(Cwb, Errors) {
  const std::string good = slurp("TST001.CWB.txt");
  // Each case is an edited copy of the good text and a fragment its message must contain. For the
  // RecordLength case: 0.2 s at 50 samples per second (dt 0.02) gives 10 samples against the 8
  // rows, while the original 0.16 s gives exactly 8. In the time case, 0.06 s is the fourth row, 3
  // × 0.02.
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
  // find rather than equality leaves any wording around the fragment free.
  for (const auto& c : cases) {
    const std::string e = error_of(c.text);
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
  }
}

const char* const turkish = "20170720223058_4899.txt";

TEST(Turkish, DayMonthYearPlacesAndLatin5Text) {
  const ImportResult r = import_fixtures({turkish});
  EXPECT_EQ(r.format, "turkish");
  EXPECT_EQ(r.station_code, "4899");
  // The header zone is GMT, so the start time is the header clock time unchanged, unlike the
  // 8-hour shift in the CWB test.
  EXPECT_EQ(r.start_time, "2017-07-20T22:30:58");
  EXPECT_EQ(r.dt, 0.01);
  ASSERT_EQ(r.npts, 6u);
  EXPECT_EQ(r.comps[0].name, "N-S");
  EXPECT_EQ(r.comps[2].name, "U-D");
  // 12.163827 must keep all six decimals, and the -0.0 is checked for its sign as in the CWB test.
  const std::vector<double> ew = {-0.002, 1.5, 12.163827, -0.0, -3.0, 0.25};
  for (std::size_t i = 0; i < ew.size(); ++i) {
    EXPECT_EQ(r.comps[1].samples[i], ew[i]) << i;
    EXPECT_EQ(std::signbit(r.comps[1].samples[i]), std::signbit(ew[i])) << i;
  }
  // Each header PGA is the largest magnitude of its column.
  for (const auto& c : r.comps) {
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    EXPECT_EQ(*c.header_peak, std::fabs(c.peak)) << c.name;
  }
  const std::string meta = metadata_json(r);
  for (const char* want :
       {"\"name\": \"G\u00d6KOVA K\u00d6RFEZ\u0130\"", "\"latitude\": 36.9198",
        "\"longitude\": 27.4435", "\"latitude\": 37.035", "\"elevation_m\": 31",
        "\"origin_time_utc\": \"2017-07-20T22:31:09\"", "\"magnitude_type\": \"Mw\"",
        "\"start_time_header\": {\n    \"text\": \"20/07/2017 22:30:58.000000\",\n    \"zone\": "
        "\"GMT\"\n  }"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  expect_record_matches(r);
}

TEST(Turkish, Errors) {
  const std::string good = slurp(turkish);
  // The cases reject, in turn: a count that disagrees with the data lines (7 against 6), a place
  // without its N and E letters, a date in yyyy/mm/dd order, a malformed number, and a data line
  // that lost its third value.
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
  for (const auto& c : cases) {
    const std::string e = error_of(c.text);
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
  }
}

// Two SMC components: touching fields, the header's max and min, the station code without its
// component letter.
TEST(Smc, TwoComponentsWithTouchingFields) {
  // The C file is listed before the A file, yet A_360 becomes comp1. Placement follows the
  // components' labels and azimuths, not the order of the arguments.
  const ImportResult r = import_fixtures({"TST0C.SMC", "TST0A.SMC"});
  EXPECT_EQ(r.format, "smc");
  EXPECT_EQ(r.station_code, "TST0");
  EXPECT_EQ(r.station_name, "TEST VALLEY STATION");
  EXPECT_FALSE(r.start_time.has_value());
  EXPECT_EQ(r.dt, 0.005);
  ASSERT_EQ(r.npts, 11u);
  EXPECT_EQ(r.comps[0].name, "A_360");
  EXPECT_EQ(r.comps[1].name, "C_270");
  // Only two files are given, so the third slot exists but is marked missing.
  EXPECT_TRUE(r.comps[2].missing);
  const std::vector<double> a = {1.5057, -2.2223, 10.44, -0.0012345, 3.0, 0.0,
                                 -7.5,   104.4,   -55.5, 0.25,       1.0};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(r.comps[0].samples[i], a[i]) << i;
  // 104.4 is also the largest magnitude among the samples listed above, so for this component the
  // header value and the data agree.
  EXPECT_EQ(r.comps[0].header_peak, 104.4);
  EXPECT_EQ(r.comps[1].header_peak, 88.88);
  // The azimuth 270 comes from the same digits as the name C_270.
  EXPECT_EQ(r.comps[1].azimuth_deg, 270);
  const std::string meta = metadata_json(r);
  for (const char* want : {"\"name\": \"Test Valley, CA\"", "\"magnitude\": 7.1",
                           "\"latitude\": 37.04", "\"depth_km\": 17.5", "\"latitude\": 36.5"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  EXPECT_EQ(meta.find("start_time_utc"), std::string::npos);
  expect_record_matches(r);
}

TEST(Smc, Errors) {
  const std::string good = slurp("TST0A.SMC");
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
  for (const auto& c : cases) {
    const std::string e = error_of(c.text);
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
  }
}

const char* const v2a = "20161113_110259_TSTA.V2A";

// Three blocks of one file; each quantity is its own series; 8-wide fields that touch or drop
// their decimal; the start 5 s of padding before the header time.
TEST(GeoNet, V2aBlocksSeriesAndPlaces) {
  const ImportResult r = import_fixtures({v2a});
  EXPECT_EQ(r.format, "v2a");
  EXPECT_EQ(r.station_code, "TSTA");
  // The V1A test below starts at 11:02:56; this record starts 5 s earlier at 11:02:51, the padding
  // the comment above describes.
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
    // acc[i] * 1 / 10 evaluates as acc[i] / 10, which can differ in the last bit from acc[i] *
    // 0.1. The exact comparison therefore requires the importer's values to equal a division by
    // 10.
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
  const std::string good = slurp(v2a);
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {good.substr(0, good.find("     1.0     0.1\n")), "in:27: component N28W: series cut short"},
      {edit(good, "    12.3 -9733.1", "    12.x -9733.1"), "in:27: '12.x' is not a number"},
      {edit(good, "Site TSTA", "Place TSTA"), "in:2: no 'Site CODE' line"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of(c.text);
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
  }
  // A header time out of range gives no start time (it once overflowed a conversion).
  ImportOptions opt;
  opt.inputs = {"in"};
  std::string bad_year = good;
  // Each replacement swaps the 8-character year field for another 8 characters, keeping the
  // fixed-width columns aligned. The new text no longer contains the pattern, so the loop ends
  // once every occurrence is replaced.
  for (std::size_t at; (at = bad_year.find("    2016      11")) != std::string::npos;)
    bad_year.replace(at, 8, "   2e+16");
  const ImportResult r = import_texts(opt, {bad_year});
  EXPECT_FALSE(r.start_time.has_value());
}

}  // namespace
}  // namespace smfreq::import
