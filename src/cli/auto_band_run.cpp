/*
 * Chooses a record's band from its own samples and its import metadata. auto_band gathers settings
 * from the run options and the agency's band, predicts the event's first arrival, and finds the
 * vertical component. It hands these to processing::analyse and turns the chosen band into the
 * bandpass trapezoid. The AutoBand it returns is the state the other functions read: the two flag
 * functions turn it into quality flags, auto_band_json into the run document's entry, and snr_csv
 * into the SNR table. Metadata is read through member, number and time_us, which give no value for
 * anything missing or of the wrong type.
 */
#include "cli/auto_band_run.h"

#include <cctype>
#include <cmath>
#include <span>

#include "import/text/civil_time.h"
#include "measures/csv.h"
#include "measures/distance.h"
#include "processing/traveltime.h"

namespace smfreq::cli {
namespace {

using base::Json;

// Indexed by component 0 to 2; these are the names the flags and the JSON use.
constexpr const char* comp_keys[3] = {"comp1", "comp2", "comp3"};

// The depth taken for an event that gives none.
constexpr double default_depth_km = 10.0;

std::string num(double v, int digits = 3) {
  return flag_number(v, digits);
}

// A null or non-object doc gives null, so lookups chain without checks, as in member(member(doc,
// "event"), "id").
const Json* member(const Json* doc, const char* key) {
  if (doc == nullptr || !doc->is_object()) return nullptr;
  const auto it = doc->find(key);
  return it == doc->end() ? nullptr : &*it;
}

// A number that is not finite counts as absent.
std::optional<double> number(const Json* doc, const char* key) {
  const Json* v = member(doc, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Microseconds, through us_from_iso; no value when the member is absent or is not a string.
std::optional<std::int64_t> time_us(const Json* doc, const char* key) {
  const Json* v = member(doc, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return import::us_from_iso(v->get<std::string>());
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Compared upper-cased, and any three-letter code ending in Z also counts, such as "HHZ" or "hhz".
bool vertical_word(const std::string& text) {
  const std::string u = upper(text);
  return u == "UD" || u == "Z" || u == "U" || u == "V" || u == "UP" || u == "VERTICAL" ||
         (u.size() == 3 && u[2] == 'Z');
}

// The predicted first arrival of the metadata's event at its station.
void predict(AutoBand& a, const base::Json* doc) {
  // start_us is set even when the prediction fails, because add_signal_events_flag needs it on its
  // own.
  const Json* ev = member(doc, "event");
  const Json* st = member(doc, "station");
  const auto origin = time_us(ev, "origin_time_utc"), start = time_us(doc, "start_time_utc");
  a.start_us = start;
  const auto elat = number(ev, "latitude"), elon = number(ev, "longitude");
  const auto slat = number(st, "latitude"), slon = number(st, "longitude");
  // Any missing piece leaves the prediction fields as they were, so predicted_s stays empty.
  if (!origin || !start || !elat || !elon || !slat || !slon) return;
  // Only the depth has a fallback: 10 km.
  const double depth = number(ev, "depth_km").value_or(default_depth_km);
  const auto d = measures::distances(*elat, *elon, depth, *slat, *slon);
  if (!d) return;
  const double travel = processing::first_arrival_s(d->epicentral_km, depth);
  if (!std::isfinite(travel)) return;
  a.epicentral_km = d->epicentral_km;
  a.travel_s = travel;
  // predicted_s is in seconds from the record's first sample. For example, an origin 12 s before
  // the start (-12000000 µs) and a 20 s travel give 8 s.
  a.predicted_s = static_cast<double>(*origin - *start) / 1e6 + travel;
}

// Samples [first, end) as times: start_s and end_s are the first and last samples' times, and the
// duration counts one dt per sample. With first 0, end 100 and dt 0.01, end_s is t0 + 0.99 and
// duration_s is 1.0. An empty span gives null.
Json span_json(const AutoBand& a, std::size_t first, std::size_t end) {
  if (end <= first) return Json();
  const double start = a.t0 + static_cast<double>(first) * a.dt;
  const double stop = a.t0 + static_cast<double>(end - 1) * a.dt;
  return Json{{"start_s", start},
              {"end_s", stop},
              {"duration_s", static_cast<double>(end - first) * a.dt},
              {"samples", static_cast<std::int64_t>(end - first)}};
}

}  // namespace

int vertical_component(const base::Json* import_doc, const std::array<bool, 3>& missing) {
  const Json* comps = member(import_doc, "components");
  // Without a list of exactly three components, the third is taken as vertical unless it is
  // missing.
  if (comps == nullptr || !comps->is_array() || comps->size() != 3) return missing[2] ? -1 : 2;
  // First pass: the lowest-numbered present component with |dip| of 60° or more.
  for (std::size_t k = 0; k < 3; ++k) {
    const Json& c = (*comps)[k];
    if (missing[k]) continue;
    if (const auto dip = number(&c, "dip_deg"); dip && std::fabs(*dip) >= 60.0)
      return static_cast<int>(k);
  }
  // Second pass, only for components with no dip at all: the word in "orientation", then in
  // "name", decides.
  for (std::size_t k = 0; k < 3; ++k) {
    const Json& c = (*comps)[k];
    if (missing[k]) continue;
    if (number(&c, "dip_deg")) continue;  // a known dip that is not steep
    for (const char* key : {"orientation", "name"}) {
      const Json* v = member(&c, key);
      if (v != nullptr && v->is_string() && vertical_word(v->get<std::string>()))
        return static_cast<int>(k);
    }
  }
  // -1 means no vertical; auto_band_json then reports the pick as made on the sum of squares.
  return -1;
}

AutoBand auto_band(const RunOptions& o, const std::array<const double*, 3>& samples, std::size_t n,
                   double t0, double dt, const std::array<bool, 3>& missing,
                   const base::Json* import_doc) {
  AutoBand a;
  a.dt = dt;
  a.t0 = t0;
  a.nt = n;
  // Run options replace the threshold and the SNR band only when they are given.
  if (o.snr_threshold) a.settings.threshold = *o.snr_threshold;
  if (o.snr_band) {
    a.settings.band_lo_hz = (*o.snr_band)[0];
    a.settings.band_hi_hz = (*o.snr_band)[1];
  }
  const quality::AgencyBand agency = agency_band(import_doc);
  a.settings.agency_highpass_hz = agency.low;
  a.settings.agency_lowpass_hz = agency.high;
  // predict must run before `in` is filled, because in.predicted_s and in.travel_s come from it.
  predict(a, import_doc);
  processing::RecordInput in;
  a.vertical = vertical_component(import_doc, missing);
  for (std::size_t k = 0; k < 3; ++k) {
    in.comps[k] = std::span<const double>(samples[k], n);
    in.present[k] = a.present[k] = !missing[k];
    // Every present component other than the vertical counts as horizontal; with no vertical, all
    // present ones do.
    in.horizontal[k] = !missing[k] && static_cast<int>(k) != a.vertical;
  }
  in.vertical = a.vertical;
  in.dt = dt;
  in.predicted_s = a.predicted_s;
  in.travel_s = a.travel_s;
  a.analysis = processing::analyse(in, a.settings);
  a.bandpass = processing::trapezoid(a.analysis.band, dt);
  return a;
}

void add_auto_band_flags(std::vector<QualityFlag>& flags, const AutoBand& a) {
  const processing::Analysis& an = a.analysis;
  auto at = [&](double seconds) { return num(a.t0 + seconds, 6) + " s"; };
  // The record's length from its first to its last sample, (nt - 1) * dt; an empty record gives 0.
  const double duration = static_cast<double>(a.nt > 0 ? a.nt - 1 : 0) * a.dt;
  // The two event_implausible checks are independent, so one record can get both flags.
  if (a.predicted_s && !an.predicted_inside)
    flags.push_back({"event_implausible", "",
                     "the first arrival predicted from the event (origin time + " +
                         num(a.travel_s, 4) + " s over " + num(a.epicentral_km, 4) +
                         " km) falls at " + at(*a.predicted_s) + ", outside the record (" + at(0) +
                         " to " + at(duration) +
                         "): the event's time or place does not fit this record"});
  if (a.predicted_s && an.pick_far)
    flags.push_back({"event_implausible", "",
                     "the first arrival picked at " + at(static_cast<double>(*an.pick) * a.dt) +
                         " is " +
                         num(std::fabs(static_cast<double>(*an.pick) * a.dt - *a.predicted_s), 3) +
                         " s from the one predicted from the event (" + at(*a.predicted_s) +
                         "), beyond the " + num(processing::pick_tolerance_s(a.travel_s), 3) +
                         " s allowed: the event's time or place does not fit this record"});
  // The text differs when no pick exists, because there is then no noise window to measure.
  if (an.windows.short_noise)
    flags.push_back(
        {"short_noise", "",
         std::string(an.pick ? "the noise before the first arrival at " +
                                   at(static_cast<double>(*an.pick) * a.dt) + " lasts " +
                                   num(static_cast<double>(an.windows.noise_end) * a.dt, 3) + " s"
                             : "no first arrival was picked, so there is no noise window") +
             ", shorter than the " + num(an.windows.noise_needed_s, 3) + " s (" +
             num(processing::noise_periods, 2) + " periods of " + num(a.settings.band_lo_hz, 3) +
             " Hz) the SNR needs: the corners fall back to the required band's (high-pass " +
             num(an.corners.applied.highpass_hz, 3) + " Hz, low-pass " +
             num(an.corners.applied.lowpass_hz, 3) + " Hz)"});
  const processing::CornerChoice& c = an.corners;
  // low_snr names the component with the lowest SNR; no_band is reported only when low_snr is not.
  if (c.low_snr) {
    const auto k = static_cast<std::size_t>(c.snr_min_comp);
    flags.push_back({"low_snr", comp_keys[k],
                     "SNR " + num(c.snr_min, 2) + " at " + num(c.snr_min_hz, 2) + " Hz", true});
  } else if (an.no_band) {
    flags.push_back({"low_snr", "",
                     "no band: high-pass " + num(c.applied.highpass_hz, 3) +
                         " Hz is not below low-pass " + num(c.applied.lowpass_hz, 3) + " Hz",
                     true});
  }
}

void add_signal_events_flag(std::vector<QualityFlag>& flags, const AutoBand& a,
                            const import::Catalogue& c, const base::Json* import_doc) {
  const processing::Windows& w = a.analysis.windows;
  const Json* st = member(import_doc, "station");
  const auto slat = number(st, "latitude"), slon = number(st, "longitude");
  // No flag without the record's start time, the station's place and a non-empty signal window.
  if (!a.start_us || !slat || !slon || w.signal_end <= w.signal_first) return;
  const Json* own = member(member(import_doc, "event"), "id");
  const std::string own_id = own != nullptr && own->is_string() ? own->get<std::string>() : "";
  const double first_s = static_cast<double>(w.signal_first) * a.dt;
  const double last_s = static_cast<double>(w.signal_end - 1) * a.dt;
  std::string ids;
  std::size_t count = 0;
  for (const import::CatalogueEvent& e : c.events) {
    // The record's own event, matched by id, is not counted.
    if (e.info.id && *e.info.id == own_id) continue;
    // Seconds from the record's first sample to the origin: no first arrival comes two hours
    // after it.
    const double origin_s = static_cast<double>(e.origin_us - *a.start_us) / 1e6;
    if (origin_s > last_s || origin_s < first_s - 7200.0) continue;
    const auto d =
        measures::distances(*e.info.latitude, *e.info.longitude, *e.info.depth_km, *slat, *slon);
    if (!d) continue;
    const double at = origin_s + processing::first_arrival_s(d->epicentral_km, *e.info.depth_km);
    // The negated test also drops an arrival time that is NaN.
    if (!(at >= first_s && at <= last_s)) continue;
    // Only the first ten ids are listed, and an event without an id shows as "?". Thirteen events
    // give ten ids and " and 3 more".
    if (++count <= 10) ids += (count > 1 ? ", " : "") + e.info.id.value_or("?");
  }
  if (count == 0) return;
  if (count > 10) ids += " and " + std::to_string(count - 10) + " more";
  flags.push_back({"several_events", "",
                   "the signal window (" + num(a.t0 + first_s, 6) + " s to " +
                       num(a.t0 + last_s, 6) + " s) also holds the predicted first arrival of " +
                       ids + " (" + c.path +
                       "): their shaking is in the signal's spectrum and the corners"});
}

Json auto_band_json(const AutoBand& a) {
  const processing::Analysis& an = a.analysis;
  const processing::CornerChoice& c = an.corners;
  Json p = Json::object();
  p["picked_on"] = a.vertical >= 0 ? Json(comp_keys[a.vertical]) : Json("sum_of_squares");
  // The pick's sample number is 1-based; its time is t0 plus the 0-based index times dt.
  p["pick"] = an.pick ? Json{{"sample", static_cast<std::int64_t>(*an.pick) + 1},
                             {"time_s", a.t0 + static_cast<double>(*an.pick) * a.dt}}
                      : Json();
  // time_s is absolute (t0 added); pick_minus_predicted_s below is the difference measured from
  // the record's start and is null unless both exist.
  p["predicted"] = a.predicted_s ? Json{{"time_s", a.t0 + *a.predicted_s},
                                        {"travel_s", a.travel_s},
                                        {"epicentral_km", a.epicentral_km}}
                                 : Json();
  p["pick_minus_predicted_s"] = an.pick && a.predicted_s
                                    ? Json(static_cast<double>(*an.pick) * a.dt - *a.predicted_s)
                                    : Json();
  p["search"] = span_json(a, an.search_first, an.search_end);
  p["noise"] = span_json(a, an.windows.noise_first, an.windows.noise_end);
  p["signal"] = span_json(a, an.windows.signal_first, an.windows.signal_end);
  // The minimum SNR and its frequency are null when no finite minimum was found, and "file" is
  // null when no curve was computed.
  p["snr"] = Json{{"threshold", a.settings.threshold},
                  {"band_hz", Json{c.band_lo_hz, c.band_hi_hz}},
                  {"min", std::isfinite(c.snr_min) ? Json(c.snr_min) : Json()},
                  {"min_hz", std::isfinite(c.snr_min) ? Json(c.snr_min_hz) : Json()},
                  {"min_component", c.snr_min_comp >= 0 ? Json(comp_keys[c.snr_min_comp]) : Json()},
                  {"file", an.snr.freq.empty() ? Json() : Json(snr_file_name)}};
  p["fallback"] = c.fallback;
  Json corners = Json::object();
  for (std::size_t k = 0; k < 3; ++k) {
    // A missing component's corners are null.
    corners[comp_keys[k]] = a.present[k] ? Json{{"highpass_hz", c.comp[k].highpass_hz},
                                                {"lowpass_hz", c.comp[k].lowpass_hz}}
                                         : Json();
  }
  p["corners"] = std::move(corners);
  p["bandpass"] = a.bandpass;
  return p;
}

std::string snr_csv(const AutoBand& a) {
  const processing::SnrCurves& s = a.analysis.snr;
  // Empty when no SNR curve was computed, so no table is written. A component without a curve gets
  // NaN in its column.
  if (s.freq.empty()) return {};
  std::string out = "frequency (Hz),comp1 SNR,comp2 SNR,comp3 SNR\n";
  for (std::size_t i = 0; i < s.freq.size(); ++i) {
    std::vector<double> row{s.freq[i]};
    for (std::size_t k = 0; k < 3; ++k)
      row.push_back(s.snr[k].empty() ? std::nan("") : s.snr[k][i]);
    measures::append_row(out, row);
  }
  return out;
}

}  // namespace smfreq::cli
