// Fuzzes the data-row READ with items that keep no value: they are only checked, by quicker
// paths than the conversion, and must raise exactly the errors the conversion raises, at the same
// place, and leave every stored item as the conversion does.
//
// Input layout:
//   byte 0      chunk size of the memory unit (0: all bytes in one read)
//   bytes 1-6   which of the 43 values are stored (bit k of the 48 bits; the time value always is)
//   the rest    the text read
// The text is read as data rows until end of file or an error. The reference stores every value
// and gets its bytes one at a time, so that no quick path sees a whole value and the general
// scanner converts each one. Against it: all bytes at once storing only the chosen values (the
// quick paths, checking the others), and the same in the chosen chunks. The stored values, the
// outcome of every READ and the error report must agree in every way the processor runs of
// classifying the quick path's windows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cpu/cpu.h"
#include "textio/ioerror.h"
#include "textio/listin.h"
#include "textio/unit.h"

namespace {

using namespace smfreq::textio;
namespace cpu = smfreq::cpu;

constexpr int unit_no = 11;
constexpr std::size_t row_values = 43;
constexpr int max_rows = 100000;

template <class T>
void log_bytes(std::string& log, const T& v) {
  log.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads rows until the branch or an error; logs what a caller could see of each stored value.
std::string read_rows(std::string_view text, std::size_t chunk, std::uint64_t stored) {
  reset_units();
  attach_memory_input(unit_no, text, chunk);
  std::string log;
  try {
    double row[row_values];
    for (int r = 0; r < max_rows; ++r) {
      for (std::size_t k = 0; k < row_values; ++k) row[k] = -1.5 - static_cast<double>(k);
      const bool accepted = read_list_doubles(unit_no, row, row_values, true, stored);
      log += accepted ? 'R' : 'F';
      for (std::size_t k = 0; k < row_values; ++k) {
        if (((stored >> k) & 1) != 0) log_bytes(log, row[k]);
      }
      if (!accepted) break;
    }
  } catch (const IoError& e) {
    log += '!';
    log += report_text(e);
  }
  return log;
}

// The log of the run that stores every value, cut down to the stored ones.
std::string keep_stored(const std::string& full, std::uint64_t stored) {
  std::string log;
  std::size_t i = 0;
  while (i < full.size()) {
    const char c = full[i++];
    log += c;
    if (c != 'R' && c != 'F') {
      log.append(full, i, std::string::npos);
      break;
    }
    for (std::size_t k = 0; k < row_values; ++k, i += sizeof(double)) {
      if (((stored >> k) & 1) != 0) log.append(full, i, sizeof(double));
    }
  }
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const std::size_t chunk = data[0];
  std::uint64_t stored = 1;  // the time value
  for (std::size_t k = 0; k < row_values; ++k) {
    if (((data[1 + k / 8] >> (k % 8)) & 1) != 0) stored |= std::uint64_t{1} << k;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + 7, size - 7);

  const std::string reference = keep_stored(read_rows(text, 1, all_stored), stored);
  // Every way of classifying the quick path's windows that the processor runs: each level, and
  // avx2 with SSE2 windows as where pdep is slow.
  for (int way = 0; way <= 3; ++way) {
    const cpu::Level level = way == 3 ? cpu::Level::avx2 : cpu::all_levels[way];
    if (level > cpu::processor_level()) continue;
    const cpu::ScopedLevel at(level);
    const cpu::ScopedSlowPdep pdep(way == 3);
    if (read_rows(text, 0, stored) != reference) {
      std::fprintf(stderr, "checking values gives another result than converting them\n");
      __builtin_trap();
    }
    if (chunk > 1 && chunk < text.size() && read_rows(text, chunk, stored) != reference) {
      std::fprintf(stderr, "checking values in chunks of %zu gives another result\n", chunk);
      __builtin_trap();
    }
  }
  reset_units();
  return 0;
}
