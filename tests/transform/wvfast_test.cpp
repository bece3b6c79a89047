#include "transform/wvfast.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "support/index.h"
#include "support/levels.h"

using smfreq::testing::at_each_level;
using smfreq::testing::at_level;
using smfreq::testing::ix;
using smfreq::testing::levels_here;

namespace smfreq {
namespace {

constexpr double pai = 3.141592654;
constexpr std::int32_t forward = -1;
constexpr std::int32_t inverse = 1;

std::vector<state::cplx> reals(std::initializer_list<double> values) {
  std::vector<state::cplx> a;
  for (double v : values) a.push_back(state::cplx{v, 0.0});
  return a;
}

std::vector<state::cplx> random_data(std::int32_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<state::cplx> a(static_cast<std::size_t>(n));
  for (state::cplx& c : a) c = state::cplx{u(gen), u(gen)};
  return a;
}

// Plain DFT with the true pi and the exponent index reduced modulo n, computed in long double.
std::vector<std::complex<long double>> naive_dft(const std::vector<state::cplx>& a,
                                                 std::int32_t ind) {
  const auto n = static_cast<std::int64_t>(a.size());
  std::vector<std::complex<long double>> out(a.size());
  for (std::int64_t p = 0; p < n; ++p) {
    std::complex<long double> sum = 0;
    for (std::int64_t q = 0; q < n; ++q) {
      const long double angle =
          ind * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>((p * q) % n) / n;
      sum += std::complex<long double>(a[ix(q)].re, a[ix(q)].im) * std::polar(1.0L, angle);
    }
    out[ix(p)] = sum;
  }
  return out;
}

// The transform exactly as first written: k outer, groups inner, the twiddle evaluated anew
// for every butterfly. The optimised routine must reproduce it bit for bit.
void literal_fft(std::int32_t n, state::cplx* a, std::int32_t ind) {
  std::int32_t j = 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (i < j) {
      const state::cplx temp = a[j - 1];
      a[j - 1] = a[i - 1];
      a[i - 1] = temp;
    }
    std::int32_t m = n / 2;
    while (j > m) {
      j = j - m;
      m = m / 2;
      if (m <= 1) break;
    }
    j = j + m;
  }
  for (std::int32_t kmax = 1; kmax < n; kmax = 2 * kmax) {
    const std::int32_t istep = 2 * kmax;
    for (std::int32_t k = 1; k <= kmax; ++k) {
      const double theta = static_cast<double>((k - 1) * ind) * pai / kmax;
      for (std::int32_t i = k; i <= n; i += istep) {
        const std::int32_t jj = i + kmax;
        const state::cplx w{std::cos(theta), std::sin(theta)};
        const state::cplx aj = a[jj - 1];
        const state::cplx temp{aj.re * w.re - aj.im * w.im, aj.re * w.im + aj.im * w.re};
        const state::cplx ai = a[i - 1];
        a[jj - 1] = state::cplx{ai.re - temp.re, ai.im - temp.im};
        a[i - 1] = state::cplx{ai.re + temp.re, ai.im + temp.im};
      }
    }
  }
}

bool same_bits(const state::cplx& x, const state::cplx& y) {
  return std::signbit(x.re) == std::signbit(y.re) && std::signbit(x.im) == std::signbit(y.im) &&
         x.re == y.re && x.im == y.im;
}

TEST(Wvfast, LengthOneIsUnchanged) {
  for (std::int32_t ind : {forward, inverse}) {
    std::vector<state::cplx> a{{1.25, -3.5}};
    transform::wvfast(1, a.data(), ind);
    EXPECT_TRUE(same_bits(a[0], state::cplx{1.25, -3.5}));
  }
}

TEST(Wvfast, LengthTwoIsSumAndDifference) {
  for (std::int32_t ind : {forward, inverse}) {
    std::vector<state::cplx> a{{0.1, 0.7}, {0.2, -0.3}};
    transform::wvfast(2, a.data(), ind);
    EXPECT_TRUE(same_bits(a[0], state::cplx{0.1 + 0.2, 0.7 + -0.3}));
    EXPECT_TRUE(same_bits(a[1], state::cplx{0.1 - 0.2, 0.7 - -0.3}));
  }
}

// The k = 2 twiddle of a length-4 forward transform is (cos(pai/2), -sin(pai/2)), about
// (-2.05e-10, -1) rather than (0, -1); it shows in the real parts of bins 2 and 4.
TEST(Wvfast, LengthFourCarriesThePaiOffset) {
  const double c = std::cos(pai / 2);
  ASSERT_NEAR(c, -2.05e-10, 0.01e-10);

  std::vector<state::cplx> a = reals({1, 2, 3, 4});
  transform::wvfast(4, a.data(), forward);
  EXPECT_TRUE(same_bits(a[0], state::cplx{10, 0}));
  EXPECT_TRUE(same_bits(a[1], state::cplx{-2.0 + -2.0 * c, 2}));
  EXPECT_TRUE(same_bits(a[2], state::cplx{-2, 0}));
  EXPECT_TRUE(same_bits(a[3], state::cplx{-2.0 - -2.0 * c, -2}));
  EXPECT_NEAR(a[1].re + 2.0, 4.10e-10, 0.01e-10);
  EXPECT_NEAR(a[3].re + 2.0, -4.10e-10, 0.01e-10);

  // The inverse direction gives the complex conjugates.
  std::vector<state::cplx> b = reals({1, 2, 3, 4});
  transform::wvfast(4, b.data(), inverse);
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(b[p].re, a[p].re) << p;
    EXPECT_EQ(b[p].im, -a[p].im) << p;
  }

