#include "textio/render.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace smfreq::textio {
namespace {

#if defined(__GNUC__)
#define SMFREQ_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define SMFREQ_ALWAYS_INLINE inline
#endif

// Powers of ten that are exact doubles (5^22 < 2^53).
constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int max_exact_pow10 = 22;

// "00" to "99", for writing digits two at a time.
constexpr char digit_pairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Writes the last `count` decimal digits of m, with leading zeros, at `out`.
void write_digits(std::uint32_t m, int count, char* out) {
  for (; count >= 2; count -= 2, m /= 100) {
    std::memcpy(out + count - 2, digit_pairs + 2 * (m % 100), 2);
  }
  if (count == 1) out[0] = static_cast<char>('0' + m % 10);
}

// Rounds y, 0 <= y < 2^31, to the nearest integer *m. The callers' y is a product rounded once,
// so it lies within 2^-22 of the exact product, which rounds to the same integer unless y is near
// a midpoint n + 0.5: there (within 1e-6) it returns false and leaves the rounding to the caller.
SMFREQ_ALWAYS_INLINE bool round_clear(double y, std::uint32_t* m) {
  // y + 2^52 is y rounded to the nearest integer r (ties to even) plus 2^52, exactly: its low
  // bits are r. The distance d = y - r is exact, and 0.5 - |d| is exactly |y - n - 0.5| for the
  // n + 0.5 nearest y, without a conversion to and from an integer.
  constexpr double two52 = 4503599627370496.0;
  const double t = y + two52;
  const double d = y - (t - two52);
  if (0.5 - std::fabs(d) <= 1e-6) return false;
  *m = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(t));
  return true;
}

// The quick way to what significant_digits computes, for a > 0 and 1 to 9 digits: scale a
// by an exact power of ten so that `digits` digits stand before the point, and round to an
// integer. The scaling is one correctly rounded operation, so the scaled y lies within
// y * 2^-53 (below 1.2e-7 here) of the exact product t. A rounded y in [10^(digits-1), 10^digits)
// means t lies there too (rounding is monotone and both ends are doubles; for y at the lower end
// a t just below it rounds up to the same digits). Where y is farther than 1e-6 from a
// midpoint n + 0.5, t rounds to the same integer as y. Returns 0 where either test fails or the
// power of ten is not exact; the caller then takes the full conversion.
// The integer of `digits` digits and the exponent are *m and *exp10; false where the quick way
// does not apply.
// Inlined into each caller, where `digits` is a constant: the bounds of the decade are then
// constants too.
SMFREQ_ALWAYS_INLINE bool round_quick(double a, int digits, std::uint32_t* m, int* exp10) {
  if (digits < 1 || digits > 9) return false;
  const double lo = exact_pow10[digits - 1];
  const double hi = exact_pow10[digits];
  // A first guess of the decimal exponent, floor(log10(2) * log2(a)) (78913 / 2^18 is log10(2) to
  // six digits), corrected below. log2(a) is taken as the binary exponent plus the first ten bits
  // of the fraction f (f <= log2(1 + f)), so the guess is one too low only for a less than 7 %
  // above a power of ten; from the binary exponent alone it was for about a third of all values.
  // Any guess gives the same result: the loop checks it.
  const auto log2_a =
      static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(a) >> 42) - (std::int64_t{1023} << 10);
  int e = static_cast<int>((log2_a * 78913) >> 28);
  for (int tries = 0; tries < 3; ++tries) {
    const int k = digits - 1 - e;
    if (k < -max_exact_pow10 || k > max_exact_pow10) return false;
    const double y = k >= 0 ? a * exact_pow10[k] : a / exact_pow10[-k];
    if (y < lo) {
      --e;
      continue;
    }
    if (y >= hi) {
      ++e;
      continue;
    }
    if (!round_clear(y, m)) return false;
    if (*m ==
        static_cast<std::uint32_t>(hi)) {  // 9.9996 to four digits is 1.000 of the next decade
      *m = static_cast<std::uint32_t>(lo);
      ++e;
    }
    *exp10 = e;
    return true;
  }
  return false;
}

