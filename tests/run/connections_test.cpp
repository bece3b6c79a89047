// One file on one unit, and pipes that end: whole runs in which two names reach one file,
// or in which the record or the waveform file is a FIFO or a process substitution.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/outputs.h"
#include "support/records.h"
#include "support/report.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

namespace fs = std::filesystem;

const char* const name_prompt = "\nEnter input file of waveform data\n";
const char* const wave_format = "(F8.3,4(',',E12.4))";

// An older file, longer than anything this run writes, whose rest must not survive.
std::string older(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += "an older and much longer line of an earlier run " + std::to_string(i) + "\n";
  return s;
}

// How the test makes a second name for a file.
enum class Link { none, symbolic, hard };

void make_link(const RunDir& d, Link how, const std::string& target, const std::string& name) {
  if (how == Link::symbolic) fs::create_symlink(target, d.path() / name);
  if (how == Link::hard) fs::create_hard_link(d.path() / target, d.path() / name);
}

// The record is the file the echo would write: the echo's connection is refused before it
// writes, so the record is never changed, and nothing else is written.
TEST(Connections, RecordThatIsTheEchoFileIsNeverWritten) {
  struct Case {
    const char* typed;  // the record's name as typed
    const char* file;   // the file that holds the record
    Link link;          // `typed` or "fort.99" made a link to `file`
  };
  const Case cases[] = {
      {"fort.99", "fort.99", Link::none},     {"./fort.99", "fort.99", Link::none},
      {"sym.csv", "fort.99", Link::symbolic}, {"hard.csv", "fort.99", Link::hard},
      {"rec.csv", "rec.csv", Link::symbolic},  // "fort.99" is a link to the record
  };
  // Rows longer than the unit's buffer: an echo begun on the record would cut it.
  const std::string record = plain_record(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RunDir d;
    d.write(c.file, record);
    if (std::string(c.file) == "rec.csv") {
      make_link(d, c.link, "rec.csv", "fort.99");
    } else {
      make_link(d, c.link, "fort.99", c.typed);
    }
    RunResult r = d.run(plain_answers(c.typed));
    EXPECT_TRUE(r.aborted());
    EXPECT_EQ(r.err,
              report("lio: file already connected to unit 11", 99, "fort.99", "list io", writing));
    EXPECT_TRUE(same_bytes(r.out, name_prompt));
    EXPECT_TRUE(same_bytes(d.read(c.file), record));
    EXPECT_FALSE(d.exists("amp3.csv"));
    EXPECT_FALSE(d.exists("wave.csv"));
  }
}

// The waveform file or the spectrum file reaches the echo file, which unit 99 still holds:
// that OPEN is refused, and the exit action leaves exactly this run's echo, cut.
TEST(Connections, OutputThatIsTheEchoFileIsRefused) {
  struct Case {
    const char* typed;  // the waveform name typed
    const char* other;  // a second name made for "fort.99" ("" for none)
    Link link;
    int unit;  // the unit whose OPEN is refused
    std::string err;
  };
  auto wave_open = [](const std::string& name) {
    return report("open: file already connected to unit 99", 11, name, nullptr, reading);
  };
  const std::string spectrum_open =
      report("open: file already connected to unit 99", 10, "amp3.csv", "list io", writing);
  const Case cases[] = {
      {"fort.99", "", Link::none, 11, wave_open("fort.99")},
      {"./fort.99", "", Link::none, 11, wave_open("./fort.99")},
      {"sym.csv", "sym.csv", Link::symbolic, 11, wave_open("sym.csv")},
      {"hard.csv", "hard.csv", Link::hard, 11, wave_open("hard.csv")},
      {"wave.csv", "amp3.csv", Link::symbolic, 10, spectrum_open},
      {"wave.csv", "amp3.csv", Link::hard, 10, spectrum_open},
  };
  const std::string record = plain_record(5000);  // an echo longer than the unit's buffer
  const Outputs ref = reference_outputs(record);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.other);
    RunDir d;
    d.write("rec.csv", record);
    d.write("fort.99", older(20000));
    make_link(d, c.link, "fort.99", c.other);
    RunResult r = d.run(plain_answers("rec.csv", c.typed));
    EXPECT_TRUE(r.aborted());
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(same_bytes(d.read("fort.99"), ref.echo));
    if (c.unit == 11) {
      EXPECT_TRUE(same_bytes(r.out, ref.out));
      EXPECT_TRUE(same_bytes(d.read("amp3.csv"), ref.spectrum));
    } else {
      EXPECT_TRUE(same_bytes(r.out, ref.out.substr(0, ref.out.find("\"amp3.csv\"\n") + 11)));
    }
    EXPECT_TRUE(same_bytes(d.read("rec.csv"), record));
    EXPECT_FALSE(d.exists("wave.csv"));
  }
}

