/*
 * Reads option values and builds refusal lines. A number goes through trim_blanks and number_text
 * to std::from_chars; its reason is built without the option, and with_option puts the option in
 * front. read_list reads each comma-separated item the same way. unknown_option looks for a near
 * miss among the long options, by edit distance or by prefix. OptionReader walks argv one argument
 * at a time, splits "--name=value", and takes the next argument when a value is asked for.
 */
#include "base/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/json.h"

namespace smfreq::base {

std::string usage_hint(std::string_view program) {
  return "(" + std::string(program) + " --help explains the options)";
}

// Cuts at 40 bytes, then backs off while the next byte is a UTF-8 continuation byte (10xxxxxx), so
// the cut ends before a sequence's first byte. The "..." shows that something was cut.
std::string quoted_text(std::string_view text) {
  constexpr std::size_t most = 40;
  std::string_view cut = text.substr(0, most);
  // Never cut inside a UTF-8 sequence.
  while (!cut.empty() && cut.size() < text.size() &&
         (static_cast<unsigned char>(text[cut.size()]) & 0xc0) == 0x80)
    cut.remove_suffix(1);
  return "'" + printable(cut) + (cut.size() < text.size() ? "...'" : "'");
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

namespace {

// The text from_chars reads: trimmed, without one leading '+' (which from_chars refuses).
// False when what is left cannot start a number on its own ("", "+", "+-1").
bool number_text(std::string_view text, std::string_view& t) {
  t = trim_blanks(text);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
  }
  return !t.empty();
}

template <class T>
std::string from_chars_reason(std::string_view text, T& v) {
  // Blank text is caught before number_text, so it is reported as "empty value" rather than "is
  // not a number".
  if (trim_blanks(text).empty()) return "empty value";
  std::string_view t;
  T x{};
  if (!number_text(text, t)) return quoted_text(text) + " is not a number";
  const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
  // Out of range is tested first; from_chars reports it for text that is otherwise a number, such
  // as "1e999".
  if (r.ec == std::errc::result_out_of_range) return quoted_text(text) + " is out of range";
  // A number that stops early is refused: "3x", or "2.5" for an integer, where from_chars stops at
  // '.'.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size())
    return quoted_text(text) +
           (std::is_integral_v<T> ? " is not a whole number" : " is not a number");
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(x)) return quoted_text(text) + " is not finite";  // "nan", "inf"
  }
  v = x;
  return {};
}

std::string with_option(std::string_view option, std::string reason) {
  // An empty reason means success and stays empty, so the read_ functions return "" unchanged.
  if (reason.empty()) return reason;
  return std::string(option) + ": " + reason;
}

// Letters to add, drop, change or swap to turn a into b (optimal string alignment distance).
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j letters of b; row and
  // column 0 count whole deletions or insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      // A swap of two neighbouring letters costs 1, so "--bnadpass" is 1 from "--bandpass", not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string number_reason(std::string_view text, double& v) {
  return from_chars_reason(text, v);
}

std::string integer_reason(std::string_view text, std::int64_t& v) {
  return from_chars_reason(text, v);
}

std::string read_number(std::string_view option, std::string_view text, double& v) {
  return with_option(option, number_reason(text, v));
}

std::string read_integer(std::string_view option, std::string_view text, std::int64_t& v) {
  return with_option(option, integer_reason(text, v));
}

std::string read_list(std::string_view option, std::string_view text, std::vector<double>& v,
                      std::size_t max_values) {
  // On a refusal, v holds the items read before the bad one.
  v.clear();
  if (trim_blanks(text).empty()) return with_option(option, "no values given");
  for (;;) {
    // An empty item, as in "1,,2" or "1,", reaches from_chars_reason and is refused as "empty
    // value".
    const std::size_t comma = text.find(',');
    double x = 0.0;
    std::string err = read_number(option, text.substr(0, comma), x);
    if (!err.empty()) return err;
    // The count is checked before adding, so exactly max_values items pass and one more is
    // refused.
    if (v.size() >= max_values)
      return with_option(option, "more than " + std::to_string(max_values) + " values");
    v.push_back(x);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return {};
}

std::string unknown_option(std::string_view arg, std::initializer_list<std::string_view> known) {
  return unknown_option(arg, std::span<const std::string_view>(known.begin(), known.size()));
}

std::string unknown_option(std::string_view arg, std::span<const std::string_view> known) {
  std::string msg = "unknown option " + quoted_text(arg);
  // Long options only: a one-letter option is too short to guess from.
  if (arg.size() < 3 || arg.substr(0, 2) != "--" || arg.size() > 64) return msg;
  std::string_view best;
  // best_d starts at 3, so only distances up to 2 count. ties counts the known options at the best
  // distance so far, and prefixed counts those that start with arg ("--band" for "--bandpass").
  std::size_t best_d = 3, ties = 0, prefixed = 0;
  std::string_view prefix_of;
  for (const std::string_view k : known) {
    if (k.size() < 3 || k.substr(0, 2) != "--") continue;
    if (k.substr(0, arg.size()) == arg) ++prefixed, prefix_of = k;
    const std::size_t d = edit_distance(arg, k);
    if (d > 2) continue;
    if (d < best_d)
      best_d = d, best = k, ties = 1;
    else if (d == best_d)
      ++ties;
  }
  // A single option at the smallest distance is named. Two at that distance give no guess from
  // distance, and then a single option starting with arg is named instead.
  if (ties == 1)
    msg += " (did you mean " + std::string(best) + "?)";
  else if (prefixed == 1)
    msg += " (did you mean " + std::string(prefix_of) + "?)";
  return msg;
}

bool OptionReader::next() {
  // i_ starts at 0, which is argv[0], so the first call reads argv[1].
  if (i_ + 1 >= argc_) return false;
  name_ = argv_[++i_];
  inline_.reset();
  // Only arguments longer than "--" that start with it are split at '=': "-x=1" and "--" stay
  // whole.
  if (name_.size() > 2 && name_.substr(0, 2) == "--") {
    if (const auto eq = name_.find('='); eq != std::string_view::npos) {
      inline_ = name_.substr(eq + 1);
      name_ = name_.substr(0, eq);
    }
  }
  return true;
}

bool OptionReader::is_option() const {
  // Any '-' followed by something counts, so "-5" standing alone is an option here; value() still
  // takes it when it follows an option that needs a value.
  return name_.size() > 1 && name_[0] == '-';
}

// A value after '=' wins and the next argument is left alone. Otherwise the next argument is used
// up, even one that starts with '-'.
std::optional<std::string_view> OptionReader::value() {
  if (inline_) return inline_;
  if (i_ + 1 >= argc_) return std::nullopt;
  return std::string_view(argv_[++i_]);
}

}  // namespace smfreq::base
