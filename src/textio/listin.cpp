#include "textio/listin.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cpu/cpu.h"
#include "textio/bytemask.h"
#include "textio/ioerror.h"
#include "textio/number.h"
#include "textio/unit.h"

namespace smfreq::textio {
namespace {

constexpr const char* incomprehensible = "incomprehensible list input";

inline bool is_blank(int c) {
  return c == ' ' || c == '\t';
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline void bump(Unit& u) {
  ++u.ipos;
}

// Skips blanks, tabs and line ends; returns the character found (or eof_char).
inline int skip_to_value(Unit& u) {
  for (;;) {
    while (u.ipos < u.iend) {
      char c = u.ibuf[u.ipos];
      if (c != ' ' && c != '\t' && c != '\n') return static_cast<unsigned char>(c);
      ++u.ipos;
    }
    if (!refill(u)) return eof_char;
  }
}

// After a value: blanks and tabs, then one comma, are used up. A line end stays.
inline void after_value(Unit& u) {
  int c = peek(u);
  while (is_blank(c)) {
    bump(u);
    c = peek(u);
  }
  if (c == ',') {
    bump(u);
  } else if (c == eof_char) {
    u.eof = true;
  }
}

// What scanning one value gave.
struct Value {
  enum class Kind : unsigned char { value, null } kind = Kind::value;
  std::uint64_t copies = 1;  // a repeat count r*c or r*
  DecimalNumber num;         // numbers
};

// Scans the form of a number: sign, digits with at most one point, exponent.
// `allow_count` admits a repeat count r* in front.
Value scan_number(Unit& u, bool integer, bool allow_count) {
  Value v;
  DecimalNumber& d = v.num;
  int c = peek(u);
  bool sign = false;
  if (c == '+' || c == '-') {
    sign = true;
    d.neg = (c == '-');
    bump(u);
    c = peek(u);
  }
  bool point = false;
  bool any_digit = false;
  std::uint64_t all_digits = 0;  // every mantissa digit, for the repeat count
  for (;; c = peek(u)) {
    if (is_digit(c)) {
      any_digit = true;
      if (all_digits < std::numeric_limits<std::uint64_t>::max()) ++all_digits;
      d.add_digit(static_cast<char>(c), point);
    } else if (c == '.') {
      if (integer) fail("invalid integer", "read unexpected character");
      if (point) break;
      point = true;
    } else {
      break;
    }
    bump(u);
  }
  if (c == '*' && allow_count && any_digit && !point) {
    // A repeat count r*c or r*.
    if (d.neg || all_digits > 40 || d.is_zero()) fail("bad repetition count", incomprehensible);
    v.copies = d.count_value();
    bump(u);
    c = peek(u);
    if (is_blank(c) || c == ',' || c == '/' || c == '\n' || c == eof_char) {
      v.kind = Value::Kind::null;
      if (c == eof_char) u.eof = true;
      return v;
    }
    std::uint64_t copies = v.copies;
    v = scan_number(u, integer, false);
    v.copies = copies;
    return v;
  }
  if (!any_digit) {
    bool lone = (sign && !point) || (!integer && point && !sign);
    if (lone && (c == ',' || c == '/')) {
      v.kind = Value::Kind::null;
      return v;
    }
    fail("invalid number", incomprehensible);
  }
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
    if (integer) fail("invalid integer", "read unexpected character");
    bump(u);
    c = peek(u);
    if (c == '+' || c == '-') {
      d.exp_neg = (c == '-');
      bump(u);
      c = peek(u);
    }
    if (!is_digit(c)) fail("exponent field", incomprehensible);
  } else if (c == '+' || c == '-') {
    d.exp_neg = (c == '-');
    bump(u);
    c = peek(u);
    if (!is_digit(c)) fail("exponent field", incomprehensible);
  }
  while (is_digit(c)) {
    d.add_exponent_digit(static_cast<char>(c));
    bump(u);
    c = peek(u);
  }
  if (d.exponent_too_large()) fail("exponent field", incomprehensible);
  if (c == eof_char) u.eof = true;
  return v;
}

// Powers of ten that are exact doubles (5^22 < 2^53).
constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::int64_t max_exact_pow10 = 22;
// Integer mantissas up to this value are exact doubles.
constexpr std::uint64_t max_exact_mantissa = std::uint64_t{1} << 53;
// Significant digits that an integer mantissa always holds (10^19 < 2^64).
constexpr int max_mantissa_digits = 19;

#if defined(__x86_64__) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
// The x87 extended format: 64-bit significands, so every mantissa of up to 19 digits and the
// powers of ten up to 10^27 (5^27 < 2^64) are exact in it.
#define SMFREQ_WIDE_QUOTIENT 1
constexpr long double wide_pow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                      1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                      1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                      1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr std::int64_t max_wide_pow10 = 27;
#endif

// The nearest double to (neg ? -1 : 1) * w * 10^pw, where that takes exact operands and one
// correctly rounded operation; false otherwise (the caller converts the text in full).
//
// Mantissas up to 2^53 with powers of ten up to 10^22: both operands are exact doubles, so the
// one rounding of the product or quotient gives the nearest double, the same bits as a full
// conversion. Longer mantissas (16 to 19 digits, as the shortest round-trip text of a double
// has) with powers up to 10^27, where long double has the x87 format: the product or quotient
// of exact 64-bit operands is rounded once to 64 bits, then to 53. That second rounding gives the
// nearest double unless the first result lies exactly halfway between two doubles (its low 11
// bits are 10000000000): every halfway point has 54 bits, so a true value on either side of one
// rounds to 64 bits on the same side of it or onto it. Those few go to the full conversion.
inline bool scaled_value(std::uint64_t w, std::int64_t pw, bool neg, double* out) {
  // The sign by a product with +-1 (exact) rather than a branch: signs come in no pattern.
  static constexpr double sign[] = {1.0, -1.0};
  if (w <= max_exact_mantissa && pw >= -max_exact_pow10 && pw <= max_exact_pow10) {
    const double v = static_cast<double>(w);
    const double r = pw < 0 ? v / exact_pow10[static_cast<std::size_t>(-pw)]
                            : v * exact_pow10[static_cast<std::size_t>(pw)];
    *out = r * sign[neg];
    return true;
  }
#ifdef SMFREQ_WIDE_QUOTIENT
  if (pw >= -max_wide_pow10 && pw <= max_wide_pow10) {
    const long double v = static_cast<long double>(w);
    const long double r = pw < 0 ? v / wide_pow10[static_cast<std::size_t>(-pw)]
                                 : v * wide_pow10[static_cast<std::size_t>(pw)];
    std::uint64_t significand;  // the low 8 bytes of the x87 format
    std::memcpy(&significand, &r, sizeof significand);
    if ((significand & 0x7FF) == 0x400) return false;
    *out = static_cast<double>(r) * sign[neg];
    return true;
  }
#endif
  return false;
}

// The end of the run of decimal digits that starts at p, looked at eight bytes at a time; at
// most `end`. Reads up to seven bytes past `end`, which the input buffer holds (input_slack).
inline const char* digit_run(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  for (;;) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    // a byte of x is a digit when a = x ^ '0' lies from 0 to 9: its high half is zero and its
    // low half plus 6 stays below 16 (no carry reaches the next byte).
    const std::uint64_t a = x ^ (ones * '0');
    const std::uint64_t other = (((a & ones * 0x0F) + ones * 6) | a) & (ones * 0xF0);
    if (other != 0) {
      // Bytes are in memory order in the low-to-high bytes of x on this little-endian host.
      p += std::countr_zero(other) >> 3;
      return p < end ? p : end;
    }
    p += sizeof x;
    if (p >= end) return end;
  }
}

// The value of the eight decimal digits in x, the first in its low byte: pairs, then fours, then
// all eight are put together by multiplications. Bytes of value 0 count as leading zeros.
inline std::uint64_t eight_digits(std::uint64_t x) {
  x = ((x & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// 10^0 to 10^19 (below 2^64).
constexpr std::uint64_t pow10_int[] = {1u,
                                       10u,
                                       100u,
                                       1000u,
                                       10000u,
                                       100000u,
                                       1000000u,
                                       10000000u,
                                       100000000u,
                                       1000000000u,
                                       10000000000u,
                                       100000000000u,
                                       1000000000000u,
                                       10000000000000u,
                                       100000000000000u,
                                       1000000000000000u,
                                       10000000000000000u,
                                       100000000000000000u,
                                       1000000000000000000u,
                                       10000000000000000000u};

// The value of the n decimal digits at s (n at most 19). Reads whole 8-byte words, up to seven
// bytes past the digits, which the input buffer holds (input_slack).
inline std::uint64_t digits_value(const char* s, std::ptrdiff_t n) {
  std::uint64_t v = 0;
  for (; n >= 8; n -= 8, s += 8) {
    std::uint64_t x;
    std::memcpy(&x, s, sizeof x);
    v = v * 100000000u + eight_digits(x);
  }
  if (n > 0) {
    std::uint64_t x;
    std::memcpy(&x, s, sizeof x);
    // Bytes are in memory order from the low end: the n digits move to the top, zeros come in.
    x <<= static_cast<unsigned>(8 * (8 - n));
    v = v * pow10_int[static_cast<std::size_t>(n)] + eight_digits(x);
  }
  return v;
}

// The value of a number at [p, q) in the form [-+]digits[.digits][(e|E|d|D)[-+]digits] (at least
// one mantissa digit, at most eight exponent digits), checked by the caller. False where
// scaled_value cannot take it or the mantissa has more than 19 digits, leading zeros included.
inline bool number_value(const char* p, const char* q, double* out) {
  const bool neg = (*p == '-');
  if (*p == '-' || *p == '+') ++p;
  const char* const int_end = p < q ? digit_run(p, q) : q;
  const char* frac = int_end;
  const char* frac_end = int_end;
  if (int_end < q && *int_end == '.') {
    frac = int_end + 1;
    frac_end = frac < q ? digit_run(frac, q) : q;
  }
  const std::ptrdiff_t ni = int_end - p;
  const std::ptrdiff_t nf = frac_end - frac;
  if (ni + nf > max_mantissa_digits) return false;
  std::int64_t exp = 0;
  if (frac_end < q) {  // the exponent letter
    const char* c = frac_end + 1;
    const bool exp_neg = (*c == '-');
    if (*c == '-' || *c == '+') ++c;
    for (; c < q; ++c) exp = exp * 10 + (*c - '0');
    if (exp_neg) exp = -exp;
  }
  // ni + nf <= 19 digits: below 10^19, no overflow.
  const std::uint64_t w = nf == 0 ? digits_value(p, ni)
                                  : digits_value(p, ni) * pow10_int[static_cast<std::size_t>(nf)] +
                                        digits_value(frac, nf);
  return scaled_value(w, exp - nf, neg, out);
}

// A plain number lying wholly in [p, end): [-+]digits[.digits][(e|E|d|D)[-+]digits], followed
// inside the buffer by a character that cannot continue it. Returns its end, or nullptr for every
// other form (the general scanner takes those and raises the errors). Nothing is consumed.
//
// With `Convert` the value goes to *out: number_value where it can, std::from_chars for the
// rest, and the general scanner for more than 40 digits (it keeps only 40 of them) and for what
// std::from_chars does not take (the D form, out of range). Without `Convert` the number is only
// checked (an item that keeps no value): the same forms pass, with mantissas of any length.
template <bool Convert>
const char* plain_number(const char* p, const char* end, double* out) {
  const char* q = p;
  if (*q == '-' || *q == '+') ++q;
  const char* const m = q;
  q = q < end ? digit_run(q, end) : end;
  bool point = false;
  if (q < end && *q == '.') {
    point = true;
    q = q + 1 < end ? digit_run(q + 1, end) : end;
  }
  const std::ptrdiff_t mant = q - m;  // digits plus at most one point
  if (mant == 0 || (mant == 1 && point)) return nullptr;
  if (Convert && mant > 40) return nullptr;
  bool d_form = false;
  if (q < end && (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D')) {
    d_form = (*q == 'd' || *q == 'D');
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* ed = q;
    while (q < end && is_digit(*q)) ++q;
    if (q == ed || q - ed > 8) return nullptr;  // more than 8 digits: the general scanner checks
  }
  if (q == end) return nullptr;  // the value may go on in the next read
  const char c = *q;
  if (c == '*' || c == '+' || c == '-' || c == 'd' || c == 'D' || c == 'e' || c == 'E' ||
      c == '.' || is_digit(c))
    return nullptr;
  if constexpr (Convert) {
    if (!number_value(p, q, out)) {
      if (d_form) return nullptr;
      const char* first = (*p == '+') ? p + 1 : p;
      auto [ptr, ec] = std::from_chars(first, q, *out);
      if (ptr != q || ec != std::errc()) return nullptr;
    }
  } else {
    (void)d_form, (void)out;
  }
  return q;
}

// The quick path of one double item: blanks, tabs and line ends, a plain number and the blanks
// and comma after it, all inside the buffer, as skip_to_value, scan_number and after_value would
// take them. `out` is null for an item that keeps no value. Returns false where the general path
// must take the value; only blanks, tabs and line ends are then used up.
bool quick_double(Unit& u, double* out) {
  const char* p = u.ibuf + u.ipos;
  const char* const end = u.ibuf + u.iend;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
  u.ipos = static_cast<std::size_t>(p - u.ibuf);
  if (p == end) return false;
  double v = 0.0;
  const char* q = out != nullptr ? plain_number<true>(p, end, &v) : plain_number<false>(p, end, &v);
  if (q == nullptr) return false;
  while (q < end && (*q == ' ' || *q == '\t')) ++q;
  if (q == end) return false;  // a comma may follow in the next read
  if (*q == ',') ++q;
  if (out != nullptr) *out = v;
  u.ipos = static_cast<std::size_t>(q - u.ibuf);
  return true;
}

// Position of the lowest set bit of x, 64 when there is none.
inline int lowest(std::uint64_t x) {
  return x == 0 ? 64 : std::countr_zero(x);
}
// The bits of x below position n (0 <= n <= 64).
inline std::uint64_t below(std::uint64_t x, int n) {
  return n >= 64 ? x : x & ((std::uint64_t{1} << n) - 1);
}
// The value of the number at w[i, j) that quick_row has checked on its masks, as number_value
// gives it; its sign, point and exponent letter are found on the masks instead of in the text.
inline bool window_value(const char* w, int i, int j, const ByteMasks& m, double* out) {
  const bool neg = (w[i] == '-');
  const int s = i + static_cast<int>((m.sign >> i) & 1);
  const std::uint64_t span = below(~std::uint64_t{0}, j) & ~below(~std::uint64_t{0}, s);
  const std::uint64_t e_bit = m.expo & span;
  const int e = e_bit == 0 ? j : std::countr_zero(e_bit);  // the end of the mantissa
  const std::uint64_t p_bit = m.point & span;  // the masks admit a point only before the letter
  const int pt = p_bit == 0 ? e : std::countr_zero(p_bit);
  const int f = p_bit == 0 ? e : pt + 1;  // the digits after the point: [f, e)
  const int ni = pt - s;
  const int nf = e - f;
  if (ni + nf > max_mantissa_digits) return false;
  std::int64_t exp = 0;
  if (e < j) {
    int c = e + 1;
    const bool exp_neg = (w[c] == '-');
    c += static_cast<int>((m.sign >> c) & 1);
    exp = static_cast<std::int64_t>(digits_value(w + c, j - c));  // at most eight digits
    if (exp_neg) exp = -exp;
  }
  const std::uint64_t int_part = digits_value(w + s, ni);
  const std::uint64_t v =
      nf == 0 ? int_part
              : int_part * pow10_int[static_cast<std::size_t>(nf)] + digits_value(w + f, nf);
  return scaled_value(v, exp - nf, neg, out);
}

// The classifiers of the windows, by level: a plain loop at baseline, AVX2 above it, and SSE2 on
// the processors whose pdep is slow (the AVX2 way deposits bits with it). `count` gives the number
// of set bits.
struct PlainWindows {
  static ByteMasks classify(const char* p) { return classify64(p); }
  static int count(std::uint64_t x) {  // without a popcount instruction, which x86-64 may lack
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
  }
  // The low bits of x put, in order, on the set bits of mask (what BMI2's pdep does).
  static std::uint64_t deposit(std::uint64_t x, std::uint64_t mask) {
    std::uint64_t r = 0;
    for (; mask != 0 && x != 0; mask &= mask - 1, x >>= 1)
      r |= (x & 1) != 0 ? mask & (~mask + 1) : 0;
    return r;
  }
};
#if defined(SMFREQ_WIDE_WINDOWS)
struct Sse2Windows : PlainWindows {
  static ByteMasks classify(const char* p) { return classify64_sse2(p); }
};
// Inlined into quick_row_avx2 only, which is built for AVX2, POPCNT and BMI2.
struct Avx2Windows {
  static ByteMasks classify(const char* p) { return classify64_avx2(p); }
  static int count(std::uint64_t x) { return std::popcount(x); }
  __attribute__((target("bmi2"))) static std::uint64_t deposit(std::uint64_t x,
                                                               std::uint64_t mask) {
    return _pdep_u64(x, mask);
  }
};
#endif

// The items of a data row for the quick path: where their values go, and which of them keep one.
struct DoubleRow {
  double* v;
  std::uint64_t keep;  // bit k: item k keeps its value; the others are only checked
};

// x shifted up by s bits (1 <= s <= 63), the top s bits of the window before (prev) coming in at
// the bottom: a shift of the masks of the whole text, one window at a time.
inline std::uint64_t shifted_in(std::uint64_t x, std::uint64_t prev, int s) {
  return (x << s) | (prev >> (64 - s));
}
// a + b + *carry, one window of an addition across the whole text; *carry becomes its carry out.
inline std::uint64_t add_carry(std::uint64_t a, std::uint64_t b, unsigned char* carry) {
#if defined(SMFREQ_WIDE_WINDOWS)  // x86-64 with <immintrin.h>
  unsigned long long sum = 0;
  *carry = _addcarry_u64(*carry, a, b, &sum);
  return sum;
#else
  std::uint64_t sum = 0;
  const bool c1 = __builtin_add_overflow(a, b, &sum);
  const bool c2 = __builtin_add_overflow(sum, static_cast<std::uint64_t>(*carry), &sum);
  *carry = static_cast<unsigned char>(c1 || c2);
  return sum;
#endif
}
// A character that a number of the quick forms may hold.
inline bool in_number(char c) {
  return is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E' || c == 'd' ||
         c == 'D';
}

// The quick path of the items of a data row, from item k on. It takes what skip_to_value,
// scan_number and after_value would take of the plain forms: blanks, tabs and line ends; a comma
// where a value should begin (a null value); a number [-+]digits[.digits][(e|E|d|D)[-+]digits]
// ended by a blank, tab, line end or comma; and the blanks and one comma after it.
//
// The buffered text is taken in consecutive windows of 64 bytes whose characters are sorted into
// classes at once (bytemask.h). The masks are judged as masks of the whole text: every shift and
// every carrying addition takes its incoming bits from the window before, so a number may lie
// across two windows. A number (a run of digits, points, signs and exponent letters) is in that
// form when a sign stands only in front or right after the exponent letter, it holds at most one
// point and one exponent letter, no point after the letter, the letter follows a digit or a point
// after a digit (so the mantissa holds a digit), the exponent has at most eight digits, the
// number ends in a digit or, without an exponent, in a point after a digit, and a blank, tab,
// line end or comma follows it: exactly the forms the general scanner takes without an error and
// without the size check of the exponent. (The exponent form with a sign and no letter, 1.5-3,
// goes to the general path.) A comma is a null value unless it is the first character other than
// blanks after a number.
//
// A number counts as an item at the character after it, a null value at its comma. Items are
// taken in that order up to the first bit of a number of another form (or of the character after
// it), the first other character (a slash, a letter, a quote, an asterisk...) or the end of the
// buffered text; only those that keep a value are converted, the others are counted off a window
// at once. Everything before the first item not taken is used up. Returns its index.
template <class Windows>
std::size_t quick_row(Unit& u, std::size_t k, std::size_t count, const DoubleRow& row) {
  constexpr int window = 64;
  static_assert(input_slack >= window, "a window may reach past the buffered text");
  const char* const text = u.ibuf;
  const std::size_t iend = u.iend;
  const char* const end = text + iend;
  const std::uint64_t keep = row.keep;
  double* const out = row.v;
  const std::size_t first = u.ipos;  // what lies before it counts as a separator
  // The window before: the masks whose top bits shift into this one, and the carries out of its
  // additions. Before the first window there is no number.
  std::uint64_t prev_num = 0, prev_point = 0, prev_expo = 0, prev_digit = 0, prev_mend = 0;
  std::uint64_t prev_ed = 0, prev_ed2 = 0, prev_ed4 = 0;
  unsigned char carry_point = 0, carry_expo = 0, carry_land = 0;
  // The last item taken, as 2 x its place + 1 for a null value (at its comma) or + 0 for a number
  // (that ends before it); none_taken before the first.
  constexpr std::size_t none_taken = ~std::size_t{0};
  std::size_t last = none_taken;
  std::size_t pos = first;
  while (k < count && pos < iend) {
    const char* const w = text + pos;
    const std::size_t avail = iend - pos;
    const int limit = avail < window ? static_cast<int>(avail) : window;
    const std::uint64_t valid = below(~std::uint64_t{0}, limit);
    ByteMasks m = Windows::classify(w);
    if (limit < window) {  // only at the end of the buffered text
      m.blank &= valid;
      m.line &= valid;
      m.comma &= valid;
      m.digit &= valid;
      m.point &= valid;
      m.sign &= valid;
      m.expo &= valid;
    }
    const std::uint64_t blank = m.blank;
    const std::uint64_t comma = m.comma;
    const std::uint64_t digit = m.digit;
    const std::uint64_t point = m.point;
    const std::uint64_t sign = m.sign;
    const std::uint64_t expo = m.expo;
    const std::uint64_t num = digit | point | sign | expo;
    const std::uint64_t space = blank | m.line;
    const std::uint64_t other = valid & ~(num | space | comma);
    // Each mask shifted by one: "the character before is ...".
    const std::uint64_t num1 = shifted_in(num, prev_num, 1);
    const std::uint64_t starts = num & ~num1;
    const std::uint64_t ends = valid & ~num & num1;  // the character after a number
    // Bits after the first point of a number, to its end (the carry of the sum runs through it).
    const std::uint64_t after_point =
        (add_carry(num, shifted_in(point, prev_point, 1) & num, &carry_point) ^ num) & num;
    // A digit, or a point after a digit: what a mantissa may end in.
    const std::uint64_t mend = digit | (point & shifted_in(digit, prev_digit, 1));
    const std::uint64_t mend1 = shifted_in(mend, prev_mend, 1);
    // Bits after the first exponent letter of a number, to its end.
    const std::uint64_t expo1 = shifted_in(expo, prev_expo, 1);
    const std::uint64_t after_expo = (add_carry(num, expo1 & num, &carry_expo) ^ num) & num;
    // The ninth exponent digit in a row (the general scanner checks the exponent's size): none in
    // a window without exponent digits, as in every window of records without exponents.
    std::uint64_t ed = 0, ed2 = 0, ed4 = 0, run = 0;
    if ((digit & after_expo) != 0) {
      ed = digit & after_expo;
      ed2 = ed & shifted_in(ed, prev_ed, 1);
      ed4 = ed2 & shifted_in(ed2, prev_ed2, 2);
      if (ed4 != 0) {  // four exponent digits in a row at least
        const std::uint64_t ed8 = ed4 & shifted_in(ed4, prev_ed4, 4);
        run = ed8 & shifted_in(ed, prev_ed, 8);
      }
    }
    // Every bad bit lies in a number or on the character after it.
    const std::uint64_t bad = (ends & (other | ~mend1)) | (sign & num1 & ~expo1) |
                              (point & (after_point | after_expo)) |
                              (expo & (after_expo | ~mend1)) | run;
    // The first character other than blanks after each number: a comma there is its separator.
    const std::uint64_t landing =
        ((add_carry(blank, ends & blank, &carry_land) ^ blank) & ~blank) | (ends & ~blank);
    const std::uint64_t nulls = comma & ~landing;
    const int stop = lowest(bad | other);
    std::uint64_t items = below(ends | nulls, stop);
    const int n = Windows::count(items);
    if (n > 0) {
      std::uint64_t want = keep >> k;  // k < count <= 64
      if (static_cast<std::size_t>(n) <= count - k && below(want, n) == 0) {
        // None of these items keeps a value: the masks have checked them all.
        k += static_cast<std::size_t>(n);
        const int i = 63 - std::countl_zero(items);
        last = 2 * (pos + static_cast<std::size_t>(i)) + (nulls >> i & 1);
      } else {
        // The items this READ takes (all of them, or as many as the row still has), and those
        // of them that keep a value and hold a number: only these are visited.
        const std::size_t left = count - k;
        const std::uint64_t taken =
            static_cast<std::size_t>(n) <= left
                ? items
                : Windows::deposit(below(~std::uint64_t{0}, static_cast<int>(left)), items);
        for (std::uint64_t kept = Windows::deposit(want, taken) & ~nulls; kept != 0;
             kept &= kept - 1) {
          const int i = std::countr_zero(kept);
          const std::size_t at = pos + static_cast<std::size_t>(i);
          const std::size_t kk = k + static_cast<std::size_t>(Windows::count(below(items, i)));
          // The number ends before i; it starts in this window or, where it runs in from the
          // window before, after the last character of that window that no number holds (or,
          // longer than a window, where the text says).
          const std::uint64_t own = below(starts, i);
          std::size_t s = 0;
          if (own != 0) {
            s = pos + static_cast<std::size_t>(63 - std::countl_zero(own));
          } else if (prev_num != ~std::uint64_t{0}) {
            s = pos - static_cast<std::size_t>(std::countl_zero(~prev_num));
          } else {
            for (s = pos - window; s > first && in_number(text[s - 1]);) --s;
          }
          const std::size_t len = at - s;
          double v = 0.0;
          bool ok = false;
          if (own != 0) {
            ok = window_value(w, static_cast<int>(s - pos), i, m, &v);
          } else if (len < window) {
            const ByteMasks here = Windows::classify(text + s);
            ok = window_value(text + s, 0, static_cast<int>(len), here, &v);
          }
          if (!ok && plain_number<true>(text + s, end, &v) != text + at) {
            u.ipos = s;  // more than 40 digits, or a form only the general scanner converts
            return kk;
          }
          out[kk] = v;
        }
        k += static_cast<std::size_t>(Windows::count(taken));
        const int i = 63 - std::countl_zero(taken);
        last = 2 * (pos + static_cast<std::size_t>(i)) + (nulls >> i & 1);
      }
    }
    if (k == count || stop < limit || limit < window) break;
    prev_num = num;
    prev_point = point;
    prev_expo = expo;
    prev_digit = digit;
    prev_mend = mend;
    prev_ed = ed;
    prev_ed2 = ed2;
    prev_ed4 = ed4;
    pos += window;
  }
  if (last == none_taken) return k;
  const std::size_t last_at = last / 2;
  if ((last & 1) != 0) {
    u.ipos = last_at + 1;
    return k;
  }
  // What after_value takes after the last number: blanks, then one comma. Where the blanks run to
  // the end of the buffered text, a comma may follow in the next read: that number is given back.
  std::size_t q = last_at;
  while (q < iend && (text[q] == ' ' || text[q] == '\t')) ++q;
  if (q == iend) {
    std::size_t s = last_at;
    while (s > first && in_number(text[s - 1])) --s;
    u.ipos = s;
    return k - 1;
  }
  if (text[q] == ',') ++q;
  u.ipos = q;
  return k;
}
#if defined(SMFREQ_WIDE_WINDOWS)
// quick_row with the AVX2 classifier, built for AVX2, POPCNT and BMI2 with everything it calls
// inlined (so that the classifier, the bit count and the deposit are inlined too).
__attribute__((target("avx2,popcnt,bmi2"), flatten)) std::size_t quick_row_avx2(
    Unit& u, std::size_t k, std::size_t count, const DoubleRow& row) {
  return quick_row<Avx2Windows>(u, k, count, row);
}
#endif

// quick_row with the classifier of the level in force.
std::size_t quick_row_of_level(Unit& u, std::size_t k, std::size_t count, const DoubleRow& row) {
#if defined(SMFREQ_WIDE_WINDOWS)
  if (cpu::at_least(cpu::Level::avx2)) {
    return cpu::slow_pdep() ? quick_row<Sse2Windows>(u, k, count, row)
                            : quick_row_avx2(u, k, count, row);
  }
#endif
  return quick_row<PlainWindows>(u, k, count, row);
}

// Scans a text value into `dst` (cut or padded to `len`): quoted strings, undelimited
// strings and the repeat count r*. A quoted string still open at the end of the file is
// dropped, and its item keeps its value.
struct TextValue {
  bool null = false;
  bool dropped = false;
  std::uint64_t copies = 1;
};

TextValue scan_text(Unit& u, char* dst, std::size_t len, char* tmp) {
  TextValue t;
  std::size_t n = 0;
  auto keep = [&](char ch) {
    if (n < len) tmp[n] = ch;
    ++n;
  };
  int c = peek(u);
  if (is_digit(c)) {
    // A run of digits with a value above zero followed by * is a repeat count.
    DecimalNumber count;
    while (is_digit(c)) {
      count.add_digit(static_cast<char>(c), false);
      keep(static_cast<char>(c));
      bump(u);
      c = peek(u);
    }
    if (c == '*' && !count.is_zero()) {
      t.copies = count.count_value();
      n = 0;
      bump(u);
      c = peek(u);
      if (is_blank(c) || c == ',' || c == '/' || c == '\n' || c == eof_char) {
        t.null = true;
        if (c == eof_char) u.eof = true;
        return t;
      }
    }
  }
  if (n == 0 && (c == '\'' || c == '"')) {
    const int quote = c;
    bump(u);
    for (;;) {
      c = peek(u);
      if (c == eof_char) {
        u.eof = true;
        t.dropped = true;
        return t;
      }
      bump(u);
      if (c == quote) {
        if (peek(u) == quote) {
          keep(static_cast<char>(quote));
          bump(u);
          continue;
        }
        break;
      }
      if (c == '\n') continue;  // a line end inside quotes is dropped
      if (c == '\\' && peek(u) == '\n') {
        bump(u);
        keep('\n');
        continue;
      }
      keep(static_cast<char>(c));
    }
    if (peek(u) == eof_char) u.eof = true;
  } else {
    while (c != eof_char && !is_blank(c) && c != ',' && c != '/' && c != '\n') {
      keep(static_cast<char>(c));
      bump(u);
      c = peek(u);
    }
    if (c == eof_char) u.eof = true;
  }
  std::size_t used = n < len ? n : len;
  std::memcpy(dst, tmp, used);
  std::memset(dst + used, ' ', len - used);
  return t;
}

// Rule 9: the rest of the record is skipped. Returns false where the end of the file
// comes first and the READ has an end-of-file branch.
bool finish_record(Unit& u, bool eof_branch) {
  if (u.eof) return true;
  for (;;) {
    while (u.ipos < u.iend) {
      if (u.ibuf[u.ipos++] == '\n') return true;
    }
    if (!refill(u)) {
      u.eof = true;
      return !eof_branch;
    }
  }
}

void store_number(const InItem& it, const DecimalNumber& d) {
  if (it.p == nullptr) return;  // checked only
  if (it.kind == InItem::Kind::integer) {
    *static_cast<std::int32_t*>(it.p) = d.to_int32();
  } else if (it.kind == InItem::Kind::dbl) {
    *static_cast<double*>(it.p) = d.to_double();
  }
}

// The READ itself, over items handed out by `item(k)`; `row` is given for the data rows.
template <class ItemAt>
bool read_items(int n, std::size_t count, ItemAt item, bool eof_branch,
                const DoubleRow* row = nullptr) {
  Unit& u = transfer_unit(n);
  if (n == stdin_unit) flush(unit(stdout_unit));
  note_transfer(true, "list io");
  begin_read(u);
  u.rd_where = "list in";
  if (u.eof) {
    if (eof_branch) return false;
    fail("read start", "end of file");
  }
  char tmp[256];
  std::size_t k = 0;
  while (k < count) {
    if (!u.eof) {
      if (row != nullptr) {
        k = quick_row_of_level(u, k, count, *row);
        if (k == count) break;
      }
      const InItem it = item(k);
      if (it.kind == InItem::Kind::dbl && quick_double(u, static_cast<double*>(it.p))) {
        ++k;
        continue;
      }
    }
    int c = u.eof ? eof_char : skip_to_value(u);
    if (c == eof_char) {
      u.eof = true;
      if (eof_branch) return false;
      fail("list in", "end of file");
    }
    if (c == ',') {
      bump(u);
      ++k;
      continue;
    }
    if (c == '/') {
      bump(u);
      break;
    }
    const InItem it = item(k);
    if (it.kind == InItem::Kind::text) {
      if (it.len > sizeof tmp) fail("no space", "out of free space");
      char* dst = static_cast<char*>(it.p);
      TextValue t = scan_text(u, dst, it.len, tmp);
      if (t.dropped) {
        ++k;
        continue;
      }
      std::uint64_t left = t.copies;
      for (; left > 0 && k < count; --left, ++k) {
        if (t.null) continue;
        InItem o = item(k);
        if (o.p != dst) std::memcpy(o.p, dst, o.len < it.len ? o.len : it.len);
      }
      if (left == 0) after_value(u);
      continue;
    }
    Value v = scan_number(u, it.kind == InItem::Kind::integer, true);
    std::uint64_t left = v.copies;
    for (; left > 0 && k < count; --left, ++k) {
      if (v.kind == Value::Kind::value) store_number(item(k), v.num);
    }
    if (left == 0) after_value(u);
  }
  return finish_record(u, eof_branch);
}

}  // namespace

bool read_list(int n, std::initializer_list<InItem> items, bool eof_branch) {
  const InItem* const first = items.begin();
  return read_items(
      n, items.size(), [first](std::size_t k) { return first[k]; }, eof_branch);
}

bool read_list_doubles(int n, double* v, std::size_t count, bool eof_branch, std::uint64_t stored) {
  const DoubleRow row{v, stored};
  const DoubleRow* quick = count <= 64 ? &row : nullptr;  // longer rows: one value at a time
  return read_items(
      n, count,
      [v, stored](std::size_t k) {
        const bool keep = k >= 64 || ((stored >> k) & 1) != 0;
        return InItem{InItem::Kind::dbl, keep ? v + k : nullptr, 0};
      },
      eof_branch, quick);
}

}  // namespace smfreq::textio
