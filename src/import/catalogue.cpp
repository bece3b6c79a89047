/*
 * Reads an earthquake catalogue into events and matches them to a record. The catalogue is either
 * CSV with a header line or JSON holding one event object or a FeatureCollection. read_catalogue
 * reads the file within a size bound, parse_catalogue picks the format from the first non-blank
 * byte, and both parsers turn times into microseconds and pass every event through check_event.
 * events_within keeps the events whose predicted P and S arrivals fall inside the record's span.
 * Among those, dominant_event picks the one whose estimated level at the station exceeds every
 * other by at least one unit.
 */
#include "import/catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "base/json.h"
#include "import/error.h"
#include "import/event.h"
#include "import/importer.h"
#include "import/text/civil_time.h"
#include "measures/distance.h"

namespace smfreq::import {
namespace {

using base::Json;

// Only spaces and tabs are removed; parse_csv takes off a trailing carriage return before any
// field is cut.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A text field quoted in messages: at most 40 bytes, shown escaped.
std::string shown(std::string_view s) {
  // Text longer than 40 bytes is cut to its first 40, followed by three dots.
  return "'" + base::printable(s.substr(0, 40)) + (s.size() > 40 ? "...'" : "'");
}

// The fields of one CSV line: separated by commas, a field in double quotes may hold commas and
// "" for a quote. No value (and *why set) when a quote is left open or text follows a closing
// quote.
std::optional<std::vector<std::string>> csv_fields(std::string_view line, std::string* why) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    std::string field;
    // start keeps the position before any leading blanks, so an unquoted field is cut from there
    // and trimmed afterwards.
    const std::size_t start = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A field is read as quoted only when its first non-blank byte is a quote; a quote later in a
    // field is kept as text.
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote inside quotes stands for one quote, so the field "a""b" gives a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += line[i++];
      }
      if (!closed) {
        *why = "a quoted field is not closed on its line";
        return std::nullopt;
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      // Blanks after the closing quote are allowed; any other byte before the next comma is
      // refused.
      if (i < line.size() && line[i] != ',') {
        *why = "text after the closing quote of field " + std::to_string(out.size() + 1);
        return std::nullopt;
      }
    } else {
      const std::size_t comma = line.find(',', start);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      field = std::string(trimmed(line.substr(start, end - start)));
      i = end;
    }
    out.push_back(std::move(field));
    // A line that ends in a comma goes round once more and yields an empty last field, so a,b, has
    // three fields.
    if (i >= line.size()) return out;
    ++i;  // the comma
  }
}

// A whole field as one finite number (blanks around it allowed); no value for a blank field.
// Throws for anything else.
std::optional<double> number_field(const std::string& path, int line, std::string_view column,
                                   std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  const char* first = t.data();
  // from_chars refuses a leading plus, so one is skipped here; the parse must still consume the
  // whole trimmed text, so 12abc throws, and isfinite refuses inf and nan.
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
    throw ImportError(path, line, std::string(column) + " " + shown(t) + " is not a number");
  return v;
}

// The checks every event of a catalogue passes: what matching needs, within range.
void check_event(const std::string& path, int line, const std::string& where,
                 const CatalogueEvent& e) {
  const EventInfo& i = e.info;
  const std::string at = where.empty() ? "" : where + ": ";
  // One missing field among id, time, latitude, longitude and depth stops the whole catalogue, not
  // just this event.
  for (const auto& [present, name] :
       {std::pair{i.id.has_value(), "id"}, std::pair{i.origin_time_utc.has_value(), "time"},
        std::pair{i.latitude.has_value(), "latitude"},
        std::pair{i.longitude.has_value(), "longitude"},
        std::pair{i.depth_km.has_value(), "depth"}})
    if (!present) throw ImportError(path, line, at + "no " + name + " (every event needs one)");
  if (std::fabs(*i.latitude) > 90)
    throw ImportError(path, line,
                      at + "latitude " + shown(std::to_string(*i.latitude)) + " is not -90 to 90");
  // The bound of 360 accepts longitudes given from 0 to 360 as well as from -180 to 180.
  if (std::fabs(*i.longitude) > 360)
    throw ImportError(path, line,
                      at + "longitude " + shown(std::to_string(*i.longitude)) + " is out of range");
  if (std::fabs(*i.depth_km) > 1000)
    throw ImportError(path, line,
                      at + "depth " + shown(std::to_string(*i.depth_km)) + " km is out of range");
  // Only texts that are present are checked; name and magnitude type may be absent.
  for (const auto* s : {&i.id, &i.name, &i.magnitude_type})
    if (*s && !base::is_utf8(**s)) throw ImportError(path, line, at + "a text is not UTF-8");
}

