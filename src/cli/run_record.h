// One record through the whole run, driven by the command-line options instead of answers.
#pragma once

#include <string>

#include "cli/options.h"

namespace smfreq::cli {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Runs the record of `o` into its output folder: fort.99, amp3.csv, the waveform file and
// run.json (and the measures and report when asked). Messages go to standard error, the
// summary to standard output. Returns the exit status.
int run_record(const RunOptions& o, const std::string& program_dir);

}  // namespace smfreq::cli
