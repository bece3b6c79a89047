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

// The run's record length and spectral grid, as the forward transforms left them.
struct Grid {
  std::int32_t nt = 0, nf = 0, nom = 0;
  double dt = 0.0, dom = 0.0, dur = 0.0;
};

Grid grid_of(const RunState& s);

struct Motions {
  // [0] acceleration, [1] velocity, [2] displacement; each holds the three components.
  std::array<std::array<std::vector<double>, 3>, 3> m;
  std::int32_t n = 0;       // samples in each
  std::int64_t offset = 0;  // frame samples before sample 1 (the window's start)
};

// `window` holds the start and duration when the run cuts one. Uses states of its own, so it
// may run beside the run itself; with `threads` above 1 the motions are made at once, each in a
// state of its own. `given` (0, 1 or 2) names a motion the caller has already (the run's own
// output): it is left empty here.
Motions make_motions(const Grid& grid, const SpectraCopy& acc, const double* window,
                     int threads = 1, int given = -1);

}  // namespace smfreq::cli
