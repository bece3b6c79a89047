// Zero-phase Butterworth filters on the one-sided spectra of the run: the high-pass and the
// low-pass each applied forward and backward, so that each contributes the square of its
// magnitude response as a real gain and no phase.
#pragma once

#include "state/state.h"

namespace smfreq::processing {

inline constexpr int butterworth_default_order = 4;
inline constexpr int butterworth_max_order = 12;

// The gain at frequency `f` (Hz, >= 0) of the high-pass with corner `fc_hp` and the low-pass
// with corner `fc_lp` (Hz; 0 leaves that side out), each of order `order`:
//   (1 / (1 + (fc_hp / f)^(2 order))) * (1 / (1 + (f / fc_lp)^(2 order))).
// Both factors are 1/2 at their corners (-6 dB, the -3 dB of one pass squared); the high-pass
// gives 0 at f = 0.
double butterworth_gain(double f, double fc_hp, double fc_lp, int order);

// Multiplies bins 1..nom of fx1..fx3 by the gain at each bin's frequency (i - 1) * dom / 2 pi.
void apply_butterworth(state::RunState& s, double fc_hp, double fc_lp, int order);

// The zeros an acausal high-pass needs after (or around) the record so that its response does
// not wrap onto the record: 1.5 * order / fc_hp seconds (Boore 2005).
double butterworth_pad_seconds(double fc_hp, int order);

}  // namespace smfreq::processing
