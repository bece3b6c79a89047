#include "measures/response.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>
#include <numeric>
#include <thread>

#include "cpu/cpu.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace smfreq::measures {

namespace {

constexpr int L = ResponsePlan::lanes;

using Mat4 = std::array<std::array<double, 4>, 4>;

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      double s = 0.0;
      for (std::size_t m = 0; m < 4; ++m) s += a[i][m] * b[m][j];
      c[i][j] = s;
    }
  return c;
}

// exp(x) of a 4 x 4 matrix by scaling and squaring: the Taylor series to the 20th power of
// x / 2^s with ||x / 2^s||_1 <= 0.5 (remainder below 1e-25), then s squarings.
Mat4 expm(Mat4 x) {
  double norm = 0.0;
  for (std::size_t j = 0; j < 4; ++j) {
    double col = 0.0;
    for (std::size_t i = 0; i < 4; ++i) col += std::fabs(x[i][j]);
    norm = std::max(norm, col);
  }
  int s = 0;
  while (norm > 0.5 && s < 1000) {
    norm *= 0.5;
    ++s;
  }
  const double scale = std::ldexp(1.0, -s);
  for (auto& row : x)
    for (double& v : row) v *= scale;
  Mat4 e{};
  Mat4 term{};
  for (std::size_t i = 0; i < 4; ++i) e[i][i] = term[i][i] = 1.0;
  for (int k = 1; k <= 20; ++k) {
    term = multiply(term, x);
    for (auto& row : term)
      for (double& v : row) v /= k;
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < 4; ++j) e[i][j] += term[i][j];
  }
  for (int i = 0; i < s; ++i) e = multiply(e, e);
  return e;
}

}  // namespace

std::int32_t substeps(double period, double dt) {
  const double q = 10.0 * dt / period * (1.0 - 1e-12);
  if (!(q > 1.0)) return 1;  // also NaN
  if (q >= 1000.0) return 1000;
  return static_cast<std::int32_t>(std::ceil(q));
}

StepMap step_map(double omega, double zeta, double tau, double dt) {
  // State y = (w u, v, a / w, q / w^2) with a(t) = a0 + q t and q = (a1 - a0) / dt obeys
  // y' = w N y with a dimensionless N, so every entry of w tau N is of the order of w tau.
  const double wt = omega * tau;
  Mat4 x{};
  x[0][1] = wt;
  x[1][0] = -wt;
  x[1][1] = -2.0 * zeta * wt;
  x[1][2] = -wt;
  x[2][3] = wt;
  const Mat4 e = expm(x);
  const double w2 = omega * omega;
  const double w3dt = w2 * omega * dt;
  const double w2dt = w2 * dt;
  StepMap m;
  m.cu[0] = e[0][0];
  m.cu[1] = e[0][1] / omega;
  m.cu[2] = e[0][2] / w2 - e[0][3] / w3dt;
  m.cu[3] = e[0][3] / w3dt;
  m.cv[0] = e[1][0] * omega;
  m.cv[1] = e[1][1];
  m.cv[2] = e[1][2] / omega - e[1][3] / w2dt;
  m.cv[3] = e[1][3] / w2dt;
  return m;
}

