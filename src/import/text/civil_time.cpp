/*
 * Converts between calendar fields, ISO-style text and microseconds since 1970-01-01 UTC. Text is
 * read by parse_civil_years into a CivilTime, and fields_valid checks each field against its range
 * and a span of years. days_from_civil turns a date into a count of days from 1970-01-01, and
 * civil_from_days turns a count back into a date. The output functions split a total into whole
 * days and time of day by floor division, so times before 1970 land on the right day. Record dates
 * must lie in 1800-2300, and us_from_iso_any_year widens that span to 1000-9999.
 */
#include "import/text/civil_time.h"

#include <cmath>
#include <cstdio>

#include "import/text/number_field.h"

namespace smfreq::import {

namespace {

// Counts in years that begin in March, so a leap day falls last, and in 400-year eras of 146097
// days; y - 399 floors the era for negative years. Trace 1970-01-01: y = 1969, era 4, yoe 369, doy
// 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Month 3 maps to 0 and month 2 to 11; (153 * mp + 2) / 5 is the number of days before month mp
  // of the March year.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of days_from_civil: yoe subtracts the leap days within the era before dividing by
// 365, and m <= 2 moves January and February back into the calendar year.
void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Takes at most max_digits digits from i onward and leaves i just after them, so "20240" read with
// 4 stops at "2024". It is false when no digit is found.
bool read_uint(std::string_view s, std::size_t& i, int& v, int max_digits) {
  std::size_t a = i;
  v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - a < static_cast<std::size_t>(max_digits))
    v = v * 10 + (s[i++] - '0');
  return i > a;
}

// Records are dated from 1800 to 2300; epochs of instruments may be written up to 9999.
constexpr int record_first_year = 1800, record_last_year = 2300;

// Each field is checked on its own and not against the length of its month; an hour of 24 and a
// second below 61 also pass.
bool fields_valid(const CivilTime& t, int first_year, int last_year) {
  return t.year >= first_year && t.year <= last_year && t.month >= 1 && t.month <= 12 &&
         t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 24 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second < 61;
}

std::optional<CivilTime> parse_civil_years(std::string_view s, std::size_t* used, int first_year,
                                           int last_year);

}  // namespace

// Counts whole milliseconds from 1970; the seconds and the shift are rounded separately.
std::optional<std::string> iso_time(const CivilTime& t, double shift_s) {
  if (!fields_valid(t, record_first_year, record_last_year) || !std::isfinite(shift_s))
    return std::nullopt;
  const long days =
      days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // Whole milliseconds keep the text free of rounding noise.
  const long long ms_total =
      (static_cast<long long>(days) * 86400 + t.hour * 3600 + t.minute * 60) * 1000 +
      std::llround(t.second * 1000) + std::llround(shift_s * 1000);
  // Floor division: a total of -1 ms gives day -1 and rem 86399999, that is
  // 1969-12-31T23:59:59.999.
  long long day = ms_total / 86400000;
  long long rem = ms_total % 86400000;
  if (rem < 0) {
    rem += 86400000;
    --day;
  }
  long y;
  unsigned m, d;
  civil_from_days(static_cast<long>(day), y, m, d);
  const int h = static_cast<int>(rem / 3600000), mi = static_cast<int>(rem / 60000 % 60),
            s = static_cast<int>(rem / 1000 % 60), ms = static_cast<int>(rem % 1000);
  char buf[48];
  // No fraction is written when the milliseconds are zero.
  if (ms == 0)
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02d:%02d:%02d", y, m, d, h, mi, s);
  else
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02d:%02d:%02d.%03d", y, m, d, h, mi, s, ms);
  return std::string(buf);
}

std::optional<CivilTime> parse_civil(std::string_view s, std::size_t* used) {
  return parse_civil_years(s, used, record_first_year, record_last_year);
}

