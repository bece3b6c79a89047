#include "measures/response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "measures/options.h"
#include "measures/rotd.h"
#include "support/index.h"
#include "support/levels.h"

using smfreq::testing::at_each_level;
using smfreq::testing::at_level;
using smfreq::testing::ix;

namespace smfreq::measures {
namespace {

constexpr double pi = std::numbers::pi;

// Closed-form state of u'' + 2 zeta w u' + w^2 u = -a(t) at time t.
struct State {
  double u, v;
};
using Solution = std::function<State(double)>;

// Peaks of |u| and of the absolute acceleration -(2 zeta w v + w^2 u) of `sol` on the grid
// that the library searches: samples 0..n-1 and k - 1 points inside each step.
ResponseValues grid_peaks(const Solution& sol, double period, double zeta, double dt,
                          std::int32_t n) {
  const double w = 2.0 * pi / period;
  const int k = substeps(period, dt);
  double su = 0.0, sa = 0.0;
  for (std::int64_t j = 0; j <= static_cast<std::int64_t>(n - 1) * k; ++j) {
    const State s = sol(static_cast<double>(j) * dt / k);
    su = std::max(su, std::fabs(s.u));
    sa = std::max(sa, std::fabs(2.0 * zeta * w * s.v + w * w * s.u));
  }
  return {w * w * su, w * su, su, sa};
}

void expect_close(const ResponseValues& got, const ResponseValues& want, double rel,
                  const char* what, double period) {
  EXPECT_NEAR(got.sd, want.sd, rel * want.sd) << what << " T=" << period;
  EXPECT_NEAR(got.psv, want.psv, rel * want.psv) << what << " T=" << period;
  EXPECT_NEAR(got.psa, want.psa, rel * want.psa) << what << " T=" << period;
  EXPECT_NEAR(got.sa, want.sa, rel * want.sa) << what << " T=" << period;
}

// Response from rest to the unit ramp a(t) = t (t >= 0).
State ramp_response(double t, double w, double zeta) {
  if (t <= 0.0) return {0.0, 0.0};
  const double wd = w * std::sqrt(1.0 - zeta * zeta);
  const double c1 = -2.0 * zeta / (w * w * w);
  const double c2 = (1.0 - 2.0 * zeta * zeta) / (w * w * wd);
  const double e = std::exp(-zeta * w * t);
  const double cs = std::cos(wd * t), sn = std::sin(wd * t);
  const double u = -t / (w * w) - c1 + e * (c1 * cs + c2 * sn);
  const double v =
      -1.0 / (w * w) + e * ((-zeta * w * c1 + wd * c2) * cs + (-zeta * w * c2 - wd * c1) * sn);
  return {u, v};
}

// A triangular pulse is linear between samples, so the recurrence must reproduce the closed-form
// response (a sum of three ramp responses) to rounding, on the sample grid and on the finer grid
// of the short periods.
TEST(ResponseSpectrum, TriangularPulseMatchesClosedForm) {
  const double dt = 0.01, amp = 150.0, start = 0.5, half = 0.2;  // pulse 0.5 s .. 0.9 s
  const std::int32_t n = 800;
  std::vector<double> acc(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i * dt;
    acc[ix(i)] = amp * std::max(0.0, 1.0 - std::fabs(t - (start + half)) / half);
  }
  const std::vector<double> periods = {0.015, 0.04, 0.099, 0.1, 0.35, 1.0, 4.0};
  for (double zeta : {0.0, 0.05, 0.2}) {
    const ResponsePlan plan(dt, periods, zeta);
    const std::vector<ResponseValues> got = plan.run(acc.data(), n);
    for (std::size_t p = 0; p < periods.size(); ++p) {
      const double w = 2.0 * pi / periods[p];
      const Solution sol = [&](double t) {
        const State a = ramp_response(t - start, w, zeta);
        const State b = ramp_response(t - start - half, w, zeta);
        const State c = ramp_response(t - start - 2.0 * half, w, zeta);
        return State{amp / half * (a.u - 2.0 * b.u + c.u), amp / half * (a.v - 2.0 * b.v + c.v)};
      };
      expect_close(got[p], grid_peaks(sol, periods[p], zeta, dt, n), 1e-9, "pulse", periods[p]);
    }
  }
}

// Steady state plus transient of a(t) = A sin(W t) from rest. The sampled sine is followed by
// straight lines between samples, which differ from it by (W dt)^2 / 8 at most: 1.2e-6 here.
TEST(ResponseSpectrum, SineMatchesSteadyStateAndTransient) {
  const double dt = 0.0005, amp = 80.0, big_w = 2.0 * pi * 1.0;
  const std::int32_t n = 24000;  // 12 s
  std::vector<double> acc(n);
  for (std::int32_t i = 0; i < n; ++i) acc[ix(i)] = amp * std::sin(big_w * i * dt);
  // Resonance, below and above it; 0.004 s has sub-steps.
  const std::vector<double> periods = {0.004, 0.3, 1.0, 3.0};
  for (double zeta : {0.02, 0.05}) {
    const ResponsePlan plan(dt, periods, zeta);
    const std::vector<ResponseValues> got = plan.run(acc.data(), n);
    for (std::size_t p = 0; p < periods.size(); ++p) {
      const double w = 2.0 * pi / periods[p];
      const double wd = w * std::sqrt(1.0 - zeta * zeta);
      const double d = (w * w - big_w * big_w) * (w * w - big_w * big_w) +
                       (2.0 * zeta * w * big_w) * (2.0 * zeta * w * big_w);
      const double x = -amp * (w * w - big_w * big_w) / d;
      const double y = amp * 2.0 * zeta * w * big_w / d;
      const double c1 = -y;
      const double c2 = (zeta * w * c1 - x * big_w) / wd;
      const Solution sol = [&](double t) {
        const double e = std::exp(-zeta * w * t);
        const double cs = std::cos(wd * t), sn = std::sin(wd * t);
        const double u =
            x * std::sin(big_w * t) + y * std::cos(big_w * t) + e * (c1 * cs + c2 * sn);
        const double v = big_w * (x * std::cos(big_w * t) - y * std::sin(big_w * t)) +
                         e * ((-zeta * w * c1 + wd * c2) * cs + (-zeta * w * c2 - wd * c1) * sn);
        return State{u, v};
      };
      expect_close(got[p], grid_peaks(sol, periods[p], zeta, dt, n), 1e-5, "sine", periods[p]);
    }
  }
}

// A smooth displacement pulse and its exact acceleration.
struct Ground {
  std::vector<double> acc, disp;
};
Ground smooth_pulse_record(double dt, std::int32_t n) {
  // d(t) = D sin^4(pi t / Tp) on [0, Tp], at rest before and after; a = d'' starts and ends at
  // zero, so no step load shakes the oscillator.
  const double big_d = 12.0, tp = 4.0, wp = pi / tp;
  Ground g{std::vector<double>(ix(n)), std::vector<double>(ix(n))};
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i * dt;
    if (t <= tp) {
      const double s = std::sin(wp * t), c = std::cos(wp * t);
      g.disp[ix(i)] = big_d * (s * s) * (s * s);
      g.acc[ix(i)] = big_d * wp * wp * (12.0 * s * s * c * c - 4.0 * s * s * s * s);
    }
  }
  return g;
}

// A very stiff oscillator follows the ground (PSA and SA -> PGA); a very soft one stays put
// while the ground moves under it (SD -> PGD; its spring and damper pull it along by about
// 2 zeta w t, 3e-4 of the motion, over the record).
TEST(ResponseSpectrum, LimitsArePgaAndPgd) {
  const double dt = 0.01;
  const std::int32_t n = 1500;
  const Ground g = smooth_pulse_record(dt, n);
  double pga = 0.0, pgd = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    pga = std::max(pga, std::fabs(g.acc[ix(i)]));
    pgd = std::max(pgd, std::fabs(g.disp[ix(i)]));
  }
  const std::vector<double> periods = {0.002, 2000.0};
  const ResponsePlan plan(dt, periods, 0.05);
  const std::vector<ResponseValues> r = plan.run(g.acc.data(), n);
  EXPECT_NEAR(r[0].psa, pga, 1e-4 * pga);
  EXPECT_NEAR(r[0].sa, pga, 1e-4 * pga);
  EXPECT_NEAR(r[1].sd, pgd, 1e-3 * pgd);
  EXPECT_NEAR(r[1].psa, 0.0, 1e-4 * pga);
}

