#include "base/readable.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace smfreq::base {

namespace {

std::string shortest_roundtrip(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string readable(double v, double resolution) {
  if (!std::isfinite(v)) return shortest_roundtrip(v);
  if (!(resolution > 0.0) || !std::isfinite(resolution) || std::fabs(v) >= 1e17)
    return shortest_roundtrip(v == 0.0 ? 0.0 : v);
  const double half = resolution / 2;
  // 17 decimals hold any difference a double above 1e-17 can make; beyond that the value
  // itself is below the plain decimals' reach and is written as it reads back.
  char buf[64];
  for (int decimals = 0; decimals <= 17; ++decimals) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) break;
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (std::fabs(back - v) <= half) {
      if (back == 0.0) return "0";
      return std::string(buf, r.ptr);
    }
  }
  return shortest_roundtrip(v);
}

std::string readable_interval(double v) {
  return readable(v, std::fabs(v) * 1e-6);
}

std::string six_digits(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace smfreq::base
