// The signal-to-noise ratio of each component by frequency: the amplitude spectra of the noise
// and signal windows (windows.h), each demeaned, tapered (a cosine over snr_taper of its length
// at each end) and transformed on one grid (zeros to at least twice the longer window), scaled
// for its length (|X(f)| dt / sqrt(T), T the window's duration: a stationary noise has the same
// level in either window), smoothed (Konno-Ohmachi, b = snr_ko_b, at snr_centres centres from
// the lowest the grid makes usable to the Nyquist frequency, less those below one cycle in the
// noise window), then divided.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "processing/windows.h"

namespace smfreq::processing {

inline constexpr double snr_ko_b = 40.0;
inline constexpr int snr_centres = 100;
inline constexpr double snr_taper = 0.05;
// Fewer samples than this in either window give no SNR.
inline constexpr std::size_t snr_min_samples = 16;

struct SnrCurves {
  std::vector<double> freq;  // the centres (Hz), ascending; empty: no SNR
  // Per component (empty for one not present): signal / noise at each centre; +inf where the
  // noise is zero and the signal is not, NaN where both are.
  std::array<std::vector<double>, 3> snr;
  std::array<std::vector<double>, 3> signal, noise;  // the smoothed, scaled spectra
};

SnrCurves snr_curves(const std::array<std::span<const double>, 3>& comps,
                     const std::array<bool, 3>& present, const Windows& w, double dt);

}  // namespace smfreq::processing
