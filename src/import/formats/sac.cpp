// SAC, one component per file: binary (little- or big-endian, recognised by the header version
// 6 in either byte order) or alphanumeric (the same header as text: 14 lines of five reals, 8 of
// five integers, 8 of strings, then five values per line).
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

// 70 reals of four bytes (280) and 40 integers of four bytes (160) end at byte 440; 22 strings of
// 8 bytes and KEVNM's 16 add 192, so samples begin at byte 632.
constexpr std::size_t header_bytes = 632;
// SAC's mark for a real that is not set: freal returns no value for it.
constexpr double undefined = -12345.0;

// Both layouts are read into this one form before from_header checks and maps it; integers are
// 64-bit so the alphanumeric path can hold any whole number up to 2e9 before that check.
struct Header {
  double f[70];
  std::int64_t i[40];
  std::string k[23];  // kstnm, kevnm, khole, ko, ka, kt0..kt9, kf, kuser0..2, kcmpnm, knetwk,
                      // kdatrd, kinst
};

// Positions of a real among the 70, so the binary word of STLA (31) sits at byte 124.
enum F {
  delta = 0,
  b = 5,
  o = 7,
  stla = 31,
  stlo = 32,
  stel = 33,
  stdp = 34,
  evla = 35,
  evlo = 36,
  evdp = 38,
  mag = 39,
  cmpaz = 57,
  cmpinc = 58
};
// NZYEAR to NVHDR count on from 0, so NVHDR is 6 and its binary word sits at byte 280 + 24 = 304.
enum I {
  nzyear = 0,
  nzjday,
  nzhour,
  nzmin,
  nzsec,
  nzmsec,
  nvhdr,
  npts = 9,
  iftype = 15,
  idep = 16,
  leven = 35
};
enum K { kstnm = 0, kevnm = 1, khole = 2, kcmpnm = 20, knetwk = 21, kinst = 22 };

// memcpy reads four bytes at any alignment; the caller must leave four bytes after at, which
// header_bytes and the NPTS check do.
std::uint32_t word(std::string_view t, std::size_t at, bool swap) {
  std::uint32_t w = 0;
  std::memcpy(&w, t.data() + at, 4);
  return swap ? ((w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24)) : w;
}

// The word's bits as an IEEE single, after any byte swap.
float real(std::string_view t, std::size_t at, bool swap) {
  return std::bit_cast<float>(word(t, at, swap));
}

// A header real as the decimal it was written from: 0.01f is 0.01, not 0.0099999998.
double decimal(float v) {
  // Infinities and NaN pass through unchanged.
  if (!std::isfinite(v)) return v;
  char buf[32];
  // to_chars without a format writes the shortest text that reads back as the same float; that
  // text read as a double gives the intended decimal.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, r.ptr, d);
  return d;
}

// The byte order of a binary file: 0 native, 1 swapped, -1 not binary SAC.
int binary_order(std::string_view t) {
  if (t.size() < header_bytes) return -1;
  // Native order is tried first; 6 read in the wrong order is 0x06000000, so at most one order
  // matches.
  for (int swap = 0; swap < 2; ++swap)
    if (static_cast<std::int32_t>(word(t, 280 + 4 * nvhdr, swap != 0)) == 6) return swap;
  return -1;
}

// Binary strings are blank-padded fields, so they are trimmed; blank or the text "-12345" count as
// not set.
std::optional<std::string> kstring(const Header& h, int k) {
  const std::string_view s = trim(h.k[k]);
  if (s.empty() || s == "-12345") return std::nullopt;
  return std::string(s);
}

// Not set when infinite, NaN or -12345.
std::optional<double> freal(const Header& h, int k) {
  if (!std::isfinite(h.f[k]) || h.f[k] == undefined) return std::nullopt;
  return h.f[k];
}

