// smfreq-run's refusals and warnings, word for word, and what it leaves behind.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "state/state.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

const std::string see_help = "(smfreq-run --help explains the options)\n";

RunResult run_cli(const RunDir& d, const std::vector<std::string>& args) {
  const_cast<RunDir&>(d).use_program(SMFREQ_RUN_EXE);
  return d.run("", args);
}

struct Refusal {
  std::vector<std::string> args;
  std::string err;
};

TEST(Validation, UsageErrorsNameTheOptionAndWriteNothing) {
  const Refusal refusals[] = {
      {{}, "smfreq-run: no RECORD given\n" + see_help},
      // Several inputs are agency files, each of which must be there.
      {{"rec.csv", "other.csv"}, "smfreq-run: RECORD 'other.csv': No such file or directory\n"},
      {{"rec.csv", "--frobnicate"}, "smfreq-run: unknown option '--frobnicate'\n" + see_help},
      {{"rec.csv", "--bandpas", "1,2,3,4"},
       "smfreq-run: unknown option '--bandpas' (did you mean --bandpass?)\n" + see_help},
      {{"rec.csv", "--output=vel", "--skp", "1"},
       "smfreq-run: unknown option '--skp' (did you mean --skip?)\n" + see_help},
      // run.json names the record and the waveform, and JSON holds UTF-8 only.
      {{"rec\xff.csv"}, "smfreq-run: RECORD 'rec\\xff.csv' is not UTF-8 text\n" + see_help},
      {{"rec.csv", "--name", "w\xc3.csv"},
       "smfreq-run: --name: 'w\\xc3.csv' is not UTF-8 text\n" + see_help},
      {{"rec.csv", "--bandpass", "1,2,3"},
       "smfreq-run: --bandpass: '1,2,3' is not four numbers FL1,FL2,FH1,FH2 in Hz\n" + see_help},
      {{"rec.csv", "--bandpass", "20,25,0.1,0.2"},
       "smfreq-run: --bandpass: corners '20,25,0.1,0.2' must satisfy 0 <= FL1 <= FL2 < FH1 <= "
       "FH2\n" +
           see_help},
      {{"rec.csv", "--bandpass", "0.1,0.2,5,5", "--bandpass=-1,0,1,2"},
       "smfreq-run: --bandpass: corners '-1,0,1,2' must satisfy 0 <= FL1 <= FL2 < FH1 <= FH2\n" +
           see_help},
      {{"rec.csv", "--bandpass", "1,2,2,3"},
       "smfreq-run: --bandpass: corners '1,2,2,3' must satisfy 0 <= FL1 <= FL2 < FH1 <= FH2\n" +
           see_help},
      {{"rec.csv", "--bandpass", "0.1,0.2,nan,25"},
       "smfreq-run: --bandpass: '0.1,0.2,nan,25' is not four numbers FL1,FL2,FH1,FH2 in Hz\n" +
           see_help},
      {{"rec.csv", "--skip", "-1"},
       "smfreq-run: --skip: must not be negative (0 writes every sample)\n" + see_help},
      {{"rec.csv", "--skip", "2.5"},
       "smfreq-run: --skip: '2.5' is not a whole number\n" + see_help},
      {{"rec.csv", "--skip"}, "smfreq-run: --skip: needs a whole number\n" + see_help},
      {{"rec.csv", "--output", "speed"},
       "smfreq-run: --output: 'speed' is not acc, vel, disp or diff (or acceleration, velocity, "
       "displacement)\n" +
           see_help},
      {{"rec.csv", "--flip", "4"},
       "smfreq-run: --flip: '4' is not a list of component numbers 1, 2 or 3\n" + see_help},
      {{"rec.csv", "--window", "-1,5"},
       "smfreq-run: --window: START must not be negative\n" + see_help},
      {{"rec.csv", "--window", "1,0"},
       "smfreq-run: --window: DURATION must be positive\n" + see_help},
      {{"rec.csv", "--name", "sub/w.csv"},
       "smfreq-run: --name: 'sub/w.csv' must be a plain file name (the folder is -o)\n" + see_help},
      {{"rec.csv", "--periods", "1,2"},
       "smfreq-run: --periods, --periods-add, --flatfile-periods, --damping, --ko-b, --ko-freqs, "
       "--rotd, --rotd-step, --oscillator-steps, --eas-b, --bracket-g and --gmroti-max-period "
       "need --measures\n" +
           see_help},
      {{"rec.csv", "--rotd-step", "5"},
       "smfreq-run: --periods, --periods-add, --flatfile-periods, --damping, --ko-b, --ko-freqs, "
       "--rotd, --rotd-step, --oscillator-steps, --eas-b, --bracket-g and --gmroti-max-period "
       "need --measures\n" +
           see_help},
      {{"rec.csv", "--name", "rotd.csv"},
       "smfreq-run: --name: 'rotd.csv' is the name of another output file\n"},
      {{"rec.csv", "--name", "eas.csv"},
       "smfreq-run: --name: 'eas.csv' is the name of another output file\n"},
      {{"rec.csv", "--name", "motions.csv"},
       "smfreq-run: --name: 'motions.csv' is the name of another output file\n"},
      {{"missing.csv"}, "smfreq-run: RECORD 'missing.csv': No such file or directory\n"},
      {{"."}, "smfreq-run: RECORD '.': is a folder, not a record file\n"},
      {{"rec.csv", "--name", "amp3.csv"},
       "smfreq-run: --name: 'amp3.csv' is the name of another output file\n"},
      {{"rec.csv", "--name", "rsa.csv"},
       "smfreq-run: --name: 'rsa.csv' is the name of another output file\n"},
      {{"rec.csv", "-o", ".", "--name", "rec.csv"},
       "smfreq-run: -o .: the output ./rec.csv is the record itself\n"},
      {{"rec.csv", "--window", "1e300,1"},
       "smfreq-run: --window: start 1e+300 s is beyond the record's end "
       "(9.99 s after its first sample)\n"},
      {{"rec.csv", "--window", "1,1e300"},
       "smfreq-run: --window: duration 1e+300 s is longer than the 132000 samples "
       "a run can hold\n"},
      {{"rec.csv", "--window", "10,1"},
       "smfreq-run: --window: start 10 s is beyond the record's end (9.99 s after "
       "its first sample)\n"},
  };
  for (const Refusal& r : refusals) {
    RunDir d;
    d.write("rec.csv", plain_record(1000));
    std::vector<std::string> args = r.args;
    const RunResult res = run_cli(d, args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(res.status, 2) << shown;
    EXPECT_EQ(res.err, r.err) << shown;
    EXPECT_EQ(res.out, "") << shown;
    // Nothing was made: no output folder, and a missing record is not created.
    EXPECT_FALSE(d.exists("rec.out")) << shown;
    EXPECT_FALSE(d.exists("missing.csv")) << shown;
  }
}

TEST(Validation, RecordNamedLikeAnOutputIsNeverReplaced) {
  RunDir d;
  std::filesystem::create_directories(d.path() / "out");
  const std::string record = plain_record(100);
  d.write("out/fort.99", record);
  const RunResult r = run_cli(d, {"out/fort.99", "-o", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "smfreq-run: -o out: the output out/fort.99 is the record itself\n");
  EXPECT_EQ(d.read("out/fort.99"), record);
  // The same file through a link.
  std::filesystem::create_hard_link(d.path() / "out/fort.99", d.path() / "rec.csv");
  const RunResult l = run_cli(d, {"rec.csv", "-o", "out"});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(d.read("out/fort.99"), record);
}

TEST(Validation, WarningsGoToStandardErrorAndTheRunGoesOn) {
  RunDir d;
  d.write("rec.csv", quiet_record(900));
  const RunResult r = run_cli(
      d, {"rec.csv", "-q", "--bandpass", "1,2,40,60", "--output", "vel", "--window", "8,5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "smfreq-run: warning: --bandpass: corner 60 Hz is above the Nyquist frequency 50 Hz\n"
      "smfreq-run: warning: --window: the window runs past the record's end; the rest is zeros\n"
      "smfreq-run: flag corner_above_nyquist: --bandpass: corner 60 Hz is above the Nyquist "
      "frequency 50 Hz: the band-pass is cut there, so its trapezoid is not the one asked for; "
      "give corners below the Nyquist frequency\n");
  EXPECT_TRUE(d.exists("rec.out/vel.csv"));
  // The flag is in run.json, where the batch's summary and the pages read it.
  EXPECT_NE(d.read("rec.out/run.json").find("\"code\": \"corner_above_nyquist\""),
            std::string::npos);

  // Integration without a low corner, and a record that nearly fills its transform: flags,
  // once the run has succeeded.
  d.write("near.csv", quiet_record(1000));
  const RunResult w = run_cli(d, {"near.csv", "-q", "--output", "disp"});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.err,
            "smfreq-run: flag wraps: 1000 samples fill the transform length 1024 to within 10 %: "
            "the end of the record wraps around onto its start; --pad 0.25 puts zeros between "
            "them\n"
            "smfreq-run: flag no_low_corner: --output disp without a low corner: the 0 Hz bin "
            "passes integration unchanged, so the result carries a constant offset; give "
            "--bandpass with FL2 > 0\n");
}

std::string read_json_status(const RunDir& d, const std::string& dir,
                             const std::string& name = "run-failed.json") {
  const std::string j = d.read(dir + "/" + name);
  const auto p = j.find("\"status\": \"");
  return p == std::string::npos ? std::string() : j.substr(p + 11, j.find('"', p + 11) - p - 11);
}

// One row more than a run takes: refused from its lines, before its arrays are made or a row is
// read (the rows, 43 zeros each, would not even give a sampling interval).
TEST(Validation, TooLongRecordFailsWithStatusOne) {
  RunDir d;
  std::string text = "title of a long record\ns gal\n";
  for (std::int32_t i = 0; i <= state::longest_record; ++i) text += "43*0\n";
  d.write("long.csv", text);
  const RunResult r = run_cli(d, {"long.csv", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "smfreq-run: long.csv: 2097153 samples; a run takes at most 2097152\n");
  EXPECT_EQ(read_json_status(d, "long.out"), "failed");
  EXPECT_FALSE(d.exists("long.out/run.json"));
  EXPECT_FALSE(d.exists("long.out/fort.99"));
  EXPECT_FALSE(d.exists("long.out/amp3.csv"));
}

// A time step so small that its rate is infinite: refused, not run into infinite frequencies.
TEST(Validation, SubnormalTimeStepFailsWithStatusOne) {
  RunDir d;
  std::string text = "title of a record\ns gal\n";
  for (int i = 0; i < 50; ++i) text += (i == 0 ? "0" : std::to_string(i) + "e-320") + ",42*1\n";
  d.write("tiny.csv", text);
  const RunResult r = run_cli(d, {"tiny.csv", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tiny.csv: the time step "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" s is too small: its rate 1/dt is not a finite number\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_json_status(d, "tiny.out"), "failed");
  EXPECT_FALSE(d.exists("tiny.out/amp3.csv"));
}

TEST(Validation, FailedRunKeepsEarlierFilesAndLeavesNoTemporaries) {
  RunDir d;
  d.write("rec.csv", plain_record(1000));
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "out"}).status, 0);
  const std::string old_echo = d.read("out/fort.99");
  const std::string old_wave = d.read("out/acc.csv");
  const std::string old_json = d.read("out/run.json");
  // The same record with a bad number in row 600.
  std::string bad = plain_record(1000);
  const auto row = bad.find("\n5.9900,");
  ASSERT_NE(row, std::string::npos);
  bad.replace(row + 1, 6, "5.99x0");
  d.write("rec.csv", bad);
  const RunResult r = run_cli(d, {"rec.csv", "-q", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "smfreq-run: rec.csv: invalid number: incomprehensible list input\n");
  EXPECT_EQ(d.read("out/fort.99"), old_echo);
  EXPECT_EQ(d.read("out/acc.csv"), old_wave);
  EXPECT_EQ(d.read("out/run.json"), old_json);
  EXPECT_EQ(read_json_status(d, "out"), "failed");
  // Nothing hidden but the folder's lock file.
  for (const auto& e : std::filesystem::directory_iterator(d.path() / "out")) {
    const std::string name = e.path().filename().string();
    if (name != ".smfreq-run.lock") {
      EXPECT_NE(name[0], '.') << e.path();
    }
  }
  // The next good run takes the record of the failure away.
  d.write("rec.csv", plain_record(1000));
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "out"}).status, 0);
  EXPECT_FALSE(d.exists("out/run-failed.json"));
  EXPECT_EQ(read_json_status(d, "out", "run.json"), "done");
}

