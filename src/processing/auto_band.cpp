#include "processing/auto_band.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "processing/pick.h"

namespace smfreq::processing {

double pick_tolerance_s(double travel_s) {
  return 3.0 + 0.25 * std::fabs(travel_s);
}

Analysis analyse(const RecordInput& in, const CornerSettings& set) {
  Analysis a;
  std::size_t n = 0;
  for (std::size_t k = 0; k < 3; ++k)
    if (in.present[k]) n = std::max(n, in.comps[k].size());
  if (n == 0 || !(in.dt > 0.0)) return a;
  const double duration = static_cast<double>(n - 1) * in.dt;
  a.search_first = 0;
  a.search_end = n;
  if (in.predicted_s && *in.predicted_s >= 0.0 && *in.predicted_s <= duration) {
    a.predicted_inside = true;
    const double reach = 2.0 * pick_tolerance_s(in.travel_s);
    const double lo = std::max(0.0, *in.predicted_s - reach) / in.dt;
    const double hi = std::min(duration, *in.predicted_s + reach) / in.dt;
    a.search_first = static_cast<std::size_t>(std::floor(lo));
    a.search_end = std::min(n, static_cast<std::size_t>(std::ceil(hi)) + 1);
  }
  const std::vector<double> series = pick_series(in.comps, in.vertical, in.present);
  // The onset comes before the strongest shaking: the search ends at the largest deviation of
  // the series from its mean (else the criterion may split the record where its coda fades).
  if (!series.empty()) {
    double mean = 0.0;
    for (const double v : series) mean += v;
    mean /= static_cast<double>(series.size());
    std::size_t peak = 0;
    for (std::size_t i = 1; i < series.size(); ++i)
      if (std::fabs(series[i] - mean) > std::fabs(series[peak] - mean)) peak = i;
    if (peak > a.search_first + 16) a.search_end = std::min(a.search_end, peak + 1);
  }
  a.pick = aic_pick(series, a.search_first, a.search_end);
  if (a.pick && a.predicted_inside)
    a.pick_far = std::fabs(static_cast<double>(*a.pick) * in.dt - *in.predicted_s) >
                 pick_tolerance_s(in.travel_s);
  // Without a pick the whole record is signal, and there is no noise.
  a.windows = choose_windows(in.comps, in.present, n, a.pick ? *a.pick : 0, in.dt, set.band_lo_hz);
  a.snr = snr_curves(in.comps, in.present, a.windows, in.dt);
  // A short noise window tells nothing of the lowest frequencies: the corners fall back.
  static const SnrCurves none;
  a.corners =
      choose_corners(a.windows.short_noise ? none : a.snr, in.present, in.horizontal, in.dt, set);
  a.no_band = !(a.corners.applied.highpass_hz < a.corners.applied.lowpass_hz);
  const double lp = a.corners.applied.lowpass_hz;
  a.band = a.no_band ? CornerPair{0.5 * lp, lp} : a.corners.applied;
  return a;
}

}  // namespace smfreq::processing
