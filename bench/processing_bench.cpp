// Speed of --bandpass auto's analysis of one record (src/processing): the pick, the windows, the
// SNR and the corners of a K-NET-size record, 3 x 13 800 samples at dt = 0.01 s (138 s): noise,
// then a decaying wave train from 30 s; with and without a predicted arrival.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "processing/auto_band.h"

namespace {

namespace p = smfreq::processing;
constexpr std::size_t n = 13800;

std::vector<double> component(unsigned seed, double f) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01 - 30.0;
    v[i] = 0.5 * g(gen);
    if (t >= 0.0)
      v[i] += 150.0 * std::exp(-t / 12.0) * std::sin(2.0 * M_PI * f * t) * (1.0 + g(gen));
  }
  return v;
}

void BM_Analyse(benchmark::State& state) {
  const std::vector<double> a = component(1, 1.7), b = component(2, 2.3), c = component(3, 4.1);
  p::RecordInput in;
  in.comps = {a, b, c};
  in.present = {true, true, true};
  in.horizontal = {true, true, false};
  in.vertical = 2;
  in.dt = 0.01;
  if (state.range(0) == 1) {
    in.predicted_s = 29.5;
    in.travel_s = 8.0;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p::analyse(in, p::CornerSettings{}));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(3 * n));
}
BENCHMARK(BM_Analyse)->Arg(0)->Arg(1)->ArgName("predicted")->Unit(benchmark::kMillisecond);

}  // namespace
