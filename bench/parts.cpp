// parts: a whole run of smfreq, as the program makes it, with the wall time of each part.
//
//   parts TIMES-FILE   (standard input: the answers, as for smfreq)
//
// Runs the program's own sequence of steps (through a hook that times each step) and writes one
// line to TIMES-FILE:
//   read_s=... transform_s=... spectrum_s=... waveform_s=... close_s=...
// read: the file name, the record and its echo file, the report and the sign questions;
// transform: the transform length, the forward transforms, filter and integration, the return
// transforms and the window; spectrum: the spectrum file; waveform: the waveform file; close: the
// final wait and the close of every unit. The outputs are those of smfreq itself.
#include <time.h>

#include <cstdio>
#include <memory>

#include "pipeline/pipeline.h"
#include "run/dialogue.h"
#include "run/exit.h"
#include "run/startup.h"
#include "textio/ioerror.h"
#include "textio/unit.h"

namespace {

using smfreq::pipeline::Step;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The time of each step, added to its part when the step ends.
class Laps : public smfreq::pipeline::Hook {
 public:
  double read = 0, transform = 0, spectrum = 0, waveform = 0, close = 0;

  void after(Step step, smfreq::state::RunState&) override { lap(part_of(step)); }
  void restart() { t_ = now(); }
  // Adds the time since the last lap to `part`.
  void lap(double& part) {
    const double n = now();
    part += n - t_;
    t_ = n;
  }

 private:
  double& part_of(Step step) {
    switch (step) {
      case Step::record:
      case Step::sign_reversal:
        return read;
      case Step::spectrum_file:
        return spectrum;
      case Step::waveform_file:
        return waveform;
      default:
        return transform;
    }
  }
  double t_ = now();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parts TIMES-FILE < answers\n");
    return 2;
  }
  using namespace smfreq;
  smfreq::run::startup();
  Laps laps;
  try {
    auto s = std::make_unique<smfreq::state::RunState>();
    smfreq::run::Dialogue dialogue;
    laps.restart();  // the working arrays belong to no part
    pipeline::run(*s, dialogue, &laps);
    smfreq::run::final_wait();
    smfreq::run::exit_action();
    laps.lap(laps.close);
  } catch (const textio::IoError& e) {
    smfreq::run::io_abort(e);
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "read_s=%.6f transform_s=%.6f spectrum_s=%.6f waveform_s=%.6f close_s=%.6f\n",
               laps.read, laps.transform, laps.spectrum, laps.waveform, laps.close);
  std::fclose(f);
  return 0;
}