int significant_digits_quick(double a, int digits, char* dig, int* exp10) {
  std::uint32_t m = 0;
  if (!round_quick(a, digits, &m, exp10)) return 0;
  write_digits(m, digits, dig);
  return digits;
}

// The eight decimal digits of m < 10^8 as byte values 0 to 9, the first in the lowest byte (the
// first in memory once stored), found for all eight at once: m is split into two halves of four
// digits, each half into two pairs, each pair into two digits, every split by a multiplication
// and shift that equals the division for the values a lane can hold (x / 100 = x * 10486 >> 20
// for x < 10^4, x / 10 = x * 103 >> 10 for x < 100).
SMFREQ_ALWAYS_INLINE std::uint64_t digit_bytes(std::uint32_t m) {
  const std::uint64_t hi = m / 10000;
  const std::uint64_t lo = m % 10000;
  std::uint64_t v = hi | (lo << 32);
  const std::uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007f0000007fULL;
  v = hundreds | ((v - hundreds * 100) << 16);
  const std::uint64_t tens = ((v * 103) >> 10) & 0x000f000f000f000fULL;
  return tens | ((v - tens * 10) << 8);
}

// The four decimal digits of m < 10^4 as byte values, the first in the lowest byte: the second
// half of digit_bytes, for the four digits of the common E fields.
SMFREQ_ALWAYS_INLINE std::uint32_t digit_bytes4(std::uint32_t m) {
  const std::uint32_t hundreds = (m * 5243) >> 19;  // m / 100 for m < 43 699
  const std::uint32_t v = hundreds | ((m - hundreds * 100) << 16);
  const std::uint32_t tens = ((v * 103) >> 10) & 0x000f000fU;
  return tens | ((v - tens * 10) << 8);
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030ULL;

void store8(char* out, std::uint64_t bytes) {
  std::memcpy(out, &bytes, 8);
}

// The quick way to std::to_chars(a, fixed, d) for a >= 0 and d from 1 to 9, by the same reasoning
// as significant_digits_quick: a * 10^d is rounded once, and below 2^31 it lies within 2^-22 of
// the exact product. Writes the text at `out` and returns its end, or nullptr where the product
// is too large or too near a midpoint (the caller then takes std::to_chars).
char* fixed_quick(double a, int d, char* out) {
  if (d < 1 || d > 9) return nullptr;  // Fw.0 has no decimal point: left to std::to_chars
  const double y = a * exact_pow10[d];
  std::uint32_t m = 0;
  if (!(y < 2147483648.0) || !round_clear(y, &m)) return nullptr;
  const auto scale = static_cast<std::uint32_t>(exact_pow10[d]);
  char* p = std::to_chars(out, out + 16, m / scale).ptr;
  *p++ = '.';
  write_digits(m % scale, d, p);
  return p + d;
}

// Digits and decimal exponent of |v| rounded to `digits` significant digits
// (ties to even on the exact binary value). Returns the digit count written to `dig`.
int significant_digits(double v, int digits, char* dig, int* exp10) {
  if (int n = significant_digits_quick(std::fabs(v), digits, dig, exp10)) return n;
  char buf[64];
  auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, digits - 1);
  const char* p = buf;
  int n = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') dig[n++] = *p;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  *exp10 = e;
  return n;
}

// Writes `text` right-justified in w columns, or w asterisks when it is longer.
void justify(const char* text, std::size_t n, int w, char* out) {
  const std::size_t width = static_cast<std::size_t>(w);
  if (n > width) {
    std::memset(out, '*', width);
    return;
  }
  std::memset(out, ' ', width - n);
  std::memcpy(out + (width - n), text, n);
}

