// Peaks of a horizontal pair in every direction: the rotated motion x cos(theta) + y sin(theta)
// for theta = 0, step, 2 step, ... below 180 degrees, its peak over time in each direction, and
// percentiles of those peaks (RotD50 is the median, RotD100 the largest, RotD0 the smallest).
//
// The peak of the rotated motion in direction d over all times is max_t |d . p(t)| for the
// points p(t) = (x(t), y(t)) of the trajectory: the support function of the convex hull of the
// points and their mirror images. Only points on that hull can set a peak, and an oscillator's
// trajectory spends nearly all its time well inside it, so each point is first tested against an
// ellipse that lies inside the polygon of the peaks found so far (|d_j . p| <= M_j for every
// direction j). A point inside the ellipse cannot raise any peak and is passed over. The ellipse
// is refitted soon after a peak has risen; the peaks only grow, so an older ellipse stays inside
// the polygon and the test stays valid. A point outside the ellipse is tested next against an
// axis-parallel box that also lies inside the polygon (it takes the corners of a square hull,
// which no inscribed ellipse reaches). Both tests are conservative by a relative margin of 1e-5,
// far beyond the rounding of the projections.
//
// A point outside the ellipse is projected first onto a coarse set of directions, about every
// 10 degrees. Between two neighbouring coarse directions a and b, the projection r cos(theta -
// phi) of a point is a sinusoid in the angle, and its magnitude there is at most max(|d_a . p|,
// |d_b . p|) / cos(w / 2), w being the angle from a to b (where the sinusoid's peak lies between
// a and b, one of them is within w / 2 of it). So the directions between a and b are projected
// only when that bound, with an allowance far beyond rounding, reaches the smallest of their
// peaks; every direction projected is raised with the same arithmetic as a direct evaluation.
// Every peak is therefore bit for bit the largest |c_j x + s_j y| over all the points: exactly
// what evaluating every direction at every point gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace smfreq::measures {

// The directions: count = 180 / step, angle j * 180 / count degrees, with its cosine and sine.
// The values have the exact symmetries of the circle (cos of 90 degrees is 0, the sine of
// 90 + a is the cosine of a, ...), so turning a pair by a multiple of 90 degrees permutes the
// peaks exactly.
struct RotdAngles {
  int count = 0;
  std::vector<double> c, s;     // cos, sin of each angle
  std::vector<double> c2, s2;   // cos and sin of twice the angle
  double degrees(int j) const;  // j * 180 / count
  // The coarse directions: every `group`-th one (0 when there are too few directions to
  // group); group i holds the directions from i * group up to the next coarse one (the last
  // group up to 180 degrees, the mirror of direction 0), and a point's projections inside it
  // are at most `widen[i]` times the larger of those at its two ends.
  int group = 0;
  std::vector<double> widen;
};

// Directions for a step in degrees that divides 180 into a whole number of parts (checked by
// check_rotd_step in measures/options.h).
RotdAngles rotd_angles(double step_deg);

// Peaks of one trajectory in every direction of `angles`.
class DirectionalPeaks {
 public:
  explicit DirectionalPeaks(const RotdAngles& angles);

  // Whether (x, y) certainly raises no peak (inside the ellipse or the box).
  bool inside(double x, double y) const {
    const double q = (ea_ * x + eb_ * y) * x + ec_ * (y * y);
    return q <= 1.0 || (std::fabs(x) <= bx_ && std::fabs(y) <= by_);
  }
  // The ellipse's coefficients (a, b, c), for callers that test several trajectories at once.
  void ellipse(double& a, double& b, double& c) const {
    a = ea_;
    b = eb_;
    c = ec_;
  }
  // The box's half sides (negative while there is none).
  void box(double& bx, double& by) const {
    bx = bx_;
    by = by_;
  }
  // Takes one point of the trajectory.
  void add(double x, double y) {
    if (!inside(x, y)) update(x, y);
  }
  // Raises the peaks that (x, y) exceeds: projects it onto every direction, but for the
  // groups of directions whose peaks it is known not to reach. True when the ellipse and the
  // box were refitted.
  bool update(double x, double y);

  // The peak of each direction: max |c_j x + s_j y| over the points given (0 before any).
  const std::vector<double>& peaks() const { return m_; }

  // Points given to update (for the benchmarks and tests).
  std::int64_t updates() const { return updates_; }

 private:
  void refit();
  void refit_box();

  const RotdAngles* angles_;
  std::vector<double> m_;
  double ea_ = 0.0, eb_ = 0.0, ec_ = 0.0;  // the ellipse (a x + b y) x + c y^2 <= 1
  double bx_ = -1.0, by_ = -1.0;           // the box |x| <= bx, |y| <= by (none while negative)
  std::int64_t updates_ = 0;
  std::vector<double> group_min_;  // per group of directions: the smallest of their peaks
  std::vector<double> coarse_;     // working space: the projections onto the coarse directions
  std::vector<double> ratio_;      // working space of the fit
  bool stale_ = false;             // a peak has risen since the ellipse was fitted
  int since_fit_ = 0;
};

// The p-th percentile (0 <= p <= 100) of `v`, by linear interpolation between the order
// statistics: with the values sorted, position h = (n - 1) p / 100 and x[floor h] + (h - floor
// h) (x[floor h + 1] - x[floor h]). NaN for an empty list.
double percentile(std::vector<double> v, double p);

// The index of the first largest value (0 for an empty list).
int first_max(const std::vector<double>& v);

// What a pair gives for the percentiles asked: the values, and the angle of the largest peak.
struct RotdValues {
  std::vector<double> pct;  // one per percentile asked
  double angle_max = 0.0;   // degrees from comp1 towards comp2 of the largest peak
};

// Percentiles of `peaks` scaled by `scale` (each peak times scale, then the percentile).
RotdValues rotd_values(const std::vector<double>& peaks, const RotdAngles& angles,
                       const std::vector<double>& percentiles, double scale = 1.0);

// Peaks of two sampled motions (n samples each) in every direction, at the samples.
std::vector<double> sample_peaks(const double* x, const double* y, std::int32_t n,
                                 const RotdAngles& angles);

}  // namespace smfreq::measures
