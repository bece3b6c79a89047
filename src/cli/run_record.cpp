#include "cli/run_record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/motions.h"
#include "cli/record_info.h"
#include "cli/run_json.h"
#include "cli/temp_files.h"
#include "cli/units.h"
#include "measures/measures.h"
#include "measures/options.h"
#include "output/waveform_file.h"
#include "output/window.h"
#include "record/reader.h"
#include "spectral/amplitude.h"
#include "spectral/bandpass.h"
#include "spectral/integrate.h"
#include "spectral/spectrum_file.h"
#include "state/state.h"
#include "base/atomic_file.h"
#include "textio/ioerror.h"
#include "base/sha256.h"
#include "textio/unit.h"
#include "transform/frame.h"

extern char** environ;

namespace smfreq::cli {
namespace {

namespace fs = std::filesystem;

void message(const std::string& line) {
  std::fprintf(stderr, "smfreq-run: %s\n", line.c_str());
}
void warning(const std::string& line) {
  message("warning: " + line);
}

// A failure of the run after the options were accepted: status 1.
struct RunFailure {
  std::string reason;
};

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// One output file: written under its temporary name, renamed into place at the end.
struct OutputFile {
  std::string final_path;
  std::string temp_path;
  int slot = -1;

  explicit OutputFile(const std::string& path)
      : final_path(path), temp_path(base::temporary_name(path)), slot(register_temp(temp_path)) {}
  void commit() {
    if (std::rename(temp_path.c_str(), final_path.c_str()) != 0)
      throw RunFailure{final_path + ": " + std::strerror(errno)};
    release_temp(slot);
    slot = -1;
  }
};

// The amplitude spectra of the spectrum file, handed from the run to the measures' thread.
class SpectraGate {
 public:
  std::vector<double> freq;
  std::array<std::vector<double>, 3> amp;

