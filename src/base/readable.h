// Numbers for people: the texts of summaries, messages and pages. Data files and run.json keep
// every bit (the shortest text that reads back as the same double); a person reads a number at
// the resolution of the data it came from, so a time on a 0.01 s grid is 30.65, not
// 30.650000000000002.
#pragma once

#include <string>

namespace smfreq::base {

// The shortest plain decimal (no exponent, at most 17 decimals) within half of `resolution` of
// `v`: readable(30.650000000000002, 0.01) is "30.65", readable(2.0, 0.01) is "2". A resolution
// that is not a positive finite number gives the shortest text that reads back as `v`, and so
// does a value too large or too small for plain decimals at that resolution. "-0" is "0".
std::string readable(double v, double resolution);

// A sampling interval or a length known to a millionth of itself: readable(v, |v| * 1e-6).
std::string readable_interval(double v);

// A time on the sample grid of interval dt: readable(t, dt).
inline std::string readable_time(double t, double dt) {
  return readable(t, dt);
}

// Six significant digits (printf's %.6g), for amplitudes whose resolution the data do not say.
std::string six_digits(double v);

}  // namespace smfreq::base
