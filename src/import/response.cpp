#include "import/response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

using cd = std::complex<double>;

// Sum of c[k] z^k for `n` values of z at once, by Horner's rule: one complex product per
// coefficient instead of a sine and a cosine (the FIR stages of a data logger hold thousands of
// coefficients, evaluated at every bin of the record's spectrum). The products are written out
// (std::complex's operator* also checks for infinities), and the chains of several values run
// side by side, each in its own order.
template <std::size_t N>
void horner(const std::vector<double>& c, const double* zr, const double* zi, double* re,
            double* im) {
  for (std::size_t j = 0; j < N; ++j) re[j] = im[j] = 0;
  for (std::size_t k = c.size(); k-- > 0;) {
    for (std::size_t j = 0; j < N; ++j) {
      const double r = re[j] * zr[j] - im[j] * zi[j];
      im[j] = re[j] * zi[j] + im[j] * zr[j];
      re[j] = r + c[k];
    }
  }
}

// The response of a digital stage at `n` frequencies: h[j] holds the frequency (Hz) on entry
// and the response on return.
void digital_at(const ResponseStage& s, cd* h, std::size_t n) {
  constexpr std::size_t block = 8;
  for (std::size_t a = 0; a < n; a += block) {
    const std::size_t len = std::min(block, n - a);
    double zr[block] = {}, zi[block] = {}, nr[block], ni[block], dr[block], di[block];
    for (std::size_t j = 0; j < len; ++j) {
      const cd z = std::polar(1.0, -2 * std::numbers::pi * h[a + j].real() / s.input_rate);
      zr[j] = z.real();
      zi[j] = z.imag();
    }
    horner<block>(s.numerator, zr, zi, nr, ni);
    horner<block>(s.denominator, zr, zi, dr, di);
    for (std::size_t j = 0; j < len; ++j) {
      const cd num = s.numerator.empty() ? cd(1) : cd(nr[j], ni[j]);
      const cd den = s.denominator.empty() ? cd(1) : cd(dr[j], di[j]);
      h[a + j] = num / den * s.gain;
    }
  }
}

cd stage_at(const ResponseStage& s, double f) {
  switch (s.kind) {
    case ResponseStage::Kind::poles_zeros: {
      const cd jw(0, 2 * std::numbers::pi * f);
      cd h = s.normalization;
      for (const cd& z : s.zeros) h *= jw - z;
      for (const cd& p : s.poles) h /= jw - p;
      return h * s.gain;
    }
    case ResponseStage::Kind::digital: {
      cd h = f;
      digital_at(s, &h, 1);
      return h;
    }
    default:
      return s.gain;
  }
}

cd stages_at(const ChannelEpoch& e, double f) {
  cd h = 1;
  for (const ResponseStage& s : e.stages) h *= stage_at(s, f);
  return h;
}

// In-place radix-2 transform with exact twiddles; sign -1 forward, +1 inverse (unscaled).
void fft(std::vector<cd>& a, int sign) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // The twiddles of each stage side by side: w[half + k] = exp(sign i pi k / half), so that
  // every stage reads its own run of them in order.
  std::vector<cd> w(n);
  for (std::size_t half = 1; half < n; half <<= 1)
    for (std::size_t k = 0; k < half; ++k)
      w[half + k] = std::polar(
          1.0, sign * std::numbers::pi * static_cast<double>(k) / static_cast<double>(half));
  for (std::size_t half = 1; half < n; half <<= 1) {
    const cd* tw = w.data() + half;
    for (std::size_t i = 0; i < n; i += 2 * half)
      for (std::size_t k = 0; k < half; ++k) {
        // The product written out: std::complex's operator* guards infinities at a call each.
        const cd b = a[i + k + half], t = tw[k];
        const cd u = a[i + k], v(b.real() * t.real() - b.imag() * t.imag(),
                                 b.real() * t.imag() + b.imag() * t.real());
        a[i + k] = u + v;
        a[i + k + half] = u - v;
      }
  }
}

// The spectrum X[0..m/2] of m real values (m a power of two, at least 4) through one complex
// transform of half the length: the even samples as real parts, the odd as imaginary parts.
std::vector<cd> real_forward(const std::vector<double>& x) {
  const std::size_t m = x.size(), h = m / 2;
  std::vector<cd> z(h);
  for (std::size_t j = 0; j < h; ++j) z[j] = cd(x[2 * j], x[2 * j + 1]);
  fft(z, -1);
  std::vector<cd> out(h + 1);
  for (std::size_t k = 0; k <= h; ++k) {
    const cd zk = z[k % h], zc = std::conj(z[(h - k) % h]);
    const cd even = 0.5 * (zk + zc), odd = cd(0, -0.5) * (zk - zc);
    out[k] =
        even +
        std::polar(1.0, -std::numbers::pi * static_cast<double>(k) / static_cast<double>(h)) * odd;
  }
  return out;
}

// The m real values (times m) whose spectrum is X[0..m/2], the inverse of real_forward without
// its 1/m.
void real_inverse(const std::vector<cd>& spec, std::vector<double>& x) {
  const std::size_t h = spec.size() - 1;
  std::vector<cd> z(h);
  for (std::size_t k = 0; k < h; ++k) {
    const cd xc = std::conj(spec[h - k]);
    const cd even = spec[k] + xc;
    const cd odd = (spec[k] - xc) * std::polar(1.0, std::numbers::pi * static_cast<double>(k) /
                                                        static_cast<double>(h));
    z[k] = even + cd(0, 1) * odd;
  }
  fft(z, +1);
  x.resize(2 * h);
  for (std::size_t j = 0; j < h; ++j) {
    x[2 * j] = z[j].real();
    x[2 * j + 1] = z[j].imag();
  }
}

