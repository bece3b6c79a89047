// The first arrival of a record by the Akaike information criterion (Maeda, 1985), computed on
// the samples themselves: the point that splits a stretch of samples into the two parts each
// best described by its own variance.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace smfreq::processing {

// The index of the first sample after the onset among x[first..last): the k that minimises
//   AIC(k) = k ln var(x[first..first+k)) + (n - k - 1) ln var(x[first+k..last)),   n = last -
//   first,
// over the k that leave each part at least max(3, n / 100) samples. Variances below 1e-12 of the
// stretch's own are taken at that floor, so that a flat part (zeros of a pad) has a finite
// criterion. No value for a stretch of fewer than 8 samples, one that is constant, or one that
// holds values that are not finite.
std::optional<std::size_t> aic_pick(std::span<const double> x, std::size_t first, std::size_t last);

// The series a record is picked on: its vertical component as it stands when it has one
// (`vertical` >= 0), else the sum of the squares of the components present (demeaned).
std::vector<double> pick_series(const std::array<std::span<const double>, 3>& comps, int vertical,
                                const std::array<bool, 3>& present);

}  // namespace smfreq::processing
