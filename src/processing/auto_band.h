// The unattended processing of one record: its first arrival, its noise and signal windows,
// their signal-to-noise ratio and the band-pass corners it allows, with what the checks need
// (the pick against the arrival predicted from the event).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "processing/corners.h"
#include "processing/snr.h"
#include "processing/windows.h"

namespace smfreq::processing {

struct RecordInput {
  std::array<std::span<const double>, 3> comps;  // the samples as read, all of one length
  std::array<bool, 3> present{};
  std::array<bool, 3> horizontal{};
  int vertical = -1;  // the component picked on; -1: the sum of the squares of those present
  double dt = 0.0;
  // The predicted first arrival in seconds after the first sample, and its travel time from the
  // origin (both from the event), when an event is known.
  std::optional<double> predicted_s;
  double travel_s = 0.0;
};

// How far a pick may lie from the predicted arrival before the event is doubted: 3 s and a
// quarter of the travel time. The pick is searched within twice that of the prediction (over
// the whole record without one, or with one outside the record), and never after the
// largest deviation of the series picked on (the onset comes before the strongest shaking).
double pick_tolerance_s(double travel_s);

struct Analysis {
  std::optional<std::size_t> pick;               // sample index (0 = the first sample)
  std::size_t search_first = 0, search_end = 0;  // where the pick was searched
  bool predicted_inside = false;                 // the predicted arrival lies within the record
  bool pick_far = false;                         // |pick - predicted| beyond pick_tolerance_s
  Windows windows;
  SnrCurves snr;
  CornerChoice corners;
  bool no_band = false;  // the corners leave no band (high-pass not below low-pass)
  // The pair the run applies: the corners' applied pair, or with no band (a rejected record)
  // the octave below the low-pass corner, so that the filter stays one.
  CornerPair band;
};

Analysis analyse(const RecordInput& in, const CornerSettings& set);

}  // namespace smfreq::processing