// Copies n <= 32 bytes with moves of a fixed size, which may overlap: cheaper than a call to
// memcpy for the few bytes of a field.
SMFREQ_ALWAYS_INLINE void copy_short(char* out, const char* s, std::size_t n) {
  if (n >= 16) {
    std::memcpy(out, s, 16);
    std::memcpy(out + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, s, 8);
    std::memcpy(out + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, s, 4);
    std::memcpy(out + n - 4, s + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = s[i];
  }
}

constexpr std::size_t short_field = 32;
constexpr char blanks[short_field + 1] = "                                ";

// justify for fields of at most 32 columns: the blanks first, over the whole field, then the text
// over their end.
void justify_short(const char* text, std::size_t n, int w, char* out) {
  const std::size_t width = static_cast<std::size_t>(w);
  if (width > short_field || n > width) return justify(text, n, w, out);
  copy_short(out, blanks, width);
  copy_short(out + (width - n), text, n);
}

// The four characters of an Ew.d field's exponent: E+XX, or +XXX when it has three digits.
SMFREQ_ALWAYS_INLINE void e_exponent(int shown, char* q) {
  const int a = shown < 0 ? -shown : shown;
  if (a <= 99) {
    q[0] = 'E';
    q[1] = shown < 0 ? '-' : '+';
    q[2] = static_cast<char>('0' + a / 10);
    q[3] = static_cast<char>('0' + a % 10);
  } else {
    q[0] = shown < 0 ? '-' : '+';
    q[1] = static_cast<char>('0' + a / 100);
    q[2] = static_cast<char>('0' + a / 10 % 10);
    q[3] = static_cast<char>('0' + a % 10);
  }
}

// Infinity and not-a-number in a field.
void render_special(double v, int w, char* out) {
  const char* t = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  justify(t, std::strlen(t), w, out);
}

// The digits of render_list_double where its quick way does not apply, by the full conversion:
// v is finite and not zero, and its two leading characters are written; p is past them.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::size_t
list_double_full(double v, char* out, char* p) {
  int e = 0;
  char dig[32];
  int n = significant_digits(v, 9, dig, &e);
  while (n > 1 && dig[n - 1] == '0') --n;  // trailing zeros of the fraction are dropped
  if (e >= -4 && e <= 8) {
    if (e >= 0) {
      // The digits before the point are all nine's first e + 1 (the dropped ones are zeros),
      // then the point and what remains of the n.
      std::memcpy(p, dig, 16);
      p[e + 1] = '.';
      std::memcpy(p + e + 2, dig + e + 1, 8);
      p += e + 2 + (n > e + 1 ? n - e - 1 : 0);
    } else {
      std::memcpy(p, "0.000000", 8);  // 0. and -e - 1 zeros
      p += 1 - e;
      std::memcpy(p, dig, 16);
      p += n;
    }
  } else {
    *p++ = dig[0];
    *p++ = '.';
    std::memcpy(p, dig + 1, 16);
    p += n - 1;
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    char ed[8];
    auto r = std::to_chars(ed, ed + sizeof ed, a);
    for (std::ptrdiff_t z = r.ptr - ed; z < 3; ++z) *p++ = '0';
    std::memcpy(p, ed, static_cast<std::size_t>(r.ptr - ed));
    p += r.ptr - ed;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t render_list_double(double v, char* out) {
  char* p = out;
  *p++ = ' ';
  *p++ = (v < 0) ? '-' : ' ';
  if (v == 0) {
    out[1] = ' ';
    std::memcpy(p, "0.", 2);
    return 4;
  }
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? "NaN" : "Infinity";
    std::size_t n = std::strlen(t);
    std::memcpy(p, t, n);
    return 2 + n;
  }
  // `out` has max_rendered bytes, far more than the 30 written at most here: the digits are
  // stored eight at a time, from registers.
  std::uint32_t m = 0;
  int e = 0;
  if (std::endian::native == std::endian::little && round_quick(std::fabs(v), 9, &m, &e) &&
      e >= -4 && e <= 8) {
    const char first = static_cast<char>('0' + m / 100000000);
    const std::uint64_t rest = digit_bytes(m % 100000000);  // digits 2 to 9
    // Trailing zeros of the fraction are dropped: n digits are shown, at least the first.
    const int n = rest == 0 ? 1 : 9 - std::countl_zero(rest) / 8;
    if (e >= 0) {
      // The first e + 1 digits (the dropped ones are zeros), the point, what remains of the n.
      *p = first;
      store8(p + 1, rest | ascii_zeros);
      p[e + 1] = '.';
      store8(p + e + 2, (e < 8 ? rest >> (8 * e) : 0) | ascii_zeros);  // e = 8: none remain
      p += e + 2 + (n > e + 1 ? n - e - 1 : 0);
    } else {
      std::memcpy(p, "0.000000", 8);  // 0. and -e - 1 zeros
      p += 1 - e;
      *p = first;
      store8(p + 1, rest | ascii_zeros);
      p += n;
    }
    return static_cast<std::size_t>(p - out);
  }
  return list_double_full(v, out, p);
}

std::size_t render_integer(std::int32_t v, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + 16, v).ptr - out);
}