ResponsePlan::ResponsePlan(double dt, std::span<const double> periods, double damping,
                           Steps steps) {
  const std::size_t np = periods.size();
  omega_.resize(np);
  k_.resize(np);
  std::vector<std::int32_t>& k = k_;
  for (std::size_t p = 0; p < np; ++p) {
    omega_[p] = 2.0 * std::numbers::pi / periods[p];
    k[p] = steps == Steps::substeps ? substeps(periods[p], dt) : 1;
  }
  // Periods with the same number of points share blocks, so few lanes idle.
  std::vector<std::size_t> order(np);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return k[a] < k[b]; });

  for (std::size_t first = 0; first < np; first += L) {
    Block b;
    int kmax = 1;
    for (int l = 0; l < L; ++l) {
      const bool used = first + static_cast<std::size_t>(l) < np;
      b.period_index[l] = used ? static_cast<int>(order[first + static_cast<std::size_t>(l)]) : -1;
      if (used) kmax = std::max(kmax, k[order[first + static_cast<std::size_t>(l)]]);
    }
    b.k = kmax;
    b.inner.assign(static_cast<std::size_t>(kmax - 1) * 8 * L, 0.0);
    for (int l = 0; l < L; ++l) {
      // An unused lane repeats the last period of the block; its result is dropped.
      const std::size_t p = order[std::min(first + static_cast<std::size_t>(l), np - 1)];
      const double w = omega_[p];
      const StepMap full = step_map(w, damping, dt, dt);
      for (int m = 0; m < 4; ++m) {
        b.step[m][l] = full.cu[m];
        b.step[4 + m][l] = full.cv[m];
      }
      b.acc[0][l] = -(w * w);
      b.acc[1][l] = -(2.0 * damping * w);
      const int kl = k[p];
      for (int j = 1; j < kmax; ++j) {
        // A lane with fewer points than the block looks at its step's end again.
        const double tau = dt * static_cast<double>(std::min(j, kl)) / static_cast<double>(kl);
        const StepMap sm = step_map(w, damping, tau, dt);
        double* set = b.inner.data() + static_cast<std::size_t>(j - 1) * 8 * L;
        for (int m = 0; m < 4; ++m) {
          set[m * L + l] = sm.cu[m];
          set[(4 + m) * L + l] = b.acc[0][l] * sm.cu[m] + b.acc[1][l] * sm.cv[m];
        }
      }
    }
    blocks_.push_back(std::move(b));
  }
}

namespace {

// max(m, x) as the SIMD maximum computes it.
inline double vmax(double m, double x) {
  return x > m ? x : m;
}

// The points (x[l], y[l]) of the lanes' pairs on the baseline instruction set: tested against
// each lane's ellipse together, and handed on one by one only when one of them lies outside.
// Two lanes in one SIMD register (a GCC and Clang vector type: the same arithmetic, lane by lane).
typedef double Lane2 __attribute__((vector_size(16)));

struct PairLanes2 {
  DirectionalPeaks* dirs;
  Lane2 e[3][L / 2];  // the lanes' ellipses, (a x + b y) x + c y^2 <= 1

