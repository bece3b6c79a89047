// Seeded synthetic strong-motion records, for smfreq-mkrecord, the benchmarks and the tests: the
// logger layout that smfreq reads, a line of column titles, a line of units, then one row per
// time step holding the time value and 42 further values.
//
// The three channels that smfreq processes are values 13, 14 and 16 after the time value (NS, EW
// and UD of station ST0). They are a stationary random process (uniform white noise through a
// Kanai-Tajimi ground filter and a Clough-Penzien high-pass, so that velocity and displacement do
// not drift) shaped by a strong-motion envelope: quiet pre-event noise, a quadratic rise, a strong
// phase of constant intensity and an exponential decay. Each channel is made zero-mean and scaled
// to a peak ground acceleration of a few hundred gal (UD smaller). The other 39 values are the
// records of eight neighbouring stations (delayed, weaker copies of ST0 plus sensor noise), a
// trigger flag and housekeeping values (temperatures, supply voltages, GPS state).
//
// The same options and seed give the same bytes: the random numbers come from a fixed generator
// (xoshiro256**). The number style picks how values are written: `plain` (the default) writes
// every number from an integer rounding of its value (short decimals such as -0.0153);
// `exponent` writes the values with 12 significant digits in the E form that data loggers export
// (-5.35986530971E-05); `roundtrip` writes the shortest text that reads back to the same double
// (-6.389065517439805, 0.000108), as smfreq-import does. The style changes only how the numbers
// are written: the random stream and the values are the same for every style.

#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace smfreq::synth {

// How the numbers are written (the values are the same in every style).
enum class Style { plain, exponent, roundtrip };

struct Options {
  std::int64_t rows = 4000;  // data rows, 0 to max_rows
  double dt = 0.01;          // sampling interval (s), 1e-6 to 10
  char sep = ',';            // ',' or ' '
  Style style = Style::plain;
  std::uint64_t seed = 1;
};

inline constexpr std::int64_t max_rows = 10'000'000;

// Writes the record of `o` in blocks of about a megabyte through `out`, which returns false when
// it could not take a block; then returns false (nothing more is written).
bool write_record(const Options& o, const std::function<bool(std::string_view)>& out);

// The same into a file.
bool write_record(const Options& o, std::FILE* f);

}  // namespace smfreq::synth
