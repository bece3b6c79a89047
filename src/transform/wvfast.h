// Radix-2 decimation-in-time FFT, in place and unnormalised.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace smfreq {

// Transforms elements 1..n of `a` in place; a[0] is element 1 (pass `fx1.data()`).
// On return element p holds
//   A(p) = sum over q = 1..n of a(q) * exp(ind * 2 * pai * i * (p - 1)(q - 1) / n)
// with pai = 3.141592654 (not pi to full precision; results depend on it in the tenth digit).
// `ind` = -1 is the forward transform, +1 the inverse; neither applies a 1/n factor.
// `n` must be a power of two. Any other `n` (0, negative, or not a power of two) leaves `a`
// untouched: the butterflies would otherwise address elements beyond `n`.
void wvfast(std::int32_t n, cplx* a, std::int32_t ind);

// The code that computes the butterflies. Every kernel performs the same operations on every
// element and gives the same bits (of a NaN too, unless the input holds NaNs of its own: where two
// different NaNs meet in a sum, the one passed on may differ); the wider ones compute two (AVX2) or
// four (AVX-512F) butterflies per instruction in the stages that have that many positions per
// group, and leave the shorter stages to the narrower ones.
enum class FftKernel : std::uint8_t { scalar, sse2, avx2, avx512 };

// Whether this build and this processor can run kernel k (the scalar one always can).
bool fft_kernel_available(FftKernel k);

// The kernel wvfast uses: the widest one available, chosen at the first call.
FftKernel fft_kernel();

// wvfast with the given kernel, for comparing kernels. A kernel that is not available is replaced
// by the widest available one narrower than it.
void wvfast(std::int32_t n, cplx* a, std::int32_t ind, FftKernel kernel);

}  // namespace smfreq
