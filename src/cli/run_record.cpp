#include "cli/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_set.h"
#include "base/json.h"
#include "base/readable.h"
#include "base/sha256.h"
#include "cli/measures_job.h"
#include "cli/quality_flags.h"
#include "cli/record_info.h"
#include "cli/record_shape.h"
#include "cli/run_files.h"
#include "cli/run_json.h"
#include "cli/units.h"
#include "import/importer.h"
#include "import/options.h"
#include "import/parsers.h"
#include "measures/csv.h"
#include "measures/options.h"
#include "output/window.h"
#include "pipeline/pipeline.h"
#include "record/reader.h"
#include "state/state.h"
#include "textio/ioerror.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Messages may quote header text and names: shown escaped, never as terminal control.
void message(const std::string& line) {
  std::fprintf(stderr, "smfreq-run: %s\n", base::printable(line).c_str());
}
void warning(const std::string& line) {
  message("warning: " + line);
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// An imported record: its texts, which join the run's files.
struct Imported {
  std::string record;    // record.csv
  std::string metadata;  // record.csv.json
};

// What is known and checked before the record is read.
struct Plan {
  std::string shown;                   // the record's name in messages
  const Imported* imported = nullptr;  // the record was imported from agency files
  std::string dir;
  std::string wave_name;
  measures::MeasureSettings mset;
  std::string acc_units;  // the measures' name of the record's acceleration unit
  RunInfo info;
};

}  // namespace

std::string parse_measure_settings(const RunOptions& o, measures::MeasureSettings& m) {
  std::string why;
  if (!o.periods.empty()) why = measures::parse_periods(o.periods, m.periods);
  if (why.empty() && !o.damping.empty()) why = measures::parse_damping(o.damping, m.damping);
  if (why.empty() && !o.ko_b.empty()) why = measures::parse_ko_b(o.ko_b, m.ko_b);
  if (why.empty() && !o.ko_freqs.empty()) why = measures::parse_ko_freqs(o.ko_freqs, m.ko_freqs);
  if (why.empty() && !o.rotd.empty()) why = measures::parse_rotd(o.rotd, m.rotd);
  if (why.empty() && !o.rotd_step.empty())
    why = measures::parse_rotd_step(o.rotd_step, m.rotd_step);
  if (why.empty() && !o.oscillator_steps.empty())
    why = measures::parse_oscillator_steps(o.oscillator_steps, m.steps);
  if (why.empty() && !o.eas_b.empty()) why = measures::parse_eas_b(o.eas_b, m.eas_b);
  if (why.empty() && !o.bracket_g.empty())
    why = measures::parse_bracket_g(o.bracket_g, m.bracket_g);
  return why;
}

// Why the record has no horizontal pair for the rotated measures, from its import metadata
// (a component marked missing); "" when it has one as far as the metadata knows.
std::string missing_pair(const RunOptions& o, const RunInfo& info) {
  if (!info.import) return "";
  const auto comps = info.import->doc.find("components");
  if (comps == info.import->doc.end() || !comps->is_array()) return "";
  for (std::size_t k = 0; k < 2 && k < comps->size(); ++k) {
    const auto& c = (*comps)[k];
    if (!c.is_object()) continue;
    const auto m = c.find("missing");
    if (m != c.end() && m->is_boolean() && m->get<bool>())
      return "comp" + std::to_string(k + 1) + " is missing (" + o.record +
             ".json): no horizontal pair";
  }
  return "";
}

// The record's import metadata, component names and unit (warnings go out as they are found).
void describe_record(const RunOptions& o, RunInfo& info) {
  std::error_code ec;
  info.record_path = fs::absolute(o.record, ec).lexically_normal().string();
  if (ec) info.record_path = o.record;
  std::string import_warning;
  info.import = read_import_info(o.record, &import_warning);
  if (!import_warning.empty()) warning(import_warning);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string& n = info.import ? info.import->names[k] : std::string();
    info.components[k] = n.empty() ? "comp" + std::to_string(k + 1) : n;
    info.missing[k] = info.import && info.import->missing[k];
  }
  if (info.import && info.import->units) {
    info.input_units = *info.import->units;
  } else if (auto u = channel_units(o.record)) {
    info.input_units = *u;
  } else {
    info.input_units = "gal";
    warning("the record names no unit for its channels; taken as gal");
  }
}

