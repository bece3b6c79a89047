// The dialogue's questions and reports of the spectral processing and the waveform output.
#include "run/dialogue.h"
#include "spectral/spectrum_file.h"
#include "textio/fmtin.h"
#include "textio/fmtout.h"
#include "textio/listin.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::run {
namespace {

using textio::in;

}  // namespace

void Dialogue::bandpass(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" Band Pass Filter? (YES=1)?? :"});
  textio::read_list(textio::stdin_unit, {in(s.nbd)});
  if (s.nbd != 1) return;
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"  TRAPEZOIDAL BAND PATH FILTER"});
  textio::write_list(textio::stdout_unit, {"  ENTER fL1<fL2<fH1<fH2 (Hz)"});
  textio::read_list(textio::stdin_unit, {in(s.fl1), in(s.fl2), in(s.fh1), in(s.fh2)});
}

void Dialogue::integration(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" Integration/Differentiation:"});
  textio::write_list(textio::stdout_unit, {" NO Change         :                 (Enter=0)"});
  textio::write_list(textio::stdout_unit, {" Integration       : Ex.) acc -> vel (Enter=1)"});
  textio::write_list(textio::stdout_unit, {" Double Integration: Ex.) acc -> dis (Enter=2)"});
  textio::write_list(textio::stdout_unit, {" Differentiation:  : Ex.) Vel -> acc (Enter=3)"});
  textio::read_list(textio::stdin_unit, {in(s.nit)});
}

std::string Dialogue::spectrum_file(state::RunState&) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Fourier Spectrum data are stored in \"amp3.csv\""});
  return std::string(spectral::spectrum_file_name);
}

void Dialogue::window_start(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Cutting data? (No=0,Yes=1)"});
  textio::read_list(textio::stdin_unit, {in(s.icut)});
  if (s.icut != 1) return;
  textio::write_list(textio::stdout_unit, {"Enter Starting Time (sec)"});
  textio::read_list(textio::stdin_unit, {in(s.stime)});
}

void Dialogue::window_length(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {"Number of Cutting Data =", s.nstime});
  textio::write_list(textio::stdout_unit, {"Enter Duration (sec)"});
  textio::read_list(textio::stdin_unit, {in(s.dur)});
}

void Dialogue::window_samples(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {"Number of data =", s.ndur});
}

void Dialogue::window_cut(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {"New nt =", s.nt});
}

void Dialogue::skip(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Skip Data (no=0; yes=skip number)?"});
  textio::read_list(textio::stdin_unit, {in(s.iskip)});
}

std::string Dialogue::waveform_file(state::RunState& s) {
  static const textio::Format prompt(
      "(/,1X,'Enter output file name of waveform (csv format file)')");
  textio::write_formatted(textio::stdout_unit, prompt, {});
  textio::read_a(textio::stdin_unit, s.infile.c, "(A90)");
  return std::string(s.infile.c, sizeof s.infile.c);
}

void final_wait() {
  textio::read_list(textio::stdin_unit, {});
}

}  // namespace smfreq::run