// A good run's folder holds no product of an earlier run that this one did not make.
TEST(Validation, GoodRunTakesAwayEarlierProductsItDoesNotMake) {
  RunDir d;
  d.write("rec.csv", plain_record(1000));
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "out", "--measures", "--motions"}).status, 0);
  d.write("out/report.png", "an earlier report\n");
  d.write("out/notes.txt", "the user's own\n");
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "out", "--output", "vel"}).status, 0);
  for (const char* gone :
       {"measures.csv", "rsa.csv", "fas_smooth.csv", "motions.csv", "motions.npy", "report.png"})
    EXPECT_FALSE(d.exists(std::string("out/") + gone)) << gone;
  for (const char* kept : {"fort.99", "amp3.csv", "vel.csv", "acc.csv", "run.json", "notes.txt"})
    EXPECT_TRUE(d.exists(std::string("out/") + kept)) << kept;
}

TEST(Validation, RunJsonRecordsTheRun) {
  RunDir d;
  d.write("rec.csv", plain_record(1000));
  const RunResult r =
      run_cli(d, {"rec.csv", "--output", "vel", "--bandpass", "0.5,1,20,25", "--window", "2,3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string j = d.read("rec.out/run.json");
  for (const char* want :
       {"\"status\": \"done\"", "\"nt\": 301", "\"dt\": 0.01", "\"nf\": 1024", "\"nom\": 513",
        "\"first_sample\": 201", "\"start_s\": 2", "\"input\": \"gal\"", "\"comp1\": \"cm/s\"",
        "\"comp1\": \"cm\"", "\"waveform\": \"vel.csv\"", "\"version\": \"smfreq-run 1.1.0\""})
    EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
  // The summary names the record (its samples and the window's), the folder and the peaks.
  EXPECT_EQ(r.out.substr(0, 62), "rec.csv: nt 1000 (window 301), dt 0.01 s, nf 1024 -> rec.out/ ");
  EXPECT_NE(j.find("\"record_nt\": 1000"), std::string::npos) << j;
}

}  // namespace
}  // namespace smfreq::testing

