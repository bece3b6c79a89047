// The measures of a processed motion, in one call: peaks (PGA, PGV, PGD and their times), Arias
// intensity, significant and bracketed durations, CAV, spectrum intensity, response spectra, the
// rotated measures of the horizontal pair (RotD percentiles and the geometric mean), the smoothed
// Fourier spectra and the effective amplitude spectrum.
//
//   MeasureInput in;                 // pointers to the caller's arrays, nothing is copied
//   in.acc[0] = {acc1, n}; ...       // three components of acceleration, velocity, displacement
//   in.dt = dt; in.t0 = t0;          // step, and the true time of the record's first sample
//   in.first = k;                    // samples of the record before sample 0 (a window's start)
//   (in.fas_freq, in.fas_amp, in.nbins: other spectra to smooth than acc's own; rarely wanted)
//   in.acc_units = "gal";            // "gal", "m/s2" or "g"
//   MeasureSettings set;             // empty lists take the defaults
//   MeasureResult r = compute(in, set);            // every table, nothing written
//   for (const auto& [name, text] : render_files(r)) ...   // the files' bytes (measures/csv.h)
//
// The option values come from the parsers in measures/options.h, which give the reason for a bad
// value as one line. The files and their columns are described in measures/csv.h.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "measures/response.h"
#include "units/units.h"

namespace smfreq::measures {

struct MeasureSettings {
  std::vector<double> periods;           // s, > 0; empty = default_periods()
  std::vector<double> periods_add;       // s, > 0: run as well as `periods`
  std::vector<double> flatfile_periods;  // s, > 0: the flatfile's PSA columns (run as well);
                                         // empty = every period
  std::vector<double> damping;           // 0 <= zeta < 1; empty = {0.05}
  double ko_b = 20.0;                    // Konno-Ohmachi bandwidth, > 0
  std::vector<double> ko_freqs;   // Hz, > 0; empty = 200 log-spaced from the first usable bin
                                  // to the last bin (ko_default_centres)
  std::vector<double> rotd;       // percentiles 0..100; empty = {50, 100}
  double rotd_step = 1.0;         // degrees between the directions; divides 180
  Steps steps = Steps::substeps;  // where the oscillators' peaks are looked for
  double eas_b = 188.0;           // bandwidth of the effective amplitude spectrum's smoothing
  double bracket_g = 0.05;        // threshold of the bracketed duration, in g
  // GMRotI50's angle is chosen over the periods up to this one (s); infinity = every period.
  double gmroti_max_period = std::numeric_limits<double>::infinity();
  // Threads of the work, the caller's included: above 1 the response spectra's blocks are
  // shared among them and the smoothing runs in a thread of its own beside them.
  int threads = 1;
};

struct Motion {
  const double* data = nullptr;  // samples 0..n-1
  std::int32_t n = 0;
};

struct MeasureInput {
  Motion acc[3], vel[3], disp[3];  // each n >= 1; the three components may differ in length
  double dt = 0.0;                 // step (s), > 0
  double t0 = 0.0;                 // true time of the record's first sample (s)
  std::int64_t first = 0;          // record samples before sample 0 of the motions
  // The spectra to smooth: by default (fas_freq null, nbins 0) the moduli of the transform of
  // acc itself (measures/spectrum.h), so that every measure comes from the same motion; or a
  // caller's bin frequencies (Hz, ascending, >= 0) and amplitude spectra per bin.
  const double* fas_freq = nullptr;
  const double* fas_amp[3] = {};
  std::int32_t nbins = 0;
  std::string acc_units;  // "gal", "m/s2" or "g" (counts are refused: no physical unit)
  std::string fas_units;  // unit of fas_amp; empty = the velocity unit of acc_units
  // comp1 and comp2 are the two horizontal components (comp3 the vertical), unless the caller
  // knows otherwise: then `no_pair` says why (one line), and no rotated measure is given. A
  // horizontal component that is zero throughout is taken as missing too.
  std::string no_pair;
};

struct PeakValue {
  double value = 0.0;   // signed sample of largest magnitude
  double time_s = 0.0;  // t0 + (first + index) * dt
};

struct ComponentMeasures {
  PeakValue pga, pgv, pgd;
  double arias_m_s = 0.0;
  double d5_75 = 0.0;      // s
  double d5_95 = 0.0;      // s
  double cav = 0.0;        // velocity unit
  double si = 0.0;         // spectrum intensity, velocity unit times s (= displacement unit)
  double bracketed = 0.0;  // s
  double cav5 = 0.0;       // CAV of the samples with |a| >= 5 cm/s^2, velocity unit
  double cav_std = 0.0;    // standardized CAV (1-s windows reaching 0.025 g), velocity unit
  std::array<double, 19> husid_times{};  // s after sample 0 at 5 %, 10 %, ..., 95 % of Arias
};

// Rotated values of the horizontal pair for one quantity.
struct PairValues {
  std::vector<double> rotd;  // one per percentile of MeasureResult::rotd_percentiles
  double angle = 0.0;        // degrees from comp1 towards comp2 of the largest peak (RotD100)
  double gm = 0.0;           // geometric mean of the two components' peaks
  // The further components (measures/components.h); GMRotD and GMRotI are NaN on a grid of an
  // odd number of directions, GMRotI also when no period is up to gmroti_max_period.
  double rotd00 = 0.0;        // the smallest peak over the directions
  double rotd00_angle = 0.0;  // its direction, degrees from comp1 towards comp2
  double gmrotd50 = std::numeric_limits<double>::quiet_NaN();
  double gmrotd100 = std::numeric_limits<double>::quiet_NaN();
  double gmroti50 = std::numeric_limits<double>::quiet_NaN();
  double gmroti50_angle = std::numeric_limits<double>::quiet_NaN();  // degrees
  double larger = 0.0;  // the larger of the two components' peaks
  double mean = 0.0;    // their arithmetic mean
  double qmean = 0.0;   // their quadratic mean, sqrt((a^2 + b^2) / 2)
};

struct MeasureResult {
  ComponentMeasures comp[3];
  units::Chain units;           // names of the acceleration, velocity and displacement units
  std::string fas_units;        // unit of the smoothed spectra
  std::vector<double> periods;  // the lists used (defaults filled in, the added periods in)
  std::vector<double> flatfile_periods;  // the flatfile's PSA periods (= periods unless given)
  std::vector<double> damping;
  std::vector<double> ko_freqs;
  std::vector<double> rotd_percentiles;  // ascending, without repeats
  double rotd_step = 1.0;                // degrees
  Steps steps = Steps::substeps;
  double eas_b = 188.0;
  double bracket_g = 0.05;
  double bracket_threshold = 0.0;  // the same in the acceleration unit
  double gmroti_max_period = std::numeric_limits<double>::infinity();
  // Per damping: the angle index of GMRotI50 (-1 where there is none). PGA, PGV and PGD take
  // that of the damping nearest 5 % (the lower of two as near).
  std::vector<int> gmroti_index;
  std::vector<double> si_periods;  // the spectrum intensity's own period grid (s)
  double dt = 0.0;                 // the motions' step (s): times of peaks lie on its grid

