#include "processing/pick.h"

#include <algorithm>
#include <cmath>

namespace smfreq::processing {

std::optional<std::size_t> aic_pick(std::span<const double> x, std::size_t first,
                                    std::size_t last) {
  last = std::min(last, x.size());
  if (first >= last || last - first < 8) return std::nullopt;
  const std::size_t n = last - first;
  double mean = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    if (!std::isfinite(x[i])) return std::nullopt;
    mean += x[i];
  }
  mean /= static_cast<double>(n);
  // Prefix sums of the demeaned samples and of their squares.
  std::vector<double> s1(n + 1, 0.0), s2(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[first + i] - mean;
    s1[i + 1] = s1[i] + v;
    s2[i + 1] = s2[i] + v * v;
  }
  const double total = s2[n] / static_cast<double>(n);
  if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
  const double floor = 1e-12 * total;
  auto variance = [&](std::size_t a, std::size_t b) {
    const double m = static_cast<double>(b - a);
    const double mu = (s1[b] - s1[a]) / m;
    return std::max((s2[b] - s2[a]) / m - mu * mu, floor);
  };
  const std::size_t edge = std::max<std::size_t>(3, n / 100);
  if (n < 2 * edge + 1) return std::nullopt;
  std::size_t best = edge;
  double best_aic = HUGE_VAL;
  for (std::size_t k = edge; k + edge <= n; ++k) {
    const double aic = static_cast<double>(k) * std::log(variance(0, k)) +
                       static_cast<double>(n - k - 1) * std::log(variance(k, n));
    if (aic < best_aic) {
      best_aic = aic;
      best = k;
    }
  }
  return first + best;
}

std::vector<double> pick_series(const std::array<std::span<const double>, 3>& comps, int vertical,
                                const std::array<bool, 3>& present) {
  if (vertical >= 0 && vertical < 3) {
    const auto& v = comps[static_cast<std::size_t>(vertical)];
    return {v.begin(), v.end()};
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < 3; ++k)
    if (present[k]) n = std::max(n, comps[k].size());
  std::vector<double> out(n, 0.0);
  for (std::size_t k = 0; k < 3; ++k) {
    if (!present[k] || comps[k].empty()) continue;
    double mean = 0.0;
    for (const double v : comps[k]) mean += v;
    mean /= static_cast<double>(comps[k].size());
    for (std::size_t i = 0; i < comps[k].size(); ++i) {
      const double v = comps[k][i] - mean;
      out[i] += v * v;
    }
  }
  return out;
}

}  // namespace smfreq::processing