// Refuses the header before mapping anything: wrong version, a type other than time series or
// unset, LEVEN false, no positive DELTA, or IDEP 50. A LEVEN of -12345 passes as evenly sampled.
Channel from_header(const std::string& path, const Header& h, std::vector<double> values,
                    const ParseOptions& opt, int data_line) {
  Channel c;
  c.path = path;
  c.format = "sac";
  c.data_line = data_line;
  if (h.i[nvhdr] != 6) throw ImportError(path, 0, "SAC header version is not 6");
  if (h.i[iftype] != 1 && h.i[iftype] != -12345)
    throw ImportError(path, 0, "not a time series (IFTYPE " + std::to_string(h.i[iftype]) + ")");
  if (h.i[leven] == 0) throw ImportError(path, 0, "unevenly sampled data are not supported");
  const auto dt = freal(h, delta);
  if (!dt || !(*dt > 0)) throw ImportError(path, 0, "DELTA is not a positive number");
  c.dt = *dt;
  if (h.i[idep] == 50) throw ImportError(path, 0, "the values are volts (IDEP), not motion");
  c.station_code = kstring(h, kstnm).value_or("");
  c.station.network = kstring(h, knetwk);
  c.station.latitude = freal(h, stla);
  c.station.longitude = freal(h, stlo);
  c.station.elevation_m = freal(h, stel);
  if (const auto d = freal(h, stdp)) c.sensor.depth_m = d;
  c.sensor.instrument = kstring(h, kinst);
  const std::string cmp = kstring(h, kcmpnm).value_or("");
  c.name = clean_name(cmp.empty() ? std::string("?") : cmp);
  c.seed_channel = cmp;
  c.orientation = orientation_from_label(cmp);
  c.azimuth_deg = freal(h, cmpaz);
  // CMPINC counts from the vertical (0 up, 90 horizontal); dip counts down from horizontal.
  if (const auto inc = freal(h, cmpinc)) c.dip_deg = *inc - 90;
  // A dip of 45 degrees or more either way replaces the label's orientation; otherwise azimuth and
  // dip together make it the azimuth in [0, 360): -90 gives fmod -90, plus 360 is 270. CMPINC 0
  // gives dip -90, so "Z".
  if (c.dip_deg && std::fabs(*c.dip_deg) >= 45)
    c.orientation = *c.dip_deg < 0 ? "Z" : "Down";
  else if (c.dip_deg && c.azimuth_deg)
    c.orientation = shortest(std::fmod(std::fmod(*c.azimuth_deg, 360.0) + 360.0, 360.0));
  c.event.name = kstring(h, kevnm);
  c.event.latitude = freal(h, evla);
  c.event.longitude = freal(h, evlo);
  c.event.depth_km = freal(h, evdp);
  c.event.magnitude = freal(h, mag);
  // The reference time, and the first sample B seconds after it.
  bool time_set = true;
  // Every one of the six time fields must differ from -12345.
  for (int k = nzyear; k <= nzmsec; ++k) time_set &= h.i[k] != -12345;
  // NZSEC up to 60 lets a leap second through.
  if (time_set && h.i[nzyear] >= 1000 && h.i[nzyear] <= 3000 && h.i[nzjday] >= 1 &&
      h.i[nzjday] <= 366 && h.i[nzhour] >= 0 && h.i[nzhour] < 24 && h.i[nzmin] >= 0 &&
      h.i[nzmin] < 60 && h.i[nzsec] >= 0 && h.i[nzsec] < 61 && h.i[nzmsec] >= 0 &&
      h.i[nzmsec] < 1000) {
    // January 1 of the year; the day of year is added as whole days below, so NZJDAY 32 lands on
    // February 1 without any month arithmetic.
    CivilTime t{static_cast<int>(h.i[nzyear]),
                1,
                1,
                static_cast<int>(h.i[nzhour]),
                static_cast<int>(h.i[nzmin]),
                static_cast<double>(h.i[nzsec])};
    if (const auto ref = us_from_civil(t)) {
      // Microseconds of the reference time: day offset plus NZMSEC times 1000.
      const std::int64_t r0 = *ref + (h.i[nzjday] - 1) * 86400000000LL + h.i[nzmsec] * 1000;
      const double bb = freal(h, b).value_or(0);
      // Offsets under 1e9 s keep B times 1e6 well inside llround's range.
      if (std::fabs(bb) < 1e9) c.start_time = iso_from_us(r0 + std::llround(bb * 1e6));
      if (const auto oo = freal(h, o); oo && std::fabs(*oo) < 1e9)
        c.event.origin_time_utc = iso_from_us(r0 + std::llround(*oo * 1e6));
    }
  }
  c.quantity = opt.quantity;
  c.file_unit = opt.input_unit;
  c.scale = opt.input_scale;
  c.values = std::move(values);
  // Added on every file, since SAC carries no unit.
  c.notes.push_back("SAC states no unit: the values are taken as " + opt.input_unit +
                    " (--input-units)");
  return c;
}

}  // namespace

bool looks_like_sac(std::string_view text) {
  if (binary_order(text) >= 0) return true;
  // Alphanumeric: line 16 holds NZMSEC and NVHDR = 6 in fields of ten.
  const TextLines t = head_lines(text);
  // The 30 header lines and at least one data line.
  if (t.size() < 31) return false;
  double v = 0;
  return parse_field(t.cols(15, 11, 20), v) == Field::value && v == 6 &&
         parse_field(t.cols(0, 1, 15), v) == Field::value;
}

