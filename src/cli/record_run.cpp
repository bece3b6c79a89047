#include "cli/record_run.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "base/file_set.h"
#include "base/readable.h"
#include "cli/auto_band_run.h"
#include "cli/quality_flags.h"
#include "cli/record_file.h"
#include "cli/record_info.h"
#include "cli/record_shape.h"
#include "cli/run_files.h"
#include "import/catalogue.h"
#include "measures/csv.h"
#include "measures/options.h"
#include "output/skip.h"
#include "processing/butterworth.h"
#include "record/reader.h"
#include "spectral/amplitude.h"
#include "spectral/spectrum_file.h"
#include "textio/ioerror.h"
#include "textio/listout.h"
#include "textio/unit.h"
#include "units/units.h"

namespace smfreq::cli {
namespace {

namespace fs = std::filesystem;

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

pipeline::Settings settings_of(const RunOptions& o, const std::string& wave_name) {
  pipeline::Settings s;
  s.record = o.record;
  s.flip = o.flip;
  // The trapezoid is the steps' own filter; Butterworth gains are put on by the answers.
  if (o.filter == Filter::trapezoid) s.bandpass = o.bandpass;
  s.integration = integration_answer(o.output);
  s.window = o.window;
  s.skip = o.skip;
  s.waveform_file = wave_name;
  return s;
}

// The record's values are numbers the run can take: the first one that is not finite refuses
// the record, by data row and column (the time is column 1, the channels 14, 15 and 17).
void check_finite_values(const state::RunState& s, const std::string& record) {
  const state::WorkArray<double>* cols[4] = {&s.time, &s.xr1, &s.xr2, &s.xr3};
  const int numbers[4] = {1, 14, 15, 17};
  const std::int32_t n = s.nt < s.mom ? s.nt : s.mom;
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
void check_window(const RunOptions& o, const state::RunState& s) {
  if (!o.window) return;
  const double start = (*o.window)[0], length = (*o.window)[1];
  // The user's numbers as they read back; the record's end on its sample grid.
  if (!(start / s.dt < static_cast<double>(s.nt)))
    throw Refusal{"--window: start " + base::readable(start, 0) +
                  " s is beyond the record's end (" +
                  base::readable_time(static_cast<double>(s.nt - 1) * s.dt, s.dt) +
                  " s after its first sample)"};
  if (!(length / s.dt < static_cast<double>(s.mom))) {
    throw Refusal{"--window: duration " + base::readable(length, 0) + " s is longer than the " +
                  std::to_string(s.mom) + " samples a run can hold"};
  }
}

// The record as read: samples the run can take, at an interval that increases.
void check_samples(const std::string& rec, const state::RunState& s) {
  if (s.nt < 1) throw RunFailure{rec + ": no data rows"};
  if (s.nt > s.max_nf)
    throw RunFailure{rec + ": " + std::to_string(s.nt) + " samples; the transform takes at most " +
                     std::to_string(s.max_nf)};
  if (s.nt < 2)
    throw RunFailure{rec + ": one data row; at least two are needed for the sampling interval"};
  check_finite_values(s, rec);
  if (!(s.dt > 0.0) || !std::isfinite(s.dt))
    throw RunFailure{rec + ": the time does not increase from the first row to the second"};
  // A subnormal step has no finite rate: every frequency of the spectra would be infinite.
  if (!std::isfinite(1.0 / s.dt))
    throw RunFailure{rec + ": the time step " + base::readable(s.dt, 0) +
                     " s is too small: its rate 1/dt is not a finite number"};
}

// The window and the measures' work on the samples the run transforms (with any pad).
void check_run_size(const RunOptions& o, const state::RunState& s, bool measures) {
  check_window(o, s);
  // The measures' work and memory, judged before anything is computed.
  if (measures)
    if (std::string why = measures::check_work(o.mset, s.nt, s.dt); !why.empty())
      throw Refusal{std::move(why)};
}

// What the wrap flag tells to do: the pad that doubles the transform length (on top of the
// `padded` zeros already there), which leaves half of it free.
std::string wrap_remedy(const RunOptions& o, const state::RunState& s, std::int32_t padded) {
  if (s.nf >= s.max_nf)
    return "no pad fits: the transform takes at most " + std::to_string(s.max_nf) + " samples";
  const std::int64_t more = std::int64_t{padded} + (s.nf - s.nt) + 1;
  std::string remedy = "--pad " + base::readable_time(static_cast<double>(more) * s.dt, s.dt) +
                       " puts zeros between them";
  if (o.bandpass && (*o.bandpass)[1] > 0.0 && !o.pad_auto)
    remedy += " (--pad auto: as many as the band-pass's low corner needs)";
  return remedy;
}

// A corner of the band-pass above the Nyquist frequency, or "".
std::string bandpass_warning(const RunOptions& o, const state::RunState& s) {
  if (!o.bandpass) return {};
  const double nyquist = 1.0 / (2.0 * s.dt);
  // Butterworth uses FL2 and FH1 only.
  const bool bw = o.filter == Filter::butterworth;
  for (std::size_t k = bw ? 1 : 0; k < (bw ? 3u : 4u); ++k) {
    const double f = (*o.bandpass)[k];
    if (f > nyquist)
      return "--bandpass: corner " + base::readable(f, 0) + " Hz is above the Nyquist frequency " +
             base::readable_interval(nyquist) + " Hz";
  }
  return {};
}

// A fit of displacements too large for its arithmetic fails the run rather than correcting the
// motions by values that are not numbers.
void check_baseline(const BaselineFit& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    bool finite = std::isfinite(b.fit_peak[k]) && std::isfinite(b.peak_after[k]);
    for (const double a : b.comp[k].coefficients) finite = finite && std::isfinite(a);
    if (!finite)
      throw RunFailure{"--baseline poly6: the fit to comp" + std::to_string(k + 1) +
                       "'s displacement is not a finite number"};
  }
}

// The sample of largest magnitude among samples 1..n of x (the first one on ties). A series
// that is not all finite numbers has no peak: the run fails instead.
Peak find_peak(const state::WorkArray<double>& x, std::int32_t n, std::int32_t mom,
               const std::string& name) {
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

// The capacity of the run of `record`, from its data lines (a bound on its samples, and their
// number for a record laid out as one): a record longer than any run takes is refused before
// anything of its size is made.
state::Capacity run_capacity(const std::string& record, const RecordFile& file) {
  const std::optional<std::int64_t> lines = file.data_lines();
  // A file that cannot be read here fails at its reading, with the reader's words.
  if (!lines) return state::console;
  if (*lines > state::longest_record)
    throw RunFailure{record + ": " + std::to_string(*lines) + " samples; a run takes at most " +
                     std::to_string(state::longest_record)};
  return state::capacity_for(*lines);
}

// A record in counts (miniSEED kept uncorrected) runs as it stands: its waveform and spectra are
// counts. What needs a unit of motion is refused: velocity, displacement or the derivative of
// the record, and the measures.
void refuse_counts(const RunOptions& o, const std::string& unit) {
  if (unit != units::counts) return;
  std::string asked;
  if (o.measures)
    asked = "--measures";
  else if (o.output != Output::acc)
    asked = std::string("--output ") + output_name(o.output);
  else if (o.baseline)
    asked = "--baseline poly6";  // fitted to a displacement
  else
    return;
  throw Refusal{o.record + ": the values are counts (no instrument correction), and " + asked +
                " needs a physical unit: " + std::string(units::counts_remedy)};
}

// The measures of the components marked missing, made values that do not exist (NaN).
void blank_missing(measures::MeasureResult& r, const std::array<bool, 3>& missing) {
  const double none = std::nan("");
  r.missing = missing;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!missing[k]) continue;
    measures::ComponentMeasures& c = r.comp[k];
    for (measures::PeakValue* p : {&c.pga, &c.pgv, &c.pgd}) *p = {none, none};
    c.arias_m_s = c.d5_75 = c.d5_95 = c.cav = c.si = c.bracketed = c.cav5 = c.cav_std = none;
    c.husid_times.fill(none);
    for (auto& per_damping : r.rsa)
      for (auto& per_period : per_damping) per_period[k] = {none, none, none, none};
    for (double& v : r.fas[k]) v = none;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sinks

void FileSink::open_echo() {
  textio::open_unit(record::echo_unit, files_.create("fort.99"));
}

bool FileSink::writes_files() const {
  return true;
}

std::string FileSink::create(const std::string& name) {
  return files_.create(name);
}

std::string FileSink::shown(const std::string& path) const {
  // A staged file is named by the file it stands for.
  if (path.rfind(files_.stage() + "/", 0) == 0)
    return files_.final_path(path.substr(files_.stage().size() + 1));
  return path;
}

void MemorySink::open_echo() {
  // The echo of the record's rows goes nowhere: the files are the command line's.
  echo_.clear();
  textio::attach_memory_output(record::echo_unit, &echo_);
}

void MemorySink::spectra(const state::RunState& s) {
  const auto n = static_cast<std::size_t>(s.nom);
  nf = s.nf;
  nom = s.nom;
  freq.resize(n);
  amp.resize(3 * n);
  const state::WorkArray<state::cplx>* fx[3] = {&s.fx1, &s.fx2, &s.fx3};
  for (std::size_t i = 0; i < n; ++i) {
    const auto bin = static_cast<std::int32_t>(i + 1);
    freq[i] = spectral::bin_frequency(bin, s.dom);
    for (std::size_t k = 0; k < 3; ++k) amp[k * n + i] = spectral::modulus((*fx[k])[bin]);
  }
}

void MemorySink::waveform(const state::RunState& s) {
  const output::SampleSteps steps = output::sample_steps(s.iskip, s.nt);
  const auto m = static_cast<std::size_t>(steps.count > 0 ? steps.count : 0);
  tw.resize(m);
  out.resize(3 * m);
  const state::WorkArray<double>* xs[3] = {&s.x1, &s.x2, &s.x3};
  for (std::size_t j = 0; j < m; ++j) {
    const std::int64_t i = 1 + static_cast<std::int64_t>(j) * steps.step;
    const bool in = i >= 1 && i <= s.mom;
    const auto at = static_cast<std::int32_t>(in ? i : 1);
    tw[j] = in ? s.time[at] : 0.0;
    for (std::size_t k = 0; k < 3; ++k) out[k * m + j] = in ? (*xs[k])[at] : 0.0;
  }
}

void MemorySink::record(const state::RunState& s) {
  if (!keep_record_) return;
  const auto nt = static_cast<std::size_t>(s.nt);
  t.assign(s.time.data(), s.time.data() + nt);
  rec.resize(3 * nt);
  const state::WorkArray<double>* xs[3] = {&s.xr1, &s.xr2, &s.xr3};
  for (std::size_t k = 0; k < 3; ++k)
    std::copy(xs[k]->data(), xs[k]->data() + nt, rec.begin() + static_cast<long>(k * nt));
}

// ---------------------------------------------------------------------------------------------
// The run

void describe_record(const RunOptions& o, std::string_view first_lines, RunInfo& info,
                     Reporter& reporter) {
  std::error_code ec;
  info.record_path = fs::absolute(o.record, ec).lexically_normal().string();
  if (ec) info.record_path = o.record;
  std::string import_warning;
  info.import = read_import_info(o.record, &import_warning);
  if (!import_warning.empty()) reporter.warning(import_warning);
  // Without import metadata, the names of the record's own title line.
  const std::array<std::string, 3> titled =
      info.import ? std::array<std::string, 3>{} : channel_names(first_lines);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string& n = info.import ? info.import->names[k] : titled[k];
    info.components[k] = n.empty() ? "comp" + std::to_string(k + 1) : n;
    info.missing[k] = info.import && info.import->missing[k];
  }
  if (info.import && info.import->units) {
    info.input_units = *info.import->units;
  } else if (auto u = channel_units(first_lines)) {
    info.input_units = *u;
  } else {
    info.input_units = "gal";
    reporter.warning("the record names no unit for its channels; taken as gal");
  }
}

void check_record_read(const RunOptions& o, const state::RunState& s, bool measures) {
  check_samples(o.record, s);
  check_run_size(o, s, measures);
}

void record_results(const RunOptions& o, const state::RunState& s, RunInfo& info) {
  info.t0 = s.time[1];
  info.nt = s.nt;
  info.dt = s.dt;
  info.nf = s.nf;
  info.nom = s.nom;
  if (o.window) info.window_first = std::int64_t{s.nstime} + 1;
  const std::int64_t offset = o.window ? std::int64_t{s.nstime} : 0;
  const state::WorkArray<double>* xs[3] = {&s.x1, &s.x2, &s.x3};
  for (std::size_t k = 0; k < 3; ++k) {
    Peak p = find_peak(*xs[k], s.nt, s.mom, info.components[k]);
    if (p.index > 0) p.time = info.t0 + static_cast<double>(p.index - 1 + offset) * s.dt;
    info.peaks[k] = p;
  }
}

// The answers of the options, checked when the run asks for them; the quality flags found on
// the way go into the run's info.
class RecordRun::Answers : public pipeline::SettingsAnswers {
 public:
  Answers(RecordRun& run, Sink& sink)
      : SettingsAnswers(settings_of(run.o_, run.info_.wave_name)),
        o_(run.o_),
        run_(run),
        sink_(sink) {}

