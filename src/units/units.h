// The physical units of the records, in one table: each unit's name and other spellings, what it
// measures, its factor to SI, and the units integrating and differentiating once over time make
// of it (gal -> cm/s -> cm; m/s2 -> m/s -> m; g -> g*s -> g*s2). The importer, the run and the
// measures all look units up here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace smfreq::units {

// Standard gravity in m/s^2, and in gal (the same double as the literal 980.665).
inline constexpr double standard_gravity = 9.80665;
inline constexpr double standard_gravity_gal = standard_gravity * 100.0;

enum class Kind { acceleration, velocity, displacement };

// The unit of values not corrected for the instrument (miniSEED imported with --response none):
// the digitiser's counts, no physical unit. Nothing converts, integrates or measures them; a
// record in counts is transformed as it stands.
inline constexpr std::string_view counts = "counts";
// What turns counts into motion, as the programs tell it.
inline constexpr std::string_view counts_remedy =
    "import it with --response sensitivity or --response full";

struct Unit {
  std::string_view name;        // as the program writes it
  Kind kind;                    //
  double to_si;                 // one unit in m/s^2, m/s or m
  std::string_view integral;    // the unit after integrating once over time; empty: none here
  std::string_view derivative;  // the unit after differentiating once; empty: none here
  std::string_view aliases;     // other spellings that name the same unit, blank-separated
};

// The kind a word names, in the short form or the long: acc or acceleration, vel or velocity,
// disp or displacement (every program takes both); false for any other word.
bool kind_named(std::string_view word, Kind& k);

// Every unit, acceleration units first.
std::span<const Unit> table();

// The unit of that name or alias; nullptr for any other text.
const Unit* find(std::string_view name);

// The unit of kind `k` reached from `u` by integration or differentiation (gal, velocity ->
// cm/s); nullptr when there is none.
const Unit* related(const Unit& u, Kind k);

// The unit after integrating `unit` once over time; for a unit not in the table, U/s loses its
// "/s" and any other U becomes U*s.
std::string integrated(std::string_view unit);

// The unit after differentiating once; for a unit not in the table, U*s loses its "*s" and any
// other U becomes U/s.
std::string differentiated(std::string_view unit);

// The unit of the run's waveform for the menu answer `nit` (0: as recorded, 1: integrated once,
// 2: twice, 3: differentiated once) of a record in `input`.
std::string of_waveform(std::string_view input, int nit);

// The unit of the amplitude spectrum of a waveform in `waveform`: the waveform's unit times
// seconds (gal -> cm/s).
std::string of_spectrum(std::string_view waveform);

// Acceleration, velocity and displacement in one system of units, as the measures give them.
struct Chain {
  std::string acc;   // "gal", "m/s2" or "g"
  std::string vel;   // "cm/s", "m/s" or "g*s"
  std::string disp;  // "cm", "m" or "g*s2"
  double to_m_s2;    // one acceleration unit in m/s^2 (0.01, 1 or 9.80665)
};

// The chain that starts at acceleration unit `acc` (a name or an alias such as cm/s2); none for
// any other text.
std::optional<Chain> chain(std::string_view acc);

}  // namespace smfreq::units
