#include "measures/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "measures/options.h"

namespace smfreq::measures {
namespace {

// A frequency axis like the program's: nbins bins from 0 Hz to the Nyquist frequency.
std::vector<double> axis(int nbins, double df) {
  std::vector<double> f(static_cast<std::size_t>(nbins));
  for (int i = 0; i < nbins; ++i) f[static_cast<std::size_t>(i)] = i * df;
  return f;
}

std::vector<double> random_spectrum(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  std::vector<double> a(n);
  for (double& x : a) x = u(gen);
  return a;
}

// Direct evaluation of the definition with std::sin and std::log10: the weighted mean over
// every bin, in long double.
double direct(const std::vector<double>& f, const std::vector<double>& a, double fc, double b) {
  long double num = 0.0L, den = 0.0L;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double w = ko_weight(f[i], fc, b);
    num += static_cast<long double>(w) * a[i];
    den += w;
  }
  return den > 0.0L ? static_cast<double>(num / den) : 0.0;
}

// Bins with |b log10(f / fc)| < pi, counted one by one.
int lobe_bins(const std::vector<double>& f, double fc, double b) {
  int n = 0;
  for (double x : f)
    if (x > 0.0 && std::fabs(b * std::log10(x / fc)) < std::numbers::pi) ++n;
  return n;
}

// Centres: the default grid, low centres between the first bins, centres on a bin, a hair off a
// bin (the series near t = 0), and beyond the Nyquist frequency (a one-sided window).
std::vector<double> test_centres(const std::vector<double>& f) {
  std::vector<double> c = log_spaced(f[1], f.back(), 200);
  for (double x : {f[1] * 1.5, f[2], f[5], f[100], f[f.size() / 2], f[100] * (1.0 + 1e-13),
                   f[777] * (1.0 - 3e-9), f.back() * 1.01})
    c.push_back(x);
  return c;
}

// A spectrum over six decades of amplitude: high at the lowest and the highest bins, 1e-6 of
// that in between, with noise on top, so that far side lobes carry much of the sum.
std::vector<double> six_decades(const std::vector<double>& f, unsigned seed) {
  std::vector<double> a = random_spectrum(f.size(), seed);
  const double top = f.back();
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double x = std::log10(std::max(f[i], f[1]) / top);  // -4 .. 0 here
    a[i] *= std::pow(10.0, 1.5 * std::fabs(x + 2.0)) * 1e-3;  // 1e-3 .. 1e0 .. 1e-3
  }
  return a;
}

// Against the full sum, at every usable centre; no value at a centre whose main lobe holds
// fewer than three bins.
TEST(KonnoOhmachi, MatchesTheFullSumAndLeavesOutUnusableCentres) {
  const std::vector<double> f = axis(8193, 1.0 / 163.84);
  const std::vector<double> a = six_decades(f, 3);
  const double peak = *std::max_element(a.begin(), a.end());
  const std::vector<double> centres = test_centres(f);
  for (double b : {20.0, 188.0, 5.0}) {
    const KoSmoother sm(f, b);
    const double* amp = a.data();
    const std::vector<double> got = sm.smooth(std::span<const double* const>(&amp, 1), centres)[0];
    int left_out = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      const bool usable = lobe_bins(f, centres[c], b) >= 3;
      EXPECT_EQ(ko_usable(f, centres[c], b), usable) << "b=" << b << " fc=" << centres[c];
      if (!usable) {
        EXPECT_TRUE(std::isnan(got[c])) << "b=" << b << " fc=" << centres[c];
        ++left_out;
        continue;
      }
      const double want = direct(f, a, centres[c], b);
      if (want > 1e-12 * peak) {
        EXPECT_NEAR(got[c], want, 1e-9 * want) << "b=" << b << " fc=" << centres[c];
      }
    }
    if (b >= 20.0) {
      EXPECT_GT(left_out, 0) << b;  // the low centres between the first bins
    }
  }
  // A long record's axis, where the dense upper decades go through block moments at every
  // bandwidth, on a sample of the default centres.
  const std::vector<double> g = axis(65537, 1.0 / 1310.72);
  const std::vector<double> ga = six_decades(g, 8);
  const double gpeak = *std::max_element(ga.begin(), ga.end());
  for (double b : {188.0, 20.0}) {
    const std::vector<double> all = ko_default_centres(g, b);
    std::vector<double> sample;
    for (std::size_t i = 0; i < all.size(); i += 9) sample.push_back(all[i]);
    const KoSmoother sm(g, b);
    const double* amp = ga.data();
    const std::vector<double> got = sm.smooth(std::span<const double* const>(&amp, 1), sample)[0];
    for (std::size_t c = 0; c < sample.size(); ++c) {
      const double want = direct(g, ga, sample[c], b);
      if (want > 1e-12 * gpeak) {
        EXPECT_NEAR(got[c], want, 1e-9 * want) << "b=" << b << " fc=" << sample[c];
      }
    }
  }
}

