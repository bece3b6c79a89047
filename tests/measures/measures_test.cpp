/*
 * Runs the measures stage end to end on a small three-component record and checks its output files
 * against independent calls to intensity, ResponsePlan, KoSmoother, substeps and
 * bracketed_duration. Fixture holds the record's vectors, and its input method builds a
 * MeasureInput over them; that input feeds compute, either directly or through compute_into.
 * compute_into renders the result and writes each file into a temporary RunDir, which the tests
 * then read line by line. numbers turns a CSV row back into doubles, so most checks can compare
 * exactly. Other tests cover refused inputs, a missing horizontal pair, unit labels, thread counts
 * and the two step modes.
 */
#include "measures/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures/csv.h"
#include "measures/intensity.h"
#include "measures/options.h"
#include "measures/response.h"
#include "measures/smoothing.h"
#include "support/index.h"
#include "support/lines.h"
#include "support/runner.h"

namespace smfreq::measures {
namespace {

using smfreq::testing::ix;
using smfreq::testing::lines;
using smfreq::testing::RunDir;

// Three components of a short record with their velocity, displacement and spectrum.
struct Fixture {
  // Index 0 to 2 is the component; freq is shared by the three amp spectra, so each amp vector
  // must have as many bins as freq.
  std::vector<double> acc[3], vel[3], disp[3], freq, amp[3];
  // The input holds data pointers into these vectors, so the Fixture must outlive every compute
  // call on it and must not be resized in between.
  MeasureInput input(const std::string& units) const {
    MeasureInput in;
    for (int c = 0; c < 3; ++c) {
      in.acc[c] = {acc[c].data(), static_cast<std::int32_t>(acc[c].size())};
      in.vel[c] = {vel[c].data(), static_cast<std::int32_t>(vel[c].size())};
      in.disp[c] = {disp[c].data(), static_cast<std::int32_t>(disp[c].size())};
      in.fas_amp[c] = amp[c].data();
    }
    // dt matches the 0.01 s spacing used by make_fixture; t0 is added to the peak times, so PGD at
    // sample 399 is reported at 2.5 + 3.99 = 6.49 s.
    in.dt = 0.01;
    in.t0 = 2.5;
    in.fas_freq = freq.data();
    // nbins comes from freq alone; each fas_amp pointer must cover that many values.
    in.nbins = static_cast<std::int32_t>(freq.size());
    in.acc_units = units;
    return in;
  }
};

// Builds 400 samples (4 s at 0.01 s), so vel and disp have the same length as acc.
Fixture make_fixture() {
  Fixture f;
  const int n = 400;
  for (int c = 0; c < 3; ++c) {
    for (auto* v : {&f.acc[c], &f.vel[c], &f.disp[c]}) v->resize(n);
    for (int i = 0; i < n; ++i) {
      const double t = i * 0.01;
      // Component c is a sine of 10 (c + 1) at (c + 1) Hz, decaying by exp(-0.5 t), so each
      // component has its own amplitude and frequency.
      f.acc[c][ix(i)] =
          (c + 1) * 10.0 * std::sin(2.0 * std::numbers::pi * (1.0 + c) * t) * std::exp(-0.5 * t);
      // Negating comp2's velocity makes its largest magnitude negative, which lets the test check
      // that the sign is kept in the result but not in the file.
      f.vel[c][ix(i)] = (c == 1 ? -1.0 : 1.0) * std::sin(0.01 * i * i);
      // The slope 0.25 - 0.002 t stays positive up to t = 125 s, so over 0 to 3.99 s the peak
      // displacement is the last sample, 0.9975 - 0.0159201 = 0.9815799.
      f.disp[c][ix(i)] = 0.25 * t - 0.001 * t * t;
    }
  }
  f.freq.resize(257);
  // 257 bins from 0 to 50 Hz in steps of 50/256 ≈ 0.195 Hz; 50 Hz is the Nyquist frequency of dt =
  // 0.01.
  for (int i = 0; i < 257; ++i) f.freq[ix(i)] = i * (50.0 / 256);
  for (int c = 0; c < 3; ++c) {
    f.amp[c].resize(257);
    for (int i = 0; i < 257; ++i) f.amp[c][ix(i)] = 1.0 + c + std::cos(0.1 * i);
  }
  return f;
}

// The numbers of a CSV row, after its label if it has one.
std::vector<double> numbers(const std::string& row) {
  std::vector<double> v;
  // A row starting with "comp" loses its label up to the first comma. An empty field fails
  // from_chars and is read as 0.0, and a comma at the very end of the row adds no field, because
  // getline stops at end of input.
  const std::string body = row.rfind("comp", 0) == 0 ? row.substr(row.find(',') + 1) : row;
  std::stringstream ss(body);
  std::string field;
  while (std::getline(ss, field, ',')) {
    double x = 0.0;
    // from_chars reads the shortest round-trip text back to the same double, which is why callers
    // compare with EXPECT_EQ, not EXPECT_NEAR.
    std::from_chars(field.data(), field.data() + field.size(), x);
    v.push_back(x);
  }
  return v;
}

// Computes the measures and puts their files into `dir`, as a run's file set does.
MeasureResult compute_into(const MeasureInput& in, const MeasureSettings& set, const RunDir& dir) {
  MeasureResult r = compute(in, set);
  // The files must come in the order given by file_names(), which the check below enforces.
  const auto files = render_files(r);
  std::vector<std::string> names;
  for (const auto& [name, text] : files) {
    dir.write(name, text);
    names.push_back(name);
  }
  EXPECT_EQ(names, file_names());
  return r;
}

TEST(MeasuresFiles, HeadersRowsAndValues) {
  const Fixture fx = make_fixture();
  const RunDir dir;
  MeasureSettings set;
  // Damping is given out of order, so the later check that r.damping is {0.02, 0.05} also shows
  // that it gets sorted.
  set.periods = {0.05, 0.5, 2.0};
  set.damping = {0.05, 0.02};
  const MeasureResult r = compute_into(fx.input("gal"), set, dir);

  const std::vector<std::string> m = lines(dir.read("measures.csv"));
  // One header line and one row per component.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0],
            "component,PGA (gal),t_PGA (s),PGV (cm/s),t_PGV (s),PGD (cm),t_PGD (s),Arias (m/s),"
            "D5-75 (s),D5-95 (s),CAV (cm/s),SI (cm),bracketed (s),"
            "PGA RotD50 (gal),PGA RotD100 (gal),PGA RotD100 angle (deg),PGA GM (gal),"
            "PGV RotD50 (cm/s),PGV RotD100 (cm/s),PGV RotD100 angle (deg),PGV GM (cm/s),"
            "PGD RotD50 (cm),PGD RotD100 (cm),PGD RotD100 angle (deg),PGD GM (cm)"
            ",CAV5 (cm/s),CAVstd (cm/s),"
            "Husid 5% (s),Husid 10% (s),Husid 15% (s),Husid 20% (s),Husid 25% (s),Husid 30% (s),"
            "Husid 35% (s),Husid 40% (s),Husid 45% (s),Husid 50% (s),Husid 55% (s),Husid 60% (s),"
            "Husid 65% (s),Husid 70% (s),Husid 75% (s),Husid 80% (s),Husid 85% (s),Husid 90% (s),"
            "Husid 95% (s),"
            "PGA RotD00 (gal),PGA RotD00 angle (deg),PGA GMRotD50 (gal),PGA GMRotD100 (gal),"
            "PGA GMRotI50 (gal),PGA GMRotI50 angle (deg),PGA larger (gal),"
            "PGA arithmetic mean (gal),PGA quadratic mean (gal),"
            "PGV RotD00 (cm/s),PGV RotD00 angle (deg),PGV GMRotD50 (cm/s),PGV GMRotD100 (cm/s),"
            "PGV GMRotI50 (cm/s),PGV GMRotI50 angle (deg),PGV larger (cm/s),"
            "PGV arithmetic mean (cm/s),PGV quadratic mean (cm/s),"
            "PGD RotD00 (cm),PGD RotD00 angle (deg),PGD GMRotD50 (cm),PGD GMRotD100 (cm),"
            "PGD GMRotI50 (cm),PGD GMRotI50 angle (deg),PGD larger (cm),"
            "PGD arithmetic mean (cm),PGD quadratic mean (cm),"
            "Arias RotD50 (m/s),Arias RotD100 (m/s)");
  for (int c = 0; c < 3; ++c) {
    // substr(0, 6) takes "compN," so both the label and its separating comma are checked.
    EXPECT_EQ(m[ix(1 + c)].substr(0, 6), "comp" + std::to_string(c + 1) + ",");
    const ComponentMeasures& cm = r.comp[c];
    // The file holds the magnitude of each peak; the result keeps the signed value.
    std::vector<double> want = {std::fabs(cm.pga.value),
                                cm.pga.time_s,
                                std::fabs(cm.pgv.value),
                                cm.pgv.time_s,
                                std::fabs(cm.pgd.value),
                                cm.pgd.time_s,
                                cm.arias_m_s,
                                cm.d5_75,
                                cm.d5_95,
                                cm.cav,
                                cm.si,
                                cm.bracketed};
    // The per-component columns added after the pair's older ones.
    std::vector<double> added = {cm.cav5, cm.cav_std};
    // CAV5, CAVstd and 19 Husid times (5 % to 95 % in steps of 5) make the 21 added per-component
    // columns.
    added.insert(added.end(), cm.husid_times.begin(), cm.husid_times.end());
    // Only comp1 and comp2 form the horizontal pair, so only their rows carry the pair's values: 3
    // × 4 older ones, then the 21 added, then 3 × 9 newer ones and the two Arias values.
    if (c < 2) {
      for (const PairValues* pv : {&r.pga_pair, &r.pgv_pair, &r.pgd_pair}) {
        want.insert(want.end(), pv->rotd.begin(), pv->rotd.end());
        want.push_back(pv->angle);
        want.push_back(pv->gm);
      }
      want.insert(want.end(), added.begin(), added.end());
      for (const PairValues* pv : {&r.pga_pair, &r.pgv_pair, &r.pgd_pair})
        want.insert(want.end(),
                    {pv->rotd00, pv->rotd00_angle, pv->gmrotd50, pv->gmrotd100, pv->gmroti50,
                     pv->gmroti50_angle, pv->larger, pv->mean, pv->qmean});
      want.push_back(r.arias_rotd50);
      want.push_back(r.arias_rotd100);
      EXPECT_EQ(numbers(m[ix(1 + c)]), want);  // shortest round-trip: the same doubles read back
    } else {
      // The vertical has no rotated values: empty fields, not zeros (12 of the older pair's
      // columns, then its own 21 added ones, then 29 of the pair's added ones).
      const std::string older(12, ',');
      // Twelve empty pair fields after the twelfth value show up as thirteen commas in a row.
      const std::size_t pos = m[3].find(older + ",");
      ASSERT_NE(pos, std::string::npos);
      EXPECT_EQ(m[3].substr(m[3].size() - 29), std::string(29, ','));
      const std::vector<double> got = numbers(m[3]);
      // Because empty fields read as 0.0, got[12..23] are the empty pair fields, and the
      // vertical's 21 added values sit at 24 to 44.
      EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 12), want);
      EXPECT_EQ(std::vector<double>(got.begin() + 24, got.begin() + 45), added);
    }
    // Gal reaches m/s2 by the factor 0.01; exact equality means compute's Arias must come out as
    // the very same double.
    const Intensity it = intensity(fx.acc[c].data(), 400, 0.01, 0.01);
    EXPECT_EQ(cm.arias_m_s, it.arias_m_s);
  }
  // comp2's velocity peak is negative: the result keeps its sign, the file has its magnitude;
  // times include t0.
  EXPECT_LT(r.comp[1].pgv.value, 0.0);
  // Column 2 of comp2's row is PGV, which holds the magnitude of the negative peak.
  EXPECT_EQ(numbers(m[2])[2], -r.comp[1].pgv.value);
  EXPECT_EQ(r.comp[0].pgd.value, fx.disp[0][399]);
  EXPECT_EQ(r.comp[0].pgd.time_s, 2.5 + 399 * 0.01);

  const std::vector<std::string> rsa = lines(dir.read("rsa.csv"));
  EXPECT_EQ(rsa[0],
            "period (s),damping,PSA comp1 (gal),PSV comp1 (cm/s),SD comp1 (cm),SA comp1 (gal),"
            "PSA comp2 (gal),PSV comp2 (cm/s),SD comp2 (cm),SA comp2 (gal),"
            "PSA comp3 (gal),PSV comp3 (cm/s),SD comp3 (cm),SA comp3 (gal),"
            "points per step (substeps)");
  // One header line, then for each of the 2 damping ratios a T = 0 row and 3 period rows: 1 + 2 ×
  // 4 = 9.
  ASSERT_EQ(rsa.size(), 1u + 2u * 4u);
  EXPECT_EQ(r.damping, (std::vector<double>{0.02, 0.05}));
  for (int d = 0; d < 2; ++d) {
    // In the T = 0 row, PSA and SA equal |PGA|, PSV and SD are zero, and column 14 (substeps) is
    // 1.
    const std::vector<double> zero = numbers(rsa[ix(1 + 4 * d)]);
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_EQ(zero[1], r.damping[ix(d)]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(zero[ix(2 + 4 * c)], std::fabs(r.comp[c].pga.value));
      EXPECT_EQ(zero[ix(3 + 4 * c)], 0.0);
      EXPECT_EQ(zero[ix(4 + 4 * c)], 0.0);
      EXPECT_EQ(zero[ix(5 + 4 * c)], std::fabs(r.comp[c].pga.value));
    }
    EXPECT_EQ(zero[14], 1.0);
    // Column layout: 0 period, 1 damping, then 2 + 4c PSA, 3 + 4c PSV, 4 + 4c SD and 5 + 4c SA for
    // component c, then 14 substeps. The plan is rebuilt for each damping ratio.
    const ResponsePlan plan(0.01, set.periods, r.damping[ix(d)]);
    for (int p = 0; p < 3; ++p) {
      const std::vector<double> row = numbers(rsa[ix(2 + 4 * d + p)]);
      EXPECT_EQ(row[0], set.periods[ix(p)]);
      for (int c = 0; c < 3; ++c) {
        const ResponseValues want = plan.run(fx.acc[c].data(), 400)[ix(p)];
        EXPECT_EQ(row[ix(2 + 4 * c)], want.psa);
        EXPECT_EQ(row[ix(3 + 4 * c)], want.psv);
        EXPECT_EQ(row[ix(4 + 4 * c)], want.sd);
        EXPECT_EQ(row[ix(5 + 4 * c)], want.sa);
      }
      EXPECT_EQ(row[14], substeps(set.periods[ix(p)], 0.01));
    }
  }

  // With the default bandwidth of 20 there are 200 usable centres, plus the header line.
  const std::vector<std::string> fas = lines(dir.read("fas_smooth.csv"));
  EXPECT_EQ(fas[0], "frequency (Hz),comp1 (cm/s),comp2 (cm/s),comp3 (cm/s)");
  ASSERT_EQ(fas.size(), 201u);
  EXPECT_EQ(numbers(fas[1])[0], ko_default_centres(fx.freq, 20.0)[0]);
  EXPECT_GT(numbers(fas[1])[0], 50.0 / 256);  // the lowest bins are no usable centres
  EXPECT_EQ(numbers(fas[200])[0], 50.0);
  // smooth takes one amplitude pointer per component and returns want[c][i] at the result's own
  // centres.
  const KoSmoother sm(fx.freq, 20.0);
  const double* amps[3] = {fx.amp[0].data(), fx.amp[1].data(), fx.amp[2].data()};
  const auto want = sm.smooth(amps, r.ko_freqs);
  // Every 37th centre is checked (i = 0, 37, …, 185), which is enough to show that rows and
  // columns line up.
  for (std::size_t i = 0; i < 200; i += 37)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(numbers(fas[1 + i])[ix(1 + c)], want[ix(c)][i]);
  // The rotated spectra: the T = 0 row from the ground acceleration, then a row per period.
  const std::vector<std::string> rotd = lines(dir.read("rotd.csv"));
  EXPECT_EQ(rotd[0],
            "period (s),damping ratio,PSA RotD50 (gal),PSA RotD100 (gal),RotD100 angle (deg),"
            "PSA GM (gal),points per step (substeps),PSA RotD00 (gal),RotD00 angle (deg),"
            "PSA GMRotD50 (gal),PSA GMRotD100 (gal),PSA GMRotI50 (gal),GMRotI50 angle (deg),"
            "PSA larger (gal),PSA arithmetic mean (gal),PSA quadratic mean (gal)");
  // Same shape as rsa.csv: a header, then for each damping ratio the T = 0 row and 3 period rows.
  ASSERT_EQ(rotd.size(), 1u + 2u * 4u);
  for (int d = 0; d < 2; ++d) {
    const PairValues& g = r.pga_pair;
    const auto added = [](const PairValues& v) {
      return std::vector<double>{v.rotd00,    v.rotd00_angle, v.gmrotd50,
                                 v.gmrotd100, v.gmroti50,     v.gmroti50_angle,
                                 v.larger,    v.mean,         v.qmean};
    };
    // The T = 0 row takes its values from the ground-acceleration pair and reports 1 step.
    std::vector<double> want0 = {0.0, r.damping[ix(d)], g.rotd[0], g.rotd[1], g.angle, g.gm, 1.0};
    for (double x : added(g)) want0.push_back(x);
    EXPECT_EQ(numbers(rotd[ix(1 + 4 * d)]), want0);
    for (int p = 0; p < 3; ++p) {
      const PairValues& v = r.rotd[ix(d)][ix(p)];
      std::vector<double> want_row = {set.periods[ix(p)],
                                      r.damping[ix(d)],
                                      v.rotd[0],
                                      v.rotd[1],
                                      v.angle,
                                      v.gm,
                                      static_cast<double>(substeps(set.periods[ix(p)], 0.01))};
      for (double x : added(v)) want_row.push_back(x);
      EXPECT_EQ(numbers(rotd[ix(2 + 4 * d + p)]), want_row);
      // The pair's GM is the geometric mean of the two horizontal PSAs at the same damping and
      // period, indexed rsa[d][p][component].
      EXPECT_EQ(v.gm, std::sqrt(r.rsa[ix(d)][ix(p)][0].psa * r.rsa[ix(d)][ix(p)][1].psa));
    }
  }
  // Nothing but the six files.
  int count = 0;
  // Counting every directory entry also catches any stray or leftover file next to the six that
  // compute_into writes.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 6);
}

