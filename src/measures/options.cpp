/*
 * Parses and checks the values of the measures' options. Each parser reads text through the shared
 * number and list grammar of base/options.h, checks the values with check_list (finite, positive
 * or non-negative, below an exclusive bound), then sorts them and drops repeats. It writes `out`
 * only once every step has passed. The two check_work overloads estimate oscillator points, memory
 * and direction points from the settings and the record's length, and refuse settings past the
 * bounds in options.h before any measure runs.
 */
#include "measures/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <system_error>

#include "base/options.h"
#include "measures/response.h"

namespace smfreq::measures {

namespace {

std::string_view trim(std::string_view s) {
  return base::trim_blanks(s);
}

// The shared number grammar; lists hold at most max_list_values.
std::string parse_number(std::string_view option, std::string_view item, double& v) {
  return base::read_number(option, item, v);
}

std::string parse_list(std::string_view option, std::string_view text, std::vector<double>& v) {
  return base::read_list(option, text, v, static_cast<std::size_t>(max_list_values));
}

// std::unique only drops neighbouring equal values, so the sort must come first: {0.2, 0.1, 0.2}
// becomes {0.1, 0.2}.
void sort_unique(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Returns the reason for the first value that fails, or "" when all pass. An empty or overlong
// list is refused before any value is looked at. `zero_ok` chooses between >= 0 and > 0, and
// `below` is exclusive: a damping of exactly 1.0 fails x < 1.0. NaN and infinities fail
// std::isfinite.
std::string check_list(std::string_view option, const std::vector<double>& v, bool zero_ok,
                       double below, std::string_view rule) {
  if (v.empty()) return std::string(option) + ": no values given";
  if (v.size() > static_cast<std::size_t>(max_list_values))
    return std::string(option) + ": more than " + std::to_string(max_list_values) + " values";
  for (double x : v) {
    const bool ok = std::isfinite(x) && (zero_ok ? x >= 0.0 : x > 0.0) && x < below;
    if (!ok) {
      // 32 chars hold the shortest round-trip form of any double, so to_chars cannot run out of
      // room and r.ptr marks the text's end.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, x);
      return std::string(option) + ": " + std::string(buf, r.ptr) + " is not " + std::string(rule);
    }
  }
  return {};
}

// Used as the exclusive upper bound: with std::isfinite already required, every finite value
// passes x < inf.
constexpr double inf = HUGE_VAL;

// Parses, checks and sorts one list.
std::string parse_checked(std::string_view option, std::string_view text, std::vector<double>& out,
                          std::string (*check)(const std::vector<double>&)) {
  std::vector<double> v;
  std::string err = parse_list(option, text, v);
  // The check runs only when the parse succeeded. `v` is local and moved into `out` only at the
  // end, so on any error `out` keeps its old contents.
  if (err.empty()) err = check(v);
  if (!err.empty()) return err;
  sort_unique(v);
  out = std::move(v);
  return {};
}

}  // namespace

// The ends are pushed as given rather than computed through exp(log()), so rounding cannot move
// them. With lo = 0.01, hi = 10, n = 100: step = ln(1000) / 99 ≈ 0.0698, so neighbours differ by a
// factor of about 1.072. lo and hi must be > 0 for std::log.
std::vector<double> log_spaced(double lo, double hi, int n) {
  std::vector<double> v;
  if (n <= 0) return v;
  v.reserve(static_cast<std::size_t>(n));
  if (n == 1) {
    v.push_back(lo);
    return v;
  }
  const double a = std::log(lo);
  const double step = (std::log(hi) - a) / static_cast<double>(n - 1);
  v.push_back(lo);
  for (int i = 1; i < n - 1; ++i) v.push_back(std::exp(a + static_cast<double>(i) * step));
  v.push_back(hi);
  return v;
}

std::vector<double> default_periods() {
  return log_spaced(0.01, 10.0, 100);
}

std::vector<double> default_damping() {
  return {0.05};
}

std::string check_periods(const std::vector<double>& v) {
  return check_list("--periods", v, false, inf, "a period > 0 s");
}

std::string check_damping(const std::vector<double>& v) {
  return check_list("--damping", v, true, 1.0, "a damping ratio from 0 to below 1");
}

std::string check_ko_freqs(const std::vector<double>& v) {
  return check_list("--ko-freqs", v, false, inf, "a frequency > 0 Hz");
}

std::string check_ko_b(double b, std::string_view option) {
  return check_list(option, {b}, false, inf, "a bandwidth > 0");
}

std::vector<double> default_rotd() {
  return {50.0, 100.0};
}

std::string check_rotd(const std::vector<double>& v) {
  // nextafter lifts the exclusive bound just past 100, so a percentile of exactly 100 passes x <
  // below.
  return check_list("--rotd", v, true, std::nextafter(100.0, inf), "a percentile from 0 to 100");
}

std::string check_rotd_step(double step) {
  // The same nextafter trick lets a step of exactly 90 pass.
  std::string err = check_list("--rotd-step", {step}, false, std::nextafter(90.0, inf),
                               "an angle above 0 and at most 90 degrees");
  if (!err.empty()) return err;
  const double parts = 180.0 / step;
  const double whole = std::round(parts);
  // The tolerance is relative to the number of parts. A step of 0.7 gives 257.14 parts and is
  // refused. A step of 0.01 gives exactly 18000 and passes, while 0.005 gives 36000 and fails. The
  // negated <= also refuses a NaN.
  if (!(std::fabs(parts - whole) <= 1e-9 * whole) || whole > 18000.0) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, step);
    return "--rotd-step: " + std::string(buf, r.ptr) +
           " does not divide 180 degrees into a whole number of parts (at most 18000)";
  }
  return {};
}