  void refresh(int l) {
    double a = 0.0, b = 0.0, c = 0.0;
    dirs[l].ellipse(a, b, c);
    e[0][l / 2][l % 2] = a;
    e[1][l / 2][l % 2] = b;
    e[2][l / 2][l % 2] = c;
  }
  void add(const double* x, const double* y) {
    static_assert(L == 4);
    const Lane2 x0 = {x[0], x[1]}, x1 = {x[2], x[3]}, y0 = {y[0], y[1]}, y1 = {y[2], y[3]};
    const Lane2 q0 = (e[0][0] * x0 + e[1][0] * y0) * x0 + e[2][0] * (y0 * y0);
    const Lane2 q1 = (e[0][1] * x1 + e[1][1] * y1) * x1 + e[2][1] * (y1 * y1);
    const auto in = (q0 <= 1.0) & (q1 <= 1.0);  // false for a NaN ellipse value
    if (in[0] & in[1]) return;
    for (int l = 0; l < L; ++l) {
      if (!dirs[l].inside(x[l], y[l])) {
        if (dirs[l].update(x[l], y[l])) refresh(l);
      }
    }
  }
};

// Peaks |u| and |u'' + a| of the lanes of block `b` for `C` records of `n` samples at once:
// the records share every coefficient load and give the processor independent chains. With
// `Pair`, the displacements of records 0 and 1 at every point also go to `dirs` (one per lane).
// On the baseline instruction set: the lanes in arrays, whose loops the compiler maps onto pairs
// of SSE2 registers.
template <std::size_t C, bool Pair>
void block_arrays(const ResponsePlan::Block& b, const double* const* acc, std::int32_t n,
                  double (&mu_out)[C][L], double (&ma_out)[C][L], DirectionalPeaks* dirs) {
  // The peaks are kept in locals, which nothing else can reach, and handed out at the end.
  alignas(32) double u[C][L] = {}, v[C][L] = {}, mu[C][L], ma[C][L];
  PairLanes2 pl{dirs, {}};
  if constexpr (Pair) {
    for (int l = 0; l < L; ++l) pl.refresh(l);
  }
  for (std::size_t c = 0; c < C; ++c)
    for (int l = 0; l < L; ++l) mu[c][l] = ma[c][l] = 0.0;
  const int inner_sets = b.k - 1;
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    double a0[C], a1[C];
    for (std::size_t c = 0; c < C; ++c) {
      a0[c] = acc[c][i];
      a1[c] = acc[c][i + 1];
    }
    const double* set = b.inner.data();
    for (int j = 0; j < inner_sets; ++j, set += 8 * L) {
      alignas(32) double us[C][L];
      for (std::size_t c = 0; c < C; ++c) {
        for (int l = 0; l < L; ++l) {
          const double uj = (set[0 * L + l] * u[c][l] + set[1 * L + l] * v[c][l]) +
                            (set[2 * L + l] * a0[c] + set[3 * L + l] * a1[c]);
          const double aj = (set[4 * L + l] * u[c][l] + set[5 * L + l] * v[c][l]) +
                            (set[6 * L + l] * a0[c] + set[7 * L + l] * a1[c]);
          mu[c][l] = vmax(mu[c][l], std::fabs(uj));
          ma[c][l] = vmax(ma[c][l], std::fabs(aj));
          us[c][l] = uj;
        }
      }
      if constexpr (Pair) pl.add(us[0], us[1]);
    }
    for (std::size_t c = 0; c < C; ++c) {
      for (int l = 0; l < L; ++l) {
        const double un = (b.step[0][l] * u[c][l] + b.step[1][l] * v[c][l]) +
                          (b.step[2][l] * a0[c] + b.step[3][l] * a1[c]);
        const double vn = (b.step[4][l] * u[c][l] + b.step[5][l] * v[c][l]) +
                          (b.step[6][l] * a0[c] + b.step[7][l] * a1[c]);
        u[c][l] = un;
        v[c][l] = vn;
        const double an = b.acc[0][l] * un + b.acc[1][l] * vn;
        mu[c][l] = vmax(mu[c][l], std::fabs(un));
        ma[c][l] = vmax(ma[c][l], std::fabs(an));
      }
    }
    if constexpr (Pair) pl.add(u[0], u[1]);
  }
  for (std::size_t c = 0; c < C; ++c)
    for (int l = 0; l < L; ++l) {
      mu_out[c][l] = mu[c][l];
      ma_out[c][l] = ma[c][l];
    }
}