  std::string record_name(state::RunState& s) override {
    sink_.open_echo();
    return SettingsAnswers::record_name(s);
  }
  const record::OpenRecord* record_opened() const override { return &run_.file_->opened(); }

  void record_read(state::RunState& s) override {
    record_nt_ = s.nt;
    check_samples(o_.record, s);
    // The flags judge the record as read, before any zeros go after it. A dead component is
    // missing from then on: neither judged further nor measured.
    std::array<bool, 3> dead{};
    if (o_.dead_channels)
      add_dead_flags(run_.info_.quality, series(s), s.dt, run_.info_.input_units, dead);
    for (std::size_t k = 0; k < 3; ++k) run_.info_.missing[k] = run_.info_.missing[k] || dead[k];
    if (job_ != nullptr && (dead[0] || dead[1]))
      job_->set_no_pair(std::string(dead[0] ? "comp1" : "comp2") +
                        " is dead (flag dead_channel): no horizontal pair");
    add_record_flags(run_.info_.quality, series(s), s.time[1], s.dt, run_.info_.input_units);
    if (o_.bandpass_auto) choose_band(s);
    sink_.record(s);
    pad(s);
    textio::close_unit(record::echo_unit);
    check_run_size(o_, s, o_.measures);
  }

  void transform_length(state::RunState& s, bool fits) override {
    if (!fits) throw RunFailure{o_.record + ": too long for the transform"};
    SettingsAnswers::transform_length(s, fits);
  }

