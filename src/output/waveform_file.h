// The waveform file: a header line and one record per written sample.
#pragma once

#include <string_view>

#include "state/state.h"

namespace smfreq::output {

// The unit the waveform file is written on (the record's unit, free again by then).
inline constexpr int waveform_unit = 11;

// The format of a sample's record: time and the three values.
inline constexpr const char* waveform_record_format = "(F8.3,4(',',E12.4))";

// Opens unit 11 on `name`, writes the header and the samples that the skip `iskip` selects
// from 1..`nt` (time from `time`, values from `x1`..`x3`; positions beyond the arrays' capacity
// read as zeros), and closes the unit. Failures throw textio::IoError.
void write_waveform_file(state::RunState& s, std::string_view name);

}  // namespace smfreq::output
