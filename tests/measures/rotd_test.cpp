#include "measures/rotd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "measures/response.h"

namespace smfreq::measures {
namespace {

constexpr double pi = std::numbers::pi;

// Peaks in every direction by projecting every point onto every direction.
std::vector<double> direct_peaks(const std::vector<double>& x, const std::vector<double>& y,
                                 const RotdAngles& a) {
  std::vector<double> m(static_cast<std::size_t>(a.count), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < m.size(); ++j)
      m[j] = std::max(m[j], std::fabs(a.c[j] * x[i] + a.s[j] * y[i]));
  return m;
}

struct Cloud {
  const char* name;
  std::vector<double> x, y;
};

// Trajectories of every kind the test must pass over: round and square clouds, a thin one, a
// slow orbit that grows and decays, a line, points on a circle (every one within rounding of
// the peaks between the coarse directions), and one with an infinite point.
std::vector<Cloud> clouds() {
  std::mt19937_64 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::size_t n = 20000;
  std::vector<Cloud> out;
  Cloud round{"gaussian", {}, {}}, square{"uniform square", {}, {}}, thin{"thin", {}, {}},
      orbit{"orbit", {}, {}}, line{"line at 30 degrees", {}, {}}, tiny{"tiny values", {}, {}},
      circle{"circle", {}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.01;
    round.x.push_back(g(gen));
    round.y.push_back(g(gen));
    square.x.push_back(u(gen));
    square.y.push_back(u(gen));
    const double a = g(gen);
    thin.x.push_back(a * 0.8 + 1e-6 * g(gen));
    thin.y.push_back(a * 0.6 + 1e-6 * g(gen));
    const double env = t * std::exp(-t / 40.0);
    orbit.x.push_back(env * std::cos(2.0 * pi * t / 3.0));
    orbit.y.push_back(env * 0.4 * std::sin(2.0 * pi * t / 3.0 + 0.3));
    line.x.push_back(a * std::cos(pi / 6.0));
    line.y.push_back(a * std::sin(pi / 6.0));
    tiny.x.push_back(1e-200 * g(gen));
    tiny.y.push_back(1e-200 * g(gen));
    const double phi = pi * u(gen);
    circle.x.push_back(3.0 * std::cos(phi));
    circle.y.push_back(3.0 * std::sin(phi));
  }
  out = {round, square, thin, orbit, line, tiny, circle};
  Cloud inf = round;
  inf.name = "an infinite point";
  inf.x[7000] = HUGE_VAL;
  out.push_back(inf);
  return out;
}

// The filtered peaks are bit for bit those of projecting every point, for each step.
TEST(Rotd, DirectionalPeaksEqualDirectProjection) {
  for (double step : {1.0, 0.5, 5.0, 90.0}) {
    const RotdAngles a = rotd_angles(step);
    for (const Cloud& c : clouds()) {
      DirectionalPeaks dp(a);
      for (std::size_t i = 0; i < c.x.size(); ++i) dp.add(c.x[i], c.y[i]);
      EXPECT_EQ(dp.peaks(), direct_peaks(c.x, c.y, a)) << c.name << " step " << step;
      // The filter passes over most points of a trajectory that stays inside its hull, round
      // or square (whose corners the box takes).
      const std::string name = c.name;
      if ((name == "gaussian" || name == "uniform square") && step == 1.0) {
        EXPECT_LT(dp.updates(), static_cast<std::int64_t>(c.x.size() / 20));
      }
    }
  }
}

TEST(Rotd, AnglesHaveTheCirclesSymmetries) {
  const RotdAngles a = rotd_angles(1.0);
  ASSERT_EQ(a.count, 180);
  EXPECT_EQ(a.c[0], 1.0);
  EXPECT_EQ(a.s[0], 0.0);
  EXPECT_EQ(a.c[90], 0.0);
  EXPECT_EQ(a.c[45], a.s[45]);
  for (int j = 0; j < 90; ++j) {
    EXPECT_EQ(a.c[static_cast<std::size_t>(j + 90)], -a.s[static_cast<std::size_t>(j)]) << j;
    EXPECT_EQ(a.s[static_cast<std::size_t>(j + 90)], a.c[static_cast<std::size_t>(j)]) << j;
    EXPECT_NEAR(a.c[static_cast<std::size_t>(j)], std::cos(j * pi / 180.0), 4e-16) << j;
  }
  EXPECT_EQ(a.degrees(179), 179.0);
  EXPECT_EQ(rotd_angles(0.5).count, 360);
  EXPECT_EQ(rotd_angles(90.0).count, 2);
}

TEST(Rotd, PercentileInterpolatesBetweenOrderStatistics) {
  std::vector<double> v(180);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 37) % 180) + 1.0;
  struct Case {
    std::vector<double> v;
    double p, want;
  } cases[] = {
      {v, 50.0, 90.5},
      {v, 100.0, 180.0},
      {v, 0.0, 1.0},
      {v, 25.0, 45.75},
      {{4.0, 1.0, 3.0, 2.0}, 50.0, 2.5},
      {{7.0}, 30.0, 7.0},
      {{1.0, 2.0, 3.0, 4.0, 5.0}, 12.5, 1.5},
  };
  for (const Case& c : cases) EXPECT_EQ(percentile(c.v, c.p), c.want) << c.p;
  EXPECT_TRUE(std::isnan(percentile({}, 50.0)));
  EXPECT_EQ(first_max({1.0, 3.0, 2.0, 3.0}), 1);
}

