// parts: a whole run of smfreq, as the program makes it, with the wall time of each part.
//
//   parts TIMES-FILE   (standard input: the answers, as for smfreq)
//
// Runs the same steps in the same order as the program and writes one line to TIMES-FILE:
//   read_s=... transform_s=... spectrum_s=... waveform_s=... close_s=...
// read: the file name, the record and its echo file, the report and the sign questions;
// transform: the transform length, the forward transforms, filter and integration, the return
// transforms and the window; spectrum: the spectrum file; waveform: the waveform file; close: the
// final wait and the close of every unit. The outputs are those of smfreq itself.
#include <time.h>

#include <cstdio>
#include <memory>

#include "run/dialogue.h"
#include "run/exit.h"
#include "run/startup.h"
#include "textio/ioerror.h"
#include "textio/unit.h"
#include "transform/frame.h"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parts TIMES-FILE < answers\n");
    return 2;
  }
  using namespace smfreq;
  startup();
  double read = 0, transform = 0, spectrum = 0, waveform = 0, close = 0;
  try {
    auto s = std::make_unique<RunState>();
    double t = now();
    // Adds the time since the last call to `part`.
    auto lap = [&t](double& part) {
      const double n = now();
      part += n - t;
      t = n;
    };
    ask_input_file(*s);
    record_step(*s);
    report_record(*s);
    sign_reversal(*s);
    lap(read);
    transform_length_step(*s);
    forward_step(*s);
    bandpass_step(*s);
    integration_step(*s);
    lap(transform);
    spectrum_file_step(*s);
    lap(spectrum);
    return_half(*s);
    window_step(*s);
    lap(transform);
    waveform_step(*s);
    lap(waveform);
    final_wait();
    exit_action();
    lap(close);
  } catch (const textio::IoError& e) {
    io_abort(e);
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "read_s=%.6f transform_s=%.6f spectrum_s=%.6f waveform_s=%.6f close_s=%.6f\n",
               read, transform, spectrum, waveform, close);
  std::fclose(f);
  return 0;
}