// render_f for fields of 8 to 16 columns and 1 to 7 decimals whose value, scaled by 10^d, rounds
// clearly to an integer below 10^8 (otherwise false, and nothing written). The field is put
// together in a 128-bit integer, byte k of it column k + 1, and stored with two fixed moves.
SMFREQ_ALWAYS_INLINE bool fixed_field_quick(double v, int w, int d, char* out) {
  if (std::endian::native != std::endian::little || w < 8 || w > 16 || d < 1 || d > 7) {
    return false;
  }
  const double y = std::fabs(v) * exact_pow10[d];
  std::uint32_t m = 0;
  if (!(y < 1e8) || !round_clear(y, &m) || m >= 100000000) return false;
  const std::uint64_t raw = digit_bytes(m);
  const int sig = raw == 0 ? 0 : 8 - std::countr_zero(raw) / 8;  // digits of m
  int nd = sig - d > 1 ? sig - d : 1;                            // digits before the point
  const bool minus = v < 0 && m != 0;                            // -0.000 is written 0.000
  int len = (minus ? 1 : 0) + nd + 1 + d;
  if (len == w + 1 && m < static_cast<std::uint32_t>(exact_pow10[d])) {
    nd = 0;  // dropping the leading zero of 0.xxx makes the text fit exactly
    --len;
  }
  if (len > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return true;
  }
  __extension__ using u128 = unsigned __int128;
  // The last nd + d digits: those before the point in the low bytes, the decimals above them.
  const std::uint64_t shown = (raw | ascii_zeros) >> (8 * (8 - nd - d));
  const std::uint64_t int_mask = nd == 0 ? 0 : (~std::uint64_t{0} >> (64 - 8 * nd));
  const int pad = w - len;
  if (w == 8) {
    // F8.d, the common field: its text has at most eight bytes, one 64-bit integer and one move.
    std::uint64_t text = (shown & int_mask) | (std::uint64_t{'.'} << (8 * nd));
    text |= (shown >> (8 * nd)) << (8 * (nd + 1));
    if (minus) text = (text << 8) | std::uint64_t{'-'};
    std::uint64_t field = text << (8 * pad);
    if (pad > 0) field |= 0x2020202020202020ULL >> (8 * (8 - pad));
    store8(out, field);
    return true;
  }
  u128 text = shown & int_mask;
  text |= u128{'.'} << (8 * nd);
  text |= u128{shown >> (8 * nd)} << (8 * (nd + 1));
  if (minus) text = (text << 8) | u128{'-'};
  u128 field = text << (8 * pad);
  const u128 blank_bytes = (u128{0x2020202020202020ULL} << 64) | 0x2020202020202020ULL;
  if (pad > 0) field |= blank_bytes >> (8 * (16 - pad));
  store8(out, static_cast<std::uint64_t>(field));
  store8(out + w - 8, static_cast<std::uint64_t>(field >> (8 * (w - 8))));
  return true;
}

