// Doubtful numbers flagged and missing components said, end to end through smfreq-run: the
// record, the options, the status, the lines on standard error and what run.json and the
// measures' files say.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/lines.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

constexpr double pi = 3.141592653589793;

RunResult run_cli(const RunDir& d, const std::vector<std::string>& args) {
  const_cast<RunDir&>(d).use_program(SMFREQ_RUN_EXE);
  return d.run("", args);
}

// A record of `rows` samples at 0.01 s whose three channels are `f(i, c)` (c = 0, 1, 2).
std::string record_of(int rows, const std::function<double(int, int)>& f) {
  return make_record(rows, 0.01, ",", [&](int i, int k) -> double {
    if (k == 13) return f(i, 0);
    if (k == 14) return f(i, 1);
    if (k == 16) return f(i, 2);
    return 0.0;
  });
}

// A wave train that starts and ends quiet (a sine-squared envelope), 3 Hz, 40 gal at most.
double quiet(int i, int rows) {
  const double w = std::sin(pi * i / (rows - 1));
  return 40.0 * w * w * std::sin(2.0 * pi * 3.0 * i * 0.01 + 0.3);
}

std::vector<std::string> flag_lines(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& l : lines(err))
    if (l.rfind("smfreq-run: flag ", 0) == 0) out.push_back(l.substr(17, l.find(':', 17) - 17));
  return out;
}

base::Json run_json(const RunDir& d, const std::string& dir) {
  std::string err;
  auto j = base::parse_json(d.read(dir + "/run.json"), &err);
  EXPECT_TRUE(j) << err;
  return j ? *j : base::Json();
}

