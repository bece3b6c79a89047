#include "import/prepare.h"

#include <cmath>

namespace smfreq::import {

namespace {
constexpr double pi = 3.14159265358979323846;

// The mean of v[0, n), n > 0, summed in order.
double mean(const double* v, std::size_t n) {
  double s = 0;
  for (std::size_t k = 0; k < n; ++k) s += v[k];
  return s / static_cast<double>(n);
}
}  // namespace

void remove_mean(std::vector<double>& x) {
  if (x.empty()) return;
  const double m = mean(x.data(), x.size());
  for (double& v : x) v -= m;
}

bool demean_and_scale(const std::vector<double>& v, std::size_t n, double a, double b,
                      std::vector<double>& x) {
  x.resize(n);
  if (n == 0) return true;
  const double m = mean(v.data(), n);
  bool finite = true;
  for (std::size_t k = 0; k < n; ++k) {
    const double y = (v[k] - m) * a / b;
    x[k] = y;
    finite &= std::isfinite(y);
  }
  return finite;
}

void remove_trend(std::vector<double>& x) {
  const std::size_t n = x.size();
  if (n < 2) {
    remove_mean(x);
    return;
  }
  // Centred index u = k - c makes the two normal equations independent.
  const double c = static_cast<double>(n - 1) / 2;
  double sy = 0, suy = 0, suu = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double u = static_cast<double>(k) - c;
    sy += x[k];
    suy += u * x[k];
    suu += u * u;
  }
  const double a = sy / static_cast<double>(n), b = suy / suu;
  for (std::size_t k = 0; k < n; ++k) x[k] -= a + b * (static_cast<double>(k) - c);
}

void cosine_taper(std::vector<double>& x, std::size_t m) {
  const std::size_t n = x.size();
  if (m == 0 || m > n / 2) return;
  for (std::size_t k = 0; k < m; ++k) {
    const double w = 0.5 * (1 - std::cos(pi * static_cast<double>(k) / static_cast<double>(m)));
    x[k] *= w;
    x[n - 1 - k] *= w;
  }
}

std::size_t peak_index(const std::vector<double>& x) {
  // The first sample of the largest magnitude (a NaN is never larger; the first sample when it
  // is one). The largest magnitude is found first, in four running maxima that do not wait for
  // each other's comparisons, then its first sample.
  const std::size_t n = x.size();
  if (n == 0) return 0;
  const double first = std::fabs(x[0]);
  double m[4] = {first, first, first, first};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (std::size_t j = 0; j < 4; ++j) {
      const double a = std::fabs(x[k + j]);
      m[j] = a > m[j] ? a : m[j];
    }
  for (; k < n; ++k) {
    const double a = std::fabs(x[k]);
    m[0] = a > m[0] ? a : m[0];
  }
  double top = m[0];
  for (std::size_t j = 1; j < 4; ++j) top = m[j] > top ? m[j] : top;
  for (k = 0; k < n; ++k)
    if (std::fabs(x[k]) == top) return k;
  return 0;
}

}  // namespace smfreq::import