  ~SpectraGate() { release(false); }
  // Opens the gate; `ok` false tells the waiting side that the run failed.
  void release(bool ok) {
    std::lock_guard<std::mutex> lock(m_);
    if (released_) return;
    released_ = true;
    ok_ = ok;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return released_; });
    return ok_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  bool ok_ = false;
};

// The largest magnitude among samples 1..n of x (the first one on ties), and where it stands.
Peak find_peak(const WorkArray<double>& x, std::int32_t n) {
  Peak p;
  double best = -1.0;
  const std::int32_t top = n < mom ? n : mom;
  for (std::int32_t i = 1; i <= top; ++i) {
    const double a = std::fabs(x[i]);
    if (a > best) {
      best = a;
      p.value = x[i];
      p.index = i;
    }
  }
  return p;
}

// Runs `smfreq-report DIR`: beside this program first, then on the PATH. With `quiet` its
// standard output goes nowhere.
int run_report(const std::string& program_dir, const std::string& dir, bool quiet) {
  std::string exe = join(program_dir, "smfreq-report");
  if (::access(exe.c_str(), X_OK) != 0) {
    const fs::path tools = fs::path(program_dir) / ".." / ".." / "tools" / "smfreq-report";
    exe = ::access(tools.c_str(), X_OK) == 0 ? tools.string() : "smfreq-report";
  }
  const char* argv[] = {exe.c_str(), dir.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, exe.c_str(), &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int run_record(const RunOptions& o, const std::string& program_dir) {
  const auto started = std::chrono::steady_clock::now();

  // Everything that can be checked before the record is read.
  if (const std::string why = check_record(o.record); !why.empty()) {
    message("RECORD '" + o.record + "': " + why);
    return exit_usage;
  }
  measures::MeasureSettings mset;
  if (o.measures) {
    std::string why;
    if (!o.periods.empty()) why = measures::parse_periods(o.periods, mset.periods);
    if (why.empty() && !o.damping.empty()) why = measures::parse_damping(o.damping, mset.damping);
    if (why.empty() && !o.ko_b.empty()) why = measures::parse_ko_b(o.ko_b, mset.ko_b);
    if (why.empty() && !o.ko_freqs.empty())
      why = measures::parse_ko_freqs(o.ko_freqs, mset.ko_freqs);
    if (!why.empty()) {
      message(why);
      return exit_usage;
    }
  }
  const std::string dir = output_dir(o);
  const std::string wave_name = waveform_name(o);
  for (const char* fixed : {"fort.99", "amp3.csv", "run.json", "measures.csv", "rsa.csv",
                            "fas_smooth.csv", "report.png", "report.svg", "report.pdf"}) {
    if (wave_name == fixed) {
      message("--name: '" + wave_name + "' is the name of another output file");
      return exit_usage;
    }
  }

  // An output that is the record itself would replace the record by its own results.
  {
    struct stat rec {};
    ::stat(o.record.c_str(), &rec);
    for (const std::string& name :
         {std::string("fort.99"), std::string("amp3.csv"), std::string("run.json"), wave_name}) {
      const std::string path = join(dir, name);
      struct stat out {};
      if (::stat(path.c_str(), &out) == 0 && out.st_dev == rec.st_dev && out.st_ino == rec.st_ino) {
        message("-o " + dir + ": the output " + path + " is the record itself");
        return exit_usage;
      }
    }
  }

  RunInfo info;
  info.options = &o;
  info.wave_name = wave_name;
  std::error_code ec;
  info.record_path = fs::absolute(o.record, ec).lexically_normal().string();
  if (ec) info.record_path = o.record;

  std::string import_warning;
  info.import = read_import_info(o.record, &import_warning);
  if (!import_warning.empty()) warning(import_warning);
  for (int k = 0; k < 3; ++k) {
    const std::string& n =
        info.import ? info.import->names[static_cast<std::size_t>(k)] : std::string();
    info.components[static_cast<std::size_t>(k)] = n.empty() ? "comp" + std::to_string(k + 1) : n;
  }
  if (info.import && info.import->units) {
    info.input_units = *info.import->units;
  } else if (auto u = channel_units(o.record)) {
    info.input_units = *u;
  } else {
    info.input_units = "gal";
    warning("the record names no unit for its channels; taken as gal");
  }

  std::optional<measures::UnitChain> chain;
  if (o.measures) {
    chain = measures::unit_chain(info.input_units == "cm/s2" ? "gal" : info.input_units);
    if (!chain) {
      message("--measures: the record's unit '" + info.input_units +
              "' is not an acceleration unit the measures know (gal, m/s2 or g)");
      return exit_usage;
    }
  }

  // The digest is read in a second thread while the record is processed.
  auto digest =
      std::async(std::launch::async, [path = o.record] { return base::sha256_file(path); });

  // The output folder: made if missing, and removed again if the run is refused early.
  bool made_dir = false;
  if (!fs::is_directory(dir, ec)) {
    if (!fs::create_directories(dir, ec) || ec) {
      message("-o " + dir + ": " + (ec ? ec.message() : std::string("cannot make the folder")));
      return exit_failed;
    }
    made_dir = true;
  }
  install_cleanup_handlers();

  auto fail_run = [&](const std::string& reason) {
    remove_temps();
    message(reason);
    info.error = reason;
    info.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (auto d = digest.get()) info.sha256 = *d;
    const std::string err = base::write_file_atomic(join(dir, "run.json"), run_json(info));
    if (!err.empty()) message(err);
    return exit_failed;
  };

  auto s = std::make_unique<RunState>();
  // The measures' thread, and the spectra it waits for. The gate opens on every way out of
  // this function (shut when the run failed), before the thread is joined.
  std::future<std::optional<measures::MeasureResult>> measured;
  SpectraGate fas;
  OutputFile echo(join(dir, "fort.99"));
  OutputFile spectrum(join(dir, "amp3.csv"));
  OutputFile wave(join(dir, wave_name));
  try {
    // Record input; the echo goes to its own file from the first row.
    textio::open_unit(record::echo_unit, echo.temp_path);
    record::read_record(*s, o.record);
    textio::close_unit(record::echo_unit);
    if (s->nt < 1) throw RunFailure{o.record + ": no data rows"};
    if (s->nt > max_nf)
      throw RunFailure{o.record + ": " + std::to_string(s->nt) +
                       " samples; the transform takes at most " + std::to_string(max_nf)};
    if (s->nt < 2)
      throw RunFailure{o.record +
                       ": one data row; at least two are needed for the sampling interval"};
    if (!(s->dt > 0.0) || !std::isfinite(s->dt))
      throw RunFailure{o.record + ": the time does not increase from the first row to the second"};
    info.t0 = s->time[1];

    // The window must start within the record: checked before any output is in place.
    if (o.window) {
      s->stime = (*o.window)[0];
      set_window_start(*s);
      // Judged on the quotients themselves: a start too far for a sample number must not
      // wrap round into the record.
      const double start_samples = (*o.window)[0] / s->dt;
      const double length_samples = (*o.window)[1] / s->dt;
      std::string refusal;
      char buf[200];
      if (!(start_samples < static_cast<double>(s->nt))) {
        std::snprintf(
            buf, sizeof buf,
            "--window: start %.17g s is beyond the record's end (%.17g s after its first sample)",
            (*o.window)[0], static_cast<double>(s->nt - 1) * s->dt);
        refusal = buf;
      } else if (!(length_samples < static_cast<double>(mom))) {
        std::snprintf(buf, sizeof buf,
                      "--window: duration %.17g s is longer than the %d samples a run can hold",
                      (*o.window)[1], mom);
        refusal = buf;
      }
      if (!refusal.empty()) {
        remove_temps();
        if (made_dir) fs::remove(dir, ec);
        message(refusal);
        digest.wait();
        return exit_usage;
      }
    }
    // The measures' work and memory, judged before anything is computed.
    if (o.measures) {
      if (const std::string why = measures::check_work(mset.periods, mset.damping, s->nt, s->dt);
          !why.empty()) {
        remove_temps();
        if (made_dir) fs::remove(dir, ec);
        message(why);
        digest.wait();
        return exit_usage;
      }
    }

    // Sign reversal.
    s->myes = (o.flip[0] || o.flip[1] || o.flip[2]) ? 1 : 0;
    s->my1 = o.flip[0] ? 1 : 0;
    s->my2 = o.flip[1] ? 1 : 0;
    s->my3 = o.flip[2] ? 1 : 0;
    record::apply_sign_reversal(*s);

    // Transform length and forward transforms.
    choose_length(*s);
    forward_half(*s);
    const double nyquist = 1.0 / (2.0 * s->dt);
    if (static_cast<double>(s->nf - s->nt) < 0.1 * static_cast<double>(s->nf))
      warning(std::to_string(s->nt) + " samples fill the transform length " +
              std::to_string(s->nf) +
              " to within 10 %: the end of the record wraps around onto its start");

    // Band-pass filter.
    if (o.bandpass) {
      s->nbd = 1;
      s->fl1 = (*o.bandpass)[0];
      s->fl2 = (*o.bandpass)[1];
      s->fh1 = (*o.bandpass)[2];
      s->fh2 = (*o.bandpass)[3];
      for (const double f : *o.bandpass) {
        if (f > nyquist) {
          char buf[160];
          std::snprintf(buf, sizeof buf,
                        "--bandpass: corner %.17g Hz is above the Nyquist frequency %.17g Hz", f,
                        nyquist);
          warning(buf);
          break;
        }
      }
      apply_bandpass(*s);
    }

    // The measures start from the band-passed acceleration, before any integration. They are
    // computed beside the rest of the run; the smoothed spectra wait for the spectrum file's.
    if (o.measures) {
      const double t0 = info.t0;
      const std::int32_t nit = integration_answer(o.output);
      const std::string fas_units = spectrum_unit(waveform_unit(info.input_units, nit));
      measured = std::async(std::launch::async, [grid = grid_of(*s), acc = copy_spectra(*s),
                                                 window = o.window, t0, acc_units = chain->acc,
                                                 fas_units, &fas, &mset, &dir]() {
        const Motions motions = make_motions(grid, acc, window ? window->data() : nullptr);
        if (!fas.wait()) return std::optional<measures::MeasureResult>();
        measures::MeasureInput in;
        for (std::size_t k = 0; k < 3; ++k) {
          in.acc[k] = {motions.m[0][k].data(), motions.n};
          in.vel[k] = {motions.m[1][k].data(), motions.n};
          in.disp[k] = {motions.m[2][k].data(), motions.n};
          in.fas_amp[k] = fas.amp[k].data();
        }
        in.dt = grid.dt;
        in.t0 = t0;
        in.first = motions.offset;
        in.fas_freq = fas.freq.data();
        in.nbins = grid.nom;
        in.acc_units = acc_units;
        in.fas_units = fas_units;
        return std::optional<measures::MeasureResult>(measures::compute_and_write(in, mset, dir));
      });
    }

    // Integration or differentiation.
    s->nit = integration_answer(o.output);
    if ((s->nit == 1 || s->nit == 2) && (!o.bandpass || (*o.bandpass)[1] == 0.0))
      warning(std::string("--output ") + output_name(o.output) +
              " without a low corner: the 0 Hz bin passes integration unchanged, so the result "
              "carries a constant offset");
    apply_integration(*s);

    write_spectrum_file(*s, spectrum.temp_path);
    if (o.measures) {
      // The smoothed spectra are those of the spectrum file, at full precision.
      const WorkArray<cplx>* fx[3] = {&s->fx1, &s->fx2, &s->fx3};
      fas.freq.resize(static_cast<std::size_t>(s->nom));
      for (auto& a : fas.amp) a.resize(static_cast<std::size_t>(s->nom));
      for (std::int32_t i = 1; i <= s->nom; ++i) {
        fas.freq[static_cast<std::size_t>(i - 1)] = bin_frequency(i, s->dom);
        for (std::size_t k = 0; k < 3; ++k)
          fas.amp[k][static_cast<std::size_t>(i - 1)] = modulus((*fx[k])[i]);
      }
      fas.release(true);
    }
    return_half(*s);

    // Time window.
    const std::int32_t record_nt = s->nt;
    if (o.window) {
      s->icut = 1;
      s->dur = (*o.window)[1];
      set_window_length(*s);
      cut_window(*s);
      info.window_first = std::int64_t{s->nstime} + 1;
      if (std::int64_t{s->nstime} + s->ndur > record_nt)
        warning("--window: the window runs past the record's end; the rest is zeros");
    }

    s->iskip = o.skip;
    write_waveform_file(*s, wave.temp_path);

    info.nt = s->nt;
    info.dt = s->dt;
    info.nf = s->nf;
    info.nom = s->nom;
    const std::int64_t offset = o.window ? std::int64_t{s->nstime} : 0;
    const WorkArray<double>* xs[3] = {&s->x1, &s->x2, &s->x3};
    for (std::size_t k = 0; k < 3; ++k) {
      Peak p = find_peak(*xs[k], s->nt);
      if (p.index > 0) p.time = info.t0 + static_cast<double>(p.index - 1 + offset) * s->dt;
      info.peaks[k] = p;
    }

    echo.commit();
    spectrum.commit();
    wave.commit();

    if (o.measures) {
      try {
        info.measures = measured.get();
        info.ko_b = mset.ko_b;
      } catch (const std::exception& e) {
        throw RunFailure{std::string("--measures: ") + e.what()};
      }
    }
  } catch (const textio::IoError& e) {
    textio::reset_units();
    std::string what = e.where + ": " + e.message;
    if (e.named && !e.name.empty()) what = e.name + ": " + what;
    return fail_run(what);
  } catch (const RunFailure& f) {
    textio::reset_units();
    return fail_run(f.reason);
  } catch (const std::bad_alloc&) {
    textio::reset_units();
    return fail_run("out of memory");
  } catch (const std::exception& e) {
    textio::reset_units();
    return fail_run(e.what());
  }

  if (auto d = digest.get()) info.sha256 = *d;
  info.done = true;
  info.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (const std::string err = base::write_file_atomic(join(dir, "run.json"), run_json(info));
      !err.empty()) {
    message(err);
    return exit_failed;
  }

  if (o.report) {
    const int rc = run_report(program_dir, dir, o.quiet);
    if (rc != 0) {
      message("the report for " + dir + " failed (smfreq-report status " + std::to_string(rc) +
              ")");
      return exit_failed;
    }
  }

  if (!o.quiet) {
    const std::string wu = waveform_unit(info.input_units, integration_answer(o.output));
    std::printf("%s: nt %d, dt %.17g s, nf %d -> %s/ (fort.99, amp3.csv, %s, run.json)\n",
                o.record.c_str(), info.nt, info.dt, info.nf, dir.c_str(), wave_name.c_str());
    for (std::size_t k = 0; k < 3; ++k)
      std::printf("  %-6s peak %.6g %s at %.6g s\n", info.components[k].c_str(),
                  info.peaks[k].value, wu.c_str(), info.peaks[k].time);
  }
  return exit_ok;
}

}  // namespace smfreq::cli
