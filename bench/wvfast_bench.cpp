// Time of one forward transform at a short, a medium and the longest transform length: at the
// level in force (BM_wvfast), and at the levels baseline and avx2 (BM_wvfast_level/N/L, L = 0
// baseline, 1 avx2, skipped where the processor lacks AVX2; avx512 runs the avx2 kernels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "transform/wvfast.h"

namespace {

template <class Transform>
void time_transform(benchmark::State& state, std::int32_t n, Transform transform) {
  std::vector<smfreq::state::cplx> input(static_cast<std::size_t>(n));
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (smfreq::state::cplx& c : input) c = smfreq::state::cplx{u(gen), 0.0};
  std::vector<smfreq::state::cplx> a(input.size());

  for (auto _ : state) {
    // Fresh data each time: repeated transforms would grow the values by n per pass.
    state.PauseTiming();
    a = input;
    state.ResumeTiming();
    transform(a.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_wvfast(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  time_transform(state, n, [n](smfreq::state::cplx* a) { smfreq::transform::wvfast(n, a, -1); });
}

void BM_wvfast_level(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto level = static_cast<smfreq::cpu::Level>(state.range(1));
  if (level > smfreq::cpu::processor_level()) {
    state.SkipWithError("level above this processor's");
    for (auto _ : state) {
    }
    return;
  }
  const smfreq::cpu::ScopedLevel at(level);
  time_transform(state, n, [n](smfreq::state::cplx* a) { smfreq::transform::wvfast(n, a, -1); });
}

// With --benchmark_repetitions, the fastest repetition too: on a machine shared with other work
// it is the steadiest figure.
double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_wvfast)
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(131072)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wvfast_level)
    ->ArgsProduct({{1024, 131072}, {0, 1}})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace
