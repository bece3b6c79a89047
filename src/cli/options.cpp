#include "cli/options.h"

#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/option_table.h"
#include "base/options.h"
#include "cli/run_files.h"
#include "import/options.h"
#include "measures/options.h"
#include "units/units.h"

namespace smfreq::cli {
namespace {

bool parse_int(std::string_view t, int* v) {
  std::int64_t k = 0;
  if (!base::integer_reason(t, k).empty() || k < INT32_MIN || k > INT32_MAX) return false;
  *v = static_cast<int>(k);
  return true;
}

// The record, the folder and the waveform are named in run.json, which holds UTF-8 only.
bool utf8_name(std::string_view s) {
  return base::is_utf8(s);
}

// The importer's option `name` that smfreq-run passes on (--pad is smfreq-run's own), or null.
const import::FileOption* import_option(std::string_view name) {
  for (const import::FileOption& f : import::file_options())
    if (name == f.name && name != "--pad") return &f;
  return nullptr;
}

// The importer's options and the inputs, read once by the importer's own parser (its record
// named by a stand-in: the run's folder holds it); "" or the refusal.
std::string read_import_options(RunOptions& o) {
  std::vector<const char*> argv{"smfreq-import", "-o", "record.csv"};
  for (const std::string& a : o.import_args) argv.push_back(a.c_str());
  for (const std::string& in : o.inputs) argv.push_back(in.c_str());
  if (o.inputs.empty()) argv.push_back("input");
  std::string error;
  auto cmd = import::parse_import_options(static_cast<int>(argv.size()), argv.data(), &error);
  if (!cmd) return error;
  o.import = std::move(cmd->options);
  return {};
}

}  // namespace

double auto_pad_seconds(const RunOptions& o) {
  const std::array<double, 4>& b = *o.bandpass;
  if (o.filter == Filter::butterworth)
    return processing::butterworth_pad_seconds(b[1], o.filter_order);
  return 1.5 / (b[0] > 0.0 ? b[0] : b[1]);
}

int integration_answer(Output o) {
  switch (o) {
    case Output::acc:
      return 0;
    case Output::vel:
      return 1;
    case Output::disp:
      return 2;
    case Output::diff:
      return 3;
  }
  return 0;
}

const char* output_name(Output o) {
  switch (o) {
    case Output::acc:
      return "acc";
    case Output::vel:
      return "vel";
    case Output::disp:
      return "disp";
    case Output::diff:
      return "diff";
  }
  return "acc";
}

std::optional<std::vector<double>> parse_doubles(const std::string& text) {
  std::vector<double> out;
  if (!base::read_list("", text, out).empty()) return std::nullopt;
  return out;
}

namespace {

using base::OptionError;
using Row = base::OptionRow<RunOptions>;
using Result = std::optional<OptionError>;

Result usage(std::string reason) {
  return OptionError{std::move(reason)};
}

Result set_output_dir(RunOptions& o, std::string_view, std::string_view v) {
  if (v.empty()) return usage("needs a folder");
  if (!utf8_name(v)) return usage(base::quoted_text(v) + " is not UTF-8 text");
  o.out_dir = v;
  return std::nullopt;
}

Result set_flip(RunOptions& o, std::string_view, std::string_view v) {
  std::string_view rest = v;
  for (;;) {
    const auto comma = rest.find(',');
    int k = 0;
    if (!parse_int(rest.substr(0, comma), &k) || k < 1 || k > 3)
      return usage(base::quoted_text(v) + " is not a list of component numbers 1, 2 or 3");
    o.flip[static_cast<std::size_t>(k - 1)] = true;
    if (comma == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(comma + 1);
  }
}

Result set_bandpass(RunOptions& o, std::string_view, std::string_view v) {
  if (v == "auto") {
    o.bandpass_auto = true;
    o.bandpass.reset();
    o.bandpass_pair = false;
    return std::nullopt;
  }
  o.bandpass_auto = false;
  const auto c = parse_doubles(std::string(v));
  // Two corners are Butterworth's (checked against --filter once every option is read).
  if (c && c->size() == 2) {
    if (!(0.0 <= (*c)[0] && (*c)[0] < (*c)[1]))
      return usage("corners " + base::quoted_text(v) + " must satisfy 0 <= FC_HP < FC_LP");
    o.bandpass = std::array<double, 4>{(*c)[0], (*c)[0], (*c)[1], (*c)[1]};
    o.bandpass_pair = true;
    return std::nullopt;
  }
  if (!c || c->size() != 4)
    return usage(base::quoted_text(v) + " is not four numbers FL1,FL2,FH1,FH2 in Hz");
  o.bandpass_pair = false;
  const std::array<double, 4> f{(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
  if (!(0.0 <= f[0] && f[0] <= f[1] && f[1] < f[2] && f[2] <= f[3]))
    return usage("corners " + base::quoted_text(v) + " must satisfy 0 <= FL1 <= FL2 < FH1 <= FH2");
  o.bandpass = f;
  return std::nullopt;
}

Result set_snr_threshold(RunOptions& o, std::string_view, std::string_view v) {
  const auto c = parse_doubles(std::string(v));
  if (!c || c->size() != 1 || !((*c)[0] > 0.0))
    return usage(base::quoted_text(v) + " is not a positive number");
  o.snr_threshold = (*c)[0];
  return std::nullopt;
}

Result set_snr_band(RunOptions& o, std::string_view, std::string_view v) {
  const auto c = parse_doubles(std::string(v));
  if (!c || c->size() != 2 || !(0.0 < (*c)[0] && (*c)[0] < (*c)[1]))
    return usage(base::quoted_text(v) +
                 " is not two frequencies LOW,HIGH in Hz with 0 < LOW < HIGH");
  o.snr_band = {(*c)[0], (*c)[1]};
  return std::nullopt;
}

Result set_processing(RunOptions& o, std::string_view, std::string_view v) {
  if (v != "auto" && v != "none") return usage(base::quoted_text(v) + " is not auto or none");
  o.processing_auto = v == "auto";
  o.processing_none = v == "none";
  return std::nullopt;
}

Result set_baseline(RunOptions& o, std::string_view, std::string_view v) {
  if (v != "none" && v != "poly6") return usage(base::quoted_text(v) + " is not none or poly6");
  o.baseline = v == "poly6";
  o.baseline_given = true;
  return std::nullopt;
}

Result set_filter(RunOptions& o, std::string_view, std::string_view v) {
  o.filter_given = true;
  if (v == "trapezoid") {
    o.filter = Filter::trapezoid;
    return std::nullopt;
  }
  constexpr std::string_view bw = "butterworth";
  if (v.substr(0, bw.size()) == bw && (v.size() == bw.size() || v[bw.size()] == ':')) {
    int order = processing::butterworth_default_order;
    if (v.size() > bw.size() && (!parse_int(v.substr(bw.size() + 1), &order) || order < 1 ||
                                 order > processing::butterworth_max_order))
      return usage("the order in " + base::quoted_text(v) + " is not a whole number from 1 to " +
                   std::to_string(processing::butterworth_max_order));
    o.filter = Filter::butterworth;
    o.filter_order = order;
    return std::nullopt;
  }
  return usage(base::quoted_text(v) + " is not trapezoid or butterworth[:ORDER]");
}

Result set_output(RunOptions& o, std::string_view, std::string_view v) {
  units::Kind k{};
  if (v == "diff")
    o.output = Output::diff;
  else if (units::kind_named(v, k))
    o.output = k == units::Kind::acceleration ? Output::acc
               : k == units::Kind::velocity   ? Output::vel
                                              : Output::disp;
  else
    return usage(base::quoted_text(v) +
                 " is not acc, vel, disp or diff (or acceleration, velocity, displacement)");
  return std::nullopt;
}

Result set_window(RunOptions& o, std::string_view, std::string_view v) {
  const auto c = parse_doubles(std::string(v));
  if (!c || c->size() != 2)
    return usage(base::quoted_text(v) + " is not two numbers START,DURATION in seconds");
  if ((*c)[0] < 0.0) return usage("START must not be negative");
  if ((*c)[1] <= 0.0) return usage("DURATION must be positive");
  o.window = std::array<double, 2>{(*c)[0], (*c)[1]};
  return std::nullopt;
}

Result set_skip(RunOptions& o, std::string_view, std::string_view v) {
  int k = 0;
  if (!parse_int(v, &k)) return usage(base::quoted_text(v) + " is not a whole number");
  if (k < 0) return usage("must not be negative (0 writes every sample)");
  o.skip = k;
  return std::nullopt;
}

Result set_name(RunOptions& o, std::string_view, std::string_view v) {
  if (v.empty()) return usage("needs a file name");
  if (v.find('/') != std::string_view::npos)
    return usage(base::quoted_text(v) + " must be a plain file name (the folder is -o)");
  if (v == "." || v == "..") return usage(base::quoted_text(v) + " is not a file name");
  if (!utf8_name(v)) return usage(base::quoted_text(v) + " is not UTF-8 text");
  for (const std::string& fixed : fixed_output_names())
    if (v == fixed || v == lock_file_name)
      return OptionError{"'" + std::string(v) + "' is the name of another output file", false};
  o.name = v;
  return std::nullopt;
}

Result set_pad(RunOptions& o, std::string_view, std::string_view v) {
  if (v == "auto") {
    o.pad_auto = true;
    o.pad_s.reset();
    return std::nullopt;
  }
  double d = 0;
  if (!base::number_reason(v, d).empty() || d < 0)
    return usage(base::quoted_text(v) + " is neither a number of seconds from 0 nor auto");
  o.pad_s = d;
  o.pad_auto = false;
  return std::nullopt;
}

// The measures' options: stored as their settings, once.
template <class T, std::string (*parse)(std::string_view, T&), T measures::MeasureSettings::*field>
Result set_measure(RunOptions& o, std::string_view, std::string_view v) {
  o.measure_options = true;
  // A value the measures refuse is refused by what it means: without the usage hint.
  return base::refusal_of_line(parse(v, o.mset.*field), false);
}

// The importer's options, kept as given for the importer's own parser.
Result set_import(RunOptions& o, std::string_view name, std::string_view v) {
  o.import_args.emplace_back(name);
  if (const import::FileOption* io = import_option(name); io != nullptr && !io->value.empty())
    o.import_args.emplace_back(v);
  return std::nullopt;
}

constexpr int sub = 4, sub_column = 35;

// smfreq-run's own options, in the order of the help.
const Row own_rows[] = {
    {{.help = R"(the record file (title, units line, rows of time and 42 values; the
channels are values 13, 14 and 16). It is only read, never created.
A file whose data lines hold fewer than 43 values is refused (status
2) with its line, the count, and the smfreq-import command to read it.
Up to 2097152 samples (2^21) are taken; a longer record fails (status 1).)",
      .label = "RECORD"},
     nullptr},
    {{.help = R"(agency files as smfreq-import takes them (one record's files: K-NET
.NS .EW .UD, AT2 components, a V2 or COSMOS file, ...), taken as such
when there are several, when importer options are given, or when the
importer recognises the one file's content. They are imported into
DIR/record.csv and DIR/record.csv.json, which go into place with the
run's files (or, when it fails, neither). -o DIR defaults to the first
file's name without extension + ".out".)",
      .label = "AGENCY-FILE..."},
     nullptr},
    {{.name = "--output-dir",
      .alias = "-o",
      .value = "DIR",
      .needs = "needs a folder",
      .section = "run",
      .help = R"(output folder (default: the record's name without extension + ".out",
beside the record); made if missing)",
      .label = "-o DIR"},
     set_output_dir},
    {{.name = "--flip",
      .value = "LIST",
      .needs = "needs component numbers, e.g. --flip 1,3",
      .section = "run",
      .help = "reverse the sign of these components, e.g. --flip 1,3"},
     set_flip},
    {{.name = "--bandpass",
      .value = "FL1,FL2,FH1,FH2|auto",
      .needs = "needs four corners FL1,FL2,FH1,FH2 in Hz, or auto",
      .section = "run",
      .help = R"(trapezoidal band-pass in Hz: gain 0 below FL1, rising to 1 at FL2, 1 up
to FH1, falling to 0 at FH2; needs 0 <= FL1 <= FL2 < FH1 <= FH2. With
--filter butterworth, FL2 and FH1 are the corners (FL1 and FH2 are not
used), or give the two corners alone: --bandpass FC_HP,FC_LP.
auto: the corners from the record's signal-to-noise ratio (the first
arrival picked, noise before it, signal after it; snr.csv); a record
whose SNR fails in the required band is rejected (low_snr))"},
     set_bandpass},
    {{.name = "--snr-threshold",
      .value = "X",
      .needs = "needs a number",
      .section = "run",
      .help = "with --bandpass auto: the SNR the corners keep to (default 3)"},
     set_snr_threshold},
    {{.name = "--snr-band",
      .value = "LOW,HIGH",
      .needs = "needs two frequencies LOW,HIGH in Hz",
      .section = "run",
      .help = R"(with --bandpass auto: the band in Hz where the SNR must reach the
threshold, else the record is rejected (default 0.5,5; cut to 0.75 of
the Nyquist frequency))"},
     set_snr_band},
    {{.name = "--filter",
      .value = "trapezoid|butterworth[:ORDER]",
      .needs = "needs trapezoid or butterworth[:ORDER]",
      .section = "run",
      .help = R"(the band-pass's shape: trapezoid (default), or zero-phase Butterworth
(acausal: the squared gain of a high-pass at FL2 and a low-pass at FH1,
order 4 unless given, 1 to 12; a corner of 0 leaves that side out))"},
     set_filter},
    {{.name = "--output",
      .value = "acc|vel|disp|diff",
      .needs = "needs acc, vel, disp or diff",
      .section = "run",
      .help = R"(acc: as recorded (default); vel: integrated once (gal -> cm/s);
disp: integrated twice (gal -> cm); diff: differentiated (cm/s -> gal);
acceleration, velocity and displacement are taken too)"},
     set_output},
    {{.name = "--window",
      .value = "START,DURATION",
      .needs = "needs START,DURATION in seconds",
      .section = "run",
      .help = R"(cut the output from START to START + DURATION, in seconds from the
record's first sample)"},
     set_window},
    {{.name = "--skip",
      .value = "N",
      .needs = "needs a whole number",
      .section = "run",
      .help = "write every (N+1)-th sample (default 0: every sample)"},
     set_skip},
    {{.name = "--name",
      .value = "FILE",
      .needs = "needs a file name",
      .section = "run",
      .help = "waveform file name in DIR (default acc.csv, vel.csv, disp.csv or diff.csv)"},
     set_name},
    {{.name = "--pad",
      .value = "SECONDS|auto",
      .needs = "needs SECONDS or auto",
      .section = "run",
      .help = R"(zeros after the record's last sample before the transform, at its
sampling interval from its last time (SECONDS / dt rounded to whole
samples); the files are those smfreq writes for the record with these
rows of zeros at its end. auto needs --bandpass with a low corner and
pads 1.5 / FL1 seconds (1.5 / FL2 when FL1 is 0): one and a half
periods of the lowest frequency the band-pass lets through; with
--filter butterworth 1.5 x ORDER / FL2 seconds (Boore 2005), cut to
what fits the transform (with a warning): 131072 samples, or for a
longer record the power of two its run was made for)"},
     set_pad},
    {{.name = "--baseline",
      .value = "none|poly6",
      .needs = "needs none or poly6",
      .section = "run",
      .help = R"(baseline correction: poly6 fits a6 t^6 + ... + a2 t^2 (no constant or
linear term, t from the first sample) to the band-passed displacement
by least squares and takes it off the displacement, its first
derivative off the velocity and its second off the acceleration, so
that every waveform and measure sees the corrected motion (amp3.csv
keeps the spectra before it); none (default): no correction)"},
     set_baseline},
    {{.name = "--processing",
      .value = "auto|none",
      .needs = "needs auto or none",
      .section = "run",
      .help = R"(unattended processing: --bandpass auto (unless corners are given),
--filter butterworth, --pad auto, --baseline poly6 and --dead-channels,
each unless given otherwise; none: only what the other options say
(smfreq-batch then gives no --processing auto to records corrected
through a StationXML))"},
     set_processing},
    {{.name = "--dead-channels",
      .section = "run",
      .help = R"(leave out a component that recorded nothing (RMS below 1 % of the
strongest other's, or fewer than 0.5 zero crossings a second): flag
dead_channel, taken as missing; the record is rejected when fewer than
two horizontals remain)"},
     base::set_true<RunOptions, &RunOptions::dead_channels>},
    {{.name = "--keep-rejected",
      .section = "run",
      .help = R"(a record that a check rejects (low_snr, clipped, dead_channel, ...) is
done all the same, as a person who looked at it decided: its flags stay,
marked "reject", and run.json has settings.keep_rejected)"},
     base::set_true<RunOptions, &RunOptions::keep_rejected>},
    {{.name = "--measures",
      .section = "measures",
      .help = R"(also write measures.csv (peaks, Arias intensity, durations, CAV,
spectrum intensity, the pair's RotD and geometric mean), rsa.csv
(response spectra), rotd.csv (RotD of PSA), fas_smooth.csv (smoothed
spectra) and eas.csv (effective amplitude spectrum):)"},
     base::set_true<RunOptions, &RunOptions::measures>},
    {{.name = "--periods",
      .value = "LIST|log:MIN,MAX,N",
      .needs = "needs a list of periods or log:MIN,MAX,N",
      .section = "measures",
      .help = "oscillator periods in s (default log:0.01,10,100 and T = 0)",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_periods,
                 &measures::MeasureSettings::periods>},
    {{.name = "--periods-add",
      .value = "LIST|log:MIN,MAX,N",
      .needs = "needs a list of periods or log:MIN,MAX,N",
      .section = "measures",
      .help = "periods in s run as well as --periods (or its default)",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_periods_add,
                 &measures::MeasureSettings::periods_add>},
    {{.name = "--flatfile-periods",
      .value = "LIST|log:MIN,MAX,N",
      .needs = "needs a list of periods or log:MIN,MAX,N",
      .section = "measures",
      .help = R"(the periods of a batch's flatfile PSA columns, run as
well (default: every period))",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_flatfile_periods,
                 &measures::MeasureSettings::flatfile_periods>},
    {{.name = "--damping",
      .value = "LIST",
      .needs = "needs a list of damping ratios",
      .section = "measures",
      .help = "damping ratios (default 0.05)",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_damping,
                 &measures::MeasureSettings::damping>},
    {{.name = "--oscillator-steps",
      .value = "substeps|samples|resample",
      .needs = "needs substeps, samples or resample",
      .section = "measures",
      .help = R"(peaks looked for at sub-steps of dt / k below T = 10 dt
(default substeps), at the samples only, or at the samples of the
record interpolated by k through its spectrum)",
      .indent = sub,
      .column = sub_column},
     set_measure<measures::Steps, measures::parse_oscillator_steps,
                 &measures::MeasureSettings::steps>},
    {{.name = "--rotd",
      .value = "LIST",
      .needs = "needs a list of percentiles, e.g. 50,100",
      .section = "measures",
      .help = "percentiles of the rotated peaks (default 50,100)",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_rotd, &measures::MeasureSettings::rotd>},
    {{.name = "--rotd-step",
      .value = "DEG",
      .needs = "needs an angle in degrees",
      .section = "measures",
      .help = "angle between the directions (default 1; divides 180)",
      .indent = sub,
      .column = sub_column},
     set_measure<double, measures::parse_rotd_step, &measures::MeasureSettings::rotd_step>},
    {{.name = "--ko-b",
      .value = "B",
      .needs = "needs a bandwidth",
      .section = "measures",
      .help = "Konno-Ohmachi bandwidth (default 20)",
      .indent = sub,
      .column = sub_column},
     set_measure<double, measures::parse_ko_b, &measures::MeasureSettings::ko_b>},
    {{.name = "--ko-freqs",
      .value = "LIST",
      .needs = "needs a list of frequencies in Hz",
      .section = "measures",
      .help = R"(centre frequencies in Hz (default 200, log-spaced from the
first centre whose main lobe holds 3 bins))",
      .indent = sub,
      .column = sub_column},
     set_measure<std::vector<double>, measures::parse_ko_freqs,
                 &measures::MeasureSettings::ko_freqs>},
    {{.name = "--eas-b",
      .value = "B",
      .needs = "needs a bandwidth",
      .section = "measures",
      .help = "bandwidth of the effective amplitude spectrum (default 188)",
      .indent = sub,
      .column = sub_column},
     set_measure<double, measures::parse_eas_b, &measures::MeasureSettings::eas_b>},
    {{.name = "--bracket-g",
      .value = "G",
      .needs = "needs a threshold in g",
      .section = "measures",
      .help = "threshold of the bracketed duration in g (default 0.05)",
      .indent = sub,
      .column = sub_column},
     set_measure<double, measures::parse_bracket_g, &measures::MeasureSettings::bracket_g>},
    {{.name = "--gmroti-max-period",
      .value = "T",
      .needs = "needs a period in s",
      .section = "measures",
      .help = "choose GMRotI50's angle over the periods up to T s (default: all)",
      .indent = sub,
      .column = sub_column},
     set_measure<double, measures::parse_gmroti_max_period,
                 &measures::MeasureSettings::gmroti_max_period>},
    {{.help = R"(Settings that would need more than 1e10 oscillator points (samples x
points per step, summed over periods, x dampings x 3; a period under
10 steps takes up to 1000 points a step), more than 2e11 points of
directions and smoothing (180 / --rotd-step x samples x periods x
dampings, plus --ko-freqs x bins x 4) or 512 MiB of memory are
refused before the run (status 2).)"},
     nullptr},
    {{.name = "--motions",
      .section = "measures",
      .help = R"(with --measures, also write motions.csv (the acceleration, velocity and
displacement the measures are taken from, each component at every
sample of the window, --skip aside) and motions.npy (the same table as
doubles, for numpy.load); --report with --measures implies it)"},
     base::set_true<RunOptions, &RunOptions::motions>},
    {{.name = "--motions-npy",
      .section = "measures",
      .help = R"(with --measures, write motions.npy alone (the table of --motions as
doubles, its units in run.json), without the text of motions.csv;
--motions writes both)"},
     base::set_true<RunOptions, &RunOptions::motions_npy>},
    {{.name = "--motions-envelope",
      .section = "measures",
      .help = R"(with --measures, also write motions-envelope.npy: each motion column
of motions.npy in 1000 stretches, the least and the greatest sample of
each (every sample of a column of at most 2000), what a page draws;
its stretch and times in run.json)"},
     base::set_true<RunOptions, &RunOptions::motions_envelope>},
    {{.name = "--report",
      .section = "run",
      .help = R"(write the report page, report.svg, and its preview report-thumb.svg
(needs smfreq-report and gnuplot); a report that fails fails the run)"},
     base::set_true<RunOptions, &RunOptions::report>},
    {{.name = "--wait-lock",
      .section = "run",
      .help = "wait while another smfreq-run writes into DIR (default: refuse)"},
     base::set_true<RunOptions, &RunOptions::wait_lock>},
    {{.name = "--quiet",
      .alias = "-q",
      .section = "run",
      .help = "no summary on standard output (warnings still go to standard error)",
      .label = "-q"},
     base::set_true<RunOptions, &RunOptions::quiet>},
    {{.name = "--check-options",
      .section = "program",
      .help = R"(check the options (all but the record's own checks) and stop: status
0 when they are good, 2 and the reason otherwise; reads no record)"},
     base::set_true<RunOptions, &RunOptions::check_options>},
    {{.name = "--list-options",
      .section = "program",
      .help = R"(print every option as JSON (name, aliases, value, section, help) for
tools that pass options on, and stop)"},
     base::set_true<RunOptions, &RunOptions::list_options>},
    {{.name = "--help", .alias = "-h", .section = "program", .label = "--help, --version"},
     base::set_true<RunOptions, &RunOptions::help>},
    {{.name = "--version", .section = "program", .shown = false},
     base::set_true<RunOptions, &RunOptions::version>},
};

