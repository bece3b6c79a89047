// Unit chains of the measures: acceleration -> velocity -> displacement (from units/units.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "units/units.h"

namespace smfreq::measures {

struct UnitChain {
  std::string acc;   // "gal", "m/s2" or "g"
  std::string vel;   // "cm/s", "m/s" or "g*s"
  std::string disp;  // "cm", "m" or "g*s2"
  double to_m_s2;    // one acceleration unit in m/s^2 (0.01, 1 or 9.80665)
};

using units::standard_gravity;

// The chain that starts at acceleration unit `acc` (a name or an alias such as cm/s2); none for
// any other text.
std::optional<UnitChain> unit_chain(std::string_view acc);

}  // namespace smfreq::measures
