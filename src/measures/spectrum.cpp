#include "measures/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "spectral/amplitude.h"
#include "transform/wvfast.h"

namespace smfreq::measures {

namespace {

constexpr std::int32_t forward = -1;
constexpr std::int32_t inverse = 1;

}  // namespace

MotionSpectra motion_spectra(const double* const acc[3], const std::int32_t n[3], double dt) {
  MotionSpectra s;
  s.dt = dt;
  const std::int32_t longest = std::max({n[0], n[1], n[2], std::int32_t{1}});
  std::int32_t nf = 4;
  while (nf < longest) nf *= 2;
  s.nf = nf;
  const std::int32_t nom = nf / 2 + 1;
  const double dom = state::twopi / (static_cast<double>(nf) * dt);
  s.freq.resize(static_cast<std::size_t>(nom));
  for (std::int32_t i = 1; i <= nom; ++i)
    s.freq[static_cast<std::size_t>(i - 1)] = spectral::bin_frequency(i, dom);
  for (std::size_t c = 0; c < 3; ++c) {
    s.n[c] = n[c];
    std::vector<state::cplx>& b = s.bins[c];
    b.assign(static_cast<std::size_t>(nf), state::cplx{0.0, 0.0});
    for (std::int32_t i = 0; i < n[c]; ++i)
      b[static_cast<std::size_t>(i)] = state::cplx{acc[c][i], 0.0};
    transform::wvfast(nf, b.data(), forward);
    // Times dt as the full complex product, as the run scales its bins.
    constexpr double zero = 0.0;
    for (state::cplx& v : b) v = state::cplx{v.re * dt - v.im * zero, v.re * zero + v.im * dt};
    s.amp[c].resize(static_cast<std::size_t>(nom));
    for (std::size_t i = 0; i < s.amp[c].size(); ++i) s.amp[c][i] = spectral::modulus(b[i]);
  }
  return s;
}

std::vector<double> interpolated(const MotionSpectra& s, int c, std::int32_t factor) {
  const auto k = static_cast<std::size_t>(c);
  if (factor < 1 || static_cast<std::int64_t>(s.nf) * factor > max_interpolated_length)
    throw std::invalid_argument("measures: no interpolation by a factor of " +
                                std::to_string(factor) + " of " + std::to_string(s.nf) + " points");
  const std::int32_t n = s.n[k];
  if (n < 1) return {};
  const std::int32_t nf = s.nf, half = nf / 2;
  const std::vector<state::cplx>& x = s.bins[k];
  const double dur = static_cast<double>(nf) * s.dt;
  const auto count = static_cast<std::size_t>(static_cast<std::int64_t>(n - 1) * factor + 1);
  std::vector<double> out(count);
  std::vector<state::cplx> y(static_cast<std::size_t>(nf));
  // The samples at i + j / factor, for each j the record delayed by that fraction of a step: the
  // bins turned by exp(2 pi i f j dt / factor), those above half the sampling rate as the
  // negative frequencies they stand for, and the bin at half the rate, the sum of +fN and -fN,
  // times cos(pi j / factor). Each is one inverse transform of the run's length.
  for (std::int32_t j = 0; j < factor; ++j) {
    if (j == 0) {
      y = x;
    } else {
      const double shift = static_cast<double>(j) / static_cast<double>(factor);
      y[0] = x[0];
      for (std::int32_t i = 1; i < half; ++i) {
        const double a =
            2.0 * std::numbers::pi * static_cast<double>(i) * shift / static_cast<double>(nf);
        const double cs = std::cos(a), sn = std::sin(a);
        const state::cplx p = x[static_cast<std::size_t>(i)];
        const state::cplx q = x[static_cast<std::size_t>(nf - i)];
        y[static_cast<std::size_t>(i)] = state::cplx{p.re * cs - p.im * sn, p.re * sn + p.im * cs};
        y[static_cast<std::size_t>(nf - i)] =
            state::cplx{q.re * cs + q.im * sn, q.im * cs - q.re * sn};
      }
      const double ch = std::cos(std::numbers::pi * shift);
      const state::cplx h = x[static_cast<std::size_t>(half)];
      y[static_cast<std::size_t>(half)] = state::cplx{h.re * ch, h.im * ch};
    }
    transform::wvfast(nf, y.data(), inverse);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const std::size_t m = i * static_cast<std::size_t>(factor) + static_cast<std::size_t>(j);
      if (m >= count) break;
      out[m] = y[i].re / dur;
    }
  }
  return out;
}

}  // namespace smfreq::measures
