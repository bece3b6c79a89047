// The run state: the working arrays and the scalars that the steps of a run share. Every front
// end (the console dialogue, smfreq-run, the Python module, the benchmarks) drives the same
// steps over one of these.
//
// Glossary. The names are short, in the style of the program's working variables; each is
// defined once here and used with this meaning everywhere.
//
//   sample i      element i of an array, 1-based: sample 1 is the record's first data row
//   channel       one of the three signals taken from the record (values 13, 14 and 16 of a
//                 row); channel k lives in xr<k>, x<k> and fx<k>, and is comp<k> in the files
//   nt            number of samples: the record's, then the window's once it is cut
//   dt            sampling interval (s): the second row's time minus the first's
//   mom           capacity of the run's working arrays, in samples (132000 for the console
//                 program); max_nf the run's longest transform (131072 for the console program)
//   nf            transform length: the smallest power of two from 4 up to max_nf >= nt
//   if1           log2(nf), from 2 to 17 for the console program (reported only)
//   dur           the transform's duration nf * dt (s); the window's duration once cut
//   dom           angular frequency step 2 pi / dur (rad/s), with 2 pi as `twopi`
//   nom           bins of a one-sided spectrum: nf / 2 + 1; bin i is the angular frequency
//                 (i - 1) * dom
//   eom           nom * dom: one step above the top bin's angular frequency (reported only)
//   nbd           band-pass answer (1: filter with fl1 < fl2 < fh1 < fh2 in Hz)
//   oml1..omh2    the filter's corners as angular frequencies (2 pi f)
//   nit           integration answer: 0 none, 1 once, 2 twice, 3 differentiate
//   myes, my1..3  sign-reversal answers (1: yes)
//   icut          window answer (1: cut); stime its start (s), nstime the samples before it,
//                 ndur the samples in it
//   iskip         skip answer, then the step between written samples
//   unit          a numbered text connection of textio (5 the console's input, 6 its output,
//                 10 the spectrum file, 11 the record and then the waveform file, 99 the echo
//                 file "fort.99"); a physical unit (gal, cm/s) is units/'s business
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace smfreq::state {

// The console program's capacity of every working array, in samples.
inline constexpr std::int32_t mom = 132000;

// The console program's longest transform: records with more samples stop its run.
inline constexpr std::int32_t max_nf = 131072;

// The longest record the other front ends (smfreq-run, the Python module, the importer) take,
// in samples: 2^21, 5.8 hours at 100 samples/s. A run of it holds arrays of this many samples,
// 104 bytes each (seven arrays of doubles and three of complex values), 208 MiB, and with the
// measures 730 MiB at its peak; longer records are refused before anything of their size is
// made.
inline constexpr std::int32_t longest_record = std::int32_t{1} << 21;

// The size of a run's working arrays: `mom` samples each, and its longest transform `max_nf`.
struct Capacity {
  std::int32_t mom;
  std::int32_t max_nf;
};

// The console program's capacity.
inline constexpr Capacity console{mom, max_nf};

// The capacity of a run of a record of `n` samples: the console program's when it holds them
// (so that such a record gives the same bytes in every front end), else the next power of two
// up to `longest_record`, as both the arrays' capacity and the longest transform. The front ends
// refuse an `n` beyond `longest_record` before they ask.
constexpr Capacity capacity_for(std::int64_t n) {
  if (n <= max_nf) return console;
  std::int32_t p = max_nf;
  while (p < n && p < longest_record) p *= 2;
  return {p, p};
}

// 2*pi as the ten-digit decimal the program uses everywhere (for the grid, the filter
// corners and the frequency column): not the full-precision value.
inline constexpr double twopi = 6.283185307;

// A double complex value, real part first.
struct cplx {
  double re;
  double im;
};

// A fixed array of `n` elements indexed 1..n, zero at start, `n` chosen when it is made.
// The storage comes from calloc, so its pages are mapped lazily: a short record
// touches only the few pages it uses.
template <class T>
class WorkArray {
 public:
  explicit WorkArray(std::int32_t n)
      : n_(n), p_(static_cast<T*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(T)))) {
    if (p_ == nullptr) throw std::bad_alloc();
  }
  ~WorkArray() { std::free(p_); }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;

  T& operator[](std::int32_t i) {
#ifdef SMFREQ_CHECKED
    if (i < 1 || i > n_) std::abort();
#endif
    return p_[i];
  }
  const T& operator[](std::int32_t i) const {
#ifdef SMFREQ_CHECKED
    if (i < 1 || i > n_) std::abort();
#endif
    return p_[i];
  }
  // Element 1 of the array; data()[k] is element k + 1.
  T* data() {
    return p_ + 1;
  }
  const T* data() const {
    return p_ + 1;
  }

 private:
  std::int32_t n_;
  T* p_;
};

// A 90-character text variable (file names and header values).
struct Text90 {
  char c[90];
};

struct RunState {
  // The console program's capacity unless a front end chooses the run's own.
  explicit RunState(Capacity c = console)
      : mom(c.mom),
        max_nf(c.max_nf),
        time(mom),
        xr1(mom),
        xr2(mom),
        xr3(mom),
        x1(mom),
        x2(mom),
        x3(mom),
        fx1(mom),
        fx2(mom),
        fx3(mom) {}

  // Capacity, fixed for the run.
  const std::int32_t mom;
  const std::int32_t max_nf;
  Capacity capacity() const { return {mom, max_nf}; }

  // Working arrays.
  WorkArray<double> time;
  WorkArray<double> xr1, xr2, xr3;
  WorkArray<double> x1, x2, x3;
  WorkArray<cplx> fx1, fx2, fx3;

  // Text variables.
  Text90 infile{};
  Text90 head1{}, head2{}, head3{}, head4{};

  // Record.
  std::int32_t nt = 0;
  double dt = 0.0;
  std::int32_t myes = 0, my1 = 0, my2 = 0, my3 = 0;

  // Spectral grid.
  std::int32_t nf = 0, if1 = 0, nom = 0;
  double dur = 0.0, dom = 0.0, eom = 0.0;

  // Band-pass filter.
  std::int32_t nbd = 0;
  double fl1 = 0.0, fl2 = 0.0, fh1 = 0.0, fh2 = 0.0;
  double oml1 = 0.0, oml2 = 0.0, omh1 = 0.0, omh2 = 0.0;

  // Integration and differentiation.
  std::int32_t nit = 0;

  // Time window.
  std::int32_t icut = 0;
  double stime = 0.0;
  std::int32_t nstime = 0, ndur = 0;

  // Waveform file.
  std::int32_t iskip = 0;
};

}  // namespace smfreq::state
