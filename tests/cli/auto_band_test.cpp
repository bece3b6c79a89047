// --bandpass auto end to end through smfreq-run: the checks of the pick, the windows and the SNR
// on synthetic records that deserve them (and quiet on a clean one), what run.json says of the
// processing, and snr.csv among the run's files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "cli/auto_band_run.h"
#include "import/catalogue.h"
#include "support/lines.h"
#include "support/records.h"
#include "support/run_cli.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

constexpr double pi = 3.141592653589793;

// Noise of a fixed seed, uniform in [-1, 1) (a 64-bit LCG: the same everywhere).
struct Lcg {
  std::uint64_t s;
  double operator()() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
};

// 60 s at 0.01 s: noise of `noise` gal, and from `onset` s broadband shaking of `peak` gal
// (noise of its own under an envelope that rises in 1 s and decays in 5 s into the noise again).
std::string quake(double onset, double peak, double noise = 0.05) {
  Lcg g{7}, h{11};
  std::vector<double> v(3 * 6000);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i / 3) * 0.01 - onset;
    v[i] =
        noise * g() + (t >= 0.0 ? peak * std::fmin(1.0, 0.3 + t) * std::exp(-t / 5.0) * h() : 0.0);
  }
  return make_record(6000, 0.01, ",", [&](int i, int k) -> double {
    const int c = k == 13 ? 0 : k == 14 ? 1 : k == 16 ? 2 : -1;
    return c < 0 ? 0.0 : v[static_cast<std::size_t>(3 * i + c)];
  });
}

// Metadata with the station at (37.9, -122.0), the record starting 2019-10-15T05:33:12Z and an
// event `km_east` of the station at 10 km depth whose origin is `origin_s` after the start.
std::string metadata(double km_east, double origin_s, double event_lon_sign = 1.0,
                     bool vertical = true) {
  const double lon = -122.0 + km_east / (111.32 * std::cos(37.9 * pi / 180.0));
  char ev[400];
  std::snprintf(ev, sizeof ev,
                "\"event\": {\"id\": \"x1\", \"origin_time_utc\": \"2019-10-15T05:33:%09.6fZ\", "
                "\"latitude\": 37.9, \"longitude\": %.6f, \"depth_km\": 10}",
                12.0 + origin_s, event_lon_sign * lon);
  const std::string comps =
      vertical
          ? "[{\"name\": \"HNN\", \"orientation\": \"N\", \"dip_deg\": 0}, "
            "{\"name\": \"HNE\", \"orientation\": \"E\", \"dip_deg\": 0}, "
            "{\"name\": \"HNZ\", \"orientation\": \"Z\", \"dip_deg\": -90}]"
          : "[{\"name\": \"HN1\"}, {\"name\": \"HN2\"}, {\"name\": \"comp3\", \"missing\": true}]";
  return std::string("{\"units\": \"gal\", \"start_time_utc\": \"2019-10-15T05:33:12.000000Z\", ") +
         "\"station\": {\"latitude\": 37.9, \"longitude\": -122.0}, " + ev +
         ", \"components\": " + comps + "}";
}

// The codes of the checks of --bandpass auto (a record of noise alone also starts and ends
// while it "shakes").
std::vector<std::string> codes_of(const base::Json& quality) {
  std::vector<std::string> out;
  for (const auto& q : quality) {
    const std::string code = q["code"].get<std::string>();
    if (code == "event_implausible" || code == "short_noise" || code == "low_snr")
      out.push_back(code);
  }
  return out;
}