  void grid(state::RunState& s) override {
    add_wrap_flag(run_.info_.quality, s.nt, s.nf, wrap_remedy(o_, s, padded_));
  }

  void bandpass(state::RunState& s) override {
    SettingsAnswers::bandpass(s);
    // --bandpass auto: the trapezoid the record's SNR chose once it was read, after the
    // settings were made.
    if (o_.bandpass_auto && o_.bandpass && o_.filter == Filter::trapezoid) {
      s.nbd = 1;
      s.fl1 = (*o_.bandpass)[0];
      s.fl2 = (*o_.bandpass)[1];
      s.fh1 = (*o_.bandpass)[2];
      s.fh2 = (*o_.bandpass)[3];
    }
    if (o_.filter == Filter::butterworth && o_.bandpass)
      processing::apply_butterworth(s, (*o_.bandpass)[1], (*o_.bandpass)[2], o_.filter_order);
    const std::string why = bandpass_warning(o_, s);
    warn(why);
    add_nyquist_flag(run_.info_.quality, why);
  }

  std::string spectrum_file(state::RunState&) override {
    return sink_.create(settings().spectrum_file);
  }

  void window_samples(state::RunState& s) override {
    if (std::int64_t{s.nstime} + s.ndur > s.nt)
      warn("--window: the window runs past the record's end; the rest is zeros");
  }