TEST(MeasuresFiles, UnitChainsAndDefaults) {
  const Fixture fx = make_fixture();
  const RunDir dir;
  MeasureInput in = fx.input("g");
  // Without fas_units the spectrum unit comes from the acceleration unit (gal gives cm/s, m/s2
  // gives m/s, as checked below); here it is set explicitly.
  in.fas_units = "g*s2";
  MeasureSettings set;
  set.ko_freqs = {1.0, 3.0};
  const MeasureResult r = compute_into(in, set, dir);
  // No periods or damping given: the defaults apply, which gives 1 + (1 + 100) = 102 rsa.csv lines
  // with a single damping ratio.
  EXPECT_EQ(r.periods, default_periods());
  EXPECT_EQ(r.damping, std::vector<double>{0.05});
  // Velocity and displacement labels append *s and *s2 to the acceleration unit; Arias stays in
  // m/s whatever the input unit.
  EXPECT_EQ(lines(dir.read("measures.csv"))[0],
            "component,PGA (g),t_PGA (s),PGV (g*s),t_PGV (s),PGD (g*s2),t_PGD (s),Arias (m/s),"
            "D5-75 (s),D5-95 (s),CAV (g*s),SI (g*s2),bracketed (s),"
            "PGA RotD50 (g),PGA RotD100 (g),PGA RotD100 angle (deg),PGA GM (g),"
            "PGV RotD50 (g*s),PGV RotD100 (g*s),PGV RotD100 angle (deg),PGV GM (g*s),"
            "PGD RotD50 (g*s2),PGD RotD100 (g*s2),PGD RotD100 angle (deg),PGD GM (g*s2)"
            ",CAV5 (g*s),CAVstd (g*s),"
            "Husid 5% (s),Husid 10% (s),Husid 15% (s),Husid 20% (s),Husid 25% (s),Husid 30% (s),"
            "Husid 35% (s),Husid 40% (s),Husid 45% (s),Husid 50% (s),Husid 55% (s),Husid 60% (s),"
            "Husid 65% (s),Husid 70% (s),Husid 75% (s),Husid 80% (s),Husid 85% (s),Husid 90% (s),"
            "Husid 95% (s),"
            "PGA RotD00 (g),PGA RotD00 angle (deg),PGA GMRotD50 (g),PGA GMRotD100 (g),"
            "PGA GMRotI50 (g),PGA GMRotI50 angle (deg),PGA larger (g),"
            "PGA arithmetic mean (g),PGA quadratic mean (g),"
            "PGV RotD00 (g*s),PGV RotD00 angle (deg),PGV GMRotD50 (g*s),PGV GMRotD100 (g*s),"
            "PGV GMRotI50 (g*s),PGV GMRotI50 angle (deg),PGV larger (g*s),"
            "PGV arithmetic mean (g*s),PGV quadratic mean (g*s),"
            "PGD RotD00 (g*s2),PGD RotD00 angle (deg),PGD GMRotD50 (g*s2),PGD GMRotD100 (g*s2),"
            "PGD GMRotI50 (g*s2),PGD GMRotI50 angle (deg),PGD larger (g*s2),"
            "PGD arithmetic mean (g*s2),PGD quadratic mean (g*s2),"
            "Arias RotD50 (m/s),Arias RotD100 (m/s)");
  EXPECT_EQ(lines(dir.read("rsa.csv"))[0],
            "period (s),damping,PSA comp1 (g),PSV comp1 (g*s),SD comp1 (g*s2),SA comp1 (g),"
            "PSA comp2 (g),PSV comp2 (g*s),SD comp2 (g*s2),SA comp2 (g),"
            "PSA comp3 (g),PSV comp3 (g*s),SD comp3 (g*s2),SA comp3 (g),"
            "points per step (substeps)");
  EXPECT_EQ(lines(dir.read("rsa.csv")).size(), 102u);
  const auto fas = lines(dir.read("fas_smooth.csv"));
  EXPECT_EQ(fas[0], "frequency (Hz),comp1 (g*s2),comp2 (g*s2),comp3 (g*s2)");
  // Two chosen centres give two rows after the header; the first one prints 1 Hz as "1".
  EXPECT_EQ(fas.size(), 3u);
  EXPECT_EQ(fas[1].substr(0, 2), "1,");
  EXPECT_EQ(lines(dir.read("eas.csv"))[0], "frequency (Hz),EAS (g*s2)");
  // Arias in m/s from g: 9.80665^2 times the value from m/s2.
  const Intensity it = intensity(fx.acc[0].data(), 400, 0.01, 9.80665);
  EXPECT_EQ(r.comp[0].arias_m_s, it.arias_m_s);
  const RunDir dir2;
  const MeasureResult r2 = compute_into(fx.input("m/s2"), set, dir2);
  // Switching the same numbers from m/s2 to g scales every squared acceleration by 9.80665², so
  // the two Arias values agree up to rounding.
  EXPECT_NEAR(r.comp[0].arias_m_s, r2.comp[0].arias_m_s * 9.80665 * 9.80665,
              1e-12 * r.comp[0].arias_m_s);
  EXPECT_EQ(lines(dir2.read("fas_smooth.csv"))[0],
            "frequency (Hz),comp1 (m/s),comp2 (m/s),comp3 (m/s)");
}

