#include "measures/measures.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

#include "measures/csv.h"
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

std::string header_unit(const char* name, const std::string& unit) {
  return std::string(name) + " (" + unit + ")";
}

}  // namespace

MeasureResult compute_and_write(const MeasureInput& in, const MeasureSettings& settings,
                                const std::filesystem::path& dir) {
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

  const UnitChain& u = res.units;
  std::string measures_text =
      "component," + header_unit("PGA", u.acc) + ",t_PGA (s)," + header_unit("PGV", u.vel) +
      ",t_PGV (s)," + header_unit("PGD", u.disp) + ",t_PGD (s),Arias (m/s),D5-75 (s),D5-95 (s)," +
      header_unit("CAV", u.vel) + "\n";
  for (int c = 0; c < 3; ++c) {
    const ComponentMeasures& m = res.comp[c];
    measures_text += "comp" + std::to_string(c + 1) + ",";
    append_row(measures_text, {m.pga.value, m.pga.time_s, m.pgv.value, m.pgv.time_s, m.pgd.value,
                               m.pgd.time_s, m.arias_m_s, m.d5_75, m.d5_95, m.cav});
  }

  // Response spectra: one plan per damping, the three components worked through together
  // (they share the plan only when they have the same length).
  std::string rsa_text = "period (s),damping";
  for (int c = 0; c < 3; ++c) {
    const std::string comp = " comp" + std::to_string(c + 1);
    rsa_text += "," + header_unit(("PSA" + comp).c_str(), u.acc) + "," +
                header_unit(("PSV" + comp).c_str(), u.vel) + "," +
                header_unit(("SD" + comp).c_str(), u.disp) + "," +
                header_unit(("SA" + comp).c_str(), u.acc);
  }
  rsa_text += "\n";
  const bool same_length = in.acc[0].n == in.acc[1].n && in.acc[0].n == in.acc[2].n;
  std::vector<double> row(14);
  for (double zeta : res.damping) {
    const ResponsePlan plan(in.dt, res.periods, zeta);
    std::vector<std::vector<ResponseValues>> rv(3);
    if (same_length) {
      const double* recs[3] = {in.acc[0].data, in.acc[1].data, in.acc[2].data};
      rv = plan.run(std::span<const double* const>(recs, 3), in.acc[0].n);
    } else {
      for (int c = 0; c < 3; ++c) rv[c] = plan.run(in.acc[c].data, in.acc[c].n);
    }
    row[0] = 0.0;
    row[1] = zeta;
    for (int c = 0; c < 3; ++c) {
      const double pga = std::fabs(res.comp[c].pga.value);
      row[2 + 4 * c] = pga;
      row[3 + 4 * c] = 0.0;
      row[4 + 4 * c] = 0.0;
      row[5 + 4 * c] = pga;
    }
    append_row(rsa_text, row);
    for (std::size_t p = 0; p < res.periods.size(); ++p) {
      row[0] = res.periods[p];
      for (int c = 0; c < 3; ++c) {
        const ResponseValues& r = rv[c][p];
        row[2 + 4 * c] = r.psa;
        row[3 + 4 * c] = r.psv;
        row[4 + 4 * c] = r.sd;
        row[5 + 4 * c] = r.sa;
      }
      append_row(rsa_text, row);
    }
  }

  // Smoothed spectra.
  const std::string fas_unit = in.fas_units.empty() ? u.vel : in.fas_units;
  std::string fas_text = "frequency (Hz)," + header_unit("comp1", fas_unit) + "," +
                         header_unit("comp2", fas_unit) + "," + header_unit("comp3", fas_unit) +
                         "\n";
  if (in.nbins > 0 && !res.ko_freqs.empty()) {
    const KoSmoother smoother(
        std::span<const double>(in.fas_freq, static_cast<std::size_t>(in.nbins)), settings.ko_b);
    const std::vector<std::vector<double>> sm =
        smoother.smooth(std::span<const double* const>(in.fas_amp, 3), res.ko_freqs);
    for (std::size_t i = 0; i < res.ko_freqs.size(); ++i)
      append_row(fas_text, {res.ko_freqs[i], sm[0][i], sm[1][i], sm[2][i]});
  } else {
    for (double f : res.ko_freqs) append_row(fas_text, {f, 0.0, 0.0, 0.0});
  }

  write_files(dir, {{"measures.csv", std::move(measures_text)},
                    {"rsa.csv", std::move(rsa_text)},
                    {"fas_smooth.csv", std::move(fas_text)}});
  return res;
}

}  // namespace smfreq::measures
