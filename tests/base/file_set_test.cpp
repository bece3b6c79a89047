// A file set replaces its files together or not at all, and leaves nothing of its own behind.
#include "base/file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace smfreq::base {
namespace {

namespace fs = std::filesystem;

class FileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("smfreq-fileset-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string out() const { return (dir_ / "out").string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / "out" / name, std::ios::binary) << text;
  }
  // Every entry of the folder: regular files with their bytes, anything else by its kind.
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) {
      const std::string name = e.path().filename().string();
      if (e.is_symlink()) {
        m[name] = "-> " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        m[name] = ss.str();
      } else {
        m[name] = e.is_directory() ? "(folder)" : "(other)";
      }
    }
    return m;
  }

  fs::path dir_;
};

// What processes that died left in the folder: each staging folder that no living process
// holds goes, and a commit it had begun (its intent lists the names) is rolled back from the
// links to the earlier files; an intent written only in part, or naming paths outside the
// folder, touches nothing.
TEST_F(FileSetTest, RecoveryRollsBackCommitsCutShortAndRemovesStaleFolders) {
  const fs::path o = dir_ / "out";
  auto stage = [&](const std::string& name, const std::string& intent) {
    fs::create_directories(o / name / ".smfreq-old");
    if (!intent.empty()) std::ofstream(o / name / ".smfreq-commit", std::ios::binary) << intent;
    return o / name;
  };
  const struct {
    const char* name;
    std::string intent;
    std::map<std::string, std::string> before, kept, after;
  } cases[] = {
      // Killed after renaming a.csv (which replaced a file) and b.csv (a new name): both undone.
      {"cut between renames",
       "smfreq commit 1\nrename 1 a.csv\nrename 0 b.csv\nrename 1 c.csv\nremove 1 gone.json\nend\n",
       {{"a.csv", "new a"}, {"b.csv", "new b"}, {"c.csv", "old c"}},
       {{"a.csv", "old a"}, {"c.csv", "old c"}, {"gone.json", "old gone"}},
       {{"a.csv", "old a"}, {"b.csv", ""}, {"c.csv", "old c"}, {"gone.json", "old gone"}}},
      // Killed before its intent was whole: nothing had been renamed.
      {"torn intent",
       "smfreq commit 1\nrename 1 a.csv\n",
       {{"a.csv", "old a"}},
       {},
       {{"a.csv", "old a"}}},
      // Names that leave the folder are not an intent of this program's.
      {"hostile intent",
       "smfreq commit 1\nrename 0 ../escape\nend\n",
       {{"a.csv", "old a"}},
       {},
       {{"a.csv", "old a"}}},
      // No intent: staged files never reached the folder.
      {"no intent", "", {{"a.csv", "old a"}}, {}, {{"a.csv", "old a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(o);
    fs::create_directories(o);
    std::ofstream(dir_ / "escape") << "outside\n";
    for (const auto& [n, t] : c.before) put(n, t);
    const fs::path st = stage(".smfreq-abc123", c.intent);
    for (const auto& [n, t] : c.kept) std::ofstream(st / ".smfreq-old" / n, std::ios::binary) << t;
    // c.csv was not renamed yet: its new file is still staged, its link is the same file.
    if (c.kept.count("c.csv")) std::ofstream(st / "c.csv") << "new c";
    const auto removed = recover_staging_folders(out());
    EXPECT_EQ(removed.size(), 1u);
    auto l = listing();
    for (const auto& [n, t] : c.after) {
      if (t.empty())
        EXPECT_EQ(l.count(n), 0u) << n;
      else
        EXPECT_EQ(l[n], t) << n;
      l.erase(n);
    }
    EXPECT_TRUE(l.empty()) << l.begin()->first;
    EXPECT_TRUE(fs::exists(dir_ / "escape"));
  }

  // A staging folder that a living process holds, and a symbolic link of that name, stay.
  fs::remove_all(o);
  fs::create_directories(o);
  fs::create_directory_symlink(dir_, o / ".smfreq-link00");
  {
    FileSet live(out());
    EXPECT_TRUE(recover_staging_folders(out()).empty());
    EXPECT_TRUE(fs::exists(live.stage()));
    live.write("x.csv", "x");
    live.commit();
  }
  EXPECT_TRUE(fs::is_symlink(o / ".smfreq-link00"));
  EXPECT_TRUE(fs::exists(dir_ / "escape"));
  // A new set recovers the folder first.
  stage(".smfreq-zzz999", "");
  {
    FileSet next(out());
    EXPECT_FALSE(fs::exists(o / ".smfreq-zzz999"));
  }
}

TEST_F(FileSetTest, CommitReplacesEveryFileAndRemovesTheStaleOnes) {
  put("a.csv", "old a\n");
  put("stale.json", "stale\n");
  put("other", "untouched\n");
  {
    FileSet files(out());
    EXPECT_EQ(files.stage().rfind(out() + "/.smfreq-", 0), 0u) << files.stage();
    struct stat st {};
    ASSERT_EQ(::stat(files.stage().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    files.write("a.csv", "new a\n");
    std::ofstream(files.create("b.csv")) << "new b\n";
    files.remove_on_commit("stale.json");
    files.remove_on_commit("never-was.json");
    // Nothing has changed before the commit.
    EXPECT_EQ(listing().at("a.csv"), "old a\n");
    EXPECT_FALSE(listing().count("b.csv"));
    files.commit();
  }
  const std::map<std::string, std::string> want{
      {"a.csv", "new a\n"}, {"b.csv", "new b\n"}, {"other", "untouched\n"}};
  EXPECT_EQ(listing(), want);
}

// Each way a set can end without its commit: the folder is exactly as it was.
TEST_F(FileSetTest, FailuresLeaveTheFolderAsItWas) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& out);  // what stands in the folder besides the earlier files
    bool commit_fails;                   // false: the set is dropped without a commit
  };
  const Case cases[] = {
      {"dropped without a commit", [](const fs::path&) {}, false},
      {"a folder at the second name", [](const fs::path& o) { fs::create_directory(o / "b.csv"); },
       true},
      {"a folder at the last name", [](const fs::path& o) { fs::create_directory(o / "c.csv"); },
       true},
      {"a FIFO at a name", [](const fs::path& o) { ::mkfifo((o / "b.csv").c_str(), 0644); }, true},
      {"a folder at a stale name",
       [](const fs::path& o) {
         fs::create_directory(o / "stale.json");
         std::ofstream(o / "stale.json" / "x") << "x";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    put("a.csv", "old a\n");
    put("other.csv", "other\n");
    c.plant(dir_ / "out");
    const auto before = listing();
    {
      FileSet files(out());
      files.write("a.csv", "new a\n");
      files.write("b.csv", "new b\n");
      files.write("c.csv", "new c\n");
      files.remove_on_commit("stale.json");
      if (c.commit_fails) {
        EXPECT_THROW(files.commit(), FileSetError);
      }
    }
    EXPECT_EQ(listing(), before);
  }
}

// A file written in blocks holds them in order, across the points where its writeback is started;
// a writer that fails between blocks leaves nothing behind once the set is dropped.
TEST_F(FileSetTest, BlocksAreWrittenInOrderAndAFailedWriterLeavesNothing) {
  put("big.csv", "old\n");
  std::string want;
  {
    FileSet files(out());
    // Blocks of every size up to 1.5 MB: about 9 MB in all, past two writeback batches.
    std::size_t k = 0;
    std::string block;
    files.write_blocks("big.csv", [&]() -> std::string_view {
      if (k == 12) return {};
      block.assign(k * 131072 + 1, static_cast<char>('a' + k));
      ++k;
      want += block;
      return block;
    });
    files.write("small.csv", "x\n");
    EXPECT_EQ(listing().at("big.csv"), "old\n");
    files.commit();
  }
  EXPECT_TRUE(listing().at("big.csv") == want);
  EXPECT_EQ(listing().at("small.csv"), "x\n");

  const auto before = listing();
  {
    FileSet files(out());
    int calls = 0;
    EXPECT_THROW(files.write_blocks("big.csv",
                                    [&]() -> std::string_view {
                                      if (++calls == 3) throw std::runtime_error("no more");
                                      return "row\n";
                                    }),
                 std::runtime_error);
    EXPECT_THROW(files.write_blocks("big.csv", [] { return std::string_view(); }), FileSetError);
  }
  EXPECT_EQ(listing(), before);
}

// The size a writer expects only sets room aside: the file holds what was written, whether the
// guess was short, exact or long, and room it did not fill is not kept on the disk.
TEST_F(FileSetTest, ExpectedSizeChangesNothingInTheFileAndKeepsNoRoomPastIt) {
  const std::string block(300000, 'x');
  constexpr std::uint64_t written = 4 * 300000;
  for (const std::uint64_t expected :
       {std::uint64_t{0}, written / 2, written, written + 1, written + (std::uint64_t{8} << 20)}) {
    SCOPED_TRACE(expected);
    {
      FileSet files(out());
      int k = 0;
      files.write_blocks(
          "big.csv", [&] { return k++ < 4 ? std::string_view(block) : std::string_view(); },
          expected);
      files.commit();
    }
    EXPECT_TRUE(listing().at("big.csv") == block + block + block + block);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "out" / "big.csv").c_str(), &st), 0);
    // Blocks past the last byte would show as more than its size, rounded up to a few blocks.
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, written + 65536);
  }
}

