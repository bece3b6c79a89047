#include "transform/wvfast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace smfreq {
namespace {

// The FFT's value of pi. Every twiddle angle is formed with it, so it must stay this
// ten-digit decimal for results to match to the last bit.
constexpr double pai = 3.141592654;

// Twiddles computed at a time. A block of k values is handled for every group before the
// next block starts: the butterflies of one stage touch disjoint elements, so this order
// gives the same bits as the k-outer order while walking memory contiguously instead of
// with a power-of-two stride (which thrashes the cache for long transforms).
constexpr std::int32_t block = 64;

bool is_power_of_two(std::int32_t n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// The 32 bits of x in reverse order.
std::uint32_t reverse_bits(std::uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  return (x >> 16) | (x << 16);
}

// Stage 1: reorders a(1..n), n >= 2, into bit-reversed order: element i + 1 trades places with
// element j + 1, j the index i with its log2(n) bits reversed, the same swaps as the counting
// loop that walks j along with i (their order does not matter: the pairs are disjoint).
//
// For long transforms the swaps go tile by tile, for the cache: index i has its top `tile_bits`
// bits, a middle part m and its low `tile_bits` bits; its partner has the reversed low bits on
// top, m reversed in the middle and the reversed top bits below. The tile of one m (16 runs of 16
// neighbours) trades with the tile of m reversed (another 16 runs of 16), both small enough to
// stay in the first-level cache, instead of one random element at a time.
void bit_reverse(std::int32_t n, cplx* a) {
  constexpr int tile_bits = 4;
  constexpr std::uint32_t tile = 1u << tile_bits;
  const int bits = std::countr_zero(static_cast<std::uint32_t>(n));
  const int shift = 32 - bits;
  if (bits <= 2 * tile_bits) {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
      const std::uint32_t j = reverse_bits(i) >> shift;
      if (i < j) std::swap(a[i], a[j]);
    }
    return;
  }
  const int middle_bits = bits - 2 * tile_bits;
  for (std::uint32_t m = 0; m < (1u << middle_bits); ++m) {
    const std::uint32_t rm = reverse_bits(m) >> (32 - middle_bits);
    if (rm < m) continue;  // its pairs were swapped with the tile of rm
    for (std::uint32_t hi = 0; hi < tile; ++hi) {
      for (std::uint32_t lo = 0; lo < tile; ++lo) {
        const std::uint32_t i = (hi << (bits - tile_bits)) | (m << tile_bits) | lo;
        const std::uint32_t j = reverse_bits(i) >> shift;
        // Between two tiles every pair is swapped here, once; within one, each pair once.
        if (rm > m || i < j) std::swap(a[i], a[j]);
      }
    }
  }
}

// Twiddle angle for position k (1-based) of a stage with half-span kmax. The order is
// fixed: the integer (k - 1) * ind as a double, times pai, then divided by kmax. The product
// is formed in 64 bits so that no `ind` can overflow it; for every product that fits in
// 32 bits the value is the same.
double twiddle_angle(std::int32_t k, std::int32_t ind, std::int32_t kmax) {
  const std::int64_t steps = std::int64_t{k - 1} * ind;
  return (static_cast<double>(steps) * pai) / static_cast<double>(kmax);
}

// The twiddles of an n-point transform in direction ind: entry j holds the cosine and sine of
// twiddle_angle(j + 1, ind, n / 2), the angles of the last stage. Stage kmax needs, at position
// k, the angle of (k - 1) * ind steps over kmax; entry (k - 1) * s with s = n / (2 * kmax) is the
// angle of (k - 1) * s * ind steps over kmax * s. Scaling both the step count and the divisor by
// the power of two s scales each exact intermediate by s and each rounding with it (no overflow or
// underflow is near), so the two angles are the same double and so are their cosine and sine:
// the table serves every stage bit for bit, and each cos/sin is taken once per transform length
// and direction instead of once per stage and transform.
struct twiddle_table {
  std::int32_t n = 0;
  std::int32_t ind = 0;
  std::vector<double> re;
  std::vector<double> im;
};

// One table per thread, kept for the next call: the transforms of a run come in runs of the
// same length and direction, and a caller may transform in two threads at once.
const twiddle_table& twiddles(std::int32_t n, std::int32_t ind) {
  thread_local twiddle_table table;
  if (table.n != n || table.ind != ind) {
    const std::int32_t half = n / 2;
    table.re.resize(static_cast<std::size_t>(half));
    table.im.resize(static_cast<std::size_t>(half));
    for (std::int32_t j = 0; j < half; ++j) {
      const double theta = twiddle_angle(j + 1, ind, half);
      table.re[static_cast<std::size_t>(j)] = std::cos(theta);
      table.im[static_cast<std::size_t>(j)] = std::sin(theta);
    }
    table.n = n;
    table.ind = ind;
  }
  return table;
}

#if defined(__SSE2__)
// One stage of butterflies with half-span kmax; the twiddle of position k is entry
// (k - 1) * stride of the table. Each complex number is one register (re, im), and the two
// halves of a butterfly are computed side by side with the same operations in the same order as
// the scalar loop below:
//   (tr, ti) = (br * wr, br * wi) + (bi * -wi, bi * wr),
// that is tr = br * wr - bi * wi (adding the product with -wi is subtracting the product with
// wi, bit for bit) and ti = br * wi + bi * wr; then top - t and top + t.
void butterfly_stage(std::int32_t n, cplx* a, const twiddle_table& w, std::int32_t kmax) {
  const std::int32_t istep = 2 * kmax;
  const std::size_t stride = static_cast<std::size_t>(n / istep);
  alignas(16) double w1[2 * block];  // (wr, wi) of each position of the block
  alignas(16) double w2[2 * block];  // (-wi, wr)
  for (std::int32_t k0 = 1; k0 <= kmax; k0 += block) {
    const std::int32_t count = std::min(block, kmax - k0 + 1);
    const std::size_t first = static_cast<std::size_t>(k0 - 1) * stride;
    for (std::int32_t b = 0; b < count; ++b) {
      const std::size_t j = first + static_cast<std::size_t>(b) * stride;
      const double wr = w.re[j];
      const double wi = w.im[j];
      w1[2 * b] = wr;
      w1[2 * b + 1] = wi;
      w2[2 * b] = -wi;
      w2[2 * b + 1] = wr;
    }
    for (std::int32_t i0 = k0; i0 <= n; i0 += istep) {
      double* top = &a[i0 - 1].re;
      double* bottom = top + 2 * kmax;
      for (std::int32_t b = 0; b < count; ++b) {
        const __m128d x = _mm_loadu_pd(bottom + 2 * b);
        const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(x, x), _mm_load_pd(w1 + 2 * b)),
                                     _mm_mul_pd(_mm_unpackhi_pd(x, x), _mm_load_pd(w2 + 2 * b)));
        const __m128d y = _mm_loadu_pd(top + 2 * b);
        _mm_storeu_pd(bottom + 2 * b, _mm_sub_pd(y, t));
        _mm_storeu_pd(top + 2 * b, _mm_add_pd(y, t));
      }
    }
  }
}
#else
// One stage of butterflies with half-span kmax; the twiddle of position k is entry
// (k - 1) * stride of the table.
void butterfly_stage(std::int32_t n, cplx* a, const twiddle_table& w, std::int32_t kmax) {
  const std::int32_t istep = 2 * kmax;
  const std::size_t stride = static_cast<std::size_t>(n / istep);
  double wr_block[block];
  double wi_block[block];
  for (std::int32_t k0 = 1; k0 <= kmax; k0 += block) {
    const std::int32_t count = std::min(block, kmax - k0 + 1);
    const std::size_t first = static_cast<std::size_t>(k0 - 1) * stride;
    const double* wr = w.re.data() + first;
    const double* wi = w.im.data() + first;
    if (stride != 1) {  // gathered once per block, for every group
      for (std::int32_t b = 0; b < count; ++b) {
        wr_block[b] = wr[static_cast<std::size_t>(b) * stride];
        wi_block[b] = wi[static_cast<std::size_t>(b) * stride];
      }
      wr = wr_block;
      wi = wi_block;
    }
    for (std::int32_t i0 = k0; i0 <= n; i0 += istep) {
      cplx* __restrict top = a + (i0 - 1);
      cplx* __restrict bottom = top + kmax;
      for (std::int32_t b = 0; b < count; ++b) {
        // temp = w * a(j): four products, one subtraction and one addition.
        const double tr = bottom[b].re * wr[b] - bottom[b].im * wi[b];
        const double ti = bottom[b].re * wi[b] + bottom[b].im * wr[b];
        const double ar = top[b].re;
        const double ai = top[b].im;
        bottom[b].re = ar - tr;
        bottom[b].im = ai - ti;
        top[b].re = ar + tr;
        top[b].im = ai + ti;
      }
    }
  }
}
#endif

}  // namespace

void wvfast(std::int32_t n, cplx* a, std::int32_t ind) {
  if (!is_power_of_two(n)) return;
  if (n < 2) return;  // one element is its own transform
  bit_reverse(n, a);
  const twiddle_table& w = twiddles(n, ind);
  for (std::int32_t kmax = 1; kmax < n; kmax *= 2) butterfly_stage(n, a, w, kmax);
}

}  // namespace smfreq
