#include "measures/distance.h"

#include <GeographicLib/Geodesic.hpp>
#include <cmath>

namespace smfreq::measures {
namespace {

bool place(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 540;
}

// Degrees from north in [0, 360).
double bearing(double deg) {
  const double b = std::fmod(deg + 360.0, 360.0);
  return b >= 360.0 ? 0.0 : b;
}

}  // namespace

std::optional<Distances> distances(double event_lat, double event_lon,
                                   std::optional<double> depth_km, double station_lat,
                                   double station_lon) {
  if (!place(event_lat, event_lon) || !place(station_lat, station_lon)) return std::nullopt;
  if (depth_km && !std::isfinite(*depth_km)) depth_km.reset();
  double s12 = 0, azi_event = 0, azi_station = 0;
  GeographicLib::Geodesic::WGS84().Inverse(event_lat, event_lon, station_lat, station_lon, s12,
                                           azi_event, azi_station);
  Distances d;
  d.epicentral_km = s12 / 1000.0;
  if (depth_km) d.hypocentral_km = std::hypot(d.epicentral_km, *depth_km);
  d.azimuth_deg = bearing(azi_event);
  // azi_station is the forward azimuth at the station (away from the event): turn it round.
  d.back_azimuth_deg = bearing(azi_station + 180.0);
  return d;
}

}  // namespace smfreq::measures
