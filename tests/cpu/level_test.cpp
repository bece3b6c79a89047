// The level of the fast paths: its names, the start from SMFREQ_SIMD, the scoped override, and a
// whole run at every value of the variable.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cpu/cpu.h"
#include "support/outputs.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::cpu {
namespace {

using Level::avx2;
using Level::avx512;
using Level::baseline;

TEST(Level, NamesReadBackAndNothingElseIsALevel) {
  for (const Level l : all_levels) EXPECT_EQ(parse_level(name(l)), l) << name(l);
  for (const char* other :
       {"", "AVX2", "avx2 ", " avx2", "sse2", "avx-512", "avx512f", "native", "base", "baseline\n"})
    EXPECT_EQ(parse_level(other), std::nullopt) << '"' << other << '"';
}

// The variable lowers the processor's level and never raises it; unset or empty it leaves the
// processor's; any other value leaves it too, with one line that names the variable, the value
// (its control bytes shown as escapes) and the accepted values.
TEST(Level, StartsFromTheProcessorLoweredByTheVariable) {
  struct Case {
    const char* value;
    Level processor;
    Level level;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {nullptr, avx512, avx512, ""},
      {nullptr, baseline, baseline, ""},
      {"", avx2, avx2, ""},
      {"baseline", avx512, baseline, ""},
      {"avx2", avx512, avx2, ""},
      {"avx512", avx512, avx512, ""},
      {"avx512", avx2, avx2, ""},
      {"avx2", baseline, baseline, ""},
      {"baseline", baseline, baseline, ""},
      {"AVX2", avx512, avx512,
       "smfreq: SMFREQ_SIMD=AVX2 is not one of baseline, avx2, avx512; the processor's level "
       "(avx512) is used"},
      {"sse2", avx2, avx2,
       "smfreq: SMFREQ_SIMD=sse2 is not one of baseline, avx2, avx512; the processor's level "
       "(avx2) is used"},
      {"\x1b[2Javx2\\", baseline, baseline,
       "smfreq: SMFREQ_SIMD=\\x1b[2Javx2\\x5c is not one of baseline, avx2, avx512; the "
       "processor's level (baseline) is used"},
  };
  for (const Case& c : cases) {
    const StartLevel s = start_level(c.value, c.processor);
    const std::string what = std::string(c.value == nullptr ? "(unset)" : c.value) + " on " +
                             std::string(name(c.processor));
    EXPECT_EQ(s.level, c.level) << what;
    EXPECT_EQ(s.warning, c.warning) << what;
  }
}

// A scoped level holds while it lives, nested ones too, never above the processor's, and the
// level before comes back at its end.
TEST(Level, ScopedLevelsNestAndStayWithinTheProcessor) {
  const Level before = level();
  const Level top = processor_level();
  {
    const ScopedLevel outer(baseline);
    EXPECT_EQ(level(), baseline);
    EXPECT_FALSE(at_least(avx2));
    {
      const ScopedLevel inner(avx512);
      EXPECT_EQ(level(), top);
      EXPECT_EQ(at_least(avx2), top >= avx2);
    }
    EXPECT_EQ(level(), baseline);
  }
  EXPECT_EQ(level(), before);
  EXPECT_LE(before, top);
}

// A whole run gives the same bytes at every value of the variable; an unknown value says its one
// line and nothing else.
TEST(Level, WholeRunsAtEveryValueOfTheVariableAreAlike) {
  const std::string record = testing::quiet_record(3000);
  const testing::Outputs want = testing::reference_outputs(record);
  for (const char* value : {"baseline", "avx2", "avx512", "bogus"}) {
    SCOPED_TRACE(value);
    testing::RunDir d;
    d.write("rec.csv", record);
    d.through({"/usr/bin/env", std::string("SMFREQ_SIMD=") + value});
    const testing::RunResult r = d.run(testing::plain_answers("rec.csv"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, value == std::string("bogus")
                         ? "smfreq: SMFREQ_SIMD=bogus is not one of baseline, avx2, avx512; the "
                           "processor's level (" +
                               std::string(name(processor_level())) + ") is used\n"
                         : "");
    testing::expect_same(testing::outputs(d, r), want);
  }
}

}  // namespace
}  // namespace smfreq::cpu
