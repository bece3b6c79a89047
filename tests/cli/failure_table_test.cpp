// A failed smfreq-run leaves its folder as it was: for every point where a run can fail, with
// and without an earlier good run in the folder, every earlier file keeps its bytes (run.json
// included) and the failure is recorded in run-failed.json of its own.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

namespace fs = std::filesystem;

const char* const lock_name = ".smfreq-run.lock";

// Every entry of `dir`: files with their bytes, folders marked, the lock file left out.
std::map<std::string, std::string> listing(const RunDir& d, const std::string& dir) {
  std::map<std::string, std::string> m;
  if (!d.exists(dir)) return m;
  for (const auto& e : fs::directory_iterator(d.path() / dir)) {
    const std::string name = e.path().filename().string();
    if (name == lock_name) continue;
    m[name] = e.is_directory() ? "(folder)" : d.read(dir + "/" + name);
  }
  return m;
}

// A record with a number that is not one in row 600.
std::string unreadable(std::string rec) {
  const auto row = rec.find("\n5.9900,");
  rec.replace(row + 1, 6, "5.99x0");
  return rec;
}

// A record with a value too large for a double in comp1 of row 700.
std::string overflowing(std::string rec) {
  auto row = rec.find("\n6.9900,");
  for (int comma = 0; comma < 13; ++comma) row = rec.find(',', row + 1);
  rec.insert(row + 1, "1e400");
  rec.erase(row + 6, rec.find(',', row + 6) - (row + 6));
  return rec;
}

struct Case {
  const char* what;
  std::vector<std::string> extra;                 // options besides the common ones
  std::function<void(RunDir&)> plant;             // the cause, planted before the run
  std::string err;                                // the line the run's reason starts with
  bool failed_json = true;                        // run-failed.json can be written
  std::function<void(RunDir&)> runner = nullptr;  // how the program is started
};

// A folder standing where the run must put `name`, with a file inside so that nothing can
// take its place.
std::function<void(RunDir&)> folder_at(const std::string& name) {
  return [name](RunDir& d) {
    fs::remove(d.path() / "out" / name);
    fs::create_directories(d.path() / "out" / name);
    d.write("out/" + name + "/keep", "keep\n");
  };
}

