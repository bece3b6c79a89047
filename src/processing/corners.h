// The corners of a record's band-pass from its signal-to-noise ratio (snr.h).
//
// For each component, in the required band [band_lo, band_hi] (clipped to the centres the SNR
// has and to cap_ratio of the Nyquist frequency) every SNR must reach the threshold; else the
// component fails (low_snr, the record is rejected). The high-pass corner is the lowest centre
// from which the SNR stays at or above the threshold up to band_lo, the low-pass corner the
// highest up to which it stays there from band_hi, capped at cap_ratio of the Nyquist frequency;
// the agency's own filter of corrected data bounds both (the high-pass corner never below its
// high-pass, the low-pass never above its low-pass). The two horizontals share the stricter
// pair (the higher high-pass, the lower low-pass).
//
// Fallback: without an SNR to judge (a noise window too short, windows.h), or for a component
// that fails, the corners are those of the required band: band_lo, and band_hi for a failed
// component or the cap for one without an SNR.
#pragma once

#include <array>
#include <optional>

#include "processing/snr.h"

namespace smfreq::processing {

inline constexpr double default_snr_threshold = 3.0;
inline constexpr double default_band_lo_hz = 0.5;
inline constexpr double default_band_hi_hz = 5.0;
inline constexpr double cap_ratio = 0.75;

struct CornerSettings {
  double threshold = default_snr_threshold;
  double band_lo_hz = default_band_lo_hz;
  double band_hi_hz = default_band_hi_hz;
  std::optional<double> agency_highpass_hz, agency_lowpass_hz;
};

// Two numbers per component.
struct CornerPair {
  double highpass_hz = 0.0;
  double lowpass_hz = 0.0;
};

struct CornerChoice {
  std::array<CornerPair, 3> comp{};  // per component present (zeros for one that is not)
  CornerPair applied;                // the stricter of every component's: the run's one band
  double band_lo_hz = 0.0, band_hi_hz = 0.0;  // the required band as judged
  bool fallback = false;                      // no SNR: the corners of the required band
  bool low_snr = false;                       // some component fails in the required band
  // The lowest SNR in the required band over the components, where it is, and on which.
  double snr_min = 0.0, snr_min_hz = 0.0;
  int snr_min_comp = -1;
};

// `horizontal`: the components that are the horizontal pair (both present for the pair to share
// its corners).
CornerChoice choose_corners(const SnrCurves& snr, const std::array<bool, 3>& present,
                            const std::array<bool, 3>& horizontal, double dt,
                            const CornerSettings& set);

// The trapezoid band-pass FL1, FL2, FH1, FH2 (Hz) of a corner pair: whole from the high-pass to
// the low-pass corner, its ramps from half the high-pass corner and up to 1.25 times the low-pass
// corner (at most the Nyquist frequency).
std::array<double, 4> trapezoid(const CornerPair& c, double dt);

}  // namespace smfreq::processing
