/*
 * Parses Fortran-style format text into a flat list of fields, each a width and a skip flag, and
 * reads fixed-width numbers from lines by that list. Parser strips blanks and upper-cases the
 * text, then descends recursively: a list is items joined by commas, and an item is a repeated
 * group, a skip or a numeric edit descriptor. Groups are expanded in place, so the list holds only
 * fields. read_fixed_block lays the fields over each line from its first column and throws
 * ImportError naming the line and columns on bad input. Caps on field count, width and nesting
 * bound the memory that format text can demand.
 */
#include "import/text/fortran_format.h"

#include <algorithm>
#include <cmath>

#include "import/error.h"
#include "import/text/number_field.h"

namespace smfreq::import {

namespace {

// Caps the expanded list, so 100(100(100F8.0)) fails instead of growing to a million fields.
constexpr int max_fields = 4096;
constexpr int max_width = 200;
constexpr int max_depth = 8;

class Parser {
 public:
  // "( 8 f10.3 )" becomes "(8F10.3)".
  explicit Parser(std::string_view t) {
    for (const char c : t)
      if (c != ' ' && c != '\t') s_ += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }

  bool run(std::vector<FormatField>& out, std::string& why) {
    if (!eat('(')) return fail(why, "format text does not start with '('");
    if (!list(out, 0, why)) return false;
    if (!eat(')')) return fail(why, "format text does not end with ')'");
    if (p_ != s_.size()) return fail(why, "text after the format's closing ')'");
    return true;
  }

 private:
  // Keeps only the first reason, which is the innermost failure as calls return.
  bool fail(std::string& why, const char* w) {
    if (why.empty()) why = w;
    return false;
  }
  bool eat(char c) {
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool digits(int& v) {
    const std::size_t a = p_;
    int n = 0;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
      // Stops adding digits once n reaches 100000, so n stays below a million and int cannot
      // overflow.
      if (n < 100000) n = n * 10 + (s_[p_] - '0');
      ++p_;
    }
    if (p_ == a) return false;
    v = n;
    return true;
  }

  bool list(std::vector<FormatField>& out, int depth, std::string& why) {
    if (depth > max_depth) return fail(why, "format groups nested too deep");
    do {
      if (!item(out, depth, why)) return false;
    } while (eat(','));
    return true;
  }

  // A count before P is a scale factor and adds no field; "1PE15.6" recurses to read E15.6 with a
  // repeat of 1.
  bool item(std::vector<FormatField>& out, int depth, std::string& why) {
    int r = 1;
    const bool has_r = digits(r);
    if (has_r && r == 0) return fail(why, "repeat count of zero in the format");
    // A scale prefix such as 1P may stand alone or run into the next edit descriptor.
    if (has_r && eat('P')) {
      if (p_ < s_.size() && s_[p_] != ',' && s_[p_] != ')') return item(out, depth, why);
      return true;
    }
    if (eat('(')) {
      std::vector<FormatField> group;
      if (!list(group, depth + 1, why)) return false;
      if (!eat(')')) return fail(why, "format group without its ')'");
      // The group is checked against the cap before each copy: "2(I5,2X)" appends I5, X, I5, X.
      for (int k = 0; k < r; ++k) {
        if (out.size() + group.size() > static_cast<std::size_t>(max_fields))
          return fail(why, "format describes too many fields");
        out.insert(out.end(), group.begin(), group.end());
      }
      return true;
    }
    if (p_ >= s_.size()) return fail(why, "format text ends early");
    const char c = s_[p_++];
    if (c == 'X') {
      // The count is the width of one skip field: "5X" skips five columns, and a bare X skips one.
      out.push_back({true, r});
      return true;
    }
    if (c != 'I' && c != 'F' && c != 'E' && c != 'G' && c != 'D')
      return fail(why, "format edit descriptor is not I, F, E, G, D or X");
    int w = 0;
    if (!digits(w) || w == 0 || w > max_width) return fail(why, "format field without a width");
    int d = 0;
    // Decimal and exponent digits are consumed and leave the width unchanged.
    if (eat('.') && !digits(d)) return fail(why, "format field with '.' but no decimals");
    if (eat('E') && !digits(d)) return fail(why, "format exponent width missing");
    if (out.size() + static_cast<std::size_t>(r) > static_cast<std::size_t>(max_fields))
      return fail(why, "format describes too many fields");
    for (int k = 0; k < r; ++k) out.push_back({false, w});
    return true;
  }

