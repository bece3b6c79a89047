// Shared by the import tests: the fixtures folder, importing through the library, and the
// record text read back.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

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