namespace {

// The settings that need no record: "" or the one line that refuses them (status 2).
std::string check_settings(const RunOptions& o, Plan& p) {
  if (o.measures)
    if (const std::string why = parse_measure_settings(o, p.mset); !why.empty()) return why;
  p.wave_name = waveform_name(o);
  for (const std::string& fixed : fixed_output_names())
    if (p.wave_name == fixed || p.wave_name == lock_file_name)
      return "--name: '" + p.wave_name + "' is the name of another output file";
  return {};
}

// "" or the one line that refuses the run (status 2).
std::string make_plan(const RunOptions& o, Plan& p) {
  if (p.shown.empty()) p.shown = o.record;
  if (const std::string why = check_record(o.record); !why.empty())
    return "RECORD '" + o.record + "': " + why;
  if (const std::string why = check_settings(o, p); !why.empty()) return why;
  p.dir = output_dir(o);
  if (const std::string why = check_outputs_against_record(o, p.dir); !why.empty()) return why;

  p.info.options = &o;
  p.info.wave_name = p.wave_name;
  describe_record(o, p.info);
  if (o.measures) {
    const std::string& u = p.info.input_units;
    const auto chain = measures::unit_chain(u == "cm/s2" ? "gal" : u);
    if (!chain)
      return "--measures: the record's unit '" + u +
             "' is not an acceleration unit the measures know (gal, m/s2 or g)";
    p.acc_units = chain->acc;
  }
  return {};
}

pipeline::Settings settings_of(const RunOptions& o, const std::string& wave_name) {
  pipeline::Settings s;
  s.record = o.record;
  s.flip = o.flip;
  s.bandpass = o.bandpass;
  s.integration = integration_answer(o.output);
  s.window = o.window;
  s.skip = o.skip;
  s.waveform_file = wave_name;
  return s;
}

// The record's values are numbers the run can take: the first one that is not finite refuses
// the record, by data row and column (the time is column 1, the channels 14, 15 and 17).
void check_finite_values(const RunState& s, const std::string& record) {
  const WorkArray<double>* cols[4] = {&s.time, &s.xr1, &s.xr2, &s.xr3};
  const int numbers[4] = {1, 14, 15, 17};
  const std::int32_t n = s.nt < mom ? s.nt : mom;
  for (std::int32_t i = 1; i <= n; ++i) {
    for (int c = 0; c < 4; ++c) {
      const double v = (*cols[c])[i];
      if (std::isfinite(v)) continue;
      const char* what = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
      throw RunFailure{record + ": data row " + std::to_string(i) + ", column " +
                       std::to_string(numbers[c]) + ": " + what + " is not a finite number"};
    }
  }
}

// The window must start within the record, and its length must fit a sample count: judged on
// the quotients themselves, so that a start too far for a sample number cannot wrap round.
void check_window(const RunOptions& o, const RunState& s) {
  if (!o.window) return;
  const double start = (*o.window)[0], length = (*o.window)[1];
  // The user's numbers as they read back; the record's end on its sample grid.
  if (!(start / s.dt < static_cast<double>(s.nt)))
    throw Refusal{"--window: start " + base::readable(start, 0) +
                  " s is beyond the record's end (" +
                  base::readable_time(static_cast<double>(s.nt - 1) * s.dt, s.dt) +
                  " s after its first sample)"};
  if (!(length / s.dt < static_cast<double>(mom))) {
    throw Refusal{"--window: duration " + base::readable(length, 0) + " s is longer than the " +
                  std::to_string(mom) + " samples a run can hold"};
  }
}

}  // namespace

