// Peak of a sampled motion: the signed sample of largest magnitude.
#pragma once

#include <cstdint>

namespace smfreq::measures {

struct Peak {
  double value = 0.0;       // the sample itself, with its sign
  std::int32_t index = -1;  // 0-based index of its first occurrence; -1 for no samples
};

// The first sample of largest |x[i]| among x[0..n). NaN samples are passed over; with no
// samples (n <= 0) or only NaNs the result is {0, -1}.
Peak find_peak(const double* x, std::int32_t n);

}  // namespace smfreq::measures
