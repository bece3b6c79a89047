// The option grammar every program shares: numbers, lists, near misses, and the argv walk.
#include "base/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace smfreq::base {
namespace {

TEST(OptionGrammar, NumbersAndLists) {
  const struct {
    const char* text;
    const char* number;   // "" or the reason read_number gives
    const char* integer;  // the same for read_integer
  } cases[] = {
      {"1.5", "", "--x: '1.5' is not a whole number"},
      {" +2 ", "", ""},
      {"-3e2", "", "--x: '-3e2' is not a whole number"},
      {"", "--x: empty value", "--x: empty value"},
      {"+", "--x: '+' is not a number", "--x: '+' is not a number"},
      {"+-1", "--x: '+-1' is not a number", "--x: '+-1' is not a number"},
      {".5", "", "--x: '.5' is not a whole number"},
      {"1e999", "--x: '1e999' is out of range", "--x: '1e999' is not a whole number"},
      {"99999999999999999999", "", "--x: '99999999999999999999' is out of range"},
      {"inf", "--x: 'inf' is not finite", "--x: 'inf' is not a whole number"},
      {"NaN", "--x: 'NaN' is not finite", "--x: 'NaN' is not a whole number"},
      {"0x10", "--x: '0x10' is not a number", "--x: '0x10' is not a whole number"},
      {"1\n", "--x: '1\\x0a' is not a number", "--x: '1\\x0a' is not a whole number"},
  };
  for (const auto& c : cases) {
    double d = 7;
    std::int64_t i = 7;
    EXPECT_EQ(read_number("--x", c.text, d), c.number) << c.text;
    EXPECT_EQ(read_integer("--x", c.text, i), c.integer) << c.text;
    if (*c.number != '\0') {
      EXPECT_EQ(d, 7) << c.text;  // unchanged on refusal
    }
  }
  std::vector<double> v;
  EXPECT_EQ(read_list("--l", "1, 2 ,+3e0", v), "");
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(read_list("--l", "1,,2", v), "--l: empty value");
  EXPECT_EQ(read_list("--l", " ", v), "--l: no values given");
  EXPECT_EQ(read_list("--l", "1,2,3", v, 2), "--l: more than 2 values");
  EXPECT_EQ(quoted_text(std::string(50, 'a')), "'" + std::string(40, 'a') + "...'");
  // A cut never splits a character.
  EXPECT_EQ(quoted_text(std::string(39, 'a') + "\xc3\xa9z"), "'" + std::string(39, 'a') + "...'");
}

TEST(OptionGrammar, NearMissesOfKnownOptions) {
  const std::initializer_list<std::string_view> known = {"--bandpass", "--output", "--output-dir",
                                                         "--measures", "--name",   "--skip"};
  const struct {
    const char* arg;
    const char* message;
  } cases[] = {
      {"--bandpas", "unknown option '--bandpas' (did you mean --bandpass?)"},
      {"--badnpass", "unknown option '--badnpass' (did you mean --bandpass?)"},
      {"--Bandpass", "unknown option '--Bandpass' (did you mean --bandpass?)"},
      {"--measure", "unknown option '--measure' (did you mean --measures?)"},
      {"--out", "unknown option '--out'"},  // the start of two options: no guess
      {"--output-d", "unknown option '--output-d' (did you mean --output-dir?)"},
      {"--frobnicate", "unknown option '--frobnicate'"},
      {"-x", "unknown option '-x'"},
      {"--nme", "unknown option '--nme' (did you mean --name?)"},
      {"--kip", "unknown option '--kip' (did you mean --skip?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown_option(c.arg, known), c.message) << c.arg;
}

TEST(OptionGrammar, ArgvWalk) {
  const char* argv[] = {"prog", "--a=1", "--b", "2", "-c", "file", "-", "--d=", "--e"};
  OptionReader r(9, argv);
  std::vector<std::string> seen;
  while (r.next()) {
    std::string s(r.name());
    if (r.is_option() && s != "-c") {
      const auto v = r.value();
      s += v ? "=" + std::string(*v) : " (none)";
    }
    seen.push_back(s);
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"--a=1", "--b=2", "-c", "file", "-", "--d=", "--e (none)"}));
}

}  // namespace
}  // namespace smfreq::base
