// The console steps of the dialogue program: each asks its questions on units 5 and 6, stores
// the answers in the run state, and calls the step that does the work.
#pragma once

#include "state/state.h"

namespace smfreq {

// Record input.
void ask_input_file(RunState& s);  // prompt and "(A90)" answer into `infile`
void record_step(RunState& s);     // reads the record named by `infile`
void report_record(RunState& s);   // "NT and DT="
void sign_reversal(RunState& s);   // the sign-reversal questions, then the reversal

// Spectrum frame.
void transform_length_step(RunState& s);  // a record too long for the transform stops here
void forward_step(RunState& s);           // forward transforms and the grid report

// Spectral processing.
void bandpass_step(RunState& s);
void integration_step(RunState& s);
void spectrum_file_step(RunState& s);  // "amp3.csv", written in every run

// Waveform output.
void window_step(RunState& s);
void waveform_step(RunState& s);  // skip question, file name and the waveform file
void final_wait();                // one more line on the console; end of input ends it too

}  // namespace smfreq
