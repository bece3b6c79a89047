// The three motions (acceleration, velocity, displacement) of the processed record, made from
// the spectra of the band-passed acceleration by the run's own integration step and return
// transform, and cut to the run's window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/baseline.h"
#include "state/state.h"

namespace smfreq::cli {

// Bins 1..nom of the three spectra, kept before the integration step changes them.
struct SpectraCopy {
  std::array<std::vector<state::cplx>, 3> bins;
};

SpectraCopy copy_spectra(const state::RunState& s);

// The run's record length and spectral grid, as the forward transforms left them, and its
// capacity (the motions' states have the run's, so that their windows are cut alike).
struct Grid {
  std::int32_t nt = 0, nf = 0, nom = 0;
  double dt = 0.0, dom = 0.0, dur = 0.0;
  state::Capacity capacity = state::console;
};

Grid grid_of(const state::RunState& s);

struct Motions {
  // [0] acceleration, [1] velocity, [2] displacement; each holds the three components.
  std::array<std::array<std::vector<double>, 3>, 3> m;
  std::int32_t n = 0;       // samples in each
  std::int64_t offset = 0;  // frame samples before sample 1 (the window's start)
};

// --baseline poly6: the polynomial fitted to each component's displacement over the run's
// samples (the record with any pad's zeros, t from its first sample), made from the band-passed
// acceleration's spectra as the run makes its displacement; with the peak |p| of each fit and
// the displacement's peak before and after the correction, over the same samples.
struct BaselineFit {
  std::array<processing::Baseline, 3> comp;
  std::size_t n = 0;  // samples of the fit
  std::array<double, 3> fit_peak{}, peak_before{}, peak_after{};
};

BaselineFit fit_baseline(const Grid& grid, const SpectraCopy& acc);

// The order of the derivative of p that the motion of an integration answer carries: 2 for
// the acceleration (0), 1 for the velocity, 0 for the displacement, 3 for the derivative of the
// acceleration.
int baseline_derivative(int nit);

// After the return transform: the baseline (the derivative for the state's nit) taken off the
// frame's samples 1..n and the series' (xr and x), before any window is cut from them.
void remove_baseline(const BaselineFit& b, state::RunState& s);

// `window` holds the start and duration when the run cuts one. Uses states of its own, so it
// may run beside the run itself; with `threads` above 1 the motions are made at once, each in a
// state of its own. `given` (0, 1 or 2) names a motion the caller has already (the run's own
// output): it is left empty here. With `baseline`, each motion is corrected by it before the
// window is cut, as the run corrects its own.
Motions make_motions(const Grid& grid, const SpectraCopy& acc, const double* window,
                     int threads = 1, int given = -1, const BaselineFit* baseline = nullptr);

// The motions as the run's file motions.csv shows them: sample k (from 0) at the true time
// t0 + (offset + k) * dt, as the measures time their peaks.
struct MotionsTable {
  Motions motions;
  double t0 = 0.0, dt = 0.0;
  std::array<std::string, 3> units;  // acceleration, velocity, displacement
};

// The names of the motions' files in a run folder: one table in two encodings.
inline constexpr const char* motions_file_name = "motions.csv";
inline constexpr const char* motions_npy_name = "motions.npy";

// The text of motions.csv: the header `time (s),acc comp1 (A),acc comp2 (A),acc comp3 (A),vel
// comp1 (V),...,disp comp3 (D)`, then one row per sample; every number the shortest decimal
// that reads back as the same double. A component marked in `missing` has empty fields (a
// value that does not exist), never the zeros the run computed in its place.
std::string render_motions(const MotionsTable& t, const std::array<bool, 3>& missing);

// The same table as motions.npy (the .npy format, version 1.0, as numpy.load reads it): the
// magic, the header `{'descr': '<f8', 'fortran_order': False, 'shape': (N, 10), }` padded
// with spaces to a newline that ends it at a multiple of 64 bytes, then the ten doubles of each
// row in turn, little-endian, the very bits of motions.csv's numbers. A component marked in
// `missing` holds NaN.
std::string render_motions_npy(const MotionsTable& t, const std::array<bool, 3>& missing);

// motions-envelope.npy: what a page draws of the nine motion columns, without the rows it does
// not need. A column of n samples in at most motions_envelope_stretches stretches of k = ceil(n
// / stretches) samples (the last one shorter): the least and the greatest sample of each stretch
// in turn, taken as Python's min() and max() take them (the first of equal values; NaN kept
// only where it comes first, so a missing component's NaN stays NaN); a column of at most
// 2 x stretches samples as it stands (k = 1). The .npy table has a row per value and the nine
// columns of motions.npy after its time.
inline constexpr const char* motions_envelope_name = "motions-envelope.npy";
inline constexpr std::int64_t motions_envelope_stretches = 1000;
struct MotionsEnvelope {
  std::int64_t samples = 1;          // k: samples to a stretch
  double t0 = 0.0;                   // the time of the first sample (s), as motions.csv gives it
  std::optional<double> step;        // the second's time less the first's, times k (none below 2)
  std::array<std::string, 3> units;  // acceleration, velocity, displacement
  std::string npy;                   // the file
};
MotionsEnvelope render_motions_envelope(const MotionsTable& t, const std::array<bool, 3>& missing);

}  // namespace smfreq::cli
