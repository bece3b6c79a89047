// The unattended processing on synthetic records with known answers: travel times through the
// layered Earth, the pick of an onset, the SNR of a known signal over known noise, and the
// corners the SNR allows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "processing/auto_band.h"
#include "processing/corners.h"
#include "processing/pick.h"
#include "processing/snr.h"
#include "processing/traveltime.h"
#include "processing/windows.h"

namespace smfreq::processing {
namespace {

// Gaussian noise of a fixed seed (Box-Muller on a 64-bit LCG: the same on every platform).
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  double operator()() {
    const double u1 = (static_cast<double>(next() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }

 private:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_;
  }
  std::uint64_t state_;
};

std::vector<double> noise(std::size_t n, double sigma, std::uint64_t seed) {
  Noise g(seed);
  std::vector<double> x(n);
  for (double& v : x) v = sigma * g();
  return x;
}

TEST(TravelTime, KnownRaysThroughTheLayers) {
  const double v0 = 5.80, v1 = 6.50, vm = 8.0425;
  // Pn from a surface source: along the Moho, down and up through both crustal layers.
  const double pn300 = 300.0 / vm + 2.0 * 20.0 * std::sqrt(1.0 / (v0 * v0) - 1.0 / (vm * vm)) +
                       2.0 * 15.0 * std::sqrt(1.0 / (v1 * v1) - 1.0 / (vm * vm));
  struct Case {
    double x, depth;
    Phase phase;
    double want;
  } cases[] = {
      {0.0, 0.0, Phase::p, 0.0},
      {10.0, 0.0, Phase::p, 10.0 / v0},
      {0.0, 10.0, Phase::p, 10.0 / v0},
      {10.0, 10.0, Phase::p, std::hypot(10.0, 10.0) / v0},
      {10.0, -2.0, Phase::p, 10.0 / v0},  // above the surface: taken at the surface
      {10.0, 0.0, Phase::s, 10.0 / 3.36},
      {300.0, 0.0, Phase::p, pn300},
      // Straight down through both crustal layers into the mantle.
      {0.0, 50.0, Phase::p, 20.0 / v0 + 15.0 / v1 + 15.0 / vm},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(first_arrival_s(c.x, c.depth, c.phase), c.want, 1e-6)
        << "x " << c.x << " depth " << c.depth;
  EXPECT_TRUE(std::isnan(first_arrival_s(-1.0, 10.0)));
  EXPECT_TRUE(std::isnan(first_arrival_s(10.0, std::nan(""))));
  EXPECT_TRUE(std::isnan(first_arrival_s(std::numeric_limits<double>::infinity(), 10.0)));
}

TEST(TravelTime, FirstArrivalGrowsWithDistanceAndIsNeverSlowerThanADirectRay) {
  for (const double depth : {0.0, 8.0, 25.0, 100.0}) {
    double last = -1.0;
    for (double x = 0.0; x <= 2000.0; x += 5.0) {
      const double t = first_arrival_s(x, depth);
      ASSERT_GT(t, last) << "x " << x << " depth " << depth;
      // No wave is faster than the fastest layer along the straight line.
      ASSERT_GE(t, std::hypot(x, depth) / 8.30 - 1e-9);
      last = t;
    }
  }
  // Beyond the crossover the head wave is first, and earlier than the direct wave.
  EXPECT_LT(first_arrival_s(400.0, 5.0), 400.0 / 5.80);
}

TEST(Pick, FindsASyntheticOnsetWithinAFewSamples) {
  struct Case {
    std::size_t onset;
    double amplitude;
  } cases[] = {{1000, 10.0}, {300, 5.0}, {2500, 20.0}, {1800, 3.0}};
  for (const Case& c : cases) {
    std::vector<double> x = noise(4000, 1.0, c.onset);
    for (std::size_t i = c.onset; i < x.size(); ++i)
      x[i] += c.amplitude * std::sin(2.0 * M_PI * 5.0 * static_cast<double>(i - c.onset) * 0.01);
    const auto p = aic_pick(x, 0, x.size());
    ASSERT_TRUE(p);
    EXPECT_LE(std::abs(static_cast<long>(*p) - static_cast<long>(c.onset)), 5)
        << "onset " << c.onset << " amplitude " << c.amplitude;
    // Within a window around the onset too.
    const auto q = aic_pick(x, c.onset - 200, c.onset + 400);
    ASSERT_TRUE(q);
    EXPECT_LE(std::abs(static_cast<long>(*q) - static_cast<long>(c.onset)), 5);
  }
}

TEST(Pick, SumOfSquaresWithoutAVertical) {
  const std::size_t onset = 1500;
  std::vector<double> a = noise(3000, 1.0, 1), b = noise(3000, 1.0, 2), z(3000, 0.0);
  for (std::size_t i = onset; i < a.size(); ++i) {
    a[i] += 8.0 * std::sin(0.3 * static_cast<double>(i));
    b[i] += 8.0 * std::cos(0.2 * static_cast<double>(i));
  }
  const std::array<std::span<const double>, 3> comps{a, b, z};
  const std::vector<double> s = pick_series(comps, -1, {true, true, false});
  ASSERT_EQ(s.size(), a.size());
  const auto p = aic_pick(s, 0, s.size());
  ASSERT_TRUE(p);
  EXPECT_LE(std::abs(static_cast<long>(*p) - static_cast<long>(onset)), 5);
  // With a vertical, the vertical as it stands.
  EXPECT_EQ(pick_series(comps, 1, {true, true, true}), b);
}

TEST(Pick, NoPickWhereThereIsNothingToPick) {
  const std::vector<double> flat(500, 3.0), tiny{1.0, 2.0, 3.0, 4.0, 5.0};
  std::vector<double> bad = noise(500, 1.0, 3);
  bad[250] = std::nan("");
  EXPECT_FALSE(aic_pick(flat, 0, flat.size()));
  EXPECT_FALSE(aic_pick(tiny, 0, tiny.size()));
  EXPECT_FALSE(aic_pick(bad, 0, bad.size()));
  EXPECT_FALSE(aic_pick(flat, 400, 300));  // an empty stretch
  // A stretch beyond the samples is cut at their end.
  const std::vector<double> x = noise(500, 1.0, 4);
  const auto p = aic_pick(x, 100, 10'000);
  ASSERT_TRUE(p);
  EXPECT_LT(*p, x.size());
  // Zeros before an onset (a record padded in front) still give the onset.
  std::vector<double> padded(1000, 0.0);
  const std::vector<double> tail = noise(1000, 1.0, 5);
  padded.insert(padded.end(), tail.begin(), tail.end());
  const auto q = aic_pick(padded, 0, padded.size());
  ASSERT_TRUE(q);
  EXPECT_LE(std::abs(static_cast<long>(*q) - 1000), 2);
}

TEST(Windows, NoiseBeforeThePickSignalToTheEndOfShaking) {
  const double dt = 0.01;
  // Quiet noise, 10 s of strong shaking from 20 s, quiet again to 120 s.
  std::vector<double> x = noise(12'000, 0.01, 6);
  for (std::size_t i = 2000; i < 3000; ++i) x[i] += std::sin(0.5 * static_cast<double>(i));
  const std::array<std::span<const double>, 3> comps{x, x, x};
  const Windows w = choose_windows(comps, {true, true, true}, x.size(), 2000, dt, 0.5);
  EXPECT_EQ(w.noise_first, 0u);
  EXPECT_EQ(w.noise_end, 1900u);  // the pick less 1 s
  EXPECT_EQ(w.signal_first, 2000u);
  // 95 % near 29.5 s, and a 5-95 % duration of about 9 s after it.
  EXPECT_GT(w.signal_end, 3700u);
  EXPECT_LT(w.signal_end, 4100u);
  EXPECT_FALSE(w.short_noise);
  EXPECT_DOUBLE_EQ(w.noise_needed_s, 4.0);
  // A pick 3 s in leaves 2 s of noise: short for 0.5 Hz, long enough for 1 Hz.
  EXPECT_TRUE(choose_windows(comps, {true, true, true}, x.size(), 300, dt, 0.5).short_noise);
  EXPECT_FALSE(choose_windows(comps, {true, true, true}, x.size(), 300, dt, 1.0).short_noise);
  // A pick within the margin leaves no noise at all.
  const Windows none = choose_windows(comps, {true, true, true}, x.size(), 50, dt, 0.5);
  EXPECT_EQ(none.noise_end, 0u);
  EXPECT_TRUE(none.short_noise);
}

TEST(Snr, WhiteSignalOverWhiteNoiseOfKnownLevels) {
  // Noise of 1 for 30 s, then a signal of 4 times the noise's level for 90 s: the scaling for
  // each window's length makes the ratio 4 at every frequency, whatever the lengths, within the
  // scatter of spectra smoothed over a few bins.
  const double dt = 0.01;
  std::vector<std::vector<double>> c;
  for (std::uint64_t seed : {11u, 12u, 13u}) {
    std::vector<double> x = noise(12'000, 1.0, seed);
    const std::vector<double> s = noise(9000, 4.0, seed + 100);
    for (std::size_t i = 0; i < s.size(); ++i) x[3000 + i] = s[i];
    c.push_back(std::move(x));
  }
  const std::array<std::span<const double>, 3> comps{c[0], c[1], c[2]};
  Windows w;
  w.noise_end = 3000;
  w.signal_first = 3000;
  w.signal_end = 12'000;
  const SnrCurves r = snr_curves(comps, {true, false, true}, w, dt);
  ASSERT_FALSE(r.freq.empty());
  EXPECT_NEAR(r.freq.back(), 50.0, 1e-9);
  EXPECT_LT(r.freq.front(), 0.2);
  EXPECT_TRUE(r.snr[1].empty());  // not present
  for (const std::size_t k : {0u, 2u}) {
    ASSERT_EQ(r.snr[k].size(), r.freq.size());
    double log_sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < r.freq.size(); ++i) {
      if (r.freq[i] < 0.5 || r.freq[i] > 45.0) continue;
      EXPECT_GT(r.snr[k][i], 1.5) << "comp " << k << " at " << r.freq[i] << " Hz";
      EXPECT_LT(r.snr[k][i], 10.0) << "comp " << k << " at " << r.freq[i] << " Hz";
      log_sum += std::log(r.snr[k][i]);
      ++count;
    }
    EXPECT_NEAR(std::exp(log_sum / count), 4.0, 0.4) << "comp " << k;
  }
}

TEST(Snr, ASineStandsOutAtItsFrequency) {
  const double dt = 0.01;
  std::vector<double> x = noise(8192, 1.0, 21);
  for (std::size_t i = 2048; i < x.size(); ++i)
    x[i] += 5.0 * std::sin(2.0 * M_PI * 2.0 * static_cast<double>(i) * dt);
  const std::array<std::span<const double>, 3> comps{x, x, x};
  Windows w;
  w.noise_end = 2048;
  w.signal_first = 2048;
  w.signal_end = x.size();
  const SnrCurves r = snr_curves(comps, {true, true, true}, w, dt);
  std::size_t best = 0;
  for (std::size_t i = 0; i < r.freq.size(); ++i)
    if (r.snr[0][i] > r.snr[0][best]) best = i;
  EXPECT_NEAR(r.freq[best], 2.0, 0.1);
  EXPECT_GT(r.snr[0][best], 10.0);
}

TEST(Snr, NoCurvesWithoutEnoughNoise) {
  const std::vector<double> x = noise(1000, 1.0, 31);
  const std::array<std::span<const double>, 3> comps{x, x, x};
  Windows w;
  w.noise_end = 10;
  w.signal_first = 10;
  w.signal_end = 1000;
  EXPECT_TRUE(snr_curves(comps, {true, true, true}, w, 0.01).freq.empty());
  // Zero noise: an infinite ratio where there is signal.
  std::vector<double> quiet(1000, 0.0);
  for (std::size_t i = 500; i < 1000; ++i) quiet[i] = std::sin(0.7 * static_cast<double>(i));
  const std::array<std::span<const double>, 3> q{quiet, quiet, quiet};
  w.noise_end = 500;
  w.signal_first = 500;
  const SnrCurves r = snr_curves(q, {true, false, false}, w, 0.01);
  ASSERT_FALSE(r.freq.empty());
  // (the transform shares one pass between the windows, and its twiddles are not exact: about a
  // millionth of the signal reaches the noise)
  for (const double v : r.snr[0]) EXPECT_GT(v, 1e4);
}

// SNR curves on 100 log-spaced centres from 0.05 to 50 Hz, each component good (10) between
// its own limits and poor (1) outside them.
SnrCurves shaped(const std::array<std::array<double, 2>, 3>& good) {
  SnrCurves s;
  for (int i = 0; i < 100; ++i) s.freq.push_back(0.05 * std::pow(1000.0, i / 99.0));
  for (std::size_t k = 0; k < 3; ++k)
    for (const double f : s.freq)
      s.snr[k].push_back(f >= good[k][0] && f <= good[k][1] ? 10.0 : 1.0);
  return s;
}

// The first centre at or above f, and the last at or below it.
double up(const SnrCurves& s, double f) {
  for (const double c : s.freq)
    if (c >= f) return c;
  return s.freq.back();
}
double down(const SnrCurves& s, double f) {
  double last = s.freq.front();
  for (const double c : s.freq)
    if (c <= f) last = c;
  return last;
}

TEST(Corners, FromTheSnrOfASyntheticPair) {
  const SnrCurves s = shaped({{{0.2, 20.0}, {0.3, 15.0}, {0.1, 30.0}}});
  const std::array<bool, 3> all{true, true, true}, pair{true, true, false};
  const CornerChoice c = choose_corners(s, all, pair, 0.01, CornerSettings{});
  EXPECT_FALSE(c.low_snr);
  EXPECT_FALSE(c.fallback);
  // The horizontals share the stricter pair; the vertical keeps its own.
  for (const std::size_t k : {0u, 1u}) {
    EXPECT_DOUBLE_EQ(c.comp[k].highpass_hz, up(s, 0.3));
    EXPECT_DOUBLE_EQ(c.comp[k].lowpass_hz, down(s, 15.0));
  }
  EXPECT_DOUBLE_EQ(c.comp[2].highpass_hz, up(s, 0.1));
  EXPECT_DOUBLE_EQ(c.comp[2].lowpass_hz, down(s, 30.0));
  EXPECT_DOUBLE_EQ(c.applied.highpass_hz, up(s, 0.3));
  EXPECT_DOUBLE_EQ(c.applied.lowpass_hz, down(s, 15.0));
  EXPECT_DOUBLE_EQ(c.snr_min, 10.0);

  // Capped at 0.75 of the Nyquist frequency, and below the agency's low-pass; never below its
  // high-pass.
  CornerSettings agency;
  agency.agency_lowpass_hz = 12.0;
  agency.agency_highpass_hz = 0.4;
  const CornerChoice a = choose_corners(s, all, pair, 0.01, agency);
  EXPECT_DOUBLE_EQ(a.comp[2].lowpass_hz, 12.0);
  EXPECT_DOUBLE_EQ(a.comp[2].highpass_hz, 0.4);
  const CornerChoice coarse = choose_corners(shaped({{{0.1, 40.0}, {0.1, 40.0}, {0.1, 40.0}}}), all,
                                             pair, 0.04, CornerSettings{});
  EXPECT_DOUBLE_EQ(coarse.comp[0].lowpass_hz, 9.375);  // 0.75 x 12.5 Hz
  EXPECT_DOUBLE_EQ(coarse.band_hi_hz, 5.0);
  // A required band beyond what the sampling allows is clipped to it.
  const CornerChoice slow = choose_corners(shaped({{{0.1, 40.0}, {0.1, 40.0}, {0.1, 40.0}}}), all,
                                           pair, 0.2, CornerSettings{});
  EXPECT_DOUBLE_EQ(slow.band_hi_hz, 1.875);
  EXPECT_FALSE(slow.low_snr);
}

TEST(Corners, LowSnrInsideTheRequiredBandRejects) {
  SnrCurves s = shaped({{{0.1, 40.0}, {0.1, 40.0}, {0.1, 40.0}}});
  // A notch on the second horizontal near 2.1 Hz.
  std::size_t at = 0;
  for (std::size_t i = 0; i < s.freq.size(); ++i)
    if (std::fabs(s.freq[i] - 2.1) < std::fabs(s.freq[at] - 2.1)) at = i;
  s.snr[1][at] = 1.7;
  const std::array<bool, 3> all{true, true, true}, pair{true, true, false};
  const CornerChoice c = choose_corners(s, all, pair, 0.01, CornerSettings{});
  EXPECT_TRUE(c.low_snr);
  EXPECT_DOUBLE_EQ(c.snr_min, 1.7);
  EXPECT_DOUBLE_EQ(c.snr_min_hz, s.freq[at]);
  EXPECT_EQ(c.snr_min_comp, 1);
  // The failed component falls back to the required band, and the pair shares it.
  EXPECT_DOUBLE_EQ(c.comp[0].highpass_hz, 0.5);
  EXPECT_DOUBLE_EQ(c.comp[0].lowpass_hz, 5.0);
  // The same notch outside the band, or a lower threshold, passes.
  CornerSettings narrow;
  narrow.band_hi_hz = 1.5;
  EXPECT_FALSE(choose_corners(s, all, pair, 0.01, narrow).low_snr);
  CornerSettings lenient;
  lenient.threshold = 1.5;
  EXPECT_FALSE(choose_corners(s, all, pair, 0.01, lenient).low_snr);
  // A missing component is not judged.
  EXPECT_FALSE(choose_corners(s, {true, false, true}, pair, 0.01, CornerSettings{}).low_snr);
}

TEST(Corners, FallbackWithoutAnSnrAndTheTrapezoid) {
  const CornerChoice c =
      choose_corners(SnrCurves{}, {true, true, true}, {true, true, false}, 0.01, CornerSettings{});
  EXPECT_TRUE(c.fallback);
  EXPECT_FALSE(c.low_snr);
  EXPECT_DOUBLE_EQ(c.applied.highpass_hz, 0.5);
  EXPECT_DOUBLE_EQ(c.applied.lowpass_hz, 37.5);
  const std::array<double, 4> t = trapezoid({0.4, 20.0}, 0.01);
  EXPECT_EQ(t, (std::array<double, 4>{0.2, 0.4, 20.0, 25.0}));
  EXPECT_EQ(trapezoid({0.4, 37.5}, 0.01)[3], 46.875);
  EXPECT_EQ(trapezoid({0.4, 45.0}, 0.01)[3], 50.0);  // at most the Nyquist frequency
}

// A record with an event: noise, then shaking from the onset.
struct Synthetic {
  std::vector<double> h1, h2, z;
};
Synthetic quake(std::size_t n, std::size_t onset, double amplitude, std::uint64_t seed) {
  Synthetic s{noise(n, 1.0, seed), noise(n, 1.0, seed + 1), noise(n, 1.0, seed + 2)};
  // Broadband shaking: noise of its own under an envelope that rises in 1 s and decays in 8 s.
  Noise g(seed + 3);
  for (std::size_t i = onset; i < n; ++i) {
    const double t = static_cast<double>(i - onset) * 0.01;
    const double env = amplitude * std::fmin(1.0, 0.3 + t) * std::exp(-t / 8.0);
    s.h1[i] += env * g();
    s.h2[i] += env * g();
    s.z[i] += env * g();
  }
  return s;
}

TEST(Analyse, PicksAroundThePredictionAndJudgesTheEvent) {
  const Synthetic s = quake(12'000, 3000, 200.0, 41);
  RecordInput in;
  in.comps = {s.h1, s.h2, s.z};
  in.present = {true, true, true};
  in.horizontal = {true, true, false};
  in.vertical = 2;
  in.dt = 0.01;
  struct Case {
    std::optional<double> predicted;
    double travel;
    bool inside, far;
  } cases[] = {
      {std::nullopt, 0.0, false, false},  // no event: the whole record
      {31.0, 5.0, true, false},           // a second late
      {26.0, 20.0, true, false},          // 4 s early, within 3 s + 5 s
      {36.0, 4.0, true, true},            // 6 s early, beyond 3 s + 1 s
      {-50.0, 4.0, false, false},         // before the record
      {500.0, 4.0, false, false},         // after it
  };
  for (const Case& c : cases) {
    in.predicted_s = c.predicted;
    in.travel_s = c.travel;
    const Analysis a = analyse(in, CornerSettings{});
    SCOPED_TRACE(c.predicted ? *c.predicted : -1.0);
    EXPECT_EQ(a.predicted_inside, c.inside);
    EXPECT_EQ(a.pick_far, c.far);
    ASSERT_TRUE(a.pick);
    if (!c.far) {
      EXPECT_LE(std::abs(static_cast<long>(*a.pick) - 3000), 5);
    }
    EXPECT_FALSE(a.corners.low_snr);
    EXPECT_FALSE(a.windows.short_noise);
    EXPECT_FALSE(a.no_band);
    EXPECT_LT(a.corners.applied.highpass_hz, 0.5);
    EXPECT_GT(a.corners.applied.lowpass_hz, 5.0);
  }
}

TEST(Analyse, WeakShakingIsLowSnrAndAnEarlyOnsetIsShortNoise) {
  RecordInput in;
  in.present = {true, true, true};
  in.horizontal = {true, true, false};
  in.vertical = 2;
  in.dt = 0.01;
  const Synthetic weak = quake(12'000, 3000, 2.0, 51);
  in.comps = {weak.h1, weak.h2, weak.z};
  const Analysis a = analyse(in, CornerSettings{});
  EXPECT_TRUE(a.corners.low_snr);
  EXPECT_LT(a.corners.snr_min, 3.0);
  // A required band above what the sampling allows leaves no band: rejected, and the band the
  // run applies is still a band-pass.
  const Synthetic good = quake(12'000, 3000, 200.0, 71);
  in.comps = {good.h1, good.h2, good.z};
  CornerSettings high;
  high.band_lo_hz = 45.0;
  high.band_hi_hz = 48.0;
  const Analysis none = analyse(in, high);
  EXPECT_TRUE(none.no_band);
  EXPECT_LT(none.band.highpass_hz, none.band.lowpass_hz);
  EXPECT_LE(none.band.lowpass_hz, 37.5);
  const std::array<double, 4> t = trapezoid(none.band, in.dt);
  EXPECT_TRUE(t[0] <= t[1] && t[1] < t[2] && t[2] <= t[3]);
  const Synthetic early = quake(12'000, 250, 200.0, 61);
  in.comps = {early.h1, early.h2, early.z};
  const Analysis b = analyse(in, CornerSettings{});
  EXPECT_TRUE(b.windows.short_noise);
  EXPECT_TRUE(b.corners.fallback);
  EXPECT_FALSE(b.corners.low_snr);
}

}  // namespace
}  // namespace smfreq::processing