std::string check_bracket_g(double g) {
  return check_list("--bracket-g", {g}, false, inf, "a threshold > 0 g");
}

std::string check_gmroti_max_period(double t) {
  // Infinity is let through before check_list, which would refuse it as not finite.
  if (t == inf) return {};
  return check_list("--gmroti-max-period", {t}, false, inf, "a period > 0 s");
}

namespace {

// A list of periods for `option`: "T1,T2,..." or "log:MIN,MAX,N".
std::string parse_period_list(const std::string& option, std::string_view text,
                              std::vector<double>& out) {
  const std::string_view t = trim(text);
  // The prefix is tested on the trimmed text, so blanks before "log:" are allowed. A plain list is
  // handed over as given.
  if (t.substr(0, 4) != "log:") {
    std::string err = parse_checked(option, text, out, check_periods);
    // check_periods names --periods; the list's own option is the one to name.
    if (err.rfind("--periods", 0) == 0) err.replace(0, 9, option);
    return err;
  }
  std::vector<double> v;
  std::string err = parse_list(option, t.substr(4), v);
  if (!err.empty()) return err;
  if (v.size() != 3) return option + ": log: takes three values, MIN,MAX,N";
  const double lo = v[0], hi = v[1], n = v[2];
  if (!(lo > 0.0)) return option + ": log: MIN must be > 0";
  if (!(hi > lo)) return option + ": log: MAX must be greater than MIN";
  // The equality with floor refuses fractions, and it refuses NaN because NaN equals nothing.
  if (!(n == std::floor(n)) || n < 2.0 || n > max_list_values)
    return option + ": log: N must be a whole number from 2 to " + std::to_string(max_list_values);
  std::vector<double> p = log_spaced(lo, hi, static_cast<int>(n));
  sort_unique(p);  // neighbours of very close ends may round to the same value
  out = std::move(p);
  return {};
}

}  // namespace

std::string parse_periods(std::string_view text, std::vector<double>& out) {
  return parse_period_list("--periods", text, out);
}

std::string parse_periods_add(std::string_view text, std::vector<double>& out) {
  return parse_period_list("--periods-add", text, out);
}

std::string parse_flatfile_periods(std::string_view text, std::vector<double>& out) {
  return parse_period_list("--flatfile-periods", text, out);
}

// The flatfile's periods are merged in so that their PSA columns have values. The merged list can
// exceed max_list_values, which the MeasureSettings overload of check_work refuses.
std::vector<double> run_periods(const MeasureSettings& m) {
  std::vector<double> p = m.periods.empty() ? default_periods() : m.periods;
  p.insert(p.end(), m.periods_add.begin(), m.periods_add.end());
  p.insert(p.end(), m.flatfile_periods.begin(), m.flatfile_periods.end());
  sort_unique(p);
  return p;
}