// The default centres run from a bin near the lowest usable one to the last bin, and every one
// of them has a value.
TEST(KonnoOhmachi, DefaultCentresAreUsable) {
  const std::vector<double> f = axis(65537, 1.0 / 1310.72);
  for (double b : {20.0, 188.0}) {
    const std::vector<double> c = ko_default_centres(f, b);
    ASSERT_EQ(c.size(), 200u);
    EXPECT_EQ(c.back(), f.back());
    std::size_t first = 1;
    while (lobe_bins(f, f[first], b) < 3) ++first;
    EXPECT_GT(first, 1u);
    const double start = c.front() / f[1];
    EXPECT_EQ(start, std::round(start)) << b;  // on a bin
    EXPECT_GE(c.front(), f[first]) << b;
    EXPECT_LT(c.front(), 1.6 * f[first]) << b;
    for (double x : c) EXPECT_TRUE(ko_usable(f, x, b)) << b << " " << x;
  }
  EXPECT_TRUE(ko_default_centres(axis(3, 1.0), 20.0).empty());
}

TEST(KonnoOhmachi, ConstantStaysConstantAndScalingCommutes) {
  const std::vector<double> f = axis(4097, 0.0244140625);
  const std::vector<double> ones(f.size(), 7.25);
  const std::vector<double> a = random_spectrum(f.size(), 9);
  std::vector<double> scaled(a);
  for (double& x : scaled) x *= 3.3;
  const double* amps[3] = {ones.data(), a.data(), scaled.data()};
  const std::vector<double> centres = test_centres(f);
  const KoSmoother sm(f, 20.0);
  const auto out = sm.smooth(amps, centres);
  // Spectra smoothed together give what each gives alone.
  const auto alone = sm.smooth(std::span<const double* const>(amps + 1, 1), centres);
  for (std::size_t c = 0; c < centres.size(); ++c) {
    if (!ko_usable(f, centres[c], 20.0)) continue;
    EXPECT_NEAR(out[0][c], 7.25, 1e-14 * 7.25) << centres[c];
    EXPECT_NEAR(out[2][c], 3.3 * out[1][c], 1e-14 * out[2][c]) << centres[c];
    EXPECT_EQ(alone[0][c], out[1][c]) << centres[c];
  }
}

TEST(KonnoOhmachi, WindowShape) {
  for (double b : {10.0, 20.0, 60.0}) {
    for (double fc : {0.05, 1.0, 37.0}) {
      EXPECT_EQ(ko_weight(fc, fc, b), 1.0);
      EXPECT_EQ(ko_weight(0.0, fc, b), 0.0);
      // Symmetric in log frequency.
      for (double r : {1.001, 1.07, 1.5, 2.0, 3.7}) {
        const double up = ko_weight(fc * r, fc, b), down = ko_weight(fc / r, fc, b);
        EXPECT_NEAR(up, down, 1e-12 * up + 1e-300) << b << " " << fc << " " << r;
      }
      // The main lobe ends at the window's first zeros.
      const KoLobe lobe = ko_main_lobe(fc, b);
      EXPECT_NEAR(std::log10(lobe.hi / fc), std::numbers::pi / b, 1e-12);
      EXPECT_NEAR(std::log10(fc / lobe.lo), std::numbers::pi / b, 1e-12);
      EXPECT_LT(ko_weight(lobe.hi, fc, b), 1e-20);
      EXPECT_LT(ko_weight(lobe.lo, fc, b), 1e-20);
    }
  }
}

}  // namespace
}  // namespace smfreq::measures