TEST(Quality, FlagsEndToEnd) {
  const int n = 1500;  // 1500 of 2048: no wrapping
  // Agency metadata of a corrected record: ramps 0.1-0.2 Hz and 20-23 Hz.
  const std::string agency =
      "{\"units\": \"gal\", \"agency_filter\": {\"highpass_ramp_hz\": [0.1, 0.2], "
      "\"lowpass_ramp_hz\": [20, 23]}}";
  const struct Case {
    const char* what;
    std::function<double(int, int)> f;
    int rows;
    std::string metadata;  // RECORD.json, or none
    std::vector<std::string> args;
    std::vector<std::string> codes;  // the flags, in order
    std::vector<std::string> comps;  // their components in run.json ("" for null)
  } cases[] = {
      {"a quiet record, band-passed",
       [&](int i, int) { return quiet(i, n); },
       n,
       "",
       {"--bandpass", "0.1,0.2,20,25", "--output", "disp"},
       {},
       {}},
      {"cut while it shakes (comp1) and triggered late (comp3)",
       [&](int i, int c) {
         if (c == 0) return quiet(i, 2 * n);  // the record stops at the envelope's top
         if (c == 2) return quiet(i + n, 2 * n);
         return quiet(i, n);
       },
       n,
       "",
       {"--bandpass", "0.1,0.2,20,25"},
       {"ends_shaking", "starts_shaking"},
       {"comp1", "comp3"}},
      {"clipped at 30 gal (comp2)",
       [&](int i, int c) {
         const double v = quiet(i, n);
         return c == 1 ? std::fmax(-30.0, std::fmin(30.0, v)) : v;
       },
       n,
       "",
       {"--bandpass", "0.1,0.2,20,25"},
       {"clipped"},
       {"comp2"}},
      {"a spike that becomes the peak (comp3)",
       [&](int i, int c) { return quiet(i, n) + (c == 2 && i == 300 ? 60.0 : 0.0); },
       n,
       "",
       {"--bandpass", "0.1,0.2,20,25"},
       {"spike"},
       {"comp3"}},
      {"--measures without a band-pass",
       [&](int i, int) { return quiet(i, n); },
       n,
       "",
       {"--measures", "--periods", "0.1,1"},
       {"no_low_corner"},
       {""}},
      {"--output vel with FL2 = 0",
       [&](int i, int) { return quiet(i, n); },
       n,
       "",
       {"--bandpass", "0,0,20,25", "--output", "vel"},
       {"no_low_corner"},
       {""}},
      {"a band beyond the agency's",
       [&](int i, int) { return quiet(i, n); },
       n,
       agency,
       {"--bandpass", "0.02,0.05,20,25"},
       {"beyond_agency_band"},
       {""}},
      {"the agency's own band",
       [&](int i, int) { return quiet(i, n); },
       n,
       agency,
       {"--bandpass", "0.1,0.2,20,23"},
       {},
       {}},
      {"the importer's flags, as far as they are well formed",
       [&](int i, int) { return quiet(i, n); },
       n,
       "{\"units\": \"gal\", \"quality\": ["
       "{\"code\": \"short_file\", \"component\": \"comp1\", \"words\": \"comp1 NS: 99 of "
       "100\\u001b[2J\"}, "
       "{\"code\": \"Short File\", \"component\": null, \"words\": \"x\"}, "
       "{\"code\": \"long_file\", \"component\": \"comp9\", \"words\": \"101 of 100\"}, "
       "{\"code\": \"long_file\", \"component\": \"comp2\"}, 7, "
       "{\"code\": 1, \"words\": \"x\"}]}",
       {"--bandpass", "0.1,0.2,20,25"},
       {"short_file", "long_file"},
       {"comp1", ""}},
      {"a record that fills its transform",
       [&](int i, int) { return quiet(i, 2000); },
       2000,
       "",
       {"--bandpass", "0.1,0.2,20,25"},
       {"wraps"},
       {""}},
  };
  for (const Case& c : cases) {
    RunDir d;
    d.write("rec.csv", record_of(c.rows, c.f));
    if (!c.metadata.empty()) d.write("rec.csv.json", c.metadata);
    std::vector<std::string> args = {"rec.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    // One line each on standard error, nothing of them on standard output.
    EXPECT_EQ(flag_lines(r.err), c.codes) << c.what << ": " << r.err;
    EXPECT_EQ(lines(r.err).size(), c.codes.size()) << c.what << ": " << r.err;
    EXPECT_EQ(r.out.find("flag"), std::string::npos) << c.what;
    const base::Json j = run_json(d, "rec.out");
    ASSERT_TRUE(j["quality"].is_array()) << c.what;
    ASSERT_EQ(j["quality"].size(), c.codes.size()) << c.what;
    for (std::size_t k = 0; k < c.codes.size(); ++k) {
      const base::Json& q = j["quality"][k];
      EXPECT_EQ(q["code"], c.codes[k]) << c.what;
      if (c.comps[k].empty()) {
        EXPECT_TRUE(q["component"].is_null()) << c.what;
      } else {
        EXPECT_EQ(q["component"], c.comps[k]) << c.what;
      }
      // The words on standard error and in run.json are the same, with no control characters.
      EXPECT_EQ(q["words"].get<std::string>().find('\x1b'), std::string::npos) << c.what;
      EXPECT_NE(r.err.find("flag " + c.codes[k] + ": " + q["words"].get<std::string>() + "\n"),
                std::string::npos)
          << c.what;
    }
  }
}

// comp2 held at 30 gal, a count below it every other fourth sample: no run of five equal.
double held_at_30(int i, int c, int rows) {
  const double v = quiet(i, rows);
  if (c != 1 || v <= 30.0) return v;
  return (i / 4) % 2 == 0 ? 30.0 : 29.99;
}

// A record with a rejecting flag is written whole, exits 0, and says it is rejected and why:
// run.json's status and the flag's "reject", and the summary's last line. A clean one is done,
// and its flags carry no "reject".
TEST(Quality, RejectedRecordIsWrittenWithItsReason) {
  const int n = 1500;
  auto held = [&](int i, int c) { return held_at_30(i, c, n); };
  const struct {
    const char* what;
    std::function<double(int, int)> f;
    std::string status;  // its start
  } cases[] = {
      {"clipped", held, "rejected: clipped (comp2: "},
      {"clean", [&](int i, int) { return quiet(i, n); }, "done"},
  };
  for (const auto& c : cases) {
    RunDir d;
    d.write("rec.csv", record_of(n, c.f));
    const RunResult r = run_cli(d, {"rec.csv", "--bandpass", "0.1,0.2,20,25"});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_TRUE(d.exists("rec.out/acc.csv")) << c.what;
    EXPECT_FALSE(d.exists("rec.out/run-failed.json")) << c.what;
    const base::Json j = run_json(d, "rec.out");
    const std::string status = j["status"].get<std::string>();
    EXPECT_EQ(status.rfind(c.status, 0), 0u) << c.what << ": " << status;
    bool rejecting = false;
    for (const base::Json& q : j["quality"])
      if (q.contains("reject")) {
        EXPECT_EQ(q["reject"], true) << c.what;
        EXPECT_EQ(status, "rejected: " + q["code"].get<std::string>() + " (" +
                              q["words"].get<std::string>() + ")")
            << c.what;
        rejecting = true;
      }
    EXPECT_EQ(rejecting, status != "done") << c.what;
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty()) << c.what;
    EXPECT_EQ(out.back() == "  " + status, status != "done") << c.what << ": " << r.out;
  }
}

