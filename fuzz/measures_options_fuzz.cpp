// Fuzzes the readers of the measures' option values (--periods, --damping, --ko-b,
// --ko-freqs) on arbitrary bytes. Byte 0 picks the reader; the rest is the option's text.
// A refused value must leave the output alone and give one line; an accepted list must obey
// the rules the readers promise (finite, in range, ascending, no repeats, not too long).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "measures/options.h"

namespace {

namespace ms = smfreq::measures;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_error(const std::string& err) {
  check(!err.empty() && err.find('\n') == std::string::npos && err.substr(0, 2) == "--");
}

void check_list(const std::vector<double>& v, double lo, bool lo_ok, double hi) {
  check(!v.empty() && v.size() <= static_cast<std::size_t>(ms::max_list_values));
  for (std::size_t i = 0; i < v.size(); ++i) {
    check(std::isfinite(v[i]) && (lo_ok ? v[i] >= lo : v[i] > lo) && v[i] < hi);
    if (i > 0) check(v[i - 1] < v[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<double> before = {-1.0};
  std::vector<double> v = before;
  std::string err;
  switch (data[0] % 4) {
    case 0:
      err = ms::parse_periods(text, v);
      if (err.empty()) check_list(v, 0.0, false, HUGE_VAL);
      break;
    case 1:
      err = ms::parse_damping(text, v);
      if (err.empty()) check_list(v, 0.0, true, 1.0);
      break;
    case 2:
      err = ms::parse_ko_freqs(text, v);
      if (err.empty()) check_list(v, 0.0, false, HUGE_VAL);
      break;
    default: {
      double b = -1.0;
      err = ms::parse_ko_b(text, b);
      if (err.empty())
        check(std::isfinite(b) && b > 0.0);
      else
        check(b == -1.0);
      break;
    }
  }
  if (!err.empty()) {
    check_error(err);
    if (data[0] % 4 != 3) check(v == before);
  }
  return 0;
}
