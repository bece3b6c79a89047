// JSON documents: the tree and the parser are nlohmann-json's (objects keep their keys in the
// order they were made or read); the text is laid out here, so that every file this program
// writes has one layout: two-space indentation, one member or element per line, numbers as the
// shortest decimal that reads back to the same double (the same text the CSV files hold) and
// NaN or an infinity, which JSON cannot hold, as null. Text that is not UTF-8 is never written
// as it stands: each ill-formed byte becomes U+FFFD, so the output is always valid JSON.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::base {

using Json = nlohmann::ordered_json;

// The document as text, ending with a line end.
std::string json_text(const Json& doc);

// Appends `s` as a JSON string literal (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view s);

// Appends the shortest decimal text that reads back to `d` (null for NaN or an infinity).
void append_json_number(std::string& out, double d);

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view s);

// Nesting deeper than this is refused by parse_json.
inline constexpr int max_json_depth = 64;

// Parses `text` as one strict JSON document (RFC 8259: no leading zeros, no bare points, no
// lone surrogates, UTF-8 only, nothing after the document). On failure returns no value and
// puts "line N, column M: reason" in *error, printable as it stands.
std::optional<Json> parse_json(std::string_view text, std::string* error);

// `s` as a terminal may show it: control characters, DEL and bytes that are not UTF-8 as \xNN
// (backslash as \\), everything else as it stands.
std::string printable(std::string_view s);

}  // namespace smfreq::base
