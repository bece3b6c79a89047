#include "cli/motions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "pipeline/pipeline.h"

namespace smfreq::cli {

SpectraCopy copy_spectra(const state::RunState& s) {
  SpectraCopy c;
  const state::WorkArray<state::cplx>* fx[3] = {&s.fx1, &s.fx2, &s.fx3};
  for (std::size_t k = 0; k < 3; ++k) c.bins[k].assign(fx[k]->data(), fx[k]->data() + s.nom);
  return c;
}

Grid grid_of(const state::RunState& s) {
  return Grid{s.nt, s.nf, s.nom, s.dt, s.dom, s.dur, s.capacity()};
}

namespace {

// Leaves out the spectrum file: the motions write nothing. Takes the baseline off, if any.
class MotionSteps : public pipeline::Hook {
 public:
  explicit MotionSteps(const BaselineFit* baseline) : baseline_(baseline) {}
  bool before(pipeline::Step step, state::RunState&) override {
    return step != pipeline::Step::spectrum_file;
  }
  void after(pipeline::Step step, state::RunState& s) override {
    if (step == pipeline::Step::return_transform && baseline_ != nullptr)
      remove_baseline(*baseline_, s);
  }

 private:
  const BaselineFit* baseline_;
};

}  // namespace

namespace {

// One of the motions: the run's own steps from the integration to the window, with `nit` as
// the integration answer, in a state of its own.
void make_motion(const Grid& grid, const SpectraCopy& acc, const double* window, int nit,
                 bool sets_length, Motions& out, const BaselineFit* baseline) {
  auto s = std::make_unique<state::RunState>(grid.capacity);
  s->nt = grid.nt;
  s->dt = grid.dt;
  s->nf = grid.nf;
  s->nom = grid.nom;
  s->dom = grid.dom;
  s->dur = grid.dur;
  state::WorkArray<state::cplx>* fx[3] = {&s->fx1, &s->fx2, &s->fx3};
  for (std::size_t k = 0; k < 3; ++k)
    for (std::int32_t i = 1; i <= grid.nom; ++i)
      (*fx[k])[i] = acc.bins[k][static_cast<std::size_t>(i - 1)];
  pipeline::Settings settings;
  settings.integration = nit;
  if (window != nullptr) settings.window = std::array<double, 2>{window[0], window[1]};
  pipeline::SettingsAnswers answers(settings);
  MotionSteps steps(baseline);
  // The run's own steps from the integration to the window.
  pipeline::run(*s, answers, &steps, pipeline::Step::integration, pipeline::Step::window);
  const std::int32_t n = s->nt < s->mom ? (s->nt > 0 ? s->nt : 0) : s->mom;
  // Every motion gives the same offset and length; the first one made sets them.
  if (sets_length) {
    if (window != nullptr) out.offset = s->nstime;
    out.n = n;
  }
  const state::WorkArray<double>* x[3] = {&s->x1, &s->x2, &s->x3};
  for (std::size_t k = 0; k < 3; ++k)
    out.m[static_cast<std::size_t>(nit)][k].assign(x[k]->data(), x[k]->data() + n);
}

}  // namespace

Motions make_motions(const Grid& grid, const SpectraCopy& acc, const double* window, int threads,
                     int given, const BaselineFit* baseline) {
  Motions out;
  const int first = given == 0 ? 1 : 0;  // the first motion made
  // With threads, the others are made beside the first.
  std::exception_ptr error[3];
  std::thread helper[3];
  const auto one = [&](int nit) noexcept {
    try {
      make_motion(grid, acc, window, nit, nit == first, out, baseline);
    } catch (...) {
      error[nit] = std::current_exception();
    }
  };
  for (int nit = first + 1; nit <= 2 && threads > 1; ++nit) {
    if (nit == given) continue;
    try {
      helper[nit] = std::thread(one, nit);
    } catch (const std::system_error&) {
      break;  // made below, here
    }
  }
  for (int nit = 0; nit <= 2; ++nit)
    if (nit != given && !helper[nit].joinable()) one(nit);
  for (std::thread& t : helper)
    if (t.joinable()) t.join();
  for (const std::exception_ptr& e : error)
    if (e) std::rethrow_exception(e);
  return out;
}

BaselineFit fit_baseline(const Grid& grid, const SpectraCopy& acc) {
  Motions uncut;
  make_motion(grid, acc, nullptr, 2, true, uncut, nullptr);
  const auto& disp = uncut.m[2];
  BaselineFit fit;
  fit.n = static_cast<std::size_t>(uncut.n > 0 ? uncut.n : 0);
  const std::array<const double*, 3> series{disp[0].data(), disp[1].data(), disp[2].data()};
  const std::vector<processing::Baseline> b = processing::fit_baseline(series, fit.n, grid.dt);
  for (std::size_t k = 0; k < 3; ++k) {
    fit.comp[k] = b[k];
    double fit_peak = 0.0, before = 0.0, after = 0.0;
    for (std::size_t i = 0; i < fit.n; ++i) {
      const double p = processing::baseline_value(b[k], i, 0);
      fit_peak = std::max(fit_peak, std::fabs(p));
      before = std::max(before, std::fabs(disp[k][i]));
      after = std::max(after, std::fabs(disp[k][i] - p));
    }
    fit.fit_peak[k] = fit_peak;
    fit.peak_before[k] = before;
    fit.peak_after[k] = after;
  }
  return fit;
}

int baseline_derivative(int nit) {
  switch (nit) {
    case 0:
      return 2;
    case 1:
      return 1;
    case 2:
      return 0;
    default:
      return 3;
  }
}

void remove_baseline(const BaselineFit& b, state::RunState& s) {
  const std::size_t nt = static_cast<std::size_t>(s.nt < s.mom ? (s.nt > 0 ? s.nt : 0) : s.mom);
  const std::size_t n = std::min(b.n, nt);
  const int d = baseline_derivative(s.nit);
  state::WorkArray<double>* xs[6] = {&s.xr1, &s.xr2, &s.xr3, &s.x1, &s.x2, &s.x3};
  for (std::size_t k = 0; k < 6; ++k)
    processing::subtract_baseline(b.comp[k % 3], d, xs[k]->data(), n);
}

namespace {

// The table of motions.csv and motions.npy, row by row: `field(column, value)` for each of
// the ten columns of a row (time first), `value` null where a missing component has none, then
// `row_end()`. Both files are written through it, so they hold the same numbers.
template <class Field, class RowEnd>
void each_row(const MotionsTable& t, const std::array<bool, 3>& missing, Field field,
              RowEnd row_end) {
  const Motions& mo = t.motions;
  const auto n = static_cast<std::size_t>(mo.n > 0 ? mo.n : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double time = t.t0 + static_cast<double>(static_cast<std::int64_t>(i) + mo.offset) * t.dt;
    field(std::size_t{0}, &time);
    for (std::size_t m = 0; m < 3; ++m)
      for (std::size_t k = 0; k < 3; ++k)
        field(1 + 3 * m + k, !missing[k] && i < mo.m[m][k].size() ? &mo.m[m][k][i] : nullptr);
    row_end();
  }
}

std::size_t rows_of(const MotionsTable& t) {
  return static_cast<std::size_t>(t.motions.n > 0 ? t.motions.n : 0);
}

}  // namespace

std::string render_motions(const MotionsTable& t, const std::array<bool, 3>& missing) {
  static constexpr const char* quantity[3] = {"acc", "vel", "disp"};
  std::string out = "time (s)";
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t k = 0; k < 3; ++k)
      out += std::string(",") + quantity[m] + " comp" + std::to_string(k + 1) + " (" + t.units[m] +
             ")";
  out += '\n';
  // Ten fields of at most 24 characters and their separators per row.
  out.reserve(out.size() + rows_of(t) * 250);
  char buf[32];
  each_row(
      t, missing,
      [&](std::size_t column, const double* v) {
        if (column > 0) out.push_back(',');
        if (v != nullptr) {
          const auto r = std::to_chars(buf, buf + sizeof buf, *v);
          out.append(buf, r.ptr);
        }
      },
      [&] { out.push_back('\n'); });
  return out;
}

