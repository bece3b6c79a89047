// Values of the measures' options: lists of periods, dampings, centre frequencies and
// percentiles, the smoothing bandwidths, the step of the directions, the peak search and the
// bracketed duration's threshold. Each parser fills `out` and returns "" on success, or one line
// naming the option and the reason (`out` is then unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measures/measures.h"
#include "measures/response.h"

namespace smfreq::measures {

// Largest number of values any list may have.
inline constexpr int max_list_values = 10000;

// n values from lo to hi, equally spaced in log: lo * (hi / lo)^(i / (n - 1)), with the ends
// exactly lo and hi; n = 1 gives {lo}, n <= 0 nothing. lo, hi > 0.
std::vector<double> log_spaced(double lo, double hi, int n);

// The default periods: 100 from 0.01 s to 10 s, log-spaced (the T = 0 row comes on top).
std::vector<double> default_periods();

// The default dampings: {0.05}.
std::vector<double> default_damping();

// --periods: "T1,T2,..." or "log:MIN,MAX,N" (0 < MIN < MAX, 2 <= N <= max_list_values).
// Periods are finite and > 0 (the T = 0 row is always written); they are returned ascending,
// without repeats.
std::string parse_periods(std::string_view text, std::vector<double>& out);

// --periods-add and --flatfile-periods: lists as --periods takes them, their errors naming
// their own option.
std::string parse_periods_add(std::string_view text, std::vector<double>& out);
std::string parse_flatfile_periods(std::string_view text, std::vector<double>& out);

// The periods the oscillators run at: --periods (or the default grid), --periods-add and
// --flatfile-periods together, ascending, each once.
std::vector<double> run_periods(const MeasureSettings& m);

// --damping: "Z1,Z2,..." with 0 <= Z < 1, returned ascending, without repeats.
std::string parse_damping(std::string_view text, std::vector<double>& out);

// --ko-b: one finite number > 0.
std::string parse_ko_b(std::string_view text, double& out);

// --ko-freqs: "F1,F2,..." in Hz, finite and > 0, returned ascending, without repeats.
std::string parse_ko_freqs(std::string_view text, std::vector<double>& out);

// The default percentiles of the rotated measures: {50, 100}.
std::vector<double> default_rotd();

// --rotd: "P1,P2,..." percentiles from 0 to 100, returned ascending, without repeats.
std::string parse_rotd(std::string_view text, std::vector<double>& out);

// --rotd-step: the angle between directions in degrees, > 0 and at most 90, dividing 180 into a
// whole number of parts (to within 1e-9 of a part), at most 18000 of them.
std::string parse_rotd_step(std::string_view text, double& out);

// --oscillator-steps: "substeps", "samples" or "resample".
std::string parse_oscillator_steps(std::string_view text, Steps& out);

// --eas-b: one finite number > 0.
std::string parse_eas_b(std::string_view text, double& out);

// --bracket-g: the bracketed duration's threshold in g, finite and > 0.
std::string parse_bracket_g(std::string_view text, double& out);

// --gmroti-max-period: the longest period (s) over which GMRotI50's angle is chosen, finite and
// > 0 (unset: every period).
std::string parse_gmroti_max_period(std::string_view text, double& out);

// The bounds on the measures' work: oscillator points evaluated (samples x points per step
// summed over the periods x dampings x 3 components) and memory (coefficient tables of the
// response plan and the text of rsa.csv). Settings beyond either would run for minutes to hours
// or exhaust memory, so they are refused before the measures start.
inline constexpr double max_oscillator_points = 1e10;
inline constexpr double max_measures_bytes = 512.0 * 1024 * 1024;

// "" when `periods` and `damping` (empty: the defaults) on `n` samples at step `dt` stay within
// both bounds; otherwise one line "--measures: ..." with the estimate and the bound.
std::string check_work(const std::vector<double>& periods, const std::vector<double>& damping,
                       std::int64_t n, double dt);

// The bound on the work of the directions and the smoothing: RotD's directions (180 / step) x
// samples x periods x dampings, plus the smoothing's centres x bins of the spectrum x 4 (three
// components and the effective spectrum). RotD passes over most directions of most samples, so
// the count is a ceiling: the default settings (180 directions, 100 periods) on 131 072 samples
// count 2.4e9 and take a fraction of a second; where the passing over fails (very fine steps)
// the work approaches the count, about 0.5 ns each.
inline constexpr double max_direction_points = 2e11;

// check_work above, then the directions and the smoothing of `m` on `n` samples (the spectrum's
// bins from the transform that holds them).
std::string check_work(const MeasureSettings& m, std::int64_t n, double dt);

// The same rules for values that come from elsewhere: "" when `v` would pass.
std::string check_periods(const std::vector<double>& v);
std::string check_damping(const std::vector<double>& v);
std::string check_ko_b(double b, std::string_view option = "--ko-b");
std::string check_ko_freqs(const std::vector<double>& v);
std::string check_rotd(const std::vector<double>& v);
std::string check_rotd_step(double step);
std::string check_bracket_g(double g);
std::string check_gmroti_max_period(double t);  // also passes infinity (every period)

}  // namespace smfreq::measures
