// Fuzzes what the command-line front end reads from outside: its options (the input split at
// NUL bytes into arguments), the import metadata beside a record (the JSON reader) and the
// units line of a record. None may crash, and a JSON document that parses must parse again
// to the same tree after being written back out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "base/json.h"
#include "base/json_read.h"

namespace {

using smfreq::base::JsonValue;

void write_back(const JsonValue& v, smfreq::base::JsonWriter& w) {
  switch (v.kind) {
    case JsonValue::Kind::null:
      w.null();
      break;
    case JsonValue::Kind::boolean:
      w.value(v.b);
      break;
    case JsonValue::Kind::number:
      w.value(v.num);
      break;
    case JsonValue::Kind::string:
      w.value(v.str);
      break;
    case JsonValue::Kind::array:
      w.begin_array();
      for (const auto& i : v.items) write_back(i, w);
      w.end_array();
      break;
    case JsonValue::Kind::object:
      w.begin_object();
      for (const auto& m : v.members) {
        w.key(m.first);
        write_back(m.second, w);
      }
      w.end_object();
      break;
  }
}

bool same(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonValue::Kind::null:
      return true;
    case JsonValue::Kind::boolean:
      return a.b == b.b;
    case JsonValue::Kind::number:
      return a.num == b.num;
    case JsonValue::Kind::string:
      return a.str == b.str;
    case JsonValue::Kind::array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i])) return false;
      return true;
    case JsonValue::Kind::object:
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].first != b.members[i].first ||
            !same(a.members[i].second, b.members[i].second))
          return false;
      return true;
  }
  return false;
}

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
  (void)smfreq::cli::parse_doubles(std::string(text));

  // JSON: parse, write back, parse again.
  if (const auto v = smfreq::base::parse_json(text, &err)) {
    smfreq::base::JsonWriter w;
    write_back(*v, w);
    std::string err2;
    const auto again = smfreq::base::parse_json(w.str(), &err2);
    if (!again) __builtin_trap();
    // Every number read is finite (one out of range reads as 0), so the tree survives intact.
    if (!same(*v, *again)) __builtin_trap();
  }
  return 0;
}
