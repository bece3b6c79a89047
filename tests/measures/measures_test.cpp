#include "measures/measures.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures/intensity.h"
#include "measures/options.h"
#include "measures/response.h"
#include "measures/smoothing.h"
#include "support/lines.h"
#include "support/runner.h"

namespace smfreq::measures {
namespace {

using smfreq::testing::lines;
using smfreq::testing::RunDir;

// Three components of a short record with their velocity, displacement and spectrum.
struct Fixture {
  std::vector<double> acc[3], vel[3], disp[3], freq, amp[3];
  MeasureInput input(const std::string& units) const {
    MeasureInput in;
    for (int c = 0; c < 3; ++c) {
      in.acc[c] = {acc[c].data(), static_cast<std::int32_t>(acc[c].size())};
      in.vel[c] = {vel[c].data(), static_cast<std::int32_t>(vel[c].size())};
      in.disp[c] = {disp[c].data(), static_cast<std::int32_t>(disp[c].size())};
      in.fas_amp[c] = amp[c].data();
    }
    in.dt = 0.01;
    in.t0 = 2.5;
    in.fas_freq = freq.data();
    in.nbins = static_cast<std::int32_t>(freq.size());
    in.acc_units = units;
    return in;
  }
};

Fixture make_fixture() {
  Fixture f;
  const int n = 400;
  for (int c = 0; c < 3; ++c) {
    for (auto* v : {&f.acc[c], &f.vel[c], &f.disp[c]}) v->resize(n);
    for (int i = 0; i < n; ++i) {
      const double t = i * 0.01;
      f.acc[c][i] =
          (c + 1) * 10.0 * std::sin(2.0 * std::numbers::pi * (1.0 + c) * t) * std::exp(-0.5 * t);
      f.vel[c][i] = (c == 1 ? -1.0 : 1.0) * std::sin(0.01 * i * i);
      f.disp[c][i] = 0.25 * t - 0.001 * t * t;
    }
  }
  f.freq.resize(257);
  for (int i = 0; i < 257; ++i) f.freq[i] = i * (50.0 / 256);
  for (int c = 0; c < 3; ++c) {
    f.amp[c].resize(257);
    for (int i = 0; i < 257; ++i) f.amp[c][i] = 1.0 + c + std::cos(0.1 * i);
  }
  return f;
}

// The numbers of a CSV row, after its label if it has one.
std::vector<double> numbers(const std::string& row) {
  std::vector<double> v;
  const std::string body = row.rfind("comp", 0) == 0 ? row.substr(row.find(',') + 1) : row;
  std::stringstream ss(body);
  std::string field;
  while (std::getline(ss, field, ',')) {
    double x = 0.0;
    std::from_chars(field.data(), field.data() + field.size(), x);
    v.push_back(x);
  }
  return v;
}

TEST(MeasuresFiles, HeadersRowsAndValues) {
  const Fixture fx = make_fixture();
  const RunDir dir;
  MeasureSettings set;
  set.periods = {0.05, 0.5, 2.0};
  set.damping = {0.05, 0.02};
  const MeasureResult r = compute_and_write(fx.input("gal"), set, dir.path());

  const std::vector<std::string> m = lines(dir.read("measures.csv"));
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0],
            "component,PGA (gal),t_PGA (s),PGV (cm/s),t_PGV (s),PGD (cm),t_PGD (s),Arias (m/s),"
            "D5-75 (s),D5-95 (s),CAV (cm/s)");
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(m[1 + c].substr(0, 6), "comp" + std::to_string(c + 1) + ",");
    const ComponentMeasures& cm = r.comp[c];
    const std::vector<double> want = {cm.pga.value, cm.pga.time_s, cm.pgv.value, cm.pgv.time_s,
                                      cm.pgd.value, cm.pgd.time_s, cm.arias_m_s, cm.d5_75,
                                      cm.d5_95,     cm.cav};
    EXPECT_EQ(numbers(m[1 + c]), want);  // shortest round-trip: the same doubles read back
    const Intensity it = intensity(fx.acc[c].data(), 400, 0.01, 0.01);
    EXPECT_EQ(cm.arias_m_s, it.arias_m_s);
  }
  // comp2's velocity peak is negative; times include t0.
  EXPECT_LT(r.comp[1].pgv.value, 0.0);
  EXPECT_EQ(r.comp[0].pgd.value, fx.disp[0][399]);
  EXPECT_EQ(r.comp[0].pgd.time_s, 2.5 + 399 * 0.01);

  const std::vector<std::string> rsa = lines(dir.read("rsa.csv"));
  EXPECT_EQ(rsa[0],
            "period (s),damping,PSA comp1 (gal),PSV comp1 (cm/s),SD comp1 (cm),SA comp1 (gal),"
            "PSA comp2 (gal),PSV comp2 (cm/s),SD comp2 (cm),SA comp2 (gal),"
            "PSA comp3 (gal),PSV comp3 (cm/s),SD comp3 (cm),SA comp3 (gal)");
  ASSERT_EQ(rsa.size(), 1u + 2u * 4u);
  EXPECT_EQ(r.damping, (std::vector<double>{0.02, 0.05}));
  for (int d = 0; d < 2; ++d) {
    const std::vector<double> zero = numbers(rsa[1 + 4 * d]);
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_EQ(zero[1], r.damping[d]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(zero[2 + 4 * c], std::fabs(r.comp[c].pga.value));
      EXPECT_EQ(zero[3 + 4 * c], 0.0);
      EXPECT_EQ(zero[4 + 4 * c], 0.0);
      EXPECT_EQ(zero[5 + 4 * c], std::fabs(r.comp[c].pga.value));
    }
    const ResponsePlan plan(0.01, set.periods, r.damping[d]);
    for (int p = 0; p < 3; ++p) {
      const std::vector<double> row = numbers(rsa[2 + 4 * d + p]);
      EXPECT_EQ(row[0], set.periods[p]);
      for (int c = 0; c < 3; ++c) {
        const ResponseValues want = plan.run(fx.acc[c].data(), 400)[p];
        EXPECT_EQ(row[2 + 4 * c], want.psa);
        EXPECT_EQ(row[3 + 4 * c], want.psv);
        EXPECT_EQ(row[4 + 4 * c], want.sd);
        EXPECT_EQ(row[5 + 4 * c], want.sa);
      }
    }
  }

  const std::vector<std::string> fas = lines(dir.read("fas_smooth.csv"));
  EXPECT_EQ(fas[0], "frequency (Hz),comp1 (cm/s),comp2 (cm/s),comp3 (cm/s)");
  ASSERT_EQ(fas.size(), 201u);
  EXPECT_EQ(numbers(fas[1])[0], 50.0 / 256);
  EXPECT_EQ(numbers(fas[200])[0], 50.0);
  const KoSmoother sm(fx.freq, 20.0);
  const double* amps[3] = {fx.amp[0].data(), fx.amp[1].data(), fx.amp[2].data()};
  const auto want = sm.smooth(amps, r.ko_freqs);
  for (std::size_t i = 0; i < 200; i += 37)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(numbers(fas[1 + i])[1 + c], want[c][i]);
  // Nothing but the three files.
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 3);
}

