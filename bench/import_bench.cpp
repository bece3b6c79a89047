// The importer on three components of 131072 samples, in memory: reading the agency texts,
// preparing the components and writing the record text.
// - K-NET: three files of raw counts, eight to a line, scaled and demeaned;
// - AT2: three files of g values in E15.7, five to a line;
// - the record text alone of a K-NET set, on counts as a recorder stores them (/record, the
//   model of bench/import-vs-run) and on uniform counts that hardly ever repeat (/uniform).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "import/importer.h"

namespace {

using namespace smfreq::import;

constexpr int samples = 131072;

// Counts of a large event as bench/import-vs-run models them (see there): noise through a 3 Hz
// resonance under a rise-hold-decay envelope (15 s quiet, 10 s rise, 40 s hold, decay with 270 s),
// peak 157 723 counts, a noise floor of 3 counts and an offset of 1200.
std::vector<int> record_counts(int seed) {
  constexpr double dt = 0.01, pi = 3.14159265358979323846, f = 3, z = 0.5;
  const double w = 2 * pi * f, r = std::exp(-z * w * dt);
  const double a1 = 2 * r * std::cos(w * dt * std::sqrt(1 - z * z)), a2 = -r * r;
  std::mt19937 gen(static_cast<unsigned>(seed));
  std::normal_distribution<double> e;
  std::vector<double> s(samples);
  double x1 = 0, x2 = 0, peak = 0;
  for (int i = 0; i < samples; ++i) {
    const double x = a1 * x1 + a2 * x2 + e(gen);
    x2 = x1;
    x1 = x;
    const double t = i * dt;
    const double env = t < 15 ? 0 : t < 25 ? (t - 15) / 10 : t < 65 ? 1 : std::exp(-(t - 65) / 270);
    s[static_cast<std::size_t>(i)] = x * env;
    peak = std::max(peak, std::fabs(x * env));
  }
  std::vector<int> c(samples);
  for (int i = 0; i < samples; ++i)
    c[static_cast<std::size_t>(i)] =
        1200 +
        static_cast<int>(std::lround(s[static_cast<std::size_t>(i)] / peak * 157723 + 3 * e(gen)));
  return c;
}

std::vector<int> uniform_counts(int seed) {
  std::mt19937 gen(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> counts(-400000, 400000);
  std::vector<int> c(samples);
  for (auto& v : c) v = 1200 + counts(gen);
  return c;
}

std::string knet_text(const char* dir, int seed, bool record_like = false) {
  std::string s;
  const char* labels[] = {"Origin Time",
                          "Lat.",
                          "Long.",
                          "Depth. (km)",
                          "Mag.",
                          "Station Code",
                          "Station Lat.",
                          "Station Long.",
                          "Station Height(m)",
                          "Record Time",
                          "Sampling Freq(Hz)",
                          "Duration Time(s)",
                          "Dir.",
                          "Scale Factor",
                          "Max. Acc. (gal)",
                          "Last Correction",
                          "Memo."};
  const char* values[] = {"2021/03/04 05:06:00",
                          "38.125",
                          "141.750",
                          "45",
                          "5.8",
                          "XYZ001",
                          "38.5000",
                          "140.9000",
                          "120",
                          "2021/03/04 05:06:31",
                          "100Hz",
                          "1311",
                          dir,
                          "3920(gal)/6182761",
                          "100.000",
                          "2021/03/04 05:06:16",
                          ""};
  char buf[64];
  for (int i = 0; i < 17; ++i) {
    std::snprintf(buf, sizeof buf, "%-18s%s\n", labels[i], values[i]);
    s += buf;
  }
  const std::vector<int> counts = record_like ? record_counts(seed) : uniform_counts(seed);
  for (int i = 0; i < samples; ++i) {
    std::snprintf(buf, sizeof buf, "%8d ", counts[static_cast<std::size_t>(i)]);
    s += buf;
    if (i % 8 == 7 || i + 1 == samples) s += '\n';
  }
  return s;
}

std::string at2_text(const char* comp, int seed) {
  std::string s = "PEER NGA STRONG MOTION DATABASE RECORD\nSample Quake, 1/4/2021, Sample Hill, ";
  s += comp;
  s += "\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS= 131072, DT=    0.01 SEC\n";
  std::mt19937 gen(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> g(-0.5, 0.5);
  char buf[32];
  for (int i = 0; i < samples; ++i) {
    std::snprintf(buf, sizeof buf, "%15.7E", g(gen));
    s += buf;
    if (i % 5 == 4 || i + 1 == samples) s += '\n';
  }
  return s;
}

void run_import(benchmark::State& state, const std::vector<std::string>& texts) {
  ImportOptions opt;
  opt.inputs = {"a", "b", "c"};
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    const ImportResult r = import_texts(opt, texts);
    const std::string rec = record_text(r);
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * samples);
}

void BM_import_knet_3x131072(benchmark::State& state) {
  static const std::vector<std::string> texts = {knet_text("N-S", 1), knet_text("E-W", 2),
                                                 knet_text("U-D", 3)};
  run_import(state, texts);
}
BENCHMARK(BM_import_knet_3x131072)->Unit(benchmark::kMillisecond);

void BM_import_at2_3x131072(benchmark::State& state) {
  static const std::vector<std::string> texts = {at2_text("000", 1), at2_text("090", 2),
                                                 at2_text("UP", 3)};
  run_import(state, texts);
}
BENCHMARK(BM_import_at2_3x131072)->Unit(benchmark::kMillisecond);

// The record text alone, of the imported K-NET set.
void BM_record_text_knet(benchmark::State& state, bool record_like) {
  const std::vector<std::string> texts = {knet_text("N-S", 1, record_like),
                                          knet_text("E-W", 2, record_like),
                                          knet_text("U-D", 3, record_like)};
  ImportOptions opt;
  opt.inputs = {"a", "b", "c"};
  const ImportResult r = import_texts(opt, texts);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string rec = record_text(r);
    bytes += rec.size();
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * samples);
}
BENCHMARK_CAPTURE(BM_record_text_knet, record, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_record_text_knet, uniform, false)->Unit(benchmark::kMillisecond);

}  // namespace
