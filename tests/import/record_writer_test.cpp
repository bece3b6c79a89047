// The record file as written (blocks formatted by two threads, written as they come) holds the
// same bytes as the record text, whatever the length, and every value reads back bit for bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "import/error.h"
#include "import/import_support.h"
#include "import/importer.h"
#include "support/runner.h"

namespace smfreq::import {
namespace {

using smfreq::testing::RunDir;

// A record of n rows with values of every size, and the awkward ones (signed zero, the smallest
// subnormal, the largest double, exponent forms) where blocks meet.
ImportResult made_record(std::size_t n, unsigned seed) {
  ImportResult r;
  r.units = "gal";
  r.dt = 0.005;
  r.npts = n;
  const char* names[] = {"NS", "EW", "UD"};
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  const double odd[] = {-0.0,
                        std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<double>::max(),
                        -std::numeric_limits<double>::max(),
                        1e21,
                        1e-05,
                        0.30000000000000004};
  for (std::size_t k = 0; k < 3; ++k) {
    r.comps[k].name = names[k];
    auto& s = r.comps[k].samples;
    s.resize(n);
    for (auto& v : s) v = std::ldexp(mantissa(gen), exponent(gen));
    for (std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, n - 1})
      if (at < n) s[at] = odd[(at + k) % std::size(odd)];
  }
  return r;
}

TEST(RecordWriter, TheFileHoldsTheRecordTextForEveryLength) {
  RunDir d;
  // One row; either side of a block's end; more blocks than are formatted ahead of the writer,
  // the last one short; the longest record the console program takes.
  for (const std::size_t n : {std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                              std::size_t{4097}, std::size_t{9 * 4096 + 7}, cut_samples}) {
    SCOPED_TRACE(n);
    const ImportResult r = made_record(n, static_cast<unsigned>(n));
    write_record(d.file("rec.csv"), r);
    const std::string written = d.read("rec.csv");
    const std::string text = record_text(r);
    ASSERT_EQ(written.size(), text.size());
    ASSERT_TRUE(written == text);
    testing::expect_record_matches(r);
    EXPECT_NE(d.read("rec.csv.json").find("\"npts\""), std::string::npos);
  }
  // Nothing of the staging is left beside the record.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(d.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

// The rows' times are written as std::to_chars writes i * dt, byte for byte, for the sampling
// intervals of the agencies and for awkward ones: long or inexact decimals, powers of two, times
// whose shortest text takes the exponent form, and steps too long for the quick way.
TEST(RecordWriter, TimesAreTheShortestTextOfEachRowsTime) {
  const double steps[] = {
      0.01, 0.005, 0.02, 0.001, 0.0025, 0.1, 1, 200, 0.004, 1.0 / 3.0, 1.0 / 128, 1e-05, 1e-07,
      123.456, 7.5e+6, 0.12345678901234, 0.3, 2.5e-4, 1e+15, 5e-324,
      // Times of many digits: with long runs of zeros, or up to the quick way's 15.
      1000, 0.001234567, 763.5, 99.99999};
  for (const double dt : steps) {
    SCOPED_TRACE(dt);
    ImportResult r;
    r.units = "gal";
    r.dt = dt;
    r.npts = cut_samples;
    for (auto& c : r.comps) c.samples.assign(r.npts, 0.0);
    const std::string text = record_text(r);
    std::size_t at = text.find('\n', text.find('\n') + 1) + 1;  // past the head lines
    for (std::size_t i = 0; i < r.npts; ++i) {
      char want[32];
      const std::size_t n = static_cast<std::size_t>(
          std::to_chars(want, want + 32, static_cast<double>(i) * dt).ptr - want);
      ASSERT_EQ(text.compare(at, n + 1, std::string(want, n) + ","), 0)
          << "row " << i << ": " << text.substr(at, 30);
      at = text.find('\n', at) + 1;
    }
    EXPECT_EQ(at, text.size());
  }
}

TEST(RecordWriter, AFolderThatCannotTakeTheRecordLeavesAnEarlierOneAlone) {
  RunDir d;
  d.write("rec.csv", "earlier\n");
  const ImportResult r = made_record(3 * 4096, 7);
  EXPECT_THROW(write_record(d.file("missing/rec.csv"), r), ImportError);
  std::filesystem::create_directory(d.path() / "rec.csv.json");  // a folder at the JSON's name
  EXPECT_THROW(write_record(d.file("rec.csv"), r), ImportError);
  EXPECT_EQ(d.read("rec.csv"), "earlier\n");
}

}  // namespace
}  // namespace smfreq::import
