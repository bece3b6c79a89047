// Konno-Ohmachi smoothing of an amplitude spectrum on a logarithmic frequency axis.
//
// Window: w(f, fc) = [sin(b x) / (b x)]^4 with x = log10(f / fc); w = 1 at f = fc, and w = 0
// at f = 0 (the limit of the window as f -> 0; a zero-frequency bin never contributes).
// The smoothed value at fc is sum(w A) / sum(w) over the bins in the window's support.
//
// Support: since |sin(b x) / (b x)|^4 <= (b x)^-4, every weight with |b x| > 10^1.5 is below
// 1e-6 of the peak. The support of a centre fc is therefore the bins with frequency in
// [fc / 10^D, fc * 10^D], D = 10^1.5 / b decades (ko_support). The side lobes do not fall
// monotonically, so weights inside the support can be as small as zero; all are summed.
// Outside it the bins are left out. Where bins are dense far from the centre and sparse near
// it (the low centre frequencies of a long record) the left-out weights add up. For 65 537 bins
// at b = 20 and the default centres they are 2e-8 of the whole weight above 1.5 Hz, 4e-5 to
// 1e-3 from 0.002 Hz to 1 Hz, and at the lowest centres (within two bins of 0 Hz, where no bin
// lies near the centre and the nearest weights are themselves small) up to most of it: there
// the full sum is governed by the far side lobes, and the two differ by up to 6 % on a flat,
// noisy spectrum.
//
// Evaluation: log10 f and sin, cos of b log10 f are computed once per bin; for each centre the
// sine of b (log10 f - log10 fc) comes from the angle difference (no sine per bin and centre),
// and within |b x| < 0.1 of the centre, where that loses relative accuracy, sin(t) / t comes
// from its series. The sums run over eight lanes in a fixed order, which the compiler
// vectorises.
//
// Edges: the weights are normalised over the bins present, so near the lowest bin and near
// the Nyquist frequency the window is one-sided. A centre whose support holds no bin with a
// positive weight gives 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace smfreq::measures {

// Weight of frequency f for centre fc (both >= 0; fc > 0) and bandwidth b, by the formula
// with std::sin and std::log10: 1 at f = fc, 0 at f = 0.
double ko_weight(double f, double fc, double b);

// Frequencies [lo, hi] of the support of centre fc.
struct KoSupport {
  double lo;
  double hi;
};
KoSupport ko_support(double fc, double b);

// Per-bin values for one b: log10 f (0 for bins at 0 Hz, which are never used), and the sine
// and cosine of b log10 f.
struct KoBins {
  std::vector<double> lf;
  std::vector<double> sin_blf;
  std::vector<double> cos_blf;
};

// Smooths spectra over a shared, ascending frequency axis `freq` (bins may start at 0).
// The per-bin work (logarithms, for one b) is done once, at construction.
class KoSmoother {
 public:
  KoSmoother(std::span<const double> freq, double b);

  // Smoothed values of `amps.size()` spectra (each freq.size() values) at `centres` (> 0):
  // out[spectrum][centre].
  std::vector<std::vector<double>> smooth(std::span<const double* const> amps,
                                          std::span<const double> centres) const;

 private:
  std::span<const double> freq_;
  double b_;
  KoBins bins_;
};

}  // namespace smfreq::measures
