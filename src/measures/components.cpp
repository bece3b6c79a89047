#include "measures/components.h"

#include <cmath>
#include <limits>

namespace smfreq::measures {

std::vector<double> rotated_gm(const std::vector<double>& peaks, const RotdAngles& angles,
                               double scale) {
  std::vector<double> gm;
  if (angles.count % 2 != 0 || peaks.size() != static_cast<std::size_t>(angles.count)) return gm;
  const std::size_t half = peaks.size() / 2;
  gm.resize(half);
  for (std::size_t j = 0; j < half; ++j)
    gm[j] = std::sqrt((scale * peaks[j]) * (scale * peaks[j + half]));
  return gm;
}

double gmroti_penalty(const std::vector<std::vector<double>>& gm, const std::vector<double>& median,
                      std::size_t j) {
  double sum = 0.0;
  int periods = 0;
  for (std::size_t p = 0; p < gm.size() && p < median.size(); ++p) {
    if (!(median[p] > 0.0 && std::isfinite(median[p])) || j >= gm[p].size()) continue;
    const double r = gm[p][j] / median[p] - 1.0;
    sum += r * r;
    ++periods;
  }
  return periods > 0 ? sum / periods : std::numeric_limits<double>::quiet_NaN();
}

int gmroti_index(const std::vector<std::vector<double>>& gm, const std::vector<double>& median) {
  const std::size_t angles = gm.empty() ? 0 : gm.front().size();
  int best = -1;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < angles; ++j) {
    const double pen = gmroti_penalty(gm, median, j);
    if (pen < least || (best < 0 && pen == least)) {
      least = pen;
      best = static_cast<int>(j);
    }
  }
  return best;
}

int first_min(const std::vector<double>& v) {
  int best = 0;
  for (std::size_t j = 1; j < v.size(); ++j)
    if (v[j] < v[static_cast<std::size_t>(best)]) best = static_cast<int>(j);
  return best;
}

}  // namespace smfreq::measures
