// Everything a whole run leaves, and the outputs of an undisturbed run to compare with.
#pragma once

#include <string>

#include "support/bytes.h"
#include "support/records.h"
#include "support/runner.h"

namespace smfreq::testing {

// The console transcript and the three files.
struct Outputs {
  std::string out, echo, spectrum, wave;
};

inline Outputs outputs(const RunDir& d, const RunResult& r, const std::string& wave = "wave.csv") {
  return {r.out, d.read("fort.99"), d.read("amp3.csv"), d.read(wave)};
}

inline void expect_same(const Outputs& a, const Outputs& b) {
  EXPECT_TRUE(same_bytes(a.out, b.out));
  EXPECT_TRUE(same_bytes(a.echo, b.echo));
  EXPECT_TRUE(same_bytes(a.spectrum, b.spectrum));
  EXPECT_TRUE(same_bytes(a.wave, b.wave));
}

// The outputs of an undisturbed run of `record` from the regular file "rec.csv".
inline Outputs reference_outputs(const std::string& record) {
  RunDir d;
  d.write("rec.csv", record);
  RunResult r = d.run(plain_answers("rec.csv"));
  EXPECT_EQ(r.status, 0);
  return outputs(d, r);
}

}  // namespace smfreq::testing
