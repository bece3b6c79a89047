#include "quality/quality.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace smfreq::quality {

EdgeLevels edge_levels(std::span<const double> a, double dt) {
  EdgeLevels e;
  const std::size_t n = a.size();
  if (n < min_samples || !(dt > 0.0)) return e;
  // The mean is taken off first: an offset left in the record is no shaking.
  double sum = 0.0;
  for (const double v : a) sum += v;
  const double mean = sum / static_cast<double>(n);
  const double by_time = std::round(edge_seconds / dt);
  const double by_share = std::floor(edge_share * static_cast<double>(n));
  double w = std::min(by_time, by_share);
  if (!(w >= 1.0)) w = 1.0;
  e.window = static_cast<std::size_t>(w);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = std::fabs(a[i] - mean);
    e.peak = std::max(e.peak, m);
    if (i < e.window) e.start = std::max(e.start, m);
    if (i >= n - e.window) e.end = std::max(e.end, m);
  }
  return e;
}

Activity activity(std::span<const double> a) {
  Activity out;
  if (a.empty()) return out;
  double sum = 0.0;
  for (const double v : a) sum += v;
  const double mean = sum / static_cast<double>(a.size());
  double squares = 0.0;
  int last = 0;  // the sign of the last nonzero deviation
  for (const double v : a) {
    const double d = v - mean;
    squares += d * d;
    const int sign = d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
    if (sign != 0 && last != 0 && sign != last) ++out.crossings;
    if (sign != 0) last = sign;
  }
  out.rms = std::sqrt(squares / static_cast<double>(a.size()));
  return out;
}

std::optional<Clip> clipping(std::span<const double> a) {
  double peak = 0.0;
  for (const double v : a) peak = std::max(peak, std::fabs(v));
  if (!(peak > 0.0)) return std::nullopt;
  const double level = clip_level * peak;
  std::optional<Clip> best;
  std::size_t runs = 0;
  std::size_t i = 0;
  while (i < a.size()) {
    std::size_t j = i + 1;
    while (j < a.size() && a[j] == a[i]) ++j;
    const std::size_t len = j - i;
    if (len >= clip_min_run && std::fabs(a[i]) >= level) {
      ++runs;
      if (!best || len > best->length) best = Clip{i, len, a[i], 0};
    }
    i = j;
  }
  if (best) best->runs = runs;
  return best;
}

namespace {

LimitHits side_hits(std::span<const double> a, double extreme, double tolerance) {
  LimitHits h;
  h.limit = extreme;
  std::size_t equal = 0;
  bool inside = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - extreme) <= tolerance)) {
      inside = false;
      continue;
    }
    if (h.hits == 0) h.first = i;
    ++h.hits;
    if (!inside) ++h.places;
    equal = inside && a[i] == a[i - 1] ? equal + 1 : 1;
    h.longest_equal = std::max(h.longest_equal, equal);
    inside = true;
  }
  return h;
}

}  // namespace

std::optional<LimitHits> limit_hits(std::span<const double> a) {
  if (a.size() < 2) return std::nullopt;
  double lo = a[0], hi = a[0], step = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    lo = std::min(lo, a[i]);
    hi = std::max(hi, a[i]);
    if (i > 0) {
      const double d = std::fabs(a[i] - a[i - 1]);
      if (d > 0.0 && (step == 0.0 || d < step)) step = d;
    }
  }
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range) || range < clip_min_levels * step)
    return std::nullopt;
  const double tolerance = clip_tolerance * range;
  const LimitHits top = side_hits(a, hi, tolerance), bottom = side_hits(a, lo, tolerance);
  const LimitHits& h = bottom.hits > top.hits ? bottom : top;
  if (h.hits < clip_min_hits || h.places < clip_min_places) return std::nullopt;
  return h;
}

namespace {

// The median of |a[j+1] - a[j]| over the steps j of block b (spike_block steps from
// b * spike_block on), found with `buf` as room.
double block_median(std::span<const double> a, std::size_t b, std::vector<double>& buf) {
  const std::size_t lo = b * spike_block;
  const std::size_t hi = std::min(a.size() - 1, lo + spike_block);
  buf.clear();
  for (std::size_t j = lo; j < hi; ++j) buf.push_back(std::fabs(a[j + 1] - a[j]));
  if (buf.empty()) return 0.0;
  auto mid = buf.begin() + static_cast<std::ptrdiff_t>(buf.size() / 2);
  std::nth_element(buf.begin(), mid, buf.end());
  return *mid;
}

}  // namespace

std::optional<Spike> spikes(std::span<const double> a) {
  const std::size_t n = a.size();
  if (n < min_samples) return std::nullopt;
  double peak = 0.0;
  for (const double v : a) peak = std::max(peak, std::fabs(v));
  if (!(peak > 0.0)) return std::nullopt;
  const double least = spike_share * peak;
  // The blocks' medians, found when a candidate first needs them (NaN: not yet).
  const std::size_t blocks = (n - 2) / spike_block + 1;
  std::vector<double> median(blocks, std::nan(""));
  std::vector<double> buf;
  buf.reserve(spike_block);
  auto level = [&](std::size_t b) {
    if (std::isnan(median[b])) median[b] = block_median(a, b, buf);
    return median[b];
  };
  std::optional<Spike> best;
  std::size_t count = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double d1 = a[i] - a[i - 1], d2 = a[i] - a[i + 1];
    // Both neighbours on the same side, far enough for the peak to care (cheap tests first).
    if (!((d1 > 0.0 && d2 > 0.0) || (d1 < 0.0 && d2 < 0.0))) continue;
    const double h = std::min(std::fabs(d1), std::fabs(d2));
    if (h < least) continue;
    const std::size_t b = i / spike_block;
    double local = level(b);
    if (b > 0) local = std::max(local, level(b - 1));
    if (b + 1 < blocks) local = std::max(local, level(b + 1));
    if (h < spike_factor * local) continue;
    ++count;
    if (!best || h > best->height) best = Spike{i, a[i], h, local, 0};
  }
  if (best) best->count = count;
  return best;
}

BandExcess band_excess(const AgencyBand& agency, double fl2, double fh1) {
  BandExcess b;
  if (agency.low && *agency.low > 0.0) b.below = fl2 < *agency.low * (1.0 - band_tolerance);
  if (agency.high && *agency.high > 0.0) b.above = fh1 > *agency.high * (1.0 + band_tolerance);
  return b;
}

}  // namespace smfreq::quality