// A refused input or setting: the reason, and no result.
TEST(MeasuresFiles, RefusalsNameTheReason) {
  const Fixture fx = make_fixture();
  MeasureSettings set;
  struct Bad {
    MeasureInput in;
    MeasureSettings set;
    const char* what;
  };
  std::vector<Bad> bad;
  bad.push_back(  // a unit of the table, but no acceleration
      {fx.input("cm/s"), set, "measures: unknown acceleration unit 'cm/s' (gal, m/s2 or g)"});
  bad.push_back(  // miniSEED kept uncorrected
      {fx.input("counts"), set,
       "measures: the values are counts, no acceleration; the measures need a physical unit: "
       "import it with --response sensitivity or --response full"});
  MeasureInput zero_dt = fx.input("gal");
  zero_dt.dt = 0.0;
  bad.push_back({zero_dt, set, "measures: the time step must be a finite number > 0"});
  MeasureInput empty = fx.input("gal");
  // Only comp3's velocity is emptied, so the message must name both the quantity and the
  // component.
  empty.vel[2].n = 0;
  bad.push_back({empty, set, "measures: no samples of velocity comp3"});
  Fixture unsorted = make_fixture();
  // A NaN compares false both ways, so the ascending check fails on it just as it would on
  // unsorted bins.
  unsorted.freq[7] = std::nan("");
  bad.push_back(
      {unsorted.input("gal"), set, "measures: spectrum frequencies are not ascending from >= 0"});
  MeasureSettings bad_damping;
  // 1.0 is outside the accepted range [0, 1).
  bad_damping.damping = {1.0};
  bad.push_back(
      {fx.input("gal"), bad_damping, "--damping: 1 is not a damping ratio from 0 to below 1"});
  // Any case that returns normally fails the test; another exception type would escape and also
  // fail it.
  for (const Bad& b : bad) {
    try {
      compute(b.in, b.set);
      ADD_FAILURE() << "accepted: " << b.what;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), b.what);
    }
  }
}

