// CGS/CSMIP Volume 2 (corrected: acceleration, velocity and displacement per channel) and
// Volume 1 (uncorrected acceleration) files: per channel a text header, a 16I5 integer header,
// an 8F10 real header and fixed-width data blocks, then a "/&" end line.
#include <cctype>
#include <cmath>
#include <optional>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/civil_time.h"
#include "import/text/fortran_format.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"
#include "units/units.h"

namespace smfreq::import {

namespace {

// Standard gravity in gal, used below to turn V1 values and peaks given in g or g/10 into gal; for
// example, 0.25 g becomes 0.25 × g_gal.
constexpr double g_gal = units::standard_gravity_gal;

// The label after "Chan n:" on a text line (up to "from" when it follows), or empty.
std::string_view channel_label(std::string_view line) {
  // The search ignores case. Only the first "Chan" on the line counts, and the label is whatever
  // follows the first colon after it, trimmed. For example, "Chan  1: 360 Deg from ..." gives "360
  // Deg".
  const std::size_t k = find_nocase(line, "Chan");
  if (k == std::string_view::npos) return {};
  const std::size_t colon = line.find(':', k);
  if (colon == std::string_view::npos) return {};
  std::string_view rest = line.substr(colon + 1);
  const std::size_t from = find_nocase(rest, " from");
  if (from != std::string_view::npos) rest = rest.substr(0, from);
  return trim(rest);
}

// Orientation from the label, else from the integer header's code (Int #27).
std::string orientation_of(std::string_view label, long code) {
  // A label that orientation_from_label recognises wins. Its "?" result means the label was not
  // recognised, so the integer code is consulted instead.
  std::string o = orientation_from_label(label);
  if (o != "?") return o;
  // Codes from 1 to 360 are taken as azimuths and written through shortest. Codes 500, 1100 and
  // 1200 map to fixed names. Every other code, including 0 and negative values, stays "?".
  if (code > 0 && code <= 360) return shortest(static_cast<double>(code));
  if (code == 500) return "Z";
  if (code == 1100) return "H1";
  if (code == 1200) return "H2";
  return "?";
}

// "Start time:  2/14/21, 10:03:04.0 UTC" or "TRIGGER TIME: mm/dd/yy, hh:mm:ss.s PST".
std::optional<std::string> start_from_text(std::string_view line) {
  std::size_t k = find_nocase(line, "Start time:");
  // skip is the length of whichever key matched, so rest starts right after its colon.
  std::size_t skip = 11;
  if (k == std::string_view::npos) {
    k = find_nocase(line, "TRIGGER TIME:");
    skip = 13;
  }
  if (k == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(k + skip);
  std::size_t used = 0;
  // parse_civil reports in used how many characters it consumed, so the first word after the time
  // is read as the zone.
  const auto t = parse_civil(rest, &used);
  if (!t) return std::nullopt;
  const auto words = split_blanks(rest.substr(used));
  const std::string zone = words.empty() ? std::string() : to_upper(words[0]);
  // shift is the zone's offset from UTC in seconds, handed to iso_time: 8 hours for PST, 7 for PDT
  // and 0 for UTC or GMT. A missing or unknown zone yields no time at all, which lets the V2
  // parser fall back to the integer header.
  double shift = 0;
  if (zone == "PST")
    shift = 8 * 3600.0;
  else if (zone == "PDT")
    shift = 7 * 3600.0;
  else if (zone != "UTC" && zone != "GMT")
    return std::nullopt;
  return iso_time(*t, shift);
}

// The format text in the last parentheses of a data-start line, when there is one.
std::optional<FortranFormat> format_in(std::string_view line) {
  // Searching from the end takes the last parenthesised group, so an earlier parenthesis on the
  // line does not hide the format. The '(' is searched backwards from the ')' so the two form a
  // pair.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t open = line.rfind('(', close);
  if (open == std::string_view::npos) return std::nullopt;
  std::string why;
  // The error text left in why is dropped. Callers use value_or to fall back to a fixed layout
  // when no format comes back.
  return FortranFormat::parse(line.substr(open, close - open + 1), why);
}

// Positions and numeric headers of one channel, filled by read_headers and read by fill_station
// and both parsers. Fields are indexed from 0, so the header's "Int #27" is ints[26] and "Real
// #61" is reals[60].
struct Header {
  std::size_t first = 0;  // index of the channel's line 1
  std::vector<long> ints;
  std::vector<double> reals;
  std::size_t next = 0;  // index after the real header
};

// text_lines is the length of the text header (25 for V2, 13 for V1) and nreal the count of reals
// (100 or 50). The 16I5 integers are read with a count of 100 directly after the text header, and
// the 8F10 reals follow them.
Header read_headers(const TextLines& t, std::size_t first, std::size_t text_lines,
                    std::size_t nreal) {
  Header h;
  h.first = first;
  // This check covers only the text header; the two numeric blocks are left to read_fixed_ints and
  // read_fixed_block.
  if (t.size() < first + text_lines)
    throw ImportError(
        t.path(), static_cast<int>(t.size()),
        "file ends in the text header (" + std::to_string(text_lines) + " lines expected)");
  std::size_t i = read_fixed_ints(t, first + text_lines, FortranFormat::fixed(16, 5), 100, h.ints);
  // h.next is the index read_fixed_block returns after the reals; the parsers start their search
  // for data lines there.
  h.next = read_fixed_block(t, i, FortranFormat::fixed(8, 10), nreal, h.reals);
  return h;
}

// "35.500N" or "118.250W" (blanks and a comma around it allowed): signed degrees, or nothing.
std::optional<double> degrees_with_hemisphere(std::string_view s, char plus, char minus) {
  // Trailing commas and dots are stripped first, so "35.500N," and "118.250W." both end in their
  // hemisphere letter.
  s = trim(s);
  while (!s.empty() && (s.back() == ',' || s.back() == '.')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  const char hemi = static_cast<char>(std::toupper(static_cast<unsigned char>(s.back())));
  if (hemi != plus && hemi != minus) return std::nullopt;
  double v = 0;
  std::size_t used = 0;
  // The number must fill everything before the letter and must not be negative. Its upper bound is
  // 90 when plus is 'N' and 360 otherwise. For example, "118.250W" with plus 'E' gives -118.25.
  if (!leading_number(s.substr(0, s.size() - 1), v, used) || used != s.size() - 1 ||
      !std::isfinite(v) || v < 0 || v > (plus == 'N' ? 90 : 360))
    return std::nullopt;
  return hemi == plus ? v : -v;
}

// Where the place of a hypocentre line starts: after "Hypocenter:", or after "HYPOCENTER(BRK):"
// with the locating agency in parentheses; npos when the line is no hypocentre line.
std::size_t hypocentre_text(std::string_view line) {
  const std::size_t hyp = find_nocase(line, "Hypocenter");
  if (hyp == std::string_view::npos) return hyp;
  // hyp + 10 steps past the ten letters of "Hypocenter". Blanks may follow, then an optional
  // parenthesised agency such as "(BRK)" with more blanks after it.
  std::size_t k = hyp + 10;
  while (k < line.size() && line[k] == ' ') ++k;
  if (k < line.size() && line[k] == '(') {
    const std::size_t close = line.find(')', k);
    if (close == std::string_view::npos) return std::string_view::npos;
    k = close + 1;
    while (k < line.size() && line[k] == ' ') ++k;
  }
  // Only a colon right after the keyword (and the agency, if any) makes a hypocentre line, so the
  // word used in running text is ignored. The result points just past the colon.
  return k < line.size() && line[k] == ':' ? k + 1 : std::string_view::npos;
}

// The event as the text lines of a channel's header state it: a name ending in EARTHQUAKE (or
// the description line of a V1 file), the hypocentre line ("Hypocenter:  35.12N, 118.46W,
// H=10km.  ML:  5.0", or in old files "HYPOCENTER(BRK): 36.25N,120.28W, H=9KM") and a magnitude
// written ML=, ML:, MW=, Ms: ... anywhere in the header.
void fill_event(Channel& c, const TextLines& t, std::size_t first) {
  // Only the channel's first 14 lines are searched, cut short at the end of the file.
  const std::size_t last = std::min(t.size(), first + 14);
  for (std::size_t j = first; j < last; ++j) {
    const std::string_view line = t[j];
    // The name runs from the line's start through "EARTHQUAKE" (e + 10). It is kept only when
    // longer than the bare word, and the first line that qualifies wins.
    if (const std::size_t e = find_nocase(line, "EARTHQUAKE");
        e != std::string_view::npos && !c.event.name)
      if (const std::string_view name = trim(line.substr(0, e + 10)); name.size() > 10)
        c.event.name = std::string(name);
    if (const std::size_t hyp = hypocentre_text(line); hyp != std::string_view::npos) {
      // The latitude and longitude are parted by blanks, a comma or both.
      std::string place(line.substr(hyp));
      // Commas become blanks so that "36.25N,120.28W" splits into two words, just like "35.12N,
      // 118.46W".
      for (char& ch : place)
        if (ch == ',') ch = ' ';
      const auto words = split_blanks(place);
      if (words.size() >= 2) {
        const auto lat = degrees_with_hemisphere(words[0], 'N', 'S');
        const auto lon = degrees_with_hemisphere(words[1], 'E', 'W');
        // Latitude and longitude are set together or not at all. A later hypocentre line within
        // the window overwrites an earlier one.
        if (lat && lon) c.event.latitude = lat, c.event.longitude = lon;
      }
      // d is counted from hyp, so the number starts at hyp + d + 2; "H=10km" gives a depth of 10.
      if (const std::size_t d = find_nocase(line.substr(hyp), "H="); d != std::string_view::npos) {
        double v = 0;
        std::size_t used = 0;
        if (leading_number(line.substr(hyp + d + 2), v, used) && std::isfinite(v) && v >= 0)
          c.event.depth_km = v;
      }
    }
    // The scan stops at the first accepted magnitude. The condition m + 2 < line.size() leaves
    // room for the two letters and at least one more character.
    for (std::size_t m = 0; !c.event.magnitude && m + 2 < line.size(); ++m) {
      const char a = line[m],
                 b = static_cast<char>(std::toupper(static_cast<unsigned char>(line[m + 1])));
      // The 'M' must not follow a letter, so an "ML" inside a longer word is skipped. The second
      // letter is compared in upper case, so "Ms" and "MS" both match.
      const bool start = m == 0 || !std::isalpha(static_cast<unsigned char>(line[m - 1]));
      if (!start || (a != 'M' && a != 'm') || (b != 'L' && b != 'W' && b != 'S')) continue;
      std::size_t k = m + 2;
      while (k < line.size() && line[k] == ' ') ++k;
      if (k >= line.size() || (line[k] != '=' && line[k] != ':')) continue;
      double v = 0;
      std::size_t used = 0;
      // Blanks may sit between the letters and the '=' or ':'. Values outside -3 to 11 are not
      // accepted and the scan goes on. "Mw=6.1" gives type "Mw", and "Ms: 7" gives type "Ms".
      if (leading_number(line.substr(k + 1), v, used) && std::isfinite(v) && v > -3 && v < 11) {
        c.event.magnitude = v;
        c.event.magnitude_type = std::string(1, 'M') + static_cast<char>(b == 'L'   ? 'L'
                                                                         : b == 'W' ? 'w'
                                                                                    : 's');
      }
    }
  }
  // A V1 file describes the event on its second line ("Sample Quake of Feb 14, 2021").
  if (!c.event.name && first + 1 < t.size() && starts_with_nocase(t[first], "Uncorrected")) {
    // This runs only when no EARTHQUAKE line named the event and the channel's first line starts
    // "Uncorrected". The text before " of " becomes the name; lines starting "Rcrd", or whose " of
    // " sits at position 0, give none.
    const std::string_view l2 = trim(t[first + 1]);
    const std::size_t of = find_nocase(l2, " of ");
    if (of != std::string_view::npos && of > 0 && !starts_with_nocase(l2, "Rcrd"))
      c.event.name = std::string(trim(l2.substr(0, of)));
  }
}

void fill_station(Channel& c, const TextLines& t, const Header& h, std::size_t station_line) {
  // station_line is the text-header line with the station number, counted from the channel's first
  // line (5 for V2, 4 for V1). The station code sits in columns 13 to 17 of that line and the name
  // on the line after it. The stored station_line is 1-based, for error messages.
  std::string_view code = trim(t.cols(h.first + station_line, 13, 17));
  c.station_code = std::string(code);
  c.station_line = static_cast<int>(h.first + station_line + 1);
  if (c.station_code.empty())
    throw ImportError(t.path(), c.station_line, "missing header field: station code");
  const std::string_view name_line = t[h.first + station_line + 1];
  // Int #30 gives the length of the station name. When it is between 1 and 80, the name is that
  // many characters, clipped to the line. Otherwise the name ends at the first run of three
  // blanks, or takes the whole line when there is none.
  const long len = h.ints[29];
  std::string_view name;
  if (len > 0 && len <= 80) {
    name = trim(name_line.substr(
        0, std::min<std::size_t>(static_cast<std::size_t>(len), name_line.size())));
  } else {
    const std::size_t gap = name_line.find("   ");
    name = trim(name_line.substr(0, gap));
  }
  if (!name.empty()) c.station_name = std::string(name);
  // "Station No. 99001   35.500N, 118.250W ...": the place, with its hemispheres.
  c.station.latitude = degrees_with_hemisphere(t.cols(h.first + station_line, 19, 28), 'N', 'S');
  c.station.longitude = degrees_with_hemisphere(t.cols(h.first + station_line, 29, 38), 'E', 'W');
  fill_event(c, t, h.first);
  // "(3 Chns of  3 at Sta)": the channels of the record, every one of which the file holds.
  const std::string_view line = t[h.first + station_line];
  // The count is the text between the last '(' before "Chns of" and the keyword itself; "(3 Chns
  // of  3 at Sta)" gives 3. It must be a whole number from 1 to 999, otherwise file_channels is
  // left unset. The npos checks run before that text is used.
  const std::size_t chns = find_nocase(line, "Chns of");
  const std::size_t open = line.rfind('(', chns);
  double n = 0;
  std::size_t used = 0;
  if (chns != std::string_view::npos && open != std::string_view::npos &&
      leading_number(trim(line.substr(open + 1, chns - open - 1)), n, used) && n >= 1 && n <= 999 &&
      n == std::floor(n))
    c.file_channels = static_cast<int>(n);
}

std::size_t skip_blank(const TextLines& t, std::size_t i) {
  while (i < t.size() && trim(t[i]).empty()) ++i;
  return i;
}

}  // namespace

bool looks_like_csmip_v2(std::string_view text) {
  // Only the trimmed first line is checked, ignoring case.
  return starts_with_nocase(trim(head_lines(text)[0]), "Corrected accelerogram");
}

bool looks_like_csmip_v1(std::string_view text) {
  return starts_with_nocase(trim(head_lines(text)[0]), "Uncorrected Accelerogram Data");
}

std::vector<Channel> parse_csmip_v2(const std::string& path, std::string_view text,
                                    const ParseOptions& opt) {
  // Channels follow one another until the end of the file. Each one is a 25-line text header, 100
  // integers and 100 reals, then data blocks closed by "/&". Only the block matching opt.quantity
  // becomes the channel's values.
  const TextLines t(path, text);
  std::vector<Channel> out;
  std::size_t i = skip_blank(t, 0);
  // A file of only blank lines is rejected rather than giving no channels.
  if (i >= t.size()) throw ImportError(path, 1, "empty file");
  while (i < t.size()) {
    if (!starts_with_nocase(t[i], "Corrected accelerogram"))
      throw ImportError(path, static_cast<int>(i + 1),
                        "expected 'Corrected accelerogram' starting a channel");
    const Header h = read_headers(t, i, 25, 100);
    Channel c;
    c.path = path;
    c.line = static_cast<int>(i + 1);
    c.format = "v2";
    c.quantity = opt.quantity;
    fill_station(c, t, h, 5);
    std::string_view label = channel_label(t[i]);
    if (label.empty()) label = channel_label(t[i + 7]);
    c.orientation = orientation_of(label, h.ints[26]);
    // A label starting with a digit, such as an azimuth, is replaced by the orientation text
    // unless that is "?" or "Z". Otherwise the label itself is cleaned into the name.
    c.name = clean_name(c.orientation != "?" && c.orientation != "Z" && !label.empty() &&
                                label[0] >= '0' && label[0] <= '9'
                            ? std::string_view(c.orientation)
                            : label);
    c.start_time = start_from_text(t[i + 4]);
    if (!c.start_time && h.ints[23] > 0)
      c.start_time = iso_time({static_cast<int>(h.ints[23]), static_cast<int>(h.ints[21]),
                               static_cast<int>(h.ints[22]), static_cast<int>(h.ints[16]),
                               static_cast<int>(h.ints[17]), static_cast<double>(h.ints[18])});

    // Agency filter: text line 15, else Real #62 and #73.
    const std::string_view fl = t[i + 14];
    double a = 0, b = 0;
    std::size_t used = 0;
    const std::size_t pts = find_nocase(fl, "pts at");
    const std::size_t ramps = find_nocase(fl, "RAMPS AT");
    // "pts at a and b" gives the two corners. b is read after the first "and" that follows "pts
    // at". Without it no filter comes from the text, and the real header is tried below.
    if (pts != std::string_view::npos && leading_number(fl.substr(pts + 6), a, used)) {
      const std::size_t and_ = find_nocase(fl.substr(pts), "and");
      if (and_ != std::string_view::npos && leading_number(fl.substr(pts + and_ + 3), b, used))
        c.agency_filter =
            "{\"highpass_hz\": " + shortest(a) + ", \"lowpass_hz\": " + shortest(b) + "}";
    } else if (ramps != std::string_view::npos) {
      std::vector<double> r;
      std::string_view s = fl.substr(ramps + 8);
      double v = 0;
      // Each pass skips to the next digit or dot, reads a number and stores its absolute value.
      // Exactly four numbers (two highpass ramp edges, then two lowpass) are needed; fewer leave
      // the filter unset.
      while (r.size() < 4) {
        std::size_t k = 0;
        while (k < s.size() && !(s[k] >= '0' && s[k] <= '9') && s[k] != '.') ++k;
        if (k >= s.size() || !leading_number(s.substr(k), v, used)) break;
        r.push_back(std::fabs(v));
        s = s.substr(k + used);
      }
      if (r.size() == 4)
        c.agency_filter = "{\"highpass_ramp_hz\": [" + shortest(r[0]) + ", " + shortest(r[1]) +
                          "], \"lowpass_ramp_hz\": [" + shortest(r[2]) + ", " + shortest(r[3]) +
                          "]}";
    }
    // Reals #62 and #73 are used only when the text gave no filter and both are positive.
    if (c.agency_filter.empty() && h.reals[61] > 0 && h.reals[72] > 0)
      c.agency_filter = "{\"highpass_hz\": " + shortest(h.reals[61]) +
                        ", \"lowpass_hz\": " + shortest(h.reals[72]) + "}";

    // Header peak: text lines 18-20, else Real #66, #68, #70.
    const int q = static_cast<int>(opt.quantity);
    const std::string_view pl = t[i + 17 + static_cast<std::size_t>(q)];
    const std::size_t eq = pl.find('=');
    double peak = 0;
    if (eq != std::string_view::npos && leading_number(pl.substr(eq + 1), peak, used))
      c.header_peak = peak;
    else if (h.reals[static_cast<std::size_t>(65 + 2 * q)] != -999)
      c.header_peak = h.reals[static_cast<std::size_t>(65 + 2 * q)];

    // Data blocks, each found by its start line.
    static const char* const words[] = {"accel", "veloc", "displ"};
    // Blocks are read in file order until "/&". Each one is parsed to get past it, but only the
    // block whose word matches q is kept.
    std::size_t k = skip_blank(t, h.next);
    bool found = false;
    double dt_line = 0;
    while (true) {
      if (k >= t.size())
        throw ImportError(path, static_cast<int>(t.size()),
                          "file ends before the channel's '/&' end line");
      const std::string_view s = t[k];
      if (starts_with_nocase(trim(s), "/&")) {
        ++k;
        break;
      }
      double n = 0;
      const std::size_t po = find_nocase(s, "points of");
      // n must be a whole number from 0 to 1e8, and the line must contain "points of", or the file
      // is rejected.
      if (!leading_number(s, n, used) || po == std::string_view::npos || n < 0 ||
          n != std::floor(n) || n > 1e8)
        throw ImportError(path, static_cast<int>(k + 1),
                          "expected a data-start line ('<n> points of accel ...')");
      const std::string_view after = trim(s.substr(po + 9));
      int which = -1;
      for (int w = 0; w < 3; ++w)
        if (starts_with_nocase(after, words[w])) which = w;
      if (which < 0)
        throw ImportError(path, static_cast<int>(k + 1),
                          "data-start line names no accel, veloc or displ block");
      // Without a parenthesised format, the block is read as 8F10.
      const auto fmt = format_in(s).value_or(FortranFormat::fixed(8, 10));
      std::vector<double> v;
      const std::size_t next = read_fixed_block(t, k + 1, fmt, static_cast<std::size_t>(n), v);
      if (which == q) {
        c.values = std::move(v);
        // data_line is the 1-based number of the first value line, which comes right after the
        // data-start line.
        c.data_line = static_cast<int>(k + 2);
        found = true;
        const std::size_t at = find_nocase(s, "spaced at");
        // The interval on the data-start line is only a fallback; a positive Real #61 takes
        // precedence below.
        if (at != std::string_view::npos) leading_number(s.substr(at + 9), dt_line, used);
      }
      k = skip_blank(t, next);
    }
    if (!found)
      throw ImportError(path, c.line, std::string("channel has no ") + words[q] + " block");
    // For example, reals[60] = 0.005 sets dt to 0.005 whatever the data line says.
    c.dt = h.reals[60] > 0 ? h.reals[60] : dt_line;
    if (!(c.dt > 0))
      throw ImportError(path, c.line, "missing header field: sampling interval (Real #61)");
    c.file_unit = q == 0 ? "gal" : q == 1 ? "cm/s" : "cm";
    out.push_back(std::move(c));
    // k already points past "/&", so the next channel starts at the next non-blank line.
    i = skip_blank(t, k);
  }
  return out;
}

std::vector<Channel> parse_csmip_v1(const std::string& path, std::string_view text,
                                    const ParseOptions& opt) {
  const TextLines t(path, text);
  // Asking for velocity or displacement fails at once, before any channel is read.
  if (opt.quantity != Quantity::acceleration)
    throw ImportError(path, 1, "Volume 1 files hold acceleration only");
  std::vector<Channel> out;
  std::size_t i = skip_blank(t, 0);
  if (i >= t.size()) throw ImportError(path, 1, "empty file");
  while (i < t.size()) {
    if (!starts_with_nocase(t[i], "Uncorrected Accelerogram Data"))
      throw ImportError(path, static_cast<int>(i + 1),
                        "expected 'Uncorrected Accelerogram Data' starting a channel");
    // V1 channels have a 13-line text header, 100 integers, 50 reals and a single data block, then
    // "/&".
    const Header h = read_headers(t, i, 13, 50);
    Channel c;
    c.path = path;
    c.line = static_cast<int>(i + 1);
    c.format = "v1";
    c.uncorrected = true;
    fill_station(c, t, h, 4);
    const std::string_view label = channel_label(t[i + 6]);
    c.orientation = orientation_of(label, h.ints[26]);
    c.name = clean_name(!label.empty() && label[0] >= '0' && label[0] <= '9' && c.orientation != "?"
                            ? std::string_view(c.orientation)
                            : label);
    c.start_time = start_from_text(t[i + 3]);

    std::size_t k = skip_blank(t, h.next);
    const std::string_view s = t[k];
    double n = 0;
    std::size_t used = 0;
    // n must be a whole number from 1 to 1e8. The same line then gives the unit: "G/10" is tested
    // before g, so a g/10 line is not taken as g. g/10 and g values are scaled to gal, and cm/sec
    // values keep the default scale.
    if (!leading_number(s, n, used) || find_nocase(s, "points") == std::string_view::npos ||
        n < 1 || n != std::floor(n) || n > 1e8)
      throw ImportError(
          path, static_cast<int>(k + 1),
          "expected a data-start line ('<n> Accelerogram points at ...'); film records of "
          "time/value pairs are not read");
    // Unit of the values.
    if (find_nocase(s, "G/10") != std::string_view::npos)
      c.scale = g_gal / 10, c.scale_text = "98.0665", c.file_unit = "g/10";
    else if (find_nocase(s, "units of g") != std::string_view::npos ||
             find_nocase(s, "UNITS: G") != std::string_view::npos)
      c.scale = g_gal, c.scale_text = "980.665", c.file_unit = "g";
    else if (find_nocase(s, "cm/sec") != std::string_view::npos ||
             find_nocase(s, "cm/s") != std::string_view::npos)
      c.file_unit = "gal";
    else
      throw ImportError(path, static_cast<int>(k + 1),
                        "data-start line states no unit (g, g/10 or cm/sec2)");
    // Sampling: "at r pts/sec" or "SPACED AT dt SEC".
    const std::size_t pps = find_nocase(s, "pts/sec");
    // A rate takes precedence over an interval. "at 50 pts/sec" gives dt = 1/50 = 0.02, provided "
    // at " comes before "pts/sec"; "SPACED AT 0.01 SEC" gives 0.01.
    const std::size_t at = find_nocase(s, "spaced at");
    double r = 0;
    if (pps != std::string_view::npos) {
      const std::size_t a = find_nocase(s, " at ");
      if (a != std::string_view::npos && a < pps && leading_number(s.substr(a + 4), r, used) &&
          r > 0)
        c.dt = 1 / r;
    } else if (at != std::string_view::npos) {
      leading_number(s.substr(at + 9), c.dt, used);
    }
    if (!(c.dt > 0))
      throw ImportError(path, static_cast<int>(k + 1),
                        "missing header field: sampling rate or interval");
    // V1 blocks default to 8F9, whereas V2 blocks default to 8F10.
    const auto fmt = format_in(s).value_or(FortranFormat::fixed(8, 9));
    c.data_line = static_cast<int>(k + 2);
    // k becomes the line after the last value line.
    k = read_fixed_block(t, k + 1, fmt, static_cast<std::size_t>(n), c.values);

    // The uncorrected peak the header states: "Uncor Max = v g".
    for (std::size_t j = i; j < i + 13; ++j) {
      // The first text-header line with "Max", then '=' and a readable number, ends the search. A
      // unit of "G" converts to gal, a unit starting "CM" is kept as given, and any other unit
      // leaves header_peak unset. For example, "Uncor Max = 0.25 g" gives 0.25 × g_gal.
      const std::size_t m = find_nocase(t[j], "Max");
      const std::size_t eq = m == std::string_view::npos ? m : t[j].find('=', m);
      double v = 0;
      if (eq != std::string_view::npos && leading_number(t[j].substr(eq + 1), v, used)) {
        const auto unit = split_blanks(t[j].substr(eq + 1 + used));
        const std::string u = unit.empty() ? std::string() : to_upper(unit[0]);
        if (u == "G")
          c.header_peak = v * g_gal;
        else if (u.rfind("CM", 0) == 0)
          c.header_peak = v;
        break;
      }
    }
    k = skip_blank(t, k);
    // Each V1 channel must end with "/&" after its values, with blank lines allowed in between.
    // The reported line is clipped to the file's length.
    if (k >= t.size() || !starts_with_nocase(trim(t[k]), "/&"))
      throw ImportError(path, static_cast<int>(std::min(k + 1, t.size())),
                        "expected the channel's '/&' end line");
    out.push_back(std::move(c));
    i = skip_blank(t, k + 1);
  }
  return out;
}

}  // namespace smfreq::import
