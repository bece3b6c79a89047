#include "measures/smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "measures/options.h"

namespace smfreq::measures {

namespace {

// |t| below which sin(t) / t comes from its series: 1 - t^2/6 + t^4/120 - t^6/5040 + t^8/362880
// (truncation below 3e-18).
constexpr double series_below = 0.1;

// [sin(t) / t]^4 near the centre (|t| < about 0.1), from the series.
inline double sinc4_near(double t) {
  const double t2 = t * t;
  const double q =
      1.0 + t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0 + t2 * (1.0 / 362880.0))));
  return (q * q) * (q * q);
}

// [sin(t) / t]^4 away from the centre (|t| >= about 0.1), given s = sin(t) from the angle
// difference sin(b lf - b lfc) = sin(b lf) cos(b lfc) - cos(b lf) sin(b lfc). That s carries an
// absolute error of about 1e-16 * |b lf| (the size of the angles, not of t): relative to s / t
// it stays small only away from t = 0, hence the series there.
inline double sinc4_far(double t, double s) {
  const double q = s / t;
  return (q * q) * (q * q);
}

constexpr int L = 8;  // lanes of partial sums

// Partial sums of the weights and of the weighted spectra, lane by lane, so that the order of
// the additions is fixed whatever the compiler does with the lanes.
template <int S>
struct Sums {
  double w[L] = {};
  double a[S][L] = {};
};

// Adds bins [lo, hi) to `sums`; straight-line arithmetic over eight lanes, which the compiler
// vectorises. `Near` selects the series (every bin of the range within |t| < 0.1) or the
// quotient (every bin beyond).
template <int S, bool Near>
void accumulate(const KoBins& bins, const double* const* amps, std::size_t lo, std::size_t hi,
                double lfc, double b, double sc, double cc, Sums<S>& sums) {
  const double* lf = bins.lf.data();
  const double* sn = bins.sin_blf.data();
  const double* cs = bins.cos_blf.data();
  auto weight = [&](std::size_t i) {
    const double t = b * (lf[i] - lfc);
    if constexpr (Near) {
      return sinc4_near(t);
    } else {
      return sinc4_far(t, sn[i] * cc - cs[i] * sc);
    }
  };
  std::size_t i = lo;
  for (; i + L <= hi; i += L) {
    double w[L];
    for (int l = 0; l < L; ++l) w[l] = weight(i + l);
    for (int l = 0; l < L; ++l) sums.w[l] += w[l];
    for (int s = 0; s < S; ++s) {
      const double* a = amps[s] + i;
      for (int l = 0; l < L; ++l) sums.a[s][l] += w[l] * a[l];
    }
  }
  for (int l = 0; i < hi; ++i, ++l) {
    const double w = weight(i);
    sums.w[l] += w;
    for (int s = 0; s < S; ++s) sums.a[s][l] += w * amps[s][i];
  }
}

std::size_t first_at_or_above(std::span<const double> freq, double f) {
  return static_cast<std::size_t>(std::lower_bound(freq.begin(), freq.end(), f) - freq.begin());
}

std::size_t first_above(std::span<const double> freq, double f) {
  return static_cast<std::size_t>(std::upper_bound(freq.begin(), freq.end(), f) - freq.begin());
}

// Smoothed values of S spectra at centre fc: every bin above 0 Hz, split into the part near
// the centre and the two parts beyond it.
template <int S>
void smooth_centre(std::span<const double> freq, const KoBins& bins, const double* const* amps,
                   double fc, double b, double* out) {
  const std::size_t lo = first_above(freq, 0.0);
  const std::size_t hi = freq.size();
  const double near_factor = std::pow(10.0, series_below / b);
  const std::size_t near_lo = std::clamp(first_above(freq, fc / near_factor), lo, hi);
  const std::size_t near_hi = std::clamp(first_at_or_above(freq, fc * near_factor), near_lo, hi);
  const double lfc = std::log10(fc);
  const double sc = std::sin(b * lfc);
  const double cc = std::cos(b * lfc);
  Sums<S> sums;
  accumulate<S, false>(bins, amps, lo, near_lo, lfc, b, sc, cc, sums);
  accumulate<S, true>(bins, amps, near_lo, near_hi, lfc, b, sc, cc, sums);
  accumulate<S, false>(bins, amps, near_hi, hi, lfc, b, sc, cc, sums);
  double den = 0.0;
  for (int l = 0; l < L; ++l) den += sums.w[l];
  for (int s = 0; s < S; ++s) {
    double num = 0.0;
    for (int l = 0; l < L; ++l) num += sums.a[s][l];
    out[s] = den > 0.0 ? num / den : 0.0;
  }
}

}  // namespace

