// A small JSON reader: parses a whole document into a tree of values. Nesting is limited, so
// hostile input cannot exhaust the stack; numbers are read as doubles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::base {

struct JsonMember;

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool b = false;
  double num = 0.0;
  std::string str;
  std::vector<JsonValue> items;     // array elements
  std::vector<JsonMember> members;  // object members, in file order

  // Member `key` of an object (the last one of that name), or nullptr.
  const JsonValue* get(std::string_view key) const;
  // The string of member `key`, if it is a string.
  std::optional<std::string> get_string(std::string_view key) const;
};

struct JsonMember {
  std::string first;  // the name
  JsonValue second;   // the value
};

// Parses `text`. On failure returns no value and puts "line N: reason" in *error.
std::optional<JsonValue> parse_json(std::string_view text, std::string* error);

}  // namespace smfreq::base
