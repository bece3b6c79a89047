#include "measures/units.h"

namespace smfreq::measures {

std::optional<UnitChain> unit_chain(std::string_view acc) {
  const units::Unit* a = units::find(acc);
  if (a == nullptr || a->kind != units::Kind::acceleration) return std::nullopt;
  const units::Unit* v = units::related(*a, units::Kind::velocity);
  const units::Unit* d = units::related(*a, units::Kind::displacement);
  if (v == nullptr || d == nullptr) return std::nullopt;
  return UnitChain{std::string(a->name), std::string(v->name), std::string(d->name), a->to_si};
}

}  // namespace smfreq::measures
