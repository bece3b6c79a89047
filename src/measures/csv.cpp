/*
 * Renders a MeasureResult as the six CSV texts returned by render_files: measures per component,
 * response spectra, RotD spectra, smoothed FAS, EAS and Husid curves. Rows are built from fields
 * that each carry a leading comma, and a NaN is written as an empty field. That way a missing
 * component, or a value that does not exist, still keeps its columns. Numbers are written through
 * std::to_chars as the shortest text that reads back, and times on the sample grid through
 * base::readable_time. Each header appender has a field appender that must keep the same count and
 * order of columns.
 */
#include "measures/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/readable.h"
#include "measures/measures.h"

namespace smfreq::measures {

// 32 bytes hold the longest shortest form of a double. For example, 0.1 is written as "0.1" and
// 1e+300 as "1e+300".
void append_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Unlike append_field, the first value has no comma before it. A NaN at any position still leaves
// its comma, so the row keeps its width.
void append_row(std::string& out, const std::vector<double>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (!std::isnan(fields[i])) append_number(out, fields[i]);  // empty: no value
  }
  out.push_back('\n');
}

namespace {

std::string header_unit(const std::string& name, const std::string& unit) {
  return name + " (" + unit + ")";
}

// A percentile as a column name shows it: 50, 12.5.
std::string percent_name(double p) {
  std::string s;
  append_number(s, p);
  return s;
}

// One field: a comma and the number, or a comma alone for a value that does not exist (NaN).
void append_field(std::string& out, double v) {
  out.push_back(',');
  if (!std::isnan(v)) append_number(out, v);
}

}  // namespace

// Steps::substeps breaks out to the final return, so that return also answers for any value
// outside the listed enumerators.
const char* steps_name(Steps s) {
  switch (s) {
    case Steps::samples:
      return "samples";
    case Steps::resample:
      return "resample";
    case Steps::substeps:
      break;
  }
  return "substeps";
}

namespace {

// Writes one column per RotD percentile, then the RotD100 angle, then GM. This must match
// append_pair_fields.
void append_pair_header(std::string& out, const MeasureResult& r, const char* q,
                        const std::string& unit) {
  for (double p : r.rotd_percentiles)
    out += "," + header_unit(std::string(q) + " RotD" + percent_name(p), unit);
  out += std::string(",") + q + " RotD100 angle (deg)," + header_unit(std::string(q) + " GM", unit);
}

// For a null `v`, writes npct + 2 empty fields. For a non-null one, v->rotd must hold at least
// npct values, since the loop counts by npct.
void append_pair_fields(std::string& out, const PairValues* v, std::size_t npct) {
  const double none = std::nan("");
  for (std::size_t i = 0; i < npct; ++i) append_field(out, v ? v->rotd[i] : none);
  append_field(out, v ? v->angle : none);
  append_field(out, v ? v->gm : none);
}

// The further components of the pair (measures/components.h), after every older column.
void append_components_header(std::string& out, const char* q, const std::string& unit) {
  const std::string x(q);
  out += "," + header_unit(x + " RotD00", unit) + "," + x + " RotD00 angle (deg)," +
         header_unit(x + " GMRotD50", unit) + "," + header_unit(x + " GMRotD100", unit) + "," +
         header_unit(x + " GMRotI50", unit) + "," + x + " GMRotI50 angle (deg)," +
         header_unit(x + " larger", unit) + "," + header_unit(x + " arithmetic mean", unit) + "," +
         header_unit(x + " quadratic mean", unit);
}

// Writes nine fields in the order of append_components_header, all empty when there is no pair.
void append_components_fields(std::string& out, const PairValues* v) {
  const double none = std::nan("");
  if (v == nullptr) {
    for (int i = 0; i < 9; ++i) append_field(out, none);
    return;
  }
  for (double x : {v->rotd00, v->rotd00_angle, v->gmrotd50, v->gmrotd100, v->gmroti50,
                   v->gmroti50_angle, v->larger, v->mean, v->qmean})
    append_field(out, x);
}

// The percent of a Husid level as a column shows it: 5, 10, ..., 95.
std::string level_name(int k) {
  // k from 1 to 19 gives the labels 5% to 95%.
  return std::to_string(5 * k) + "%";
}

}  // namespace