template <std::size_t C, bool Pair>
void block_baseline(const ResponsePlan::Block& b, const double* const* acc, std::int32_t n,
                    double (&mu_out)[C][L], double (&ma_out)[C][L], DirectionalPeaks* dirs) {
  block_arrays<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SMFREQ_OSCILLATOR_AVX2 1

// With AVX2: the four lanes of a block in one vector (a GCC and Clang vector type: the same
// arithmetic, lane by lane). Passed by reference only, so that no function's calling convention
// depends on the instruction set.
static_assert(L == 4);
typedef double V4 __attribute__((vector_size(32)));
typedef std::int64_t I4 __attribute__((vector_size(32)));

// Rows of coefficients in memory, four lanes to a row, read as vectors where they lie.
typedef double V4u __attribute__((vector_size(32), aligned(8), may_alias));

inline const V4u* rows(const double* p) {
  return reinterpret_cast<const V4u*>(p);
}

// The sign bit of a lane cleared: |x|, as std::fabs gives it.
constexpr std::int64_t magnitude_bits = 0x7fffffffffffffff;

// m = max(m, |x|) lane by lane, as the SIMD maximum computes it (|x| where |x| > m, else m).
inline void raise_abs(V4& m, const V4& x) {
  const V4 a = reinterpret_cast<V4>(reinterpret_cast<I4>(x) & magnitude_bits);
  m = a > m ? a : m;
}

// Bit l set where lane l of a comparison's result is true.
__attribute__((target("avx2"))) inline int lanes(const I4& m) {
  __m256d v;
  std::memcpy(&v, &m, sizeof v);
  return _mm256_movemask_pd(v);
}

// Whether every lane of q is <= 1 (false for NaN).
inline bool all_le1(const V4& q) {
  return lanes(q <= 1.0) == 15;
}

// The lanes where q <= 1, or both |x| <= bx and |y| <= by (false for NaN).
inline int inside_mask(const V4& q, const V4& x, const V4& y, const V4& bx, const V4& by) {
  const V4 ax = reinterpret_cast<V4>(reinterpret_cast<I4>(x) & magnitude_bits);
  const V4 ay = reinterpret_cast<V4>(reinterpret_cast<I4>(y) & magnitude_bits);
  return lanes((q <= 1.0) | ((ax <= bx) & (ay <= by)));
}

// The lanes whose rectangle |x| <= sx, |y| <= sy lies inside the ellipse, its corners (sx, sy)
// and (sx, -sy) with q1, q2 <= 1 (the ellipse is convex and symmetric), or inside the box (false
// for NaN).
inline int rectangle_mask(const V4& q1, const V4& q2, const V4& sx, const V4& sy, const V4& bx,
                          const V4& by) {
  return lanes(((q1 <= 1.0) & (q2 <= 1.0)) | ((sx <= bx) & (sy <= by)));
}

// The points (x[l], y[l]) of the lanes' pairs: tested against each lane's ellipse together, and
// handed on one by one only when one of them lies outside.
struct PairLanes {
  DirectionalPeaks* dirs;
  V4 e[3];    // the lanes' ellipses, (a x + b y) x + c y^2 <= 1
  V4 box[2];  // the lanes' boxes, |x| <= bx and |y| <= by

  void refresh(int l) {
    double a = 0.0, b = 0.0, c = 0.0;
    dirs[l].ellipse(a, b, c);
    e[0][l] = a;
    e[1][l] = b;
    e[2][l] = c;
    dirs[l].box(a, b);
    box[0][l] = a;
    box[1][l] = b;
  }
  void add(const V4& x, const V4& y) {
    const V4 q = (e[0] * x + e[1] * y) * x + e[2] * (y * y);
    if (all_le1(q)) return;
    const int in = inside_mask(q, x, y, box[0], box[1]);
    if (in == 15) return;
    for (int l = 0; l < L; ++l) {
      if (!(in >> l & 1)) {
        if (dirs[l].update(x[l], y[l])) refresh(l);
      }
    }
  }
  // Whether every point with |x| <= sx and |y| <= sy (sx, sy >= 0) lies inside each lane's
  // ellipse or box: then none of them can raise a peak.
  bool all_inside(const V4& sx, const V4& sy) const {
    const V4 ax = e[0] * sx, by = e[1] * sy, cy = e[2] * (sy * sy);
    return rectangle_mask((ax + by) * sx + cy, (ax - by) * sx + cy, sx, sy, box[0], box[1]) == 15;
  }
};

// The fewest points within a step for which a pair's points are tested a step at a time.
constexpr int whole_step_points = 3;

// Peaks |u| and |u'' + a| of the lanes of block `b` for `C` records of `n` samples at once:
// the records share every coefficient load and give the processor independent chains. With
// `Pair`, the displacements of records 0 and 1 at every point also go to `dirs` (one per lane).
// The same expressions in the same order, lane by lane, as block_arrays (AVX2 brings no fused
// multiply-add), so both give the same bits.
template <std::size_t C, bool Pair>
inline void block_body(const ResponsePlan::Block& b, const double* const* acc, std::int32_t n,
                       double (&mu_out)[C][L], double (&ma_out)[C][L], DirectionalPeaks* dirs) {
  // The state and the peaks are kept in locals, which nothing else can reach, and handed out
  // at the end.
  V4 u[C], v[C], mu[C], ma[C];
  for (std::size_t c = 0; c < C; ++c) u[c] = v[c] = mu[c] = ma[c] = V4{};
  PairLanes pl{dirs, {}, {}};
  if constexpr (Pair) {
    for (int l = 0; l < L; ++l) pl.refresh(l);
  }
  const int inner_sets = b.k - 1;
  // With several points within a step, a pair's points are first tested a step at a time.
  const bool whole_steps = inner_sets >= whole_step_points;
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    double a0[C], a1[C];
#pragma GCC unroll 4
    for (std::size_t c = 0; c < C; ++c) {
      a0[c] = acc[c][i];
      a1[c] = acc[c][i + 1];
    }
    // The point within the step at `set`: the records' peaks raised, their displacements in us.
    const auto inner_point = [&](const double* set, V4(&us)[C]) {
      const V4u* k = rows(set);
#pragma GCC unroll 4
      for (std::size_t c = 0; c < C; ++c) {
        const V4 uj = (k[0] * u[c] + k[1] * v[c]) + (k[2] * a0[c] + k[3] * a1[c]);
        const V4 aj = (k[4] * u[c] + k[5] * v[c]) + (k[6] * a0[c] + k[7] * a1[c]);
        raise_abs(mu[c], uj);
        raise_abs(ma[c], aj);
        us[c] = uj;
      }
    };
    const double* set = b.inner.data();
    if (Pair && whole_steps) {
      // The step's points within the step: the largest |x| and |y| of each lane first, and the
      // points one by one only when that rectangle is not inside the lane's ellipse or box.
      V4 sx{}, sy{};
      for (int j = 0; j < inner_sets; ++j, set += 8 * L) {
        V4 us[C];
        inner_point(set, us);
        raise_abs(sx, us[0]);
        raise_abs(sy, us[1]);
      }
      if (!pl.all_inside(sx, sy)) {
        // The same points again, with the same arithmetic.
        set = b.inner.data();
        for (int j = 0; j < inner_sets; ++j, set += 8 * L) {
          const V4u* k = rows(set);
          const V4 x = (k[0] * u[0] + k[1] * v[0]) + (k[2] * a0[0] + k[3] * a1[0]);
          const V4 y = (k[0] * u[1] + k[1] * v[1]) + (k[2] * a0[1] + k[3] * a1[1]);
          pl.add(x, y);
        }
      }
    } else {
      for (int j = 0; j < inner_sets; ++j, set += 8 * L) {
        V4 us[C];
        inner_point(set, us);
        if constexpr (Pair) pl.add(us[0], us[1]);
      }
    }
    const V4u* k = rows(b.step[0]);
    const V4u* ka = rows(b.acc[0]);
#pragma GCC unroll 4
    for (std::size_t c = 0; c < C; ++c) {
      const V4 un = (k[0] * u[c] + k[1] * v[c]) + (k[2] * a0[c] + k[3] * a1[c]);
      const V4 vn = (k[4] * u[c] + k[5] * v[c]) + (k[6] * a0[c] + k[7] * a1[c]);
      u[c] = un;
      v[c] = vn;
      const V4 an = ka[0] * un + ka[1] * vn;
      raise_abs(mu[c], un);
      raise_abs(ma[c], an);
    }
    if constexpr (Pair) pl.add(u[0], u[1]);
  }
  for (std::size_t c = 0; c < C; ++c) {
    std::memcpy(mu_out[c], &mu[c], sizeof mu[c]);
    std::memcpy(ma_out[c], &ma[c], sizeof ma[c]);
  }
}