double ko_weight(double f, double fc, double b) {
  if (f == fc) return 1.0;
  if (!(f > 0.0)) return 0.0;
  const double bx = b * std::log10(f / fc);
  if (bx == 0.0) return 1.0;
  const double r = std::sin(bx) / bx;
  return (r * r) * (r * r);
}

KoLobe ko_main_lobe(double fc, double b) {
  const double factor = std::pow(10.0, std::numbers::pi / b);
  return {fc / factor, fc * factor};
}

std::size_t ko_lobe_bins(std::span<const double> freq, double fc, double b) {
  const KoLobe lobe = ko_main_lobe(fc, b);
  const std::size_t lo = first_above(freq, lobe.lo);
  const std::size_t hi = first_at_or_above(freq, lobe.hi);
  return hi > lo ? hi - lo : 0;
}

bool ko_usable(std::span<const double> freq, double fc, double b) {
  return fc > 0.0 && ko_lobe_bins(freq, fc, b) >= ko_min_lobe_bins;
}

std::vector<double> ko_default_centres(std::span<const double> freq, double b, int count) {
  // An open interval longer than three of the widest gaps between bins holds three bins, and
  // the main lobe of fc is fc (R - 1 / R) long, R = 10^(pi / b): from the lowest bin at which
  // it is that long every higher centre is usable.
  const std::size_t first = first_above(freq, 0.0);
  double gap = 0.0;
  for (std::size_t i = first + 1; i < freq.size(); ++i) gap = std::max(gap, freq[i] - freq[i - 1]);
  const double r = std::pow(10.0, std::numbers::pi / b);
  const double from = 3.0 * gap / (r - 1.0 / r);
  for (std::size_t i = first; i < freq.size(); ++i) {
    if (freq[i] <= from || !ko_usable(freq, freq[i], b)) continue;
    const double last = freq.back();
    return last > freq[i] ? log_spaced(freq[i], last, count) : std::vector<double>{freq[i]};
  }
  return {};
}

KoSmoother::KoSmoother(std::span<const double> freq, double b) : freq_(freq), b_(b) {
  const std::size_t n = freq.size();
  bins_.lf.resize(n);
  bins_.sin_blf.resize(n);
  bins_.cos_blf.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double lf = freq[i] > 0.0 ? std::log10(freq[i]) : 0.0;
    bins_.lf[i] = lf;
    bins_.sin_blf[i] = std::sin(b * lf);
    bins_.cos_blf[i] = std::cos(b * lf);
  }
}

std::vector<std::vector<double>> KoSmoother::smooth(std::span<const double* const> amps,
                                                    std::span<const double> centres) const {
  std::vector<std::vector<double>> out(amps.size(), std::vector<double>(centres.size()));
  for (std::size_t c = 0; c < centres.size(); ++c) {
    for (std::size_t s = 0; s < amps.size(); s += 3) {
      const std::size_t m = std::min<std::size_t>(3, amps.size() - s);
      const double* const* a = amps.data() + s;
      double v[3] = {};
      if (!ko_usable(freq_, centres[c], b_)) {
        for (std::size_t j = 0; j < m; ++j)
          out[s + j][c] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      if (m == 3) smooth_centre<3>(freq_, bins_, a, centres[c], b_, v);
      if (m == 2) smooth_centre<2>(freq_, bins_, a, centres[c], b_, v);
      if (m == 1) smooth_centre<1>(freq_, bins_, a, centres[c], b_, v);
      for (std::size_t j = 0; j < m; ++j) out[s + j][c] = v[j];
    }
  }
  return out;
}

}  // namespace smfreq::measures
