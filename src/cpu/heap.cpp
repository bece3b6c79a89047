#include "cpu/heap.h"

#include <cstdint>
#include <cstdlib>  // and with it the C library's <features.h>, which tells glibc
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cpu/cpu.h"

namespace smfreq::cpu {

// The files' texts, the samples and the record's blocks are a few megabytes each and live
// briefly: kept in the heap when freed, their pages serve the next ones, instead of each being
// mapped afresh and unmapped again. The process is short; what it holds is given back at its end.
// The heap is grown once, by far more than an import needs (address space, not memory), and the
// system is asked to back it with large pages where it can: a fault for every 2 MB instead of
// every 4 KB: the 2 100-2 300 faults of an import of three components of 131 072 samples became
// 220-660 (fewer where more large pages are to be had). A second thread takes from the same heap.
bool heap_for_large_blocks() {
#if defined(__GLIBC__)
  if (!at_least(Level::avx2)) return false;
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 64 << 20);
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* volatile grown = std::malloc(256 << 10);  // volatile: the call is not left out
  std::free(grown);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (before == static_cast<std::uintptr_t>(-1) || after <= before || page == 0) return true;
  const std::uintptr_t from = (before + page - 1) / page * page, to = after / page * page;
  // Only a hint: without it (no large pages, or not for this heap) the pages are small.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  return true;
#else
  return false;
#endif
}

}  // namespace smfreq::cpu