// A record-like pair: comp1 and comp2 of the bundled example record.
void example_pair(std::vector<double>& a1, std::vector<double>& a2) {
  std::ifstream in(std::string(SMFREQ_SOURCE_DIR) + "/examples/record.csv");
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream ss(line);
    std::vector<double> v;
    double x = 0.0;
    while (ss >> x) v.push_back(x);
    ASSERT_GE(v.size(), 17u);
    a1.push_back(v[13]);
    a2.push_back(v[14]);
  }
}

// RotD of PSA against a direct evaluation: each oscillator's two responses at every point the
// peaks are looked for (samples and sub-steps), projected onto 180 directions with the cosines
// and sines taken afresh, and the percentiles of the 180 peaks.
TEST(Rotd, ResponseSpectraAgainstDirectEvaluation) {
  std::vector<double> r1, r2;
  std::mt19937_64 gen(17);
  std::normal_distribution<double> g(0.0, 50.0);
  for (int i = 0; i < 3000; ++i) {
    r1.push_back(g(gen));
    r2.push_back(0.5 * r1.back() + g(gen));
  }
  std::vector<double> e1, e2;
  example_pair(e1, e2);
  ASSERT_EQ(e1.size(), 4000u);
  const double dt = 0.01;
  const std::vector<double> periods = {0.012, 0.05, 0.2, 1.0, 4.0};
  const RotdAngles angles = rotd_angles(1.0);
  const std::vector<double> pct = {0.0, 50.0, 100.0};
  struct Pair {
    const char* name;
    const std::vector<double>*a, *b;
  } pairs[] = {{"random", &r1, &r2}, {"example record", &e1, &e2}};
  for (const Pair& pr : pairs) {
    for (Steps steps : {Steps::substeps, Steps::samples}) {
      const ResponsePlan plan(dt, periods, 0.05, steps);
      const double* recs[2] = {pr.a->data(), pr.b->data()};
      const std::int32_t n = static_cast<std::int32_t>(pr.a->size());
      std::vector<std::vector<double>> pair;
      const auto rv = plan.run(std::span<const double* const>(recs, 2), n, angles, &pair);
      for (std::size_t p = 0; p < periods.size(); ++p) {
        const double w = 2.0 * pi / periods[p];
        const int k = steps == Steps::substeps ? substeps(periods[p], dt) : 1;
        ASSERT_EQ(plan.points_per_step(p), k);
        const StepMap full = step_map(w, 0.05, dt, dt);
        std::vector<double> u1, u2;
        double s1[2] = {0.0, 0.0}, s2[2] = {0.0, 0.0};  // (u, v) of each component
        auto advance = [&](const StepMap& m, const double* st, double a0, double a1, double* uo,
                           double* vo) {
          *uo = m.cu[0] * st[0] + m.cu[1] * st[1] + m.cu[2] * a0 + m.cu[3] * a1;
          if (vo) *vo = m.cv[0] * st[0] + m.cv[1] * st[1] + m.cv[2] * a0 + m.cv[3] * a1;
        };
        for (std::int32_t i = 0; i + 1 < n; ++i) {
          const double a10 = (*pr.a)[static_cast<std::size_t>(i)];
          const double a11 = (*pr.a)[static_cast<std::size_t>(i + 1)];
          const double a20 = (*pr.b)[static_cast<std::size_t>(i)];
          const double a21 = (*pr.b)[static_cast<std::size_t>(i + 1)];
          for (int j = 1; j < k; ++j) {
            const StepMap m = step_map(w, 0.05, dt * j / k, dt);
            double x = 0.0, y = 0.0;
            advance(m, s1, a10, a11, &x, nullptr);
            advance(m, s2, a20, a21, &y, nullptr);
            u1.push_back(x);
            u2.push_back(y);
          }
          double n1[2], n2[2];
          advance(full, s1, a10, a11, &n1[0], &n1[1]);
          advance(full, s2, a20, a21, &n2[0], &n2[1]);
          std::copy(n1, n1 + 2, s1);
          std::copy(n2, n2 + 2, s2);
          u1.push_back(n1[0]);
          u2.push_back(n2[0]);
        }
        std::vector<double> psa(180, 0.0);
        for (int j = 0; j < 180; ++j) {
          const double c = std::cos(j * pi / 180.0), s = std::sin(j * pi / 180.0);
          double m = 0.0;
          for (std::size_t i = 0; i < u1.size(); ++i)
            m = std::max(m, std::fabs(c * u1[i] + s * u2[i]));
          psa[static_cast<std::size_t>(j)] = w * w * m;
        }
        std::vector<double> sorted = psa;
        std::sort(sorted.begin(), sorted.end());
        const double want[3] = {sorted[0], 0.5 * (sorted[89] + sorted[90]), sorted[179]};
        const RotdValues got = rotd_values(pair[p], angles, pct, w * w);
        for (int q = 0; q < 3; ++q)
          EXPECT_NEAR(got.pct[static_cast<std::size_t>(q)], want[q], 1e-12 * want[q])
              << pr.name << " T=" << periods[p] << " p=" << pct[static_cast<std::size_t>(q)];
        // RotD100 is at least either component's PSA; at 0 and 90 degrees the directions are
        // the components themselves.
        EXPECT_GE(got.pct[2], std::max(rv[0][p].psa, rv[1][p].psa));
        EXPECT_EQ(w * w * pair[p][0], rv[0][p].psa);
        EXPECT_EQ(w * w * pair[p][90], rv[1][p].psa);
      }
    }
  }
}

