#include "processing/windows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace smfreq::processing {

Windows choose_windows(const std::array<std::span<const double>, 3>& comps,
                       const std::array<bool, 3>& present, std::size_t n, std::size_t pick,
                       double dt, double lowest_hz) {
  Windows w;
  pick = std::min(pick, n);
  const auto margin = static_cast<std::size_t>(std::llround(noise_margin_s / dt));
  w.noise_first = 0;
  w.noise_end = pick > margin ? pick - margin : 0;
  w.noise_needed_s = noise_periods / lowest_hz;
  w.short_noise = !(static_cast<double>(w.noise_end) * dt >= w.noise_needed_s);
  w.signal_first = pick;
  w.signal_end = n;
  if (pick >= n) return w;
  // The Husid curve of the summed energy from the pick, each component about its own mean.
  const std::size_t m = n - pick;
  std::vector<double> cum(m, 0.0);
  for (std::size_t k = 0; k < 3; ++k) {
    if (!present[k] || comps[k].size() < n) continue;
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += comps[k][i];
    mean /= static_cast<double>(n);
    for (std::size_t i = 0; i < m; ++i) {
      const double v = comps[k][pick + i] - mean;
      cum[i] += v * v;
    }
  }
  for (std::size_t i = 1; i < m; ++i) cum[i] += cum[i - 1];
  const double total = cum[m - 1];
  if (!(total > 0.0) || !std::isfinite(total)) return w;
  const auto reach = [&](double level) {
    const auto it = std::lower_bound(cum.begin(), cum.end(), level * total);
    return static_cast<std::size_t>(it - cum.begin());
  };
  const std::size_t i5 = reach(0.05), i95 = reach(0.95);
  const double end = static_cast<double>(i95) + signal_tail * static_cast<double>(i95 - i5) + 1.0;
  if (end < static_cast<double>(m)) w.signal_end = pick + static_cast<std::size_t>(end);
  return w;
}

}  // namespace smfreq::processing
