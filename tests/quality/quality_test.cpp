// The numeric tests of doubtful records: each rule on a small series that trips it and on one
// just on the safe side of its threshold.
#include "quality/quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace smfreq::quality {
namespace {

// A decaying 3 Hz motion at 100 samples/s: quiet before `onset` s, then a wave train whose
// envelope falls by e every `decay` s; `length` s in all.
std::vector<double> quake(double length, double onset, double decay, double amp = 100.0) {
  const double dt = 0.01;
  std::vector<double> a(static_cast<std::size_t>(std::lround(length / dt)));
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double t = static_cast<double>(i) * dt;
    a[i] = t < onset ? 0.0 : amp * std::exp(-(t - onset) / decay) * std::sin(6.0 * M_PI * t);
  }
  return a;
}

TEST(Quality, EdgesOfARecord) {
  // Quiet at both ends: neither flag.
  const auto calm = quake(40.0, 5.0, 3.0);
  const EdgeLevels c = edge_levels(calm, 0.01);
  EXPECT_EQ(c.window, 100u);  // 1 s; 5 % of 40 s would be 2 s
  EXPECT_FALSE(c.starts_shaking());
  EXPECT_FALSE(c.ends_shaking());
  // Cut 6 s after the onset: the last second still holds about e^-1.7 = 18 % of the peak.
  const auto cut = quake(11.0, 5.0, 3.0);
  const EdgeLevels e = edge_levels(cut, 0.01);
  EXPECT_EQ(e.window, 55u);  // 5 % of 11 s
  EXPECT_FALSE(e.starts_shaking());
  EXPECT_TRUE(e.ends_shaking());
  EXPECT_GT(e.end / e.peak, 0.1);
  // Triggered late: the first second holds the strongest motion.
  const auto late = quake(40.0, 0.0, 3.0);
  EXPECT_TRUE(edge_levels(late, 0.01).starts_shaking());
  // Just under the threshold at the end (4 % of the peak), and a constant offset is no shaking.
  std::vector<double> under(4000, 7.0);
  under[2000] = 107.0;
  under[3990] = 11.0;
  const EdgeLevels u = edge_levels(under, 0.01);
  EXPECT_FALSE(u.ends_shaking()) << u.end / u.peak;
  under[3990] = 13.0;  // 6 %
  EXPECT_TRUE(edge_levels(under, 0.01).ends_shaking());
  // Nothing to judge: zeros, and an empty series.
  EXPECT_FALSE(edge_levels(std::vector<double>(100, 0.0), 0.01).ends_shaking());
  EXPECT_EQ(edge_levels({}, 0.01).window, 0u);
  // Too short to tell: a record of 199 samples that is all shaking.
  const auto strong = quake(40.0, 0.0, 3.0);
  EXPECT_FALSE(edge_levels(std::span<const double>(strong.data(), 199), 0.01).starts_shaking());
  EXPECT_TRUE(edge_levels(std::span<const double>(strong.data(), 200), 0.01).starts_shaking());
}

TEST(Quality, Clipping) {
  auto a = quake(20.0, 2.0, 3.0);
  EXPECT_FALSE(clipping(a).has_value());
  // Held at +/-60 for every sample beyond: runs at both rails.
  auto held = a;
  for (double& v : held) v = std::fmax(-60.0, std::fmin(60.0, v));
  const auto k = clipping(held);
  ASSERT_TRUE(k.has_value());
  EXPECT_GE(k->length, clip_min_run);
  EXPECT_EQ(std::fabs(k->value), 60.0);
  EXPECT_GT(k->runs, 2u);
  // Four equal samples at the peak are a flat top of the motion, not yet a limit.
  std::vector<double> four(200, 0.0);
  for (std::size_t i = 0; i < four.size(); ++i) four[i] = std::sin(0.1 * static_cast<double>(i));
  for (std::size_t i = 100; i < 104; ++i) four[i] = 1.5;
  EXPECT_FALSE(clipping(four).has_value());
  four[104] = 1.5;
  EXPECT_TRUE(clipping(four).has_value());
  // Equal samples well below the peak (a quiet stretch of zeros) are no clipping.
  EXPECT_FALSE(clipping(quake(20.0, 5.0, 3.0)).has_value());
}

