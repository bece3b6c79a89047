// The "KEY: value" header reader that ESM, CWB and the Turkish format share.
#include "import/text/key_value_header.h"

#include <gtest/gtest.h>

#include <string>

#include "import/error.h"

namespace smfreq::import {
namespace {

using Number = KeyValueHeader::Number;

// The message of the ImportError that reading `name` as a number throws, or "(none)".
std::string number_error(const KeyValueHeader& h, const char* name, Number how) {
  try {
    (void)h.number(name, how);
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(none)";
}

TEST(KeyValueHeader, KeysAndValuesAsTheFilesSpaceThem) {
  KeyValueHeader h("in");
  int line = 0;
  for (const char* text : {"  STATION ID        :  4899  ", "STATION  NAME:\tGOKOVA\t",
                           "RECORD TIME : 20/07/2017 22:30:58.000000 (GMT)", "Station_Code: abc",
                           ":no key", "NDATA:", "EVENT_ID:   "})
    EXPECT_TRUE(h.add(text, ++line)) << text;
  // Outer blanks and tabs go; blanks inside a key are part of it; the case must match.
  ASSERT_NE(h.get("STATION ID"), nullptr);
  EXPECT_EQ(h.get("STATION ID")->value, "4899");
  EXPECT_EQ(h.get("STATION ID")->line, 1);
  EXPECT_EQ(h.get("STATION NAME"), nullptr);
  ASSERT_NE(h.get("STATION  NAME"), nullptr);
  EXPECT_EQ(h.get("STATION  NAME")->value, "GOKOVA");
  EXPECT_EQ(h.find("STATION_CODE"), nullptr);
  EXPECT_EQ(h.line_of("Station_Code"), 4);
  // The first colon ends the key: a time keeps its own.
  ASSERT_NE(h.get("RECORD TIME"), nullptr);
  EXPECT_EQ(h.get("RECORD TIME")->value, "20/07/2017 22:30:58.000000 (GMT)");
  EXPECT_EQ(h.line_of(""), 5);
  // A key without a value is there (its line is known) but states nothing.
  for (const char* empty : {"NDATA", "EVENT_ID"}) {
    ASSERT_NE(h.find(empty), nullptr) << empty;
    EXPECT_EQ(h.find(empty)->value, "") << empty;
    EXPECT_EQ(h.get(empty), nullptr) << empty;
    EXPECT_EQ(h.number(empty, Number::whole), std::nullopt) << empty;
  }
  EXPECT_EQ(h.line_of("NDATA"), 6);
  EXPECT_EQ(h.line_of("MISSING"), 0);
  EXPECT_EQ(h.number("MISSING", Number::leading), std::nullopt);
}

TEST(KeyValueHeader, LinesWithoutAColonAndRepeatedKeys) {
  KeyValueHeader h("in");
  EXPECT_FALSE(h.add("N-S E-W U-D", 1));
  EXPECT_FALSE(h.add("", 2));
  EXPECT_EQ(h.find("N-S E-W U-D"), nullptr);
  // The last of a repeated key wins, with its line, even when it is empty.
  EXPECT_TRUE(h.add("UNITS: g", 3));
  EXPECT_TRUE(h.add("UNITS : cm/s^2", 4));
  ASSERT_NE(h.get("UNITS"), nullptr);
  EXPECT_EQ(h.get("UNITS")->value, "cm/s^2");
  EXPECT_EQ(h.line_of("UNITS"), 4);
  EXPECT_TRUE(h.add("UNITS:", 5));
  EXPECT_EQ(h.get("UNITS"), nullptr);
  EXPECT_EQ(h.line_of("UNITS"), 5);
}

TEST(KeyValueHeader, KeysFoundWithoutTheirParenthesis) {
  KeyValueHeader bare("in", KeyValueHeader::Name::before_parenthesis);
  KeyValueHeader whole("in");
  for (KeyValueHeader* h : {&bare, &whole}) {
    h->add("StartTime(GMT+08): 2018/02/06-23:50:29.000", 1);
    h->add(" SampleRate (Hz) : 200", 2);
  }
  ASSERT_NE(bare.get("StartTime"), nullptr);
  EXPECT_EQ(bare.get("StartTime")->key, "StartTime(GMT+08)");
  EXPECT_EQ(bare.get("StartTime")->value, "2018/02/06-23:50:29.000");
  EXPECT_EQ(bare.number("SampleRate", Number::whole), 200);
  EXPECT_EQ(bare.find("StartTime(GMT+08)"), nullptr);
  EXPECT_EQ(whole.find("StartTime"), nullptr);
  ASSERT_NE(whole.get("StartTime(GMT+08)"), nullptr);
  EXPECT_EQ(whole.get("SampleRate (Hz)")->value, "200");
  // Walked in the order of the names they are found by.
  std::string names;
  for (const auto& [name, e] : bare) names += name + "=" + e.key + ";";
  EXPECT_EQ(names, "SampleRate=SampleRate (Hz);StartTime=StartTime(GMT+08);");
}

TEST(KeyValueHeader, NumbersWholeOrLeading) {
  KeyValueHeader h("in.txt", KeyValueHeader::Name::before_parenthesis);
  h.add("DEPTH(km): 10.6 km", 7);
  h.add("LAT: -.5E+1", 8);
  h.add("NDATA: 12x", 9);
  h.add("NOTE: " + std::string(50, 'a'), 10);
  EXPECT_EQ(h.number("DEPTH", Number::leading), 10.6);
  EXPECT_EQ(h.number("LAT", Number::whole), -5);
  EXPECT_EQ(h.number("LAT", Number::leading), -5);
  // The key as written, the value's first 40 bytes, the entry's line.
  EXPECT_EQ(number_error(h, "DEPTH", Number::whole),
            "in.txt:7: DEPTH(km): '10.6 km' is not a number");
  EXPECT_EQ(number_error(h, "NDATA", Number::whole), "in.txt:9: NDATA: '12x' is not a number");
  EXPECT_EQ(number_error(h, "NOTE", Number::leading),
            "in.txt:10: NOTE: '" + std::string(40, 'a') + "' is not a number");
}

TEST(KeyValueHeader, ValuesInMessagesShownAsTheFormatAsks) {
  KeyValueHeader h("in", KeyValueHeader::Name::whole,
                   [](std::string_view v) { return "<" + std::string(v) + ">"; });
  h.add(
      "PLACE: \xDE"
      "EH\xDDR",
      3);
  EXPECT_EQ(number_error(h, "PLACE", Number::leading),
            "in:3: PLACE: '<\xDE"
            "EH\xDDR>' is not a number");
  // The value itself stays as the file wrote it.
  EXPECT_EQ(h.get("PLACE")->value,
            "\xDE"
            "EH\xDDR");
}

}  // namespace
}  // namespace smfreq::import
