// Calendar times of the headers, shifted to UTC and written as yyyy-mm-ddThh:mm:ss (with a
// fraction of a second when there is one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::import {

struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
};

// The time `shift_s` seconds later, as text; no value when the fields are not a valid date.
std::optional<std::string> iso_time(const CivilTime& t, double shift_s = 0);

// Reads "yyyy/mm/dd hh:mm:ss[.s]" (also with '-' in the date, or "m/d/yy, hh:mm:ss.s"
// with a two-digit year: 00-49 is 20xx, 50-99 is 19xx). `used` is the length taken.
std::optional<CivilTime> parse_civil(std::string_view s, std::size_t* used = nullptr);

// Microseconds since 1970-01-01 (UTC) as yyyy-mm-ddThh:mm:ss[.ffffff] (trailing zeros of the
// fraction dropped), and back: the time of a civil date, and ISO text (yyyy-mm-ddThh:mm:ss[.f],
// with or without a trailing Z). No value when the text or date is not valid.
std::string iso_from_us(std::int64_t us);
std::optional<std::int64_t> us_from_civil(const CivilTime& t);
std::optional<std::int64_t> us_from_iso(std::string_view s);
// The same for the dates of instruments' epochs, which may lie in any year from 1000 to 9999
// (data centres write an epoch still open as 2599-12-31, 3000-01-01 or 9999-12-31).
std::optional<std::int64_t> us_from_iso_any_year(std::string_view s);

}  // namespace smfreq::import