// A recorder at its limit whose samples wander by a count or two there (runs of at most four
// equal samples): the limit is found by how often the motion returns to it, on either side.
TEST(Quality, SamplesAtTheLimit) {
  const double count = 0.01;  // one count, in gal
  auto counts = [&](std::vector<double> a) {
    for (double& v : a) v = std::round(v / count) * count;
    return a;
  };
  // Clipped at 70 % of the motion's peak on one side only (an offset puts the other rail out
  // of reach); the held samples step down a count every fourth sample.
  auto held = [&](double rail) {
    auto a = counts(quake(30.0, 2.0, 4.0));
    std::size_t k = 0;
    for (double& v : a)
      if (v > rail) v = rail - count * static_cast<double>((k++ / 4) % 2);
    return a;
  };
  // One broad peak: a slow pulse whose top holds many samples near the largest, in one place.
  auto broad = counts(quake(30.0, 2.0, 4.0, 20.0));
  for (std::size_t i = 0; i < broad.size(); ++i)
    broad[i] += 100.0 * std::exp(-std::pow((static_cast<double>(i) - 1500.0) / 60.0, 2.0));
  // Few levels: a weak record of a couple of counts either way.
  std::vector<double> coarse(3000);
  for (std::size_t i = 0; i < coarse.size(); ++i)
    coarse[i] = count * std::round(2.0 * std::sin(0.7 * static_cast<double>(i)));
  const struct {
    const char* what;
    std::vector<double> a;
    bool at_limit;
    double limit;
  } cases[] = {
      {"clipped at 70 % of the motion's peak", held(70.0), true, 70.0},
      {"the same held at the negative rail",
       [&] {
         auto a = held(70.0);
         for (double& v : a) v = -v;
         return a;
       }(),
       true, -70.0},
      {"a decaying motion", counts(quake(30.0, 2.0, 4.0)), false, 0.0},
      {"one broad peak", broad, false, 0.0},
      {"too few levels to tell", coarse, false, 0.0},
  };
  for (const auto& c : cases) {
    const auto h = limit_hits(c.a);
    ASSERT_EQ(h.has_value(), c.at_limit) << c.what;
    if (!h) continue;
    EXPECT_NEAR(h->limit, c.limit, 1e-9) << c.what;
    EXPECT_GE(h->hits, clip_min_hits) << c.what;
    EXPECT_GE(h->places, clip_min_places) << c.what;
    EXPECT_LE(h->longest_equal, 4u) << c.what;
    // Runs this short are no flat top: the rule of equal samples alone misses them.
    EXPECT_FALSE(clipping(c.a).has_value()) << c.what;
  }
}

TEST(Quality, ActivityOfAComponent) {
  // A 3 Hz sine over 10 s crosses its mean 60 times (59 between the first and last sample).
  std::vector<double> sine(1000);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = 5.0 + 2.0 * std::sin(6.0 * M_PI * (static_cast<double>(i) + 0.5) * 0.01);
  const Activity a = activity(sine);
  EXPECT_EQ(a.crossings, 59u);
  EXPECT_NEAR(a.rms, 2.0 / std::sqrt(2.0), 1e-9);
  // A constant has no activity, and samples at the mean do not count as crossings.
  const Activity flat = activity(std::vector<double>(500, 3.0));
  EXPECT_EQ(flat.rms, 0.0);
  EXPECT_EQ(flat.crossings, 0u);
  EXPECT_EQ(activity(std::vector<double>{-1.0, 0.0, 0.0, 1.0, 0.0, -1.0}).crossings, 2u);
  EXPECT_EQ(activity({}).crossings, 0u);
}

TEST(Quality, Spikes) {
  const auto a = quake(20.0, 2.0, 3.0);
  EXPECT_FALSE(spikes(a).has_value());
  // One sample far above both neighbours, in the quiet part and amid the shaking.
  auto one = a;
  one[1000] += 80.0;
  const auto s = spikes(one);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->index, 1000u);
  EXPECT_EQ(s->count, 1u);
  auto quiet = quake(20.0, 5.0, 3.0);
  quiet[150] = -30.0;
  ASSERT_TRUE(spikes(quiet).has_value());
  EXPECT_EQ(spikes(quiet)->index, 150u);
  // A step of two samples is no isolated spike, nor is a small one (below 10 % of the peak).
  auto step = a;
  step[1000] += 80.0;
  step[1001] += 80.0;
  EXPECT_FALSE(spikes(step).has_value());
  auto small = a;
  small[1500] += 5.0;
  EXPECT_FALSE(spikes(small).has_value());
  // Strong shaking that starts at once, its first sample the last of a quiet block: the block
  // beside it holds the shaking's own large steps, so its onset is no spike.
  std::vector<double> onset(1000, 0.0);
  for (std::size_t i = 399; i < onset.size(); ++i)
    onset[i] = 100.0 * std::cos(2.0 * M_PI * 8.0 * 0.01 * static_cast<double>(i - 399));
  onset[400] = 0.0;
  EXPECT_FALSE(spikes(onset).has_value());
  // A sharp peak of the motion itself: white noise has large steps everywhere.
  std::vector<double> noise(3000);
  unsigned x = 12345;
  for (double& v : noise) {
    x = x * 1103515245u + 12345u;
    v = static_cast<double>((x >> 8) % 2001) - 1000.0;
  }
  EXPECT_FALSE(spikes(noise).has_value());
  EXPECT_FALSE(spikes(std::vector<double>{0.0, 5.0}).has_value());
  std::vector<double> short_one(min_samples - 1, 1.0);
  short_one[100] = 50.0;
  EXPECT_FALSE(spikes(short_one).has_value());
  short_one.push_back(1.0);
  EXPECT_TRUE(spikes(short_one).has_value());
}

TEST(Quality, BandBeyondTheAgency) {
  const AgencyBand agency{0.1, 23.0};
  struct Case {
    double fl2, fh1;
    bool below, above;
  };
  for (const Case& c :
       {Case{0.1, 23.0, false, false}, Case{0.2, 20.0, false, false}, Case{0.05, 20.0, true, false},
        Case{0.2, 25.0, false, true}, Case{0.0, 30.0, true, true}}) {
    const BandExcess x = band_excess(agency, c.fl2, c.fh1);
    EXPECT_EQ(x.below, c.below) << c.fl2 << " " << c.fh1;
    EXPECT_EQ(x.above, c.above) << c.fl2 << " " << c.fh1;
  }
  // An unknown side is never exceeded.
  EXPECT_FALSE(band_excess(AgencyBand{std::nullopt, 20.0}, 0.0, 10.0).any());
  EXPECT_FALSE(band_excess(AgencyBand{0.1, std::nullopt}, 0.2, 1e6).any());
}

}  // namespace
}  // namespace smfreq::quality
