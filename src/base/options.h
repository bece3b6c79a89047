// The grammar every program's options share. An option is "-x VALUE", "--name VALUE" or
// "--name=VALUE"; a number is one decimal number filling its text (blanks around it, a leading
// '+' and an exponent allowed; NaN and infinities are refused as not finite); a list is numbers
// separated by commas. A refusal is one line "OPTION: reason", the option's value quoted as it
// would print (control characters escaped, long text cut), followed by the program's usage hint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::base {

// The second line of every usage error: "(PROGRAM --help explains the options)".
std::string usage_hint(std::string_view program);

// `text` quoted for a message: '...' around it, control characters and bytes that are not UTF-8
// escaped, at most 40 bytes of it and then "...".
std::string quoted_text(std::string_view text);

// `s` without blanks and tabs at either end.
std::string_view trim_blanks(std::string_view s);

// Reads one number filling `text`. "" on success (`v` set), else the reason without the option
// ("'abc' is not a number", "'1e999' is out of range", "'inf' is not finite", "empty value";
// for integers "'2.5' is not a whole number").
std::string number_reason(std::string_view text, double& v);
std::string integer_reason(std::string_view text, std::int64_t& v);

// The same with the option in front: "" or "OPTION: reason".
std::string read_number(std::string_view option, std::string_view text, double& v);
std::string read_integer(std::string_view option, std::string_view text, std::int64_t& v);

// Comma-separated numbers, at most `max_values` of them: "" (and `v` filled) or "OPTION: reason"
// ("no values given", the first bad item's reason, "more than N values").
std::string read_list(std::string_view option, std::string_view text, std::vector<double>& v,
                      std::size_t max_values = 10000);

// "unknown option 'ARG'", with " (did you mean --NAME?)" when one known option is a near miss
// (at most two letters added, dropped, changed or swapped, or ARG is the start of only that one).
std::string unknown_option(std::string_view arg, std::initializer_list<std::string_view> known);
std::string unknown_option(std::string_view arg, std::span<const std::string_view> known);

// Walks argv: each option with its value ("--name=value" or the next argument).
class OptionReader {
 public:
  OptionReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Moves to the next argument; false when there is none.
  bool next();
  // The argument, or for "--name=value" the part before '='.
  std::string_view name() const { return name_; }
  // True for "-x" and "--name" (not for "-" alone, which names standard input or output).
  bool is_option() const;
  // The value: the part after '=' or the next argument (which is then used up); no value when
  // there is none.
  std::optional<std::string_view> value();
  // True when the argument carried "=value" (a flag that takes none must refuse it).
  bool has_inline_value() const { return inline_.has_value(); }

 private:
  int argc_;
  const char* const* argv_;
  int i_ = 0;
  std::string_view name_;
  std::optional<std::string_view> inline_;
};

}  // namespace smfreq::base
