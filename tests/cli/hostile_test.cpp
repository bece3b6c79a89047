// smfreq-run against hostile folders and unlucky timing: planted links, records named like
// outputs, a second run into the same folder, values that are not numbers, a failure while the
// measures work. Each case: the status, the message, and every file afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

namespace fs = std::filesystem;

// Every entry of `dir` with its bytes (links by their target, folders marked).
std::map<std::string, std::string> listing(const RunDir& d, const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(d.path() / dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink())
      m[name] = "-> " + fs::read_symlink(e.path()).string();
    else
      m[name] = e.is_directory() ? "(folder)" : d.read(dir + "/" + name);
  }
  return m;
}

// Links planted where a writer with predictable temporary names would write: for the next
// process ids, at every name of a run, pointing at a file outside the folder.
TEST(Hostile, PlantedLinksAreNeverFollowed) {
  RunDir d;
  d.use_program(SMFREQ_RUN_EXE);
  d.write("rec.csv", plain_record(600));
  d.write("victim.txt", "keep me\n");
  fs::create_directories(d.path() / "out");
  const pid_t next = ::getpid();
  for (const char* name : {"fort.99", "amp3.csv", "acc.csv", "run.json", "run-failed.json",
                           "measures.csv", "rsa.csv", "fas_smooth.csv"})
    for (pid_t p = next; p < next + 400; ++p)
      fs::create_symlink(d.path() / "victim.txt",
                         d.path() / "out" / ("." + std::string(name) + ".tmp" + std::to_string(p)));
  // A link at a final name is replaced by the file, not written through.
  fs::create_symlink(d.path() / "victim.txt", d.path() / "out" / "rsa.csv");
  const RunResult r = d.run("", {"rec.csv", "-q", "-o", "out", "--measures"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("victim.txt"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(d.path() / "out" / "rsa.csv"));
  EXPECT_EQ(d.read("out/rsa.csv").rfind("period (s),damping,", 0), 0u);

  // A link at the lock file: refused, nothing written through it.
  fs::create_directories(d.path() / "out2");
  fs::create_symlink(d.path() / "victim.txt", d.path() / "out2" / ".smfreq-run.lock");
  const RunResult l = d.run("", {"rec.csv", "-q", "-o", "out2"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err.rfind("smfreq-run: -o out2: cannot take the lock out2/.smfreq-run.lock: ", 0), 0u)
      << l.err;
  EXPECT_EQ(d.read("victim.txt"), "keep me\n");
  EXPECT_EQ(listing(d, "out2").size(), 1u);
}

// A record that has the name of any file a run writes (or removes, as a product of an earlier
// run), in the run's folder, is refused with one line before anything is written; a name the
// run never touches is no clash.
TEST(Hostile, RecordNamedLikeAnyOutputIsRefused) {
  const std::string record = plain_record(300);
  const struct {
    const char* name;
    std::vector<std::string> opts;
    bool refused;
  } cases[] = {
      {"measures.csv", {"--measures"}, true},
      {"rsa.csv", {"--measures"}, true},
      {"fas_smooth.csv", {"--measures"}, true},
      {"report.png", {"--report"}, true},
      {"report.svg", {"--report"}, true},
      {"report-thumb.svg", {"--report"}, true},
      {"report.pdf", {"--report"}, true},
      {"run-failed.json", {}, true},
      {"run.json", {}, true},
      {"rsa.csv", {}, true},
      {"report.png", {}, true},
      {"notes.csv", {"--measures"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.opts.empty() ? "" : " " + c.opts[0]));
    RunDir d;
    d.use_program(SMFREQ_RUN_EXE);
    fs::create_directories(d.path() / "out");
    d.write(std::string("out/") + c.name, record);
    // Also through a hard link of another name.
    fs::create_hard_link(d.path() / "out" / c.name, d.path() / "linked.csv");
    for (const std::string& rec : {std::string("out/") + c.name, std::string("linked.csv")}) {
      std::vector<std::string> args{rec, "-q", "-o", "out"};
      args.insert(args.end(), c.opts.begin(), c.opts.end());
      const RunResult r = d.run("", args);
      if (c.refused) {
        EXPECT_EQ(r.status, 2) << rec;
        EXPECT_EQ(r.err, "smfreq-run: -o out: the output out/" + std::string(c.name) +
                             " is the record itself\n");
        EXPECT_EQ(listing(d, "out").size(), 1u);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
      }
      EXPECT_EQ(d.read(std::string("out/") + c.name), record);
    }
  }
}

// A second run into a folder that another run holds is refused with one line naming the
// folder, or waits for it with --wait-lock.
TEST(Hostile, SecondWriterIsRefusedOrWaits) {
  RunDir d;
  d.use_program(SMFREQ_RUN_EXE);
  d.write("rec.csv", plain_record(500));
  ASSERT_EQ(d.run("", {"rec.csv", "-q", "-o", "out"}).status, 0);
  const auto before = listing(d, "out");
  // This test holds the folder as a running smfreq-run would.
  const int fd = ::open((d.path() / "out" / ".smfreq-run.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const RunResult r = d.run("", {"rec.csv", "-q", "-o", "out", "--output", "vel"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "smfreq-run: -o out: another smfreq-run is writing into this folder (--wait-lock "
            "waits)\n");
  EXPECT_EQ(listing(d, "out"), before);

  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::close(fd);
  });
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult w = d.run("", {"rec.csv", "-q", "-o", "out", "--output", "vel", "--wait-lock"});
  const auto waited = std::chrono::steady_clock::now() - t0;
  release.join();
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_TRUE(d.exists("out/vel.csv"));
}

// Values that are not finite numbers never give a result: the record's own (named by data
// row and column) and those the processing makes of finite ones too large.
TEST(Hostile, NonFiniteValuesFailTheRun) {
  const struct {
    const char* what;
    std::string (*make)();
    std::string err;
  } cases[] = {
      {"1e400 in comp3",
       [] {
         return make_record(300, 0.01, ",", [](int i, int k) -> double {
           return k == 16 && i == 41 ? 1e300 : k == 16 ? 1.0 : 0.5;
         });
       },
       ""},
      {"finite values whose transform overflows",
       [] {
         return make_record(300, 0.01, ",",
                            [](int, int k) -> double { return k == 13 ? 1e308 : 0.0; });
       },
       "smfreq-run: the processed comp1 holds values that are not finite numbers (sample 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    d.use_program(SMFREQ_RUN_EXE);
    std::string rec = c.make();
    std::string err = c.err;
    if (err.empty()) {
      // make_record prints %.6g: put the out-of-range number in by hand (row 42, value 16).
      const auto pos = rec.find("1e+300");
      rec.replace(pos, 6, "1e400");
      err = "smfreq-run: rec.csv: data row 42, column 17: inf is not a finite number\n";
    }
    d.write("rec.csv", rec);
    const RunResult r = d.run("", {"rec.csv", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");  // no summary, so no peak of a series that is not one
    EXPECT_FALSE(d.exists("out/run.json"));
    EXPECT_FALSE(d.exists("out/fort.99"));
    EXPECT_NE(d.read("out/run-failed.json").find("\"status\": \"failed\""), std::string::npos);
  }
}

// The run fails while the measures' thread still works on a long record: the waveform cannot
// be written (a file-size limit, as a full disk would), or cannot be put in place (a folder
// stands at its name). The failure is reported with status 1; the thread's data outlive it.
TEST(Hostile, FailureWhileTheMeasuresWork) {
  const std::string record = make_record(20000, 0.01, ",", [](int i, int k) -> double {
    return k == 13 ? std::sin(0.05 * i) * 100.0 : k == 14 ? std::cos(0.02 * i) : 0.1 * k;
  });
  for (const bool limit : {true, false}) {
    SCOPED_TRACE(limit ? "file-size limit" : "folder at the waveform's name");
    RunDir d;
    d.use_program(SMFREQ_RUN_EXE);
    d.write("rec.csv", record);
    fs::create_directories(d.path() / "out");
    std::string err;
    if (limit) {
      // The window, past the record's end, makes the waveform the largest file by far.
      d.limit_file_size(3000000);
      err =
          "smfreq-run: warning: --window: the window runs past the record's end; the rest is "
          "zeros\nsmfreq-run: out/acc.csv: write: File too large\n";
    } else {
      fs::create_directories(d.path() / "out" / "acc.csv");
      err = "smfreq-run: out/acc.csv: a folder stands at that name\n";
    }
    std::vector<std::string> args{"rec.csv", "-q", "-o", "out", "--measures"};
    if (limit) args.insert(args.end(), {"--window", "0,1300"});
    const RunResult r = d.run("", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : listing(d, "out")) names.push_back(name);
    std::vector<std::string> want{".smfreq-run.lock", "run-failed.json"};
    if (!limit) want.insert(want.begin() + 1, "acc.csv");
    EXPECT_EQ(names, want);
  }
}

}  // namespace
}  // namespace smfreq::testing
