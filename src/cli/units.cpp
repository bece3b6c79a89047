/*
 * Maps output units through units::integrated and units::differentiated: for example, nit 2
 * integrates the input unit twice, and any answer other than 1, 2 or 3 keeps it unchanged.
 */
#include "cli/units.h"

#include "units/units.h"

namespace smfreq::cli {

std::string integrated_unit(const std::string& unit) {
  return units::integrated(unit);
}

std::string differentiated_unit(const std::string& unit) {
  return units::differentiated(unit);
}

std::string waveform_unit(const std::string& input, int nit) {
  switch (nit) {
    case 1:
      return units::integrated(input);
    case 2:
      return units::integrated(units::integrated(input));
    case 3:
      return units::differentiated(input);
    default:
      return input;
  }
}

std::string spectrum_unit(const std::string& waveform) {
  return units::integrated(waveform);
}

}  // namespace smfreq::cli
