// The dialogue's questions and reports of the record input and the spectrum frame.
#include "run/dialogue.h"
#include "run/exit.h"
#include "textio/fmtin.h"
#include "textio/fmtout.h"
#include "textio/listin.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::run {
namespace {

using textio::in;

// One yes/no question answered by an integer.
void ask(const char* question, std::int32_t& answer) {
  textio::write_list(textio::stdout_unit, {question});
  textio::read_list(textio::stdin_unit, {in(answer)});
}

}  // namespace

std::string Dialogue::record_name(state::RunState& s) {
  static const textio::Format prompt("(1X,/,'Enter input file of waveform data')");
  textio::write_formatted(textio::stdout_unit, prompt, {});
  textio::read_a(textio::stdin_unit, s.infile.c, "(A90)");
  return std::string(s.infile.c, sizeof s.infile.c);
}

void Dialogue::record_read(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {"NT and DT=", s.nt, s.dt});
}

void Dialogue::sign_reversal(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  ask(" Change +/-? (YES=1)?? :", s.myes);
  if (s.myes == 1) {
    textio::write_list(textio::stdout_unit, {});
    ask(" Change from + to - of FILE 1 ? (YES=1)?? :", s.my1);
    ask(" Change from + to - of FILE 2 ? (YES=1)?? :", s.my2);
    ask(" Change from + to - of FILE 3 ? (YES=1)?? :", s.my3);
  }
}

void Dialogue::transform_length(state::RunState& s, bool fits) {
  if (!fits) {
    textio::write_list(textio::stdout_unit, {" NT>2**17 !!!!!"});
    stop();
  }
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" IF1,NF=", s.if1, s.nf});
}

void Dialogue::grid(state::RunState& s) {
  textio::write_list(textio::stdout_unit, {});
  textio::write_list(textio::stdout_unit, {" DUR,DOM,NOM,EOM=", s.dur, s.dom, s.nom, s.eom});
  textio::write_list(textio::stdout_unit, {" Highest Frequency (hz)=", s.eom / state::twopi});
}

}  // namespace smfreq::run