TEST(MeasuresFiles, UnitChainsAndDefaults) {
  const Fixture fx = make_fixture();
  const RunDir dir;
  MeasureInput in = fx.input("g");
  in.fas_units = "g*s2";
  MeasureSettings set;
  set.ko_freqs = {1.0, 3.0};
  const MeasureResult r = compute_and_write(in, set, dir.path());
  EXPECT_EQ(r.periods, default_periods());
  EXPECT_EQ(r.damping, std::vector<double>{0.05});
  EXPECT_EQ(lines(dir.read("measures.csv"))[0],
            "component,PGA (g),t_PGA (s),PGV (g*s),t_PGV (s),PGD (g*s2),t_PGD (s),Arias (m/s),"
            "D5-75 (s),D5-95 (s),CAV (g*s)");
  EXPECT_EQ(lines(dir.read("rsa.csv"))[0],
            "period (s),damping,PSA comp1 (g),PSV comp1 (g*s),SD comp1 (g*s2),SA comp1 (g),"
            "PSA comp2 (g),PSV comp2 (g*s),SD comp2 (g*s2),SA comp2 (g),"
            "PSA comp3 (g),PSV comp3 (g*s),SD comp3 (g*s2),SA comp3 (g)");
  EXPECT_EQ(lines(dir.read("rsa.csv")).size(), 102u);
  const auto fas = lines(dir.read("fas_smooth.csv"));
  EXPECT_EQ(fas[0], "frequency (Hz),comp1 (g*s2),comp2 (g*s2),comp3 (g*s2)");
  EXPECT_EQ(fas.size(), 3u);
  EXPECT_EQ(fas[1].substr(0, 2), "1,");
  // Arias in m/s from g: 9.80665^2 times the value from m/s2.
  const Intensity it = intensity(fx.acc[0].data(), 400, 0.01, 9.80665);
  EXPECT_EQ(r.comp[0].arias_m_s, it.arias_m_s);
  const RunDir dir2;
  const MeasureResult r2 = compute_and_write(fx.input("m/s2"), set, dir2.path());
  EXPECT_NEAR(r.comp[0].arias_m_s, r2.comp[0].arias_m_s * 9.80665 * 9.80665,
              1e-12 * r.comp[0].arias_m_s);
  EXPECT_EQ(lines(dir2.read("fas_smooth.csv"))[0],
            "frequency (Hz),comp1 (m/s),comp2 (m/s),comp3 (m/s)");
}

