#include "measures/measures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "measures/components.h"
#include "measures/csv.h"
#include "measures/intensity.h"
#include "measures/options.h"
#include "measures/peaks.h"
#include "measures/response.h"
#include "measures/rotd.h"
#include "measures/smoothing.h"
#include "measures/spectrum.h"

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

// The spectrum intensity's own period grid: 40 periods log-spaced from 0.1 s to 2.5 s.
std::vector<double> si_grid() {
  return log_spaced(0.1, 2.5, 40);
}

// Integral of y over x by the trapezoidal rule.
double trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) sum += 0.5 * (y[i - 1] + y[i]) * (x[i] - x[i - 1]);
  return sum;
}

// A thread joined when it goes out of scope (also when an exception leaves the scope).
struct Joined {
  std::thread t;
  Joined() = default;
  Joined(const Joined&) = delete;
  Joined& operator=(const Joined&) = delete;
  ~Joined() { join(); }
  void join() {
    if (t.joinable()) t.join();
  }
};

bool all_zero(const Motion& m) {
  return std::all_of(m.data, m.data + m.n, [](double x) { return x == 0.0; });
}

// Arias intensity (m/s) of the pair turned into each direction: pi / (2 g) times the integral
// of (c x + s y)^2, from the integrals of x^2, x y and y^2 by the trapezoidal rule.
std::vector<double> rotated_arias(const Motion& x, const Motion& y, double dt, double to_m_s2,
                                  const RotdAngles& angles) {
  double xx = 0.0, xy = 0.0, yy = 0.0;
  for (std::int32_t i = 1; i < x.n && i < y.n; ++i) {
    const double x0 = x.data[i - 1], x1 = x.data[i], y0 = y.data[i - 1], y1 = y.data[i];
    xx += 0.5 * (x0 * x0 + x1 * x1);
    xy += 0.5 * (x0 * y0 + x1 * y1);
    yy += 0.5 * (y0 * y0 + y1 * y1);
  }
  const double k = std::numbers::pi / (2.0 * units::standard_gravity) * dt * (to_m_s2 * to_m_s2);
  std::vector<double> out(static_cast<std::size_t>(angles.count));
  for (std::size_t j = 0; j < out.size(); ++j) {
    const double c = angles.c[j], s = angles.s[j];
    out[j] = k * ((c * c) * xx + 2.0 * (c * s) * xy + (s * s) * yy);
  }
  return out;
}

// The response spectra of the three components (and the pair's peaks in every direction when
// `pair` is given) for one damping, as the peak search asks: on the samples with sub-steps or
// without, or (resample) each period on the record interpolated by the least whole factor that
// makes the step at most a tenth of the period, at the samples of that record.
struct Responses {
  std::vector<std::vector<ResponseValues>> values;  // [component][period]
  std::vector<std::int32_t> points_per_step;        // per period
};

struct Responder {
  const MeasureInput& in;
  Steps steps;
  int threads;
  const RotdAngles& angles;
  const MotionSpectra* spectra;  // the acceleration's transform (resample only)

  // One plan over records of the given lengths.
  std::vector<std::vector<ResponseValues>> run(const ResponsePlan& plan, const double* const* recs,
                                               const std::int32_t* n,
                                               std::vector<std::vector<double>>* pair) const {
    const bool same_length = n[0] == n[1] && n[0] == n[2];
    std::vector<std::vector<ResponseValues>> rv(3);
    if (same_length && pair != nullptr) {
      rv = plan.run(std::span<const double* const>(recs, 3), n[0], angles, pair);
    } else if (same_length) {
      rv = plan.run(std::span<const double* const>(recs, 3), n[0]);
    } else {
      if (pair != nullptr)
        rv = plan.run(std::span<const double* const>(recs, 2), n[0], angles, pair);
      else
        for (std::size_t c = 0; c < 2; ++c) rv[c] = plan.run(recs[c], n[c]);
      rv[2] = plan.run(recs[2], n[2]);
    }
    return rv;
  }

