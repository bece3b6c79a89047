#include "measures/units.h"

namespace smfreq::measures {

std::optional<UnitChain> unit_chain(std::string_view acc) {
  if (acc == "gal") return UnitChain{"gal", "cm/s", "cm", 0.01};
  if (acc == "m/s2") return UnitChain{"m/s2", "m/s", "m", 1.0};
  if (acc == "g") return UnitChain{"g", "g*s", "g*s2", standard_gravity};
  return std::nullopt;
}

}  // namespace smfreq::measures
