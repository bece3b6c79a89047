// The check that a file's data lines hold a record's rows: the usual lines are counted 16 bytes at
// a time above the level baseline, and every level must give the verdict of the plain count.
#include "cli/record_shape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/cpu.h"
#include "support/levels.h"
#include "support/runner.h"

namespace smfreq::cli {
namespace {

// `count` values of `width` characters each (digits, the first a minus), joined by `sep`.
std::string row(int count, std::size_t width, std::string_view sep) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += sep;
    out += "-" + std::string(width - 1, static_cast<char>('0' + i % 10));
  }
  return out;
}

// The verdict on a file of a title, a units line and these data lines, fed whole and in pieces
// of `piece` bytes (which cut lines anywhere).
std::optional<ShortLine> verdict(const std::string& data, std::size_t piece) {
  const std::string file = "title of four words\nunits\n" + data;
  RecordShape shape;
  for (std::size_t at = 0; at < file.size(); at += piece)
    shape.feed(std::string_view(file).substr(at, piece));
  return shape.finish();
}

TEST(RecordShape, EveryLevelCountsTheValuesOfALine) {
  const std::string full = row(43, 7, ",");
  struct Case {
    const char* what;
    std::string data;
    int line;    // of the first short line, 0 for none
    int values;  // on it
  };
  const Case cases[] = {
      {"43 values, commas", full + "\n" + full + "\n", 0, 0},
      {"43 values, blanks and tabs", row(43, 5, " \t ") + "\n", 0, 0},
      {"a value on every 16-byte boundary", row(43, 16, " ") + "\n" + row(43, 15, ",") + "\n", 0,
       0},
      {"one blank between values of 8 and 9", row(43, 8, " ") + "\n" + row(43, 9, " ") + "\n", 0,
       0},
      {"42 values", full + "\n" + row(42, 7, ",") + "\n", 4, 42},
      {"four columns", "0.01,1,2,3\n", 3, 4},
      {"a line of exactly 16 bytes", "1 2 3 4 5 6 7 8 \n", 3, 8},
      {"a line of exactly 32 bytes", row(8, 3, " ") + " \n", 3, 8},
      {"a comma at the end of a full row", full + ",\n", 0, 0},
      {"a null value makes up the row", row(42, 7, ",") + ",,\n", 0, 0},
      {"a null value at the start", "," + row(41, 7, ",") + "\n", 3, 42},
      {"two commas in a row, one value short", row(20, 3, ",") + ",," + row(21, 3, ",") + "\n", 3,
       42},
      {"leading blanks and a CR LF end", "   " + row(42, 4, " ") + "\r\n", 3, 42},
      {"a repeat count", "43*0\n", 0, 0},
      {"a repeat count too small", "42*0\n", 3, 42},
      {"a slash ends the row early", "1 2 3 /\n", 0, 0},
      {"a quoted value", "'a b' " + row(41, 2, " ") + "\n", 3, 42},
      {"blank lines are passed over", "\n \t \n" + full + "\n\n", 0, 0},
      {"a short last line without its end", full + "\n" + row(43, 7, " ") + "\n1 2 3", 5, 3},
  };
  for (const Case& c : cases) {
    testing::at_each_level([&](cpu::Level level) {
      for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
        const std::optional<ShortLine> got = verdict(c.data, piece);
        const std::string what =
            c.what + testing::at_level(level) + " in pieces of " + std::to_string(piece);
        if (c.line == 0) {
          EXPECT_FALSE(got.has_value()) << what << ": line " << (got ? got->line : 0);
        } else {
          ASSERT_TRUE(got.has_value()) << what;
          EXPECT_EQ(got->line, c.line) << what;
          EXPECT_EQ(got->values, c.values) << what;
        }
      }
    });
  }
}

