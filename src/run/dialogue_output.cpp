// Console steps of the spectral processing and the waveform output.
#include <string_view>

#include "output/waveform_file.h"
#include "output/window.h"
#include "run/dialogue.h"
#include "spectral/bandpass.h"
#include "spectral/integrate.h"
#include "spectral/spectrum_file.h"
#include "textio/fmtin.h"
#include "textio/fmtout.h"
#include "textio/listin.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq {
namespace {

using textio::in;

}  // namespace

void bandpass_step(RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" Band Pass Filter? (YES=1)?? :"});
  textio::read_list(textio::stdin_unit, {in(s.nbd)});
  if (s.nbd != 1) return;
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"  TRAPEZOIDAL BAND PATH FILTER"});
  textio::write_list(textio::stdout_unit, {"  ENTER fL1<fL2<fH1<fH2 (Hz)"});
  textio::read_list(textio::stdin_unit, {in(s.fl1), in(s.fl2), in(s.fh1), in(s.fh2)});
  apply_bandpass(s);
}

void integration_step(RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" Integration/Differentiation:"});
  textio::write_list(textio::stdout_unit, {" NO Change         :                 (Enter=0)"});
  textio::write_list(textio::stdout_unit, {" Integration       : Ex.) acc -> vel (Enter=1)"});
  textio::write_list(textio::stdout_unit, {" Double Integration: Ex.) acc -> dis (Enter=2)"});
  textio::write_list(textio::stdout_unit, {" Differentiation:  : Ex.) Vel -> acc (Enter=3)"});
  textio::read_list(textio::stdin_unit, {in(s.nit)});
  apply_integration(s);
}

void spectrum_file_step(RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Fourier Spectrum data are stored in \"amp3.csv\""});
  write_spectrum_file(s, spectrum_file_name);
}

void window_step(RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Cutting data? (No=0,Yes=1)"});
  textio::read_list(textio::stdin_unit, {in(s.icut)});
  if (s.icut != 1) return;
  textio::write_list(textio::stdout_unit, {"Enter Starting Time (sec)"});
  textio::read_list(textio::stdin_unit, {in(s.stime)});
  set_window_start(s);
  textio::write_list(textio::stdout_unit, {"Number of Cutting Data =", s.nstime});
  textio::write_list(textio::stdout_unit, {"Enter Duration (sec)"});
  textio::read_list(textio::stdin_unit, {in(s.dur)});
  set_window_length(s);
  textio::write_list(textio::stdout_unit, {"Number of data =", s.ndur});
  cut_window(s);
  textio::write_list(textio::stdout_unit, {"New nt =", s.nt});
}

void waveform_step(RunState& s) {
  static const textio::Format prompt(
      "(/,1X,'Enter output file name of waveform (csv format file)')");
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"Skip Data (no=0; yes=skip number)?"});
  textio::read_list(textio::stdin_unit, {in(s.iskip)});
  textio::write_formatted(textio::stdout_unit, prompt, {});
  textio::read_a(textio::stdin_unit, s.infile.c, "(A90)");
  write_waveform_file(s, std::string_view(s.infile.c, sizeof s.infile.c));
}

void final_wait() {
  textio::read_list(textio::stdin_unit, {});
}

}  // namespace smfreq
