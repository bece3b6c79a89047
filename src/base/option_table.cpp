/*
 * Turns the option table's rows into the texts that come from it: one row's help lines, the
 * --list-options JSON document, and the unknown-option message with its near miss. It also strips
 * the option name off a refusal line. The help and the JSON both walk a row's help text split at
 * '\n'.
 */
#include "base/option_table.h"

#include "base/json.h"

namespace smfreq::base {

// The help text is split at '\n'. A text without '\n' gives one part, and an empty text gives one
// empty part, so parts.front() always exists.
std::string option_help(const OptionInfo& o) {
  if (!o.shown) return {};
  const auto column = static_cast<std::size_t>(o.column);
  std::vector<std::string_view> parts;
  for (std::string_view text = o.help;;) {
    const std::size_t end = text.find('\n');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::string out;
  std::size_t i = 0;
  // A row with neither name nor label is a note: it gets no head line, and every part goes at the
  // column.
  if (!o.name.empty() || !o.label.empty()) {
    std::string head(static_cast<std::size_t>(o.indent), ' ');
    if (!o.label.empty()) {
      head += o.label;
    } else {
      head += o.name;
      if (!o.value.empty()) head.append(" ").append(o.value);
    }
    // An empty first part starts the text on the next line. When the head already reaches the
    // column (indent 2 plus a 24-letter name against column 26), the first part is left for the
    // loop, which writes it under the head.
    if (parts.front().empty()) {
      i = 1;
    } else if (head.size() < column) {
      head.resize(column, ' ');
      head += parts.front();
      i = 1;
    }
    out += head + '\n';
  }
  // Empty parts become empty lines, not a line of blanks.
  for (; i < parts.size(); ++i)
    out += parts[i].empty() ? std::string("\n")
                            : std::string(column, ' ') + std::string(parts[i]) + '\n';
  return out;
}

// Keeps what follows the first ": ", so "--x: needs a number" gives "needs a number"; a line
// without ": " is kept whole.
std::optional<OptionError> refusal_of_line(std::string_view line, bool usage) {
  if (line.empty()) return std::nullopt;
  const auto colon = line.find(": ");
  return OptionError{std::string(colon == std::string_view::npos ? line : line.substr(colon + 2)),
                     usage};
}

// Rows without a name (notes) are left out. The help's lines are trimmed and joined by one blank,
// with empty lines dropped, so "a\n\n  b" becomes "a b".
std::string options_json(std::string_view program, std::span<const OptionInfo> options) {
  Json list = Json::array();
  for (const OptionInfo& o : options) {
    if (o.name.empty()) continue;
    Json aliases = Json::array();
    if (!o.alias.empty()) aliases.push_back(std::string(o.alias));
    std::string help;
    std::string_view text = o.help;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view part = trim_blanks(text.substr(0, end));
      if (!part.empty()) help += (help.empty() ? "" : " ") + std::string(part);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    list.push_back(Json{{"name", std::string(o.name)},
                        {"aliases", aliases},
                        {"value", o.value.empty() ? Json() : Json(std::string(o.value))},
                        {"section", std::string(o.section)},
                        {"help", help}});
  }
  return json_text(Json{{"program", std::string(program)}, {"options", list}});
}

// Aliases count as known names too, so the near miss may be an alias.
std::string unknown_option_of(std::string_view arg, std::span<const OptionInfo> options) {
  std::vector<std::string_view> known;
  for (const OptionInfo& o : options) {
    if (o.name.empty()) continue;
    known.push_back(o.name);
    if (!o.alias.empty()) known.push_back(o.alias);
  }
  return unknown_option(arg, known);
}

}  // namespace smfreq::base
