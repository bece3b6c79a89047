// Fuzzes the readers of the measures' option values (--periods, --damping, --ko-b,
// --ko-freqs, --rotd, --rotd-step, --oscillator-steps, --eas-b, --bracket-g, --gmroti-max-period)
// on arbitrary bytes. Byte 0 picks the reader; the rest is the option's text. A refused value must
// leave the output alone and give one line; an accepted list must obey the rules the readers
// promise (finite, in range, ascending, no repeats, not too long).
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
  const int pick = data[0] % 10;
  bool single = false;
  switch (pick) {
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
    case 3:
      err = ms::parse_rotd(text, v);
      if (err.empty()) check_list(v, 0.0, true, std::nextafter(100.0, HUGE_VAL));
      break;
    case 4: {
      single = true;
      ms::Steps s = ms::Steps::substeps;
      err = ms::parse_oscillator_steps(text, s);
      if (!err.empty()) check(s == ms::Steps::substeps);
      break;
    }
    default: {
      single = true;
      double b = -1.0;
      if (pick == 5) err = ms::parse_ko_b(text, b);
      if (pick == 6) err = ms::parse_eas_b(text, b);
      if (pick == 7) err = ms::parse_bracket_g(text, b);
      if (pick == 9) err = ms::parse_gmroti_max_period(text, b);
      if (pick == 8) {
        err = ms::parse_rotd_step(text, b);
        // An accepted step gives a whole number of directions, at most 18000.
        if (err.empty()) check(b <= 90.0 && std::lround(180.0 / b) <= 18000);
      }
      if (err.empty())
        check(std::isfinite(b) && b > 0.0);
      else
        check(b == -1.0);
      break;
    }
  }
  if (!err.empty()) {
    check_error(err);
    if (!single) check(v == before);
  }
  return 0;
}
