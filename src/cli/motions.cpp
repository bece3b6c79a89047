#include "cli/motions.h"

#include <memory>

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

Motions make_motions(const Grid& grid, const SpectraCopy& acc, const double* window) {
  Motions out;
  auto s = std::make_unique<RunState>();
  for (int nit = 0; nit <= 2; ++nit) {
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
    if (window != nullptr) out.offset = s->nstime;
    const std::int32_t n = s->nt < mom ? (s->nt > 0 ? s->nt : 0) : mom;
    out.n = n;
    const WorkArray<double>* x[3] = {&s->x1, &s->x2, &s->x3};
    for (std::size_t k = 0; k < 3; ++k)
      out.m[static_cast<std::size_t>(nit)][k].assign(x[k]->data(), x[k]->data() + n);
  }
  return out;
}

}  // namespace smfreq::cli
