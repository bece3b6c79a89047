// The noise and signal windows of a record around its first arrival.
//
// Noise: from the record's first sample to the pick less noise_margin_s. Signal: from the pick
// to the end of strong shaking, the time the Husid curve of the components' summed energy
// (counted from the pick) reaches 95 %, plus signal_tail times its 5-95 % duration; within the
// record. A noise window shorter than noise_periods periods of the lowest frequency of interest
// is short (the flag short_noise; the corners then fall back, corners.h).
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace smfreq::processing {

inline constexpr double noise_margin_s = 1.0;
inline constexpr double signal_tail = 1.0;
inline constexpr double noise_periods = 2.0;

struct Windows {
  std::size_t noise_first = 0, noise_end = 0;    // samples [first, end)
  std::size_t signal_first = 0, signal_end = 0;  // samples [first, end)
  double noise_needed_s = 0.0;                   // noise_periods / lowest frequency
  bool short_noise = false;
};

// The windows of `n` samples at step dt picked at sample `pick`, from the components present;
// `lowest_hz` is the lowest frequency of interest.
Windows choose_windows(const std::array<std::span<const double>, 3>& comps,
                       const std::array<bool, 3>& present, std::size_t n, std::size_t pick,
                       double dt, double lowest_hz);

}  // namespace smfreq::processing
