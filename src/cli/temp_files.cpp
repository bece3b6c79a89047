/*
 * Keeps up to eight temporary paths in fixed arrays with a flag per slot, so a signal handler can
 * unlink them without allocating. register_temp fills the first free slot, release_temp clears it
 * once the file is in place, and remove_temps or the handler unlinks whatever is still flagged.
 */
#include "cli/temp_files.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace smfreq::cli {
namespace {

constexpr int max_temps = 8;
constexpr std::size_t max_path = 4096;

// Fixed storage, so that a signal handler can read it without allocating.
char paths[max_temps][max_path];
volatile std::sig_atomic_t used[max_temps];

void handler(int sig) {
  for (int i = 0; i < max_temps; ++i)
    if (used[i]) ::unlink(paths[i]);
  // Restoring the default action before raising makes the re-raised signal end the process instead
  // of entering this handler again.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void install_cleanup_handlers() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGXCPU}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

int register_temp(const std::string& path) {
  // A path of 4096 bytes or more leaves no room for its terminating null, so it gets -1, as when
  // all eight slots are taken.
  if (path.size() >= max_path) return -1;
  for (int i = 0; i < max_temps; ++i) {
    if (used[i]) continue;
    std::memcpy(paths[i], path.c_str(), path.size() + 1);
    used[i] = 1;
    return i;
  }
  return -1;
}

void release_temp(int slot) {
  if (slot >= 0 && slot < max_temps) used[slot] = 0;
}

void remove_temps() {
  for (int i = 0; i < max_temps; ++i) {
    if (!used[i]) continue;
    ::unlink(paths[i]);
    used[i] = 0;
  }
}

}  // namespace smfreq::cli
