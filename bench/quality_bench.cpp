// Speed of the quality tests of a record (src/quality), each on one component of 131 072
// samples at dt = 0.01 s:
// - a decaying wave train with noise (a record as recorded: few spike candidates);
// - white noise (every sample is a local extreme: many candidates, each with its local median);
// - a zigzag (every sample a candidate whose local level must be found: the worst case).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quality/quality.h"

namespace {

namespace q = smfreq::quality;
constexpr std::size_t n = 131072;

std::vector<double> series(int kind) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01;
    if (kind == 0)
      v[i] = 200.0 * std::exp(-t / 200.0) * std::sin(2.0 * M_PI * 2.5 * t) + g(gen);
    else if (kind == 1)
      v[i] = 100.0 * g(gen);
    else
      v[i] = (i % 2 == 0 ? 50.0 : -50.0);
  }
  return v;
}

void BM_AllTests(benchmark::State& state) {
  const std::vector<double> a = series(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(q::edge_levels(a, 0.01));
    benchmark::DoNotOptimize(q::clipping(a));
    benchmark::DoNotOptimize(q::spikes(a));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_AllTests)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("wave|noise|zigzag")
    ->Unit(benchmark::kMillisecond);

void BM_Spikes(benchmark::State& state) {
  const std::vector<double> a = series(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(q::spikes(a));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Spikes)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("wave|noise|zigzag")
    ->Unit(benchmark::kMillisecond);

}  // namespace
