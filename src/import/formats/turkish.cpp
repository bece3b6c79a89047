// The Turkish national strong-motion ASCII format: ISO-8859-9 text, a header of "KEY : value"
// lines (the record time day/month/year, places as 36.91980N-27.44350E), the column title
// N-S E-W U-D, then three columns in gal.
#include <array>
#include <cmath>
#include <iterator>

#include "import/channel.h"
#include "import/error.h"
#include "import/text/civil_time.h"
#include "import/text/key_value_header.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

// ISO-8859-9 as UTF-8: Latin-1 but for six Turkish letters.
std::string utf8_from_latin5(std::string_view s) {
  // Each byte becomes a code point: the bytes listed below take the code points given, and every
  // other byte keeps its own value as in Latin-1. Each code point is then written as UTF-8.
  std::string out;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    unsigned cp = b;
    switch (b) {
      case 0xD0:
        cp = 0x011E;
        break;
      case 0xDD:
        cp = 0x0130;
        break;
      case 0xDE:
        cp = 0x015E;
        break;
      case 0xF0:
        cp = 0x011F;
        break;
      case 0xFD:
        cp = 0x0131;
        break;
      case 0xFE:
        cp = 0x015F;
        break;
      default:
        break;
    }
    // ASCII bytes pass through unchanged.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// "36.91980N-27.44350E": latitude and longitude, the '-' a separator and the letters the signs.
bool place(std::string_view s, double& lat, double& lon) {
  // Trace of 36.91980N-27.44350E: the latitude takes 8 characters and is followed by N. Dropping
  // those 9 characters and then the '-' leaves 27.44350E, whose number again takes 8 characters.
  s = trim(s);
  std::size_t used = 0;
  if (!leading_number(s, lat, used) || used >= s.size()) return false;
  const char ns = s[used];
  if (ns != 'N' && ns != 'S') return false;
  s.remove_prefix(used + 1);
  if (s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  // used + 1 equal to the trimmed size means the E or W letter is the last character; 27.44350E
  // has size 9 and used 8.
  if (!leading_number(s, lon, used) || used + 1 != trim(s).size()) return false;
  const char ew = s[used];
  if (ew != 'E' && ew != 'W') return false;
  // Magnitudes are range-checked before the letters set the signs, so a number that carries its
  // own minus sign fails here.
  if (lat < 0 || lat > 90 || lon < 0 || lon > 180) return false;
  if (ns == 'S') lat = -lat;
  if (ew == 'W') lon = -lon;
  return true;
}

// "... (GMT)" or "(GMT+03)": the hours east of UTC and the zone's text.
std::optional<double> zone_of(std::string_view v, std::string& zone) {
  // The last pair of parentheses is used, so earlier brackets in the value do not count.
  const std::size_t open = v.rfind('('), close = v.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  const std::string_view z = trim(v.substr(open + 1, close - open - 1));
  if (!(starts_with_nocase(z, "GMT") || starts_with_nocase(z, "UTC"))) return std::nullopt;
  zone = std::string(z);
  // Plain GMT or UTC means offset 0. Otherwise the text after the three letters must be a number
  // of at most 14 hours, so GMT+03 gives 3.
  if (z.size() == 3) return 0.0;
  double h = 0;
  if (parse_field(z.substr(3), h) != Field::value || std::fabs(h) > 14) return std::nullopt;
  return h;
}

}  // namespace

// All three header keys must appear within the first 4096 bytes.
bool looks_like_turkish(std::string_view text) {
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 4096));
  return head.find("EARTHQUAKE DATE") != std::string_view::npos &&
         head.find("RECORD TIME") != std::string_view::npos &&
         head.find("SAMPLING INTERVAL") != std::string_view::npos;
}

