// The command line of smfreq-import: what each option asks for, parsed and checked before any
// file is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/importer.h"

namespace smfreq::import {

struct ImportCommand {
  ImportOptions options;
  std::string out;  // -o FILE
  bool help = false;
  bool file_kinds = false;  // --file-kinds: list the file-name extensions taken, and stop
  bool formats = false;     // --formats: print the formats as a Markdown table, and stop
  bool group = false;       // --group: print how the inputs group into records, and stop
};

// Parses argv[1..argc-1]. On a usage error returns no value and puts one line in *error that
// names the option and the reason (without the program name).
std::optional<ImportCommand> parse_import_options(int argc, const char* const* argv,
                                                  std::string* error);

// The help text.
const char* import_help_text();

// An option of smfreq-import that says how files are read and prepared (all but -o, --help and
// --file-kinds), for programs that pass such options on to the importer.
struct FileOption {
  const char* name;
  const char* value;  // the value's name in help texts; null for a flag
};
const std::vector<FileOption>& file_options();

}  // namespace smfreq::import
