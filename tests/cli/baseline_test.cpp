// --baseline poly6 through smfreq-run: the motions written and measured are the uncorrected
// run's less the polynomial run.json gives (and its derivatives), with and without a window;
// the run's own motion and the measures' agree whichever motion the run writes; and the
// records and options it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/records.h"
#include "support/run_cli.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

// A burst with a small step in the acceleration's zero at 6 s on comp1 and a slow tilt on comp2:
// the drifts a baseline is there for.
std::string drifting_record() {
  return make_record(2000, 0.01, ",", [](int i, int k) -> double {
    const double t = 0.01 * i;
    const double burst = std::sin(9.0 * t) * std::exp(-0.5 * (t - 5.0) * (t - 5.0));
    if (k == 13) return 40.0 * burst + (t > 6.0 ? 0.8 : 0.0);
    if (k == 14) return -25.0 * burst + 0.05 * t;
    if (k == 16) return 10.0 * std::cos(4.0 * t) * std::exp(-0.2 * t);
    return 0.0;
  });
}

// The derivative of order `d` of a2 t^2 + ... + a6 t^6.
double poly(const base::Json& a, double t, int d) {
  double v = 0.0;
  for (int j = 2; j <= 6; ++j) {
    if (j < d) continue;
    double f = 1.0;
    for (int k = 0; k < d; ++k) f *= j - k;
    v += f * a[static_cast<std::size_t>(j - 2)].get<double>() * std::pow(t, j - d);
  }
  return v;
}

double peak(const std::vector<double>& x) {
  double m = 0.0;
  for (const double v : x) m = std::max(m, std::fabs(v));
  return m;
}

TEST(RunBaseline, MotionsAreTheRunsLessThePolynomial) {
  const std::vector<std::vector<std::string>> extras = {
      {}, {"--window", "3,10"}, {"--filter", "butterworth", "--pad", "auto"}};
  for (const auto& extra : extras) {
    RunDir d;
    d.write("rec.csv", drifting_record());
    std::vector<std::string> args = {"rec.csv",    "--bandpass", "0.1,0.2,20,25",
                                     "--measures", "--motions",  "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto plain = args, corrected = args;
    plain.insert(plain.end(), {"-o", "plain"});
    corrected.insert(corrected.end(), {"-o", "poly", "--baseline", "poly6"});
    ASSERT_EQ(run_cli(d, plain).status, 0);
    const RunResult r = run_cli(d, corrected);
    ASSERT_EQ(r.status, 0) << r.err;
    const base::Json doc = json_of(d, "poly/run.json");
    EXPECT_EQ(doc["settings"]["baseline"], "poly6");
    EXPECT_FALSE(json_of(d, "plain/run.json")["settings"].contains("baseline"));
    EXPECT_TRUE(json_of(d, "plain/run.json")["processing"].is_null());
    const base::Json& b = doc["processing"]["baseline"];
    ASSERT_TRUE(b.is_object()) << doc.dump();
    EXPECT_EQ(b["kind"], "poly6");
    EXPECT_EQ(b["units"], "cm");
    // The fit spans the run's samples, pad included, from the first.
    EXPECT_EQ(
        b["samples"],
        doc["record_nt"].get<int>() +
            (doc.contains("pad") && doc["pad"].is_object() ? doc["pad"]["samples"].get<int>() : 0));
    // The spectra are those before the correction.
    EXPECT_EQ(d.read("plain/amp3.csv"), d.read("poly/amp3.csv"));
    const auto before = npy_columns(d.read("plain/motions.npy"));
    const auto after = npy_columns(d.read("poly/motions.npy"));
    ASSERT_EQ(before[0].size(), after[0].size());
    const double t0 = doc["t0"].get<double>();
    for (std::size_t k = 0; k < 3; ++k) {
      const base::Json& c = b["components"][k];
      const base::Json& a = c["coefficients"];
      ASSERT_EQ(a.size(), 5u);
      // The trapezoid leaves a drift to fit on the horizontals (the padded Butterworth far less).
      if (k < 2 && extra.empty()) {
        EXPECT_GT(c["fit_peak"].get<double>(), 1e-3 * c["peak_before"].get<double>());
      }
      for (int m = 0; m < 3; ++m) {  // acceleration p'', velocity p', displacement p
        const std::size_t col = 1 + 3 * static_cast<std::size_t>(m) + k;
        const double scale = peak(before[col]);
        double worst = 0.0;
        for (std::size_t i = 0; i < before[col].size(); ++i) {
          const double t = before[0][i] - t0;
          worst = std::max(worst, std::fabs(before[col][i] - poly(a, t, 2 - m) - after[col][i]));
        }
        EXPECT_LT(worst, 1e-9 * scale)
            << "comp" << k + 1 << ", motion " << m << ", " << (extra.empty() ? "" : extra[0]);
      }
      if (extra.empty()) {
        // Without a window, the displacement's peaks are those of motions.npy.
        EXPECT_DOUBLE_EQ(c["peak_before"].get<double>(), peak(before[7 + k]));
        EXPECT_DOUBLE_EQ(c["peak_after"].get<double>(), peak(after[7 + k]));
      }
    }
  }
}

// The run's own output motion is corrected by the run, the others by the measures: the same
// motions, bit for bit, whichever the run writes.
TEST(RunBaseline, OwnMotionAndMeasuresAgree) {
  RunDir d;
  d.write("rec.csv", drifting_record());
  std::string first_npy, first_measures;
  for (const char* output : {"acc", "vel", "disp"}) {
    const RunResult r =
        run_cli(d, {"rec.csv", "--bandpass", "0.1,0.2,20,25", "--measures", "--motions", "-q",
                    "--baseline", "poly6", "--output", output, "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string npy = d.read(std::string(output) + "/motions.npy");
    const std::string measures = d.read(std::string(output) + "/measures.csv");
    if (first_npy.empty()) {
      first_npy = npy;
      first_measures = measures;
      continue;
    }
    EXPECT_TRUE(npy == first_npy) << output;
    EXPECT_EQ(measures, first_measures) << output;
  }
}

TEST(RunBaseline, ProcessingAutoIncludesIt) {
  RunDir d;
  d.write("rec.csv", drifting_record());
  // --processing auto includes it; --baseline none leaves it out.
  ASSERT_EQ(run_cli(d, {"rec.csv", "--processing", "auto", "-q", "-o", "auto"}).status, 0);
  const base::Json doc = json_of(d, "auto/run.json");
  EXPECT_EQ(doc["settings"]["baseline"], "poly6");
  EXPECT_TRUE(doc["processing"]["baseline"].is_object());
  EXPECT_TRUE(doc["processing"].contains("pick"));
  ASSERT_EQ(
      run_cli(d, {"rec.csv", "--processing", "auto", "--baseline", "none", "-q", "-o", "none"})
          .status,
      0);
  EXPECT_FALSE(json_of(d, "none/run.json")["processing"].contains("baseline"));
}

TEST(RunBaseline, CountsAreRefused) {
  RunDir d;
  // A record in counts has no displacement to fit.
  std::string counts = drifting_record();
  counts.replace(counts.find("sec gal gal gal"), 15, "sec counts counts counts");
  d.write("counts.csv", counts);
  const RunResult c = run_cli(d, {"counts.csv", "--baseline", "poly6", "-o", "c"});
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("--baseline poly6 needs a physical unit"), std::string::npos) << c.err;
  EXPECT_FALSE(d.exists("c/run.json"));
}

}  // namespace
}  // namespace smfreq::testing
