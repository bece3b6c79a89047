#include "run/sequence.h"

#include <memory>
#include <new>

#include "run/dialogue.h"
#include "run/exit.h"
#include "run/startup.h"
#include "textio/ioerror.h"
#include "transform/frame.h"

namespace smfreq {

void run_sequence(RunState& s) {
  ask_input_file(s);
  record_step(s);
  report_record(s);
  sign_reversal(s);
  transform_length_step(s);
  forward_step(s);
  bandpass_step(s);
  integration_step(s);
  spectrum_file_step(s);
  return_half(s);
  window_step(s);
  waveform_step(s);
  final_wait();
  stop();
}

int program_main() {
  startup();
  try {
    // The working arrays are allocated once, at full capacity, before the first step.
    auto s = std::make_unique<RunState>();
    run_sequence(*s);
  } catch (const textio::IoError& e) {
    io_abort(e);
  } catch (const std::bad_alloc&) {
    try {
      textio::fail("malloc failure", "out of free space");
    } catch (const textio::IoError& e) {
      io_abort(e);
    }
  }
}

}  // namespace smfreq
