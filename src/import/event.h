// Event files given with --event: a flat JSON object (id, time, lat, lon, depth, magnitude,
// magnitude_type) or a GeoJSON Feature as event services return it (properties.time in ms since
// 1970, properties.mag, properties.magType, geometry.coordinates = lon, lat, depth in km).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "import/channel.h"

namespace smfreq::import {

// Throws ImportError naming `path` when the text is not such an event.
EventInfo parse_event_json(const std::string& path, std::string_view text);
// The same of a JSON value already read.
EventInfo parse_event_object(const std::string& path, const base::Json& event);

}  // namespace smfreq::import
