#include "measures/intensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/index.h"
#include "units/units.h"

using smfreq::testing::ix;

namespace smfreq::measures {
namespace {

constexpr double pi = std::numbers::pi;

// First t in [lo, hi] with H(t) = level, for increasing H, by bisection.
template <class H>
double solve(H h, double level, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (h(mid) < level ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// a = A sin(W t) over whole cycles: integral of a^2 = A^2 L / 2 (the trapezoidal rule is exact
// for whole periods), integral of |a| = 2 A L / pi (the rule is off by (W dt)^2 / 12 = 1.3e-5),
// Husid H(t) = (t / 2 - sin(2 W t) / (4 W)) / (L / 2) (linear between samples: 1e-5 s here).
TEST(Intensity, SineOfKnownAmplitudeAndLength) {
  const double amp = 250.0, freq = 2.0, len = 10.0, dt = 0.001;
  const int n = static_cast<int>(std::lround(len / dt)) + 1;
  const double w = 2.0 * pi * freq;
  std::vector<double> a(ix(n));
  for (int i = 0; i < n; ++i) a[ix(i)] = amp * std::sin(w * i * dt);
  struct Case {
    const char* units;
    double to_m_s2;
  };
  for (const Case& u : {Case{"gal", 0.01}, Case{"m/s2", 1.0}, Case{"g", 9.80665}}) {
    EXPECT_EQ(units::chain(u.units)->to_m_s2, u.to_m_s2);
    const Intensity r = intensity(a.data(), n, dt, u.to_m_s2);
    const double arias = pi / (2.0 * 9.80665) * (amp * u.to_m_s2) * (amp * u.to_m_s2) * len / 2.0;
    EXPECT_NEAR(r.arias_m_s, arias, 1e-12 * arias) << u.units;
    EXPECT_NEAR(r.cav, 2.0 * amp * len / pi, 2e-5 * (2.0 * amp * len / pi)) << u.units;
    auto h = [&](double t) { return (t / 2.0 - std::sin(2.0 * w * t) / (4.0 * w)) / (len / 2.0); };
    const double t5 = solve(h, 0.05, 0.0, len);
    EXPECT_NEAR(r.d5_75, solve(h, 0.75, 0.0, len) - t5, 1e-5) << u.units;
    EXPECT_NEAR(r.d5_95, solve(h, 0.95, 0.0, len) - t5, 1e-5) << u.units;
  }
}

// a^2 = t rises linearly, so H(t) = (t / T)^2 and the p-level is reached at T sqrt(p); a constant
// a gives a straight Husid line.
TEST(Intensity, DurationsOfKnownHusidShapes) {
  const double dt = 0.005, len = 20.0;
  const int n = static_cast<int>(std::lround(len / dt)) + 1;
  std::vector<double> rising(ix(n)), flat(ix(n), -3.0);
  for (int i = 0; i < n; ++i) rising[ix(i)] = std::sqrt(i * dt);
  const Intensity r = intensity(rising.data(), n, dt, 1.0);
  EXPECT_NEAR(r.d5_75, len * (std::sqrt(0.75) - std::sqrt(0.05)), 1e-6);
  EXPECT_NEAR(r.d5_95, len * (std::sqrt(0.95) - std::sqrt(0.05)), 1e-6);
  std::vector<double> h(ix(n));
  husid(rising.data(), n, h.data());
  for (int i = 0; i < n; i += 97) EXPECT_NEAR(h[ix(i)], (i * dt / len) * (i * dt / len), 1e-12);
  const Intensity c = intensity(flat.data(), n, dt, 1.0);
  EXPECT_NEAR(c.d5_75, 0.70 * len, 1e-9);
  EXPECT_NEAR(c.d5_95, 0.90 * len, 1e-9);
  EXPECT_NEAR(c.cav, 3.0 * len, 1e-9);
}

TEST(Intensity, HusidCurveRunsFromZeroToOne) {
  const std::vector<double> a = {0.0, 1.0, -4.0, 0.5, 0.0, 2.0, -1.0};
  std::vector<double> h(a.size());
  husid(a.data(), static_cast<std::int32_t>(a.size()), h.data());
  EXPECT_EQ(h.front(), 0.0);
  EXPECT_EQ(h.back(), 1.0);
  for (std::size_t i = 1; i < h.size(); ++i) EXPECT_GE(h[i], h[i - 1]);
  // Half of the first step's trapezoid (0 + 1) / 2 out of the whole sum.
  const double total =
      (0.0 + 1.0 + 1.0 + 16.0 + 16.0 + 0.25 + 0.25 + 0.0 + 0.0 + 4.0 + 4.0 + 1.0) / 2.0;
  EXPECT_DOUBLE_EQ(h[1], 0.5 / total);
}

// No energy: every value is zero, none is NaN.
TEST(Intensity, ZeroAndShortMotions) {
  const std::vector<double> zero(50, 0.0);
  for (std::int32_t n : {0, 1, 50}) {
    const Intensity r = intensity(zero.data(), n, 0.01, 0.01);
    EXPECT_EQ(r.arias_m_s, 0.0);
    EXPECT_EQ(r.d5_75, 0.0);
    EXPECT_EQ(r.d5_95, 0.0);
    EXPECT_EQ(r.cav, 0.0);
  }
  std::vector<double> h(50, 9.0);
  husid(zero.data(), 50, h.data());
  for (double x : h) EXPECT_EQ(x, 0.0);
}

}  // namespace
}  // namespace smfreq::measures
