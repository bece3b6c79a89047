#include "processing/baseline.h"

#include <cmath>

namespace smfreq::processing {
namespace {

constexpr std::size_t terms = baseline_terms;

// j (j - 1) ... (j - d + 1): the factor that the d-th derivative puts on t^j.
double falling_factorial(int j, int d) {
  double f = 1.0;
  for (int k = 0; k < d; ++k) f *= static_cast<double>(j - k);
  return f;
}

// The d-th derivative of p as a polynomial in tau: e[k] multiplies tau^k (the factor 1 / T^d
// is left out), and its degree.
struct Derivative {
  std::array<double, baseline_highest_power + 1> e{};
  int degree = 0;
  double scale = 1.0;  // T^d
};

Derivative derivative_of(const Baseline& b, int d) {
  Derivative out;
  out.degree = baseline_highest_power - d;
  if (!(b.span_s > 0.0)) return out;  // no fit: the zero polynomial
  for (int j = baseline_lowest_power; j <= baseline_highest_power; ++j) {
    if (j < d) continue;
    out.e[static_cast<std::size_t>(j - d)] =
        falling_factorial(j, d) * b.scaled[static_cast<std::size_t>(j - baseline_lowest_power)];
  }
  for (int k = 0; k < d; ++k) out.scale *= b.span_s;
  return out;
}

double evaluate(const Derivative& p, double tau) {
  double v = p.e[static_cast<std::size_t>(p.degree)];
  for (int k = p.degree - 1; k >= 0; --k) v = v * tau + p.e[static_cast<std::size_t>(k)];
  return v / p.scale;
}

}  // namespace

std::vector<Baseline> fit_baseline(std::span<const double* const> series, std::size_t n,
                                   double dt) {
  const std::size_t m = series.size();
  std::vector<Baseline> out(m);
  if (n < baseline_min_samples || !(dt > 0.0)) return out;
  const double last = static_cast<double>(n - 1);
  // R (upper triangle of the design's QR) and Q^T x for each series, one sample at a time.
  double r[terms][terms] = {};
  std::vector<std::array<double, terms>> z(m);
  std::vector<double> y(m);
  for (std::size_t i = 1; i < n; ++i) {  // sample 0 (tau = 0) adds a row of zeros
    const double tau = static_cast<double>(i) / last;
    double v[terms];
    double power = tau * tau;
    for (std::size_t j = 0; j < terms; ++j) {
      v[j] = power;
      power *= tau;
    }
    for (std::size_t k = 0; k < m; ++k) y[k] = series[k][i];
    for (std::size_t j = 0; j < terms; ++j) {
      if (v[j] == 0.0) continue;
      const double h = std::sqrt(r[j][j] * r[j][j] + v[j] * v[j]);
      const double c = r[j][j] / h, s = v[j] / h;
      r[j][j] = h;
      for (std::size_t l = j + 1; l < terms; ++l) {
        const double a = r[j][l], bv = v[l];
        r[j][l] = c * a + s * bv;
        v[l] = c * bv - s * a;
      }
      for (std::size_t k = 0; k < m; ++k) {
        const double a = z[k][j], bv = y[k];
        z[k][j] = c * a + s * bv;
        y[k] = c * bv - s * a;
      }
    }
  }
  const double span = last * dt;
  for (std::size_t k = 0; k < m; ++k) {
    Baseline& b = out[k];
    b.span_s = span;
    b.last_index = last;
    // R b = Q^T x by back substitution.
    for (std::size_t jj = terms; jj-- > 0;) {
      double acc = z[k][jj];
      for (std::size_t l = jj + 1; l < terms; ++l) acc -= r[jj][l] * b.scaled[l];
      b.scaled[jj] = acc / r[jj][jj];
    }
    double tj = span * span;
    for (std::size_t j = 0; j < terms; ++j) {
      b.coefficients[j] = b.scaled[j] / tj;
      tj *= span;
    }
  }
  return out;
}

double baseline_value(const Baseline& b, std::size_t i, int derivative) {
  return evaluate(derivative_of(b, derivative), static_cast<double>(i) / b.last_index);
}

void subtract_baseline(const Baseline& b, int derivative, double* x, std::size_t n) {
  const Derivative p = derivative_of(b, derivative);
  for (std::size_t i = 0; i < n; ++i) x[i] -= evaluate(p, static_cast<double>(i) / b.last_index);
}

}  // namespace smfreq::processing
