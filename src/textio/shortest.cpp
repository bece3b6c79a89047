// The digits come from Dragonbox ({fmt}'s, header-only); the layout is ours and follows
// std::to_chars exactly. The text is put together in registers and stored with fixed-length
// stores that may write past its end (within max_shortest): no byte is stored and then loaded
// again, and no copy has a length known only at run time.
#include "textio/shortest.h"

// The full table of powers of ten (10 KB) instead of recovering them from a compressed one: a
// third less time a value. Only this file includes {fmt}.
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace smfreq::textio {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the digits are put together as little-endian words");

constexpr std::uint64_t pow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000,
                                   100000000000000,
                                   1000000000000000,
                                   10000000000000000,
                                   100000000000000000,
                                   1000000000000000000,
                                   10000000000000000000u};

constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "80818283848586878889909192939495969798990";

int count_digits(std::uint64_t d) {
  // log10(2) ~ 1233 / 4096: an estimate from the bit length, then one comparison.
  const int guess = static_cast<int>((std::bit_width(d | 1) * 1233) >> 12);
  return guess + (d >= pow10[guess] ? 1 : 0);
}

std::uint64_t two(std::uint64_t v) {
  std::uint16_t w = 0;
  std::memcpy(&w, two_digits + v * 2, 2);
  return w;
}

// v < 10^8 as eight digits in a word, the first in its lowest byte: four pairs from short
// divisions side by side, not a chain of them.
std::uint64_t eight(std::uint64_t v) {
  const auto x = static_cast<std::uint32_t>(v);
  const std::uint32_t hi = x / 10000, lo = x % 10000;
  return two(hi / 100) | two(hi % 100) << 16 | two(lo / 100) << 32 | two(lo % 100) << 48;
}

void store(char* p, std::uint64_t w) {
  std::memcpy(p, &w, 8);
}

// The 17 digits of d * 10^(17 - n), d of n digits: the first, then two words of eight.
struct Seventeen {
  char first;
  std::uint64_t w1, w2;
};

// In line: returned from a call, the three parts would go through memory.
[[gnu::always_inline]] inline Seventeen seventeen(std::uint64_t d17) {
  const std::uint64_t rest = d17 % 10000000000000000;
  const auto first = static_cast<char>('0' + d17 / 10000000000000000);
  return {first, eight(rest / 100000000), eight(rest % 100000000)};
}

// |v|, an integer of at least 2^53 and below 10^22, written exactly: std::to_chars gives a fixed
// notation of a large integer as its exact value (12345678901234567168), not as its shortest
// digits followed by zeros (12345678901234567000).
char* put_exact_integer(char* p, double v) {
  if (v < 1e19) return std::to_chars(p, p + 20, static_cast<std::uint64_t>(v)).ptr;
  // 10^19 <= v < 10^22: v = m * 2^shift with m < 2^53 and 11 <= shift <= 21, all exact. With
  // m = mq * 10^11 + mr, v = (mq * 2^shift + mr * 2^shift / 10^11) * 10^11 + mr * 2^shift % 10^11,
  // where mr * 2^shift < 10^11 * 2^21 < 2^58.
  int k = 0;
  const double f = std::frexp(v, &k);  // v = f * 2^k, 0.5 <= f < 1
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int shift = k - 53;
  constexpr std::uint64_t e11 = 100000000000;
  const std::uint64_t carry = (m % e11) << shift;
  const std::uint64_t high = ((m / e11) << shift) + carry / e11;
  const std::uint64_t low = carry % e11;  // 11 digits: the last 11 of 17 with six zeros first
  char* end = std::to_chars(p, p + 20, high).ptr;
  const Seventeen s = seventeen(low);
  // low's 17 digits are the zeros of s.first and w1's first five bytes, then w1's last three
  // bytes and w2.
  store(end, s.w1 >> 40);
  store(end + 3, s.w2);
  return end + 11;
}

}  // namespace

char* shortest_text(char* p, double v) {
  if (!std::isfinite(v)) return std::to_chars(p, p + max_shortest, v).ptr;
  *p = '-';
  p += std::signbit(v) ? 1 : 0;
  const auto dec = fmt::detail::dragonbox::to_decimal(v);
  if (dec.significand == 0) {
    *p = '0';
    return p + 1;
  }
  // v = d * 10^e, d of n digits without trailing zeros (Dragonbox removes them), below 10^17.
  const std::uint64_t d = dec.significand;
  const int n = count_digits(d);
  const int e = dec.exponent;
  const int whole = n + e;      // digits before the point (none or fewer below 1)
  const int exp10 = whole - 1;  // the exponent of d.ddd
  // d's digits S0 ... S16 with zeros after the n-th: S0 alone, S1..S8 in w1, S9..S16 in w2.
  const Seventeen s = seventeen(d * pow10[17 - n]);
  // The layout of std::to_chars: the fixed notation unless the exponent form (a point only after
  // more than one digit, a sign and at least two exponent digits) is shorter. The stores below
  // reach at most 23 bytes past p (max_shortest with the sign).
  const int fixed = e >= 0 ? whole : whole > 0 ? n + 1 : n + 2 - whole;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + (exp10 >= 100 || exp10 <= -100 ? 3 : 2);
  if (fixed <= scientific) {
    if (e >= 0) {  // an integer: its digits, then zeros
      const double a = std::fabs(v);
      // Beyond 2^53 its exact value (see put_exact_integer); below, at most 16 digits.
      if (a >= 0x1p53) return put_exact_integer(p, a);
      p[0] = s.first;
      store(p + 1, s.w1);
      store(p + 9, s.w2);
      return p + whole;
    }
    if (whole <= 0) {  // 0.ddd, 0.0ddd ... 0.000ddd (more zeros: the exponent form is shorter)
      store(p, 0x3030303030'2e30);  // "0.000..."
      char* q = p + 2 - whole;
      q[0] = s.first;
      store(q + 1, s.w1);
      store(q + 9, s.w2);
      return p + fixed;
    }
    p[0] = s.first;
    store(p + 1, s.w1);
    store(p + 9, s.w2);
    if (whole == 1) {  // d.ddd
      p[1] = '.';
      store(p + 2, s.w1);
      store(p + 10, s.w2);
    } else if (whole <= 6) {  // dd.ddd to dddddd.ddd: the digits from S(whole) on moved one place
      const int shift = 8 * (whole - 1);
      p[whole] = '.';
      store(p + whole + 1, (s.w1 >> shift) | (s.w2 << (64 - shift)));
      store(p + whole + 9, s.w2 >> shift);
    } else {  // more digits before the point (as in 1234567.25): a byte at a time
      char t[17];
      t[0] = s.first;
      store(t + 1, s.w1);
      std::memcpy(t + 9, &s.w2, 8);
      p[whole] = '.';
      for (int i = whole; i < n; ++i) p[i + 1] = t[i];
    }
    return p + n + 1;
  }
  // d.ddde+XX
  p[0] = s.first;
  p[1] = '.';
  store(p + 2, s.w1);
  store(p + 10, s.w2);
  char* q = p + (n > 1 ? n + 1 : 1);
  q[0] = 'e';
  q[1] = exp10 < 0 ? '-' : '+';
  auto x = static_cast<std::uint64_t>(exp10 < 0 ? -exp10 : exp10);
  if (x >= 100) {
    q[2] = static_cast<char>('0' + x / 100);
    x %= 100;
    ++q;
  }
  std::memcpy(q + 2, two_digits + x * 2, 2);
  return q + 4;
}

}  // namespace smfreq::textio
