// One record through the run, the same for every front end that runs it from options (the
// command line and the Python module): the plan and its checks, the answers of the steps, the
// checks of the record as read, the pad, the quality flags and the measures. Where the products
// go is the sink's business (the run's files, or arrays in memory), and where the warnings go
// the reporter's (standard error, or Python's warnings).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_set.h"
#include "cli/measures_job.h"
#include "cli/options.h"
#include "cli/record_file.h"
#include "cli/run_json.h"
#include "pipeline/pipeline.h"
#include "state/state.h"

namespace smfreq::cli {

// Found before the run has made anything of its own: status 2, and the run leaves nothing behind.
struct Refusal {
  std::string reason;
};

// A failure of the run after the options were accepted: status 1, recorded in run-failed.json.
struct RunFailure {
  std::string reason;
};

// Where warnings go, each one line without the program's name.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void warning(const std::string& line) = 0;
};

// Where the products of the steps go: files the steps write, or the values they would write.
class Sink {
 public:
  virtual ~Sink() = default;
  // Connects record::echo_unit for the echo of the record's rows.
  virtual void open_echo() = 0;
  // True: the steps write the spectrum and waveform files, at the paths create() gives. False:
  // those steps are left out, and spectra() and waveform() take the values from the state.
  virtual bool writes_files() const = 0;
  virtual std::string create(const std::string&) { return {}; }
  virtual void spectra(const state::RunState&) {}
  virtual void waveform(const state::RunState&) {}
  // The record as read, before any zeros are put after it.
  virtual void record(const state::RunState&) {}
  // The name of a written file in messages.
  virtual std::string shown(const std::string& path) const { return path; }
};

// The run's files, written into a file set that goes into place once the whole run succeeded.
class FileSink final : public Sink {
 public:
  explicit FileSink(base::FileSet& files) : files_(files) {}
  void open_echo() override;
  bool writes_files() const override;
  std::string create(const std::string& name) override;
  std::string shown(const std::string& path) const override;

 private:
  base::FileSet& files_;
};

// The values behind the files, at full precision, in memory.
class MemorySink final : public Sink {
 public:
  explicit MemorySink(bool keep_record) : keep_record_(keep_record) {}
  void open_echo() override;
  bool writes_files() const override { return false; }
  void spectra(const state::RunState& s) override;
  void waveform(const state::RunState& s) override;
  void record(const state::RunState& s) override;

  std::vector<double> t, rec;              // the record as read: time, and 3 x nt values
  std::vector<double> freq, amp, tw, out;  // the spectra (3 x nom), the written samples (3 x m)
  std::int32_t nf = 0, nom = 0;

 private:
  bool keep_record_;
  std::string echo_;
};

class RecordRun {
 public:
  // Plans the run of o.record: the record can be read, its import metadata, component names and
  // unit are known (warnings go to the reporter), and with --measures its unit is one the
  // measures know. Throws Refusal. The record is read through `file` (o.record opened), or
  // through a file opened here when it is null.
  RecordRun(const RunOptions& o, Reporter& reporter, std::unique_ptr<RecordFile> file = nullptr);
  ~RecordRun();
  RecordRun(const RecordRun&) = delete;
  RecordRun& operator=(const RecordRun&) = delete;

  // Runs the steps into the sink, only the reading with `record_only`. Afterwards info() holds
  // the results, the quality flags and, with --measures, measures() the measures. Throws
  // Refusal, RunFailure, and what the steps throw beyond their I/O errors.
  void run(Sink& sink, bool record_only = false);

  const RunOptions& options() const { return o_; }
  RunInfo& info() { return info_; }
  const RunInfo& info() const { return info_; }
  // The measures of a run with --measures: their files rendered, the components the record
  // lacks without values.
  MeasuresOutput& measures() { return *measures_; }
  bool has_measures() const { return measures_.has_value(); }
  // The measures' name of the record's acceleration unit ("" without --measures).
  const std::string& acc_units() const { return acc_units_; }
  // The record file, its digest of the bytes the run read among them.
  RecordFile& file() { return *file_; }

 private:
  class Answers;
  class Steps;

  // A copy of the options: --bandpass auto puts the band it chose into it.
  RunOptions o_;
  Reporter& reporter_;
  RunInfo info_;
  std::string acc_units_;
  std::optional<MeasuresOutput> measures_;
  std::unique_ptr<RecordFile> file_;
};

// The record's import metadata, component names and unit (from its title and units line,
// `first_lines`), into `info` (warnings to `reporter`).
void describe_record(const RunOptions& o, std::string_view first_lines, RunInfo& info,
                     Reporter& reporter);

// The record as read into `s` can be run with the options `o` (and the measures' settings when
// `measures`): throws RunFailure or Refusal with the one line that says why not.
void check_record_read(const RunOptions& o, const state::RunState& s, bool measures);

// What the run's state says about the written files, for run.json and the summary: nt, dt, nf,
// the window and each component's peak. Throws RunFailure for values that are not finite.
void record_results(const RunOptions& o, const state::RunState& s, RunInfo& info);

}  // namespace smfreq::cli