  // Impulse at element 2: (1, -i, -1, i), the zero real parts of bins 2 and 4 coming out
  // as c and -c.
  std::vector<state::cplx> d = reals({0, 1, 0, 0});
  transform::wvfast(4, d.data(), forward);
  EXPECT_TRUE(same_bits(d[0], state::cplx{1, 0}));
  EXPECT_EQ(d[1].re, c);
  EXPECT_EQ(d[1].im, -1.0);
  EXPECT_EQ(d[2].re, -1.0);
  EXPECT_EQ(d[2].im, 0.0);
  EXPECT_EQ(d[3].re, -c);
  EXPECT_EQ(d[3].im, 1.0);
}

TEST(Wvfast, ConstantInputGivesExactZerosOutsideBinOne) {
  for (std::int32_t n : {4, 8, 64, 1024}) {
    for (std::int32_t ind : {forward, inverse}) {
      std::vector<state::cplx> a(static_cast<std::size_t>(n), state::cplx{0.3, 0.0});
      transform::wvfast(n, a.data(), ind);
      EXPECT_EQ(a[0].re, n * 0.3) << n;
      EXPECT_EQ(a[0].im, 0.0) << n;
      for (std::int32_t p = 1; p < n; ++p) {
        ASSERT_EQ(a[ix(p)].re, 0.0) << "n=" << n << " bin " << p + 1;
        ASSERT_EQ(a[ix(p)].im, 0.0) << "n=" << n << " bin " << p + 1;
      }
    }
  }
}

TEST(Wvfast, ImpulseAtElementOneGivesExactOnes) {
  for (std::int32_t n : {4, 32, 4096}) {
    for (std::int32_t ind : {forward, inverse}) {
      std::vector<state::cplx> a(static_cast<std::size_t>(n), state::cplx{0.0, 0.0});
      a[0] = state::cplx{1.0, 0.0};
      transform::wvfast(n, a.data(), ind);
      for (std::int32_t p = 0; p < n; ++p) {
        ASSERT_EQ(a[ix(p)].re, 1.0) << "n=" << n << " bin " << p + 1;
        ASSERT_EQ(a[ix(p)].im, 0.0) << "n=" << n << " bin " << p + 1;
      }
    }
  }
}

// An impulse at element q must come out as exp(ind * i * 2pi (p-1)(q-1) / 8) in bin p: a
// wrong exchange in the bit-reversal stage (pairs (2,5) and (4,7) for n = 8) moves a phase.
TEST(Wvfast, ImpulsesOfLengthEightLandInTheirBins) {
  constexpr std::int32_t n = 8;
  for (std::int32_t ind : {forward, inverse}) {
    for (std::int32_t q = 0; q < n; ++q) {
      std::vector<state::cplx> a(n, state::cplx{0.0, 0.0});
      a[ix(q)] = state::cplx{1.0, 0.0};
      transform::wvfast(n, a.data(), ind);
      for (std::int32_t p = 0; p < n; ++p) {
        const double angle = ind * 2.0 * std::numbers::pi * ((p * q) % n) / n;
        EXPECT_NEAR(a[ix(p)].re, std::cos(angle), 2e-9) << "q=" << q + 1 << " p=" << p + 1;
        EXPECT_NEAR(a[ix(p)].im, std::sin(angle), 2e-9) << "q=" << q + 1 << " p=" << p + 1;
      }
    }
  }
}

TEST(Wvfast, MatchesTheDftToTheTenthDigit) {
  for (std::int32_t n : {16, 256}) {
    for (std::int32_t ind : {forward, inverse}) {
      const std::vector<state::cplx> input = random_data(n, static_cast<std::uint64_t>(7 + n));
      std::vector<state::cplx> a = input;
      transform::wvfast(n, a.data(), ind);
      const auto expected = naive_dft(input, ind);
      double scale = 0;
      for (const state::cplx& c : input) scale += std::hypot(c.re, c.im);
      for (std::int32_t p = 0; p < n; ++p) {
        ASSERT_NEAR(a[ix(p)].re, static_cast<double>(expected[ix(p)].real()), 1e-9 * scale) << p;
        ASSERT_NEAR(a[ix(p)].im, static_cast<double>(expected[ix(p)].imag()), 1e-9 * scale) << p;
      }
    }
  }
}