  Responses operator()(const std::vector<double>& periods, double zeta,
                       std::vector<std::vector<double>>* pair) const {
    Responses out;
    if (steps != Steps::resample) {
      ResponsePlan plan(in.dt, periods, zeta, steps);
      plan.set_threads(threads);
      for (std::size_t p = 0; p < periods.size(); ++p)
        out.points_per_step.push_back(plan.points_per_step(p));
      const double* recs[3] = {in.acc[0].data, in.acc[1].data, in.acc[2].data};
      const std::int32_t n[3] = {in.acc[0].n, in.acc[1].n, in.acc[2].n};
      out.values = run(plan, recs, n, pair);
      return out;
    }
    // The periods grouped by their factor, one interpolation and one plan per group.
    for (double t : periods) out.points_per_step.push_back(substeps(t, in.dt));
    out.values.assign(3, std::vector<ResponseValues>(periods.size()));
    if (pair != nullptr) pair->assign(periods.size(), {});
    std::vector<std::int32_t> factors = out.points_per_step;
    std::sort(factors.begin(), factors.end());
    factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
    Interpolation fine;
    if (!factors.empty() && factors.back() > 1) fine.reserve(*spectra, factors.back());
    for (std::int32_t f : factors) {
      std::vector<double> group;
      std::vector<std::size_t> at;
      for (std::size_t p = 0; p < periods.size(); ++p)
        if (out.points_per_step[p] == f) {
          group.push_back(periods[p]);
          at.push_back(p);
        }
      // Factor 1 (T >= 10 dt) is the record itself.
      if (f > 1) interpolate(*spectra, f, fine);
      const double* recs[3];
      std::int32_t n[3];
      for (std::size_t c = 0; c < 3; ++c) {
        recs[c] = f > 1 ? fine.out[c].data() : in.acc[c].data;
        n[c] = f > 1 ? fine.n[c] : in.acc[c].n;
      }
      ResponsePlan plan(in.dt / static_cast<double>(f), group, zeta, Steps::samples);
      plan.set_threads(threads);
      std::vector<std::vector<double>> group_pair;
      const std::vector<std::vector<ResponseValues>> rv =
          run(plan, recs, n, pair != nullptr ? &group_pair : nullptr);
      for (std::size_t g = 0; g < at.size(); ++g) {
        for (std::size_t c = 0; c < 3; ++c) out.values[c][at[g]] = rv[c][g];
        if (pair != nullptr) (*pair)[at[g]] = std::move(group_pair[g]);
      }
    }
    return out;
  }
};

}  // namespace

const std::vector<std::string>& file_names() {
  static const std::vector<std::string> names = {"measures.csv",   "rsa.csv", "rotd.csv",
                                                 "fas_smooth.csv", "eas.csv", "husid.csv"};
  return names;
}