// Classical fourth-order Runge-Kutta on the piecewise-linear excitation, `m` steps per point of
// the library's grid: the peaks must agree to 1e-6.
ResponseValues rk4_peaks(const std::vector<double>& acc, double dt, double period, double zeta,
                         int m) {
  const double w = 2.0 * pi / period;
  const int k = substeps(period, dt);
  const double h = dt / k / m;
  auto f = [&](double a, double u, double v, double& du, double& dv) {
    du = v;
    dv = -a - 2.0 * zeta * w * v - w * w * u;
  };
  double u = 0.0, v = 0.0, su = 0.0, sa = 0.0;
  for (std::size_t i = 0; i + 1 < acc.size(); ++i) {
    const double a0 = acc[i], slope = (acc[i + 1] - acc[i]) / dt;
    for (int s = 0; s < k * m; ++s) {
      const double t = s * h;
      double k1u, k1v, k2u, k2v, k3u, k3v, k4u, k4v;
      f(a0 + slope * t, u, v, k1u, k1v);
      f(a0 + slope * (t + h / 2), u + h / 2 * k1u, v + h / 2 * k1v, k2u, k2v);
      f(a0 + slope * (t + h / 2), u + h / 2 * k2u, v + h / 2 * k2v, k3u, k3v);
      f(a0 + slope * (t + h), u + h * k3u, v + h * k3v, k4u, k4v);
      u += h / 6 * (k1u + 2 * k2u + 2 * k3u + k4u);
      v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
      if ((s + 1) % m == 0) {
        su = std::max(su, std::fabs(u));
        sa = std::max(sa, std::fabs(2.0 * zeta * w * v + w * w * u));
      }
    }
  }
  return {w * w * su, w * su, su, sa};
}

