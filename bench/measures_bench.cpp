// Speed of the measures:
// - response spectra of 3 components x 131 072 samples at dt = 0.01 s, the default 100 periods
//   (0.01 s to 10 s, with the sub-steps of the periods below 0.1 s), one damping; the plan
//   (coefficients per period) is made inside the timed loop; also at the levels avx2 and
//   baseline, and with the first two components' peaks in every direction (as the run does);
// - Konno-Ohmachi smoothing of 3 spectra of 65 537 bins onto the default 200 centre frequencies,
//   b = 20, by the full definition, including the per-bin preparation;
// - RotD50 and RotD100 of PSA of a horizontal pair of 131 072 samples beside the pair's plain
//   response spectra;
// - on a record of K-NET's size (3 x 13 800 samples, 100 periods): RotD50 and RotD100 as the run
//   works them out, and the same with every further horizontal component (RotD00, GMRotD50,
//   GMRotD100, GMRotI50, larger, means);
// - every measure of 3 x 131 072 samples (a shaped record, the default periods, one thread) with
//   the peaks looked for at sub-steps and on the record interpolated through its spectrum
//   (--oscillator-steps substeps and resample).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "cpu/cpu.h"
#include "measures/components.h"
#include "measures/measures.h"
#include "measures/options.h"
#include "measures/response.h"
#include "measures/rotd.h"
#include "measures/smoothing.h"