// A refused input writes nothing; a failed write leaves the earlier files and no temporary ones.
TEST(MeasuresFiles, FailuresLeaveNothingHalfWritten) {
  const Fixture fx = make_fixture();
  const RunDir dir;
  dir.write("measures.csv", "earlier\n");
  MeasureSettings set;
  struct Bad {
    MeasureInput in;
    MeasureSettings set;
    const char* what;
  };
  std::vector<Bad> bad;
  bad.push_back(  // a unit of the table, but no acceleration
      {fx.input("cm/s"), set, "measures: unknown acceleration unit 'cm/s' (gal, m/s2 or g)"});
  MeasureInput zero_dt = fx.input("gal");
  zero_dt.dt = 0.0;
  bad.push_back({zero_dt, set, "measures: the time step must be a finite number > 0"});
  MeasureInput empty = fx.input("gal");
  empty.vel[2].n = 0;
  bad.push_back({empty, set, "measures: no samples of velocity comp3"});
  Fixture unsorted = make_fixture();
  unsorted.freq[7] = std::nan("");
  bad.push_back(
      {unsorted.input("gal"), set, "measures: spectrum frequencies are not ascending from >= 0"});
  MeasureSettings bad_damping;
  bad_damping.damping = {1.0};
  bad.push_back(
      {fx.input("gal"), bad_damping, "--damping: 1 is not a damping ratio from 0 to below 1"});
  for (const Bad& b : bad) {
    try {
      compute_and_write(b.in, b.set, dir.path());
      ADD_FAILURE() << "accepted: " << b.what;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), b.what);
    }
  }
  // The second file cannot be made: the first one's temporary copy goes away again.
  std::filesystem::create_directory(dir.path() / (".rsa.csv.tmp" + std::to_string(::getpid())));
  EXPECT_THROW(compute_and_write(fx.input("gal"), set, dir.path()), std::runtime_error);
  EXPECT_EQ(dir.read("measures.csv"), "earlier\n");
  EXPECT_FALSE(dir.exists(".measures.csv.tmp" + std::to_string(::getpid())));
  EXPECT_FALSE(dir.exists("rsa.csv"));
  try {
    compute_and_write(fx.input("gal"), set, dir.path() / "missing");
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " +
                                         (dir.path() / "missing" / "measures.csv").string() +
                                         ": No such file or directory");
  }
}

}  // namespace
}  // namespace smfreq::measures
