// The three motions (acceleration, velocity, displacement) of the processed record, made from
// the spectra of the band-passed acceleration by the run's own integration step and return
// transform, and cut to the run's window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/state.h"

namespace smfreq::cli {

// Bins 1..nom of the three spectra, kept before the integration step changes them.
struct SpectraCopy {
  std::array<std::vector<cplx>, 3> bins;
};

SpectraCopy copy_spectra(const RunState& s);

struct Motions {
  // [0] acceleration, [1] velocity, [2] displacement; each holds the three components.
  std::array<std::array<std::vector<double>, 3>, 3> m;
  std::int32_t n = 0;        // samples in each
  std::int64_t offset = 0;   // frame samples before sample 1 (the window's start)
};

// `grid` holds the run's spectral grid and record (`nt` before any window, `dt`, `nf`, `nom`,
// `dom`, forward `dur`); `window` the start and duration when the run cuts one.
Motions make_motions(const RunState& grid, const SpectraCopy& acc, const double* window);

}  // namespace smfreq::cli
