// Whether a file is laid out as a record: after the title and the units line, every data line
// holds a row's 43 values. The record reader reads a row list-directed, across line ends, so a
// file of four columns would be read out of step without a word; smfreq-run looks at the lines
// themselves and refuses such a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::cli {

// A row's values: the time and 42 more.
inline constexpr int record_row_values = 43;

// The first data line that holds fewer values than a row.
struct ShortLine {
  std::int64_t line = 0;  // 1-based line number in the file
  int values = 0;         // the values found on it
  // The file as plain columns: the numbers on its first line of numbers only (0 when none was
  // among the lines fed), and the last line of text before that line (0 for none), up to which
  // the importer's --skip-lines must pass.
  int column_values = 0;
  std::int64_t header_lines = 0;
};

// Fed the file's bytes in blocks of any size, in order; finish() gives the verdict. Lines are
// counted the way the reader counts records: the title takes the lines in which its four values
// stand (one for a title of four or more words), the next line is skipped, and each following
// line that is not blank must hold 43 values (a null value between commas counts, a comma at the
// end only separates, a repeat count r* counts r values, and a slash ends a row early, as the
// reader takes it). Past a short line, the lines are looked at only until the first line of
// numbers only, which tells how the file reads as plain columns.
class RecordShape {
 public:
  // `lines_only`: the data lines are counted and not looked into (no short line is found).
  explicit RecordShape(bool lines_only = false) : lines_only_(lines_only) {}
  void feed(std::string_view bytes);
  std::optional<ShortLine> finish();
  // The short line found among the whole lines fed so far, if any.
  const std::optional<ShortLine>& found() const { return short_; }
  // The data lines that are not blank among the lines fed so far: every row the reader takes
  // starts on one of them, so the record has at most this many samples.
  std::int64_t data_lines() const { return data_lines_; }

 private:
  void line_done(std::string_view line);
  void count_line(std::string_view line);
  // Whether the lines fed need looking at: until a short line and the first line of numbers.
  bool looking() const { return !short_ || column_values_ == 0; }
  std::string carry_;  // a line cut by the end of a block
  std::int64_t line_ = 0;
  enum class Part { title, skip, data } part_ = Part::title;
  int title_values_ = 0;
  char title_quote_ = 0;  // a quoted title value that runs on into the next line
  std::optional<ShortLine> short_;
  bool lines_only_;
  std::int64_t data_lines_ = 0;
  // With lines_only, the data lines are counted from the blocks themselves: what the start of
  // the line being read has shown (blanks and tabs only, then a carriage return, or text).
  void count_lines(std::string_view bytes);
  enum class LineStart { blank, cr, text } line_start_ = LineStart::blank;
  int column_values_ = 0;          // the numbers on the first line of numbers only; 0: none yet
  std::int64_t header_lines_ = 0;  // the last line of text before it
};

// The data lines of the record file `path` (RecordShape::data_lines after the whole file), or
// no value when it cannot be read.
std::optional<std::int64_t> record_data_lines(const std::string& path);

// The one line refusing `path` for `s`, with the command that would read such a file as plain
// columns (its header lines skipped; the unit and any sampling interval left for the user).
std::string short_line_message(const std::string& path, const ShortLine& s);

}  // namespace smfreq::cli
