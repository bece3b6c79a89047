// Response spectra of a damped single-degree-of-freedom oscillator driven by a sampled ground
// acceleration: u'' + 2 zeta w u' + w^2 u = -a(t), w = 2 pi / T, at rest at the first sample.
//
// Method: the exact solution for an excitation that is linear between samples (the recurrence
// of Nigam and Jennings): the state (u, u') at the next sample is a fixed linear map of the
// state and the two excitation samples. Its coefficients are computed once per period, from the
// exponential of the oscillator's matrix extended by the linear excitation (scaling and
// squaring of a Taylor series on the dimensionless matrix), which stays accurate for periods
// far longer than the step where the closed-form expressions cancel.
//
// Short periods: when T < 10 dt the peaks between samples are found on a grid of dt / k,
// k = ceil(10 dt / T) (the quotient with a relative allowance of 1e-12, so that T = dt gives
// exactly 10; at most 1000). The excitation stays linear between the samples, so the grid
// changes only where the peak is looked for. The points inside a step are evaluated from the
// state at the step's start with their own coefficients, not by chained sub-steps.
//
// Peaks are taken over the samples 0..n-1 (and the inner grid points); the free vibration
// after the last sample is not followed. With the sub-steps off (Steps::samples) the peaks are
// taken at the samples alone, whatever the period.
//
// A horizontal pair can be worked through with the rest: the displacements of its two
// components at every point searched are handed, per period, to the peaks in every direction
// (measures/rotd.h), so that each period's two responses are computed once.
//
// The work is vectorised across periods: periods are grouped in blocks of four lanes with the
// same arithmetic for each lane, which the compiler maps onto SIMD registers (two of SSE2, or one
// of AVX2, with AVX-512's 32 registers where the processor has them; chosen at run time, and the
// values are the same whichever is used).
//
// The blocks are independent: with set_threads(n) a run shares them among n threads (the
// caller's and n - 1 of its own), the costliest first; every value is the same as with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measures/rotd.h"

namespace smfreq::measures {

// Where the peaks of a response are looked for: at the samples and at sub-steps of dt / k for
// periods below 10 dt (substeps), at the samples only (samples), or at the samples of the record
// interpolated by k (resample: measures/spectrum.h; a ResponsePlan itself takes it as samples).
enum class Steps { substeps, samples, resample };

struct ResponseValues {
  double psa = 0.0;  // w^2 SD, in the acceleration unit
  double psv = 0.0;  // w SD, in the velocity unit
  double sd = 0.0;   // peak |u|, in the displacement unit
  double sa = 0.0;   // peak |u'' + a| (absolute acceleration), in the acceleration unit
};

// Number of points per step at which the response is looked at for period `period` and step
// `dt` (1 when period >= 10 dt).
std::int32_t substeps(double period, double dt);

// The linear map of one step, or of part of one: (u, v) at time tau after a sample as
// u = cu[0] u0 + cu[1] v0 + cu[2] a0 + cu[3] a1 and v = cv[0] u0 + ... , where a0 and a1 are
// the excitation at the step's two samples and the excitation is linear over the step `dt`.
struct StepMap {
  double cu[4];
  double cv[4];
};
StepMap step_map(double omega, double zeta, double tau, double dt);

// Coefficients for one step `dt`, a list of periods (> 0) and one damping (0 <= zeta < 1),
// computed once and applied to any number of records.
class ResponsePlan {
 public:
  ResponsePlan(double dt, std::span<const double> periods, double damping,
               Steps steps = Steps::substeps);

  // Threads that share a run's blocks, the caller's included (1 by default; below 1 is 1).
  void set_threads(int n) { threads_ = n < 1 ? 1 : n; }

  // Points per step at which period `p` (its position in the list) is looked at.
  std::int32_t points_per_step(std::size_t p) const { return k_[p]; }

  // Spectral values of `n` samples `acc`, one per period, in the order the periods were given.
  std::vector<ResponseValues> run(const double* acc, std::int32_t n) const;

  // The same for several records of `n` samples each (the components of one motion), which
  // are worked through together: result [record][period].
  std::vector<std::vector<ResponseValues>> run(std::span<const double* const> records,
                                               std::int32_t n) const;

  // The same, and for records 0 and 1 (a horizontal pair, at least two records) the peaks of
  // their relative displacement in every direction of `angles`, per period: (*pair)[period][j].
  std::vector<std::vector<ResponseValues>> run(std::span<const double* const> records,
                                               std::int32_t n, const RotdAngles& angles,
                                               std::vector<std::vector<double>>* pair) const;

  static constexpr int lanes = 4;

  // Periods of one block of lanes, and their coefficients.
  struct Block {
    int k = 1;                          // points per step (largest of the lanes)
    int period_index[lanes];            // position in the period list, -1 for an unused lane
    alignas(16) double step[8][lanes];  // cu[0..3], cv[0..3] of the whole step
    alignas(16) double acc[2][lanes];   // absolute acceleration = acc[0] u + acc[1] v
    std::vector<double> inner;  // (k - 1) sets of 8 x lanes: u and acceleration at inner points
  };

 private:
  template <std::size_t C, bool Pair>
  void run_group(const double* const* acc, std::int32_t n, std::vector<ResponseValues>* out,
                 const RotdAngles* angles, std::vector<std::vector<double>>* pair) const;

  std::vector<Block> blocks_;
  std::vector<double> omega_;
  std::vector<std::int32_t> k_;
  int threads_ = 1;
};

}  // namespace smfreq::measures
