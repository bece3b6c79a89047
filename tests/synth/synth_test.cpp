// The synthetic records: the layout the reader takes, the same values in every number style, and
// the same bytes for the same seed.
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/sha256.h"

namespace smfreq::synth {
namespace {

std::string record(Options o) {
  std::string text;
  EXPECT_TRUE(write_record(o, [&](std::string_view b) {
    text += b;
    return true;
  }));
  return text;
}

// The rows of a record: each a list of its 43 numbers.
std::vector<std::vector<double>> rows_of(const std::string& text, char sep) {
  std::vector<std::vector<double>> rows;
  std::size_t at = 0;
  for (int line = 0; at < text.size(); ++line) {
    const std::size_t end = text.find('\n', at);
    const std::string_view l(text.data() + at, end - at);
    at = end + 1;
    if (line < 2) continue;  // titles and units
    std::vector<double> v;
    for (std::size_t p = 0; p <= l.size();) {
      std::size_t q = l.find(sep, p);
      if (q == std::string_view::npos) q = l.size();
      double x = 0;
      const auto r = std::from_chars(l.data() + p, l.data() + q, x);
      EXPECT_EQ(r.ptr, l.data() + q) << l.substr(p, q - p);
      v.push_back(x);
      p = q + 1;
    }
    rows.push_back(std::move(v));
  }
  return rows;
}

TEST(Synth, RowsHoldTheTimeAnd42Values) {
  for (const char sep : {',', ' '}) {
    const std::string text = record({.rows = 500, .dt = 0.005, .sep = sep, .seed = 3});
    const auto rows = rows_of(text, sep);
    ASSERT_EQ(rows.size(), 500u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 43u) << i;
      EXPECT_NEAR(rows[i][0], static_cast<double>(i) * 0.005, 1e-12) << i;
    }
    // The channels that smfreq takes (values 13, 14 and 16) carry the shaking: a peak of
    // hundreds of gal on NS; the trigger flag (value 15) is 0 or 1.
    double peak = 0;
    for (const auto& r : rows) {
      peak = std::max(peak, std::fabs(r[13]));
      EXPECT_TRUE(r[15] == 0.0 || r[15] == 1.0);
    }
    EXPECT_GT(peak, 100.0);
    EXPECT_LT(peak, 500.0);
  }
}

TEST(Synth, EveryStyleWritesTheSameValues) {
  const auto plain = rows_of(record({.rows = 300, .style = Style::plain, .seed = 9}), ',');
  const auto expo = rows_of(record({.rows = 300, .style = Style::exponent, .seed = 9}), ',');
  const auto round = rows_of(record({.rows = 300, .style = Style::roundtrip, .seed = 9}), ',');
  ASSERT_EQ(plain.size(), 300u);
  ASSERT_EQ(expo.size(), 300u);
  ASSERT_EQ(round.size(), 300u);
  for (std::size_t i = 0; i < plain.size(); ++i)
    for (std::size_t k = 0; k < 43; ++k) {
      const double v = round[i][k];  // the doubles themselves
      // 12 significant digits, and plain's 4 decimals (2 for housekeeping, 3 for time).
      EXPECT_NEAR(expo[i][k], v, 5e-12 * std::fabs(v) + 1e-300) << i << " " << k;
      EXPECT_NEAR(plain[i][k], v, 5e-3) << i << " " << k;
    }
}

// One seed, one record, whatever the platform: the bytes of a small record are fixed (the
// benchmarks' records and their output checksums depend on it), and another seed gives others.
TEST(Synth, TheSameSeedGivesTheSameBytes) {
  const std::string a = record({.rows = 1000, .seed = 7});
  EXPECT_EQ(a, record({.rows = 1000, .seed = 7}));
  EXPECT_NE(a, record({.rows = 1000, .seed = 8}));
  EXPECT_EQ(base::sha256_hex(a),
            "90edc0f649064fefae55677a36f318881555d3829996273a3340c8575655b03f");
}

TEST(Synth, AFailedWriteStops) {
  int blocks = 0;
  EXPECT_FALSE(write_record({.rows = 100000}, [&](std::string_view) {
    ++blocks;
    return false;
  }));
  EXPECT_EQ(blocks, 1);
}

}  // namespace
}  // namespace smfreq::synth
