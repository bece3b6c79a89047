// K-NET and KiK-net beyond their table row (formats.cpp).
#pragma once

#include "import/formats.h"

namespace smfreq::import {

// The parser of both (the fuzz target reads data after a header of its own with it).
Parser parse_knet;

// K-NET's common data lines are read eight counts at once where the processor has AVX2, a count
// at a time otherwise, with the same values and errors: tests and fuzz targets turn AVX2 off to
// check the other way. Returns whether AVX2 is now used.
bool use_avx2_knet_lines(bool allowed);

}  // namespace smfreq::import
