// ESM ASCII: one component per file, a header of "KEY: value" lines (a value may be empty), then
// one value per line. The first sample's time is UTC; the header states the signed peak, the
// filter of the processing, and the event.
#include <cmath>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/civil_time.h"
#include "import/text/key_value_header.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"
#include "units/units.h"

namespace smfreq::import {

namespace {

// yyyymmdd_hhmmss[.s] (or yyyymmdd and hhmmss[.s] apart) as UTC text.
std::optional<std::string> esm_time(std::string_view date, std::string_view time) {
  // The date must be exactly eight digits and the time's first six must be digits, so the stoi
  // calls below cannot fail.
  if (date.size() != 8 || time.size() < 6) return std::nullopt;
  for (const char ch : date)
    if (ch < '0' || ch > '9') return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i)
    if (time[i] < '0' || time[i] > '9') return std::nullopt;
  CivilTime t;
  t.year = std::stoi(std::string(date.substr(0, 4)));
  t.month = std::stoi(std::string(date.substr(4, 2)));
  t.day = std::stoi(std::string(date.substr(6, 2)));
  t.hour = std::stoi(std::string(time.substr(0, 2)));
  t.minute = std::stoi(std::string(time.substr(2, 2)));
  double s = 0;
  // Seconds run from the fifth character on, so "013632.46" gives 32.46.
  if (parse_field(time.substr(4), s) != Field::value) return std::nullopt;
  t.second = s;
  const auto us = us_from_civil(t);
  // A time the conversion refuses leaves no time, as a malformed one does.
  if (!us) return std::nullopt;
  return iso_from_us(*us);
}

}  // namespace

bool looks_like_esm(std::string_view text) {
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 4096));
  // Each key must follow a newline, so none of them can be found on the first line.
  return head.find("\nSTATION_CODE:") != std::string_view::npos &&
         head.find("\nSAMPLING_INTERVAL_S:") != std::string_view::npos &&
         head.find("\nNDATA:") != std::string_view::npos;
}

