/*
 * Keeps each "KEY: value" line handed to add() in a map under its name, so that find, get, line_of
 * and number look entries up by that name rather than by scanning lines. get() narrows find() to
 * entries that have a value, and number() builds on get(). number() reads the value either whole,
 * through parse_field, or by its leading number. It throws with the file's path and the entry's
 * line when the value does not read.
 */
#include "import/text/key_value_header.h"

#include "import/error.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

KeyValueHeader::KeyValueHeader(std::string path, Name name, std::string (*shown)(std::string_view))
    : path_(std::move(path)), name_(name), shown_(shown) {}

bool KeyValueHeader::add(std::string_view text, int line) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view key = trim(text.substr(0, colon));
  // When the key has no '(', find gives npos and substr keeps the whole key. Two keys such as
  // "A(x)" and "A(y)" share the name "A", so the later line replaces the earlier.
  const std::string_view name = name_ == Name::whole ? key : trim(key.substr(0, key.find('(')));
  entries_[std::string(name)] = {std::string(key), std::string(trim(text.substr(colon + 1))), line};
  return true;
}

const KeyValueHeader::Entry* KeyValueHeader::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

const KeyValueHeader::Entry* KeyValueHeader::get(std::string_view name) const {
  const Entry* e = find(name);
  return e == nullptr || e->value.empty() ? nullptr : e;
}

int KeyValueHeader::line_of(std::string_view name) const {
  const Entry* e = find(name);
  return e == nullptr ? 0 : e->line;
}

std::optional<double> KeyValueHeader::number(std::string_view name, Number how) const {
  const Entry* e = get(name);
  if (e == nullptr) return std::nullopt;
  double v = 0;
  std::size_t used = 0;
  // leading_number fills `used`, but it is not read here: text after the number, such as the unit
  // in "31 m", is passed over.
  const bool ok = how == Number::whole ? parse_field(e->value, v) == Field::value
                                       : leading_number(e->value, v, used);
  if (!ok) {
    // Only these first 40 bytes go through `shown_`, never the whole value.
    const std::string_view cut = std::string_view(e->value).substr(0, 40);
    throw ImportError(path_, e->line,
                      e->key + ": '" + (shown_ != nullptr ? shown_(cut) : std::string(cut)) +
                          "' is not a number");
  }
  return v;
}

}  // namespace smfreq::import
