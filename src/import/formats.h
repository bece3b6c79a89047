// The formats the importer reads: one row each in a table (formats.cpp), in the order detection
// tries them. Detection, the parser a name runs, --format and its help, the file-name extensions
// and what the importer asks of a record's formats (their start time, their family) all come from
// the rows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/channel.h"

namespace smfreq::import {

// Whether a text is in a format, from its first bytes.
using Detector = bool(std::string_view text);
// A format's parser: it takes the file's name (for messages) and its whole text and returns the
// channels it holds of the quantity asked for, or throws ImportError.
using Parser = std::vector<Channel>(const std::string& path, std::string_view text,
                                    const ParseOptions& opt);

struct Format {
  std::string_view name;  // what --format takes and detection gives
  // Formats whose files may make one record together (K-NET and KiK-net).
  std::string_view family;
  // What its channels give as their format (Channel::format) where that is not `name`, blank-
  // separated: the file's own forms, as RECORD.json states them (GeoNet: v1a v2a). Two forms of
  // one format (raw and corrected) never make one record.
  std::string_view forms;
  Detector* detect;  // null: never recognised, only named (plain columns)
  Parser* parse;     // null: no channels of its own (StationXML: the responses of others)
  // The header's start time is UTC, or a local time whose zone the format knows: RECORD.json
  // states it as start_time_utc.
  bool start_utc;
  // The file-name extensions it owns, as "KIND[ SUFFIX]: ext ...", several joined by "; ".
  // KIND is `set` (the files sharing a stem are one record, named stem + SUFFIX), `single` (each
  // file is one record) or `component` (one component per file: the user imports them together).
  // An extension two formats share has one kind.
  std::string_view files;
  std::string_view what;  // what it is, in a few words
};

// The rows, in detection order.
std::span<const Format> formats();

// The row --format NAME names, or null.
const Format* format_named(std::string_view name);
// The row of a channel's format (a row's name or one of its forms), or null.
const Format* format_of(std::string_view form);
// Whether channels of these formats (Channel::format) may make one record: one form, or two
// formats of one family.
bool one_family(std::string_view a, std::string_view b);

// The format a text is in: the name of the first row whose detector accepts it, or empty when
// none does.
std::string detect_format(std::string_view text);

// Runs the parser of the format named `format` (no channels for StationXML).
std::vector<Channel> parse_as(const std::string& format, const std::string& path,
                              std::string_view text, const ParseOptions& opt);

// The names --format accepts.
bool known_format(const std::string& format);

// Plain columns state no unit: the one line asking for --input-units, with its spellings.
std::string columns_unit_refusal();

// How many numbers a line of plain columns holds when it holds numbers only, split as the
// columns are read; 0 for a blank line or one with any other field (a header line). Stops at the
// first field that is no number, and takes no memory whatever the line's length.
std::size_t column_numbers(std::string_view line);

// The extensions of the rows, for tools that group many files: one line per extension,
// "EXT\tKIND\tSUFFIX\n", EXT in lower case without the dot, the kinds in the order set,
// component, single and each kind's extensions in the rows' order.
std::string file_kinds_text();

// The table as Markdown for the manual (smfreq-import --formats): name, family, extensions, start
// time in UTC, what it is.
std::string formats_markdown();

}  // namespace smfreq::import
