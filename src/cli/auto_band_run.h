// --bandpass auto in a run: the record as read through the unattended processing (the first
// arrival, the noise and signal windows, the SNR and the corners), with the event from the
// import metadata; its flags, its block of run.json and snr.csv.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "cli/options.h"
#include "cli/quality_flags.h"
#include "import/catalogue.h"
#include "processing/auto_band.h"

namespace smfreq::cli {

inline constexpr const char* snr_file_name = "snr.csv";

struct AutoBand {
  processing::Analysis analysis;
  processing::CornerSettings settings;
  int vertical = -1;
  std::array<bool, 3> present{};
  double dt = 0.0, t0 = 0.0;  // the record's step and the time of its first sample
  std::size_t nt = 0;
  // From the event: the predicted first arrival (s after the first sample), its travel time and
  // the epicentral distance.
  std::optional<double> predicted_s;
  std::optional<std::int64_t> start_us;  // the first sample's time (UTC, us since 1970)
  double travel_s = 0.0, epicentral_km = 0.0;
  std::array<double, 4> bandpass{};  // the trapezoid the run applies
};

// The components: their samples as read (`n` each), which are present (not marked missing),
// and the import metadata (null without one).
AutoBand auto_band(const RunOptions& o, const std::array<const double*, 3>& samples, std::size_t n,
                   double t0, double dt, const std::array<bool, 3>& missing,
                   const base::Json* import_doc);

// The component the metadata or the names make the vertical (-1: none known): the one whose dip
// is at least 60 degrees, else the one named or oriented UD, Z, U or V (or a channel code ending
// in Z); without metadata, comp3.
int vertical_component(const base::Json* import_doc, const std::array<bool, 3>& missing);

// event_implausible, short_noise and low_snr (which rejects: "SNR 1.7 at 2.1 Hz" on the
// component of the lowest SNR in the required band).
void add_auto_band_flags(std::vector<QualityFlag>& flags, const AutoBand& a);

// several_events: the first arrivals of the catalogue's other events (not the metadata's event)
// predicted, as for the record's own, at the metadata's station within the signal window.
void add_signal_events_flag(std::vector<QualityFlag>& flags, const AutoBand& a,
                            const import::Catalogue& c, const base::Json* import_doc);

// run.json's "processing".
base::Json auto_band_json(const AutoBand& a);

// snr.csv: frequency (Hz), then the SNR of each component (empty for one not present); no text
// (no file) when there is no SNR.
std::string snr_csv(const AutoBand& a);

}  // namespace smfreq::cli