TEST(AutoBand, ChecksFireOnRecordsThatDeserveThem) {
  // 50 km at 10 km depth: the P arrives 8.8 s after the origin, so an origin 11.2 s after the
  // record's start puts it at the onset, 20 s.
  const struct Case {
    const char* what;
    std::string record, metadata;
    std::vector<std::string> codes;
    const char* picked_on;
  } cases[] = {
      {"a clean record with its event", quake(20.0, 20.0), metadata(50.0, 11.2), {}, "comp3"},
      {"no event", quake(20.0, 20.0), "", {}, "comp3"},
      {"no vertical", quake(20.0, 20.0), metadata(50.0, 11.2, 1.0, false), {}, "sum_of_squares"},
      {"the event's longitude with its sign flipped",
       quake(20.0, 20.0),
       metadata(50.0, 11.2, -1.0),
       {"event_implausible"},
       "comp3"},
      {"an origin 8 s too early",
       quake(20.0, 20.0),
       metadata(50.0, 3.2),
       {"event_implausible"},
       "comp3"},
      {"shaking from 2.5 s", quake(2.5, 20.0), "", {"short_noise"}, "comp3"},
      {"shaking barely above the noise", quake(20.0, 0.08), "", {"low_snr"}, "comp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir d;
    d.write("rec.csv", c.record);
    if (!c.metadata.empty()) d.write("rec.csv.json", c.metadata);
    const RunResult r = run_cli(d, {"rec.csv", "-q", "--bandpass", "auto"});
    ASSERT_EQ(r.status, 0) << r.err;
    const base::Json j = json_of(d, "rec.out/run.json");
    EXPECT_EQ(codes_of(j["quality"]), c.codes) << r.err;
    const base::Json& p = j["processing"];
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["picked_on"], c.picked_on);
    EXPECT_EQ(j["settings"]["bandpass_auto"], true);
    // The band the run applied is the one the processing chose.
    EXPECT_EQ(j["settings"]["bandpass"], p["bandpass"]);
    for (const auto& q : j["quality"]) {
      EXPECT_EQ(q.contains("reject"), q["code"] == "low_snr");
      if (q["code"] == "low_snr") {
        EXPECT_EQ(q["reject"], true);
        EXPECT_TRUE(q["component"].is_string());
        EXPECT_EQ(q["words"].get<std::string>().rfind("SNR ", 0), 0u) << q["words"];
        EXPECT_NE(q["words"].get<std::string>().find(" Hz"), std::string::npos);
      }
    }
  }
}

