#include "processing/snr.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measures/smoothing.h"
#include "state/state.h"
#include "transform/wvfast.h"

namespace smfreq::processing {
namespace {

// The samples [first, end) of x demeaned and tapered, into the real (imag = false) or imaginary
// part of `buf`.
void load(std::span<const double> x, std::size_t first, std::size_t end,
          std::vector<state::cplx>& buf, bool imag) {
  const std::size_t m = end - first;
  double mean = 0.0;
  for (std::size_t i = first; i < end; ++i) mean += x[i];
  mean /= static_cast<double>(m);
  const auto ramp = static_cast<std::size_t>(snr_taper * static_cast<double>(m));
  for (std::size_t i = 0; i < m; ++i) {
    double v = x[first + i] - mean;
    const std::size_t edge = std::min(i, m - 1 - i);
    if (edge < ramp)
      v *= 0.5 * (1.0 - std::cos(std::numbers::pi * (static_cast<double>(edge) + 0.5) /
                                 static_cast<double>(ramp)));
    (imag ? buf[i].im : buf[i].re) = v;
  }
}

}  // namespace

SnrCurves snr_curves(const std::array<std::span<const double>, 3>& comps,
                     const std::array<bool, 3>& present, const Windows& w, double dt) {
  SnrCurves out;
  const std::size_t mn = w.noise_end - w.noise_first, ms = w.signal_end - w.signal_first;
  if (mn < snr_min_samples || ms < snr_min_samples || !(dt > 0.0)) return out;
  // Zeros to twice the longer window: centres down to about 4 / T of it are usable.
  std::size_t nfft = 1;
  while (nfft < 2 * std::max(mn, ms)) nfft *= 2;
  if (nfft > (std::size_t{1} << 30)) return out;
  const std::size_t half = nfft / 2;
  std::vector<double> freq(half + 1);
  for (std::size_t k = 0; k <= half; ++k)
    freq[k] = static_cast<double>(k) / (static_cast<double>(nfft) * dt);
  out.freq = measures::ko_default_centres(freq, snr_ko_b, snr_centres);
  // Below one cycle in the noise window its spectrum is the taper's, not the noise's.
  const double lowest = 1.0 / (static_cast<double>(mn) * dt);
  out.freq.erase(out.freq.begin(), std::lower_bound(out.freq.begin(), out.freq.end(), lowest));
  if (out.freq.empty()) return out;
  // Each component's noise (real part) and signal (imaginary part) in one transform.
  const double scale_n = dt / std::sqrt(static_cast<double>(mn) * dt);
  const double scale_s = dt / std::sqrt(static_cast<double>(ms) * dt);
  std::vector<std::vector<double>> amps;
  std::vector<std::size_t> which;
  std::vector<state::cplx> buf(nfft);
  for (std::size_t k = 0; k < 3; ++k) {
    if (!present[k]) continue;
    std::fill(buf.begin(), buf.end(), state::cplx{0.0, 0.0});
    load(comps[k], w.noise_first, w.noise_end, buf, false);
    load(comps[k], w.signal_first, w.signal_end, buf, true);
    transform::wvfast(static_cast<std::int32_t>(nfft), buf.data(), -1);
    std::vector<double> an(half + 1), as(half + 1);
    for (std::size_t j = 0; j <= half; ++j) {
      const state::cplx a = buf[j], b = buf[(nfft - j) % nfft];
      // N = (A + conj B) / 2, S = (A - conj B) / 2i.
      an[j] = 0.5 * std::hypot(a.re + b.re, a.im - b.im) * scale_n;
      as[j] = 0.5 * std::hypot(a.im + b.im, b.re - a.re) * scale_s;
    }
    amps.push_back(std::move(an));
    amps.push_back(std::move(as));
    which.push_back(k);
  }
  const measures::KoSmoother smoother(freq, snr_ko_b);
  std::vector<const double*> ptrs;
  for (const auto& a : amps) ptrs.push_back(a.data());
  const std::vector<std::vector<double>> sm = smoother.smooth(ptrs, out.freq);
  for (std::size_t q = 0; q < which.size(); ++q) {
    const std::size_t k = which[q];
    out.noise[k] = sm[2 * q];
    out.signal[k] = sm[2 * q + 1];
    auto& r = out.snr[k];
    r.resize(out.freq.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const double s = out.signal[k][i], n = out.noise[k][i];
      r[i] = n > 0.0 ? s / n : s > 0.0 ? HUGE_VAL : std::nan("");
    }
  }
  return out;
}

}  // namespace smfreq::processing
