// Physical units of the record's channels and of what integration and differentiation make
// of them.
#pragma once

#include <string>

namespace smfreq::cli {

// The unit after integrating a signal in `unit` once over time (gal -> cm/s -> cm,
// m/s2 -> m/s -> m, g -> g*s -> g*s2; any other unit U gives U*s).
std::string integrated_unit(const std::string& unit);

// The unit after differentiating once (the reverse; any other unit U gives U/s).
std::string differentiated_unit(const std::string& unit);

// The unit of the waveform for the menu answer `nit` (0 none, 1 once, 2 twice, 3 derivative).
std::string waveform_unit(const std::string& input, int nit);

// The unit of the amplitude spectrum: the waveform unit times seconds (gal -> cm/s).
std::string spectrum_unit(const std::string& waveform);

}  // namespace smfreq::cli