std::vector<Channel> parse_turkish(const std::string& path, std::string_view text,
                                   const ParseOptions& opt) {
  const TextLines t(path, text);
  KeyValueHeader h(path, KeyValueHeader::Name::whole, utf8_from_latin5);
  std::size_t line = 0;
  // The header runs up to the column title: a line naming N-S, E-W and U-D without a colon. The
  // colon test keeps header lines such as RAW PGA VALUES, whose values name the same columns, in
  // the header.
  for (; line < t.size(); ++line) {
    const std::string_view l = trim(t[line]);
    if (l.find("N-S") != std::string_view::npos && l.find("E-W") != std::string_view::npos &&
        l.find("U-D") != std::string_view::npos && l.find(':') == std::string_view::npos)
      break;
    // Each header line is added with its 1-based line number, for messages.
    h.add(l, static_cast<int>(line + 1));
  }
  if (line == t.size()) throw ImportError(path, 0, "no column title N-S E-W U-D");
  using Entry = KeyValueHeader::Entry;
  auto number = [&](std::string_view k) { return h.number(k, KeyValueHeader::Number::leading); };
  // Always throws, so code after a call to bad runs only with a valid value; the message quotes at
  // most 40 bytes of the value.
  auto bad = [&](const Entry* e, const char* what) {
    throw ImportError(path, e->line,
                      "'" + utf8_from_latin5(e->value.substr(0, 40)) + "' is not " + what);
  };
  // The file holds acceleration only, so any other requested quantity is refused before the header
  // fields are read.
  if (opt.quantity != Quantity::acceleration)
    throw ImportError(path, 0, "the file holds acceleration only");

  Channel base;
  base.path = path;
  base.format = "turkish";
  base.line = 1;
  const Entry* id = h.get("STATION ID");
  // STATION ID is required; without it nothing is read.
  if (id == nullptr) throw ImportError(path, static_cast<int>(line), "no STATION ID in the header");
  base.station_code = utf8_from_latin5(id->value);
  base.station_line = id->line;
  // PLACE names where the station stands (a building and its town, in Latin-5): the station's
  // name, the only one the file gives. It is not the event's place.
  if (const Entry* p = h.get("PLACE")) base.station_name = utf8_from_latin5(p->value);
  if (const Entry* p = h.get("STATION COORDINATES")) {
    double lat = 0, lon = 0;
    if (!place(p->value, lat, lon)) bad(p, "a place such as 36.91980N-27.44350E");
    base.station.latitude = lat;
    base.station.longitude = lon;
  }
  base.station.elevation_m = number("STATION ALTITUDE (m)");
  if (const Entry* r = h.get("RECORDER TYPE")) base.sensor.instrument = utf8_from_latin5(r->value);
  if (const Entry* e = h.get("EPICENTER COORDINATES")) {
    double lat = 0, lon = 0;
    if (!place(e->value, lat, lon)) bad(e, "a place such as 36.91980N-27.44350E");
    base.event.latitude = lat;
    base.event.longitude = lon;
  }
  base.event.depth_km = number("EARTHQUAKE DEPTH (km)");
  if (const Entry* m = h.get("EARTHQUAKE MAGNITUDE")) {
    double v = 0;
    std::size_t used = 0;
    if (!leading_number(m->value, v, used)) bad(m, "a magnitude");
    base.event.magnitude = v;
    const std::string_view type = trim(std::string_view(m->value).substr(used));
    if (!type.empty()) base.event.magnitude_type = utf8_from_latin5(type);
  }
  if (const Entry* d = h.get("EARTHQUAKE DATE")) {
    std::string zone;
    const auto hours = zone_of(d->value, zone);
    const auto civil = parse_civil(d->value);
    // The date, the zone and a year of at least 1000 must all read. The UTC origin subtracts the
    // zone's hours, so 12:00:00 (GMT+03) gives 09:00:00 UTC.
    if (!hours || !civil || civil->year < 1000) bad(d, "yyyy/mm/dd hh:mm:ss (zone)");
    base.event.origin_time_utc = iso_time(*civil, -*hours * 3600);
  }
  const Entry* rec = h.get("RECORD TIME");
  if (rec != nullptr) {
    // dd/mm/yyyy hh:mm:ss.ffffff (GMT)
    const std::string& v = rec->value;
    std::string zone;
    const auto hours = zone_of(v, zone);
    std::optional<CivilTime> civil;
    // The dd/mm/yyyy prefix is reordered to yyyy/mm/dd and the rest is kept, so 05/03/2021
    // 10:20:30 (GMT) becomes 2021/03/05 10:20:30 (GMT).
    if (v.size() > 10 && v[2] == '/' && v[5] == '/')
      civil =
          parse_civil(v.substr(6, 4) + "/" + v.substr(3, 2) + "/" + v.substr(0, 2) + v.substr(10));
    if (!hours || !civil) bad(rec, "dd/mm/yyyy hh:mm:ss (zone)");
    const auto us = us_from_civil(*civil);
    if (!us) bad(rec, "dd/mm/yyyy hh:mm:ss (zone)");
    // The hours are turned into whole seconds before the shift, so GMT+5.5 subtracts 19800 s.
    base.start_time =
        iso_from_us(*us - static_cast<std::int64_t>(std::llround(*hours * 3600)) * 1000000);
    // Keeps the time as written, without the zone and trailing blanks; zone_of succeeded above, so
    // the '(' exists.
    base.start_time_header = utf8_from_latin5(v.substr(0, v.rfind('(')));
    while (!base.start_time_header->empty() && base.start_time_header->back() == ' ')
      base.start_time_header->pop_back();
    base.start_time_zone = zone;
  }
  const auto dt = number("SAMPLING INTERVAL (sec)");
  // The negated test also rejects a NaN interval.
  if (!dt || !(*dt > 0))
    throw ImportError(path, static_cast<int>(line), "no positive SAMPLING INTERVAL (sec)");
  base.dt = *dt;
  const auto ndata = number("NUMBER OF DATA");
  base.quantity = Quantity::acceleration;
  base.file_unit = "gal";
  // The title sits at index line, so its 1-based number is line + 1 and the first data line is
  // line + 2.
  base.data_line = static_cast<int>(line + 2);

  std::array<Channel, 3> ch;
  const char* names[] = {"N-S", "E-W", "U-D"};
  const char* orient[] = {"N", "E", "Z"};
  for (int k = 0; k < 3; ++k) {
    // Each channel starts as a copy of base, so every header field is set in all three.
    ch[static_cast<std::size_t>(k)] = base;
    ch[static_cast<std::size_t>(k)].name = names[k];
    ch[static_cast<std::size_t>(k)].orientation = orient[k];
    ch[static_cast<std::size_t>(k)].values_per_line = 1;
  }
  // "(N-S) 13.200332 (E-W) 12.163827 (U-D) 9.840572"
  if (const Entry* pga = h.get("RAW PGA VALUES (gal)"))
    for (int k = 0; k < 3; ++k) {
      // The number starts after the 5-character label, such as (E-W), and its absolute value
      // becomes the channel's header peak. If any label is missing, the whole entry fails.
      const std::size_t at = pga->value.find(std::string("(") + names[k] + ")");
      double v = 0;
      std::size_t used = 0;
      if (at == std::string::npos || !leading_number(pga->value.substr(at + 5), v, used))
        bad(pga, "(N-S) a (E-W) b (U-D) c");
      ch[static_cast<std::size_t>(k)].header_peak = std::fabs(v);
    }
  // Data start after the title. Blank lines are skipped, and every other line must hold exactly
  // three numbers, in the order N-S, E-W, U-D.
  for (++line; line < t.size(); ++line) {
    const auto fields = split_blanks(t[line]);
    if (fields.empty()) continue;
    if (fields.size() != 3)
      throw ImportError(path, static_cast<int>(line + 1), "a data line holds N-S, E-W and U-D");
    for (int k = 0; k < 3; ++k) {
      double v = 0;
      if (parse_field(fields[static_cast<std::size_t>(k)], v) != Field::value)
        throw ImportError(path, static_cast<int>(line + 1),
                          "'" +
                              utf8_from_latin5(fields[static_cast<std::size_t>(k)].substr(0, 20)) +
                              "' is not a number");
      ch[static_cast<std::size_t>(k)].values.push_back(v);
    }
  }
  // Each data line adds one value to each of the three channels, so the first channel's count
  // stands for all three.
  if (ch[0].values.empty()) throw ImportError(path, static_cast<int>(t.size()), "no data lines");
  // NUMBER OF DATA must match the line count, unless allow_short is set and the file holds fewer.
  // With 6000 declared, 5990 lines pass only with allow_short, and 6010 lines never pass.
  if (ndata && *ndata != static_cast<double>(ch[0].values.size()) &&
      !(opt.allow_short && static_cast<double>(ch[0].values.size()) < *ndata))
    throw ImportError(path, static_cast<int>(t.size()),
                      "NUMBER OF DATA " + shortest(*ndata) + " but the file holds " +
                          std::to_string(ch[0].values.size()) + " lines");
  // The three channels are moved out in N-S, E-W, U-D order.
  return {std::make_move_iterator(ch.begin()), std::make_move_iterator(ch.end())};
}

}  // namespace smfreq::import
