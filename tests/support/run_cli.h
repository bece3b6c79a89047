// smfreq-run in a test's folder, and the files it writes read back: run.json as JSON and
// motions.npy as its ten columns.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/runner.h"

namespace smfreq::testing {

inline RunResult run_cli(const RunDir& d, const std::vector<std::string>& args) {
  const_cast<RunDir&>(d).use_program(SMFREQ_RUN_EXE);
  return d.run("", args);
}

inline base::Json json_of(const RunDir& d, const std::string& name) {
  std::string err;
  auto j = base::parse_json(d.read(name), &err);
  EXPECT_TRUE(j) << name << ": " << err;
  return j ? *j : base::Json();
}

// The columns of motions.npy (rows of ten doubles after the header).
inline std::vector<std::vector<double>> npy_columns(const std::string& bytes) {
  const std::size_t start = bytes.find('\n') + 1;
  const std::size_t rows = (bytes.size() - start) / 80;
  std::vector<std::vector<double>> cols(10, std::vector<double>(rows));
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < 10; ++c)
      std::memcpy(&cols[c][r], bytes.data() + start + (r * 10 + c) * 8, 8);
  return cols;
}

}  // namespace smfreq::testing
