// The waveform record reader: header, data rows, echo file, sample count and interval, and
// the sign reversal of the channels.
#pragma once

#include <string_view>

#include "state/state.h"
#include "textio/unit.h"

namespace smfreq::record {

// The unit the record is read on, and the unit every accepted row is echoed to. Unless it is
// connected beforehand, the echo unit connects itself to "fort.99" at its first row.
inline constexpr int record_unit = 11;
inline constexpr int echo_unit = 99;

// How the record file is opened: as the console program's OPEN does (read-write where the file
// allows it), or for reading only.
enum class Access : bool { open, read_only };

// Reads the record file `name`: channels into `xr1`..`xr3`, time values into `time`, each
// accepted row echoed to unit 99; sets `nt` and `dt`. Failures throw textio::IoError.
void read_record(state::RunState& s, std::string_view name, Access access = Access::open);

// A record file the caller has opened for reading: read through `fd` from its position, each
// block read handed to `watch` (when not null), so that whatever the caller takes from those
// blocks (a digest) is of the very bytes read.
struct OpenRecord {
  int fd = -1;
  textio::ReadWatch* watch = nullptr;
};
// The same, from an opened record file (`name` is its name in messages).
void read_record(state::RunState& s, std::string_view name, const OpenRecord& open);

// The same for the file named by `infile` (blank-padded).
void read_record(state::RunState& s);

// Negates channel k (samples 1..`nt`) when `myes` is 1 and `myk` is 1; only exactly 1 means yes.
void apply_sign_reversal(state::RunState& s);

}  // namespace smfreq::record