namespace {

// The record as read: samples the run can take, at an interval that increases.
void check_samples(const std::string& rec, const RunState& s) {
  if (s.nt < 1) throw RunFailure{rec + ": no data rows"};
  if (s.nt > max_nf)
    throw RunFailure{rec + ": " + std::to_string(s.nt) + " samples; the transform takes at most " +
                     std::to_string(max_nf)};
  if (s.nt < 2)
    throw RunFailure{rec + ": one data row; at least two are needed for the sampling interval"};
  check_finite_values(s, rec);
  if (!(s.dt > 0.0) || !std::isfinite(s.dt))
    throw RunFailure{rec + ": the time does not increase from the first row to the second"};
}

// The window and the measures' work on the samples the run transforms (with any pad).
void check_run_size(const RunOptions& o, const RunState& s, const measures::MeasureSettings* mset) {
  check_window(o, s);
  // The measures' work and memory, judged before anything is computed.
  if (mset != nullptr)
    if (std::string why = measures::check_work(mset->periods, mset->damping, s.nt, s.dt);
        !why.empty())
      throw Refusal{std::move(why)};
}

// What the wrap flag tells to do: the pad that doubles the transform length (on top of the
// `padded` zeros already there), which leaves half of it free.
std::string wrap_remedy(const RunOptions& o, const RunState& s, std::int32_t padded) {
  if (s.nf >= max_nf)
    return "no pad fits: the transform takes at most " + std::to_string(max_nf) + " samples";
  const std::int64_t more = std::int64_t{padded} + (s.nf - s.nt) + 1;
  std::string remedy = "--pad " + base::readable_time(static_cast<double>(more) * s.dt, s.dt) +
                       " puts zeros between them";
  if (o.bandpass && (*o.bandpass)[1] > 0.0 && !o.pad_auto)
    remedy += " (--pad auto: as many as the band-pass's low corner needs)";
  return remedy;
}

}  // namespace

void check_record_read(const RunOptions& o, const RunState& s,
                       const measures::MeasureSettings* mset) {
  check_samples(o.record, s);
  check_run_size(o, s, mset);
}

namespace {

void warn(const std::string& line) {
  if (!line.empty()) warning(line);
}

}  // namespace

std::string step_warning(pipeline::Step step, const RunOptions& o, const RunState& s) {
  switch (step) {
    case pipeline::Step::forward: {
      std::vector<QualityFlag> flags;
      add_wrap_flag(flags, s.nt, s.nf, wrap_remedy(o, s, 0));
      return flags.empty() ? std::string() : flag_line(flags.front());
    }
    case pipeline::Step::bandpass: {
      if (!o.bandpass) return {};
      const double nyquist = 1.0 / (2.0 * s.dt);
      for (const double f : *o.bandpass) {
        if (f > nyquist)
          return "--bandpass: corner " + base::readable(f, 0) +
                 " Hz is above the Nyquist frequency " + base::readable_interval(nyquist) + " Hz";
      }
      return {};
    }
    case pipeline::Step::integration: {
      std::vector<QualityFlag> flags;
      if (s.nit == 1 || s.nit == 2) add_low_corner_flag(flags, o);
      return flags.empty() ? std::string() : flag_line(flags.front());
    }
    case pipeline::Step::window:
      if (std::int64_t{s.nstime} + s.ndur > s.nt)
        return "--window: the window runs past the record's end; the rest is zeros";
      return {};
    default:
      return {};
  }
}

namespace {

// The answers of the command line: its options, checked when the run asks for them, with the
// files written into the run's file set.
class CommandLine : public pipeline::SettingsAnswers {
 public:
  // `mset`: the measures' settings when the run computes them, else null. The quality flags
  // found on the way go into info.quality.
  CommandLine(const RunOptions& o, base::FileSet& files, const std::string& wave_name,
              const measures::MeasureSettings* mset, RunInfo& info)
      : SettingsAnswers(settings_of(o, wave_name)),
        o_(o),
        files_(files),
        mset_(mset),
        info_(info) {}

  std::string record_name(RunState& s) override {
    textio::open_unit(record::echo_unit, files_.create("fort.99"));
    return SettingsAnswers::record_name(s);
  }

  void record_read(RunState& s) override {
    record_nt_ = s.nt;
    check_samples(o_.record, s);
    // The flags judge the record as read, before any zeros go after it.
    add_record_flags(info_.quality, series(s), s.time[1], s.dt, info_.input_units);
    pad(s);
    textio::close_unit(record::echo_unit);
    check_run_size(o_, s, mset_);
  }

