// What the command line learns about a record before it runs: whether it can be read, its
// channel units from the units line, and the import metadata written beside it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "import/importer.h"

namespace smfreq::cli {

// The largest record read: an input of the importer's size (a record of the most samples a run
// takes, written with room to spare, is far smaller).
inline constexpr std::uint64_t max_record_bytes = import::max_input_bytes;

// Empty when `path` names a readable regular file of at most max_record_bytes; otherwise the
// reason. With `fd` (path opened for reading), the open file is the one judged.
std::string check_record(const std::string& path, int fd = -1);

// The unit of the three channels from the record's second line, given the record's first lines (the
// units line: one unit per column, the time's first, or a short line with one unit shared by every
// value column); no value when the line is missing, or the channels' units are missing or differ.
std::optional<std::string> channel_units(std::string_view first_lines);

// The names of the three channels from the record's first line, given the record's first lines (the
// title line: one name per column, the channels in columns 14, 15 and 17); empty names when the
// line is shorter, or a name is empty, longer than 32 characters, or holds other than letters,
// digits, '_', '-', '.'.
std::array<std::string, 3> channel_names(std::string_view first_lines);

// Import metadata beside the record (RECORD.json).
struct ImportInfo {
  base::Json doc;                    // the document, members in file order
  std::optional<std::string> units;  // "units"
  std::array<std::string, 3> names;  // components[k].name, empty when absent
  std::array<bool, 3> missing{};     // components[k].missing: not in the record (zeros there)
  // Why the run must not use the metadata: a key it reads holds the wrong kind of value (the
  // key, the value and the kind expected); empty when none does. The run fails with it.
  std::string fault;
};

// The largest metadata file read (the importer's are a few kilobytes, and never more than this).
inline constexpr long max_import_info_bytes = static_cast<long>(import::max_metadata_bytes);

// Reads RECORD.json if it exists. A file that is there but is no regular file, is larger than
// max_import_info_bytes, cannot be read or is not a strict JSON object gives no value and one
// line naming the file in *warning.
std::optional<ImportInfo> read_import_info(const std::string& record, std::string* warning);

}  // namespace smfreq::cli