// --keep-rejected: a person kept the record, so it is done, but the flag that rejected it stays
// (marked "reject") and the settings say it was kept; its files are those of the rejected run.
TEST(Quality, KeptRejectedRecordIsDoneWithItsFlag) {
  const int n = 1500;
  auto held = [&](int i, int c) { return held_at_30(i, c, n); };
  RunDir d;
  d.write("rec.csv", record_of(n, held));
  const RunResult rejected = run_cli(d, {"rec.csv", "--bandpass", "0.1,0.2,20,25", "-o", "a"});
  const RunResult kept =
      run_cli(d, {"rec.csv", "--bandpass", "0.1,0.2,20,25", "-o", "b", "--keep-rejected"});
  ASSERT_EQ(rejected.status, 0) << rejected.err;
  ASSERT_EQ(kept.status, 0) << kept.err;
  const base::Json a = run_json(d, "a"), b = run_json(d, "b");
  EXPECT_EQ(a["status"].get<std::string>().rfind("rejected: clipped (", 0), 0u);
  EXPECT_EQ(b["status"], "done");
  EXPECT_EQ(b["settings"]["keep_rejected"], true);
  EXPECT_FALSE(a["settings"].contains("keep_rejected"));
  EXPECT_EQ(a["quality"], b["quality"]);
  EXPECT_EQ(d.read("a/acc.csv"), d.read("b/acc.csv"));
  const auto out = lines(kept.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().find("rejected"), std::string::npos) << kept.out;
}

