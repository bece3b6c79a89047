// What smfreq-run takes in: records whose data lines hold a row's 43 values (anything else is
// refused with the line and the import command), agency files (imported into the output folder
// in the same step as the run), and --pad (zeros after the record: the files are the console
// program's on the padded record).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "import/importer.h"
#include "support/lines.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

namespace fs = std::filesystem;

RunResult run_cli(const RunDir& d, const std::vector<std::string>& args) {
  const_cast<RunDir&>(d).use_program(SMFREQ_RUN_EXE);
  return d.run("", args);
}

std::size_t count_lines(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += c == '\n';
  return n;
}

// Row `row` (0-based) of a record text replaced by `text`.
std::string with_row(const std::string& record, int row, const std::string& text) {
  std::size_t at = 0;
  for (int line = 0; line < row + 2; ++line) at = record.find('\n', at) + 1;
  const std::size_t end = record.find('\n', at);
  return record.substr(0, at) + text + record.substr(end);
}

// The values of row `row` of plain_record as text, separated by `sep`.
std::vector<std::string> row_values(const std::string& record, int row) {
  std::size_t at = 0;
  for (int line = 0; line < row + 2; ++line) at = record.find('\n', at) + 1;
  const std::string line = record.substr(at, record.find('\n', at) - at);
  std::vector<std::string> v;
  std::size_t p = 0;
  for (;;) {
    const std::size_t c = line.find(',', p);
    v.push_back(line.substr(p, c - p));
    if (c == std::string::npos) break;
    p = c + 1;
  }
  return v;
}

std::string join(const std::vector<std::string>& v, std::size_t from, std::size_t to,
                 const char* sep) {
  std::string s;
  for (std::size_t k = from; k < to; ++k) s += (k > from ? sep : "") + v[k];
  return s;
}

// The refusal of rec.csv at `where` ("line 3: 4 values"), with the options of the import command
// it suggests before --input-units.
std::string no_record(const std::string& where, const std::string& options) {
  return "smfreq-run: rec.csv " + where +
         " where a record row has 43; a file of columns or an agency file? import it: "
         "smfreq-import " +
         options +
         " --input-units UNIT -o record.csv rec.csv with UNIT gal, m/s2 or g (or give smfreq-run "
         "the same options and it imports the file itself)\n";
}

