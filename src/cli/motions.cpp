#include "cli/motions.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "pipeline/pipeline.h"

namespace smfreq::cli {

SpectraCopy copy_spectra(const RunState& s) {
  SpectraCopy c;
  const WorkArray<cplx>* fx[3] = {&s.fx1, &s.fx2, &s.fx3};
  for (std::size_t k = 0; k < 3; ++k) c.bins[k].assign(fx[k]->data(), fx[k]->data() + s.nom);
  return c;
}

Grid grid_of(const RunState& s) {
  return Grid{s.nt, s.nf, s.nom, s.dt, s.dom, s.dur};
}

namespace {

// Leaves out the spectrum file: the motions write nothing.
class NoFiles : public pipeline::Hook {
 public:
  bool before(pipeline::Step step, RunState&) override {
    return step != pipeline::Step::spectrum_file;
  }
};

}  // namespace

namespace {

// One of the motions: the run's own steps from the integration to the window, with `nit` as
// the integration answer, in a state of its own.
void make_motion(const Grid& grid, const SpectraCopy& acc, const double* window, int nit,
                 bool sets_length, Motions& out) {
  auto s = std::make_unique<RunState>();
  s->nt = grid.nt;
  s->dt = grid.dt;
  s->nf = grid.nf;
  s->nom = grid.nom;
  s->dom = grid.dom;
  s->dur = grid.dur;
  WorkArray<cplx>* fx[3] = {&s->fx1, &s->fx2, &s->fx3};
  for (std::size_t k = 0; k < 3; ++k)
    for (std::int32_t i = 1; i <= grid.nom; ++i)
      (*fx[k])[i] = acc.bins[k][static_cast<std::size_t>(i - 1)];
  pipeline::Settings settings;
  settings.integration = nit;
  if (window != nullptr) settings.window = std::array<double, 2>{window[0], window[1]};
  pipeline::SettingsAnswers answers(settings);
  NoFiles no_files;
  // The run's own steps from the integration to the window.
  pipeline::run(*s, answers, &no_files, pipeline::Step::integration, pipeline::Step::window);
  const std::int32_t n = s->nt < mom ? (s->nt > 0 ? s->nt : 0) : mom;
  // Every motion gives the same offset and length; the first one made sets them.
  if (sets_length) {
    if (window != nullptr) out.offset = s->nstime;
    out.n = n;
  }
  const WorkArray<double>* x[3] = {&s->x1, &s->x2, &s->x3};
  for (std::size_t k = 0; k < 3; ++k)
    out.m[static_cast<std::size_t>(nit)][k].assign(x[k]->data(), x[k]->data() + n);
}

}  // namespace

Motions make_motions(const Grid& grid, const SpectraCopy& acc, const double* window, int threads,
                     int given) {
  Motions out;
  const int first = given == 0 ? 1 : 0;  // the first motion made
  // With threads, the others are made beside the first.
  std::exception_ptr error[3];
  std::thread helper[3];
  const auto one = [&](int nit) noexcept {
    try {
      make_motion(grid, acc, window, nit, nit == first, out);
    } catch (...) {
      error[nit] = std::current_exception();
    }
  };
  for (int nit = first + 1; nit <= 2 && threads > 1; ++nit) {
    if (nit == given) continue;
    try {
      helper[nit] = std::thread(one, nit);
    } catch (const std::system_error&) {
      break;  // made below, here
    }
  }
  for (int nit = 0; nit <= 2; ++nit)
    if (nit != given && !helper[nit].joinable()) one(nit);
  for (std::thread& t : helper)
    if (t.joinable()) t.join();
  for (const std::exception_ptr& e : error)
    if (e) std::rethrow_exception(e);
  return out;
}

}  // namespace smfreq::cli
