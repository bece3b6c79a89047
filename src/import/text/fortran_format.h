// The Fortran edit descriptors that strong-motion files declare for their fixed-width blocks,
// for example (8F10.5), (6E13.5), (10I8), (1P5E15.7), (2X,8F9.6) or (3(2X,F8.3)): repeat
// counts, I/F/E/G/D fields of a given width, nX skips, scale prefixes (ignored) and nested
// groups. Reading ignores the decimals: every value in these files carries its own point.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/text/text_lines.h"

namespace smfreq::import {

struct FormatField {
  bool skip = false;  // nX: columns passed over
  int width = 0;
};

class FortranFormat {
 public:
  // Parses a format text such as "(8f10.6)" (blanks anywhere, any case). No value and a
  // reason in `why` when the text is not one this reader handles.
  static std::optional<FortranFormat> parse(std::string_view text, std::string& why);
  // `per_line` fields of `width` columns each.
  static FortranFormat fixed(int per_line, int width);

  const std::vector<FormatField>& fields() const { return fields_; }
  int values_per_line() const { return values_; }

 private:
  std::vector<FormatField> fields_;
  int values_ = 0;
};

// Reads `n` values of a block that starts at line `first` (0-based) and returns the index of
// the line after the block. Each line holds values_per_line() values, cut by columns; the last
// line may be short. A line with too few values, a field that is not a number or a text that
// ends early is reported with the file and line.
std::size_t read_fixed_block(const TextLines& lines, std::size_t first, const FortranFormat& fmt,
                             std::size_t n, std::vector<double>& out);

// The same for a header block read into integers (counts, codes, flags).
std::size_t read_fixed_ints(const TextLines& lines, std::size_t first, const FortranFormat& fmt,
                            std::size_t n, std::vector<long>& out);

}  // namespace smfreq::import
