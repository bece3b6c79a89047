// The motions for the measures come out bit for bit as the run itself would make them.
#include "cli/motions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "output/window.h"
#include "spectral/bandpass.h"
#include "spectral/integrate.h"
#include "transform/frame.h"

namespace smfreq::cli {
namespace {

// A record of n samples in a fresh state, band-passed, ready for the integration step.
std::unique_ptr<RunState> filtered(std::int32_t n) {
  auto s = std::make_unique<RunState>();
  s->nt = n;
  s->dt = 0.01;
  for (std::int32_t i = 1; i <= n; ++i) {
    s->time[i] = (i - 1) * 0.01;
    s->xr1[i] = std::sin(0.07 * i) * 30.0 + 2.0;
    s->xr2[i] = std::cos(0.013 * i * i / 50.0) * 10.0;
    s->xr3[i] = ((i * 7919) % 211) - 105.0;
  }
  choose_length(*s);
  forward_half(*s);
  s->nbd = 1;
  s->fl1 = 0.1;
  s->fl2 = 0.3;
  s->fh1 = 20;
  s->fh2 = 30;
  apply_bandpass(*s);
  return s;
}

TEST(Motions, EachMotionIsTheRunsOwnOutput) {
  for (const bool windowed : {false, true}) {
    const double window[2] = {1.5, 4.0};
    auto base = filtered(1500);
    const SpectraCopy acc = copy_spectra(*base);
    const Motions m = make_motions(grid_of(*base), acc, windowed ? window : nullptr);
    for (int nit = 0; nit <= 2; ++nit) {
      auto s = filtered(1500);
      s->nit = nit;
      apply_integration(*s);
      return_half(*s);
      if (windowed) {
        s->stime = window[0];
        set_window_start(*s);
        s->dur = window[1];
        set_window_length(*s);
        cut_window(*s);
      }
      ASSERT_EQ(m.n, s->nt);
      EXPECT_EQ(m.offset, windowed ? 150 : 0);
      const WorkArray<double>* x[3] = {&s->x1, &s->x2, &s->x3};
      for (std::size_t k = 0; k < 3; ++k)
        for (std::int32_t i = 1; i <= s->nt; ++i)
          ASSERT_EQ(m.m[static_cast<std::size_t>(nit)][k][static_cast<std::size_t>(i - 1)],
                    (*x[k])[i])
              << "motion " << nit << " component " << k << " sample " << i;
    }
  }
}

}  // namespace
}  // namespace smfreq::cli
