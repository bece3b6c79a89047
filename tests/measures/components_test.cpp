// The horizontal components and intensity measures against direct computations: every
// component from the oscillators' responses turned into every angle afresh, GMRotI50 from its
// penalty minimised over the angles, and the intensity measures from sums worked by hand.
#include "measures/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "import/grouping.h"
#include "import/importer.h"
#include "measures/csv.h"
#include "measures/intensity.h"
#include "measures/measures.h"
#include "measures/response.h"

namespace smfreq::measures {
namespace {

constexpr double pi = std::numbers::pi;

// The fields of a CSV line, empty ones included.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char ch : line) {
    if (ch == ',')
      out.emplace_back();
    else
      out.back().push_back(ch);
  }
  return out;
}

struct Pair {
  std::string name;
  double dt = 0.01;
  std::vector<double> x, y;
};

// Relative displacement of one oscillator at every point its peaks are looked for (the samples
// and the sub-steps between them), stepped with the exact maps of a linear excitation.
std::vector<double> response_points(const std::vector<double>& a, double dt, double period, int k) {
  const double w = 2.0 * pi / period;
  const StepMap full = step_map(w, 0.05, dt, dt);
  std::vector<double> out;
  double u = 0.0, v = 0.0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    for (int j = 1; j < k; ++j) {
      const StepMap m = step_map(w, 0.05, dt * j / k, dt);
      out.push_back(m.cu[0] * u + m.cu[1] * v + m.cu[2] * a[i] + m.cu[3] * a[i + 1]);
    }
    const double nu = full.cu[0] * u + full.cu[1] * v + full.cu[2] * a[i] + full.cu[3] * a[i + 1];
    const double nv = full.cv[0] * u + full.cv[1] * v + full.cv[2] * a[i] + full.cv[3] * a[i + 1];
    u = nu;
    v = nv;
    out.push_back(u);
  }
  return out;
}

// Peak of the pair turned by `deg` degrees: max |cos x + sin y| over the points, times scale.
double turned_peak(const std::vector<double>& x, const std::vector<double>& y, double deg,
                   double scale) {
  const double c = std::cos(deg * pi / 180.0), s = std::sin(deg * pi / 180.0);
  double m = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) m = std::max(m, std::fabs(c * x[i] + s * y[i]));
  return scale * m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Everything a pair's components are, worked out directly from its points.
struct Direct {
  std::vector<double> peak;  // 180 angles, 1 degree apart
  std::vector<double> gm;    // 90 angles: the turned pair's two perpendicular peaks
  double a = 0.0, b = 0.0;   // the components' own peaks
};

Direct direct(const std::vector<double>& x, const std::vector<double>& y, double scale) {
  Direct d;
  for (int j = 0; j < 180; ++j) d.peak.push_back(turned_peak(x, y, j, scale));
  for (int j = 0; j < 90; ++j) {
    // The turned pair itself: x' = c x + s y and y' = -s x + c y.
    const double c = std::cos(j * pi / 180.0), s = std::sin(j * pi / 180.0);
    double m1 = 0.0, m2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      m1 = std::max(m1, std::fabs(c * x[i] + s * y[i]));
      m2 = std::max(m2, std::fabs(-s * x[i] + c * y[i]));
    }
    d.gm.push_back(std::sqrt((scale * m1) * (scale * m2)));
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    d.a = std::max(d.a, scale * std::fabs(x[i]));
    d.b = std::max(d.b, scale * std::fabs(y[i]));
  }
  return d;
}

// The published penalty of angle j over the periods, and its first minimum.
int least_penalty(const std::vector<Direct>& per_period) {
  int best = -1;
  double least = HUGE_VAL;
  for (int j = 0; j < 90; ++j) {
    double sum = 0.0;
    for (const Direct& d : per_period) {
      const double r = d.gm[static_cast<std::size_t>(j)] / median(d.gm) - 1.0;
      sum += r * r;
    }
    const double pen = sum / static_cast<double>(per_period.size());
    if (pen < least) {
      least = pen;
      best = j;
    }
  }
  return best;
}