  // Per damping, per period: the three components' response values; per period the points per
  // step at which the peaks were looked for.
  std::vector<std::vector<std::array<ResponseValues, 3>>> rsa;
  std::vector<std::int32_t> points_per_step;

  // The horizontal pair: `pair` false with the reason in `no_pair` when there is none (then
  // the tables below are empty).
  bool pair = false;
  std::string no_pair;
  PairValues pga_pair, pgv_pair, pgd_pair;
  std::vector<std::vector<PairValues>> rotd;  // PSA, per damping, per period
  // Arias intensity (m/s) of the pair turned into every direction: its median and largest.
  double arias_rotd50 = std::numeric_limits<double>::quiet_NaN();
  double arias_rotd100 = std::numeric_limits<double>::quiet_NaN();

  // Components the record lacks: their values are NaN (empty fields) and the files say
  // "missing" in their rows (set by the caller, who knows the record).
  std::array<bool, 3> missing{};

  // Smoothed spectra at ko_freqs (NaN at centres that are not usable), and the effective
  // amplitude spectrum there (empty without a pair).
  std::vector<double> fas[3];
  std::vector<double> eas;

  // The normalised Husid curve of each component at its samples (measures/intensity.h).
  std::vector<double> husid[3];
};

// Computes every measure. Throws std::invalid_argument for bad input or settings (the message
// names the reason).
MeasureResult compute(const MeasureInput& in, const MeasureSettings& settings);

// The names of the measures' files, in the order render_files (measures/csv.h) gives them.
const std::vector<std::string>& file_names();

}  // namespace smfreq::measures
