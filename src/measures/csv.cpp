#include "measures/csv.h"

#include <charconv>
#include <cmath>

#include "measures/measures.h"

namespace smfreq::measures {

void append_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_row(std::string& out, const std::vector<double>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_number(out, fields[i]);
  }
  out.push_back('\n');
}

namespace {

std::string header_unit(const std::string& name, const std::string& unit) {
  return name + " (" + unit + ")";
}

}  // namespace

std::string measures_csv(const MeasureResult& r) {
  const UnitChain& u = r.units;
  std::string text = "component," + header_unit("PGA", u.acc) + ",t_PGA (s)," +
                     header_unit("PGV", u.vel) + ",t_PGV (s)," + header_unit("PGD", u.disp) +
                     ",t_PGD (s),Arias (m/s),D5-75 (s),D5-95 (s)," + header_unit("CAV", u.vel) +
                     "\n";
  for (int c = 0; c < 3; ++c) {
    const ComponentMeasures& m = r.comp[c];
    text += "comp" + std::to_string(c + 1) + ",";
    append_row(text, {m.pga.value, m.pga.time_s, m.pgv.value, m.pgv.time_s, m.pgd.value,
                      m.pgd.time_s, m.arias_m_s, m.d5_75, m.d5_95, m.cav});
  }
  return text;
}

std::string rsa_csv(const MeasureResult& r) {
  const UnitChain& u = r.units;
  std::string text = "period (s),damping";
  for (int c = 0; c < 3; ++c) {
    const std::string comp = " comp" + std::to_string(c + 1);
    text += "," + header_unit("PSA" + comp, u.acc) + "," + header_unit("PSV" + comp, u.vel) + "," +
            header_unit("SD" + comp, u.disp) + "," + header_unit("SA" + comp, u.acc);
  }
  text += "\n";
  // Per damping a T = 0 row (PSA = SA = |PGA|, PSV = SD = 0), then one row per period.
  std::vector<double> row(14);
  for (std::size_t d = 0; d < r.damping.size() && d < r.response.size(); ++d) {
    row[0] = 0.0;
    row[1] = r.damping[d];
    for (std::size_t c = 0; c < 3; ++c) {
      const double pga = std::fabs(r.comp[c].pga.value);
      row[2 + 4 * c] = pga;
      row[3 + 4 * c] = 0.0;
      row[4 + 4 * c] = 0.0;
      row[5 + 4 * c] = pga;
    }
    append_row(text, row);
    for (std::size_t p = 0; p < r.periods.size(); ++p) {
      row[0] = r.periods[p];
      for (std::size_t c = 0; c < 3; ++c) {
        const ResponseValues& v = r.response[d][c][p];
        row[2 + 4 * c] = v.psa;
        row[3 + 4 * c] = v.psv;
        row[4 + 4 * c] = v.sd;
        row[5 + 4 * c] = v.sa;
      }
      append_row(text, row);
    }
  }
  return text;
}

std::string fas_smooth_csv(const MeasureResult& r) {
  const std::string& unit = r.fas_units.empty() ? r.units.vel : r.fas_units;
  std::string text = "frequency (Hz)," + header_unit("comp1", unit) + "," +
                     header_unit("comp2", unit) + "," + header_unit("comp3", unit) + "\n";
  for (std::size_t i = 0; i < r.ko_freqs.size(); ++i)
    append_row(text, {r.ko_freqs[i], r.fas_smooth[0][i], r.fas_smooth[1][i], r.fas_smooth[2][i]});
  return text;
}

std::vector<std::pair<std::string, std::string>> render_files(const MeasureResult& r) {
  return {{"measures.csv", measures_csv(r)},
          {"rsa.csv", rsa_csv(r)},
          {"fas_smooth.csv", fas_smooth_csv(r)}};
}

const std::vector<std::string>& file_names() {
  static const std::vector<std::string> names{"measures.csv", "rsa.csv", "fas_smooth.csv"};
  return names;
}

}  // namespace smfreq::measures