void expect_components(const PairValues& got, const Direct& d, const std::string& what) {
  SCOPED_TRACE(what);
  const double tol = 1e-12;
  const auto low = std::min_element(d.peak.begin(), d.peak.end());
  EXPECT_NEAR(got.rotd00, *low, tol * *low);
  EXPECT_EQ(got.rotd00_angle, static_cast<double>(low - d.peak.begin()));
  const double g50 = median(d.gm), g100 = *std::max_element(d.gm.begin(), d.gm.end());
  EXPECT_NEAR(got.gmrotd50, g50, tol * g50);
  EXPECT_NEAR(got.gmrotd100, g100, tol * g100);
  EXPECT_NEAR(got.larger, std::max(d.a, d.b), tol * d.a);
  EXPECT_NEAR(got.mean, (d.a + d.b) / 2.0, tol * d.a);
  EXPECT_NEAR(got.qmean, std::sqrt((d.a * d.a + d.b * d.b) / 2.0), tol * d.a);
  // The components stay in their order: RotD00 <= GMRotD50 <= RotD100, and at the angle of
  // GMRotI50 the geometric mean is that of the turned pair.
  EXPECT_LE(got.rotd00, got.gmrotd50);
  ASSERT_FALSE(std::isnan(got.gmroti50_angle));
  const std::size_t j = static_cast<std::size_t>(got.gmroti50_angle);
  EXPECT_EQ(static_cast<double>(j), got.gmroti50_angle);
  EXPECT_NEAR(got.gmroti50, d.gm[j], tol * d.gm[j]);
}

std::vector<double> integrated(const std::vector<double>& a, double dt) {
  std::vector<double> v(a.size(), 0.0);
  for (std::size_t i = 1; i < a.size(); ++i) v[i] = v[i - 1] + 0.5 * dt * (a[i - 1] + a[i]);
  return v;
}

// A synthetic pair: correlated noise under an envelope.
Pair synthetic() {
  Pair syn{"synthetic", 0.01, {}, {}};
  std::mt19937_64 gen(23);
  std::normal_distribution<double> g(0.0, 30.0);
  for (int i = 0; i < 2500; ++i) {
    const double env = std::sin(pi * i / 2500.0);
    syn.x.push_back(env * g(gen));
    syn.y.push_back(0.6 * syn.x.back() + env * g(gen));
  }
  return syn;
}

// The synthetic pair and a real one: the horizontal accelerations of a strong-motion station
// of the real recordings, imported here.
std::vector<Pair> pairs() {
  std::vector<Pair> out = {synthetic()};
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(SMFREQ_REALDATA) / "two-events-ci38457511";
  std::vector<std::string> paths;
  for (const auto& f : fs::directory_iterator(dir))
    if (f.is_regular_file()) paths.push_back(f.path().string());
  std::sort(paths.begin(), paths.end());
  for (const import::FileGroup& grp : import::group_files(paths)) {
    if (grp.name != "CI.MPM.HN") continue;
    import::ImportOptions opt;
    opt.inputs = grp.inputs;
    const import::ImportResult r = import::import_record(opt);
    Pair real{"CI.MPM.HN", r.dt, {}, {}};
    for (std::size_t k = 0; k < 2; ++k) {
      std::vector<double>& v = k == 0 ? real.x : real.y;
      const double scale = r.comps[k].scale.value_or(1.0);
      for (double s : r.comps[k].samples) v.push_back(s * scale);
      double mean = 0.0;
      for (double s : v) mean += s;
      mean /= static_cast<double>(v.size());
      for (double& s : v) s -= mean;
    }
    out.push_back(real);
  }
  EXPECT_EQ(out.size(), 2u) << "no real pair in " << dir;
  return out;
}

MeasureResult measure(const Pair& p, const std::vector<double>& periods, double max_period) {
  std::vector<double> keep[5];
  keep[0] = integrated(p.x, p.dt);
  keep[1] = integrated(p.y, p.dt);
  keep[2] = integrated(keep[0], p.dt);
  keep[3] = integrated(keep[1], p.dt);
  keep[4] = p.x;  // the vertical: any motion
  const std::int32_t n = static_cast<std::int32_t>(p.x.size());
  MeasureInput in;
  in.acc[0] = {p.x.data(), n};
  in.acc[1] = {p.y.data(), n};
  in.acc[2] = {keep[4].data(), n};
  in.vel[0] = {keep[0].data(), n};
  in.vel[1] = {keep[1].data(), n};
  in.vel[2] = {keep[0].data(), n};
  in.disp[0] = {keep[2].data(), n};
  in.disp[1] = {keep[3].data(), n};
  in.disp[2] = {keep[2].data(), n};
  in.dt = p.dt;
  in.acc_units = "gal";
  MeasureSettings set;
  set.periods = periods;
  set.gmroti_max_period = max_period;
  return compute(in, set);
}

