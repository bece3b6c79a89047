// Number forms of list-directed input: doubles and integers, their errors, and the
// buffer boundaries the scanner must not notice.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "cpu/cpu.h"
#include "support/levels.h"
#include "textio/listin.h"
#include "textio_fixture.h"

namespace smfreq::textio {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct DoubleCase {
  const char* text;
  double expected;
};

// Every chunk size must give the same value: the fast path and the streaming path
// read the same forms.
TEST_F(TextIoTest, DoubleFormsReadToTheNearestDouble) {
  const DoubleCase cases[] = {
      {"150\n", 150.0},
      {"1.5D2\n", 150.0},
      {"1.5d2\n", 150.0},
      {"1.5E2\n", 150.0},
      {"1.5e2\n", 150.0},
      {"1.5+2\n", 150.0},
      {"1.5-3\n", 1.5e-3},
      {"1.5e+2\n", 150.0},
      {"-1.5E-2\n", -0.015},
      {"+7\n", 7.0},
      {".5\n", 0.5},
      {"-.5\n", -0.5},
      {"5.\n", 5.0},
      {"0.1\n", 0.1},
      {"0.01\n", 0.01},
      {"1.5Q2\n", 1.5},  // Q is no exponent letter: the number ends before it
      {"12abc\n", 12.0},
      {"1.5.3\n", 1.5},
      {"00000000000000000000000000000000000000000000000012.5\n", 12.5},
      {"1e00000000000000003\n", 1000.0},
      {"1e400\n", inf},
      {"-1e400\n", -inf},
      {"1e-400\n", 0.0},
      {"4.9406564584124654e-324\n", 4.9406564584124654e-324},
      {"2.2250738585072011e-308\n", 2.2250738585072011e-308},
      {"1.7976931348623157e308\n", 1.7976931348623157e308},
      {"1e99999999\n", inf},
      {"0.000000000000000000000000000000000000000000000000001\n", 1e-51},
      {"1.5d+2,\n", 150.0},
      {"3.25\t\n", 3.25},
      {"-0\n", -0.0},
  };
  for (const DoubleCase& c : cases) {
    for (std::size_t chunk : {0u, 1u, 2u, 5u}) {
      input(c.text, chunk);
      double v = -99.0;
      read_list(5, {in(v)});
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.expected))
          << c.text << " chunk " << chunk << " gave " << v;
    }
  }
}

// Only the first 40 significant digits count: the 41st and later digits change the
// size but not the value, even where a correctly rounded reading of all digits differs.
TEST_F(TextIoTest, FortyDigitRule) {
  // 1 + 2^-53 is a tie between 1 and its successor. Its 40 leading digits fall just
  // below the tie (rounds to 1); all 54 digits are exactly the tie plus a bit more.
  const char* text = "1.00000000000000011102230246251565404236316680908203126\n";
  input(text);
  double v = 0;
  read_list(5, {in(v)});
  EXPECT_EQ(v, 1.0);
  // Digits before the point still count toward the size.
  input("12345678901234567890123456789012345678901234567890\n");
  read_list(5, {in(v)});
  EXPECT_EQ(v, 1.234567890123456789012345678901234567890e49);
}

struct IntCase {
  const char* text;
  std::int32_t expected;
};

TEST_F(TextIoTest, IntegerForms) {
  const IntCase cases[] = {
      {"7\n", 7},
      {"-5\n", -5},
      {"+5\n", 5},
      {"007\n", 7},
      {"12-3\n", 0},  // a sign exponent truncates toward zero
      {"12+3\n", 12000},
      {"125-1\n", 12},
      {"-125-1\n", -12},
      {"2147483647\n", 2147483647},
      {"-2147483648\n", std::numeric_limits<std::int32_t>::min()},
      {"2147483648\n", std::numeric_limits<std::int32_t>::min()},
      {"123456789012\n", std::numeric_limits<std::int32_t>::min()},
      {"-99999999999999999999999999999999999999999999\n", std::numeric_limits<std::int32_t>::min()},
      {"1,2,3\n", 1},
      {"3*7\n", 7},
      {"12abc\n", 12},
      {"\n\n  4\n", 4},  // empty lines are skipped
      {"1 0 0\n", 1},
  };
  for (const IntCase& c : cases) {
    for (std::size_t chunk : {0u, 1u, 3u}) {
      input(c.text, chunk);
      std::int32_t v = -99;
      read_list(5, {in(v)});
      EXPECT_EQ(v, c.expected) << c.text << " chunk " << chunk;
    }
  }
}

