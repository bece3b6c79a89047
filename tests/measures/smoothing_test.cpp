#include "measures/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Direct evaluation with std::sin and std::log10 over the bins that `in_support` admits.
template <class Admit>
double direct(const std::vector<double>& f, const std::vector<double>& a, double fc, double b,
              Admit in_support) {
  long double num = 0.0L, den = 0.0L;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!in_support(f[i])) continue;
    const double w = ko_weight(f[i], fc, b);
    num += static_cast<long double>(w) * a[i];
    den += w;
  }
  return den > 0.0L ? static_cast<double>(num / den) : 0.0;
}

// Centres: the default grid, centres on a bin, a hair off a bin (the series near t = 0), and
// beyond the Nyquist frequency (a one-sided window).
std::vector<double> test_centres(const std::vector<double>& f) {
  std::vector<double> c = log_spaced(f[1], f.back(), 200);
  for (double x : {f[2], f[100], f[f.size() / 2], f[100] * (1.0 + 1e-13), f[777] * (1.0 - 3e-9),
                   f.back() * 1.01})
    c.push_back(x);
  return c;
}

TEST(KonnoOhmachi, MatchesDirectSumOverTheSameSupport) {
  const std::vector<double> f = axis(8193, 1.0 / 163.84);
  const std::vector<double> a = random_spectrum(f.size(), 3);
  const std::vector<double> centres = test_centres(f);
  for (double b : {20.0, 40.0, 5.0}) {
    const KoSmoother sm(f, b);
    const double* amp = a.data();
    const std::vector<double> got = sm.smooth(std::span<const double* const>(&amp, 1), centres)[0];
    for (std::size_t c = 0; c < centres.size(); ++c) {
      const KoSupport s = ko_support(centres[c], b);
      const double want =
          direct(f, a, centres[c], b, [&](double x) { return x >= s.lo && x <= s.hi; });
      EXPECT_NEAR(got[c], want, 1e-12 * want) << "b=" << b << " fc=" << centres[c];
    }
  }
}

// The left-out tail: where the bins near a centre are dense, it changes the result by less than
// 1e-3 of a flat-ish spectrum. (At the lowest centres of a long record, with only a few bins
// near the centre and tens of thousands far above it, it can reach several per cent.)
TEST(KonnoOhmachi, CloseToTheFullSumWhereBinsAreDense) {
  const std::vector<double> f = axis(8193, 1.0 / 163.84);
  const std::vector<double> a = random_spectrum(f.size(), 4);
  const KoSmoother sm(f, 20.0);
  const std::vector<double> centres = log_spaced(100.0 * f[1], f.back(), 60);
  const double* amp = a.data();
  const std::vector<double> got = sm.smooth(std::span<const double* const>(&amp, 1), centres)[0];
  for (std::size_t c = 0; c < centres.size(); ++c) {
    const double full = direct(f, a, centres[c], 20.0, [](double) { return true; });
    EXPECT_NEAR(got[c], full, 1e-3 * full) << centres[c];
  }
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
  for (std::size_t c = 0; c < centres.size(); ++c) {
    EXPECT_NEAR(out[0][c], 7.25, 1e-14 * 7.25) << centres[c];
    EXPECT_NEAR(out[2][c], 3.3 * out[1][c], 1e-14 * out[2][c]) << centres[c];
  }
  // Spectra smoothed together give what each gives alone.
  const auto alone = sm.smooth(std::span<const double* const>(amps + 1, 1), centres);
  EXPECT_EQ(alone[0], out[1]);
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
      // Beyond the support every weight is below 1e-6, though the side lobes are not monotone.
      const KoSupport s = ko_support(fc, b);
      EXPECT_NEAR(std::log10(s.hi / fc), std::sqrt(1000.0) / b, 1e-12);
      EXPECT_NEAR(std::log10(fc / s.lo), std::sqrt(1000.0) / b, 1e-12);
      for (int i = 0; i < 2000; ++i) {
        const double r = std::pow(10.0, std::sqrt(1000.0) / b * (1.0 + i * 1e-3));
        EXPECT_LT(ko_weight(fc * r, fc, b), 1e-6);
        EXPECT_LT(ko_weight(fc / r, fc, b), 1e-6);
      }
    }
  }
}

TEST(KonnoOhmachi, NoBinInSupportGivesZero) {
  const std::vector<double> f = axis(101, 0.5);
  const std::vector<double> a(f.size(), 1.0);
  const KoSmoother sm(f, 20.0);
  const double* amp = a.data();
  const std::vector<double> centres = {1e4, 1e-4};
  const auto out = sm.smooth(std::span<const double* const>(&amp, 1), centres);
  EXPECT_EQ(out[0][0], 0.0);
  EXPECT_EQ(out[0][1], 0.0);
}

}  // namespace
}  // namespace smfreq::measures
