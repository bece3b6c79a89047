/*
 * Prepares the miniSEED channels of one record in a fixed order. First it keeps at most three
 * channels: those matching the --channels patterns, or else the one channel set (id with its last
 * letter as '?') that is alone or is the only set of exactly three. Next it cuts them to the span
 * they all cover. Then each channel is checked for clipping on its raw counts, takes place,
 * orientation and sensor from the StationXML epoch covering its start, and is scaled by its
 * sensitivity or has its full response removed. Steps and notes are appended to the caller's
 * vectors.
 */
#include "import/datacentre.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "import/error.h"
#include "import/response.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "quality/quality.h"

namespace smfreq::import {

namespace {

// Joins the four SEED codes with dots, e.g. "NN.STA.00.HNZ"; an empty location still leaves its
// two dots.
std::string id_of(const Channel& c) {
  return c.network + "." + c.station_code + "." + c.location + "." + c.seed_channel;
}

// The set a channel belongs to: its id with the orientation letter as '?'.
std::string set_of(const Channel& c) {
  std::string s = id_of(c);
  // Turns "NN.STA.00.HNZ" into "NN.STA.00.HN?". With no channel code the last character is a dot,
  // so the id is left as it is.
  if (!c.seed_channel.empty()) s.back() = '?';
  return s;
}

// Splits on every comma and keeps empty pieces: "a,,b" gives three pieces, a trailing comma gives
// a trailing empty one, and "" gives one empty piece.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t p = 0;
  for (;;) {
    const std::size_t c = s.find(',', p);
    out.push_back(s.substr(p, c == std::string::npos ? std::string::npos : c - p));
    if (c == std::string::npos) break;
    p = c + 1;
  }
  return out;
}

// Channels are moved into `keep` and `ch` is only replaced at the end. Each channel is kept at
// most once, in its original order, whichever pattern it matches first. Fewer than three channels
// is accepted.
void choose(std::vector<Channel>& ch, const StreamOptions& opt) {
  std::vector<Channel> keep;
  if (!opt.channels.empty()) {
    const auto patterns = split_commas(opt.channels);
    for (Channel& c : ch)
      for (const auto& p : patterns)
        if (stream_matches(p, id_of(c))) {
          keep.push_back(std::move(c));
          break;
        }
    // Nothing has been moved out of `ch` when `keep` is empty, so the message can still list every
    // id in `ch`.
    if (keep.empty()) {
      std::string all;
      for (const Channel& c : ch) all += (all.empty() ? "" : ", ") + id_of(c);
      throw ImportError("--channels", 0, "'" + opt.channels + "' matches none of " + all);
    }
    if (keep.size() > 3) {
      std::string all;
      for (const Channel& c : keep) all += (all.empty() ? "" : ", ") + id_of(c);
      throw ImportError("--channels", 0,
                        "'" + opt.channels + "' matches " + std::to_string(keep.size()) +
                            " channels (" + all + "); a record takes three");
    }
  } else {
    // Counts the channels of each set. The map is sorted, so begin() is the alphabetically first
    // set, which the error message offers as an example.
    std::map<std::string, int> sets;
    for (const Channel& c : ch) ++sets[set_of(c)];
    std::string chosen;
    // A single set is chosen whatever its size; more than three members is refused below.
    if (sets.size() == 1) {
      chosen = sets.begin()->first;
    } else {
      // With several sets, only a set of exactly three can be chosen, and only when it is the only
      // one. {HN?: 3, LH?: 1} chooses HN?; {HN?: 3, BH?: 3} has two and is refused.
      int three = 0;
      for (const auto& [s, k] : sets)
        if (k == 3) ++three, chosen = s;
      if (three != 1) {
        std::string all;
        for (const auto& [s, k] : sets)
          all += (all.empty() ? "" : ", ") + s + " (" + std::to_string(k) + ")";
        throw ImportError(ch.front().path, 0,
                          "the files hold several channel sets: " + all +
                              "; choose one with --channels, e.g. --channels " +
                              sets.begin()->first);
      }
    }
    for (Channel& c : ch)
      if (set_of(c) == chosen) keep.push_back(std::move(c));
    if (keep.size() > 3)
      throw ImportError(keep.front().path, 0,
                        chosen + " holds " + std::to_string(keep.size()) +
                            " channels; choose three with --channels");
  }
  ch = std::move(keep);
}

// Cuts every channel to the span all of them cover, on the grid of the latest start.
void align(std::vector<Channel>& ch, std::vector<std::string>& steps,
           std::vector<std::string>& notes) {
  // The first channel's interval is the reference, with a relative tolerance of 1e-9. Every
  // channel must carry start_us, because it is dereferenced below.
  const double dt = ch.front().dt;
  for (const Channel& c : ch)
    if (std::fabs(c.dt - dt) > 1e-9 * dt)
      throw ImportError(c.path, 0,
                        id_of(c) + ": sampling interval " + shortest(c.dt) + " s differs from " +
                            shortest(dt) + " s of " + id_of(ch.front()));
  // The latest start of all channels becomes the common start.
  const std::int64_t start =
      std::max_element(ch.begin(), ch.end(), [](const auto& a, const auto& b) {
        return *a.start_us < *b.start_us;
      })->start_us.value();
  const double dt_us = dt * 1e6;
  std::vector<std::size_t> first(ch.size());
  std::size_t n = SIZE_MAX;
  double worst = 0;
  for (std::size_t i = 0; i < ch.size(); ++i) {
    // k is the number of samples a channel runs before the common start, and it is never negative.
    // Example: a start 0.25 s earlier at dt 0.01 gives k = 25, so 25 samples are dropped. The
    // rounding remainder is kept in `worst`.
    const double k = static_cast<double>(start - *ch[i].start_us) / dt_us;
    const double whole = std::round(k);
    worst = std::max(worst, std::fabs(k - whole));
    first[i] = static_cast<std::size_t>(whole);
    // n ends as the shortest length left after dropping. A channel that ends before the common
    // start leaves 0, which is refused below.
    n = std::min(n, ch[i].values.size() > first[i] ? ch[i].values.size() - first[i] : 0);
  }
  if (n == 0) throw ImportError(ch.front().path, 0, "the channels share no common time span");
  bool cut = false;
  for (std::size_t i = 0; i < ch.size(); ++i) {
    if (first[i] != 0 || ch[i].values.size() != n) cut = true;
    ch[i].values.erase(ch[i].values.begin(),
                       ch[i].values.begin() + static_cast<std::ptrdiff_t>(first[i]));
    ch[i].values.resize(n);
    // Every channel is stamped with the exact common start. The sub-sample remainder of each is
    // not shifted away.
    ch[i].start_us = start;
    ch[i].start_time = iso_from_us(start);
  }
  if (cut) {
    steps.push_back("channels cut to their common span: " + std::to_string(n) + " samples from " +
                    iso_from_us(start));
    notes.push_back("channels of different spans cut to the span all cover: " + std::to_string(n) +
                    " samples from " + iso_from_us(start));
  }
  // worst is in samples; above a hundredth of a sample it is reported in seconds. Example: 0.3 at
  // dt 0.01 is 0.003 s.
  if (worst > 0.01)
    notes.push_back("the channels' sample times differ by " + shortest(worst * dt) +
                    " s, a fraction of a sample, which is left as it is");
}

// Looks through every inventory's epochs for an exact NET, STA, LOC and CHA match. The first epoch
// whose [start, end) holds the channel's start wins, and a missing end counts as open. The
// returned reference points into `inv`, which must outlive its use. Matching epochs that do not
// cover the start are collected for the error message.
const ChannelEpoch& find_epoch(const Channel& c, const std::vector<Inventory>& inv) {
  std::string spans, where;
  for (const Inventory& in : inv) {
    where += (where.empty() ? "" : ", ") + in.path;
    for (const ChannelEpoch& e : in.epochs) {
      if (e.network != c.network || e.station != c.station_code || e.location != c.location ||
          e.channel != c.seed_channel)
        continue;
      // An epoch whose dates cannot be read may be the one: its fault stops the import.
      if (!e.dated) throw ImportError(in.path, e.problem->line, id_of(c) + ": " + e.problem->why);
      if (*c.start_us >= e.start_us && (!e.end_us || *c.start_us < *e.end_us)) {
        if (e.problem)
          throw ImportError(in.path, e.problem->line, id_of(c) + ": " + e.problem->why);
        return e;
      }
      spans += (spans.empty() ? "" : ", ") + iso_from_us(e.start_us) + " to " +
               (e.end_us ? iso_from_us(*e.end_us) : std::string("open"));
    }
  }
  // No epoch of that id anywhere gives "not in" with the files searched. Otherwise the message
  // lists the spans that missed.
  if (spans.empty()) throw ImportError(inv.front().path, 0, id_of(c) + " is not in " + where);
  throw ImportError(inv.front().path, 0,
                    "no epoch of " + id_of(c) + " covers " + iso_from_us(*c.start_us) +
                        " (epochs: " + spans + ")");
}

// A dip of 45° or more either way counts as vertical: negative (pointing up) gives "Z", positive
// gives "Down". Otherwise, with both dip and azimuth, the azimuth is folded into [0, 360): -90
// gives 270, 450 gives 90. Without them the parser's orientation stays.
std::string orientation_of(const ChannelEpoch& e, const std::string& fallback) {
  if (e.dip_deg && std::fabs(*e.dip_deg) >= 45) return *e.dip_deg < 0 ? "Z" : "Down";
  if (e.dip_deg && e.azimuth_deg) {
    const double az = std::fmod(std::fmod(*e.azimuth_deg, 360.0) + 360.0, 360.0);
    return shortest(az);
  }
  return fallback;
}

}  // namespace