  void transform_length(RunState& s, bool fits) override {
    if (!fits) throw RunFailure{o_.record + ": too long for the transform"};
    SettingsAnswers::transform_length(s, fits);
  }

  void grid(RunState& s) override {
    add_wrap_flag(info_.quality, s.nt, s.nf, wrap_remedy(o_, s, padded_));
  }

  // Zeros put after the record's last sample, and the record's own samples.
  std::int32_t padded() const { return padded_; }

  void bandpass(RunState& s) override {
    SettingsAnswers::bandpass(s);
    warn(step_warning(pipeline::Step::bandpass, o_, s));
  }

  std::string spectrum_file(RunState&) override { return files_.create("amp3.csv"); }

  void window_samples(RunState& s) override { warn(step_warning(pipeline::Step::window, o_, s)); }

  std::string waveform_file(RunState&) override { return files_.create(settings().waveform_file); }

  // The record's samples (a window then holds fewer).
  std::int32_t record_nt() const { return record_nt_; }

 private:
  // The record's components as read (before the transform reuses their arrays).
  std::array<ComponentSeries, 3> series(const RunState& s) const {
    const WorkArray<double>* xs[3] = {&s.xr1, &s.xr2, &s.xr3};
    std::array<ComponentSeries, 3> out;
    const auto n = static_cast<std::size_t>(s.nt);
    for (std::size_t k = 0; k < 3; ++k)
      out[k] = {{xs[k]->data(), n},
                "comp" + std::to_string(k + 1),
                info_.components[k],
                info_.missing[k]};
    return out;
  }

  std::int32_t record_nt_ = 0;

  // --pad: rows of zeros after the last one, each echoed as a row of the record would be, at
  // the sampling interval from the last row's time; the run then is the console program's run
  // of the record with those rows written at its end.
  void pad(RunState& s) {
    if (!o_.pad_s && !o_.pad_auto) return;
    const double seconds = o_.pad_auto ? auto_pad_seconds(*o_.bandpass) : *o_.pad_s;
    const double want = o_.pad_auto ? std::ceil(seconds / s.dt) : std::round(seconds / s.dt);
    const double room = static_cast<double>(max_nf - s.nt);
    if (!(want <= room)) {
      if (!o_.pad_auto)
        throw Refusal{"--pad " + base::readable(seconds, 0) + ": " + base::readable(want, 1) +
                      " samples of zeros after the record's " + std::to_string(s.nt) +
                      " exceed the " + std::to_string(max_nf) + " samples the transform takes"};
      warning("--pad auto: " + base::readable_interval(seconds) + " s of zeros wanted, only " +
              base::readable_time(room * s.dt, s.dt) + " s fit the " + std::to_string(max_nf) +
              " samples the transform takes");
    }
    const auto n = static_cast<std::int32_t>(want <= room ? want : room);
    const double last = s.time[s.nt];
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t i = s.nt + k;
      s.time[i] = last + static_cast<double>(k) * s.dt;
      s.xr1[i] = s.xr2[i] = s.xr3[i] = 0.0;
      textio::write_list_doubles(record::echo_unit, {s.time[i], 0.0, 0.0, 0.0});
    }
    s.nt += n;
    padded_ = n;
  }

  const RunOptions& o_;
  std::int32_t padded_ = 0;
  base::FileSet& files_;
  const measures::MeasureSettings* mset_;
  RunInfo& info_;
};

// The sample of largest magnitude among samples 1..n of x (the first one on ties). A series
// that is not all finite numbers has no peak: the run fails instead.
Peak find_peak(const WorkArray<double>& x, std::int32_t n, const std::string& name) {
  Peak p;
  double best = -1.0;
  const std::int32_t top = n < mom ? n : mom;
  for (std::int32_t i = 1; i <= top; ++i) {
    if (!std::isfinite(x[i]))
      throw RunFailure{"the processed " + name + " holds values that are not finite numbers (" +
                       "sample " + std::to_string(i) + ")"};
    const double a = std::fabs(x[i]);
    if (a > best) {
      best = a;
      p.value = x[i];
      p.index = i;
    }
  }
  return p;
}

}  // namespace