  std::string s_;
  std::size_t p_ = 0;
};

}  // namespace

// A format made only of skips has no value field and fails.
std::optional<FortranFormat> FortranFormat::parse(std::string_view text, std::string& why) {
  FortranFormat f;
  Parser p(text);
  if (!p.run(f.fields_, why)) return std::nullopt;
  for (const auto& x : f.fields_)
    if (!x.skip) ++f.values_;
  if (f.values_ == 0) {
    why = "format has no value field";
    return std::nullopt;
  }
  return f;
}

FortranFormat FortranFormat::fixed(int per_line, int width) {
  FortranFormat f;
  f.fields_.assign(static_cast<std::size_t>(per_line), FormatField{false, width});
  f.values_ = per_line;
  return f;
}

// Reads n values from line first onward and returns the index of the line after them. Each line
// must give min(values_per_line, values still needed), so only the last line may be short.
std::size_t read_fixed_block(const TextLines& lines, std::size_t first, const FortranFormat& fmt,
                             std::size_t n, std::vector<double>& out) {
  const std::size_t per = static_cast<std::size_t>(fmt.values_per_line());
  std::size_t got = 0;
  std::size_t li = first;
  // No more values than the remaining lines can hold, whatever the header claims.
  out.reserve(out.size() + std::min(n, (lines.size() > first ? lines.size() - first : 0) * per));
  while (got < n) {
    if (li >= lines.size())
      throw ImportError(
          lines.path(), static_cast<int>(lines.size()),
          "file ends after " + std::to_string(got) + " of " + std::to_string(n) + " values");
    const std::string_view line = lines[li];
    const std::size_t want = std::min(per, n - got);
    std::size_t found = 0, col = 0;
    bool ended = false;  // a blank field was met: the line's values have ended
    for (const FormatField& f : fmt.fields()) {
      if (found == want) break;
      const std::size_t w = static_cast<std::size_t>(f.width);
      // Columns past the line's end read as empty, and therefore as blank.
      const std::string_view cut = col < line.size() ? line.substr(col, w) : std::string_view();
      col += w;
      if (f.skip) continue;
      double v = 0;
      switch (parse_field(cut, v)) {
        case Field::blank:
          ended = true;
          break;
        case Field::bad:
          // Error lines are 1-based, hence li + 1.
          throw ImportError(lines.path(), static_cast<int>(li + 1),
                            "not a number in columns " + std::to_string(col - w + 1) + "-" +
                                std::to_string(col) + ": '" + std::string(trim(cut)) + "'");
        case Field::value:
          if (ended)
            throw ImportError(lines.path(), static_cast<int>(li + 1),
                              "blank field before column " + std::to_string(col - w + 1));
          out.push_back(v);
          ++found;
          break;
      }
    }
    if (found < want)
      throw ImportError(
          lines.path(), static_cast<int>(li + 1),
          "expected " + std::to_string(want) + " values, found " + std::to_string(found));
    got += found;
    ++li;
  }
  return li;
}

// Values of magnitude 2e9 or more become -999, and others are truncated toward zero. out is
// cleared first, whereas read_fixed_block appends.
std::size_t read_fixed_ints(const TextLines& lines, std::size_t first, const FortranFormat& fmt,
                            std::size_t n, std::vector<long>& out) {
  std::vector<double> v;
  const std::size_t next = read_fixed_block(lines, first, fmt, n, v);
  out.clear();
  for (const double d : v) out.push_back(std::fabs(d) < 2e9 ? static_cast<long>(d) : -999);
  return next;
}

}  // namespace smfreq::import
