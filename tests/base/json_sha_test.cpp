// The JSON writer, SHA-256 digests and atomic whole-file writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/sha256.h"

namespace smfreq::base {
namespace {

TEST(Json, NestedDocument) {
  JsonWriter w;
  w.begin_object();
  w.key("name").value("a\"b\\c\n\x01");
  w.key("n").value(std::int32_t{-3});
  w.key("x").value(0.1);
  w.key("big").value(1e300);
  w.key("nan").value(std::nan(""));
  w.key("inf").value(std::numeric_limits<double>::infinity());
  w.key("ok").value(true);
  w.key("none").null();
  w.key("list").begin_array().value(1.5).value("s").end_array();
  w.key("empty").begin_array().end_array();
  w.key("obj").begin_object().key("k").value(std::int64_t{7}).end_object();
  w.key("raw").raw("{\"a\": 1}\n");
  w.end_object();
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"name\": \"a\\\"b\\\\c\\n\\u0001\",\n"
            "  \"n\": -3,\n"
            "  \"x\": 0.1,\n"
            "  \"big\": 1e+300,\n"
            "  \"nan\": null,\n"
            "  \"inf\": null,\n"
            "  \"ok\": true,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    1.5,\n"
            "    \"s\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {\n"
            "    \"k\": 7\n"
            "  },\n"
            "  \"raw\": {\"a\": 1}\n"
            "}\n");
}

TEST(Json, NumbersReadBackExactly) {
  for (const double d : {0.01, 1.0 / 3.0, -2.5e-310, 6.283185307, 131072.0}) {
    std::string s;
    append_json_number(s, d);
    double back = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    EXPECT_EQ(back, d) << s;
  }
}

TEST(JsonRead, DocumentAndLookups) {
  std::string err;
  const auto v = parse_json(
      " {\"units\": \"gal\", \"n\": -1.5e2, \"ok\": false, \"x\": null,\n"
      "  \"components\": [{\"name\": \"N\\u00e9\\ud83d\\ude00\\\"\"}, {}],\n"
      "  \"units\": \"m/s2\"} ",
      &err);
  ASSERT_TRUE(v) << err;
  EXPECT_EQ(v->get_string("units"), "m/s2");  // the last of two members of one name
  EXPECT_EQ(v->get("n")->num, -150.0);
  EXPECT_EQ(v->get("ok")->kind, JsonValue::Kind::boolean);
  EXPECT_EQ(v->get("x")->kind, JsonValue::Kind::null);
  EXPECT_FALSE(v->get_string("n"));
  EXPECT_EQ(v->get("missing"), nullptr);
  const JsonValue* comps = v->get("components");
  ASSERT_EQ(comps->items.size(), 2u);
  EXPECT_EQ(comps->items[0].get_string("name"), "N\xc3\xa9\xf0\x9f\x98\x80\"");
}

TEST(JsonRead, ErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* err;
  } cases[] = {
      {"", "line 1: unexpected end of text"},
      {"{\"a\": 1,\n}", "line 2: expected a member name"},
      {"[1, 2", "line 1: expected ',' or ']'"},
      {"{\"a\" 1}", "line 1: expected ':'"},
      {"\"abc", "line 1: unterminated string"},
      {"\"a\\x\"", "line 1: bad escape in a string"},
      {"\"\\u12g4\"", "line 1: bad \\u escape"},
      {"\"a\nb\"", "line 1: control character in a string"},
      {"tru", "line 1: invalid value"},
      {"1.2.3", "line 1: invalid number"},
      {"{} x", "line 1: text after the document"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse_json(c.text, &err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep(100000, '[');
  std::string err;
  EXPECT_FALSE(parse_json(deep, &err));
  EXPECT_EQ(err, "line 1: nested too deeply");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million 'a's, fed in uneven pieces so that block boundaries fall inside updates.
  Sha256 h;
  const std::string piece(997, 'a');
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t n = left < piece.size() ? left : piece.size();
    h.update(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(h.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(AtomicFile, ReplacesWholeOrNothing) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("smfreq-atomic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.json").string();
  ASSERT_EQ(write_file_atomic(path, "first\n"), "");
  ASSERT_EQ(write_file_atomic(path, "second\n"), "");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "second\n");
  EXPECT_EQ(sha256_file(path), sha256_hex("second\n"));
  EXPECT_FALSE(sha256_file((dir / "missing").string()).has_value());
  // A folder that does not exist: the reason names the file, nothing is created.
  const std::string bad = (dir / "no" / "x.json").string();
  const std::string err = write_file_atomic(bad, "x");
  EXPECT_NE(err.find(bad), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(bad));
  // Only the final file is left behind.
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++count;
  EXPECT_EQ(count, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace smfreq::base
