// COSMOS v1.20 files: one or more channel records, each a text header, integer and real
// headers and a data block, all read with the Fortran format texts the intro lines declare.
#include <cctype>
#include <cmath>
#include <functional>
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

// Gal in one g, used by the g, milli-g, counts and volts scales below.
constexpr double g_gal = units::standard_gravity_gal;

// Returns the first non-blank line at or after i, or t.size() when none is left.
std::size_t skip_blank(const TextLines& t, std::size_t i) {
  while (i < t.size() && trim(t[i]).empty()) ++i;
  return i;
}

// The format text after "Format" on an intro line: from the first '(' to its matching ')'.
FortranFormat intro_format(const TextLines& t, std::size_t i) {
  // An intro line ending "Format=(8I10)" yields "(8I10)", and depth counting keeps inner
  // parentheses inside the text; the error names the reason FortranFormat::parse gave, or the
  // missing ')'.
  const std::string_view s = t[i];
  const std::size_t f = find_nocase(s, "Format");
  const std::size_t open = f == std::string_view::npos ? f : s.find('(', f);
  if (open == std::string_view::npos)
    throw ImportError(t.path(), static_cast<int>(i + 1), "missing format text (Format=(...))");
  int depth = 0;
  std::size_t close = open;
  for (; close < s.size(); ++close) {
    if (s[close] == '(') ++depth;
    if (s[close] == ')' && --depth == 0) break;
  }
  std::string why;
  auto fmt =
      close < s.size() ? FortranFormat::parse(s.substr(open, close - open + 1), why) : std::nullopt;
  if (!fmt)
    throw ImportError(
        t.path(), static_cast<int>(i + 1),
        "format text not understood: " + (why.empty() ? std::string("no closing ')'") : why));
  return *fmt;
}

// The count is the number the line starts with; it must be a whole number from 0 to limit, so "100
// Integer-header values follow" gives 100.
std::size_t intro_count(const TextLines& t, std::size_t i, const char* what, double limit) {
  double n = 0;
  std::size_t used = 0;
  if (!leading_number(t[i], n, used) || n < 0 || n != std::floor(n) || n > limit)
    throw ImportError(t.path(), static_cast<int>(i + 1),
                      std::string("expected the ") + what + " line ('<count> ...')");
  return static_cast<std::size_t>(n);
}

// The SEED channel code in the comments ("|<SCNL>STA.CHA.NET.LOC", "RcrdId: NET.STA.CHA.LOC")
// or on the end line ("End-of-data for ChanHNZ").
std::string seed_channel(const TextLines& t, std::size_t first, std::size_t count,
                         std::string_view end_line) {
  // Comment lines are tried in turn. After "<SCNL>" the station comes first, so one dot is skipped
  // ("ABC.HNZ.XX.00" gives "HNZ"); after "RcrdId:" the network comes first, so two are
  // ("XX.ABC.HNZ.00" gives "HNZ"). Only a three-character code is taken; otherwise the next line
  // is tried.
  for (std::size_t j = first; j < first + count; ++j) {
    const std::string_view s = t[j];
    std::size_t k = find_nocase(s, "<SCNL>");
    int part = 1;
    if (k != std::string_view::npos) {
      k += 6;
    } else if ((k = find_nocase(s, "RcrdId:")) != std::string_view::npos) {
      k += 7;
      part = 2;
    } else {
      continue;
    }
    const auto words = split_blanks(s.substr(k));
    if (words.empty()) continue;
    std::string_view w = words[0];
    for (int p = 0; p < part; ++p) {
      const std::size_t dot = w.find('.');
      if (dot == std::string_view::npos) {
        w = {};
        break;
      }
      w = w.substr(dot + 1);
    }
    w = w.substr(0, w.find('.'));
    if (w.size() == 3) return std::string(w);
  }
  // The end line is tried last: "End-of-data for ChanHNZ" gives "HNZ", while a word that is not
  // three characters long or starts with a digit gives no code.
  const std::size_t ch = find_nocase(end_line, "Chan");
  if (ch != std::string_view::npos) {
    const auto words = split_blanks(end_line.substr(ch + 4));
    if (!words.empty() && words[0].size() == 3 && !(words[0][0] >= '0' && words[0][0] <= '9'))
      return std::string(words[0]);
  }
  return {};
}