  std::string waveform_file(state::RunState&) override {
    return sink_.create(settings().waveform_file);
  }

  // The measures' job, told of a dead horizontal.
  void set_job(MeasuresJob* job) { job_ = job; }

  // Zeros put after the record's last sample, and the record's own samples.
  std::int32_t padded() const { return padded_; }
  std::int32_t record_nt() const { return record_nt_; }

 private:
  void warn(const std::string& line) {
    if (!line.empty()) run_.reporter_.warning(line);
  }

  // The record's components as read (before the transform reuses their arrays).
  std::array<ComponentSeries, 3> series(const state::RunState& s) const {
    const state::WorkArray<double>* xs[3] = {&s.xr1, &s.xr2, &s.xr3};
    std::array<ComponentSeries, 3> out;
    const auto n = static_cast<std::size_t>(s.nt);
    for (std::size_t k = 0; k < 3; ++k)
      out[k] = {{xs[k]->data(), n},
                "comp" + std::to_string(k + 1),
                run_.info_.components[k],
                run_.info_.missing[k]};
    return out;
  }

  // --bandpass auto: the record's SNR chooses the band-pass the run then applies.
  void choose_band(const state::RunState& s) {
    RunInfo& info = run_.info_;
    const std::array<const double*, 3> samples{s.xr1.data(), s.xr2.data(), s.xr3.data()};
    AutoBand a = auto_band(o_, samples, static_cast<std::size_t>(s.nt), s.time[1], s.dt,
                           info.missing, info.import ? &info.import->doc : nullptr);
    add_auto_band_flags(info.quality, a);
    // The catalogue the import chose the event from: its other events in the signal window.
    if (!o_.import.events_file.empty()) {
      try {
        add_signal_events_flag(info.quality, a, import::read_catalogue(o_.import.events_file),
                               info.import ? &info.import->doc : nullptr);
      } catch (const std::exception& e) {
        warn(std::string("--bandpass auto: ") + e.what());
      }
    }
    run_.o_.bandpass = a.bandpass;
    info.auto_band = std::move(a);
  }