// Without a horizontal pair nothing rotated is given: the pair's fields are empty, rotd.csv and
// eas.csv hold their header alone, and the reason comes with the result.
TEST(MeasuresFiles, NoHorizontalPairIsSaid) {
  Fixture fx = make_fixture();
  MeasureInput named = fx.input("gal");
  // The first case supplies the reason with the input; the second makes compute find comp2 all
  // zero and word the reason itself.
  named.no_pair = "comp2 is missing (rec.csv.json): no horizontal pair";
  Fixture zeros = make_fixture();
  std::fill(zeros.acc[1].begin(), zeros.acc[1].end(), 0.0);
  struct Case {
    MeasureInput in;
    const char* why;
  } cases[] = {{named, "comp2 is missing (rec.csv.json): no horizontal pair"},
               {zeros.input("gal"), "comp2 is zero throughout: no horizontal pair"}};
  for (const Case& c : cases) {
    const RunDir dir;
    const MeasureResult r = compute_into(c.in, MeasureSettings{}, dir);
    EXPECT_FALSE(r.pair);
    EXPECT_EQ(r.no_pair, c.why);
    const std::vector<std::string> m = lines(dir.read("measures.csv"));
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(m[ix(row)].substr(m[ix(row)].size() - 12), ",,,,,,,,,,,,") << row;
    EXPECT_EQ(lines(dir.read("rotd.csv")).size(), 1u);
    EXPECT_EQ(lines(dir.read("eas.csv")).size(), 1u);
    // With default settings the three components still give the full 102 lines.
    EXPECT_EQ(lines(dir.read("rsa.csv")).size(), 102u);  // the components' spectra stay
  }
}

