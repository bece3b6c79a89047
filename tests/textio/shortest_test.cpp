// The shortest text of a double: byte for byte what std::to_chars writes, on the cases where the
// layout changes (fixed against exponent form, large integers, subnormals) and on millions of
// values of every kind.
#include "textio/shortest.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace smfreq::textio {
namespace {

std::string ours(double v) {
  // Room for exactly max_shortest bytes, then a guard that must stay as it is.
  char buf[max_shortest + 8];
  std::memset(buf, '#', sizeof buf);
  const char* end = shortest_text(buf, v);
  EXPECT_EQ(std::string(buf + max_shortest, 8), "########") << "wrote past its room";
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

std::string reference(double v) {
  char buf[64];
  return std::string(buf, static_cast<std::size_t>(std::to_chars(buf, buf + 64, v).ptr - buf));
}

// Checks v and -v; returns false at the first difference, for ASSERT in loops.
bool same_as_to_chars(double v) {
  for (const double x : {v, -v}) {
    const std::string a = ours(x), b = reference(x);
    if (a != b) {
      ADD_FAILURE() << "bits " << std::bit_cast<std::uint64_t>(x) << ": " << a << " instead of "
                    << b;
      return false;
    }
  }
  return true;
}

TEST(ShortestText, LayoutCases) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {100, "100"},
      {1000, "1000"},
      {10000, "10000"},  // as long as 1e+04: fixed
      {1e5, "1e+05"},
      {123456, "123456"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {9007199254740992.0, "9007199254740992"},          // 2^53
      {9007199254740994.0, "9007199254740994"},          // 2^53 + 2
      {123456789012345680.0, "123456789012345680"},      // shortest digits 1.2345678901234568e+17
      {12345678901234567890.0, "12345678901234567168"},  // the exact value, not ...7000
      {1234567890123456789012.0, "1234567890123456774144"},  // 22 digits, exact
      {std::nextafter(1e22, 0.0), "9.999999999999998e+21"},
      {4.5e21, "4.5e+21"},
      {0.1, "0.1"},
      {0.2, "0.2"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.001, "0.001"},
      {1e-4, "1e-04"},
      {0.00012, "0.00012"},  // as long as 1.2e-04: fixed
      {0.0001234, "0.0001234"},
      {1.5e-5, "1.5e-05"},
      {1.23e-5, "1.23e-05"},
      {-6.389065517439805, "-6.389065517439805"},
      {1234567.25, "1234567.25"},
      {123456789.12345679, "123456789.12345679"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the smallest normal
      {5e-324, "5e-324"},                                    // the smallest subnormal
      {-2.225073858507201e-308, "-2.225073858507201e-308"},  // the largest subnormal
      {1e100, "1e+100"},
      {1e-100, "1e-100"},
      {1.5e99, "1.5e+99"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ours(c.v), c.text);
    EXPECT_EQ(reference(c.v), c.text);
  }
}

// Powers of ten and their neighbours, and integers about every power of two up to where the
// exponent form is always shorter: where the layout turns from one form to the other.
TEST(ShortestText, PowersAndIntegersAsToChars) {
  for (int e = -325; e <= 308; ++e) {
    double v = std::pow(10.0, e);
    double up = v, down = v;
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(same_as_to_chars(up));
      ASSERT_TRUE(same_as_to_chars(down));
      up = std::nextafter(up, std::numeric_limits<double>::infinity());
      down = std::nextafter(down, 0.0);
    }
  }
  for (double v = 1; v < 1e24; v *= 2) {
    for (const double x : {v - 1, v, v + 1, std::nextafter(v, 0.0), std::nextafter(v, 1e300),
                           v * 0.1, v * 0.3, v * 0.7, v * 1.9})
      ASSERT_TRUE(same_as_to_chars(x));
  }
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> decades(15.0, 22.5);
  for (int i = 0; i < 200000; ++i)
    ASSERT_TRUE(same_as_to_chars(std::floor(std::pow(10.0, decades(gen)))));
}

// Random bit patterns (every exponent, subnormals, NaNs), values of every size, and values as a
// K-NET record gives them (counts times 3920 / 6182761 less a mean) and as rows' times.
TEST(ShortestText, MillionsOfValuesAsToChars) {
  std::mt19937_64 gen(11);
  for (int i = 0; i < 2000000; ++i) ASSERT_TRUE(same_as_to_chars(std::bit_cast<double>(gen())));
  std::uniform_real_distribution<double> decades(-30.0, 30.0);
  for (int i = 0; i < 1000000; ++i) ASSERT_TRUE(same_as_to_chars(std::pow(10.0, decades(gen))));
  std::uniform_int_distribution<int> counts(-8388608, 8388607);
  std::uniform_real_distribution<double> means(-50.0, 50.0);
  for (int j = 0; j < 100; ++j) {
    const double mean = means(gen) * 3920 / 6182761;
    for (int i = 0; i < 10000; ++i)
      ASSERT_TRUE(same_as_to_chars(counts(gen) * 3920.0 / 6182761 - mean));
  }
  for (int i = 0; i < 1000000; ++i) {
    ASSERT_TRUE(same_as_to_chars(i * 0.01));
    ASSERT_TRUE(same_as_to_chars(i * 0.005));
  }
}

}  // namespace
}  // namespace smfreq::textio
