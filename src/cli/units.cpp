#include "cli/units.h"

#include <string_view>

namespace smfreq::cli {
namespace {

// Known chains: acceleration -> velocity -> displacement.
struct Chain {
  std::string_view acc, vel, disp;
};
constexpr Chain chains[] = {
    {"gal", "cm/s", "cm"},
    {"cm/s2", "cm/s", "cm"},
    {"m/s2", "m/s", "m"},
    {"g", "g*s", "g*s2"},
};

}  // namespace

std::string integrated_unit(const std::string& unit) {
  for (const Chain& c : chains) {
    if (unit == c.acc) return std::string(c.vel);
    if (unit == c.vel) return std::string(c.disp);
  }
  if (unit.size() > 2 && unit.compare(unit.size() - 2, 2, "/s") == 0)
    return unit.substr(0, unit.size() - 2);
  return unit + "*s";
}

std::string differentiated_unit(const std::string& unit) {
  for (const Chain& c : chains) {
    if (unit == c.disp) return std::string(c.vel);
    if (unit == c.vel) return std::string(c.acc);
  }
  if (unit.size() > 2 && unit.compare(unit.size() - 2, 2, "*s") == 0)
    return unit.substr(0, unit.size() - 2);
  return unit + "/s";
}

std::string waveform_unit(const std::string& input, int nit) {
  switch (nit) {
    case 1:
      return integrated_unit(input);
    case 2:
      return integrated_unit(integrated_unit(input));
    case 3:
      return differentiated_unit(input);
    default:
      return input;
  }
}

std::string spectrum_unit(const std::string& waveform) {
  return integrated_unit(waveform);
}

}  // namespace smfreq::cli
