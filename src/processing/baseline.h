// Baseline correction by a polynomial of degree 6 without its constant and linear terms,
// p(t) = a2 t^2 + a3 t^3 + ... + a6 t^6 (t in s from the first sample), fitted by least squares
// to a displacement; p'' is the drift of the acceleration, p' of the velocity.
//
// The fit is made in the scaled time tau = t / T, T the span of the samples, so that every
// column tau^j of the design lies in [0, 1], and it is solved by a QR factorisation built one
// sample at a time with Givens rotations: no normal equations (whose matrix for these powers is
// as ill-conditioned as a Hilbert matrix's), no copy of the design, and the same arithmetic in
// the same order on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace smfreq::processing {

inline constexpr int baseline_lowest_power = 2;
inline constexpr int baseline_highest_power = 6;
inline constexpr std::size_t baseline_terms = baseline_highest_power - baseline_lowest_power + 1;

// The fewest samples a fit takes: the first sample has tau = 0, so five terms need five more.
inline constexpr std::size_t baseline_min_samples = baseline_terms + 1;

struct Baseline {
  // a2..a6: the series' unit per s^j.
  std::array<double, baseline_terms> coefficients{};
  // b2..b6 = a_j T^j: the same polynomial in tau = t / T.
  std::array<double, baseline_terms> scaled{};
  double span_s = 0.0;      // T = (n - 1) dt
  double last_index = 1.0;  // n - 1: sample i is at tau = i / (n - 1)
};

// The least-squares fits to each series (samples x[0..n-1] at t = i dt), all on one grid.
// Fewer than baseline_min_samples samples, or dt not positive, give zero polynomials.
std::vector<Baseline> fit_baseline(std::span<const double* const> series, std::size_t n, double dt);

// The derivative of order `derivative` (0 to 3) of the fitted polynomial at sample i (t = i dt,
// the grid of the fit).
double baseline_value(const Baseline& b, std::size_t i, int derivative);

// x[i] -= the derivative of order `derivative` (0 to 3) of p at sample i, for i in [0, n).
void subtract_baseline(const Baseline& b, int derivative, double* x, std::size_t n);

}  // namespace smfreq::processing
