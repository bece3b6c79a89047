/*
 * Turns JSON trees into text in one fixed layout and reads text into trees through the library's
 * parser. json_text starts a recursive walk in append_value, which writes containers itself and
 * hands strings and floating numbers to append_json_string and append_json_number. utf8_length is
 * the one UTF-8 check behind both is_utf8 and printable. parse_json rewrites the library's errors
 * as "line N, column M: reason" and passes them through printable.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace smfreq::base {
namespace {

using Type = Json::value_t;

// Starts a new line indented two spaces per level; called before each member or element and before
// the closing bracket.
void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

template <class Int>
void append_integer(std::string& out, Int i) {
  // 24 bytes holds any 64-bit integer, the longest being INT64_MIN at 20 characters, so to_chars
  // cannot run out of room and r.ptr always marks the end of the digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// Depth is bounded: documents from outside come through parse_json, which refuses deep nesting,
// and the program's own are shallow.
void append_value(std::string& out, const Json& v, int depth) {
  switch (v.type()) {
    case Type::object: {
      // Empty containers stay on one line; otherwise the walk would put the closing bracket alone
      // on the line below.
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      // Traced: {"a":[1]} becomes "{", "\n  \"a\": [", "\n    1", "\n  ]", "\n}", and json_text
      // then adds the final line end.
      for (const auto& [key, member] : v.items()) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        append_json_string(out, key);
        out += ": ";
        append_value(out, member, depth + 1);
      }
      indent(out, depth);
      out += '}';
      break;
    }
    case Type::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const Json& item : v) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        append_value(out, item, depth + 1);
      }
      indent(out, depth);
      out += ']';
      break;
    }
    case Type::string:
      append_json_string(out, v.get_ref<const std::string&>());
      break;
    case Type::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    // Signed and unsigned integers are printed by their own type, so a value above INT64_MAX is
    // written exactly rather than through a double.
    case Type::number_integer:
      append_integer(out, v.get<std::int64_t>());
      break;
    case Type::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      break;
    case Type::number_float:
      append_json_number(out, v.get<double>());
      break;
    // Binary and discarded values have no JSON text, so they are written as null.
    case Type::null:
    case Type::binary:
    case Type::discarded:
      out += "null";
      break;
  }
}

}  // namespace

std::string json_text(const Json& doc) {
  std::string out;
  append_value(out, doc, 0);
  out += '\n';
  return out;
}

void append_json_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // to_chars with no format gives the shortest text that reads back to the same double, so 0.1 is
  // written as "0.1".
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_length(std::string_view s) {
  // `s` must not be empty: the first byte is read unchecked, and is_utf8 and printable only call
  // it on non-empty text.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  // 0xc0 and 0xc1 are left out because they can only begin overlong two-byte forms.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // Narrowing the second byte's range rejects overlong three-byte forms: for 0xe0 0x80 0x80, lo
    // is 0xa0, so 0x80 fails and the result is 0.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The size check comes before any read past the first byte, so a sequence cut off at the end of
  // `s` gives 0.
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  return n;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  // The library's escaping; each ill-formed UTF-8 byte (surrogates included) becomes U+FFFD.
  out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Steps over one well-formed sequence at a time; the first byte that starts none gives false, and
// empty text counts as UTF-8.
bool is_utf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = utf8_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text, std::string* error) {
  // The library's reader takes a NUL byte for the end of the input; no JSON text holds one.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    const auto before = text.substr(0, nul);
    const auto line_start = before.rfind('\n');
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column =
        nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    *error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": a NUL byte";
    return std::nullopt;
  }
  bool too_deep = false;
  // A false return makes the library discard the value rather than store it; once the flag is set,
  // every later value is discarded too, and the flag is checked after parsing.
  const auto watch_depth = [&](int depth, Json::parse_event_t, Json&) {
    if (depth >= max_json_depth) too_deep = true;  // the outermost value is at depth 0
    return !too_deep;
  };
  try {
    Json doc = Json::parse(text.begin(), text.end(), watch_depth);
    if (too_deep) {
      *error = "nested more than " + std::to_string(max_json_depth) + " levels deep";
      return std::nullopt;
    }
    return doc;
  } catch (const Json::exception& e) {  // parse_error, or out_of_range for 1e400
    // "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error ..."
    std::string_view what = e.what();
    const auto at = what.find(" at line ");
    what = at == std::string_view::npos ? what.substr(what.find(']') + 1) : what.substr(at + 4);
    while (!what.empty() && what.front() == ' ') what.remove_prefix(1);
    *error = printable(what);
    return std::nullopt;
  }
}

std::string printable(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    const std::size_t n = utf8_length(s);
    // U+0080 to U+009F are encoded as 0xc2 followed by a byte below 0xa0; they are escaped byte by
    // byte, like the C0 controls.
    const bool c1_control = n == 2 && c == 0xc2 && static_cast<unsigned char>(s[1]) < 0xa0;
    // Backslash is doubled so that a \xNN in the output always comes from an escaped byte.
    if (c == '\\') {
      out += "\\\\";
      s.remove_prefix(1);
    } else if (n == 0 || c < 0x20 || c == 0x7f || c1_control) {
      // On an ill-formed byte only that one byte is escaped, and scanning resumes at the next
      // byte, so "a\tb" followed by 0xff gives "a\x09b\xff".
      const std::size_t bytes = n == 0 ? 1 : n;
      for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      s.remove_prefix(bytes);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace smfreq::base