// When a later character fails, the last '*' is made to absorb one more character of the name and
// matching resumes after it. Matching is case-sensitive, trailing stars match nothing, and an
// empty pattern matches only an empty name.
bool stream_matches(std::string_view p, std::string_view s) {
  // Greedy matching with one point of return for the last '*'.
  std::size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
  while (j < s.size()) {
    if (i < p.size() && (p[i] == '?' || p[i] == s[j])) {
      ++i, ++j;
    } else if (i < p.size() && p[i] == '*') {
      star = i++;
      mark = j;
    } else if (star != std::string_view::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == '*') ++i;
  return i == p.size();
}

namespace {

// A recorder at its limit shows in its counts, before any correction: once the response is
// removed, a velocity sensor's clipped stretches no longer look like a limit.
void clip_flag(Channel& c) {
  // This runs on the stored counts, so it must come before any scaling or response removal. The
  // flag has an empty component and rejects the record.
  const auto h = quality::limit_hits(c.values);
  if (!h) return;
  c.flags.push_back(
      {"clipped", "",
       std::to_string(h->hits) + " samples within " + shortest(100 * quality::clip_tolerance) +
           " % of the range from " + shortest(h->limit) + " counts, in " +
           std::to_string(h->places) + " places (longest equal run " +
           std::to_string(h->longest_equal) +
           "): the recorder was held at its limit (clipped); its peaks and spectra are not the "
           "ground's",
       true});
}

}  // namespace

// Without inventories only --response none may go on; the values then stay counts and the step and
// note are written once after the loop.
bool prepare_streams(std::vector<Channel>& ch, const std::vector<Inventory>& inv,
                     const StreamOptions& opt, Quantity out, std::vector<std::string>& steps,
                     std::vector<std::string>& notes) {
  choose(ch, opt);
  align(ch, steps, notes);
  if (inv.empty()) {
    if (opt.response != "none")
      throw ImportError(ch.front().path, 0,
                        id_of(ch.front()) +
                            ": counts need the instrument's response: give its StationXML file "
                            "as an input (or --response none to keep counts)");
  }
  bool note_counts = false;
  for (Channel& c : ch) {
    clip_flag(c);
    if (inv.empty()) {
      note_counts = true;
      continue;
    }
    const ChannelEpoch& e = find_epoch(c, inv);
    // Finds the inventory that owns the epoch by its address in that inventory's vector, so that
    // messages name the right StationXML file.
    const std::string& xml = [&]() -> const std::string& {
      for (const Inventory& in : inv)
        if (!in.epochs.empty() && &e >= in.epochs.data() &&
            &e < in.epochs.data() + in.epochs.size())
          return in.path;
      return inv.front().path;
    }();
    // The epoch's station fields replace the parser's, and absent ones replace them too.
    c.station.latitude = e.latitude;
    c.station.longitude = e.longitude;
    c.station.elevation_m = e.elevation_m;
    if (e.site_name) c.station_name = e.site_name;
    c.azimuth_deg = e.azimuth_deg;
    c.dip_deg = e.dip_deg;
    c.orientation = orientation_of(e, c.orientation);
    c.sensor.instrument = e.sensor;
    c.sensor.depth_m = e.depth_m;
    // Compares rate × dt to 1: 100 Hz with dt 0.01 passes, 200 Hz is flagged. The data's rate is
    // kept, and the flag does not reject the record.
    if (e.sample_rate && *e.sample_rate > 0 && std::fabs(*e.sample_rate * c.dt - 1) > 1e-6) {
      const std::string words = "StationXML states " + shortest(*e.sample_rate) + " Hz, the data " +
                                shortest(1 / c.dt) + " Hz";
      notes.push_back(id_of(c) + ": " + words);
      c.flags.push_back({"sample_rate_mismatch", "",
                         words + " (" + xml +
                             "): the response may be another channel's or epoch's; the data's "
                             "rate is the one used"});
    }
    // With --response none and an inventory, the metadata is still taken, but the values are left
    // as counts.
    if (opt.response == "none") {
      note_counts = true;
      continue;
    }
    // The epoch's own input units come first, then the first stage's, then empty text, which
    // motion_unit must judge.
    const std::string unit = !e.input_units.empty() ? e.input_units
                             : !e.stages.empty()    ? e.stages.front().input_units
                                                    : std::string();
    const auto mu = motion_unit(unit);
    if (!mu)
      throw ImportError(xml, e.line,
                        id_of(c) + ": input units '" + unit +
                            "' are not a motion (acceleration, velocity or displacement)");
    if (e.sensitivity_problem)
      throw ImportError(xml, e.sensitivity_problem->line,
                        id_of(c) + ": " + e.sensitivity_problem->why);
    if (!e.sensitivity)
      throw ImportError(xml, e.line, id_of(c) + ": no InstrumentSensitivity Value");
    c.sensor.kind = mu->quantity == Quantity::acceleration ? "accelerometer"
                    : mu->quantity == Quantity::velocity   ? "velocity sensor"
                                                           : "displacement sensor";
    // In auto mode, accelerometers are only scaled by sensitivity, while velocity and displacement
    // sensors get full removal; an explicit mode is used as given.
    const std::string mode = opt.response != "auto"                   ? opt.response
                             : mu->quantity == Quantity::acceleration ? "sensitivity"
                                                                      : "full";
    // Base units are cm-based, so an SI factor of 1 (m/s²) gives 100 gal per m/s².
    const double to_base = mu->to_si * 100;  // SI to gal, cm/s or cm
    if (mode == "sensitivity") {
      // Sensitivity mode only rescales, so the sensor must already record the output quantity.
      if (mu->quantity != out)
        throw ImportError(xml, e.line,
                          id_of(c) + ": the sensor records " + quantity_name(mu->quantity) + " (" +
                              unit + "), not " + quantity_name(out) + ": use --response full");
      // Base value = counts × to_base / sensitivity. Example: sensitivity 400000 counts per m/s²
      // and 4000 counts give 4000 × 100 / 400000 = 1 gal. A negative sensitivity flips the sign.
      c.scale = to_base;
      c.scale_div = *e.sensitivity;
      c.file_unit = "counts";
      c.scale_text = shortest(to_base) + "/" + shortest(*e.sensitivity);
      if (*e.sensitivity < 0)
        notes.push_back(id_of(c) + ": negative sensitivity (reversed polarity) corrected");
    } else {
      if (e.stages_problem)
        throw ImportError(xml, e.stages_problem->line, id_of(c) + ": " + e.stages_problem->why);
      FullCorrection fc;
      // remove_response rewrites `values` in place, in SI units of the output quantity; hence the
      // scale of 100 and the SI file unit below.
      fc.prefilt = opt.prefilt.value_or(default_prefilt(c.values.size(), c.dt));
      fc.water_level_db = opt.water_level_db;
      remove_response(c.values, c.dt, e, mu->to_si, mu->quantity, out, fc);
      c.scale = 100;
      c.scale_div = 1;
      c.file_unit = out == Quantity::acceleration ? "m/s2"
                    : out == Quantity::velocity   ? "m/s"
                                                  : "m";
      c.uncorrected = false;
    }
    // Full mode leaves the scale text at "100" unless it was already set.
    if (c.scale_text.empty() && mode == "full") c.scale_text = "100";
    const std::string step =
        mode == "sensitivity"
            ? "instrument correction: counts / sensitivity"
            : "instrument correction: full response removed (pre-filter " +
                  shortest(opt.prefilt.value_or(default_prefilt(c.values.size(), c.dt))[0]) + "," +
                  shortest(opt.prefilt.value_or(default_prefilt(c.values.size(), c.dt))[1]) + "," +
                  shortest(opt.prefilt.value_or(default_prefilt(c.values.size(), c.dt))[2]) + "," +
                  shortest(opt.prefilt.value_or(default_prefilt(c.values.size(), c.dt))[3]) +
                  " Hz, water level " + shortest(opt.water_level_db) + " dB)";
    // Equal steps are written once, so three channels corrected alike give a single line.
    if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
  }
  if (note_counts) {
    steps.push_back("no instrument correction: values are counts");
    notes.push_back(
        "no instrument correction: the values are counts, written as such (no velocity, "
        "displacement or measures of them)");
  }
  // True when any channel kept its counts.
  return note_counts;
}

}  // namespace smfreq::import
