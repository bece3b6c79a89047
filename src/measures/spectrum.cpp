#include "measures/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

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
    s.samples[c].assign(acc[c], acc[c] + std::max(n[c], std::int32_t{0}));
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

namespace {

// The turns of bins 0..nf/2 for a delay of `shift` of a step: exp(2 pi i f shift dt) at bin
// frequency f, computed directly every 64 bins and by one rotation per bin between them (the
// rounding of 63 products, about 1e-14, against a sine and cosine per bin).
void turns(std::int32_t nf, double shift, std::vector<state::cplx>& w) {
  const std::int32_t half = nf / 2;
  w.resize(static_cast<std::size_t>(half + 1));
  const double a = 2.0 * std::numbers::pi * shift / static_cast<double>(nf);
  const state::cplx step{std::cos(a), std::sin(a)};
  for (std::int32_t i = 0; i <= half; ++i) {
    state::cplx& t = w[static_cast<std::size_t>(i)];
    if (i % 64 == 0) {
      t = state::cplx{std::cos(a * static_cast<double>(i)), std::sin(a * static_cast<double>(i))};
    } else {
      const state::cplx p = w[static_cast<std::size_t>(i - 1)];
      t = state::cplx{p.re * step.re - p.im * step.im, p.re * step.im + p.im * step.re};
    }
  }
  // The bin at half the rate is the sum of +fN and -fN: it takes cos(pi shift) alone.
  w[static_cast<std::size_t>(half)] = state::cplx{std::cos(std::numbers::pi * shift), 0.0};
}

// Bins of component k delayed by the turns `w`: each bin below half the sampling rate turned by
// its own, those above it (the negative frequencies they stand for) by the conjugate, and the
// bin at half the rate scaled by cos(pi shift).
void delayed(const MotionSpectra& s, std::size_t k, const std::vector<state::cplx>& w,
             std::vector<state::cplx>& y) {
  const std::vector<state::cplx>& x = s.bins[k];
  const std::int32_t nf = s.nf, half = nf / 2;
  y.resize(static_cast<std::size_t>(nf));
  y[0] = x[0];
  for (std::int32_t i = 1; i < half; ++i) {
    const state::cplx t = w[static_cast<std::size_t>(i)];
    const state::cplx p = x[static_cast<std::size_t>(i)];
    const state::cplx q = x[static_cast<std::size_t>(nf - i)];
    y[static_cast<std::size_t>(i)] =
        state::cplx{p.re * t.re - p.im * t.im, p.re * t.im + p.im * t.re};
    y[static_cast<std::size_t>(nf - i)] =
        state::cplx{q.re * t.re + q.im * t.im, q.im * t.re - q.re * t.im};
  }
  const double ch = w[static_cast<std::size_t>(half)].re;
  const state::cplx h = x[static_cast<std::size_t>(half)];
  y[static_cast<std::size_t>(half)] = state::cplx{h.re * ch, h.im * ch};
}

void check_factor(const MotionSpectra& s, std::int32_t factor) {
  if (factor < 1 || static_cast<std::int64_t>(s.nf) * factor > max_interpolated_length)
    throw std::invalid_argument("measures: no interpolation by a factor of " +
                                std::to_string(factor) + " of " + std::to_string(s.nf) + " points");
}

}  // namespace

void Interpolation::reserve(const MotionSpectra& s, std::int32_t largest_factor) {
  check_factor(s, largest_factor);
  const std::size_t f = static_cast<std::size_t>(largest_factor);
  for (std::size_t k = 0; k < 3; ++k) {
    if (s.n[k] < 1) continue;
    const std::size_t len = static_cast<std::size_t>(s.n[k]);
    out[k].resize(std::max(out[k].size(), (len - 1) * f + 1));
    between[k].resize(std::max(between[k].size(), (f - 1) * len));
  }
}

