// SAC files written here by hand: binary in both byte orders and alphanumeric, three components
// of one station, with their header's station, orientation, event and start time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "import/error.h"
#include "import/import_support.h"
#include "import/importer.h"

namespace smfreq::import {
namespace {

using testing::expect_import_error;

// Builds one SAC file in memory: f, i and k are the float, integer and string header words in the
// SAC standard's order, and data holds the samples after them; binary() and alpha() write the same
// contents in the two encodings.
struct Sac {
  float f[70];
  std::int32_t i[40];
  std::string k[23];
  std::vector<float> data;
  Sac() {
    // Every header word starts as -12345, SAC's undefined value, so only the words set below and
    // in component() reach the importer.
    for (float& v : f) v = -12345.0f;
    for (auto& v : i) v = -12345;
    for (auto& s : k) s = "-12345";
    f[0] = 0.01f;   // DELTA
    f[5] = 1.5f;    // B
    f[7] = -2.25f;  // O
    // Station latitude, longitude and elevation, found in the metadata as 38.25, -122.5 and 12.
    f[31] = 38.25f, f[32] = -122.5f, f[33] = 12;
    // Event latitude, longitude, depth and magnitude; the metadata check expects depth_km 11.25
    // and magnitude 6.
    f[35] = 38.22f, f[36] = -122.31f, f[38] = 11.25f, f[39] = 6.0f;
    // Reference time 2014, day 236, 10:20:44.250; with B = 1.5 the first sample is at 10:20:45.75,
    // and with O = -2.25 the origin is at 10:20:42.
    i[0] = 2014, i[1] = 236, i[2] = 10, i[3] = 20, i[4] = 44, i[5] = 250;  // day 236 = 24 Aug
    i[6] = 6;                                                              // NVHDR
    i[15] = 1;                                                             // ITIME
    i[35] = 1;                                                             // LEVEN
    // Station code and event name; the name is the one string of 16 characters.
    k[0] = "CMB";
    k[1] = "Napa";
    k[21] = "BK";
  }
  // Sets the channel name, CMPAZ and CMPINC, and keeps NPTS equal to the sample count unless a
  // test alters it afterwards.
  void component(const char* name, float az, float inc, std::vector<float> v) {
    k[20] = name;
    f[57] = az;
    f[58] = inc;
    data = std::move(v);
    i[9] = static_cast<std::int32_t>(data.size());
  }
  static std::uint32_t swapped(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
  }
  // Writes 70 floats and 40 integers as 4-byte words, which makes 632 header bytes together with
  // the strings, and then the samples; with swap each word is byte-reversed, so the file is in the
  // opposite byte order to the host's.
  std::string binary(bool swap) const {
    std::string s;
    auto word = [&](std::uint32_t w) {
      if (swap) w = swapped(w);
      s.append(reinterpret_cast<const char*>(&w), 4);
    };
    for (const float v : f) word(std::bit_cast<std::uint32_t>(v));
    for (const auto v : i) word(static_cast<std::uint32_t>(v));
    for (int n = 0; n < 23; ++n) {
      std::string t = k[static_cast<std::size_t>(n)];
      // Strings are blank-padded or cut to 8 bytes, 16 for the second one.
      t.resize(n == 1 ? 16 : 8, ' ');
      s += t;
    }
    for (const float v : data) word(std::bit_cast<std::uint32_t>(v));
    return s;
  }
  std::string alpha() const {
    std::string s;
    char buf[64];
    for (int n = 0; n < 70; ++n) {
      std::snprintf(buf, sizeof buf, "%15.7g", static_cast<double>(f[n]));
      s += buf;
      if (n % 5 == 4) s += '\n';
    }
    for (int n = 0; n < 40; ++n) {
      std::snprintf(buf, sizeof buf, "%10d", i[n]);
      s += buf;
      if (n % 5 == 4) s += '\n';
    }
    auto field = [](std::string t, std::size_t w) {
      t.resize(w, ' ');
      return t;
    };
    s += field(k[0], 8) + field(k[1], 16) + '\n';
    for (int n = 2; n < 23; ++n) {
      s += field(k[static_cast<std::size_t>(n)], 8);
      // After the first line come three 8-byte strings per line, and the last line holds k[20] to
      // k[22].
      if ((n - 2) % 3 == 2 || n == 22) s += '\n';
    }
    for (std::size_t n = 0; n < data.size(); ++n) {
      std::snprintf(buf, sizeof buf, "%15.7g", static_cast<double>(data[n]));
      s += buf;
      // 23 samples give four full lines and a last line of three.
      if (n % 5 == 4 || n + 1 == data.size()) s += '\n';
    }
    return s;
  }
};

// 23 samples cycling through -3..3 times seed/8; these are exact in float, so they compare equal
// after import.
std::vector<float> wave(int seed) {
  std::vector<float> v(23);
  for (std::size_t n = 0; n < v.size(); ++n)
    v[n] = static_cast<float>(seed) * 0.125f * static_cast<float>(static_cast<int>(n % 7) - 3);
  return v;
}

TEST(Sac, BinaryBothOrdersAndAlphanumeric) {
  // Layout 0 is binary in host order, 1 is byte-swapped binary, and 2 is alphanumeric.
  for (const int layout : {0, 1, 2}) {
    SCOPED_TRACE(layout);
    std::vector<std::string> texts;
    // Vertical first, then 270 and 0: the order is found from CMPAZ/CMPINC.
    const struct {
      const char* name;
      float az, inc;
    } comps[] = {{"HHZ", 0, 0}, {"HH2", 270, 90}, {"HH1", 0, 90}};
    for (int c = 0; c < 3; ++c) {
      Sac s;
      s.component(comps[c].name, comps[c].az, comps[c].inc, wave(c + 1));
      texts.push_back(layout == 2 ? s.alpha() : s.binary(layout == 1));
    }
    ImportOptions opt;
    for (int c = 0; c < 3; ++c) opt.inputs.push_back("f" + std::to_string(c + 1) + ".sac");
    const ImportResult r = import_texts(opt, texts);
    EXPECT_EQ(r.format, "sac");
    EXPECT_EQ(r.station_code, "CMB");
    EXPECT_EQ(r.start_time, "2014-08-24T10:20:45.75");
    EXPECT_EQ(r.npts, 23u);
    EXPECT_EQ(r.dt, 0.01);  // the float's decimal
    // HH1 (azimuth 0) and HH2 (azimuth 270) come first as horizontals, and HHZ, with CMPINC 0,
    // comes last with dip -90.
    EXPECT_EQ(r.comps[0].name, "HH1");
    EXPECT_EQ(r.comps[1].name, "HH2");
    EXPECT_EQ(r.comps[2].name, "HHZ");
    EXPECT_EQ(r.comps[1].azimuth_deg, 270);
    EXPECT_EQ(r.comps[2].dip_deg, -90);
    // HH1 was written third, so it carries wave(3).
    const auto w = wave(3);
    for (std::size_t n = 0; n < w.size(); ++n)
      EXPECT_EQ(r.comps[0].samples[n], static_cast<double>(w[n])) << n;
    const std::string meta = metadata_json(r);
    for (const char* want : {"\"network\": \"BK\"", "\"latitude\": 38.25", "\"longitude\": -122.5",
                             "\"elevation_m\": 12", "\"name\": \"Napa\"",
                             "\"origin_time_utc\": \"2014-08-24T10:20:42\"", "\"magnitude\": 6",
                             "\"depth_km\": 11.25"})
      EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  }
}

TEST(Sac, Errors) {
  Sac s;
  s.component("HHZ", 0, 0, wave(1));
  std::string short_file = s.binary(false);
  // Dropping 8 bytes removes two 4-byte samples, leaving 21 against NPTS 23.
  short_file.resize(short_file.size() - 8);
  Sac volts = s;
  // IDEP is set to a value that the expected message reports as volts.
  volts.i[16] = 50;
  Sac uneven = s;
  // LEVEN set to false marks the data as unevenly sampled.
  uneven.i[35] = 0;
  std::string bad_alpha = s.alpha();
  bad_alpha.replace(bad_alpha.find("0.125"), 5, "0.1x5");
  const struct {
    std::string text;
    const char* want;
  } cases[] = {{short_file, "in: NPTS 23 but the file holds 21 samples"},
               {volts.binary(true), "in: the values are volts (IDEP), not motion"},
               {uneven.binary(false), "in: unevenly sampled data are not supported"},
               {bad_alpha, "in:31: '-0.1x5' is not a number"}};
  for (const auto& c : cases) expect_import_error(c.text, c.want);
}

}  // namespace
}  // namespace smfreq::import
