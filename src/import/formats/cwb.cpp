// CWB (Taiwan) ASCII: '#' header lines ("#Key(unit): value"), then rows of the time from the
// start and the U, N and E components in gal. Times in the header are local (the key names the
// zone, e.g. GMT+08) and are taken to UTC.
#include <array>
#include <cmath>
#include <iterator>

#include "import/channel.h"
#include "import/error.h"
#include "import/text/civil_time.h"
#include "import/text/key_value_header.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

using Entry = KeyValueHeader::Entry;

// "GMT+08" (or "UTC-3", "GMT") inside a key, as hours east of UTC.
std::optional<double> zone_hours(std::string_view key, std::string& zone) {
  // zone_hours reads the text between the first '(' and the first ')' of the key, so a key with
  // neither, or with ')' before '(', has no zone and gives nothing.
  const std::size_t open = key.find('('), close = key.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  const std::string_view z = trim(key.substr(open + 1, close - open - 1));
  // Only a GMT or UTC prefix (any case) is taken; any other zone gives nothing, which local_time
  // turns into an error.
  if (!(starts_with_nocase(z, "GMT") || starts_with_nocase(z, "UTC"))) return std::nullopt;
  zone = std::string(z);
  // The offset is whatever follows the three letters: "GMT+08" leaves "+08", read as 8 hours.
  const std::string_view off = z.substr(3);
  if (off.empty()) return 0.0;
  double h = 0;
  // Offsets beyond 14 hours either way are refused, so a stray number is not taken as a zone.
  if (parse_field(off, h) != Field::value || std::fabs(h) > 14) return std::nullopt;
  return h;
}

}  // namespace

bool looks_like_cwb(std::string_view text) {
  // Only the first 4096 bytes are searched, and the text must start with '#' and name both
  // StationCode and SampleRate(Hz).
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 4096));
  return head.substr(0, 1) == "#" && head.find("#StationCode") != std::string_view::npos &&
         head.find("#SampleRate(Hz)") != std::string_view::npos;
}

