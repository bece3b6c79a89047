// The characters of 64 bytes of text sorted into the classes that list-directed input cares
// for, one bit per byte (bit i for byte i).
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Classifiers with SSE2 (16 bytes at a time) and AVX2 (32), beside the plain one: the level
// (cpu/cpu.h) chooses when the program runs.
#define SMFREQ_WIDE_WINDOWS 1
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

// Classifies the 64 bytes at p (all of them must be readable), a byte at a time.
inline ByteMasks classify64(const char* p) {
  ByteMasks m;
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
  return m;
}

#if defined(SMFREQ_WIDE_WINDOWS)
// The same classes with SSE2.
inline ByteMasks classify64_sse2(const char* p) {
  ByteMasks m;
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
  return m;
}

__attribute__((target("avx2"))) inline std::uint64_t bits64(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// The same classes with AVX2. Call it only at the level avx2 or above.
__attribute__((target("avx2"))) inline ByteMasks classify64_avx2(const char* p) {
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i line = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i point = _mm256_set1_epi8('.');
  const __m256i plus = _mm256_set1_epi8('+');
  const __m256i minus = _mm256_set1_epi8('-');
  // Digits moved to the bottom of the signed range (-128 to -119), d and e likewise after
  // or-ing in 0x20 (which makes D and E lower case): one addition and one signed comparison.
  const __m256i to_digit = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m256i past_nine = _mm256_set1_epi8(static_cast<char>(0x80 + 10));
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i to_letter = _mm256_set1_epi8(static_cast<char>(0x80 - 'd'));
  const __m256i past_e = _mm256_set1_epi8(static_cast<char>(0x80 + 2));
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  ByteMasks m;
  m.blank = bits64(_mm256_or_si256(_mm256_cmpeq_epi8(a, blank), _mm256_cmpeq_epi8(a, tab)),
                   _mm256_or_si256(_mm256_cmpeq_epi8(b, blank), _mm256_cmpeq_epi8(b, tab)));
  m.line = bits64(_mm256_cmpeq_epi8(a, line), _mm256_cmpeq_epi8(b, line));
  m.comma = bits64(_mm256_cmpeq_epi8(a, comma), _mm256_cmpeq_epi8(b, comma));
  m.digit = bits64(_mm256_cmpgt_epi8(past_nine, _mm256_add_epi8(a, to_digit)),
                   _mm256_cmpgt_epi8(past_nine, _mm256_add_epi8(b, to_digit)));
  m.point = bits64(_mm256_cmpeq_epi8(a, point), _mm256_cmpeq_epi8(b, point));
  m.sign = bits64(_mm256_or_si256(_mm256_cmpeq_epi8(a, plus), _mm256_cmpeq_epi8(a, minus)),
                  _mm256_or_si256(_mm256_cmpeq_epi8(b, plus), _mm256_cmpeq_epi8(b, minus)));
  m.expo = bits64(_mm256_cmpgt_epi8(past_e, _mm256_add_epi8(_mm256_or_si256(a, lower), to_letter)),
                  _mm256_cmpgt_epi8(past_e, _mm256_add_epi8(_mm256_or_si256(b, lower), to_letter)));
  return m;
}
#endif

}  // namespace smfreq::textio
