// The Fourier amplitude spectrum file: a header line and one record per one-sided bin.
#pragma once

#include <string_view>

#include "state/state.h"

namespace smfreq::spectral {

// The unit the spectrum file is written on.
inline constexpr int spectrum_unit = 10;

// The format of a bin's record: frequency and the three moduli.
inline constexpr const char* spectrum_record_format = "(F8.4,6(',',E12.4))";

// The file name the console program uses.
inline constexpr std::string_view spectrum_file_name = "amp3.csv";

// Opens unit 10 on `name`, writes the header and bins 1..`nom` of `fx1`..`fx3` (frequency in
// Hz and the three moduli), and closes the unit. Failures throw textio::IoError.
void write_spectrum_file(state::RunState& s, std::string_view name);

}  // namespace smfreq::spectral
