#include "cli/options.h"

#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/options.h"
#include "import/options.h"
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

// The importer's options are checked by the importer's own parser, on stand-in names.
std::string check_import_args(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"smfreq-import", "-o", "record.csv"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back("input");
  std::string error;
  if (!import::parse_import_options(static_cast<int>(argv.size()), argv.data(), &error))
    return error;
  return {};
}

}  // namespace

double auto_pad_seconds(const std::array<double, 4>& bandpass) {
  return 1.5 / (bandpass[0] > 0.0 ? bandpass[0] : bandpass[1]);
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

std::optional<RunOptions> parse_options(int argc, const char* const* argv, std::string* error) {
  RunOptions o;
  std::vector<std::string> records;
  auto fail = [&](std::string msg) {
    *error = std::move(msg);
    return std::optional<RunOptions>();
  };
  base::OptionReader args(argc, argv);
  while (args.next()) {
    const std::string_view arg = args.name();
    const std::string opt(arg);
    std::string_view v;
    auto take = [&](std::string_view* out) {
      const auto value = args.value();
      if (value) *out = *value;
      return value.has_value();
    };
    auto flag_only = [&]() { return !args.has_inline_value(); };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--measures") {
      if (!flag_only()) return fail(opt + ": takes no value");
      o.measures = true;
    } else if (arg == "--motions") {
      if (!flag_only()) return fail(opt + ": takes no value");
      o.motions = true;
    } else if (arg == "--report") {
      if (!flag_only()) return fail(opt + ": takes no value");
      o.report = true;
    } else if (arg == "--wait-lock") {
      if (!flag_only()) return fail(opt + ": takes no value");
      o.wait_lock = true;
    } else if (arg == "-o" || arg == "--output-dir") {
      if (!take(&v) || v.empty()) return fail(opt + ": needs a folder");
      if (!utf8_name(v)) return fail(opt + ": " + base::quoted_text(v) + " is not UTF-8 text");
      o.out_dir = v;
    } else if (arg == "--flip") {
      if (!take(&v)) return fail(opt + ": needs component numbers, e.g. --flip 1,3");
      std::string_view rest = v;
      for (;;) {
        const auto comma = rest.find(',');
        int k = 0;
        if (!parse_int(rest.substr(0, comma), &k) || k < 1 || k > 3)
          return fail(opt + ": " + base::quoted_text(v) +
                      " is not a list of component numbers 1, 2 or 3");
        o.flip[static_cast<std::size_t>(k - 1)] = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (arg == "--bandpass") {
      if (!take(&v)) return fail(opt + ": needs four corners FL1,FL2,FH1,FH2 in Hz");
      const auto c = parse_doubles(std::string(v));
      if (!c || c->size() != 4)
        return fail(opt + ": " + base::quoted_text(v) +
                    " is not four numbers FL1,FL2,FH1,FH2 in Hz");
      const std::array<double, 4> f{(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
      if (!(0.0 <= f[0] && f[0] <= f[1] && f[1] < f[2] && f[2] <= f[3]))
        return fail(opt + ": corners " + base::quoted_text(v) +
                    " must satisfy 0 <= FL1 <= FL2 < FH1 <= FH2");
      o.bandpass = f;
    } else if (arg == "--output") {
      if (!take(&v)) return fail(opt + ": needs acc, vel, disp or diff");
      units::Kind k{};
      if (v == "diff")
        o.output = Output::diff;
      else if (units::kind_named(v, k))
        o.output = k == units::Kind::acceleration ? Output::acc
                   : k == units::Kind::velocity   ? Output::vel
                                                  : Output::disp;
      else
        return fail(opt + ": " + base::quoted_text(v) +
                    " is not acc, vel, disp or diff (or acceleration, velocity, displacement)");
    } else if (arg == "--window") {
      if (!take(&v)) return fail(opt + ": needs START,DURATION in seconds");
      const auto c = parse_doubles(std::string(v));
      if (!c || c->size() != 2)
        return fail(opt + ": " + base::quoted_text(v) +
                    " is not two numbers START,DURATION in seconds");
      if ((*c)[0] < 0.0) return fail(opt + ": START must not be negative");
      if ((*c)[1] <= 0.0) return fail(opt + ": DURATION must be positive");
      o.window = std::array<double, 2>{(*c)[0], (*c)[1]};
    } else if (arg == "--skip") {
      if (!take(&v)) return fail(opt + ": needs a whole number");
      int k = 0;
      if (!parse_int(v, &k))
        return fail(opt + ": " + base::quoted_text(v) + " is not a whole number");
      if (k < 0) return fail(opt + ": must not be negative (0 writes every sample)");
      o.skip = k;
    } else if (arg == "--name") {
      if (!take(&v) || v.empty()) return fail(opt + ": needs a file name");
      if (v.find('/') != std::string_view::npos)
        return fail(opt + ": " + base::quoted_text(v) +
                    " must be a plain file name (the folder is -o)");
      if (v == "." || v == "..")
        return fail(opt + ": " + base::quoted_text(v) + " is not a file name");
      if (!utf8_name(v)) return fail(opt + ": " + base::quoted_text(v) + " is not UTF-8 text");
      o.name = v;
    } else if (arg == "--periods") {
      if (!take(&v)) return fail(opt + ": needs a list of periods or log:MIN,MAX,N");
      o.periods = v;
    } else if (arg == "--damping") {
      if (!take(&v)) return fail(opt + ": needs a list of damping ratios");
      o.damping = v;
    } else if (arg == "--ko-b") {
      if (!take(&v)) return fail(opt + ": needs a bandwidth");
      o.ko_b = v;
    } else if (arg == "--ko-freqs") {
      if (!take(&v)) return fail(opt + ": needs a list of frequencies in Hz");
      o.ko_freqs = v;
    } else if (arg == "--rotd") {
      if (!take(&v)) return fail(opt + ": needs a list of percentiles, e.g. 50,100");
      o.rotd = v;
    } else if (arg == "--rotd-step") {
      if (!take(&v)) return fail(opt + ": needs an angle in degrees");
      o.rotd_step = v;
    } else if (arg == "--oscillator-steps") {
      if (!take(&v)) return fail(opt + ": needs substeps or samples");
      o.oscillator_steps = v;
    } else if (arg == "--eas-b") {
      if (!take(&v)) return fail(opt + ": needs a bandwidth");
      o.eas_b = v;
    } else if (arg == "--bracket-g") {
      if (!take(&v)) return fail(opt + ": needs a threshold in g");
      o.bracket_g = v;
    } else if (arg == "--pad") {
      if (!take(&v)) return fail(opt + ": needs SECONDS or auto");
      if (v == "auto") {
        o.pad_auto = true;
        o.pad_s.reset();
      } else {
        double d = 0;
        if (!base::number_reason(v, d).empty() || d < 0)
          return fail(opt + ": " + base::quoted_text(v) +
                      " is neither a number of seconds from 0 nor auto");
        o.pad_s = d;
        o.pad_auto = false;
      }
    } else if (arg == "--check-options") {
      if (!flag_only()) return fail(opt + ": takes no value");
      o.check_options = true;
    } else if (const import::FileOption* io = import_option(arg)) {
      o.import_args.push_back(opt);
      if (io->value == nullptr) {
        if (!flag_only()) return fail(opt + ": takes no value");
      } else {
        if (!take(&v)) return fail(opt + ": needs a value (" + io->value + ")");
        o.import_args.emplace_back(v);
      }
    } else if (args.is_option()) {
      return fail(base::unknown_option(
          arg, {"--help",   "--version",    "--quiet",     "--measures",  "--motions",
                "--report", "--output-dir", "--flip",      "--bandpass",  "--output",
                "--window", "--skip",       "--name",      "--periods",   "--damping",
                "--ko-b",   "--ko-freqs",   "--rotd",      "--rotd-step", "--oscillator-steps",
                "--eas-b",  "--bracket-g",  "--wait-lock", "--pad",       "--check-options"}));
    } else {
      records.emplace_back(arg);
    }
  }
  if (o.help || o.version) return o;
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
  if (!o.import_args.empty())
    if (std::string why = check_import_args(o.import_args); !why.empty()) return fail(why);
  if (o.pad_auto && !(o.bandpass && (*o.bandpass)[1] > 0.0))
    return fail("--pad auto: needs a --bandpass with a low corner (FL2 > 0) to size the pad");
  if (!o.measures && (!o.periods.empty() || !o.damping.empty() || !o.ko_b.empty() ||
                      !o.ko_freqs.empty() || !o.rotd.empty() || !o.rotd_step.empty() ||
                      !o.oscillator_steps.empty() || !o.eas_b.empty() || !o.bracket_g.empty()))
    return fail(
        "--periods, --damping, --ko-b, --ko-freqs, --rotd, --rotd-step, --oscillator-steps, "
        "--eas-b and --bracket-g need --measures");
  if (o.motions && !o.measures) return fail("--motions: needs --measures (they are its motions)");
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

  RECORD                  the record file (title, units line, rows of time and 42 values; the
                          channels are values 13, 14 and 16). It is only read, never created.
                          A file whose data lines hold fewer than 43 values is refused (status
                          2) with its line, the count, and the smfreq-import command to read it.
  AGENCY-FILE...          agency files as smfreq-import takes them (one record's files: K-NET
                          .NS .EW .UD, AT2 components, a V2 or COSMOS file, ...), taken as such
                          when there are several, when importer options are given, or when the
                          importer recognises the one file's content. They are imported into
                          DIR/record.csv and DIR/record.csv.json, which go into place with the
                          run's files (or, when it fails, neither). -o DIR defaults to the first
                          file's name without extension + ".out".
  -o DIR                  output folder (default: the record's name without extension + ".out",
                          beside the record); made if missing
  --flip LIST             reverse the sign of these components, e.g. --flip 1,3
  --bandpass FL1,FL2,FH1,FH2
                          trapezoidal band-pass in Hz: gain 0 below FL1, rising to 1 at FL2, 1 up
                          to FH1, falling to 0 at FH2; needs 0 <= FL1 <= FL2 < FH1 <= FH2
  --output acc|vel|disp|diff
                          acc: as recorded (default); vel: integrated once (gal -> cm/s);
                          disp: integrated twice (gal -> cm); diff: differentiated (cm/s -> gal);
                          acceleration, velocity and displacement are taken too
  --window START,DURATION cut the output from START to START + DURATION, in seconds from the
                          record's first sample
  --skip N                write every (N+1)-th sample (default 0: every sample)
  --name FILE             waveform file name in DIR (default acc.csv, vel.csv, disp.csv or diff.csv)
  --pad SECONDS|auto      zeros after the record's last sample before the transform, at its
                          sampling interval from its last time (SECONDS / dt rounded to whole
                          samples); the files are those smfreq writes for the record with these
                          rows of zeros at its end. auto needs --bandpass with a low corner and
                          pads 1.5 / FL1 seconds (1.5 / FL2 when FL1 is 0): one and a half
                          periods of the lowest frequency the band-pass lets through, cut to
                          what fits the 131072 samples of the transform (with a warning)
  --measures              also write measures.csv (peaks, Arias intensity, durations, CAV,
                          spectrum intensity, the pair's RotD and geometric mean), rsa.csv
                          (response spectra), rotd.csv (RotD of PSA), fas_smooth.csv (smoothed
                          spectra) and eas.csv (effective amplitude spectrum):
    --periods LIST|log:MIN,MAX,N   oscillator periods in s (default log:0.01,10,100 and T = 0)
    --damping LIST                 damping ratios (default 0.05)
    --oscillator-steps substeps|samples
                                   peaks looked for at sub-steps of dt / k below T = 10 dt
                                   (default substeps), or at the samples only
    --rotd LIST                    percentiles of the rotated peaks (default 50,100)
    --rotd-step DEG                angle between the directions (default 1; divides 180)
    --ko-b B                       Konno-Ohmachi bandwidth (default 20)
    --ko-freqs LIST                centre frequencies in Hz (default 200, log-spaced from the
                                   first centre whose main lobe holds 3 bins)
    --eas-b B                      bandwidth of the effective amplitude spectrum (default 188)
    --bracket-g G                  threshold of the bracketed duration in g (default 0.05)
                          Settings that would need more than 1e10 oscillator points (samples x
                          points per step, summed over periods, x dampings x 3; a period under
                          10 steps takes up to 1000 points a step) or 512 MiB of memory are
                          refused before the run (status 2).
  --motions               with --measures, also write motions.csv (the acceleration, velocity and
                          displacement the measures are taken from, each component at every
                          sample of the window, --skip aside) and motions.npy (the same table as
                          doubles, for numpy.load); --report with --measures implies it
  --report                write the report page, report.svg, and its preview report-thumb.svg
                          (needs smfreq-report and gnuplot); a report that fails fails the run
  --wait-lock             wait while another smfreq-run writes into DIR (default: refuse)
  -q                      no summary on standard output (warnings still go to standard error)
  --check-options         check the options (all but the record's own checks) and stop: status
                          0 when they are good, 2 and the reason otherwise; reads no record
  --help, --version

Importer options, for agency files (see smfreq-import --help; --pad above is smfreq-run's own):
)";
    for (const import::FileOption& f : import::file_options()) {
      if (std::string_view(f.name) == "--pad") continue;
      t += "  ";
      t += f.name;
      if (f.value != nullptr) {
        t += ' ';
        t += f.value;
      }
      t += '\n';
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

}  // namespace smfreq::cli
