// Every format of the table (import/formats.h) on arbitrary bytes: the first byte picks a row,
// whose detector and parser read the rest (StationXML's row: its channel epochs and the response
// of each at a few frequencies); then a whole import of the rest, with its format recognised, or
// given as the row's name where the first byte's next multiple of the row count is odd. A new
// row is fuzzed without a new target. Bad input must end in an ImportError, never in a crash or
// undefined behaviour.
//
// The seeds in fuzz/corpus/formats/ are named after their format and start with the byte of its
// row in the table as it was when they were added: a row added before theirs makes them seeds of
// a neighbour, still valid input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/error.h"
#include "import/formats.h"
#include "import/formats/stationxml.h"
#include "import/importer.h"
#include "import/response.h"

using namespace smfreq::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto rows = formats();
  const Format& row = rows[data[0] % rows.size()];
  const bool named = data[0] / rows.size() % 2 == 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ParseOptions opt;
  opt.quantity = static_cast<Quantity>(size % 3);
  opt.allow_short = size % 2 == 0;
  opt.input_unit_given = size % 7 != 0;  // plain columns state no unit: refused without one
  opt.fill_gaps = size % 5 == 0 ? "" : size % 5 < 3 ? "zero" : "linear";
  try {
    if (row.detect != nullptr) (void)row.detect(text);
    if (row.parse != nullptr) {
      (void)row.parse("fuzz", text, opt);
    } else {
      for (const ChannelEpoch& e : parse_stationxml("fuzz", text)) {
        for (const double f : {0.0, 0.1, 1.0, 10.0}) (void)response_at(e, f);
        (void)motion_unit(e.input_units);
      }
    }
  } catch (const ImportError&) {
  }
  try {
    ImportOptions io;
    io.inputs = {"fuzz"};
    if (named) io.format = std::string(row.name);
    io.parse = opt;
    io.parse.skip_lines = row.detect == nullptr ? 1 : 0;  // plain columns when nothing matches
    io.streams.response = "none";
    io.cut = size % 4 < 2;
    const ImportResult r = import_texts(io, {text});
    (void)record_text(r);
    (void)metadata_json(r);
    (void)summary_text(r);
  } catch (const ImportError&) {
  }
  return 0;
}