template <std::size_t C, bool Pair>
__attribute__((target("avx2"), flatten)) void block_avx2(const ResponsePlan::Block& b,
                                                         const double* const* acc, std::int32_t n,
                                                         double (&mu_out)[C][L],
                                                         double (&ma_out)[C][L],
                                                         DirectionalPeaks* dirs) {
  block_body<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
}

// The same four-lane vectors with the 32 registers of AVX-512 (three records' state and peaks
// and the coefficients stay in registers).
template <std::size_t C, bool Pair>
__attribute__((target("avx2,avx512f,avx512vl"), flatten)) void block_avx512(
    const ResponsePlan::Block& b, const double* const* acc, std::int32_t n, double (&mu_out)[C][L],
    double (&ma_out)[C][L], DirectionalPeaks* dirs) {
  block_body<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
}

#endif

// The block with the widest vectors the level allows.
template <std::size_t C, bool Pair>
void run_block(const ResponsePlan::Block& b, const double* const* acc, std::int32_t n,
               double (&mu_out)[C][L], double (&ma_out)[C][L], DirectionalPeaks* dirs) {
#if defined(SMFREQ_OSCILLATOR_AVX2)
  switch (cpu::level()) {
    case cpu::Level::avx512:
      block_avx512<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
      return;
    case cpu::Level::avx2:
      block_avx2<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
      return;
    case cpu::Level::baseline:
      break;
  }
#endif
  block_baseline<C, Pair>(b, acc, n, mu_out, ma_out, dirs);
}

}  // namespace

