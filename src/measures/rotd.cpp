#include "measures/rotd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace smfreq::measures {

namespace {

// cos and sin of k * 180 / n degrees, 0 <= k < n, reduced by the symmetries of the circle to
// an angle of at most 45 degrees where the grid allows it.
void angle_of(int k, int n, double& c, double& s) {
  if (n % 2 == 0 && 2 * k >= n) {  // 90 + a
    double ca = 0.0, sa = 0.0;
    angle_of(k - n / 2, n, ca, sa);
    c = -sa;
    s = ca;
    return;
  }
  if (n % 4 == 0 && 4 * k > n) {  // 90 - a, a below 45
    double ca = 0.0, sa = 0.0;
    angle_of(n / 2 - k, n, ca, sa);
    c = sa;
    s = ca;
    return;
  }
  if (k == 0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  if (n % 4 == 0 && 4 * k == n) {  // 45 degrees: equal, so that the diagonals cancel exactly
    c = s = std::sqrt(0.5);
    return;
  }
  const double a = std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
  c = std::cos(a);
  s = std::sin(a);
}

// Relative margin by which the ellipse lies inside the polygon of the peaks.
constexpr double margin = 1e-5;
// Smallest ratio of the ellipse's shape's eigenvalues (keeps its test well conditioned).
constexpr double min_axis_ratio = 1e-8;
// Width of a group of directions, degrees, and the fewest directions worth grouping.
constexpr double group_degrees = 10.0;
constexpr int min_grouped = 24;
// Allowance of the bound of a group: relative (for the rounding of the bound itself and of the
// cosines and sines) and absolute, in units of |x| + |y| (the projections' rounding is below
// 1e-15 of that), with a floor for subnormal points.
constexpr double group_rel = 1e-12;
constexpr double group_abs = 1e-12;
constexpr double group_floor = 1e-290;
// A risen peak refits the ellipse at the latest after this many further projections.
constexpr int fit_every = 32;

// The least of f(0), ..., f(n - 1) (infinity for none), in four partial minima that do not wait
// for each other's comparisons.
template <class F>
double least(int n, const F& f) {
  const double inf = std::numeric_limits<double>::infinity();
  double lo[4] = {inf, inf, inf, inf};
  int j = 0;
  for (; j + 4 <= n; j += 4)
    for (int l = 0; l < 4; ++l) lo[l] = std::min(lo[l], f(j + l));
  for (; j < n; ++j) lo[0] = std::min(lo[0], f(j));
  return std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
}

}  // namespace

double RotdAngles::degrees(int j) const {
  return static_cast<double>(j) * 180.0 / static_cast<double>(count);
}

RotdAngles rotd_angles(double step_deg) {
  RotdAngles a;
  a.count = std::max(1, static_cast<int>(std::lround(180.0 / step_deg)));
  const std::size_t n = static_cast<std::size_t>(a.count);
  a.c.resize(n);
  a.s.resize(n);
  a.c2.resize(n);
  a.s2.resize(n);
  for (int j = 0; j < a.count; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    angle_of(j, a.count, a.c[u], a.s[u]);
    a.c2[u] = a.c[u] * a.c[u] - a.s[u] * a.s[u];
    a.s2[u] = 2.0 * a.c[u] * a.s[u];
  }
  const int g = static_cast<int>(std::lround(group_degrees * a.count / 180.0));
  if (a.count >= min_grouped && g >= 2) {
    a.group = g;
    const int groups = (a.count + g - 1) / g;
    for (int i = 0; i < groups; ++i) {
      const int width = std::min(g, a.count - i * g);
      const double half = 0.5 * std::numbers::pi * width / a.count;
      a.widen.push_back((1.0 + group_rel) / std::cos(half));
    }
  }
  return a;
}

DirectionalPeaks::DirectionalPeaks(const RotdAngles& angles)
    : angles_(&angles),
      m_(static_cast<std::size_t>(angles.count), 0.0),
      group_min_(angles.widen.size(), 0.0),
      coarse_(angles.widen.size() + 1, 0.0),
      ratio_(static_cast<std::size_t>(angles.count), 0.0) {
  ea_ = ec_ = std::numeric_limits<double>::infinity();
}

bool DirectionalPeaks::update(double x, double y) {
  ++updates_;
  const double* c = angles_->c.data();
  const double* s = angles_->s.data();
  double* m = m_.data();
  const int n = angles_->count;
  bool raised = false;
  const int g = angles_->group;
  if (g > 0) {
    const int groups = static_cast<int>(group_min_.size());
    double* f = coarse_.data();
    for (int i = 0; i < groups; ++i) f[i] = std::fabs(c[i * g] * x + s[i * g] * y);
    f[groups] = f[0];
    const double tol = group_abs * (std::fabs(x) + std::fabs(y)) + group_floor;
    const double* widen = angles_->widen.data();
    double* gmin = group_min_.data();
    for (int i = 0; i < groups; ++i) {
      // Passed over only when both ends' bounds are below the group's smallest peak (a NaN
      // bound passes nothing).
      if (f[i] * widen[i] + tol <= gmin[i] && f[i + 1] * widen[i] + tol <= gmin[i]) continue;
      const int end = std::min(n, (i + 1) * g);
      double low = std::numeric_limits<double>::infinity();
      for (int j = i * g; j < end; ++j) {
        const double v = std::fabs(c[j] * x + s[j] * y);
        raised |= v > m[j];
        m[j] = v > m[j] ? v : m[j];
        low = m[j] < low ? m[j] : low;
      }
      gmin[i] = low;
    }
  } else {
    // Four directions at a time, in straight-line code that the compiler maps onto SIMD; a
    // risen peak shows in the sum of the rises (NaN, from infinite peaks, counts as one).
    int j = 0;
    double rise[4] = {};
    for (; j + 4 <= n; j += 4) {
      double cv[4], sv[4], mv[4];
      for (int l = 0; l < 4; ++l) {
        cv[l] = c[j + l];
        sv[l] = s[j + l];
        mv[l] = m[j + l];
      }
      for (int l = 0; l < 4; ++l) {
        const double v = std::fabs(cv[l] * x + sv[l] * y);
        const double mx = v > mv[l] ? v : mv[l];
        rise[l] += mx - mv[l];
        mv[l] = mx;
      }
      for (int l = 0; l < 4; ++l) m[j + l] = mv[l];
    }
    raised = !((rise[0] + rise[1]) + (rise[2] + rise[3]) == 0.0);
    for (; j < n; ++j) {
      const double v = std::fabs(c[j] * x + s[j] * y);
      raised |= v > m[j];
      m[j] = v > m[j] ? v : m[j];
    }
  }
  stale_ = stale_ || raised;
  if (!stale_ || ++since_fit_ < fit_every) return false;
  refit();
  return true;
}

// The ellipse: the shape whose support function's square best fits the squared peaks (its
// Fourier terms of order 0 and 2 in the angle), kept from being too thin, and scaled down until
// it lies inside every slab |d_j . p| <= M_j, less the margin. Worked in units of the largest
// peak. Where that is not possible (all peaks zero, or a zero peak in some direction) the test
// passes nothing.
void DirectionalPeaks::refit() {
  stale_ = false;
  since_fit_ = 0;
  const double inf = std::numeric_limits<double>::infinity();
  ea_ = ec_ = inf;
  eb_ = 0.0;
  bx_ = by_ = -1.0;
  const int n = angles_->count;
  const double* m = m_.data();
  // Four partial sums, maxima and minima over the directions, as independent chains: the fit
  // only has to be close, and the margin covers its rounding.
  const double mmax = -least(n, [&](int k) { return -m[k]; });
  if (!(mmax > 1e-150 && mmax < 1e150) || n < 3) return;
  refit_box();
  const double inv = 1.0 / mmax;
  const double* c2 = angles_->c2.data();
  const double* s2 = angles_->s2.data();
  double* r2 = ratio_.data();
  double p0[4] = {}, p1[4] = {}, q1[4] = {};
  const auto fit = [&](int k, int l) {
    const double r = m[k] * inv;
    r2[k] = r * r;
    p0[l] += r2[k];
    p1[l] += r2[k] * c2[k];
    q1[l] += r2[k] * s2[k];
  };
  int j = 0;
  for (; j + 4 <= n; j += 4)
    for (int l = 0; l < 4; ++l) fit(j + l, l);
  for (; j < n; ++j) fit(j, 0);
  double a0 = (p0[0] + p0[1]) + (p0[2] + p0[3]);
  double a1 = (p1[0] + p1[1]) + (p1[2] + p1[3]);
  double b1 = (q1[0] + q1[1]) + (q1[2] + q1[3]);
  const double dn = static_cast<double>(n);
  a0 /= dn;
  a1 *= 2.0 / dn;
  b1 *= 2.0 / dn;
  const double rr = std::hypot(a1, b1);
  const double lp = a0 + rr;
  double lm = a0 - rr;
  if (!(lp > 0.0)) return;
  if (lm < lp * min_axis_ratio) {
    a0 += lp * min_axis_ratio - lm;
    lm = lp * min_axis_ratio;
  }
  const double lpp = a0 + rr;
  // t = min_j M_j^2 / g_j, in units of the largest peak.
  double t = least(n, [&](int k) { return r2[k] / (a0 + a1 * c2[k] + b1 * s2[k]); });
  t *= 1.0 - margin;
  if (!(t > 0.0) || !std::isfinite(t)) return;
  // S = t [[a0 + a1, b1], [b1, a0 - a1]]; the ellipse is p^T S^-1 p <= 1.
  const double det = (t * t) * (lpp * lm);
  const double scale = inv * inv;
  ea_ = t * (a0 - a1) / det * scale;
  eb_ = -2.0 * t * b1 / det * scale;
  ec_ = t * (a0 + a1) / det * scale;
  if (!(std::isfinite(ea_) && std::isfinite(eb_) && std::isfinite(ec_))) {
    ea_ = ec_ = inf;
    eb_ = 0.0;
  }
}

// The box: its sides in the ratio of the peaks at 0 and 90 degrees (or the directions nearest
// them), as large as every slab allows, less the margin: |c_j| bx + |s_j| by <= M_j for every j,
// so that |c_j x + s_j y| <= |c_j| |x| + |s_j| |y| stays within M_j inside it. Where the polygon
// of the peaks has corners the ellipse cannot reach (a trajectory that fills a square), the box
// takes the points the ellipse leaves. Called with the largest peak between 1e-150 and 1e150.
void DirectionalPeaks::refit_box() {
  const int n = angles_->count;
  const double* m = m_.data();
  const double px = m[0];
  const double py = m[n / 2];
  if (!(px > 1e-150 && py > 1e-150)) return;
  const double* c = angles_->c.data();
  const double* s = angles_->s.data();
  double t = least(n, [&](int j) { return m[j] / (std::fabs(c[j]) * px + std::fabs(s[j]) * py); });
  t *= 1.0 - margin;
  // With t above 1e-140 (and px, py above 1e-150), the sides and every peak they meet are above
  // 1e-290, far from the loss of precision near underflow.
  if (!(t > 1e-140) || !std::isfinite(t)) return;
  bx_ = t * px;
  by_ = t * py;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  const double h = static_cast<double>(v.size() - 1) * p / 100.0;
  const double lo = std::floor(h);
  const std::size_t i = static_cast<std::size_t>(lo);
  if (i + 1 >= v.size()) return v.back();
  const double f = h - lo;
  return f == 0.0 ? v[i] : v[i] + f * (v[i + 1] - v[i]);
}

int first_max(const std::vector<double>& v) {
  int best = 0;
  for (std::size_t j = 1; j < v.size(); ++j)
    if (v[j] > v[static_cast<std::size_t>(best)]) best = static_cast<int>(j);
  return best;
}

RotdValues rotd_values(const std::vector<double>& peaks, const RotdAngles& angles,
                       const std::vector<double>& percentiles, double scale) {
  std::vector<double> v(peaks);
  for (double& x : v) x = scale * x;
  RotdValues r;
  for (double p : percentiles) r.pct.push_back(percentile(v, p));
  r.angle_max = angles.degrees(first_max(v));
  return r;
}

std::vector<double> sample_peaks(const double* x, const double* y, std::int32_t n,
                                 const RotdAngles& angles) {
  DirectionalPeaks dp(angles);
  for (std::int32_t i = 0; i < n; ++i) dp.add(x[i], y[i]);
  return dp.peaks();
}

}  // namespace smfreq::measures