// Each component of PSA, and of PGA, PGV and PGD, equals its direct computation over every
// angle; GMRotI50's angle is the direct minimum of the penalty, over every period and over
// those up to --gmroti-max-period.
TEST(Components, EqualDirectComputationOverEveryAngle) {
  const std::vector<double> periods = {0.05, 0.2, 1.0, 3.0};
  for (const Pair& p : pairs()) {
    SCOPED_TRACE(p.name);
    for (const double max_period : {HUGE_VAL, 0.3}) {
      const MeasureResult r = measure(p, periods, max_period);
      ASSERT_TRUE(r.pair);
      std::vector<Direct> psa, chosen;
      for (std::size_t k = 0; k < periods.size(); ++k) {
        const double w = 2.0 * pi / periods[k];
        const int steps = r.points_per_step[k];
        psa.push_back(direct(response_points(p.x, p.dt, periods[k], steps),
                             response_points(p.y, p.dt, periods[k], steps), w * w));
        if (periods[k] <= max_period) chosen.push_back(psa.back());
        expect_components(r.rotd[0][k], psa.back(), "T=" + std::to_string(periods[k]));
      }
      const int angle = least_penalty(chosen);
      for (std::size_t k = 0; k < periods.size(); ++k)
        EXPECT_EQ(r.rotd[0][k].gmroti50_angle, angle) << periods[k] << " " << max_period;
      // PGA, PGV and PGD: the motions' samples, at the spectra's GMRotI50 angle.
      const std::vector<double> vx = integrated(p.x, p.dt), vy = integrated(p.y, p.dt);
      const Direct ground[3] = {direct(p.x, p.y, 1.0), direct(vx, vy, 1.0),
                                direct(integrated(vx, p.dt), integrated(vy, p.dt), 1.0)};
      const PairValues* got[3] = {&r.pga_pair, &r.pgv_pair, &r.pgd_pair};
      for (int q = 0; q < 3; ++q) {
        expect_components(*got[q], ground[q], "ground motion " + std::to_string(q));
        EXPECT_EQ(got[q]->gmroti50_angle, angle);
      }
      // Arias intensity of the turned pair against the integral of each turned motion.
      std::vector<double> arias;
      for (int j = 0; j < 180; ++j) {
        const double c = std::cos(j * pi / 180.0), s = std::sin(j * pi / 180.0);
        double sum = 0.0;
        for (std::size_t i = 1; i < p.x.size(); ++i) {
          const double a0 = c * p.x[i - 1] + s * p.y[i - 1], a1 = c * p.x[i] + s * p.y[i];
          sum += 0.5 * (a0 * a0 + a1 * a1) * p.dt;
        }
        arias.push_back(pi / (2.0 * 9.80665) * sum * 1e-4);
      }
      EXPECT_NEAR(r.arias_rotd50, median(arias), 1e-12 * median(arias));
      const double top = *std::max_element(arias.begin(), arias.end());
      EXPECT_NEAR(r.arias_rotd100, top, 1e-12 * top);
    }
  }
}

// A grid of an odd number of directions has no perpendicular for each angle: no GMRotD or
// GMRotI (empty fields), while RotD00 and the means remain; and no period up to
// --gmroti-max-period leaves GMRotI50 alone empty.
TEST(Components, WhereTheyDoNotExist) {
  const Pair p = synthetic();
  const std::int32_t n = static_cast<std::int32_t>(p.x.size());
  MeasureInput in;
  for (int c = 0; c < 3; ++c) {
    const std::vector<double>& v = c == 1 ? p.y : p.x;
    in.acc[c] = in.vel[c] = in.disp[c] = {v.data(), n};
  }
  in.dt = p.dt;
  in.acc_units = "gal";
  struct Case {
    double step, max_period;
    bool gmrotd, gmroti;
  } cases[] = {
      {1.0, HUGE_VAL, true, true}, {20.0, HUGE_VAL, false, false}, {5.0, 0.01, true, false}};
  for (const Case& c : cases) {
    MeasureSettings set;
    set.periods = {0.1, 1.0};
    set.rotd_step = c.step;
    set.gmroti_max_period = c.max_period;
    const MeasureResult r = compute(in, set);
    for (const PairValues* v : {&r.rotd[0][0], &r.rotd[0][1], &r.pga_pair, &r.pgd_pair}) {
      SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.max_period));
      EXPECT_EQ(!std::isnan(v->gmrotd50), c.gmrotd);
      EXPECT_EQ(!std::isnan(v->gmrotd100), c.gmrotd);
      EXPECT_EQ(!std::isnan(v->gmroti50), c.gmroti);
      EXPECT_EQ(!std::isnan(v->gmroti50_angle), c.gmroti);
      EXPECT_FALSE(std::isnan(v->rotd00));
      EXPECT_GT(v->qmean, 0.0);
    }
  }
  // And the penalty leaves out periods whose median is zero rather than dividing by it.
  const std::vector<std::vector<double>> gm = {{1.0, 2.0}, {0.0, 0.0}};
  EXPECT_EQ(gmroti_penalty(gm, {2.0, 0.0}, 0), 0.25);
  EXPECT_EQ(gmroti_index(gm, {2.0, 0.0}), 1);
  EXPECT_EQ(gmroti_index(gm, {0.0, 0.0}), -1);
}

