// K-NET and KiK-net ASCII from the hand-written fixtures: the counts scaled and demeaned, the
// metadata, and the data lines read alike whichever way they take.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/import_support.h"

namespace smfreq::import {
namespace {

using testing::expect_header_peaks;
using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;
using testing::mean;
using testing::names;
using testing::orientations;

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
  // The fixtures hold 20 samples under a header of 1 s at 100 Hz.
  auto flag = [](const char* key, const char* name, const std::string& src) {
    return std::string("    {\n      \"code\": \"short_file\",\n      \"component\": \"") + key +
           "\",\n      \"words\": \"" + key + " " + name + ": " + fixture(src) +
           ": Duration Time(s) 1 at 100 Hz means 100 samples, but the file holds 20: the record "
           "may lack its end\"\n    }";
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
      "    \"demean (uncorrected data)\"\n  ],\n  \"quality\": [\n" +
      flag("comp1", "NS", files[0]) + ",\n" + flag("comp2", "EW", files[1]) + ",\n" +
      flag("comp3", "UD", files[2]) + "\n  ]\n}\n";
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

// Real files hold exactly duration x frequency samples. Any other count that is kept gives a
// flag naming both counts, for the run's quality flags; a second or more short is refused unless
// --allow-short keeps it, a second or more long is refused.
TEST(Knet, SampleCountOffTheDurationIsFlagged) {
  const std::string head = knet_head();  // Duration Time(s) 1 at 100 Hz: 100 samples
  auto file = [&](const char* duration, int n) {
    std::string t = head;
    t.replace(t.find("Duration Time(s)  1\n"), 20,
              std::string("Duration Time(s)  ") + duration + "\n");
    for (int i = 0; i < n; ++i) {
      char field[16];
      std::snprintf(field, sizeof field, "%8d ", 1200 + i % 7);
      t += field;
      if (i % 8 == 7 || i + 1 == n) t += '\n';
    }
    return t;
  };
  const struct {
    const char* duration;
    int n;
    bool allow_short;
    const char* code;  // empty: no flag
    const char* counts;
  } cases[] = {
      {"1", 100, false, "", ""},
      {"1", 99, false, "short_file", "means 100 samples, but the file holds 99"},
      {"1", 1, false, "short_file", "means 100 samples, but the file holds 1"},
      {"1", 101, false, "long_file", "means 100 samples, but the file holds 101"},
      {"1", 199, false, "long_file", "means 100 samples, but the file holds 199"},
      {"3", 100, true, "short_file", "means 300 samples, but the file holds 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " samples, duration " + c.duration);
    ImportOptions opt;
    opt.inputs = {"A.NS"};
    opt.parse.allow_short = c.allow_short;
    const ImportResult r = import_texts(opt, {file(c.duration, c.n)});
    EXPECT_EQ(r.npts, static_cast<std::size_t>(c.n));
    const std::string meta = metadata_json(r);
    if (*c.code == 0) {
      EXPECT_TRUE(r.flags.empty());
      EXPECT_EQ(meta.find("\"quality\""), std::string::npos) << meta;
      continue;
    }
    ASSERT_EQ(r.flags.size(), 1u);
    EXPECT_EQ(r.flags[0].code, c.code);
    EXPECT_EQ(r.flags[0].component, "comp1");
    EXPECT_EQ(r.flags[0].words, std::string("comp1 NS: A.NS: Duration Time(s) ") + c.duration +
                                    " at 100 Hz " + c.counts +
                                    (c.code[0] == 's' ? ": the record may lack its end"
                                                      : ": the record holds samples its header "
                                                        "does not"));
    EXPECT_NE(meta.find(std::string("\"quality\": [\n    {\n      \"code\": \"") + c.code +
                        "\",\n      \"component\": \"comp1\",\n      \"words\": \"comp1 NS: "),
              std::string::npos)
        << meta;
    EXPECT_NE(summary_text(r).find(std::string("\nflag ") + c.code + ": comp1 NS: A.NS: "),
              std::string::npos)
        << summary_text(r);
  }
  // A second or more off: refused as before, --allow-short keeping only a short file.
  const struct {
    const char* duration;
    int n;
    bool allow_short;
    const char* message;
  } refused[] = {
      {"1", 200, false,
       "A.NS:12: Duration Time(s) 1 at 100 Hz means 100 samples, but the file holds 200"},
      {"1", 200, true,
       "A.NS:12: Duration Time(s) 1 at 100 Hz means 100 samples, but the file holds 200"},
      {"3", 200, false,
       "A.NS:12: Duration Time(s) 3 at 100 Hz means 300 samples, but the file holds 200 "
       "(--allow-short keeps them)"},
  };
  for (const auto& c : refused) {
    ImportOptions opt;
    opt.inputs = {"A.NS"};
    opt.parse.allow_short = c.allow_short;
    try {
      import_texts(opt, {file(c.duration, c.n)});
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const ImportError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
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

}  // namespace
}  // namespace smfreq::import
