// PEER NGA .AT2 (and .VT2, .DT2): four header lines, then NPTS values five to a line.
#include <cmath>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"
#include "units/units.h"

namespace smfreq::import {

namespace {

constexpr std::size_t header_lines = 4;
// Every data line holds five values except the last, which holds what remains of NPTS.
constexpr std::size_t per_line = 5;

// The number right after `key` (blanks allowed between), stopping at the first character
// that cannot belong to it: "SEC" may touch the number.
bool number_after(std::string_view line, std::string_view key, double& v) {
  // Returns false when the key is absent or no number follows it; on "NPTS=  4000, DT= .0050 SEC"
  // with key "DT=" the number read is .0050, without the blank and "SEC".
  const std::size_t k = find_nocase(line, key);
  std::size_t used = 0;
  return k != std::string_view::npos && leading_number(line.substr(k + key.size()), v, used);
}

}  // namespace

// UNITS OF on line 3, NPTS and DT together on one of the first four lines.
bool looks_like_at2(std::string_view text) {
  const TextLines t = head_lines(text);
  // Detection asks for "UNITS OF" on the third line itself and for NPTS and DT together on one of
  // the first four lines; a file with NPTS and DT on different lines is not recognised.
  if (find_nocase(t[2], "UNITS OF") == std::string_view::npos) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (find_nocase(t[i], "NPTS") != std::string_view::npos &&
        find_nocase(t[i], "DT") != std::string_view::npos)
      return true;
  return false;
}

std::vector<Channel> parse_at2(const std::string& path, std::string_view text,
                               const ParseOptions& opt) {
  const TextLines t(path, text);
  // With too few lines the error points at the file's last line.
  if (t.size() < header_lines)
    throw ImportError(path, static_cast<int>(t.size()),
                      "file ends in the header (4 lines expected)");

  Channel c;
  c.path = path;
  c.line = 2;
  c.format = "at2";

  // Line 2: event, date, station, component; the component follows the last comma.
  const std::string_view desc = t[1];
  // The description is split at commas from the end: "QUAKE, 01/02/1990, STN A, 090" gives label
  // "090", station "STN A" (the field before the last comma, or all the text before it when there
  // is one comma), group "event QUAKE" and event name "QUAKE".
  const std::size_t comma = desc.rfind(',');
  if (comma == std::string_view::npos)
    throw ImportError(path, 2, "no component after a comma in the record description");
  const std::string_view label = trim(desc.substr(comma + 1));
  if (label.empty()) throw ImportError(path, 2, "empty component label after the last comma");
  c.name = clean_name(label);
  c.orientation = orientation_from_label(label);
  const std::string_view before = desc.substr(0, comma);
  const std::size_t comma2 = before.rfind(',');
  const std::string_view station =
      trim(comma2 == std::string_view::npos ? before : before.substr(comma2 + 1));
  c.station_code = std::string(station);
  c.station_line = 2;
  // There is at least one comma here; the event name is set only when there are two or more, since
  // with one comma the first field is the station, while the group takes the first field either
  // way.
  const std::size_t first_comma = desc.find(',');
  c.group = "event " + std::string(trim(desc.substr(0, first_comma)));
  // The event's name is the first field; its date (no time of day) stays in the group text.
  if (first_comma != std::string_view::npos && first_comma != comma)
    if (const std::string_view name = trim(desc.substr(0, first_comma)); !name.empty())
      c.event.name = std::string(name);

  // Line 3: quantity and unit.
  const std::string_view q = t[2];
  const std::size_t of = find_nocase(q, "UNITS OF");
  if (of == std::string_view::npos) throw ImportError(path, 3, "missing header field: UNITS OF");
  Quantity holds;
  if (find_nocase(q, "ACCEL") != std::string_view::npos)
    holds = Quantity::acceleration;
  else if (find_nocase(q, "VELOC") != std::string_view::npos)
    holds = Quantity::velocity;
  else if (find_nocase(q, "DISPL") != std::string_view::npos)
    holds = Quantity::displacement;
  else
    throw ImportError(path, 3, "quantity is not acceleration, velocity or displacement");
  // A file holds one quantity, so a file of another quantity than the one asked for is refused,
  // not skipped.
  if (holds != opt.quantity)
    throw ImportError(path, 3,
                      std::string("file holds ") + quantity_name(holds) + ", not " +
                          quantity_name(opt.quantity) + " (see --quantity)");
  c.quantity = holds;
  // The unit is the first word after "UNITS OF" (8 characters), upper-cased: "UNITS OF G" gives
  // scale 980.665 and file unit "g", and the cm/s² spellings give scale 1.
  const auto unit_words = split_blanks(q.substr(of + 8));
  const std::string unit = unit_words.empty() ? std::string() : to_upper(unit_words[0]);
  if (holds == Quantity::acceleration && unit == "G")
    c.scale = units::standard_gravity_gal, c.scale_text = "980.665";
  else if (holds == Quantity::acceleration &&
           (unit == "GAL" || unit == "CM/S2" || unit == "CM/SEC2" || unit == "CM/S/S" ||
            unit == "CM/SEC/SEC"))
    c.scale = 1;
  else if (holds == Quantity::velocity && (unit == "CM/S" || unit == "CM/SEC"))
    c.scale = 1;
  else if (holds == Quantity::displacement && unit == "CM")
    c.scale = 1;
  else
    throw ImportError(
        path, 3, "unknown unit '" + std::string(unit_words.empty() ? "" : unit_words[0]) + "'");
  // Only reached for a known unit, so anything that is not G, CM or a velocity is one of the gal
  // spellings.
  c.file_unit = unit == "G"                   ? "g"
                : to_upper(unit) == "CM"      ? "cm"
                : holds == Quantity::velocity ? "cm/s"
                                              : "gal";

  // NPTS and DT: "NPTS= n, DT= d SEC" or "n d NPTS, DT"; normally line 4.
  long npts = -1;
  double dt = 0;
  // npts stays -1 unless a header line holds both words; only the first such line is read and any
  // later one is ignored.
  for (std::size_t i = 0; i < header_lines; ++i) {
    const std::string_view l = t[i];
    if (find_nocase(l, "NPTS") == std::string_view::npos ||
        find_nocase(l, "DT") == std::string_view::npos)
      continue;
    double n = 0;
    // Two layouts: keyed, as in "NPTS= 4000, DT= .0100 SEC", or numbers first, as in "4000 .0100
    // NPTS, DT", where DT is read from where the count ended.
    if (find_nocase(l, "NPTS=") != std::string_view::npos) {
      if (!number_after(l, "NPTS=", n) || !number_after(l, "DT=", dt))
        throw ImportError(path, static_cast<int>(i + 1), "cannot read NPTS= and DT=");
    } else {
      std::size_t used = 0, used2 = 0;
      if (!leading_number(l, n, used) || !leading_number(l.substr(used), dt, used2))
        throw ImportError(path, static_cast<int>(i + 1),
                          "cannot read the numbers before 'NPTS, DT'");
    }
    // The count must be a whole number from 1 to 1e9, so the cast to long keeps its value; the
    // negated test on dt also rejects NaN.
    if (n < 1 || n != std::floor(n) || n > 1e9)
      throw ImportError(path, static_cast<int>(i + 1), "NPTS is not a positive whole number");
    if (!(dt > 0)) throw ImportError(path, static_cast<int>(i + 1), "DT must be positive");
    npts = static_cast<long>(n);
    break;
  }
  if (npts < 0) throw ImportError(path, 4, "missing header field: NPTS and DT");
  c.dt = dt;

  // Data: five values to a line; read NPTS and stop.
  c.data_line = header_lines + 1;
  const std::size_t n = static_cast<std::size_t>(npts);
  // The reservation is capped by what the lines can hold: NPTS 1e9 in a ten-line file reserves 50
  // values, not a billion.
  c.values.reserve(std::min(n, t.size() * per_line));
  std::size_t i = header_lines;
  c.values_per_line = per_line;
  while (c.values.size() < n) {
    if (i >= t.size()) {
      const std::string counts = "file ends after " + std::to_string(c.values.size()) + " of " +
                                 std::to_string(n) + " values (NPTS)";
      // A short file is kept only with --allow-short and at least one value read; with none the
      // error stands, without the hint.
      if (!opt.allow_short || c.values.empty())
        throw ImportError(path, static_cast<int>(t.size()),
                          counts + (c.values.empty() ? "" : " (--allow-short keeps them)"));
      c.notes.push_back(path + ": " + counts + "; kept with --allow-short");
      break;
    }
    const auto tokens = split_blanks(t[i]);
    // Each line must hold exactly five values, except the last, which holds the rest: NPTS 12
    // reads lines of 5, 5 and 2.
    const std::size_t want = std::min(per_line, n - c.values.size());
    if (tokens.size() != want)
      throw ImportError(
          path, static_cast<int>(i + 1),
          "expected " + std::to_string(want) + " values, found " + std::to_string(tokens.size()));
    for (const auto tok : tokens) {
      double v = 0;
      // Any token parse_field does not report as a value ends the import with the line and the
      // token.
      if (parse_field(tok, v) != Field::value)
        throw ImportError(path, static_cast<int>(i + 1),
                          "not a number: '" + std::string(tok) + "'");
      c.values.push_back(v);
    }
    ++i;
  }
  // Values after the NPTS-th: the header and the data disagree.
  std::size_t extra = 0, first_extra = 0;
  // Every token on the lines after the NPTS-th value is counted, blank lines adding none, and the
  // error points at the first line holding any: NPTS 10 in a file of 12 values gives "NPTS is 10,
  // but the file holds 12 values".
  for (std::size_t j = i; j < t.size(); ++j) {
    const std::size_t k = split_blanks(t[j]).size();
    if (k > 0 && extra == 0) first_extra = j + 1;
    extra += k;
  }
  if (extra > 0)
    throw ImportError(path, static_cast<int>(first_extra),
                      "NPTS is " + std::to_string(n) + ", but the file holds " +
                          std::to_string(n + extra) + " values");
  std::vector<Channel> out;  // moved in: a list of one would copy its samples
  out.push_back(std::move(c));
  return out;
}

}  // namespace smfreq::import
