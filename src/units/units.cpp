/*
 * Implements the unit lookups over one fixed table of nine units. `find` matches a name or any
 * blank-separated alias. `related` follows the table's integral and derivative names from row to
 * row. `integrated` and `differentiated` use the table's links and fall back to text rules for
 * units outside it. The waveform, spectrum and chain helpers are built on these.
 */
#include "units/units.h"

namespace smfreq::units {
namespace {

// `related` follows `integral` and `derivative` through `find`, so each non-empty link must be the
// `name` of another row.
constexpr Unit units_table[] = {
    {"gal", Kind::acceleration, 0.01, "cm/s", "", "cm/s2 cm/s^2 cm/s/s"},
    {"m/s2", Kind::acceleration, 1.0, "m/s", "", "m/s^2 m/s/s"},
    {"g", Kind::acceleration, standard_gravity, "g*s", "", ""},
    {"cm/s", Kind::velocity, 0.01, "cm", "gal", ""},
    {"m/s", Kind::velocity, 1.0, "m", "m/s2", ""},
    {"g*s", Kind::velocity, standard_gravity, "g*s2", "g", ""},
    {"cm", Kind::displacement, 0.01, "", "cm/s", ""},
    {"m", Kind::displacement, 1.0, "", "m/s", ""},
    {"g*s2", Kind::displacement, standard_gravity, "", "g*s", ""},
};

// Splits on single blanks; for "m/s^2 m/s/s" and "m/s/s" the first token fails, the prefix is
// dropped and the second matches.
bool has_alias(std::string_view aliases, std::string_view name) {
  while (!aliases.empty()) {
    const auto blank = aliases.find(' ');
    if (aliases.substr(0, blank) == name) return true;
    if (blank == std::string_view::npos) break;
    aliases.remove_prefix(blank + 1);
  }
  return false;
}

// The strict > keeps a unit that is exactly "/s" or "*s" from becoming empty text.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::span<const Unit> table() {
  return units_table;
}

// The first row whose name or alias matches wins.
const Unit* find(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const Unit& u : units_table)
    if (u.name == name || has_alias(u.aliases, name)) return &u;
  return nullptr;
}

// Relies on the enum order acceleration < velocity < displacement: gal toward displacement goes
// gal -> cm/s -> cm. An empty link makes `find` return nullptr, and that ends the walk.
const Unit* related(const Unit& u, Kind k) {
  const Unit* at = &u;
  while (at != nullptr && at->kind < k) at = find(at->integral);
  while (at != nullptr && at->kind > k) at = find(at->derivative);
  return at;
}

// A displacement unit has no integral and falls through: "cm" becomes "cm*s". An unknown "mm/s"
// becomes "mm".
std::string integrated(std::string_view unit) {
  if (const Unit* u = find(unit)) {
    if (!u->integral.empty()) return std::string(u->integral);
  } else if (ends_with(unit, "/s")) {
    return std::string(unit.substr(0, unit.size() - 2));
  }
  return std::string(unit) + "*s";
}

std::string differentiated(std::string_view unit) {
  if (const Unit* u = find(unit)) {
    if (!u->derivative.empty()) return std::string(u->derivative);
  } else if (ends_with(unit, "*s")) {
    return std::string(unit.substr(0, unit.size() - 2));
  }
  return std::string(unit) + "/s";
}

bool kind_named(std::string_view word, Kind& k) {
  if (word == "acc" || word == "acceleration")
    k = Kind::acceleration;
  else if (word == "vel" || word == "velocity")
    k = Kind::velocity;
  else if (word == "disp" || word == "displacement")
    k = Kind::displacement;
  else
    return false;
  return true;
}

std::string of_waveform(std::string_view input, int nit) {
  switch (nit) {
    case 1:
      return integrated(input);
    case 2:
      return integrated(integrated(input));
    case 3:
      return differentiated(input);
    // Any other answer keeps the input unit.
    default:
      return std::string(input);
  }
}

std::string of_spectrum(std::string_view waveform) {
  return integrated(waveform);
}

std::optional<Chain> chain(std::string_view acc) {
  const Unit* a = find(acc);
  if (a == nullptr || a->kind != Kind::acceleration) return std::nullopt;
  const Unit* v = related(*a, Kind::velocity);
  const Unit* d = related(*a, Kind::displacement);
  if (v == nullptr || d == nullptr) return std::nullopt;
  return Chain{std::string(a->name), std::string(v->name), std::string(d->name), a->to_si};
}

}  // namespace smfreq::units
