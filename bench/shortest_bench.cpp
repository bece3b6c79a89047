// The shortest round-trip text of a double: std::to_chars against textio::shortest_text, ns per
// value (items/s) on three kinds of values:
// - short: values of a few digits (0.01 * i, the times of a record's rows);
// - knet: K-NET-like samples, counts * 3920 / 6182761 less a mean (16 to 17 digits);
// - random: random bit patterns of finite doubles (every exponent).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "textio/shortest.h"

namespace {

constexpr std::size_t count = 4096;

std::vector<double> values(int kind) {
  std::mt19937_64 gen(42);
  std::vector<double> v(count);
  std::uniform_int_distribution<int> counts(-160000, 160000);
  for (std::size_t i = 0; i < count; ++i) {
    if (kind == 0) {
      v[i] = static_cast<double>(i) * 0.01;
    } else if (kind == 1) {
      v[i] = counts(gen) * 3920.0 / 6182761 - 0.7589411632421846;
    } else {
      double d = 0;
      do {
        const std::uint64_t bits = gen();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      v[i] = d;
    }
  }
  return v;
}

char* std_to_chars(char* p, double v) {
  return std::to_chars(p, p + smfreq::textio::max_shortest, v).ptr;
}

void run(benchmark::State& state, int kind, char* (*put)(char*, double)) {
  const auto v = values(kind);
  std::vector<char> out(count * smfreq::textio::max_shortest);
  for (auto _ : state) {
    char* p = out.data();
    for (double x : v) p = put(p, x);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

BENCHMARK_CAPTURE(run, to_chars_short, 0, std_to_chars);
BENCHMARK_CAPTURE(run, shortest_text_short, 0, smfreq::textio::shortest_text);
BENCHMARK_CAPTURE(run, to_chars_knet, 1, std_to_chars);
BENCHMARK_CAPTURE(run, shortest_text_knet, 1, smfreq::textio::shortest_text);
BENCHMARK_CAPTURE(run, to_chars_random, 2, std_to_chars);
BENCHMARK_CAPTURE(run, shortest_text_random, 2, smfreq::textio::shortest_text);

}  // namespace