// A file that was connected and then closed may be opened again: the waveform over the
// record or over the spectrum file.
TEST(Connections, ClosedFilesMayBeWrittenAgain) {
  const std::string record = plain_record(1000);
  const Outputs ref = reference_outputs(record);
  for (const char* name : {"rec.csv", "amp3.csv"}) {
    SCOPED_TRACE(name);
    RunDir d;
    d.write("rec.csv", record);
    RunResult r = d.run(plain_answers("rec.csv", name));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_bytes(r.out, ref.out));
    EXPECT_TRUE(same_bytes(d.read(name), ref.wave));
    EXPECT_TRUE(same_bytes(d.read("fort.99"), ref.echo));
  }
}

// A standard stream that is a file holds it: the waveform named as the file the console
// transcript goes to is refused, and the transcript is not written over.
TEST(Connections, FileOfStandardOutputIsRefused) {
  const std::string record = plain_record(1000);
  const Outputs ref = reference_outputs(record);
  RunDir d;
  d.write("rec.csv", record);
  RunResult r = d.run(plain_answers("rec.csv", ".stdout"));
  EXPECT_TRUE(r.aborted());
  EXPECT_EQ(r.err,
            report("open: file already connected to unit 6", 11, ".stdout", nullptr, reading));
  EXPECT_TRUE(same_bytes(r.out, ref.out));
  EXPECT_TRUE(same_bytes(d.read("fort.99"), ref.echo));
}

// Writes `text` into the FIFO `path` from a thread, giving up after a minute.
std::thread feed_fifo(const std::string& path, const std::string& text) {
  return std::thread([path, text] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size() && std::chrono::steady_clock::now() < deadline) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w > 0) done += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) break;
      if (w < 0) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
    ::close(fd);
  });
}

// Reads the FIFO `path` from a thread into `got`: up to `keep` bytes, then it quits (closes
// its end); the whole stream when `keep` is 0. Gives up after a minute.
std::thread drain_fifo(const std::string& path, std::size_t keep, std::string* got) {
  // Opened here, before the program opens its end for writing, so the program never
  // waits for a reader that the test has not yet started.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return std::thread([fd, keep, got] {
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writer_seen = false;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline && (keep == 0 || got->size() < keep)) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      const std::size_t want = keep == 0 ? sizeof buf : std::min(sizeof buf, keep - got->size());
      const ssize_t n = ::read(fd, buf, want);
      if (n > 0) {
        writer_seen = true;
        got->append(buf, static_cast<std::size_t>(n));
      }
      if (n == 0 && writer_seen) break;  // the writer has closed its end
    }
    ::close(fd);
  });
}

// The record from a FIFO or from a process substitution is read to its end: the run
// completes with the same console transcript and files as from a regular file.
TEST(Connections, RecordFromAPipeIsReadToItsEnd) {
  const std::string record = plain_record(5000);
  const Outputs ref = reference_outputs(record);
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "process substitution");
    RunDir d;
    d.time_limit(60);
    std::thread writer;
    if (fifo) {
      ASSERT_EQ(::mkfifo(d.file("rec.fifo").c_str(), 0644), 0);
      writer = feed_fifo(d.file("rec.fifo"), record);
    } else {
      d.write("rec.csv", record);
      const std::string gzip = "gzip -c " + d.file("rec.csv") + " > " + d.file("rec.csv.gz");
      if (std::system(gzip.c_str()) != 0) GTEST_SKIP() << "no gzip here";
      fs::remove(d.path() / "rec.csv");
      d.through({"/bin/bash", "-c", "exec \"$0\" 3< <(gzip -dc rec.csv.gz)"});
    }
    RunResult r = d.run(plain_answers(fifo ? "rec.fifo" : "/dev/fd/3"));
    if (writer.joinable()) writer.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expect_same(outputs(d, r), ref);
  }
}

// The waveform file as a FIFO: a reader that reads to the end gets the waveform and its
// end; a reader that quits early gives the write report and the abnormal end, with the
// other files complete.
TEST(Connections, WaveformIntoAPipe) {
  const std::string record = plain_record(5000);  // a waveform of about 240 KB
  const Outputs ref = reference_outputs(record);
  struct Case {
    const char* what;
    std::size_t keep;  // bytes the reader takes before it quits; 0: all
  };
  for (const Case& c : {Case{"reader to the end", 0}, Case{"reader that quits", 1000}}) {
    SCOPED_TRACE(c.what);
    RunDir d;
    d.time_limit(60);
    d.write("rec.csv", record);
    ASSERT_EQ(::mkfifo(d.file("wave.fifo").c_str(), 0644), 0);
    std::string got;
    std::thread reader = drain_fifo(d.file("wave.fifo"), c.keep, &got);
    RunResult r = d.run(plain_answers("rec.csv", "wave.fifo"));
    reader.join();
    if (c.keep == 0) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(same_bytes(got, ref.wave));
    } else {
      EXPECT_TRUE(r.aborted());
      EXPECT_EQ(r.err, report("write: Broken pipe", 11, "wave.fifo", wave_format, writing));
      EXPECT_TRUE(same_bytes(got, ref.wave.substr(0, c.keep)));
    }
    EXPECT_TRUE(same_bytes(r.out, ref.out));
    EXPECT_TRUE(same_bytes(d.read("fort.99"), ref.echo));
    EXPECT_TRUE(same_bytes(d.read("amp3.csv"), ref.spectrum));
  }
}

}  // namespace
}  // namespace smfreq::testing