void record_results(const RunOptions& o, const RunState& s, RunInfo& info) {
  info.t0 = s.time[1];
  info.nt = s.nt;
  info.dt = s.dt;
  info.nf = s.nf;
  info.nom = s.nom;
  if (o.window) info.window_first = std::int64_t{s.nstime} + 1;
  const std::int64_t offset = o.window ? std::int64_t{s.nstime} : 0;
  const WorkArray<double>* xs[3] = {&s.x1, &s.x2, &s.x3};
  for (std::size_t k = 0; k < 3; ++k) {
    Peak p = find_peak(*xs[k], s.nt, info.components[k]);
    if (p.index > 0) p.time = info.t0 + static_cast<double>(p.index - 1 + offset) * s.dt;
    info.peaks[k] = p;
  }
}

namespace {

// What a second thread learns from the record's bytes while the record is processed: its
// digest, and whether its lines are laid out as a record's.
struct RecordScan {
  std::optional<std::string> sha256;  // no value when the file cannot be read
  std::optional<ShortLine> short_line;
};

RecordScan scan_record(const std::string& path) {
  RecordScan out;
  RecordShape shape;
  out.sha256 = base::sha256_file(path, [&](std::string_view block) { shape.feed(block); });
  if (out.sha256) out.short_line = shape.finish();
  return out;
}

// The digest of the record, read in a second thread while the record is processed.
class Digest {
 public:
  explicit Digest(const std::string& path) {
    const base::CleanupSignalsHeld held;  // signals go to the thread that writes the files
    future_ = std::async(std::launch::async, [path] { return scan_record(path); });
  }
  const std::optional<std::string>& get() { return scan().sha256; }
  // The line that refuses the file as no record, or "".
  std::string refusal(const std::string& shown_name) {
    const auto& s = scan().short_line;
    return s ? short_line_message(shown_name, *s) : std::string();
  }

 private:
  const RecordScan& scan() {
    if (!value_) value_ = future_.get();
    return *value_;
  }
  std::future<RecordScan> future_;
  std::optional<RecordScan> value_;
};

// The steps of the run, with the measures' job as their hook. A failure of a step leaves no
// unit connected.
void run_steps(RunState& s, CommandLine& answers, MeasuresJob* job, const base::FileSet& files) {
  try {
    pipeline::run(s, answers, job);
  } catch (const textio::IoError& e) {
    textio::reset_units();
    std::string what = e.where + ": " + e.message;
    std::string name = e.name;
    // A staged file is named by the file it stands for.
    if (name.rfind(files.stage() + "/", 0) == 0)
      name = files.final_path(name.substr(files.stage().size() + 1));
    if (e.named && !name.empty()) what = name + ": " + what;
    throw RunFailure{what};
  } catch (...) {
    textio::reset_units();
    throw;
  }
}

// The measures of the components marked missing, made values that do not exist (NaN).
void blank_missing(measures::MeasureResult& r, const std::array<bool, 3>& missing) {
  const double none = std::nan("");
  r.missing = missing;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!missing[k]) continue;
    measures::ComponentMeasures& c = r.comp[k];
    for (measures::PeakValue* p : {&c.pga, &c.pgv, &c.pgd}) *p = {none, none};
    c.arias_m_s = c.d5_75 = c.d5_95 = c.cav = c.si = c.bracketed = none;
    for (auto& per_damping : r.rsa)
      for (auto& per_period : per_damping) per_period[k] = {none, none, none, none};
    for (double& v : r.fas[k]) v = none;
  }
}

