// Konno-Ohmachi smoothing of an amplitude spectrum on a logarithmic frequency axis.
//
// Window: w(f, fc) = [sin(b x) / (b x)]^4 with x = log10(f / fc); w = 1 at f = fc, and w = 0
// at f = 0 (the limit of the window as f -> 0; a zero-frequency bin never contributes).
// The smoothed value at fc is sum(w A) / sum(w) over every bin of the spectrum: the whole
// window, side lobes included, however small their weights (where the spectrum is low near the
// centre and high far from it, the far side lobes carry a large part of the sum).
//
// Usable centres: the window's main lobe is |b x| < pi, the frequencies from fc / 10^(pi / b)
// to fc * 10^(pi / b). A centre whose main lobe holds fewer than 3 bins has no smoothed value
// (NaN here, an empty field in the files): there the sum is governed by the nearest bins sitting
// near the zeros of the window and by distant side lobes, not by the spectrum around fc.
//
// Evaluation: log10 f and sin, cos of b log10 f are computed once per bin; for each centre the
// sine of b (log10 f - log10 fc) comes from the angle difference (no sine per bin and centre),
// and within |b x| < 0.1 of the centre, where that loses relative accuracy, sin(t) / t comes
// from its series. The sums run over eight lanes in a fixed order, which the compiler
// vectorises.
//
// Far from the centre, where the bins are dense on the log axis (the upper decades of a long
// record), the window changes little from one bin to the next: there the bins are taken in
// blocks no wider than 0.24 / b in log10 f, and a block's sum of w A is the Taylor series of the
// window around the block's centre (12 terms, from the series of sin and of 1 / t) times the
// block's moments sum(A eps^m), eps = b (log10 f - centre). With |eps| <= 0.12 and the block at
// least 1.5 from the centre in b x, the series' remainder is below 1e-12 of the block's sum.
//
// Edges: the weights are normalised over the bins present, so near the lowest bin and near
// the Nyquist frequency the window is one-sided.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace smfreq::measures {

// Weight of frequency f for centre fc (both >= 0; fc > 0) and bandwidth b, by the formula
// with std::sin and std::log10: 1 at f = fc, 0 at f = 0.
double ko_weight(double f, double fc, double b);

// Frequencies (lo, hi) of the main lobe of centre fc: fc / 10^(pi / b), fc * 10^(pi / b).
struct KoLobe {
  double lo;
  double hi;
};
KoLobe ko_main_lobe(double fc, double b);

// Bins of the ascending axis `freq` strictly inside the main lobe of fc.
std::size_t ko_lobe_bins(std::span<const double> freq, double fc, double b);

// Whether centre fc is usable: its main lobe holds at least ko_min_lobe_bins bins.
inline constexpr std::size_t ko_min_lobe_bins = 3;
bool ko_usable(std::span<const double> freq, double fc, double b);

// The default centres: `count` log-spaced from the lowest bin frequency from which on every
// centre is usable (its main lobe is longer than three of the widest gaps between bins) to the
// last bin; one centre when those coincide, none when no bin is usable.
std::vector<double> ko_default_centres(std::span<const double> freq, double b, int count = 200);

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
  // out[spectrum][centre]; NaN at a centre that is not usable.
  std::vector<std::vector<double>> smooth(std::span<const double* const> amps,
                                          std::span<const double> centres) const;

 private:
  template <std::size_t S>
  void smooth_centre(const double* const* amps, const double* const* moments, double fc,
                     double* out) const;
  // Per block, sum(amp eps^m) for m < 8 (amp = 1 when null).
  std::vector<double> moments(const double* amp) const;

  std::span<const double> freq_;
  double b_;
  KoBins bins_;
  // Runs of neighbouring bins narrow on the log axis, and their moments (see smoothing.cpp).
  struct Block {
    std::size_t lo, hi;  // bins [lo, hi)
    bool expand;         // wide enough in bins to be summed through its moments
    double yc;           // centre, log10 f
    double s, c;         // sin and cos of b yc
  };
  std::vector<Block> blocks_;
  std::vector<double> eps_;   // per bin: b (log10 f - yc of its block)
  std::vector<double> ones_;  // per block: the moments of the unit spectrum
};

}  // namespace smfreq::measures
