// The metadata file beside the record, the summary, and the writing of both files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/file_set.h"
#include "base/json.h"
#include "base/readable.h"
#include "import/error.h"
#include "import/importer.h"
#include "import/text/number_field.h"

namespace smfreq::import {

namespace {

using base::Json;

// A header text that is absent becomes a default Json value, so the key is still written.
Json optional_text(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json();
}

Json optional_number(const std::optional<double>& d) {
  return d ? Json(*d) : Json();
}

template <class T>
void put(Json& obj, const char* key, const std::optional<T>& v) {
  if (v) obj[key] = *v;
}

using base::six_digits;

// A frequency of a filter's description: corners are stated to a few digits.
std::string hz(const Json& v) {
  // Also used for the filter's order, so an order of 2 goes through the same formatting as a
  // frequency.
  return base::readable_interval(v.get<double>());
}

// True only for an array of exactly two numbers. A ramp of any other shape makes filter_words fall
// back to the single corner keys.
bool number_pair(const Json& doc, const char* key) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_array() && it->size() == 2 && (*it)[0].is_number() &&
         (*it)[1].is_number();
}

bool number_at(const Json& doc, const char* key) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_number();
}

}  // namespace

std::string filter_words(const std::string& agency_filter) {
  if (agency_filter.empty()) return "";
  std::string err;
  const auto doc = base::parse_json(agency_filter, &err);
  // Text that does not parse, or that is not an object, gives "" instead of an error, so the
  // summary can never fail on the filter.
  if (!doc || !doc->is_object()) return "";
  const Json& d = *doc;
  const char* dash = "\u2013";  // an en dash between the ends of a ramp
  // When both ramps are present they decide the whole text: the corner keys, type and order are
  // then not read.
  if (number_pair(d, "highpass_ramp_hz") && number_pair(d, "lowpass_ramp_hz")) {
    const Json& h = d["highpass_ramp_hz"];
    const Json& l = d["lowpass_ramp_hz"];
    return "band-pass " + hz(h[0]) + dash + hz(h[1]) + " Hz to " + hz(l[0]) + dash + hz(l[1]) +
           " Hz ramps";
  }
  // With only one corner the text is high-pass or low-pass. With neither, the result is "", even
  // if a type or an order is present.
  const bool hp = number_at(d, "highpass_hz"), lp = number_at(d, "lowpass_hz");
  std::string s;
  if (hp && lp)
    s = "band-pass " + hz(d["highpass_hz"]) + " to " + hz(d["lowpass_hz"]) + " Hz";
  else if (hp)
    s = "high-pass " + hz(d["highpass_hz"]) + " Hz";
  else if (lp)
    s = "low-pass " + hz(d["lowpass_hz"]) + " Hz";
  else
    return "";
  // For example, type "butterworth" with order 2 appends " (butterworth, order 2)". An empty type
  // is skipped, so the parentheses never open with ", ".
  std::string more;
  if (const auto t = d.find("type");
      t != d.end() && t->is_string() && !t->get<std::string>().empty())
    more = t->get<std::string>();
  if (number_at(d, "order"))
    more += (more.empty() ? "" : ", ") + std::string("order ") + hz(d["order"]);
  return more.empty() ? s : s + " (" + more + ")";
}

