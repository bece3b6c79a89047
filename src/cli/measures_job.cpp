#include "cli/measures_job.h"

#include "base/file_set.h"
#include "measures/csv.h"
#include "transform/frame.h"

namespace smfreq::cli {

MeasuresJob::MeasuresJob(measures::MeasureSettings settings,
                         std::optional<std::array<double, 2>> window, std::string acc_units,
                         std::string fas_units, std::string no_pair)
    : settings_(std::move(settings)),
      window_(window),
      acc_units_(std::move(acc_units)),
      fas_units_(std::move(fas_units)),
      no_pair_(std::move(no_pair)) {
  // The response spectra are shared with a second thread: while the run still works it and the
  // measures' thread take turns, and once the run waits for the measures both processors work.
  settings_.threads = std::thread::hardware_concurrency() > 1 ? 2 : 1;
}

MeasuresJob::~MeasuresJob() {
  open_gate(false);
  {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void MeasuresJob::open_gate(bool ok) {
  std::lock_guard<std::mutex> lock(m_);
  if (gate_open_) return;
  gate_open_ = true;
  spectra_ok_ = ok;
  cv_.notify_all();
}

void MeasuresJob::set_no_pair(std::string why) {
  std::lock_guard<std::mutex> lock(m_);
  no_pair_ = std::move(why);
}

void MeasuresJob::after(pipeline::Step step, state::RunState& s) {
  if (step == pipeline::Step::record) {
    t0_ = s.time[1];
  } else if (step == pipeline::Step::bandpass) {
    // The measures start from the band-passed acceleration, before any integration.
    grid_ = grid_of(s);
    acc_ = copy_spectra(s);
  } else if (step == pipeline::Step::integration) {
    // The run's answer tells which motion it makes itself.
    run_nit_ = s.nit >= 0 && s.nit <= 2 ? s.nit : -1;
    const base::CleanupSignalsHeld held;  // signals go to the thread that writes the files
    thread_ = std::thread([this] { work(); });
  } else if (step == pipeline::Step::window && run_nit_ >= 0) {
    // The run's motion, cut as the measures' motions are (the same steps on the same spectra).
    const std::int32_t n = s.nt < s.mom ? (s.nt > 0 ? s.nt : 0) : s.mom;
    const state::WorkArray<double>* x[3] = {&s.x1, &s.x2, &s.x3};
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t k = 0; k < 3; ++k) run_motion_[k].assign(x[k]->data(), x[k]->data() + n);
    run_n_ = n;
    run_offset_ = window_ ? s.nstime : 0;
    motion_ready_ = true;
    cv_.notify_all();
  } else if (step == pipeline::Step::spectrum_file) {
    // The run has come through its spectrum file. The smoothed spectra are not that file's:
    // they are the transform of the very acceleration the other measures take (the band-passed
    // record cut to its length or window), made by the measures themselves.
    open_gate(true);
  }
}

void MeasuresJob::work() {
  try {
    const BaselineFit* baseline = baseline_ ? &*baseline_ : nullptr;
    Motions motions = make_motions(grid_, acc_, window_ ? window_->data() : nullptr,
                                   settings_.threads, run_nit_, baseline);
    if (run_nit_ >= 0) {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return motion_ready_ || ended_; });
      if (!motion_ready_) return;
      if (run_n_ == motions.n && run_offset_ == motions.offset) {
        motions.m[static_cast<std::size_t>(run_nit_)] = std::move(run_motion_);
      } else {
        // Not expected; made here rather than given in another shape.
        lock.unlock();
        const std::size_t nit = static_cast<std::size_t>(run_nit_);
        motions.m[nit] =
            make_motions(grid_, acc_, window_ ? window_->data() : nullptr, 1, -1, baseline).m[nit];
      }
    }
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return gate_open_; });
      if (!spectra_ok_) return;
    }
    measures::MeasureInput in;
    for (std::size_t k = 0; k < 3; ++k) {
      in.acc[k] = {motions.m[0][k].data(), motions.n};
      in.vel[k] = {motions.m[1][k].data(), motions.n};
      in.disp[k] = {motions.m[2][k].data(), motions.n};
    }
    in.dt = grid_.dt;
    in.t0 = t0_;
    in.first = motions.offset;
    in.acc_units = acc_units_;
    in.fas_units = fas_units_;
    in.no_pair = no_pair_;
    MeasuresOutput out;
    out.result = measures::compute(in, settings_);
    out.files = measures::render_files(out.result);
    // The motions' file is written from the very samples the measures took.
    const units::Chain& u = out.result.units;
    out.motions = {std::move(motions), t0_, grid_.dt, {u.acc, u.vel, u.disp}};
    out_ = std::move(out);
  } catch (...) {
    error_ = std::current_exception();
  }
}

MeasuresOutput MeasuresJob::take() {
  if (thread_.joinable()) thread_.join();
  if (error_) std::rethrow_exception(error_);
  if (!out_) throw std::runtime_error("the measures were not computed");
  return std::move(*out_);
}

}  // namespace smfreq::cli