// The effective amplitude spectrum of two equal components is the single spectrum smoothed at
// the effective amplitude spectrum's bandwidth; values only at centres usable at that width.
TEST(MeasuresFiles, EffectiveAmplitudeSpectrumOfEqualComponents) {
  Fixture fx = make_fixture();
  fx.freq.resize(4097);
  // 4097 bins give a fine enough grid for both bandwidths; with amp[1] equal to amp[0], the
  // effective spectrum should equal one smoothed component.
  for (int i = 0; i < 4097; ++i) fx.freq[ix(i)] = i * (50.0 / 4096);
  for (int c = 0; c < 3; ++c) {
    fx.amp[c].resize(4097);
    for (int i = 0; i < 4097; ++i) fx.amp[c][ix(i)] = 2.0 + std::sin(0.01 * i) + 0.1 * c;
  }
  fx.amp[1] = fx.amp[0];
  for (double b : {188.0, 40.0}) {
    MeasureSettings set;
    set.eas_b = b;
    set.periods = {1.0};
    const MeasureResult r = compute(fx.input("gal"), set);
    const KoSmoother sm(fx.freq, b);
    const double* a = fx.amp[0].data();
    // A span of one pointer smooths the single spectrum at the result's centres, which are set by
    // the default bandwidth, not by b.
    const std::vector<double> want =
        sm.smooth(std::span<const double* const>(&a, 1), r.ko_freqs)[0];
    ASSERT_EQ(r.eas.size(), want.size());
    int empty = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      // NaN marks a centre whose smoothing window does not fit at this bandwidth; it must appear
      // in the same places, since NaN never compares equal.
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(r.eas[i]));
        ++empty;
      } else {
        EXPECT_EQ(r.eas[i], want[i]) << b << " " << r.ko_freqs[i];
      }
    }
    // At b = 188 the narrow main lobe leaves out the lowest of the default (b = 20) centres.
    if (b == 188.0) {
      EXPECT_GT(empty, 0);
    }
    const std::string text = render_eas(r);
    // The EAS unit follows the default spectrum unit for gal, cm/s.
    EXPECT_EQ(text.substr(0, text.find('\n')), "frequency (Hz),EAS (cm/s)");
  }
}

