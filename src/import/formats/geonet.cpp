// GeoNet V1A (uncorrected) and V2A (corrected) files: one station, three component blocks one
// after the other. Each block: 16 text lines, 4 lines of 10 integers and 6 lines of 10 reals
// (8 wide), then the series in fields of 8, 10 to a line (V1A: acceleration; V2A: acceleration,
// velocity and displacement). Values in mm/s/s, mm/s and mm. The header time is the first V1A
// sample; a V2A series starts its padding (real 22) earlier.
#include <cmath>

#include "import/channel.h"
#include "import/error.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

constexpr std::size_t text_lines = 16, int_lines = 4, real_lines = 6;

// "42 37 10S": degrees, minutes, seconds and the hemisphere, from the words at `w`.
std::optional<double> dms(const std::vector<std::string_view>& w, std::size_t at) {
  if (at + 2 >= w.size()) return std::nullopt;
  double d = 0, m = 0, s = 0;
  std::string_view last = w[at + 2];
  if (last.empty()) return std::nullopt;
  const char hemi = last.back();
  last.remove_suffix(1);
  if (parse_field(w[at], d) != Field::value || parse_field(w[at + 1], m) != Field::value ||
      parse_field(last, s) != Field::value)
    return std::nullopt;
  const double v = d + m / 60 + s / 3600;
  if (hemi == 'S' || hemi == 'W') return -v;
  if (hemi == 'N' || hemi == 'E') return v;
  return std::nullopt;
}

// "N28W" and the like as an azimuth in degrees; "Up" is no azimuth.
std::optional<double> bearing(std::string_view b) {
  if (b.size() < 3) return std::nullopt;
  const char from = b.front(), to = b.back();
  double a = 0;
  if (parse_field(b.substr(1, b.size() - 2), a) != Field::value || a < 0 || a > 90)
    return std::nullopt;
  if (from == 'N' && to == 'E') return a;
  if (from == 'N' && to == 'W') return a == 0 ? 0 : 360 - a;
  if (from == 'S' && to == 'E') return 180 - a;
  if (from == 'S' && to == 'W') return 180 + a;
  return std::nullopt;
}

}  // namespace

bool looks_like_geonet(std::string_view text) {
  const TextLines t = head_lines(text);
  return find_nocase(t[0], "accelerogram") != std::string_view::npos &&
         (find_nocase(t[0], "GNS Science") != std::string_view::npos ||
          starts_with_nocase(trim(t[1]), "Site "));
}