namespace {

namespace ms = smfreq::measures;

std::vector<double> noise(std::size_t n, unsigned seed, double lo, double hi) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// At the level in force, or at most at `Level` (baseline: as on a processor without wider vectors).
template <smfreq::cpu::Level Level>
void BM_ResponseSpectra(benchmark::State& state) {
  const smfreq::cpu::ScopedLevel at(std::min(Level, smfreq::cpu::level()));
  const std::int32_t n = 131072;
  const double dt = 0.01;
  std::vector<double> rec[3];
  for (unsigned c = 0; c < 3; ++c) rec[c] = noise(n, 11 + c, -300.0, 300.0);
  const double* ptr[3] = {rec[0].data(), rec[1].data(), rec[2].data()};
  const std::vector<double> periods = ms::default_periods();
  for (auto _ : state) {
    ms::ResponsePlan plan(dt, periods, 0.05);
    auto r = plan.run(std::span<const double* const>(ptr, 3), n);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(n) *
                          static_cast<std::int64_t>(periods.size()));
}
BENCHMARK(BM_ResponseSpectra<smfreq::cpu::Level::avx512>)
    ->Name("BM_ResponseSpectra")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseSpectra<smfreq::cpu::Level::avx2>)
    ->Name("BM_ResponseSpectra/avx2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseSpectra<smfreq::cpu::Level::baseline>)
    ->Name("BM_ResponseSpectra/baseline")
    ->Unit(benchmark::kMillisecond);

// A horizontal pair of a strong-motion-like record: noise under an envelope that rises, holds
// and decays (the part of a record where the rotated peaks are set), then a long quiet tail.
std::vector<double> shaped(std::size_t n, unsigned seed, double dt) {
  std::vector<double> v = noise(n, seed, -300.0, 300.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    const double env = t < 5.0 ? t / 5.0 : std::exp(-(t - 5.0) / 15.0) + 0.01;
    v[i] *= env;
  }
  return v;
}

// The plain response spectra of the two horizontals alone: the yardstick of the rotated ones.
template <bool Shaped>
void BM_PairSpectra(benchmark::State& state) {
  const std::int32_t n = 131072;
  const double dt = 0.01;
  std::vector<double> rec[2];
  for (unsigned c = 0; c < 2; ++c)
    rec[c] = Shaped ? shaped(n, 31 + c, dt) : noise(n, 11 + c, -300.0, 300.0);
  const double* ptr[2] = {rec[0].data(), rec[1].data()};
  const std::vector<double> periods = ms::default_periods();
  for (auto _ : state) {
    const ms::ResponsePlan plan(dt, periods, 0.05);
    auto r = plan.run(std::span<const double* const>(ptr, 2), n);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PairSpectra<false>)->Name("BM_PairSpectra/noise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairSpectra<true>)->Name("BM_PairSpectra/shaped")->Unit(benchmark::kMillisecond);

// RotD50 and RotD100 of PSA of the same pair: both responses, the peaks in 180 directions and
// the percentiles, at the default 100 periods with the sub-steps.
template <bool Shaped>
void BM_RotdSpectra(benchmark::State& state) {
  const std::int32_t n = 131072;
  const double dt = 0.01;
  std::vector<double> rec[2];
  for (unsigned c = 0; c < 2; ++c)
    rec[c] = Shaped ? shaped(n, 31 + c, dt) : noise(n, 11 + c, -300.0, 300.0);
  const double* ptr[2] = {rec[0].data(), rec[1].data()};
  const std::vector<double> periods = ms::default_periods();
  const ms::RotdAngles angles = ms::rotd_angles(1.0);
  const std::vector<double> pct = {50.0, 100.0};
  for (auto _ : state) {
    const ms::ResponsePlan plan(dt, periods, 0.05);
    std::vector<std::vector<double>> pair;
    auto r = plan.run(std::span<const double* const>(ptr, 2), n, angles, &pair);
    double sum = 0.0;
    for (std::size_t p = 0; p < periods.size(); ++p) {
      const double w = 2.0 * 3.141592653589793 / periods[p];
      sum += ms::rotd_values(pair[p], angles, pct, w * w).pct[0];
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_RotdSpectra<false>)->Name("BM_RotdSpectra/noise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotdSpectra<true>)->Name("BM_RotdSpectra/shaped")->Unit(benchmark::kMillisecond);

// What smfreq-run --measures asks of the oscillators: three components of a shaped record of n
// samples, the first two a horizontal pair with its peaks in 180 directions, at the default
// periods; and from the peaks nothing more, RotD50 and RotD100 as the run works them out, or
// every horizontal component (RotD00, GMRotD50, GMRotD100, GMRotI50, larger, means).
enum class FromPeaks { nothing, rotd, every_component };

template <std::int32_t N, FromPeaks What>
void BM_MeasuresSpectra(benchmark::State& state) {
  const double dt = 0.01;
  std::vector<double> rec[3];
  for (unsigned c = 0; c < 3; ++c) rec[c] = shaped(N, 31 + c, dt);
  const double* ptr[3] = {rec[0].data(), rec[1].data(), rec[2].data()};
  const std::vector<double> periods = ms::default_periods();
  const ms::RotdAngles angles = ms::rotd_angles(1.0);
  const std::vector<double> pct = {50.0, 100.0};
  for (auto _ : state) {
    const ms::ResponsePlan plan(dt, periods, 0.05);
    std::vector<std::vector<double>> pair;
    auto r = plan.run(std::span<const double* const>(ptr, 3), N, angles, &pair);
    double sum = 0.0;
    std::vector<ms::PairValues> rows(What == FromPeaks::every_component ? periods.size() : 0);
    for (std::size_t p = 0; p < periods.size() && What != FromPeaks::nothing; ++p) {
      const double w = 2.0 * 3.141592653589793 / periods[p];
      if (What == FromPeaks::every_component)
        rows[p] = ms::pair_components(pair[p], angles, pct, w * w, r[0][p].psa, r[1][p].psa);
      else
        sum += ms::rotd_values(pair[p], angles, pct, w * w).pct[0];
    }
    if (What == FromPeaks::every_component)
      sum += ms::gmroti_rows(rows, pair, periods, HUGE_VAL, angles);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(pair.data());
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_MeasuresSpectra<131072, FromPeaks::nothing>)
    ->Name("BM_MeasuresSpectra/shaped")
    ->Unit(benchmark::kMillisecond);
// A record of K-NET's size: 3 x 13 800 samples at 100 Hz.
BENCHMARK(BM_MeasuresSpectra<13800, FromPeaks::rotd>)
    ->Name("BM_KnetComponents/rotd50_100")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuresSpectra<13800, FromPeaks::every_component>)
    ->Name("BM_KnetComponents/all")
    ->Unit(benchmark::kMillisecond);

// Every measure as smfreq-run --measures computes them, in one thread, by peak search.
template <ms::Steps Steps>
void BM_MeasuresBySteps(benchmark::State& state) {
  const std::int32_t n = 131072;
  const double dt = 0.01;
  std::vector<double> rec[3];
  for (unsigned c = 0; c < 3; ++c) rec[c] = shaped(static_cast<std::size_t>(n), 31 + c, dt);
  ms::MeasureInput in;
  for (std::size_t c = 0; c < 3; ++c) {
    in.acc[c] = {rec[c].data(), n};
    in.vel[c] = {rec[c].data(), n};
    in.disp[c] = {rec[c].data(), n};
  }
  in.dt = dt;
  in.acc_units = "gal";
  ms::MeasureSettings set;
  set.steps = Steps;
  for (auto _ : state) {
    ms::MeasureResult r = ms::compute(in, set);
    benchmark::DoNotOptimize(r.rsa.data());
  }
}
BENCHMARK(BM_MeasuresBySteps<ms::Steps::substeps>)
    ->Name("BM_MeasuresBySteps/substeps")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuresBySteps<ms::Steps::resample>)
    ->Name("BM_MeasuresBySteps/resample")
    ->Unit(benchmark::kMillisecond);

void BM_KonnoOhmachi(benchmark::State& state) {
  const std::size_t nbins = 65537;
  const double df = 1.0 / 1310.72;  // 131 072 points at dt = 0.01 s
  std::vector<double> freq(nbins);
  for (std::size_t i = 0; i < nbins; ++i) freq[i] = static_cast<double>(i) * df;
  std::vector<double> amp[3];
  for (unsigned c = 0; c < 3; ++c) amp[c] = noise(nbins, 21 + c, 0.1, 10.0);
  const double* ptr[3] = {amp[0].data(), amp[1].data(), amp[2].data()};
  const std::vector<double> centres = ms::log_spaced(freq[1], freq.back(), 200);
  for (auto _ : state) {
    const ms::KoSmoother sm(freq, 20.0);
    auto r = sm.smooth(std::span<const double* const>(ptr, 3), centres);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(centres.size()));
}
BENCHMARK(BM_KonnoOhmachi)->Unit(benchmark::kMillisecond);

}  // namespace