std::string check_work(const std::vector<double>& periods, const std::vector<double>& damping,
                       std::int64_t n, double dt) {
  const std::vector<double> p = periods.empty() ? default_periods() : periods;
  const double nd =
      static_cast<double>(damping.empty() ? default_damping().size() : damping.size());
  std::vector<std::int32_t> k(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) k[i] = substeps(p[i], dt);
  // Sorting the points per step puts like values together, so each group of four takes its
  // largest, the last one, as kmax.
  std::sort(k.begin(), k.end());
  double points_per_sample = 0.0, table_bytes = 0.0;
  for (std::size_t i = 0; i < k.size(); ++i) points_per_sample += k[i];
  // The plan groups periods of like points in fours; each group holds (kmax - 1) x 8 x 4
  // coefficients.
  for (std::size_t i = 0; i < k.size(); i += 4) {
    // std::min covers a last group of fewer than four. With k = {1,1,2,2,3,5}: the group {1,1,2,2}
    // has kmax 2 and takes 1×8×4×8 = 256 bytes, and {3,5} has kmax 5 and takes 1024 bytes. A kmax
    // of 1 costs nothing.
    const std::int32_t kmax = k[std::min(i + 3, k.size() - 1)];
    table_bytes += static_cast<double>(kmax - 1) * 8 * 4 * sizeof(double);
  }
  // rsa.csv: a row of 14 numbers (about 24 bytes each) per damping and period, T = 0 included.
  const double text_bytes = nd * static_cast<double>(p.size() + 1) * 14 * 24;
  // Three components × samples × dampings × points per step summed over the periods. For example,
  // 10 000 samples, one damping and 100 periods of k = 1 give 3e6 points.
  const double points = 3.0 * static_cast<double>(n) * nd * points_per_sample;
  char buf[300];
  if (points > max_oscillator_points) {
    std::snprintf(buf, sizeof buf,
                  "--measures: %zu periods x %g dampings on %lld samples need about %.2g "
                  "oscillator points, more than the bound of %.2g (fewer or longer periods, fewer "
                  "dampings or a shorter --window)",
                  p.size(), nd, static_cast<long long>(n), points, max_oscillator_points);
    return buf;
  }
  if (table_bytes + text_bytes > max_measures_bytes) {
    std::snprintf(buf, sizeof buf,
                  "--measures: %zu periods x %g dampings need about %.0f MiB of memory, more "
                  "than the bound of %.0f MiB (fewer or longer periods, or fewer dampings)",
                  p.size(), nd, (table_bytes + text_bytes) / (1024 * 1024),
                  max_measures_bytes / (1024 * 1024));
    return buf;
  }
  return {};
}