// The lengths and directions alternate, so that twiddles kept from one call must not serve the
// next; ind = 3 and -5 have angles that the two directions do not share.
TEST(Wvfast, IsBitIdenticalToTheLiteralLoop) {
  for (std::int32_t n : {2, 4, 8, 64, 128, 512, 1024, 131072, 256}) {
    for (std::int32_t ind : {forward, inverse, 3, forward, -5}) {
      std::vector<state::cplx> a = random_data(n, static_cast<std::uint64_t>(100 + n));
      std::vector<state::cplx> b = a;
      transform::wvfast(n, a.data(), ind);
      literal_fft(n, b.data(), ind);
      for (std::int32_t p = 0; p < n; ++p) {
        ASSERT_TRUE(same_bits(a[ix(p)], b[ix(p)]))
            << "n=" << n << " ind=" << ind << " bin " << p + 1;
      }
    }
  }
}

// The same bits; with `any_nan`, any NaN for any NaN. The processor makes every NaN of its own (inf
// * 0, inf - inf) the same, so without NaNs in the input the NaNs of the output have the same bits
// too. A NaN of the input is another one, and where two different NaNs meet in a sum, which comes
// out depends on the order in which the compiler puts the operands of that (commutative) addition,
// which differs between the scalar and the vector code. (The program reads no NaNs: its numbers
// are decimal digits, and the largest become infinities.)
bool same_bits(double x, double y, bool any_nan) {
  if (any_nan && std::isnan(x) && std::isnan(y)) return true;
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// Inputs that the butterflies must carry through alike at every level: subnormal samples and
// products that round into the subnormal range (no level may flush them to zero), an infinite
// sample (its bins come out as a mix of infinities and the NaNs of inf * 0 and inf - inf), and a
// NaN with a payload of its own.
std::vector<state::cplx> special_data(std::int32_t n, int kind, std::uint64_t seed) {
  std::vector<state::cplx> a = random_data(n, seed);
  std::mt19937_64 gen(seed + 1);
  const auto at = [&](std::uint64_t r) { return static_cast<std::size_t>(r % a.size()); };
  switch (kind) {
    case 0:  // subnormal and tiny normal values
      for (std::size_t i = 0; i < a.size(); ++i) {
        const double scale = i % 3 == 0 ? 1e-310 : 3e-308;
        a[i] = state::cplx{a[i].re * scale, a[i].im * scale};
      }
      break;
    case 1:  // one infinite part, the rest finite
      a[at(gen())].re = -std::numeric_limits<double>::infinity();
      break;
    case 2: {  // an infinite and a NaN with a payload and the sign bit set
      a[at(gen())].im = std::numeric_limits<double>::infinity();
      a[at(gen())].re = std::bit_cast<double>(std::uint64_t{0xfff8'0000'0000'1234});
      break;
    }
    default:
      break;
  }
  return a;
}

// Every level this processor runs gives the baseline's bits, for every length from 1 to 2^17,
// both directions, on plain random data and on the special values above. Above baseline AVX2 takes
// the stages from kmax = 2 on and leaves the first one to SSE2, so the short lengths test the
// hand-over.
TEST(Wvfast, EveryLevelGivesTheBaselineBits) {
  std::string tested;
  for (const cpu::Level l : levels_here()) tested += " " + std::string(cpu::name(l));
  RecordProperty("levels", tested);
  std::cout << "levels compared:" << tested << "\n";
  for (std::int32_t n = 1; n <= 131072; n *= 2) {
    for (std::int32_t ind : {forward, inverse}) {
      for (int kind = -1; kind <= 2; ++kind) {
        const auto seed = static_cast<std::uint64_t>(n) * 8 + static_cast<std::uint64_t>(kind + 1);
        const std::vector<state::cplx> input =
            kind < 0 ? random_data(n, seed) : special_data(n, kind, seed);
        std::vector<state::cplx> expected = input;
        {
          const cpu::ScopedLevel plain(cpu::Level::baseline);
          transform::wvfast(n, expected.data(), ind);
        }
        at_each_level([&](cpu::Level level) {
          std::vector<state::cplx> a = input;
          transform::wvfast(n, a.data(), ind);
          for (std::int32_t p = 0; p < n; ++p) {
            const bool any_nan = kind == 2;
            ASSERT_TRUE(same_bits(a[ix(p)].re, expected[ix(p)].re, any_nan) &&
                        same_bits(a[ix(p)].im, expected[ix(p)].im, any_nan))
                << at_level(level) << " n=" << n << " ind=" << ind << " data " << kind << " bin "
                << p + 1 << ": (" << a[ix(p)].re << ", " << a[ix(p)].im << ") against ("
                << expected[ix(p)].re << ", " << expected[ix(p)].im << ")";
          }
        });
      }
    }
  }
}

// Beyond the console program's 2^17 every level still gives the literal loop's bits: the stages
// over the whole array (an even and an odd number of them), the twiddle table's stride and the
// tiles of the bit reversal, up to the longest record a run takes.
TEST(Wvfast, LongerLengthsAreBitIdenticalToTheLiteralLoopAtEveryLevel) {
  struct Case {
    std::int32_t n, ind;
  };
  const Case cases[] = {
      {262144, forward}, {262144, inverse}, {524288, forward}, {state::longest_record, inverse}};
  for (const Case& c : cases) {
    const std::int32_t n = c.n, ind = c.ind;
    const std::vector<state::cplx> input = random_data(n, static_cast<std::uint64_t>(n + ind));
    std::vector<state::cplx> expected = input;
    literal_fft(n, expected.data(), ind);
    at_each_level([&](cpu::Level level) {
      std::vector<state::cplx> a = input;
      transform::wvfast(n, a.data(), ind);
      for (std::int32_t p = 0; p < n; ++p)
        ASSERT_TRUE(same_bits(a[ix(p)], expected[ix(p)]))
            << at_level(level) << " n=" << n << " ind=" << ind << " bin " << p + 1;
    });
  }
}

// The baseline is the literal loop too, whatever the level in force.
TEST(Wvfast, BaselineIsBitIdenticalToTheLiteralLoop) {
  const cpu::ScopedLevel plain(cpu::Level::baseline);
  for (std::int32_t n : {2, 16, 4096}) {
    for (std::int32_t ind : {forward, inverse}) {
      std::vector<state::cplx> a = random_data(n, static_cast<std::uint64_t>(300 + n));
      std::vector<state::cplx> b = a;
      transform::wvfast(n, a.data(), ind);
      literal_fft(n, b.data(), ind);
      for (std::int32_t p = 0; p < n; ++p) {
        ASSERT_TRUE(same_bits(a[ix(p)], b[ix(p)]))
            << "n=" << n << " ind=" << ind << " bin " << p + 1;
      }
    }
  }
}

// Two threads transforming at once, of different lengths and directions, each get the literal
// loop's bits.
TEST(Wvfast, TwoThreadsAtOnceAreBitIdenticalToTheLiteralLoop) {
  auto work = [](std::int32_t n, std::int32_t ind, bool* ok) {
    *ok = true;
    for (int round = 0; round < 20; ++round) {
      const std::int32_t m = round % 2 == 0 ? n : n / 4;
      std::vector<state::cplx> a = random_data(m, static_cast<std::uint64_t>(7 + round));
      std::vector<state::cplx> b = a;
      transform::wvfast(m, a.data(), round % 3 == 0 ? -ind : ind);
      literal_fft(m, b.data(), round % 3 == 0 ? -ind : ind);
      for (std::int32_t p = 0; p < m; ++p) *ok = *ok && same_bits(a[ix(p)], b[ix(p)]);
    }
  };
  bool ok1 = false;
  bool ok2 = false;
  std::thread t1(work, 4096, forward, &ok1);
  std::thread t2(work, 2048, inverse, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(Wvfast, ForwardThenInverseReturnsNTimesTheInput) {
  constexpr std::int32_t n = 1024;
  const std::vector<state::cplx> input = random_data(n, 42);
  std::vector<state::cplx> a = input;
  transform::wvfast(n, a.data(), forward);
  transform::wvfast(n, a.data(), inverse);
  for (std::int32_t i = 0; i < n; ++i) {
    ASSERT_NEAR(a[ix(i)].re / n, input[ix(i)].re, 2e-15) << i;
    ASSERT_NEAR(a[ix(i)].im / n, input[ix(i)].im, 2e-15) << i;
  }
}

TEST(Wvfast, TouchesNothingBeyondN) {
  std::vector<state::cplx> a = random_data(20, 3);
  const std::vector<state::cplx> before = a;
  transform::wvfast(16, a.data(), forward);
  for (std::size_t i = 16; i < 20; ++i) EXPECT_TRUE(same_bits(a[i], before[i])) << i;
}

TEST(Wvfast, LengthsThatAreNotPowersOfTwoLeaveTheDataAlone) {
  for (std::int32_t n : {0, -4, 3, 6, 12, 1000}) {
    std::vector<state::cplx> a = random_data(1024, 5);
    const std::vector<state::cplx> before = a;
    transform::wvfast(n, a.data(), forward);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_bits(a[i], before[i])) << n;
  }
}

}  // namespace
}  // namespace smfreq