namespace {

// A first number of four digits makes the date year-month-day; otherwise it is month/day/year. The
// second separator must match the first.
std::optional<CivilTime> parse_civil_years(std::string_view s, std::size_t* used, int first_year,
                                           int last_year) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int a = 0, b = 0, c = 0;
  const std::size_t start_a = i;
  if (!read_uint(s, i, a, 4)) return std::nullopt;
  const std::size_t len_a = i - start_a;
  if (i >= s.size() || (s[i] != '/' && s[i] != '-')) return std::nullopt;
  const char sep = s[i++];
  if (!read_uint(s, i, b, 2) || i >= s.size() || s[i] != sep) return std::nullopt;
  ++i;
  const std::size_t start_c = i;
  if (!read_uint(s, i, c, 4)) return std::nullopt;
  CivilTime t;
  if (len_a == 4) {
    t.year = a, t.month = b, t.day = c;
  } else {
    t.month = a, t.day = b;
    // Only a year of exactly two digits is widened: "07" gives 2007 and "99" gives 1999, while "7"
    // stays year 7 and fails the range check.
    t.year = i - start_c == 2 ? (c < 50 ? 2000 + c : 1900 + c) : c;
  }
  if (i < s.size() && s[i] == ',') ++i;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == 'T') ++i;
  int h = 0, mi = 0;
  if (!read_uint(s, i, h, 2) || i >= s.size() || s[i] != ':') return std::nullopt;
  ++i;
  if (!read_uint(s, i, mi, 2)) return std::nullopt;
  t.hour = h, t.minute = mi;
  if (i < s.size() && s[i] == ':') {
    ++i;
    double sec = 0;
    std::size_t n = 0;
    // A signed seconds field is refused even when leading_number accepts it.
    if (!leading_number(s.substr(i), sec, n) || s[i] == '-' || s[i] == '+') return std::nullopt;
    t.second = sec;
    i += n;
  }
  // The length is reported even when the range check below then gives no value.
  if (used != nullptr) *used = i;
  if (!fields_valid(t, first_year, last_year)) return std::nullopt;
  return t;
}

}  // namespace

}  // namespace smfreq::import

namespace smfreq::import {

// Same floor split as iso_time, in microseconds.
std::string iso_from_us(std::int64_t us) {
  std::int64_t day = us / 86400000000LL, rem = us % 86400000000LL;
  if (rem < 0) {
    rem += 86400000000LL;
    --day;
  }
  long y;
  unsigned m, d;
  civil_from_days(static_cast<long>(day), y, m, d);
  const int h = static_cast<int>(rem / 3600000000LL), mi = static_cast<int>(rem / 60000000 % 60),
            s = static_cast<int>(rem / 1000000 % 60);
  int frac = static_cast<int>(rem % 1000000), digits = 6;
  // Trailing zeros are stripped and digits keeps the width: 5000 us becomes 5 with 3 digits,
  // written ".005".
  while (frac != 0 && frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  char buf[64];
  if (frac == 0)
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02d:%02d:%02d", y, m, d, h, mi, s);
  else
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02d:%02d:%02d.%0*d", y, m, d, h, mi, s, digits,
                  frac);
  return buf;
}

std::optional<std::int64_t> us_from_civil(const CivilTime& t) {
  // Validity, including the record years, is checked through iso_time before the arithmetic.
  if (!iso_time(t)) return std::nullopt;
  const long days =
      days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  return (static_cast<std::int64_t>(days) * 86400 + t.hour * 3600 + t.minute * 60) * 1000000LL +
         std::llround(t.second * 1e6);
}

namespace {

std::optional<std::int64_t> us_from_iso_years(std::string_view s, int first_year, int last_year) {
  std::size_t used = 0;
  const auto t = parse_civil_years(s, &used, first_year, last_year);
  if (!t || t->year < 1000) return std::nullopt;
  std::string_view rest = s.substr(used);
  // Only Z, z or +00:00 may follow the time; any other remainder gives no value.
  if (!rest.empty() && (rest == "Z" || rest == "z" || rest == "+00:00")) rest = {};
  if (!rest.empty()) return std::nullopt;
  const long days =
      days_from_civil(t->year, static_cast<unsigned>(t->month), static_cast<unsigned>(t->day));
  return (static_cast<std::int64_t>(days) * 86400 + t->hour * 3600 + t->minute * 60) * 1000000LL +
         std::llround(t->second * 1e6);
}

}  // namespace

std::optional<std::int64_t> us_from_iso(std::string_view s) {
  return us_from_iso_years(s, record_first_year, record_last_year);
}

std::optional<std::int64_t> us_from_iso_any_year(std::string_view s) {
  return us_from_iso_years(s, 1000, 9999);
}

}  // namespace smfreq::import