// With threads (the response spectra shared, the smoothing beside them) every file is the same
// to the byte, with and without a horizontal pair.
TEST(MeasuresFiles, ThreadsGiveTheSameFiles) {
  const Fixture fx = make_fixture();
  // The empty string means a pair is present; the second value removes it.
  for (const char* no_pair : {"", "comp2 is not horizontal"}) {
    MeasureInput in = fx.input("gal");
    in.no_pair = no_pair;
    MeasureSettings set;
    set.damping = {0.02, 0.05};
    const auto one = render_files(compute(in, set));
    for (int threads : {2, 5}) {
      set.threads = threads;
      // Byte-for-byte equality with the default-thread run, at 2 and 5 threads.
      EXPECT_EQ(render_files(compute(in, set)), one) << threads << " '" << no_pair << "'";
    }
  }
}

// Spectrum intensity: the PSV of 5 % damping from 0.1 s to 2.5 s, against Simpson's rule on a
// grid ten times finer than the measure's own.
TEST(Measures, SpectrumIntensityAgainstIndependentIntegration) {
  const Fixture fx = make_fixture();
  const MeasureResult r = compute(fx.input("gal"), MeasureSettings{});
  // The SI range is 0.1 s to 2.5 s.
  EXPECT_EQ(r.si_periods.front(), 0.1);
  EXPECT_EQ(r.si_periods.back(), 2.5);
  // Simpson's rule needs an even number of intervals; 960 gives a step of 0.0025 s.
  const int n = 960;  // even
  std::vector<double> t(n + 1);
  for (int i = 0; i <= n; ++i) t[ix(i)] = 0.1 + 2.4 * i / n;
  const ResponsePlan plan(0.01, t, 0.05);
  for (int c = 0; c < 3; ++c) {
    const std::vector<ResponseValues> rv = plan.run(fx.acc[c].data(), 400);
    double sum = rv[0].psv + rv[n].psv;
    // Simpson weights: 1 at both ends, 4 at odd and 2 at even inner points, times h / 3.
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * rv[ix(i)].psv;
    const double want = sum * (2.4 / n) / 3.0;
    EXPECT_NEAR(r.comp[c].si, want, 2e-3 * want) << c;
  }
}