void stage_measures(MeasuresJob& job, const Plan& p, base::FileSet& files, RunInfo& info) {
  MeasuresOutput out;
  try {
    out = job.take();
  } catch (const std::exception& e) {
    throw RunFailure{std::string("--measures: ") + e.what()};
  }
  // A component the record lacks has no measures: its fields are left empty and its rows say
  // so, rather than giving the zeros written in its place as values.
  if (info.missing[0] || info.missing[1] || info.missing[2]) {
    blank_missing(out.result, info.missing);
    out.files = measures::render_files(out.result);
  }
  for (const auto& [name, text] : out.files) files.write(name, text);
  // The motions themselves only when asked for (--motions, or --report): on a long record they
  // are files of tens of megabytes and would cost as much as the measures.
  if (info.options != nullptr && info.options->motions) {
    files.write(motions_file_name, render_motions(out.motions, info.missing));
    files.write(motions_npy_name, render_motions_npy(out.motions, info.missing));
  }
  info.measures = std::move(out.result);
  info.ko_b = p.mset.ko_b;
  if (!info.measures->pair) warning("--measures: " + info.measures->no_pair);
}

// The report is made from the staged files and joins them: a failed report fails the run.
// Returns the names of the report's files. Its own standard output would name the staging
// folder: the run names the files once they are in place.
std::vector<std::string> stage_report(base::FileSet& files, const std::string& dir) {
  const int rc = run_report(files.stage());
  if (rc != 0)
    throw RunFailure{"the report for " + dir + " failed (smfreq-report status " +
                     std::to_string(rc) + ")"};
  std::vector<std::string> made;
  for (const std::string& name : report_names()) {
    if (!fs::exists(join(files.stage(), name))) continue;
    files.adopt(name);
    made.push_back(name);
  }
  return made;
}

// The whole run into its file set, which goes into place only when everything has succeeded.
// Throws on failure; the folder then holds what it held before. Returns the report's files.
std::vector<std::string> produce(const RunOptions& o, const Plan& p, RunInfo& info, Digest& digest,
                                 Clock::time_point started) {
  base::FileSet files(p.dir);
  if (p.imported != nullptr) {
    files.write("record.csv", p.imported->record);
    files.write("record.csv.json", p.imported->metadata);
  }
  auto s = std::make_unique<RunState>();
  CommandLine answers(o, files, p.wave_name, o.measures ? &p.mset : nullptr, info);
  std::unique_ptr<MeasuresJob> job;
  if (o.measures) {
    const std::string fas_units =
        spectrum_unit(waveform_unit(info.input_units, integration_answer(o.output)));
    job = std::make_unique<MeasuresJob>(p.mset, o.window, p.acc_units, fas_units,
                                        missing_pair(o, info));
  }
  run_steps(*s, answers, job.get(), files);
  info.padded = answers.padded();
  record_results(o, *s, info);
  info.record_nt = answers.record_nt();
  add_low_corner_flag(info.quality, o);
  add_agency_band_flag(info.quality, o, info.import ? &info.import->doc : nullptr);
  if (job) stage_measures(*job, p, files, info);

  info.sha256 = digest.get();
  if (std::string why = digest.refusal(p.shown); !why.empty()) throw Refusal{std::move(why)};
  info.done = true;
  info.wall_s = seconds_since(started);
  files.write("run.json", run_json(info));
  std::vector<std::string> report;
  if (o.report) report = stage_report(files, p.dir);
  // run.json describes the files beside it: what an earlier run made and this one does not
  // (a failure's record, measures or a report of other settings) goes with the commit.
  for (const std::string& name : fixed_output_names())
    if (!files.holds(name)) files.remove_on_commit(name);
  files.commit();
  return report;
}

