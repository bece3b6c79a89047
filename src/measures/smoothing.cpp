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

// Blocks: terms of the Taylor series, half-width in b x, smallest distance from the centre in
// b x at which a block is expanded, fewest bins worth expanding.
constexpr int M = 12;
constexpr double block_half = 0.12;
constexpr double expand_from = 1.5;
constexpr std::size_t min_block_bins = 16;

// Partial sums of the weights and of the weighted spectra, lane by lane, so that the order of
// the additions is fixed whatever the compiler does with the lanes.
template <std::size_t S>
struct Sums {
  double w[L] = {};
  double a[S][L] = {};
};

// Adds bins [lo, hi) to `sums`; straight-line arithmetic over eight lanes, which the compiler
// vectorises. `Near` selects the series (every bin of the range within |t| < 0.1) or the
// quotient (every bin beyond).
template <std::size_t S, bool Near>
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
    for (int l = 0; l < L; ++l) w[l] = weight(i + static_cast<std::size_t>(l));
    for (int l = 0; l < L; ++l) sums.w[l] += w[l];
    for (std::size_t s = 0; s < S; ++s) {
      const double* a = amps[s] + i;
      for (int l = 0; l < L; ++l) sums.a[s][l] += w[l] * a[l];
    }
  }
  for (int l = 0; i < hi; ++i, ++l) {
    const double w = weight(i);
    sums.w[l] += w;
    for (std::size_t s = 0; s < S; ++s) sums.a[s][l] += w * amps[s][i];
  }
}

std::size_t first_at_or_above(std::span<const double> freq, double f) {
  return static_cast<std::size_t>(std::lower_bound(freq.begin(), freq.end(), f) - freq.begin());
}

std::size_t first_above(std::span<const double> freq, double f) {
  return static_cast<std::size_t>(std::upper_bound(freq.begin(), freq.end(), f) - freq.begin());
}

// Adds bins [a, e) one by one: the part within |b x| < 0.1 of the centre by the series.
template <std::size_t S>
void accumulate_range(std::span<const double> freq, const KoBins& bins, const double* const* amps,
                      std::size_t a, std::size_t e, double fc, double lfc, double b, double sc,
                      double cc, double near_factor, Sums<S>& sums) {
  if (a >= e) return;
  const std::size_t near_lo = std::clamp(first_above(freq, fc / near_factor), a, e);
  const std::size_t near_hi = std::clamp(first_at_or_above(freq, fc * near_factor), near_lo, e);
  accumulate<S, false>(bins, amps, a, near_lo, lfc, b, sc, cc, sums);
  accumulate<S, true>(bins, amps, near_lo, near_hi, lfc, b, sc, cc, sums);
  accumulate<S, false>(bins, amps, near_hi, e, lfc, b, sc, cc, sums);
}

// Taylor coefficients in eps of the window [sin(t0 + eps) / (t0 + eps)]^4, given sin t0 and
// cos t0 (|t0| >= expand_from), for four blocks at once, lane by lane (t0[l], s0[l], c0[l] ->
// w[m][l]): every lane's operations are those of one block alone, in the same order, and the
// compiler maps the lanes onto SIMD registers.
//   sin(t0 + eps) = sum sin(t0 + m pi / 2) eps^m / m!
//   1 / (t0 + eps) = sum (-1)^m eps^m / t0^(m + 1)
// and their product squared twice.
void series4(const double (&t0)[4], const double (&s0)[4], const double (&c0)[4],
             double (&w)[M][4]) {
  double sn[M][4], inv[M][4], q[M][4], q2[M][4];
  double fact = 1.0;
  for (int m = 0; m < M; ++m) {
    if (m > 0) fact *= static_cast<double>(m);
    for (int l = 0; l < 4; ++l) {
      const double v = (m % 2 == 0) ? s0[l] : c0[l];
      sn[m][l] = ((m / 2) % 2 == 0 ? v : -v) / fact;
    }
  }
  double r[4];
  for (int l = 0; l < 4; ++l) {
    r[l] = 1.0 / t0[l];
    inv[0][l] = r[l];
  }
  for (int m = 1; m < M; ++m)
    for (int l = 0; l < 4; ++l) inv[m][l] = -inv[m - 1][l] * r[l];
  for (int m = 0; m < M; ++m) {
    double v[4] = {};
    for (int j = 0; j <= m; ++j)
      for (int l = 0; l < 4; ++l) v[l] += sn[j][l] * inv[m - j][l];
    for (int l = 0; l < 4; ++l) q[m][l] = v[l];
  }
  for (int m = 0; m < M; ++m) {
    double v[4] = {};
    for (int j = 0; j <= m; ++j)
      for (int l = 0; l < 4; ++l) v[l] += q[j][l] * q[m - j][l];
    for (int l = 0; l < 4; ++l) q2[m][l] = v[l];
  }
  for (int m = 0; m < M; ++m) {
    double v[4] = {};
    for (int j = 0; j <= m; ++j)
      for (int l = 0; l < 4; ++l) v[l] += q2[j][l] * q2[m - j][l];
    for (int l = 0; l < 4; ++l) w[m][l] = v[l];
  }
}

}  // namespace