MeasureResult compute(const MeasureInput& in, const MeasureSettings& settings) {
  MeasureResult res;
  const std::optional<units::Chain> chain = units::chain(in.acc_units);
  if (in.acc_units == units::counts)
    throw std::invalid_argument(
        "measures: the values are counts, no acceleration; the measures need a physical unit: " +
        std::string(units::counts_remedy));
  if (!chain)
    throw std::invalid_argument("measures: unknown acceleration unit '" + in.acc_units +
                                "' (gal, m/s2 or g)");
  res.units = *chain;
  if (!(in.dt > 0.0) || !std::isfinite(in.dt))
    throw std::invalid_argument("measures: the time step must be a finite number > 0");
  res.dt = in.dt;
  for (int c = 0; c < 3; ++c) {
    check_motion(in.acc[c], "acceleration", c);
    check_motion(in.vel[c], "velocity", c);
    check_motion(in.disp[c], "displacement", c);
  }
  if (in.nbins < 0 || (in.nbins > 0 && (in.fas_freq == nullptr || in.fas_amp[0] == nullptr ||
                                        in.fas_amp[1] == nullptr || in.fas_amp[2] == nullptr)))
    throw std::invalid_argument("measures: no spectrum to smooth");
  // The acceleration's own transform: the smoothed spectra's input unless the caller gives
  // spectra, and the interpolation's source.
  const bool own_fas = in.fas_freq == nullptr && in.nbins == 0;
  std::optional<MotionSpectra> spectra;
  if (own_fas || settings.steps == Steps::resample) {
    const double* acc[3] = {in.acc[0].data, in.acc[1].data, in.acc[2].data};
    const std::int32_t n[3] = {in.acc[0].n, in.acc[1].n, in.acc[2].n};
    spectra = motion_spectra(acc, n, in.dt);
  }
  const double* fas_freq = own_fas ? spectra->freq.data() : in.fas_freq;
  const std::int32_t nbins = own_fas ? static_cast<std::int32_t>(spectra->freq.size()) : in.nbins;
  const double* fas_amp[3];
  for (std::size_t c = 0; c < 3; ++c) fas_amp[c] = own_fas ? spectra->amp[c].data() : in.fas_amp[c];
  const bool finite =
      std::all_of(fas_freq, fas_freq + nbins, [](double f) { return std::isfinite(f); });
  if (!finite || !std::is_sorted(fas_freq, fas_freq + nbins) ||
      (nbins > 0 && !(fas_freq[0] >= 0.0)))
    throw std::invalid_argument("measures: spectrum frequencies are not ascending from >= 0");

  for (const std::vector<double>* v : {&settings.periods_add, &settings.flatfile_periods})
    if (!v->empty()) require(check_periods(*v));
  res.periods = run_periods(settings);
  res.damping = settings.damping.empty() ? default_damping() : settings.damping;
  res.rotd_percentiles = settings.rotd.empty() ? default_rotd() : settings.rotd;
  require(check_periods(res.periods));
  require(check_damping(res.damping));
  require(check_ko_b(settings.ko_b));
  require(check_ko_b(settings.eas_b, "--eas-b"));
  require(check_rotd(res.rotd_percentiles));
  require(check_rotd_step(settings.rotd_step));
  require(check_bracket_g(settings.bracket_g));
  if (!settings.ko_freqs.empty()) require(check_ko_freqs(settings.ko_freqs));
  const std::span<const double> freq(fas_freq, static_cast<std::size_t>(nbins));
  res.ko_freqs =
      settings.ko_freqs.empty() ? ko_default_centres(freq, settings.ko_b) : settings.ko_freqs;
  for (std::vector<double>* v :
       {&res.periods, &res.damping, &res.ko_freqs, &res.rotd_percentiles}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  res.flatfile_periods = settings.flatfile_periods;
  std::sort(res.flatfile_periods.begin(), res.flatfile_periods.end());
  res.flatfile_periods.erase(std::unique(res.flatfile_periods.begin(), res.flatfile_periods.end()),
                             res.flatfile_periods.end());
  if (res.flatfile_periods.empty()) res.flatfile_periods = res.periods;
  res.rotd_step = settings.rotd_step;
  res.steps = settings.steps;
  res.eas_b = settings.eas_b;
  res.bracket_g = settings.bracket_g;
  require(check_gmroti_max_period(settings.gmroti_max_period));
  res.gmroti_max_period = settings.gmroti_max_period;
  res.bracket_threshold = settings.bracket_g * units::standard_gravity / res.units.to_m_s2;
  res.fas_units = in.fas_units.empty() ? res.units.vel : in.fas_units;

  // The horizontal pair.
  res.no_pair = in.no_pair;
  if (res.no_pair.empty()) {
    if (all_zero(in.acc[0]) || all_zero(in.acc[1]))
      res.no_pair = std::string("comp") + (all_zero(in.acc[0]) ? "1" : "2") +
                    " is zero throughout: no horizontal pair";
    else if (in.acc[0].n != in.acc[1].n || in.vel[0].n != in.vel[1].n ||
             in.disp[0].n != in.disp[1].n)
      res.no_pair = "comp1 and comp2 differ in length: no horizontal pair";
  }
  res.pair = res.no_pair.empty();
  const RotdAngles angles = rotd_angles(res.rotd_step);

  // Smoothed spectra, and the effective amplitude spectrum of the pair: with more than one
  // thread, worked out in a thread of their own beside the response spectra (they touch only
  // res.fas and res.eas).
  const auto smooth = [&] {
    for (auto& f : res.fas) f.assign(res.ko_freqs.size(), std::nan(""));
    if (nbins > 0 && !res.ko_freqs.empty()) {
      const KoSmoother smoother(freq, settings.ko_b);
      std::vector<std::vector<double>> sm =
          smoother.smooth(std::span<const double* const>(fas_amp, 3), res.ko_freqs);
      for (int c = 0; c < 3; ++c) res.fas[c] = std::move(sm[static_cast<std::size_t>(c)]);
    }
    if (res.pair) {
      res.eas.assign(res.ko_freqs.size(), std::nan(""));
      if (nbins > 0 && !res.ko_freqs.empty()) {
        std::vector<double> qm(freq.size());
        for (std::size_t i = 0; i < qm.size(); ++i) {
          const double a = fas_amp[0][i], b = fas_amp[1][i];
          qm[i] = std::sqrt(0.5 * (a * a + b * b));
        }
        const KoSmoother smoother(freq, settings.eas_b);
        const double* q = qm.data();
        res.eas = smoother.smooth(std::span<const double* const>(&q, 1), res.ko_freqs)[0];
      }
    }
  };
  std::exception_ptr smoothing_error;
  const auto smooth_caught = [&]() noexcept {
    try {
      smooth();
    } catch (...) {
      smoothing_error = std::current_exception();
    }
  };
  Joined smoothing;
  if (settings.threads > 1) {
    try {
      smoothing.t = std::thread(smooth_caught);
    } catch (const std::system_error&) {
      // No thread to be had: smoothed here, before the rest.
    }
  }
  if (!smoothing.t.joinable()) smooth_caught();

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
    m.cav5 = it.cav5;
    m.cav_std = it.cav_std;
    m.husid_times = it.husid_times;
    res.husid[c].resize(static_cast<std::size_t>(in.acc[c].n));
    husid(in.acc[c].data, in.acc[c].n, res.husid[c].data());
    m.bracketed = bracketed_duration(in.acc[c].data, in.acc[c].n, in.dt, res.bracket_threshold);
  }
  std::vector<double> sample_pk[3];  // the pair's peaks in every direction: PGA, PGV, PGD
  if (res.pair) {
    const Motion* q[3] = {in.acc, in.vel, in.disp};
    PairValues* out[3] = {&res.pga_pair, &res.pgv_pair, &res.pgd_pair};
    const PeakValue ComponentMeasures::*peak[3] = {&ComponentMeasures::pga, &ComponentMeasures::pgv,
                                                   &ComponentMeasures::pgd};
    for (int k = 0; k < 3; ++k) {
      const std::vector<double>& pk = sample_pk[k] =
          sample_peaks(q[k][0].data, q[k][1].data, q[k][0].n, angles);
      *out[k] = pair_components(pk, angles, res.rotd_percentiles, 1.0,
                                std::fabs((res.comp[0].*peak[k]).value),
                                std::fabs((res.comp[1].*peak[k]).value));
    }
    const std::vector<double> arias =
        rotated_arias(in.acc[0], in.acc[1], in.dt, res.units.to_m_s2, angles);
    res.arias_rotd50 = percentile(arias, 50.0);
    res.arias_rotd100 = percentile(arias, 100.0);
  }

  // Response spectra: one plan per damping, the three components worked through together
  // (they share the plan only when they have the same length), the pair's directions with them.
  const Responder respond{in, res.steps, settings.threads, angles, spectra ? &*spectra : nullptr};
  for (double zeta : res.damping) {
    std::vector<std::vector<double>> pair;
    Responses rv = respond(res.periods, zeta, res.pair ? &pair : nullptr);
    if (res.points_per_step.empty()) res.points_per_step = rv.points_per_step;
    std::vector<std::array<ResponseValues, 3>> table(res.periods.size());
    for (std::size_t p = 0; p < res.periods.size(); ++p)
      for (std::size_t c = 0; c < 3; ++c) table[p][c] = rv.values[c][p];
    res.rsa.push_back(std::move(table));
    if (res.pair) {
      std::vector<PairValues> rows(res.periods.size());
      for (std::size_t p = 0; p < res.periods.size(); ++p) {
        const double w = 2.0 * std::numbers::pi / res.periods[p];
        rows[p] = pair_components(pair[p], angles, res.rotd_percentiles, w * w, rv.values[0][p].psa,
                                  rv.values[1][p].psa);
      }
      res.gmroti_index.push_back(
          gmroti_rows(rows, pair, res.periods, res.gmroti_max_period, angles));
      res.rotd.push_back(std::move(rows));
    }
  }
  // PGA, PGV and PGD at the GMRotI50 angle of the damping nearest 5 %.
  if (res.pair && !res.gmroti_index.empty()) {
    std::size_t near = 0;
    for (std::size_t d = 1; d < res.damping.size(); ++d)
      if (std::fabs(res.damping[d] - 0.05) < std::fabs(res.damping[near] - 0.05)) near = d;
    const int j = res.gmroti_index[near];
    PairValues* out[3] = {&res.pga_pair, &res.pgv_pair, &res.pgd_pair};
    for (int k = 0; k < 3 && j >= 0; ++k) {
      out[k]->gmroti50 = rotated_gm(sample_pk[k], angles)[static_cast<std::size_t>(j)];
      out[k]->gmroti50_angle = angles.degrees(j);
    }
  }

  // Spectrum intensity: PSV at 5 % damping on its own grid, integrated over the period.
  res.si_periods = si_grid();
  {
    const Responses rv = respond(res.si_periods, 0.05, nullptr);
    std::vector<double> psv(res.si_periods.size());
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t p = 0; p < psv.size(); ++p) psv[p] = rv.values[c][p].psv;
      res.comp[c].si = trapezoid(res.si_periods, psv);
    }
  }

  smoothing.join();
  if (smoothing_error) std::rethrow_exception(smoothing_error);
  return res;
}

}  // namespace smfreq::measures
