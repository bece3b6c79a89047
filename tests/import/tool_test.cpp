// The smfreq-import program: exit status and one-line messages for bad input and bad usage,
// files never half-written, the summary, the length limit, and whole runs of smfreq on what it
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "base/sha256.h"
#include "import/error.h"
#include "import/text/number_field.h"
#include "import_support.h"
#include "support/index.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::import {
namespace {

namespace fs = std::filesystem;
using smfreq::testing::ix;
using smfreq::testing::RunDir;
using testing::fixture;

// What a spawned program left behind: `status` stays -1 when the spawn fails or the child ends
// other than by exiting (a signal, say), so every status check then fails; `err` holds all it
// wrote to standard error.
struct ToolResult {
  int status = -1;
  std::string err;
};

// Runs `args` (a program and its arguments) in `dir`; standard error is collected.
ToolResult spawn_in(const RunDir& dir, std::vector<std::string> args) {
  // The pointers come from `args`, which is taken by value and lives until the end of this
  // function, so they stay valid through the spawn; posix_spawn needs the array ended by a null
  // pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child runs in the run folder, so relative names such as "rec.csv" or "fifo.csv" in a case
  // resolve there and not in the test's own working directory.
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  // Standard input comes from /dev/null, so a program that reads it gets end of file at once
  // instead of waiting on the test's terminal; standard output is thrown away the same way.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const std::string err = dir.file(".import-stderr");
  // Standard error goes to a file whose name starts with a dot; the file count in
  // AFailedImportLeavesAnEarlierRecordAlone skips such names, and the file is removed below once
  // read.
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ToolResult r;
  // posix_spawn takes args[0] as a path and does not search PATH. Passing `environ` hands the
  // child this process's environment, which is how the OPENSSL_CONF set in
  // LibcryptosConfigurationFileIsNotRead reaches the importer.
  if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    // Blocks until the child ends, so every file it wrote is complete when the caller looks at the
    // run folder.
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  // Read after the wait, so the text is the child's whole standard error; removing the file
  // afterwards keeps it out of later directory listings in the same folder.
  r.err = dir.read(".import-stderr");
  fs::remove(err);
  return r;
}

// Every run goes to the importer built with the tests, named by SMFREQ_IMPORT_EXE; callers give
// only the arguments.
ToolResult run_import(const RunDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), SMFREQ_IMPORT_EXE);
  return spawn_in(dir, args);
}

std::string slurp(const std::string& path) {
  // Binary mode keeps the fixture's bytes as they are, so a byte such as NUL or CR in a fixture
  // reaches `put` unchanged.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Copies a fixture into the run folder, with line `line` (1-based) replaced when given.
void put(const RunDir& d, const std::string& name, const std::string& from, int line = 0,
         const std::string& text = "", bool drop_rest = false) {
  // Reads the pristine fixture, not the run folder, so a second `put` of a name already written
  // (as in the cases that call put_knet first) starts again from the fixture and changes one line
  // of it.
  const auto lines = smfreq::testing::lines(slurp(fixture(from)));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // `line` is 1-based and 0 never matches, so the default copies the fixture whole; each kept
    // line is written with a newline, so the copy always ends with one.
    if (static_cast<int>(i + 1) == line) {
      if (!drop_rest || !text.empty()) out += text + "\n";
      if (drop_rest) break;
    } else {
      out += lines[i] + "\n";
    }
  }
  d.write(name, out);
}

// The three component files of one K-NET recording; tests copy them under these same names, so
// messages and summaries name them as given here.
const std::vector<std::string> knet_set = {"XYZ0012103040506.NS", "XYZ0012103040506.EW",
                                           "XYZ0012103040506.UD"};

void put_knet(const RunDir& d) {
  for (const auto& f : knet_set) put(d, f, f);
}