TEST(AutoBand, PickWindowsCornersAndSnrFile) {
  RunDir d;
  d.write("rec.csv", quake(20.0, 20.0));
  d.write("rec.csv.json", metadata(50.0, 11.2));
  const RunResult r = run_cli(d, {"rec.csv", "-q", "--bandpass", "auto", "--snr-band", "0.5,8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const base::Json j = json_of(d, "rec.out/run.json");
  const base::Json& p = j["processing"];
  EXPECT_NEAR(p["pick"]["time_s"].get<double>(), 20.0, 0.05);
  EXPECT_NEAR(p["predicted"]["time_s"].get<double>(), 20.0, 0.2);
  EXPECT_NEAR(p["predicted"]["epicentral_km"].get<double>(), 50.0, 0.5);
  EXPECT_NEAR(p["pick_minus_predicted_s"].get<double>(), 0.0, 0.25);
  EXPECT_EQ(p["noise"]["start_s"], 0.0);
  EXPECT_NEAR(p["noise"]["end_s"].get<double>(), 19.0, 0.06);
  EXPECT_NEAR(p["signal"]["start_s"].get<double>(), 20.0, 0.05);
  EXPECT_GT(p["signal"]["end_s"].get<double>(), 30.0);
  EXPECT_EQ(p["snr"]["threshold"], 3.0);
  EXPECT_EQ(p["snr"]["band_hz"], (base::Json{0.5, 8.0}));
  EXPECT_GE(p["snr"]["min"].get<double>(), 3.0);
  EXPECT_EQ(p["snr"]["file"], "snr.csv");
  EXPECT_EQ(j["files"]["snr"], "snr.csv");
  // The horizontals share their corners; the band applied is within every component's.
  EXPECT_EQ(p["corners"]["comp1"], p["corners"]["comp2"]);
  const double fl2 = j["settings"]["bandpass"][1], fh1 = j["settings"]["bandpass"][2];
  for (const char* k : {"comp1", "comp2", "comp3"}) {
    EXPECT_LE(p["corners"][k]["highpass_hz"].get<double>(), fl2) << k;
    EXPECT_GE(p["corners"][k]["lowpass_hz"].get<double>(), fh1) << k;
    EXPECT_LE(p["corners"][k]["highpass_hz"].get<double>(), 0.5) << k;
    EXPECT_GE(p["corners"][k]["lowpass_hz"].get<double>(), 8.0) << k;
    EXPECT_LE(p["corners"][k]["lowpass_hz"].get<double>(), 37.5) << k;
  }
  // snr.csv: a header and one row per centre, every SNR a number.
  const std::vector<std::string> rows = lines(d.read("rec.out/snr.csv"));
  ASSERT_GT(rows.size(), 50u);
  EXPECT_EQ(rows[0], "frequency (Hz),comp1 SNR,comp2 SNR,comp3 SNR");
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 3) << rows[i];
  // The band chosen is the band applied: the run equals one given those corners by hand.
  std::string corners;
  for (const base::Json& c : j["settings"]["bandpass"]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", c.get<double>());
    corners += (corners.empty() ? "" : ",") + std::string(buf);
  }
  const RunResult fixed = run_cli(d, {"rec.csv", "-q", "--bandpass", corners, "-o", "fixed.out"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  for (const char* name : {"amp3.csv", "acc.csv"})
    EXPECT_EQ(d.read(std::string("rec.out/") + name), d.read(std::string("fixed.out/") + name))
        << name;
  // A run of fixed corners in the same folder leaves no snr.csv and no processing behind.
  const RunResult again = run_cli(d, {"rec.csv", "-q", "--bandpass", "0.1,0.2,20,25"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(d.exists("rec.out/snr.csv"));
  const base::Json j2 = json_of(d, "rec.out/run.json");
  EXPECT_FALSE(j2.contains("processing"));
  EXPECT_FALSE(j2["settings"].contains("bandpass_auto"));
}

TEST(AutoBand, OtherEventsOfTheCatalogueInTheSignalWindow) {
  // A record from 2019-10-15T05:33:12Z at a station at (37.9, -122.0), its signal window from
  // 20 s to 60 s; events 1 km from the station at 10 km depth arrive 1.7 s after their origin.
  cli::AutoBand a;
  a.dt = 0.01;
  a.start_us = 1571117592000000;  // 2019-10-15T05:33:12Z
  a.analysis.windows.signal_first = 2000;
  a.analysis.windows.signal_end = 6000;
  std::string err;
  const auto doc = base::parse_json(
      R"({"station": {"latitude": 37.9, "longitude": -122.0}, "event": {"id": "own"}})", &err);
  ASSERT_TRUE(doc) << err;
  const struct Case {
    const char* what;
    const char* rows;   // time,latitude,longitude,depth,id,mag
    std::string words;  // of the flag, or "" for none
  } cases[] = {
      {"the record's own event", "2019-10-15T05:33:40Z,37.9,-121.99,10,own,4\n", ""},
      {"another event whose arrival falls within",
       "2019-10-15T05:33:40Z,37.9,-121.99,10,own,4\n"
       "2019-10-15T05:33:50Z,37.9,-121.99,10,late,3\n",
       "of late ("},
      {"before the window and after it",
       "2019-10-15T05:33:20Z,37.9,-121.99,10,early,3\n"
       "2019-10-15T05:34:20Z,37.9,-121.99,10,after,3\n",
       ""},
      {"233 km away: its origin before the window, its arrival within",
       "2019-10-15T05:33:05Z,40.0,-122.0,10,far,5\n", "of far ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::string("time,latitude,longitude,depth,id,mag\n") + c.rows;
    const import::Catalogue cat = import::parse_catalogue("cat.csv", text);
    std::vector<cli::QualityFlag> flags;
    cli::add_signal_events_flag(flags, a, cat, &*doc);
    if (c.words.empty()) {
      EXPECT_TRUE(flags.empty());
    } else {
      ASSERT_EQ(flags.size(), 1u);
      EXPECT_EQ(flags[0].code, "several_events");
      EXPECT_NE(flags[0].words.find(c.words), std::string::npos) << flags[0].words;
      EXPECT_FALSE(flags[0].reject);
    }
  }
}

TEST(AutoBand, OptionsAreChecked) {
  RunDir d;
  const struct {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"--snr-threshold", "2"}, "--snr-threshold and --snr-band need --bandpass auto"},
      {{"--bandpass", "auto", "--snr-threshold", "0"}, "is not a positive number"},
      {{"--bandpass", "auto", "--snr-band", "5,0.5"}, "0 < LOW < HIGH"},
      {{"--bandpass", "auto", "--snr-band", "1"}, "0 < LOW < HIGH"},
      {{"--bandpass", "automatic"}, "is not four numbers"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--check-options"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_cli(d, args);
    EXPECT_EQ(r.status, 2) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
  }
  // --pad auto takes the band --bandpass auto chooses.
  EXPECT_EQ(run_cli(d, {"--check-options", "--bandpass", "auto", "--pad", "auto"}).status, 0);
}

}  // namespace
}  // namespace smfreq::testing