namespace smfreq::testing {
namespace {

// The value of "key": NUMBER after `from` in a JSON text.
double json_number(const std::string& j, const std::string& key, std::size_t from = 0) {
  const auto p = j.find("\"" + key + "\": ", from);
  if (p == std::string::npos) return -1e300;
  return std::stod(j.substr(p + key.size() + 4));
}

// The record of the measures' tests: a decaying sine, a sawtooth of primes and a slow cosine in
// the three components' columns, 900 samples at 0.01 s.
std::string measures_record() {
  return make_record(900, 0.01, ",", [](int i, int k) -> double {
    if (k == 13) return 40.0 * std::sin(0.11 * i) * std::exp(-0.004 * i);
    if (k == 14) return ((i * 131) % 97) - 48.0;
    if (k == 16) return 5.0 * std::cos(0.02 * i);
    return 0.0;
  });
}

TEST(Measures, PeaksAgreeWithTheRunsOwnOutputs) {
  RunDir d;
  d.write("rec.csv", measures_record());
  const std::vector<std::string> common{"rec.csv",       "-q",       "--bandpass",
                                        "0.2,0.4,15,20", "--window", "1,6"};
  const char* outputs[] = {"acc", "vel", "disp"};
  const char* measure_keys[] = {"pga", "pgv", "pgd"};
  for (int m = 0; m < 3; ++m) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--output", outputs[m], "-o", outputs[m], "--measures", "--periods",
                             "log:0.05,5,7", "--damping", "0.02,0.05"});
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = d.read(std::string(outputs[m]) + "/run.json");
    // comp1's peak of the written motion is the measure of that motion, value and time.
    const auto peaks = j.find("\"peaks\"");
    const auto meas =
        j.find("\"" + std::string(measure_keys[m]) + "\"", j.find("\"measures\": {", peaks));
    ASSERT_NE(meas, std::string::npos) << j;
    EXPECT_EQ(json_number(j, "value", peaks), json_number(j, "value", meas)) << outputs[m];
    EXPECT_EQ(json_number(j, "time_s", peaks), json_number(j, "time_s", meas)) << outputs[m];
    // The window applies: every peak time lies within it.
    EXPECT_GE(json_number(j, "time_s", meas), 1.0);
    EXPECT_LE(json_number(j, "time_s", meas), 7.0);
    EXPECT_NE(j.find("\"ko_b\": 20"), std::string::npos);
    // Two dampings, each with T = 0 and seven periods.
    EXPECT_EQ(lines(d.read(std::string(outputs[m]) + "/rsa.csv")).size(), 1u + 2u * 8u);
    EXPECT_EQ(lines(d.read(std::string(outputs[m]) + "/fas_smooth.csv")).size(), 201u);
    EXPECT_EQ(lines(d.read(std::string(outputs[m]) + "/measures.csv")).size(), 4u);
  }
}

// The fields of one CSV line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
    out.push_back(line.substr(at, comma - at));
  out.push_back(line.substr(at));
  return out;
}

// The doubles of motions.npy, row by row, after checking its magic and header as numpy writes
// them for an array of `rows` rows of ten little-endian doubles.
std::vector<double> npy_values(const std::string& bytes, std::size_t rows) {
  std::string header =
      "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", 10), }";
  const std::size_t start = (10 + header.size() + 1 + 63) / 64 * 64;
  header.append(start - 10 - header.size() - 1, ' ');
  header += '\n';
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) + 256u * static_cast<unsigned char>(bytes[9]),
            header.size());
  EXPECT_EQ(bytes.substr(10, header.size()), header);
  EXPECT_EQ(bytes.size(), start + rows * 10 * 8);
  std::vector<double> out;
  for (std::size_t at = start; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t bits = 0;
    for (std::size_t b = 8; b-- > 0;) bits = bits << 8 | static_cast<unsigned char>(bytes[at + b]);
    out.push_back(std::bit_cast<double>(bits));
  }
  return out;
}

