// NIED K-NET and KiK-net ASCII: 17 header lines whose values start in column 19, then raw
// counts, eight to a line.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "import/channel.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

// The values of a line of up to eight plain counts (an optional sign and up to 15 digits each,
// exact as doubles), appended to `values`; returns how many. 0, with nothing appended, for a line
// of more values or of any other token, which the general reading takes.
std::size_t plain_counts(std::string_view line, std::vector<double>& values) {
  double v[8];
  std::size_t n = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) break;
    if (n == 8) return 0;
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const digits = p;
    std::int64_t x = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (p - digits == 15) return 0;  // a 16th digit: no longer sure to be exact
      x = x * 10 + (*p - '0');
    }
    if (p == digits || (p < end && *p != ' ' && *p != '\t')) return 0;
    v[n++] = neg ? -static_cast<double>(x) : static_cast<double>(x);
  }
  values.insert(values.end(), v, v + n);
  return n;
}

// The count in the eight columns of a field of the common layout (right-aligned: blanks, an
// optional minus, then one digit or more up to the field's end), or false for any other bytes.
// The bytes are taken as one word: the digits are found, checked and summed side by side, without
// a branch a digit.
bool fixed_count(const char* p, double& v) {
  static_assert(std::endian::native == std::endian::little, "the field is read as a word");
  constexpr std::uint64_t ones = 0x0101010101010101;
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  const std::uint64_t t = w ^ (ones * '0');  // the digits' bytes become 0 to 9
  // The high bit of each byte that is not a digit (t above 9, or with its high bit set).
  const std::uint64_t other = (((t & ones * 0x7F) + ones * 0x76) | t) & ones * 0x80;
  // Those must be the field's first `lead` bytes, and at least one digit must follow them.
  const int lead = static_cast<int>(std::bit_width(other) / 8);
  if (lead == 8) return false;
  bool neg = false;
  std::uint64_t digits = t;
  if (lead > 0) {
    const std::uint64_t head = ~std::uint64_t{0} >> (64 - 8 * lead);
    if (other != (head & ones * 0x80)) return false;
    // Blanks, or blanks and a minus.
    const std::uint64_t blanks = head & ones * ' ';
    const std::uint64_t minus = blanks ^ (std::uint64_t{' ' ^ '-'} << (8 * lead - 8));
    neg = (w & head) == minus;
    if (!neg && (w & head) != blanks) return false;
    digits &= ~head;
  }
  // Leading zeros in the blanks' place; pairs, fours, then eight digits summed in the word's lanes.
  digits = (digits * (10 * 256 + 1) >> 8) & 0x00FF00FF00FF00FF;
  digits = (digits * (100 * 65536 + 1) >> 16) & 0x0000FFFF0000FFFF;
  const auto x = static_cast<double>((digits * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32);
  v = neg ? -x : x;
  return true;
}

// The values of a line of the common layout (counts right-aligned in fields of eight columns,
// each followed by a blank, the last one's being optional, up to eight fields), appended to
// `values`; returns how many. 0, with nothing appended, for a line of any other layout, which
// plain_counts takes.
std::size_t fixed_counts(std::string_view line, std::vector<double>& values) {
  double v[8];
  std::size_t n = 0;
  std::size_t at = 0;
  const std::size_t size = line.size();
  for (; n < 8 && at + 8 <= size; at += 9) {
    if (!fixed_count(line.data() + at, v[n])) return 0;
    if (at + 8 < size && line[at + 8] != ' ' && line[at + 8] != '\t') return 0;
    ++n;
  }
  for (; at < size; ++at)
    if (line[at] != ' ' && line[at] != '\t') return 0;
  values.insert(values.end(), v, v + n);
  return n;
}

constexpr int header_lines = 17;
constexpr int per_line = 8;

std::string_view value_of(const TextLines& t, int line) {
  return trim(t.cols(static_cast<std::size_t>(line - 1), 19, std::string_view::npos));
}

double header_number(const TextLines& t, int line, const char* what) {
  double v = 0;
  std::size_t used = 0;
  if (!leading_number(value_of(t, line), v, used))
    throw ImportError(t.path(), line, std::string("missing header field: ") + what);
  return v;
}

// A number of the header, or nothing when the field is empty, not a number or `unknown`.
std::optional<double> optional_number(const TextLines& t, int line, double unknown = -9999) {
  double v = 0;
  std::size_t used = 0;
  if (!leading_number(value_of(t, line), v, used) || !std::isfinite(v) || v == unknown)
    return std::nullopt;
  return v;
}

// The event (origin time in Japan time, epicentre, depth, JMA magnitude) and the station's place.
void read_event_and_station(const TextLines& t, Channel& c) {
  if (const auto origin = parse_civil(value_of(t, 1)))
    c.event.origin_time_utc = iso_time(*origin, -9 * 3600.0);
  c.event.latitude = optional_number(t, 2);
  c.event.longitude = optional_number(t, 3);
  c.event.depth_km = optional_number(t, 4);
  c.event.magnitude = optional_number(t, 5);
  if (c.event.magnitude) c.event.magnitude_type = "Mj";
  c.station.latitude = optional_number(t, 7);
  c.station.longitude = optional_number(t, 8);
  // A KiK-net borehole file gives the downhole sensor's elevation here, not the station's.
  if (value_of(t, 13) != "1" && value_of(t, 13) != "2" && value_of(t, 13) != "3")
    c.station.elevation_m = optional_number(t, 9);
}

// The offset just past the header's lines (the text's end when it has no more).
std::size_t header_end(std::string_view text) {
  std::size_t at = 0;
  for (int k = 0; k < header_lines && at < text.size(); ++k) {
    const std::size_t nl = text.find('\n', at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return at;
}

// Whether a text is a K-NET or KiK-net file, and which: KiK-net gives the direction (line 13) as
// a number 1 to 6.
bool looks_like_knet_or_kiknet(std::string_view text, bool kiknet) {
  if (text.substr(0, 11) != "Origin Time") return false;
  const std::string_view dir = trim(head_lines(text).cols(12, 19, std::string_view::npos));
  return (dir.size() == 1 && dir[0] >= '1' && dir[0] <= '6') == kiknet;
}

}  // namespace

bool looks_like_knet(std::string_view text) {
  return looks_like_knet_or_kiknet(text, false);
}

bool looks_like_kiknet(std::string_view text) {
  return looks_like_knet_or_kiknet(text, true);
}

std::vector<Channel> parse_knet(const std::string& path, std::string_view text,
                                const ParseOptions& opt) {
  // The header's lines; the data are read after them.
  const std::size_t head = header_end(text);
  const TextLines t(path, text.substr(0, head));
  if (t.size() < static_cast<std::size_t>(header_lines)) {
    // Cut short by an end mark or NUL junk: the whole text says which (a line of NULs with data
    // after it is refused as such).
    const TextLines whole(path, text);
    throw ImportError(path, static_cast<int>(whole.size()),
                      "file ends in the header (17 lines expected)");
  }
  if (!starts_with_nocase(t[0], "Origin Time"))
    throw ImportError(path, 1, "not a K-NET/KiK-net file (no 'Origin Time')");
  if (opt.quantity != Quantity::acceleration)
    throw ImportError(path, 1, "K-NET/KiK-net files hold acceleration only");

  Channel c;
  c.path = path;
  c.line = 1;
  c.station_code = std::string(value_of(t, 6));
  c.station_line = 6;
  if (c.station_code.empty()) throw ImportError(path, 6, "missing header field: Station Code");

  const std::string_view rec = value_of(t, 10);
  const auto when = parse_civil(rec);
  if (!when) throw ImportError(path, 10, "Record Time is not yyyy/mm/dd hh:mm:ss");
  // The record time is Japan time and 15 s after the first sample.
  c.start_time = iso_time(*when, -15.0 - 9 * 3600.0);
  c.start_time_header = std::string(rec);
  c.start_time_zone = "JST (UTC+9)";
  read_event_and_station(t, c);

  const double f = header_number(t, 11, "Sampling Freq(Hz)");
  if (!(f > 0) || f > 1e6) throw ImportError(path, 11, "sampling frequency must be positive");
  c.dt = 1.0 / f;
  if (!std::isfinite(c.dt))
    throw ImportError(
        path, 11, "sampling frequency " + shortest(f) + " Hz gives an interval that is not finite");

  const std::string dir = to_upper(value_of(t, 13));
  bool kik = false;
  if (dir == "N-S")
    c.name = "NS", c.orientation = "N";
  else if (dir == "E-W")
    c.name = "EW", c.orientation = "E";
  else if (dir == "U-D")
    c.name = "UD", c.orientation = "Z";
  else if (dir.size() == 1 && dir[0] >= '1' && dir[0] <= '6') {
    kik = true;
    const int k = dir[0] - '1';
    static const char* const names[] = {"NS", "EW", "UD"};
    static const char* const orient[] = {"N", "E", "Z"};
    c.name = std::string(names[k % 3]) + (k < 3 ? "1" : "2");
    c.orientation = orient[k % 3];
    c.group = k < 3 ? "borehole sensor" : "surface sensor";
  } else {
    throw ImportError(path, 13, "Dir. is not N-S, E-W, U-D or 1 to 6: '" + dir + "'");
  }
  c.format = kik ? "kiknet" : "knet";
  c.station.network = kik ? "KiK-net" : "K-NET";
  c.sensor.kind = "accelerometer";
  if (kik) c.sensor.position = c.group.rfind("borehole", 0) == 0 ? "borehole" : "surface";
  c.group += (c.group.empty() ? "" : ", ") + std::string("record time ") + std::string(rec);

  const std::string_view sf = value_of(t, 14);
  double a = 0, b = 0;
  std::size_t used = 0;
  const std::size_t slash = sf.find('/');
  if (!leading_number(sf, a, used) || slash == std::string_view::npos ||
      !leading_number(sf.substr(slash + 1), b, used) || b == 0)
    throw ImportError(path, 14, "Scale Factor is not A(gal)/B");
  c.scale = a;
  c.scale_div = b;
  c.scale_text = shortest(a) + "/" + shortest(b);
  c.file_unit = "counts";
  c.uncorrected = true;

  double peak = 0;
  if (leading_number(value_of(t, 15), peak, used)) c.header_peak = peak;

  // Data: eight values to a line, the last line one to eight; blank lines may end the file.
  c.data_line = header_lines + 1;
  c.values.reserve((text.size() - head) / 9 + per_line);  // nine columns a count, as is common
  // The common lines (eight counts of the common layout, then the line's end) straight from the
  // text, without a list of its lines.
  std::size_t at = head, lines = header_lines;
  for (;;) {
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    if (nl == nullptr) break;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t before = c.values.size();
    if (fixed_counts(line, c.values) != static_cast<std::size_t>(per_line)) {
      c.values.resize(before);
      break;
    }
    at = end + 1;
    ++lines;
  }
  // The rest line by line: the last line, other layouts, blank lines and junk at the end.
  const TextLines rest(path, text.substr(at), false, lines);
  std::size_t last = rest.size();
  while (last > 0 && trim(rest[last - 1]).empty()) --last;
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < last; ++i) {
    const bool last_line = i + 1 == last;
    const int number = static_cast<int>(lines + i + 1);
    // Eight plain counts in one pass; any other line as below.
    const std::size_t before = c.values.size();
    std::size_t k = fixed_counts(rest[i], c.values);
    if (k == 0) k = plain_counts(rest[i], c.values);
    if (k == static_cast<std::size_t>(per_line) || (last_line && k > 0)) continue;
    c.values.resize(before);
    split_blanks(rest[i], tokens);
    if (tokens.size() > per_line || (!last_line && tokens.size() < per_line) || tokens.empty())
      throw ImportError(path, number, "expected 8 values, found " + std::to_string(tokens.size()));
    for (const auto tok : tokens) {
      double v = 0;
      if (parse_field(tok, v) != Field::value || v != std::floor(v))
        throw ImportError(path, number, "not a whole number: '" + std::string(tok) + "'");
      c.values.push_back(v);
    }
  }
  if (c.values.empty()) throw ImportError(path, header_lines, "no data after the header");
  c.values_per_line = per_line;

  // The files hold exactly duration x frequency samples. A count a second or more away from it
  // means a cut or padded file: refused (a short one kept with --allow-short). Any other count
  // is kept and flagged, naming both numbers.
  double duration = 0;
  if (leading_number(value_of(t, 12), duration, used) && duration > 0) {
    const double expected = std::round(duration * f);
    const double got = static_cast<double>(c.values.size());
    const std::string counts = "Duration Time(s) " + shortest(duration) + " at " + shortest(f) +
                               " Hz means " + shortest(expected) + " samples, but the file holds " +
                               std::to_string(c.values.size());
    if (std::fabs(got - expected) >= f) {
      if (!(opt.allow_short && got < expected))
        throw ImportError(path, 12, counts + (got < expected ? " (--allow-short keeps them)" : ""));
      c.notes.push_back(path + ": " + counts + "; kept with --allow-short");
    }
    if (got != expected)
      c.flags.push_back({got < expected ? "short_file" : "long_file", "",
                         path + ": " + counts +
                             (got < expected ? ": the record may lack its end"
                                             : ": the record holds samples its header does not")});
  }
  std::vector<Channel> out;  // moved in: a list of one would copy its samples
  out.push_back(std::move(c));
  return out;
}

}  // namespace smfreq::import
