// The table of the formats: detection and parsing by its rows, what a record's formats must share,
// --file-kinds and --help from it, and docs/formats.md as the program prints it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "import/error.h"
#include "import/formats.h"
#include "import/options.h"
#include "import_support.h"
#include "support/runner.h"

namespace smfreq::import {
namespace {

using testing::fixture;
using testing::import_fixtures;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What smfreq-import writes on standard output for `args`, and its exit status.
std::pair<int, std::string> import_stdout(std::vector<std::string> args) {
  const smfreq::testing::RunDir dir;
  args.insert(args.begin(), SMFREQ_IMPORT_EXE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir.file("stdout");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  return {status, dir.read("stdout")};
}

// Each fixture is recognised as its row; the row's parser gives the channels the import takes,
// each carrying the row's name or one of its forms; RECORD.json states the start time in UTC
// where the row says so.
TEST(FormatTable, FixturesRecognisedAsTheirRows) {
  const struct {
    const char* file;
    const char* format;
  } cases[] = {
      {"XYZ0012103040506.NS", "knet"},
      {"XYZH012103040506.UD2", "kiknet"},
      {"RSN9999_QUAKE_XYZ090.AT2", "at2"},
      {"RSN8888_LATER_XYZHN100.AT2", "at2"},
      {"99001-X0123.V2", "v2"},
      {"99001-X0123.V1", "v1"},
      {"XXZ001.HNE.V0", "cosmos"},
      {"XXZ001.V2c", "cosmos"},
      {"XX.ABC1..HNE.D.20190728.160905.C.ACC.ASC", "esm"},
      {"TST001.CWB.txt", "cwb"},
      {"20170720223058_4899.txt", "turkish"},
      {"TST0A.SMC", "smc"},
      {"20161113_110259_TSTA.V1A", "geonet"},
      {"20161113_110259_TSTA.V2A", "geonet"},
      {"columns_comma.csv", ""},
  };
  for (const auto& c : cases) {
    const std::string text = slurp(fixture(c.file));
    ASSERT_FALSE(text.empty()) << c.file;
    EXPECT_EQ(detect_format(text), c.format) << c.file;
    if (*c.format == '\0') continue;
    const Format* row = format_named(c.format);
    ASSERT_NE(row, nullptr) << c.format;
    const std::vector<Channel> channels = parse_as(c.format, c.file, text, ParseOptions{});
    ASSERT_FALSE(channels.empty()) << c.file;
    for (const Channel& ch : channels) EXPECT_EQ(format_of(ch.format), row) << c.file;
    const ImportResult r = import_fixtures({c.file});
    ASSERT_EQ(format_of(r.format), row) << c.file;
    const bool utc = metadata_json(r).find("\"start_time_utc\"") != std::string::npos;
    EXPECT_EQ(utc, row->start_utc && r.start_time.has_value()) << c.file;
  }
  // Both of GeoNet's forms: the file says which.
  EXPECT_EQ(import_fixtures({"20161113_110259_TSTA.V1A"}).format, "v1a");
  EXPECT_EQ(import_fixtures({"20161113_110259_TSTA.V2A"}).format, "v2a");
}

// What a row says must hold for its use: one name per row, forms that name no other row, one
// kind for an extension, a parser for every row but StationXML's, a detector for every row but
// the plain columns'.
TEST(FormatTable, RowsHoldTogether) {
  std::set<std::string_view> names;
  for (const Format& f : formats()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_TRUE(known_format(std::string(f.name))) << f.name;
    EXPECT_EQ(format_of(f.name), &f) << f.name;
    EXPECT_FALSE(f.family.empty() || f.what.empty()) << f.name;
    EXPECT_EQ(f.parse == nullptr, f.name == "stationxml") << f.name;
    EXPECT_EQ(f.detect == nullptr, f.name == "columns") << f.name;
  }
  for (const Format& f : formats()) {
    std::istringstream forms{std::string(f.forms)};
    for (std::string form; forms >> form;) {
      EXPECT_EQ(format_named(form), nullptr) << form;
      EXPECT_EQ(format_of(form), &f) << form;
    }
  }
  // A form is what a record says, not a name --format takes.
  EXPECT_FALSE(known_format("v1a"));
  EXPECT_FALSE(known_format(""));
  try {
    (void)parse_as("v2a", "in", "", ParseOptions{});
    ADD_FAILURE() << "v2a parsed";
  } catch (const ImportError& e) {
    EXPECT_STREQ(e.what(), "in: unknown format 'v2a'");
  }
  // --file-kinds: one line per extension, EXT, KIND and SUFFIX.
  std::map<std::string, std::string> kinds;
  std::istringstream lines(file_kinds_text());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << line;
    EXPECT_EQ(line.find('\t', t2 + 1), std::string::npos) << line;
    const std::string kind = line.substr(t1 + 1, t2 - t1 - 1);
    EXPECT_TRUE(kind == "set" || kind == "single" || kind == "component") << line;
    EXPECT_TRUE(kinds.emplace(line.substr(0, t1), line.substr(t1 + 1)).second) << line;
  }
  EXPECT_EQ(kinds["ns1"], "set\t_borehole");
  EXPECT_EQ(kinds["ud2"], "set\t_surface");
  EXPECT_EQ(kinds["dt2"], "component\t");
  EXPECT_EQ(kinds["v1"], "single\t");  // COSMOS's and CSMIP's, one kind
  EXPECT_EQ(kinds.size(), 15u);
}

// K-NET and KiK-net are one family: their files meet the next rule (the station); GeoNet's raw
// and corrected forms, CSMIP's two volumes and formats of other families never make one record.
TEST(FormatTable, FamiliesDecideWhichFormatsMakeOneRecord) {
  const struct {
    const char *a, *b;
    bool one;
  } pairs[] = {
      {"knet", "kiknet", true},  {"kiknet", "knet", true}, {"v2a", "v2a", true},
      {"v1a", "v2a", false},     {"v1", "v2", false},      {"esm", "smc", false},
      {"knet", "geonet", false}, {"v1a", "nope", false},
  };
  for (const auto& p : pairs) EXPECT_EQ(one_family(p.a, p.b), p.one) << p.a << " " << p.b;

  const struct {
    std::vector<std::string> files;
    const char* error;
  } mixes[] = {
      {{"XYZ0012103040506.NS", "XYZH012103040506.NS1"}, "station XYZH01 differs from XYZ001"},
      {{"20161113_110259_TSTA.V1A", "20161113_110259_TSTA.V2A"}, "format v2a differs from v1a"},
      {{"TST0A.SMC", "XX.ABC1..HNE.D.20190728.160905.C.ACC.ASC"}, "format esm differs from smc"},
  };
  for (const auto& m : mixes) {
    try {
      (void)import_fixtures(m.files);
      ADD_FAILURE() << m.error;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(m.error), std::string::npos) << e.what();
    }
  }
}

// --help lists every row; docs/formats.md holds what --formats prints.
TEST(FormatTable, HelpAndManualFromTheTable) {
  const std::string help = import_help_text();
  for (const Format& f : formats())
    EXPECT_NE(help.find("\n  " + std::string(f.name) + " "), std::string::npos) << f.name;

  const auto [status, table] = import_stdout({"--formats"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table, formats_markdown());
  const std::string doc = slurp(std::string(SMFREQ_SOURCE_DIR) + "/docs/formats.md");
  const std::string begin = "<!-- generated by smfreq-import --formats -->\n";
  const std::size_t from = doc.find(begin);
  const std::size_t to = doc.find("<!-- end of generated part -->");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to >= from + begin.size())
      << "docs/formats.md lacks its markers";
  EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), table)
      << "docs/formats.md differs from smfreq-import --formats: put the program's output "
         "between the two markers (build/default/smfreq-import --formats)";
}

}  // namespace
}  // namespace smfreq::import
