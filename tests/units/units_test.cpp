// The units table and what the importer, the run and the measures make of it.
#include "units/units.h"

#include <gtest/gtest.h>

#include <string>

#include "import/importer.h"

namespace smfreq::units {
namespace {

TEST(Units, EverySpellingAndWhatEachConsumerMakesOfIt) {
  const struct {
    const char* spelling;
    const char* name;  // "" when the text is no unit of the table
    double to_si;
    const char* integral;  // cli's view: also for units outside the table
    const char* derivative;
    const char* chain;      // measures: "acc vel disp", "" for none
    double import_divisor;  // importer's --units: factor from gal, 0 when refused
  } cases[] = {
      {"gal", "gal", 0.01, "cm/s", "gal/s", "gal cm/s cm", 1.0},
      {"cm/s2", "gal", 0.01, "cm/s", "cm/s2/s", "gal cm/s cm", 1.0},
      {"cm/s^2", "gal", 0.01, "cm/s", "cm/s^2/s", "gal cm/s cm", 1.0},
      {"cm/s/s", "gal", 0.01, "cm/s", "cm/s/s/s", "gal cm/s cm", 1.0},
      {"m/s2", "m/s2", 1.0, "m/s", "m/s2/s", "m/s2 m/s m", 100.0},
      {"m/s^2", "m/s2", 1.0, "m/s", "m/s^2/s", "m/s2 m/s m", 100.0},
      {"g", "g", 9.80665, "g*s", "g/s", "g g*s g*s2", 980.665},
      {"cm/s", "cm/s", 0.01, "cm", "gal", "", 0},
      {"m/s", "m/s", 1.0, "m", "m/s2", "", 0},
      {"g*s", "g*s", 9.80665, "g*s2", "g", "", 0},
      {"cm", "cm", 0.01, "cm*s", "cm/s", "", 0},
      {"m", "m", 1.0, "m*s", "m/s", "", 0},
      {"g*s2", "g*s2", 9.80665, "g*s2*s", "g*s", "", 0},
      // Outside the table: the rule of thumb on the text.
      {"count", "", 0, "count*s", "count/s", "", 0},
      {"kine/s", "", 0, "kine", "kine/s/s", "", 0},
      {"V*s", "", 0, "V*s*s", "V", "", 0},
      {"", "", 0, "*s", "/s", "", 0},
      {"GAL", "", 0, "GAL*s", "GAL/s", "", 0},
  };
  for (const auto& c : cases) {
    const Unit* u = find(c.spelling);
    if (*c.name == '\0') {
      EXPECT_EQ(u, nullptr) << c.spelling;
    } else {
      ASSERT_NE(u, nullptr) << c.spelling;
      EXPECT_EQ(u->name, c.name) << c.spelling;
      EXPECT_EQ(u->to_si, c.to_si) << c.spelling;
    }
    EXPECT_EQ(integrated(c.spelling), c.integral) << c.spelling;
    EXPECT_EQ(differentiated(c.spelling), c.derivative) << c.spelling;
    const auto chain = units::chain(c.spelling);
    EXPECT_EQ(chain ? chain->acc + " " + chain->vel + " " + chain->disp : "", c.chain)
        << c.spelling;
    if (chain) {
      EXPECT_EQ(chain->to_m_s2, c.to_si) << c.spelling;
    }
    double divisor = 0;
    std::string name;
    const bool taken = import::unit_factor(c.spelling, import::Quantity::velocity, divisor, name);
    EXPECT_EQ(taken, c.import_divisor != 0) << c.spelling;
    if (taken) {
      EXPECT_EQ(divisor, c.import_divisor) << c.spelling;
      EXPECT_EQ(name, chain->vel) << c.spelling;
    }
  }
}

// The whole table hangs together: each step up and down lands on a unit of the next kind with
// the same factor, and standard gravity in gal is exactly the double the formats were written
// with.
TEST(Units, ChainsAreConsistent) {
  for (const Unit& u : table()) {
    if (const Unit* i = find(u.integral)) {
      EXPECT_EQ(static_cast<int>(i->kind), static_cast<int>(u.kind) + 1) << u.name;
      EXPECT_EQ(i->to_si, u.to_si) << u.name;
      EXPECT_EQ(i->derivative, u.name) << u.name;
    }
    EXPECT_EQ(find(u.name), &u);
  }
  EXPECT_EQ(standard_gravity_gal, 980.665);
  EXPECT_EQ(standard_gravity / 0.01, 980.665);
}

// The unit of the run's waveform for each menu answer, and of its amplitude spectrum.
TEST(Units, WaveformAndSpectrumOfEachAnswer) {
  const struct {
    const char* in;
    int nit;
    const char* wave;
    const char* spectrum;
  } cases[] = {
      {"gal", 0, "gal", "cm/s"},        {"gal", 1, "cm/s", "cm"},
      {"gal", 2, "cm", "cm*s"},         {"cm/s", 3, "gal", "cm/s"},
      {"m/s2", 1, "m/s", "m"},          {"m/s2", 2, "m", "m*s"},
      {"g", 1, "g*s", "g*s2"},          {"g", 2, "g*s2", "g*s2*s"},
      {"g*s", 3, "g", "g*s"},           {"count", 1, "count*s", "count*s*s"},
      {"count", 3, "count/s", "count"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(of_waveform(c.in, c.nit), c.wave) << c.in << " " << c.nit;
    EXPECT_EQ(of_spectrum(of_waveform(c.in, c.nit)), c.spectrum) << c.in << " " << c.nit;
  }
}

}  // namespace
}  // namespace smfreq::units
