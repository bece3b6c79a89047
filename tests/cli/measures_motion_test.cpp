// smfreq-run --measures end to end: the smoothed spectra come from the very acceleration that
// motions.npy holds, and the oscillators' peak searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "measures/smoothing.h"
#include "support/records.h"
#include "support/run_cli.h"
#include "support/runner.h"

namespace smfreq::testing {
namespace {

// A record with a strong long-period part (which the band-pass cuts) and a burst.
std::string burst_record() {
  return make_record(1000, 0.01, ",", [](int i, int k) -> double {
    const double t = 0.01 * i;
    if (k == 13) return 30.0 * std::sin(7.0 * t) * std::exp(-0.3 * t) + 20.0 * std::sin(0.4 * t);
    if (k == 14) return ((i * 131) % 97) - 48.0 + 15.0 * std::cos(0.3 * t);
    if (k == 16) return 5.0 * std::cos(2.0 * t) * std::exp(-0.1 * t);
    return 0.0;
  });
}

std::vector<double> numbers(const std::string& row) {
  std::vector<double> v;
  std::size_t at = 0;
  while (at <= row.size()) {
    std::size_t end = row.find(',', at);
    if (end == std::string::npos) end = row.size();
    const std::string f = row.substr(at, end - at);
    v.push_back(f.empty() ? std::nan("") : std::stod(f));
    at = end + 1;
  }
  return v;
}

// |DFT| of x padded with zeros to `nf`, times dt, at bins 0..nf/2: the plain sum.
std::vector<double> dft_amplitude(const std::vector<double>& x, std::size_t nf, double dt) {
  std::vector<double> amp(nf / 2 + 1);
  for (std::size_t k = 0; k < amp.size(); ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t q = 0; q < x.size(); ++q) {
      const double phase =
          -2.0 * std::numbers::pi * static_cast<double>((k * q) % nf) / static_cast<double>(nf);
      sum += x[q] * std::complex<double>(std::cos(phase), std::sin(phase));
    }
    amp[k] = std::abs(sum) * dt;
  }
  return amp;
}

// fas_smooth.csv and eas.csv are the smoothing of the transform of motions.npy's acceleration,
// with and without a window: the same motion as every other measure, not the run's padded
// spectrum (whose filter's acausal tails the cut record lacks).
TEST(MeasuresMotion, SmoothedSpectraAreThoseOfTheMotionsAcceleration) {
  RunDir d;
  d.write("rec.csv", burst_record());
  const std::vector<std::string> windows[] = {{}, {"--window", "1.5,6"}};
  for (const auto& window : windows) {
    std::vector<std::string> args{"rec.csv", "-q",       "--bandpass", "0.05,0.1,20,25",
                                  "-o",      "out",      "--measures", "--periods",
                                  "0.1,1",   "--motions"};
    args.insert(args.end(), window.begin(), window.end());
    const RunResult r = run_cli(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<double>> cols = npy_columns(d.read("out/motions.npy"));
    const std::size_t n = cols[0].size();
    ASSERT_EQ(n, window.empty() ? 1000u : 601u);
    std::size_t nf = 4;
    while (nf < n) nf *= 2;
    const double dt = 0.01;
    std::vector<double> freq(nf / 2 + 1);
    for (std::size_t k = 0; k < freq.size(); ++k)
      freq[k] = static_cast<double>(k) / (static_cast<double>(nf) * dt);
    std::vector<double> amp[3];
    for (std::size_t c = 0; c < 3; ++c) amp[c] = dft_amplitude(cols[1 + c], nf, dt);
    std::vector<double> qm(freq.size());
    for (std::size_t k = 0; k < qm.size(); ++k)
      qm[k] = std::sqrt(0.5 * (amp[0][k] * amp[0][k] + amp[1][k] * amp[1][k]));

    const std::vector<std::string> fas = lines(d.read("out/fas_smooth.csv"));
    const std::vector<std::string> eas = lines(d.read("out/eas.csv"));
    ASSERT_EQ(fas.size(), 201u);
    ASSERT_EQ(eas.size(), fas.size());
    std::vector<double> centres;
    for (std::size_t i = 1; i < fas.size(); ++i) centres.push_back(numbers(fas[i])[0]);
    const double* a[3] = {amp[0].data(), amp[1].data(), amp[2].data()};
    const auto sm =
        measures::KoSmoother(freq, 20.0).smooth(std::span<const double* const>(a, 3), centres);
    const double* q = qm.data();
    const auto es =
        measures::KoSmoother(freq, 188.0).smooth(std::span<const double* const>(&q, 1), centres);
    // The transforms round differently (the run's with its ten-digit 2 pi): near the filter's
    // zeros a part in 1e-9 of the spectrum's top is the agreement to expect.
    double top[4] = {};
    for (std::size_t i = 0; i < centres.size(); ++i) {
      for (std::size_t c = 0; c < 3; ++c)
        if (!std::isnan(sm[c][i])) top[c] = std::max(top[c], sm[c][i]);
      if (!std::isnan(es[0][i])) top[3] = std::max(top[3], es[0][i]);
    }
    int compared = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
      const std::vector<double> row = numbers(fas[i + 1]);
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::isnan(sm[c][i])) {
          EXPECT_TRUE(std::isnan(row[1 + c])) << centres[i];
          continue;
        }
        EXPECT_NEAR(row[1 + c], sm[c][i], 1e-8 * sm[c][i] + 1e-9 * top[c])
            << centres[i] << " comp" << c + 1;
        ++compared;
      }
      const double e = numbers(eas[i + 1])[1];
      if (!std::isnan(es[0][i])) {
        EXPECT_NEAR(e, es[0][i], 1e-8 * es[0][i] + 1e-9 * top[3]) << centres[i];
      }
    }
    EXPECT_GT(compared, 500);
  }
}

}  // namespace
}  // namespace smfreq::testing
