#include "measures/intensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "units/units.h"

namespace smfreq::measures {

namespace {

// Integral of a^2 over samples 0..i for every i, in units of a^2 times samples.
void cumulative_square(const double* a, std::int32_t n, double* c) {
  if (n <= 0) return;
  double sum = 0.0;
  c[0] = 0.0;
  for (std::int32_t i = 1; i < n; ++i) {
    sum += 0.5 * (a[i - 1] * a[i - 1] + a[i] * a[i]);
    c[i] = sum;
  }
}

// Divides c[0..n) by its last value, `total`; sets it all to zero when `total` is not a
// positive finite number. Returns whether it was.
bool normalise(double* c, std::int32_t n, double total) {
  const bool ok = total > 0.0 && std::isfinite(total);
  for (std::int32_t i = 0; i < n; ++i) c[i] = ok ? c[i] / total : 0.0;
  return ok;
}

}  // namespace

void husid(const double* a, std::int32_t n, double* h) {
  if (n <= 0) return;
  cumulative_square(a, n, h);
  normalise(h, n, h[n - 1]);
}

double husid_time(const double* h, std::int32_t n, double dt, double level) {
  for (std::int32_t i = 1; i < n; ++i) {
    if (h[i] >= level) {
      const double lo = h[i - 1];
      const double frac = h[i] > lo ? (level - lo) / (h[i] - lo) : 0.0;
      return (static_cast<double>(i - 1) + frac) * dt;
    }
  }
  return 0.0;
}

double husid_level(int k) {
  return static_cast<double>(k) / 20.0;
}

double cav5_threshold(double to_m_s2) {
  return 5.0 * (0.01 / to_m_s2);
}

double cav_std_threshold(double to_m_s2) {
  return 0.025 * (units::standard_gravity / to_m_s2);
}

double cav_above(const double* a, std::int32_t n, double dt, double threshold) {
  const auto f = [&](std::int32_t i) {
    const double v = std::fabs(a[i]);
    return v >= threshold ? v : 0.0;
  };
  double sum = 0.0;
  for (std::int32_t i = 1; i < n; ++i) sum += 0.5 * (f(i - 1) + f(i));
  return sum * dt;
}

double cav_standardized(const double* a, std::int32_t n, double dt, double threshold) {
  const auto window = [&](std::int32_t i) {
    return std::floor((static_cast<double>(i) + 1e-6) * dt);
  };
  double total = 0.0;
  std::int32_t i = 0;
  while (i < n) {
    // The samples of one window: i .. end - 1.
    const double w = window(i);
    std::int32_t end = i + 1;
    while (end < n && window(end) == w) ++end;
    double peak = 0.0, sum = 0.0;
    for (std::int32_t j = i; j < end; ++j) {
      peak = std::max(peak, std::fabs(a[j]));
      if (j + 1 < n) sum += 0.5 * (std::fabs(a[j]) + std::fabs(a[j + 1]));
    }
    if (peak >= threshold) total += sum;
    i = end;
  }
  return total * dt;
}

double bracketed_duration(const double* a, std::int32_t n, double dt, double threshold) {
  std::int32_t first = -1, last = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::fabs(a[i]) > threshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? 0.0 : static_cast<double>(last - first) * dt;
}

Intensity intensity(const double* a, std::int32_t n, double dt, double to_m_s2) {
  Intensity r;
  if (n <= 0) return r;
  std::vector<double> h(static_cast<std::size_t>(n));
  cumulative_square(a, n, h.data());
  const double total = h[static_cast<std::size_t>(n - 1)];
  r.arias_m_s =
      std::numbers::pi / (2.0 * units::standard_gravity) * (total * dt) * (to_m_s2 * to_m_s2);

  double abs_sum = 0.0;
  for (std::int32_t i = 1; i < n; ++i) abs_sum += 0.5 * (std::fabs(a[i - 1]) + std::fabs(a[i]));
  r.cav = abs_sum * dt;
  r.cav5 = cav_above(a, n, dt, cav5_threshold(to_m_s2));
  r.cav_std = cav_standardized(a, n, dt, cav_std_threshold(to_m_s2));

  if (normalise(h.data(), n, total)) {
    const double t5 = husid_time(h.data(), n, dt, 0.05);
    r.d5_75 = husid_time(h.data(), n, dt, 0.75) - t5;
    r.d5_95 = husid_time(h.data(), n, dt, 0.95) - t5;
    for (int k = 1; k <= 19; ++k)
      r.husid_times[static_cast<std::size_t>(k - 1)] = husid_time(h.data(), n, dt, husid_level(k));
  }
  return r;
}

}  // namespace smfreq::measures