// The whole table: smfreq-run's own rows, then the importer's options it passes on.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    static std::vector<std::string> needs;
    const auto& file = import::file_options();
    needs.reserve(file.size());
    std::vector<Row> t(std::begin(own_rows), std::end(own_rows));
    for (const import::FileOption& f : file) {
      if (f.name == "--pad") continue;
      needs.push_back(f.value.empty() ? std::string()
                                      : "needs a value (" + std::string(f.value) + ")");
      t.push_back({{.name = f.name,
                    .value = f.value,
                    .needs = needs.back(),
                    .section = "import",
                    .help = f.help},
                   set_import});
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<RunOptions> parse_options(int argc, const char* const* argv, std::string* error,
                                        bool* usage_hint) {
  RunOptions o;
  std::vector<std::string> records;
  auto fail = [&](std::string msg, bool hint = true) {
    *error = std::move(msg);
    if (usage_hint != nullptr) *usage_hint = hint;
    return std::optional<RunOptions>();
  };
  if (const auto e = base::parse_by_table<RunOptions>(rows(), argc, argv, o, records))
    return fail(e->line, e->usage);
  if (o.help || o.version || o.list_options) return o;
  if (o.check_options) {
    if (!records.empty())
      return fail("--check-options checks the options alone; it takes no RECORD (got " +
                  base::quoted_text(records[0]) + ")");
  } else {
    if (records.empty()) return fail("no RECORD given");
    for (const std::string& r : records)
      if (!utf8_name(r)) return fail("RECORD " + base::quoted_text(r) + " is not UTF-8 text");
    o.record = records[0];
    o.inputs = records;
  }
  if (std::string why = read_import_options(o); !why.empty()) return fail(why);
  if (o.processing_auto) {
    // Without corners of the user's, the record's own SNR chooses them.
    if (!o.bandpass && !o.bandpass_auto) o.bandpass_auto = true;
    if (!o.filter_given) o.filter = Filter::butterworth;
    if (!o.pad_s) o.pad_auto = true;
    if (!o.baseline_given) o.baseline = true;
    o.dead_channels = true;
  }
  if ((o.snr_threshold || o.snr_band) && !o.bandpass_auto)
    return fail("--snr-threshold and --snr-band need --bandpass auto");
  if (o.bandpass_pair && o.filter != Filter::butterworth)
    return fail(
        "--bandpass: two corners FC_HP,FC_LP need --filter butterworth (the trapezoid "
        "takes four: FL1,FL2,FH1,FH2)");
  if (o.filter == Filter::butterworth && !o.bandpass && !o.bandpass_auto)
    return fail("--filter butterworth: needs --bandpass with its corners");
  if (o.pad_auto && !o.bandpass_auto && !(o.bandpass && (*o.bandpass)[1] > 0.0))
    return fail("--pad auto: needs a --bandpass with a low corner (FL2 > 0) to size the pad");
  if (!o.measures && o.measure_options)
    return fail(
        "--periods, --periods-add, --flatfile-periods, --damping, --ko-b, --ko-freqs, --rotd, "
        "--rotd-step, --oscillator-steps, "
        "--eas-b, --bracket-g and --gmroti-max-period need --measures");
  if (o.motions && !o.measures) return fail("--motions: needs --measures (they are its motions)");
  if (o.motions_npy && !o.measures)
    return fail("--motions-npy: needs --measures (they are its motions)");
  if (o.motions_envelope && !o.measures)
    return fail("--motions-envelope: needs --measures (they are its motions)");
  // The page draws the three motions, so a run that draws it writes them.
  if (o.report && o.measures) o.motions = true;
  return o;
}

std::string waveform_name(const RunOptions& o) {
  if (!o.name.empty()) return o.name;
  return std::string(output_name(o.output)) + ".csv";
}

std::string output_dir(const RunOptions& o) {
  if (!o.out_dir.empty()) return o.out_dir;
  const auto slash = o.record.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : o.record.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? o.record : o.record.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return dir + base + ".out";
}

const char* help_text() {
  static const std::string text = [] {
    std::string t = R"(usage: smfreq-run RECORD [options]
       smfreq-run AGENCY-FILE... [options] [importer options]
       smfreq-run --check-options [options]

Processes one three-component record without questions: the same run as the console program
smfreq, with the answers given as options. Writes fort.99 (the channels as read), amp3.csv (the
Fourier amplitude spectra), the waveform file and run.json (what produced them) into one folder.

)";
    bool import_heading = false;
    for (const Row& r : rows()) {
      if (r.info.section == "import" && !import_heading) {
        t += "\nImporter options, for agency files (see smfreq-import --help; --pad above is "
             "smfreq-run's own):\n";
        import_heading = true;
      }
      // The importer's options by their names alone: smfreq-import --help explains them.
      base::OptionInfo shown = r.info;
      if (shown.section == "import") shown.help = {};
      t += base::option_help(shown);
    }
    t += R"(

Every file goes into place only when the whole run has succeeded; a failed run leaves the
folder's earlier files as they were and writes its reason to run-failed.json.

Exit status: 0 when every file was written, 1 when the record cannot be used or the run failed
(the reason is on standard error and in run-failed.json), 2 for a usage error or a record that
does not exist or cannot be read.

Example: band-pass 0.1-0.2 to 20-25 Hz, velocity, 20 s from 5 s, into quake.out/:
  smfreq-run quake.csv --bandpass 0.1,0.2,20,25 --output vel --window 5,20 -o quake.out
)";
    return t;
  }();
  return text.c_str();
}

std::string options_json() {
  const std::vector<base::OptionInfo> infos = base::infos_of<RunOptions>(rows());
  return base::options_json("smfreq-run", infos);
}

}  // namespace smfreq::cli
