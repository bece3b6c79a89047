// The console dialogue: the answers of the run asked for on units 5 and 6, one question at a
// time, with the reports between the steps.
#pragma once

#include "pipeline/pipeline.h"
#include "state/state.h"

namespace smfreq::run {

class Dialogue : public pipeline::Answers {
 public:
  std::string record_name(state::RunState& s) override;  // prompt and "(A90)" answer into `infile`
  void record_read(state::RunState& s) override;         // "NT and DT="
  void sign_reversal(state::RunState& s) override;
  void transform_length(state::RunState& s, bool fits) override;  // a record too long stops here
  void grid(state::RunState& s) override;
  void bandpass(state::RunState& s) override;
  void integration(state::RunState& s) override;
  std::string spectrum_file(state::RunState& s) override;  // "amp3.csv", written in every run
  void window_start(state::RunState& s) override;
  void window_length(state::RunState& s) override;
  void window_samples(state::RunState& s) override;
  void window_cut(state::RunState& s) override;
  void skip(state::RunState& s) override;
  std::string waveform_file(state::RunState& s) override;
};

// One more line on the console; the end of input ends it too.
void final_wait();

}  // namespace smfreq::run
