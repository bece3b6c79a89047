// What the command line learns about a record before it runs: whether it can be read, its
// channel units from the units line, and the import metadata written beside it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/json_read.h"

namespace smfreq::cli {

// Empty when `path` names a readable regular file; otherwise the reason.
std::string check_record(const std::string& path);

// The unit of the three channels from the record's second line (the units line: one unit per
// column, the time's first, or a short line with one unit shared by every value column); no
// value when the line is missing, or the channels' units are missing or differ.
std::optional<std::string> channel_units(const std::string& path);

// Import metadata beside the record (RECORD.json).
struct ImportInfo {
  std::string text;  // the document as it stands
  base::JsonValue doc;
  std::optional<std::string> units;  // "units"
  std::array<std::string, 3> names;  // components[k].name, empty when absent
};

// Reads RECORD.json if it exists. A file that is there but cannot be read or parsed gives no
// value and a warning in *warning.
std::optional<ImportInfo> read_import_info(const std::string& record, std::string* warning);

}  // namespace smfreq::cli
