#include "transform/wvfast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The vector kernels (SSE2 and AVX2), chosen by the level when the program runs.
#define SMFREQ_FFT_WIDE 1
#endif

#include "cpu/cpu.h"

namespace smfreq::transform {
namespace {

// The FFT's value of pi. Every twiddle angle is formed with it, so it must stay this
// ten-digit decimal for results to match to the last bit.
constexpr double pai = 3.141592654;

// Twiddles computed at a time. A block of k values is handled for every group before the
// next block starts: the butterflies of one stage touch disjoint elements, so this order
// gives the same bits as the k-outer order while walking memory contiguously instead of
// with a power-of-two stride (which thrashes the cache for long transforms).
constexpr std::int32_t block = 64;

// The vector kernels take the first stages chunk by chunk: all stages with kmax < chunk on one
// chunk of this many elements (32 KiB, within the first-level cache) before the next chunk, and
// only the later stages over the whole array. The butterflies of those stages stay within one
// chunk, so the order changes nothing in the bits, but the array is walked once for all of them
// instead of once per stage (11 of the 17 stages of a 131 072-point transform).
constexpr std::int32_t chunk = 2048;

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
// neighbours) trades with the tile of m reversed (another 16 runs of 16). The runs of a tile lie a
// power of two apart, the same cache sets for every run, so both tiles are copied out run by run
// first and written back run by run from the copies, each element of a run taken from its partner
// in the other copy: every cache line is read once and written once.
void bit_reverse(std::int32_t n, state::cplx* a) {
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
  const std::size_t run_step = std::size_t{1} << (bits - tile_bits);  // from one run to the next
  std::uint32_t rev[tile];  // the tile_bits bits of x in reverse order
  for (std::uint32_t x = 0; x < tile; ++x) rev[x] = reverse_bits(x) >> (32 - tile_bits);
  state::cplx own[tile][tile];    // [run][place in the run] of the tile of m
  state::cplx other[tile][tile];  // of the tile of m reversed
  for (std::uint32_t m = 0; m < (1u << middle_bits); ++m) {
    const std::uint32_t rm = reverse_bits(m) >> (32 - middle_bits);
    if (rm < m) continue;  // its pairs were swapped with the tile of rm
    state::cplx* const ta = a + (std::size_t{m} << tile_bits);
    state::cplx* const tb = a + (std::size_t{rm} << tile_bits);
    for (std::uint32_t r = 0; r < tile; ++r) std::copy_n(ta + r * run_step, tile, own[r]);
    if (rm != m) {
      for (std::uint32_t r = 0; r < tile; ++r) std::copy_n(tb + r * run_step, tile, other[r]);
    }
    // Element (r, p) of one tile is index (r, m, p); its partner is (rev[p], rm, rev[r]).
    const state::cplx(&from_b)[tile][tile] = rm != m ? other : own;
    for (std::uint32_t r = 0; r < tile; ++r) {
      for (std::uint32_t p = 0; p < tile; ++p) ta[r * run_step + p] = from_b[rev[p]][rev[r]];
    }
    if (rm != m) {
      for (std::uint32_t r = 0; r < tile; ++r) {
        for (std::uint32_t p = 0; p < tile; ++p) tb[r * run_step + p] = own[rev[p]][rev[r]];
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
  std::vector<state::cplx> w;  // (cosine, sine) side by side, as the vector kernels load them
  // The twiddles of the stages that the vector kernels run chunk by chunk (kmax < chunk), laid
  // out as they load them: for stage kmax, from 4 * (kmax - 1) on, (wr, wi) of each of its kmax
  // positions, then (-wi, wr) of each. The same values as the entries above, copied.
  std::vector<double> packed;
};

// One table per thread, kept for the next call: the transforms of a run come in runs of the
// same length and direction, and a caller may transform in two threads at once.
const twiddle_table& twiddles(std::int32_t n, std::int32_t ind) {
  thread_local twiddle_table table;
  if (table.n != n || table.ind != ind) {
    const std::int32_t half = n / 2;
    table.w.resize(static_cast<std::size_t>(half));
    for (std::int32_t j = 0; j < half; ++j) {
      const double theta = twiddle_angle(j + 1, ind, half);
      table.w[static_cast<std::size_t>(j)] = state::cplx{std::cos(theta), std::sin(theta)};
    }
    const std::int32_t c = std::min(n, chunk);
    table.packed.resize(4 * static_cast<std::size_t>(c - 1));
    for (std::int32_t kmax = 1; kmax < c; kmax *= 2) {
      double* w1 = table.packed.data() + 4 * static_cast<std::size_t>(kmax - 1);
      double* w2 = w1 + 2 * kmax;
      const std::size_t stride = static_cast<std::size_t>(n / (2 * kmax));
      for (std::int32_t k = 0; k < kmax; ++k) {
        const std::size_t j = static_cast<std::size_t>(k) * stride;
        const auto at = static_cast<std::size_t>(2 * k);
        w1[at] = table.w[j].re;
        w1[at + 1] = table.w[j].im;
        w2[at] = -table.w[j].im;
        w2[at + 1] = table.w[j].re;
      }
    }
    table.n = n;
    table.ind = ind;
  }
  return table;
}

// One stage of butterflies with half-span kmax, one butterfly at a time; the twiddle of position
// k is entry (k - 1) * stride of the table.
void butterfly_stage_scalar(std::int32_t n, state::cplx* a, const twiddle_table& w,
                            std::int32_t kmax) {
  const std::int32_t istep = 2 * kmax;
  const std::size_t stride = static_cast<std::size_t>(n / istep);
  double wr_block[block];
  double wi_block[block];
  for (std::int32_t k0 = 1; k0 <= kmax; k0 += block) {
    const std::int32_t count = std::min(block, kmax - k0 + 1);
    const std::size_t first = static_cast<std::size_t>(k0 - 1) * stride;
    for (std::int32_t b = 0; b < count; ++b) {  // gathered once per block, for every group
      const state::cplx& e = w.w[first + static_cast<std::size_t>(b) * stride];
      wr_block[b] = e.re;
      wi_block[b] = e.im;
    }
    const double* wr = wr_block;
    const double* wi = wi_block;
    for (std::int32_t i0 = k0; i0 <= n; i0 += istep) {
      state::cplx* __restrict top = a + (i0 - 1);
      state::cplx* __restrict bottom = top + kmax;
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

// The vector kernels below hold complex numbers as (re, im) pairs of lanes and compute the two
// halves of a butterfly side by side with the same operations in the same order as the scalar
// loop above:
//   (tr, ti) = (br * wr, br * wi) + (bi * -wi, bi * wr),
// that is tr = br * wr - bi * wi (adding the product with -wi is subtracting the product with
// wi, bit for bit) and ti = br * wi + bi * wr; then top - t and top + t. No multiply-add is
// formed (the whole program is built with -ffp-contract=off, and the target attributes do not
// change that). Only where two different NaNs meet in a sum (which needs a NaN in the input: the
// processor's own are all alike) may the NaN that comes out differ between kernels: the compiler
// chooses the order of the operands of an addition, and with it which NaN the processor passes on.
//
// Each computes the butterflies of positions 0 .. count - 1 of `groups` groups of stage kmax:
// group g's top half starts at a + g * 4 * kmax (doubles), its bottom half 2 * kmax doubles
// further on; w1 holds (wr, wi) of each position, w2 (-wi, wr).
using group_kernel = void (*)(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                              const double* w1, const double* w2);

// Two stages at once, which halves the passes over the data: stage kmax and stage 2 * kmax on the
// four quarters q0..q3 of each group of 4 * kmax elements, the butterflies of position k being
//   stage kmax:      (q0, q1) and (q2, q3) with its twiddle k,
//   stage 2 * kmax:  (q0, q2) with its twiddle k, (q1, q3) with its twiddle kmax + k,
// the second pair of each on the results of the first, as when the stages run one after the
// other: the same butterflies on the same values.
// Positions 0 .. count - 1 of `groups` such groups; group g starts at a + g * 8 * kmax (doubles).
// The twiddles (w1 and w2 of each position, as above): a1 and a2 of stage kmax, b1 and b2 of stage
// 2 * kmax at the same positions, c1 and c2 of stage 2 * kmax at positions kmax + k.
struct pair_twiddles {
  const double* a1;
  const double* a2;
  const double* b1;
  const double* b2;
  const double* c1;
  const double* c2;
};
using pair_kernel = void (*)(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                             const pair_twiddles& w);

// The kernels are written once (group_pass and pair_pass below) over one struct per register
// width: `complex` numbers per register, a load, a store and the butterflies of the numbers in
// one register pair. Vectors go by reference only, so a kernel's pieces keep one calling
// convention whether or not the compiler inlines them.
#if defined(SMFREQ_FFT_WIDE)
struct Sse2 {
  using V = __m128d;
  static constexpr std::int32_t complex = 1;
  static void load(V& x, const double* p) { x = _mm_loadu_pd(p); }
  static void store(double* p, const V& x) { _mm_storeu_pd(p, x); }
  // The twiddles' w1 = (wr, wi) and w2 = (-wi, wr) at w1 and w2.
  static void butterfly(V& top, V& bottom, const double* w1, const double* w2) {
    const V t = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(bottom, bottom), _mm_loadu_pd(w1)),
                           _mm_mul_pd(_mm_unpackhi_pd(bottom, bottom), _mm_loadu_pd(w2)));
    bottom = _mm_sub_pd(top, t);
    top = _mm_add_pd(top, t);
  }
};
struct Avx2 {
  using V = __m256d;
  static constexpr std::int32_t complex = 2;
  __attribute__((target("avx2"))) static void load(V& x, const double* p) {
    x = _mm256_loadu_pd(p);
  }
  __attribute__((target("avx2"))) static void store(double* p, const V& x) {
    _mm256_storeu_pd(p, x);
  }
  __attribute__((target("avx2"))) static void butterfly(V& top, V& bottom, const double* w1,
                                                        const double* w2) {
    const V t = _mm256_add_pd(_mm256_mul_pd(_mm256_movedup_pd(bottom), _mm256_loadu_pd(w1)),
                              _mm256_mul_pd(_mm256_permute_pd(bottom, 0xF), _mm256_loadu_pd(w2)));
    bottom = _mm256_sub_pd(top, t);
    top = _mm256_add_pd(top, t);
  }
};

// A group_kernel with S::complex butterflies per instruction; count a multiple of S::complex.
template <class S>
inline void group_pass(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                       const double* w1, const double* w2) {
  const std::size_t half = 2 * static_cast<std::size_t>(kmax);
  for (std::int32_t g = 0; g < groups; ++g) {
    double* top = a + static_cast<std::size_t>(g) * 2 * half;
    double* bottom = top + half;
    for (std::int32_t b = 0; b < 2 * count; b += 2 * S::complex) {
      typename S::V x, y;
      S::load(x, top + b);
      S::load(y, bottom + b);
      S::butterfly(x, y, w1 + b, w2 + b);
      S::store(bottom + b, y);
      S::store(top + b, x);
    }
  }
}

// A pair_kernel with S::complex butterflies per instruction; count a multiple of S::complex.
template <class S>
inline void pair_pass(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                      const pair_twiddles& w) {
  const std::size_t quarter = 2 * static_cast<std::size_t>(kmax);
  for (std::int32_t g = 0; g < groups; ++g) {
    double* q0 = a + static_cast<std::size_t>(g) * 4 * quarter;
    double* q1 = q0 + quarter;
    double* q2 = q1 + quarter;
    double* q3 = q2 + quarter;
    for (std::int32_t b = 0; b < 2 * count; b += 2 * S::complex) {
      typename S::V x0, x1, x2, x3;
      S::load(x0, q0 + b);
      S::load(x1, q1 + b);
      S::load(x2, q2 + b);
      S::load(x3, q3 + b);
      S::butterfly(x0, x1, w.a1 + b, w.a2 + b);
      S::butterfly(x2, x3, w.a1 + b, w.a2 + b);
      S::butterfly(x0, x2, w.b1 + b, w.b2 + b);
      S::butterfly(x1, x3, w.c1 + b, w.c2 + b);
      S::store(q0 + b, x0);
      S::store(q1 + b, x1);
      S::store(q2 + b, x2);
      S::store(q3 + b, x3);
    }
  }
}

// The kernels, each built for its processor with its pieces inlined.
void groups_sse2(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                 const double* w1, const double* w2) {
  group_pass<Sse2>(a, groups, kmax, count, w1, w2);
}
void pairs_sse2(double* a, std::int32_t groups, std::int32_t kmax, std::int32_t count,
                const pair_twiddles& w) {
  pair_pass<Sse2>(a, groups, kmax, count, w);
}
__attribute__((target("avx2"), flatten)) void groups_avx2(double* a, std::int32_t groups,
                                                          std::int32_t kmax, std::int32_t count,
                                                          const double* w1, const double* w2) {
  group_pass<Avx2>(a, groups, kmax, count, w1, w2);
}
__attribute__((target("avx2"), flatten)) void pairs_avx2(double* a, std::int32_t groups,
                                                         std::int32_t kmax, std::int32_t count,
                                                         const pair_twiddles& w) {
  pair_pass<Avx2>(a, groups, kmax, count, w);
}
// The twiddles of positions k0 .. k0 + count - 1 of the stage whose twiddle k is table entry
// k * stride: w1 = (wr, wi) at w, as the pair stands in the table, and w2 = (-wi, wr) at
// w + 2 * block, the pair with its halves swapped and the sign bit of the first flipped (which is
// what negating it does).
void gather_twiddles(const twiddle_table& t, std::size_t k0, std::size_t stride, std::int32_t count,
                     double* w) {
  const __m128d sign = _mm_set_pd(0.0, -0.0);
  for (std::int32_t b = 0; b < count; ++b) {
    const __m128d e = _mm_loadu_pd(&t.w[(k0 + static_cast<std::size_t>(b)) * stride].re);
    _mm_store_pd(w + 2 * b, e);
    _mm_store_pd(w + 2 * block + 2 * b, _mm_xor_pd(_mm_shuffle_pd(e, e, 1), sign));
  }
}

// The kernel for stage kmax: AVX2 where the stage's groups fill its registers (kmax >= 2), SSE2
// for the first stage.
group_kernel kernel_for(std::int32_t kmax) {
  return kmax >= 2 ? groups_avx2 : groups_sse2;
}

// The same for two stages at once from stage kmax on.
pair_kernel pair_kernel_for(std::int32_t kmax) {
  return kmax >= 2 ? pairs_avx2 : pairs_sse2;
}

// The stages with the vector kernels: the first ones chunk by chunk, the others over the whole
// array with their twiddles gathered a block of positions at a time, for every group.
void vector_stages(std::int32_t n, state::cplx* a, const twiddle_table& w) {
  const std::int32_t c = std::min(n, chunk);
  const auto packed = [&w](std::int32_t kmax) {
    return w.packed.data() + 4 * static_cast<std::size_t>(kmax - 1);
  };
  for (std::int32_t base = 0; base < n; base += c) {
    double* const first = &a[base].re;
    for (std::int32_t kmax = 1; kmax < c;) {
      if (2 * kmax < c) {
        const double* wa = packed(kmax);
        const double* wb = packed(2 * kmax);
        const std::size_t k2 = 2 * static_cast<std::size_t>(kmax);  // doubles per kmax positions
        // Stage 2 * kmax has its w1 at wb and its w2 2 * k2 doubles further on.
        const pair_twiddles tw{wa, wa + k2, wb, wb + 2 * k2, wb + k2, wb + 3 * k2};
        pair_kernel_for(kmax)(first, c / (4 * kmax), kmax, kmax, tw);
        kmax *= 4;
        continue;
      }
      const double* w1 = packed(kmax);
      kernel_for(kmax)(first, c / (2 * kmax), kmax, kmax, w1, w1 + 2 * kmax);
      kmax *= 2;
    }
  }
  // Twiddles of one block of positions: w1 at [0, 2 * block), w2 at [2 * block, 4 * block); three
  // blocks for two stages at once.
  alignas(64) double wa[4 * block];
  alignas(64) double wb[4 * block];
  alignas(64) double wc[4 * block];
  const pair_twiddles tw{wa, wa + 2 * block, wb, wb + 2 * block, wc, wc + 2 * block};
  for (std::int32_t kmax = c; kmax < n;) {
    const std::size_t stride = static_cast<std::size_t>(n / (2 * kmax));
    if (2 * kmax < n) {
      const pair_kernel pairs = pair_kernel_for(kmax);
      for (std::int32_t k0 = 0; k0 < kmax; k0 += block) {
        const std::int32_t count = std::min(block, kmax - k0);
        gather_twiddles(w, static_cast<std::size_t>(k0), stride, count, wa);
        gather_twiddles(w, static_cast<std::size_t>(k0), stride / 2, count, wb);
        gather_twiddles(w, static_cast<std::size_t>(kmax + k0), stride / 2, count, wc);
        pairs(&a[k0].re, n / (4 * kmax), kmax, count, tw);
      }
      kmax *= 4;
      continue;
    }
    const group_kernel run = kernel_for(kmax);
    for (std::int32_t k0 = 0; k0 < kmax; k0 += block) {
      const std::int32_t count = std::min(block, kmax - k0);
      gather_twiddles(w, static_cast<std::size_t>(k0), stride, count, wa);
      run(&a[k0].re, n / (2 * kmax), kmax, count, wa, wa + 2 * block);
    }
    kmax *= 2;
  }
}
#endif

}  // namespace

void wvfast(std::int32_t n, state::cplx* a, std::int32_t ind) {
  if (!is_power_of_two(n)) return;
  if (n < 2) return;  // one element is its own transform
  bit_reverse(n, a);
  const twiddle_table& w = twiddles(n, ind);
#if defined(SMFREQ_FFT_WIDE)
  if (cpu::at_least(cpu::Level::avx2)) {
    vector_stages(n, a, w);
    return;
  }
#endif
  for (std::int32_t kmax = 1; kmax < n; kmax *= 2) butterfly_stage_scalar(n, a, w, kmax);
}

}  // namespace smfreq::transform