// Files that are no records are refused before anything is written; files laid out as records
// in the ways the reader takes them run.
TEST(RecordInput, OnlyRecordsRun) {
  const std::string plain = plain_record(300);
  const std::vector<std::string> r100 = row_values(plain, 100);
  std::string four = "time,NS,EW,UD\ngal,gal,gal,gal\n";
  std::string three = "NS EW UD motion\n\n";
  for (int i = 0; i < 50; ++i) {
    four += std::to_string(i * 0.01) + "," + std::to_string(i % 7) + ",1,2\n";
    three += std::to_string(i % 5) + " 1 2\n";
  }
  std::string crlf, big = plain_record(2500);
  for (const char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::vector<std::string> b2000 = row_values(big, 2000);
  struct Case {
    const char* what;
    std::string record;
    int status;
    // Standard error. A short line in the file's first 64 KiB is refused before the run says
    // anything; one further on (`late`), after the warnings of the run (the last line is
    // compared).
    std::string err;
    bool late = false;
  };
  // Header lines beyond the two a record has, the last of them read as its first data line.
  std::string logger = "# exported by a logger\n# station X\n# three columns follow here\n\n";
  for (int i = 0; i < 50; ++i) logger += std::to_string(i % 5) + ",1,2\n";
  const Case cases[] = {
      // The columns and the header lines to skip are those of the first line of numbers.
      {"four columns", four, 2, no_record("line 3: 4 values", "--skip-lines 2 --columns 1,2,3,4")},
      {"three columns after an empty units line", three, 2,
       no_record("line 3: 3 values", "--skip-lines 1 --dt DT --columns 1,2,3")},
      {"header lines past the units line", logger, 2,
       no_record("line 3: 5 values", "--skip-lines 3 --dt DT --columns 1,2,3")},
      {"four columns without a header", four.substr(four.find("0.0")), 2,
       no_record("line 3: 4 values", "--columns 1,2,3,4")},
      {"a row over two lines",
       with_row(plain, 100, join(r100, 0, 20, ",") + "\n" + join(r100, 20, 43, ",")), 2,
       no_record("line 103: 20 values", "--skip-lines 2 --columns TIME,A,B,C")},
      {"a short row past the first block read", with_row(big, 2000, join(b2000, 0, 42, ",")), 2,
       no_record("line 2003: 42 values", "--skip-lines 2 --columns TIME,A,B,C"), true},
      {"a null value too few", with_row(plain, 5, "0.05,,,1,2"), 2,
       no_record("line 8: 5 values", "--skip-lines 2 --columns TIME,A,B,C")},
      {"a last row cut short without a line end", plain + "3.00,1,2,3", 2,
       no_record("line 303: 4 values", "--skip-lines 2 --columns TIME,A,B,C"), true},
      {"blank-separated", plain_record(300, 0.01, "  "), 0, ""},
      {"CR LF line ends", crlf, 0, ""},
      {"blank lines between rows and at the end",
       with_row(plain, 50, "\n  \t\n" + join(row_values(plain, 50), 0, 43, ",")) + "\n\n", 0, ""},
      {"a trailing comma on every row",
       [&] {
         std::string s = plain;
         const std::size_t data = s.find('\n', s.find('\n') + 1) + 1;
         for (std::size_t p = s.find('\n', data); p != std::string::npos; p = s.find('\n', p + 2))
           s.insert(p, ",");
         return s;
       }(),
       0, ""},
      {"45 values in a row", with_row(plain, 7, join(row_values(plain, 7), 0, 43, ",") + ",9,9"), 0,
       ""},
      {"null values among 43",
       with_row(plain, 9, "0.09" + std::string(12, ',') + ",4,5,,6" + std::string(26, ',') + ",0"),
       0, ""},
      {"repeat counts", with_row(plain, 11, "0.11,12*0,4,5,0,6,26*0"), 0, ""},
      {"a slash ends a short row", with_row(plain, 13, "0.13,1,2,3 / the rest is zero"), 0, ""},
      {"a title of two words on two lines",
       "time NS\nEW UD\ngal\n" + plain.substr(plain.find('\n', plain.find('\n') + 1) + 1), 0, ""},
      {"a quoted title value over two lines",
       "'time\nNS' EW UD x\ngal\n" + plain.substr(plain.find('\n', plain.find('\n') + 1) + 1), 0,
       "smfreq-run: warning: the record names no unit for its channels; taken as gal\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    d.write("rec.csv", c.record);
    const RunResult r = run_cli(d, {"rec.csv", "-q"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      const std::size_t last = c.late ? r.err.rfind('\n', r.err.size() - 2) : std::string::npos;
      EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), c.err);
      EXPECT_FALSE(d.exists("rec.out"));  // nothing written, not even run-failed.json
    } else {
      // (The quality flags of the run may stand there.)
      EXPECT_EQ(r.err.find("record row"), std::string::npos) << r.err;
      EXPECT_TRUE(d.exists("rec.out/run.json"));
    }
  }
}

// The import command of a refusal, pasted with a unit (and a sampling interval) chosen, reads the
// file: the header lines it skips are the file's, and each line of numbers becomes a sample.
TEST(RecordInput, TheSuggestedImportReadsTheFile) {
  auto rows = [](int columns, const char* sep, const char* end) {
    std::string s;
    for (int i = 0; i < 30; ++i) {
      s += columns == 4 ? std::to_string(i) + "e-2" + sep : std::string();
      s += std::to_string(i % 7) + sep + "-1.5" + sep + "0.25" + end;
    }
    return s;
  };
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"a title and a units line", "time,NS,EW,UD\ngal,gal,gal,gal\n" + rows(4, ",", "\n")},
      {"text and blank lines", "# logger\n# station X\n\ntime a b c\n\n" + rows(4, " ", "\n")},
      {"three columns after one line of text", "# x y z w\n" + rows(3, "\t", "\n")},
      {"CR LF line ends", "# logger\r\n# station X\r\nt a b c\r\n" + rows(4, " ", "\r\n")},
      {"no header", rows(4, ",", "\n")},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    RunDir d;
    d.write("rec.csv", f.text);
    const RunResult refused = run_cli(d, {"rec.csv", "-q"});
    ASSERT_EQ(refused.status, 2);
    const std::string from = "import it: smfreq-import ", to = " with UNIT";
    const std::size_t a = refused.err.find(from), b = refused.err.find(to);
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << refused.err;
    std::vector<std::string> args;
    for (std::size_t p = a + from.size(); p < b;) {
      const std::size_t blank = std::min(refused.err.find(' ', p), b);
      const std::string word = refused.err.substr(p, blank - p);
      args.push_back(word == "UNIT" ? "m/s2" : word == "DT" ? "0.01" : word);
      p = blank + 1;
    }
    d.use_program(SMFREQ_IMPORT_EXE);
    const RunResult imported = d.run("", args);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::vector<std::string> lines = smfreq::testing::lines(d.read("record.csv"));
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[1], "s,gal,gal,gal");
    EXPECT_EQ(lines[3].rfind("0.01,0,0,0,0,0,0,0,0,0,0,0,0,100,-150,0,25,", 0), 0u) << lines[3];
  }
}