namespace {

// Calls f(i) for i = count - 1 down to 0, on `threads` threads (the caller's and threads - 1
// started here) that each take the next index as they finish one. Where a thread cannot be
// started, fewer do the work. The first exception thrown is rethrown once all have ended.
template <class F>
void for_each_block(std::size_t count, int threads, const F& f) {
  const std::size_t helpers =
      std::min(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
  if (helpers == 0) {
    for (std::size_t i = count; i-- > 0;) f(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr error;
  const auto work = [&]() noexcept {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) f(count - 1 - i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m);
      if (!error) error = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  } catch (...) {
    // Not started: the threads there are (or the caller alone) take every block.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

template <std::size_t C, bool Pair>
void ResponsePlan::run_group(const double* const* acc, std::int32_t n,
                             std::vector<ResponseValues>* out, const RotdAngles* angles,
                             std::vector<std::vector<double>>* pair) const {
  // The blocks are sorted by their points per step, so the costliest go first.
  for_each_block(blocks_.size(), threads_, [&](std::size_t index) {
    const Block& b = blocks_[index];
    double mu[C][L], ma[C][L];
    if constexpr (Pair) {
      std::vector<DirectionalPeaks> dirs(L, DirectionalPeaks(*angles));
      run_block<C, true>(b, acc, n, mu, ma, dirs.data());
      for (int l = 0; l < L; ++l)
        if (b.period_index[l] >= 0)
          (*pair)[static_cast<std::size_t>(b.period_index[l])] =
              dirs[static_cast<std::size_t>(l)].peaks();
    } else {
      run_block<C, false>(b, acc, n, mu, ma, nullptr);
    }
    for (std::size_t c = 0; c < C; ++c) {
      for (int l = 0; l < L; ++l) {
        if (b.period_index[l] < 0) continue;
        const std::size_t p = static_cast<std::size_t>(b.period_index[l]);
        const double w = omega_[p];
        ResponseValues& r = out[c][p];
        r.sd = mu[c][l];
        r.psv = w * mu[c][l];
        r.psa = (w * w) * mu[c][l];
        r.sa = ma[c][l];
      }
    }
  });
}

std::vector<std::vector<ResponseValues>> ResponsePlan::run(std::span<const double* const> records,
                                                           std::int32_t n) const {
  std::vector<std::vector<ResponseValues>> out(records.size(),
                                               std::vector<ResponseValues>(omega_.size()));
  std::size_t r = 0;
  for (; r + 3 <= records.size(); r += 3)
    run_group<3, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  if (records.size() - r == 2)
    run_group<2, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  if (records.size() - r == 1)
    run_group<1, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  return out;
}

std::vector<std::vector<ResponseValues>> ResponsePlan::run(
    std::span<const double* const> records, std::int32_t n, const RotdAngles& angles,
    std::vector<std::vector<double>>* pair) const {
  std::vector<std::vector<ResponseValues>> out(records.size(),
                                               std::vector<ResponseValues>(omega_.size()));
  pair->assign(omega_.size(), {});
  if (records.size() < 2) return run(records, n);
  if (records.size() == 2) {
    run_group<2, true>(records.data(), n, out.data(), &angles, pair);
    return out;
  }
  run_group<3, true>(records.data(), n, out.data(), &angles, pair);
  std::size_t r = 3;
  for (; r + 3 <= records.size(); r += 3)
    run_group<3, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  if (records.size() - r == 2)
    run_group<2, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  if (records.size() - r == 1)
    run_group<1, false>(records.data() + r, n, out.data() + r, nullptr, nullptr);
  return out;
}

std::vector<ResponseValues> ResponsePlan::run(const double* acc, std::int32_t n) const {
  return std::move(run(std::span<const double* const>(&acc, 1), n)[0]);
}

}  // namespace smfreq::measures
