// The zero-phase Butterworth filter: its gain against the squared modulus of the analog
// transfer functions built from their poles, and a run through smfreq-run's own steps whose
// output must be the input's sines scaled by that gain with no shift in time.
#include "processing/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/record_run.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

constexpr double pi = 3.141592653589793;

// |H(i w)|^2 of the analog Butterworth low-pass of `order` with corner 1, from its poles
// exp(i pi (2k + n - 1) / (2n)), k = 1..n, on the left half of the unit circle. The high-pass
// of corner fc at f is the low-pass at fc / f.
double lowpass_from_poles(double w, int order) {
  std::complex<double> h = 1.0;
  for (int k = 1; k <= order; ++k) {
    const std::complex<double> pole = std::polar(1.0, pi * (2.0 * k + order - 1.0) / (2.0 * order));
    h /= std::complex<double>(0.0, w) - pole;
  }
  return std::norm(h);
}

TEST(Butterworth, GainEqualsPoleProduct) {
  const struct Case {
    int order;
    double hp, lp;  // Hz, 0: none
  } cases[] = {{1, 0.1, 25.0}, {2, 0.05, 0.0}, {4, 0.1, 20.0}, {4, 0.0, 10.0},
               {5, 1.0, 2.0},  {8, 0.2, 30.0}, {12, 0.5, 40.0}};
  for (const Case& c : cases) {
    for (double f : {0.0, 1e-3, 0.05, 0.1, 0.2, 0.5, 1.0, 1.5, 2.0, 5.0, 10.0, 20.0, 25.0, 49.9}) {
      double want = 1.0;
      if (c.hp > 0.0) want = f > 0.0 ? lowpass_from_poles(c.hp / f, c.order) : 0.0;
      if (c.lp > 0.0) want *= lowpass_from_poles(f / c.lp, c.order);
      const double got = processing::butterworth_gain(f, c.hp, c.lp, c.order);
      EXPECT_NEAR(got, want, 1e-13 + 1e-12 * want)
          << "order " << c.order << ", corners " << c.hp << "/" << c.lp << " Hz, f " << f;
    }
    // Half of each pass's power at its own corner (the other side far away).
    if (c.hp > 0.0 && c.lp == 0.0) {
      EXPECT_DOUBLE_EQ(processing::butterworth_gain(c.hp, c.hp, 0.0, c.order), 0.5);
    }
  }
  // Far beyond the low-pass the power overflows: nothing passes, and nothing is NaN.
  EXPECT_EQ(processing::butterworth_gain(1e300, 0.0, 1e-10, 12), 0.0);
  EXPECT_EQ(processing::butterworth_gain(1e-300, 1e10, 0.0, 12), 0.0);
}

TEST(Butterworth, PadIsOneAndAHalfOrdersOverTheCorner) {
  EXPECT_DOUBLE_EQ(processing::butterworth_pad_seconds(0.1, 4), 60.0);
  EXPECT_DOUBLE_EQ(processing::butterworth_pad_seconds(0.5, 2), 6.0);
}

class Quiet final : public cli::Reporter {
 public:
  void warning(const std::string& line) override { ADD_FAILURE() << line; }
};

// Three sines on bins of a 2048-point transform (below, inside and above the pass band) in
// comp1: smfreq-run's output is each scaled by the gain at its bin, in phase.
TEST(Butterworth, RunScalesSinesInPhase) {
  RunDir d;
  const int n = 2048;
  const double dt = 0.01, df = 1.0 / (n * dt);
  const int bins[3] = {10, 45, 200};
  const double amp[3] = {100.0, 80.0, 60.0};
  auto value = [&](int i) {
    double v = 0.0;
    for (int k = 0; k < 3; ++k) v += amp[k] * std::sin(2.0 * pi * bins[k] * df * i * dt + k);
    return v;
  };
  d.write("rec.csv", make_record(n, dt, ",",
                                 [&](int i, int k) -> double { return k == 13 ? value(i) : 0.0; }));
  for (const std::string order : {"2", "4", "6"}) {
    const std::string rec = d.file("rec.csv");
    const std::string filter = "butterworth:" + order;
    const char* argv[] = {"smfreq-run", rec.c_str(), "--bandpass",
                          "0,1,5,7",    "--filter",  filter.c_str()};
    std::string error;
    const auto o = cli::parse_options(6, argv, &error);
    ASSERT_TRUE(o) << error;
    Quiet quiet;
    cli::RecordRun run(*o, quiet);
    cli::MemorySink sink(false);
    run.run(sink);
    ASSERT_EQ(run.info().nf, n);
    ASSERT_EQ(sink.out.size(), 3u * n);
    const int ord = std::stoi(order);
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
      double want = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double g = processing::butterworth_gain(bins[k] * df, 1.0, 5.0, ord);
        want += g * amp[k] * std::sin(2.0 * pi * bins[k] * df * i * dt + k);
      }
      worst = std::fmax(worst, std::fabs(sink.out[static_cast<std::size_t>(i)] - want));
    }
    // The record holds six significant digits of its sines.
    EXPECT_LT(worst, 2e-3) << "order " << order;
  }
}

}  // namespace
}  // namespace smfreq::testing
