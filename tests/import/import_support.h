// Shared by the import tests: the fixtures folder and their texts, importing through the library,
// what the results are checked for, and the record text read back.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/importer.h"
#include "support/lines.h"

namespace smfreq::import::testing {

inline std::string fixture(const std::string& name) {
  return std::string(SMFREQ_SOURCE_DIR) + "/tests/import/fixtures/" + name;
}

inline ImportResult import_fixtures(std::vector<std::string> names, ImportOptions opt = {}) {
  for (auto& n : names) opt.inputs.push_back(fixture(n));
  return import_record(opt);
}

// The bytes of a fixture.
inline std::string fixture_text(const std::string& name) {
  std::FILE* f = std::fopen(fixture(name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  std::string s;
  char buf[4096];
  for (std::size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    s.append(buf, n);
  if (f != nullptr) std::fclose(f);
  return s;
}

// The message of the ImportError an import of `text` (as the file "in") throws, or "(no error)".
inline std::string error_of(const std::string& text) {
  ImportOptions opt;
  opt.inputs = {"in"};
  try {
    import_texts(opt, {text});
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(no error)";
}

// An import of `text` (as the file "in") must fail, its message holding `want`.
inline void expect_import_error(const std::string& text, const std::string& want) {
  const std::string e = error_of(text);
  EXPECT_NE(e.find(want), std::string::npos) << want << " / " << e;
}

// `s` with the first `from` (which must be there) replaced by `to`.
inline std::string edit(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

inline double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Each component's peak against the peak its header states.
inline void expect_header_peaks(const ImportResult& r, double tolerance) {
  for (const auto& c : r.comps) {
    if (c.missing) continue;
    ASSERT_TRUE(c.header_peak.has_value()) << c.name;
    EXPECT_NEAR(std::fabs(c.peak), std::fabs(*c.header_peak), tolerance) << c.name;
  }
}

inline std::vector<std::string> names(const ImportResult& r) {
  return {r.comps[0].name, r.comps[1].name, r.comps[2].name};
}
inline std::vector<std::string> orientations(const ImportResult& r) {
  return {r.comps[0].orientation, r.comps[1].orientation, r.comps[2].orientation};
}

// An AT2 text of three samples with component `comp` and NPTS/DT line `npts_dt`.
inline std::string at2(const std::string& comp,
                       const std::string& npts_dt = "NPTS=      3, DT=    0.01 SEC") {
  return "PEER NGA STRONG MOTION DATABASE RECORD\nQuake, 1/4/2021, Hill, " + comp +
         "\nACCELERATION TIME SERIES IN UNITS OF G\n" + npts_dt +
         "\n  .1000000E-02 -.2000000E-02  .3000000E-02\n";
}

// The rows of a record text: each row's 43 numbers, parsed back. Checks the title and units
// lines and that every row has 43 comma-separated numbers that read back exactly.
inline std::vector<std::vector<double>> record_rows(const std::string& text,
                                                    std::string* title = nullptr) {
  const auto lines = smfreq::testing::lines(text);
  EXPECT_GE(lines.size(), 2u);
  if (title != nullptr && !lines.empty()) *title = lines[0];
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::vector<double> row;
    std::size_t p = 0;
    const std::string& l = lines[i];
    while (p <= l.size()) {
      std::size_t c = l.find(',', p);
      if (c == std::string::npos) c = l.size();
      double v = 0;
      const auto r = std::from_chars(l.data() + p, l.data() + c, v);
      EXPECT_TRUE(r.ec == std::errc() && r.ptr == l.data() + c) << "row " << i + 1 << ": " << l;
      row.push_back(v);
      p = c + 1;
    }
    EXPECT_EQ(row.size(), 43u) << "row " << i + 1;
    rows.push_back(row);
  }
  return rows;
}

// Every row: time i*dt, the components at values 13, 14 and 16 (fields 14, 15, 17), zeros
// elsewhere, bit for bit the samples of the result.
inline void expect_record_matches(const ImportResult& r) {
  std::string title;
  const auto rows = record_rows(record_text(r), &title);
  EXPECT_EQ(title, "time(s) " + r.comps[0].name + " " + r.comps[1].name + " " + r.comps[2].name);
  ASSERT_EQ(rows.size(), r.npts);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], static_cast<double>(i) * r.dt);
    for (int k = 1; k <= 42; ++k) {
      const int comp = k == 13 ? 0 : k == 14 ? 1 : k == 16 ? 2 : -1;
      const double want = comp < 0 ? 0.0 : r.comps[static_cast<std::size_t>(comp)].samples[i];
      ASSERT_EQ(rows[i][static_cast<std::size_t>(k)], want) << "row " << i << " value " << k;
    }
  }
}

}  // namespace smfreq::import::testing