// motions.csv holds the samples the measures were taken from: each motion agrees with the
// waveform file of a run of that output (to the waveform file's 4 digits after the point of its
// E12.4 fields), and its column's peak is the measure itself, value and time, to the last bit.
TEST(Measures, MotionsFileHoldsTheMeasuresSamples) {
  RunDir d;
  d.write("rec.csv", measures_record());
  const struct Case {
    const char* output;
    int motion;  // 0 acc, 1 vel, 2 disp: the columns after the time
    const char* key;
    std::vector<std::string> more;
  } cases[] = {
      {"acc", 0, "pga", {"--window", "1,6"}},
      {"vel", 1, "pgv", {"--window", "1,6", "--skip", "2"}},  // every third sample written
      {"disp", 2, "pgd", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"rec.csv",    "-q",        "--bandpass", "0.2,0.4,15,20",
                                  "--output",   c.output,    "-o",         c.output,
                                  "--measures", "--periods", "0.1,1",      "--motions"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = c.output;
    const std::vector<std::string> mot = lines(d.read(dir + "/motions.csv"));
    const std::vector<std::string> wave = lines(d.read(dir + "/" + dir + ".csv"));
    ASSERT_FALSE(mot.empty());
    EXPECT_EQ(mot[0],
              "time (s),acc comp1 (gal),acc comp2 (gal),acc comp3 (gal),vel comp1 (cm/s),"
              "vel comp2 (cm/s),vel comp3 (cm/s),disp comp1 (cm),disp comp2 (cm),disp comp3 (cm)");
    const std::string j = d.read(dir + "/run.json");
    const double nt = json_number(j, "nt");
    // Every sample of the window (the skip thins the waveform file only).
    ASSERT_EQ(static_cast<double>(mot.size() - 1), nt) << c.output;
    const std::size_t step = c.more.size() > 2 ? 3 : 1;
    ASSERT_EQ(wave.size() - 1, (mot.size() - 2) / step + 1) << c.output;
    for (std::size_t row = 1; row < wave.size(); ++row) {
      const std::vector<std::string> w = fields(wave[row]);
      const std::vector<std::string> m = fields(mot[1 + (row - 1) * step]);
      ASSERT_EQ(m.size(), 10u);
      for (std::size_t k = 0; k < 3; ++k) {
        const double exact = std::stod(m[1 + 3 * static_cast<std::size_t>(c.motion) + k]);
        // 0.dddd E+ee: half a unit of the fourth digit.
        const std::string& text = w[1 + k];
        const int exponent = std::stoi(text.substr(text.find('E') + 1));
        const double half = 0.5 * std::pow(10.0, exponent - 4) * (1 + 1e-9);
        ASSERT_LE(std::fabs(exact - std::stod(text)), half)
            << c.output << " row " << row << " comp" << k + 1 << ": " << m[0];
      }
    }
    // The first time is the window's start; comp1's peak is the measure to the last bit.
    std::string error;
    const auto doc = base::parse_json(j, &error);
    ASSERT_TRUE(doc) << error;
    const base::Json& win = (*doc)["window"];
    const double start = win.is_null() ? (*doc)["t0"].get<double>() : win["start_s"].get<double>();
    EXPECT_EQ(std::stod(fields(mot[1])[0]), start);
    EXPECT_EQ((*doc)["files"]["motions"], "motions.csv");
    double best = -1.0, value = 0.0, time = 0.0;
    for (std::size_t row = 1; row < mot.size(); ++row) {
      const std::vector<std::string> m = fields(mot[row]);
      const double v = std::stod(m[1 + 3 * static_cast<std::size_t>(c.motion)]);
      if (std::fabs(v) > best) {
        best = std::fabs(v);
        value = v;
        time = std::stod(m[0]);
      }
    }
    const auto meas = j.find("\"" + std::string(c.key) + "\"", j.find("\"measures\": {"));
    ASSERT_NE(meas, std::string::npos) << j;
    EXPECT_EQ(value, json_number(j, "value", meas)) << c.output;
    EXPECT_EQ(time, json_number(j, "time_s", meas)) << c.output;
    // motions.npy is the same table: every double of motions.csv, bit for bit.
    EXPECT_EQ((*doc)["files"]["motions_npy"], "motions.npy");
    const std::vector<double> npy = npy_values(d.read(dir + "/motions.npy"), mot.size() - 1);
    ASSERT_EQ(npy.size(), (mot.size() - 1) * 10) << c.output;
    for (std::size_t row = 1; row < mot.size(); ++row) {
      const std::vector<std::string> m = fields(mot[row]);
      for (std::size_t f = 0; f < 10; ++f)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(npy[(row - 1) * 10 + f]),
                  std::bit_cast<std::uint64_t>(std::stod(m[f])))
            << c.output << " row " << row << " field " << f + 1;
    }
  }
  // Without --measures the motions are neither computed nor written; with --measures alone they
  // are computed but not written (on a long record they are tens of megabytes).
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "plain"}).status, 0);
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q", "-o", "measured", "--measures"}).status, 0);
  for (const char* dir : {"plain", "measured"}) {
    EXPECT_FALSE(d.exists(std::string(dir) + "/motions.csv")) << dir;
    EXPECT_FALSE(d.exists(std::string(dir) + "/motions.npy")) << dir;
    EXPECT_EQ(d.read(std::string(dir) + "/run.json").find("motions"), std::string::npos) << dir;
  }
}

TEST(Measures, RefusalsBeforeAnythingIsWritten) {
  RunDir d;
  d.write("rec.csv", plain_record(300));
  std::string odd = plain_record(300);
  odd.replace(odd.find('\n') + 1, odd.find('\n', odd.find('\n') + 1) - odd.find('\n') - 1,
              "s count count count");
  d.write("odd.csv", odd);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rec.csv", "--measures", "--periods", "log:1,0.1,5"}, "smfreq-run: --periods: "},
      {{"rec.csv", "--measures", "--damping", "1.5"}, "smfreq-run: --damping: "},
      {{"rec.csv", "--measures", "--ko-b", "0"}, "smfreq-run: --ko-b: "},
      {{"rec.csv", "--measures", "--rotd", "50,150"}, "smfreq-run: --rotd: "},
      {{"rec.csv", "--measures", "--rotd-step", "7"}, "smfreq-run: --rotd-step: "},
      {{"rec.csv", "--measures", "--oscillator-steps", "all"}, "smfreq-run: --oscillator-steps: "},
      {{"rec.csv", "--measures", "--eas-b", "-1"}, "smfreq-run: --eas-b: "},
      {{"rec.csv", "--measures", "--bracket-g", "0"}, "smfreq-run: --bracket-g: "},
      {{"odd.csv", "--measures"},
       "smfreq-run: --measures: the record's unit 'count' is not an acceleration unit the measures "
       "know (gal, m/s2 or g)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_cli(d, c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    // One line that starts with the option (the measures' own reason follows it).
    EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(d.exists("rec.out"));
    EXPECT_FALSE(d.exists("odd.out"));
  }
  // The motions are the measures' own: without them, a usage error.
  for (const char* motions : {"--motions", "--motions-npy", "--motions-envelope"}) {
    const RunResult r = run_cli(d, {"rec.csv", motions});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("smfreq-run: " + std::string(motions) + ": needs --measures", 0), 0u)
        << r.err;
    EXPECT_FALSE(d.exists("rec.out"));
  }
}

