// Whole records of list-directed and formatted WRITE statements.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/fmtout.h"
#include "textio/listout.h"
#include "textio/render.h"
#include "textio_fixture.h"

namespace smfreq::textio {
namespace {

TEST_F(TextIoTest, ListDirectedRecords) {
  capture();
  write_list(6, {"NT and DT=", 4096, 0.01});
  write_list(6, {-123.456});
  write_list(6, {-5});
  write_list(6, {0.0});
  write_list(6, {0});
  write_list(6, {});
  write_list(6, {" Change +/-? (YES=1)?? :"});
  write_list(6, {"ab", "cd"});  // two text items join with no blank
  write_list(6, {"New nt =", -1});
  EXPECT_EQ(output(),
            " NT and DT= 4096  0.01\n"
            " -123.456\n"
            " -5\n"
            "  0.\n"
            " 0\n"
            "\n"
            "  Change +/-? (YES=1)?? :\n"
            " abcd\n"
            " New nt = -1\n");
}

TEST_F(TextIoTest, ListDirectedRecordWidth) {
  capture();
  // Doubles of 17 characters: the fifth would reach column 80.
  write_list(6, {1.23456789e11, 1.23456789e11, 1.23456789e11, 1.23456789e11, 1.23456789e11,
                 1.23456789e11});
  const std::string item = "  1.23456789E+011";
  EXPECT_EQ(output(), item + item + item + item + "\n" + item + item + "\n");
  capture();
  // Text: current length plus its length reaching 80 ends the record; the text then
  // starts the next record with its blank.
  write_list(6, {std::string_view(std::string(70, 't')), "0123456789"});
  EXPECT_EQ(output(), " " + std::string(70, 't') + "\n 0123456789\n");
  capture();
  write_list(6, {std::string_view(std::string(69, 't')), "012345678"});
  EXPECT_EQ(output(), " " + std::string(69, 't') + "012345678\n");
  capture();
  // Integers: only their digits count against the limit.
  write_list(6, {std::string_view(std::string(74, 'i')), -1234});
  EXPECT_EQ(output(), " " + std::string(74, 'i') + " -1234\n");
  capture();
  write_list(6, {std::string_view(std::string(74, 'i')), 123456});
  EXPECT_EQ(output(), " " + std::string(74, 'i') + "\n 123456\n");
  capture();
  // An item longer than the limit stands alone.
  write_list(6, {"x", std::string_view(std::string(100, 'y'))});
  EXPECT_EQ(output(), " x\n " + std::string(100, 'y') + "\n");
}

TEST_F(TextIoTest, FormattedRecords) {
  const Format input_prompt("(1X,/,'Enter input file of waveform data')");
  const Format output_prompt("(/,1X,'Enter output file name of waveform (csv format file)')");
  const Format spectrum("(F8.4,6(',',E12.4))");
  const Format waveform("(F8.3,4(',',E12.4))");
  const Format quotes("('it''s',2X,F4.1,2X)");
  capture();
  write_formatted(6, input_prompt, {});
  write_formatted(6, output_prompt, {});
  write_formatted(6, waveform, {0.01, 1.234, -0.5, 0.0});
  write_formatted(6, spectrum, {0.09765625, 1.0, 2.0, 3.0});
  write_formatted(6, spectrum, {});
  write_formatted(6, quotes, {1.0});
  write_formatted(6, quotes, {});
  EXPECT_EQ(output(),
            "\nEnter input file of waveform data\n"
            "\n Enter output file name of waveform (csv format file)\n"
            "   0.010,  0.1234E+01, -0.5000E+00,  0.0000E+00,\n"
            "  0.0977,  0.1000E+01,  0.2000E+01,  0.3000E+01,\n"
            "\n"
            "it's   1.0\n"
            "it's\n");
}

// Repeated and nested groups; a format of few edits is written from its groups unrolled, one of
// 5000 passes by following the groups: both stop at the first F or E edit without a value.
TEST_F(TextIoTest, FormattedGroups) {
  const Format nested("(F4.1,2('[',2(F4.1,' '),']'))");
  const Format once("(0('a',F4.1))");  // a count of 0 still passes through the group once
  const Format few("(3(F4.1))");
  const Format many("(5000(F4.1))");
  capture();
  write_formatted(6, nested, {1, 2, 3, 4, 5, 6});
  write_formatted(6, nested, {1, 2, 3});
  write_formatted(6, once, {1, 2});
  write_formatted(6, few, {1, 2, 3, 4});
  write_formatted(6, many, {1, 2, 3});
  write_formatted(6, many, {});
  EXPECT_EQ(output(),
            " 1.0[ 2.0  3.0 ][ 4.0  5.0 ]\n"
            " 1.0[ 2.0  3.0 ][\n"
            "a 1.0\n"
            " 1.0 2.0 3.0\n"
            " 1.0 2.0 3.0\n"
            "\n");
}

// Values of every kind the renderers tell apart, then random ones of the magnitudes of records.
std::vector<double> row_values(std::size_t count) {
  std::vector<double> v = {0.0,
                           -0.0,
                           9.99995,
                           -9.99996,
                           0.99995,
                           999.9996,
                           1e-101,
                           -1.7976931348623157e308,
                           4.9406564584124654e-324,
                           std::numeric_limits<double>::infinity(),
                           std::nan(""),
                           123456789012.0,
                           -0.000015};
  std::mt19937_64 g(25);
  while (v.size() < count) {
    const double m = static_cast<double>(g() >> 11) * 0x1.0p-53 - 0.5;
    v.push_back(std::ldexp(m, static_cast<int>(g() % 40) - 20));
  }
  return v;
}

std::string f_field(double v, int w, int d) {
  char f[max_rendered];
  render_f(v, w, d, f);
  return std::string(f, static_cast<std::size_t>(w));
}

std::string e_field(double v, int w, int d) {
  char f[max_rendered];
  render_e(v, w, d, f);
  return std::string(f, static_cast<std::size_t>(w));
}

// Batches of formatted records write what one write_formatted per record writes and what the
// fields rendered one by one make, over several of the unit's buffers, for formats of short
// literals and fields, with nX and /, and of records too long to be written in place; records of
// 1 to 4 values end at the first edit without a value.
TEST_F(TextIoTest, FormattedBatchAgreesWithSingleWrites) {
  struct Case {
    const char* format;
    std::string (*record)(const double* x, std::size_t given);
  };
  const Case cases[] = {
      {"(F8.3,4(',',E12.4))",
       [](const double* x, std::size_t given) {
         std::string r = f_field(x[0], 8, 3);
         for (std::size_t k = 1; k < 5; ++k) {
           r += ',';
           if (k >= given) break;
           r += e_field(x[k], 12, 4);
         }
         return r + '\n';
       }},
      {"('<',F6.2,2('> ',E10.3),'|')",
       [](const double* x, std::size_t given) {
         std::string r = "<" + f_field(x[0], 6, 2);
         for (std::size_t k = 1; k < 3; ++k) {
           r += "> ";
           if (k >= given) return r + '\n';
           r += e_field(x[k], 10, 3);
         }
         return r + "|\n";
       }},
      {"(2X,F8.4,/,2(E14.6,1X,'|'),1X)",
       [](const double* x, std::size_t given) {
         std::string r = "  " + f_field(x[0], 8, 4) + '\n';
         for (std::size_t k = 1; k < 3 && k < given; ++k) r += e_field(x[k], 14, 6) + " |";
         return r + '\n';
       }},
      {"(20(F400.1))",  // too long a record to be written in place
       [](const double* x, std::size_t given) {
         std::string r;
         for (std::size_t k = 0; k < given; ++k) r += f_field(x[k], 400, 1);
         return r + '\n';
       }},
  };
  const std::vector<double> v = row_values(4 * 3000);
  for (const Case& c : cases) {
    const Format fmt(c.format);
    std::string want;
    for (std::size_t r = 0; r < 3000; ++r) want += c.record(&v[4 * r], 1 + r % 4);
    capture();
    for (std::size_t r = 0; r < 3000; ++r) {
      const double* x = &v[4 * r];
      switch (r % 4) {
        case 0:
          write_formatted(6, fmt, {x[0]});
          break;
        case 1:
          write_formatted(6, fmt, {x[0], x[1]});
          break;
        case 2:
          write_formatted(6, fmt, {x[0], x[1], x[2]});
          break;
        default:
          write_formatted(6, fmt, {x[0], x[1], x[2], x[3]});
      }
    }
    EXPECT_EQ(output(), want) << c.format;
    capture();
    {
      FormattedRecords rows(6, fmt);
      for (std::size_t r = 0; r < 3000; ++r) {
        rows.write(v.data() + 4 * r, v.data() + 4 * r + 1 + r % 4);
      }
    }
    EXPECT_EQ(output(), want) << c.format;
  }
  // No record, no statement: the unit is not even looked at.
  capture();
  const Format unused("(F8.3)");
  { FormattedRecords none(6, unused); }
  EXPECT_EQ(output(), "");
}

// Doubles written as a list: the same records as write_list, the line end before an item that
// would reach column 80 included, over several of the unit's buffers.
TEST_F(TextIoTest, ListDoublesAgreeWithListItems) {
  const std::vector<double> v = row_values(4 * 6000);
  capture();
  for (std::size_t r = 0; r < 6000; ++r) {
    const double* x = &v[4 * r];
    write_list(6, {x[0], x[1], x[2], x[3]});
  }
  write_list(6, {1.23456789e11, -1.23456789e-11, 1.23456789e11, -1.23456789e11, -1.23456789e-300});
  const std::string items = output();
  capture();
  for (std::size_t r = 0; r < 6000; ++r) {
    const double* x = &v[4 * r];
    write_list_doubles(6, {x[0], x[1], x[2], x[3]});
  }
  write_list_doubles(
      6, {1.23456789e11, -1.23456789e-11, 1.23456789e11, -1.23456789e11, -1.23456789e-300});
  EXPECT_EQ(output(), items);
  EXPECT_NE(items.find("  1.23456789E+011 -1.23456789E-011  1.23456789E+011 -1.23456789E+011\n"
                       " -1.23456789E-300\n"),
            std::string::npos);
}

}  // namespace
}  // namespace smfreq::textio