std::vector<Channel> parse_sac(const std::string& path, std::string_view text,
                               const ParseOptions& opt) {
  Header h;
  const int order = binary_order(text);
  if (order >= 0) {
    const bool swap = order == 1;
    // The header reals pass through decimal; the samples below are only widened.
    for (std::size_t k = 0; k < 70; ++k) h.f[k] = decimal(real(text, 4 * k, swap));
    // Sign-extended from 32 bits.
    for (std::size_t k = 0; k < 40; ++k)
      h.i[k] = static_cast<std::int32_t>(word(text, 280 + 4 * k, swap));
    std::size_t at = 440;
    for (int k = 0; k < 23; ++k) {
      // KEVNM alone is 16 bytes wide; the 23 fields end at byte 632.
      const std::size_t len = k == kevnm ? 16 : 8;
      h.k[k].assign(text.substr(at, len));
      at += len;
    }
    const std::int64_t n = h.i[npts];
    if (n <= 0) throw ImportError(path, 0, "NPTS " + std::to_string(n) + ": no samples");
    // Trailing bytes past NPTS samples are ignored: a 1032-byte file holds (1032 - 632) / 4 = 100.
    if (static_cast<std::uint64_t>(n) > (text.size() - header_bytes) / 4)
      throw ImportError(path, 0,
                        "NPTS " + std::to_string(n) + " but the file holds " +
                            std::to_string((text.size() - header_bytes) / 4) + " samples");
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < v.size(); ++k) {
      v[k] = real(text, header_bytes + 4 * k, swap);
      // The first non-finite sample stops the import, counted from 1.
      if (!std::isfinite(v[k]))
        throw ImportError(path, 0, "sample " + std::to_string(k + 1) + " is not a finite number");
    }
    return {from_header(path, h, std::move(v), opt, 0)};
  }
  const TextLines t(path, text);
  if (t.size() < 30) throw ImportError(path, 0, "not a SAC file (header shorter than 30 lines)");
  for (std::size_t k = 0; k < 70; ++k) {
    // Five reals per line, 15 wide: O (7) is on the second line, columns 31-45.
    const std::size_t line = k / 5, col = k % 5 * 15;
    if (parse_field(t.cols(line, col + 1, col + 15), h.f[k]) != Field::value)
      throw ImportError(path, static_cast<int>(line + 1), "header value is not a number");
  }
  for (std::size_t k = 0; k < 40; ++k) {
    const std::size_t line = 14 + k / 5, col = k % 5 * 10;
    double v = 0;
    if (parse_field(t.cols(line, col + 1, col + 10), v) != Field::value || v != std::floor(v) ||
        std::fabs(v) > 2e9)
      throw ImportError(path, static_cast<int>(line + 1), "header value is not a whole number");
    h.i[k] = static_cast<std::int64_t>(v);
  }
  h.k[kstnm] = std::string(t.cols(22, 1, 8));
  h.k[kevnm] = std::string(t.cols(22, 9, 24));
  for (int k = 2; k < 23; ++k) {
    const std::size_t line = 23 + static_cast<std::size_t>(k - 2) / 3,
                      col = static_cast<std::size_t>(k - 2) % 3 * 8;
    h.k[k] = std::string(t.cols(line, col + 1, col + 8));
  }
  const std::int64_t n = h.i[npts];
  if (n <= 0 || n > 100000000)
    throw ImportError(path, 15 + 1, "NPTS " + std::to_string(n) + " is not a sample count");
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(n));
  // Every field of a line is taken even after the count is reached, so extra values on the last
  // line read make the total too large and are refused below.
  for (std::size_t line = 30; line < t.size() && v.size() < static_cast<std::size_t>(n); ++line)
    for (const std::string_view f : split_blanks(t[line])) {
      double x = 0;
      if (parse_field(f, x) != Field::value)
        throw ImportError(path, static_cast<int>(line + 1),
                          "'" + std::string(f.substr(0, 20)) + "' is not a number");
      v.push_back(x);
    }
  // Too few or too many values both fail, reported at the last line.
  if (v.size() != static_cast<std::size_t>(n))
    throw ImportError(path, static_cast<int>(t.size()),
                      "NPTS " + std::to_string(n) + " but the file holds " +
                          std::to_string(v.size()) + " values");
  return {from_header(path, h, std::move(v), opt, 31)};
}

}  // namespace smfreq::import
