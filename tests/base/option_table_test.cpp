// A table of options: the parse it drives, the help lines and the JSON list it gives.
#include "base/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace smfreq::base {
namespace {

struct Target {
  bool verbose = false;
  std::string level;
  std::vector<std::string> seen;  // the names the setters were called with
};

std::optional<OptionError> set_verbose(Target& t, std::string_view name, std::string_view) {
  t.verbose = true;
  t.seen.emplace_back(name);
  return std::nullopt;
}

std::optional<OptionError> set_level(Target& t, std::string_view name, std::string_view v) {
  t.seen.emplace_back(name);
  if (v == "bad") return OptionError{"'bad' is not a level"};
  if (v == "refused") return OptionError{"'refused' is not allowed here", false};
  t.level = v;
  return std::nullopt;
}

const OptionRow<Target> rows[] = {
    {{.name = "--verbose", .alias = "-v", .help = "say more"}, set_verbose},
    {{.name = "--level",
      .value = "N",
      .needs = "needs a level",
      .section = "run",
      .help = "the level\nof detail"},
     set_level},
    {{.help = "A note under the options."}, nullptr},
};

std::optional<ParseError> parse(std::vector<const char*> args, Target& t,
                                std::vector<std::string>& operands) {
  args.insert(args.begin(), "prog");
  return parse_by_table<Target>(rows, static_cast<int>(args.size()), args.data(), t, operands);
}

TEST(OptionTable, ParsesNamesAliasesValuesAndOperands) {
  Target t;
  std::vector<std::string> operands;
  ASSERT_FALSE(parse({"a", "-v", "--level=3", "-", "b"}, t, operands));
  EXPECT_TRUE(t.verbose);
  EXPECT_EQ(t.level, "3");
  // The setter hears the row's name, whichever name was typed; "-" alone is an operand.
  EXPECT_EQ(t.seen, (std::vector<std::string>{"--verbose", "--level"}));
  EXPECT_EQ(operands, (std::vector<std::string>{"a", "-", "b"}));
}

TEST(OptionTable, RefusalsNameTheOptionAsTyped) {
  const struct {
    std::vector<const char*> args;
    std::string line;
    bool usage;
  } cases[] = {
      {{"--level"}, "--level: needs a level", true},
      {{"--level", "bad"}, "--level: 'bad' is not a level", true},
      {{"--level", "refused"}, "--level: 'refused' is not allowed here", false},
      {{"--verbose=yes"}, "--verbose: takes no value", true},
      {{"-v", "--levle", "2"}, "unknown option '--levle' (did you mean --level?)", true},
      {{"-x"}, "unknown option '-x'", true},
  };
  for (const auto& c : cases) {
    Target t;
    std::vector<std::string> operands;
    const auto e = parse(c.args, t, operands);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->line, c.line);
    EXPECT_EQ(e->usage, c.usage) << c.line;
  }
}

TEST(OptionTable, HelpLinesKeepTheirColumns) {
  const struct {
    OptionInfo info;
    std::string lines;
  } cases[] = {
      // Short enough: the text on the same line, at the column.
      {{.name = "--skip", .value = "N", .help = "every (N+1)-th sample"},
       "  --skip N                every (N+1)-th sample\n"},
      // Too long for a blank before the column: the text from the next line.
      {{.name = "--bandpass", .value = "FL1,FL2,FH1,FH2", .help = "a band\nin Hz"},
       "  --bandpass FL1,FL2,FH1,FH2\n                          a band\n"
       "                          in Hz\n"},
      // A label in place of the name, a deeper indent and column.
      {{.name = "--output-dir",
        .value = "DIR",
        .help = "folder",
        .label = "-o DIR",
        .indent = 4,
        .column = 12},
       "    -o DIR  folder\n"},
      // No text; a row of text alone; a blank line inside a text stays empty.
      {{.name = "--help"}, "  --help\n"},
      {{.help = "note\n\nmore"},
       "                          note\n\n                          more\n"},
      {{.name = "--hidden", .help = "x", .shown = false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(option_help(c.info), c.lines) << c.info.name;
}

TEST(OptionTable, JsonListsEveryOptionOnce) {
  const std::vector<OptionInfo> infos = infos_of<Target>(rows);
  std::string err;
  const auto doc = parse_json(options_json("prog", infos), &err);
  ASSERT_TRUE(doc) << err;
  EXPECT_EQ((*doc)["program"], "prog");
  const Json& list = (*doc)["options"];
  ASSERT_EQ(list.size(), 2u);  // the text row is no option
  EXPECT_EQ(list[0]["name"], "--verbose");
  EXPECT_EQ(list[0]["aliases"], Json::array({"-v"}));
  EXPECT_TRUE(list[0]["value"].is_null());
  EXPECT_EQ(list[1]["value"], "N");
  EXPECT_EQ(list[1]["section"], "run");
  EXPECT_EQ(list[1]["help"], "the level of detail");
}

}  // namespace
}  // namespace smfreq::base