namespace {

// render_f of a finite v that fixed_field_quick does not take: the digits from fixed_quick or
// std::to_chars, then justified.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void render_f_full(double v, int w, int d, char* out) {
  char buf[max_rendered];
  char* digits = buf + 1;
  char* end = fixed_quick(std::fabs(v), d, digits);
  if (end == nullptr) {
    auto r = std::to_chars(digits, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, d);
    if (r.ec != std::errc()) {  // wider than any field
      std::memset(out, '*', static_cast<std::size_t>(w));
      return;
    }
    end = r.ptr;
  }
  bool all_zero = true;
  for (const char* q = digits; q < end; ++q) {
    if (*q >= '1' && *q <= '9') {
      all_zero = false;
      break;
    }
  }
  char* text = digits;
  if (v < 0 && !all_zero) {
    --text;
    *text = '-';
  }
  std::size_t n = static_cast<std::size_t>(end - text);
  if (n == static_cast<std::size_t>(w) + 1 && digits[0] == '0' && digits[1] == '.') {
    // Dropping the leading zero of 0.xxx makes the text fit exactly.
    if (text != digits) digits[0] = '-';
    text = (text != digits) ? digits : digits + 1;
    --n;
  }
  justify_short(text, n, w, out);
}

}  // namespace

void render_f(double v, int w, int d, char* out) {
  if (!std::isfinite(v)) return render_special(v, w, out);
  if (fixed_field_quick(v, w, d, out)) return;
  render_f_full(v, w, d, out);
}

namespace {

// render_e of a finite v that the quick ways of render_e do not take: by the full conversion.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void render_e_full(double v, int w, int d, char* out) {
  char text[64];
  char* p = text;
  if (v == 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < d; ++i) *p++ = '0';
    std::memcpy(p, "E+00", 4);
    p += 4;
    return justify(text, static_cast<std::size_t>(p - text), w, out);
  }
  char dig[48];
  int e = 0;
  int n = significant_digits(v, d, dig, &e);
  int shown = e + 1;  // the point stands before the first digit
  if (v < 0) *p++ = '-';
  *p++ = '0';
  *p++ = '.';
  if (n <= 16) {
    std::memcpy(p, dig, 16);  // dig and text have room past the n digits
    p += n;
  } else {
    for (int i = 0; i < n; ++i) *p++ = dig[i];
  }
  e_exponent(shown, p);
  p += 4;
  justify_short(text, static_cast<std::size_t>(p - text), w, out);
}

}  // namespace

void render_e(double v, int w, int d, char* out) {
  if (!std::isfinite(v)) return render_special(v, w, out);
  // The quick ways below write in place, with no buffer of their own (the rest is left to
  // render_e_full, so that these need no stack frame).
  const std::size_t width = static_cast<std::size_t>(w);
  if (std::endian::native == std::endian::little && d >= 4 && d <= 8 && width <= short_field) {
    if (v == 0) {
      if (static_cast<std::size_t>(d) + 6 <= width) {
        // Zero, common in a spectrum outside the pass band: 0., d zeros (stored eight at a time,
        // the bytes past them overwritten by the exponent) and E+00.
        copy_short(out, blanks, width);
        char* q = out + (width - static_cast<std::size_t>(d) - 6);
        q[0] = '0';
        q[1] = '.';
        store8(q + 2, ascii_zeros);
        std::memcpy(q + 2 + d, "E+00", 4);
        return;
      }
    } else if (const std::size_t len = (v < 0 ? 1 : 0) + 2 + static_cast<std::size_t>(d) + 4;
               len <= width) {
      // Four digits (E12.4 and the like) take a shorter way to their digits.
      const bool four = d == 4;
      std::uint32_t m = 0;
      int e = 0;
      if (four ? round_quick(std::fabs(v), 4, &m, &e) : round_quick(std::fabs(v), d, &m, &e)) {
        // The blanks, then [-]0. and the d digits (stored eight at a time, the bytes past them
        // overwritten by the exponent), then the exponent.
        copy_short(out, blanks, width);
        char* q = out + (width - len);
        if (v < 0) *q++ = '-';
        q[0] = '0';
        q[1] = '.';
        q += 2;
        store8(q, (four ? digit_bytes4(m) : digit_bytes(m) >> (8 * (8 - d))) | ascii_zeros);
        q += d;
        e_exponent(e + 1, q);
        return;
      }
    }
  }
  render_e_full(v, w, d, out);
}

}  // namespace smfreq::textio
