// Numbers for people: the shortest decimal at the data's resolution, the same rule as the Python
// tools' text.readable (tests/tools/test_words.py holds the same rows).
#include "base/readable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace smfreq::base {
namespace {

TEST(Readable, ShortestDecimalAtTheResolution) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value, resolution;
    const char* text;
  } cases[] = {
      {30.650000000000002, 0.01, "30.65"},
      {2.0, 0.01, "2"},
      {-0.001, 0.01, "0"},  // never "-0"
      {0.6049999999999999, 0.005, "0.605"},
      {1.604999999999987, 0.004999999999999893, "1.605"},
      {-12.3456, 1e-3, "-12.346"},
      {123.456, 0, "123.456"},  // no resolution: the shortest text that reads back
      {0.1 + 0.2, std::nan(""), "0.30000000000000004"},
      {0.1 + 0.2, inf, "0.30000000000000004"},
      {1e20, 1, "1e+20"},  // beyond plain decimals
      {1e-30, 1e-40, "1e-30"},
      {inf, 1, "inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readable(c.value, c.resolution), c.text) << c.value << " at " << c.resolution;
}

TEST(Readable, IntervalsToAMillionthAndSixDigits) {
  EXPECT_EQ(readable_interval(0.004999999999999893), "0.005");
  EXPECT_EQ(readable_interval(0.0078125), "0.0078125");
  EXPECT_EQ(readable_interval(1.0 / 3.0), "0.3333333");
  EXPECT_EQ(readable_interval(200.0), "200");
  EXPECT_EQ(readable_time(30.650000000000002, 0.01), "30.65");
  EXPECT_EQ(six_digits(22.666412345), "22.6664");
  EXPECT_EQ(six_digits(-1e-7), "-1e-07");
}

}  // namespace
}  // namespace smfreq::base
