// The run's quality flags: a number the physics says is doubtful, with the words that say why.
// The numeric tests are those of quality/quality.h; this layer names the component, the
// option to change and the threshold, for run.json, the summary line on standard error and the
// report page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "cli/options.h"
#include "quality/quality.h"

namespace smfreq::cli {

struct QualityFlag {
  std::string code;       // starts_shaking, ends_shaking, clipped, spike, no_low_corner,
                          // beyond_agency_band, corner_above_nyquist, wraps; with --bandpass
                          // auto: event_implausible, short_noise, low_snr; from the import:
                          // short_file, long_file, no_event, several_events
  std::string component;  // "comp1".."comp3", or "" for the whole run
  std::string words;      // one line for people
  // The record is unusable for this reason: the run still writes its files, with the status
  // "rejected: CODE (words)" of its first rejecting flag (see rejection()).
  bool reject = false;
};

// A number for the words of a flag: at most `digits` significant digits, no trailing zeros, and
// never an exponent below a million (100, not 1e+02).
std::string flag_number(double v, int digits = 3);

// One component of the record as read: its samples, column key and name.
struct ComponentSeries {
  std::span<const double> samples;
  std::string key;   // "comp1"
  std::string name;  // "NS" (or "comp1")
  bool missing = false;
};

// Starting or ending while shaking, clipping and spikes of each component present. `t0`: the
// time of the first sample; `unit`: the acceleration unit.
void add_record_flags(std::vector<QualityFlag>& flags, const std::array<ComponentSeries, 3>& comps,
                      double t0, double dt, const std::string& unit);

// Components that recorded nothing (quality::activity): each gets a dead_channel flag and is
// marked in `dead`, to be treated as missing. The flag rejects the record when fewer than two
// horizontals (comp1, comp2) remain. Components already missing are left out.
void add_dead_flags(std::vector<QualityFlag>& flags, const std::array<ComponentSeries, 3>& comps,
                    double dt, const std::string& unit, std::array<bool, 3>& dead);

// The words of a side at its limit (quality::limit_hits): its samples, places and level in
// `unit` ("" for counts), the first from `from`.
std::string limit_words(const quality::LimitHits& h, const std::string& unit,
                        const std::string& from);

// Velocity or displacement without a low corner (--output vel|disp, or --measures).
void add_low_corner_flag(std::vector<QualityFlag>& flags, const RunOptions& o);

// A band-pass beyond the agency's band, from the import metadata's "agency_filter" (null or
// absent: data not corrected by an agency, nothing to compare).
void add_agency_band_flag(std::vector<QualityFlag>& flags, const RunOptions& o,
                          const base::Json* import_doc);

// The agency's band of corrected data from the import metadata's "agency_filter" (nothing known
// where it is null, absent or not numbers).
quality::AgencyBand agency_band(const base::Json* import_doc);

// The flags the import wrote into the metadata's "quality" (short_file, long_file of the
// files' counts; no_event, several_events of --events), as it worded them. An entry that is
// not {code, component, words} with a code of lower-case letters and underscores is left out;
// control characters of the words become U+FFFD. A flag of a code and component already in
// `flags` (the run's several_events) is not repeated: its words go first in the flag there.
void add_import_flags(std::vector<QualityFlag>& flags, const base::Json* import_doc);

// A corner of the band-pass above the Nyquist frequency: `why` says which (empty: none).
void add_nyquist_flag(std::vector<QualityFlag>& flags, const std::string& why);

// A record that nearly fills its transform length, so that its end wraps onto its start;
// `remedy` says what to do about it.
void add_wrap_flag(std::vector<QualityFlag>& flags, std::int32_t nt, std::int32_t nf,
                   const std::string& remedy);

// The status of a run whose flags hold a rejecting one: "rejected: CODE (words)" of the first;
// "" when none rejects.
std::string rejection(const std::vector<QualityFlag>& flags);

// run.json's "quality": [{code, component, words}], with "reject": true on a rejecting flag.
base::Json quality_json(const std::vector<QualityFlag>& flags);

// The line on standard error (without the program's name).
std::string flag_line(const QualityFlag& f);

}  // namespace smfreq::cli