Catalogue parse_csv(const std::string& path, std::string_view text) {
  Catalogue c{path, {}};
  // Lowercased header names mapped to their field index; it stays empty until the header line has
  // been read.
  std::map<std::string, std::size_t> column;
  std::size_t columns = 0;
  int number = 0;
  std::string why;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped anywhere, including before the header, but still counted, so
    // messages give the file's own line number.
    if (trimmed(line).empty()) continue;
    const auto fields = csv_fields(line, &why);
    if (!fields) throw ImportError(path, number, why);
    if (column.empty()) {
      for (std::size_t k = 0; k < fields->size(); ++k) {
        std::string name = (*fields)[k];
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // A repeated empty name is let through, so several unnamed columns do not clash; the first
        // of them keeps its index.
        if (!column.emplace(name, k).second && !name.empty())
          throw ImportError(path, number, "the column " + shown(name) + " is named twice");
      }
      for (const char* need : {"time", "latitude", "longitude", "depth", "id"})
        if (!column.count(need))
          throw ImportError(path, number,
                            std::string("no column '") + need +
                                "' (a catalogue names time, latitude, longitude, depth and id "
                                "in its first line)");
      columns = fields->size();
      continue;
    }
    // Every data line needs exactly as many fields as the header names, even when its extra
    // columns are never read.
    if (fields->size() != columns)
      throw ImportError(path, number,
                        std::to_string(fields->size()) + " fields where the first line names " +
                            std::to_string(columns) + " columns");
    // A blank field counts as absent, so an empty id or time is refused later by check_event, with
    // its own message.
    auto field = [&](const char* name) -> std::optional<std::string> {
      const auto it = column.find(name);
      if (it == column.end()) return std::nullopt;
      std::string v((*fields)[it->second]);
      if (trimmed(v).empty()) return std::nullopt;
      return std::string(trimmed(v));
    };
    CatalogueEvent e;
    e.info.id = field("id");
    e.info.name = field("place");
    e.info.magnitude_type = field("magtype");
    if (const auto t = field("time")) {
      // The time is parsed to microseconds and written back through iso_from_us, so the stored
      // text follows that function's form, whatever the file wrote.
      const auto us = us_from_iso(*t);
      if (!us) throw ImportError(path, number, "time " + shown(*t) + " is not a UTC time");
      e.origin_us = *us;
      e.info.origin_time_utc = iso_from_us(*us);
    }
    const std::vector<std::string>& f = *fields;
    // The header check ensured these three columns exist, so operator[] finds them and adds no
    // key; mag is indexed only when its column is present.
    e.info.latitude = number_field(path, number, "latitude", f[column["latitude"]]);
    e.info.longitude = number_field(path, number, "longitude", f[column["longitude"]]);
    e.info.depth_km = number_field(path, number, "depth", f[column["depth"]]);
    if (column.count("mag")) e.info.magnitude = number_field(path, number, "mag", f[column["mag"]]);
    check_event(path, number, "", e);
    c.events.push_back(std::move(e));
  }
  // A file that is empty or holds only blank lines never sets the header, and it is refused here.
  if (column.empty()) throw ImportError(path, 0, "empty: no header line");
  return c;
}

Catalogue parse_json_catalogue(const std::string& path, std::string_view text) {
  std::string err;
  const std::optional<Json> doc = base::parse_json(text, &err);
  if (!doc) throw ImportError(path, 0, "not JSON: " + err);
  if (!doc->is_object()) throw ImportError(path, 0, "not a JSON object");
  Catalogue c{path, {}};
  std::vector<const Json*> items;
  std::vector<std::string> where;
  // A document without a type member compares against an empty Json, so it is read as one event
  // object.
  if (doc->value("type", Json()) == "FeatureCollection") {
    const auto f = doc->find("features");
    if (f == doc->end() || !f->is_array())
      throw ImportError(path, 0, "a FeatureCollection needs an array features");
    for (std::size_t k = 0; k < f->size(); ++k) {
      items.push_back(&(*f)[k]);
      where.push_back("features[" + std::to_string(k) + "]");
    }
  } else {
    items.push_back(&*doc);
    where.emplace_back();
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    CatalogueEvent e;
    try {
      e.info = parse_event_object(path, *items[k]);
    } catch (const ImportError& x) {
      // "PATH: reason" becomes "PATH: features[k]: reason".
      const std::string what = x.what();
      // min keeps substr in range when the message is shorter than the path and its separator.
      const std::string reason = what.substr(std::min(what.size(), path.size() + 2));
      throw ImportError(path, 0, where[k].empty() ? reason : where[k] + ": " + reason);
    }
    // The time is parsed again from the event's text to fill origin_us; an event without time is
    // refused by check_event just below.
    if (e.info.origin_time_utc) {
      const auto us = us_from_iso(*e.info.origin_time_utc);
      if (!us) throw ImportError(path, 0, where[k] + ": the time is not a UTC time");
      e.origin_us = *us;
    }
    check_event(path, 0, where[k], e);
    c.events.push_back(std::move(e));
  }
  return c;
}

}  // namespace

