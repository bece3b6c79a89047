// Generic delimited columns: comma-, blank- or tab-separated numbers, one row per sample,
// after a number of header lines to skip.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "import/channel.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"
#include "units/units.h"

namespace smfreq::import {

namespace {

// Rounds to 12 significant digits, so that a step found from rounded times is the decimal
// step the file was written with.
double round12(double v) {
  // Prints v with 12 significant digits into the buffer and reads it back, keeping v if that
  // fails; a step computed as 0.0099999999999999985 comes back as 0.01.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
  double out = v;
  std::from_chars(buf, r.ptr, out);
  return out;
}

// The fields of a line: split at commas where the line has one (a comma at its end closes the
// last field), else at blanks and tabs; each field without its blanks.
void column_fields(std::string_view line, std::vector<std::string_view>& fields) {
  // With a comma anywhere on the line every comma splits, so "1,,2" gives three fields with an
  // empty middle one; only an empty last field is dropped, so "1.0, 2.0," gives two.
  if (line.find(',') == std::string_view::npos) return split_blanks(line, fields);
  fields.clear();
  for (std::size_t p = 0;;) {
    const std::size_t c = line.find(',', p);
    fields.push_back(
        trim(line.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p)));
    if (c == std::string_view::npos) break;
    p = c + 1;
  }
  if (!fields.empty() && fields.back().empty()) fields.pop_back();  // a trailing comma
}

bool is_number(std::string_view field) {
  double v = 0;
  return parse_field(field, v) == Field::value;
}

}  // namespace

std::string columns_unit_refusal() {
  // The acceleration units and their spellings, from the table of units.
  std::string spellings;
  // Only units of the acceleration kind are listed, in the table's order, joined by commas with "
  // or " before the last: three units A, B and C read "A, B or C".
  std::vector<const units::Unit*> acc;
  for (const units::Unit& u : units::table())
    if (u.kind == units::Kind::acceleration) acc.push_back(&u);
  for (std::size_t i = 0; i < acc.size(); ++i) {
    if (i > 0) spellings += i + 1 == acc.size() ? " or " : ", ";
    spellings += acc[i]->name;
    std::string aliases(acc[i]->aliases);
    // Blank-separated aliases become comma-separated, the search resuming after the inserted ", ":
    // aliases "x y z" read "(or x, y, z)".
    for (std::size_t b = aliases.find(' '); b != std::string::npos; b = aliases.find(' ', b + 2))
      aliases.replace(b, 1, ", ");
    if (!aliases.empty()) spellings += " (or " + aliases + ")";
  }
  return "plain columns state no unit: give --input-units " + spellings;
}

// Walks the fields as column_fields would cut them, without storing them; any field that is not a
// number makes the line count 0: "1 2 3" and "1,2,3," give 3, "t x y" and an empty line give 0.
std::size_t column_numbers(std::string_view line) {
  // The fields as column_fields splits them, one at a time.
  std::size_t count = 0;
  if (line.find(',') == std::string_view::npos) {
    for (std::size_t p = line.find_first_not_of(" \t"); p != std::string_view::npos;) {
      const std::size_t end = std::min(line.find_first_of(" \t", p), line.size());
      if (!is_number(line.substr(p, end - p))) return 0;
      ++count;
      p = line.find_first_not_of(" \t", end);
    }
    return count;
  }
  for (std::size_t p = 0;;) {
    const std::size_t c = line.find(',', p);
    const std::string_view f =
        trim(line.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p));
    if (c == std::string_view::npos && f.empty() && count > 0) return count;  // a trailing comma
    if (!is_number(f)) return 0;
    ++count;
    if (c == std::string_view::npos) return count;
    p = c + 1;
  }
}