  // --pad: rows of zeros after the last one, each echoed as a row of the record would be, at
  // the sampling interval from the last row's time; the run then is the console program's run
  // of the record with those rows written at its end.
  void pad(state::RunState& s) {
    if (!o_.pad_s && !o_.pad_auto) return;
    const double seconds = o_.pad_auto ? auto_pad_seconds(o_) : *o_.pad_s;
    const double want = o_.pad_auto ? std::ceil(seconds / s.dt) : std::round(seconds / s.dt);
    const double room = static_cast<double>(s.max_nf - s.nt);
    if (!(want <= room)) {
      if (!o_.pad_auto)
        throw Refusal{"--pad " + base::readable(seconds, 0) + ": " + base::readable(want, 1) +
                      " samples of zeros after the record's " + std::to_string(s.nt) +
                      " exceed the " + std::to_string(s.max_nf) + " samples the transform takes"};
      warn("--pad auto: " + base::readable_interval(seconds) + " s of zeros wanted, only " +
           base::readable_time(room * s.dt, s.dt) + " s fit the " + std::to_string(s.max_nf) +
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
  RecordRun& run_;
  Sink& sink_;
  MeasuresJob* job_ = nullptr;
  std::int32_t padded_ = 0;
  std::int32_t record_nt_ = 0;
};

// Sees the steps: the sink takes the products of the steps it leaves out, and the measures' job
// sees every step.
class RecordRun::Steps : public pipeline::Hook {
 public:
  Steps(RecordRun& run, Sink& sink, Answers& answers, MeasuresJob* job)
      : run_(run), sink_(sink), answers_(answers), job_(job) {}

  bool before(pipeline::Step step, state::RunState& s) override {
    if (sink_.writes_files()) return true;
    if (step == pipeline::Step::spectrum_file) {
      sink_.spectra(s);
      after(step, s);
      return false;
    }
    if (step == pipeline::Step::waveform_file) {
      answers_.skip(s);
      sink_.waveform(s);
      return false;
    }
    return true;
  }

  void after(pipeline::Step step, state::RunState& s) override {
    std::optional<BaselineFit>& baseline = run_.info_.baseline;
    if (step == pipeline::Step::bandpass && run_.o_.baseline) {
      // The displacement the band-passed record gives, fitted before the run integrates.
      baseline = fit_baseline(grid_of(s), copy_spectra(s));
      check_baseline(*baseline);
      if (job_ != nullptr) job_->set_baseline(*baseline);
    } else if (step == pipeline::Step::return_transform && baseline) {
      remove_baseline(*baseline, s);
    }
    if (job_ != nullptr) job_->after(step, s);
  }

 private:
  RecordRun& run_;
  Sink& sink_;
  Answers& answers_;
  MeasuresJob* job_;
};

RecordRun::RecordRun(const RunOptions& o, Reporter& reporter, std::unique_ptr<RecordFile> file)
    : o_(o), reporter_(reporter), file_(std::move(file)) {
  if (const std::string why = check_record(o.record, file_ ? file_->opened().fd : -1); !why.empty())
    throw Refusal{"RECORD '" + o.record + "': " + why};
  if (!file_) file_ = RecordFile::open(o.record);
  // Replaced by a file that is none since it was looked at.
  if (!file_) throw Refusal{"RECORD '" + o.record + "': is not a regular file"};
  info_.options = &o_;
  info_.wave_name = waveform_name(o);
  // The title and the units line, however long.
  describe_record(o, file_->first_lines(2, max_record_bytes), info_, reporter);
  refuse_counts(o, info_.input_units);
  if (o.measures) {
    const std::string& u = info_.input_units;
    const auto chain = units::chain(u == "cm/s2" ? "gal" : u);
    if (!chain)
      throw Refusal{"--measures: the record's unit '" + u +
                    "' is not an acceleration unit the measures know (gal, m/s2 or g)"};
    acc_units_ = chain->acc;
  }
}

RecordRun::~RecordRun() = default;

void RecordRun::run(Sink& sink, bool record_only) {
  if (info_.import && !info_.import->fault.empty()) throw RunFailure{info_.import->fault};
  auto s = std::make_unique<state::RunState>(run_capacity(o_.record, *file_));
  Answers answers(*this, sink);
  std::unique_ptr<MeasuresJob> job;
  if (o_.measures && !record_only) {
    const std::string fas_units =
        units::of_spectrum(units::of_waveform(info_.input_units, integration_answer(o_.output)));
    job = std::make_unique<MeasuresJob>(o_.mset, o_.window, acc_units_, fas_units,
                                        missing_pair(o_, info_));
  }
  answers.set_job(job.get());
  Steps steps(*this, sink, answers, job.get());
  try {
    pipeline::run(*s, answers, &steps, pipeline::Step::record,
                  record_only ? pipeline::Step::record : pipeline::Step::waveform_file);
    textio::reset_units();
  } catch (const textio::IoError& e) {
    textio::reset_units();
    std::string what = e.where + ": " + e.message;
    if (e.named && !e.name.empty()) what = sink.shown(e.name) + ": " + what;
    throw RunFailure{what};
  } catch (...) {
    textio::reset_units();
    throw;
  }
  info_.record_nt = answers.record_nt();
  info_.padded = answers.padded();
  if (record_only) return;
  record_results(o_, *s, info_);
  add_import_flags(info_.quality, info_.import ? &info_.import->doc : nullptr);
  add_low_corner_flag(info_.quality, o_);
  add_agency_band_flag(info_.quality, o_, info_.import ? &info_.import->doc : nullptr);
  if (!job) return;
  try {
    measures_ = job->take();
  } catch (const std::exception& e) {
    throw RunFailure{std::string("--measures: ") + e.what()};
  }
  // A component the record lacks has no measures: its fields are left empty and its rows say
  // so, rather than giving the zeros written in its place as values.
  if (info_.missing[0] || info_.missing[1] || info_.missing[2]) {
    blank_missing(measures_->result, info_.missing);
    measures_->files = measures::render_files(measures_->result);
  }
  info_.ko_b = o_.mset.ko_b;
  if (!measures_->result.pair) reporter_.warning("--measures: " + measures_->result.no_pair);
}

}  // namespace smfreq::cli
