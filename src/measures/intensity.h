// Arias intensity, the Husid curve, significant durations and cumulative absolute velocity
// of a sampled acceleration. Integrals use the trapezoidal rule on the samples.
#pragma once

#include <cstdint>

namespace smfreq::measures {

struct Intensity {
  double arias_m_s = 0.0;  // pi / (2 g) * integral of a^2 dt, with a in m/s^2
  double d5_75 = 0.0;      // time from 5 % to 75 % of the Husid curve (s)
  double d5_95 = 0.0;      // time from 5 % to 95 % (s)
  double cav = 0.0;        // integral of |a| dt, in the acceleration unit times s
};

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
