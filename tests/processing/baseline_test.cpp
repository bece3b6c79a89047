// The polynomial baseline: a known drift of powers 2 to 6 is found and removed to rounding,
// also on top of a motion (whose own fit the correction then leaves unchanged), over spans of
// very different lengths and steps; and the derivatives taken off velocity and acceleration
// are those of the fitted displacement.
#include "processing/baseline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace smfreq::processing {
namespace {

constexpr double pi = 3.141592653589793;

// a2..a6 at t = i dt, and its first and second derivatives.
double drift(const std::array<double, 5>& a, double t, int derivative) {
  double v = 0.0;
  for (int j = 2; j <= 6; ++j) {
    double f = 1.0;
    for (int k = 0; k < derivative; ++k) f *= j - k;
    if (j - derivative < 0) continue;
    v += f * a[static_cast<std::size_t>(j - 2)] * std::pow(t, j - derivative);
  }
  return v;
}

double peak(const std::vector<double>& x) {
  double m = 0.0;
  for (const double v : x) m = std::max(m, std::fabs(v));
  return m;
}

struct Span {
  std::size_t n;
  double dt;
};

// Drifts of a few cm over the record: coefficients scaled so each term reaches `size` at T.
std::array<double, 5> drift_for(double span, const std::array<double, 5>& size) {
  std::array<double, 5> a{};
  for (std::size_t j = 0; j < 5; ++j) a[j] = size[j] / std::pow(span, static_cast<double>(j + 2));
  return a;
}

TEST(Baseline, FindsAPureDriftToRounding) {
  for (const Span sp : {Span{6, 0.01}, Span{400, 0.005}, Span{13800, 0.01}, Span{180000, 0.01}}) {
    const double span = static_cast<double>(sp.n - 1) * sp.dt;
    const std::array<double, 5> a = drift_for(span, {1.7, -4.0, 9.5, -8.0, 2.5});
    std::vector<double> d(sp.n);
    for (std::size_t i = 0; i < sp.n; ++i) d[i] = drift(a, static_cast<double>(i) * sp.dt, 0);
    const double* series[1] = {d.data()};
    const Baseline b = fit_baseline(series, sp.n, sp.dt)[0];
    EXPECT_DOUBLE_EQ(b.span_s, span);
    for (std::size_t j = 0; j < 5; ++j)
      EXPECT_NEAR(b.coefficients[j] * std::pow(span, static_cast<double>(j + 2)),
                  a[j] * std::pow(span, static_cast<double>(j + 2)), 1e-9)
          << "n " << sp.n << ", a" << j + 2;
    const double before = peak(d);
    subtract_baseline(b, 0, d.data(), sp.n);
    EXPECT_LT(peak(d), 1e-12 * before) << "n " << sp.n;
  }
}

// A motion that starts and ends at rest, with the drift added to its acceleration (its second
// derivative): the corrected motions equal the corrected drift-free ones to rounding, at every
// derivative, and the drift-free motion is barely touched.
TEST(Baseline, RemovesADriftAddedToAMotion) {
  const std::size_t n = 13800;
  const double dt = 0.01, span = static_cast<double>(n - 1) * dt;
  const std::array<double, 5> a = drift_for(span, {-1.7, 3.0, 2.0, -6.0, 1.5});
  // Displacement of a pulse: 5 cm, a 2 s wavelet at 40 s under a Gaussian envelope.
  const auto motion = [](double t, int derivative) {
    const double u = t - 40.0, w = 2.0 * pi / 2.0, g = std::exp(-u * u / 8.0);
    // d = 5 g sin(w u); derivatives by hand.
    const double s = std::sin(w * u), c = std::cos(w * u);
    const double g1 = -u / 4.0 * g, g2 = (u * u / 16.0 - 0.25) * g;
    if (derivative == 0) return 5.0 * g * s;
    if (derivative == 1) return 5.0 * (g1 * s + g * w * c);
    return 5.0 * (g2 * s + 2.0 * g1 * w * c - g * w * w * s);
  };
  std::array<std::vector<double>, 3> clean, drifted;  // displacement, velocity, acceleration
  for (int d = 0; d < 3; ++d) {
    auto& c = clean[static_cast<std::size_t>(d)];
    auto& x = drifted[static_cast<std::size_t>(d)];
    c.resize(n);
    x.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) * dt;
      c[i] = motion(t, d);
      x[i] = c[i] + drift(a, t, d);
    }
  }
  const double* series[2] = {clean[0].data(), drifted[0].data()};
  const std::vector<Baseline> b = fit_baseline(series, n, dt);
  // The motion's own fit is small: it starts and ends at rest.
  double own = 0.0;
  for (std::size_t i = 0; i < n; ++i) own = std::max(own, std::fabs(baseline_value(b[0], i, 0)));
  EXPECT_LT(own, 0.05 * peak(clean[0]));
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_NEAR((b[1].coefficients[j] - b[0].coefficients[j]) / a[j], 1.0, 1e-9) << "a" << j + 2;
  for (int d = 0; d < 3; ++d) {
    auto c = clean[static_cast<std::size_t>(d)];
    auto x = drifted[static_cast<std::size_t>(d)];
    subtract_baseline(b[0], d, c.data(), n);
    subtract_baseline(b[1], d, x.data(), n);
    double diff = 0.0;
    for (std::size_t i = 0; i < n; ++i) diff = std::max(diff, std::fabs(x[i] - c[i]));
    EXPECT_LT(diff, 1e-10 * peak(c)) << "derivative " << d;
  }
}

