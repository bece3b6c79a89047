// The one kind of failure the importer reports: a reason tied to a file and, where there is
// one, the line of that file. Its text is "FILE:LINE: reason" (or "FILE: reason").
#pragma once

#include <stdexcept>
#include <string>

namespace smfreq::import {

class ImportError : public std::runtime_error {
 public:
  ImportError(const std::string& file, int line, const std::string& reason)
      : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                           reason) {}
};

}  // namespace smfreq::import
