// The Fourier transform of the motion the measures take, and that motion interpolated through it.
//
// The acceleration (the band-passed record cut to the run's window) is padded with zeros to the
// least power of two not below its length (at least 4) and transformed forward by the run's own
// transform (transform/wvfast.h), the bins scaled by dt as the run scales its own: the amplitude
// spectrum is in the velocity unit, and its moduli are the smoothed spectra's input.
//
// Interpolation by a whole factor L is band-limited: the samples at i + j / L are those of the
// record delayed by j / L of a step, each bin turned by its phase (the bin at half the sampling
// rate, the sum of +fN and -fN, times cos(pi j / L)) and transformed back at the run's length.
// This is the trigonometric sum through every sample of the padded motion, which zero-padding
// the spectrum to L times its length gives too; L transforms of the run's length need no
// power-of-two L. Sample i of the original is sample L i of the interpolated record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/state.h"

namespace smfreq::measures {

struct MotionSpectra {
  std::int32_t nf = 0;               // transform length, a power of two
  double dt = 0.0;                   // the samples' step (s)
  std::int32_t n[3] = {};            // samples of each component
  std::vector<double> samples[3];    // the samples themselves
  std::vector<state::cplx> bins[3];  // nf bins of each component, times dt
  std::vector<double> freq;          // Hz, bins 0..nf/2
  std::vector<double> amp[3];        // moduli of bins 0..nf/2
};

// The spectra of three components of `n[c]` samples each at step dt (> 0). Components of
// different lengths share the transform length of the longest.
MotionSpectra motion_spectra(const double* const acc[3], const std::int32_t n[3], double dt);

// The three components interpolated by `factor` (>= 1): (n - 1) factor + 1 samples each at step
// dt / factor, every factor-th the record's own sample; two records of the in-between samples
// share one transform.
std::array<std::vector<double>, 3> interpolated(const MotionSpectra& s, std::int32_t factor);

// The same into buffers kept from one factor to the next: a caller that interpolates by several
// factors reserves them once for the largest, so that each page of the records is touched anew
// only once.
struct Interpolation {
  std::array<std::vector<double>, 3> out;      // the interpolated components: n[k] samples each,
  std::array<std::int32_t, 3> n = {};          // the vectors possibly longer (kept from before)
  std::array<std::vector<double>, 3> between;  // the delayed records of each component
  std::vector<state::cplx> a, b;               // the transforms
  std::vector<std::vector<state::cplx>> turns;

  void reserve(const MotionSpectra& s, std::int32_t largest_factor);
};
void interpolate(const MotionSpectra& s, std::int32_t factor, Interpolation& into);

// Longest interpolated record: a factor is refused (std::invalid_argument) when the transform
// length times the factor would exceed it, as is a factor below 1.
inline constexpr std::int64_t max_interpolated_length = std::int64_t{1} << 27;

}  // namespace smfreq::measures