std::string check_work(const MeasureSettings& m, std::int64_t n, double dt) {
  const std::vector<double> all = run_periods(m);
  if (all.size() > static_cast<std::size_t>(max_list_values))
    return "--measures: " + std::to_string(all.size()) +
           " periods with --periods-add and --flatfile-periods, more than " +
           std::to_string(max_list_values);
  if (std::string why = check_work(all, m.damping, n, dt); !why.empty()) return why;
  if (m.steps == Steps::resample) {
    // The interpolated record at the largest factor (the spectrum intensity's periods from
    // 0.1 s included): its padded transform, and the three components at that rate.
    const std::vector<double>& p = all;
    // The spectrum intensity's periods start at 0.1 s, so they are counted even when every listed
    // period is longer.
    const double shortest = std::min(*std::min_element(p.begin(), p.end()), 0.1);
    const double factor = static_cast<double>(substeps(shortest, dt));
    double nf = 4;
    while (nf < static_cast<double>(n)) nf *= 2;
    const double bytes = factor * (nf * 16 + 3.0 * static_cast<double>(n) * 8);
    if (bytes > max_measures_bytes) {
      char buf[300];
      std::snprintf(buf, sizeof buf,
                    "--measures: --oscillator-steps resample interpolates %lld samples %g times "
                    "and needs about %.0f MiB of memory, more than the bound of %.0f MiB (longer "
                    "periods, another --oscillator-steps or a shorter --window)",
                    static_cast<long long>(n), factor, bytes / (1024 * 1024),
                    max_measures_bytes / (1024 * 1024));
      return buf;
    }
  }
  const double periods = static_cast<double>(all.size());
  const double dampings =
      static_cast<double>(m.damping.empty() ? default_damping().size() : m.damping.size());
  // 180 directions at the default step of 1°, and never fewer than one.
  const double directions = std::max(1.0, std::round(180.0 / m.rotd_step));
  double bins = 4;
  while (bins < static_cast<double>(n)) bins *= 2;
  // The padded transform's length is halved plus one, giving the one-sided spectrum's bins. For n
  // = 131 072 that is 65 537.
  bins = bins / 2 + 1;
  const double centres = m.ko_freqs.empty() ? 200.0 : static_cast<double>(m.ko_freqs.size());
  const double rotd = directions * static_cast<double>(n) * periods * dampings;
  // With the defaults on 131 072 samples: 180 × 131 072 × 100 × 1 ≈ 2.36e9 for RotD, plus 200 × 65
  // 537 × 4 ≈ 5.2e7 for the smoothing, about 2.4e9 in all.
  const double smoothing = centres * bins * 4;
  if (rotd + smoothing <= max_direction_points) return {};
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "--measures: %g directions (--rotd-step %g) x %g periods x %g dampings on %lld "
                "samples, with the smoothing's %g centres x %g bins, count about %.2g points, more "
                "than the bound of %.2g (a coarser --rotd-step, fewer periods or dampings, fewer "
                "--ko-freqs or a shorter --window)",
                directions, m.rotd_step, periods, dampings, static_cast<long long>(n), centres,
                bins, rotd + smoothing, max_direction_points);
  return buf;
}

// The list parsers share parse_checked and differ only in the option named and the check used.
std::string parse_damping(std::string_view text, std::vector<double>& out) {
  return parse_checked("--damping", text, out, check_damping);
}

std::string parse_ko_freqs(std::string_view text, std::vector<double>& out) {
  return parse_checked("--ko-freqs", text, out, check_ko_freqs);
}

std::string parse_rotd(std::string_view text, std::vector<double>& out) {
  return parse_checked("--rotd", text, out, check_rotd);
}

namespace {

// One number, checked by `check`.
std::string parse_one(std::string_view option, std::string_view text, double& out,
                      const std::function<std::string(double)>& check) {
  double v = 0.0;
  std::string err = parse_number(option, text, v);
  if (err.empty()) err = check(v);
  if (!err.empty()) return err;
  out = v;
  return {};
}

}  // namespace

std::string parse_rotd_step(std::string_view text, double& out) {
  return parse_one("--rotd-step", text, out, check_rotd_step);
}

std::string parse_eas_b(std::string_view text, double& out) {
  // The lambda makes check_ko_b name --eas-b instead of its default --ko-b.
  return parse_one("--eas-b", text, out, [](double b) { return check_ko_b(b, "--eas-b"); });
}

std::string parse_bracket_g(std::string_view text, double& out) {
  return parse_one("--bracket-g", text, out, check_bracket_g);
}

std::string parse_gmroti_max_period(std::string_view text, double& out) {
  // Unlike check_gmroti_max_period, this check refuses infinity, since check_list requires finite
  // values.
  return parse_one("--gmroti-max-period", text, out, [](double t) {
    return check_list("--gmroti-max-period", {t}, false, inf, "a period > 0 s");
  });
}

std::string parse_oscillator_steps(std::string_view text, Steps& out) {
  const std::string_view t = trim(text);
  // The comparison is exact and case-sensitive after trimming. Any other text leaves `out`
  // unchanged.
  if (t == "substeps") {
    out = Steps::substeps;
  } else if (t == "samples") {
    out = Steps::samples;
  } else if (t == "resample") {
    out = Steps::resample;
  } else {
    return "--oscillator-steps: " + base::quoted_text(t) + " is not substeps, samples or resample";
  }
  return {};
}

// The same steps as parse_one, written out. check_ko_b's default option name gives "--ko-b" in the
// message.
std::string parse_ko_b(std::string_view text, double& out) {
  double b = 0.0;
  std::string err = parse_number("--ko-b", text, b);
  if (err.empty()) err = check_ko_b(b);
  if (!err.empty()) return err;
  out = b;
  return {};
}

}  // namespace smfreq::measures
