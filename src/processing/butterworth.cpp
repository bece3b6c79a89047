#include "processing/butterworth.h"

#include <cstdint>

#include "spectral/amplitude.h"

namespace smfreq::processing {
namespace {

// x^(2 order) by repeated multiplication (the same bits on every machine).
double even_power(double x, int order) {
  const double x2 = x * x;
  double p = 1.0;
  for (int k = 0; k < order; ++k) p *= x2;
  return p;
}

}  // namespace

double butterworth_gain(double f, double fc_hp, double fc_lp, int order) {
  double g = 1.0;
  if (fc_hp > 0.0) g = f > 0.0 ? 1.0 / (1.0 + even_power(fc_hp / f, order)) : 0.0;
  // A ratio whose power overflows gives 1 / inf = 0: far beyond the corner nothing passes.
  if (fc_lp > 0.0) g *= 1.0 / (1.0 + even_power(f / fc_lp, order));
  return g;
}

void apply_butterworth(state::RunState& s, double fc_hp, double fc_lp, int order) {
  state::WorkArray<state::cplx>* fx[3] = {&s.fx1, &s.fx2, &s.fx3};
  for (std::int32_t i = 1; i <= s.nom; ++i) {
    const double g = butterworth_gain(spectral::bin_frequency(i, s.dom), fc_hp, fc_lp, order);
    for (auto* x : fx) (*x)[i] = state::cplx{(*x)[i].re * g, (*x)[i].im * g};
  }
}

double butterworth_pad_seconds(double fc_hp, int order) {
  return 1.5 * static_cast<double>(order) / fc_hp;
}

}  // namespace smfreq::processing
