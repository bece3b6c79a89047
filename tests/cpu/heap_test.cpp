// The importer's heap tuning: on above the level baseline, off at it.
#include "cpu/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>  // and <features.h>, which tells glibc

#include "cpu/cpu.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SMFREQ_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMFREQ_OWN_ALLOCATOR 1
#endif
#endif

namespace smfreq::cpu {
namespace {

#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) && !defined(SMFREQ_OWN_ALLOCATOR)
// Whether a block of 48 MiB comes from the heap. glibc maps blocks of that size by themselves
// unless told otherwise: the threshold it moves by itself stays below 32 MiB.
bool large_block_from_heap() {
  const std::size_t mapped = mallinfo2().hblks;
  void* volatile p = std::malloc(std::size_t{48} << 20);
  const bool from_heap = mallinfo2().hblks == mapped;
  std::free(p);
  return from_heap;
}

// Each case in a process of its own: the tuning lasts for the process.
TEST(Heap, TunedAboveTheLevelBaselineOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ScopedLevel plain(Level::baseline);
        const bool tuned = heap_for_large_blocks();
        std::_Exit(!tuned && !large_block_from_heap() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  if (processor_level() < Level::avx2) GTEST_SKIP() << "the processor runs the baseline only";
  EXPECT_EXIT(
      {
        const ScopedLevel wide(Level::avx2);
        const bool tuned = heap_for_large_blocks();
        std::_Exit(tuned && large_block_from_heap() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace smfreq::cpu
