// Each format and variant, from the hand-written fixtures: the samples, the component order,
// the metadata and the peaks against the headers' own peaks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <random>

#include "base/sha256.h"
#include "import/error.h"
#include "import/formats/knet.h"
#include "import_support.h"
#include "support/index.h"

using smfreq::testing::ix;

namespace smfreq::import {
namespace {

using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;

double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

void expect_header_peaks(const ImportResult& r, double tolerance) {
  for (const auto& c : r.comps) {
    if (c.missing) continue;
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    EXPECT_NEAR(std::fabs(c.peak), std::fabs(*c.header_peak), tolerance) << c.name;
  }
}

std::vector<std::string> names(const ImportResult& r) {
  return {r.comps[0].name, r.comps[1].name, r.comps[2].name};
}
std::vector<std::string> orientations(const ImportResult& r) {
  return {r.comps[0].orientation, r.comps[1].orientation, r.comps[2].orientation};
}

const std::vector<double> knet_ns = {1201, 1203,  1198, 1204, 1210, 1199, 1195, 1202, 1207, 1196,
                                     -35,  -1088, 2312, 1999, 1204, 1200, 1203, 1201, 1200, 1199};

TEST(Knet, ThreeFilesInAnyOrderMakeNsEwUd) {
  const auto r =
      import_fixtures({"XYZ0012103040506.UD", "XYZ0012103040506.NS", "XYZ0012103040506.EW"});
  EXPECT_EQ(r.format, "knet");
  EXPECT_EQ(r.station_code, "XYZ001");
  EXPECT_FALSE(r.station_name.has_value());
  // Record time 05:06:31 JST is 15 s after the first sample; JST is UTC+9.
  EXPECT_EQ(r.start_time, "2021-03-03T20:06:16");
  EXPECT_EQ(r.dt, 0.01);
  EXPECT_EQ(r.npts, 20u);
  EXPECT_EQ(names(r), (std::vector<std::string>{"NS", "EW", "UD"}));
  EXPECT_EQ(orientations(r), (std::vector<std::string>{"N", "E", "Z"}));
  // gal = (count - mean) * 4000 / 8000000; the last data line holds four values.
  const double m = mean(knet_ns);
  for (std::size_t i = 0; i < knet_ns.size(); ++i)
    EXPECT_NEAR(r.comps[0].samples[i], (knet_ns[i] - m) * 4000 / 8000000, 1e-15) << i;
  EXPECT_EQ(r.comps[0].scale, 0.0005);
  expect_header_peaks(r, 0.0005);
  EXPECT_EQ(r.preparation,
            (std::vector<std::string>{"scale counts to gal", "demean (uncorrected data)"}));
  expect_record_matches(r);
}

TEST(Knet, MetadataHoldsExactlyTheAgreedKeys) {
  const std::vector<std::string> files = {"XYZ0012103040506.NS", "XYZ0012103040506.EW",
                                          "XYZ0012103040506.UD"};
  const auto r = import_fixtures(files);
  std::string sources;
  for (std::size_t i = 0; i < files.size(); ++i)
    sources += std::string(i ? ",\n" : "") + "    {\n      \"path\": \"" + fixture(files[i]) +
               "\",\n      \"sha256\": \"" + *base::sha256_file(fixture(files[i])) + "\"\n    }";
  auto comp = [](const char* name, const char* o, const std::string& src, const char* peak) {
    return std::string("    {\n      \"name\": \"") + name + "\",\n      \"orientation\": \"" + o +
           "\",\n      \"source\": \"" + fixture(src) +
           "\",\n      \"scale\": 5e-04,\n      \"header_peak\": " + peak +
           ",\n      \"missing\": false\n    }";
  };
  const std::string want =
      "{\n  \"format\": \"knet\",\n  \"sources\": [\n" + sources +
      "\n  ],\n  \"station\": {\n    \"code\": \"XYZ001\",\n    \"name\": null,\n"
      "    \"network\": \"K-NET\",\n    \"latitude\": 38.5,\n    \"longitude\": 140.9,\n"
      "    \"elevation_m\": 120\n  },\n"
      "  \"start_time\": \"2021-03-03T20:06:16\",\n"
      "  \"start_time_utc\": \"2021-03-03T20:06:16\",\n"
      "  \"start_time_header\": {\n    \"text\": \"2021/03/04 05:06:31\",\n"
      "    \"zone\": \"JST (UTC+9)\"\n  },\n"
      "  \"event\": {\n    \"origin_time_utc\": \"2021-03-03T20:06:00\",\n"
      "    \"magnitude\": 5.8,\n    \"magnitude_type\": \"Mj\",\n    \"latitude\": 38.125,\n"
      "    \"longitude\": 141.75,\n    \"depth_km\": 45\n  },\n"
      "  \"sensor\": {\n    \"kind\": \"accelerometer\"\n  },\n"
      "  \"dt\": 0.01,\n  \"npts\": 20,\n"
      "  \"units\": \"gal\",\n  \"components\": [\n" +
      comp("NS", "N", files[0], "1.104") + ",\n" + comp("EW", "E", files[1], "0.056") + ",\n" +
      comp("UD", "Z", files[2], "0.05") +
      "\n  ],\n  \"agency_filter\": null,\n  \"preparation\": [\n    \"scale counts to gal\",\n"
      "    \"demean (uncorrected data)\"\n  ]\n}\n";
  EXPECT_EQ(metadata_json(r), want);
}

TEST(Knet, KeepMeanLeavesTheCountsOffset) {
  ImportOptions opt;
  opt.demean = false;
  const auto r =
      import_fixtures({"XYZ0012103040506.NS", "XYZ0012103040506.EW", "XYZ0012103040506.UD"}, opt);
  EXPECT_EQ(r.comps[0].samples[0], 1201.0 * 4000 / 8000000);
  EXPECT_EQ(r.preparation, (std::vector<std::string>{"scale counts to gal"}));
}

// The 17 header lines of the K-NET fixture, for files of other data.
std::string knet_head() {
  const std::string text = read_input(fixture("XYZ0012103040506.NS"));
  std::size_t at = 0;
  for (int line = 0; line < 17; ++line) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// Data lines take a quicker way when they hold eight plain counts (or the last line fewer): every
// other form must come out as the general reading gives it, and bad lines must be refused alike.
TEST(Knet, DataLinesReadAlikeWhicheverWayTheyTake) {
  const std::string head = knet_head();
  const std::string first =
      "    +1201       -0   001198\t1204     1210     1199     1195     1202 \n";
  const std::string last = "    1203     1201     1200     1199\n";
  auto import = [&](const std::string& middle) {
    ImportOptions opt;
    opt.inputs = {"A.NS"};
    opt.demean = false;
    return import_texts(opt, {head + first + middle + last + "\n  \n"});  // blank lines end it
  };
  // The recorders' layout: each count right-aligned in eight columns and followed by a blank
  // (the last one's optional), read a field at a time.
  auto fields = [](std::initializer_list<std::string_view> counts, char blank = ' ') {
    std::string line;
    for (const auto c : counts)
      line += std::string(c.size() < 8 ? 8 - c.size() : 0, ' ') + std::string(c) + blank;
    return line;
  };
  // Counts of 16 and 20 digits (beyond any 64-bit integer) and a count with a bare exponent (5+2,
  // read as 500) take the general way; counts of up to 15 digits, leading zeros, signs and tabs
  // the quick one; fields of eight columns the quickest, with a minus or leading zeros, full, or
  // of a single digit, with tabs after them or without a blank at the line's end; a plus, a
  // count wider than its field or fields out of step take the quick way instead.
  const auto r = import(
      "1207 1196 -35 -1088 2312 -12345678901234567890 5+2 1234567890123456\n"
      "-98765432 123456789012345 +00000001 7\t\t-8 99999999 -100000000        0\n" +
      fields({"0", "-0", "12345678", "-1234567", "7", "-9", "00012", "-0000001"}) + "\n" +
      fields({"99999999", "-98", "1", "-00", "6182761", "-6182761", "10000000", "8"}, '\t') + "\n" +
      fields({"1", "2", "3", "4", "5", "6", "7", "8"}).substr(0, 71) + "\n" +
      fields({"+12", "-1", "123456789", "4", "5", "6", "7", "8"}) + "\n" + " " +
      fields({"1", "2", "3", "4", "5", "6", "7", "8"}) + "\n");
  const double big = -12345678901234567890.0;
  // One row of the table per data line.
  // clang-format off
  const double counts[] = {
      1201,      -0.0,            1198, 1204,  1210, 1199,     1195,       1202,
      1207,      1196,            -35,  -1088, 2312, big,      500,        1234567890123456,
      -98765432, 123456789012345, 1,    7,     -8,   99999999, -100000000, 0,
      0,         -0.0,            12345678, -1234567, 7, -9,   12,         -1,
      99999999,  -98,             1,    -0.0,  6182761, -6182761, 10000000, 8,
      1,         2,               3,    4,     5,    6,        7,          8,
      12,        -1,              123456789, 4, 5,  6,        7,          8,
      1,         2,               3,    4,     5,    6,        7,          8,
      1203,      1201,            1200, 1199};
  // clang-format on
  ASSERT_EQ(r.npts, std::size(counts));
  for (std::size_t i = 0; i < std::size(counts); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.comps[0].samples[i]),
              std::bit_cast<std::uint64_t>(counts[i] * 4000 / 8000000))
        << i;
  const struct {
    const char* middle;
    const char* message;
  } bad[] = {
      {"1207 1196 -35 -1088 2312 1999 1204 1200 1\n", "A.NS:19: expected 8 values, found 9"},
      {"1207 1196 -35 -1088 2312 1999 1204\n", "A.NS:19: expected 8 values, found 7"},
      {"1207 1196 -35 -1088 2312 1999 1204 1.5\n", "A.NS:19: not a whole number: '1.5'"},
      {"1207 1196 -35 -1088 2312 1999 1204 --4\n", "A.NS:19: not a whole number: '--4'"},
      {"1207 1196 -35 -1088 2312 1999 1204 12345678x\n",
       "A.NS:19: not a whole number: '12345678x'"},
      {"1207 1196 -35 -1088 2312 1999 1204 1200\n1 2 3 4 5 6 7 8 9\n",
       "A.NS:20: expected 8 values, found 9"},
      {"       1        2        3        4        5        6        7        8        9 \n",
       "A.NS:19: expected 8 values, found 9"},
      {"       1        2        3        4        5        6        7 \n",
       "A.NS:19: expected 8 values, found 7"},
      {"       1        2        3        4     12a4        6        7        8 \n",
       "A.NS:19: not a whole number: '12a4'"},
      {"       1        2        3        4        -        6        7        8 \n",
       "A.NS:19: not a whole number: '-'"},
      {"       1        2        3        4     1-23        6        7        8 \n",
       "A.NS:19: not a whole number: '1-23'"},
      {"       1        2        3        4   1 2345        6        7        8 \n",
       "A.NS:19: expected 8 values, found 9"},
      {"       1        2        3        4      \xb1\x32\x33        6        7        8 \n",
       "A.NS:19: not a whole number: '\xb1\x32\x33'"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.middle);
    try {
      import(c.middle);
      ADD_FAILURE() << "accepted";
    } catch (const ImportError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The common lines are read straight from the text and the rest line by line: how the lines end
// and how the file ends change no count, and a fault far into the data is named by its own line.
TEST(Knet, LineEndsAndTheFilesEndChangeNothing) {
  std::string head = knet_head();
  head.replace(head.find("Duration Time(s)  1\n"), 20, "Duration Time(s)  3\n");
  std::string data;
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 8; ++k) {
      char field[16];
      std::snprintf(field, sizeof field, "%8d ", (i * 8 + k) * 37 % 2001 - 1000);
      data += field;
    }
    data += '\n';
  }
  data += "       1       -2\n";
  auto read = [](const std::string& t) {
    ImportOptions opt;
    opt.inputs = {"A.NS"};
    opt.demean = false;
    return import_texts(opt, {t}).comps[0].samples;
  };
  const auto want = read(head + data);
  ASSERT_EQ(want.size(), 322u);
  auto crlf = [](const std::string& t) {
    std::string out;
    for (const char ch : t) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  const std::string cases[] = {crlf(head + data), head + data.substr(0, data.size() - 1),
                               head + data + "\n \n", head + data + "\x1a\x1a\n1 2 3\n",
                               head + data + std::string(5, '\0') + "\n\n"};
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    const auto got = read(cases[c]);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << i;
  }
  std::string bad = data;
  bad.replace(32 * 73 + 63, 8, "     1x7");
  try {
    read(head + bad);
    ADD_FAILURE() << "accepted";
  } catch (const ImportError& e) {
    EXPECT_STREQ(e.what(), "A.NS:50: not a whole number: '1x7'");
  }
}

// The common lines are read eight counts at once where the processor has AVX2: on lines of
// every near miss (signs, blanks, tabs and other bytes anywhere) the counts and the errors are
// those of the count-at-a-time reading.
TEST(Knet, CommonLinesReadAlikeWithAndWithoutAvx2) {
  const std::string head = knet_head();
  std::mt19937 gen(7);
  const std::string alphabet = "0123456789          ---\t+x";
  auto line = [&] {
    std::string l;
    for (int k = 0; k < 8; ++k) {
      std::string field = "        ";
      const std::size_t digits =
          gen() % 64 == 0 ? 0 : std::uniform_int_distribution<std::size_t>(1, 8)(gen);
      for (std::size_t i = 8 - digits; i < 8; ++i) field[i] = static_cast<char>('0' + gen() % 10);
      if (digits < 8 && gen() % 3 == 0) field[7 - digits] = '-';
      if (gen() % 64 == 0) field[gen() % 8] = alphabet[gen() % alphabet.size()];
      l += field;
      l += gen() % 64 == 0 ? alphabet[gen() % alphabet.size()] : gen() % 8 == 0 ? '\t' : ' ';
    }
    if (gen() % 4 == 0) l.pop_back();
    if (gen() % 8 == 0) l += "  ";
    return l;
  };
  auto read = [&](const std::string& data, bool avx2) {
    use_avx2_knet_lines(avx2);
    ImportOptions opt;
    opt.inputs = {"A.NS"};
    opt.demean = false;
    opt.parse.allow_short = true;
    std::string out;
    try {
      const ImportResult r = import_texts(opt, {head + data});
      for (const double v : r.comps[0].samples)
        out += std::to_string(std::bit_cast<std::uint64_t>(v)) + ' ';
    } catch (const ImportError& e) {
      out = e.what();
    }
    return out;
  };
  int taken = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string data = line() + "\n" + line() + "\n" + "       1\n";
    const std::string built = read(data, false);
    EXPECT_EQ(read(data, true), built) << data;
    taken += built.find(':') == std::string::npos;
  }
  use_avx2_knet_lines(true);
  EXPECT_GT(taken, 1000);  // lines read, not only refused
}

TEST(Kiknet, BoreholeAndSurfaceSetsEachWithTheirOwnScale) {
  for (const char* s : {"1", "2"}) {
    const std::string base = "XYZH012103040506.";
    const auto r = import_fixtures({base + "EW" + s, base + "UD" + s, base + "NS" + s});
    EXPECT_EQ(r.format, "kiknet");
    EXPECT_EQ(r.station_code, "XYZH01");
    // The borehole files' height is the downhole sensor's, not the station's.
    EXPECT_EQ(r.sensor.position, *s == '1' ? "borehole" : "surface");
    EXPECT_EQ(r.station.elevation_m.has_value(), *s == '2');
    EXPECT_EQ(r.dt, 0.005);
    EXPECT_EQ(names(r), (std::vector<std::string>{std::string("NS") + s, std::string("EW") + s,
                                                  std::string("UD") + s}));
    EXPECT_EQ(r.comps[0].scale, (s[0] == '1' ? 2000.0 : 3000.0) / 8388608);
    expect_header_peaks(r, 0.0005);
    expect_record_matches(r);
  }
}

// AT2 values are g; the legacy layout (A) writes "-.1234567E-02", padded to 75 columns, CRLF.
TEST(At2, PairWithoutVerticalOrdersByAzimuthAndFillsZeros) {
  const auto r = import_fixtures({"RSN9999_QUAKE_XYZ090.AT2", "RSN9999_QUAKE_XYZ360.AT2"});
  EXPECT_EQ(r.format, "at2");
  EXPECT_EQ(r.event.name, "Sample Quake");
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "090", "UD"}));
  EXPECT_EQ(orientations(r), (std::vector<std::string>{"360", "90", "Z"}));
  EXPECT_EQ(r.npts, 13u);
  EXPECT_EQ(r.dt, 0.01);
  EXPECT_FALSE(r.start_time.has_value());
  EXPECT_EQ(r.comps[1].samples[0], -0.001234567 * 980.665);
  EXPECT_EQ(r.comps[1].samples[7], 0.0123456 * 980.665);
  EXPECT_EQ(r.comps[0].samples[12], 0.0014 * 980.665);
  EXPECT_TRUE(r.comps[2].missing);
  EXPECT_EQ(r.comps[2].samples, std::vector<double>(13, 0.0));
  EXPECT_EQ(r.preparation, (std::vector<std::string>{"scale g to gal"}));  // corrected: mean kept
  EXPECT_NE(metadata_json(r).find("\"source\": null,\n      \"scale\": null,\n      "
                                  "\"header_peak\": null,\n      \"missing\": true"),
            std::string::npos);
  expect_record_matches(r);
}

