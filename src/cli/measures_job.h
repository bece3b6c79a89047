// The measures of a run, computed in a thread of their own beside the rest of the run. As a hook
// of the run's steps, the job takes the band-passed spectra after the filter, waits for the
// spectrum file to be written, and takes the run's own motion (acceleration, velocity
// or displacement, whichever the run writes) once its window is cut, so that only the other two
// are made again; everything it uses is its own copy, so the run may end (or fail) at any point
// while it works.
#pragma once

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/motions.h"
#include "measures/measures.h"
#include "pipeline/pipeline.h"

namespace smfreq::cli {

struct MeasuresOutput {
  measures::MeasureResult result;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  // The motions the measures were computed from (written as files only when asked for).
  MotionsTable motions;
};

class MeasuresJob : public pipeline::Hook {
 public:
  // `window`: the run's window (start, duration), if any; `no_pair`: why the record has no
  // horizontal pair, or "" (the record's first time is taken after the record is read).
  MeasuresJob(measures::MeasureSettings settings, std::optional<std::array<double, 2>> window,
              std::string acc_units, std::string fas_units, std::string no_pair);
  // Tells a working thread that the run has ended and waits for it.
  ~MeasuresJob() override;
  MeasuresJob(const MeasuresJob&) = delete;
  MeasuresJob& operator=(const MeasuresJob&) = delete;

  void after(pipeline::Step step, state::RunState& s) override;

  // Why the record has no horizontal pair, found once it is read (before the measures start).
  void set_no_pair(std::string why);

  // --baseline: the fit the run takes off its motions, known after the band-pass (before the
  // measures start); the measures' motions are corrected alike.
  void set_baseline(const BaselineFit& fit) { baseline_ = fit; }

  // Waits for the measures; rethrows what the computation threw. Once only.
  MeasuresOutput take();

 private:
  void work();
  void open_gate(bool ok);

  measures::MeasureSettings settings_;
  std::optional<std::array<double, 2>> window_;
  std::string acc_units_, fas_units_, no_pair_;
  double t0_ = 0.0;
  std::optional<BaselineFit> baseline_;
  Grid grid_;
  SpectraCopy acc_;

  // The run's own motion: which one (-1: none the measures use), and its samples once cut.
  int run_nit_ = -1;
  std::array<std::vector<double>, 3> run_motion_;
  std::int32_t run_n_ = 0;
  std::int64_t run_offset_ = 0;

  std::mutex m_;
  std::condition_variable cv_;
  bool gate_open_ = false, spectra_ok_ = false;
  bool motion_ready_ = false, ended_ = false;
  std::optional<MeasuresOutput> out_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace smfreq::cli
