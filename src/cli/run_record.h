// One record through the whole run, driven by the command-line options instead of answers.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/run_json.h"
#include "measures/measures.h"
#include "pipeline/pipeline.h"
#include "state/state.h"

namespace smfreq::cli {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Runs the record of `o` into its output folder: fort.99, amp3.csv, the waveform file and
// run.json (and the measures and report when asked), all put in place together once the whole
// run has succeeded; a failed run leaves the folder's files as they were and writes
// run-failed.json. Messages go to standard error, the summary to standard output. Returns the
// exit status.
int run_record(const RunOptions& o);

// The steps of run_record, for front ends that run a record their own way (the Python module).

// Found once the record is read: status 2, and the run leaves nothing behind.
struct Refusal {
  std::string reason;
};

// A failure of the run after the options were accepted: status 1, recorded in run-failed.json.
struct RunFailure {
  std::string reason;
};

// The measures' settings of the options; "" or the one line that refuses them.
std::string parse_measure_settings(const RunOptions& o, measures::MeasureSettings& m);

// Why the record has no horizontal pair for the rotated measures, from its import metadata
// (a component marked missing); "" when it has one as far as the metadata knows.
std::string missing_pair(const RunOptions& o, const RunInfo& info);

// The record's import metadata, component names and unit (warnings go to standard error as
// they are found).
void describe_record(const RunOptions& o, RunInfo& info);

// The record as read into `s` can be run with the options `o` (and the measures' settings, when
// not null): throws RunFailure or Refusal with the one line that says why not.
void check_record_read(const RunOptions& o, const RunState& s,
                       const measures::MeasureSettings* mset);

// The warning smfreq-run gives when the run asks for the answers of `step` (Step::forward: after
// the grid is set; bandpass and integration: once answered; window: once the window's samples
// are known, before the cut), or "" when there is none.
std::string step_warning(pipeline::Step step, const RunOptions& o, const RunState& s);

// What the run's state says about the written files, for run.json and the summary: nt, dt, nf,
// the window and each component's peak. Throws RunFailure for values that are not finite.
void record_results(const RunOptions& o, const RunState& s, RunInfo& info);

}  // namespace smfreq::cli
