// Event catalogues given with --events: a table of earthquakes as agencies export it, and the
// choice of the one whose shaking a record holds.
//
// A catalogue is CSV text with a header row naming at least the columns time, latitude,
// longitude, depth and id (any order, any other columns; mag, magType and place are read where
// present; fields may be quoted, "" being a quote inside one), or a GeoJSON FeatureCollection
// whose features are events in the form --event reads (a single event object is a catalogue of
// one). Every event needs its origin time, place, depth and id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/channel.h"

namespace smfreq::import {

struct CatalogueEvent {
  EventInfo info;  // id, origin time, latitude, longitude and depth always present
  std::int64_t origin_us = 0;
};

struct Catalogue {
  std::string path;
  std::vector<CatalogueEvent> events;
};

// The largest catalogue read: a year of a dense regional network is a few tens of megabytes.
inline constexpr std::size_t max_catalogue_bytes = std::size_t{64} << 20;

// Reads and parses the file: a regular file of at most max_catalogue_bytes. Throws ImportError
// naming the file and, for a bad row, its line: "FILE:LINE: reason".
Catalogue read_catalogue(const std::string& path);

// Parses catalogue text (the fuzz target and tests use it). Throws ImportError.
Catalogue parse_catalogue(const std::string& path, std::string_view text);

// The crust in which the arrivals are predicted: straight rays at constant velocities (km/s).
inline constexpr double crust_vp_km_s = 6.0;
inline constexpr double crust_vs_km_s = 3.5;

// Predicted P and S arrivals (microseconds since 1970, UTC) of an event at a station: the
// origin time plus the hypocentral distance over each velocity. No value for a station place
// out of range.
struct Arrivals {
  std::int64_t p_us = 0, s_us = 0;
};
std::optional<Arrivals> predicted_arrivals(const CatalogueEvent& e, double station_lat,
                                           double station_lon);

// The events whose predicted P and S arrivals both lie within [first_us, last_us] (the times of
// the record's first and last samples) at the station, as indices into c.events.
std::vector<std::size_t> events_within(const Catalogue& c, std::int64_t first_us,
                                       std::int64_t last_us, double station_lat,
                                       double station_lon);

// Of several events a record holds, the one whose shaking dominates it: its predicted amplitude
// at the station is at least ten times every other's. The amplitude goes as
// log10 A = M - 1.110 log10(R) - 0.00189 R + const (R hypocentral in km, at least 1 km): the
// distance term of the local magnitude of southern California. No value when an event has no
// magnitude or none dominates.
std::optional<std::size_t> dominant_event(const Catalogue& c, const std::vector<std::size_t>& found,
                                          double station_lat, double station_lon);

}  // namespace smfreq::import