TEST(Baseline, DerivativesAreThoseOfThePolynomial) {
  const std::size_t n = 1001;
  const double dt = 0.02, span = static_cast<double>(n - 1) * dt;
  const std::array<double, 5> a = drift_for(span, {0.3, -1.0, 2.0, 0.5, -0.7});
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = drift(a, static_cast<double>(i) * dt, 0);
  const double* series[1] = {d.data()};
  const Baseline b = fit_baseline(series, n, dt)[0];
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{500}, n - 1}) {
    const double t = static_cast<double>(i) * dt;
    for (int k = 0; k <= 2; ++k) {
      const double want = drift(a, t, k), scale = drift(a, span, k);
      EXPECT_NEAR(baseline_value(b, i, k), want, 1e-10 * std::fabs(scale))
          << "sample " << i << ", derivative " << k;
    }
    // The third: 6 a3 + 24 a4 t + 60 a5 t^2 + 120 a6 t^3.
    const double third =
        6.0 * a[1] + 24.0 * a[2] * t + 60.0 * a[3] * t * t + 120.0 * a[4] * t * t * t;
    EXPECT_NEAR(baseline_value(b, i, 3), third, 1e-8 * std::fabs(120.0 * a[4] * span * span * span))
        << "sample " << i;
  }
  // The fit has no constant or linear term: p, p' vanish at the first sample.
  EXPECT_EQ(baseline_value(b, 0, 0), 0.0);
  EXPECT_EQ(baseline_value(b, 0, 1), 0.0);
}

TEST(Baseline, TooFewSamplesGiveNoCorrection) {
  const std::vector<double> d = {0.0, 1.0, 4.0, 9.0, 16.0};
  const double* series[1] = {d.data()};
  for (const double dt : {0.01, 0.0, -1.0}) {
    const Baseline b = fit_baseline(series, d.size(), dt)[0];
    for (const double c : b.coefficients) EXPECT_EQ(c, 0.0);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(baseline_value(b, 3, k), 0.0);
  }
  // Six samples are enough; dt not positive is no fit.
  const std::vector<double> six = {0.0, 1.0, 4.0, 9.0, 16.0, 25.0};
  const double* s6[1] = {six.data()};
  EXPECT_NEAR(fit_baseline(s6, 6, 1.0)[0].coefficients[0], 1.0, 1e-12);
  EXPECT_EQ(fit_baseline(s6, 6, 0.0)[0].coefficients[0], 0.0);
}

}  // namespace
}  // namespace smfreq::processing