// With --dead-channels, a component that recorded nothing is left out as missing: no peak, no
// measures; a dead
// vertical leaves the pair and the record usable, a dead horizontal rejects the record and
// gives no rotated measures.
TEST(Quality, DeadChannelIsLeftOutAsMissing) {
  const int n = 1500;
  const struct {
    const char* what;
    std::function<double(int, int)> f;
    int dead;  // the dead component (0: none)
    bool rejected;
  } cases[] = {
      {"all alive", [&](int i, int) { return quiet(i, n); }, 0, false},
      {"a vertical of zeros", [&](int i, int c) { return c == 2 ? 0.0 : quiet(i, n); }, 3, false},
      {"a horizontal of faint noise",
       [&](int i, int c) { return c == 1 ? 1e-3 * std::sin(1.3 * i) : quiet(i, n); }, 2, true},
      {"a horizontal that only drifts",
       [&](int i, int c) { return c == 0 ? 20.0 * i / n : quiet(i, n); }, 1, true},
  };
  for (const auto& c : cases) {
    RunDir d;
    d.write("rec.csv", record_of(n, c.f));
    const RunResult r =
        run_cli(d, {"rec.csv", "--bandpass", "0.1,0.2,20,25", "--measures", "--dead-channels"});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const base::Json j = run_json(d, "rec.out");
    std::vector<std::string> dead;
    for (const base::Json& q : j["quality"])
      if (q["code"] == "dead_channel") dead.push_back(q["component"].get<std::string>());
    EXPECT_EQ(dead, c.dead == 0 ? std::vector<std::string>{}
                                : std::vector<std::string>{"comp" + std::to_string(c.dead)})
        << c.what;
    for (int k = 1; k <= 3; ++k) {
      const base::Json& p = j["peaks"][static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(p.contains("missing"), k == c.dead) << c.what << ", comp" << k;
      EXPECT_EQ(p["value"].is_null(), k == c.dead) << c.what << ", comp" << k;
    }
    const std::string status = j["status"].get<std::string>();
    EXPECT_EQ(status.rfind("rejected: dead_channel (", 0) == 0, c.rejected) << c.what << status;
    EXPECT_EQ(j["measures"]["pair"].is_null(), c.rejected) << c.what;
  }
}

// The words name the evidence and what to do about it.
TEST(Quality, WordsNameTheEvidence) {
  RunDir d;
  d.write("rec.csv", record_of(2000, [](int i, int c) { return quiet(i, c == 0 ? 4000 : 2000); }));
  d.write("rec.csv.json",
          "{\"units\": \"gal\", \"components\": [{\"name\": \"NS\"}, {\"name\": \"EW\"}, "
          "{\"name\": \"UD\"}], \"agency_filter\": {\"highpass_hz\": 0.3, \"lowpass_hz\": null}}");
  const RunResult r = run_cli(d, {"rec.csv", "-q", "--bandpass", "0.05,0.1,20,25"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "smfreq-run: flag ends_shaking: comp1 NS: the record ends while it still shakes: |a| "
            "reaches 100 % of its peak in the last 1 s (flagged from 5 %); motion after the "
            "record is missing from every measure\n"
            "smfreq-run: flag wraps: 2000 samples fill the transform length 2048 to within 10 %: "
            "the end of the record wraps around onto its start; --pad 0.49 puts zeros between "
            "them (--pad auto: as many as the band-pass's low corner needs)\n"
            "smfreq-run: flag beyond_agency_band: --bandpass passes the band whole from 0.1 to "
            "20 Hz, beyond the agency's band of the corrected data (high-pass at 0.3 Hz): there "
            "the agency's filter has already removed the motion, and spectra and response "
            "spectra show its slopes, not the ground\n");
}

// A component the import metadata marks missing is said once and never counted as zeros.
TEST(Quality, MissingComponentEndToEnd) {
  const int n = 1500;
  const struct Case {
    const char* what;
    int missing;  // 0-based
    std::vector<std::string> args;
    std::string summary;  // the component's line of the summary
  } cases[] = {
      {"vertical missing, with measures",
       2,
       {"--bandpass", "0.1,0.2,20,25", "--measures"},
       "  UD     missing (not in the record)"},
      {"a horizontal missing, velocity",
       1,
       {"--bandpass", "0.1,0.2,20,25", "--output", "vel"},
       "  EW     missing (not in the record)"},
  };
  for (const Case& c : cases) {
    RunDir d;
    // The importer writes zeros where a component is missing.
    d.write("rec.csv",
            record_of(n, [&](int i, int k) { return k == c.missing ? 0.0 : quiet(i, n); }));
    std::string comps;
    const char* names[3] = {"NS", "EW", "UD"};
    for (int k = 0; k < 3; ++k)
      comps += std::string(k ? ", " : "") + "{\"name\": \"" + names[k] +
               "\", \"missing\": " + (k == c.missing ? "true" : "false") + "}";
    d.write("rec.csv.json", "{\"units\": \"gal\", \"components\": [" + comps + "]}");
    std::vector<std::string> args = {"rec.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out[static_cast<std::size_t>(1 + c.missing)], c.summary) << c.what;
    // No flag concerns the zeros.
    EXPECT_EQ(r.err.find("flag"), std::string::npos) << c.what << ": " << r.err;
    const base::Json j = run_json(d, "rec.out");
    const base::Json& p = j["peaks"][static_cast<std::size_t>(c.missing)];
    EXPECT_TRUE(p["value"].is_null()) << c.what;
    EXPECT_TRUE(p["time_s"].is_null()) << c.what;
    EXPECT_EQ(p["missing"], true) << c.what;
    const base::Json& other = j["peaks"][static_cast<std::size_t>((c.missing + 1) % 3)];
    EXPECT_TRUE(other["value"].is_number()) << c.what;
    EXPECT_FALSE(other.contains("missing")) << c.what;
    if (c.missing != 2) continue;
    // The measures: the row says missing and holds no value; the spectra's columns are empty.
    EXPECT_EQ(j["measures"]["comp3"], base::Json({{"missing", true}})) << j["measures"].dump();
    const auto m = lines(d.read("rec.out/measures.csv"));
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[3].rfind("comp3 (missing),", 0), 0u) << m[3];
    EXPECT_EQ(m[3].find_first_not_of(',', 16), std::string::npos) << m[3];
    EXPECT_EQ(m[1].rfind("comp1,", 0), 0u);
    for (const std::string& row : lines(d.read("rec.out/rsa.csv"))) {
      if (row.rfind("period", 0) == 0) continue;
      // period, damping, 4 of comp1, 4 of comp2, then comp3's four fields are empty.
      std::size_t at = 0;
      for (int field = 0; field < 10; ++field) at = row.find(',', at) + 1;
      EXPECT_EQ(row.compare(at, 4, ",,,,"), 0) << row;
    }
    for (const std::string& row : lines(d.read("rec.out/fas_smooth.csv"))) {
      if (row.rfind("frequency", 0) != 0) {
        EXPECT_EQ(row.back(), ',') << row;
      }
    }
  }
}

}  // namespace
}  // namespace smfreq::testing