TEST_F(FileSetTest, ASymlinkAtAFinalNameIsReplacedNotFollowed) {
  const fs::path outside = dir_ / "outside.txt";
  std::ofstream(outside) << "outside\n";
  fs::create_symlink(outside, dir_ / "out" / "a.csv");
  FileSet files(out());
  files.write("a.csv", "new\n");
  files.commit();
  EXPECT_EQ(listing().at("a.csv"), "new\n");
  std::ifstream in(outside);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "outside\n");
}

TEST_F(FileSetTest, NamesAreRefused) {
  FileSet files(out());
  for (const char* bad : {"", ".", "..", "sub/x.csv", ".smfreq-abc"})
    EXPECT_THROW(files.write(bad, "x"), FileSetError) << bad;
  files.write("x.csv", "1");
  EXPECT_THROW(files.write("x.csv", "2"), FileSetError);
  EXPECT_THROW(files.adopt("never-made.png"), FileSetError);
  // A missing folder: the message names it.
  try {
    FileSet none((dir_ / "missing").string());
    ADD_FAILURE() << "made a set in a missing folder";
  } catch (const FileSetError& e) {
    EXPECT_NE(std::string(e.what()).find((dir_ / "missing").string()), std::string::npos);
  }
}

// Two sets in one folder never share a staged file, whatever stands there.
TEST_F(FileSetTest, StagingFoldersAreDistinctAndPrivate) {
  FileSet one(out()), two(out());
  EXPECT_NE(one.stage(), two.stage());
  const std::string p1 = one.create("a.csv");
  const std::string p2 = two.create("a.csv");
  EXPECT_NE(p1, p2);
}

// A signal that ends the process removes the staging folder; the earlier files stay.
TEST_F(FileSetTest, TerminationSignalRemovesTheStagedFiles) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    put("a.csv", "old a\n");
    const auto before = listing();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install_cleanup_handlers();
      FileSet files(out());
      files.write("a.csv", "new a\n");
      files.write("b.csv", "new b\n");
      ::raise(sig);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(listing(), before);
  }
}

}  // namespace
}  // namespace smfreq::base