struct ErrorCase {
  const char* text;
  bool integer;
  const char* where;
};

TEST_F(TextIoTest, NumberErrorsNameTheirCause) {
  const ErrorCase cases[] = {
      {"yes\n", true, "invalid number"},
      {"yes\n", false, "invalid number"},
      {"N/A\n", false, "invalid number"},
      {"'1'\n", false, "invalid number"},
      {"-\n", true, "invalid number"},
      {"- 5\n", false, "invalid number"},
      {".\n", false, "invalid number"},
      {"+.,\n", false, "invalid number"},
      {"1.0\n", true, "invalid integer"},
      {"1e3\n", true, "invalid integer"},
      {"1D3\n", true, "invalid integer"},
      {".,\n", true, "invalid integer"},
      {"1.5e\n", false, "exponent field"},
      {"1.5e+\n", false, "exponent field"},
      {"1.5+\n", false, "exponent field"},
      {"12-\n", true, "exponent field"},
      {"1e100000000\n", false, "exponent field"},
      {"0*5\n", true, "bad repetition count"},
      {"-3*5\n", true, "bad repetition count"},
      {"00000000000000000000000000000000000000003*5\n", false, "bad repetition count"},
      {"2*1.5\n", true, "invalid integer"},
      {"2*x\n", false, "invalid number"},
  };
  for (const ErrorCase& c : cases) {
    input(c.text);
    std::int32_t i = 0;
    double d = 0;
    std::string where = c.integer ? where_of([&] { read_list(5, {in(i)}); })
                                  : where_of([&] { read_list(5, {in(d)}); });
    EXPECT_EQ(where, c.where) << c.text;
  }
}

TEST_F(TextIoTest, MessagesOfNumberErrors) {
  input("1.0\n");
  std::int32_t i = 0;
  try {
    read_list(5, {in(i)});
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.message, "read unexpected character");
  }
  input("yes\n");
  try {
    read_list(5, {in(i)});
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.message, "incomprehensible list input");
  }
}

// A data row whose items keep no value but the first and the fourth: the others are only
// checked, and a value that the conversion refuses stops the READ with the same error, whichever
// item it falls on, and in the middle of a long row as at its start.
TEST_F(TextIoTest, CheckedValuesRaiseTheErrorsOfConvertedOnes) {
  const char* bad[] = {
      "yes",         "N/A",  "'1'",         "- 5",
      ".x",          "1.5e", "1.5e+",       "1.5+",
      "1e100000000", "0*5",  "-3*5",        "00000000000000000000000000000000000000003*5",
      "2*x",         "1.5D", "1.5d-",       ".e5",
      "-E5",         "+.D1", "1e123456789", "1.5e+-5",
  };
  const std::uint64_t stored = 0b001001;  // items 0 and 3
  for (const char* b : bad) {
    for (int at = 0; at < 6; ++at) {
      for (const std::string& lead : {std::string(), std::string(100, ' ')}) {
        std::string row = lead;
        for (int k = 0; k < 6; ++k) row += (k == at ? std::string(b) : "0.0125") + ",";
        row += "\n";
        std::string want;
        for (const std::uint64_t keep : {all_stored, stored}) {
          input(row + row);
          double v[6] = {};
          const std::string where = where_of([&] { read_list_doubles(5, v, 6, true, keep); });
          if (keep == all_stored) {
            want = where;
            EXPECT_NE(where, "") << b;
          } else {
            EXPECT_EQ(where, want) << b << " at " << at;
          }
        }
      }
    }
  }
}

