#include "measures/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/index.h"

using smfreq::testing::ix;

namespace smfreq::measures {
namespace {

TEST(Peak, SignedFirstLargest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> x;
    double value;
    std::int32_t index;
  };
  const Case cases[] = {
      {{1.0, -5.0, 3.0}, -5.0, 1},
      {{2.0, -3.0, 3.0, -1.0}, -3.0, 1},  // equal magnitudes: the first
      {{0.0, 0.0}, 0.0, 0},
      {{nan, 2.0, nan, -1.0}, 2.0, 1},
      {{nan}, 0.0, -1},
      {{}, 0.0, -1},
  };
  for (const Case& c : cases) {
    const Peak p = find_peak(c.x.data(), static_cast<std::int32_t>(c.x.size()));
    EXPECT_EQ(p.value, c.value);
    EXPECT_EQ(p.index, c.index);
  }
}

// The velocity of a = A sin(W t) from rest is (A / W)(1 - cos W t): its peak 2 A / W comes at
// t = pi / W, a sample here. The integration is the trapezoidal rule on the samples, which
// gives exactly A (dt / 2) cot(W dt / 2) (1 - cos W t), (W dt)^2 / 12 = 1.3e-5 below the
// analytic value.
TEST(Peak, VelocityOfIntegratedSine) {
  const double amp = 120.0, w = 2.0 * std::numbers::pi * 0.8, dt = 0.0025;
  const int n = 400;  // one cycle: the later peaks are equal but for rounding
  std::vector<double> v(n, 0.0);
  for (int i = 1; i < n; ++i)
    v[ix(i)] = v[ix(i - 1)] + 0.5 * dt * amp * (std::sin(w * (i - 1) * dt) + std::sin(w * i * dt));
  const Peak p = find_peak(v.data(), n);
  EXPECT_NEAR(p.value, 2.0 * amp / w, 2e-5 * (2.0 * amp / w));
  const double discrete = 2.0 * amp * (dt / 2.0) / std::tan(w * dt / 2.0);
  EXPECT_NEAR(p.value, discrete, 1e-12 * discrete);
  EXPECT_EQ(p.index, 250);  // t = pi / W = 0.625 s
}

}  // namespace
}  // namespace smfreq::measures
