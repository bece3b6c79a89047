// Numbers as the agencies' files write them: an optional sign, digits with at most one point
// (digits on either side may be missing), and an optional exponent written with E, e, D or d,
// or as a bare signed number (1.234567-100, Fortran's three-digit exponent).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::import {

enum class Field { value, blank, bad };

// Reads a whole field (blanks around it allowed). A field of blanks only is `blank`; a field
// that is not one finite number is `bad`.
Field parse_field(std::string_view field, double& out);

// The longest number at the start of `s` (after blanks); `used` is the length taken, counted
// from the start of `s`. False when no number starts there. This reads numbers in header text,
// where an exponent is written with its letter: a sign right after a number starts the next one,
// as in the ranges "23.00-25.00" and ".050- .100" (a bare-sign exponent, "1.234567-100", is
// the fixed-width data fields' form, read by parse_field).
bool leading_number(std::string_view s, double& out, std::size_t& used);

// Splits `s` at blanks and tabs.
std::vector<std::string_view> split_blanks(std::string_view s);
// The same into `out` (cleared first), which keeps its room from line to line.
void split_blanks(std::string_view s, std::vector<std::string_view>& out);

// The shortest decimal text that reads back to `v` (std::to_chars).
void append_shortest(std::string& out, double v);
std::string shortest(double v);

}  // namespace smfreq::import
