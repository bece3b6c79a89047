// --bandpass auto's analysis on fuzzed records: the bytes are the record (8 bytes a sample, the
// three components interleaved, any double: NaN, infinities, subnormals, huge values), after a
// header of the sampling interval, the predicted arrival and its travel time (or none), which
// components are present and which is vertical. The pick, windows, SNR and corners must end
// without a crash or undefined behaviour whatever the numbers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "processing/auto_band.h"
#include "processing/traveltime.h"

namespace p = smfreq::processing;

namespace {

double take(const std::uint8_t*& data, std::size_t& size) {
  double v = 0.0;
  if (size >= sizeof v) {
    std::memcpy(&v, data, sizeof v);
    data += sizeof v;
    size -= sizeof v;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0], pick_on = data[1];
  data += 2;
  size -= 2;
  // A sampling interval the run accepts (positive, finite, with a finite rate).
  double dt = std::fabs(take(data, size));
  if (!(dt > 1e-6 && dt < 10.0)) dt = 0.01;
  const double predicted = take(data, size), travel = take(data, size);
  (void)p::first_arrival_s(predicted, travel);
  // At most 4096 samples a component: the analysis is linear in them past the transform.
  const std::size_t count = std::min<std::size_t>(size / 24, 4096);
  std::vector<double> x[3];
  for (auto& c : x) c.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    for (auto& c : x) c[i] = take(data, size);
  // The run's samples are finite: it refuses a record that is not.
  for (auto& c : x)
    for (double& v : c)
      if (!std::isfinite(v)) v = 0.0;
  p::RecordInput in;
  for (std::size_t k = 0; k < 3; ++k) {
    in.comps[k] = x[k];
    in.present[k] = (flags >> k) & 1U;
    in.horizontal[k] = (flags >> (k + 3)) & 1U;
  }
  in.vertical = pick_on % 4 == 3 ? -1 : pick_on % 4;
  in.dt = dt;
  if (flags & 0x40U) {
    in.predicted_s = predicted;
    in.travel_s = travel;
  }
  p::CornerSettings set;
  if (flags & 0x80U) {
    set.agency_highpass_hz = std::fabs(predicted);
    set.agency_lowpass_hz = std::fabs(travel);
  }
  const p::Analysis a = p::analyse(in, set);
  (void)p::trapezoid(a.corners.applied, dt);
  return 0;
}
