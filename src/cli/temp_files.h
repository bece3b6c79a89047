// The files of a run under their temporary names, removed again if the run fails or is
// ended by a signal, so that an output folder never holds a half-written file.
#pragma once

#include <string>

namespace smfreq::cli {

// Installs handlers for interrupt, termination, hang-up and quit that remove the registered
// temporary files and then end the process by the same signal. Signals ignored at start stay
// ignored.
void install_cleanup_handlers();

// Registers `path` for removal; returns its slot. At most eight files at a time.
int register_temp(const std::string& path);

// Forgets slot `slot` (after its file was renamed into place).
void release_temp(int slot);

// Removes every registered file and forgets them.
void remove_temps();

}  // namespace smfreq::cli
