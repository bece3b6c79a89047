#include "output/waveform_file.h"

#include <cstdint>

#include "output/skip.h"
#include "textio/fmtout.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::output {
namespace {

// Element i of a working array, or zero for positions beyond its capacity (a window
// longer than the arrays holds zeros there).
double at(const state::WorkArray<double>& x, std::int64_t i, std::int32_t mom) {
  return i >= 1 && i <= mom ? x[static_cast<std::int32_t>(i)] : 0.0;
}

}  // namespace

void write_waveform_file(state::RunState& s, std::string_view name) {
  static const textio::Format record(waveform_record_format);
  const SampleSteps steps = sample_steps(s.iskip, s.nt);
  textio::open_unit(waveform_unit, name);
  textio::write_list(waveform_unit, {"time(s),comp1, comp2, comp3"});
  {
    textio::FormattedRecords rows(waveform_unit, record);
    for (std::int64_t j = 0; j < steps.count; ++j) {
      const std::int64_t i = 1 + j * steps.step;
      rows.write(
          {at(s.time, i, s.mom), at(s.x1, i, s.mom), at(s.x2, i, s.mom), at(s.x3, i, s.mom)});
    }
  }
  textio::close_unit(waveform_unit);
}

}  // namespace smfreq::output