// Keys written on every call: format, sources, station, start_time, dt, npts, units, components,
// agency_filter and preparation. start_time_utc, start_time_header, event, sensor and quality
// appear only when the result holds them. The size check is made on the finished text.
std::string metadata_json(const ImportResult& r) {
  Json doc = Json::object();
  doc["format"] = r.format;
  Json& sources = doc["sources"] = Json::array();
  for (const auto& s : r.sources) sources.push_back(Json{{"path", s[0]}, {"sha256", s[1]}});
  // An empty station code and an absent name are both written as default values, so both keys are
  // always present.
  doc["station"] = Json{{"code", r.station_code.empty() ? Json() : Json(r.station_code)},
                        {"name", optional_text(r.station_name)}};
  // The fields below appear only where a file states them.
  Json& station = doc["station"];
  put(station, "network", r.station.network);
  put(station, "latitude", r.station.latitude);
  put(station, "longitude", r.station.longitude);
  put(station, "elevation_m", r.station.elevation_m);
  put(station, "site", r.station.site);
  doc["start_time"] = optional_text(r.start_time);
  // Written only when the UTC flag and a start time are both set; it repeats the same text as
  // start_time.
  if (r.start_time_utc && r.start_time) doc["start_time_utc"] = *r.start_time;
  if (r.start_time_header) {
    Json h = Json::object();
    h["text"] = *r.start_time_header;
    put(h, "zone", r.start_time_zone);
    doc["start_time_header"] = h;
  }
  if (!r.event.empty()) {
    Json e = Json::object();
    put(e, "id", r.event.id);
    put(e, "name", r.event.name);
    put(e, "origin_time_utc", r.event.origin_time_utc);
    put(e, "magnitude", r.event.magnitude);
    put(e, "magnitude_type", r.event.magnitude_type);
    put(e, "latitude", r.event.latitude);
    put(e, "longitude", r.event.longitude);
    put(e, "depth_km", r.event.depth_km);
    doc["event"] = e;
  }
  if (!r.sensor.empty()) {
    Json e = Json::object();
    put(e, "kind", r.sensor.kind);
    put(e, "position", r.sensor.position);
    put(e, "depth_m", r.sensor.depth_m);
    put(e, "instrument", r.sensor.instrument);
    doc["sensor"] = e;
  }
  doc["dt"] = r.dt;
  // npts is converted to a signed 64-bit integer for the Json number.
  doc["npts"] = static_cast<std::int64_t>(r.npts);
  doc["units"] = r.units;
  Json& comps = doc["components"] = Json::array();
  // There are always three entries. A missing component's source is written as a default value
  // whatever its source text holds.
  for (const auto& c : r.comps) {
    comps.push_back(Json{{"name", c.name},
                         {"orientation", c.orientation},
                         {"source", c.missing ? Json() : Json(c.source)},
                         {"scale", optional_number(c.scale)},
                         {"header_peak", optional_number(c.header_peak)},
                         {"missing", c.missing}});
    put(comps.back(), "azimuth_deg", c.azimuth_deg);
    put(comps.back(), "dip_deg", c.dip_deg);
  }
  // The format readers give the filter as a small JSON object of their own making.
  std::string err;
  std::optional<Json> filter;
  // Text that does not parse leaves the optional empty, so agency_filter gets a default value and
  // the import goes on without it.
  if (!r.agency_filter.empty()) filter = base::parse_json(r.agency_filter, &err);
  doc["agency_filter"] = filter ? *filter : Json();
  doc["preparation"] = r.preparation;
  // Only where there is one: the metadata of every other record stays as it was.
  if (!r.flags.empty()) {
    Json& flags = doc["quality"] = Json::array();
    for (const ImportFlag& f : r.flags) {
      flags.push_back(Json{{"code", f.code},
                           {"component", f.component.empty() ? Json() : Json(f.component)},
                           {"words", f.words}});
      // The reject key appears only when it is true.
      if (f.reject) flags.back()["reject"] = true;
    }
  }
  std::string text = base::json_text(doc);
  // What a run would refuse to read is never written.
  if (text.size() > max_metadata_bytes)
    throw ImportError(r.sources.empty() ? std::string("smfreq-import") : r.sources[0][0], 0,
                      "the record's metadata would be " + std::to_string(text.size()) +
                          " bytes, more than the " + std::to_string(max_metadata_bytes) +
                          " a run reads (its header, event or catalogue texts are too long)");
  return text;
}

// Counts the components that are not missing. With one missing, the result is "2 of 3 components".
std::string components_text(const ImportResult& r) {
  int present = 0;
  for (const auto& c : r.comps) present += c.missing ? 0 : 1;
  return std::to_string(present) + " of 3 components";
}

// Texts from the headers go to a terminal: control characters and bytes that are not UTF-8 are
// shown escaped (base::printable), never sent as they stand.
std::string summary_text(const ImportResult& r) {
  using base::printable;
  // The summary is built line by line: station, format and start; the three components; n, dt and
  // units; the peaks; the agency filter if any; preparation; then one line per flag and per note.
  std::string s =
      "station " + (r.station_code.empty() ? std::string("(none)") : printable(r.station_code));
  if (r.station_name) s += " (" + printable(*r.station_name) + ")";
  s += ", format " + r.format;
  if (r.start_time) s += ", start " + printable(*r.start_time) + " UTC";
  s += "\n" + components_text(r) + ":";
  for (int k = 0; k < 3; ++k) {
    const Component& c = r.comps[static_cast<std::size_t>(k)];
    s += " comp" + std::to_string(k + 1) + " " + printable(c.name) + " (" +
         printable(c.orientation) + (c.missing ? ", missing" : "") + ")";
    // A comma follows comp1 and comp2 only.
    s += k < 2 ? "," : "";
  }
  // Numbers as a person reads them: dt to a millionth of itself, times on the sample grid.
  s += "\nn " + std::to_string(r.npts) + ", dt " + base::readable_interval(r.dt) + " s, units " +
       r.units + "\npeaks:";
  for (int k = 0; k < 3; ++k) {
    const Component& c = r.comps[static_cast<std::size_t>(k)];
    // A missing component has no peak: its zeros are no value.
    if (c.missing) {
      s += " " + printable(c.name) + " missing";
      s += k < 2 ? "," : "";
      continue;
    }
    // The peak time is formatted against dt, so it is shown on the sample grid.
    s += " " + printable(c.name) + " " + six_digits(c.peak) + " at " +
         base::readable_time(c.peak_time, r.dt) + " s";
    if (c.header_peak) s += " (header " + six_digits(*c.header_peak) + ")";
    s += k < 2 ? "," : "";
  }
  if (const std::string f = filter_words(r.agency_filter); !f.empty())
    s += "\nagency filter: " + printable(f);
  s += "\npreparation: ";
  // With no steps, the word "none" is written and the loop below adds nothing.
  if (r.preparation.empty()) s += "none";
  for (std::size_t i = 0; i < r.preparation.size(); ++i)
    s += (i ? ", " : "") + printable(r.preparation[i]);
  s += '\n';
  for (const auto& f : r.flags) s += "flag " + f.code + ": " + printable(f.words) + '\n';
  for (const auto& n : r.notes) s += "note: " + printable(n) + '\n';
  return s;
}

}  // namespace smfreq::import
