#include "cpu/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SMFREQ_CPU_X86 1
#include <cpuid.h>
// glibc has asked the processor at start-up and keeps the answers; elsewhere libgcc asks it
// (cpuid, which traps on virtual machines: a run of a small record notices each call). (The
// header is C; GCC takes its _Bool in C++ too, clang does not.)
#if defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#if defined(CPU_FEATURE_ACTIVE)
#define SMFREQ_CPU_GLIBC 1
#endif
#endif
#endif
#endif

namespace smfreq::cpu {

#if defined(SMFREQ_CPU_GLIBC)
#define SMFREQ_CPU_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#elif defined(SMFREQ_CPU_X86)
#define SMFREQ_CPU_HAS(glibc_name, gcc_name) \
  (__builtin_cpu_init(), __builtin_cpu_supports(gcc_name) != 0)
#else
#define SMFREQ_CPU_HAS(glibc_name, gcc_name) false
#endif

namespace {

// Each: the processor has the instructions and the system saves their registers.
bool avx2() {
  return SMFREQ_CPU_HAS(AVX2, "avx2");
}
bool avx512f() {
  return SMFREQ_CPU_HAS(AVX512F, "avx512f");
}
bool avx512vl() {
  return SMFREQ_CPU_HAS(AVX512VL, "avx512vl");
}
bool popcnt() {
  return SMFREQ_CPU_HAS(POPCNT, "popcnt");
}
bool bmi2() {
  return SMFREQ_CPU_HAS(BMI2, "bmi2");
}

// `text` with every byte outside printable ASCII as \xHH: an environment's value is shown, never
// obeyed by the terminal.
std::string shown(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

}  // namespace

std::string_view name(Level l) {
  switch (l) {
    case Level::baseline:
      return "baseline";
    case Level::avx2:
      return "avx2";
    case Level::avx512:
      return "avx512";
  }
  return "baseline";
}

std::optional<Level> parse_level(std::string_view text) {
  for (const Level l : all_levels)
    if (text == name(l)) return l;
  return std::nullopt;
}

Level processor_level() {
  if (!(avx2() && bmi2() && popcnt())) return Level::baseline;
  if (!(avx512f() && avx512vl())) return Level::avx2;
  return Level::avx512;
}

StartLevel start_level(const char* value, Level processor) {
  if (value == nullptr || *value == '\0') return {processor, {}};
  if (const auto asked = parse_level(value)) return {std::min(*asked, processor), {}};
  std::string warning = "smfreq: SMFREQ_SIMD=" + shown(value) + " is not one of ";
  for (const Level l : all_levels) {
    warning += name(l);
    warning += l == Level::avx512 ? "" : ", ";
  }
  warning += "; the processor's level (";
  warning += name(processor);
  warning += ") is used";
  return {processor, warning};
}

namespace detail {

std::atomic<int> current{unset};

int first_level() {
  // Once, whichever thread asks first; a ScopedLevel may have set the level before.
  static const int start = [] {
    const StartLevel s = start_level(std::getenv("SMFREQ_SIMD"), processor_level());
    if (!s.warning.empty()) std::fprintf(stderr, "%s\n", s.warning.c_str());
    return static_cast<int>(s.level);
  }();
  int expected = unset;
  return current.compare_exchange_strong(expected, start) ? start : expected;
}

}  // namespace detail

ScopedLevel::ScopedLevel(Level l) : before_(level()) {
  detail::current.store(static_cast<int>(std::min(l, processor_level())));
}

ScopedLevel::~ScopedLevel() {
  detail::current.store(static_cast<int>(before_));
}

bool slow_pdep(unsigned cpuid1_eax) {
  const unsigned base = (cpuid1_eax >> 8) & 0xFu;
  const unsigned family = base == 0xFu ? base + ((cpuid1_eax >> 20) & 0xFFu) : base;
  return family >= 0x15 && family <= 0x18;
}

namespace {

bool processor_pdep_is_slow() {
  unsigned eax = 0;
#if defined(SMFREQ_CPU_GLIBC)
  eax = __x86_get_cpuid_feature_leaf(CPUID_INDEX_1)->cpuid_array[cpuid_register_index_eax];
#elif defined(SMFREQ_CPU_X86)
  unsigned ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
#endif
  return slow_pdep(eax);
}

// A ScopedSlowPdep's answer: 0 or 1, or -1 for none.
std::atomic<int> pdep_told{-1};

}  // namespace

bool slow_pdep() {
  const int told = pdep_told.load(std::memory_order_relaxed);
  if (told >= 0) return told != 0;
  static const bool slow = processor_pdep_is_slow();
  return slow;
}

ScopedSlowPdep::ScopedSlowPdep(bool slow) : before_(pdep_told.load()) {
  pdep_told.store(slow ? 1 : 0);
}

ScopedSlowPdep::~ScopedSlowPdep() {
  pdep_told.store(before_);
}

}  // namespace smfreq::cpu