void interpolate(const MotionSpectra& s, std::int32_t factor, Interpolation& into) {
  check_factor(s, factor);
  const std::size_t f = static_cast<std::size_t>(factor);
  std::array<std::vector<double>, 3>& out = into.out;
  std::array<std::vector<double>, 3>& between = into.between;
  // The buffers only grow: the values are written before they are read.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t n = static_cast<std::size_t>(std::max(s.n[k], std::int32_t{0}));
    into.n[k] = n == 0 ? 0 : s.n[k] + (s.n[k] - 1) * (factor - 1);
    if (n == 0) continue;
    if (out[k].size() < (n - 1) * f + 1) out[k].resize((n - 1) * f + 1);
    if (between[k].size() < (f - 1) * n) between[k].resize((f - 1) * n);
  }
  // The samples between: for each j of 1..factor-1 and each component, the record delayed by
  // j / factor of a step. Two real records go into one transform (the first's bins plus i
  // times the second's come back as the first in the real parts and the second in the
  // imaginary parts), so 3 (factor - 1) records take half as many transforms; the pairs, and
  // so the rounding, are those of the delays taken in turn, each for the three components.
  // The delayed records of a component are kept side by side (record j at between[k][(j - 1)
  // n]) and woven into the interpolated record in one pass when the component's last is done:
  // written one delay at a time, every delay would sweep the whole interpolated record, a
  // cache line for each sample at large factors.
  std::vector<std::vector<state::cplx>>& w = into.turns;
  w.resize(f);
  for (std::int32_t j = 1; j < factor; ++j)
    turns(s.nf, static_cast<double>(j) / static_cast<double>(factor),
          w[static_cast<std::size_t>(j)]);
  std::vector<std::pair<std::size_t, std::int32_t>> todo;  // component, j
  for (std::int32_t j = 1; j < factor; ++j)
    for (std::size_t k = 0; k < 3; ++k)
      if (s.n[k] >= 1) todo.emplace_back(k, j);
  const double dur = static_cast<double>(s.nf) * s.dt;
  // Sample i of the record is sample i factor of the interpolated one, as it stands.
  const auto weave = [&](std::size_t k) {
    const std::size_t n = static_cast<std::size_t>(s.n[k]);
    double* const o = out[k].data();
    const double* d = between[k].data();
    const double* x = s.samples[k].data();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      double* to = o + i * f;
      to[0] = x[i];
      for (std::size_t j = 1; j < f; ++j) to[j] = d[(j - 1) * n + i];
    }
    o[(n - 1) * f] = x[n - 1];
  };
  std::vector<state::cplx>& a = into.a;
  std::vector<state::cplx>& b = into.b;
  const auto take = [&](std::pair<std::size_t, std::int32_t> what, bool imag) {
    const std::size_t k = what.first;
    const std::size_t n = static_cast<std::size_t>(s.n[k]);
    double* to = between[k].data() + static_cast<std::size_t>(what.second - 1) * n;
    // The last sample's delays lie beyond the record.
    const state::cplx* from = a.data();
    if (imag)
      for (std::size_t i = 0; i + 1 < n; ++i) to[i] = from[i].im / dur;
    else
      for (std::size_t i = 0; i + 1 < n; ++i) to[i] = from[i].re / dur;
    if (what.second == factor - 1) weave(k);
  };
  for (std::size_t t = 0; t < todo.size(); t += 2) {
    delayed(s, todo[t].first, w[static_cast<std::size_t>(todo[t].second)], a);
    const bool two = t + 1 < todo.size();
    if (two) {
      delayed(s, todo[t + 1].first, w[static_cast<std::size_t>(todo[t + 1].second)], b);
      for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = state::cplx{a[i].re - b[i].im, a[i].im + b[i].re};
    }
    transform::wvfast(s.nf, a.data(), inverse);
    take(todo[t], false);
    if (two) take(todo[t + 1], true);
  }
  // Factor 1: the record itself.
  if (factor == 1)
    for (std::size_t k = 0; k < 3; ++k)
      std::copy(s.samples[k].begin(), s.samples[k].end(), out[k].begin());
}

std::array<std::vector<double>, 3> interpolated(const MotionSpectra& s, std::int32_t factor) {
  Interpolation into;
  interpolate(s, factor, into);
  for (std::size_t k = 0; k < 3; ++k) into.out[k].resize(static_cast<std::size_t>(into.n[k]));
  return std::move(into.out);
}

}  // namespace smfreq::measures