// CAV5 takes the samples at exactly 5 cm/s^2 (of either sign) and leaves those just below:
// worked by hand, the masked samples 0 5 5 0 5 0 8 give trapezoids summing to 19 steps.
TEST(Intensity, CavAboveFiveGal) {
  const std::vector<double> a = {0.0, 5.0, 5.0, 4.999, -5.0, 0.0, -8.0};
  EXPECT_EQ(cav5_threshold(0.01), 5.0);
  EXPECT_EQ(cav_above(a.data(), 7, 0.5, cav5_threshold(0.01)), 9.5);
  const Intensity it = intensity(a.data(), 7, 0.5, 0.01);
  EXPECT_EQ(it.cav5, 9.5);
  // Threshold 0 is the plain CAV, bit for bit.
  EXPECT_EQ(cav_above(a.data(), 7, 0.5, 0.0), it.cav);
  // In m/s^2 the threshold is 0.05.
  EXPECT_EQ(cav5_threshold(1.0), 0.05);
}

// Standardized CAV: which 1-s windows count, worked by hand.
TEST(Intensity, StandardizedCavWindows) {
  struct Case {
    const char* what;
    double dt;
    std::vector<double> a;  // in g
    double want;            // g s
  } cases[] = {
      // Windows of 4 samples: the first peaks at exactly 0.025 g and counts, the second just
      // below and does not, the third counts with the step into the fourth (a lone sample).
      {"edges of the threshold",
       0.25,
       {0.0, 0.025, -0.01, 0.0, 0.02, 0.024999, 0.01, 0.0, 0.0, -0.03, 0.0, 0.01, 0.1},
       (0.045 + 0.09) * 0.25},
      // 49 samples a second: sample 49 lies at 1 s (49 * (1/49) rounds below 1), in window 1,
      // so its peak does not make window 0 count.
      {"a sample on the edge", 1.0 / 49.0, {}, 0.0},
      {"nothing reaches it", 0.01, std::vector<double>(300, 0.0249), 0.0},
      {"no samples", 0.01, {}, 0.0},
  };
  cases[1].a.assign(60, 0.0);
  cases[1].a[49] = 0.5;
  cases[1].want = 0.5 * (0.5 + 0.0) * (1.0 / 49.0);  // window 1: the step from 49 to 50
  ASSERT_LT(49.0 * (1.0 / 49.0), 1.0);
  EXPECT_EQ(cav_std_threshold(9.80665), 0.025);
  for (const Case& c : cases) {
    const std::int32_t n = static_cast<std::int32_t>(c.a.size());
    const double got = cav_standardized(c.a.data(), n, c.dt, cav_std_threshold(9.80665));
    EXPECT_NEAR(got, c.want, 1e-15) << c.what;
    EXPECT_EQ(intensity(c.a.data(), n, c.dt, 9.80665).cav_std, got) << c.what;
  }
}