// The magnitude type written before '=' in the hypocentre line ("... Mw=5.1", "ML=6.5"), and
// where its '=' stands.
struct MagnitudeText {
  std::string type;
  std::size_t equals = 0;
};
std::optional<MagnitudeText> magnitude_text(std::string_view line) {
  // Each '=' is tried with the letters just before it, and the first word of two or three letters
  // starting with M wins: in "H= 10km Mw=5.1", "H" is too short and "Mw" is taken.
  for (std::size_t eq = line.find('='); eq != std::string_view::npos; eq = line.find('=', eq + 1)) {
    std::size_t b = eq;
    while (b > 0 && std::isalpha(static_cast<unsigned char>(line[b - 1]))) --b;
    const std::string_view word = line.substr(b, eq - b);
    if (word.size() >= 2 && word.size() <= 3 && (word[0] == 'M' || word[0] == 'm'))
      return MagnitudeText{std::string(word), eq};
  }
  return std::nullopt;
}

// The event, the station and the sensor as the text lines and the real header state them.
void read_site_and_event(const TextLines& t, std::size_t first,
                         const std::function<std::optional<double>(int)>& rval, Channel& c) {
  // Line 5: "Statn No: 02-099001 Code:XX-Z001 ..." holds the network before the code.
  if (const std::string_view net = trim(t.cols(first + 4, 26, 27));
      find_nocase(t.cols(first + 4, 21, 25), "Code:") == 0 && !net.empty())
    c.station.network = std::string(net);
  // rval gives nothing for a missing-value flag, so absent reals leave these fields unset.
  c.station.latitude = rval(1);
  c.station.longitude = rval(2);
  c.station.elevation_m = rval(3);
  // Line 2: "Record of NAME of <date>"; line 3 the hypocentre; line 4 "Origin: <time> UTC".
  std::string_view l2 = trim(t[first + 1]);
  // The name is the text between "Record of " and the next " of "; without a second " of " it is
  // the whole rest of the line.
  if (starts_with_nocase(l2, "Record of ")) {
    l2 = trim(l2.substr(10));
    const std::size_t of = find_nocase(l2, " of ");
    if (const std::string_view name = trim(l2.substr(0, of)); !name.empty())
      c.event.name = std::string(name);
  }
  c.event.latitude = rval(10);
  c.event.longitude = rval(11);
  c.event.depth_km = rval(12);
  // Reals 13-16: Mw, Ms, ML and another magnitude; the first one given is taken.
  static const char* const magnitude_types[] = {"Mw", "Ms", "ML", "M"};
  // The loop stops once a magnitude is set, so Mw wins over Ms, and Ms over ML.
  for (int k = 0; k < 4 && !c.event.magnitude; ++k)
    if ((c.event.magnitude = rval(13 + k))) c.event.magnitude_type = magnitude_types[k];
  // Line 3, "Hypocenter: 35.123 -118.456 H= 10km Mw=5.1", where the real header leaves them unset.
  const std::string_view l3 = t[first + 2];
  auto number_after = [&](std::size_t at) -> std::optional<double> {
    double v = 0;
    std::size_t used = 0;
    if (at == std::string_view::npos || !leading_number(l3.substr(at), v, used) ||
        !std::isfinite(v))
      return std::nullopt;
    return v;
  };
  // The hypocentre text fills latitude and longitude only when the real header gives neither, and
  // only with |lat| ≤ 90 and |lon| ≤ 360; depth comes from the first "H=" only when Real #12 is
  // unset.
  if (const std::size_t h = find_nocase(l3, "Hypocenter:"); h != std::string_view::npos) {
    double lat = 0, lon = 0;
    std::size_t used = 0, used2 = 0;
    const std::string_view rest = l3.substr(h + 11);
    if (!c.event.latitude && !c.event.longitude && leading_number(rest, lat, used) &&
        leading_number(rest.substr(used), lon, used2) && std::fabs(lat) <= 90 &&
        std::fabs(lon) <= 360) {
      c.event.latitude = lat;
      c.event.longitude = lon;
    }
    if (const std::size_t d = find_nocase(l3, "H=");
        !c.event.depth_km && d != std::string_view::npos)
      c.event.depth_km = number_after(d + 2);
  }
  // The magnitude type is kept as the text writes it, such as "Mw" or "ML".
  if (const auto m = magnitude_text(l3); m && !c.event.magnitude) {
    c.event.magnitude = number_after(m->equals + 1);
    if (c.event.magnitude) c.event.magnitude_type = m->type;
  }
  const std::string_view l4 = t[first + 3];
  if (const std::size_t o = find_nocase(l4, "Origin:");
      o != std::string_view::npos && find_nocase(l4, "UTC") != std::string_view::npos)
    if (const auto ct = parse_civil(trim(l4.substr(o + 7))))
      c.event.origin_time_utc = iso_time(*ct);
  // Line 7: "Recorder: ... Sensor: <model and serial>".
  const std::string_view l7 = t[first + 6];
  if (const std::size_t s = find_nocase(l7, "Sensor:"); s != std::string_view::npos)
    if (const std::string_view inst = trim(l7.substr(s + 7)); !inst.empty())
      c.sensor.instrument = std::string(inst);
}