// --motions-npy writes the table of --motions as doubles without its text, and run.json names
// it with the motions' units (the page's only other source of them was motions.csv's header).
TEST(Measures, MotionsNpyAloneIsTheTableOfMotions) {
  RunDir d;
  d.write("rec.csv", plain_record(1000));
  const std::vector<std::string> run{"rec.csv",    "-q",        "--bandpass", "0.2,0.4,15,20",
                                     "--measures", "--periods", "0.1,1"};
  auto with = [&](const char* dir, const char* motions) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"-o", dir, motions});
    return run_cli(d, args);
  };
  ASSERT_EQ(with("both", "--motions").status, 0);
  ASSERT_EQ(with("npy", "--motions-npy").status, 0);
  EXPECT_FALSE(d.exists("npy/motions.csv"));
  EXPECT_EQ(d.read("npy/motions.npy"), d.read("both/motions.npy"));
  for (const char* dir : {"both", "npy"}) {
    std::string err;
    const auto j = base::parse_json(d.read(std::string(dir) + "/run.json"), &err);
    ASSERT_TRUE(j) << dir << ": " << err;
    EXPECT_EQ((*j)["files"]["motions_npy"], "motions.npy") << dir;
    EXPECT_EQ((*j)["files"].contains("motions"), std::string(dir) == "both") << dir;
    const auto& units = (*j)["units"]["motions"];
    EXPECT_EQ(units["acc"], "gal") << dir;
    EXPECT_EQ(units["vel"], "cm/s") << dir;
    EXPECT_EQ(units["disp"], "cm") << dir;
  }
  // Without either, neither file nor the units.
  std::vector<std::string> args = run;
  args.insert(args.end(), {"-o", "none"});
  ASSERT_EQ(run_cli(d, args).status, 0);
  EXPECT_FALSE(d.exists("none/motions.npy"));
  std::string err;
  const auto j = base::parse_json(d.read("none/run.json"), &err);
  ASSERT_TRUE(j) << err;
  EXPECT_FALSE((*j)["units"].contains("motions"));
  EXPECT_FALSE((*j)["files"].contains("motions_npy"));
}

// The rotated measures in run.json and the files; a record whose import metadata marks a
// horizontal component missing gets none, with a warning and the reason in run.json.
TEST(Measures, HorizontalPairAndItsAbsence) {
  RunDir d;
  // Quiet at both ends (a sine-squared envelope), so that no flag concerns the record's edges.
  const std::string rec = make_record(600, 0.01, ",", [](int i, int k) -> double {
    const double w = std::sin(3.141592653589793 * i / 599.0);
    const double e = w * w;
    if (k == 13) return 40.0 * std::sin(0.11 * i) * std::exp(-0.004 * i) * e;
    if (k == 14) return 25.0 * std::cos(0.07 * i) * std::exp(-0.003 * i) * e;
    if (k == 16) return 5.0 * std::cos(0.02 * i) * e;
    return 0.0;
  });
  d.write("rec.csv", rec);
  RunResult r =
      run_cli(d, {"rec.csv", "-q", "--bandpass", "0.2,0.4,15,20", "--measures", "--rotd",
                  "0,50,100", "--oscillator-steps", "samples", "--eas-b", "100", "--bracket-g",
                  "0.02", "--rotd-step", "0.5", "--gmroti-max-period", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string j = d.read("rec.out/run.json");
  for (const char* want :
       {"\"oscillator_steps\": \"samples\"", "\"rotd\": [\n      0,\n      50,\n      100\n    ]",
        "\"rotd_step_deg\": 0.5", "\"eas_b\": 100", "\"bracket_g\": 0.02",
        "\"usable_hz\": [\n      0.4,\n      15\n    ]", "\"ko_min_lobe_bins\": 3",
        "\"rotd\": \"rotd.csv\"", "\"eas\": \"eas.csv\"", "\"rotd100_angle_deg\": ",
        "\"no_pair\": null", "\"bracketed_s\": ", "\"gmroti_max_period_s\": 1",
        "\"gmroti50_angle_deg\": ", "\"cav_std\": ", "\"husid\": \"husid.csv\"",
        "\"arias_rotd100_m_s\": "})
    EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
  EXPECT_EQ(lines(d.read("rec.out/rotd.csv"))[0],
            "period (s),damping ratio,PSA RotD0 (gal),PSA RotD50 (gal),PSA RotD100 (gal),"
            "RotD100 angle (deg),PSA GM (gal),points per step (samples),PSA RotD00 (gal),"
            "RotD00 angle (deg),PSA GMRotD50 (gal),PSA GMRotD100 (gal),PSA GMRotI50 (gal),"
            "GMRotI50 angle (deg),PSA larger (gal),PSA arithmetic mean (gal),"
            "PSA quadratic mean (gal)");
  EXPECT_EQ(lines(d.read("rec.out/rotd.csv")).size(), 102u);
  EXPECT_GT(lines(d.read("rec.out/eas.csv")).size(), 150u);

  d.write("rec.csv.json",
          "{\"units\": \"gal\", \"components\": [{\"name\": \"N\", \"missing\": false}, "
          "{\"name\": \"EW\", \"missing\": true}, {\"name\": \"UD\", \"missing\": false}]}");
  r = run_cli(d, {"rec.csv", "-q", "--measures", "--motions"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "smfreq-run: warning: --measures: comp2 is missing (rec.csv.json): no horizontal "
            "pair\n"
            "smfreq-run: flag no_low_corner: --measures without a low corner: PGV, PGD and SI "
            "carry the record's drift and may be wrong in size, sign and time; give --bandpass "
            "with FL2 > 0\n");
  j = d.read("rec.out/run.json");
  EXPECT_NE(j.find("\"pair\": null"), std::string::npos) << j;
  EXPECT_NE(j.find("\"no_pair\": \"comp2 is missing (rec.csv.json): no horizontal pair\""),
            std::string::npos);
  EXPECT_EQ(lines(d.read("rec.out/rotd.csv")).size(), 1u);
  EXPECT_EQ(lines(d.read("rec.out/eas.csv")).size(), 1u);
  // The missing component's motions are empty fields, never the zeros computed in its place.
  const std::vector<std::string> mot = lines(d.read("rec.out/motions.csv"));
  ASSERT_EQ(mot.size(), 601u);
  for (std::size_t row = 1; row < mot.size(); ++row) {
    const std::vector<std::string> f = fields(mot[row]);
    ASSERT_EQ(f.size(), 10u);
    for (std::size_t m = 0; m < 3; ++m) {
      EXPECT_EQ(f[2 + 3 * m], "") << "row " << row;
      EXPECT_NE(f[1 + 3 * m], "") << "row " << row;
      EXPECT_NE(f[3 + 3 * m], "") << "row " << row;
    }
  }
  // In motions.npy the missing component is NaN, the others the numbers of motions.csv.
  const std::vector<double> npy = npy_values(d.read("rec.out/motions.npy"), 600);
  ASSERT_EQ(npy.size(), 6000u);
  for (std::size_t row = 1; row < mot.size(); ++row) {
    const std::vector<std::string> f = fields(mot[row]);
    for (std::size_t c = 0; c < 10; ++c) {
      const double v = npy[(row - 1) * 10 + c];
      if (f[c].empty())
        EXPECT_TRUE(std::isnan(v)) << "row " << row << " field " << c + 1;
      else
        EXPECT_EQ(v, std::stod(f[c])) << "row " << row << " field " << c + 1;
    }
  }
}

}  // namespace
}  // namespace smfreq::testing

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.h"
#include "state/state.h"

namespace smfreq::testing {
namespace {

// A record, or an agency file, is a regular file of bounded size: a larger one (sparse here, no
// disk used) or a link to a device is refused at once, before anything is read or made.
TEST(Validation, InputsAreRegularFilesOfBoundedSize) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"big.csv"},
       "smfreq-run: RECORD 'big.csv': is 1073741825 bytes, more than the 1073741824 a record may "
       "have\n"},
      {{"big.mseed"},
       "smfreq-run: RECORD 'big.mseed': is 1073741825 bytes, more than the 1073741824 a record "
       "may have\n"},
      {{"rec.csv", "big.mseed"},
       "smfreq-run: RECORD 'big.mseed': is 1073741825 bytes, more than the 1073741824 a record "
       "may have\n"},
      {{"zero.mseed"}, "smfreq-run: RECORD 'zero.mseed': is not a regular file\n"},
  };
  for (const auto& c : cases) {
    RunDir d;
    d.write("rec.csv", plain_record(100));
    d.write("big.csv", plain_record(100));
    ASSERT_EQ(::truncate(d.file("big.csv").c_str(), (1L << 30) + 1), 0);
    d.write("big.mseed", "");
    ASSERT_EQ(::truncate(d.file("big.mseed").c_str(), (1L << 30) + 1), 0);
    ASSERT_EQ(::symlink("/dev/zero", d.file("zero.mseed").c_str()), 0);
    const RunResult r = run_cli(d, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(d.exists("big.out") || d.exists("rec.out") || d.exists("zero.out"));
  }
}

