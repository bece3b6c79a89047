// The I/O error report as a test expects it on standard error.
#pragma once

#include <string>

namespace smfreq::testing {

inline const char* const reading = "lately reading sequential formatted external IO\n";
inline const char* const writing = "lately writing sequential formatted external IO\n";

// The report: where-text and message, the unit (named or a standard stream), the format
// line when there is one, and the direction line.
inline std::string report(const std::string& first, int unit, const std::string& name,
                          const char* format, const char* lately) {
  std::string r = first + "\napparent state: unit " + std::to_string(unit) + " ";
  r += name.empty() ? std::string("(unnamed)") : "named " + name;
  r += "\n";
  if (format != nullptr) r += std::string("last format: ") + format + "\n";
  return r + lately;
}

}  // namespace smfreq::testing
