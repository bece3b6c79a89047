// The JSON layout, the strict reader, SHA-256 digests and atomic whole-file writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/sha256.h"

namespace smfreq::base {
namespace {

TEST(Json, LayoutKeyOrderAndNumbers) {
  Json doc = Json::object();
  doc["name"] = "a\"b\\c\n\x01";
  doc["n"] = -3;
  doc["x"] = 0.1;
  doc["small"] = 5e-4;
  doc["whole"] = 20.0;
  doc["big"] = 1e300;
  doc["nan"] = std::nan("");
  doc["inf"] = std::numeric_limits<double>::infinity();
  doc["ok"] = true;
  doc["none"] = nullptr;
  doc["list"] = Json::array({1.5, "s"});
  doc["empty"] = Json::array();
  doc["obj"] = Json{{"k", 7}};
  doc["bad_utf8"] =
      "bad\xff"
      "name\xc3";
  doc["surrogate"] = "\xed\xa0\x80";  // an encoded surrogate is no UTF-8 either
  EXPECT_EQ(json_text(doc),
            "{\n"
            "  \"name\": \"a\\\"b\\\\c\\n\\u0001\",\n"
            "  \"n\": -3,\n"
            "  \"x\": 0.1,\n"
            "  \"small\": 5e-04,\n"
            "  \"whole\": 20,\n"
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
            "  \"bad_utf8\": \"bad\xef\xbf\xbdname\xef\xbf\xbd\",\n"
            "  \"surrogate\": \"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"\n"
            "}\n");
  // What is written reads back strictly, to the same tree.
  std::string err;
  const auto back = parse_json(json_text(doc), &err);
  ASSERT_TRUE(back) << err;
  EXPECT_EQ((*back)["small"].get<double>(), 5e-4);
  EXPECT_EQ(back->begin().key(), "name");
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

TEST(JsonRead, DocumentInFileOrder) {
  std::string err;
  const auto v = parse_json(
      " {\"units\": \"gal\", \"n\": -1.5e2, \"ok\": false, \"x\": null,\n"
      "  \"components\": [{\"name\": \"N\\u00e9\\ud83d\\ude00\\\"\"}, {}]} ",
      &err);
  ASSERT_TRUE(v) << err;
  EXPECT_EQ((*v)["units"], "gal");
  EXPECT_EQ((*v)["n"].get<double>(), -150.0);
  EXPECT_EQ((*v)["components"][0]["name"], "N\xc3\xa9\xf0\x9f\x98\x80\"");
  std::vector<std::string> keys;
  for (const auto& [k, x] : v->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"units", "n", "ok", "x", "components"}));
}

// Forms other readers refuse are refused here too, with the line and column.
TEST(JsonRead, HostileFormsAreRefused) {
  const struct {
    std::string text;
    const char* err_start;
  } cases[] = {
      {"{\"scale\": .5}", "line 1, column 11: "},
      {"{\"scale\": 01}", "line 1, column 12: "},
      {"{\"a\": 1,\n}", "line 2, column 1: "},
      {"[\"\\ud800\"]", "line 1, column "},          // lone high surrogate
      {"[\"\\udc00\"]", "line 1, column "},          // lone low surrogate
      {"[\"bad\xff\"]", "line 1, column "},          // not UTF-8
      {"[\"\xed\xa0\x80\"]", "line 1, column "},     // an encoded surrogate
      {"[\"a\nb\"]", "line 2, column "},             // a raw line end in a string
      {std::string("[1]\0", 4), "line 1, column "},  // text after the document
      {"[NaN]", "line 1, column "},
      {"[1e400]", "number overflow parsing '1e400'"},
      {"", "line 1, column 1: "},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse_json(c.text, &err)) << c.text;
    EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << c.text << " -> " << err;
    // The reason is printable as it stands: no control characters or stray bytes.
    EXPECT_TRUE(is_utf8(err)) << err;
    EXPECT_TRUE(std::none_of(err.begin(), err.end(), [](char ch) { return ch >= 0 && ch < 0x20; }))
        << err;
  }
  // Deep nesting is refused.
  std::string err;
  EXPECT_FALSE(parse_json(std::string(100000, '['), &err));
  EXPECT_FALSE(parse_json(std::string(65, '[') + std::string(65, ']'), &err));
  EXPECT_EQ(err, "nested more than 64 levels deep");
  EXPECT_TRUE(parse_json(std::string(64, '[') + std::string(64, ']'), &err)) << err;
}

TEST(Printable, EscapesControlsAndStrayBytes) {
  EXPECT_EQ(printable("ST\x1b[31mA\x07"), "ST\\x1b[31mA\\x07");
  EXPECT_EQ(printable("a\\b\tc\x7f"), "a\\\\b\\x09c\\x7f");
  EXPECT_EQ(printable("caf\xc3\xa9 \xff \xc2\x9b"), "caf\xc3\xa9 \\xff \\xc2\\x9b");
  EXPECT_TRUE(is_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_FALSE(is_utf8(bad)) << bad;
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