std::vector<Channel> parse_esm(const std::string& path, std::string_view text,
                               const ParseOptions& opt) {
  const TextLines t(path, text);
  // The header ends at the first line without a colon, or that is a number.
  KeyValueHeader h(path);
  std::size_t line = 0;
  // A line read as a number ends the header before it reaches add, and `line` is left on the first
  // data line.
  for (double v = 0; line < t.size(); ++line)
    if (parse_field(t[line], v) == Field::value || !h.add(t[line], static_cast<int>(line + 1)))
      break;
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const KeyValueHeader::Entry* e = h.get(key);
    return e == nullptr ? std::nullopt : std::optional<std::string>(e->value);
  };
  auto number_of = [&](std::string_view key) {
    return h.number(key, KeyValueHeader::Number::whole);
  };
  auto required = [&](std::string_view key) {
    const auto v = number_of(key);
    if (!v)
      throw ImportError(path, static_cast<int>(line), "no " + std::string(key) + " in the header");
    return *v;
  };

  Channel c;
  c.path = path;
  c.format = "esm";
  c.line = 1;
  // A missing station code becomes empty rather than an error.
  c.station_code = text_of("STATION_CODE").value_or("");
  c.station_line = h.line_of("STATION_CODE");
  c.station_name = text_of("STATION_NAME");
  c.station.network = text_of("NETWORK");
  c.station.latitude = number_of("STATION_LATITUDE_DEGREE");
  c.station.longitude = number_of("STATION_LONGITUDE_DEGREE");
  c.station.elevation_m = number_of("STATION_ELEVATION_M");
  c.location = text_of("LOCATION").value_or("");
  // STREAM feeds the SEED channel, the name and the orientation; "?" stands for an absent one.
  const std::string stream = text_of("STREAM").value_or("?");
  c.seed_channel = stream;
  c.name = clean_name(stream);
  c.orientation = orientation_from_label(stream);
  c.group = "location " + c.location;
  c.dt = required("SAMPLING_INTERVAL_S");
  // `!(c.dt > 0)` refuses zero, negative and NaN intervals.
  if (!(c.dt > 0))
    throw ImportError(path, h.line_of("SAMPLING_INTERVAL_S"),
                      "SAMPLING_INTERVAL_S is not positive");
  const double ndata = required("NDATA");
  // NDATA must be a whole count from 1 to 1e8: 2.5 or 0 throws, and the bound also caps the
  // reserve below.
  if (!(ndata >= 1 && ndata <= 1e8 && ndata == std::floor(ndata)))
    throw ImportError(path, h.line_of("NDATA"), "NDATA is not a sample count");
  if (const auto first = text_of("DATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS")) {
    const std::size_t u = first->find('_');
    // The value splits at its first '_': "20160824_013632.460" gives "20160824" and "013632.460".
    // With no '_' the time is unreadable and throws.
    c.start_time = u == std::string::npos ? std::nullopt
                                          : esm_time(std::string_view(*first).substr(0, u),
                                                     std::string_view(*first).substr(u + 1));
    if (!c.start_time)
      throw ImportError(path, h.line_of("DATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS"),
                        "'" + first->substr(0, 40) + "' is not yyyymmdd_hhmmss");
  }
  // The unit, and from it the quantity.
  const std::string unit = text_of("UNITS").value_or("cm/s^2");
  const units::Unit* u = units::find(unit);
  if (u == nullptr)
    throw ImportError(path, h.line_of("UNITS"),
                      "UNITS '" + unit.substr(0, 40) + "' is not a unit of motion known here");
  // Any unit kind besides acceleration and velocity is treated as displacement.
  c.quantity = u->kind == units::Kind::acceleration ? Quantity::acceleration
               : u->kind == units::Kind::velocity   ? Quantity::velocity
                                                    : Quantity::displacement;
  if (c.quantity != opt.quantity)
    throw ImportError(path, h.line_of("UNITS"),
                      std::string("the file holds ") + quantity_name(c.quantity) + ", not " +
                          quantity_name(opt.quantity));
  c.file_unit = std::string(u->name);
  // A unit with to_si 0.01 gets scale 1, one with to_si 1 gets 100; a scale of 1 leaves scale_text
  // empty.
  c.scale = u->to_si / 0.01;  // to gal, cm/s or cm
  if (c.scale == 1)
    c.scale_text.clear();
  else
    c.scale_text = shortest(c.scale);
  // Only the peak key matching the file's quantity is kept, as the magnitude of the signed value.
  if (const auto pk = number_of("PGA_CM/S^2"); pk && c.quantity == Quantity::acceleration)
    c.header_peak = std::fabs(*pk);
  if (const auto pk = number_of("PGV_CM/S"); pk && c.quantity == Quantity::velocity)
    c.header_peak = std::fabs(*pk);
  if (const auto pk = number_of("PGD_CM"); pk && c.quantity == Quantity::displacement)
    c.header_peak = std::fabs(*pk);
  const auto lo = number_of("LOW_CUT_FREQUENCY_HZ"), hi = number_of("HIGH_CUT_FREQUENCY_HZ");
  const auto order = number_of("FILTER_ORDER");
  const auto type = text_of("FILTER_TYPE");
  // The filter note is written only when a cut frequency is given; a missing one is null, so a low
  // cut of 0.05 alone gives {"highpass_hz": 0.05, "lowpass_hz": null}.
  if (lo || hi) {
    std::string f = "{\"highpass_hz\": " + (lo ? shortest(*lo) : std::string("null")) +
                    ", \"lowpass_hz\": " + (hi ? shortest(*hi) : std::string("null"));
    if (order) f += ", \"order\": " + shortest(*order);
    if (type) {
      std::string clean;
      // Only letters, digits, blank, '-' and '_' pass, so the type cannot close or break the JSON
      // string.
      for (const char ch : *type)
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            ch == ' ' || ch == '-' || ch == '_')
          clean += ch;
      f += ", \"type\": \"" + clean + "\"";
    }
    c.agency_filter = f + "}";
  }
  c.event.id = text_of("EVENT_ID");
  c.event.name = text_of("EVENT_NAME");
  // An origin time needs both the date and the time; an unreadable pair leaves none without an
  // error, unlike the first sample's time.
  if (const auto d = text_of("EVENT_DATE_YYYYMMDD"), tm = text_of("EVENT_TIME_HHMMSS"); d && tm)
    c.event.origin_time_utc = esm_time(*d, *tm);
  c.event.latitude = number_of("EVENT_LATITUDE_DEGREE");
  c.event.longitude = number_of("EVENT_LONGITUDE_DEGREE");
  c.event.depth_km = number_of("EVENT_DEPTH_KM");
  // MAGNITUDE_W wins over MAGNITUDE_L when both are given.
  if (const auto mw = number_of("MAGNITUDE_W")) {
    c.event.magnitude = mw;
    c.event.magnitude_type = "Mw";
  } else if (const auto ml = number_of("MAGNITUDE_L")) {
    c.event.magnitude = ml;
    c.event.magnitude_type = "ML";
  }

  c.data_line = static_cast<int>(line + 1);
  c.values.reserve(static_cast<std::size_t>(ndata));
  // Every blank-separated field on every remaining line is a value, however many a line holds, and
  // any field that is not a number throws.
  for (; line < t.size(); ++line)
    for (const std::string_view f : split_blanks(t[line])) {
      double v = 0;
      if (parse_field(f, v) != Field::value)
        throw ImportError(path, static_cast<int>(line + 1),
                          "'" + std::string(f.substr(0, 20)) + "' is not a number");
      c.values.push_back(v);
    }
  if (c.values.size() != static_cast<std::size_t>(ndata)) {
    // More values than NDATA always throw; fewer throw unless allow_short, which keeps them with a
    // note: 998 of 1000 gives "998 of NDATA 1000 values kept".
    if (!(opt.allow_short && c.values.size() < static_cast<std::size_t>(ndata)))
      throw ImportError(
          path, static_cast<int>(t.size()),
          "NDATA " + shortest(ndata) + " but the file holds " + std::to_string(c.values.size()) +
              " values" +
              (static_cast<double>(c.values.size()) < ndata ? " (--allow-short keeps them)" : ""));
    c.notes.push_back(path + ": " + std::to_string(c.values.size()) + " of NDATA " +
                      shortest(ndata) + " values kept (--allow-short)");
  }
  std::vector<Channel> out;  // moved in: a list of one would copy its samples
  out.push_back(std::move(c));
  return out;
}

}  // namespace smfreq::import
