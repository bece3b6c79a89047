#include "cli/run_json.h"

#include <cmath>
#include <optional>

#include "base/json.h"
#include "cli/motions.h"
#include "cli/quality_flags.h"
#include "measures/csv.h"
#include "measures/distance.h"
#include "measures/intensity.h"
#include "measures/smoothing.h"
#include "units/units.h"

namespace smfreq::cli {

namespace {

using base::Json;

constexpr const char* comp_keys[3] = {"comp1", "comp2", "comp3"};

Json peak(const measures::PeakValue& p, const std::string& unit) {
  return Json{{"value", p.value}, {"time_s", p.time_s}, {"units", unit}};
}

Json measures_object(const measures::MeasureResult& m, const std::array<bool, 3>& missing) {
  Json out = Json::object();
  for (std::size_t k = 0; k < 3; ++k) {
    const measures::ComponentMeasures& c = m.comp[k];
    Json& o = out[comp_keys[k]] = Json::object();
    // A component the record lacks has no measures: said once, never given as zeros.
    if (missing[k]) {
      o["missing"] = true;
      continue;
    }
    o["pga"] = peak(c.pga, m.units.acc);
    o["pgv"] = peak(c.pgv, m.units.vel);
    o["pgd"] = peak(c.pgd, m.units.disp);
    o["arias_m_s"] = c.arias_m_s;
    o["d5_75_s"] = c.d5_75;
    o["d5_95_s"] = c.d5_95;
    o["cav"] = Json{{"value", c.cav}, {"units", m.units.vel}};
    o["si"] = Json{{"value", c.si}, {"units", m.units.disp}};
    o["bracketed_s"] = c.bracketed;
    o["cav5"] = Json{{"value", c.cav5}, {"units", m.units.vel}};
    o["cav_std"] = Json{{"value", c.cav_std}, {"units", m.units.vel}};
    Json husid = Json::array();
    for (std::size_t i = 0; i < c.husid_times.size(); ++i)
      husid.push_back(Json{{"level", measures::husid_level(static_cast<int>(i) + 1)},
                           {"time_s", c.husid_times[i]}});
    o["husid"] = std::move(husid);
  }
  // The horizontal pair's rotated peaks and geometric means, or why there are none.
  Json pair;  // null without a pair
  if (m.pair) {
    pair = Json::object();
    const measures::PairValues* pv[3] = {&m.pga_pair, &m.pgv_pair, &m.pgd_pair};
    const char* names[3] = {"pga", "pgv", "pgd"};
    const std::string* units[3] = {&m.units.acc, &m.units.vel, &m.units.disp};
    for (std::size_t q = 0; q < 3; ++q) {
      Json rotd = Json::array();
      for (std::size_t i = 0; i < m.rotd_percentiles.size(); ++i)
        rotd.push_back(Json{{"percentile", m.rotd_percentiles[i]}, {"value", pv[q]->rotd[i]}});
      const measures::PairValues& v = *pv[q];
      pair[names[q]] = Json{{"rotd", std::move(rotd)},
                            {"rotd100_angle_deg", v.angle},
                            {"gm", v.gm},
                            {"units", *units[q]},
                            {"rotd00", v.rotd00},
                            {"rotd00_angle_deg", v.rotd00_angle},
                            {"gmrotd50", v.gmrotd50},
                            {"gmrotd100", v.gmrotd100},
                            {"gmroti50", v.gmroti50},
                            {"gmroti50_angle_deg", v.gmroti50_angle},
                            {"larger", v.larger},
                            {"arithmetic_mean", v.mean},
                            {"quadratic_mean", v.qmean}};
    }
    pair["arias_rotd50_m_s"] = m.arias_rotd50;
    pair["arias_rotd100_m_s"] = m.arias_rotd100;
  }
  out["pair"] = std::move(pair);
  out["no_pair"] = m.pair ? Json() : Json(m.no_pair);
  return out;
}

// A number at doc[object][key], when it is one.
std::optional<double> number_at(const Json& doc, const char* object, const char* key) {
  const auto o = doc.find(object);
  if (o == doc.end() || !o->is_object()) return std::nullopt;
  const auto v = o->find(key);
  if (v == o->end() || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Epicentral and hypocentral distance and the azimuths between the event and the station of the
// import's metadata (null when either place is unknown).
Json distances_object(const Json& import) {
  const auto elat = number_at(import, "event", "latitude");
  const auto elon = number_at(import, "event", "longitude");
  const auto slat = number_at(import, "station", "latitude");
  const auto slon = number_at(import, "station", "longitude");
  if (!elat || !elon || !slat || !slon) return Json();
  const auto d =
      measures::distances(*elat, *elon, number_at(import, "event", "depth_km"), *slat, *slon);
  if (!d) return Json();
  return Json{{"epicentral_km", d->epicentral_km},
              {"hypocentral_km", d->hypocentral_km ? Json(*d->hypocentral_km) : Json()},
              {"back_azimuth_deg", d->back_azimuth_deg},
              {"azimuth_deg", d->azimuth_deg},
              {"ellipsoid", "WGS84"}};
}

// One unit for the time or frequency column and one for each component.
Json column_units(const char* first_key, const char* first_unit, const std::string& unit) {
  Json o = Json{{first_key, first_unit}};
  for (const char* k : comp_keys) o[k] = unit;
  return o;
}

// processing.baseline: the polynomial of each component (a2..a6 in the displacement's unit per
// s^j), its span and the displacement's peaks; a missing component's values are null.
Json baseline_json(const BaselineFit& b, const std::array<bool, 3>& missing,
                   const std::string& disp_unit) {
  Json comps = Json::array();
  for (std::size_t k = 0; k < 3; ++k) {
    const bool gone = missing[k];
    const auto value = [gone](double v) { return gone ? Json() : Json(v); };
    Json coefficients = Json::array();
    for (const double a : b.comp[k].coefficients) coefficients.push_back(value(a));
    comps.push_back(Json{{"component", comp_keys[k]},
                         {"coefficients", coefficients},
                         {"fit_peak", value(b.fit_peak[k])},
                         {"peak_before", value(b.peak_before[k])},
                         {"peak_after", value(b.peak_after[k])}});
  }
  return Json{{"kind", "poly6"},
              {"powers", Json{2, 3, 4, 5, 6}},
              {"units", disp_unit},
              {"time_units", "s"},
              {"samples", static_cast<std::int64_t>(b.n)},
              {"span_s", b.comp[0].span_s},
              {"components", comps}};
}

}  // namespace

Json processing_json(const RunInfo& info) {
  Json p;
  if (info.auto_band) p = auto_band_json(*info.auto_band);
  if (info.baseline) {
    if (!p.is_object()) p = Json::object();
    p["baseline"] =
        baseline_json(*info.baseline, info.missing, units::of_waveform(info.input_units, 2));
  }
  return p;
}

std::string run_json(const RunInfo& info) {
  const RunOptions& o = *info.options;
  const int nit = integration_answer(o.output);
  const std::string wave_unit = units::of_waveform(info.input_units, nit);
  const std::string spec_unit = units::of_spectrum(wave_unit);

  Json doc = Json::object();
  doc["version"] = tool_version;
  // A rejected record is no failure: its files are written, and its status says why it is not
  // to be used (unless a person decided to keep it: --keep-rejected).
  const std::string rejected =
      info.done && !o.keep_rejected ? rejection(info.quality) : std::string();
  doc["status"] = !info.done ? "failed" : rejected.empty() ? "done" : rejected;
  doc["error"] = info.done ? Json() : Json(info.error);
  doc["record"] =
      Json{{"path", info.record_path}, {"sha256", info.sha256 ? Json(*info.sha256) : Json()}};
  doc["import"] = info.import ? info.import->doc : Json();
  doc["distances"] = info.import ? distances_object(info.import->doc) : Json();

  Json& s = doc["settings"] = Json::object();
  Json& flip = s["flip"] = Json::array();
  for (int k = 0; k < 3; ++k)
    if (o.flip[static_cast<std::size_t>(k)]) flip.push_back(k + 1);
  s["bandpass"] = o.bandpass ? Json(*o.bandpass) : Json();
  if (o.bandpass_auto) s["bandpass_auto"] = true;
  // The trapezoid, today's filter, is said by its corners alone.
  if (o.filter == Filter::butterworth && o.bandpass)
    s["filter"] = Json{{"kind", "butterworth"},
                       {"order", o.filter_order},
                       {"zero_phase", true},
                       {"highpass_hz", (*o.bandpass)[1] > 0.0 ? Json((*o.bandpass)[1]) : Json()},
                       {"lowpass_hz", (*o.bandpass)[2]}};
  s["output"] = output_name(o.output);
  s["window"] =
      o.window ? Json{{"start_s", (*o.window)[0]}, {"duration_s", (*o.window)[1]}} : Json();
  s["skip"] = o.skip;
  s["pad"] = o.pad_auto ? Json("auto") : o.pad_s ? Json(*o.pad_s) : Json();
  if (o.baseline) s["baseline"] = "poly6";
  if (o.dead_channels) s["dead_channels"] = true;
  if (o.keep_rejected) s["keep_rejected"] = true;
  if (o.processing_auto) s["processing"] = "auto";
  if (o.processing_none) s["processing"] = "none";
  s["name"] = info.wave_name;
  s["measures"] = o.measures;
  if (info.measures) {
    s["periods"] = info.measures->periods;
    s["flatfile_periods"] = info.measures->flatfile_periods;
    s["damping"] = info.measures->damping;
    s["ko_b"] = info.ko_b;
    s["ko_freqs"] = info.measures->ko_freqs;
    const measures::MeasureResult& mr = *info.measures;
    s["ko_min_lobe_bins"] = static_cast<std::int64_t>(measures::ko_min_lobe_bins);
    s["oscillator_steps"] = measures::steps_name(mr.steps);
    s["rotd"] = mr.rotd_percentiles;
    s["rotd_step_deg"] = mr.rotd_step;
    s["eas_b"] = mr.eas_b;
    s["bracket_g"] = mr.bracket_g;
    s["gmroti_max_period_s"] =
        std::isfinite(mr.gmroti_max_period) ? Json(mr.gmroti_max_period) : Json();
    s["si_periods_s"] = mr.si_periods;
    // Where the band-passed spectra are whole: from the low corner's top (fL2) to the high
    // corner's foot (fH1); smoothed values outside lean on the filter's slopes.
    s["usable_hz"] = o.bandpass ? Json{(*o.bandpass)[1], (*o.bandpass)[2]} : Json();
  }
  doc["components"] = info.components;

  if (info.done) {
    doc["t0"] = info.t0;
    doc["nt"] = info.nt;
    doc["record_nt"] = info.record_nt;
    doc["dt"] = info.dt;
    doc["nf"] = info.nf;
    doc["nom"] = info.nom;
    if (o.pad_auto || o.pad_s)
      doc["pad"] =
          Json{{"samples", info.padded}, {"seconds", static_cast<double>(info.padded) * info.dt}};
    if (info.window_first > 0) {
      doc["window"] =
          Json{{"first_sample", info.window_first},
               {"start_s", info.t0 + static_cast<double>(info.window_first - 1) * info.dt},
               {"nt", info.nt}};
    } else {
      doc["window"] = nullptr;
    }
    doc["units"] = Json{{"input", info.input_units},
                        {"waveform", column_units("time", "s", wave_unit)},
                        {"spectrum", column_units("frequency", "Hz", spec_unit)}};
    Json& files = doc["files"] =
        Json{{"echo", "fort.99"}, {"spectrum", "amp3.csv"}, {"waveform", info.wave_name}};
    if (info.auto_band && !info.auto_band->analysis.snr.freq.empty()) files["snr"] = snr_file_name;
    if (info.measures) {
      files["measures"] = "measures.csv";
      files["rsa"] = "rsa.csv";
      files["rotd"] = "rotd.csv";
      files["fas_smooth"] = "fas_smooth.csv";
      files["eas"] = "eas.csv";
      files["husid"] = "husid.csv";
      if (info.options != nullptr && info.options->motions) files["motions"] = motions_file_name;
      if (info.motions_units) {
        files["motions_npy"] = motions_npy_name;
        const auto& u = *info.motions_units;
        doc["units"]["motions"] = Json{{"acc", u[0]}, {"vel", u[1]}, {"disp", u[2]}};
      }
      if (const auto& e = info.motions_envelope) {
        files["motions_envelope"] = motions_envelope_name;
        doc["motions_envelope"] = Json{
            {"stretches", motions_envelope_stretches},
            {"samples_per_stretch", e->samples},
            {"t0_s", e->t0},
            {"step_s", e->step ? Json(*e->step) : Json()},
            {"units", Json{{"acc", e->units[0]}, {"vel", e->units[1]}, {"disp", e->units[2]}}}};
      }
    }
    Json& peaks = doc["peaks"] = Json::array();
    for (std::size_t k = 0; k < 3; ++k) {
      const Peak& p = info.peaks[k];
      const bool gone = info.missing[k];
      peaks.push_back(Json{{"component", comp_keys[k]},
                           {"name", info.components[k]},
                           {"value", gone ? Json() : Json(p.value)},
                           {"time_s", gone ? Json() : Json(p.time)},
                           {"units", wave_unit}});
      if (gone) peaks.back()["missing"] = true;
    }
    doc["measures"] = info.measures ? measures_object(*info.measures, info.missing) : Json();
    doc["quality"] = quality_json(info.quality);
    if (info.auto_band || info.baseline) doc["processing"] = processing_json(info);
  }
  doc["wall_s"] = info.wall_s;
  return base::json_text(doc);
}

}  // namespace smfreq::cli
