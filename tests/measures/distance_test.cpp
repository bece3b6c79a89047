// Distances between an earthquake and a station on the WGS84 ellipsoid.
#include "measures/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace smfreq::measures {
namespace {

constexpr double a = 6378137.0;          // WGS84 semi-major axis (m)
constexpr double f = 1 / 298.257223563;  // flattening
constexpr double deg = std::numbers::pi / 180;

// Along a parallel over a tiny step the geodesic is the parallel's arc, N(phi) cos(phi) dlon,
// with N the prime vertical radius: an independent check of the ellipsoid's use.
TEST(Distance, AgainstTheEllipsoidsRadii) {
  const double e2 = f * (2 - f);
  for (const double lat : {0.0, 35.5, -62.0}) {
    const double dlon = 1e-4;
    const double n = a / std::sqrt(1 - e2 * std::sin(lat * deg) * std::sin(lat * deg));
    const auto d = distances(lat, 10.0, std::nullopt, lat, 10.0 + dlon);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->epicentral_km * 1000, n * std::cos(lat * deg) * dlon * deg, 1e-6) << lat;
    EXPECT_NEAR(d->azimuth_deg, 90, 1e-3);
    EXPECT_NEAR(d->back_azimuth_deg, 270, 1e-3);
  }
  // One degree of the equator is a * pi / 180.
  const auto eq = distances(0, 0, 10.0, 0, 1);
  ASSERT_TRUE(eq);
  EXPECT_NEAR(eq->epicentral_km, a * deg / 1000, 1e-9);
  EXPECT_EQ(eq->hypocentral_km, std::hypot(eq->epicentral_km, 10.0));
}

TEST(Distance, AzimuthsBothWaysAndUnknownPlaces) {
  // A station due north of the event: the event lies to its south.
  const auto north = distances(35, 140, 20.0, 36, 140);
  ASSERT_TRUE(north);
  EXPECT_NEAR(north->azimuth_deg, 0, 1e-9);
  EXPECT_NEAR(north->back_azimuth_deg, 180, 1e-9);
  // The same place: no distance, azimuths still inside [0, 360).
  const auto same = distances(35, 140, std::nullopt, 35, 140);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->epicentral_km, 0);
  EXPECT_FALSE(same->hypocentral_km);
  EXPECT_GE(same->back_azimuth_deg, 0);
  EXPECT_LT(same->back_azimuth_deg, 360);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(distances(91, 0, std::nullopt, 0, 0));
  EXPECT_FALSE(distances(0, 0, std::nullopt, nan, 0));
  EXPECT_FALSE(distances(0, 600, std::nullopt, 0, 0));
  // A depth that is no number gives no hypocentral distance, the rest stays.
  const auto no_depth = distances(0, 0, nan, 0, 1);
  ASSERT_TRUE(no_depth);
  EXPECT_FALSE(no_depth->hypocentral_km);
}

}  // namespace
}  // namespace smfreq::measures
