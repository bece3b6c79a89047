// Radix-2 decimation-in-time FFT, in place and unnormalised.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace smfreq::transform {

// Transforms elements 1..n of `a` in place; a[0] is element 1 (pass `fx1.data()`).
// On return element p holds
//   A(p) = sum over q = 1..n of a(q) * exp(ind * 2 * pai * i * (p - 1)(q - 1) / n)
// with pai = 3.141592654 (not pi to full precision; results depend on it in the tenth digit).
// `ind` = -1 is the forward transform, +1 the inverse; neither applies a 1/n factor.
// `n` must be a power of two. Any other `n` (0, negative, or not a power of two) leaves `a`
// untouched: the butterflies would otherwise address elements beyond `n`.
//
// The butterflies are computed one at a time at the level (cpu/cpu.h) baseline; above it, two per
// instruction with AVX2 in the stages that have two positions per group or more, and the first
// stage with SSE2. Every level performs the same operations on every element and gives the same
// bits (of a NaN too, unless the input holds NaNs of its own: where two different NaNs meet in a
// sum, the one passed on may differ).
void wvfast(std::int32_t n, state::cplx* a, std::int32_t ind);

}  // namespace smfreq::transform