std::vector<Channel> parse_columns(const std::string& path, std::string_view text,
                                   const ParseOptions& opt) {
  if (!opt.input_unit_given) throw ImportError(path, 0, columns_unit_refusal());
  const TextLines t(path, text);
  // Column numbers are one-based and, when a time column is among them, it comes first. Without
  // --columns, a missing --dt means time in column 1 and components in columns 2 to 4; a given
  // --dt means components in columns 1 to 3.
  std::vector<int> cols = opt.columns;
  bool has_time = opt.columns_have_time;
  if (cols.empty()) {
    has_time = !opt.dt.has_value();
    cols = has_time ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 2, 3};
  }
  const std::size_t first_comp = has_time ? 1 : 0;
  // Every data line must hold at least as many fields as the highest column asked for.
  int widest = 0;
  for (const int c : cols) widest = std::max(widest, c);

  // Names and orientations follow a component's place in the list, not its column number; a column
  // of 0 or less skips that place, so {1, 0, 3, 4} with time gives only EW and UD.
  static const char* const names[] = {"NS", "EW", "UD"};
  static const char* const orient[] = {"N", "E", "Z"};
  std::vector<Channel> out;
  for (std::size_t k = first_comp; k < cols.size(); ++k) {
    if (cols[k] <= 0) continue;
    Channel c;
    c.path = path;
    c.line = opt.skip_lines + 1;
    c.format = "columns";
    c.quantity = opt.quantity;
    c.name = names[k - first_comp];
    c.orientation = orient[k - first_comp];
    c.scale = opt.input_scale;
    if (opt.input_scale != 1) c.scale_text = shortest(opt.input_scale);
    c.file_unit = opt.input_unit;
    out.push_back(std::move(c));
  }
  if (out.empty()) throw ImportError(path, 0, "no component column");

  std::vector<double> times;
  std::vector<std::string_view> fields;
  int first_data = 0, last_data = 0;
  // The first skip_lines lines are not read, and a negative count reads all; blank lines are
  // passed over anywhere, while any other line that is not numbers is an error.
  for (std::size_t i = static_cast<std::size_t>(std::max(opt.skip_lines, 0)); i < t.size(); ++i) {
    const std::string_view line = t[i];
    if (trim(line).empty()) continue;
    column_fields(line, fields);
    const int ln = static_cast<int>(i + 1);
    if (fields.size() < static_cast<std::size_t>(widest))
      throw ImportError(path, ln,
                        "expected at least " + std::to_string(widest) + " values, found " +
                            std::to_string(fields.size()));
    auto number = [&](int col) {
      double v = 0;
      const std::string_view f = fields[static_cast<std::size_t>(col - 1)];
      if (parse_field(f, v) != Field::value)
        throw ImportError(
            path, ln,
            "column " + std::to_string(col) + " is not a number: '" + std::string(f) + "'");
      return v;
    };
    if (has_time) times.push_back(number(cols[0]));
    // o follows the channels in the order they were made, so the k-th used column feeds the k-th
    // channel.
    std::size_t o = 0;
    for (std::size_t k = first_comp; k < cols.size(); ++k)
      if (cols[k] > 0) out[o++].values.push_back(number(cols[k]));
    if (first_data == 0) first_data = ln;
    last_data = ln;
  }
  // Every row fills every channel, so the first channel's count is the row count.
  const std::size_t n = out[0].values.size();
  if (n == 0) throw ImportError(path, static_cast<int>(t.size()), "no data rows");

  double dt = 0;
  if (has_time) {
    if (n < 2)
      throw ImportError(path, first_data, "one row: the time step cannot be found (give --dt)");
    // The step is the span over n-1 intervals, rounded; every time must then lie within 1% of a
    // step of its place: times 0, 0.01, 0.0215, 0.03 give step 0.01, and row 3 is 0.0015 off,
    // above the 0.0001 allowed.
    dt = round12((times[n - 1] - times[0]) / static_cast<double>(n - 1));
    if (!(dt > 0)) throw ImportError(path, first_data, "times do not increase");
    for (std::size_t i = 1; i < n; ++i)
      if (std::fabs(times[i] - times[0] - static_cast<double>(i) * dt) > 0.01 * dt)
        throw ImportError(path, 0,
                          "time step is uneven at row " + std::to_string(i + 1) + " (time " +
                              shortest(times[i]) + ", step " + shortest(dt) + ")");
  } else {
    // With no time column the step is the one --dt gives.
    dt = *opt.dt;
  }
  (void)last_data;
  // All channels share the step and the first data line.
  for (auto& c : out) {
    c.dt = dt;
    c.data_line = first_data;
  }
  return out;
}

}  // namespace smfreq::import
