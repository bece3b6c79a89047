#include "measures/measures.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

#include "measures/intensity.h"
#include "measures/options.h"
#include "measures/peaks.h"
#include "measures/response.h"
#include "measures/smoothing.h"

namespace smfreq::measures {

namespace {

void require(const std::string& err) {
  if (!err.empty()) throw std::invalid_argument(err);
}

void check_motion(const Motion& m, const char* what, int c) {
  if (m.data == nullptr || m.n < 1)
    throw std::invalid_argument(std::string("measures: no samples of ") + what + " comp" +
                                std::to_string(c + 1));
}

PeakValue peak_value(const Motion& m, double t0, std::int64_t first, double dt) {
  const Peak p = find_peak(m.data, m.n);
  return {p.value, t0 + static_cast<double>(std::max(p.index, 0) + first) * dt};
}

// Centre frequencies: the given ones, or 200 log-spaced from the first bin above 0 Hz to the
// last bin.
std::vector<double> centres(const MeasureInput& in, const std::vector<double>& given) {
  if (!given.empty()) return given;
  const double* f = in.fas_freq;
  const double* end = f + in.nbins;
  const double* first = std::find_if(f, end, [](double x) { return x > 0.0; });
  if (first == end) return {};
  const double last = end[-1];
  return last > *first ? log_spaced(*first, last, 200) : std::vector<double>{*first};
}

}  // namespace

MeasureResult compute(const MeasureInput& in, const MeasureSettings& settings) {
  MeasureResult res;
  const std::optional<UnitChain> chain = unit_chain(in.acc_units);
  if (!chain)
    throw std::invalid_argument("measures: unknown acceleration unit '" + in.acc_units +
                                "' (gal, m/s2 or g)");
  res.units = *chain;
  if (!(in.dt > 0.0) || !std::isfinite(in.dt))
    throw std::invalid_argument("measures: the time step must be a finite number > 0");
  for (int c = 0; c < 3; ++c) {
    check_motion(in.acc[c], "acceleration", c);
    check_motion(in.vel[c], "velocity", c);
    check_motion(in.disp[c], "displacement", c);
  }
  if (in.nbins < 0 || (in.nbins > 0 && (in.fas_freq == nullptr || in.fas_amp[0] == nullptr ||
                                        in.fas_amp[1] == nullptr || in.fas_amp[2] == nullptr)))
    throw std::invalid_argument("measures: no spectrum to smooth");
  const bool finite =
      std::all_of(in.fas_freq, in.fas_freq + in.nbins, [](double f) { return std::isfinite(f); });
  if (!finite || !std::is_sorted(in.fas_freq, in.fas_freq + in.nbins) ||
      (in.nbins > 0 && !(in.fas_freq[0] >= 0.0)))
    throw std::invalid_argument("measures: spectrum frequencies are not ascending from >= 0");

  res.periods = settings.periods.empty() ? default_periods() : settings.periods;
  res.damping = settings.damping.empty() ? default_damping() : settings.damping;
  require(check_periods(res.periods));
  require(check_damping(res.damping));
  require(check_ko_b(settings.ko_b));
  if (!settings.ko_freqs.empty()) require(check_ko_freqs(settings.ko_freqs));
  res.ko_freqs = centres(in, settings.ko_freqs);
  for (std::vector<double>* v : {&res.periods, &res.damping, &res.ko_freqs}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }

  // Peaks, intensity, durations.
  for (int c = 0; c < 3; ++c) {
    ComponentMeasures& m = res.comp[c];
    m.pga = peak_value(in.acc[c], in.t0, in.first, in.dt);
    m.pgv = peak_value(in.vel[c], in.t0, in.first, in.dt);
    m.pgd = peak_value(in.disp[c], in.t0, in.first, in.dt);
    const Intensity it = intensity(in.acc[c].data, in.acc[c].n, in.dt, res.units.to_m_s2);
    m.arias_m_s = it.arias_m_s;
    m.d5_75 = it.d5_75;
    m.d5_95 = it.d5_95;
    m.cav = it.cav;
  }

  // Response spectra: one plan per damping, the three components worked through together
  // (they share the plan only when they have the same length).
  const bool same_length = in.acc[0].n == in.acc[1].n && in.acc[0].n == in.acc[2].n;
  for (double zeta : res.damping) {
    const ResponsePlan plan(in.dt, res.periods, zeta);
    std::vector<std::vector<ResponseValues>> rv(3);
    if (same_length) {
      const double* recs[3] = {in.acc[0].data, in.acc[1].data, in.acc[2].data};
      rv = plan.run(std::span<const double* const>(recs, 3), in.acc[0].n);
    } else {
      for (int c = 0; c < 3; ++c) rv[c] = plan.run(in.acc[c].data, in.acc[c].n);
    }
    res.response.push_back({std::move(rv[0]), std::move(rv[1]), std::move(rv[2])});
  }

  // Smoothed spectra.
  res.fas_units = in.fas_units.empty() ? res.units.vel : in.fas_units;
  if (in.nbins > 0 && !res.ko_freqs.empty()) {
    const KoSmoother smoother(
        std::span<const double>(in.fas_freq, static_cast<std::size_t>(in.nbins)), settings.ko_b);
    std::vector<std::vector<double>> sm =
        smoother.smooth(std::span<const double* const>(in.fas_amp, 3), res.ko_freqs);
    for (std::size_t c = 0; c < 3; ++c) res.fas_smooth[c] = std::move(sm[c]);
  } else {
    for (auto& v : res.fas_smooth) v.assign(res.ko_freqs.size(), 0.0);
  }
  return res;
}

}  // namespace smfreq::measures
