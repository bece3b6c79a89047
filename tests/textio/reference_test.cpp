// The quick paths of the number reader and renderer against the C library, on many
// random values: every result must be the correctly rounded one, bit for bit. The reader is
// also given the forms of records from loggers and from the importer, and decimals next to the
// points halfway between two doubles, where a quick conversion must hand over to the full one.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "support/levels.h"
#include "textio/listin.h"
#include "textio/render.h"
#include "textio_fixture.h"

namespace smfreq::textio {
namespace {

// A random decimal in the forms records hold: up to 17 digits, a point anywhere,
// sometimes an exponent.
std::string random_decimal(std::mt19937_64& g) {
  std::string s;
  if (g() % 2) s += '-';
  const int digits = 1 + static_cast<int>(g() % 17);
  const int point = static_cast<int>(g() % static_cast<unsigned>(digits + 1));
  for (int i = 0; i < digits; ++i) {
    if (i == point) s += '.';
    s += static_cast<char>('0' + g() % 10);
  }
  if (g() % 4 == 0) {
    s += (g() % 2) ? 'e' : 'E';
    const int e = static_cast<int>(g() % 60) - 30;
    s += std::to_string(e);
  }
  return s;
}

TEST_F(TextIoTest, ReadingAgreesWithStrtod) {
  std::mt19937_64 g(20261211);
  for (int block = 0; block < 200; ++block) {
    std::string text;
    std::vector<double> want;
    for (int i = 0; i < 430; ++i) {
      std::string d = random_decimal(g);
      want.push_back(std::strtod(d.c_str(), nullptr));
      text += d;
      text += (i % 43 == 42) ? "\n" : (g() % 2 ? "," : " ");
    }
    input(text);
    std::vector<double> got(want.size());
    for (std::size_t r = 0; r < 10; ++r) ASSERT_TRUE(read_list_doubles(5, &got[r * 43], 43, true));
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
          << "value " << i << " of block " << block;
    }
  }
}

// A random double of the magnitudes records hold, now and then far outside them (three-digit
// exponents).
double random_magnitude(std::mt19937_64& g) {
  const std::uint64_t decades = g() % 8 == 0 ? 300 : 24;
  const double e =
      static_cast<double>(static_cast<int>(g() % (2 * decades + 1)) - static_cast<int>(decades));
  const double v = std::pow(10.0, e) * (1.0 + static_cast<double>(g() >> 11) * 0x1.0p-53 * 9.0);
  return g() % 2 ? -v : v;
}

// A random number in the forms of loggers and of the shortest round-trip text, and decimals
// close to the points halfway between two doubles. The second string is the same number for
// strtod (which takes no D exponent).
std::pair<std::string, std::string> random_record_number(std::mt19937_64& g) {
  char buf[64];
  switch (g() % 5) {
    case 0: {  // the logger form: 12 significant digits, E, e, D or d
      std::snprintf(buf, sizeof buf, "%.11E", random_magnitude(g));
      std::string s = buf;
      const std::string ref = s;
      const char letters[] = "EeDd";
      s[s.find('E')] = letters[g() % 4];
      return {s, ref};
    }
    case 1: {  // the shortest round-trip text of an arbitrary double
      double v = std::bit_cast<double>(g());
      if (!std::isfinite(v)) v = random_magnitude(g);
      const std::string s(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      return {s, s};
    }
    case 2: {  // ... of a double with the magnitudes of records
      const double v = random_magnitude(g) / static_cast<double>(1 + g() % 1000);
      const std::string s(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      return {s, s};
    }
    case 3: {  // 16 to 19 digits of the point halfway between a double and the next one
      const double v = std::fabs(random_magnitude(g));
      const long double half = (static_cast<long double>(std::nextafter(v, 2 * v)) - v) / 2;
      std::snprintf(buf, sizeof buf, "%.*Le", 15 + static_cast<int>(g() % 4), v + half);
      return {buf, buf};
    }
    default: {  // integers of 16 to 19 digits, odd ones beside 2^53 and above halfway points
      const std::uint64_t top = g() % 2 ? (std::uint64_t{1} << 54) : 9999999999999999999u;
      std::uint64_t w = (std::uint64_t{1} << 53) + g() % (top - (std::uint64_t{1} << 53));
      if (g() % 2) w = (std::uint64_t{1} << 53) + 1 + 2 * (g() % 1000);
      std::string s = std::to_string(w);
      const int point = static_cast<int>(g() % s.size());
      if (point > 0) s.insert(s.size() - static_cast<std::size_t>(point), ".");
      return {s, s};
    }
  }
}

// Rows of the record forms, read storing every value and storing four of 43 as the record reader
// does, in every way of classifying the windows: every stored value is strtod's.
TEST_F(TextIoTest, RecordFormsAgreeWithStrtod) {
  std::mt19937_64 g(20261213);
  const std::uint64_t four =
      1 | std::uint64_t{1} << 13 | std::uint64_t{1} << 14 | std::uint64_t{1} << 16;
  for (int block = 0; block < 400; ++block) {
    std::string text;
    std::vector<double> want;
    std::vector<std::string> shown;
    for (int i = 0; i < 430; ++i) {
      const auto [d, ref] = random_record_number(g);
      want.push_back(std::strtod(ref.c_str(), nullptr));
      shown.push_back(d);
      text += d;
      text += (i % 43 == 42) ? "\n" : (g() % 2 ? "," : " ");
    }
    for (const std::uint64_t stored : {all_stored, four}) {
      testing::at_each_rows_way([&](const std::string& way) {
        input(text);
        std::vector<double> got(want.size(), -1.0);
        for (std::size_t r = 0; r < 10; ++r) {
          ASSERT_TRUE(read_list_doubles(5, &got[r * 43], 43, true, stored));
        }
        for (std::size_t i = 0; i < want.size(); ++i) {
          if (((stored >> (i % 43)) & 1) == 0) continue;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
              << shown[i] << " (value " << i << " of block " << block << way << ")";
        }
      });
    }
  }
}

// A random double: raw bit patterns, ratios of integers and values with few digits.
double random_double(std::mt19937_64& g, int kind) {
  switch (kind) {
    case 0:
      return std::bit_cast<double>(g());
    case 1:
      return static_cast<double>(g() % 2000000000) / static_cast<double>(1 + g() % 100000);
    case 2:
      return std::ldexp(static_cast<double>(g() >> 11), static_cast<int>(g() % 200) - 150);
    default:
      return static_cast<double>(g() % 100000000) * 1e-5 + 5e-6;  // near rounding ties
  }
}

TEST(Render, AgreesWithPrintf) {
  std::mt19937_64 g(7);
  for (int i = 0; i < 400000; ++i) {
    const double v = random_double(g, i % 4);
    if (!std::isfinite(v)) continue;
    char buf[max_rendered];
    char ref[64];

    // E12.4: the four digits and exponent of %.3e.
    render_e(v, 12, 4, buf);
    if (v != 0) {
      std::snprintf(ref, sizeof ref, "%.3e", std::fabs(v));
      const std::string r(ref);
      const int e = std::atoi(r.c_str() + r.find('e') + 1) + 1;
      std::string want = std::string(v < 0 ? "-" : "") + "0." + r.substr(0, 1) + r.substr(2, 3);
      char tail[16];
      if (std::abs(e) <= 99) {
        std::snprintf(tail, sizeof tail, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
      } else {
        std::snprintf(tail, sizeof tail, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
      }
      want = std::string(12 - want.size() - std::string(tail).size(), ' ') + want + tail;
      ASSERT_EQ(std::string(buf, 12), want) << v;
    }

    // List-directed: the nine significant digits of %.8e, trailing zeros dropped.
    const std::size_t n = render_list_double(v, buf);
    std::snprintf(ref, sizeof ref, "%.8e", std::fabs(v));
    std::string want_digits;
    for (const char* p = ref; *p != 'e'; ++p) {
      if (*p != '.') want_digits += *p;
    }
    while (want_digits.size() > 1 && want_digits.back() == '0') want_digits.pop_back();
    std::string got_digits;
    for (std::size_t k = 0; k < n && buf[k] != 'E'; ++k) {
      if (buf[k] >= '0' && buf[k] <= '9') got_digits += buf[k];
    }
    got_digits.erase(0, got_digits.find_first_not_of('0'));
    while (got_digits.size() > 1 && got_digits.back() == '0') got_digits.pop_back();
    if (v != 0) {
      ASSERT_EQ(got_digits, want_digits) << v;
    }

    // F8.3: %8.3f where it fits.
    render_f(v, 8, 3, buf);
    std::snprintf(ref, sizeof ref, "%8.3f", v);
    std::string fr(ref);
    if (fr == "  -0.000") fr = "   0.000";
    if (fr.size() == 8) {
      ASSERT_EQ(std::string(buf, 8), fr) << v;
    }
  }
}

// Ew.d of a nonzero finite v made from printf's %.(d-1)e: [-]0.digits, E+XX or +XXX,
// right-justified.
std::string e_field_by_printf(double v, int w, int d) {
  char ref[64];
  std::snprintf(ref, sizeof ref, "%.*e", d - 1, std::fabs(v));
  const std::string r(ref);
  const std::size_t at = r.find('e');
  const int e = std::atoi(r.c_str() + at + 1) + 1;
  std::string text = std::string(v < 0 ? "-" : "") + "0." + r.substr(0, 1) + r.substr(2, at - 2);
  char tail[16];
  if (std::abs(e) <= 99) {
    std::snprintf(tail, sizeof tail, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
  } else {
    std::snprintf(tail, sizeof tail, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
  }
  text += tail;
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Mantissas of five digits in decades from the subnormals to the largest doubles: those ending in 0
// (every four-digit mantissa, exactly), in 7 (rounded up clearly, 9.9997 carried into the next
// decade) and in 5 (halfway to the next four digits, also one double below and above): the E fields
// of four, five and eight digits and F8.3 and F8.4 against printf, positive and negative.
TEST(Render, RoundingPointsAgreeWithPrintf) {
  const int decades[] = {-323, -310, -100, -99, -5, -1, 0, 3, 4, 95, 99, 303};
  for (const int k : decades) {
    const double scale =
        k - 4 >= -300 ? std::pow(10.0, k - 4) : 1e-300 * std::pow(10.0, k - 4 + 300);
    for (int m = 10000; m < 100000; ++m) {
      if (m % 10 != 0 && m % 10 != 5 && m % 10 != 7) continue;
      const double at = m * scale;
      const bool tie = m % 10 == 5;
      for (const double v :
           {at, -at, tie ? std::nextafter(at, 0.0) : 0.0, tie ? std::nextafter(at, 2 * at) : 0.0}) {
        if (!(v != 0 && std::isfinite(v))) continue;
        char buf[max_rendered];
        for (const int d : {4, 5, 8}) {
          const int w = d + 8;
          render_e(v, w, d, buf);
          ASSERT_EQ(std::string(buf, static_cast<std::size_t>(w)), e_field_by_printf(v, w, d))
              << v << " E" << w << "." << d;
        }
        char ref[64];
        for (const int d : {3, 4}) {
          render_f(v, 8, d, buf);
          std::snprintf(ref, sizeof ref, "%8.*f", d, v);
          std::string fr(ref);
          if (fr == (d == 3 ? "  -0.000" : " -0.0000")) fr = (d == 3 ? "   0.000" : "  0.0000");
          if (fr.size() > 8) fr = "********";
          ASSERT_EQ(std::string(buf, 8), fr) << v << " F8." << d;
        }
      }
    }
  }
}

}  // namespace
}  // namespace smfreq::textio
