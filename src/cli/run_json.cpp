#include "cli/run_json.h"

#include "base/json.h"
#include "cli/units.h"
#include "measures/smoothing.h"

namespace smfreq::cli {

namespace {

void number_list(base::JsonWriter& w, const std::vector<double>& v) {
  w.begin_array();
  for (const double x : v) w.value(x);
  w.end_array();
}

void peak(base::JsonWriter& w, const char* key, const measures::PeakValue& p,
          const std::string& unit) {
  w.key(key)
      .begin_object()
      .key("value")
      .value(p.value)
      .key("time_s")
      .value(p.time_s)
      .key("units")
      .value(unit)
      .end_object();
}

void measures_object(base::JsonWriter& w, const measures::MeasureResult& m) {
  static const char* const comp_keys[3] = {"comp1", "comp2", "comp3"};
  w.begin_object();
  for (std::size_t k = 0; k < 3; ++k) {
    const measures::ComponentMeasures& c = m.comp[k];
    w.key(comp_keys[k]).begin_object();
    peak(w, "pga", c.pga, m.units.acc);
    peak(w, "pgv", c.pgv, m.units.vel);
    peak(w, "pgd", c.pgd, m.units.disp);
    w.key("arias_m_s").value(c.arias_m_s);
    w.key("d5_75_s").value(c.d5_75);
    w.key("d5_95_s").value(c.d5_95);
    w.key("cav")
        .begin_object()
        .key("value")
        .value(c.cav)
        .key("units")
        .value(m.units.vel)
        .end_object();
    w.key("si")
        .begin_object()
        .key("value")
        .value(c.si)
        .key("units")
        .value(m.units.disp)
        .end_object();
    w.key("bracketed_s").value(c.bracketed);
    w.end_object();
  }
  // The horizontal pair's rotated peaks and geometric means, or why there are none.
  w.key("pair");
  if (m.pair) {
    w.begin_object();
    const measures::PairValues* pv[3] = {&m.pga_pair, &m.pgv_pair, &m.pgd_pair};
    const char* names[3] = {"pga", "pgv", "pgd"};
    const std::string* units[3] = {&m.units.acc, &m.units.vel, &m.units.disp};
    for (std::size_t q = 0; q < 3; ++q) {
      w.key(names[q]).begin_object().key("rotd").begin_array();
      for (std::size_t i = 0; i < m.rotd_percentiles.size(); ++i)
        w.begin_object()
            .key("percentile")
            .value(m.rotd_percentiles[i])
            .key("value")
            .value(pv[q]->rotd[i])
            .end_object();
      w.end_array();
      w.key("rotd100_angle_deg").value(pv[q]->angle);
      w.key("gm").value(pv[q]->gm);
      w.key("units").value(*units[q]);
      w.end_object();
    }
    w.end_object();
  } else {
    w.null();
  }
  w.key("no_pair");
  if (m.pair)
    w.null();
  else
    w.value(m.no_pair);
  w.end_object();
}

}  // namespace

std::string run_json(const RunInfo& info) {
  const RunOptions& o = *info.options;
  const int nit = integration_answer(o.output);
  const std::string wave_unit = waveform_unit(info.input_units, nit);
  const std::string spec_unit = spectrum_unit(wave_unit);
  static const char* const comp_keys[3] = {"comp1", "comp2", "comp3"};

  base::JsonWriter w;
  w.begin_object();
  w.key("version").value(tool_version);
  w.key("status").value(info.done ? "done" : "failed");
  w.key("error");
  if (info.done)
    w.null();
  else
    w.value(info.error);
  w.key("record").begin_object();
  w.key("path").value(info.record_path);
  w.key("sha256");
  if (info.sha256)
    w.value(*info.sha256);
  else
    w.null();
  w.end_object();
  w.key("import");
  if (info.import)
    w.raw(info.import->text);
  else
    w.null();

  w.key("settings").begin_object();
  w.key("flip").begin_array();
  for (int k = 0; k < 3; ++k)
    if (o.flip[static_cast<std::size_t>(k)]) w.value(std::int32_t{k + 1});
  w.end_array();
  w.key("bandpass");
  if (o.bandpass) {
    w.begin_array();
    for (const double f : *o.bandpass) w.value(f);
    w.end_array();
  } else {
    w.null();
  }
  w.key("output").value(output_name(o.output));
  w.key("window");
  if (o.window) {
    w.begin_object()
        .key("start_s")
        .value((*o.window)[0])
        .key("duration_s")
        .value((*o.window)[1])
        .end_object();
  } else {
    w.null();
  }
  w.key("skip").value(std::int32_t{o.skip});
  w.key("name").value(info.wave_name);
  w.key("measures").value(o.measures);
  if (info.measures) {
    w.key("periods");
    number_list(w, info.measures->periods);
    w.key("damping");
    number_list(w, info.measures->damping);
    w.key("ko_b").value(info.ko_b);
    w.key("ko_freqs");
    number_list(w, info.measures->ko_freqs);
    const measures::MeasureResult& mr = *info.measures;
    w.key("ko_min_lobe_bins").value(static_cast<std::int64_t>(measures::ko_min_lobe_bins));
    w.key("oscillator_steps").value(mr.steps == measures::Steps::samples ? "samples" : "substeps");
    w.key("rotd");
    number_list(w, mr.rotd_percentiles);
    w.key("rotd_step_deg").value(mr.rotd_step);
    w.key("eas_b").value(mr.eas_b);
    w.key("bracket_g").value(mr.bracket_g);
    w.key("si_periods_s");
    number_list(w, mr.si_periods);
    // Where the band-passed spectra are whole: from the low corner's top (fL2) to the high
    // corner's foot (fH1); smoothed values outside lean on the filter's slopes.
    w.key("usable_hz");
    if (o.bandpass) {
      w.begin_array().value((*o.bandpass)[1]).value((*o.bandpass)[2]).end_array();
    } else {
      w.null();
    }
  }
  w.end_object();

  w.key("components").begin_array();
  for (const std::string& c : info.components) w.value(c);
  w.end_array();

  if (info.done) {
    w.key("t0").value(info.t0);
    w.key("nt").value(info.nt);
    w.key("dt").value(info.dt);
    w.key("nf").value(info.nf);
    w.key("nom").value(info.nom);
    w.key("window");
    if (info.window_first > 0) {
      w.begin_object();
      w.key("first_sample").value(info.window_first);
      w.key("start_s").value(info.t0 + static_cast<double>(info.window_first - 1) * info.dt);
      w.key("nt").value(info.nt);
      w.end_object();
    } else {
      w.null();
    }
    w.key("units").begin_object();
    w.key("input").value(info.input_units);
    w.key("waveform").begin_object().key("time").value("s");
    for (const char* k : comp_keys) w.key(k).value(wave_unit);
    w.end_object();
    w.key("spectrum").begin_object().key("frequency").value("Hz");
    for (const char* k : comp_keys) w.key(k).value(spec_unit);
    w.end_object();
    w.end_object();
    w.key("files").begin_object();
    w.key("echo").value("fort.99");
    w.key("spectrum").value("amp3.csv");
    w.key("waveform").value(info.wave_name);
    if (info.measures) {
      w.key("measures").value("measures.csv");
      w.key("rsa").value("rsa.csv");
      w.key("rotd").value("rotd.csv");
      w.key("fas_smooth").value("fas_smooth.csv");
      w.key("eas").value("eas.csv");
    }
    w.end_object();
    w.key("peaks").begin_array();
    for (std::size_t k = 0; k < 3; ++k) {
      const Peak& p = info.peaks[k];
      w.begin_object();
      w.key("component").value(comp_keys[k]);
      w.key("name").value(info.components[k]);
      w.key("value").value(p.value);
      w.key("time_s").value(p.time);
      w.key("units").value(wave_unit);
      w.end_object();
    }
    w.end_array();
    w.key("measures");
    if (info.measures)
      measures_object(w, *info.measures);
    else
      w.null();
  }
  w.key("wall_s").value(info.wall_s);
  w.end_object();
  return w.str();
}

}  // namespace smfreq::cli