// The data lines that bound a record's samples, counted without looking into the lines as the
// full check counts them (up to a short line, where it stops): blank lines (blanks, tabs, a CR at
// the end) are passed over, a line without its end counts, and the title's lines and the units
// line are no data lines. Fed whole, byte by byte and in pieces that cut lines anywhere, and
// from a file.
TEST(RecordShape, CountsTheDataLinesAloneAsTheFullCheckDoes) {
  const std::string full = row(43, 3, ",");
  struct Case {
    std::string what, file;
    std::int64_t lines;
    bool rows = true;  // every data line a whole row: the full check counts them all too
  };
  const Case cases[] = {
      {"three rows", "title of four words\nunits\n" + full + "\n" + full + "\n" + full + "\n", 3},
      {"no rows", "title of four words\nunits\n", 0},
      {"blank lines", "t i t l\nu\n\n \t \n" + full + "\n\n" + full + "\n \r\n\r\n", 2},
      {"CR LF ends", "t i t l\r\nu\r\n" + full + "\r\n" + full + "\r\n", 2},
      {"a CR amid blanks is text", "t i t l\nu\n \r \n\r\r\n", 2, false},
      {"a last line without its end", "t i t l\nu\n" + full + "\n   " + full, 2},
      {"a title over two lines", "'a long\ntitle' b c d\nunits\n" + full + "\n", 1},
      {"a long line", "t i t l\nu\n" + std::string(100000, '7') + "\n" + full, 2, false},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {c.file.size() + 1, std::size_t{1}, std::size_t{7}}) {
      for (const bool lines_only : {true, false}) {
        if (!lines_only && !c.rows) continue;
        RecordShape shape(lines_only);
        for (std::size_t at = 0; at < c.file.size(); at += piece)
          shape.feed(std::string_view(c.file).substr(at, piece));
        shape.finish();
        EXPECT_EQ(shape.data_lines(), c.lines)
            << c.what << " in pieces of " << piece << (lines_only ? ", lines only" : "");
      }
    }
  }
  testing::RunDir d;
  d.write("rec.csv", cases[2].file);
  EXPECT_EQ(record_data_lines(d.file("rec.csv")), std::optional<std::int64_t>{2});
  EXPECT_EQ(record_data_lines(d.file("missing.csv")), std::nullopt);
  EXPECT_EQ(record_data_lines(d.path().string()), std::nullopt);
}

// The file as plain columns: its first line of numbers and the last line of text before it,
// found also past the short line and whatever pieces the bytes come in.
TEST(RecordShape, FirstLineOfNumbersPastTheShortLine) {
  const struct {
    const char* what;
    std::string file;
    int line, values, column_values, header_lines;
  } cases[] = {
      {"a title and a units line", "time a b c\ngal gal gal\n0 1 2 3\n", 3, 4, 4, 2},
      {"header lines past the short line", "# a b c d\n# e\n# f g\n\n# h\n\n0.5,1,-2\n", 3, 3, 3,
       5},
      {"numbers from the first line", "0,1,2,3\n0.01,1,2,3\n0.02,1,2,3\n", 3, 4, 4, 0},
      {"no line of numbers", "# a b c d\nx\ny z\n", 3, 2, 0, 3},
      {"a CR LF header", "t a b c\r\nu\r\n1\t2\t3\r\n", 3, 3, 3, 2},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= c.file.size(); ++piece) {
      RecordShape shape;
      for (std::size_t at = 0; at < c.file.size(); at += piece)
        shape.feed(std::string_view(c.file).substr(at, piece));
      const std::optional<ShortLine> got = shape.finish();
      const std::string what = std::string(c.what) + " in pieces of " + std::to_string(piece);
      ASSERT_TRUE(got.has_value()) << what;
      EXPECT_EQ(got->line, c.line) << what;
      EXPECT_EQ(got->values, c.values) << what;
      EXPECT_EQ(got->column_values, c.column_values) << what;
      EXPECT_EQ(got->header_lines, c.header_lines) << what;
    }
  }
}

}  // namespace
}  // namespace smfreq::cli
