/*
 * Reads an event given as JSON into EventInfo, either a GeoJSON Feature (chosen by "type") or a
 * flat object. The number and text helpers treat a missing or null key as absent and refuse a
 * value of the wrong kind, naming its dotted path. Both forms store the time as canonical ISO text
 * through microseconds. An object yielding no field at all is refused, as is an out-of-range
 * latitude or longitude.
 */
#include "import/event.h"

#include <cmath>

#include "base/json.h"
#include "import/error.h"
#include "import/text/civil_time.h"

namespace smfreq::import {

namespace {

using base::Json;

// Refuses NaN or infinity as well as non-numbers.
std::optional<double> number(const std::string& path, const Json& obj, const char* key,
                             const char* shown) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number() || !std::isfinite(it->get<double>()))
    throw ImportError(path, 0, std::string(shown) + " is not a number");
  return it->get<double>();
}

// An integer id becomes its decimal text, e.g. 12345 gives "12345"; any other number is refused;
// an empty string counts as absent.
std::optional<std::string> text(const std::string& path, const Json& obj, const char* key,
                                const char* shown) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (!it->is_string()) throw ImportError(path, 0, std::string(shown) + " is not text");
  const std::string s = it->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// Latitude must lie within ±90; longitude is accepted up to ±360, so 0–360 conventions pass. Depth
// and magnitude are not checked.
void check_range(const std::string& path, const EventInfo& e) {
  if (e.latitude && std::fabs(*e.latitude) > 90)
    throw ImportError(path, 0, "latitude " + std::to_string(*e.latitude) + " is not -90 to 90");
  if (e.longitude && std::fabs(*e.longitude) > 360)
    throw ImportError(path, 0, "longitude " + std::to_string(*e.longitude) + " is out of range");
}

}  // namespace

EventInfo parse_event_json(const std::string& path, std::string_view body) {
  std::string err;
  const std::optional<Json> doc = base::parse_json(body, &err);
  if (!doc) throw ImportError(path, 0, "not JSON: " + err);
  return parse_event_object(path, *doc);
}

EventInfo parse_event_object(const std::string& path, const Json& event) {
  const Json* doc = &event;
  if (!doc->is_object()) throw ImportError(path, 0, "not a JSON object");
  EventInfo e;
  // Only type "Feature" takes this branch; any other type, or none, is read as a flat object.
  if (doc->value("type", Json()) == "Feature") {
    // A missing properties or geometry becomes an empty object; one that is present but not an
    // object is refused.
    const Json props = doc->value("properties", Json::object());
    const Json geom = doc->value("geometry", Json::object());
    if (!props.is_object() || !geom.is_object())
      throw ImportError(path, 0, "a Feature needs objects properties and geometry");
    e.id = text(path, *doc, "id", "id");
    e.name = text(path, props, "title", "properties.title");
    if (!e.name) e.name = text(path, props, "place", "properties.place");
    // Milliseconds are rounded, then multiplied by 1000: the 1e15 ms bound keeps the product at
    // most 1e18, inside int64.
    if (const auto ms = number(path, props, "time", "properties.time")) {
      // Microseconds must fit 64 bits: 1e15 ms is the year 33658.
      if (std::fabs(*ms) > 1e15) throw ImportError(path, 0, "properties.time is out of range");
      e.origin_time_utc = iso_from_us(std::llround(*ms) * 1000);
    }
    e.magnitude = number(path, props, "mag", "properties.mag");
    e.magnitude_type = text(path, props, "magType", "properties.magType");
    // A missing or null coordinates gives no place; otherwise it must be [lon, lat] or [lon, lat,
    // depth].
    const Json c = geom.value("coordinates", Json());
    if (!c.is_null()) {
      if (!c.is_array() || c.size() < 2 || c.size() > 3)
        throw ImportError(path, 0, "geometry.coordinates is not [lon, lat, depth]");
      for (const Json& v : c)
        if (!v.is_number() || !std::isfinite(v.get<double>()))
          throw ImportError(path, 0, "geometry.coordinates holds a value that is not a number");
      // GeoJSON puts longitude first.
      e.longitude = c[0].get<double>();
      e.latitude = c[1].get<double>();
      if (c.size() == 3) e.depth_km = c[2].get<double>();
    }
  } else {
    e.id = text(path, *doc, "id", "id");
    e.name = text(path, *doc, "name", "name");
    // The text is rewritten in canonical form after parsing; an unreadable time is quoted, cut to
    // 40 characters.
    if (const auto t = text(path, *doc, "time", "time")) {
      const auto us = us_from_iso(*t);
      if (!us) throw ImportError(path, 0, "time '" + t->substr(0, 40) + "' is not a UTC time");
      e.origin_time_utc = iso_from_us(*us);
    }
    e.latitude = number(path, *doc, "lat", "lat");
    e.longitude = number(path, *doc, "lon", "lon");
    e.depth_km = number(path, *doc, "depth", "depth");
    e.magnitude = number(path, *doc, "magnitude", "magnitude");
    e.magnitude_type = text(path, *doc, "magnitude_type", "magnitude_type");
  }
  // Example: {} or a Feature with empty properties and no coordinates is refused; any one field is
  // enough to pass.
  if (e.empty())
    throw ImportError(path, 0, "no event fields (id, time, lat, lon, depth, magnitude)");
  check_range(path, e);
  return e;
}

}  // namespace smfreq::import
