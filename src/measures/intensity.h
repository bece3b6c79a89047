// Arias intensity, the Husid curve, significant durations and cumulative absolute velocity
// of a sampled acceleration. Integrals use the trapezoidal rule on the samples.
#pragma once

#include <array>
#include <cstdint>

namespace smfreq::measures {

struct Intensity {
  double arias_m_s = 0.0;  // pi / (2 g) * integral of a^2 dt, with a in m/s^2
  double d5_75 = 0.0;      // time from 5 % to 75 % of the Husid curve (s)
  double d5_95 = 0.0;      // time from 5 % to 95 % (s)
  double cav = 0.0;        // integral of |a| dt, in the acceleration unit times s
  double cav5 = 0.0;       // the same over the samples with |a| >= 5 cm/s^2 (cav_above)
  double cav_std = 0.0;    // standardized: over the 1-s windows reaching 0.025 g
  // Husid times: when the curve first reaches 5 %, 10 %, ..., 95 % (husid_levels), in s after
  // sample 0; 0 for a motion without energy.
  std::array<double, 19> husid_times{};
};

// The levels of Intensity::husid_times: k / 20 for k = 1..19 (0.05, 0.1, ..., 0.95).
double husid_level(int k);

// Thresholds in the unit of `a` for `to_m_s2` (one unit of a in m/s^2): 5 cm/s^2 for CAV5 and
// 0.025 g for the standardized CAV.
double cav5_threshold(double to_m_s2);
double cav_std_threshold(double to_m_s2);

// Cumulative absolute velocity of the samples whose |a| is at least `threshold`: the trapezoidal
// integral of f, with f[i] = |a[i]| where |a[i]| >= threshold and 0 elsewhere (threshold 0
// gives the plain CAV).
double cav_above(const double* a, std::int32_t n, double dt, double threshold);

// Standardized CAV: the record cut into 1-s windows from sample 0 (sample i lies in window
// floor(t_i) with t_i = i dt, a sample within 1e-6 of a step of a window's edge counted on it),
// and the sum of the windows whose largest |a| among their samples is at least `threshold` of
// their integral of |a|. Each step from sample i - 1 to i belongs to the window of sample i - 1
// (so the windows' integrals add up to the plain CAV).
double cav_standardized(const double* a, std::int32_t n, double dt, double threshold);

// The normalised Husid curve at the samples: h[i] = (integral of a^2 from sample 0 to i) /
// (the whole integral), so h[0] = 0 and h[n-1] = 1. When the whole integral is zero (or not
// finite) every h[i] is 0.
void husid(const double* a, std::int32_t n, double* h);

// Time after sample 0 at which h first reaches `level`, interpolated linearly between the
// samples; 0 when h never reaches it (an all-zero motion).
double husid_time(const double* h, std::int32_t n, double dt, double level);

// Bracketed duration: the time from the first to the last sample whose |a| exceeds
// `threshold` (in the unit of a); 0 when fewer than two samples do.
double bracketed_duration(const double* a, std::int32_t n, double dt, double threshold);

// All four values for `n` samples of `a` at step `dt`; `to_m_s2` converts one unit of `a`
// into m/s^2 for the Arias intensity. A motion without energy has zero durations.
Intensity intensity(const double* a, std::int32_t n, double dt, double to_m_s2);

}  // namespace smfreq::measures
