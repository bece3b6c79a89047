// Instrument correction: the units a response takes in, the response of a channel epoch at a
// frequency, and its removal in the frequency domain.
#pragma once

#include <array>
#include <complex>
#include <optional>
#include <string_view>
#include <vector>

#include "import/channel.h"
#include "import/formats/stationxml.h"

namespace smfreq::import {

// A unit of motion as responses name it (M/S**2, nm/s**2, M/S, CM/S**2, GAL, M, ...): its
// quantity and its factor to SI (m/s2, m/s or m). No value for anything that is not motion.
struct MotionUnit {
  Quantity quantity;
  double to_si;
};
std::optional<MotionUnit> motion_unit(std::string_view name);

// The response (counts per input unit) at frequency f in Hz: the product of every stage, scaled
// so that its magnitude at the sensitivity frequency is the overall sensitivity and its sign
// that of the sensitivity. An epoch without stages is flat at its sensitivity.
std::complex<double> response_at(const ChannelEpoch& e, double f);

struct FullCorrection {
  std::array<double, 4> prefilt{};  // Hz: zero below f1 and above f4, one from f2 to f3
  double water_level_db = 60;
};

// The default pre-filter for n samples at interval dt: 2/T, 4/T, 0.8 and 0.9 times the Nyquist
// frequency (T = n * dt).
std::array<double, 4> default_prefilt(std::size_t n, double dt);

// Removes the full response from `x` (counts): mean removed, 5 % cosine taper at each end, the
// spectrum divided by the response (water level below its peak) under the pre-filter, and the
// motion taken from the sensor's quantity `in` to `out` by multiplying by (i 2 pi f)^k. The
// result is in SI units of `out` (m/s2, m/s or m), `to_si` being the input unit's factor.
void remove_response(std::vector<double>& x, double dt, const ChannelEpoch& e, double to_si,
                     Quantity in, Quantity out, const FullCorrection& fc);

}  // namespace smfreq::import
