#include "import/text/number_field.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace smfreq::import {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Scans a number at the start of `s` into `buf` in the form std::from_chars takes; returns the
// length of `s` consumed, 0 when no number starts there. `bare_exponent`: a sign with digits
// right after the number is its exponent (fixed-width fields), else it starts the next number.
std::size_t scan(std::string_view s, char* buf, std::size_t cap, std::size_t& blen,
                 bool bare_exponent) {
  std::size_t i = 0;
  blen = 0;
  auto put = [&](char c) {
    if (blen + 1 < cap)
      buf[blen++] = c;
    else
      blen = cap;  // marks overflow
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') put('-');
    ++i;
  }
  std::size_t ndig = 0;
  bool point = false;
  while (i < s.size() && (digit(s[i]) || (s[i] == '.' && !point))) {
    if (s[i] == '.')
      point = true;
    else
      ++ndig;
    put(s[i]);
    ++i;
  }
  if (ndig == 0) return 0;
  // Exponent: a letter with an optional sign, or a sign alone, then at least one digit.
  std::size_t j = i;
  if (j < s.size() && (s[j] == 'E' || s[j] == 'e' || s[j] == 'D' || s[j] == 'd')) ++j;
  const bool letter = j > i;
  if (!letter && !bare_exponent) return blen >= cap ? 0 : i;
  char sign = 0;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) sign = s[j++];
  if ((letter || sign != 0) && j < s.size() && digit(s[j])) {
    put('e');
    if (sign == '-') put('-');
    while (j < s.size() && digit(s[j])) put(s[j++]);
    i = j;
  }
  return blen >= cap ? 0 : i;
}

bool convert(const char* buf, std::size_t blen, double& out) {
  double v = 0;
  const auto r = std::from_chars(buf, buf + blen, v);
  if (r.ec != std::errc() || r.ptr != buf + blen || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

Field parse_field(std::string_view field, double& out) {
  std::size_t a = 0, b = field.size();
  while (a < b && (field[a] == ' ' || field[a] == '\t')) ++a;
  while (b > a && (field[b - 1] == ' ' || field[b - 1] == '\t')) --b;
  if (a == b) return Field::blank;
  const std::string_view s = field.substr(a, b - a);
  // Whole counts, the most common field, need no conversion: up to 15 digits they are exact
  // doubles, the same value std::from_chars gives (a minus sign on zero included).
  {
    const bool neg = s[0] == '-';
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i < s.size() && s.size() - i <= 15) {
      std::int64_t v = 0;
      for (; i < s.size() && digit(s[i]); ++i) v = v * 10 + (s[i] - '0');
      if (i == s.size()) {
        out = neg ? -static_cast<double>(v) : static_cast<double>(v);
        return Field::value;
      }
    }
  }
  char buf[80];
  std::size_t blen = 0;
  const std::size_t used = scan(s, buf, sizeof buf, blen, true);
  if (used != s.size() || !convert(buf, blen, out)) return Field::bad;
  return Field::value;
}

bool leading_number(std::string_view s, double& out, std::size_t& used) {
  std::size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
  char buf[80];
  std::size_t blen = 0;
  const std::size_t n = scan(s.substr(a), buf, sizeof buf, blen, false);
  if (n == 0 || !convert(buf, blen, out)) return false;
  used = a + n;
  return true;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> v;
  split_blanks(s, v);
  return v;
}

void split_blanks(std::string_view s, std::vector<std::string_view>& v) {
  v.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t a = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > a) v.push_back(s.substr(a, i - a));
  }
}

void append_shortest(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string shortest(double v) {
  std::string s;
  append_shortest(s, v);
  return s;
}

}  // namespace smfreq::import