std::vector<Channel> parse_geonet(const std::string& path, std::string_view text,
                                  const ParseOptions& opt) {
  const TextLines t(path, text);
  const bool corrected = starts_with_nocase(trim(t[0]), "Corrected");
  if (!corrected && opt.quantity != Quantity::acceleration)
    throw ImportError(path, 1, "an uncorrected (V1A) file holds acceleration only");
  const std::size_t series = corrected ? static_cast<std::size_t>(opt.quantity) : 0;
  std::vector<Channel> out;
  std::size_t at = 0;  // first line of the block
  while (at < t.size() && !trim(t[at]).empty()) {
    const int block_line = static_cast<int>(at + 1);
    if (at + text_lines + int_lines + real_lines > t.size())
      throw ImportError(path, block_line, "component block cut short in its header");
    double ints[40], reals[60];
    for (std::size_t k = 0; k < 40; ++k) {
      const std::size_t line = at + text_lines + k / 10, col = k % 10 * 8;
      if (parse_field(t.cols(line, col + 1, col + 8), ints[k]) != Field::value)
        ints[k] = std::nan("");
    }
    for (std::size_t k = 0; k < 60; ++k) {
      const std::size_t line = at + text_lines + int_lines + k / 10, col = k % 10 * 8;
      if (parse_field(t.cols(line, col + 1, col + 8), reals[k]) != Field::value)
        reals[k] = std::nan("");
    }
    Channel c;
    c.path = path;
    c.format = corrected ? "v2a" : "v1a";
    c.line = block_line;
    // Text line 2: "Site WTMC 42 37 10S 173 03 13E".
    const auto w2 = split_blanks(t[at + 1]);
    if (w2.size() < 2 || !starts_with_nocase(w2[0], "Site"))
      throw ImportError(path, block_line + 1, "no 'Site CODE' line");
    c.station_code = std::string(w2[1]);
    c.station_line = block_line + 1;
    c.station.latitude = dms(w2, 2);
    c.station.longitude = dms(w2, 5);
    const std::string_view name = trim(t[at + 2]);
    if (!name.empty()) c.station_name = std::string(name);
    const std::string_view inst = trim(t[at + 3]);
    if (!inst.empty()) c.sensor.instrument = std::string(inst);
    // Text line 9: the epicentre in DMS with hemispheres.
    {
      const auto w9 = split_blanks(t[at + 8]);
      for (std::size_t i = 0; i + 5 < w9.size(); ++i)
        if (const auto lat = dms(w9, i);
            lat && (w9[i + 2].back() == 'S' || w9[i + 2].back() == 'N')) {
          if (const auto lon = dms(w9, i + 3)) {
            c.event.latitude = lat;
            c.event.longitude = lon;
          }
          break;
        }
      if (const std::size_t mw = find_nocase(t[at + 8], "Mw"); mw != std::string_view::npos) {
        double m = 0;
        std::size_t used = 0;
        if (leading_number(t[at + 8].substr(mw + 2), m, used)) {
          c.event.magnitude = m;
          c.event.magnitude_type = "Mw";
        }
      }
    }
    // Text line 13: "Component N28W ..." or "Component Up".
    const auto w13 = split_blanks(t[at + 12]);
    const std::string comp = w13.size() >= 2 ? std::string(w13[1]) : std::string("?");
    c.name = comp;
    if (starts_with_nocase(comp, "Up")) {
      c.orientation = "Z";
      c.dip_deg = -90;
    } else if (const auto az = bearing(comp)) {
      c.orientation = shortest(*az);
      c.azimuth_deg = *az;
      c.dip_deg = 0;
    } else {
      c.orientation = "?";
    }
    // The header time, and the series' interval and length.
    CivilTime tm;
    auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    const bool time_ok = within(ints[0], 1000, 3000) && within(ints[1], 1, 12) &&
                         within(ints[2], 1, 31) && within(ints[3], 0, 24) &&
                         within(ints[4], 0, 59) && within(ints[5], 0, 610);
    if (time_ok) {
      tm.year = static_cast<int>(ints[0]);
      tm.month = static_cast<int>(ints[1]);
      tm.day = static_cast<int>(ints[2]);
      tm.hour = static_cast<int>(ints[3]);
      tm.minute = static_cast<int>(ints[4]);
      tm.second = ints[5] / 10;
      const double pad = corrected && std::fabs(reals[21]) < 1e6 ? reals[21] : 0;
      c.start_time = iso_time(tm, -pad);
    }
    const double dt = reals[25];
    if (!(dt > 0))
      throw ImportError(path, block_line + 22, "real 26 (the interval) is not positive");
    c.dt = dt;
    const double count = corrected ? ints[33 + series] : ints[30];
    if (!(count >= 1 && count <= 1e8 && count == std::floor(count)))
      throw ImportError(path, block_line + 19, "no sample count in the integer header");
    const auto n = static_cast<std::size_t>(count);
    const std::size_t lines_per = (n + 9) / 10;
    // Lines of a series of the integer header's length (0 when not set).
    auto series_lines = [&](std::size_t s) -> std::size_t {
      const double v = ints[33 + s];
      if (!(v >= 1)) return 0;
      if (v > 1e8) throw ImportError(path, block_line + 19, "a series longer than 1e8 samples");
      return (static_cast<std::size_t>(v) + 9) / 10;
    };
    std::size_t line = at + text_lines + int_lines + real_lines;
    if (corrected)
      for (std::size_t s = 0; s < series; ++s) line += series_lines(s);
    if (line + lines_per > t.size())
      throw ImportError(path, static_cast<int>(t.size()),
                        "component " + comp + ": series cut short");
    c.data_line = static_cast<int>(line + 1);
    c.values_per_line = 10;
    c.values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t l = line + i / 10, col = i % 10 * 8;
      double v = 0;
      if (parse_field(t.cols(l, col + 1, col + 8), v) != Field::value)
        throw ImportError(
            path, static_cast<int>(l + 1),
            "'" + std::string(trim(t.cols(l, col + 1, col + 8))) + "' is not a number");
      c.values.push_back(v);
    }
    c.quantity = corrected ? opt.quantity : Quantity::acceleration;
    c.file_unit = c.quantity == Quantity::acceleration ? "mm/s/s"
                  : c.quantity == Quantity::velocity   ? "mm/s"
                                                       : "mm";
    c.scale = 1;
    c.scale_div = 10;  // mm to cm
    c.scale_text = "1/10";
    c.uncorrected = !corrected;
    // Reals 31-50 hold four groups of five (peak, its time, rms and two unused): the raw
    // series, then in V2A the acceleration, velocity and displacement (peaks: reals 31, 36, 41,
    // 46).
    static constexpr std::size_t peak_at[] = {35, 40, 45};
    const double pk = corrected ? reals[peak_at[series]] : reals[30];
    if (std::isfinite(pk)) c.header_peak = std::fabs(pk) / 10;
    // Reals 51-60: the two transition bands of the band-pass, each as its start, width and
    // end and two unused (text line 12: "... bands are .10-.25 Hz and 24.50-25.50 Hz").
    if (corrected && std::isfinite(reals[50]) && std::isfinite(reals[52]) &&
        std::isfinite(reals[55]) && std::isfinite(reals[57]))
      c.agency_filter = "{\"highpass_ramp_hz\": [" + shortest(reals[50]) + ", " +
                        shortest(reals[52]) + "], \"lowpass_ramp_hz\": [" + shortest(reals[55]) +
                        ", " + shortest(reals[57]) + "]}";
    out.push_back(std::move(c));
    // The next block follows this block's last series.
    at = line;
    if (corrected)
      for (std::size_t s = series; s < 3; ++s) at += series_lines(s);
    else
      at += lines_per;
  }
  if (out.empty()) throw ImportError(path, 1, "no component block");
  for (Channel& c : out) c.file_channels = 3;  // a file holds the station's three components
  out.front().notes.push_back(
      path + ": the first sample is taken to be at the header time" +
      (corrected ? std::string(" less the padding before it") : std::string()) +
      " (the format does not say so in words)");
  return out;
}

}  // namespace smfreq::import
