// The command line of smfreq-run: what each option asks for, parsed and checked before
// anything is read or written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "import/importer.h"
#include "measures/measures.h"
#include "processing/butterworth.h"

namespace smfreq::cli {

enum class Output { acc, vel, disp, diff };

// The band-pass's shape: today's trapezoid, or zero-phase Butterworth slopes at FL2 and FH1.
enum class Filter { trapezoid, butterworth };

// The menu answer of the dialogue that an output choice stands for (0 none, 1 integrate once,
// 2 integrate twice, 3 differentiate), and its name on the command line.
int integration_answer(Output o);
const char* output_name(Output o);

struct RunOptions {
  std::string record;               // RECORD (the first input)
  std::vector<std::string> inputs;  // RECORD, or the agency files that make one
  // The importer's options for agency files, as given (each name, then its value if it takes
  // one); they make the inputs agency files.
  std::vector<std::string> import_args;
  // The inputs and those options as the importer reads them, for agency files.
  import::ImportOptions import;
  std::string out_dir;         // -o DIR; empty: the record's stem + ".out" beside it
  std::array<bool, 3> flip{};  // --flip 1,3
  // --bandpass FL1,FL2,FH1,FH2 (Hz); FC_HP,FC_LP (Butterworth only) is kept as
  // FC_HP,FC_HP,FC_LP,FC_LP.
  std::optional<std::array<double, 4>> bandpass;
  bool bandpass_pair = false;  // --bandpass was given as two corners
  // --bandpass auto: the corners from the record's SNR (the run sets `bandpass` to them), with
  // --snr-threshold and --snr-band (LOW, HIGH in Hz) where given.
  bool bandpass_auto = false;
  std::optional<double> snr_threshold;
  std::optional<std::array<double, 2>> snr_band;
  Filter filter = Filter::trapezoid;                         // --filter
  int filter_order = processing::butterworth_default_order;  // --filter butterworth:ORDER
  Output output = Output::acc;                               // --output
  std::optional<std::array<double, 2>> window;               // --window START,DURATION (s)
  int skip = 0;                                              // --skip N
  std::string name;               // --name FILE; empty: acc.csv, vel.csv, disp.csv or diff.csv
  bool quiet = false;             // -q
  bool measures = false;          // --measures
  bool motions = false;           // --motions, or --report with --measures
  bool motions_npy = false;       // --motions-npy: motions.npy without motions.csv
  bool motions_envelope = false;  // --motions-envelope: motions-envelope.npy, what a page draws
  // The measures' settings (--periods, --damping, --ko-b, --ko-freqs, --rotd, --rotd-step,
  // --oscillator-steps, --eas-b, --bracket-g, --gmroti-max-period), and whether any of them was
  // given.
  measures::MeasureSettings mset;
  bool measure_options = false;
  bool dead_channels = false;  // --dead-channels: leave out components that recorded nothing
  bool keep_rejected = false;  // --keep-rejected: a record a check rejects is done all the same
  bool filter_given = false;   // --filter was given
  // --baseline poly6: a polynomial of degree 6 (no constant or linear term) fitted to the
  // displacement and taken off every motion; --baseline none: no correction (the default).
  bool baseline = false;
  bool baseline_given = false;
  bool processing_auto = false;  // --processing auto: --filter butterworth --pad auto
                                 // --dead-channels --baseline poly6, each unless given otherwise
  bool processing_none = false;  // --processing none: only what the other options say
  std::optional<double> pad_s;   // --pad SECONDS
  bool pad_auto = false;         // --pad auto
  bool report = false;           // --report
  bool wait_lock = false;        // --wait-lock
  bool check_options = false;    // --check-options: check the options, read no record
  bool list_options = false;     // --list-options: print the options as JSON, and stop
  bool help = false;             // --help
  bool version = false;          // --version
};

// Parses argv[1..argc-1]. On a usage error returns no value and puts one line in *error that
// names the option and the reason (without the program name); *usage tells whether the usage
// hint goes with it (not for a value refused by what it means, such as a period list).
std::optional<RunOptions> parse_options(int argc, const char* const* argv, std::string* error,
                                        bool* usage = nullptr);

// Parses a comma-separated list of doubles; no value on any malformed or non-finite item.
std::optional<std::vector<double>> parse_doubles(const std::string& text);

// The seconds of zeros --pad auto puts after a record for the band-pass of `o`: for the
// trapezoid one and a half periods of the lowest frequency it lets through (FL1, or FL2 when
// FL1 is 0); for Butterworth 1.5 x order / FL2, what its zero-phase high-pass needs.
double auto_pad_seconds(const RunOptions& o);

// The waveform file name for the options (--name, or the output's default).
std::string waveform_name(const RunOptions& o);

// The output folder for the options (-o, or the record's stem + ".out" beside the record).
std::string output_dir(const RunOptions& o);

// The help text.
const char* help_text();

// The options as JSON (--list-options): every option's name, aliases, value, section and help.
std::string options_json();

}  // namespace smfreq::cli