// Husid times: a constant motion's curve rises linearly, so level L is reached at L times its
// length; after a quiet start, that much later. D5-75 and D5-95 are their differences.
TEST(Intensity, HusidTimesOfALinearCurve) {
  for (const int quiet : {0, 37}) {
    std::vector<double> a(static_cast<std::size_t>(quiet), 0.0);
    a.resize(a.size() + 201, 3.0);
    const Intensity it = intensity(a.data(), static_cast<std::int32_t>(a.size()), 0.01, 0.01);
    // In units of one step's energy: the step into the burst (from 0 to 3) holds half of one,
    // and the curve is linear from the burst's first sample on.
    const double total = 200.0 + (quiet > 0 ? 0.5 : 0.0);
    for (int k = 1; k <= 19; ++k) {
      const double energy = k * 0.05 * total;
      const double steps = quiet > 0 ? quiet + energy - 0.5 : energy;
      EXPECT_NEAR(it.husid_times[static_cast<std::size_t>(k - 1)], steps * 0.01, 1e-12)
          << quiet << " " << k;
    }
    EXPECT_EQ(it.husid_times[14] - it.husid_times[0], it.d5_75);
    EXPECT_EQ(it.husid_times[18] - it.husid_times[0], it.d5_95);
  }
  std::vector<double> zeros(50, 0.0);
  for (double t : intensity(zeros.data(), 50, 0.01, 0.01).husid_times) EXPECT_EQ(t, 0.0);
}

// husid.csv: the curve of each component at its samples, empty past a shorter component's end.
TEST(Intensity, HusidFile) {
  MeasureResult r;
  r.dt = 0.5;
  r.husid[0] = {0.0, 0.25, 1.0};
  r.husid[1] = {0.0, 1.0};
  r.husid[2] = {0.0, 0.5, 1.0};
  r.missing[2] = true;
  EXPECT_EQ(render_husid(r), "time (s),comp1,comp2,comp3\n0,0,0,\n0.5,0.25,1,\n1,1,,\n");
}

// husid.csv thins a long record's curves: every row is the curve at its sample, the ends are
// there, and a line through the rows stays within husid_step of each curve at every sample,
// across a jump too (the sample before it is kept), in a bounded number of rows.
TEST(Intensity, HusidFileThinsLongCurves) {
  const std::size_t n = 20001;
  struct Case {
    const char* what;
    std::function<double(std::size_t)> h;
  } cases[] = {
      {"linear", [&](std::size_t i) { return static_cast<double>(i) / (n - 1); }},
      {"a jump",
       [&](std::size_t i) {
         return i < 7000 ? 1e-4 * static_cast<double>(i) / 7000
                         : 0.6 + 0.4 * static_cast<double>(i - 7000) / (n - 7001);
       }},
      {"a slow start",
       [&](std::size_t i) { return std::pow(static_cast<double>(i) / (n - 1), 6); }},
  };
  for (const Case& c : cases) {
    MeasureResult r;
    r.dt = 0.01;
    for (std::size_t i = 0; i < n; ++i) r.husid[0].push_back(c.h(i));
    r.husid[1] = r.husid[0];
    std::reverse(r.husid[1].begin(), r.husid[1].end());  // not a Husid curve: still bounded
    for (double& v : r.husid[1]) v = 1.0 - v;
    r.husid[2].assign(n / 2, 0.0);  // a shorter component without energy
    std::istringstream text(render_husid(r));
    std::string line;
    std::getline(text, line);
    std::vector<std::size_t> at;
    while (std::getline(text, line)) {
      const std::vector<std::string> f = fields(line);
      ASSERT_EQ(f.size(), 4u) << c.what;
      const std::size_t i = static_cast<std::size_t>(std::llround(std::stod(f[0]) / r.dt));
      EXPECT_EQ(std::stod(f[1]), r.husid[0][i]) << c.what << " " << i;
      EXPECT_EQ(f[3].empty(), i >= n / 2) << c.what << " " << i;
      at.push_back(i);
    }
    ASSERT_GE(at.size(), 2u);
    EXPECT_EQ(at.front(), 0u);
    EXPECT_EQ(at.back(), n - 1);
    EXPECT_LE(at.size(), static_cast<std::size_t>(6.0 / husid_step) + 2) << c.what;
    for (std::size_t k = 1; k < at.size(); ++k) {
      for (std::size_t i = at[k - 1]; i <= at[k]; ++i) {
        const double f =
            static_cast<double>(i - at[k - 1]) / static_cast<double>(at[k] - at[k - 1]);
        for (int comp = 0; comp < 2; ++comp) {
          const std::vector<double>& h = r.husid[comp];
          const double line_value = h[at[k - 1]] + f * (h[at[k]] - h[at[k - 1]]);
          ASSERT_LE(std::fabs(line_value - h[i]), husid_step) << c.what << " " << comp << " " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace smfreq::measures
