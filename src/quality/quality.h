// Numeric tests that say when a record's numbers are doubtful: a record cut while it still
// shakes, clipped samples, isolated spikes, and a band-pass that reaches beyond the band an
// agency already kept. Plain arrays in, plain numbers out: what a finding means to a person is
// said by the caller. The rules and their thresholds are described in docs/methods.md.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace smfreq::quality {

// Fewer samples than this are too few to tell shaking from the record's edges, or a spike from
// the motion around it: such a series is not judged by those two tests.
inline constexpr std::size_t min_samples = 200;

// --- A record that starts or ends while it shakes -------------------------------------------
// The edges are the first and last edge_seconds of the record, but never more than
// edge_share of its samples (and at least one sample). A component whose largest |a - mean|
// in an edge reaches edge_ratio of its largest |a - mean| over the record is flagged.
inline constexpr double edge_seconds = 1.0;
inline constexpr double edge_share = 0.05;
inline constexpr double edge_ratio = 0.05;

struct EdgeLevels {
  std::size_t window = 0;  // samples in each edge
  double peak = 0.0;       // largest |a - mean| over the record
  double start = 0.0;      // largest |a - mean| in the first `window` samples
  double end = 0.0;        // ... in the last `window` samples
  bool starts_shaking() const { return peak > 0.0 && start >= edge_ratio * peak; }
  bool ends_shaking() const { return peak > 0.0 && end >= edge_ratio * peak; }
};

// `a`: the acceleration samples; `dt` > 0. A series of fewer than min_samples gives all zeros.
EdgeLevels edge_levels(std::span<const double> a, double dt);

// --- Clipping ---------------------------------------------------------------------------------
// A run of at least clip_min_run consecutive samples of exactly the same value whose magnitude
// is at least clip_level of the component's largest |a|: a recorder held at its limit.
inline constexpr std::size_t clip_min_run = 5;
inline constexpr double clip_level = 0.95;

struct Clip {
  std::size_t first = 0;   // index of the run's first sample (0-based)
  std::size_t length = 0;  // samples in the run
  double value = 0.0;      // the value held
  std::size_t runs = 0;    // runs of the kind in the whole series
};

// The longest such run (the first of equal length), or none.
std::optional<Clip> clipping(std::span<const double> a);

// A recorder at its limit seldom holds one value for long: at 100 samples/s its samples wander
// by a count or two, or its filters ring, so the runs of equal samples stay short. What shows
// is how often the motion comes back to the same level. On each side (the largest and the
// smallest sample, which an offset makes unequal in size) the samples within clip_tolerance of
// the range (max - min) from that side's extreme are counted, and the places they fall in
// (runs of consecutive such samples): a side with at least clip_min_hits of them in at least
// clip_min_places places is at a limit. A natural peak is one place of a few samples. A series
// of fewer than clip_min_levels steps of its smallest change over its range is too coarse to
// tell and is not judged.
inline constexpr double clip_tolerance = 0.005;
inline constexpr std::size_t clip_min_hits = 10;
inline constexpr std::size_t clip_min_places = 3;
inline constexpr double clip_min_levels = 1000.0;

struct LimitHits {
  double limit = 0.0;             // the side's extreme
  std::size_t hits = 0;           // samples near it
  std::size_t places = 0;         // runs of consecutive such samples
  std::size_t first = 0;          // the first such sample (0-based)
  std::size_t longest_equal = 0;  // the longest run of equal samples among them
};

// The side with more samples at its limit, when one is at a limit; else none.
std::optional<LimitHits> limit_hits(std::span<const double> a);

// --- A dead channel ----------------------------------------------------------------------------
// A component that recorded nothing of the ground: its RMS about its mean is below
// dead_rms_ratio of the strongest other component's, or its demeaned samples cross zero fewer
// than dead_crossings_per_s times a second over the record (and fewer than twice at least): a
// channel that only drifts. Ground motion and a live sensor's noise cross it many times a
// second. The caller compares the components.
inline constexpr double dead_rms_ratio = 0.01;
inline constexpr double dead_crossings_per_s = 0.5;

struct Activity {
  double rms = 0.0;           // about the mean
  std::size_t crossings = 0;  // sign changes of a - mean (zeros skipped)
};

Activity activity(std::span<const double> a);

// --- Isolated spikes --------------------------------------------------------------------------
// Sample i is a spike when it stands above (or below) both neighbours by at least h, and h is
// at least spike_factor times the local level and at least spike_share of the component's
// largest |a|. The steps |a[j+1] - a[j]| are taken in blocks of spike_block; the local level
// is the largest of the medians of the block holding sample i and of the blocks on either
// side: a step that is an outlier among the steps around it, not a sharp but smooth peak of
// the motion, nor the first large step where strong shaking begins.
inline constexpr double spike_factor = 10.0;
inline constexpr double spike_share = 0.1;
inline constexpr std::size_t spike_block = 100;

struct Spike {
  std::size_t index = 0;  // the largest spike (0-based)
  double value = 0.0;     // its sample
  double height = 0.0;    // h
  double local = 0.0;     // the local level around it
  std::size_t count = 0;  // spikes in the whole series
};

// The largest spike, or none (always none below min_samples).
std::optional<Spike> spikes(std::span<const double> a);

// --- A band-pass beyond an agency's band ----------------------------------------------------
// The agency's band on corrected data: from its high-pass corner to its low-pass corner in Hz
// (either may be unknown). A band-pass passes [fL2, fH1] whole; it reaches beyond the agency's
// band when fL2 lies below the agency's high-pass corner, or fH1 above its low-pass corner
// (by more than band_tolerance of the corner, so that the agency's own corners never trip it).
inline constexpr double band_tolerance = 1e-6;

struct AgencyBand {
  std::optional<double> low;   // Hz: the agency passes the band whole from here
  std::optional<double> high;  // Hz: ... up to here
};

struct BandExcess {
  bool below = false;  // fL2 < low
  bool above = false;  // fH1 > high
  bool any() const { return below || above; }
};

BandExcess band_excess(const AgencyBand& agency, double fl2, double fh1);

}  // namespace smfreq::quality
