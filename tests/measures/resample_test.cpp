// The motion's transform and the band-limited interpolation through it, and the oscillators'
// peaks on the interpolated record (--oscillator-steps resample).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "measures/csv.h"
#include "measures/measures.h"
#include "measures/response.h"
#include "measures/spectrum.h"
#include "support/lines.h"

namespace smfreq::measures {
namespace {

using smfreq::testing::lines;

// An irregular motion of n samples (no band limit of its own).
std::vector<double> motion(int n, int seed) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = 10.0 * std::sin(0.37 * i * (seed + 1)) +
                                     ((i * 37 + seed * 11) % 23 - 11.0) * std::exp(-0.01 * i);
  return x;
}

// The trigonometric interpolation through x padded with zeros to nf: the direct sum over the
// bins from -nf/2 to nf/2 (the bin at nf/2 shared as cos), at any time t in samples.
class TrigInterpolation {
 public:
  TrigInterpolation(const std::vector<double>& x, int nf)
      : nf_(nf), bins_(static_cast<std::size_t>(nf / 2 + 1)) {
    for (int k = 0; k <= nf / 2; ++k)
      for (std::size_t q = 0; q < x.size(); ++q)
        bins_[static_cast<std::size_t>(k)] +=
            x[q] * std::polar(1.0, -2.0 * std::numbers::pi * k * static_cast<double>(q) / nf);
  }
  double operator()(double t) const {
    double sum = 0.0;
    for (int k = 0; k <= nf_ / 2; ++k) {
      const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * k * t / nf_);
      const double w = k == 0 || k == nf_ / 2 ? 1.0 : 2.0;
      sum += w * (bins_[static_cast<std::size_t>(k)] * turn).real();
    }
    return sum / nf_;
  }

 private:
  int nf_;
  std::vector<std::complex<double>> bins_;
};

// The interpolation against the direct trigonometric sum, for lengths below, at and above a
// power of two and several factors (the first two components share their transforms, so a
// leak between them shows); the original samples come back at every factor-th place.
TEST(Resample, InterpolationIsTheTrigonometricSumThroughTheSamples) {
  const struct Case {
    int n, nf, factor;
  } cases[] = {{50, 64, 3}, {64, 64, 2}, {65, 128, 7}, {300, 512, 5},
               {3, 4, 10},  {1, 4, 4},   {40, 64, 1}};
  for (const Case& c : cases) {
    const std::vector<double> x[3] = {motion(c.n, 0), motion(c.n, 1), motion(c.n, 2)};
    const double* acc[3] = {x[0].data(), x[1].data(), x[2].data()};
    const std::int32_t n[3] = {c.n, c.n, c.n};
    const MotionSpectra s = motion_spectra(acc, n, 0.02);
    ASSERT_EQ(s.nf, c.nf);
    for (int comp = 0; comp < 3; ++comp) {
      const std::vector<double> y = interpolated(s, c.factor)[static_cast<std::size_t>(comp)];
      ASSERT_EQ(y.size(), static_cast<std::size_t>((c.n - 1) * c.factor + 1));
      double top = 0.0;
      for (double v : x[comp]) top = std::max(top, std::fabs(v));
      const TrigInterpolation trig(x[comp], c.nf);
      for (std::size_t m = 0; m < y.size(); ++m) {
        const double want = trig(static_cast<double>(m) / c.factor);
        ASSERT_NEAR(y[m], want, 1e-9 * top) << c.n << " x" << c.factor << " at " << m;
        if (m % static_cast<std::size_t>(c.factor) == 0) {
          ASSERT_NEAR(y[m], x[comp][m / static_cast<std::size_t>(c.factor)], 1e-9 * top);
        }
      }
    }
  }
}

// Buffers kept from one factor to the next (larger, smaller, reserved or not, components of
// different lengths) give exactly what a fresh interpolation gives, original samples included.
TEST(Resample, KeptBuffersGiveWhatFreshOnesGive) {
  const std::vector<double> x[3] = {motion(70, 0), motion(45, 1), motion(70, 2)};
  const double* acc[3] = {x[0].data(), x[1].data(), x[2].data()};
  const std::int32_t n[3] = {70, 45, 70};
  const MotionSpectra s = motion_spectra(acc, n, 0.01);
  for (bool reserved : {false, true}) {
    Interpolation into;
    if (reserved) into.reserve(s, 9);
    for (std::int32_t factor : {9, 2, 5, 1, 4, 9}) {
      interpolate(s, factor, into);
      const std::array<std::vector<double>, 3> fresh = interpolated(s, factor);
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(into.n[c], static_cast<std::int32_t>(fresh[c].size()));
        ASSERT_TRUE(std::equal(fresh[c].begin(), fresh[c].end(), into.out[c].begin()))
            << "factor " << factor << " component " << c << (reserved ? " reserved" : "");
        for (std::size_t i = 0; i < x[c].size(); ++i)
          ASSERT_EQ(fresh[c][i * static_cast<std::size_t>(factor)], x[c][i]);
      }
    }
  }
}

