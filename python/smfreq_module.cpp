// smfreq for Python: the programs' record reader, importer, run and measures, with numpy arrays
// in and out. Nothing here computes a value of its own: every number comes from the libraries
// the programs are built from, so a value here is the value behind the programs' files.
//
// The text layer keeps one table of units for the process, so one record at a time goes through
// the run's steps (a lock, taken with the GIL released). The measures' building blocks share no
// state and run in parallel from several Python threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "cli/measures_job.h"
#include "cli/options.h"
#include "cli/record_info.h"
#include "cli/run_json.h"
#include "cli/run_record.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/grouping.h"
#include "import/importer.h"
#include "import/options.h"
#include "measures/csv.h"
#include "measures/distance.h"
#include "measures/intensity.h"
#include "measures/measures.h"
#include "measures/options.h"
#include "measures/response.h"
#include "measures/rotd.h"
#include "measures/smoothing.h"
#include "output/skip.h"
#include "output/waveform_file.h"
#include "pipeline/pipeline.h"
#include "record/reader.h"
#include "spectral/amplitude.h"
#include "spectral/spectrum_file.h"
#include "state/state.h"
#include "textio/fmtout.h"
#include "textio/ioerror.h"
#include "textio/unit.h"
#include "units/units.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace smfreq::python {
namespace {

using InArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Vec = std::vector<double>;

// The run's steps use the one unit table of the process.
std::mutex steps_mutex;

// A bad input or option: ValueError with the line the programs print.
[[noreturn]] void bad(const std::string& why) {
  throw py::value_error(why);
}

// An array argument as doubles. Complex values are refused: numpy would drop their imaginary
// parts with no more than a warning.
InArray real_array(const py::object& obj, const char* what) {
  const py::array a = py::module_::import("numpy").attr("asarray")(obj);
  if (a.dtype().kind() == 'c')
    bad(std::string(what) +
        ": complex values are not taken (give the real part, .real, or the modulus, abs())");
  InArray out = InArray::ensure(a);
  if (!out) throw py::error_already_set();
  return out;
}

// A result that overflowed (a value too large for a double) fails as the run's numbers do.
double finite_result(double v, const char* what) {
  if (!std::isfinite(v))
    bad(std::string(what) +
        ": the result is not a finite number (it overflows: scale the input down)");
  return v;
}
void check_finite_results(const Vec& v, const char* what) {
  for (const double x : v)
    if (!std::isnan(x)) finite_result(x, what);
}

// A read-only numpy array over the vector, which it keeps alive (no copy).
py::array_t<double> array_of(std::shared_ptr<const Vec> v, std::vector<py::ssize_t> shape) {
  const double* data = v->data();
  auto* keep = new std::shared_ptr<const Vec>(std::move(v));
  py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<const Vec>*>(p); });
  py::array_t<double> a(shape, data, owner);
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

py::array_t<double> array_of(Vec v) {
  const auto n = static_cast<py::ssize_t>(v.size());
  return array_of(std::make_shared<const Vec>(std::move(v)), {n});
}

py::array_t<double> array_of(Vec v, py::ssize_t rows, py::ssize_t cols) {
  return array_of(std::make_shared<const Vec>(std::move(v)), {rows, cols});
}

// The shortest text that reads back as `v`, for option values handed to the programs' parsers.
std::string number_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Option text of a Python value: a sequence becomes a comma-separated list.
std::string option_text(const py::handle& v) {
  if (py::isinstance<py::str>(v)) return v.cast<std::string>();
  if (py::isinstance<py::bool_>(v)) return v.cast<bool>() ? "1" : "0";
  if (py::isinstance<py::int_>(v)) return py::str(v).cast<std::string>();
  if (py::isinstance<py::float_>(v)) return number_text(v.cast<double>());
  if (py::isinstance<py::sequence>(v) || py::isinstance<py::array>(v)) {
    std::string out;
    for (const py::handle item : v) out += (out.empty() ? "" : ",") + option_text(item);
    return out;
  }
  return py::str(v).cast<std::string>();
}

// A file name from a str or a path-like object.
std::string path_text(const py::handle& p) {
  return py::module_::import("os").attr("fspath")(p).cast<std::string>();
}

// A private folder for the files of one call, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/smfreq-python.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "a temporary folder");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Keeps the signal handlers of the interpreter: smfreq-run's own cleanup handlers serve one call.
class SignalsKept {
 public:
  SignalsKept() {
    for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], nullptr, &old_[i]);
  }
  ~SignalsKept() {
    for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &old_[i], nullptr);
  }
  SignalsKept(const SignalsKept&) = delete;
  SignalsKept& operator=(const SignalsKept&) = delete;

 private:
  static constexpr std::array<int, 6> signals_ = {SIGINT,  SIGTERM, SIGHUP,
                                                  SIGQUIT, SIGXCPU, SIGXFSZ};
  std::array<struct sigaction, 6> old_{};
};

// ---------------------------------------------------------------------------------------------
// Records

// Device, inode, size and modification time of a file: what changes when it is written or
// replaced (no value when it cannot be looked at).
std::optional<std::string> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

struct Record {
  std::string path;                                 // the record file it was read from, or ""
  std::optional<std::string> stamp;                 // that file's identity when it was read
  std::optional<std::string> sha256;                // and its content's digest
  std::shared_ptr<const import::ImportResult> imp;  // what import_files or from_arrays made
  std::shared_ptr<const Vec> t, acc;                // acc: 3 x n, row by row
  std::int64_t n = 0;
  double dt = 0.0;
  std::array<std::string, 3> names;
  std::string units;
  std::string meta_json;  // the import metadata (RECORD.json), or ""
};

