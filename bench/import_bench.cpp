// The importer on three components of 131072 samples, in memory: reading the agency texts,
// preparing the components and writing the record text.
// - K-NET: three files of raw counts, eight to a line, scaled and demeaned;
// - AT2: three files of g values in E15.7, five to a line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "import/importer.h"

namespace {

using namespace smfreq::import;

constexpr int samples = 131072;

std::string knet_text(const char* dir, int seed) {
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
  std::mt19937 gen(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> counts(-400000, 400000);
  for (int i = 0; i < samples; ++i) {
    std::snprintf(buf, sizeof buf, "%8d ", 1200 + counts(gen));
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

}  // namespace
