#include "run/sequence.h"

#include <memory>
#include <new>

#include "pipeline/pipeline.h"
#include "run/dialogue.h"
#include "run/exit.h"
#include "run/startup.h"
#include "textio/ioerror.h"

namespace smfreq::run {

void run_sequence(state::RunState& s) {
  Dialogue dialogue;
  pipeline::run(s, dialogue);
  final_wait();
  stop();
}

int program_main() {
  startup();
  try {
    // The working arrays are allocated once, at full capacity, before the first step.
    auto s = std::make_unique<state::RunState>();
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

}  // namespace smfreq::run
