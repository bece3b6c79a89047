// The console dialogue: the answers of the run asked for on units 5 and 6, one question at a
// time, with the reports between the steps.
#pragma once

#include "pipeline/pipeline.h"
#include "state/state.h"

namespace smfreq {

class Dialogue : public pipeline::Answers {
 public:
  std::string record_name(RunState& s) override;  // prompt and "(A90)" answer into `infile`
  void record_read(RunState& s) override;         // "NT and DT="
  void sign_reversal(RunState& s) override;
  void transform_length(RunState& s, bool fits) override;  // a record too long stops here
  void grid(RunState& s) override;
  void bandpass(RunState& s) override;
  void integration(RunState& s) override;
  std::string spectrum_file(RunState& s) override;  // "amp3.csv", written in every run
  void window_start(RunState& s) override;
  void window_length(RunState& s) override;
  void window_samples(RunState& s) override;
  void window_cut(RunState& s) override;
  void skip(RunState& s) override;
  std::string waveform_file(RunState& s) override;
};

// One more line on the console; the end of input ends it too.
void final_wait();

}  // namespace smfreq