// Each case builds a fresh run folder, runs the importer with "-o rec.csv" and its arguments, and
// expects status 1, exactly one line on standard error (the message with no program prefix) and
// neither output file.
TEST(ImportTool, BadInputsGetOneLineAndStatusOne) {
  const struct {
    const char* what;
    std::function<void(const RunDir&)> setup;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a data line one value short",
       [](const RunDir& d) {
         // put_knet copies all three files first; the second `put` then replaces one line of EW,
         // so the set is whole apart from the one damaged file.
         put_knet(d);
         put(d, "XYZ0012103040506.EW", "XYZ0012103040506.EW", 19,
             "    -502     -498     -505     -490     -520     -470     -530 ");
       },
       knet_set, "XYZ0012103040506.EW:19: expected 8 values, found 7"},
      {"a truncated header",
       [](const RunDir& d) {
         put(d, "A.NS", "XYZ0012103040506.NS", 10, "Record Time       2021/03/04 05:06:31", true);
       },
       {"A.NS"},
       "A.NS:10: file ends in the header (17 lines expected)"},
      {"a count that is not a number",
       [](const RunDir& d) {
         put(d, "A.NS", "XYZ0012103040506.NS", 18,
             "    1201     1203     1198     1204     1210     1199     1195    12x2 ");
       },
       {"A.NS"},
       "A.NS:18: not a whole number: '12x2'"},
      {"a missing scale factor",
       [](const RunDir& d) { put(d, "A.NS", "XYZ0012103040506.NS", 14, "Scale Factor      "); },
       {"A.NS"},
       "A.NS:14: Scale Factor is not A(gal)/B"},
      {"a missing sampling frequency",
       [](const RunDir& d) { put(d, "A.NS", "XYZ0012103040506.NS", 11, "Sampling Freq(Hz) Hz"); },
       {"A.NS"},
       "A.NS:11: missing header field: Sampling Freq(Hz)"},
      {"stations that differ",
       [](const RunDir& d) {
         put_knet(d);
         // The station code differs in EW alone, so the message names EW's line and the NS file it
         // was compared with.
         put(d, "XYZ0012103040506.EW", "XYZ0012103040506.EW", 6, "Station Code      XYZ002");
       },
       knet_set,
       "XYZ0012103040506.EW:6: station XYZ002 differs from XYZ001 of XYZ0012103040506.NS"},
      {"sampling intervals that differ",
       [](const RunDir& d) {
         put_knet(d);
         // Only UD is changed to 200 Hz; the message gives the two intervals (0.005 s against 0.01
         // s) rather than the two rates.
         put(d, "XYZ0012103040506.UD", "XYZ0012103040506.UD", 11, "Sampling Freq(Hz) 200Hz");
       },
       knet_set,
       "XYZ0012103040506.UD:1: sampling interval 0.005 s differs from 0.01 s of "
       "XYZ0012103040506.NS"},
      {"borehole and surface files mixed",
       [](const RunDir& d) {
         // Two files of one recording site whose names end in NS1 and EW2; the expected message
         // shows the reader treats them as borehole and surface sensors and refuses to join them
         // although the record times agree.
         put(d, "X.NS1", "XYZH012103040506.NS1");
         put(d, "X.EW2", "XYZH012103040506.EW2");
       },
       {"X.NS1", "X.EW2"},
       "X.EW2:1: surface sensor, record time 2021/03/04 05:06:31 differs from borehole sensor, "
       "record time "
       "2021/03/04 05:06:31 of X.NS1"},
      {"the same component twice",
       [](const RunDir& d) {
         // Two names with the same bytes: the second is refused as the same content, not as the
         // same file.
         put(d, "a.UD", "XYZ0012103040506.UD");
         put(d, "b.UD", "XYZ0012103040506.UD");
       },
       {"a.UD", "b.UD"},
       "b.UD: the same content as a.UD"},
      {"formats mixed",
       [](const RunDir& d) {
         put(d, "a.NS", "XYZ0012103040506.NS");
         // A K-NET file and an AT2 file together: the second file's detected format is compared
         // with the first's.
         put(d, "b.AT2", "RSN9999_QUAKE_XYZ090.AT2");
       },
       {"a.NS", "b.AT2"},
       "b.AT2:1: format at2 differs from knet of a.NS"},
      {"an AT2 interval so small that its rate is infinite",
       [](const RunDir& d) {
         // DT of 1e-320 is a subnormal double; its reciprocal overflows to infinity, so the rate
         // check refuses it although dt itself is positive.
         put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2", 4, "NPTS=     13, DT=   1e-320 SEC,");
       },
       {"a.AT2"},
       "a.AT2:2: sampling interval 1e-320 s is too small: its rate 1/dt is not a finite number"},
      {"an AT2 file shorter than NPTS",
       [](const RunDir& d) { put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2", 7, "", true); },
       {"a.AT2"},
       "a.AT2:6: file ends after 10 of 13 values (NPTS) (--allow-short keeps them)"},
      {"an AT2 velocity file read as acceleration",
       [](const RunDir& d) {
         // The ".VT2" name with a velocity header: the reader goes by the header's text and
         // refuses it as acceleration.
         put(d, "a.VT2", "RSN9999_QUAKE_XYZ090.AT2", 3, "VELOCITY TIME SERIES IN UNITS OF CM/S");
       },
       {"a.VT2"},
       "a.VT2:3: file holds velocity, not acceleration (see --quantity)"},
      {"an AT2 file without NPTS",
       [](const RunDir& d) { put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2", 4, "NPTS"); },
       {"a.AT2", "--format", "at2"},
       "a.AT2:4: missing header field: NPTS and DT"},
      {"a touching V2 field that is not a number",
       [](const RunDir& d) {
         // Eight fields of ten columns each, run together; the last one, in columns 71-80, is not
         // a number, and the message quotes the whole field.
         put(d, "a.V2", "99001-X0123.V2", 47,
             "  -.001234   .002345   .000012  -.000456   .001000  -.002000   .003000  -.00x000");
       },
       {"a.V2"},
       "a.V2:47: not a number in columns 71-80: '-.00x000'"},
      {"a V2 channel without its end line",
       [](const RunDir& d) { put(d, "a.V2", "99001-X0123.V2", 58, "", true); },
       {"a.V2"},
       "a.V2:57: file ends before the channel's '/&' end line"},
      {"a V2 block without its start line",
       [](const RunDir& d) { put(d, "a.V2", "99001-X0123.V2", 50, "  veloc data follow"); },
       {"a.V2"},
       "a.V2:50: expected a data-start line ('<n> points of accel ...')"},
      {"a COSMOS format text this reader does not know",
       [](const RunDir& d) {
         put(d, "a.V1c", "XXZ001.HNZ.V1c", 49,
             "      14 acceleration pts, approx    0 secs, units=g(02),Format=(6Q12.5)");
       },
       {"a.V1c"},
       "a.V1c:49: format text not understood: format edit descriptor is not I, F, E, G, D or X"},
      {"a COSMOS record with a short data line",
       [](const RunDir& d) { put(d, "a.V1c", "XXZ001.HNZ.V1c", 50, "-1.23456E-02 2.34567E-02"); },
       {"a.V1c"},
       "a.V1c:50: expected 6 values, found 2"},
      {"a COSMOS file of only velocity asked for acceleration",
       [](const RunDir& d) {
         const std::string v2 = slurp(fixture("XXZ001.V2c"));
         const std::size_t a = v2.find("Velocity data"), b = v2.find("Displacement data");
         d.write("vel.V2c", v2.substr(a, b - a));
       },
       {"vel.V2c"},
       "vel.V2c:1: 1 record(s), none of acceleration"},
      {"an unknown format",
       [](const RunDir& d) { d.write("notes.txt", "some notes\nnothing here\n"); },
       {"notes.txt"},
       "notes.txt:1: unknown format (give --format, or --columns, --dt or --skip-lines with "
       "--input-units for plain columns)"},
      {"a word in a column",
       [](const RunDir& d) { d.write("c.csv", "0,1,2,3\n0.01,1,two,3\n"); },
       {"c.csv", "--columns", "1,2,3,4", "--input-units", "gal"},
       "c.csv:2: column 3 is not a number: 'two'"},
      {"a row without enough columns",
       [](const RunDir& d) { d.write("c.txt", "0 1 2 3\n0.01 1 2\n"); },
       {"c.txt", "--columns", "1,2,3,4", "--input-units", "gal"},
       "c.txt:2: expected at least 4 values, found 3"},
      {"an uneven time column",
       [](const RunDir& d) { d.write("c.txt", "0 1 2 3\n0.01 1 2 3\n0.03 1 2 3\n0.04 1 2 3\n"); },
       {"c.txt", "--columns", "1,2,3,4", "--input-units", "gal"},
       "c.txt: time step is uneven at row 2 (time 0.01, step 0.0133333333333)"},
      // A file that says how many channels it holds and was cut at a channel's end.
      {"a CSMIP V2 file cut after its second channel",
       [](const RunDir& d) { put(d, "a.V2", "99001-X0123.V2", 117, "", true); },
       {"a.V2"},
       "a.V2: the file declares 3 channels but holds 2 (--allow-short keeps them)"},
      {"a CSMIP V1 file cut after its first channel",
       [](const RunDir& d) { put(d, "a.V1", "99001-X0123.V1", 33, "", true); },
       {"a.V1"},
       "a.V1: the file declares 3 channels but holds 1 (--allow-short keeps them)"},
      {"a GeoNet V2A file cut after its second block",
       [](const RunDir& d) { put(d, "a.V2A", "20161113_110259_TSTA.V2A", 65, "", true); },
       {"a.V2A"},
       "a.V2A: the file declares 3 channels but holds 2 (--allow-short keeps them)"},
      {"a taper longer than the record",
       [](const RunDir& d) { put_knet(d); },
       {knet_set[0], "--taper", "0.15"},
       "--taper: 0.15 s at both ends is longer than the record (0.2 s)"},
  };
  // A fresh RunDir each time keeps one case's files from reaching the next.
  for (const auto& c : cases) {
    RunDir d;
    c.setup(d);
    std::vector<std::string> args = {"-o", "rec.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_import(d, args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.message + "\n") << c.what;
    // Neither output exists afterwards: a failed import leaves no half-written record and no
    // metadata on its own.
    EXPECT_FALSE(d.exists("rec.csv")) << c.what;
    EXPECT_FALSE(d.exists("rec.csv.json")) << c.what;
  }
}

// Mistakes in the command give status 2 and a message that starts with the program's name and ends
// with a second line pointing to --help, unlike the bad-input messages above.
TEST(ImportTool, UsageErrorsGetStatusTwo) {
  const std::string columns_unit =
      "plain columns state no unit: give --input-units gal (or cm/s2, cm/s^2, cm/s/s), m/s2 (or "
      "m/s^2, m/s/s) or g";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"x.NS"}, "-o FILE is required"},
      {{"-o", "r.csv"}, "no input file"},
      {{"-o", "r.csv", "--frobnicate", "x"}, "unknown option '--frobnicate'"},
      {{"-o", "r.csv", "--detrnd", "x"}, "unknown option '--detrnd' (did you mean --detrend?)"},
      {{"-o", "r.csv", "--allow", "x"}, "unknown option '--allow' (did you mean --allow-short?)"},
      {{"-o", "r.csv", "--units", "furlong/fortnight2", "x"},
       "--units: 'furlong/fortnight2' is not gal, m/s2 or g"},
      {{"-o", "r.csv", "--format", "segy", "x"}, "--format: unknown format 'segy'"},
      {{"-o", "r.csv", "--demean", "--keep-mean", "x"},
       "--demean and --keep-mean exclude each other"},
      {{"-o", "r.csv", "--taper", "-1", "x"}, "--taper: '-1' is not a non-negative number"},
      {{"-o", "r.csv", "--dt", "0", "x"}, "--dt: '0' is not a positive number"},
      {{"-o", "r.csv", "--columns", "1,2,3", "x"},
       "--columns A,B,C without a time column needs --dt"},
      {{"-o", "r.csv", "--columns", "1,2,x,4", "x"},
       "--columns: 'x' is not a column number (1-based) or '-'"},
      // Plain columns state no unit: asked for, whichever option makes the input columns.
      {{"-o", "r.csv", "--columns", "1,2,3,4", "x"}, columns_unit},
      {{"-o", "r.csv", "--dt", "0.01", "x"}, columns_unit},
      {{"-o", "r.csv", "--skip-lines", "2", "x"}, columns_unit},
      {{"-o", "r.csv", "--format", "columns", "x"}, columns_unit},
      {{"-o", "r.csv", "--input-units", "m/s", "--dt", "0.01", "x"},
       "--input-units: 'm/s' is not gal, m/s2 or g"},
      {{"-o", "r.csv", "--order", "1,2", "x"},
       "--order: three entries expected, e.g. --order 2,1,3 or --order EW,NS,-"},
      {{"-o", "r.csv", "--quantity", "jerk", "x"},
       "--quantity: 'jerk' is not acceleration, velocity or displacement (or acc, vel, disp)"},
      // An input that does not exist or cannot be read is a mistake in the command.
      {{"-o", "r.csv", "nothere.NS"}, "INPUT 'nothere.NS': No such file or directory"},
      {{"-o", "r.csv", "."}, "INPUT '.': Is a directory"},
      {{"-o", "r.csv", "--event", "none.json", "in.AT2"},
       "--event 'none.json': No such file or directory"},
      {{"-o", "r.csv", "--pad"}, "--pad: needs a value"},
      {{"-o", "r.csv", "--dt", "1e999", "x"}, "--dt: '1e999' is not a positive number"},
      {{"-o", "r.csv", "--dt", "1e-320", "x"},
       "--dt: '1e-320' is too small: 1/DT is not a finite number"},
      {{"-o", "in.AT2", "in.AT2"}, "-o: 'in.AT2' would overwrite the input 'in.AT2'"},
      {{"-o", "r.csv", "bad\xffname.AT2"}, "INPUT 'bad\\xffname.AT2' is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    RunDir d;
    // Every case gets a small in.AT2, so the cases that name it (the overwrite check, the missing
    // event file) have an input that exists; with "x\n" as its content it could not be imported,
    // so only the command check is tested.
    d.write("in.AT2", "x\n");
    const auto r = run_import(d, c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err,
              "smfreq-import: " + c.message + "\n(smfreq-import --help explains the options)\n");
  }
  RunDir d;
  EXPECT_EQ(d.read("in.AT2"), "");
}

