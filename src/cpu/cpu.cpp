#include "cpu/cpu.h"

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

bool slow_pdep(unsigned cpuid1_eax) {
  const unsigned base = (cpuid1_eax >> 8) & 0xFu;
  const unsigned family = base == 0xFu ? base + ((cpuid1_eax >> 20) & 0xFFu) : base;
  return family >= 0x15 && family <= 0x18;
}

bool slow_pdep() {
  unsigned eax = 0;
#if defined(SMFREQ_CPU_GLIBC)
  eax = __x86_get_cpuid_feature_leaf(CPUID_INDEX_1)->cpuid_array[cpuid_register_index_eax];
#elif defined(SMFREQ_CPU_X86)
  unsigned ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
#endif
  return slow_pdep(eax);
}

}  // namespace smfreq::cpu