// The refused factors name the reason.
TEST(Resample, FactorsOutsideTheBoundsAreRefused) {
  const std::vector<double> x = motion(8, 0);
  const double* acc[3] = {x.data(), x.data(), x.data()};
  const std::int32_t n[3] = {8, 8, 8};
  const MotionSpectra s = motion_spectra(acc, n, 0.01);
  EXPECT_THROW(interpolated(s, 0), std::invalid_argument);
  EXPECT_THROW(interpolated(s, static_cast<std::int32_t>(max_interpolated_length)),
               std::invalid_argument);
}

// Each period's response on the record interpolated by the least factor with dt / k <= T / 10,
// peaks at its samples: the same as a plan of samples on the direct trigonometric sum at that
// factor; from 10 dt on the record as it is; the files name the search and give k.
TEST(Resample, PeaksAtTheSamplesOfTheInterpolatedRecord) {
  const int n = 120;
  const double dt = 0.01;
  const std::vector<double> x[3] = {motion(n, 3), motion(n, 4), motion(n, 5)};
  MeasureInput in;
  for (std::size_t c = 0; c < 3; ++c) {
    in.acc[c] = {x[c].data(), n};
    in.vel[c] = {x[c].data(), n};
    in.disp[c] = {x[c].data(), n};
  }
  in.dt = dt;
  in.acc_units = "gal";
  MeasureSettings set;
  set.periods = {0.013, 0.03, 0.05, 0.2, 1.0};
  set.steps = Steps::resample;
  const MeasureResult r = compute(in, set);
  const int want_k[] = {8, 4, 2, 1, 1};
  for (std::size_t p = 0; p < set.periods.size(); ++p) {
    const int k = want_k[p];
    ASSERT_EQ(r.points_per_step[p], k) << set.periods[p];
    for (std::size_t c = 0; c < 3; ++c) {
      const TrigInterpolation trig(x[c], 128);
      std::vector<double> fine(static_cast<std::size_t>((n - 1) * k + 1));
      for (std::size_t m = 0; m < fine.size(); ++m) fine[m] = trig(static_cast<double>(m) / k);
      const ResponsePlan plan(dt / k, std::vector<double>{set.periods[p]}, 0.05, Steps::samples);
      const ResponseValues v = plan.run(fine.data(), static_cast<std::int32_t>(fine.size()))[0];
      const ResponseValues& got = r.rsa[0][p][c];
      EXPECT_NEAR(got.psa, v.psa, 1e-8 * v.psa) << set.periods[p] << " comp" << c + 1;
      EXPECT_NEAR(got.sa, v.sa, 1e-8 * v.sa) << set.periods[p] << " comp" << c + 1;
    }
  }
  const std::vector<std::string> rsa = lines(render_rsa(r));
  EXPECT_EQ(rsa[0].substr(rsa[0].rfind(',')), ",points per step (resample)");
  EXPECT_NE(lines(render_rotd(r))[0].find("points per step (resample)"), std::string::npos);
  // The pair's directions come from the same responses: RotD100 is the larger of the pair's
  // peaks or above it, at every period.
  for (std::size_t p = 0; p < set.periods.size(); ++p)
    EXPECT_GE(r.rotd[0][p].rotd.back() * (1 + 1e-12),
              std::max(r.rsa[0][p][0].psa, r.rsa[0][p][1].psa));
  // Between samples the band-limited record rises above the straight line the sub-steps follow:
  // the peaks differ below 10 dt and agree above (one point per step for both).
  set.steps = Steps::substeps;
  const MeasureResult sub = compute(in, set);
  EXPECT_NE(sub.rsa[0][0][0].psa, r.rsa[0][0][0].psa);
  // From 10 dt on the record is taken as it is: the same bits as the sub-steps (one point).
  EXPECT_EQ(sub.rsa[0][4][0].psa, r.rsa[0][4][0].psa);
  EXPECT_EQ(sub.rsa[0][3][2].sa, r.rsa[0][3][2].sa);
  EXPECT_EQ(sub.comp[1].si, r.comp[1].si);
}

}  // namespace
}  // namespace smfreq::measures