// Exponent forms and long mantissas in data rows, at every offset from the 64-byte windows of the
// quick path: stored and checked, they read as the general scanner reads them one byte at a time
// (the forms the quick path hands over included: a sign for the exponent letter, nine exponent
// digits, 20 and more digits, halfway points), in every way of classifying the windows.
TEST_F(TextIoTest, ExponentFormsInRowsReadAsTheGeneralScanner) {
  const char* forms[] = {"-5.35986530971E-05",
                         "1.23456789012D+03",
                         "7.5e-101",
                         "-6.389065517439805",
                         "0.30000000000000004",
                         "1.08e-04",
                         "9007199254740993",
                         "4503599627370496.5",
                         "1.000000000000000111",
                         "12345678901234567890123",
                         "1.5-3",
                         "2.5+003",
                         "1e000000001",
                         "-0.0E+00",
                         "1.E5",
                         ".5d-2",
                         "1.7976931348623157e308",
                         "1e400",
                         "4.9e-324"};
  constexpr std::size_t n = 20;
  for (int shift = 0; shift < 64; shift += 3) {
    std::string rows;
    for (int r = 0; r < 3; ++r) {
      rows += std::string(static_cast<std::size_t>(shift), ' ');
      for (std::size_t k = 0; k < n; ++k) {
        rows += forms[(k + static_cast<std::size_t>(r * 7)) % std::size(forms)];
        rows += (k + static_cast<std::size_t>(r)) % 3 == 0 ? " , " : ",";
      }
      rows += "\n";
    }
    for (const std::uint64_t stored : {all_stored, std::uint64_t{0b1010010000000101011}}) {
      testing::at_each_rows_way([&](const std::string& way) {
        double want[3][n], got[3][n];
        input(rows, 1);
        for (auto& row : want) ASSERT_TRUE(read_list_doubles(5, row, n, true));
        input(rows);
        for (auto& row : got) {
          std::fill(std::begin(row), std::end(row), -1.0);
          ASSERT_TRUE(read_list_doubles(5, row, n, true, stored));
        }
        for (std::size_t r = 0; r < 3; ++r) {
          for (std::size_t k = 0; k < n; ++k) {
            const double w = ((stored >> k) & 1) != 0 ? want[r][k] : -1.0;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[r][k]), std::bit_cast<std::uint64_t>(w))
                << "row " << r << " item " << k << " shift " << shift << way;
          }
        }
      });
    }
  }
}

