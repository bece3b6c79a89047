// The characters of 64 bytes of text sorted into the classes that list-directed input cares
// for, one bit per byte (bit i for byte i).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace smfreq::textio {

struct ByteMasks {
  std::uint64_t blank = 0;  // blank or tab
  std::uint64_t line = 0;   // line feed
  std::uint64_t comma = 0;
  std::uint64_t digit = 0;
  std::uint64_t point = 0;
  std::uint64_t sign = 0;  // + or -
  std::uint64_t expo = 0;  // an exponent letter: e, E, d or D
};

// Classifies the 64 bytes at p (all of them must be readable).
inline ByteMasks classify64(const char* p) {
  ByteMasks m;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line = _mm_set1_epi8('\n');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i point = _mm_set1_epi8('.');
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i below_zero = _mm_set1_epi8('0' - 1);
  const __m128i above_nine = _mm_set1_epi8('9' + 1);
  const __m128i lower = _mm_set1_epi8(0x20);  // or-ed in, makes E and D lower case
  const __m128i e = _mm_set1_epi8('e');
  const __m128i d = _mm_set1_epi8('d');
  auto bits = [](__m128i v, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v))) << shift;
  };
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m.blank |= bits(_mm_or_si128(_mm_cmpeq_epi8(x, blank), _mm_cmpeq_epi8(x, tab)), i);
    m.line |= bits(_mm_cmpeq_epi8(x, line), i);
    m.comma |= bits(_mm_cmpeq_epi8(x, comma), i);
    // Signed comparisons: bytes from 0x80 up count as negative and are no digits.
    m.digit |= bits(_mm_and_si128(_mm_cmpgt_epi8(x, below_zero), _mm_cmplt_epi8(x, above_nine)), i);
    m.point |= bits(_mm_cmpeq_epi8(x, point), i);
    m.sign |= bits(_mm_or_si128(_mm_cmpeq_epi8(x, plus), _mm_cmpeq_epi8(x, minus)), i);
    const __m128i l = _mm_or_si128(x, lower);
    m.expo |= bits(_mm_or_si128(_mm_cmpeq_epi8(l, e), _mm_cmpeq_epi8(l, d)), i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case ' ':
      case '\t':
        m.blank |= bit;
        break;
      case '\n':
        m.line |= bit;
        break;
      case ',':
        m.comma |= bit;
        break;
      case '.':
        m.point |= bit;
        break;
      case '+':
      case '-':
        m.sign |= bit;
        break;
      case 'e':
      case 'E':
      case 'd':
      case 'D':
        m.expo |= bit;
        break;
      default:
        if (p[i] >= '0' && p[i] <= '9') m.digit |= bit;
        break;
    }
  }
#endif
  return m;
}

}  // namespace smfreq::textio
