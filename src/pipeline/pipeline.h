// The run: one fixed sequence of steps from the record to the waveform file.
//
// Where the answers come from is the front end's business: the console dialogue asks for each on
// the console and reads it, the command line has them from its options and checks them when
// they are asked for. A hook sees every step before and after it runs and may leave steps out;
// the measures' motions and the benchmark's timing of the parts run through it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "record/reader.h"
#include "state/state.h"

namespace smfreq::pipeline {

enum class Step : int {
  record,            // the record is read and echoed on unit 99
  sign_reversal,     // the chosen components negated
  transform_length,  // nf and the frame
  forward,           // forward transforms and the spectral grid
  bandpass,          // the trapezoidal filter
  integration,       // integration or differentiation in the frequency domain
  spectrum_file,     // the amplitude spectra written
  return_transform,  // back to the time domain
  window,            // the time window cut
  waveform_file,     // the thinned samples written
};

// The answers of one run, asked for in the order of the steps. Each call that takes an answer
// stores it in the state; the others let the front end report on (or check) what a step did.
class Answers {
 public:
  virtual ~Answers() = default;

  virtual std::string record_name(state::RunState& s) = 0;  // the record file to read
  // Whether the record is opened for reading only (else as the console program opens it).
  virtual bool record_read_only() const { return false; }
  // The record file opened already, read through its descriptor (else opened by its name).
  virtual const record::OpenRecord* record_opened() const { return nullptr; }
  virtual void record_read(state::RunState& s) = 0;    // after reading: nt, dt
  virtual void sign_reversal(state::RunState& s) = 0;  // myes and my1..my3
  // After nf is chosen; `fits` false: the record is too long for the transform and the run
  // cannot go on (when this returns, the run ends with std::length_error).
  virtual void transform_length(state::RunState& s, bool fits) = 0;
  virtual void grid(state::RunState& s) = 0;                  // after the forward transforms
  virtual void bandpass(state::RunState& s) = 0;              // nbd, and fl1..fh2 when nbd is 1
  virtual void integration(state::RunState& s) = 0;           // nit
  virtual std::string spectrum_file(state::RunState& s) = 0;  // the spectrum file's name
  virtual void window_start(state::RunState& s) = 0;          // icut, and stime when icut is 1
  virtual void window_length(state::RunState& s) = 0;         // dur, once nstime is set
  virtual void window_samples(state::RunState& s) = 0;        // ndur is set, the cut comes next
  virtual void window_cut(state::RunState& s) = 0;            // after the cut: nt
  virtual void skip(state::RunState& s) = 0;                  // iskip
  virtual std::string waveform_file(state::RunState& s) = 0;  // the waveform file's name
};

// Sees the steps of a run.
class Hook {
 public:
  virtual ~Hook() = default;
  // Before each step; false leaves the step out.
  virtual bool before(Step, state::RunState&) { return true; }
  virtual void after(Step, state::RunState&) {}
};

// Runs the steps `first`..`last` in their order on `s`. Failures of the steps propagate
// (textio::IoError and whatever the answers throw).
void run(state::RunState& s, Answers& answers, Hook* hook = nullptr, Step first = Step::record,
         Step last = Step::waveform_file);

// The answers of a run given in advance. The menu codes stand where the state keeps them.
struct Settings {
  std::string record;
  std::array<bool, 3> flip{};
  std::optional<std::array<double, 4>> bandpass;  // FL1, FL2, FH1, FH2 (Hz)
  std::int32_t integration = 0;  // 0 none, 1 integrate, 2 integrate twice, 3 differentiate
  std::optional<std::array<double, 2>> window;  // start, duration (s)
  std::int32_t skip = 0;
  std::string spectrum_file = "amp3.csv";
  std::string waveform_file;
};

// Answers from Settings, reporting nothing. Front ends that check or report derive from it.
class SettingsAnswers : public Answers {
 public:
  explicit SettingsAnswers(Settings settings) : settings_(std::move(settings)) {}
  const Settings& settings() const { return settings_; }

  std::string record_name(state::RunState& s) override;
  bool record_read_only() const override { return true; }
  void record_read(state::RunState&) override {}
  void sign_reversal(state::RunState& s) override;
  void transform_length(state::RunState&, bool) override {}
  void grid(state::RunState&) override {}
  void bandpass(state::RunState& s) override;
  void integration(state::RunState& s) override;
  std::string spectrum_file(state::RunState& s) override;
  void window_start(state::RunState& s) override;
  void window_length(state::RunState& s) override;
  void window_samples(state::RunState&) override {}
  void window_cut(state::RunState&) override {}
  void skip(state::RunState& s) override;
  std::string waveform_file(state::RunState& s) override;

 private:
  Settings settings_;
};

}  // namespace smfreq::pipeline