// Smoothed values of S spectra at centre fc: the bins near the centre and those in narrow
// blocks one by one, the other blocks through their moments.
template <std::size_t S>
void KoSmoother::smooth_centre(const double* const* amps, const double* const* moments, double fc,
                               double* out) const {
  const double b = b_;
  const double near_factor = std::pow(10.0, series_below / b);
  const double lfc = std::log10(fc);
  const double sc = std::sin(b * lfc);
  const double cc = std::cos(b * lfc);
  Sums<S> sums;
  double wsum = 0.0, asum[S] = {};
  // The blocks taken through their moments wait in groups of four, whose series are worked out
  // together; their sums are added in the blocks' order (the bins' partial sums are apart).
  std::size_t pend_k[4];
  double pend_t0[4], pend_s0[4], pend_c0[4];
  int pending = 0;
  const auto flush = [&] {
    if (pending == 0) return;
    for (int l = pending; l < 4; ++l) {  // unused lanes repeat the first block
      pend_t0[l] = pend_t0[0];
      pend_s0[l] = pend_s0[0];
      pend_c0[l] = pend_c0[0];
    }
    double w4[M][4];
    series4(pend_t0, pend_s0, pend_c0, w4);
    for (int l = 0; l < pending; ++l) {
      const std::size_t k = pend_k[l];
      const double* one = ones_.data() + k * M;
      double v = 0.0;
      for (int m = 0; m < M; ++m) v += w4[m][l] * one[m];
      wsum += v;
      for (std::size_t s = 0; s < S; ++s) {
        const double* mo = moments[s] + k * M;
        double a = 0.0;
        for (int m = 0; m < M; ++m) a += w4[m][l] * mo[m];
        asum[s] += a;
      }
    }
    pending = 0;
  };
  std::size_t run_lo = first_above(freq_, 0.0), run_hi = run_lo;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    const Block& bl = blocks_[k];
    const double t0 = b * (bl.yc - lfc);
    if (!bl.expand || std::fabs(t0) < expand_from) {
      if (run_hi != bl.lo) {
        accumulate_range<S>(freq_, bins_, amps, run_lo, run_hi, fc, lfc, b, sc, cc, near_factor,
                            sums);
        run_lo = bl.lo;
      }
      run_hi = bl.hi;
      continue;
    }
    pend_k[pending] = k;
    pend_t0[pending] = t0;
    pend_s0[pending] = bl.s * cc - bl.c * sc;
    pend_c0[pending] = bl.c * cc + bl.s * sc;
    if (++pending == 4) flush();
  }
  flush();
  accumulate_range<S>(freq_, bins_, amps, run_lo, run_hi, fc, lfc, b, sc, cc, near_factor, sums);
  double den = wsum;
  for (int l = 0; l < L; ++l) den += sums.w[l];
  for (std::size_t s = 0; s < S; ++s) {
    double num = asum[s];
    for (int l = 0; l < L; ++l) num += sums.a[s][l];
    out[s] = den > 0.0 ? num / den : 0.0;
  }
}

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
  // Blocks of the bins above 0 Hz, each at most 2 block_half / b wide in log10 f.
  eps_.assign(n, 0.0);
  const double width = 2.0 * block_half / b;
  for (std::size_t i = first_above(freq, 0.0); i < n;) {
    std::size_t e = i + 1;
    while (e < n && bins_.lf[e] - bins_.lf[i] <= width) ++e;
    Block bl{i, e, e - i >= min_block_bins, 0.5 * (bins_.lf[i] + bins_.lf[e - 1]), 0.0, 0.0};
    bl.s = std::sin(b * bl.yc);
    bl.c = std::cos(b * bl.yc);
    for (std::size_t j = i; j < e; ++j) eps_[j] = b * (bins_.lf[j] - bl.yc);
    blocks_.push_back(bl);
    i = e;
  }
  ones_ = moments(nullptr);
}

std::vector<double> KoSmoother::moments(const double* amp) const {
  std::vector<double> mo(blocks_.size() * M, 0.0);
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    const Block& bl = blocks_[k];
    if (!bl.expand) continue;
    double* m = mo.data() + k * M;
    for (std::size_t j = bl.lo; j < bl.hi; ++j) {
      double p = amp ? amp[j] : 1.0;
      for (int q = 0; q < M; ++q) {
        m[q] += p;
        p *= eps_[j];
      }
    }
  }
  return mo;
}

std::vector<std::vector<double>> KoSmoother::smooth(std::span<const double* const> amps,
                                                    std::span<const double> centres) const {
  std::vector<std::vector<double>> out(amps.size(), std::vector<double>(centres.size()));
  std::vector<std::vector<double>> mom(amps.size());
  std::vector<const double*> mptr(amps.size());
  for (std::size_t s = 0; s < amps.size(); ++s) {
    mom[s] = moments(amps[s]);
    mptr[s] = mom[s].data();
  }
  for (std::size_t c = 0; c < centres.size(); ++c) {
    for (std::size_t s = 0; s < amps.size(); s += 3) {
      const std::size_t m = std::min<std::size_t>(3, amps.size() - s);
      const double* const* a = amps.data() + s;
      const double* const* mo = mptr.data() + s;
      double v[3] = {};
      if (!ko_usable(freq_, centres[c], b_)) {
        for (std::size_t j = 0; j < m; ++j)
          out[s + j][c] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      if (m == 3) smooth_centre<3>(a, mo, centres[c], v);
      if (m == 2) smooth_centre<2>(a, mo, centres[c], v);
      if (m == 1) smooth_centre<1>(a, mo, centres[c], v);
      for (std::size_t j = 0; j < m; ++j) out[s + j][c] = v[j];
    }
  }
  return out;
}

}  // namespace smfreq::measures
