#include "cli/quality_flags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "quality/quality.h"

namespace smfreq::cli {
namespace {

std::string num(double v, int digits = 3) {
  return flag_number(v, digits);
}

std::string percent(double share) {
  return num(100.0 * share, 2) + " %";
}

std::string tag(const ComponentSeries& c) {
  return c.name.empty() || c.name == c.key ? c.key : c.key + " " + c.name;
}

// The seconds of an edge window for people: 1 s, or 0.25 s for a short record.
std::string edge_text(std::size_t window, double dt) {
  return num(static_cast<double>(window) * dt) + " s";
}

// The agency's corner on one side: where its filter passes the band whole. A ramp [a, b] that
// is not two ascending positive numbers, or a corner that is not a positive number, is unknown.
std::optional<double> corner(const base::Json& filter, const char* single, const char* ramp,
                             bool low_side) {
  if (const auto r = filter.find(ramp); r != filter.end() && r->is_array() && r->size() == 2 &&
                                        (*r)[0].is_number() && (*r)[1].is_number()) {
    const double a = (*r)[0].get<double>(), b = (*r)[1].get<double>();
    if (a > 0.0 && b >= a && std::isfinite(b)) return low_side ? b : a;
    return std::nullopt;
  }
  if (const auto c = filter.find(single); c != filter.end() && c->is_number()) {
    const double v = c->get<double>();
    if (v > 0.0 && std::isfinite(v)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string flag_number(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  if (std::strchr(buf, 'e') != nullptr && std::fabs(v) < 1e6)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string limit_words(const quality::LimitHits& h, const std::string& unit,
                        const std::string& from) {
  return std::to_string(h.hits) + " samples within " + percent(quality::clip_tolerance) +
         " of the range from " + num(h.limit, 6) + (unit.empty() ? "" : " " + unit) + ", in " +
         std::to_string(h.places) + " places from " + from + " (longest equal run " +
         std::to_string(h.longest_equal) +
         "): the recorder was held at its limit (clipped); its peaks and spectra are not the "
         "ground's";
}

void add_dead_flags(std::vector<QualityFlag>& flags, const std::array<ComponentSeries, 3>& comps,
                    double dt, const std::string& unit, std::array<bool, 3>& dead) {
  std::array<quality::Activity, 3> act{};
  for (std::size_t k = 0; k < 3; ++k)
    if (!comps[k].missing) act[k] = quality::activity(comps[k].samples);
  std::array<std::string, 3> why;
  for (std::size_t k = 0; k < 3; ++k) {
    const ComponentSeries& c = comps[k];
    if (c.missing || c.samples.size() < quality::min_samples) continue;
    // The strongest other component present.
    std::size_t other = 3;
    for (std::size_t j = 0; j < 3; ++j)
      if (j != k && !comps[j].missing && (other == 3 || act[j].rms > act[other].rms)) other = j;
    const double seconds = static_cast<double>(c.samples.size()) * dt;
    const double least = std::max(2.0, std::floor(quality::dead_crossings_per_s * seconds));
    if (other < 3 && act[k].rms < quality::dead_rms_ratio * act[other].rms)
      why[k] = "RMS " + num(act[k].rms, 3) + " " + unit + ", " +
               percent(act[k].rms / act[other].rms) + " of " + comps[other].key + "'s " +
               num(act[other].rms, 3) + " " + unit + " (dead below " +
               percent(quality::dead_rms_ratio) + ")";
    else if (static_cast<double>(act[k].crossings) < least)
      why[k] = std::to_string(act[k].crossings) + " zero crossings about its mean in " +
               num(seconds, 4) + " s (dead below " + num(least, 6) + ")";
    dead[k] = !why[k].empty();
  }
  const bool pair = !comps[0].missing && !dead[0] && !comps[1].missing && !dead[1];
  for (std::size_t k = 0; k < 3; ++k) {
    if (!dead[k]) continue;
    flags.push_back({"dead_channel", comps[k].key,
                     tag(comps[k]) + ": " + why[k] +
                         ": it recorded nothing of the ground and is left out as missing" +
                         (pair ? "" : "; no horizontal pair remains"),
                     !pair});
  }
}

void add_record_flags(std::vector<QualityFlag>& flags, const std::array<ComponentSeries, 3>& comps,
                      double t0, double dt, const std::string& unit) {
  auto time_of = [&](std::size_t i) { return num(t0 + static_cast<double>(i) * dt, 6) + " s"; };
  for (const ComponentSeries& c : comps) {
    if (c.missing) continue;
    const quality::EdgeLevels e = quality::edge_levels(c.samples, dt);
    if (e.starts_shaking())
      flags.push_back({"starts_shaking", c.key,
                       tag(c) + ": the record starts while it shakes: |a| reaches " +
                           percent(e.start / e.peak) + " of its peak in the first " +
                           edge_text(e.window, dt) + " (flagged from " +
                           percent(quality::edge_ratio) +
                           "); motion before the record is missing from every measure"});
    if (e.ends_shaking())
      flags.push_back({"ends_shaking", c.key,
                       tag(c) + ": the record ends while it still shakes: |a| reaches " +
                           percent(e.end / e.peak) + " of its peak in the last " +
                           edge_text(e.window, dt) + " (flagged from " +
                           percent(quality::edge_ratio) +
                           "); motion after the record is missing from every measure"});
    // A clipped component is no measure of the ground: the record is rejected.
    if (const auto k = quality::clipping(c.samples))
      flags.push_back({"clipped", c.key,
                       tag(c) + ": " + std::to_string(k->length) + " equal samples of " +
                           num(k->value, 6) + " " + unit + " from " + time_of(k->first) +
                           (k->runs > 1 ? " (" + std::to_string(k->runs) + " such runs)" : "") +
                           ": the recorder may have been held at its limit (clipped); its peaks "
                           "are lower bounds",
                       true});
    else if (const auto h = quality::limit_hits(c.samples))
      flags.push_back(
          {"clipped", c.key, tag(c) + ": " + limit_words(*h, unit, time_of(h->first)), true});
    if (const auto p = quality::spikes(c.samples))
      flags.push_back(
          {"spike", c.key,
           tag(c) + ": an isolated spike of " + num(p->value, 4) + " " + unit + " at " +
               time_of(p->index) + ", " + num(p->height / p->local, 2) +
               " times the steps around it" +
               (p->count > 1 ? " (" + std::to_string(p->count) + " such samples)" : "") +
               ": a glitch, not ground motion; peaks and spectra may be wrong"});
  }
}

void add_low_corner_flag(std::vector<QualityFlag>& flags, const RunOptions& o) {
  const bool no_low = !o.bandpass || (*o.bandpass)[1] == 0.0;
  if (!no_low) return;
  const bool integrated = o.output == Output::vel || o.output == Output::disp;
  if (!integrated && !o.measures) return;
  std::string words;
  if (integrated)
    words = std::string("--output ") + output_name(o.output) +
            " without a low corner: the 0 Hz bin passes integration unchanged, so the result "
            "carries a constant offset";
  if (o.measures)
    words += std::string(integrated ? "; " : "") +
             "--measures without a low corner: PGV, PGD and SI carry the record's drift and "
             "may be wrong in size, sign and time";
  words += "; give --bandpass with FL2 > 0";
  flags.push_back({"no_low_corner", "", std::move(words)});
}

void add_nyquist_flag(std::vector<QualityFlag>& flags, const std::string& why) {
  if (why.empty()) return;
  flags.push_back({"corner_above_nyquist", "",
                   why + ": the band-pass is cut there, so its trapezoid is not the one asked for; "
                         "give corners below the Nyquist frequency"});
}

quality::AgencyBand agency_band(const base::Json* import_doc) {
  quality::AgencyBand band;
  if (import_doc == nullptr || !import_doc->is_object()) return band;
  const auto f = import_doc->find("agency_filter");
  if (f == import_doc->end() || !f->is_object()) return band;
  band.low = corner(*f, "highpass_hz", "highpass_ramp_hz", true);
  band.high = corner(*f, "lowpass_hz", "lowpass_ramp_hz", false);
  return band;
}

void add_agency_band_flag(std::vector<QualityFlag>& flags, const RunOptions& o,
                          const base::Json* import_doc) {
  if (!o.bandpass) return;
  const quality::AgencyBand band = agency_band(import_doc);
  if (!band.low && !band.high) return;
  const double fl2 = (*o.bandpass)[1], fh1 = (*o.bandpass)[2];
  const quality::BandExcess x = quality::band_excess(band, fl2, fh1);
  if (!x.any()) return;
  std::string words = "--bandpass passes the band whole from " + num(fl2, 6) + " to " +
                      num(fh1, 6) + " Hz, beyond the agency's band of the corrected data (";
  if (x.below) words += "high-pass at " + num(*band.low, 6) + " Hz";
  if (x.below && x.above) words += ", ";
  if (x.above) words += "low-pass at " + num(*band.high, 6) + " Hz";
  words +=
      "): there the agency's filter has already removed the motion, and spectra and response "
      "spectra show its slopes, not the ground";
  flags.push_back({"beyond_agency_band", "", std::move(words)});
}

void add_import_flags(std::vector<QualityFlag>& flags, const base::Json* import_doc) {
  if (import_doc == nullptr || !import_doc->is_object()) return;
  const auto list = import_doc->find("quality");
  if (list == import_doc->end() || !list->is_array()) return;
  for (const base::Json& f : *list) {
    if (!f.is_object()) continue;
    const auto code = f.find("code"), words = f.find("words"), comp = f.find("component");
    if (code == f.end() || !code->is_string() || words == f.end() || !words->is_string()) continue;
    const std::string& c = code->get<std::string>();
    if (c.empty() || c.size() > 40 ||
        c.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
      continue;
    std::string component;
    if (comp != f.end() && comp->is_string() &&
        (comp->get<std::string>() == "comp1" || comp->get<std::string>() == "comp2" ||
         comp->get<std::string>() == "comp3"))
      component = comp->get<std::string>();
    // Control characters would reach the terminal escaped but run.json as they are: both get
    // U+FFFD in their place.
    std::string shown;
    for (const char ch : words->get<std::string>()) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x20 || b == 0x7f)
        shown += "\xef\xbf\xbd";
      else
        shown += ch;
    }
    const auto reject = f.find("reject");
    const bool rejects = reject != f.end() && reject->is_boolean() && reject->get<bool>();
    // A flag the run has raised already (several_events: the import's of the record, the run's of
    // its signal window) stays one flag, the import's words first.
    const auto same = std::find_if(flags.begin(), flags.end(), [&](const QualityFlag& g) {
      return g.code == c && g.component == component;
    });
    if (same != flags.end()) {
      same->words = shown + "; " + same->words;
      same->reject = same->reject || rejects;
      continue;
    }
    flags.push_back({c, component, std::move(shown), rejects});
  }
}

void add_wrap_flag(std::vector<QualityFlag>& flags, std::int32_t nt, std::int32_t nf,
                   const std::string& remedy) {
  if (!(static_cast<double>(nf - nt) < 0.1 * static_cast<double>(nf))) return;
  flags.push_back({"wraps", "",
                   std::to_string(nt) + " samples fill the transform length " + std::to_string(nf) +
                       " to within 10 %: the end of the record wraps around onto its start; " +
                       remedy});
}

std::string rejection(const std::vector<QualityFlag>& flags) {
  for (const QualityFlag& f : flags)
    if (f.reject) return "rejected: " + f.code + " (" + f.words + ")";
  return {};
}

base::Json quality_json(const std::vector<QualityFlag>& flags) {
  base::Json out = base::Json::array();
  for (const QualityFlag& f : flags) {
    out.push_back(
        base::Json{{"code", f.code},
                   {"component", f.component.empty() ? base::Json() : base::Json(f.component)},
                   {"words", f.words}});
    if (f.reject) out.back()["reject"] = true;
  }
  return out;
}

std::string flag_line(const QualityFlag& f) {
  return "flag " + f.code + ": " + f.words;
}

}  // namespace smfreq::cli