// smfreq-run only reads its record: the file is never opened for writing, so that those who
// watch it (inotify's close after writing, make-like tools) never see it as written.
TEST(Validation, RecordIsOpenedForReadingOnly) {
  RunDir d;
  d.write("rec.csv", plain_record(200));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, d.file("rec.csv").c_str(),
                                IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY),
            0);
  const RunResult r = run_cli(d, {"rec.csv", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  int written = 0, read = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      written += (e->mask & (IN_CLOSE_WRITE | IN_MODIFY)) != 0 ? 1 : 0;
      read += (e->mask & IN_CLOSE_NOWRITE) != 0 ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  ::close(watch);
  EXPECT_EQ(written, 0);
  EXPECT_GT(read, 0);
}

// RECORD.json is outside input: forms a strict reader refuses, a FIFO and an endless file are
// left out with one warning line naming the file, the run goes on, and run.json stays valid.
TEST(ImportMetadata, HostileFilesAreLeftOutWithOneLine) {
  const struct {
    const char* what;
    std::function<void(const RunDir&)> make;
    const char* reason;  // after "rec.csv.json: "
  } cases[] = {
      {"a bare point", [](const RunDir& d) { d.write("rec.csv.json", "{\"scale\": .5}"); },
       "not valid JSON: line 1, column 11: "},
      {"a leading zero", [](const RunDir& d) { d.write("rec.csv.json", "{\"npts\": 01}"); },
       "not valid JSON: line 1, column 11: "},
      {"a lone surrogate",
       [](const RunDir& d) { d.write("rec.csv.json", "{\"units\": \"\\ud800\"}"); },
       "not valid JSON: line 1, column "},
      {"bytes that are not UTF-8",
       [](const RunDir& d) { d.write("rec.csv.json", "{\"units\": \"g\xff\"}"); },
       "not valid JSON: line 1, column "},
      {"an array", [](const RunDir& d) { d.write("rec.csv.json", "[]"); }, "not a JSON object"},
      {"a FIFO",
       [](const RunDir& d) { ASSERT_EQ(::mkfifo(d.file("rec.csv.json").c_str(), 0600), 0); },
       "is not a regular file"},
      {"a folder",
       [](const RunDir& d) { std::filesystem::create_directory(d.path() / "rec.csv.json"); },
       "is not a regular file"},
      {"an endless (sparse) file",
       [](const RunDir& d) {
         d.write("rec.csv.json", "{");
         ASSERT_EQ(::truncate(d.file("rec.csv.json").c_str(), 8L << 30), 0);
       },
       "is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    RunDir d;
    d.write("rec.csv", quiet_record(200));
    c.make(d);
    const RunResult r = run_cli(d, {"rec.csv", "-q"});
    EXPECT_EQ(r.status, 0) << c.what;
    const std::string start = "smfreq-run: warning: rec.csv.json: " + std::string(c.reason);
    EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("; import metadata left out\n"), std::string::npos) << r.err;
    std::string err;
    const auto j = base::parse_json(d.read("rec.out/run.json"), &err);
    ASSERT_TRUE(j) << c.what << ": " << err;
    EXPECT_TRUE((*j)["import"].is_null()) << c.what;
    EXPECT_EQ((*j)["status"], "done") << c.what;
  }
}

// A key the run reads holding the wrong kind of value is refused, naming the key and the kind
// expected: the run fails (status 1, run-failed.json) and writes none of its files. A "missing"
// that is not true or false would measure an absent vertical as zeros.
TEST(ImportMetadata, WrongKindsOfValueAreRefusedNamingTheKey) {
  const struct {
    const char* json;
    const char* fault;
  } cases[] = {
      {"{\"components\": [{}, {}, {\"missing\": \"yes\"}]}",
       "components[2].missing is \"yes\", expected true or false"},
      {"{\"components\": [{\"name\": 5}]}", "components[0].name is 5, expected a text or null"},
      {"{\"components\": [[]]}", "components[0] is [], expected an object"},
      {"{\"components\": {\"name\": \"N\"}}",
       "components is {\"name\":\"N\"}, expected a list or null"},
      {"{\"units\": 100}", "units is 100, expected a text or null"},
      {"{\"station\": {\"latitude\": \"38.5N\"}}",
       "station.latitude is \"38.5N\", expected a number or null"},
      {"{\"event\": {\"depth_km\": [10]}}", "event.depth_km is [10], expected a number or null"},
      {"{\"event\": \"M 7.1\"}", "event is \"M 7.1\", expected an object or null"},
  };
  for (const auto& c : cases) {
    RunDir d;
    d.write("rec.csv", quiet_record(200));
    d.write("rec.csv.json", c.json);
    const RunResult r = run_cli(d, {"rec.csv", "-q"});
    EXPECT_EQ(r.status, 1) << c.json;
    EXPECT_EQ(r.err, "smfreq-run: rec.csv.json: " + std::string(c.fault) +
                         "; the metadata is refused (import the record again)\n")
        << c.json;
    EXPECT_FALSE(std::filesystem::exists(d.path() / "rec.out" / "run.json")) << c.json;
    EXPECT_TRUE(std::filesystem::exists(d.path() / "rec.out" / "run-failed.json")) << c.json;
  }
}

// Metadata that is valid but unusual goes into run.json as a tree, still valid JSON; texts that
// are not UTF-8 elsewhere (the record's units line) are written with U+FFFD in their place.
// The event and the station of the import's metadata give the distances in run.json; without
// either place they are null.
TEST(ImportMetadata, RunJsonGivesTheDistances) {
  RunDir d;
  d.write("rec.csv", plain_record(200));
  d.write("rec.csv.json",
          "{\"units\": \"gal\", \"event\": {\"latitude\": 0, \"longitude\": 0, \"depth_km\": 10},"
          " \"station\": {\"code\": \"X\", \"latitude\": 0, \"longitude\": 1}}");
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q"}).status, 0);
  std::string err;
  const auto j = base::parse_json(d.read("rec.out/run.json"), &err);
  ASSERT_TRUE(j) << err;
  const auto& dist = (*j)["distances"];
  EXPECT_NEAR(dist["epicentral_km"].get<double>(), 111.31949079327357, 1e-9);
  EXPECT_NEAR(dist["hypocentral_km"].get<double>(), std::hypot(111.31949079327357, 10), 1e-9);
  EXPECT_NEAR(dist["back_azimuth_deg"].get<double>(), 270, 1e-9);
  EXPECT_EQ(dist["ellipsoid"], "WGS84");
  d.write("rec.csv.json",
          "{\"event\": {\"longitude\": 0}, \"station\": {\"latitude\": 0, "
          "\"longitude\": 1}}");
  ASSERT_EQ(run_cli(d, {"rec.csv", "-q"}).status, 0);
  const auto j2 = base::parse_json(d.read("rec.out/run.json"), &err);
  ASSERT_TRUE(j2) << err;
  EXPECT_TRUE((*j2)["distances"].is_null());
}

TEST(ImportMetadata, RunJsonIsValidWhateverTheTexts) {
  RunDir d;
  std::string rec = plain_record(200);
  const auto l2 = rec.find('\n') + 1;
  rec.replace(l2, rec.find('\n', l2) - l2, "s \xff\x1b[31m \xff\x1b[31m \xff\x1b[31m");
  d.write("rec.csv", rec);
  d.write("rec.csv.json",
          "{\"units\": \"gal\", \"x\": 1E+2, \"deep\": [[[{\"a\": -0.0}]]],\n"
          " \"components\": [{\"name\": \"N\\u00e9\\ud83d\\ude00\\u001b\"}]}");
  const RunResult r = run_cli(d, {"rec.csv", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = d.read("rec.out/run.json");
  std::string err;
  const auto j = base::parse_json(text, &err);
  ASSERT_TRUE(j) << err << "\n" << text;
  EXPECT_EQ((*j)["import"]["x"], 100.0);
  EXPECT_EQ((*j)["components"][0], "N\xc3\xa9\xf0\x9f\x98\x80\x1b");
  EXPECT_EQ((*j)["components"][1], "comp2");  // a component the metadata does not name
  EXPECT_EQ((*j)["units"]["input"], "gal");
  // On the terminal the name's control character is shown escaped, never sent as it is.
  const RunResult shown = run_cli(d, {"rec.csv", "-o", "shown"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("  N\xc3\xa9\xf0\x9f\x98\x80\\x1b peak "), std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  // Without the metadata the units line's own bytes are used, made valid.
  std::filesystem::remove(d.path() / "rec.csv.json");
  const RunResult r2 = run_cli(d, {"rec.csv", "-q", "-o", "two"});
  ASSERT_EQ(r2.status, 0) << r2.err;
  const auto j2 = base::parse_json(d.read("two/run.json"), &err);
  ASSERT_TRUE(j2) << err;
  EXPECT_EQ((*j2)["units"]["input"], "\xef\xbf\xbd\x1b[31m");
}

}  // namespace
}  // namespace smfreq::testing

namespace smfreq::testing {
namespace {

// Settings whose work or memory would run away are refused before anything runs, with the
// estimate and the bound.
TEST(Measures, RunawaySettingsAreRefusedUpFront) {
  RunDir d;
  d.write("rec.csv", plain_record(500));
  d.write("short.csv", plain_record(20));
  std::string dampings;
  for (int i = 0; i < 1000; ++i) dampings += (i ? "," : "") + std::to_string(i * 0.0005);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rec.csv", "--measures", "--periods", "log:1e-6,1e-5,10000"},
       "smfreq-run: --measures: 10000 periods x 1 dampings on 500 samples need about 1.5e+10 "
       "oscillator points, more than the bound of 1e+10 (fewer or longer periods, fewer dampings "
       "or a shorter --window)\n"},
      {{"short.csv", "--measures", "--periods", "log:1,10,10000", "--damping", dampings},
       "smfreq-run: --measures: 10000 periods x 1000 dampings need about 3205 MiB of memory, more "
       "than the bound of 512 MiB (fewer or longer periods, or fewer dampings)\n"},
      // Few oscillator points, but 18 000 directions for each of them.
      {{"rec.csv", "--measures", "--periods", "log:1,10,10000", "--damping", "0.02,0.05,0.1",
        "--rotd-step", "0.01"},
       "smfreq-run: --measures: 18000 directions (--rotd-step 0.01) x 10000 periods x 3 dampings "
       "on 500 samples, with the smoothing's 200 centres x 257 bins, count about 2.7e+11 points, "
       "more than the bound of 2e+11 (a coarser --rotd-step, fewer periods or dampings, fewer "
       "--ko-freqs or a shorter --window)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_cli(d, c.args);
    EXPECT_EQ(r.status, 2) << c.args[3];
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(d.exists("rec.out"));
    EXPECT_FALSE(d.exists("short.out"));
  }
  // Just inside the bound the run goes ahead.
  const RunResult ok = run_cli(d, {"short.csv", "-q", "--measures", "--periods", "log:1,10,1000"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  const RunResult fine =
      run_cli(d, {"short.csv", "-q", "-o", "fine", "--measures", "--rotd-step", "0.1"});
  EXPECT_EQ(fine.status, 0) << fine.err;
}

// Records in counts (miniSEED imported with --response none): a run that transforms them as
// they stand goes on in counts; what needs a unit of motion is refused before anything is written.

// The last line of a text of whole lines, with its line end.
std::string last_line(const std::string& s) {
  const std::size_t before = s.size() < 2 ? std::string::npos : s.rfind('\n', s.size() - 2);
  return before == std::string::npos ? s : s.substr(before + 1);
}

std::string counts_refusal(const std::string& record, const std::string& asked) {
  return "smfreq-run: " + record + ": the values are counts (no instrument correction), and " +
         asked + " needs a physical unit: import it with --response sensitivity or --response " +
         "full\n";
}

// The quiet record with its units line saying `unit` for every column.
std::string record_in(const std::string& unit) {
  std::string rec = quiet_record(600);
  const std::size_t a = rec.find('\n') + 1, b = rec.find('\n', a);
  std::string line = "s";
  for (int k = 0; k < 42; ++k) line += "," + unit;
  return rec.replace(a, b - a, line);
}

// The record says counts in its metadata (as the importer writes it) or in its units line alone.
TEST(Counts, RefusedWhereAUnitIsNeeded) {
  for (const bool metadata : {true, false}) {
    SCOPED_TRACE(metadata ? "metadata" : "units line");
    RunDir d;
    d.write("rec.csv", record_in("counts"));
    if (metadata) d.write("rec.csv.json", "{\"units\": \"counts\"}");
    const struct {
      std::vector<std::string> args;
      const char* asked;
    } cases[] = {
        {{"--measures"}, "--measures"},
        {{"--measures", "--output", "vel", "--motions"}, "--measures"},
        {{"--output", "vel"}, "--output vel"},
        {{"--output", "disp", "--bandpass", "0.1,0.2,20,25"}, "--output disp"},
        {{"--output", "diff"}, "--output diff"},
        {{"--output", "velocity", "--report"}, "--output vel"},
    };
    for (const auto& c : cases) {
      std::vector<std::string> args = {"rec.csv"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = run_cli(d, args);
      EXPECT_EQ(r.status, 2) << c.asked;
      EXPECT_EQ(r.err, counts_refusal("rec.csv", c.asked));
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(d.exists("rec.out")) << c.asked;
    }
  }
}

// A run that only transforms counts writes the bytes of the same numbers in any unit, and says
// counts for the waveform and counts*s for the spectra.
TEST(Counts, TransformedAsTheyStand) {
  RunDir d;
  d.write("counts.csv", record_in("counts"));
  d.write("gal.csv", record_in("gal"));
  for (const char* rec : {"counts.csv", "gal.csv"}) {
    const RunResult r = run_cli(d, {rec, "--bandpass", "0.1,0.2,20,25", "--window", "1,4"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(rec) == "counts.csv") {
      EXPECT_NE(r.out.find(" counts at "), std::string::npos) << r.out;
    }
  }
  for (const char* f : {"fort.99", "amp3.csv", "acc.csv"})
    EXPECT_TRUE(d.read(std::string("counts.out/") + f) == d.read(std::string("gal.out/") + f)) << f;
  const auto run = base::Json::parse(d.read("counts.out/run.json"));
  EXPECT_EQ(run["units"]["input"], "counts");
  EXPECT_EQ(run["units"]["waveform"]["comp1"], "counts");
  EXPECT_EQ(run["units"]["spectrum"]["comp3"], "counts*s");
  EXPECT_EQ(run["peaks"][0]["units"], "counts");
}

// Agency files imported in the same step: counts refused for the measures after the import, and
// --units refused by the importer; the folder is not left behind.
TEST(Counts, ImportedInOneStep) {
  const std::string ex = std::string(SMFREQ_SOURCE_DIR) + "/examples/import/BK.CMB.00.";
  const std::vector<std::string> streams = {ex + "HNN.mseed", ex + "HNE.mseed", ex + "HNZ.mseed"};
  RunDir d;
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = streams;
    args.insert(args.end(), {"-o", "out", "--response", "none"});
    args.insert(args.end(), more.begin(), more.end());
    return run_cli(d, args);
  };
  const RunResult measures = run({"--measures"});
  EXPECT_EQ(measures.status, 2);
  EXPECT_EQ(last_line(measures.err), counts_refusal("out/record.csv", "--measures"));
  EXPECT_FALSE(d.exists("out"));
  const RunResult units = run({"--units", "m/s2"});
  EXPECT_EQ(units.status, 1);
  EXPECT_EQ(units.err,
            "--units: counts (--response none) have no physical unit to convert to m/s2; import "
            "it with --response sensitivity or --response full\n");
  EXPECT_FALSE(d.exists("out"));
  const RunResult plain = run({"-q"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(d.read("out/record.csv").substr(0, 43),
            "time(s) HNN HNE HNZ\ns,counts,counts,counts\n");
  EXPECT_EQ(base::Json::parse(d.read("out/run.json"))["units"]["input"], "counts");
  EXPECT_TRUE(d.exists("out/amp3.csv"));
}

}  // namespace
// A record without import metadata names its channels by its title line (columns 14, 15 and 17,
// as the console program reads them); a line too short, or a name that is no plain word, leaves
// them comp1..comp3.
TEST(Validation, ChannelNamesComeFromTheTitleLine) {
  std::string full = "TIME";
  for (int k = 1; k <= 42; ++k) full += ",X" + std::to_string(k);
  const auto titled = [&](const std::string& a, const std::string& b, const std::string& c) {
    std::string t = full;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{",X13,", "," + a + ","},
                                   {",X14,", "," + b + ","},
                                   {",X16,", "," + c + ","}})
      t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    std::string title;
    std::string want;
  } cases[] = {
      {titled("ST0_NS", "ST0_EW", "ST0_UD"), R"(["ST0_NS","ST0_EW","ST0_UD"])"},
      {"time a b c and more", R"(["comp1","comp2","comp3"])"},
      {titled("ST0_NS", "<b>", "ST0_UD"), R"(["comp1","comp2","comp3"])"},
      {titled("ST0_NS", "", "ST0_UD"), R"(["comp1","comp2","comp3"])"},
  };
  for (const auto& c : cases) {
    RunDir d;
    std::string rec = quiet_record(300);
    rec.replace(0, rec.find('\n'), c.title);
    d.write("rec.csv", rec);
    const RunResult r = run_cli(d, {"rec.csv", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(base::Json::parse(d.read("rec.out/run.json"))["components"].dump(), c.want)
        << c.title;
  }
}

}  // namespace smfreq::testing
