// The motions for the measures come out bit for bit as the run itself makes them.
#include "cli/motions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "pipeline/pipeline.h"

namespace smfreq::cli {
namespace {

// A record of n samples in a fresh state, as the record step leaves it.
std::unique_ptr<state::RunState> record(std::int32_t n) {
  auto s = std::make_unique<state::RunState>();
  s->nt = n;
  s->dt = 0.01;
  for (std::int32_t i = 1; i <= n; ++i) {
    s->time[i] = (i - 1) * 0.01;
    s->xr1[i] = std::sin(0.07 * i) * 30.0 + 2.0;
    s->xr2[i] = std::cos(0.013 * i * i / 50.0) * 10.0;
    s->xr3[i] = ((i * 7919) % 211) - 105.0;
  }
  return s;
}

// Takes the band-passed spectra and grid as the measures do, and writes no file.
class Tap : public pipeline::Hook {
 public:
  std::optional<SpectraCopy> acc;
  Grid grid;
  bool before(pipeline::Step step, state::RunState&) override {
    return step != pipeline::Step::spectrum_file && step != pipeline::Step::waveform_file;
  }
  void after(pipeline::Step step, state::RunState& s) override {
    if (step != pipeline::Step::bandpass) return;
    acc = copy_spectra(s);
    grid = grid_of(s);
  }
};

TEST(Motions, EachMotionIsTheRunsOwnOutput) {
  for (const bool windowed : {false, true}) {
    const double window[2] = {1.5, 4.0};
    for (int nit = 0; nit <= 2; ++nit) {
      pipeline::Settings set;
      set.bandpass = std::array<double, 4>{0.1, 0.3, 20, 30};
      set.integration = nit;
      if (windowed) set.window = std::array<double, 2>{window[0], window[1]};
      pipeline::SettingsAnswers answers(set);
      auto s = record(1500);
      Tap tap;
      pipeline::run(*s, answers, &tap, pipeline::Step::sign_reversal);
      ASSERT_TRUE(tap.acc.has_value());
      // Alone, and each motion in a thread (and a state) of its own; with one of the motions
      // given by the caller (left empty, the length and offset set by the others).
      for (const int threads : {1, 3}) {
        for (const int given : {-1, 0, 2}) {
          const Motions m =
              make_motions(tap.grid, *tap.acc, windowed ? window : nullptr, threads, given);
          ASSERT_EQ(m.n, s->nt);
          EXPECT_EQ(m.offset, windowed ? 150 : 0);
          if (given == nit) {
            for (const auto& c : m.m[static_cast<std::size_t>(nit)]) EXPECT_TRUE(c.empty());
            continue;
          }
          const state::WorkArray<double>* x[3] = {&s->x1, &s->x2, &s->x3};
          for (std::size_t k = 0; k < 3; ++k)
            for (std::int32_t i = 1; i <= s->nt; ++i)
              ASSERT_EQ(m.m[static_cast<std::size_t>(nit)][k][static_cast<std::size_t>(i - 1)],
                        (*x[k])[i])
                  << "motion " << nit << " component " << k << " sample " << i << " threads "
                  << threads << " given " << given;
        }
      }
    }
  }
}

}  // namespace
}  // namespace smfreq::cli
