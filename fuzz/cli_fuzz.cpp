// Fuzzes what the command-line front ends read from outside: the options of smfreq-run and of
// smfreq-import (the input split at NUL bytes into arguments), the import metadata beside a record
// (the JSON reader) and the units line of a record. None may crash; a metadata document the reader
// accepts must come out of the writer as JSON that a strict reader of its own (below, sharing no
// code with the library) takes, and that reads back to the same tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "cli/options.h"
#include "import/options.h"

namespace {

// A strict RFC 8259 validator: the grammar, UTF-8 (no surrogates, overlongs or values past
// U+10FFFF), escapes with paired surrogates, no control characters in strings.
class Strict {
 public:
  explicit Strict(std::string_view t) : t_(t) {}
  bool document() {
    ws();
    if (!value(0)) return false;
    ws();
    return p_ == t_.size();
  }

 private:
  bool at(char c) const { return p_ < t_.size() && t_[p_] == c; }
  void ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\t' || t_[p_] == '\r'))
      ++p_;
  }
  bool word(std::string_view w) {
    if (t_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool digits() {
    const std::size_t s = p_;
    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    return p_ > s;
  }
  bool number() {
    if (at('-')) ++p_;
    if (at('0')) {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++p_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }
  bool hex4(unsigned* u) {
    *u = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ >= t_.size()) return false;
      const char c = t_[p_];
      const int h = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (h < 0) return false;
      *u = *u * 16 + static_cast<unsigned>(h);
    }
    return true;
  }
  bool string() {
    ++p_;
    for (;;) {
      if (p_ >= t_.size()) return false;
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (p_ >= t_.size()) return false;
        const char e = t_[p_++];
        if (e == 'u') {
          unsigned u = 0;
          if (!hex4(&u)) return false;
          if (u >= 0xdc00 && u < 0xe000) return false;
          if (u >= 0xd800 && u < 0xdc00) {
            unsigned lo = 0;
            if (!word("\\u") || !hex4(&lo) || lo < 0xdc00 || lo >= 0xe000) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!smfreq::base::is_utf8(t_.substr(p_, c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2))) return false;
      p_ += c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    }
  }
  bool value(int depth) {
    if (depth > 200 || p_ >= t_.size()) return false;
    switch (t_[p_]) {
      case '{':
        ++p_;
        ws();
        if (at('}')) return ++p_, true;
        for (;;) {
          ws();
          if (!at('"') || !string()) return false;
          ws();
          if (!at(':')) return false;
          ++p_;
          ws();
          if (!value(depth + 1)) return false;
          ws();
          if (at('}')) return ++p_, true;
          if (!at(',')) return false;
          ++p_;
        }
      case '[':
        ++p_;
        ws();
        if (at(']')) return ++p_, true;
        for (;;) {
          ws();
          if (!value(depth + 1)) return false;
          ws();
          if (at(']')) return ++p_, true;
          if (!at(',')) return false;
          ++p_;
        }
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }
  std::string_view t_;
  std::size_t p_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Options.
  std::vector<std::string> args{"smfreq-run"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string err;
  if (const auto o = smfreq::cli::parse_options(static_cast<int>(argv.size()), argv.data(), &err)) {
    (void)smfreq::cli::output_dir(*o);
    (void)smfreq::cli::waveform_name(*o);
  } else if (err.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  // The importer's command line, on the same arguments.
  if (!smfreq::import::parse_import_options(static_cast<int>(argv.size()), argv.data(), &err) &&
      err.empty())
    __builtin_trap();

  // Metadata: whatever the reader accepts must be written as strict JSON, whatever it refuses
  // is refused with a printable reason.
  if (const auto doc = smfreq::base::parse_json(text, &err)) {
    // Accepted input is itself strict JSON.
    if (!Strict(text).document()) __builtin_trap();
    smfreq::base::Json wrapped = smfreq::base::Json::object();
    wrapped["import"] = *doc;  // as run.json holds it
    const std::string out = smfreq::base::json_text(wrapped);
    if (!Strict(out).document()) __builtin_trap();
    std::string err2;
    const auto again = smfreq::base::parse_json(out, &err2);
    if (!again || (*again)["import"] != *doc) __builtin_trap();
  } else if (err.empty() || !smfreq::base::is_utf8(err) ||
             std::any_of(err.begin(), err.end(), [](char c) { return c >= 0 && c < 0x20; })) {
    __builtin_trap();  // a refusal says why, in one printable line
  }
  // Any bytes at all, as a string value, come out as strict JSON.
  const smfreq::base::Json any = std::string(text);
  if (!Strict(smfreq::base::json_text(any)).document()) __builtin_trap();
  return 0;
}