Catalogue parse_catalogue(const std::string& path, std::string_view text) {
  // A UTF-8 byte order mark is skipped, so neither the header nor the brace test sees it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t first = 0;
  while (first < text.size() && std::strchr(" \t\r\n", text[first]) != nullptr) ++first;
  // Only a leading brace selects JSON; any other first byte, a bracket included, goes to the CSV
  // parser and fails there.
  if (first < text.size() && text[first] == '{') return parse_json_catalogue(path, text);
  return parse_csv(path, text);
}

Catalogue read_catalogue(const std::string& path) {
  const int fd = open_input(path);  // a regular file, or an ImportError
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::string too_large = "larger than " + std::to_string(max_catalogue_bytes >> 20) +
                                " MiB: give the events of the records' days only";
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw ImportError(path, 0, std::string("cannot read: ") + std::strerror(errno));
  if (static_cast<std::uint64_t>(st.st_size) > max_catalogue_bytes)
    throw ImportError(path, 0, too_large);
  // Its size and one byte more, to see the end; never past the bound, even from a file that
  // grows while it is read.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  // Reading goes at most one byte past the bound. A file of 10 bytes gets an 11-byte buffer; the
  // read of 10 is followed by a read of 0 that stops the loop. A file that grew fills the buffer,
  // which is then doubled, capped at bound plus one, so got above the bound means too large.
  while (got <= max_catalogue_bytes) {
    if (got == text.size()) text.resize(std::min(2 * text.size(), max_catalogue_bytes + 1));
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // An interrupted read is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImportError(path, 0, std::string("cannot read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_catalogue_bytes) throw ImportError(path, 0, too_large);
  text.resize(got);
  return parse_catalogue(path, text);
}

std::optional<Arrivals> predicted_arrivals(const CatalogueEvent& e, double station_lat,
                                           double station_lon) {
  const auto d = measures::distances(*e.info.latitude, *e.info.longitude, *e.info.depth_km,
                                     station_lat, station_lon);
  if (!d || !d->hypocentral_km) return std::nullopt;
  const double r_km = *d->hypocentral_km;
  Arrivals a;
  // The hypocentral distance in km divided by a velocity in km/s gives seconds; times 1e6 and
  // rounded, it gives microseconds after the origin.
  a.p_us = e.origin_us + std::llround(r_km / crust_vp_km_s * 1e6);
  a.s_us = e.origin_us + std::llround(r_km / crust_vs_km_s * 1e6);
  return a;
}

std::vector<std::size_t> events_within(const Catalogue& c, std::int64_t first_us,
                                       std::int64_t last_us, double station_lat,
                                       double station_lon) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < c.events.size(); ++k) {
    const CatalogueEvent& e = c.events[k];
    // No S arrives later than half the Earth's circumference at the S velocity (under two
    // hours): events that much earlier than the record are passed without a distance.
    constexpr std::int64_t two_hours_us = 7'200'000'000;
    // Events after the record's end cannot arrive within it, and this cheap test skips them before
    // any distance is computed.
    if (e.origin_us > last_us || e.origin_us < first_us - two_hours_us) continue;
    const auto a = predicted_arrivals(e, station_lat, station_lon);
    // The whole window from P to S must lie inside the record: P at or after its start and S at or
    // before its end.
    if (a && a->p_us >= first_us && a->s_us <= last_us) out.push_back(k);
  }
  return out;
}

std::optional<std::size_t> dominant_event(const Catalogue& c, const std::vector<std::size_t>& found,
                                          double station_lat, double station_lon) {
  std::optional<std::size_t> best;
  double first = -HUGE_VAL, second = -HUGE_VAL;
  for (const std::size_t k : found) {
    const EventInfo& e = c.events[k].info;
    const auto d =
        measures::distances(*e.latitude, *e.longitude, *e.depth_km, station_lat, station_lon);
    // One candidate without a magnitude or a distance makes the answer none, rather than just
    // being skipped.
    if (!e.magnitude || !d || !d->hypocentral_km) return std::nullopt;
    // The distance is floored at 1 km, so log10 stays at 0 or above.
    const double r = std::max(1.0, *d->hypocentral_km);
    // For example, magnitude 5 at 100 km gives 5 - 1.110 * 2 - 0.189 = 2.591.
    const double level = *e.magnitude - 1.110 * std::log10(r) - 0.00189 * r;
    // Keeps the two highest levels seen, with best pointing at the highest.
    if (level > first) {
      second = first;
      first = level;
      best = k;
    } else if (level > second) {
      second = level;
    }
  }
  // A single candidate leaves second at -HUGE_VAL, so it wins. Levels of 2.6 and 1.9 are less than
  // one unit apart and give none, as does an empty list.
  if (!best || !(first - second >= 1.0)) return std::nullopt;
  return best;
}

}  // namespace smfreq::import
