// The preparation steps as a user asks for them: mean, trend, taper, padding and units.
#include "import/prepare.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "import/error.h"
#include "import/importer.h"

namespace smfreq::import {
namespace {

// 40 rows at 0.01 s: comp1 a ramp 3 + 0.5 i, comp2 the constant 7, comp3 alternating +-2.
std::string ramp_text() {
  std::string s;
  for (int i = 0; i < 40; ++i)
    s += std::to_string(3 + 0.5 * i) + " 7 " + (i % 2 ? "-2" : "2") + "\n";
  return s;
}

ImportResult run(ImportOptions opt) {
  opt.inputs = {"ramp.txt"};
  opt.parse.dt = 0.01;
  opt.parse.input_unit_given = true;
  return import_texts(opt, {ramp_text()});
}

TEST(Prepare, CorrectedDataKeepTheirMeanUnlessAsked) {
  const auto plain = run({});
  EXPECT_EQ(plain.comps[1].samples, std::vector<double>(40, 7.0));
  EXPECT_TRUE(plain.preparation.empty());
  ImportOptions opt;
  opt.demean = true;
  const auto d = run(opt);
  EXPECT_EQ(d.comps[1].samples, std::vector<double>(40, 0.0));
  EXPECT_EQ(d.comps[0].samples[0], 3 - (3 + 0.5 * 19.5));
  EXPECT_EQ(d.preparation, std::vector<std::string>{"demean"});
}

// Long records prepare their components side by side: results and failures are those of one
// component after the other (the first component that fails is the one named).
TEST(Prepare, LongRecordsPrepareEachComponentAsAShortOne) {
  const std::size_t rows = 40000;
  auto text = [&](bool overflow_first, bool overflow_last) {
    std::string s;
    for (std::size_t i = 0; i < rows; ++i) {
      const bool big = i >= 10 && i < 12;  // two values whose sum overflows
      s += (big && overflow_first ? "1.7e308" : std::to_string(1 + static_cast<int>(i % 7))) + " " +
           std::to_string(static_cast<int>(i % 5) - 2) + " " +
           (big && overflow_last ? "1.7e308" : std::to_string(3 + static_cast<int>(i % 3))) + "\n";
    }
    return s;
  };
  ImportOptions opt;
  opt.inputs = {"long.txt"};
  opt.parse.dt = 0.01;
  opt.parse.input_unit_given = true;
  opt.demean = true;
  opt.detrend = true;
  const auto r = import_texts(opt, {text(false, false)});
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> want(rows);
    for (std::size_t i = 0; i < rows; ++i)
      want[i] = k == 0   ? 1.0 + static_cast<double>(i % 7)
                : k == 1 ? static_cast<double>(i % 5) - 2.0
                         : 3.0 + static_cast<double>(i % 3);
    remove_mean(want);
    remove_trend(want);
    EXPECT_EQ(r.comps[k].samples, want) << k;
    EXPECT_EQ(r.comps[k].peak, want[peak_index(want)]) << k;
  }
  for (const bool first : {true, false}) {
    try {
      import_texts(opt, {text(first, true)});
      ADD_FAILURE() << "accepted";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(first ? "value 1 (1, " : "value 1 (3, "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(Prepare, DetrendRemovesAStraightLine) {
  ImportOptions opt;
  opt.detrend = true;
  const auto r = run(opt);
  for (const double v : r.comps[0].samples) EXPECT_NEAR(v, 0, 1e-12);
  for (const double v : r.comps[1].samples) EXPECT_NEAR(v, 0, 1e-12);
  // An alternating signal has a small trend of its own; what remains alternates about it.
  EXPECT_NEAR(r.comps[2].samples[0] - r.comps[2].samples[1], 4, 0.1);
  EXPECT_EQ(r.preparation, std::vector<std::string>{"detrend linear"});
}

TEST(Prepare, TaperBothEndsAndPadAfterTheEnd) {
  ImportOptions opt;
  opt.taper_s = 0.04;  // 4 samples
  opt.pad_s = 0.1;     // 10 zeros
  const auto r = run(opt);
  ASSERT_EQ(r.npts, 50u);
  const auto& x = r.comps[1].samples;
  const double w[4] = {0, 0.5 * (1 - std::cos(std::numbers::pi / 4)), 0.5,
                       0.5 * (1 - std::cos(3 * std::numbers::pi / 4))};
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(x[static_cast<std::size_t>(k)], 7 * w[k]) << k;
    EXPECT_DOUBLE_EQ(x[static_cast<std::size_t>(39 - k)], 7 * w[k]) << k;
  }
  for (std::size_t k = 4; k < 36; ++k) EXPECT_EQ(x[k], 7.0) << k;
  for (std::size_t k = 40; k < 50; ++k) EXPECT_EQ(x[k], 0.0) << k;
  EXPECT_EQ(r.preparation, (std::vector<std::string>{"taper 0.04 s", "pad 0.1 s"}));
}

TEST(Prepare, UnitsOfTheRecord) {
  const struct {
    const char* units;
    double divisor;
  } cases[] = {{"gal", 1}, {"m/s2", 100}, {"g", 980.665}};
  for (const auto& c : cases) {
    ImportOptions opt;
    opt.units = c.units;
    const auto r = run(opt);
    EXPECT_EQ(r.units, c.units);
    EXPECT_EQ(r.comps[1].samples[0], 7 / c.divisor) << c.units;
    EXPECT_EQ(r.comps[1].peak, 7 / c.divisor) << c.units;
  }
  ImportOptions bad;
  bad.units = "ft/s2";
  EXPECT_THROW(run(bad), ImportError);
}

TEST(Prepare, PeakIsTheSignedLargestMagnitudeAndItsTime) {
  std::vector<double> x = {1, -3, 3, 2};
  EXPECT_EQ(peak_index(x), 1u);  // the first of equal magnitudes
  // The first of the largest magnitude wherever it lies among blocks of four and the rest.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> x;
    std::size_t want;
  } cases[] = {
      {{}, 0},
      {{-0.0}, 0},
      {{0.0, -0.0, 0.0}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, -9}, 8},  // in the rest after two blocks
      {{1, 2, 3, -9, 5, 6, 7, 9, 9}, 3},  // in another lane than its equals
      {{1, 2, 3, 4, 5, 6, 9, 8, -9, 9}, 6},
      {{9, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {{1, nan, 3, 2, nan}, 2},        // a NaN is never the peak
      {{nan, 1, 5, 2}, 0},             // ... unless it comes first
      {{1e-320, -2e-320, 1e-321}, 1},  // subnormals
      {{-1.7976931348623157e308, 1.7976931348623157e308}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(peak_index(c.x), c.want) << c.x.size();
  ImportOptions opt;
  const auto r = run(opt);
  EXPECT_EQ(r.comps[0].peak, 3 + 0.5 * 39);
  EXPECT_EQ(r.comps[0].peak_time, 39 * 0.01);
}

// The mean and the scale in one pass give every sample as the steps one after the other do, bit
// for bit, counts of a recorder or values near the largest double alike, and say when one is not
// finite.
TEST(Prepare, MeanAndScaleInOnePassAsStepByStep) {
  std::mt19937_64 gen(3);
  std::uniform_int_distribution<int> counts(-8388608, 8388607);
  std::vector<double> v(1000);
  for (auto& x : v) x = counts(gen);
  const double huge = std::numeric_limits<double>::max();
  const struct {
    std::size_t n;
    double a, b;
    bool finite;
  } cases[] = {{1000, 3920, 6182761, true},
               {999, 1, 1, true},
               {1, 2000, 8388608, true},
               {1000, 1, 100, true},
               {1000, huge, 1e-300, false}};
  for (const auto& c : cases) {
    std::vector<double> want(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(c.n));
    remove_mean(want);
    for (double& x : want) x = x * c.a / c.b;
    std::vector<double> got;
    EXPECT_EQ(demean_and_scale(v, c.n, c.a, c.b, got), c.finite) << c.a;
    ASSERT_EQ(got.size(), c.n);
    for (std::size_t k = 0; k < c.n; ++k)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
          << c.a << " " << k;
  }
}

}  // namespace
}  // namespace smfreq::import
