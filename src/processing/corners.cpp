#include "processing/corners.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace smfreq::processing {
namespace {

bool passes(double snr, double threshold) {
  return snr >= threshold;  // NaN never passes
}

}  // namespace

CornerChoice choose_corners(const SnrCurves& snr, const std::array<bool, 3>& present,
                            const std::array<bool, 3>& horizontal, double dt,
                            const CornerSettings& set) {
  CornerChoice out;
  const double nyquist = 0.5 / dt;
  double cap = cap_ratio * nyquist;
  if (set.agency_lowpass_hz) cap = std::min(cap, *set.agency_lowpass_hz);
  const double floor_hp = set.agency_highpass_hz ? *set.agency_highpass_hz : 0.0;
  const std::vector<double>& f = snr.freq;
  out.band_lo_hz = f.empty() ? set.band_lo_hz : std::max(set.band_lo_hz, f.front());
  out.band_hi_hz = std::min(set.band_hi_hz, cap_ratio * nyquist);
  out.snr_min = HUGE_VAL;
  out.fallback = f.empty();
  for (std::size_t k = 0; k < 3; ++k) {
    if (!present[k]) continue;
    CornerPair& c = out.comp[k];
    c = {std::max(out.band_lo_hz, floor_hp), out.fallback ? cap : std::min(out.band_hi_hz, cap)};
    if (out.fallback || snr.snr[k].size() != f.size()) continue;
    const std::vector<double>& r = snr.snr[k];
    // The centres of the required band: [i0, i1].
    std::size_t i0 = f.size(), i1 = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] < out.band_lo_hz || f[i] > out.band_hi_hz) continue;
      i0 = std::min(i0, i);
      i1 = i;
      const double v = std::isnan(r[i]) ? 0.0 : r[i];
      if (v < out.snr_min) {
        out.snr_min = v;
        out.snr_min_hz = f[i];
        out.snr_min_comp = static_cast<int>(k);
      }
      if (!passes(r[i], set.threshold)) out.low_snr = true;
    }
    bool ok = i0 <= i1;
    for (std::size_t i = i0; ok && i <= i1; ++i) ok = passes(r[i], set.threshold);
    if (!ok) continue;
    std::size_t lo = i0, hi = i1;
    while (lo > 0 && passes(r[lo - 1], set.threshold)) --lo;
    while (hi + 1 < f.size() && passes(r[hi + 1], set.threshold)) ++hi;
    c = {std::max(f[lo], floor_hp), std::min(f[hi], cap)};
  }
  if (out.snr_min == HUGE_VAL) out.snr_min = std::nan("");
  // The horizontal pair shares its stricter corners.
  std::array<std::size_t, 2> pair{};
  std::size_t found = 0;
  for (std::size_t k = 0; k < 3 && found < 2; ++k)
    if (horizontal[k] && present[k]) pair[found++] = k;
  if (found == 2) {
    CornerPair& a = out.comp[pair[0]];
    CornerPair& b = out.comp[pair[1]];
    a = b = {std::max(a.highpass_hz, b.highpass_hz), std::min(a.lowpass_hz, b.lowpass_hz)};
  }
  bool any = false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!present[k]) continue;
    const CornerPair& c = out.comp[k];
    out.applied = any ? CornerPair{std::max(out.applied.highpass_hz, c.highpass_hz),
                                   std::min(out.applied.lowpass_hz, c.lowpass_hz)}
                      : c;
    any = true;
  }
  return out;
}

std::array<double, 4> trapezoid(const CornerPair& c, double dt) {
  const double nyquist = 0.5 / dt;
  return {0.5 * c.highpass_hz, c.highpass_hz, c.lowpass_hz, std::min(1.25 * c.lowpass_hz, nyquist)};
}

}  // namespace smfreq::processing
