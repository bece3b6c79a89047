// The levels of the fast paths (cpu/cpu.h) that this processor runs, for the tests that check
// that every level gives the plain path's bytes.
#pragma once

#include <string>
#include <vector>

#include "cpu/cpu.h"

namespace smfreq::testing {

// baseline first, then each level up to the processor's.
inline std::vector<cpu::Level> levels_here() {
  std::vector<cpu::Level> out;
  for (const cpu::Level l : cpu::all_levels)
    if (l <= cpu::processor_level()) out.push_back(l);
  return out;
}

// Calls f(level) at each of levels_here(), with the level in force (a ScopedLevel) meanwhile.
template <class F>
void at_each_level(F f) {
  for (const cpu::Level l : levels_here()) {
    const cpu::ScopedLevel at(l);
    f(l);
  }
}

// The ways of the rows' reader (textio/listin.h), whose windows are classified by the level and,
// at avx2 and above, with SSE2 where pdep is slow: calls f(label) at each level this processor
// runs and, where it runs avx2, at avx2 as on a processor whose pdep is slow.
template <class F>
void at_each_rows_way(F f) {
  for (const cpu::Level l : levels_here()) {
    const cpu::ScopedLevel at(l);
    const cpu::ScopedSlowPdep fast(false);
    f(" at " + std::string(cpu::name(l)));
  }
  if (cpu::processor_level() >= cpu::Level::avx2) {
    const cpu::ScopedLevel at(cpu::Level::avx2);
    const cpu::ScopedSlowPdep slow(true);
    f(std::string(" at avx2 with a slow pdep"));
  }
}

// For failure messages: " at LEVEL".
inline std::string at_level(cpu::Level l) {
  return " at " + std::string(cpu::name(l));
}

}  // namespace smfreq::testing