TEST(ResponseSpectrum, AgreesWithFineStepIntegrationOfRandomRecord) {
  const double dt = 0.01;
  std::mt19937_64 gen(13);
  std::normal_distribution<double> noise(0.0, 100.0);
  std::vector<double> acc(1000);
  for (double& a : acc) a = noise(gen);
  // Sub-stepped, plain and very long periods: at 5000 s the textbook closed-form coefficients
  // cancel down to a few per cent of their value in doubles.
  const std::vector<double> periods = {0.02, 0.07, 0.3, 1.0, 5.0, 200.0, 5000.0};
  for (double zeta : {0.0, 0.05}) {
    const ResponsePlan plan(dt, periods, zeta);
    const std::vector<ResponseValues> got =
        plan.run(acc.data(), static_cast<std::int32_t>(acc.size()));
    for (std::size_t p = 0; p < periods.size(); ++p)
      expect_close(got[p], rk4_peaks(acc, dt, periods[p], zeta, 100), 1e-6, "rk4", periods[p]);
  }
}

TEST(ResponseSpectrum, SubstepCounts) {
  struct Case {
    double period, dt;
    std::int32_t k;
  };
  const Case cases[] = {{0.1, 0.01, 1},  {1.0, 0.01, 1},     {0.0999, 0.01, 2},
                        {0.05, 0.01, 2}, {0.01, 0.01, 10},   {0.02, 0.02, 10},
                        {0.03, 0.01, 4}, {1e-9, 0.01, 1000}, {1e-300, 1.0, 1000}};
  for (const Case& c : cases) EXPECT_EQ(substeps(c.period, c.dt), c.k) << c.period << " " << c.dt;
}

// Three records of n samples of normal noise with deviation sigma, drawn one record after the
// other from one seeded generator.
std::array<std::vector<double>, 3> noise_records(unsigned seed, double sigma, std::size_t n) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::array<std::vector<double>, 3> rec;
  for (auto& r : rec) {
    r.resize(n);
    for (double& a : r) a = noise(gen);
  }
  return rec;
}

// Grouping must not leak between lanes or records: three records at once give what each gives
// alone, whatever the order of the periods and however many fill the last block.
TEST(ResponseSpectrum, RecordsAndPeriodOrderAreIndependent) {
  const double dt = 0.02;
  auto rec = noise_records(5, 1.0, 600);
  const std::vector<double> periods = {3.0, 0.05, 0.5, 0.021, 1.5};  // 5: one block half empty
  const ResponsePlan plan(dt, periods, 0.05);
  const double* ptr[3] = {rec[0].data(), rec[1].data(), rec[2].data()};
  const auto together = plan.run(std::span<const double* const>(ptr, 3), 600);
  std::vector<double> reversed(periods.rbegin(), periods.rend());
  const ResponsePlan plan_rev(dt, reversed, 0.05);
  for (int c = 0; c < 3; ++c) {
    const auto alone = plan.run(ptr[c], 600);
    const auto rev = plan_rev.run(ptr[c], 600);
    for (std::size_t p = 0; p < periods.size(); ++p) {
      EXPECT_EQ(together[ix(c)][p].sd, alone[p].sd);
      EXPECT_EQ(together[ix(c)][p].sa, alone[p].sa);
      const ResponseValues& q = rev[periods.size() - 1 - p];
      EXPECT_NEAR(q.sd, alone[p].sd, 1e-14 * alone[p].sd);
      EXPECT_NEAR(q.sa, alone[p].sa, 1e-14 * alone[p].sa);
    }
  }
}