std::string render_measures(const MeasureResult& r) {
  const units::Chain& u = r.units;
  std::string out = "component," + header_unit("PGA", u.acc) + ",t_PGA (s)," +
                    header_unit("PGV", u.vel) + ",t_PGV (s)," + header_unit("PGD", u.disp) +
                    ",t_PGD (s),Arias (m/s),D5-75 (s),D5-95 (s)," + header_unit("CAV", u.vel) +
                    "," + header_unit("SI", u.disp) + ",bracketed (s)";
  append_pair_header(out, r, "PGA", u.acc);
  append_pair_header(out, r, "PGV", u.vel);
  append_pair_header(out, r, "PGD", u.disp);
  out += "," + header_unit("CAV5", u.vel) + "," + header_unit("CAVstd", u.vel);
  for (int k = 1; k <= 19; ++k) out += ",Husid " + level_name(k) + " (s)";
  append_components_header(out, "PGA", u.acc);
  append_components_header(out, "PGV", u.vel);
  append_components_header(out, "PGD", u.disp);
  out += ",Arias RotD50 (m/s),Arias RotD100 (m/s)\n";
  const std::size_t npct = r.rotd_percentiles.size();
  // All three components always get a row. A missing one is labelled "(missing)", and its values
  // are written as they are stored.
  for (int c = 0; c < 3; ++c) {
    const ComponentMeasures& m = r.comp[c];
    out += "comp" + std::to_string(c + 1) +
           (r.missing[static_cast<std::size_t>(c)] ? " (missing)" : "");
    // The times of the peaks lie on the sample grid: written as a person reads them (30.65, not
    // 30.650000000000002); run.json keeps every bit.
    auto append_time = [&](double t) {
      // A NaN time, or a step that is not positive, is written as a plain number, or as an empty
      // field for NaN.
      if (std::isnan(t) || !(r.dt > 0)) return append_field(out, t);
      out += "," + base::readable_time(t, r.dt);
    };
    // Peaks are written as magnitudes, whatever the sign of the recorded extreme.
    append_field(out, std::fabs(m.pga.value));
    append_time(m.pga.time_s);
    append_field(out, std::fabs(m.pgv.value));
    append_time(m.pgv.time_s);
    append_field(out, std::fabs(m.pgd.value));
    append_time(m.pgd.time_s);
    for (double v : {m.arias_m_s, m.d5_75, m.d5_95, m.cav, m.si, m.bracketed}) append_field(out, v);
    // Only comp1 and comp2 of a pair fill the pair columns. comp3, and every row of a record
    // without a pair, get empty fields in the same places.
    const bool horizontal = r.pair && c < 2;
    append_pair_fields(out, horizontal ? &r.pga_pair : nullptr, npct);
    append_pair_fields(out, horizontal ? &r.pgv_pair : nullptr, npct);
    append_pair_fields(out, horizontal ? &r.pgd_pair : nullptr, npct);
    append_field(out, m.cav5);
    append_field(out, m.cav_std);
    // Writes one field per entry of husid_times. The row lines up with the 19 Husid header columns
    // only when it holds 19 entries.
    for (double t : m.husid_times) append_field(out, t);
    append_components_fields(out, horizontal ? &r.pga_pair : nullptr);
    append_components_fields(out, horizontal ? &r.pgv_pair : nullptr);
    append_components_fields(out, horizontal ? &r.pgd_pair : nullptr);
    append_field(out, horizontal ? r.arias_rotd50 : std::nan(""));
    append_field(out, horizontal ? r.arias_rotd100 : std::nan(""));
    out += "\n";
  }
  return out;
}

std::string render_rsa(const MeasureResult& r) {
  const units::Chain& u = r.units;
  std::string out = "period (s),damping";
  for (int c = 0; c < 3; ++c) {
    const std::string comp = " comp" + std::to_string(c + 1);
    out += "," + header_unit("PSA" + comp, u.acc) + "," + header_unit("PSV" + comp, u.vel) + "," +
           header_unit("SD" + comp, u.disp) + "," + header_unit("SA" + comp, u.acc);
  }
  out += std::string(",points per step (") + steps_name(r.steps) + ")\n";
  // 15 columns: period, damping, four spectra for each of the three components, and the points per
  // step.
  std::vector<double> row(15);
  for (std::size_t d = 0; d < r.damping.size(); ++d) {
    // Each damping starts with a row at period 0, where PSA and SA equal PGA, and PSV and SD are
    // 0. For a missing component these two are empty.
    row[0] = 0.0;
    row[1] = r.damping[d];
    for (int c = 0; c < 3; ++c) {
      const double pga = std::fabs(r.comp[c].pga.value);
      row[static_cast<std::size_t>(2 + 4 * c)] = pga;
      const double zero = r.missing[static_cast<std::size_t>(c)] ? std::nan("") : 0.0;
      row[static_cast<std::size_t>(3 + 4 * c)] = zero;
      row[static_cast<std::size_t>(4 + 4 * c)] = zero;
      row[static_cast<std::size_t>(5 + 4 * c)] = pga;
    }
    row[14] = 1.0;
    append_row(out, row);
    for (std::size_t p = 0; p < r.periods.size(); ++p) {
      row[0] = r.periods[p];
      for (int c = 0; c < 3; ++c) {
        // rsa is indexed by damping, then period, then component.
        const ResponseValues& v = r.rsa[d][p][static_cast<std::size_t>(c)];
        row[static_cast<std::size_t>(2 + 4 * c)] = v.psa;
        row[static_cast<std::size_t>(3 + 4 * c)] = v.psv;
        row[static_cast<std::size_t>(4 + 4 * c)] = v.sd;
        row[static_cast<std::size_t>(5 + 4 * c)] = v.sa;
      }
      row[14] = static_cast<double>(r.points_per_step[p]);
      append_row(out, row);
    }
  }
  return out;
}