// Warnings kept until the GIL is held again.
class Collected final : public cli::Reporter {
 public:
  void warning(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// What one run of the record's steps gives: the values behind the files, and what smfreq-run
// says of them.
struct Pass {
  explicit Pass(bool record_only) : data(record_only) {}
  cli::RunInfo info;
  cli::MemorySink data;
  // The warnings as smfreq-run gives them, then a line for each quality flag.
  std::vector<std::string> warnings;
  std::optional<cli::MeasuresOutput> measures;
  // The digest of the record file, of the very bytes its values were read from.
  std::optional<std::string> sha256;
};

// The record of `o` through the run of smfreq-run (only its reading with `record_only`), with
// the measures when o.measures. Called without the GIL; failures throw with the line smfreq-run
// prints.
std::shared_ptr<Pass> pass(const cli::RunOptions& o, bool record_only) {
  auto p = std::make_shared<Pass>(record_only);
  Collected reporter;
  cli::RecordRun run(o, reporter);
  {
    const std::lock_guard<std::mutex> lock(steps_mutex);
    run.run(p->data, record_only);
  }
  p->sha256 = run.file().scan().sha256;
  p->info = run.info();
  p->info.options = nullptr;  // the caller's options, which need not outlive the call
  if (run.has_measures()) p->measures = std::move(run.measures());
  p->warnings = std::move(reporter.lines);
  if (!record_only)
    for (const cli::QualityFlag& f : p->info.quality) p->warnings.push_back(cli::flag_line(f));
  return p;
}

// Runs `f` without the GIL, turning the programs' failures into ValueError.
template <class F>
auto released(F&& f) -> decltype(f()) {
  std::string why;
  bool memory = false;
  {
    py::gil_scoped_release nogil;
    try {
      return f();
    } catch (const cli::RunFailure& e) {
      why = e.reason;
    } catch (const cli::Refusal& e) {
      why = e.reason;
    } catch (const import::ImportError& e) {
      why = e.what();
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (const py::builtin_exception&) {
      throw;
    } catch (const std::system_error&) {
      throw;
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (memory) throw std::bad_alloc();
  bad(why);
}

// The run's warnings as Python warnings (UserWarning), each the line smfreq-run prints.
void give_warnings(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0) throw py::error_already_set();
}

py::object json_object(const std::string& text) {
  if (text.empty()) return py::none();
  return py::module_::import("json").attr("loads")(text);
}

Record record_of(std::shared_ptr<const import::ImportResult> r) {
  Record rec;
  rec.n = static_cast<std::int64_t>(r->npts);
  rec.dt = r->dt;
  rec.units = r->units;
  Vec t(r->npts), acc(3 * r->npts);
  // The times as the record file holds them.
  for (std::size_t i = 0; i < r->npts; ++i) t[i] = static_cast<double>(i) * r->dt;
  for (std::size_t k = 0; k < 3; ++k) {
    rec.names[k] = r->comps[k].name;
    std::copy(r->comps[k].samples.begin(), r->comps[k].samples.begin() + static_cast<long>(r->npts),
              acc.begin() + static_cast<long>(k * r->npts));
  }
  rec.t = std::make_shared<const Vec>(std::move(t));
  rec.acc = std::make_shared<const Vec>(std::move(acc));
  try {
    rec.meta_json = import::metadata_json(*r);
  } catch (const import::ImportError& e) {
    bad(e.what());  // metadata larger than a run reads
  }
  rec.imp = std::move(r);
  return rec;
}

Record read_record(const py::object& path_like) {
  const std::string path = path_text(path_like);
  std::error_code ec;
  cli::RunOptions o;
  o.record = fs::absolute(path, ec).lexically_normal().string();
  if (ec) o.record = path;
  // Taken before the file is read: a change while it is read is a change too.
  std::optional<std::string> stamp = stamp_of(o.record);
  // The content too (a file written in place may keep its size and modification time): the
  // digest of the bytes the values are read from.
  const auto p = released([&] { return pass(o, true); });
  // What the record's reading says (its metadata, its unit); the flags are a run's.
  give_warnings(p->warnings);
  Record rec;
  rec.path = o.record;
  rec.stamp = std::move(stamp);
  rec.sha256 = p->sha256;
  rec.n = static_cast<std::int64_t>(p->data.t.size());
  rec.dt = p->data.t.size() > 1 ? p->data.t[1] - p->data.t[0] : 0.0;
  rec.t = std::make_shared<const Vec>(std::move(p->data.t));
  rec.acc = std::make_shared<const Vec>(std::move(p->data.rec));
  rec.names = p->info.components;
  rec.units = p->info.input_units;
  if (p->info.import) rec.meta_json = base::json_text(p->info.import->doc);
  return rec;
}

// A record of arrays the caller holds, checked as smfreq-run checks a record it has read.
Record from_arrays(const py::object& acc_in, double dt, const std::vector<std::string>& names,
                   const std::string& units, const py::object& meta) {
  const InArray acc = real_array(acc_in, "acc");
  if (acc.ndim() != 2 || acc.shape(0) != 3)
    bad("acc: an array of 3 rows (comp1, comp2, comp3) is needed, not shape " +
        py::str(
            py::tuple(py::cast(std::vector<py::ssize_t>(acc.shape(), acc.shape() + acc.ndim()))))
            .cast<std::string>());
  if (names.size() != 3) bad("names: three component names are needed");
  const auto n = static_cast<std::size_t>(acc.shape(1));
  if (!units::chain(units)) bad("units: '" + units + "' is not gal, m/s2 or g");
  auto r = std::make_shared<import::ImportResult>();
  r->format = "arrays";
  r->dt = dt;
  r->npts = n;
  r->units = units;
  r->preparation = {};
  const double* a = acc.data();
  {
    // The record as the reader would hold it: the checks and their messages are smfreq-run's.
    cli::RunOptions o;
    o.record = "acc";
    if (n > static_cast<std::size_t>(state::longest_record))
      bad(o.record + ": " + std::to_string(n) + " samples; a run takes at most " +
          std::to_string(state::longest_record));
    auto s = std::make_unique<state::RunState>(state::capacity_for(static_cast<std::int64_t>(n)));
    s->nt = static_cast<std::int32_t>(n);
    s->dt = dt;
    state::WorkArray<double>* xs[3] = {&s->xr1, &s->xr2, &s->xr3};
    for (std::size_t i = 0; i < n; ++i) {
      const auto row = static_cast<std::int32_t>(i + 1);
      s->time[row] = static_cast<double>(i) * dt;
      for (std::size_t k = 0; k < 3; ++k) (*xs[k])[row] = a[k * n + i];
    }
    try {
      cli::check_record_read(o, *s, false);
    } catch (const cli::RunFailure& e) {
      bad(e.reason);
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    import::Component& c = r->comps[k];
    c.name = names[k];
    c.samples.assign(a + k * n, a + (k + 1) * n);
    double best = -1.0;
    for (std::size_t i = 0; i < n; ++i)
      if (std::fabs(c.samples[i]) > best) {
        best = std::fabs(c.samples[i]);
        c.peak = c.samples[i];
        c.peak_time = static_cast<double>(i) * dt;
      }
  }
  Record rec = record_of(std::move(r));
  if (!meta.is_none())
    rec.meta_json = py::module_::import("json").attr("dumps")(meta).cast<std::string>();
  return rec;
}

// Imports agency files as smfreq-import does; the keyword arguments are its options.
Record import_files(const py::iterable& paths, const py::kwargs& options) {
  std::vector<std::string> args = {"smfreq-import", "-o", "record.csv"};
  for (const auto& [key, value] : options) {
    if (value.is_none()) continue;
    std::string name = "--" + key.cast<std::string>();
    for (char& c : name)
      if (c == '_') c = '-';
    if (name == "--demean" && py::isinstance<py::bool_>(value) && !value.cast<bool>()) {
      args.push_back("--keep-mean");
    } else if (py::isinstance<py::bool_>(value)) {
      if (value.cast<bool>()) args.push_back(name);
    } else {
      args.push_back(name);
      args.push_back(option_text(value));
    }
  }
  // A name that starts with '-' is a file, not an option.
  for (const py::handle p : paths) {
    const std::string name = path_text(p);
    args.push_back(name.rfind('-', 0) == 0 ? "./" + name : name);
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string why;
  const auto cmd = import::parse_import_options(static_cast<int>(argv.size()), argv.data(), &why);
  if (!cmd) bad(why);
  auto r = released([&] {
    return std::make_shared<const import::ImportResult>(import::import_record(cmd->options));
  });
  return record_of(std::move(r));
}

// The record as an import result, for writing it as smfreq-import does.
std::shared_ptr<const import::ImportResult> as_import(const Record& rec) {
  if (rec.imp) return rec.imp;
  auto r = std::make_shared<import::ImportResult>();
  r->format = "record";
  // The digest of the bytes the values were read from, whatever the file holds now.
  r->sources.push_back({rec.path, rec.sha256.value_or("")});
  r->dt = rec.dt;
  r->npts = static_cast<std::size_t>(rec.n);
  r->units = rec.units;
  const auto n = static_cast<std::size_t>(rec.n);
  for (std::size_t k = 0; k < 3; ++k) {
    r->comps[k].name = rec.names[k];
    r->comps[k].source = rec.path;
    r->comps[k].samples.assign(rec.acc->begin() + static_cast<long>(k * n),
                               rec.acc->begin() + static_cast<long>((k + 1) * n));
  }
  return r;
}

void write_record(const Record& rec, const py::object& path_like) {
  const std::string path = path_text(path_like);
  const auto r = as_import(rec);
  released([&] { import::write_record(path, *r); });
}

// ---------------------------------------------------------------------------------------------
// Runs

// The quality flags as run.json's "quality" holds them: [{code, component, words}], with
// "reject": true on a flag that rejects the record.
py::list quality_list(const std::vector<cli::QualityFlag>& flags) {
  py::list l;
  for (const cli::QualityFlag& f : flags) {
    l.append(py::dict(
        py::arg("code") = f.code,
        py::arg("component") = f.component.empty() ? py::object(py::none()) : py::str(f.component),
        py::arg("words") = f.words));
    if (f.reject) l[l.size() - 1]["reject"] = true;
  }
  return l;
}

struct Run {
  Record record;
  std::vector<std::string> args;  // the options, as smfreq-run takes them
  cli::RunOptions options;
  std::shared_ptr<const Pass> result;
};

std::vector<const char*> argv_of(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return argv;
}

// The options of smfreq-run, parsed by its own table (the same refusals, the same settings).
cli::RunOptions parse_run(const std::vector<std::string>& args) {
  const auto argv = argv_of(args);
  std::string why;
  auto o = cli::parse_options(static_cast<int>(argv.size()), argv.data(), &why);
  if (!o) bad(why);
  return *o;
}

// The processing options of run(), as smfreq-run's options.
struct Processing {
  py::object processing, snr_threshold, snr_band;
  bool dead_channels = false, keep_rejected = false;
};

std::vector<std::string> run_args(const py::object& bandpass, const std::string& output,
                                  const py::object& window, std::int64_t skip,
                                  const py::object& flip, const py::object& name,
                                  const py::object& pad, const py::object& filter,
                                  const Processing& pr) {
  std::vector<std::string> a = {"smfreq-run", "RECORD", "--output", output};
  if (!pr.processing.is_none())
    a.insert(a.end(), {"--processing", pr.processing.cast<std::string>()});
  if (!pr.snr_threshold.is_none())
    a.insert(a.end(), {"--snr-threshold", option_text(pr.snr_threshold)});
  if (!pr.snr_band.is_none()) a.insert(a.end(), {"--snr-band", option_text(pr.snr_band)});
  if (pr.dead_channels) a.emplace_back("--dead-channels");
  if (pr.keep_rejected) a.emplace_back("--keep-rejected");
  if (!pad.is_none()) a.insert(a.end(), {"--pad", option_text(pad)});
  if (!filter.is_none()) a.insert(a.end(), {"--filter", filter.cast<std::string>()});
  if (!bandpass.is_none()) a.insert(a.end(), {"--bandpass", option_text(bandpass)});
  if (!window.is_none()) a.insert(a.end(), {"--window", option_text(window)});
  if (skip != 0) a.insert(a.end(), {"--skip", std::to_string(skip)});
  if (!flip.is_none() && py::len(flip) > 0) a.insert(a.end(), {"--flip", option_text(flip)});
  if (!name.is_none()) a.insert(a.end(), {"--name", name.cast<std::string>()});
  return a;
}

[[noreturn]] void changed_since_read(const Record& rec) {
  throw cli::RunFailure{rec.path +
                        ": the file has changed since it was read; read it again to run it"};
}

// The record's file for the run's steps: its own, unchanged since it was read (the run reads the
// file, not the arrays), or one written into `tmp`. With `by_content`, the content is compared
// here too; without, the caller compares the digest of the bytes its run read (ran_as_read).
std::string record_file(const Record& rec, const TempDir* tmp, bool by_content) {
  if (!rec.path.empty()) {
    if (stamp_of(rec.path) != rec.stamp ||
        (by_content && base::sha256_file(rec.path) != rec.sha256))
      changed_since_read(rec);
    return rec.path;
  }
  const std::string file = tmp->path() + "/record.csv";
  import::write_record(file, *rec.imp);
  return file;
}

// A run of the record's own file ran the bytes its values were read from: the same digest.
void ran_as_read(const Record& rec, const Pass& p) {
  if (!rec.path.empty() && p.sha256 != rec.sha256) changed_since_read(rec);
}

Run run(const Record& rec, const py::object& bandpass, const std::string& output,
        const py::object& window, std::int64_t skip, const py::object& flip, const py::object& name,
        const py::object& pad, const py::object& filter, const py::object& processing,
        bool dead_channels, const py::object& snr_threshold, const py::object& snr_band,
        bool keep_rejected) {
  Run r;
  r.record = rec;
  r.args = run_args(bandpass, output, window, skip, flip, name, pad, filter,
                    Processing{processing, snr_threshold, snr_band, dead_channels, keep_rejected});
  r.options = parse_run(r.args);
  r.result = released([&] {
    TempDir tmp;
    cli::RunOptions o = r.options;
    o.record = record_file(rec, &tmp, false);
    std::shared_ptr<const Pass> p = pass(o, false);
    ran_as_read(rec, *p);
    return p;
  });
  give_warnings(r.result->warnings);
  return r;
}

// The files of smfreq-run for the run, written by smfreq-run's own code into `folder`.
void write_run(const Run& r, const py::object& folder_like) {
  const std::string folder = path_text(folder_like);
  released([&] {
    cli::RunOptions o = r.options;
    o.out_dir = folder;
    o.quiet = true;
    if (r.record.path.empty()) {
      // A record made here goes into the folder first, as smfreq-batch puts an import there.
      std::error_code ec;
      fs::create_directories(folder, ec);
      o.record = (fs::path(folder) / "record.csv").string();
      import::write_record(o.record, *r.record.imp);
    } else {
      o.record = record_file(r.record, nullptr, true);
    }
    int status = 0;
    {
      const std::lock_guard<std::mutex> lock(steps_mutex);
      const SignalsKept kept;
      status = cli::run_record(o);
    }
    if (status != 0)
      throw cli::RunFailure{"smfreq-run into '" + folder + "' failed with status " +
                            std::to_string(status) + " (its message is on standard error)"};
  });
}

// run.json's "status" of a run that ended: done, or rejected by a quality check.
std::string run_status(const Run& r) {
  const std::string why =
      r.options.keep_rejected ? std::string() : cli::rejection(r.result->info.quality);
  return why.empty() ? std::string("done") : why;
}

// run.json's "processing" block (--bandpass auto, --baseline), or None.
py::object run_processing(const Run& r) {
  const base::Json p = cli::processing_json(r.result->info);
  return p.is_null() ? py::object(py::none()) : json_object(p.dump());
}

py::dict run_settings(const Run& r) {
  const cli::RunOptions& o = r.options;
  py::dict d;
  // With bandpass='auto', the band the record's SNR chose, as run.json's settings.bandpass.
  const auto& a = r.result->info.auto_band;
  d["bandpass"] = a ? py::cast(std::vector<double>(a->bandpass.begin(), a->bandpass.end()))
                  : o.bandpass
                      ? py::cast(std::vector<double>(o.bandpass->begin(), o.bandpass->end()))
                      : py::none();
  d["output"] = cli::output_name(o.output);
  d["window"] =
      o.window ? py::cast(std::vector<double>(o.window->begin(), o.window->end())) : py::none();
  d["skip"] = o.skip;
  py::list flip;
  for (int k = 0; k < 3; ++k)
    if (o.flip[static_cast<std::size_t>(k)]) flip.append(k + 1);
  d["flip"] = flip;
  d["name"] = cli::waveform_name(o);
  d["units"] = units::of_waveform(r.result->info.input_units, cli::integration_answer(o.output));
  return d;
}

// ---------------------------------------------------------------------------------------------
// Measures

struct Measures {
  measures::MeasureResult r;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<cli::QualityFlag> quality;
};

Measures measures_of(const py::object& run_or_record, const py::kwargs& kw) {
  std::vector<std::string> args;
  Record rec;
  if (py::isinstance<Run>(run_or_record)) {
    const Run& r = run_or_record.cast<const Run&>();
    args = r.args;
    rec = r.record;
  } else {
    rec = run_or_record.cast<Record>();
    args = {"smfreq-run", "RECORD"};
  }
  args.push_back("--measures");
  for (const auto& [key, value] : kw) {
    std::string name = "--" + key.cast<std::string>();
    for (char& c : name)
      if (c == '_') c = '-';
    if (value.is_none()) continue;
    args.push_back(name);
    args.push_back(option_text(value));
  }
  cli::RunOptions o = parse_run(args);
  const auto p = released([&] {
    TempDir tmp;
    o.record = record_file(rec, &tmp, false);
    auto done = pass(o, false);
    ran_as_read(rec, *done);
    return done;
  });
  give_warnings(p->warnings);
  return Measures{std::move(p->measures->result), std::move(p->measures->files), p->info.quality};
}

py::dict measures_arrays(const Measures& m) {
  const measures::MeasureResult& r = m.r;
  py::dict d;
  auto per_comp = [&](auto get) {
    Vec v(3);
    for (std::size_t c = 0; c < 3; ++c) v[c] = get(r.comp[c]);
    return array_of(std::move(v));
  };
  using CM = measures::ComponentMeasures;
  d["pga"] = per_comp([](const CM& c) { return c.pga.value; });
  d["t_pga"] = per_comp([](const CM& c) { return c.pga.time_s; });
  d["pgv"] = per_comp([](const CM& c) { return c.pgv.value; });
  d["t_pgv"] = per_comp([](const CM& c) { return c.pgv.time_s; });
  d["pgd"] = per_comp([](const CM& c) { return c.pgd.value; });
  d["t_pgd"] = per_comp([](const CM& c) { return c.pgd.time_s; });
  d["arias"] = per_comp([](const CM& c) { return c.arias_m_s; });
  d["d5_75"] = per_comp([](const CM& c) { return c.d5_75; });
  d["d5_95"] = per_comp([](const CM& c) { return c.d5_95; });
  d["cav"] = per_comp([](const CM& c) { return c.cav; });
  d["si"] = per_comp([](const CM& c) { return c.si; });
  d["bracketed"] = per_comp([](const CM& c) { return c.bracketed; });
  d["cav5"] = per_comp([](const CM& c) { return c.cav5; });
  d["cav_std"] = per_comp([](const CM& c) { return c.cav_std; });
  {
    Vec times;
    for (const CM& c : r.comp)
      times.insert(times.end(), c.husid_times.begin(), c.husid_times.end());
    d["husid_times"] =
        array_of(std::move(times), 3, static_cast<py::ssize_t>(CM{}.husid_times.size()));
    d["husid"] = py::make_tuple(array_of(r.husid[0]), array_of(r.husid[1]), array_of(r.husid[2]));
  }
  d["periods"] = array_of(r.periods);
  d["flatfile_periods"] = array_of(r.flatfile_periods);
  d["oscillator_steps"] = std::string(measures::steps_name(r.steps));
  d["damping"] = array_of(r.damping);
  const auto nd = static_cast<py::ssize_t>(r.damping.size());
  const auto np = static_cast<py::ssize_t>(r.periods.size());
  // Response spectra [damping][component][period].
  const double measures::ResponseValues::*fields[4] = {
      &measures::ResponseValues::psa, &measures::ResponseValues::psv, &measures::ResponseValues::sd,
      &measures::ResponseValues::sa};
  const char* names[4] = {"psa", "psv", "sd", "sa"};
  for (int f = 0; f < 4; ++f) {
    Vec v;
    for (const auto& table : r.rsa)
      for (std::size_t c = 0; c < 3; ++c)
        for (const auto& row : table) v.push_back(row[c].*fields[f]);
    d[names[f]] = array_of(std::make_shared<const Vec>(std::move(v)), {nd, 3, np});
  }
  std::vector<double> pps(r.points_per_step.begin(), r.points_per_step.end());
  d["points_per_step"] = array_of(std::move(pps));
  d["rotd_percentiles"] = array_of(r.rotd_percentiles);
  d["pair"] = r.pair;
  d["no_pair"] = r.no_pair;
  if (r.pair) {
    const auto npct = static_cast<py::ssize_t>(r.rotd_percentiles.size());
    Vec rotd, angle, gm;
    for (const auto& rows : r.rotd)
      for (const auto& pv : rows) {
        rotd.insert(rotd.end(), pv.rotd.begin(), pv.rotd.end());
        angle.push_back(pv.angle);
        gm.push_back(pv.gm);
      }
    d["psa_rotd"] = array_of(std::make_shared<const Vec>(std::move(rotd)), {nd, np, npct});
    d["psa_rotd100_angle"] = array_of(std::make_shared<const Vec>(std::move(angle)), {nd, np});
    d["psa_gm"] = array_of(std::make_shared<const Vec>(std::move(gm)), {nd, np});
    // The further components: damping x period for PSA, one number for PGA, PGV and PGD.
    using PV = measures::PairValues;
    const std::pair<const char*, double PV::*> more[9] = {
        {"rotd00", &PV::rotd00},       {"rotd00_angle", &PV::rotd00_angle},
        {"gmrotd50", &PV::gmrotd50},   {"gmrotd100", &PV::gmrotd100},
        {"gmroti50", &PV::gmroti50},   {"gmroti50_angle", &PV::gmroti50_angle},
        {"larger", &PV::larger},       {"arithmetic_mean", &PV::mean},
        {"quadratic_mean", &PV::qmean}};
    for (const auto& [name, field] : more) {
      Vec v;
      for (const auto& rows : r.rotd)
        for (const auto& pv : rows) v.push_back(pv.*field);
      d[(std::string("psa_") + name).c_str()] =
          array_of(std::make_shared<const Vec>(std::move(v)), {nd, np});
    }
    const std::pair<const char*, const measures::PairValues*> pairs[3] = {
        {"pga", &r.pga_pair}, {"pgv", &r.pgv_pair}, {"pgd", &r.pgd_pair}};
    for (const auto& [q, pv] : pairs) {
      d[(std::string(q) + "_rotd").c_str()] = array_of(pv->rotd);
      d[(std::string(q) + "_rotd100_angle").c_str()] = pv->angle;
      d[(std::string(q) + "_gm").c_str()] = pv->gm;
      for (const auto& [name, field] : more) d[(std::string(q) + "_" + name).c_str()] = pv->*field;
    }
    d["arias_rotd50"] = r.arias_rotd50;
    d["arias_rotd100"] = r.arias_rotd100;
    d["eas"] = array_of(r.eas);
  }
  d["ko_freqs"] = array_of(r.ko_freqs);
  Vec fas;
  for (const auto& f : r.fas) fas.insert(fas.end(), f.begin(), f.end());
  d["fas_smooth"] = array_of(std::move(fas), 3, static_cast<py::ssize_t>(r.ko_freqs.size()));
  d["units"] = py::make_tuple(r.units.acc, r.units.vel, r.units.disp);
  return d;
}

// Every measure as one long table: a row per value with its quantity, component ("comp1".."comp3"
// or "pair"), period and damping (NaN where they do not apply) and unit, as a pandas DataFrame.
py::object measures_table(const Measures& m) {
  const measures::MeasureResult& r = m.r;
  const double none = std::numeric_limits<double>::quiet_NaN();
  py::list quantity, component, period, damping, value, unit;
  const auto row = [&](const std::string& q, const std::string& c, double t, double z, double v,
                       const std::string& u) {
    quantity.append(q);
    component.append(c);
    period.append(t);
    damping.append(z);
    value.append(v);
    unit.append(u);
  };
  using CM = measures::ComponentMeasures;
  const std::string &acc = r.units.acc, &vel = r.units.vel, &disp = r.units.disp;
  const std::pair<const char*, std::pair<double (*)(const CM&), const std::string*>> per[] = {
      {"PGA", {[](const CM& c) { return std::fabs(c.pga.value); }, &acc}},
      {"PGV", {[](const CM& c) { return std::fabs(c.pgv.value); }, &vel}},
      {"PGD", {[](const CM& c) { return std::fabs(c.pgd.value); }, &disp}},
      {"Arias", {[](const CM& c) { return c.arias_m_s; }, nullptr}},
      {"D5-75", {[](const CM& c) { return c.d5_75; }, nullptr}},
      {"D5-95", {[](const CM& c) { return c.d5_95; }, nullptr}},
      {"CAV", {[](const CM& c) { return c.cav; }, &vel}},
      {"SI", {[](const CM& c) { return c.si; }, &disp}},
      {"bracketed", {[](const CM& c) { return c.bracketed; }, nullptr}},
      {"CAV5", {[](const CM& c) { return c.cav5; }, &vel}},
      {"CAVstd", {[](const CM& c) { return c.cav_std; }, &vel}},
  };
  for (const auto& [name, how] : per)
    for (std::size_t c = 0; c < 3; ++c) {
      const std::string u = how.second != nullptr          ? *how.second
                            : std::string(name) == "Arias" ? "m/s"
                                                           : "s";
      row(name, "comp" + std::to_string(c + 1), none, none,
          r.missing[c] ? none : how.first(r.comp[c]), u);
    }
  // The pair's components of one quantity.
  using PV = measures::PairValues;
  const auto pair_rows = [&](const std::string& q, const PV& pv, double t, double z,
                             const std::string& u) {
    for (std::size_t i = 0; i < r.rotd_percentiles.size(); ++i) {
      std::string pct;
      measures::append_number(pct, r.rotd_percentiles[i]);
      row(q + " RotD" + pct, "pair", t, z, pv.rotd[i], u);
    }
    const std::pair<const char*, double PV::*> more[] = {{"GM", &PV::gm},
                                                         {"RotD00", &PV::rotd00},
                                                         {"GMRotD50", &PV::gmrotd50},
                                                         {"GMRotD100", &PV::gmrotd100},
                                                         {"GMRotI50", &PV::gmroti50},
                                                         {"larger", &PV::larger},
                                                         {"arithmetic mean", &PV::mean},
                                                         {"quadratic mean", &PV::qmean}};
    for (const auto& [name, field] : more) row(q + " " + name, "pair", t, z, pv.*field, u);
  };
  if (r.pair) {
    pair_rows("PGA", r.pga_pair, none, none, acc);
    pair_rows("PGV", r.pgv_pair, none, none, vel);
    pair_rows("PGD", r.pgd_pair, none, none, disp);
    row("Arias RotD50", "pair", none, none, r.arias_rotd50, "m/s");
    row("Arias RotD100", "pair", none, none, r.arias_rotd100, "m/s");
  }
  for (std::size_t d = 0; d < r.rsa.size(); ++d)
    for (std::size_t p = 0; p < r.periods.size(); ++p) {
      for (std::size_t c = 0; c < 3; ++c) {
        const measures::ResponseValues& v = r.rsa[d][p][c];
        const std::string comp = "comp" + std::to_string(c + 1);
        const double t = r.periods[p], z = r.damping[d];
        row("PSA", comp, t, z, r.missing[c] ? none : v.psa, acc);
        row("PSV", comp, t, z, r.missing[c] ? none : v.psv, vel);
        row("SD", comp, t, z, r.missing[c] ? none : v.sd, disp);
        row("SA", comp, t, z, r.missing[c] ? none : v.sa, acc);
      }
      if (r.pair) pair_rows("PSA", r.rotd[d][p], r.periods[p], r.damping[d], acc);
    }
  py::module_ pd = py::module_::import("pandas");
  py::dict cols;
  cols["quantity"] = quantity;
  cols["component"] = component;
  cols["period"] = period;
  cols["damping"] = damping;
  cols["value"] = value;
  cols["unit"] = unit;
  return pd.attr("DataFrame")(cols);
}

// ---------------------------------------------------------------------------------------------
// The building blocks

// Rows of a 1-D or (k, n) array: pointers to each row and the row length.
struct Rows {
  std::vector<const double*> p;
  std::int32_t n = 0;
};

Rows rows_of(const InArray& a, const char* what) {
  Rows r;
  if (a.ndim() == 1) {
    r.p.push_back(a.data());
  } else if (a.ndim() == 2) {
    for (py::ssize_t k = 0; k < a.shape(0); ++k) r.p.push_back(a.data(k, 0));
  } else {
    bad(std::string(what) + ": a 1-D array or one row per component is needed");
  }
  const py::ssize_t n = a.shape(a.ndim() - 1);
  if (n < 1 || n > state::longest_record)
    bad(std::string(what) + ": " + std::to_string(n) + " samples; 1 to " +
        std::to_string(state::longest_record) + " are taken");
  r.n = static_cast<std::int32_t>(n);
  const double* d = a.data();
  for (py::ssize_t i = 0; i < a.size(); ++i)
    if (!std::isfinite(d[i])) bad(std::string(what) + ": holds values that are not finite numbers");
  return r;
}

void check_dt(double dt) {
  if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(1.0 / dt))
    bad("dt: " + number_text(dt) + " is not a finite step > 0 with a finite rate 1/dt");
}

// A list through the measures' parser of its option, which words the reason for a bad value.
std::vector<double> values_of(const py::object& v,
                              std::string (*parse)(std::string_view, std::vector<double>&)) {
  std::vector<double> out;
  if (std::string why = parse(option_text(v), out); !why.empty()) bad(why);
  return out;
}

// The peak search of a building block: the interpolated record of `resample` is made from the
// run's spectra by measures(), so the blocks refuse it rather than search at the samples.
measures::Steps steps_of(const std::string& text) {
  measures::Steps s = measures::Steps::substeps;
  if (std::string why = measures::parse_oscillator_steps(text, s); !why.empty()) bad(why);
  if (s == measures::Steps::resample)
    bad("steps: 'resample' is given by measures(..., oscillator_steps='resample'); here "
        "'substeps' or 'samples'");
  return s;
}

py::dict response_spectrum(const py::object& acc_in, double dt, const py::object& periods,
                           const py::object& damping, const std::string& steps) {
  const InArray acc = real_array(acc_in, "acc");
  const Rows rows = rows_of(acc, "acc");
  check_dt(dt);
  const Vec per = values_of(periods, measures::parse_periods);
  const Vec damp = values_of(py::make_tuple(damping), measures::parse_damping);
  const measures::Steps st = steps_of(steps);
  std::vector<std::vector<measures::ResponseValues>> rv;
  std::vector<std::int32_t> k(per.size());
  {
    py::gil_scoped_release nogil;
    const measures::ResponsePlan plan(dt, per, damp[0], st);
    for (std::size_t p = 0; p < per.size(); ++p) k[p] = plan.points_per_step(p);
    rv = plan.run(std::span<const double* const>(rows.p), rows.n);
  }
  const auto nr = static_cast<py::ssize_t>(rv.size());
  const auto np = static_cast<py::ssize_t>(per.size());
  py::dict d;
  const double measures::ResponseValues::*fields[4] = {
      &measures::ResponseValues::psa, &measures::ResponseValues::psv, &measures::ResponseValues::sd,
      &measures::ResponseValues::sa};
  const char* names[4] = {"psa", "psv", "sd", "sa"};
  for (int f = 0; f < 4; ++f) {
    Vec v;
    for (const auto& r : rv)
      for (const auto& x : r) v.push_back(x.*fields[f]);
    check_finite_results(v, "response_spectrum");
    d[names[f]] = acc.ndim() == 1 ? array_of(std::move(v)) : array_of(std::move(v), nr, np);
  }
  d["periods"] = array_of(per);
  d["points_per_step"] = array_of(Vec(k.begin(), k.end()));
  return d;
}

py::dict rotd(const py::object& h1_in, const py::object& h2_in, double dt,
              const py::object& periods, double damping, const py::object& percentiles, double step,
              const std::string& steps) {
  const InArray h1 = real_array(h1_in, "acc_h1"), h2 = real_array(h2_in, "acc_h2");
  const Rows a = rows_of(h1, "acc_h1"), b = rows_of(h2, "acc_h2");
  if (h1.ndim() != 1 || h2.ndim() != 1 || a.n != b.n)
    bad("acc_h1, acc_h2: two 1-D arrays of the same length are needed");
  check_dt(dt);
  const Vec per = values_of(periods, measures::parse_periods);
  const Vec damp = values_of(py::make_tuple(damping), measures::parse_damping);
  Vec pct;
  if (std::string why = measures::parse_rotd(option_text(percentiles), pct); !why.empty()) bad(why);
  double rstep = 1.0;
  if (std::string why = measures::parse_rotd_step(number_text(step), rstep); !why.empty()) bad(why);
  const measures::Steps st = steps_of(steps);
  Vec values, angle;
  {
    py::gil_scoped_release nogil;
    const measures::RotdAngles angles = measures::rotd_angles(rstep);
    const measures::ResponsePlan plan(dt, per, damp[0], st);
    const double* recs[2] = {a.p[0], b.p[0]};
    std::vector<std::vector<double>> pair;
    plan.run(std::span<const double* const>(recs, 2), a.n, angles, &pair);
    for (std::size_t p = 0; p < per.size(); ++p) {
      const double w = 2.0 * std::numbers::pi / per[p];
      const measures::RotdValues v = measures::rotd_values(pair[p], angles, pct, w * w);
      values.insert(values.end(), v.pct.begin(), v.pct.end());
      angle.push_back(v.angle_max);
    }
  }
  check_finite_results(values, "rotd");
  py::dict d;
  d["psa"] = array_of(std::move(values), static_cast<py::ssize_t>(per.size()),
                      static_cast<py::ssize_t>(pct.size()));
  d["rotd100_angle"] = array_of(std::move(angle));
  d["periods"] = array_of(per);
  d["percentiles"] = array_of(pct);
  return d;
}

py::array_t<double> konno_ohmachi(const py::object& freq_in, const py::object& amp_in,
                                  const py::object& centres_in, double b) {
  const InArray freq = real_array(freq_in, "freq"), amp = real_array(amp_in, "amp"),
                centres = real_array(centres_in, "centres");
  if (freq.ndim() != 1) bad("freq: a 1-D array is needed");
  const Rows rows = rows_of(amp, "amp");
  if (rows.n != freq.shape(0)) bad("amp: one value per frequency is needed");
  if (centres.ndim() != 1) bad("centres: a 1-D array is needed");
  const double* f = freq.data();
  for (py::ssize_t i = 0; i < freq.shape(0); ++i)
    if (!(f[i] >= 0.0) || !std::isfinite(f[i]) || (i > 0 && !(f[i] > f[i - 1])))
      bad("freq: finite frequencies >= 0 in ascending order are needed");
  double ko_b = 0.0;
  if (std::string why = measures::parse_ko_b(number_text(b), ko_b); !why.empty()) bad(why);
  Vec fc(centres.data(), centres.data() + centres.size());
  for (const double c : fc)
    if (!(c > 0.0) || !std::isfinite(c)) bad("centres: finite frequencies > 0 are needed");
  std::vector<std::vector<double>> sm;
  {
    py::gil_scoped_release nogil;
    const measures::KoSmoother smoother(
        std::span<const double>(f, static_cast<std::size_t>(rows.n)), ko_b);
    sm = smoother.smooth(std::span<const double* const>(rows.p), fc);
  }
  for (const Vec& row : sm) check_finite_results(row, "konno_ohmachi");
  if (amp.ndim() == 1) return array_of(std::move(sm[0]));
  Vec v;
  for (const auto& s : sm) v.insert(v.end(), s.begin(), s.end());
  return array_of(std::move(v), static_cast<py::ssize_t>(sm.size()),
                  static_cast<py::ssize_t>(fc.size()));
}

double to_m_s2(const std::string& units) {
  const auto chain = units::chain(units);
  if (!chain) bad("units: '" + units + "' is not gal, m/s2 or g");
  return chain->to_m_s2;
}

double arias(const py::object& acc_in, double dt, const std::string& units) {
  const InArray acc = real_array(acc_in, "acc");
  if (acc.ndim() != 1) bad("acc: a 1-D array is needed");
  const Rows r = rows_of(acc, "acc");
  check_dt(dt);
  const double f = to_m_s2(units);
  double v = 0.0;
  {
    py::gil_scoped_release nogil;
    v = measures::intensity(r.p[0], r.n, dt, f).arias_m_s;
  }
  return finite_result(v, "arias");
}

// None for a record without energy (every sample zero): no fraction of nothing is reached.
std::optional<double> significant_duration(const py::object& acc_in, double dt, double start,
                                           double end) {
  const InArray acc = real_array(acc_in, "acc");
  if (acc.ndim() != 1) bad("acc: a 1-D array is needed");
  const Rows r = rows_of(acc, "acc");
  check_dt(dt);
  if (!(start >= 0.0 && start < end && end <= 1.0))
    bad("start, end: fractions of the Arias intensity with 0 <= start < end <= 1 are needed");
  Vec h(static_cast<std::size_t>(r.n));
  {
    py::gil_scoped_release nogil;
    measures::husid(r.p[0], r.n, h.data());
  }
  // A curve of zeros: no energy at all, or a total the squares make no finite number > 0 of.
  if (!(h.back() > 0.0)) {
    if (std::all_of(r.p[0], r.p[0] + r.n, [](double x) { return x == 0.0; })) return std::nullopt;
    bad("significant_duration: the Arias intensity is not a finite number > 0 (the squares of "
        "the values overflow or underflow: scale them)");
  }
  return measures::husid_time(h.data(), r.n, dt, end) -
         measures::husid_time(h.data(), r.n, dt, start);
}

// Rows of four values through the programs' fixed-format writer, one line each: "spectrum" as the
// data lines of amp3.csv (frequency and three amplitudes), "waveform" as those of the waveform
// file (time and three values).
std::string render_rows(const std::string& kind, const py::object& rows_in) {
  const InArray rows = real_array(rows_in, "rows");
  if (kind != "spectrum" && kind != "waveform") bad("kind: 'spectrum' or 'waveform'");
  if (rows.ndim() != 2 || rows.shape(1) != 4) bad("rows: an array of shape (m, 4) is needed");
  static const textio::Format spectrum(spectral::spectrum_record_format);
  static const textio::Format waveform(output::waveform_record_format);
  const textio::Format& fmt = kind == "spectrum" ? spectrum : waveform;
  std::string out;
  py::gil_scoped_release nogil;
  const std::lock_guard<std::mutex> lock(steps_mutex);
  constexpr int unit = 98;
  textio::attach_memory_output(unit, &out);
  try {
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
      const double* r = rows.data(i, 0);
      textio::write_formatted(unit, fmt, {r[0], r[1], r[2], r[3]});
    }
    textio::close_unit(unit);
  } catch (...) {
    textio::reset_units();
    throw;
  }
  return out;
}

}  // namespace
}  // namespace smfreq::python

PYBIND11_MODULE(smfreq, m) {
  using namespace smfreq::python;
  m.doc() =
      "smfreq: strong-motion records in the frequency domain, with the programs' own code.\n\n"
      "read_record, import_files and Record.from_arrays make a Record; run() takes it through the\n"
      "run of smfreq-run, measures() gives the measures of smfreq-run --measures, and the\n"
      "building blocks (response_spectrum, rotd, konno_ohmachi, arias, significant_duration)\n"
      "work on arrays. Every function releases the GIL while it computes; bad input raises\n"
      "ValueError with the line the programs print. Units follow the record's (gal, cm/s, cm).";

  py::class_<Record>(m, "Record", "A three-component record (comp1, comp2, comp3).")
      .def_property_readonly(
          "t", [](const Record& r) { return array_of(r.t, {static_cast<py::ssize_t>(r.n)}); },
          "Time of each sample (s), as the record holds it (n values, read-only).")
      .def_property_readonly(
          "acc",
          [](const Record& r) {
            return array_of(r.acc, {3, static_cast<py::ssize_t>(r.n)});
          },
          "The three components (3 x n, in `units`; read-only).")
      .def_readonly("dt", &Record::dt, "Sampling interval (s).")
      .def_readonly("n", &Record::n, "Number of samples.")
      .def_property_readonly(
          "names",
          [](const Record& r) { return std::vector<std::string>(r.names.begin(), r.names.end()); },
          "Names of comp1..comp3.")
      .def_readonly("units", &Record::units,
                    "Unit of the values: gal, m/s2 or g, or counts (miniSEED imported with\n"
                    "response='none': run() keeps output 'acc', measures() refuses them).")
      .def_property_readonly(
          "meta", [](const Record& r) { return json_object(r.meta_json); },
          "The import metadata (RECORD.json) as a dict, or None.")
      .def_property_readonly(
          "path", [](const Record& r) { return r.path.empty() ? py::none() : py::cast(r.path); },
          "The record file it was read from, or None.")
      .def("write", &write_record, py::arg("path"),
           "Writes the record to `path` and its metadata to `path`.json, as smfreq-import does\n"
           "(both replaced together, or neither).")
      .def_static("from_arrays", &from_arrays, py::arg("acc"), py::arg("dt"),
                  py::arg("names") = std::vector<std::string>{"comp1", "comp2", "comp3"},
                  py::arg("units") = "gal", py::arg("meta") = py::none(),
                  "A record of arrays already held: acc (3 x n, float64) in `units` (gal, m/s2\n"
                  "or g), dt (s), the component names, and a dict of metadata kept as `meta`.\n"
                  "The values are checked as smfreq-run checks a record it reads.")
      .def("__repr__", [](const Record& r) {
        return "<smfreq.Record n=" + std::to_string(r.n) + " dt=" + number_text(r.dt) + " " +
               r.units + ">";
      });

  py::class_<Run>(m, "Run", "The result of run(): the values behind smfreq-run's files.")
      .def_property_readonly(
          "freq", [](const Run& r) { return array_of(r.result->data.freq); },
          "Frequency of each bin (Hz), nf/2 + 1 values from 0 Hz: amp3.csv's first column.")
      .def_property_readonly(
          "amp",
          [](const Run& r) {
            return array_of(r.result->data.amp, 3,
                            static_cast<py::ssize_t>(r.result->data.freq.size()));
          },
          "Fourier amplitudes (3 x nf/2+1, output unit times s): amp3.csv at full precision.")
      .def_property_readonly(
          "t", [](const Run& r) { return array_of(r.result->data.tw); },
          "Time column of the waveform file (s): the record's times of the written samples.")
      .def_property_readonly(
          "out",
          [](const Run& r) {
            return array_of(r.result->data.out, 3,
                            static_cast<py::ssize_t>(r.result->data.tw.size()));
          },
          "The written samples (3 x m, in settings['units']): the waveform file at full "
          "precision.")
      .def_property_readonly(
          "nf", [](const Run& r) { return r.result->data.nf; }, "Transform length.")
      .def_property_readonly(
          "peaks",
          [](const Run& r) {
            py::list l;
            for (std::size_t k = 0; k < 3; ++k) {
              py::dict d;
              d["component"] = r.result->info.components[k];
              d["value"] = r.result->info.peaks[k].value;
              d["time"] = r.result->info.peaks[k].time;
              d["index"] = r.result->info.peaks[k].index;
              l.append(d);
            }
            return l;
          },
          "Per component, the signed sample of largest magnitude of the output, its true time\n"
          "(s) and its position among the samples (1-based), as in run.json.")
      .def_property_readonly("settings", &run_settings,
                             "The run's settings and the unit of the output.")
      .def_property_readonly("status", &run_status,
                             "'done', or 'rejected: CODE (words)' when a quality check rejects\n"
                             "the record (its values are there all the same), as run.json's\n"
                             "\"status\".")
      .def_property_readonly("processing", &run_processing,
                             "With bandpass='auto' (or processing='auto'), run.json's\n"
                             "\"processing\" block as a dict: the pick, the noise and signal\n"
                             "windows, the SNR and the corners; else None.")
      .def_property_readonly(
          "quality", [](const Run& r) { return quality_list(r.result->info.quality); },
          "The quality flags smfreq-run gives the run, as run.json's \"quality\": a list of\n"
          "{code, component, words} (each was also given as a warning).")
      .def_property_readonly(
          "record", [](const Run& r) { return r.record; }, "The record it was run on.")
      .def("write", &write_run, py::arg("folder"),
           "Writes smfreq-run's files (fort.99, amp3.csv, the waveform, run.json) into `folder`,\n"
           "by smfreq-run's own code. A record made in Python is first written there as\n"
           "record.csv (with record.csv.json), the record that run.json names.");

  py::class_<Measures>(m, "Measures",
                       "The measures of smfreq-run --measures: arrays, and the files' texts.")
      .def_property_readonly("values", &measures_arrays,
                             "The quantities as arrays: pga, t_pga, ... (3 components, signed\n"
                             "peaks, record units; arias in m/s; durations in s), psa/psv/sd/sa\n"
                             "(damping x component x period), psa_rotd (damping x period x\n"
                             "percentile), psa_gm, psa_gmroti50 and the other components\n"
                             "(damping x period), cav5, cav_std, husid_times (3 x 19),\n"
                             "fas_smooth (3 x centre), eas, ...")
      .def_property_readonly(
          "files",
          [](const Measures& ms) {
            py::dict d;
            for (const auto& [name, text] : ms.files) d[name.c_str()] = text;
            return d;
          },
          "The bytes of each measures file (measures.csv, rsa.csv, ...) as text.")
      .def(
          "to_pandas",
          [](const Measures& ms) {
            py::module_ pd = py::module_::import("pandas");
            py::module_ io = py::module_::import("io");
            py::dict d;
            for (const auto& [name, text] : ms.files)
              d[name.substr(0, name.rfind('.')).c_str()] = pd.attr("read_csv")(
                  io.attr("StringIO")(text), py::arg("float_precision") = "round_trip");
            return d;
          },
          "The tables of the measures' CSV files as pandas DataFrames: a dict with keys\n"
          "measures, rsa, rotd, fas_smooth, eas and husid. The numbers are read back exactly\n"
          "(float_precision='round_trip'): each is the double of the arrays.")
      .def("table", &measures_table,
           "Every measure as one pandas DataFrame, a row per value: quantity ('PGA', 'PSA',\n"
           "'PSA RotD50', 'Arias', ...), component ('comp1'..'comp3', or 'pair' for the rotated\n"
           "and combined values of the horizontal pair), period (s) and damping (NaN where they\n"
           "do not apply), value (the arrays' double; NaN for a missing component) and unit.\n"
           "Magnitudes of the peaks, as measures.csv gives them.")
      .def_property_readonly(
          "quality", [](const Measures& ms) { return quality_list(ms.quality); },
          "The quality flags of the run the measures were taken from (as Run.quality).")
      .def("__getattr__", [](const Measures& ms, const std::string& name) -> py::object {
        py::dict d = measures_arrays(ms);
        if (!d.contains(name)) throw py::attribute_error(name);
        return d[name.c_str()];
      });

  m.def(
      "file_kinds",
      [] {
        py::dict d;
        const std::string text = smfreq::import::file_kinds_text();
        std::size_t at = 0;
        while (at < text.size()) {
          std::size_t end = text.find('\n', at);
          if (end == std::string::npos) end = text.size();
          const std::string line = text.substr(at, end - at);
          at = end + 1;
          const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
          if (t1 == std::string::npos || t2 == std::string::npos) continue;
          d[py::str(line.substr(0, t1))] =
              py::make_tuple(line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1));
        }
        return d;
      },
      "The file-name extensions the importer takes (lower case), as smfreq-import --file-kinds\n"
      "lists them: {ext: (kind, suffix)}, kind 'set' (files sharing a stem form one record\n"
      "STEM+suffix), 'single' (one record per file) or 'component' (one component per file).");
  m.def(
      "group_files",
      [](const std::vector<std::string>& paths) {
        std::vector<smfreq::import::FileGroup> groups;
        try {
          py::gil_scoped_release release;
          groups = smfreq::import::group_files(paths);
        } catch (const smfreq::import::ImportError& e) {
          throw py::value_error(e.what());
        }
        py::list out;
        for (const auto& g : groups)
          out.append(py::dict(py::arg("name") = g.name, py::arg("inputs") = g.inputs,
                              py::arg("import") = g.import));
        return out;
      },
      py::arg("paths"),
      "How files make records, as smfreq-import --group says: a list of {name, inputs,\n"
      "import}, the files of one station and instrument recorded together (miniSEED with the\n"
      "StationXML of its station, ESM, SAC, SMC, COSMOS); import False for a file in no agency\n"
      "format. ValueError names a StationXML that describes no station of the data files.");
  m.def(
      "distances",
      [](double event_lat, double event_lon, std::optional<double> depth_km, double station_lat,
         double station_lon) -> py::object {
        const auto d =
            smfreq::measures::distances(event_lat, event_lon, depth_km, station_lat, station_lon);
        if (!d) return py::none();
        return py::dict(py::arg("epicentral_km") = d->epicentral_km,
                        py::arg("hypocentral_km") = d->hypocentral_km,
                        py::arg("back_azimuth_deg") = d->back_azimuth_deg,
                        py::arg("azimuth_deg") = d->azimuth_deg);
      },
      py::arg("event_lat"), py::arg("event_lon"), py::arg("depth_km"), py::arg("station_lat"),
      py::arg("station_lon"),
      "Distances from an earthquake to a station on the WGS84 ellipsoid, as run.json gives\n"
      "them: epicentral_km along the ellipsoid, hypocentral_km (None without a depth, km),\n"
      "back_azimuth_deg at the station towards the epicentre and azimuth_deg at the epicentre\n"
      "towards the station (degrees from north). Latitudes and longitudes in degrees. None\n"
      "when a place is not a valid latitude and longitude.");
  m.def("read_record", &read_record, py::arg("path"),
        "Reads a record file as smfreq-run does (and its RECORD.json, when there is one).");
  m.def("import_files", &import_files, py::arg("paths"),
        "Imports agency files into a Record as smfreq-import does. Keyword arguments are its\n"
        "options: order='N,E,Z', demean=True/False, detrend=True, taper=S (s), pad=S (s),\n"
        "units='gal', event='event.json', quantity='velocity', format='knet', ...");
  m.def("run", &run, py::arg("record"), py::arg("bandpass") = py::none(), py::arg("output") = "acc",
        py::arg("window") = py::none(), py::arg("skip") = 0, py::arg("flip") = py::tuple(),
        py::arg("name") = py::none(), py::arg("pad") = py::none(), py::arg("filter") = py::none(),
        py::kw_only(), py::arg("processing") = py::none(), py::arg("dead_channels") = false,
        py::arg("snr_threshold") = py::none(), py::arg("snr_band") = py::none(),
        py::arg("keep_rejected") = false,
        "Runs the record as smfreq-run does: bandpass=(FL1, FL2, FH1, FH2) in Hz or 'auto'\n"
        "(the corners from the record's SNR; snr_threshold=3, snr_band=(0.5, 5) Hz),\n"
        "processing='auto'|'none', dead_channels=True, keep_rejected=True,\n"
        "output='acc'|'vel'|'disp'|'diff', window=(start, duration) in s, skip=N, flip=(1, 3),\n"
        "name='wave.csv', pad=seconds of zeros after the record or 'auto',\n"
        "filter='trapezoid'|'butterworth'|'butterworth:ORDER' (bandpass=(FC_HP, FC_LP) for\n"
        "Butterworth too). Each warning and\n"
        "quality flag smfreq-run prints is given as a UserWarning; the flags are also in\n"
        "Run.quality.");
  m.def("measures", &measures_of, py::arg("run_or_record"),
        "The measures of smfreq-run --measures for a Run (its settings) or a Record (no\n"
        "processing). Keyword arguments are the options: periods=[...] (s) or 'log:0.01,10,100',\n"
        "periods_add=[...] (run as well), flatfile_periods=[...] (the flatfile's PSA periods,\n"
        "run as well), damping=[0.05], rotd=[50, 100], rotd_step=1 (deg),\n"
        "oscillator_steps='substeps' ('samples', 'resample'),\n"
        "ko_b=20, ko_freqs=[...] (Hz), eas_b=188, bracket_g=0.05 (g),\n"
        "gmroti_max_period=... (s; default: every period).");
  m.def("response_spectrum", &response_spectrum, py::arg("acc"), py::arg("dt"), py::arg("periods"),
        py::arg("damping") = 0.05, py::arg("steps") = "substeps",
        "Response spectra of acc (n, or k x n, in its unit) at step dt (s) for periods (s) and\n"
        "one damping ratio: a dict of psa, sa (acc unit), psv (unit x s), sd (unit x s^2).");
  m.def("rotd", &rotd, py::arg("acc_h1"), py::arg("acc_h2"), py::arg("dt"), py::arg("periods"),
        py::arg("damping") = 0.05, py::arg("percentiles") = std::vector<double>{50, 100},
        py::arg("step") = 1.0, py::arg("steps") = "substeps",
        "PSA RotD of a horizontal pair (acc unit): psa (period x percentile) and the angle of\n"
        "RotD100 (deg from h1 towards h2), directions every `step` degrees.");
  m.def("konno_ohmachi", &konno_ohmachi, py::arg("freq"), py::arg("amp"), py::arg("centres"),
        py::arg("b") = 20.0,
        "Konno-Ohmachi smoothing of amp (per freq, Hz; 1-D or k x n) at centres (Hz); NaN at a\n"
        "centre whose main lobe holds fewer than 3 bins.");
  m.def("arias", &arias, py::arg("acc"), py::arg("dt"), py::arg("units") = "gal",
        "Arias intensity (m/s) of acc in units (gal, m/s2, g) at step dt (s).");
  m.def("significant_duration", &significant_duration, py::arg("acc"), py::arg("dt"),
        py::arg("start") = 0.05, py::arg("end") = 0.95,
        "Time (s) from `start` to `end` of the normalised Arias intensity (D5-95 by default);\n"
        "None for a record without energy (every sample zero).");
  m.def("render_rows", &render_rows, py::arg("kind"), py::arg("rows"),
        "Rows of four values (m x 4) as the programs write them, one line each: kind\n"
        "'spectrum' as amp3.csv's data lines (Hz, three amplitudes), 'waveform' as the waveform\n"
        "file's (s, three values). Run.freq/amp and Run.t/out give the files' lines exactly.");
}