// Rows whose numbers, blank runs and errors lie across the 64-byte windows of the quick path and
// across the ends of the buffered text: at every offset and in chunks of several sizes, stored and
// checked, the stored values, the outcome of each READ and the error read as the general scanner
// reads them one byte at a time.
TEST_F(TextIoTest, ItemsAcrossWindowsReadAsTheGeneralScanner) {
  const std::string long_number =
      "-" + std::string(50, '0') + "1.25" + std::string(20, '0') + "E-3";
  const std::string long_blanks(70, ' ');
  // Four items a row, so that each READ takes one row whole. A first row of zeros fills the
  // buffer (its first item goes to the general path).
  const std::string rows[] = {
      // a null value after blanks that cross a window; a comma that is a separator after them
      "1.5" + long_blanks + ",," + long_blanks + "2.5 ,3\n",
      // numbers of more than 64 characters, stored and checked
      long_number + "," + long_number + " " + long_number + ",7\n",
      // a checked item (the second) whose fault lies in the window after its start: nine exponent
      // digits, a point after the exponent, a letter after the number, an exponent letter at the
      // end
      "2" + std::string(56, ' ') + "1.5e123456789 3 4\n",
      "2" + std::string(57, ' ') + "1.5e12.5 3 4\n",
      "2" + std::string(55, ' ') + "1.2345x 3 4\n",
      "2" + std::string(58, ' ') + "12345e 3 4\n",
      // a slash after a blank run, and a line end inside a row
      "1 2\n3" + long_blanks + "/ 9\n",
  };
  constexpr std::size_t n = 4;
  const std::uint64_t some = 0b0101;
  for (const std::string& row : rows) {
    for (int shift = 0; shift < 64; shift += 5) {
      const std::string lead(static_cast<std::size_t>(shift), ' ');
      const std::string text = "0 0 0 0\n" + lead + row + lead + row + lead + row;
      auto read = [&](std::size_t chunk, std::uint64_t stored) {
        input(text, chunk);
        std::string log;
        const std::string where = where_of([&] {
          for (int r = 0; r < 5; ++r) {
            double v[n];
            std::fill(std::begin(v), std::end(v), -1.0);
            const bool more = read_list_doubles(5, v, n, true, stored);
            log += more ? 'R' : 'F';
            for (std::size_t k = 0; k < n; ++k) {
              if (((stored >> k) & 1) != 0)
                log += std::to_string(std::bit_cast<std::uint64_t>(v[k])) + ' ';
            }
            if (!more) break;
          }
        });
        return log + "|" + where;
      };
      for (const std::uint64_t stored : {all_stored, some}) {
        const std::string want = read(1, stored);
        testing::at_each_rows_way([&](const std::string& way) {
          for (const std::size_t chunk : {0u, 63u, 64u, 97u}) {
            EXPECT_EQ(read(chunk, stored), want)
                << "row " << row.substr(0, 20) << " shift " << shift << " chunk " << chunk << way;
          }
        });
      }
    }
  }
}

// Rows of many short items, as records hold them (up to nine in a window), with null values, forms
// that only the general scanner converts and, in some rows, more items than the READ takes: for
// several sets of stored items each READ stores what the general scanner stores reading one byte
// at a time, leaves the other items alone and ends where it does, in every way of classifying
// the windows.
TEST_F(TextIoTest, StoredItemsAmongShortOnesReadAsTheGeneralScanner) {
  constexpr std::size_t n = 43;
  const char* forms[] = {
      "-0.0057", "0.0081", "",   "7", "1.5-3", "-0.0113  ", "12345678901234567890123",
      "+.5",     "1e5",    "-0", "",  "0.0166"};
  std::string rows;
  for (std::size_t r = 0; r < 6; ++r) {
    const std::size_t items = r % 3 == 1 ? n + 6 : n;  // the READ skips the rest of the line
    for (std::size_t k = 0; k + 1 < items; ++k) {
      rows += forms[(k * 5 + r) % std::size(forms)];
      rows += ',';
    }
    rows += "9\n";
  }
  const std::uint64_t sets[] = {0,
                                1,
                                std::uint64_t{1} << 0 | std::uint64_t{1} << 13 |
                                    std::uint64_t{1} << 14 | std::uint64_t{1} << 16,
                                0x5555555555555555u,
                                all_stored,
                                0x9E3779B97F4A7C15u,
                                std::uint64_t{1} << (n - 1),
                                std::uint64_t{1} << 13 | std::uint64_t{1} << 50};
  for (int shift = 0; shift < 64; shift += 9) {
    const std::string text = std::string(static_cast<std::size_t>(shift), ' ') + rows;
    auto read = [&](std::size_t chunk, std::uint64_t stored) {
      input(text, chunk);
      std::string log;
      const std::string where = where_of([&] {
        for (int r = 0; r < 7; ++r) {
          double v[n];
          std::fill(std::begin(v), std::end(v), -1.0);
          const bool more = read_list_doubles(5, v, n, true, stored);
          log += more ? 'R' : 'F';
          for (const double x : v) log += std::to_string(std::bit_cast<std::uint64_t>(x)) + ' ';
          if (!more) break;
        }
      });
      return log + "|" + where;
    };
    for (const std::uint64_t stored : sets) {
      const std::string want = read(1, stored);
      testing::at_each_rows_way([&](const std::string& way) {
        for (const std::size_t chunk : {0u, 97u}) {
          EXPECT_EQ(read(chunk, stored), want)
              << "stored " << stored << " shift " << shift << " chunk " << chunk << way;
        }
      });
    }
  }
}

