// The measures of a processed motion, in one call: peaks (PGA, PGV, PGD and their times), Arias
// intensity, significant durations, CAV, response spectra and the smoothed Fourier spectrum;
// rendered as the texts of measures.csv, rsa.csv and fas_smooth.csv by measures/csv.h.
//
//   MeasureInput in;                 // pointers to the caller's arrays, nothing is copied
//   in.acc[0] = {acc1, n}; ...       // three components of acceleration, velocity, displacement
//   in.dt = dt; in.t0 = t0;          // step, and the true time of the record's first sample
//   in.first = k;                    // samples of the record before sample 0 (a window's start)
//   in.fas_freq = f; in.fas_amp[0] = a1; ...; in.nbins = nom;
//   in.acc_units = "gal";            // "gal", "m/s2" or "g"
//   MeasureSettings set;             // empty lists take the defaults
//   MeasureResult r = compute(in, set);
//   for (const auto& [name, text] : render_files(r)) ...   // measures/csv.h
//
// The option values come from parse_periods, parse_damping, parse_ko_b and parse_ko_freqs
// (measures/options.h), which give the reason for a bad value as one line.
//
// Files (numbers as the shortest decimal that reads back as the same double; lines end in
// a line feed):
// - measures.csv: `component,PGA (A),t_PGA (s),PGV (V),t_PGV (s),PGD (D),t_PGD (s),Arias (m/s),
//   D5-75 (s),D5-95 (s),CAV (V)` and rows comp1, comp2, comp3; A, V and D are the units of
//   acceleration, velocity and displacement (gal, cm/s, cm; m/s2, m/s, m; g, g*s, g*s2).
//   Peaks are signed; their times are t0 + (first + index) * dt of the first sample of largest |x|.
// - rsa.csv: `period (s),damping,PSA comp1 (A),PSV comp1 (V),SD comp1 (D),SA comp1 (A),...` for
//   comp1..comp3; per damping (ascending) a T = 0 row (PSA = SA = |PGA|, PSV = SD = 0) and then one
//   row per period, ascending.
// - fas_smooth.csv: `frequency (Hz),comp1 (U),comp2 (U),comp3 (U)`, U = `fas_units`, one row
//   per centre frequency.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measures/response.h"
#include "measures/units.h"

namespace smfreq::measures {

struct MeasureSettings {
  std::vector<double> periods;   // s, > 0; empty = default_periods()
  std::vector<double> damping;   // 0 <= zeta < 1; empty = {0.05}
  double ko_b = 20.0;            // Konno-Ohmachi bandwidth, > 0
  std::vector<double> ko_freqs;  // Hz, > 0; empty = 200 log-spaced from the first non-zero bin
                                 // to the last bin
};

struct Motion {
  const double* data = nullptr;  // samples 0..n-1
  std::int32_t n = 0;
};

struct MeasureInput {
  Motion acc[3], vel[3], disp[3];    // each n >= 1; the three components may differ in length
  double dt = 0.0;                   // step (s), > 0
  double t0 = 0.0;                   // true time of the record's first sample (s)
  std::int64_t first = 0;            // record samples before sample 0 of the motions
  const double* fas_freq = nullptr;  // bin frequencies (Hz), ascending, >= 0
  const double* fas_amp[3] = {};     // amplitude spectra of the acceleration, per bin
  std::int32_t nbins = 0;
  std::string acc_units;  // "gal", "m/s2" or "g"
  std::string fas_units;  // unit of fas_amp; empty = the velocity unit of acc_units
};

struct PeakValue {
  double value = 0.0;   // signed sample of largest magnitude
  double time_s = 0.0;  // t0 + (first + index) * dt
};

struct ComponentMeasures {
  PeakValue pga, pgv, pgd;
  double arias_m_s = 0.0;
  double d5_75 = 0.0;  // s
  double d5_95 = 0.0;  // s
  double cav = 0.0;    // velocity unit
};

struct MeasureResult {
  ComponentMeasures comp[3];
  UnitChain units;              // names of the acceleration, velocity and displacement units
  std::vector<double> periods;  // the lists used (defaults filled in)
  std::vector<double> damping;
  std::vector<double> ko_freqs;
  // Response spectra: per damping (as in `damping`), per component, per period.
  std::vector<std::array<std::vector<ResponseValues>, 3>> response;
  // Smoothed spectra: per component, one value per centre frequency of `ko_freqs`.
  std::array<std::vector<double>, 3> fas_smooth;
  std::string fas_units;  // their unit
};

// Computes every measure. Throws std::invalid_argument (bad input or settings: the message
// names the reason).
MeasureResult compute(const MeasureInput& in, const MeasureSettings& settings);

}  // namespace smfreq::measures