// Bracketed duration of a sine burst of twice the threshold: from the first sample past 30
// degrees of the first cycle to the last before 330 degrees of the third.
TEST(Measures, BracketedDurationOfASineBurst) {
  // 0.05 g in gal is 49.03325. A 1 Hz sine over 301 samples spans three cycles of 100 samples
  // each.
  const double dt = 0.01, thr = 0.05 * 980.665;
  std::vector<double> a(1000, 0.0);
  for (int i = 200; i <= 500; ++i)
    a[ix(i)] = 2.0 * thr * std::sin(2.0 * std::numbers::pi * (i - 200) * dt);
  // |a| exceeds thr where |sin| > 0.5. Sample 9 (32.4°) is the first and sample 291 (327.6° of the
  // third cycle) the last, so the duration is (291 - 9) × 0.01 = 2.82 s.
  EXPECT_NEAR(bracketed_duration(a.data(), 1000, dt, thr), 2.82, 1e-12);
  // The peak 2 thr never reaches 2.5 thr, so nothing is bracketed and the duration is 0.
  EXPECT_EQ(bracketed_duration(a.data(), 1000, dt, 2.5 * thr), 0.0);
  // Through the measures, with the threshold in g and the record in gal.
  Fixture fx = make_fixture();
  fx.acc[0].assign(a.begin(), a.end());
  // Velocity and displacement are padded with zeros, so comp1 has 1000 samples throughout.
  for (auto* v : {&fx.vel[0], &fx.disp[0]}) v->resize(1000, 0.0);
  MeasureSettings set;
  set.periods = {1.0};
  const MeasureResult r = compute(fx.input("gal"), set);
  EXPECT_NEAR(r.comp[0].bracketed, 2.82, 1e-12);
  // The default threshold of 0.05 g is converted into record units: 0.05 × 9.80665 / 0.01 gal.
  EXPECT_EQ(r.bracket_threshold, 0.05 * 9.80665 / 0.01);
  set.bracket_g = 0.101;  // above the burst's 0.1 g
  EXPECT_EQ(compute(fx.input("gal"), set).comp[0].bracketed, 0.0);
}

