#include "pipeline/pipeline.h"

#include <stdexcept>

#include "output/waveform_file.h"
#include "output/window.h"
#include "record/reader.h"
#include "spectral/bandpass.h"
#include "spectral/integrate.h"
#include "spectral/spectrum_file.h"
#include "transform/frame.h"

namespace smfreq::pipeline {
namespace {

void window_step(state::RunState& s, Answers& a) {
  a.window_start(s);
  if (s.icut != 1) return;
  output::set_window_start(s);
  a.window_length(s);
  output::set_window_length(s);
  a.window_samples(s);
  output::cut_window(s);
  a.window_cut(s);
}

void do_step(Step step, state::RunState& s, Answers& a) {
  switch (step) {
    case Step::record:
      if (const record::OpenRecord* opened = a.record_opened())
        record::read_record(s, a.record_name(s), *opened);
      else
        record::read_record(
            s, a.record_name(s),
            a.record_read_only() ? record::Access::read_only : record::Access::open);
      a.record_read(s);
      return;
    case Step::sign_reversal:
      a.sign_reversal(s);
      record::apply_sign_reversal(s);
      return;
    case Step::transform_length: {
      const bool fits = transform::choose_length(s);
      a.transform_length(s, fits);
      if (!fits) throw std::length_error("the record is too long for the transform");
      return;
    }
    case Step::forward:
      transform::forward_half(s);
      a.grid(s);
      return;
    case Step::bandpass:
      a.bandpass(s);
      if (s.nbd == 1) spectral::apply_bandpass(s);
      return;
    case Step::integration:
      a.integration(s);
      spectral::apply_integration(s);
      return;
    case Step::spectrum_file:
      spectral::write_spectrum_file(s, a.spectrum_file(s));
      return;
    case Step::return_transform:
      transform::return_half(s);
      return;
    case Step::window:
      window_step(s, a);
      return;
    case Step::waveform_file:
      a.skip(s);
      output::write_waveform_file(s, a.waveform_file(s));
      return;
  }
}

}  // namespace

void run(state::RunState& s, Answers& answers, Hook* hook, Step first, Step last) {
  for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) {
    const auto step = static_cast<Step>(i);
    if (hook != nullptr && !hook->before(step, s)) continue;
    do_step(step, s, answers);
    if (hook != nullptr) hook->after(step, s);
  }
}

std::string SettingsAnswers::record_name(state::RunState&) {
  return settings_.record;
}

void SettingsAnswers::sign_reversal(state::RunState& s) {
  const auto& f = settings_.flip;
  s.myes = (f[0] || f[1] || f[2]) ? 1 : 0;
  s.my1 = f[0] ? 1 : 0;
  s.my2 = f[1] ? 1 : 0;
  s.my3 = f[2] ? 1 : 0;
}

void SettingsAnswers::bandpass(state::RunState& s) {
  s.nbd = settings_.bandpass ? 1 : 0;
  if (!settings_.bandpass) return;
  s.fl1 = (*settings_.bandpass)[0];
  s.fl2 = (*settings_.bandpass)[1];
  s.fh1 = (*settings_.bandpass)[2];
  s.fh2 = (*settings_.bandpass)[3];
}

void SettingsAnswers::integration(state::RunState& s) {
  s.nit = settings_.integration;
}

std::string SettingsAnswers::spectrum_file(state::RunState&) {
  return settings_.spectrum_file;
}

void SettingsAnswers::window_start(state::RunState& s) {
  s.icut = settings_.window ? 1 : 0;
  if (settings_.window) s.stime = (*settings_.window)[0];
}

void SettingsAnswers::window_length(state::RunState& s) {
  s.dur = (*settings_.window)[1];
}

void SettingsAnswers::skip(state::RunState& s) {
  s.iskip = settings_.skip;
}

std::string SettingsAnswers::waveform_file(state::RunState&) {
  return settings_.waveform_file;
}

}  // namespace smfreq::pipeline
