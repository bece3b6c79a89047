// A small JSON writer: objects, arrays, strings, numbers, booleans and null, appended to a
// string with two-space indentation. Numbers are written as the shortest decimal that reads
// back to the same double; NaN and infinities, which JSON cannot hold, become null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace smfreq::base {

class JsonWriter {
 public:
  // Containers. Inside an object every value is preceded by key().
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  // Values.
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(double d);
  JsonWriter& value(std::int64_t i);
  JsonWriter& value(std::int32_t i) { return value(static_cast<std::int64_t>(i)); }
  JsonWriter& value(bool b);
  JsonWriter& null();
  // A value that is already JSON text (for example a whole document read from a file); it is
  // inserted as it stands.
  JsonWriter& raw(std::string_view json);

  const std::string& str() const { return out_; }

 private:
  void before_value();
  void newline();

  std::string out_;
  int depth_ = 0;
  bool first_ = true;  // no element yet in the current container
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view s);

// Appends the shortest decimal text that reads back to `d` (null for NaN or an infinity).
void append_json_number(std::string& out, double d);

}  // namespace smfreq::base
