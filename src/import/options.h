// The command line of smfreq-import: what each option asks for, parsed and checked before any
// file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/importer.h"

namespace smfreq::import {

struct ImportCommand {
  ImportOptions options;
  std::string out;  // -o FILE
  bool help = false;
  bool file_kinds = false;    // --file-kinds: list the file-name extensions taken, and stop
  bool formats = false;       // --formats: print the formats as a Markdown table, and stop
  bool group = false;         // --group: print how the inputs group into records, and stop
  bool list_options = false;  // --list-options: print the options as JSON, and stop
};

// Parses argv[1..argc-1]. On a usage error returns no value and puts one line in *error that
// names the option and the reason (without the program name).
std::optional<ImportCommand> parse_import_options(int argc, const char* const* argv,
                                                  std::string* error);

// The help text, and the options' part of it.
const char* import_help_text();
std::string import_options_help();

// The options as JSON (--list-options).
std::string import_options_json();

// An option of smfreq-import that says how files are read and prepared (the section "import" of
// its table), for programs that pass such options on to the importer.
struct FileOption {
  std::string_view name;
  std::string_view value;  // the value's name in help texts; "" for a flag
  std::string_view help;
};
const std::vector<FileOption>& file_options();

}  // namespace smfreq::import
