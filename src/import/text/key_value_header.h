// A header of "KEY: value" lines, as ESM, CWB and the Turkish format write theirs. A line's key is
// what comes before its first colon and its value what follows (a value may hold colons of its
// own, as a time does), both without their outer blanks. Keys are found as written, case
// included; a key given twice keeps its last value and line. Which lines make the header is the
// format's to say: it hands them over one by one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::import {

class KeyValueHeader {
 public:
  struct Entry {
    std::string key;    // as written
    std::string value;  // may be empty
    int line = 0;       // 1-based
  };
  // The name a key is found by: the whole key, or what comes before its parenthesis, which holds
  // a unit or a time zone ("SampleRate(Hz)" is found as "SampleRate").
  enum class Name { whole, before_parenthesis };
  // How a value reads as a number: all of it, or the number it starts with ("31 m").
  enum class Number { whole, leading };

  // `path` names the file in errors; `shown` renders a value in them (e.g. from the file's
  // character set to UTF-8); none shows the bytes as they are.
  explicit KeyValueHeader(std::string path, Name name = Name::whole,
                          std::string (*shown)(std::string_view) = nullptr);

  // Takes the key and value of the text of line `line`; false, taking nothing, when the text
  // holds no colon.
  bool add(std::string_view text, int line);

  // The entry found by `name`, or null when the header has none.
  const Entry* find(std::string_view name) const;
  // The same, and null also when its value is empty: a key written without a value states
  // nothing.
  const Entry* get(std::string_view name) const;
  // The line of the entry found by `name`, or 0.
  int line_of(std::string_view name) const;
  // The value found by `name` as a number; no value when get() finds none. Throws ImportError at
  // the entry's line, "KEY: 'VALUE' is not a number" (the value's first 40 bytes), when it is not.
  std::optional<double> number(std::string_view name, Number how) const;

  // The entries as pairs of name and entry, in the order of their names.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::string path_;
  Name name_;
  std::string (*shown_)(std::string_view);
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace smfreq::import
