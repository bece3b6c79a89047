// The files of a run folder: which names a run writes, the folder itself (made if missing and
// locked while the run writes into it), and the report tool started on the staged files.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace smfreq::cli {

// The lock file every smfreq-run takes in its output folder.
inline constexpr const char* lock_file_name = ".smfreq-run.lock";
// The record of a failed run, beside the files of the last good one.
inline constexpr const char* failed_json_name = "run-failed.json";

// Every file a run may write into a folder, whatever its options, the waveform aside.
const std::vector<std::string>& fixed_output_names();

// Every file a run with the options `o` writes or removes in its folder: the fixed names (a good
// run removes those of an earlier run that it does not write) and the waveform.
std::vector<std::string> output_names(const RunOptions& o);

// Empty when none of the outputs of `o` in `dir` is the record itself (by name or by device
// and inode, links included); otherwise the one line that refuses the run.
std::string check_outputs_against_record(const RunOptions& o, const std::string& dir);

// The output folder of one run: made if it is missing, and locked (flock on the lock file in
// it) until the object goes, so that two runs never write into one folder at once.
class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Makes and locks `dir`; with `wait`, waits for another run's lock. "" or the reason.
  std::string open(const std::string& dir, bool wait);
  // A folder this run made goes again (after a refusal, when nothing was written).
  void remove_if_made();

 private:
  std::string dir_;
  bool made_ = false;
  int fd_ = -1;
};

// The path of the program `name` beside the running executable, or `name` alone (to be found
// on the PATH) when there is none.
std::string sibling_program(const std::string& name);

// Runs `smfreq-report DIR` (found by sibling_program) with its standard output going nowhere,
// and returns its exit status (127 when it could not be started, 128 + N when signal N ended it).
int run_report(const std::string& dir);

// The files the report writes.
const std::vector<std::string>& report_names();

}  // namespace smfreq::cli
