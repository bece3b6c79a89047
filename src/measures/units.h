// Unit chains of the measures: acceleration -> velocity -> displacement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smfreq::measures {

struct UnitChain {
  std::string acc;   // "gal", "m/s2" or "g"
  std::string vel;   // "cm/s", "m/s" or "g*s"
  std::string disp;  // "cm", "m" or "g*s2"
  double to_m_s2;    // one acceleration unit in m/s^2 (0.01, 1 or 9.80665)
};

// Standard gravity in m/s^2.
inline constexpr double standard_gravity = 9.80665;

// The chain that starts at acceleration unit `acc`; none for any other name.
std::optional<UnitChain> unit_chain(std::string_view acc);

}  // namespace smfreq::measures
