#include "record/reader.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "textio/listin.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::record {
namespace {

using textio::in;

// A data row: the time value, then values 1..42.
constexpr int row_values = 43;
// Where the three channels stand in a row (value 13, 14 and 16 after the time).
constexpr int channel1 = 13, channel2 = 14, channel3 = 16;

// The values of a row that anything reads: the time value and the three channels. The READ
// only checks the others.
constexpr std::uint64_t stored_values = std::uint64_t{1} << 0 | std::uint64_t{1} << channel1 |
                                        std::uint64_t{1} << channel2 | std::uint64_t{1} << channel3;

std::string_view text(const state::Text90& t) {
  return {t.c, sizeof t.c};
}

void negate(state::WorkArray<double>& x, std::int32_t nt, std::int32_t mom) {
  const std::int32_t n = nt < mom ? nt : mom;
  for (std::int32_t k = 1; k <= n; ++k) x[k] = -x[k];
}

// Reads the record from the connected record unit, and closes it.
void read_connected(state::RunState& s) {
  textio::read_list(record_unit, {in(s.head1.c), in(s.head2.c), in(s.head3.c), in(s.head4.c)});
  textio::read_list(record_unit, {});

  // Each row goes straight into its place; rows beyond the capacity are counted and
  // echoed but not stored (such a record stops the run at the length check anyway).
  std::int64_t i = 1;
  double row[row_values];  // only the stored values are ever read
  for (;;) {
    // A stored value that gets a null value, or comes after a slash, keeps this zero.
    row[0] = row[channel1] = row[channel2] = row[channel3] = 0.0;
    const bool accepted =
        textio::read_list_doubles(record_unit, row, row_values, true, stored_values);
    // The READ stores the time value even for a row it does not accept.
    if (i <= s.mom) s.time[static_cast<std::int32_t>(i)] = row[0];
    if (!accepted) break;
    if (i <= s.mom) {
      const auto k = static_cast<std::int32_t>(i);
      s.xr1[k] = row[channel1];
      s.xr2[k] = row[channel2];
      s.xr3[k] = row[channel3];
    }
    textio::write_list_doubles(echo_unit, {row[0], row[channel1], row[channel2], row[channel3]});
    ++i;
  }
  textio::close_unit(record_unit);

  constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
  s.nt = static_cast<std::int32_t>(i - 1 < top ? i - 1 : top);
  s.dt = s.time[2] - s.time[1];
}

}  // namespace

void read_record(state::RunState& s) {
  read_record(s, text(s.infile));
}

void read_record(state::RunState& s, std::string_view name, Access access) {
  if (access == Access::read_only)
    textio::open_unit_for_reading(record_unit, name);
  else
    textio::open_unit(record_unit, name);
  read_connected(s);
}

void read_record(state::RunState& s, std::string_view name, const OpenRecord& open) {
  textio::open_unit_on(record_unit, name, open.fd, open.watch);
  read_connected(s);
}

void apply_sign_reversal(state::RunState& s) {
  if (s.myes != 1) return;
  if (s.my1 == 1) negate(s.xr1, s.nt, s.mom);
  if (s.my2 == 1) negate(s.xr2, s.nt, s.mom);
  if (s.my3 == 1) negate(s.xr3, s.nt, s.mom);
}

}  // namespace smfreq::record