int rank(Quantity q) {
  return q == Quantity::acceleration ? 0 : q == Quantity::velocity ? 1 : 2;
}

}  // namespace

std::optional<MotionUnit> motion_unit(std::string_view name) {
  std::string u = to_upper(trim(name));
  u.erase(std::remove(u.begin(), u.end(), ' '), u.end());
  if (u == "GAL" || u == "GALS") return MotionUnit{Quantity::acceleration, 0.01};
  if (u == "G") return MotionUnit{Quantity::acceleration, 9.80665};
  static const struct {
    const char* prefix;
    double factor;
  } prefixes[] = {{"NM", 1e-9}, {"UM", 1e-6}, {"MM", 1e-3}, {"CM", 1e-2}, {"M", 1}};
  for (const auto& p : prefixes) {
    const std::string_view pre = p.prefix;
    if (u.compare(0, pre.size(), pre) != 0) continue;
    const std::string rest = u.substr(pre.size());
    if (rest.empty()) return MotionUnit{Quantity::displacement, p.factor};
    if (rest == "/S" || rest == "/SEC") return MotionUnit{Quantity::velocity, p.factor};
    if (rest == "/S**2" || rest == "/S^2" || rest == "/S/S" || rest == "/S2" || rest == "/SEC**2" ||
        rest == "/SEC2")
      return MotionUnit{Quantity::acceleration, p.factor};
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The real factor that takes the stages' product to the stated sensitivity (see response_at).
double stage_scale(const ChannelEpoch& e) {
  const cd ref = stages_at(e, e.sensitivity_frequency.value_or(1));
  const double mag = std::abs(ref);
  if (!(mag > 0) || !e.sensitivity) return 1;
  return *e.sensitivity / (ref.real() < 0 ? -mag : mag);
}

}  // namespace

std::complex<double> response_at(const ChannelEpoch& e, double f) {
  if (e.stages.empty()) return e.sensitivity.value_or(1);
  return stages_at(e, f) * stage_scale(e);
}

std::array<double, 4> default_prefilt(std::size_t n, double dt) {
  const double t = static_cast<double>(n) * dt, nyq = 0.5 / dt;
  return {2 / t, 4 / t, 0.8 * nyq, 0.9 * nyq};
}

void remove_response(std::vector<double>& x, double dt, const ChannelEpoch& e, double to_si,
                     Quantity in, Quantity out, const FullCorrection& fc) {
  const std::size_t n = x.size();
  if (n == 0) return;
  double mean = 0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(n);
  std::size_t m = 1;
  while (m < 2 * n || m < 4) m <<= 1;
  std::vector<double> padded(m, 0.0);
  const std::size_t taper = n / 20;
  for (std::size_t i = 0; i < n; ++i) {
    double w = 1;
    const std::size_t edge = std::min(i, n - 1 - i);
    if (edge < taper)
      w = 0.5 *
          (1 - std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(taper)));
    padded[i] = (x[i] - mean) * w;
  }
  std::vector<cd> a = real_forward(padded);
  const double df = 1 / (static_cast<double>(m) * dt);
  // The stages' product at every bin, stage after stage (the order of stages_at).
  std::vector<cd> h(m / 2 + 1, cd(1)), at(m / 2 + 1);
  for (const ResponseStage& s : e.stages) {
    if (s.kind == ResponseStage::Kind::digital) {
      for (std::size_t k = 0; k <= m / 2; ++k) at[k] = static_cast<double>(k) * df;
      digital_at(s, at.data(), at.size());
    } else {
      for (std::size_t k = 0; k <= m / 2; ++k) at[k] = stage_at(s, static_cast<double>(k) * df);
    }
    for (std::size_t k = 0; k <= m / 2; ++k) h[k] *= at[k];
  }
  double peak = 0;
  const double scale = e.stages.empty() ? 0 : stage_scale(e);
  for (std::size_t k = 0; k <= m / 2; ++k) {
    h[k] = e.stages.empty() ? cd(e.sensitivity.value_or(1)) : h[k] * scale;
    peak = std::max(peak, std::abs(h[k]));
  }
  const double floor = peak * std::pow(10.0, -fc.water_level_db / 20);
  const int power = rank(in) - rank(out);
  const auto& [f1, f2, f3, f4] = fc.prefilt;
  for (std::size_t k = 0; k <= m / 2; ++k) {
    const double f = static_cast<double>(k) * df;
    double taper_f = 0;
    if (f >= f2 && f <= f3)
      taper_f = 1;
    else if (f > f1 && f < f2)
      taper_f = 0.5 * (1 - std::cos(std::numbers::pi * (f - f1) / (f2 - f1)));
    else if (f > f3 && f < f4)
      taper_f = 0.5 * (1 + std::cos(std::numbers::pi * (f - f3) / (f4 - f3)));
    cd r = h[k];
    const double mag = std::abs(r);
    if (mag < floor) r = mag > 0 ? r * (floor / mag) : cd(floor, 0);
    cd v = taper_f == 0 ? cd(0) : a[k] / r * taper_f * to_si;
    const cd jw(0, 2 * std::numbers::pi * f);
    for (int p = 0; p < power; ++p) v *= jw;
    for (int p = 0; p > power; --p) v = f > 0 ? v / jw : cd(0);
    a[k] = v;
  }
  // The Nyquist bin of a real signal is real; so is the mean's.
  a[0] = a[0].real();
  a[m / 2] = a[m / 2].real();
  real_inverse(a, padded);
  for (std::size_t i = 0; i < n; ++i) x[i] = padded[i] / static_cast<double>(m);
}

}  // namespace smfreq::import
