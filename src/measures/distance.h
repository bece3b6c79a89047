// Distances from an earthquake to a station on the WGS84 ellipsoid (geodesics after Karney, as
// GeographicLib computes them).
#pragma once

#include <optional>

namespace smfreq::measures {

struct Distances {
  double epicentral_km = 0;              // along the ellipsoid, epicentre to station
  std::optional<double> hypocentral_km;  // straight line to the hypocentre: needs the depth
  double back_azimuth_deg = 0;           // at the station, towards the epicentre, from north
  double azimuth_deg = 0;                // at the epicentre, towards the station, from north
};

// No value when a latitude lies outside -90..90, a longitude outside -540..540 or a value is not
// finite. The hypocentral distance is sqrt(epicentral^2 + depth^2).
std::optional<Distances> distances(double event_lat, double event_lon,
                                   std::optional<double> depth_km, double station_lat,
                                   double station_lon);

}  // namespace smfreq::measures
