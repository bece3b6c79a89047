// The shortest text of a double that reads back as the same double.
#pragma once

#include <cstddef>

namespace smfreq::textio {

// The most bytes shortest_text writes (-1.7976931348623157e+308).
inline constexpr std::size_t max_shortest = 24;

// Writes at p, which has room for max_shortest bytes, the text std::to_chars(p, end, v) gives
// (the shortest round-trip digits, in fixed notation unless the exponent form is shorter), byte
// for byte and for every double; returns the end of the text.
char* shortest_text(char* p, double v);

}  // namespace smfreq::textio