// Checked values keep whatever their items held; stored ones get theirs, repeat counts and null
// values included, and the next row starts where it would after a full conversion.
TEST_F(TextIoTest, OnlyMarkedValuesAreStored) {
  const std::string rows =
      "1.5, 2e3 ,-.25 ,, 3*7 4 1D2 +8. 2* 9\n"
      "10 11 12 13 14 15 16 17 18 19 20\n";
  const std::uint64_t stored = 0b10110101101;  // items 0, 2, 3, 5, 7, 8 and 10
  for (std::size_t chunk : {0u, 1u, 7u}) {
    input(rows + rows, chunk);
    double all[11], some[11];
    std::fill(std::begin(all), std::end(all), -1.0);
    std::fill(std::begin(some), std::end(some), -1.0);
    ASSERT_TRUE(read_list_doubles(5, all, 11, true));
    input(rows + rows, chunk);
    ASSERT_TRUE(read_list_doubles(5, some, 11, true, stored));
    for (int k = 0; k < 11; ++k) {
      const bool keep = ((stored >> k) & 1) != 0;
      EXPECT_EQ(some[k], keep ? all[k] : -1.0) << "item " << k << ", chunk " << chunk;
    }
    ASSERT_TRUE(read_list_doubles(5, some, 11, true, stored));
    EXPECT_EQ(some[0], 10.0);
    EXPECT_EQ(some[10], 20.0);
  }
}

// A value ends where a character cannot continue it; the next item starts there.
TEST_F(TextIoTest, ValueFollowingWithoutSeparator) {
  input("12abc\n");
  std::int32_t a = 0, b = 0;
  EXPECT_EQ(where_of([&] { read_list(5, {in(a), in(b)}); }), "invalid number");
  EXPECT_EQ(a, 12);
  input("1.5.25\n");
  double x = 0, y = 0;
  read_list(5, {in(x), in(y)});
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 0.25);
}

// Long values cross every buffer boundary.
TEST_F(TextIoTest, VeryLongNumbers) {
  std::string digits(300000, '0');
  input("0." + digits + "25e300002 " + std::string(200000, '9') + "\n", 4096);
  double x = 0, y = 0;
  read_list(5, {in(x), in(y)});
  EXPECT_EQ(x, 25.0);
  EXPECT_EQ(y, inf);
}

// The processors whose pdep is microcode are told by their family in cpuid leaf 1's eax: the
// base family, plus the extended family where the base is 15.
TEST(SlowPdep, FamiliesFromCpuidLeafOne) {
  struct Case {
    unsigned eax;
    bool slow;
    const char* what;
  };
  const Case cases[] = {
      {0x000806F8u, false, "Intel, family 6 (Sapphire Rapids)"},
      {0x00000F29u, false, "Intel, family 15 (base 15, no extension)"},
      {0x00600F12u, true, "AMD family 15h (Bulldozer line)"},
      {0x00800F12u, true, "AMD family 17h (Zen)"},
      {0x00830F10u, true, "AMD family 17h (Zen 2)"},
      {0x00900F01u, true, "Hygon family 18h"},
      {0x00A20F10u, false, "AMD family 19h (Zen 3)"},
      {0x00B40F40u, false, "AMD family 1Ah (Zen 5)"},
      {0x00700F01u, true, "AMD family 16h (in the range; it has no BMI2 anyway)"},
      {0x00000000u, false, "nothing known"},
  };
  for (const Case& c : cases) EXPECT_EQ(cpu::slow_pdep(c.eax), c.slow) << c.what;
}

}  // namespace
}  // namespace smfreq::textio