std::string orientation_code(long code) {
  if (code >= 1 && code <= 360) return shortest(static_cast<double>(code));
  switch (code) {
    case 400:
    case 402:
      return "Z";
    case 401:
      return "Down";
    case 500:
      return "Radial";
    case 501:
      return "Transverse";
    case 600:
      return "Longitudinal";
    case 601:
      return "Tangential";
    case 700:
      return "H1";
    case 701:
      return "H2";
    default:
      return "?";
  }
}

}  // namespace

// A text is taken as COSMOS when its first line holds "(Format v".
bool looks_like_cosmos(std::string_view text) {
  return find_nocase(head_lines(text)[0], "(Format v") != std::string_view::npos;
}

std::vector<Channel> parse_cosmos(const std::string& path, std::string_view text,
                                  const ParseOptions& opt) {
  const TextLines t(path, text);
  std::vector<Channel> out;
  std::size_t records = 0;
  // Records follow one another, each beginning at the first non-blank line after the previous one;
  // a wholly blank file is an error.
  std::size_t i = skip_blank(t, 0);
  if (i >= t.size()) throw ImportError(path, 1, "empty file");
  while (i < t.size()) {
    const std::size_t first = i;
    const std::string_view l1 = t[i];
    const std::size_t fv = find_nocase(l1, "(Format v");
    const std::size_t with = find_nocase(l1, "with");
    double nn = 0;
    std::size_t used = 0;
    // "... (Format v01.20 with 13 text lines)" gives 13 text lines; fewer are refused, since the
    // code below reads text lines up to the 13th, the one with the flags.
    if (fv == std::string_view::npos || with == std::string_view::npos ||
        !leading_number(l1.substr(with + 4), nn, used) || nn < 13 || nn > 1000 ||
        nn != std::floor(nn))
      throw ImportError(path, static_cast<int>(i + 1),
                        "expected a record's first line '... (Format v01.20 with NN text lines)'");
    const std::size_t ntext = static_cast<std::size_t>(nn);
    // The text header and at least the integer intro line after it must be in the file.
    if (t.size() < i + ntext + 1)
      throw ImportError(path, static_cast<int>(t.size()), "file ends in the text header");
    // The type word is the text before "(Format v", at most 25 characters, such as "Corrected
    // acceleration".
    const std::string type = std::string(trim(l1.substr(0, std::min<std::size_t>(25, fv))));

    // Missing-value flags after column 64 of line 13: "-999, -999.00", also written
    // together ("-999-999.0").
    double iflag = -999, rflag = -999;
    {
      // Read from column 65 on: two numbers give the integer and real flags, one gives both, and
      // none leaves -999 for both.
      std::string_view fl = t.cols(i + 12, 65, std::string_view::npos);
      double v[2] = {0, 0};
      std::size_t n = 0;
      while (n < 2) {
        while (!fl.empty() && (fl[0] == ',' || fl[0] == ' ' || fl[0] == '\t')) fl.remove_prefix(1);
        std::size_t took = 0;
        if (fl.empty() || !leading_number(fl, v[n], took)) break;
        fl.remove_prefix(took);
        ++n;
      }
      if (n >= 1) iflag = v[0];
      rflag = n >= 2 ? v[1] : iflag;
    }

    // k walks the sections in order: integer intro and values, real intro and values, comment
    // count and comments, then data intro and data; each block read returns the line after its
    // block.
    std::size_t k = i + ntext;
    const std::size_t nint = intro_count(t, k, "Integer-header", 10000);
    // At least 100 values are required in each header, since ival and rval below index up to Int
    // #54 and Real #64 directly.
    if (nint < 100)
      throw ImportError(path, static_cast<int>(k + 1), "fewer than 100 integer-header values");
    std::vector<long> ints;
    k = read_fixed_ints(t, k + 1, intro_format(t, k), nint, ints);
    const std::size_t nreal = intro_count(t, k, "Real-header", 10000);
    if (nreal < 100)
      throw ImportError(path, static_cast<int>(k + 1), "fewer than 100 real-header values");
    std::vector<double> reals;
    k = read_fixed_block(t, k + 1, intro_format(t, k), nreal, reals);
    const std::size_t ncom = intro_count(t, k, "Comment", 100000);
    const std::size_t com_first = k + 1;
    // The comments are passed over here and searched later for a SEED channel code.
    k += 1 + ncom;
    if (k >= t.size())
      throw ImportError(path, static_cast<int>(t.size()), "file ends in the comments");
    const std::size_t data_intro = k;
    const std::size_t n = intro_count(t, k, "data", 1e8);
    std::vector<double> values;
    k = read_fixed_block(t, k + 1, intro_format(t, data_intro), n, values);
    // The end line is optional; take it when it is there.
    std::string_view end_line;
    // Blank lines before the end line are passed over; a line that is neither "End-of-data" nor
    // "/&" is left as the next record's first line.
    const std::size_t e = skip_blank(t, k);
    if (e < t.size() &&
        (starts_with_nocase(trim(t[e]), "End-of-data") || starts_with_nocase(trim(t[e]), "/&"))) {
      end_line = t[e];
      k = e + 1;
    }
    // i moves on before the skips below, so a skipped record is still passed over and counted.
    i = skip_blank(t, k);
    ++records;

    // The file's integer flag reads as -999, so the tests below need to know only -999.
    auto ival = [&](int num) {
      const long v = ints[static_cast<std::size_t>(num - 1)];
      return v == static_cast<long>(iflag) ? -999L : v;
    };
    // Either the file's real flag or -999 means no value.
    auto rval = [&](int num) -> std::optional<double> {
      const double v = reals[static_cast<std::size_t>(num - 1)];
      if (v == rflag || v == -999) return std::nullopt;
      return v;
    };

    // Select by Int #2 (physical parameter), else by the type word on line 1.
    long param = ival(2);
    // An Int #2 outside 1 to 3 falls back to the type word.
    if (param < 1 || param > 3) {
      if (find_nocase(type, "acceleration") != std::string_view::npos)
        param = 1;
      else if (find_nocase(type, "Velocity") != std::string_view::npos)
        param = 2;
      else if (find_nocase(type, "Displacement") != std::string_view::npos)
        param = 3;
    }
    // Response spectra are skipped, and so is a record whose parameter (1 to 3) is not the asked
    // quantity's value plus one.
    if (ival(1) == 3 || find_nocase(type, "Response") != std::string_view::npos) continue;
    if (param != static_cast<long>(opt.quantity) + 1) continue;

    Channel c;
    c.path = path;
    c.line = static_cast<int>(first + 1);
    c.format = "cosmos";
    c.quantity = opt.quantity;
    // The one-based line after the data intro.
    c.data_line = static_cast<int>(data_intro + 2);
    const long stage = ival(1);
    // Stage 0 or 1, or a type word starting with "Raw" or "Uncorrected", marks an uncorrected
    // record.
    c.uncorrected = stage == 0 || stage == 1 || find_nocase(type, "Raw") == 0 ||
                    find_nocase(type, "Uncorrected") == 0;

    // Station: code in columns 29-34 of line 5 (else the station number, cols 14-19), name from 41.
    std::string_view code = trim(t.cols(first + 4, 29, 34));
    if (code.empty()) code = trim(t.cols(first + 4, 14, 19));
    c.station_code = std::string(code);
    c.station_line = static_cast<int>(first + 5);
    // A station code is required: the code columns, else the station-number columns.
    if (c.station_code.empty())
      throw ImportError(path, c.station_line, "missing header field: station code");
    const std::string_view sname = trim(t.cols(first + 4, 41, std::string_view::npos));
    if (!sname.empty()) c.station_name = std::string(sname);
    read_site_and_event(t, first, rval, c);

    // dt from Real #62 in milliseconds.
    const auto dt_ms = rval(62);
    if (!dt_ms || !(*dt_ms > 0))
      throw ImportError(path, static_cast<int>(first + 1),
                        "missing header field: sampling interval (Real #62)");
    c.dt = *dt_ms / 1000;

    // Units (Int #3).
    const long unit = ival(3);
    // scale, divided by scale_div, turns a file value into gal, cm/s or cm; codes 4, 10, 5 and 6
    // keep the channel's default scale.
    switch (unit) {
      case 2:
        c.scale = g_gal, c.scale_text = "980.665", c.file_unit = "g";
        break;
      case 4:
      case 10:
        c.file_unit = "gal";
        break;
      case 11:
        c.scale = g_gal / 1000, c.scale_text = "0.980665", c.file_unit = "milli-g";
        break;
      case 7:
        c.scale = 2.54, c.scale_text = "2.54", c.file_unit = "in/s2";
        break;
      case 5:
        c.file_unit = "cm/s";
        break;
      case 6:
        c.file_unit = "cm";
        break;
      case 50:
      case 51: {
        // Counts are multiplied by LSB × 1e-6, divided by sensitivity × gain (Real #47, or 1 when
        // unset) and multiplied by 980.665; volts skip the LSB. LSB 2.5, sensitivity 1.25 and gain
        // 1 give 2.5e-6 × 980.665 / 1.25, about 0.00196 per count.
        const auto lsb = rval(22), sens = rval(42);
        const double gain = rval(47).value_or(1);
        if ((unit == 50 && !lsb) || !sens || *sens == 0 || gain == 0)
          throw ImportError(path, static_cast<int>(first + 1),
                            unit == 50
                                ? "counts need the LSB (Real #22) and the sensitivity (Real #42)"
                                : "volts need the sensitivity (Real #42)");
        const double per = unit == 50 ? *lsb * 1e-6 : 1.0;
        c.scale = per * g_gal;
        c.scale_div = *sens * gain;
        c.scale_text = unit == 50 ? shortest(*lsb) + "e-6/(" + shortest(*sens) + "*" +
                                        shortest(gain) + ")*980.665"
                                  : "1/(" + shortest(*sens) + "*" + shortest(gain) + ")*980.665";
        c.file_unit = unit == 50 ? "counts" : "volts";
        break;
      }
      default:
        throw ImportError(path, static_cast<int>(data_intro + 1),
                          "unknown units code " + std::to_string(unit) + " (Int #3)");
    }
    // Velocity needs code 5, displacement code 6, and acceleration any other code the switch
    // accepted.
    if ((opt.quantity == Quantity::velocity && unit != 5) ||
        (opt.quantity == Quantity::displacement && unit != 6) ||
        (opt.quantity == Quantity::acceleration && (unit == 5 || unit == 6)))
      throw ImportError(
          path, static_cast<int>(data_intro + 1),
          "units code " + std::to_string(unit) + " does not fit " + quantity_name(opt.quantity));

    // Start: Int #40, #42-#45 and Real #30, else text line 8. Real #30 keeps the fraction the
    // text line rounds to milliseconds, so a start off the millisecond grid keeps its
    // microseconds.
    const auto secs = rval(30);
    // Ints #40, #42 and #43 must be positive, #44 and #45 may be 0, and Real #30 must be present.
    // A start that falls on a whole millisecond is written by iso_time; otherwise, as with seconds
    // 12.3456, iso_from_us keeps the microseconds.
    if (ival(40) > 0 && ival(42) > 0 && ival(43) > 0 && ival(44) >= 0 && ival(45) >= 0 && secs) {
      const CivilTime header{static_cast<int>(ival(40)), static_cast<int>(ival(42)),
                             static_cast<int>(ival(43)), static_cast<int>(ival(44)),
                             static_cast<int>(ival(45)), *secs};
      if (const auto us = us_from_civil(header))
        c.start_time = *us % 1000 == 0 ? iso_time(header) : iso_from_us(*us);
    }
    if (!c.start_time) {
      const std::string_view l8 = t[first + 7];
      const std::size_t st = find_nocase(l8, "time:");
      if (st != std::string_view::npos)
        if (const auto ct = parse_civil(l8.substr(st + 5))) c.start_time = iso_time(*ct);
    }

    // Orientation: Int #54, then text line 9, then the SEED code.
    const std::string seed = seed_channel(t, com_first, ncom, end_line);
    c.orientation = orientation_code(ival(54));
    // An azimuth marks a horizontal channel with dip 0; 400 and 402 are vertical with dip -90, and
    // 401 has dip 90.
    if (const long o = ival(54); o >= 1 && o <= 360) {
      c.azimuth_deg = static_cast<double>(o);
      c.dip_deg = 0;
    } else if (o == 400 || o == 402 || o == 401) {
      c.dip_deg = o == 401 ? 90 : -90;  // degrees down from horizontal
    }
    std::string_view label;
    {
      const std::string_view l9 = t[first + 8];
      const std::size_t colon = l9.find(':');
      if (colon != std::string_view::npos) {
        label = trim(l9.substr(colon + 1));
        const std::size_t paren = label.find('(');
        label = trim(label.substr(0, paren));
      }
    }
    // Only a "?" orientation falls back, first to the label, then to the SEED code.
    if (c.orientation == "?") c.orientation = orientation_from_label(label);
    if (c.orientation == "?" && !seed.empty()) c.orientation = orientation_from_label(seed);
    // The name prefers the SEED code, such as "HNZ", then a known orientation, then the label.
    c.name = clean_name(!seed.empty()          ? std::string_view(seed)
                        : c.orientation != "?" ? std::string_view(c.orientation)
                                               : label);

    // The header peak (Real #64) in the data unit; raw counts keep their offset, so not for V0.
    if (const auto pk = rval(64); pk && unit != 50 && unit != 51)
      c.header_peak = std::fabs(*pk) * c.scale / c.scale_div;
    // Filter corners of processed records: Real #54 (high-pass) and #57 (low-pass).
    if (const auto hp = rval(54), lp = rval(57); !c.uncorrected && (hp || lp))
      c.agency_filter = std::string("{\"highpass_hz\": ") + (hp ? shortest(*hp) : "null") +
                        ", \"lowpass_hz\": " + (lp ? shortest(*lp) : "null") + "}";
    c.values = std::move(values);
    out.push_back(std::move(c));
  }
  // records counts every record read, skipped ones included, so the message tells how many records
  // the file held of other kinds.
  if (out.empty())
    throw ImportError(
        path, 1, std::to_string(records) + " record(s), none of " + quantity_name(opt.quantity));
  return out;
}

}  // namespace smfreq::import
