// Small input records for end-to-end tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace smfreq::testing {

// A title line of four words, a units line, then `rows` rows of a time value and 42
// values. Value k of row i is `value(i, k)`; the channels are values 13, 14 and 16.
template <class Value>
std::string make_record(int rows, double dt, const char* sep, Value value) {
  std::string s = "time a b c and more\nsec gal gal gal\n";
  char buf[64];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(buf, sizeof buf, "%.4f", i * dt);
    s += buf;
    for (int k = 1; k <= 42; ++k) {
      std::snprintf(buf, sizeof buf, "%s%.6g", sep, value(i, k));
      s += buf;
    }
    s += '\n';
  }
  return s;
}

// A record whose channels are simple functions of the row: channel 1 = i + 1,
// channel 2 = -(i + 1) / 4, channel 3 = 10 * (i % 3); other values are k.
inline std::string plain_record(int rows, double dt = 0.01, const char* sep = ",") {
  return make_record(rows, dt, sep, [](int i, int k) -> double {
    if (k == 13) return i + 1;
    if (k == 14) return -(i + 1) / 4.0;
    if (k == 16) return 10.0 * (i % 3);
    return k;
  });
}

// A record of a wave train that starts and ends quiet (a sine-squared envelope over the whole
// record), so that no quality flag concerns its edges: channel 1 a 2.3 Hz sine of 50 gal at
// the middle, channel 2 a 1.7 Hz cosine of 30 gal, channel 3 a 4.1 Hz sine of 10 gal.
inline std::string quiet_record(int rows, double dt = 0.01) {
  return make_record(rows, dt, ",", [rows, dt](int i, int k) -> double {
    const double w = std::sin(3.141592653589793 * i / (rows - 1));
    const double t = i * dt, e = w * w;
    if (k == 13) return 50.0 * e * std::sin(2.3 * 6.283185307179586 * t);
    if (k == 14) return 30.0 * e * std::cos(1.7 * 6.283185307179586 * t);
    if (k == 16) return 10.0 * e * std::sin(4.1 * 6.283185307179586 * t);
    return k;
  });
}

// Answers for a run with no processing, writing the waveform to `out`.
inline std::string plain_answers(const std::string& record, const std::string& out = "wave.csv") {
  return record + "\n0\n0\n0\n0\n0\n" + out + "\n\n";
}

}  // namespace smfreq::testing