std::vector<Channel> parse_cwb(const std::string& path, std::string_view text,
                               const ParseOptions& opt) {
  const TextLines t(path, text);
  KeyValueHeader h(path, KeyValueHeader::Name::before_parenthesis);
  std::size_t line = 0;
  // Blank lines are skipped and the first line without '#' ends the header; `line` is then the
  // index of the first data row, and as a 1-based number the last header line.
  for (; line < t.size(); ++line) {
    const std::string_view l = trim(t[line]);
    if (l.empty()) continue;
    if (l[0] != '#') break;
    // The '#' is dropped before the entry is stored; entry lines are 1-based.
    h.add(l.substr(1), static_cast<int>(line + 1));
  }
  auto number = [&](std::string_view k) { return h.number(k, KeyValueHeader::Number::leading); };
  // A local time of the header, and its zone, as UTC text.
  auto local_time = [&](std::string_view k, std::string* shown,
                        std::string* zone_out) -> std::optional<std::string> {
    const Entry* e = h.get(k);
    if (e == nullptr) return std::nullopt;
    std::string zone;
    const auto hours = zone_hours(e->key, zone);
    std::string v = e->value;
    // 2018/02/06-23:50:29.000: the date and the time joined by '-'.
    if (v.size() > 10 && v[10] == '-') v[10] = ' ';
    const auto civil = parse_civil(v);
    // A key that is present but unreadable, or whose zone is missing, throws; only an absent key
    // gives no time.
    if (!hours || !civil)
      throw ImportError(path, e->line,
                        e->key + ": '" + e->value.substr(0, 40) + "' is not a time with its zone");
    if (shown != nullptr) *shown = e->value;
    if (zone_out != nullptr) *zone_out = zone;
    // The local time is shifted back by the zone: 23:50:29 at GMT+08 moves by -28800 s to 15:50:29
    // UTC.
    return iso_time(*civil, -*hours * 3600);
  };

  const Entry* code = h.get("StationCode");
  const auto rate = number("SampleRate");
  // `!(*rate > 0)` also refuses a NaN rate, which would pass a plain `<= 0` test.
  if (code == nullptr || !rate || !(*rate > 0))
    throw ImportError(path, static_cast<int>(line), "header without StationCode or SampleRate(Hz)");
  const Entry* unit = h.get("AmplitudeUnit");
  // An absent AmplitudeUnit is taken as gal; any value beginning with "gal" in any case is
  // accepted.
  if (unit != nullptr && !starts_with_nocase(unit->value, "gal"))
    throw ImportError(path, unit->line,
                      "AmplitudeUnit '" + unit->value.substr(0, 40) + "' is not gal");
  if (opt.quantity != Quantity::acceleration)
    throw ImportError(path, 0, "the file holds acceleration only");

  Channel base;
  base.path = path;
  base.format = "cwb";
  base.line = 1;
  base.station_code = code->value;
  base.station_line = code->line;
  if (const Entry* n = h.get("StationName")) base.station_name = n->value;
  base.station.latitude = number("StationLatitude");
  base.station.longitude = number("StationLongitude");
  if (const Entry* k = h.get("InstrumentKind")) base.sensor.instrument = k->value;
  // At 200 Hz the interval is 0.005 s; every time check below rests on it.
  base.dt = 1 / *rate;
  std::string shown, zone;
  // StartTime is optional; its header text and zone are kept only when it gave a time.
  base.start_time = local_time("StartTime", &shown, &zone);
  if (base.start_time) {
    base.start_time_header = shown;
    base.start_time_zone = zone;
  }
  base.event.origin_time_utc = local_time("Origin Time", nullptr, nullptr);
  base.event.latitude = number("EpicenterLatitude");
  base.event.longitude = number("EpicenterLongitude");
  base.event.depth_km = number("Depth");
  base.event.magnitude = number("Magnitude");
  if (const Entry* m = h.get("Magnitude")) {
    const std::size_t open = m->key.find('('), close = m->key.find(')');
    // `close > open + 1` requires a non-empty type, so "Magnitude(ML)" gives "ML" and
    // "Magnitude()" gives none.
    if (open != std::string::npos && close != std::string::npos && close > open + 1)
      base.event.magnitude_type = m->key.substr(open + 1, close - open - 1);
  }
  base.quantity = Quantity::acceleration;
  base.file_unit = "gal";

  std::array<Channel, 3> ch;
  const char* names[] = {"U", "N", "E"};
  const char* orient[] = {"Z", "N", "E"};
  for (int k = 0; k < 3; ++k) {
    // Each component starts as a full copy of base; the vertical U is given orientation Z.
    ch[static_cast<std::size_t>(k)] = base;
    ch[static_cast<std::size_t>(k)].name = names[k];
    ch[static_cast<std::size_t>(k)].orientation = orient[k];
  }
  // "#AmplitudeMAX. U: max~ min": the larger magnitude is the header's peak.
  for (const auto& [bare, e] : h) {
    // Entries are visited with their bare names, and only those starting with AmplitudeMAX are
    // read.
    if (!starts_with_nocase(bare, "AmplitudeMAX")) continue;
    // The component is the key's text after its first '.', so "AmplitudeMAX. U" gives "U".
    const std::string_view tail =
        trim(std::string_view(e.key).substr(std::string_view(e.key).find('.') + 1));
    for (int k = 0; k < 3; ++k)
      if (tail == names[k]) {
        const std::size_t tilde = e.value.find('~');
        double a = 0, b = 0;
        if (tilde == std::string::npos ||
            parse_field(std::string_view(e.value).substr(0, tilde), a) != Field::value ||
            parse_field(std::string_view(e.value).substr(tilde + 1), b) != Field::value)
          throw ImportError(path, e.line,
                            e.key + ": '" + e.value.substr(0, 40) + "' is not max~min");
        // "12.3~ -45.6" gives a peak of 45.6, the larger magnitude of the two; a value without '~'
        // throws.
        ch[static_cast<std::size_t>(k)].header_peak = std::max(std::fabs(a), std::fabs(b));
      }
  }
  // Every channel's data start on the first row after the header.
  for (auto& c : ch) c.data_line = static_cast<int>(line + 1), c.values_per_line = 0;
  const std::size_t first = line;
  for (; line < t.size(); ++line) {
    const std::string_view l = t[line];
    if (trim(l).empty()) continue;
    auto fields = split_blanks(l);
    // When blanks do not give four fields, a row of at least 40 characters is cut into four
    // 10-column fields instead.
    if (fields.size() != 4 && l.size() >= 40)  // 4F10.3: fields may touch
      fields = {l.substr(0, 10), l.substr(10, 10), l.substr(20, 10), l.substr(30, 10)};
    if (fields.size() != 4)
      throw ImportError(path, static_cast<int>(line + 1), "a data row holds time, U, N and E");
    double v[4];
    for (int k = 0; k < 4; ++k)
      if (parse_field(fields[static_cast<std::size_t>(k)], v[k]) != Field::value)
        throw ImportError(path, static_cast<int>(line + 1),
                          "'" +
                              std::string(trim(fields[static_cast<std::size_t>(k)]).substr(0, 20)) +
                              "' is not a number");
    // Row i must lie at i x dt within half an interval, so the first row is at 0. With dt 0.005
    // the third row expects 0.010 s: 0.012 passes and 0.013 throws.
    const double expected = static_cast<double>(ch[0].values.size()) * base.dt;
    if (std::fabs(v[0] - expected) > 0.5 * base.dt)
      throw ImportError(
          path, static_cast<int>(line + 1),
          "time " + shortest(v[0]) + " s where the sample rate puts " + shortest(expected) + " s");
    // Fields 1 to 3 go to U, N and E in the order of `names`.
    for (int k = 0; k < 3; ++k) ch[static_cast<std::size_t>(k)].values.push_back(v[k + 1]);
  }
  if (ch[0].values.empty()) throw ImportError(path, static_cast<int>(first + 1), "no data rows");
  if (const auto len = number("RecordLength")) {
    // RecordLength is in seconds: 90 s at 100 Hz gives 9000 samples. Fewer rows pass only with
    // allow_short, and more always throw.
    const double n = std::round(*len * *rate);
    if (n != static_cast<double>(ch[0].values.size()) &&
        !(opt.allow_short && static_cast<double>(ch[0].values.size()) < n))
      throw ImportError(path, static_cast<int>(t.size()),
                        "RecordLength x SampleRate is " + shortest(n) +
                            " samples, the file holds " + std::to_string(ch[0].values.size()));
  }
  // The channels are moved out of the array, so their samples are not copied.
  return {std::make_move_iterator(ch.begin()), std::make_move_iterator(ch.end())};
}

}  // namespace smfreq::import