TEST(At2, NumbersFirstLayoutGivesTheVertical) {
  const auto r = import_fixtures(
      {"RSN9999_QUAKE_XYZ-UP.AT2", "RSN9999_QUAKE_XYZ360.AT2", "RSN9999_QUAKE_XYZ090.AT2"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "090", "UP"}));
  EXPECT_EQ(r.comps[2].samples[12], -7.0e-4 * 980.665);
  expect_record_matches(r);
}

TEST(At2, LaterLayoutWithChannelCode) {
  const auto r = import_fixtures({"RSN8888_LATER_XYZHN100.AT2"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"HN100", "EW", "UD"}));
  EXPECT_EQ(r.comps[0].orientation, "H1");
  EXPECT_EQ(r.npts, 7u);
  EXPECT_EQ(r.comps[0].samples[6], -7.8901234e-06 * 980.665);
  EXPECT_TRUE(r.comps[1].missing && r.comps[2].missing);
}

// One V2 file, three channels (360 Deg, Up, 90 Deg), the third in the old layout with no format
// text and one sample fewer.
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

// An AT2 text of three samples with component `comp` and NPTS/DT line `npts_dt`.
std::string at2(const std::string& comp,
                const std::string& npts_dt = "NPTS=      3, DT=    0.01 SEC") {
  return "PEER NGA STRONG MOTION DATABASE RECORD\nQuake, 1/4/2021, Hill, " + comp +
         "\nACCELERATION TIME SERIES IN UNITS OF G\n" + npts_dt +
         "\n  .1000000E-02 -.2000000E-02  .3000000E-02\n";
}

