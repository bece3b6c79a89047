// One component as a format parser hands it over: its samples as the file stores them, the
// factor to the base unit of its quantity (gal, cm/s or cm), and what the header says of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace smfreq::import {

enum class Quantity { acceleration, velocity, displacement };

const char* quantity_name(Quantity q);

// What a file says of the earthquake, the station and the sensor. Each field is absent when the
// file does not state it (never a zero that stands for "unknown").
struct EventInfo {
  std::optional<std::string> id, name, origin_time_utc, magnitude_type;
  std::optional<double> magnitude, latitude, longitude, depth_km;
  bool empty() const {
    return !id && !name && !origin_time_utc && !magnitude_type && !magnitude && !latitude &&
           !longitude && !depth_km;
  }
};

struct StationInfo {
  std::optional<std::string> network, site;
  std::optional<double> latitude, longitude, elevation_m;
};

struct SensorInfo {
  std::optional<std::string> kind, position, instrument;  // position: surface or borehole
  std::optional<double> depth_m;
  bool empty() const { return !kind && !position && !instrument && !depth_m; }
};

// A fact of a file that makes its record doubtful, carried to the run's quality flags (RECORD.json
// "quality"): a code, the component it concerns ("comp1".."comp3", or empty for the record) and
// one line for people.
struct ImportFlag {
  std::string code;  // short_file, long_file, clipped, sample_rate_mismatch
  std::string component;
  std::string words;
  bool reject = false;  // the record is not to be used (written "reject": true)
};

struct Channel {
  std::string path;    // the source file
  int line = 0;        // first line of the channel's header (1-based), for messages
  std::string format;  // its format's name or one of its forms (import/formats.h)
  std::string station_code;
  std::optional<std::string> station_name;
  int station_line = 0;                   // line that names the station
  std::string group;                      // what else must agree between the files of one record
  std::optional<std::string> start_time;  // UTC, yyyy-mm-ddThh:mm:ss[.fff]
  double dt = 0;
  std::string name;         // component name as written in the title (no blanks)
  std::string orientation;  // N, E, Z, Down, an azimuth such as 90, H1, H2, ...
  Quantity quantity = Quantity::acceleration;
  std::string file_unit;  // unit of the stored values: counts, g, gal, cm/s, ...
  // Stored value times scale, divided by scale_div, is the base unit (gal, cm/s or cm).
  double scale = 1;
  double scale_div = 1;
  std::string scale_text;             // how the scale was found, e.g. "4000/8000000"; empty when 1
  bool uncorrected = false;           // the zero is the sensor's offset: mean removal on by default
  std::optional<double> header_peak;  // largest absolute value the header states, base unit
  std::string agency_filter;          // a JSON object, or empty
  std::vector<double> values;         // samples as stored
  int data_line = 0;                  // first data line, for messages
  int values_per_line = 0;            // when every data line holds that many: messages name lines
  std::vector<std::string> notes;     // for the summary (a short file kept with --allow-short)
  std::vector<ImportFlag> flags;      // the importer fills in the component
  // The channels its file says it holds ("3 Chns of 3 at Sta"; a GeoNet file's three blocks),
  // 0 where the file does not say: a file that holds fewer was cut short.
  int file_channels = 0;

  // Data-centre streams (miniSEED): the SEED identifiers and the time of the first sample in
  // microseconds since 1970 (UTC).
  std::string network, location, seed_channel;
  std::optional<std::int64_t> start_us;
  std::optional<double> azimuth_deg, dip_deg;  // dip: degrees down from horizontal
  EventInfo event;
  StationInfo station;
  SensorInfo sensor;
  // The start time as the header writes it, and its time zone, where it is not UTC text.
  std::optional<std::string> start_time_header, start_time_zone;
};

// What a parser needs besides the text.
struct ParseOptions {
  Quantity quantity = Quantity::acceleration;
  // Generic columns.
  std::vector<int> columns;  // 1-based: time, then up to three components (0 = none)
  bool columns_have_time = true;
  std::optional<double> dt;
  int skip_lines = 0;
  double input_scale = 1;  // column values times this = base unit
  std::string input_unit = "gal";
  // --input-units was given: plain columns are read only with it (SAC takes gal without it).
  bool input_unit_given = false;
  // Keep a file that ends before the sample count its header states (K-NET/KiK-net, AT2).
  bool allow_short = false;
  // miniSEED: how a gap or overlap is handled: refused (empty), "zero" or "linear".
  std::string fill_gaps;
};

}  // namespace smfreq::import
