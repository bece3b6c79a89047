// OPEN, CLOSE, implicit connection and the exit action on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/readonly.h"
#include "textio/fmtout.h"
#include "textio/listin.h"
#include "textio/listout.h"
#include "textio_fixture.h"

namespace smfreq::textio {
namespace {

namespace fs = std::filesystem;

// Each test runs inside a fresh directory of its own, made the current one, so relative names such
// as "out.csv" and "fort.99" are created there; TearDown returns to the old directory and removes
// this one.
class FilesTest : public TextIoTest {
 protected:
  void SetUp() override {
    TextIoTest::SetUp();
    old_ = fs::current_path();
    // The name joins the process id and the test name, so tests and test processes running side by
    // side never share files; remove_all first clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("smfreq-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    TextIoTest::TearDown();
    // Undone here for every test, so that a read-only test which stops before its own
    // make_writable call still leaves a file the removal below can delete.
    smfreq::testing::make_writable((dir_ / "ro.csv").string());
    fs::current_path(old_);
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Binary mode, so the comparisons see line ends byte for byte.
  static std::string slurp(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void spit(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

 private:
  fs::path old_, dir_;
};

// The old file is much longer than the new output, so any of its tail still present after close
// would show up in the comparison.
TEST_F(FilesTest, WritingReplacesAndCloseCuts) {
  std::string old;
  for (int i = 0; i < 10; ++i) old += "a much longer old record number " + std::to_string(i) + "\n";
  spit("out.csv", old);
  open_unit(11, "out.csv   ");  // trailing blanks are not part of the name
  write_list(11, {1.0});
  write_list(11, {2.0});
  write_list(11, {3.0});
  close_unit(11);
  EXPECT_EQ(slurp("out.csv"), "  1.\n  2.\n  3.\n");
}

TEST_F(FilesTest, ReadingLeavesTheFileAsItWas) {
  spit("in.txt", "1 2 3\n4 5 6\n");
  open_unit(11, "in.txt");
  double v = 0;
  read_list(11, {in(v)});
  close_unit(11);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(slurp("in.txt"), "1 2 3\n4 5 6\n");
}

TEST_F(FilesTest, OpenCreatesAMissingFile) {
  open_unit(11, "new name.txt");
  double v = 0;
  // The file is created empty, so the first list READ already meets its end and fails at "list
  // in".
  EXPECT_EQ(where_of([&] { read_list(11, {in(v)}); }), "list in");
  close_unit(11);
  EXPECT_TRUE(fs::exists("new name.txt"));
  EXPECT_EQ(fs::file_size("new name.txt"), 0u);
}

TEST_F(FilesTest, LeadingBlanksStayInTheName) {
  open_unit(10, "  lead");
  write_list(10, {"x"});
  close_unit(10);
  EXPECT_EQ(slurp("  lead"), " x\n");
}

// Every bad name raises IoError at "open" for unit 11 with named set. An all-blank name counts as
// empty because trailing blanks are dropped, and an embedded NUL gives "Invalid argument".
TEST_F(FilesTest, OpenFailures) {
  fs::create_directory("folder");
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"", "null file name"},
      {"        ", "null file name"},
      {"folder", "Is a directory"},
      {"missing/out.csv", "No such file or directory"},
      {std::string("a\0b", 3), "Invalid argument"},
  };
  for (const Case& c : cases) {
    try {
      open_unit(11, c.name);
      FAIL() << c.name;
    } catch (const IoError& e) {
      EXPECT_EQ(e.where, "open");
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.unit, 11);
      EXPECT_TRUE(e.named);
    }
  }
}

// Unit 99 is never opened: the first WRITE connects it to "fort.99", and close_all_units returns 0
// once every unit is closed.
TEST_F(FilesTest, ImplicitConnectionUsesTheDefaultName) {
  write_list(99, {0.0, 1.5, -2.0, 0.01});
  write_list(99, {0.01, 1.0, 2.0, 3.0});
  const char* where = nullptr;
  EXPECT_EQ(close_all_units(&where), 0);
  EXPECT_EQ(slurp("fort.99"), "  0.  1.5 -2.  0.01\n  0.01  1.  2.  3.\n");
}

TEST_F(FilesTest, ExitActionCutsAnOlderLongerFile) {
  spit("fort.99", std::string(10000, 'x'));
  write_list(99, {1.0});
  const char* where = nullptr;
  EXPECT_EQ(close_all_units(&where), 0);
  EXPECT_EQ(slurp("fort.99"), "  1.\n");
}

TEST_F(FilesTest, ImplicitConnectionFailureIsReported) {
  // Here the implicit connection fails, and the error is raised by the WRITE itself at "lio".
  fs::create_directory("fort.99");  // the default name cannot be opened as a file
  try {
    write_list(99, {1.0});
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.where, "lio");
    EXPECT_EQ(e.message, "formatted io not allowed");
    EXPECT_EQ(e.unit, 99);
  }
}

// A file that opens for reading only: its first WRITE fails, list-directed or formatted.
TEST_F(FilesTest, ReadOnlyFileRefusesWrites) {
  spit("ro.csv", "old contents\n");
  if (!smfreq::testing::make_read_only("ro.csv")) GTEST_SKIP() << "no read-only file here";
  const char* ro = "ro.csv";
  // Opening a read-only file succeeds; each form of WRITE then fails with its own where, and the
  // old contents stay as they were.
  open_unit(11, ro);
  EXPECT_EQ(where_of([&] { write_list(11, {"time(s),comp1, comp2, comp3"}); }),
            "list output start");
  const Format f("(F8.3)");
  EXPECT_EQ(where_of([&] { write_formatted(11, f, {1.0}); }), "write start");
  close_unit(11);
  smfreq::testing::make_writable(ro);
  EXPECT_EQ(slurp(ro), "old contents\n");
}

TEST_F(FilesTest, FailedWriteIsReportedAtClose) {
  // Opening /dev/full and the list WRITE both succeed, and every write to it fails, so the error
  // appears only when close_unit writes the buffered record.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  open_unit(11, "/dev/full");
  write_list(11, {1.0});
  EXPECT_EQ(where_of([&] { close_unit(11); }), "write");
}

}  // namespace
}  // namespace smfreq::textio
