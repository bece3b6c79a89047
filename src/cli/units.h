// The units of the run's outputs (the table itself is in units/units.h).
#pragma once

#include <string>

namespace smfreq::cli {

// The unit after integrating once or differentiating once (see units::integrated and
// units::differentiated).
std::string integrated_unit(const std::string& unit);
std::string differentiated_unit(const std::string& unit);

// The unit of the waveform for the menu answer `nit` (0 none, 1 once, 2 twice, 3 derivative).
std::string waveform_unit(const std::string& input, int nit);

// The unit of the amplitude spectrum: the waveform unit times seconds (gal -> cm/s).
std::string spectrum_unit(const std::string& waveform);

}  // namespace smfreq::cli
