// One record through the whole run, driven by the command-line options instead of answers.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/record_run.h"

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

}  // namespace smfreq::cli