// Peaks at the samples only: every period looked at once per step, and the values those of
// such a plan; the header says which.
TEST(MeasuresFiles, PeaksAtTheSamplesOnly) {
  const Fixture fx = make_fixture();
  MeasureSettings set;
  // 0.012 s lies below 10 dt = 0.1 s, where sample-only stepping should miss the true peak; 2.0 s
  // lies well above it.
  set.periods = {0.012, 0.05, 2.0};
  set.steps = Steps::samples;
  const MeasureResult r = compute(fx.input("gal"), set);
  const std::vector<std::string> rsa = lines(render_rsa(r));
  EXPECT_EQ(rsa[0].substr(rsa[0].rfind(',')), ",points per step (samples)");
  const ResponsePlan plan(0.01, set.periods, 0.05, Steps::samples);
  for (int p = 0; p < 3; ++p) {
    const std::vector<double> row = numbers(rsa[ix(2 + p)]);
    EXPECT_EQ(row[14], 1.0);
    // The default single damping ratio puts period p in row 2 + p, after the T = 0 row.
    EXPECT_EQ(row[2], plan.run(fx.acc[0].data(), 400)[ix(p)].psa);
  }
  // Below 10 dt the samples alone find lower peaks than the sub-steps.
  set.steps = Steps::substeps;
  const MeasureResult sub = compute(fx.input("gal"), set);
  // Indexed [damping][period][component]: at 0.012 s the samples alone give a lower SD; at 2.0 s
  // both modes agree exactly.
  EXPECT_LT(r.rsa[0][0][0].sd, sub.rsa[0][0][0].sd);
  EXPECT_EQ(r.rsa[0][2][0].sd, sub.rsa[0][2][0].sd);
  EXPECT_NE(lines(render_rotd(r))[0].find(",PSA GM (gal),points per step (samples),"),
            std::string::npos);
}

}  // namespace
}  // namespace smfreq::measures
