// The GeoNet V1A/V2A reader on arbitrary bytes, then a whole import of them. Bad input must end in
// an ImportError, never in a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/error.h"
#include "import/formats.h"
#include "import/importer.h"

using namespace smfreq::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseOptions opt;
  opt.quantity = static_cast<Quantity>(size % 3);
  try {
    (void)parse_as("geonet", "fuzz", text, opt);
  } catch (const ImportError&) {
  }
  try {
    ImportOptions io;
    io.inputs = {"fuzz"};
    io.parse = opt;
    io.parse.quantity = Quantity::acceleration;
    const ImportResult r = import_texts(io, {text});
    (void)metadata_json(r);
    (void)summary_text(r);
  } catch (const ImportError&) {
  }
  return 0;
}
