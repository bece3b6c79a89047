// USGS SMC: one component per file. 11 text lines, 48 integers (8 per line, 10 wide), 50 reals
// (5 per line, 15 wide), the comment lines the integers announce, then the samples, 8 per line in
// fields of 10 that may touch. -32768 and 1.7E+38 mark values not set. The samples carry no
// unit: they are cm/s/s, the size of the header's peak says so.
#include <cmath>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

constexpr std::size_t text_lines = 11, int_lines = 6, real_lines = 10;

}  // namespace

bool looks_like_smc(std::string_view text) {
  const TextLines t = head_lines(text);
  const std::string_view l1 = trim(t[0]);
  return t.size() > text_lines + int_lines + real_lines && l1.size() > 2 && l1[0] >= '0' &&
         l1[0] <= '9' && l1[1] == ' ' && find_nocase(l1, "ACCELEROGRAM") != std::string_view::npos;
}

std::vector<Channel> parse_smc(const std::string& path, std::string_view text,
                               const ParseOptions& opt) {
  const TextLines t(path, text);
  if (t.size() <= text_lines + int_lines + real_lines)
    throw ImportError(path, static_cast<int>(t.size()), "header cut short");
  std::int64_t ints[48];
  double reals[50];
  for (std::size_t k = 0; k < 48; ++k) {
    const std::size_t line = text_lines + k / 8, col = k % 8 * 10;
    double v = 0;
    if (parse_field(t.cols(line, col + 1, col + 10), v) != Field::value || v != std::floor(v) ||
        std::fabs(v) > 2e9)
      throw ImportError(
          path, static_cast<int>(line + 1),
          "integer " + std::to_string(k + 1) + " of the header is not a whole number");
    ints[k] = static_cast<std::int64_t>(v);
  }
  for (std::size_t k = 0; k < 50; ++k) {
    const std::size_t line = text_lines + int_lines + k / 5, col = k % 5 * 15;
    if (parse_field(t.cols(line, col + 1, col + 15), reals[k]) != Field::value)
      throw ImportError(path, static_cast<int>(line + 1),
                        "real " + std::to_string(k + 1) + " of the header is not a number");
  }
  auto ival = [&](int k) -> std::optional<std::int64_t> {
    const std::int64_t v = ints[k - 1];
    return v == -32768 ? std::nullopt : std::optional<std::int64_t>(v);
  };
  auto rval = [&](int k) -> std::optional<double> {
    const double v = reals[k - 1];
    return std::fabs(v) >= 1.0e38 ? std::nullopt : std::optional<double>(v);
  };
  const char type = trim(t[0])[0];
  if (type != '1' && type != '2')
    throw ImportError(path, 1,
                      std::string("data type ") + type + " is not an accelerogram (1 or 2)");
  if (opt.quantity != Quantity::acceleration)
    throw ImportError(path, 1, "the file holds acceleration only");

  Channel c;
  c.path = path;
  c.format = "smc";
  c.line = 1;
  // Line 3: the station code with the component's letter after it (SAF0A, SAF0C).
  const auto words = split_blanks(t[2]);
  const std::string code = words.empty() ? std::string() : std::string(words[0]);
  c.station_code = code.size() > 1 ? code.substr(0, code.size() - 1) : code;
  c.station_line = 3;
  // Line 6: a label in columns 1-10 ("station = "), the station's name in 11-40, then
  // "component=" from column 42. A line laid out otherwise: the text before "component", less a
  // label ending in '=' in its first ten columns.
  const std::string_view l6 = t[5];
  const std::size_t comp = find_nocase(l6, "component");
  std::string_view name;
  if (comp == 41) {
    name = trim(t.cols(5, 11, 40));
  } else {
    name = l6.substr(0, comp);
    if (const std::size_t eq = name.substr(0, 10).find('='); eq != std::string_view::npos)
      name.remove_prefix(eq + 1);
    name = trim(name);
  }
  if (!name.empty()) c.station_name = std::string(name);
  // Line 4: the event's date and hour-minute, then its name.
  {
    const auto w = split_blanks(t[3]);
    if (w.size() > 4) {
      const std::string_view l4 = t[3];
      const std::string_view rest =
          trim(l4.substr(static_cast<std::size_t>(w[4].data() - l4.data())));
      if (!rest.empty()) c.event.name = std::string(rest);
    }
  }
  const auto sps = rval(2);
  if (!sps || !(*sps > 0)) throw ImportError(path, 18, "no positive samples per second (real 2)");
  c.dt = 1 / *sps;
  c.event.latitude = rval(3);
  c.event.longitude = rval(4);
  c.event.depth_km = rval(5);
  c.event.magnitude = rval(6);
  c.station.latitude = rval(11);
  c.station.longitude = rval(12);
  const auto az = ival(14);
  if (az && (*az == 500 || *az == 600)) {
    c.orientation = *az == 500 ? "Z" : "Down";
    c.dip_deg = *az == 500 ? -90 : 90;
  } else if (az && *az >= 0 && *az <= 360) {
    c.orientation = std::to_string(*az);
    c.azimuth_deg = static_cast<double>(*az);
    c.dip_deg = 0;
  } else {
    c.orientation = "?";
  }
  c.name = clean_name(code.empty() ? std::string("?")
                                   : code.substr(code.size() - 1) + "_" + c.orientation);
  const auto mx = rval(30), mn = rval(32);
  if (mx || mn) c.header_peak = std::max(mx ? std::fabs(*mx) : 0.0, mn ? std::fabs(*mn) : 0.0);
  c.quantity = Quantity::acceleration;
  c.file_unit = "gal";
  c.uncorrected = type == '1';
  c.notes.push_back(path + ": SMC states no time of the first sample and no unit (cm/s/s taken)");

  const auto comments = ival(16).value_or(0);
  const auto npts = ival(17);
  if (comments < 0 || comments > 100000)
    throw ImportError(path, 12, "comment line count " + std::to_string(comments) + " is not valid");
  if (!npts || *npts <= 0 || *npts > 100000000)
    throw ImportError(path, 13, "no sample count (integer 17)");
  std::size_t line = text_lines + int_lines + real_lines + static_cast<std::size_t>(comments);
  c.data_line = static_cast<int>(line + 1);
  c.values_per_line = 8;
  const auto n = static_cast<std::size_t>(*npts);
  c.values.reserve(n);
  for (; line < t.size() && c.values.size() < n; ++line) {
    const std::string_view l = t[line];
    for (std::size_t col = 0; col < l.size() && c.values.size() < n; col += 10) {
      const std::string_view f = l.substr(col, 10);
      if (trim(f).empty()) break;
      double v = 0;
      if (parse_field(f, v) != Field::value)
        throw ImportError(path, static_cast<int>(line + 1),
                          "'" + std::string(trim(f)) + "' is not a number");
      c.values.push_back(v);
    }
  }
  if (c.values.size() != n && !(opt.allow_short && !c.values.empty()))
    throw ImportError(path, static_cast<int>(t.size()),
                      "the header states " + std::to_string(n) + " samples, the file holds " +
                          std::to_string(c.values.size()) + " (--allow-short keeps them)");
  std::vector<Channel> out;  // moved in: a list of one would copy its samples
  out.push_back(std::move(c));
  return out;
}

}  // namespace smfreq::import