// The reason of the exception in flight, as one line.
std::string failure_reason() {
  try {
    throw;
  } catch (const RunFailure& f) {
    return f.reason;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A failed run: its reason on standard error and in run-failed.json; the files of the last
// good run, run.json included, stay as they are.
int record_failure(const Plan& p, RunInfo& info, const std::string& reason, Digest& digest,
                   Clock::time_point started) {
  message(reason);
  info.done = false;
  info.error = reason;
  info.sha256 = digest.get();
  info.wall_s = seconds_since(started);
  if (const std::string err =
          base::write_file_atomic(join(p.dir, failed_json_name), run_json(info));
      !err.empty())
    message(err);
  return exit_failed;
}

void print_summary(const RunOptions& o, const Plan& p, const RunInfo& info,
                   const std::vector<std::string>& report) {
  // Names and units may come from the record's files: shown escaped, never as terminal control.
  if (!report.empty()) {
    std::string line;
    for (const auto& name : report) line += (line.empty() ? "" : ", ") + join(p.dir, name);
    std::printf("%s\n", base::printable(line).c_str());
  }
  const std::string wu =
      base::printable(waveform_unit(info.input_units, integration_answer(o.output)));
  // Numbers as a person reads them: dt to a millionth of itself, times on the sample grid.
  std::string nt = std::to_string(info.record_nt);
  if (info.window_first > 0) nt += " (window " + std::to_string(info.nt) + ")";
  std::printf("%s: nt %s, dt %s s, nf %d -> %s/ (fort.99, amp3.csv, %s, run.json)\n",
              base::printable(p.shown).c_str(), nt.c_str(),
              base::readable_interval(info.dt).c_str(), info.nf, base::printable(p.dir).c_str(),
              base::printable(p.wave_name).c_str());
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = base::printable(info.components[k]);
    if (info.missing[k])
      std::printf("  %-6s missing (not in the record)\n", name.c_str());
    else
      std::printf("  %-6s peak %s %s at %s s\n", name.c_str(),
                  base::six_digits(info.peaks[k].value).c_str(), wu.c_str(),
                  base::readable_time(info.peaks[k].time, info.dt).c_str());
  }
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The run of a planned record into its locked folder. `stage`: where an imported record is read
// from, discarded with the run.
int run_planned(const RunOptions& o, const Plan& plan, OutputFolder& folder,
                Clock::time_point started, base::FileSet* stage) {
  base::install_cleanup_handlers();
  Digest digest(o.record);
  RunInfo info = plan.info;
  std::vector<std::string> report;
  auto refuse = [&](const std::string& why) {
    if (stage != nullptr) stage->discard();
    folder.remove_if_made();
    message(why);
    return exit_usage;
  };
  try {
    report = produce(o, plan, info, digest, started);
  } catch (const Refusal& r) {
    // A file that is no record is refused as such, whatever else its reading led to.
    const std::string not_record = digest.refusal(plan.shown);
    return refuse(not_record.empty() ? r.reason : not_record);
  } catch (...) {
    std::string reason = replaced(failure_reason(), o.record, plan.shown);
    if (std::string not_record = digest.refusal(plan.shown); !not_record.empty())
      return refuse(not_record);
    return record_failure(plan, info, reason, digest, started);
  }
  if (stage != nullptr) stage->discard();
  // Each doubtful number once on standard error, whatever -q says (standard output stays the
  // summary's).
  for (const QualityFlag& f : info.quality) message(flag_line(f));
  if (!o.quiet) print_summary(o, plan, info, report);
  return exit_ok;
}

// The first 64 KiB of `path` (empty when it cannot be read: the record's own checks say why).
std::string file_head(const std::string& path) {
  // Never waits on a FIFO: only a regular file is read here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  std::string head(1 << 16, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t r = ::read(fd, head.data() + got, head.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

// True when the inputs are agency files for the importer: more than one file, options of the
// importer, or one file whose content the importer recognises (from its start, `head`).
bool agency_files(const RunOptions& o, const std::string& head) {
  if (o.inputs.size() > 1 || !o.import_args.empty()) return true;
  try {
    const std::string format = import::detect_format(head);
    return !format.empty() && format != "stationxml";
  } catch (...) {
    return false;
  }
}

// Agency files: imported into the output folder's record.csv (and record.csv.json), which go
// into place together with the run's files, or not at all.
int run_imported(const RunOptions& o) {
  const auto started = Clock::now();
  std::vector<const char*> argv{"smfreq-import", "-o", "record.csv"};
  for (const std::string& a : o.import_args) argv.push_back(a.c_str());
  for (const std::string& in : o.inputs) argv.push_back(in.c_str());
  std::string why;
  const auto cmd = import::parse_import_options(static_cast<int>(argv.size()), argv.data(), &why);
  if (!cmd) {
    message(why);
    return exit_usage;
  }
  for (const std::string& in : o.inputs)
    if (const std::string bad = check_record(in); !bad.empty()) {
      message("RECORD '" + in + "': " + bad);
      return exit_usage;
    }
  RunOptions ro = o;
  ro.out_dir = output_dir(o);
  const std::string& dir = ro.out_dir;
  const std::string record = join(dir, "record.csv");
  // No input may be a file the run writes.
  std::vector<std::string> written = output_names(ro);
  written.insert(written.end(), {"record.csv", "record.csv.json"});
  for (const std::string& in : o.inputs)
    for (const std::string& name : written) {
      std::error_code ec;
      if (fs::equivalent(in, join(dir, name), ec)) {
        message("the input " + in + " is " + join(dir, name) + ", a file the run writes");
        return exit_usage;
      }
    }
  {
    Plan check;
    if (why = check_settings(ro, check); !why.empty()) {
      message(why);
      return exit_usage;
    }
  }
  OutputFolder folder;
  if (why = folder.open(dir, o.wait_lock); !why.empty()) {
    message(why);
    return exit_failed;
  }
  base::install_cleanup_handlers();
  Imported imported;
  std::string summary, components;
  try {
    const import::ImportResult r = import::import_record(cmd->options);
    imported.record = import::record_text(r);
    imported.metadata = import::metadata_json(r);
    summary = import::summary_text(r);
    components = import::components_text(r);
  } catch (const std::bad_alloc&) {
    folder.remove_if_made();
    message("out of memory");
    return exit_failed;
  } catch (const std::exception& e) {
    folder.remove_if_made();
    std::fprintf(stderr, "%s\n", base::printable(e.what()).c_str());
    return exit_failed;
  }
  // The importer's summary, line by line; header text shown escaped, never as terminal control.
  std::fprintf(stderr, "smfreq-run: imported into %s (%s)\n", base::printable(record).c_str(),
               components.c_str());
  for (std::size_t at = 0; at < summary.size();) {
    std::size_t end = summary.find('\n', at);
    if (end == std::string::npos) end = summary.size();
    std::fprintf(stderr, "%s\n", base::printable(summary.substr(at, end - at)).c_str());
    at = end + 1;
  }
  std::optional<base::FileSet> stage;
  try {
    stage.emplace(dir);
    stage->write("record.csv", imported.record);
    stage->write("record.csv.json", imported.metadata);
  } catch (const std::exception& e) {
    stage.reset();
    folder.remove_if_made();
    message(e.what());
    return exit_failed;
  }
  ro.record = join(stage->stage(), "record.csv");
  ro.inputs = {ro.record};
  Plan plan;
  plan.shown = record;
  plan.imported = &imported;
  if (why = make_plan(ro, plan); !why.empty()) {
    stage->discard();
    folder.remove_if_made();
    message(replaced(why, ro.record, record));
    return exit_usage;
  }
  std::error_code ec;
  plan.info.record_path = fs::absolute(record, ec).lexically_normal().string();
  if (ec) plan.info.record_path = record;
  return run_planned(ro, plan, folder, started, &*stage);
}

// --check-options: every check that needs no record.
int check_options(const RunOptions& o) {
  Plan p;
  if (const std::string why = check_settings(o, p); !why.empty()) {
    message(why);
    return exit_usage;
  }
  return exit_ok;
}

}  // namespace

int run_record(const RunOptions& o) {
  if (o.check_options) return check_options(o);
  const auto started = Clock::now();
  const std::string head = o.inputs.size() == 1 ? file_head(o.record) : std::string();
  if (agency_files(o, head)) return run_imported(o);
  // Most files that are no records show it in their first lines: refused at once, before the
  // run says anything (the whole file is looked at while the run goes on).
  RecordShape start;
  start.feed(head);
  if (start.found()) {
    message(short_line_message(o.record, *start.found()));
    return exit_usage;
  }
  Plan plan;
  if (const std::string why = make_plan(o, plan); !why.empty()) {
    message(why);
    return exit_usage;
  }
  OutputFolder folder;
  if (const std::string why = folder.open(plan.dir, o.wait_lock); !why.empty()) {
    message(why);
    return exit_failed;
  }
  return run_planned(o, plan, folder, started, nullptr);
}

}  // namespace smfreq::cli
