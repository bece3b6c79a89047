// The instruction sets that the program's fast paths may use: one level for the whole process,
// asked by every place that has a wider way than the plain one (the FFT's butterflies, the rows'
// reader, the oscillators, the record-shape check, and the importer's heap, cpu/heap.h). Every
// level gives the same bytes; only the time differs.
//
// The level starts as the processor's, lowered by the environment variable SMFREQ_SIMD
// (baseline, avx2 or avx512): `baseline` takes the plain path everywhere, also where an SSE2
// twin of it is built for x86-64, so that a run of the tests at `baseline` checks every plain
// path. A value above the processor's level is the processor's level.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::cpu {

enum class Level : std::uint8_t {
  baseline,  // the plain code, as on any processor
  avx2,      // SSE2, AVX2, BMI2 and POPCNT
  avx512,    // and AVX-512F and AVX-512VL
};
inline constexpr Level all_levels[] = {Level::baseline, Level::avx2, Level::avx512};

// "baseline", "avx2" or "avx512": the names SMFREQ_SIMD takes.
std::string_view name(Level l);
// The level of one of those names; nothing for any other text.
std::optional<Level> parse_level(std::string_view text);

// The highest level whose instructions this processor has and whose registers the system saves
// (baseline on other architectures).
Level processor_level();

// The level a process starts at with SMFREQ_SIMD set to `value` (null: not set; empty counts as
// not set) on a processor of level `processor`. An unknown value leaves the processor's level, and
// `warning` is the one line (without its line end) said on standard error about it.
struct StartLevel {
  Level level;
  std::string warning;
};
StartLevel start_level(const char* value, Level processor);

namespace detail {
inline constexpr int unset = -1;
extern std::atomic<int> current;
// Reads SMFREQ_SIMD once (saying the warning, if any) and sets `current`; returns it.
int first_level();
}  // namespace detail

// The level in force: the start level, or the innermost ScopedLevel's.
inline Level level() {
  const int v = detail::current.load(std::memory_order_relaxed);
  return static_cast<Level>(v != detail::unset ? v : detail::first_level());
}

// Whether the paths of level `l` may run.
inline bool at_least(Level l) {
  return level() >= l;
}

// For tests, benchmarks and fuzz targets: the level is `l` (at most the processor's) while the
// object lives, then what it was before. Not to be used while other threads run fast paths.
class ScopedLevel {
 public:
  explicit ScopedLevel(Level l);
  ~ScopedLevel();
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;

 private:
  Level before_;
};

// Whether BMI2's pdep is microcode, up to hundreds of cycles where it takes one elsewhere: on
// AMD's Bulldozer line, its first two Zen generations and their Hygon kin (families 15h to 18h),
// told by the family in cpuid leaf 1's eax. The paths that deposit bits ask it besides the level.
bool slow_pdep(unsigned cpuid1_eax);
// The same for this processor (false on other architectures), or a ScopedSlowPdep's answer.
bool slow_pdep();

// For tests and fuzz targets: slow_pdep() answers `slow` while the object lives (the paths that
// avoid pdep run on any processor).
class ScopedSlowPdep {
 public:
  explicit ScopedSlowPdep(bool slow);
  ~ScopedSlowPdep();
  ScopedSlowPdep(const ScopedSlowPdep&) = delete;
  ScopedSlowPdep& operator=(const ScopedSlowPdep&) = delete;

 private:
  int before_;
};

}  // namespace smfreq::cpu
