// Agency files in, one three-component record out: reading and recognising the inputs,
// choosing comp1..comp3, the preparation steps, and the texts of the record, its metadata
// and the summary. Nothing here ends the program: every failure is an ImportError.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/catalogue.h"
#include "import/channel.h"
#include "import/datacentre.h"
#include "state/state.h"

namespace smfreq::import {

// The largest input file read: far above any record the program takes (a 4 194 304-sample
// component written as text), and far below what would exhaust the memory of a laptop.
inline constexpr std::uint64_t max_input_bytes = std::uint64_t{1} << 30;

// The largest import metadata (FILE.json) a run reads, and so the largest the importer writes;
// an event file (--event) is held to it too.
inline constexpr std::uint64_t max_metadata_bytes = std::uint64_t{1} << 20;

// The most bytes a kind of input may have, and its name in the message that refuses more.
struct InputBound {
  std::uint64_t bytes = max_input_bytes;
  const char* what = "an input";
};
inline constexpr InputBound event_file_bound{max_metadata_bytes, "an event file"};

// Opens an input for reading and returns the descriptor: a regular file of at most
// bound.bytes. Anything else (a folder, a FIFO, a device, also behind a link) is refused
// without waiting or reading. Throws ImportError naming the file.
int open_input(const std::string& path, InputBound bound = {});

// The whole content of an input file. Throws ImportError naming the file.
std::string read_input(const std::string& path, InputBound bound = {});
// The same into `s`, whose room is used where it suffices.
void read_input(const std::string& path, std::string& s, InputBound bound = {});

// The most samples of a record: the longest record a run of smfreq-run takes.
inline constexpr auto max_samples = static_cast<std::size_t>(state::longest_record);

// The samples --cut keeps: the longest record the console program takes, and with --cut also the
// most samples a record may have with its pad.
inline constexpr auto cut_samples = static_cast<std::size_t>(state::max_nf);

struct ImportOptions {
  std::vector<std::string> inputs;
  std::string format;  // empty: recognised from each file's content
  ParseOptions parse;
  std::string order;           // --order text, empty for the orientations' order
  std::optional<bool> demean;  // --demean / --keep-mean; default: on for uncorrected data
  bool detrend = false;
  double taper_s = 0;
  double pad_s = 0;
  std::string units;       // --units: gal, m/s2 or g; empty: gal, or counts kept as such
  bool cut = false;        // keep the first cut_samples of a longer record
  StreamOptions streams;   // miniSEED: channels, instrument correction
  std::string event_file;  // --event: read by import_record into `event`
  std::optional<EventInfo> event;
  std::string events_file;  // --events: read by import_record into `catalogue`
  std::optional<Catalogue> catalogue;
  std::optional<std::array<double, 3>> station_coords;  // --station-coords LAT,LON[,ELEV]
  bool station_has_elevation = false;
};

struct Component {
  std::string name;
  std::string orientation;
  std::string source;                 // the file it came from; empty when missing
  std::optional<double> scale;        // stored value to written unit
  std::optional<double> header_peak;  // in the written unit
  bool missing = false;
  std::optional<double> azimuth_deg, dip_deg;
  std::vector<double> samples;
  double peak = 0;  // signed sample of largest magnitude
  double peak_time = 0;
};

struct ImportResult {
  std::string format;
  std::vector<std::array<std::string, 2>> sources;  // path, SHA-256
  std::string station_code;
  std::optional<std::string> station_name;
  std::optional<std::string> start_time;
  double dt = 0;
  std::size_t npts = 0;
  std::string units;  // gal, m/s2 or g (cm/s, ... for velocity, displacement), or counts
  std::array<Component, 3> comps;
  std::string agency_filter;  // JSON object text, or empty
  // What the files state of the event, station and sensor (absent fields are not written),
  // and the start time as the header writes it where that is not plain UTC text.
  EventInfo event;
  StationInfo station;
  SensorInfo sensor;
  bool start_time_utc = false;  // the start time is known in UTC to the microsecond
  std::optional<std::string> start_time_header, start_time_zone;
  std::vector<std::string> preparation;
  std::vector<std::string> notes;  // for the summary: cuts, missing components
  // Facts of the import that make the run's results doubtful, carried to the run's quality
  // flags through the metadata's "quality": a file's count off its header (short_file,
  // long_file), and no_event / several_events of --events.
  std::vector<ImportFlag> flags;
};

// Reads, checks, orders and prepares. Throws ImportError.
ImportResult import_record(const ImportOptions& opt);

// The same from texts already in memory (the fuzz target and tests use it).
ImportResult import_texts(const ImportOptions& opt, std::vector<std::string> texts);

// The record text, the metadata (JSON) and the summary lines.
std::string record_text(const ImportResult& r);
// The record text in parts: its two head lines, and the data rows [from, to) appended to `out`.
std::string record_head(const ImportResult& r);
void append_record_rows(std::string& out, const ImportResult& r, std::size_t from, std::size_t to);
// Throws ImportError when the metadata would be larger than max_metadata_bytes (text of the
// headers, the event or the catalogue too long for a run to read it).
std::string metadata_json(const ImportResult& r);
std::string summary_text(const ImportResult& r);
// The agency's filter (ImportResult::agency_filter) in words, as the summary and the report
// page say it: "band-pass 0.05–0.1 Hz to 23–25 Hz ramps", "band-pass 0.1 to 25 Hz",
// "high-pass 0.2 Hz (butterworth, order 2)"; "" for none or a form it does not know.
std::string filter_words(const std::string& agency_filter);

// How many of the three components the record holds: "3 of 3 components", "2 of 3 components".
std::string components_text(const ImportResult& r);

// Writes FILE and FILE.json as one file set (base/file_set.h): both are replaced, or neither.
// Throws ImportError.
void write_record(const std::string& file, const ImportResult& r);

// Factor from the base unit (gal, cm/s, cm) to the unit `units` names for quantity q, and the
// name of that unit; false when `units` is not gal, m/s2 or g.
bool unit_factor(const std::string& units, Quantity q, double& divisor, std::string& name);

}  // namespace smfreq::import