TEST(ImportTool, AFailedImportLeavesAnEarlierRecordAlone) {
  RunDir d;
  put_knet(d);
  // A good import first, whose two files are kept byte for byte for the comparisons below.
  ASSERT_EQ(run_import(d, {"-o", "rec.csv", knet_set[0], knet_set[1], knet_set[2]}).status, 0);
  const std::string rec = d.read("rec.csv"), meta = d.read("rec.csv.json");
  put(d, "XYZ0012103040506.EW", "XYZ0012103040506.EW", 19, "      12 ");
  EXPECT_EQ(run_import(d, {"-o", "rec.csv", knet_set[0], knet_set[1], knet_set[2]}).status, 1);
  // Both earlier files are unchanged: the failed run replaced neither.
  EXPECT_EQ(d.read("rec.csv"), rec);
  EXPECT_EQ(d.read("rec.csv.json"), meta);
  // An output folder that does not exist: nothing is written, nothing is left behind.
  const auto r = run_import(d, {"-o", "no/such/rec.csv", knet_set[0]});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "smfreq-import: cannot write no/such/rec.csv: No such file or directory\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(d.path()))
    files += e.path().filename().string()[0] == '.' ? 0u : 1u;
  // The count skips names starting with a dot, so it sees only the inputs and the first run's two
  // outputs; any extra file left by the failed runs would raise it.
  EXPECT_EQ(files, 5u);  // the three inputs, rec.csv and rec.csv.json
  // No staging file whose name holds ".tmp" is left in the folder.
  for (const auto& e : fs::directory_iterator(d.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// An output that exists and is not a regular file (a FIFO, a device) is refused; the record
// and its metadata replace the earlier pair together or not at all.
TEST(ImportTool, OutputsAreRegularFilesReplacedTogether) {
  RunDir d;
  put_knet(d);
  ASSERT_EQ(run_import(d, {"-o", "rec.csv", knet_set[0], knet_set[1], knet_set[2]}).status, 0);
  const std::string rec = d.read("rec.csv"), meta = d.read("rec.csv.json");
  // Two FIFOs: one at the record's name, and one at the metadata name of "pair.csv", so the check
  // covers both outputs.
  ASSERT_EQ(::mkfifo(d.file("fifo.csv").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(d.file("pair.csv.json").c_str(), 0644), 0);
  // Creating a device node usually needs privileges; when mknod fails, the device case is skipped
  // below rather than failed.
  const bool have_device = ::mknod(d.file("dev.csv").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  for (const std::string out : {"fifo.csv", "pair.csv", "dev.csv"}) {
    if (out == "dev.csv" && !have_device) continue;
    SCOPED_TRACE(out);
    // The message names the path that is not a regular file: the JSON's path for "pair.csv", the
    // record's own for the other two.
    const std::string bad = out == "pair.csv" ? "pair.csv.json" : out;
    const auto r = run_import(d, {"-o", out, knet_set[0], knet_set[1], knet_set[2]});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "smfreq-import: -o: '" + bad +
                         "' exists and is not a regular file\n(smfreq-import --help explains the "
                         "options)\n");
    struct stat st {};
    // lstat looks at the name itself without following a link, so this shows the FIFO or device
    // still stands where it was, not replaced by a regular file.
    ASSERT_EQ(::lstat(d.file(bad).c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    // The other file of the pair was not created either: the metadata for fifo.csv and dev.csv,
    // the record for pair.csv.
    EXPECT_FALSE(d.exists(out == "pair.csv" ? "pair.csv" : out + ".json"));
  }
  // The metadata cannot be put in place (a folder stands at its name): refused before anything
  // is written, the earlier record stays.
  fs::remove(d.path() / "rec.csv.json");
  // A folder with a file inside now stands at the metadata's name, so nothing can put the JSON in
  // place.
  fs::create_directory(d.path() / "rec.csv.json");
  d.write("rec.csv.json/keep", meta);
  const auto r = run_import(d, {"-o", "rec.csv", knet_set[0], knet_set[1], knet_set[2]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "smfreq-import: -o: 'rec.csv.json' exists and is not a regular file\n(smfreq-import "
            "--help explains the options)\n");
  // The refusal came before anything was written: the earlier record and the folder's file both
  // keep their bytes.
  EXPECT_EQ(d.read("rec.csv"), rec);
  EXPECT_EQ(d.read("rec.csv.json/keep"), meta);
  // rfind(prefix, 0) == 0 tests whether a name starts with ".smfreq-"; no entry may, so no staging
  // file is left beside the record.
  for (const auto& e : fs::directory_iterator(d.path()))
    EXPECT_NE(e.path().filename().string().rfind(".smfreq-", 0), 0u) << e.path();
}

TEST(ImportTool, SummaryNamesStationComponentsPeaksAndSteps) {
  RunDir d;
  put(d, "a090.AT2", "RSN9999_QUAKE_XYZ090.AT2");
  put(d, "a360.AT2", "RSN9999_QUAKE_XYZ360.AT2");
  // Two of three AT2 components with a 0.02 s taper; the summary must name the missing one and say
  // it is written as zeros.
  const auto r = run_import(d, {"-o", "pair.csv", "--taper", "0.02", "a090.AT2", "a360.AT2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "smfreq-import: wrote pair.csv and pair.csv.json (2 of 3 components)\n"
            "station Sample Hill Station, format at2\n"
            "2 of 3 components: comp1 360 (360), comp2 090 (90), comp3 UD (Z, missing)\n"
            "n 13, dt 0.01 s, units gal\n"
            "peaks: 360 11.768 at 0.1 s, 090 -23.0032 at 0.08 s, UD missing\n"
            "preparation: scale g to gal, taper 0.02 s\n"
            "note: comp3 (UD) missing: written as zeros\n");
  const auto lines = smfreq::testing::lines(d.read("pair.csv"));
  // The first head line gives the time column and the components in the order comp1, comp2, comp3,
  // which is 360, 090, UD here although 090 came first on the command line.
  EXPECT_EQ(lines[0], "time(s) 360 090 UD");
  EXPECT_EQ(lines[1], "s,gal,gal,gal");
  // Two head lines and the 13 samples of the AT2 fixture.
  EXPECT_EQ(lines.size(), 15u);
  // A whole set says so too.
  put_knet(d);
  const auto full = run_import(d, {"-o", "knet.csv", knet_set[0], knet_set[1], knet_set[2]});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(smfreq::testing::lines(full.err)[0],
            "smfreq-import: wrote knet.csv and knet.csv.json (3 of 3 components)");
  // rfind(text, 0) == 0 is a prefix test: only the start of the third summary line is checked.
  EXPECT_EQ(smfreq::testing::lines(full.err)[2].rfind("3 of 3 components: comp1 ", 0), 0u);
}

// A plain columns file of `rows` rows of three values.
std::string many_rows(std::size_t rows) {
  std::string s;
  // Three values a row and no time column: the first cycles 0 to 6 (i % 7), the others are 1 and
  // -1, so the callers must give --dt and --input-units.
  for (std::size_t i = 0; i < rows; ++i) s += std::to_string(i % 7) + " 1 -1\n";
  return s;
}

// Records up to the longest a run takes are kept whole; --cut keeps the first 131072 samples
// (the console program's most) of any longer one, and holds the pad to them too.
TEST(ImportTool, LongRecordsAreRefusedNamingTheLimitUnlessCut) {
  RunDir d;
  d.write("long.txt", many_rows(131073));
  // 131073 rows, one more than --cut keeps, are taken whole without --cut, since the limit of a
  // run is far larger.
  auto r = run_import(d, {"-o", "rec.csv", "--dt", "0.01", "--input-units", "gal", "long.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(d.read("rec.csv.json").find("\"npts\": 131073,"), std::string::npos);
  // The record holds one line for each sample plus its two head lines.
  EXPECT_EQ(smfreq::testing::lines(d.read("rec.csv")).size(), 131073u + 2);
  // The same file with --cut keeps the first 131072 samples and says so in a note.
  r = run_import(d, {"-o", "rec.csv", "--dt", "0.01", "--input-units", "gal", "--cut", "long.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: 131073 samples cut to the first 131072\n"), std::string::npos)
      << r.err;
  EXPECT_NE(d.read("rec.csv.json").find("\"npts\": 131072,"), std::string::npos);
  EXPECT_EQ(smfreq::testing::lines(d.read("rec.csv")).size(), 131072u + 2);

  // One sample more than a run takes: refused, and cut with --cut.
  d.write("longer.txt", many_rows(max_samples + 1));
  r = run_import(d, {"-o", "rec3.csv", "--dt", "0.01", "--input-units", "gal", "longer.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "longer.txt:1: 2097153 samples, more than the 2097152 the program takes (--cut keeps "
            "the first 131072)\n");
  EXPECT_FALSE(d.exists("rec3.csv"));
  r = run_import(d,
                 {"-o", "rec3.csv", "--dt", "0.01", "--input-units", "gal", "--cut", "longer.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(d.read("rec3.csv.json").find("\"npts\": 131072,"), std::string::npos);

  d.write("short.txt", many_rows(131000));
  r = run_import(
      d, {"-o", "rec2.csv", "--dt", "0.01", "--input-units", "gal", "--pad", "1", "short.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(d.read("rec2.csv.json").find("\"npts\": 131100,"), std::string::npos);
  // With --cut, the pad is held to the same 131072, so 131100 samples are refused.
  r = run_import(d, {"-o", "rec2.csv", "--dt", "0.01", "--input-units", "gal", "--cut", "--pad",
                     "1", "short.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "--pad: 1 s of zeros makes 131100 samples, more than the 131072 the program takes\n");
  r = run_import(
      d, {"-o", "rec2.csv", "--dt", "0.01", "--input-units", "gal", "--pad", "20000", "long.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "--pad: 20000 s of zeros makes 2131073 samples, more than the 2097152 the program "
            "takes\n");
}

// fort.99 rows: time and the three channels as the program read them, 9 significant digits.
void expect_echo_holds(const RunDir& d, const std::string& record_file) {
  // Each fort.99 line holds four numbers and is matched with the record row of the same index, so
  // the echo must have exactly one line for each row.
  const std::string rec = d.read(record_file);
  const auto rows = testing::record_rows(rec);
  const auto echo = smfreq::testing::lines(d.read("fort.99"));
  ASSERT_EQ(echo.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::istringstream in(echo[i]);
    double got[4];
    for (double& g : got) ASSERT_TRUE(static_cast<bool>(in >> g)) << echo[i];
    // Columns 0, 13, 14 and 16 of a record row are the time and the three channels that the echo
    // holds.
    const double want[4] = {rows[i][0], rows[i][13], rows[i][14], rows[i][16]};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], want[k], std::fabs(want[k]) * 6e-9) << "row " << i << ": " << echo[i];
  }
}

// Inputs are read whole: an empty file, a file read in one piece at its size, and a pipe, whose
// size is not known beforehand and which is read on to its end.
// Inputs are regular files of a bounded size, read whole; anything else is refused at once,
// without waiting for a writer or reading without end (a FIFO, a device, also behind a link,
// a file larger than the bound).
TEST(ImportTool, InputsAreRegularFilesOfBoundedSize) {
  RunDir d;
  std::string big;
  // Numbers one to a line until the text passes 300000 bytes: large enough to test reading a whole
  // file.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919 % 100003) + "\n";
  d.write("empty.txt", "");
  d.write("big.txt", big);
  EXPECT_EQ(read_input(d.file("empty.txt")), "");
  // An empty file reads as an empty string, and the large one comes back whole, byte for byte.
  EXPECT_TRUE(read_input(d.file("big.txt")) == big);
  ASSERT_EQ(::mkfifo(d.file("pipe").c_str(), 0600), 0);
  // A link with an input-like name that leads to the FIFO: the check must look at what the link
  // leads to.
  ASSERT_EQ(::symlink(d.file("pipe").c_str(), d.file("pipe.mseed").c_str()), 0);
  // A sparse file one byte over the bound: no disk is used.
  {
    const int fd = ::open(d.file("huge.mseed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate makes the file one byte longer than max_input_bytes without writing its contents,
    // so the size check is tested without the disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_input_bytes) + 1), 0);
    ::close(fd);
  }
  // Another device node, which may not be creatable without privileges; its case is skipped when
  // mknod fails.
  const bool have_device = ::mknod(d.file("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  const struct {
    const char* name;
    const char* why;
  } refused[] = {
      {"pipe", "is not a regular file"},
      {"pipe.mseed", "is not a regular file"},
      {"huge.mseed", "bytes, more than the 1073741824 an input may have"},
      {"zero", "is not a regular file"},
      {"missing.txt", "cannot read"},
  };
  for (const auto& c : refused) {
    if (std::string(c.name) == "zero" && !have_device) continue;
    // read_input must throw ImportError for each name; a return counts as a failure. Opening the
    // FIFO to read would block with no writer, so a test that hangs here means the type was not
    // checked before opening.
    try {
      read_input(d.file(c.name));
      ADD_FAILURE() << c.name << " was read";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  // The program: one line and status 2 (a mistake in the command), and no waiting; --group too.
  for (const char* in : {"pipe", "pipe.mseed"}) {
    // The program treats an input that is not a regular file as a mistake in the command: status 2
    // and the help line.
    const auto r = run_import(d, {"-o", "r.csv", in});
    EXPECT_EQ(r.status, 2) << in;
    EXPECT_EQ(r.err, "smfreq-import: INPUT '" + std::string(in) +
                         "': is not a regular file\n(smfreq-import --help explains the options)\n");
  }
  // In --group mode too, a FIFO among the inputs is refused and named rather than read.
  const auto g = run_import(d, {"--group", "big.txt", "pipe"});
  EXPECT_NE(g.status, 0);
  EXPECT_NE(g.err.find("pipe: is not a regular file"), std::string::npos) << g.err;
}

// The importer never writes metadata that a run would leave out for its size: an event file is
// held to the run's bound on metadata, and metadata that would still grow past it (an event
// file just under the bound, beside the headers' texts) fails the import.
TEST(ImportTool, MetadataLargerThanARunReadsIsNeverWritten) {
  const std::string head = R"({"id": "ev1", "magnitude": 6.1, "name": ")";
  // Builds an event file of exactly `bytes` bytes: `head`, then x's, then the two characters
  // closing the string and the object. For 500000 bytes the name holds 500000 - head.size() - 2
  // x's.
  const auto event_of = [&](std::size_t bytes) {
    return head + std::string(bytes - head.size() - 2, 'x') + "\"}";
  };
  const struct {
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {1100000, "event.json: is 1100000 bytes, more than the 1048576 an event file may have"},
      {1048576, "XYZ0012103040506.NS: the record's metadata would be "},
  };
  for (const auto& c : cases) {
    RunDir d;
    put_knet(d);
    d.write("event.json", event_of(c.bytes));
    ASSERT_EQ(fs::file_size(d.file("event.json")), c.bytes);
    std::vector<std::string> args = {"-o", "rec.csv", "--event", "event.json"};
    args.insert(args.end(), knet_set.begin(), knet_set.end());
    const auto r = run_import(d, args);
    EXPECT_EQ(r.status, 1) << c.bytes;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
    // Exactly one newline: the failure is one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(d.exists("rec.csv"));
    EXPECT_FALSE(d.exists("rec.csv.json"));
  }
  // Well inside the bound, the long name is the metadata's.
  RunDir d;
  put_knet(d);
  d.write("event.json", event_of(500000));
  std::vector<std::string> args = {"-o", "rec.csv", "--event", "event.json"};
  args.insert(args.end(), knet_set.begin(), knet_set.end());
  ASSERT_EQ(run_import(d, args).status, 0);
  const auto meta = base::parse_json(d.read("rec.csv.json"), nullptr);
  ASSERT_TRUE(meta);
  // At 500000 bytes the import succeeds and the event's name reaches the metadata whole, with
  // nothing cut.
  EXPECT_EQ((*meta)["event"]["name"].get<std::string>().size(), 500000 - head.size() - 2);
}

// Each file is read by the task that parses it: a file that cannot be read is named in the
// files' order among the other faults, as if the files were read and parsed one by one, and a
// set read that way has every component.
TEST(ImportTool, AFileThatCannotBeReadIsNamedInTheFilesOrder) {
  RunDir d;
  put_knet(d);
  d.write("junk.txt", "not a record\n");
  ASSERT_EQ(::mkdir(d.file("folder").c_str(), 0700), 0);
  const struct {
    std::vector<std::string> files;
    std::string named;
  } cases[] = {
      {{knet_set[0], "folder", knet_set[2]}, "folder: is a folder, not a file"},
      {{knet_set[0], knet_set[1], "folder"}, "folder: is a folder, not a file"},
      {{"junk.txt", "folder"}, "junk.txt:1: unknown format"},
      {{"folder", "junk.txt"}, "folder: is a folder, not a file"},
  };
  for (const auto& c : cases) {
    // import_record is called in this process rather than through the program, so the ImportError
    // it throws is caught and its text checked directly.
    ImportOptions opt;
    for (const auto& f : c.files) opt.inputs.push_back(d.file(f));
    try {
      import_record(opt);
      ADD_FAILURE() << c.named;
    } catch (const ImportError& e) {
      // The message must start with the full path of the expected file. With junk.txt before the
      // folder, junk.txt's format fault is reported although the folder also fails; with the
      // folder first, the folder is reported.
      EXPECT_EQ(std::string(e.what()).rfind(d.file(c.named), 0), 0u) << e.what();
    }
  }
  ImportOptions opt;
  for (const auto& f : knet_set) opt.inputs.push_back(d.file(f));
  const ImportResult r = import_record(opt);
  ASSERT_EQ(r.sources.size(), 3u);
  // Each of the three sources' second entry is 64 characters long.
  for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(r.sources[f][1].size(), 64u);
  EXPECT_EQ(r.comps[2].name, "UD");
}

// The digests need nothing from libcrypto's configuration file, which is not read: one that asks
// for a module that is not there (OPENSSL_CONF may name any file) changes nothing.
TEST(ImportTool, LibcryptosConfigurationFileIsNotRead) {
  RunDir d;
  put_knet(d);
  // A libcrypto configuration that asks to load and activate a provider module from a file that
  // does not exist, with diagnostics on, so a run that read it would report an error.
  d.write("asks-for-a-module.cnf",
          "config_diagnostics = 1\nopenssl_conf = init\n[init]\nproviders = providers\n"
          "[providers]\nnothere = nothere\n[nothere]\nmodule = " +
              d.file("nothere.so") + "\nactivate = 1\n");
  // Set in the test process; spawn_in passes the environment to the child, and it is unset right
  // after so later tests do not inherit it.
  ASSERT_EQ(::setenv("OPENSSL_CONF", d.file("asks-for-a-module.cnf").c_str(), 1), 0);
  const ToolResult r = run_import(d, {"-o", "rec.csv", knet_set[0], knet_set[1], knet_set[2]});
  ::unsetenv("OPENSSL_CONF");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = d.read("rec.csv.json");
  for (const auto& f : knet_set)
    EXPECT_NE(json.find("\"sha256\": \"" + *base::sha256_file(d.file(f)) + "\""), std::string::npos)
        << f;
}

TEST(ImportTool, SmfreqRunsOnTheImportedKnetSet) {
  RunDir d;
  put_knet(d);
  // The files are given in the order UD, NS, EW; the run that follows must still read a record of
  // 20 samples at 0.01 s.
  ASSERT_EQ(run_import(d, {"-o", "rec.csv", knet_set[2], knet_set[0], knet_set[1]}).status, 0);
  // Runs the console program on the imported record; the echo check then compares its fort.99 with
  // the record, and wave.csv shows the run went on past reading.
  const auto run = d.run(smfreq::testing::plain_answers("rec.csv"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" NT and DT= 20  0.01\n"), std::string::npos) << run.out;
  expect_echo_holds(d, "rec.csv");
  EXPECT_TRUE(d.exists("wave.csv"));
}

// Plain columns are read in the unit given (as a user spells it) and written in the record's:
// a file in m/s^2 comes out in gal a hundred times its numbers. Without --input-units nothing is
// written.
TEST(ImportTool, PlainColumnsAreReadInTheUnitGiven) {
  RunDir d;
  const double values[3][3] = {{0.5, -1.25, 2}, {1, 0.125, -3}, {-0.75, 2, 1}};
  std::string text = "# station X\ntime a1 a2 a3\n";
  for (int i = 0; i < 3; ++i)
    text += std::to_string(i * 0.01) + " " + shortest(values[i][0]) + " " + shortest(values[i][1]) +
            " " + shortest(values[i][2]) + "\n";
  d.write("si.txt", text);
  // Two skipped lines and no --input-units: refused with status 2 before anything is written.
  const auto refused = run_import(d, {"-o", "rec.csv", "--skip-lines", "2", "si.txt"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "smfreq-import: plain columns state no unit: give --input-units gal (or cm/s2, "
            "cm/s^2, cm/s/s), m/s2 (or m/s^2, m/s/s) or g\n(smfreq-import --help explains the "
            "options)\n");
  EXPECT_FALSE(d.exists("rec.csv"));
  EXPECT_FALSE(d.exists("rec.csv.json"));
  const struct {
    std::vector<std::string> units;
    const char* written;
    double factor;
  } cases[] = {
      {{"--input-units", "m/s^2"}, "gal", 100},
      {{"--input-units", "m/s2", "--units", "m/s2"}, "m/s2", 1},
      {{"--input-units", "cm/s/s"}, "gal", 1},
      {{"--input-units", "g"}, "gal", 980.665},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-o", "rec.csv", "--skip-lines", "2", "si.txt"};
    args.insert(args.end(), c.units.begin(), c.units.end());
    const auto r = run_import(d, args);
    // Each case writes the same rec.csv again; the checks read the record and metadata that this
    // run wrote.
    ASSERT_EQ(r.status, 0) << c.units[1] << r.err;
    const std::string rec = d.read("rec.csv");
    EXPECT_EQ(smfreq::testing::lines(rec)[1],
              std::string("s,") + c.written + "," + c.written + "," + c.written)
        << c.units[1];
    EXPECT_EQ(base::Json::parse(d.read("rec.csv.json"))["units"], c.written) << c.units[1];
    const auto rows = testing::record_rows(rec);
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rows[ix(i)][ix(k == 2 ? 16 : 13 + k)], values[i][k] * c.factor)
            << c.units[1] << " " << i << " " << k;
  }
}

// Counts kept with --response none, from real data-centre recordings: the record's unit is
// counts (its units line, FILE.json and the summary), its values are the whole counts the
// miniSEED holds, and the console program reads it as any record. On the bundled streams the
// counts are the sensitivity-corrected values over one factor per channel.
TEST(ImportTool, ResponseNoneKeepsRealCounts) {
  RunDir d;
  // A recording from the real-data folder named by SMFREQ_REALDATA; the three streams share this
  // path prefix and differ in channel name.
  const std::string real = std::string(SMFREQ_REALDATA) + "/epochs-nc73631381/NP.1767..";
  const auto r = run_import(d, {"-o", "np.csv", "--response", "none", "--keep-mean",
                                real + "HNN.mseed", real + "HNE.mseed", real + "HNZ.mseed"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 36000 samples at 0.005 s, with counts as the unit in the summary line.
  EXPECT_NE(r.err.find("n 36000, dt 0.005 s, units counts\n"), std::string::npos) << r.err;
  const std::string rec = d.read("np.csv");
  EXPECT_EQ(smfreq::testing::lines(rec)[1], "s,counts,counts,counts");
  const auto meta = base::Json::parse(d.read("np.csv.json"));
  EXPECT_EQ(meta["units"], "counts");
  const auto rows = testing::record_rows(rec);
  ASSERT_EQ(rows.size(), 36000u);
  double largest = 0;
  for (const auto& row : rows)
    for (const int k : {13, 14, 16}) {
      // Every value equals its rounding: the record holds whole counts only.
      ASSERT_EQ(row[ix(k)], std::round(row[ix(k)])) << k;
      largest = std::max(largest, std::fabs(row[ix(k)]));
    }
  // At least one value above 1000 in magnitude: the values are counts as stored, not scaled to
  // motion.
  EXPECT_GT(largest, 1000.0);  // counts, not motion
  const auto run = d.run(smfreq::testing::plain_answers("np.csv"));
  EXPECT_EQ(run.status, 0) << run.out;
  expect_echo_holds(d, "np.csv");

  const std::string ex = std::string(SMFREQ_SOURCE_DIR) + "/examples/import/BK.CMB";
  const std::vector<std::string> streams = {ex + ".00.HNN.mseed", ex + ".00.HNE.mseed",
                                            ex + ".00.HNZ.mseed"};
  std::vector<std::string> args = {"-o", "counts.csv", "--response", "none", "--keep-mean"};
  args.insert(args.end(), streams.begin(), streams.end());
  ASSERT_EQ(run_import(d, args).status, 0);
  // The same streams again with the instrument response from the XML file, applied as a
  // sensitivity: the same values in gal.
  args = {"-o", "gal.csv", "--response", "sensitivity", "--keep-mean", ex + ".xml"};
  args.insert(args.end(), streams.begin(), streams.end());
  ASSERT_EQ(run_import(d, args).status, 0);
  const auto counts = testing::record_rows(d.read("counts.csv"));
  const auto gal = testing::record_rows(d.read("gal.csv"));
  ASSERT_EQ(counts.size(), gal.size());
  for (const int k : {13, 14, 16}) {
    double factor = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // Zero counts are skipped, since the ratio would divide by zero there; the first nonzero
      // ratio sets the factor for that channel.
      if (counts[i][ix(k)] == 0) continue;
      const double f = gal[i][ix(k)] / counts[i][ix(k)];
      if (factor == 0) factor = f;
      // Every ratio on a channel must match the first to 1e-12 relative: one factor per channel,
      // not one per sample.
      ASSERT_NEAR(f, factor, 1e-12 * std::fabs(factor)) << k << " " << i;
    }
    // Each channel had at least one nonzero count, so its factor was actually checked.
    EXPECT_NE(factor, 0) << k;
  }
}

// Every form std::to_chars writes (exponents such as 1e-05 and 1e+21, -0, long mantissas,
// subnormals) reads back in the program's own reader.
TEST(ImportTool, TheProgramReadsEveryNumberFormTheRecordUses) {
  RunDir d;
  // Four rows of three values with no time column, dt from --dt; they include signed zero, the
  // smallest subnormal, the largest negative double and exponent forms.
  d.write("odd.txt",
          "1e-05 -2.5e-07 1e+21\n"
          "-0 0.1 123456789012345680\n"
          "5e-324 -1.7976931348623157e+308 0.30000000000000004\n"
          "1.5 -1234567.25 9.999999999999999e-100\n");
  ASSERT_EQ(
      run_import(d, {"-o", "odd.csv", "--dt", "0.005", "--input-units", "gal", "odd.txt"}).status,
      0);
  // Each form is looked for between commas, so it must stand as one whole field of a row.
  for (const char* form : {",1e-05,", ",1e+21,", ",-0,", ",5e-324,", ",-1.7976931348623157e+308,",
                           ",9.999999999999998e-100,"})
    EXPECT_NE(d.read("odd.csv").find(form), std::string::npos) << form;
  // The run's status is not checked: the echo is written before the run may end, and it must still
  // match the record.
  const auto run = d.run(smfreq::testing::plain_answers("odd.csv"));
  // The run may end later (a huge value overflows the spectrum); the echo is written first.
  (void)run;
  expect_echo_holds(d, "odd.csv");
}

}  // namespace
}  // namespace smfreq::import

namespace smfreq::import::testing {
namespace {

// Input that disagrees with itself, the same file twice, and values that overflow once scaled:
// each refused with one line naming the file (and line) and both numbers, nothing written.
TEST(ImportTool, DamagedAndOverflowingInputsAreRefused) {
  // A copy of the NS file's name, so the messages below can be built from it by concatenation.
  const std::string knet_ns = knet_set[0];
  const struct {
    const char* what;
    std::function<void(const RunDir&)> setup;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a K-NET set cut short of its duration",
       [](const RunDir& d) {
         put_knet(d);
         // Duration 3 s at 100 Hz calls for 300 samples, but the file holds 20; without
         // --allow-short the set is refused.
         put(d, knet_set[0], knet_set[0], 12, "Duration Time(s)  3");
       },
       knet_set,
       knet_ns + ":12: Duration Time(s) 3 at 100 Hz means 300 samples, but the file holds 20 "
                 "(--allow-short keeps them)"},
      {"a K-NET file padded past its duration",
       [](const RunDir& d) {
         put_knet(d);
         put(d, knet_set[0], knet_set[0], 20, "    1203     1201     1200     1199 1 2 3 4");
         std::string t = d.read(knet_set[0]);
         for (int i = 0; i < 40; ++i)
           t += "    1201     1203     1198     1204     1210     1199     1195     1202\n";
         d.write(knet_set[0], t);
       },
       knet_set,
       knet_ns + ":12: Duration Time(s) 1 at 100 Hz means 100 samples, but the file holds 344"},
      {"a line of NULs amid K-NET data",
       [](const RunDir& d) {
         put_knet(d);
         put(d, knet_set[0], knet_set[0], 19, std::string(20, '\0'));
       },
       knet_set, knet_ns + ":19: a line of NUL bytes amid the data (more follows on line 20)"},
      {"an AT2 with more values than NPTS",
       [](const RunDir& d) {
         // NPTS lowered to 10 while the file holds 13 values: a file longer than its header says
         // is refused too.
         put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2", 4, "NPTS=     10, DT=   .0100 SEC,");
       },
       {"a.AT2"},
       "a.AT2:7: NPTS is 10, but the file holds 13 values"},
      {"the same file twice",
       [](const RunDir& d) { put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2"); },
       {"a.AT2", "a.AT2"},
       "a.AT2: the same file as a.AT2"},
      {"the same file through a link",
       [](const RunDir& d) {
         put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2");
         // A hard link is a second name for one file, so it is refused as the same file, not as
         // equal content.
         std::filesystem::create_hard_link(d.path() / "a.AT2", d.path() / "b.AT2");
       },
       {"a.AT2", "b.AT2"},
       "b.AT2: the same file as a.AT2"},
      {"a copy of a file",
       [](const RunDir& d) {
         put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2");
         // Two separate files with equal bytes: refused as the same content.
         put(d, "b.AT2", "RSN9999_QUAKE_XYZ090.AT2");
       },
       {"a.AT2", "b.AT2"},
       "b.AT2: the same content as a.AT2"},
      {"a scale factor that overflows",
       [](const RunDir& d) {
         put_knet(d);
         put(d, knet_set[0], knet_set[0], 14, "Scale Factor      1e300(gal)/1e-300");
       },
       knet_set,
       knet_ns + ":18: value 1 (1201, scale 1e+300/1e-300) is not a finite number once scaled "
                 "and prepared"},
      {"a sampling frequency of 1e-310 Hz",
       [](const RunDir& d) {
         put_knet(d);
         // 1/1e-310 overflows, so the interval is infinite and the header line is refused.
         put(d, knet_set[0], knet_set[0], 11, "Sampling Freq(Hz) 1e-310Hz");
       },
       knet_set,
       knet_ns + ":11: sampling frequency 1e-310 Hz gives an interval that is not finite"},
      {"an AT2 value of 1E306 g",
       [](const RunDir& d) {
         // 0.1234560E+307 is 1.23456e306 g; times 980.665 it passes the largest double, so value 8
         // of the file is refused.
         put(d, "a.AT2", "RSN9999_QUAKE_XYZ090.AT2", 6,
             "   .6789012E-04  -.7890123E-05   .1234560E+307  -.2345670E-01   .1000000E-04");
       },
       {"a.AT2"},
       "a.AT2:6: value 8 (1.23456e+306, scale 980.665) is not a finite number once scaled and "
       "prepared"},
      {"--dt 1e308",
       [](const RunDir& d) { d.write("c.txt", "1 2 3\n4 5 6\n7 8 9\n"); },
       {"c.txt", "--columns", "1,2,3", "--dt", "1e308", "--input-units", "gal"},
       "--dt: sampling interval 1e+308 s makes the time of sample 3 infinite"},
      {"--detrend on values near the largest double",
       [](const RunDir& d) {
         // Values of ±1e308 are finite themselves; they are refused only once --detrend prepares
         // them and a result is no longer finite.
         d.write("c.txt", "0 1e308 1 1\n0.01 -1e308 1 1\n0.02 1e308 1 1\n0.03 -1e308 1 1\n");
       },
       {"c.txt", "--columns", "1,2,3,4", "--input-units", "gal", "--detrend"},
       "c.txt: value 1 (1e+308, scale 1) is not a finite number once scaled and prepared"},
  };
  for (const auto& c : cases) {
    RunDir d;
    c.setup(d);
    std::vector<std::string> args = {"-o", "rec.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_import(d, args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.message + "\n") << c.what;
    EXPECT_FALSE(d.exists("rec.csv")) << c.what;
    EXPECT_FALSE(d.exists("rec.csv.json")) << c.what;
  }
}

// --allow-short keeps a cut file with a note; header text reaches the terminal escaped, and
// the metadata as JSON escapes.
TEST(ImportTool, AllowShortAndHeaderTextOnTheTerminal) {
  RunDir d;
  // All three files get a station code holding an escape sequence and a BEL byte, so the set still
  // agrees on its station.
  for (const auto& f : knet_set) put(d, f, f, 6, "Station Code      XYZ\x1b[2J\x07");
  const std::string ns = d.read(knet_set[0]);
  const auto dur = ns.find("Duration Time(s)  1");
  // "Duration Time(s)  1" is 19 characters; it is replaced by the same text with 3, making NS
  // short (20 samples of 300).
  d.write(knet_set[0], ns.substr(0, dur) + "Duration Time(s)  3" + ns.substr(dur + 19));
  std::vector<std::string> args = {"-o", "rec.csv", "--allow-short"};
  args.insert(args.end(), knet_set.begin(), knet_set.end());
  const auto r = run_import(d, args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither control byte reaches standard error as a raw byte; the summary shows them as \x
  // escapes.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("station XYZ\\x1b[2J\\x07, format knet"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("note: " + knet_set[0] +
                       ": Duration Time(s) 3 at 100 Hz means 300 samples, but the file holds 20; "
                       "kept with --allow-short\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(d.read("rec.csv.json").find("\"code\": \"XYZ\\u001b[2J\\u0007\""), std::string::npos)
      << d.read("rec.csv.json");
}

// A multi-channel file cut at a channel's end, kept with --allow-short: the channels it holds,
// the lost one missing, and the count in the summary and in the metadata's quality flags.
TEST(ImportTool, AllowShortKeepsAFileThatLostChannels) {
  RunDir d;
  put(d, "a.V2", "99001-X0123.V2", 117, "", true);
  const auto r = run_import(d, {"-o", "rec.csv", "--allow-short", "a.V2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(2 of 3 components)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("note: a.V2: the file declares 3 channels but holds 2; kept with "
                       "--allow-short\n"),
            std::string::npos)
      << r.err;
  const auto meta = base::parse_json(d.read("rec.csv.json"), nullptr);
  ASSERT_TRUE(meta);
  ASSERT_TRUE((*meta)["quality"].is_array());
  // The loss is recorded as the first quality flag, with code short_file and a text that names
  // comp1 and the file.
  EXPECT_EQ((*meta)["quality"][0]["code"], "short_file");
  EXPECT_EQ((*meta)["quality"][0]["words"],
            "comp1 360: a.V2: the file declares 3 channels but holds 2: the record may lack "
            "channels");
}

}  // namespace
}  // namespace smfreq::import::testing

namespace smfreq::import {
namespace {

// Header lines as the agencies write them, numbers run together included, each put into a
// fixture and imported by the program: what FILE.json keeps and what the summary says.
TEST(ImportTool, HeaderLinesAreReadAsTheAgenciesWriteThem) {
  // The CSMIP case files; the K-NET cases use all three files of knet_set and the COSMOS case one
  // V2c file.
  const std::vector<std::string> v2 = {"99001-X0123.V2"};
  const struct {
    std::vector<std::string> files;  // the first one gets the line
    int line;
    std::string text;
    std::string in_json;  // in FILE.json
    std::string in_summary;
  } cases[] = {
      // CSMIP Volume 2, text line 15: the agency's filter.
      {v2, 15, "Accelerogram bandpass filtered with 3 dB pts at   .10 and 35.00 cyc/sec",
       "\"agency_filter\": {\n    \"highpass_hz\": 0.1,\n    \"lowpass_hz\": 35\n  }",
       "agency filter: band-pass 0.1 to 35 Hz\n"},
      {v2, 15, "BANDPASS FILTERED WITH RAMPS AT .050- .100 AND 23.00-25.00 CYC/SEC",
       "\"highpass_ramp_hz\": [\n      0.05,\n      0.1\n    ],\n    \"lowpass_ramp_hz\": [\n"
       "      23,\n      25\n    ]",
       "agency filter: band-pass 0.05–0.1 Hz to 23–25 Hz ramps\n"},
      {v2, 15, "Bandpass filtered with ramps at  .10- .12 and 46.00-50.00 cyc/sec",
       "\"lowpass_ramp_hz\": [\n      46,\n      50\n    ]",
       "agency filter: band-pass 0.1–0.12 Hz to 46–50 Hz ramps\n"},
      {v2, 15, "BANDPASS FILTERED WITH RAMPS AT .020-.050 AND 46.0-50.0 CYC/SEC",
       "\"highpass_ramp_hz\": [\n      0.02,\n      0.05\n    ]",
       "agency filter: band-pass 0.02–0.05 Hz to 46–50 Hz ramps\n"},
      // K-NET: values that touch their units.
      {knet_set, 14, "Scale Factor      3920(gal)/6182761", "\"scale\": 0.0006340209495401812",
       "\n3 of 3 components: comp1 NS (N)"},
      {knet_set, 11, "Sampling Freq(Hz) 100Hz", "\"dt\": 0.01", "n 20, dt 0.01 s, units gal"},
      {knet_set, 15, "Max. Acc. (gal)   1.104", "\"header_peak\": 1.104", "(header 1.104)"},
      // COSMOS, text line 13: the missing-value flags, also written together.
      {{"XXZ001.V2c"},
       13,
       "Values used when parameter or data value is unknown/unspecified:-999-999.00",
       "\"highpass_hz\": 0.1",
       "agency filter: band-pass 0.1 to 25 Hz\n"},
  };
  for (const auto& c : cases) {
    RunDir d;
    // Only the first file gets the line; the rest are plain copies, so any difference in the
    // results comes from that line.
    put(d, c.files[0], c.files[0], c.line, c.text);
    for (std::size_t k = 1; k < c.files.size(); ++k) put(d, c.files[k], c.files[k]);
    std::vector<std::string> args = {"-o", "rec.csv"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const auto r = run_import(d, args);
    ASSERT_EQ(r.status, 0) << c.text << "\n" << r.err;
    const std::string json = d.read("rec.csv.json");
    // Each case checks a fragment of the metadata as the importer formats it, with its indentation
    // and line breaks, and a fragment of the summary.
    EXPECT_NE(json.find(c.in_json), std::string::npos) << c.text << "\n" << json;
    EXPECT_NE(r.err.find(c.in_summary), std::string::npos) << c.text << "\n" << r.err;
  }
}

}  // namespace
}  // namespace smfreq::import