// Turning the pair by a multiple of the step turns the peaks with it: by 90 degrees exactly
// (the turn itself is exact), by 30 degrees to rounding.
TEST(Rotd, IndependentOfTheRecordingOrientation) {
  std::vector<double> a1, a2;
  example_pair(a1, a2);
  const std::int32_t n = static_cast<std::int32_t>(a1.size());
  const std::vector<double> periods = {0.02, 0.3, 2.0};
  const RotdAngles angles = rotd_angles(1.0);
  const std::vector<double> pct = {0.0, 30.0, 50.0, 100.0};
  auto rotd = [&](const std::vector<double>& x, const std::vector<double>& y) {
    const ResponsePlan plan(0.01, periods, 0.05);
    const double* recs[2] = {x.data(), y.data()};
    std::vector<std::vector<double>> pair;
    plan.run(std::span<const double* const>(recs, 2), n, angles, &pair);
    std::vector<RotdValues> out;
    for (const auto& pk : pair) out.push_back(rotd_values(pk, angles, pct));
    out.push_back(rotd_values(sample_peaks(x.data(), y.data(), n, angles), angles, pct));
    return out;
  };
  const std::vector<RotdValues> base = rotd(a1, a2);
  // By 90 degrees: comp1' = comp2, comp2' = -comp1.
  std::vector<double> b1(a2), b2(a1);
  for (double& v : b2) v = -v;
  const std::vector<RotdValues> turned = rotd(b1, b2);
  // By 30 degrees.
  const double c = std::cos(pi / 6.0), s = std::sin(pi / 6.0);
  std::vector<double> d1(a1.size()), d2(a1.size());
  for (std::size_t i = 0; i < a1.size(); ++i) {
    d1[i] = c * a1[i] + s * a2[i];
    d2[i] = -s * a1[i] + c * a2[i];
  }
  const std::vector<RotdValues> turned30 = rotd(d1, d2);
  for (std::size_t p = 0; p < base.size(); ++p) {
    EXPECT_EQ(turned[p].pct, base[p].pct) << p;
    EXPECT_EQ(std::fmod(turned[p].angle_max + 90.0, 180.0), base[p].angle_max) << p;
    for (std::size_t q = 0; q < pct.size(); ++q)
      EXPECT_NEAR(turned30[p].pct[q], base[p].pct[q], 1e-12 * base[p].pct[q]) << p << " " << q;
    EXPECT_EQ(std::fmod(turned30[p].angle_max + 30.0, 180.0), base[p].angle_max) << p;
  }
}

// A motion along one direction: RotD100 is its own peak, in its direction; across it, nothing.
TEST(Rotd, OneDirectionalMotion) {
  std::vector<double> a1, a2;
  example_pair(a1, a2);
  const std::int32_t n = static_cast<std::int32_t>(a1.size());
  const std::vector<double> zero(a1.size(), 0.0);
  const RotdAngles angles = rotd_angles(1.0);
  const std::vector<double> pct = {0.0, 100.0};
  const std::vector<double> periods = {0.05, 1.0};
  const ResponsePlan plan(0.01, periods, 0.05);
  for (const bool diagonal : {false, true}) {
    const std::vector<double>& y = diagonal ? a1 : zero;
    const double* recs[2] = {a1.data(), y.data()};
    std::vector<std::vector<double>> pair;
    const auto rv = plan.run(std::span<const double* const>(recs, 2), n, angles, &pair);
    for (std::size_t p = 0; p < periods.size(); ++p) {
      const double w = 2.0 * pi / periods[p];
      const RotdValues v = rotd_values(pair[p], angles, pct, w * w);
      const double peak = diagonal ? std::sqrt(2.0) * rv[0][p].psa : rv[0][p].psa;
      EXPECT_NEAR(v.pct[1], peak, 1e-15 * peak) << diagonal;
      EXPECT_EQ(v.angle_max, diagonal ? 45.0 : 0.0);
      EXPECT_EQ(v.pct[0], 0.0) << diagonal;
    }
    const RotdValues pga = rotd_values(sample_peaks(a1.data(), y.data(), n, angles), angles, pct);
    double peak = 0.0;
    for (double x : a1) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(pga.pct[1], diagonal ? std::sqrt(2.0) * peak : peak, 1e-15 * peak);
    EXPECT_EQ(pga.angle_max, diagonal ? 45.0 : 0.0);
  }
}

}  // namespace
}  // namespace smfreq::measures