// A file that is no record is refused as such also where its reading fails otherwise, and an
// earlier good run in the folder stays as it was.
TEST(RecordInput, NoRecordWinsOverTheReadersError) {
  RunDir d;
  d.write("rec.csv", plain_record(200));
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "out"}).status, 0);
  const std::string earlier = d.read("out/run.json");
  // Past the first 64 KiB, so that the reader meets the word before the line is judged.
  d.write("words.csv", with_row(plain_record(2500), 2000, "0,1,2,n.a"));
  const RunResult r = run_cli(d, {"words.csv", "-q", "-o", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("smfreq-run: words.csv line 2003: 4 values where a record row has 43", 0),
            0u)
      << r.err;
  EXPECT_EQ(d.read("out/run.json"), earlier);
  EXPECT_FALSE(d.exists("out/run-failed.json"));
}

const std::string knet_dir = std::string(SMFREQ_SOURCE_DIR) + "/examples/import/";
const std::vector<std::string> knet_files = {knet_dir + "XYZ0012103040506.NS",
                                             knet_dir + "XYZ0012103040506.EW",
                                             knet_dir + "XYZ0012103040506.UD"};

// Agency files: imported into the folder's record.csv (the importer's own record) and run in
// one step; the run is the one made of that record; a failed import leaves nothing.
TEST(AgencyInput, ImportedAndRunInOneStep) {
  RunDir d;
  // The importer's record, through the library, and the run made of it.
  import::ImportOptions opt;
  opt.inputs = knet_files;
  const std::string by_hand = import::record_text(import::import_record(opt));
  d.write("by-hand.csv", by_hand);
  ASSERT_EQ(run_cli(d, {"by-hand.csv", "-q", "-o", "hand", "--output", "vel"}).status, 0);

  const RunResult r =
      run_cli(d, {knet_files[2], knet_files[0], knet_files[1], "-o", "out", "--output", "vel"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("smfreq-run: imported into out/record.csv (3 of 3 components)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.rfind("out/record.csv: nt 20, dt 0.01 s", 0), 0u) << r.out;
  EXPECT_TRUE(d.read("out/record.csv") == by_hand);
  for (const char* f : {"fort.99", "amp3.csv", "vel.csv"})
    EXPECT_TRUE(d.read(std::string("hand/") + f) == d.read(std::string("out/") + f)) << f;
  const auto run = base::Json::parse(d.read("out/run.json"));
  EXPECT_EQ(run["record"]["path"], fs::canonical(d.path()).string() + "/out/record.csv");
  EXPECT_EQ(run["import"]["format"], "knet");
  EXPECT_TRUE(d.exists("out/record.csv.json"));
  // Only the files of the run and the import: no staging folder left behind.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(d.path() / "out"))
    entries += e.path().filename().string()[0] != '.' ? 1 : 0;
  EXPECT_EQ(entries, 6);  // fort.99 amp3.csv vel.csv run.json record.csv record.csv.json

  // One V2 file, recognised by its content; the importer's options pass through.
  const RunResult v2 =
      run_cli(d, {knet_dir + "99001-X0123.V2", "-q", "-o", "v2", "--quantity", "velocity"});
  ASSERT_EQ(v2.status, 0) << v2.err;
  EXPECT_EQ(base::Json::parse(d.read("v2/record.csv.json"))["units"], "cm/s");

  // A set with a word among its counts: the importer's reason, status 1, the earlier files of
  // the folder as they were and nothing new.
  fs::create_directories(d.path() / "bad");
  for (const auto& f : knet_files) fs::copy_file(f, d.path() / "bad" / fs::path(f).filename());
  std::string ew = d.read("bad/XYZ0012103040506.EW");
  ew.replace(ew.rfind("-499"), 4, "x4y9");
  d.write("bad/XYZ0012103040506.EW", ew);
  const std::string before = d.read("out/record.csv") + d.read("out/run.json");
  const RunResult bad = run_cli(d, {"bad/XYZ0012103040506.NS", "bad/XYZ0012103040506.EW",
                                    "bad/XYZ0012103040506.UD", "-o", "out", "--output", "vel"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad/XYZ0012103040506.EW:20:"), std::string::npos) << bad.err;
  EXPECT_EQ(d.read("out/record.csv") + d.read("out/run.json"), before);
  EXPECT_FALSE(d.exists("out/run-failed.json"));
  // Into a folder of its own: the folder is not left behind.
  EXPECT_EQ(
      run_cli(d, {"bad/XYZ0012103040506.NS", "bad/XYZ0012103040506.EW", "bad/XYZ0012103040506.UD"})
          .status,
      1);
  EXPECT_FALSE(d.exists("bad/XYZ0012103040506.out"));

  // The importer's options are checked before anything is read.
  const RunResult opt_bad = run_cli(d, {knet_files[0], "--quantity", "speed"});
  EXPECT_EQ(opt_bad.status, 2);
  EXPECT_EQ(opt_bad.err.rfind("smfreq-run: --quantity: 'speed' is not acceleration, velocity or "
                              "displacement",
                              0),
            0u)
      << opt_bad.err;
}

// The record with `seconds` / dt rows of zeros at its end, as a user would write them: each
// row's time the last row's plus k sampling intervals.
std::string padded(const std::string& record, int rows, double dt, int zeros) {
  std::string s = record;
  const double last = std::round((rows - 1) * dt * 1e4) / 1e4;  // "%.4f" as written
  char buf[64];
  for (int k = 1; k <= zeros; ++k) {
    std::snprintf(buf, sizeof buf, "%.17g", last + k * dt);
    s += buf;
    for (int v = 0; v < 42; ++v) s += ",0";
    s += '\n';
  }
  return s;
}

// --pad: fort.99, amp3.csv and the waveform are the console program's on the padded record.
TEST(Pad, FilesAreTheConsoleProgramsOnThePaddedRecord) {
  const int rows = 700;
  const double dt = 0.01;
  const std::string rec = make_record(rows, dt, ",", [](int i, int k) -> double {
    if (k == 13) return std::sin(0.07 * i) * 50.0 + 3.0;
    if (k == 14) return std::cos(0.2 * i) * std::exp(-0.003 * i) * 80.0;
    if (k == 16) return ((i * 37) % 101) - 50.0;
    return 0.0;
  });
  // The record's dt as the run takes it: the difference of its first two times.
  const double rdt = 0.01 - 0.0;
  struct Case {
    std::vector<std::string> args;
    int zeros;            // rows of zeros the padded record gets
    std::string answers;  // after the record name, before the file name
    std::string wave;
  };
  const Case cases[] = {
      {{"--pad", "2"}, 200, "0\n0\n0\n0\n0\n", "acc.csv"},
      {{"--pad", "2", "--bandpass", "0.1,0.2,20,25", "--output", "vel"},
       200,
       "0\n1\n0.1 0.2 20 25\n1\n0\n0\n",
       "vel.csv"},
      // auto: 1.5 / FL1 = 3 s; with FL1 = 0, 1.5 / FL2 = 3 s too.
      {{"--pad", "auto", "--bandpass", "0.5,1,20,25", "--output", "disp"},
       300,
       "0\n1\n0.5 1 20 25\n2\n0\n0\n",
       "disp.csv"},
      {{"--bandpass", "0,0.5,20,25", "--pad=auto"}, 300, "0\n1\n0 0.5 20 25\n0\n0\n0\n", "acc.csv"},
      // Rounded to whole samples.
      {{"--pad", "0.004"}, 0, "0\n0\n0\n0\n0\n", "acc.csv"},
      {{"--pad", "0.026"}, 3, "0\n0\n0\n0\n0\n", "acc.csv"},
      // A window reaching into the zeros.
      {{"--pad", "1", "--window", "6,2", "--output", "vel"},
       100,
       "0\n0\n1\n1\n6\n2\n0\n",
       "vel.csv"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    RunDir d;
    d.write("rec.csv", rec);
    d.write("padded.csv", padded(rec, rows, rdt, c.zeros));
    std::vector<std::string> args{"rec.csv", "-q", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    fs::create_directories(d.path() / "dialogue");
    d.work_in("dialogue");
    const_cast<RunDir&>(d).use_program(SMFREQ_EXE);
    const RunResult con = d.run("../padded.csv\n" + c.answers + c.wave + "\n\n");
    ASSERT_EQ(con.status, 0) << con.err;
    for (const std::string& f : {std::string("fort.99"), std::string("amp3.csv"), c.wave})
      EXPECT_TRUE(d.read("dialogue/" + f) == d.read("out/" + f)) << f << " differs";
    EXPECT_EQ(count_lines(d.read("out/fort.99")), static_cast<std::size_t>(rows + c.zeros));
    const auto run = base::Json::parse(d.read("out/run.json"));
    EXPECT_EQ(run["pad"]["samples"], c.zeros);
    EXPECT_EQ(run["record_nt"], rows);
    ++n;
  }
}

// --pad refused, cut to fit, and named by the wrap-around warning.
TEST(Pad, RefusalsAndWarnings) {
  const std::string no_low =
      "smfreq-run: --pad auto: needs a --bandpass with a low corner (FL2 > 0) to size the pad\n"
      "(smfreq-run --help explains the options)\n";
  struct Case {
    std::vector<std::string> args;
    int rows;
    int status;
    std::string err;
    int samples;  // run.json's pad samples when the run is done
  };
  const Case cases[] = {
      {{"--pad", "auto"}, 1000, 2, no_low, 0},
      {{"--pad", "auto", "--bandpass", "0,0,20,25"}, 1000, 2, no_low, 0},
      {{"--pad", "-1"},
       1000,
       2,
       "smfreq-run: --pad: '-1' is neither a number of seconds from 0 nor auto\n"
       "(smfreq-run --help explains the options)\n",
       0},
      {{"--pad", "2000"},
       1000,
       2,
       "smfreq-run: --pad 2000: 200000 samples of zeros after the record's 1000 exceed the "
       "131072 samples the transform takes\n",
       0},
      {{"--pad", "auto", "--bandpass", "0.0001,0.0002,20,25"},
       1000,
       0,
       "smfreq-run: warning: --pad auto: 15000 s of zeros wanted, only 1300.72 s fit the 131072 "
       "samples the transform takes\nsmfreq-run: flag wraps: 131072 samples fill the transform "
       "length 131072 to within 10 %: the end of the record wraps around onto its start; no pad "
       "fits: the transform takes at most 131072 samples\n",
       130072},
      // 960 samples in 1024: the end wraps onto the start; 65 samples more double the length.
      {{},
       960,
       0,
       "smfreq-run: flag wraps: 960 samples fill the transform length 1024 to within 10 %: the end "
       "of the record wraps around onto its start; --pad 0.65 puts zeros between them\n",
       -1},
      {{"--bandpass", "0.1,0.2,20,25", "--pad", "0.2"},
       940,
       0,
       "smfreq-run: flag wraps: 960 samples fill the transform length 1024 to within 10 %: the end "
       "of the record wraps around onto its start; --pad 0.85 puts zeros between them (--pad "
       "auto: as many as the band-pass's low corner needs)\n",
       20},
      {{"--pad", "0.65"}, 960, 0, "", 65},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    RunDir d;
    d.write("rec.csv", plain_record(c.rows));
    std::vector<std::string> args{"rec.csv", "-q", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_cli(d, args);
    EXPECT_EQ(r.status, c.status);
    // The flags of a record that starts and ends while it shakes (as these do) aside.
    std::string err;
    for (std::size_t at = 0; at < r.err.size();) {
      const std::size_t end = r.err.find('\n', at);
      const std::string line = r.err.substr(at, end - at + 1);
      if (line.find("_shaking: ") == std::string::npos) err += line;
      at = end == std::string::npos ? r.err.size() : end + 1;
    }
    EXPECT_EQ(err, c.err);
    if (c.status != 0) {
      EXPECT_FALSE(d.exists("out"));
    } else if (c.samples >= 0) {
      EXPECT_EQ(base::Json::parse(d.read("out/run.json"))["pad"]["samples"], c.samples);
    }
  }
}

// --check-options: every check that needs no record, and no record read or folder made.
TEST(CheckOptions, ChecksTheOptionsAlone) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--check-options", "--bandpass", "0.1,0.2,20,25", "--output", "vel", "--pad", "auto"},
       0,
       ""},
      {{"--check-options", "--bandpass", "1,0.5,20,25"},
       2,
       "smfreq-run: --bandpass: corners '1,0.5,20,25' must satisfy 0 <= FL1 <= FL2 < FH1 <= "
       "FH2\n(smfreq-run --help explains the options)\n"},
      {{"--check-options", "--measures", "--periods", "0,1"},
       2,
       "smfreq-run: --periods: 0 is not a period > 0 s\n"},
      {{"--check-options", "--name", "run.json"},
       2,
       "smfreq-run: --name: 'run.json' is the name of another output file\n"},
      {{"--check-options", "--pad", "auto"},
       2,
       "smfreq-run: --pad auto: needs a --bandpass with a low corner (FL2 > 0) to size the "
       "pad\n(smfreq-run --help explains the options)\n"},
      {{"--check-options", "--format", "nonesuch"},
       2,
       "smfreq-run: --format: unknown format 'nonesuch'\n(smfreq-run --help explains the "
       "options)\n"},
      {{"--check-options", "--columns", "1,2,3,4"},
       2,
       "smfreq-run: plain columns state no unit: give --input-units gal (or cm/s2, cm/s^2, "
       "cm/s/s), m/s2 (or m/s^2, m/s/s) or g\n(smfreq-run --help explains the options)\n"},
      {{"--check-options", "--columns", "1,2,3,4", "--input-units", "m/s2"}, 0, ""},
      {{"--check-options", "rec.csv"},
       2,
       "smfreq-run: --check-options checks the options alone; it takes no RECORD (got "
       "'rec.csv')\n(smfreq-run --help explains the options)\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    RunDir d;
    const RunResult r = run_cli(d, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(d.path()))
      entries += e.path().filename() != ".stdin" ? 1 : 0;
    EXPECT_EQ(entries, 0);
  }
}

}  // namespace
}  // namespace smfreq::testing
