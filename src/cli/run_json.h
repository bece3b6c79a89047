// run.json: what produced the files of a run folder, for scripts and the report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/auto_band_run.h"
#include "cli/motions.h"
#include "cli/options.h"
#include "cli/quality_flags.h"
#include "cli/record_info.h"
#include "measures/measures.h"

namespace smfreq::cli {

inline constexpr const char* tool_version = "smfreq-run 1.1.0";

struct Peak {
  double value = 0.0;      // the sample of largest magnitude, with its sign
  std::int32_t index = 0;  // its position among the written samples (1-based; 0: none)
  double time = 0.0;       // its true time in seconds
};

struct RunInfo {
  const RunOptions* options = nullptr;
  std::string record_path;  // absolute
  std::optional<std::string> sha256;
  std::optional<ImportInfo> import;
  std::array<std::string, 3> components;  // names of comp1..comp3
  std::string input_units;
  std::string wave_name;
  bool done = false;
  std::string error;
  double t0 = 0.0;
  std::int32_t nt = 0, nf = 0, nom = 0;  // nt: the written samples (a window's)
  std::int32_t record_nt = 0;            // the record's samples
  double dt = 0.0;
  std::int64_t window_first = 0;  // 0: no window
  std::int32_t padded = 0;        // samples of zeros put after the record (--pad)
  std::array<Peak, 3> peaks{};
  std::array<bool, 3> missing{};  // components the import metadata marks missing
  std::vector<QualityFlag> quality;
  std::optional<AutoBand> auto_band;    // --bandpass auto
  std::optional<BaselineFit> baseline;  // --baseline poly6
  std::optional<measures::MeasureResult> measures;
  double ko_b = 0.0;  // the smoothing bandwidth the measures used
  std::optional<std::array<std::string, 3>> motions_units;  // of motions.npy, when written
  std::optional<MotionsEnvelope> motions_envelope;          // of motions-envelope.npy (no npy)
  double wall_s = 0.0;
};

// The document.
std::string run_json(const RunInfo& info);

// Its "processing" block: the band the record's SNR chose (--bandpass auto) and the baseline's
// fit (--baseline), null without either.
base::Json processing_json(const RunInfo& info);

}  // namespace smfreq::cli