std::string render_rotd(const MeasureResult& r) {
  std::string out = "period (s),damping ratio";
  for (double p : r.rotd_percentiles)
    out += "," + header_unit("PSA RotD" + percent_name(p), r.units.acc);
  out += ",RotD100 angle (deg)," + header_unit("PSA GM", r.units.acc) + ",points per step (" +
         steps_name(r.steps) + ")";
  out += "," + header_unit("PSA RotD00", r.units.acc) + ",RotD00 angle (deg)," +
         header_unit("PSA GMRotD50", r.units.acc) + "," +
         header_unit("PSA GMRotD100", r.units.acc) + "," +
         header_unit("PSA GMRotI50", r.units.acc) + ",GMRotI50 angle (deg)," +
         header_unit("PSA larger", r.units.acc) + "," +
         header_unit("PSA arithmetic mean", r.units.acc) + "," +
         header_unit("PSA quadratic mean", r.units.acc) + "\n";
  // Without a horizontal pair, only the header is written.
  if (!r.pair) return out;
  auto row = [&](double period, double zeta, const PairValues& v, double points) {
    append_number(out, period);
    append_field(out, zeta);
    for (double x : v.rotd) append_field(out, x);
    append_field(out, v.angle);
    append_field(out, v.gm);
    append_field(out, points);
    append_components_fields(out, &v);
    out += "\n";
  };
  for (std::size_t d = 0; d < r.damping.size(); ++d) {
    // The period-0 row of each damping takes its values from the PGA pair, with 1 point per step.
    row(0.0, r.damping[d], r.pga_pair, 1.0);
    for (std::size_t p = 0; p < r.periods.size(); ++p)
      row(r.periods[p], r.damping[d], r.rotd[d][p], static_cast<double>(r.points_per_step[p]));
  }
  return out;
}

std::string render_fas_smooth(const MeasureResult& r) {
  std::string out = "frequency (Hz)";
  // fas is indexed by component, then by position in ko_freqs.
  for (int c = 0; c < 3; ++c) out += "," + header_unit("comp" + std::to_string(c + 1), r.fas_units);
  out += "\n";
  for (std::size_t i = 0; i < r.ko_freqs.size(); ++i) {
    append_number(out, r.ko_freqs[i]);
    for (int c = 0; c < 3; ++c) append_field(out, r.fas[c][i]);
    out += "\n";
  }
  return out;
}

std::string render_eas(const MeasureResult& r) {
  std::string out = "frequency (Hz)," + header_unit("EAS", r.fas_units) + "\n";
  if (!r.pair) return out;
  for (std::size_t i = 0; i < r.ko_freqs.size(); ++i) {
    append_number(out, r.ko_freqs[i]);
    append_field(out, r.eas[i]);
    out += "\n";
  }
  return out;
}

std::string render_husid(const MeasureResult& r) {
  std::string out = "time (s),comp1,comp2,comp3\n";
  // The table runs to the longest curve, and shorter or missing curves are left empty past their
  // end.
  std::size_t rows = 0;
  for (const auto& h : r.husid) rows = std::max(rows, h.size());
  // The value of component c at sample i (NaN past its end and for a missing component).
  const auto at = [&](std::size_t c, std::size_t i) {
    return i < r.husid[c].size() && !r.missing[c] ? r.husid[c][i] : std::nan("");
  };
  std::size_t written = 0;
  const auto row = [&](std::size_t i) {
    // A row's time is i * dt.
    if (r.dt > 0)
      out += base::readable_time(static_cast<double>(i) * r.dt, r.dt);
    else
      append_number(out, static_cast<double>(i) * r.dt);
    for (std::size_t c = 0; c < 3; ++c) append_field(out, at(c, i));
    out += "\n";
    // `written` holds the index of the last row put out, which the next samples are measured
    // against.
    written = i;
  };
  // The first and last sample, and each sample where some curve has moved by husid_step or more
  // since the last row, with the sample before it (unless that was the last row).
  for (std::size_t i = 0; i < rows; ++i) {
    bool moved = i == 0 || i + 1 == rows;
    for (std::size_t c = 0; c < 3 && !moved; ++c)
      moved = std::fabs(at(c, i) - at(c, written)) >= husid_step;
    if (!moved) continue;
    // The sample before a move is written too, so that a flat stretch shows up to where the curve
    // left it. If written = 10 and the move comes at 15, rows 14 and 15 are written.
    if (i > 0 && i - 1 > written) row(i - 1);
    row(i);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> render_files(const MeasureResult& r) {
  const std::vector<std::string>& names = file_names();
  // Pairs names 0 to 5 with the six renderers in this order, so file_names() must hold at least
  // six names.
  return {{names[0], render_measures(r)},   {names[1], render_rsa(r)}, {names[2], render_rotd(r)},
          {names[3], render_fas_smooth(r)}, {names[4], render_eas(r)}, {names[5], render_husid(r)}};
}

}  // namespace smfreq::measures