namespace {

// The .npy file's start for `rows` x `columns` doubles: magic (6), version (2) and header
// length (2), then the header, spaces and a newline making the data start at a multiple of 64
// bytes.
std::string npy_head(std::size_t rows, std::size_t columns) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  const std::size_t lead = 10;
  const std::size_t total = (lead + header.size() + 1 + 63) / 64 * 64;
  header.append(total - lead - header.size() - 1, ' ');
  header.push_back('\n');
  std::string out("\x93NUMPY\x01\x00", 8);
  out.push_back(static_cast<char>(header.size() & 0xffu));
  out.push_back(static_cast<char>(header.size() >> 8));
  out += header;
  return out;
}

void append_double(std::string& out, double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  char bytes[8];
  for (char& b : bytes) {
    b = static_cast<char>(bits & 0xffu);
    bits >>= 8;
  }
  out.append(bytes, sizeof bytes);
}

}  // namespace

std::string render_motions_npy(const MotionsTable& t, const std::array<bool, 3>& missing) {
  const std::size_t n = rows_of(t);
  std::string out = npy_head(n, 10);
  out.reserve(out.size() + n * 10 * 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  each_row(
      t, missing,
      [&](std::size_t, const double* v) { append_double(out, v != nullptr ? *v : nan); }, [] {});
  return out;
}

MotionsEnvelope render_motions_envelope(const MotionsTable& t, const std::array<bool, 3>& missing) {
  const Motions& mo = t.motions;
  const std::size_t n = rows_of(t);
  const std::size_t stretches = static_cast<std::size_t>(motions_envelope_stretches);
  MotionsEnvelope e;
  const std::size_t k = n <= 2 * stretches ? 1 : (n + stretches - 1) / stretches;
  e.samples = static_cast<std::int64_t>(k);
  e.units = t.units;
  const auto time = [&](std::size_t i) {
    return t.t0 + static_cast<double>(static_cast<std::int64_t>(i) + mo.offset) * t.dt;
  };
  if (n > 0) e.t0 = time(0);
  if (n > 1) e.step = (time(1) - time(0)) * static_cast<double>(k);
  const std::size_t pieces = (n + k - 1) / k;
  const std::size_t rows = k == 1 ? n : 2 * pieces;
  // The nine columns' values, column after column, then written row after row.
  std::vector<double> cols(rows * 9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t c = 0; c < 3; ++c) {
      double* to = cols.data() + (3 * m + c) * rows;
      const std::vector<double>& y = mo.m[m][c];
      const auto at = [&](std::size_t i) { return !missing[c] && i < y.size() ? y[i] : nan; };
      if (k == 1) {
        for (std::size_t i = 0; i < n; ++i) to[i] = at(i);
        continue;
      }
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t first = p * k, last = std::min(n, first + k);
        double lo = at(first), hi = lo;
        for (std::size_t i = first + 1; i < last; ++i) {
          const double v = at(i);
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        to[2 * p] = lo;
        to[2 * p + 1] = hi;
      }
    }
  e.npy = npy_head(rows, 9);
  e.npy.reserve(e.npy.size() + rows * 9 * 8);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t col = 0; col < 9; ++col) append_double(e.npy, cols[col * rows + r]);
  return e;
}

}  // namespace smfreq::cli
