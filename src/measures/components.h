// Horizontal components of a pair beyond the RotD percentiles, from the peaks in every direction
// (measures/rotd.h):
//
// - RotD00: the smallest peak over the directions, and its direction.
// - GMRotDp: the pair turned by an angle theta below 90 degrees gives two perpendicular motions,
//   along theta and theta + 90; their peaks' geometric mean GM(theta) = sqrt(P(theta) P(theta +
//   90)) over the directions below 90 degrees, and its p-th percentile over them.
// - GMRotI50: the one angle, the same for every period, whose GM(theta, T) stays closest to
//   GMRotD50(T): the first angle below 90 degrees that minimises the penalty
//   (1 / N) sum over the N periods of (GM(theta, T) / GMRotD50(T) - 1)^2, and GM at that angle
//   for every period.
// - larger, arithmetic mean, quadratic mean: of the two components' peaks as recorded.
//
// GMRotD and GMRotI need the direction at theta + 90 degrees for each theta: a grid of an even
// number of directions. On a grid of odd count they do not exist (NaN).
#pragma once

#include <cstddef>
#include <vector>

#include "measures/rotd.h"

namespace smfreq::measures {

// GM(theta) for the directions theta below 90 degrees, of `peaks` scaled by `scale` (each peak
// times scale): sqrt((scale P(j)) (scale P(j + count / 2))). Empty when the count is odd.
std::vector<double> rotated_gm(const std::vector<double>& peaks, const RotdAngles& angles,
                               double scale = 1.0);

// The penalty of angle `j` over the periods: gm[period][j] against median[period]. Periods whose
// median is not a positive finite number are left out (and not counted in N); NaN without any.
double gmroti_penalty(const std::vector<std::vector<double>>& gm, const std::vector<double>& median,
                      std::size_t j);

// The first angle index of least penalty; -1 when there is none (no angles, or no penalty is a
// number).
int gmroti_index(const std::vector<std::vector<double>>& gm, const std::vector<double>& median);

struct PairValues;

// Every value of the pair from its `peaks` in every direction of `angles` (scaled by `scale`)
// and the two components' own values a and b: the RotD percentiles `pct`, RotD100's angle,
// the geometric mean and the components above, but GMRotI50 (gmroti_rows).
PairValues pair_components(const std::vector<double>& peaks, const RotdAngles& angles,
                           const std::vector<double>& pct, double scale, double a, double b);

// GMRotI50 of the PSA rows of one damping (their GMRotD50 set) from the peaks in every direction
// per period: the angle chosen over the periods up to `max_period`, and GM at it for every
// period. Returns the angle's index (-1 where there is none: the rows are left alone).
int gmroti_rows(std::vector<PairValues>& rows, const std::vector<std::vector<double>>& peaks,
                const std::vector<double>& periods, double max_period, const RotdAngles& angles);

// The index of the first smallest value (0 for an empty list).
int first_min(const std::vector<double>& v);

}  // namespace smfreq::measures
