#include "measures/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace smfreq::measures {
namespace {

TEST(MeasureOptions, ListsAreReadSortedAndUnique) {
  std::vector<double> v;
  EXPECT_EQ(parse_periods("1, 0.5,+2,0.5", v), "");
  EXPECT_EQ(v, (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_EQ(parse_damping("0.05,0,0.02", v), "");
  EXPECT_EQ(v, (std::vector<double>{0.0, 0.02, 0.05}));
  EXPECT_EQ(parse_ko_freqs("10,1e-2", v), "");
  EXPECT_EQ(v, (std::vector<double>{0.01, 10.0}));
  double b = 0.0;
  EXPECT_EQ(parse_ko_b(" 40 ", b), "");
  EXPECT_EQ(b, 40.0);
}

TEST(MeasureOptions, LogSpacedPeriods) {
  std::vector<double> v;
  EXPECT_EQ(parse_periods("log:0.01,10,100", v), "");
  EXPECT_EQ(v, default_periods());
  ASSERT_EQ(v.size(), 100u);
  EXPECT_EQ(v.front(), 0.01);
  EXPECT_EQ(v.back(), 10.0);
  EXPECT_NEAR(v[33], 0.01 * std::pow(1000.0, 33.0 / 99.0), 1e-15);
  for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]);
  EXPECT_EQ(parse_periods("log:1,2,2", v), "");
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(log_spaced(3.0, 3.0, 1), std::vector<double>{3.0});
  EXPECT_TRUE(log_spaced(1.0, 2.0, 0).empty());
}

// A bad value leaves the list as it was and names the option and the reason.
TEST(MeasureOptions, BadValuesAreRefusedWithTheReason) {
  struct Case {
    std::string (*parse)(std::string_view, std::vector<double>&);
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {parse_periods, "", "--periods: no values given"},
      {parse_periods, "1,,2", "--periods: empty value"},
      {parse_periods, "1,abc", "--periods: 'abc' is not a number"},
      {parse_periods, "1,2x", "--periods: '2x' is not a number"},
      {parse_periods, "+-1", "--periods: '+-1' is not a number"},
      {parse_periods, "0,1", "--periods: 0 is not a period > 0 s"},
      {parse_periods, "-0.5", "--periods: -0.5 is not a period > 0 s"},
      {parse_periods, "inf", "--periods: 'inf' is not finite"},
      {parse_periods, "nan", "--periods: 'nan' is not finite"},
      {parse_periods, "1e999", "--periods: '1e999' is out of range"},
      {parse_periods, "log:1,2", "--periods: log: takes three values, MIN,MAX,N"},
      {parse_periods, "log:0,2,5", "--periods: log: MIN must be > 0"},
      {parse_periods, "log:2,1,5", "--periods: log: MAX must be greater than MIN"},
      {parse_periods, "log:1,2,1", "--periods: log: N must be a whole number from 2 to 10000"},
      {parse_periods, "log:1,2,2.5", "--periods: log: N must be a whole number from 2 to 10000"},
      {parse_periods, "log:1,2,1e6", "--periods: log: N must be a whole number from 2 to 10000"},
      {parse_damping, "1", "--damping: 1 is not a damping ratio from 0 to below 1"},
      {parse_damping, "-0.01", "--damping: -0.01 is not a damping ratio from 0 to below 1"},
      {parse_ko_freqs, "0", "--ko-freqs: 0 is not a frequency > 0 Hz"},
      {parse_rotd, "50,101", "--rotd: 101 is not a percentile from 0 to 100"},
      {parse_rotd, "-1", "--rotd: -1 is not a percentile from 0 to 100"},
      // The message stays one short line whatever the text.
      {parse_ko_freqs, "0\r\n.5", "--ko-freqs: '0\\x0d\\x0a.5' is not a number"},
      {parse_ko_freqs, "1234567890123456789012345678901234567890x",
       "--ko-freqs: '1234567890123456789012345678901234567890...' is not a number"},
  };
  for (const Case& c : cases) {
    std::vector<double> v = {42.0};
    EXPECT_EQ(c.parse(c.text, v), c.error) << c.text;
    EXPECT_EQ(v, std::vector<double>{42.0}) << c.text;
  }
  double b = 7.0;
  EXPECT_EQ(parse_ko_b("0", b), "--ko-b: 0 is not a bandwidth > 0");
  EXPECT_EQ(parse_ko_b("20,30", b), "--ko-b: '20,30' is not a number");
  EXPECT_EQ(b, 7.0);
  std::string many = "1";
  for (int i = 0; i < max_list_values; ++i) many += ",1";
  std::vector<double> v;
  EXPECT_EQ(parse_periods(many, v), "--periods: more than 10000 values");
}

// The single values of the rotated measures, the peak search, the effective amplitude spectrum
// and the bracketed duration: accepted forms, and refusals that leave the value alone.
TEST(MeasureOptions, RotdStepsEasAndBracket) {
  std::vector<double> v;
  EXPECT_EQ(parse_rotd("100, 0,50,50", v), "");
  EXPECT_EQ(v, (std::vector<double>{0.0, 50.0, 100.0}));
  EXPECT_EQ(default_rotd(), (std::vector<double>{50.0, 100.0}));
  double x = 0.0;
  for (const char* ok : {"1", "0.5", "90", "0.01", "7.5", "1e-2"}) {
    EXPECT_EQ(parse_rotd_step(ok, x), "") << ok;
    EXPECT_EQ(x, std::stod(ok));
  }
  struct Case {
    std::string (*parse)(std::string_view, double&);
    const char* text;
    const char* error;
  } cases[] = {
      {parse_rotd_step, "7",
       "--rotd-step: 7 does not divide 180 degrees into a whole number of "
       "parts (at most 18000)"},
      {parse_rotd_step, "0.001",
       "--rotd-step: 0.001 does not divide 180 degrees into a whole "
       "number of parts (at most 18000)"},
      {parse_rotd_step, "0", "--rotd-step: 0 is not an angle above 0 and at most 90 degrees"},
      {parse_rotd_step, "180", "--rotd-step: 180 is not an angle above 0 and at most 90 degrees"},
      {parse_rotd_step, "1,2", "--rotd-step: '1,2' is not a number"},
      {parse_eas_b, "-3", "--eas-b: -3 is not a bandwidth > 0"},
      {parse_eas_b, "", "--eas-b: empty value"},
      {parse_bracket_g, "0", "--bracket-g: 0 is not a threshold > 0 g"},
      {parse_bracket_g, "nan", "--bracket-g: 'nan' is not finite"},
      {parse_gmroti_max_period, "0", "--gmroti-max-period: 0 is not a period > 0 s"},
      {parse_gmroti_max_period, "inf", "--gmroti-max-period: 'inf' is not finite"},
  };
  for (const Case& c : cases) {
    double y = 42.0;
    EXPECT_EQ(c.parse(c.text, y), c.error) << c.text;
    EXPECT_EQ(y, 42.0) << c.text;
  }
  EXPECT_EQ(parse_eas_b("188", x), "");
  EXPECT_EQ(x, 188.0);
  EXPECT_EQ(parse_bracket_g("0.1", x), "");
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(parse_gmroti_max_period("2.5", x), "");
  EXPECT_EQ(x, 2.5);
  Steps st = Steps::substeps;
  EXPECT_EQ(parse_oscillator_steps(" samples", st), "");
  EXPECT_EQ(st, Steps::samples);
  EXPECT_EQ(parse_oscillator_steps("substeps", st), "");
  EXPECT_EQ(st, Steps::substeps);
  EXPECT_EQ(parse_oscillator_steps("resample ", st), "");
  EXPECT_EQ(st, Steps::resample);
  st = Steps::substeps;
  EXPECT_EQ(parse_oscillator_steps("sample", st),
            "--oscillator-steps: 'sample' is not substeps, samples or resample");
  EXPECT_EQ(st, Steps::substeps);
}

// The run's periods: --periods (or the default grid) with --periods-add and --flatfile-periods,
// ascending and each once; the added lists' errors name their own option.
TEST(MeasureOptions, AddedPeriodsJoinTheRunsPeriods) {
  const struct Case {
    std::vector<double> periods, add, flatfile, want;
  } cases[] = {
      {{0.1, 0.3, 1, 3}, {0.5, 0.3}, {}, {0.1, 0.3, 0.5, 1, 3}},
      {{1, 2}, {}, {2, 0.2}, {0.2, 1, 2}},
      {{1}, {3}, {2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    MeasureSettings m;
    m.periods = c.periods;
    m.periods_add = c.add;
    m.flatfile_periods = c.flatfile;
    EXPECT_EQ(run_periods(m), c.want);
  }
  MeasureSettings m;
  m.periods_add = {0.01, 0.015, 20.0};
  const std::vector<double> all = run_periods(m);
  EXPECT_EQ(all.size(), default_periods().size() + 2);  // 0.01 is on the grid already
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.back(), 20.0);

  std::vector<double> out{7.0};
  EXPECT_EQ(parse_periods_add("0.5,-1", out).rfind("--periods-add: ", 0), 0u);
  EXPECT_EQ(parse_flatfile_periods("log:1,0.5,3", out),
            "--flatfile-periods: log: MAX must be greater than MIN");
  EXPECT_EQ(out, std::vector<double>{7.0});
  EXPECT_EQ(parse_flatfile_periods("1, 0.3,1", out), "");
  EXPECT_EQ(out, (std::vector<double>{0.3, 1.0}));
  // Beyond the bound of a list, the union is refused before the run.
  m.periods_add = log_spaced(0.011, 9.9, max_list_values);
  EXPECT_NE(check_work(m, 1000, 0.01).find("more than 10000"), std::string::npos);
}

}  // namespace
}  // namespace smfreq::measures
