/*
 * A small recursive-descent JSON reader that builds JsonValue trees on its own, without the
 * library. Parser holds the text t_, a cursor p_ and the first error message err_. Each rule
 * method moves p_ past what it has read and returns false on failure. fail keeps only the first
 * reason, so the innermost one survives as the false return travels up. parse_json runs document
 * and, on failure, reports that reason with the line where the cursor stopped; get and get_string
 * look up members in the tree.
 */
#include "base/json_read.h"

#include <charconv>

namespace smfreq::base {
namespace {

// value refuses depth above this, and the outermost value has depth 0, so 65 nested levels are
// accepted.
constexpr int max_depth = 64;

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  // Whitespace may surround the document, but anything else after it fails.
  bool document(JsonValue* v) {
    skip();
    if (!value(v, 0)) return false;
    skip();
    if (p_ != t_.size()) return fail("text after the document");
    return true;
  }

  std::string error() const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < p_ && i < t_.size(); ++i) line += t_[i] == '\n';
    return "line " + std::to_string(line) + ": " + err_;
  }

 private:
  bool fail(const char* why) {
    // Only the first reason is kept, because failures higher up the call chain would otherwise
    // overwrite the precise one.
    if (err_.empty()) err_ = why;
    return false;
  }
  void skip() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
      ++p_;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a truncated "tru" compares unequal and fails instead
    // of reading past the end.
    if (t_.substr(p_, word.size()) != word) return fail("invalid value");
    p_ += word.size();
    return true;
  }

  bool value(JsonValue* v, int depth) {
    if (depth > max_depth) return fail("nested too deeply");
    if (p_ >= t_.size()) return fail("unexpected end of text");
    const char c = t_[p_];
    switch (c) {
      case '{':
        return object(v, depth);
      case '[':
        return array(v, depth);
      case '"':
        v->kind = JsonValue::Kind::string;
        return string(&v->str);
      case 't':
        v->kind = JsonValue::Kind::boolean;
        v->b = true;
        return literal("true");
      case 'f':
        v->kind = JsonValue::Kind::boolean;
        v->b = false;
        return literal("false");
      case 'n':
        v->kind = JsonValue::Kind::null;
        return literal("null");
      // Every other first character goes to number, so a stray ',' or '}' where a value belongs
      // fails there with "invalid value".
      default:
        return number(v);
    }
  }

  // Members are kept in text order, duplicate keys included. A trailing comma, as in {"a":1,},
  // finds '}' where a name belongs and fails with "expected a member name".
  bool object(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::object;
    ++p_;
    skip();
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip();
      if (p_ >= t_.size() || t_[p_] != '"') return fail("expected a member name");
      std::string key;
      if (!string(&key)) return false;
      skip();
      if (p_ >= t_.size() || t_[p_] != ':') return fail("expected ':'");
      ++p_;
      skip();
      JsonValue member;
      if (!value(&member, depth + 1)) return false;
      v->members.push_back(JsonMember{std::move(key), std::move(member)});
      skip();
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == '}') {
        ++p_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  // In [1,] the value after the comma starts at ']', which reaches number and fails as "invalid
  // value".
  bool array(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::array;
    ++p_;
    skip();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip();
      JsonValue item;
      if (!value(&item, depth + 1)) return false;
      v->items.push_back(std::move(item));
      skip();
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == ']') {
        ++p_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  static int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Needs exactly four hex digits, of either case, and reads them big-endian: "00e9" gives 0xe9.
  bool hex4(unsigned* u) {
    if (p_ + 4 > t_.size()) return fail("bad \\u escape");
    *u = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexval(t_[p_ + static_cast<std::size_t>(i)]);
      if (h < 0) return fail("bad \\u escape");
      *u = *u * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // Encodes a code point in one to four bytes by its range: 0xe9 becomes 0xc3 0xa9.
  static void utf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xc0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xe0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      *out += static_cast<char>(0xf0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  // Bytes other than a quote, a backslash or a control character are copied as they stand, with no
  // UTF-8 check. The control check comes before the cursor moves, so the error points at that
  // byte.
  bool string(std::string* out) {
    ++p_;  // opening quote
    for (;;) {
      if (p_ >= t_.size()) return fail("unterminated string");
      const char c = t_[p_];
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      ++p_;
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (p_ >= t_.size()) return fail("unterminated string");
      const char e = t_[p_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xd800 && cp < 0xdc00 && p_ + 1 < t_.size() && t_[p_] == '\\' &&
              t_[p_ + 1] == 'u') {
            p_ += 2;
            unsigned lo = 0;
            if (!hex4(&lo)) return false;
            if (lo >= 0xdc00 && lo < 0xe000) cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          }
          utf8(out, cp);
          break;
        }
        default:
          return fail("bad escape in a string");
      }
    }
  }

  // Takes the longest run of number characters, and from_chars must consume all of it, so "1-2"
  // and a lone "-" fail as "invalid number".
  bool number(JsonValue* v) {
    const std::size_t start = p_;
    if (p_ < t_.size() && t_[p_] == '-') ++p_;
    while (p_ < t_.size() && ((t_[p_] >= '0' && t_[p_] <= '9') || t_[p_] == '.' || t_[p_] == 'e' ||
                              t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
      ++p_;
    if (p_ == start) return fail("invalid value");
    const char* first = t_.data() + start;
    const char* last = t_.data() + p_;
    const auto r = std::from_chars(first, last, v->num);
    if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
      return fail("invalid number");
    v->kind = JsonValue::Kind::number;
    return true;
  }

  std::string_view t_;
  std::size_t p_ = 0;
  std::string err_;
};

}  // namespace

// Scans every member and keeps the last match, so in {"a":1,"a":2} the key "a" gives 2. A
// non-object or a missing key gives nullptr.
const JsonValue* JsonValue::get(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  const JsonValue* found = nullptr;
  for (const auto& m : members)
    if (m.first == key) found = &m.second;
  return found;
}

// Gives no value both for a missing member and for one that is not a string.
std::optional<std::string> JsonValue::get_string(std::string_view key) const {
  const JsonValue* v = get(key);
  if (v == nullptr || v->kind != Kind::string) return std::nullopt;
  return v->str;
}

// `error` is written only on failure, and must then point to a string.
std::optional<JsonValue> parse_json(std::string_view text, std::string* error) {
  Parser p(text);
  JsonValue v;
  if (!p.document(&v)) {
    *error = p.error();
    return std::nullopt;
  }
  return v;
}

}  // namespace smfreq::base