TEST(FailureTable, EarlierFilesStayByteForByte) {
  const std::string record = plain_record(1800);
  const std::vector<std::string> common{"rec.csv",    "-q",        "-o",           "out",
                                        "--measures", "--periods", "log:0.05,5,10"};
  const Case cases[] = {
      {"record read",
       {},
       [&](RunDir& d) { d.write("rec.csv", unreadable(record)); },
       "smfreq-run: rec.csv: invalid number: incomprehensible list input"},
      {"record value not finite",
       {},
       [&](RunDir& d) { d.write("rec.csv", overflowing(record)); },
       "smfreq-run: rec.csv: data row 700, column 14: inf is not a finite number"},
      {"echo write (file-size limit)",
       {},
       [](RunDir&) {},
       "smfreq-run: out/fort.99: ",
       false,
       [](RunDir& d) { d.limit_file_size(4096); }},
      {"spectrum file",
       {},
       folder_at("amp3.csv"),
       "smfreq-run: out/amp3.csv: a folder stands at that name"},
      {"(a) waveform, after the measures started",
       {},
       folder_at("acc.csv"),
       "smfreq-run: out/acc.csv: a folder stands at that name"},
      {"waveform of another name",
       {"--output", "vel", "--name", "w.csv"},
       folder_at("w.csv"),
       "smfreq-run: out/w.csv: a folder stands at that name"},
      {"measures.csv",
       {},
       folder_at("measures.csv"),
       "smfreq-run: out/measures.csv: a folder stands at that name"},
      {"(b) rsa.csv",
       {},
       folder_at("rsa.csv"),
       "smfreq-run: out/rsa.csv: a folder stands at that name"},
      {"fas_smooth.csv",
       {},
       folder_at("fas_smooth.csv"),
       "smfreq-run: out/fas_smooth.csv: a folder stands at that name"},
      {"run.json",
       {},
       folder_at("run.json"),
       "smfreq-run: out/run.json: a folder stands at that name"},
      {"stale run-failed.json cannot go",
       {},
       folder_at("run-failed.json"),
       "smfreq-run: out/run-failed.json: a folder stands at that name",
       false},
      {"report (no gnuplot on the PATH)",
       {"--report"},
       [](RunDir& d) {
         fs::create_directories(d.path() / "bin");
         fs::create_symlink("/usr/bin/python3", d.path() / "bin" / "python3");
       },
       "smfreq-run: the report for out failed (smfreq-report status 1)",
       true,
       [](RunDir& d) {
         d.through({"/usr/bin/env", "PATH=" + (d.path() / "bin").string()});
       }},
  };
  for (const Case& c : cases) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier run present" : ", empty folder"));
      RunDir d;
      d.use_program(SMFREQ_RUN_EXE);
      d.write("rec.csv", record);
      std::vector<std::string> args = common;
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      if (earlier) {
        const RunResult good = d.run("", args);
        ASSERT_EQ(good.status, 0) << good.err;
        ASSERT_TRUE(d.exists("out/run.json"));
      } else {
        fs::create_directories(d.path() / "out");
      }
      c.plant(d);
      const auto before = listing(d, "out");
      if (c.runner) c.runner(d);
      const RunResult r = d.run("", args);
      EXPECT_EQ(r.status, 1) << r.err;
      // The reason is a line of its own (warnings may come first).
      EXPECT_TRUE(("\n" + r.err).find("\n" + c.err) != std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      auto after = listing(d, "out");
      if (c.failed_json) {
        ASSERT_TRUE(after.count("run-failed.json")) << r.err;
        const std::string j = after["run-failed.json"];
        EXPECT_NE(j.find("\"status\": \"failed\""), std::string::npos) << j;
        EXPECT_NE(j.find(c.err.substr(12)), std::string::npos) << j;
        after.erase("run-failed.json");
      }
      // Run-failed.json of the failure aside, the folder holds what it held, byte for byte.
      if (before.count("run-failed.json") == 0) after.erase("run-failed.json");
      EXPECT_TRUE(after == before) << r.err;
      for (const auto& [name, bytes] : after) EXPECT_NE(name.rfind(".smfreq-", 0), 0u) << name;
    }
  }
}

// The folder whose staging folder the hook below waits for, and the signal it then sends.
std::string watched_folder;
int signal_to_send = 0;

// Sends the signal once the run has begun to stage its files.
void signal_when_staging(pid_t pid) {
  for (int i = 0; i < 30000; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(watched_folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".smfreq-", 0) == 0 && name != lock_name) {
        ::kill(pid, signal_to_send);
        return;
      }
    }
    ::usleep(1000);
  }
}

// A run ended by a signal while it writes: its staged files go, the earlier ones stay.
TEST(FailureTable, SignalDuringTheRun) {
  const std::string record = make_record(60000, 0.01, ",", [](int i, int k) -> double {
    return k == 13 ? std::sin(0.01 * i) * 50.0 : k == 14 ? std::cos(0.03 * i) : 0.5 * k;
  });
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    RunDir d;
    d.use_program(SMFREQ_RUN_EXE);
    d.write("rec.csv", record);
    const std::vector<std::string> args{"rec.csv", "-q", "-o", "out", "--measures"};
    ASSERT_EQ(d.run("", args).status, 0);
    const auto before = listing(d, "out");
    watched_folder = (d.path() / "out").string();
    signal_to_send = sig;
    d.on_start(signal_when_staging);
    const RunResult r = d.run("", args);
    EXPECT_EQ(r.signal, sig) << r.status << " " << r.err;
    const auto after = listing(d, "out");
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name << " is new or changed";
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name)) << name << " is gone";
  }
}

}  // namespace
}  // namespace smfreq::testing
