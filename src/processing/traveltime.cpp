#include "processing/traveltime.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace smfreq::processing {
namespace {

// iasp91 (Kennett and Engdahl, 1991) to 210 km: the two crustal layers as the model gives them,
// and the mantle between its tabulated depths (35, 77.5, 120, 165, 210 km) at the mean of the
// velocities at each interval's ends; below 210 km, the model's velocities at 210 km.
constexpr std::array<Layer, 7> layers{{
    {0.0, 5.80, 3.36},
    {20.0, 6.50, 3.75},
    {35.0, 8.0425, 4.4775},
    {77.5, 8.0475, 4.4925},
    {120.0, 8.1125, 4.5045},
    {165.0, 8.2375, 4.5135},
    {210.0, 8.30, 4.518},
}};

double speed(const Layer& l, Phase phase) {
  return phase == Phase::p ? l.vp_km_s : l.vs_km_s;
}

double bottom(std::size_t i) {
  return i + 1 < layers.size() ? layers[i + 1].top_km : std::numeric_limits<double>::infinity();
}

// The vertical thickness the wave refracted along the top of layer `below` crosses in each layer
// above it: the part above the source (`depth`) once, on the way up to the station; the part
// below the source twice, down to the refractor and up again.
std::array<double, layers.size()> legs(double depth, std::size_t below) {
  std::array<double, layers.size()> h{};
  for (std::size_t i = 0; i < below; ++i) {
    const double top = layers[i].top_km, bot = bottom(i);
    const double above = std::fmax(0.0, std::fmin(bot, depth) - top);
    const double under = std::fmax(0.0, bot - std::fmax(top, depth));
    h[i] = above + 2.0 * under;
  }
  return h;
}

// The direct wave from a source in layer `src` (depth `depth`) to the surface at distance x:
// its ray parameter found by bisection on the horizontal distance it covers.
double direct_time(double x, double depth, std::size_t src, Phase phase) {
  std::array<double, layers.size()> h{};
  double vmax = 0.0;
  for (std::size_t i = 0; i <= src; ++i) {
    h[i] = std::fmin(bottom(i), depth) - layers[i].top_km;
    vmax = std::fmax(vmax, speed(layers[i], phase));
  }
  if (depth <= 0.0) return x / speed(layers[0], phase);
  auto reach = [&](double p, double* time) {
    double dx = 0.0, t = 0.0;
    for (std::size_t i = 0; i <= src; ++i) {
      const double v = speed(layers[i], phase);
      const double c = std::sqrt(1.0 - p * p * v * v);
      dx += h[i] * p * v / c;
      t += h[i] / (v * c);
    }
    if (time != nullptr) *time = t;
    return dx;
  };
  double lo = 0.0, hi = 1.0 / vmax;
  for (int k = 0; k < 200 && lo < hi; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    (reach(mid, nullptr) < x ? lo : hi) = mid;
  }
  double t = 0.0;
  reach(lo, &t);
  return t;
}

}  // namespace

std::span<const Layer> earth_layers() {
  return layers;
}

double first_arrival_s(double epicentral_km, double depth_km, Phase phase) {
  if (!std::isfinite(epicentral_km) || !std::isfinite(depth_km) || epicentral_km < 0.0)
    return std::nan("");
  const double x = epicentral_km, depth = std::fmax(0.0, depth_km);
  std::size_t src = 0;
  while (src + 1 < layers.size() && layers[src + 1].top_km <= depth) ++src;
  double best = direct_time(x, depth, src, phase);
  // Head waves along the top of each deeper layer faster than every layer above it.
  double vabove = 0.0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const double v = speed(layers[i], phase);
    if (i > src && v > vabove) {
      const double p = 1.0 / v;
      const std::array<double, layers.size()> h = legs(depth, i);
      double t = x * p, reach = 0.0;
      for (std::size_t j = 0; j < i; ++j) {
        const double vj = speed(layers[j], phase);
        const double c = std::sqrt(1.0 - p * p * vj * vj);
        t += h[j] * c / vj;
        reach += h[j] * p * vj / c;
      }
      if (x >= reach) best = std::fmin(best, t);
    }
    vabove = std::fmax(vabove, v);
  }
  return best;
}

}  // namespace smfreq::processing