TEST(At2, NptsDtLineInEveryLayout) {
  for (const char* line :
       {"NPTS=      3, DT=   .0100 SEC,", "NPTS=      3, DT=    0.01 SEC",
        "NPTS=3,    DT=0.0100SEC", "     3    0.0100    NPTS, DT", "3 .01 NPTS DT"}) {
    ImportOptions opt;
    opt.inputs = {"a.AT2"};
    const auto r = import_texts(opt, {at2("090", line)});
    EXPECT_EQ(r.dt, 0.01) << line;
    EXPECT_EQ(r.npts, 3u) << line;
  }
}

TEST(Order, HorizontalsByLabelOrNearnessToNorthSouth) {
  const struct {
    std::vector<std::string> labels;
    std::vector<std::string> want;  // comp1..comp3 names; NS/EW/UD where missing
  } cases[] = {
      {{"067", "337"}, {"337", "067", "UD"}},
      {{"090", "000"}, {"000", "090", "UD"}},
      {{"135", "045"}, {"045", "135", "UD"}},  // equally near: the smaller azimuth first
      {{"HN2", "HNZ", "HN1"}, {"HN1", "HN2", "HNZ"}},
      {{"E", "UP"}, {"NS", "E", "UP"}},
      {{"070"}, {"NS", "070", "UD"}},
      {{"200"}, {"200", "EW", "UD"}},
      {{"DWN", "315", "045"}, {"045", "315", "DWN"}},
      {{"H2", "120"}, {"120", "H2", "UD"}},
  };
  for (const auto& c : cases) {
    ImportOptions opt;
    std::vector<std::string> texts;
    for (const auto& l : c.labels) {
      opt.inputs.push_back(l + ".AT2");
      texts.push_back(at2(l));
    }
    const auto r = import_texts(opt, texts);
    EXPECT_EQ(names(r), c.want) << c.labels[0];
  }
}

TEST(Order, OrderOptionOverridesTheOrientations) {
  ImportOptions opt;
  opt.order = "EW,3,-";
  const auto r =
      import_fixtures({"XYZ0012103040506.NS", "XYZ0012103040506.EW", "XYZ0012103040506.UD"}, opt);
  EXPECT_EQ(names(r), (std::vector<std::string>{"EW", "UD", "UD"}));
  EXPECT_FALSE(r.comps[1].missing);
  EXPECT_TRUE(r.comps[2].missing);
}

}  // namespace
}  // namespace smfreq::import
