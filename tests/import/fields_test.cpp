// Number fields, Fortran format texts and fixed-width blocks: the pieces every fixed-column
// format rests on.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "import/error.h"
#include "import/text/fortran_format.h"
#include "import/text/number_field.h"

namespace smfreq::import {
namespace {

// Each text goes to parse_field, which sorts it as a value, blank or bad. Both D and d work as
// exponent letters, and a sign after the digits starts an exponent with no letter: "-9.5+3" is
// -9500. Empty or all-space text is blank, not zero. An out-of-range "1e999", and "nan" and "inf",
// are bad.
TEST(NumberField, FormsTheFilesUse) {
  const struct {
    const char* text;
    Field kind;
    double value;
  } cases[] = {
      {"  -.001234", Field::value, -0.001234},
      {".5", Field::value, 0.5},
      {"5.", Field::value, 5},
      {"+12", Field::value, 12},
      {"1.5057E+0", Field::value, 1.5057},
      {"  -.1234567E-02", Field::value, -0.001234567},
      {"1.0D-03", Field::value, 1e-3},
      {"2.5d2", Field::value, 250},
      {"1.234567-100", Field::value, 1.234567e-100},  // three-digit exponent, no letter
      {"-9.5+3", Field::value, -9500},
      {"1e-05", Field::value, 1e-05},
      {"        ", Field::blank, 0},
      {"", Field::blank, 0},
      {"1.2.3", Field::bad, 0},
      {"12x4", Field::bad, 0},
      {"-", Field::bad, 0},
      {".", Field::bad, 0},
      {"1.5E", Field::bad, 0},
      {"1 2", Field::bad, 0},
      {"1e999", Field::bad, 0},
      {"nan", Field::bad, 0},
      {"inf", Field::bad, 0},
  };
  for (const auto& c : cases) {
    // Starting at -42, a value no case expects, shows up a parse that reports a value but never
    // writes v.
    double v = -42;
    EXPECT_EQ(parse_field(c.text, v), c.kind) << c.text;
    if (c.kind == Field::value) {
      // Doubles are compared exactly, so "1.5057E+0" must round to the same double as the literal
      // 1.5057.
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Whole counts take a shorter way than other numbers: they must come out as the general
// conversion gives them, bit for bit, and what is not a whole count must still be refused.
TEST(NumberField, WholeCountsReadAsTheGeneralConversionGivesThem) {
  // The fixed seed repeats the same 20000 texts on every run. Counts of up to 18 digits go past
  // 2^53 (about 9.007e15), where not every integer is a double. From 16 digits on, rounding is
  // needed, and the shorter way must round as from_chars does.
  std::mt19937_64 gen(5);
  std::uniform_int_distribution<int> length(1, 18), pick(0, 9);
  for (int k = 0; k < 20000; ++k) {
    std::string digits;
    const int n = length(gen);
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + pick(gen));
    const char* signs[] = {"", "-", "+"};
    // k % 3 picks the sign: 0 gives none, 1 gives "-", 2 gives "+".
    const std::string text = signs[k % 3] + digits;
    double want = 0;
    // from_chars refuses a leading '+', so for k % 3 == 2 the reference reading starts one
    // character later: "+007" is read as "007", which is 7.
    ASSERT_EQ(std::from_chars(text.data() + (k % 3 == 2), text.data() + text.size(), want).ec,
              std::errc());
    double got = 0;
    // The blanks around the text check that padding is trimmed before the digits are read.
    ASSERT_EQ(parse_field(" " + text + " ", got), Field::value) << text;
    // The bit patterns are compared because EXPECT_EQ treats -0 and +0 as equal. "-000" must keep
    // its sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << text;
  }
  double v = 0;
  ASSERT_EQ(parse_field("-0", v), Field::value);
  EXPECT_TRUE(std::signbit(v));
  // These are a sign in the wrong place, a blank or tab inside the digits, a letter, and a sign
  // with no digits.
  for (const char* bad : {"+-5", "--5", "5-", "1 2", "12\t3x", "+"})
    EXPECT_EQ(parse_field(bad, v), Field::bad) << bad;
}

// leading_number reads a number at the start of the text and sets used to the characters it took,
// leading blanks included: "   .0100SEC," takes 3 blanks plus ".0100", so 8.
TEST(NumberField, LeadingNumberStopsWhereTheNumberEnds) {
  double v = 0;
  std::size_t used = 0;
  ASSERT_TRUE(leading_number("100Hz", v, used));
  EXPECT_EQ(v, 100);
  EXPECT_EQ(used, 3u);
  ASSERT_TRUE(leading_number("   .0100SEC,", v, used));  // "SEC" touches the number
  EXPECT_EQ(v, 0.01);
  EXPECT_EQ(used, 8u);
  ASSERT_TRUE(leading_number("4000(gal)/8000000", v, used));
  EXPECT_EQ(v, 4000);
  // parse_field refuses "1.5E", but here the read stops before the E, with used 3.
  ASSERT_TRUE(leading_number("1.5E", v, used));  // a letter without digits is not an exponent
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(used, 3u);
  // false when the text starts with no number, or is empty.
  EXPECT_FALSE(leading_number("NPTS", v, used));
  EXPECT_FALSE(leading_number("", v, used));
}

// In header text a sign after a number starts the next number (a range), never an exponent:
// only a letter makes one. The fixed-width fields keep the letterless exponent (above).
TEST(NumberField, HeaderTextRangesAreTwoNumbers) {
  // In "23.00-25.00" the read stops after 5 characters, before the '-'. The same "1.234567-100"
  // that parse_field reads as 1.234567e-100 is 1.234567 here. "1.5E-03" has a letter, so it takes
  // all 7 characters.
  const struct {
    const char* text;
    double value;
    std::size_t used;
  } cases[] = {
      {"23.00-25.00 CYC/SEC", 23, 5},
      {".050- .100 AND", 0.05, 4},
      {"  .10-.12", 0.1, 5},
      {"1.234567-100", 1.234567, 8},
      {"-9.5+3", -9.5, 4},
      {"1.5E-03 g", 0.0015, 7},
      {"2.5d2", 250, 5},
  };
  for (const auto& c : cases) {
    double v = 0;
    std::size_t used = 0;
    ASSERT_TRUE(leading_number(c.text, v, used)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

// "(2(1X,I4),G12.5)" expands its group twice, giving -1,4,-1,4 and then 12. values_per_line counts
// only the value fields, so 3. The 1P scale factor and the E3 exponent width add no fields.
TEST(FortranFormat, ParsesTheDeclaredLayouts) {
  const struct {
    const char* text;
    int values;
    std::vector<int> widths;  // negative: skipped columns
  } cases[] = {
      {"(8f10.6)", 8, {10, 10, 10, 10, 10, 10, 10, 10}},
      {"( 10I8 )", 10, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
      {"(1E15.6)", 1, {15}},
      {"(1P5E15.7)", 5, {15, 15, 15, 15, 15}},
      {"(1P,2E12.4E3)", 2, {12, 12}},
      {"(2X,3F9.6)", 3, {-2, 9, 9, 9}},
      {"(2(1X,I4),G12.5)", 3, {-1, 4, -1, 4, 12}},
      {"(d20.12)", 1, {20}},
  };
  for (const auto& c : cases) {
    std::string why;
    // An empty result comes with the reason in why.
    const auto f = FortranFormat::parse(c.text, why);
    ASSERT_TRUE(f.has_value()) << c.text << ": " << why;
    EXPECT_EQ(f->values_per_line(), c.values) << c.text;
    std::vector<int> got;
    for (const auto& x : f->fields()) got.push_back(x.skip ? -x.width : x.width);
    EXPECT_EQ(got, c.widths) << c.text;
  }
}

TEST(FortranFormat, RefusesWhatItCannotRead) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"8F10.6", "format text does not start with '('"},
      {"(8F10.6", "format text does not end with ')'"},
      {"(8A10)", "format edit descriptor is not I, F, E, G, D or X"},
      {"(0F10.5)", "repeat count of zero in the format"},
      {"(F)", "format field without a width"},
      {"(8F10.)", "format field with '.' but no decimals"},
      {"(5X)", "format has no value field"},
      {"(9999(9999F1.0))", "format describes too many fields"},
      {"((((((((((F1.0))))))))))", "format groups nested too deep"},
      {"(8F10.6) x", "text after the format's closing ')'"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(FortranFormat::parse(c.text, why).has_value()) << c.text;
    // The whole message text is compared, so any change to its wording breaks this test.
    EXPECT_EQ(why, c.why) << c.text;
  }
}

TEST(FixedBlock, CutsTouchingFieldsByColumnAndAllowsAShortLastLine) {
  const TextLines t("f.v2",
                    "header\n"
                    "  9.876543 -9.876543-10.123456-11.000001\n"
                    "  -.250000   .125000\n"
                    "stray line after the block\n");
  std::vector<double> v;
  const std::size_t next = read_fixed_block(t, 1, FortranFormat::fixed(4, 10), 6, v);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(v, (std::vector<double>{9.876543, -9.876543, -10.123456, -11.000001, -0.25, 0.125}));

  // The same column cutting with I8 fields splits the touching "-1234567-1234568".
  const TextLines ints("f.v0", "-1234567-1234568    1100   12000\n");
  std::vector<long> iv;
  read_fixed_ints(ints, 0, FortranFormat::fixed(4, 8), 4, iv);
  EXPECT_EQ(iv, (std::vector<long>{-1234567, -1234568, 1100, 12000}));
}

// The messages give the file name, then the line and columns counted from 1.
TEST(FixedBlock, ReportsTheLineOfAShortOrBadLine) {
  const struct {
    const char* text;
    std::size_t n;
    const char* message;
  } cases[] = {
      {"       1.0       2.0\n       3.0\n       4.0       5.0\n", 6,
       "f:2: expected 2 values, found 1"},
      {"       1.0       2.0\n", 3, "f:1: file ends after 2 of 3 values"},
      {"       1.0       x.0\n", 2, "f:1: not a number in columns 11-20: 'x.0'"},
      {"                 2.0\n", 2, "f:1: blank field before column 11"},
  };
  for (const auto& c : cases) {
    const TextLines t("f", c.text);
    std::vector<double> v;
    try {
      read_fixed_block(t, 0, FortranFormat::fixed(2, 10), c.n, v);
      // This is reached only when the read did not throw.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ImportError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(TextLines, CrLfAndJunkAfterTheLastLine) {
  // The CR before each LF is dropped and the trailing blank of "b " is kept. The line of \x1a
  // bytes ends the text, so "c" after it is dropped as well.
  const TextLines t("f", "a\r\nb \r\n\x1a\x1a\x1a\nc\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "a");
  EXPECT_EQ(t[1], "b ");
  // The length is given so the embedded NULs stay in the string. NUL lines at the end, and the
  // space-only line among them, are dropped, leaving just "a".
  const TextLines nul("f", std::string("a\n\0\0\0\0\n \n\0\n", 12));
  EXPECT_EQ(nul.size(), 1u);
  // A line of NULs amid the data is damage, not padding: refused, naming both lines.
  try {
    const TextLines mid("f", std::string("a\n\0\0\n\nb\n", 7));
    ADD_FAILURE() << "accepted";
  } catch (const ImportError& e) {
    EXPECT_STREQ(e.what(), "f:2: a line of NUL bytes amid the data (more follows on line 4)");
  }
  // The last "b" has no newline and still counts as a line.
  const TextLines blank("f", "a\n\n   \nb");  // blank lines are lines, not junk
  EXPECT_EQ(blank.size(), 4u);
}

}  // namespace
}  // namespace smfreq::import
