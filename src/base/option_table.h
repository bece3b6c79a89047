// A program's options as one table: each row names an option, its value, its help and the
// function that stores it. The parser, the help text, "did you mean" and the machine-readable
// list (--list-options) all come from the table, so an option is added in one place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"

namespace smfreq::base {

// What a row says of its option, apart from what it sets.
struct OptionInfo {
  std::string_view name{};     // "--bandpass", or a one-letter "-q"
  std::string_view alias{};    // another name of the same option ("-o"), or ""
  std::string_view value{};    // the value's name in the help ("FL1,FL2,FH1,FH2"); "" for a flag
  std::string_view needs{};    // the refusal when the value is missing: "needs a whole number"
  std::string_view section{};  // what the option belongs to ("program", "run", "measures", ...)
  std::string_view help{};     // the help text, '\n' between its lines
  std::string_view label{};    // what the help writes for the option; "": NAME VALUE
  int indent = 2;              // help: the column where the option starts
  int column = 26;             // help: the column where its text starts
  bool shown = true;           // false: accepted, but not written in the help text
  bool stops = false;          // true: the parse ends after it (--help: what follows is not read)
};

// A refusal of an option's value: the line after "NAME: ", and whether the usage hint follows
// (false for a value that is well formed but refused by what it means).
struct OptionError {
  std::string reason;
  bool usage = true;
};

// The refusal of a line that names its option already ("NAME: reason", as the shared list and
// number readers and the measures' parsers give it): the row names the option, so the reason
// alone; none for an empty line.
std::optional<OptionError> refusal_of_line(std::string_view line, bool usage = true);

template <class Target>
struct OptionRow;

// The setter of a flag: sets the bool that the member path names (one member, or a member of a
// member) in the target.
template <class Target, auto... Path>
std::optional<OptionError> set_true(Target& t, std::string_view, std::string_view) {
  (t.*....*Path) = true;
  return std::nullopt;
}

template <class Target>
struct OptionRow {
  OptionInfo info;
  // Stores the value ("" for a flag) of the option `name` (the row's name) into the target; no
  // value when it is taken. Null for a row of text alone.
  std::optional<OptionError> (*set)(Target&, std::string_view name, std::string_view value);
};

// The help lines of one option: its label from its indent, then its text from its column, on the
// same line when a blank is left before the column, else from the next line; every further line
// of the text at the column. A row without a name is text alone (a note under the options above
// it), and a row that is not shown has no lines.
std::string option_help(const OptionInfo& o);

// The options as a JSON document for --list-options: {"program": ..., "options": [{"name",
// "aliases", "value" (null for a flag), "section", "help"}, ...]}.
std::string options_json(std::string_view program, std::span<const OptionInfo> options);

// "unknown option 'ARG'" with the near miss among `known` (see unknown_option).
std::string unknown_option_of(std::string_view arg, std::span<const OptionInfo> options);

// A failed parse: the line to print and whether the usage hint follows it.
struct ParseError {
  std::string line;
  bool usage = true;
};

// The row of `name` (its name or alias), or null.
template <class Target>
const OptionRow<Target>* find_option(std::span<const OptionRow<Target>> rows,
                                     std::string_view name) {
  for (const OptionRow<Target>& r : rows)
    if (name == r.info.name || (!r.info.alias.empty() && name == r.info.alias)) return &r;
  return nullptr;
}

template <class Target>
std::vector<OptionInfo> infos_of(std::span<const OptionRow<Target>> rows) {
  std::vector<OptionInfo> out;
  out.reserve(rows.size());
  for (const OptionRow<Target>& r : rows) out.push_back(r.info);
  return out;
}

// Parses argv[1..argc-1] by the table into `target`; the arguments that are no options go to
// `operands` in their order. The first refusal ends the parse.
template <class Target>
std::optional<ParseError> parse_by_table(std::span<const OptionRow<Target>> rows, int argc,
                                         const char* const* argv, Target& target,
                                         std::vector<std::string>& operands) {
  OptionReader args(argc, argv);
  while (args.next()) {
    const std::string_view arg = args.name();
    if (!args.is_option()) {
      operands.emplace_back(arg);
      continue;
    }
    const OptionRow<Target>* row = find_option(rows, arg);
    if (row == nullptr) return ParseError{unknown_option_of(arg, infos_of(rows))};
    const std::string typed(arg);
    std::string_view value{};
    if (row->info.value.empty()) {
      if (args.has_inline_value()) return ParseError{typed + ": takes no value"};
    } else {
      const auto v = args.value();
      if (!v) return ParseError{typed + ": " + std::string(row->info.needs)};
      value = *v;
    }
    if (auto e = row->set(target, row->info.name, value))
      return ParseError{typed + ": " + e->reason, e->usage};
    if (row->info.stops) break;
  }
  return std::nullopt;
}

}  // namespace smfreq::base
