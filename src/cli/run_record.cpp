#include "cli/run_record.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_set.h"
#include "base/json.h"
#include "base/readable.h"
#include "cli/measures_job.h"
#include "cli/quality_flags.h"
#include "cli/record_file.h"
#include "cli/record_info.h"
#include "cli/record_shape.h"
#include "cli/run_files.h"
#include "cli/run_json.h"
#include "import/formats.h"
#include "import/importer.h"
#include "import/options.h"
#include "measures/csv.h"
#include "measures/options.h"
#include "output/window.h"
#include "pipeline/pipeline.h"
#include "record/reader.h"
#include "state/state.h"
#include "textio/ioerror.h"
#include "textio/listout.h"
#include "textio/unit.h"
#include "units/units.h"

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

// What is known of the run before the record is read, beyond the options.
struct Plan {
  std::string shown;                   // the record's name in messages
  const Imported* imported = nullptr;  // the record was imported from agency files
  std::string dir;
};

// Warnings on standard error as they are found.
class StderrReporter final : public Reporter {
 public:
  void warning(const std::string& line) override { cli::warning(line); }
};

}  // namespace

namespace {

// The line that refuses the record's file as no record (from the whole file's layout), or "".
std::string refusal(RecordFile& file, const std::string& shown_name) {
  const auto& s = file.scan().short_line;
  return s ? short_line_message(shown_name, *s) : std::string();
}

// The measures' files join the run's; the motions themselves only when asked for (--motions, or
// --report; --motions-npy the table without its text): on a long record they are files of tens
// of megabytes and would cost as much as the measures.
void stage_measures(MeasuresOutput& out, const RunOptions& o, base::FileSet& files, RunInfo& info) {
  for (const auto& [name, text] : out.files) files.write(name, text);
  if (o.motions) files.write(motions_file_name, render_motions(out.motions, info.missing));
  if (o.motions || o.motions_npy) {
    files.write(motions_npy_name, render_motions_npy(out.motions, info.missing));
    info.motions_units = out.motions.units;
  }
  if (o.motions_envelope) {
    MotionsEnvelope e = render_motions_envelope(out.motions, info.missing);
    files.write(motions_envelope_name, e.npy);
    e.npy.clear();
    info.motions_envelope = std::move(e);
  }
  info.measures = std::move(out.result);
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
std::vector<std::string> produce(RecordRun& run, const Plan& p, RecordFile& digest,
                                 Clock::time_point started) {
  const RunOptions& o = run.options();
  base::FileSet files(p.dir);
  if (p.imported != nullptr) {
    files.write("record.csv", p.imported->record);
    files.write("record.csv.json", p.imported->metadata);
  }
  FileSink sink(files);
  run.run(sink);
  RunInfo& info = run.info();
  if (run.has_measures()) stage_measures(run.measures(), o, files, info);
  if (info.auto_band)
    if (std::string snr = snr_csv(*info.auto_band); !snr.empty()) files.write(snr_file_name, snr);

  info.sha256 = digest.scan().sha256;
  if (std::string why = refusal(digest, p.shown); !why.empty()) throw Refusal{std::move(why)};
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
int record_failure(const Plan& p, RunInfo& info, const std::string& reason, RecordFile& digest,
                   Clock::time_point started) {
  message(reason);
  info.done = false;
  info.error = reason;
  info.sha256 = digest.scan().sha256;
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
      base::printable(units::of_waveform(info.input_units, integration_answer(o.output)));
  // Numbers as a person reads them: dt to a millionth of itself, times on the sample grid.
  std::string nt = std::to_string(info.record_nt);
  if (info.window_first > 0) nt += " (window " + std::to_string(info.nt) + ")";
  std::printf("%s: nt %s, dt %s s, nf %d -> %s/ (fort.99, amp3.csv, %s, run.json)\n",
              base::printable(p.shown).c_str(), nt.c_str(),
              base::readable_interval(info.dt).c_str(), info.nf, base::printable(p.dir).c_str(),
              base::printable(info.wave_name).c_str());
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = base::printable(info.components[k]);
    if (info.missing[k])
      std::printf("  %-6s missing (not in the record)\n", name.c_str());
    else
      std::printf("  %-6s peak %s %s at %s s\n", name.c_str(),
                  base::six_digits(info.peaks[k].value).c_str(), wu.c_str(),
                  base::readable_time(info.peaks[k].time, info.dt).c_str());
  }
  if (const std::string why = rejection(info.quality); !why.empty() && !o.keep_rejected)
    std::printf("  %s\n", base::printable(why).c_str());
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
int run_planned(RecordRun& run, const Plan& plan, OutputFolder& folder, Clock::time_point started,
                base::FileSet* stage) {
  const RunOptions& o = run.options();
  base::install_cleanup_handlers();
  // The digest of the bytes the run reads, taken beside it.
  RecordFile& digest = run.file();
  digest.digest_in_thread();
  RunInfo& info = run.info();
  std::vector<std::string> report;
  auto refuse = [&](const std::string& why) {
    if (stage != nullptr) stage->discard();
    folder.remove_if_made();
    message(why);
    return exit_usage;
  };
  try {
    report = produce(run, plan, digest, started);
  } catch (const Refusal& r) {
    // A file that is no record is refused as such, whatever else its reading led to.
    const std::string not_record = refusal(digest, plan.shown);
    return refuse(not_record.empty() ? r.reason : not_record);
  } catch (...) {
    std::string reason = replaced(failure_reason(), o.record, plan.shown);
    if (std::string not_record = refusal(digest, plan.shown); !not_record.empty())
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
  std::string why;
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
  OutputFolder folder;
  if (why = folder.open(dir, o.wait_lock); !why.empty()) {
    message(why);
    return exit_failed;
  }
  base::install_cleanup_handlers();
  Imported imported;
  std::string summary, components;
  try {
    const import::ImportResult r = import::import_record(o.import);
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
  plan.dir = dir;
  StderrReporter reporter;
  std::optional<RecordRun> run;
  why = check_outputs_against_record(ro, dir);
  if (why.empty()) {
    try {
      run.emplace(ro, reporter);
    } catch (const Refusal& r) {
      why = r.reason;
    }
  }
  if (!why.empty()) {
    stage->discard();
    folder.remove_if_made();
    message(replaced(why, ro.record, record));
    return exit_usage;
  }
  std::error_code ec;
  run->info().record_path = fs::absolute(record, ec).lexically_normal().string();
  if (ec) run->info().record_path = record;
  return run_planned(*run, plan, folder, started, &*stage);
}

}  // namespace

int run_record(const RunOptions& o) {
  // Every check that needs no record was made when the options were read.
  if (o.check_options) return exit_ok;
  const auto started = Clock::now();
  // The record opened once: what is known of it before the run and what the run reads of it come
  // through the same descriptor. Its start tells agency files (read by the importer instead).
  std::unique_ptr<RecordFile> file = o.inputs.size() == 1 ? RecordFile::open(o.record) : nullptr;
  const std::string head = file ? file->head(std::size_t{1} << 16) : std::string();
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
  plan.shown = o.record;
  plan.dir = output_dir(o);
  StderrReporter reporter;
  std::optional<RecordRun> run;
  try {
    // The record itself first: a record that cannot be read is named before anything else.
    if (const std::string why = check_record(o.record, file ? file->opened().fd : -1); !why.empty())
      throw Refusal{"RECORD '" + o.record + "': " + why};
    if (const std::string why = check_outputs_against_record(o, plan.dir); !why.empty())
      throw Refusal{why};
    run.emplace(o, reporter, std::move(file));
  } catch (const Refusal& r) {
    message(r.reason);
    return exit_usage;
  }
  OutputFolder folder;
  if (const std::string why = folder.open(plan.dir, o.wait_lock); !why.empty()) {
    message(why);
    return exit_failed;
  }
  return run_planned(*run, plan, folder, started, nullptr);
}

}  // namespace smfreq::cli
