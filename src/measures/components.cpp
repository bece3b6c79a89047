/*
 * Derives the pair's further components from its peaks in every direction. rotated_gm pairs
 * direction j with j + count/2. pair_components fills every PairValues field but GMRotI50 from one
 * period's peaks. gmroti_rows then takes the gmrotd50 values already set in each row as the
 * medians, picks one angle through gmroti_index and writes GM at it into every row. So
 * pair_components must have filled every row of a damping before gmroti_rows runs on them.
 */
#include "measures/components.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "measures/measures.h"

namespace smfreq::measures {

std::vector<double> rotated_gm(const std::vector<double>& peaks, const RotdAngles& angles,
                               double scale) {
  std::vector<double> gm;
  // A peak list whose size differs from the grid's count also gives an empty result.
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
  // A NaN here never compares below `least` in gmroti_index, so that angle is never chosen.
  return periods > 0 ? sum / periods : std::numeric_limits<double>::quiet_NaN();
}

int gmroti_index(const std::vector<std::vector<double>>& gm, const std::vector<double>& median) {
  const std::size_t angles = gm.empty() ? 0 : gm.front().size();
  int best = -1;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < angles; ++j) {
    const double pen = gmroti_penalty(gm, median, j);
    // The strict < keeps the first angle on a tie. The second clause lets the first angle win when
    // its penalty is infinite and no angle is yet chosen.
    if (pen < least || (best < 0 && pen == least)) {
      least = pen;
      best = static_cast<int>(j);
    }
  }
  return best;
}

PairValues pair_components(const std::vector<double>& peaks, const RotdAngles& angles,
                           const std::vector<double>& pct, double scale, double a, double b) {
  const RotdValues v = rotd_values(peaks, angles, pct, scale);
  PairValues r;
  r.rotd = v.pct;
  r.angle = v.angle_max;
  r.gm = std::sqrt(a * b);
  std::vector<double> scaled(peaks);
  for (double& x : scaled) x = scale * x;
  // first_min takes the lowest direction index among equal smallest peaks, and its angle is given
  // as RotD00's angle.
  const int low = first_min(scaled);
  r.rotd00 = percentile(scaled, 0.0);
  r.rotd00_angle = angles.degrees(low);
  const std::vector<double> gm = rotated_gm(peaks, angles, scale);
  if (!gm.empty()) {
    r.gmrotd50 = percentile(gm, 50.0);
    r.gmrotd100 = percentile(gm, 100.0);
  }
  r.larger = std::max(a, b);
  r.mean = 0.5 * (a + b);
  r.qmean = std::sqrt(0.5 * (a * a + b * b));
  return r;
}

int gmroti_rows(std::vector<PairValues>& rows, const std::vector<std::vector<double>>& peaks,
                const std::vector<double>& periods, double max_period, const RotdAngles& angles) {
  std::vector<std::vector<double>> gm(periods.size()), chosen;
  std::vector<double> median;
  for (std::size_t p = 0; p < periods.size(); ++p) {
    // Each peak is scaled by omega squared, with omega = 2 pi / T. For T = 1 s the factor is about
    // 39.48.
    const double w = 2.0 * std::numbers::pi / periods[p];
    gm[p] = rotated_gm(peaks[p], angles, w * w);
    // Only periods up to max_period that have GM values enter the choice. Their medians come from
    // rows[p].gmrotd50, so `rows` must be indexed like `periods`.
    if (periods[p] <= max_period && !gm[p].empty()) {
      chosen.push_back(gm[p]);
      median.push_back(rows[p].gmrotd50);
    }
  }
  const int j = gmroti_index(chosen, median);
  if (j < 0) return j;
  for (std::size_t p = 0; p < periods.size(); ++p) {
    // The chosen angle is written into every period, including those above max_period that took no
    // part in the choice.
    rows[p].gmroti50 = gm[p][static_cast<std::size_t>(j)];
    rows[p].gmroti50_angle = angles.degrees(j);
  }
  return j;
}

// An empty list, or one of a single value, gives 0.
int first_min(const std::vector<double>& v) {
  int best = 0;
  for (std::size_t j = 1; j < v.size(); ++j)
    if (v[j] < v[static_cast<std::size_t>(best)]) best = static_cast<int>(j);
  return best;
}

}  // namespace smfreq::measures
