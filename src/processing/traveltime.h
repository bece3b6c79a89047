// First-arrival travel times through a flat, layered Earth: the crust and upper mantle of the
// iasp91 model (docs/methods.md), layers of constant velocity, the station at the surface.
#pragma once

#include <span>

namespace smfreq::processing {

struct Layer {
  double top_km;  // depth of the layer's top; the last layer reaches down without end
  double vp_km_s;
  double vs_km_s;
};

// The layers, from the surface down.
std::span<const Layer> earth_layers();

enum class Phase { p, s };

// The time (s) of the first arrival of `phase` at a station on the surface `epicentral_km` from
// the epicentre of a source `depth_km` deep (a negative depth is taken as 0): the fastest of the
// direct wave and the waves refracted along the top of each layer below the source, each where
// it exists. NaN for a distance or depth that is negative (distance) or not finite.
double first_arrival_s(double epicentral_km, double depth_km, Phase phase = Phase::p);

}  // namespace smfreq::processing