// Threads share the blocks of periods: every value, the pair's peaks in every direction
// included, is the one a single thread gives, also with more threads than blocks.
TEST(ResponseSpectrum, ThreadsGiveTheSameValues) {
  const double dt = 0.01;
  auto rec = noise_records(9, 100.0, 2000);
  const double* ptr[3] = {rec[0].data(), rec[1].data(), rec[2].data()};
  const std::vector<double> periods = log_spaced(0.01, 10.0, 37);  // 10 blocks, sub-steps
  const RotdAngles angles = rotd_angles(1.0);
  ResponsePlan plan(dt, periods, 0.05);
  std::vector<std::vector<double>> pair1;
  const auto one = plan.run(std::span<const double* const>(ptr, 3), 2000, angles, &pair1);
  for (int threads : {2, 3, 16}) {
    plan.set_threads(threads);
    std::vector<std::vector<double>> pair;
    const auto many = plan.run(std::span<const double* const>(ptr, 3), 2000, angles, &pair);
    EXPECT_EQ(pair, pair1) << threads;
    const auto plain = plan.run(std::span<const double* const>(ptr, 3), 2000);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t p = 0; p < periods.size(); ++p) {
        EXPECT_EQ(many[c][p].sd, one[c][p].sd) << threads << " " << c << " " << p;
        EXPECT_EQ(many[c][p].sa, one[c][p].sa) << threads << " " << c << " " << p;
        EXPECT_EQ(plain[c][p].sd, one[c][p].sd) << threads << " " << c << " " << p;
      }
  }
}

// The oscillators run on the widest vectors the level allows; each level must give every value bit
// for bit as the baseline does (no fused or reordered arithmetic on any path), with the sub-steps,
// the pair's directions, and one, two or three records at once.
TEST(ResponseSpectrum, EveryLevelGivesTheBaselineBits) {
  const double dt = 0.01;
  auto rec = noise_records(13, 100.0, 1500);
  rec[2][700] = 1e-310;  // a subnormal sample and a spike
  rec[2][701] = 4e6;
  const double* ptr[3] = {rec[0].data(), rec[1].data(), rec[2].data()};
  const std::vector<double> periods = log_spaced(0.01, 10.0, 23);  // sub-steps, a part block
  const RotdAngles angles = rotd_angles(1.0);
  for (const double zeta : {0.0, 0.05}) {
    const ResponsePlan plan(dt, periods, zeta);
    for (std::size_t count : {1u, 2u, 3u}) {
      const std::span<const double* const> recs(ptr, count);
      std::vector<std::vector<double>> pb;
      std::vector<std::vector<ResponseValues>> b;
      {
        const cpu::ScopedLevel plain(cpu::Level::baseline);
        b = plan.run(recs, 1500, angles, &pb);
      }
      at_each_level([&](cpu::Level level) {
        const std::string what =
            std::to_string(zeta) + at_level(level) + " records " + std::to_string(count) + " ";
        std::vector<std::vector<double>> pw;
        const auto w = plan.run(recs, 1500, angles, &pw);
        EXPECT_EQ(pw, pb) << what;
        const auto wp = plan.run(recs, 1500);
        for (std::size_t c = 0; c < count; ++c)
          for (std::size_t p = 0; p < periods.size(); ++p) {
            EXPECT_EQ(w[c][p].sd, b[c][p].sd) << what << c << " " << p;
            EXPECT_EQ(w[c][p].sa, b[c][p].sa) << what << c << " " << p;
            EXPECT_EQ(wp[c][p].sd, b[c][p].sd) << what << c << " " << p;
            EXPECT_EQ(wp[c][p].sa, b[c][p].sa) << what << c << " " << p;
          }
      });
    }
  }
}

TEST(ResponseSpectrum, ShortRecordsGiveZero) {
  const double one = 5.0;
  const std::vector<double> periods = {0.5};
  const ResponsePlan plan(0.01, periods, 0.05);
  for (std::int32_t n : {0, 1}) {
    const auto r = plan.run(&one, n);
    EXPECT_EQ(r[0].sd, 0.0);
    EXPECT_EQ(r[0].sa, 0.0);
  }
}

}  // namespace
}  // namespace smfreq::measures
