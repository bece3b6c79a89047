#include "measures/peaks.h"

#include <cmath>

namespace smfreq::measures {

Peak find_peak(const double* x, std::int32_t n) {
  Peak p;
  double best = -1.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double m = std::fabs(x[i]);
    if (m > best) {  // strict: the first of equal magnitudes stays; NaN never wins
      best = m;
      p.value = x[i];
      p.index = i;
    }
  }
  return p;
}

}  // namespace smfreq::measures
