// The miniSEED reader on arbitrary bytes, then a whole import of them with every way of
// handling gaps. Bad input must end in an ImportError, never in a crash or undefined behaviour.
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
  opt.fill_gaps = size % 3 == 0 ? "" : size % 3 == 1 ? "zero" : "linear";
  try {
    (void)parse_as("mseed", "fuzz", text, opt);
  } catch (const ImportError&) {
  }
  try {
    ImportOptions io;
    io.inputs = {"fuzz"};
    io.format = "mseed";
    io.parse = opt;
    io.streams.response = "none";
    io.cut = true;
    const ImportResult r = import_texts(io, {text});
    (void)metadata_json(r);
    (void)summary_text(r);
  } catch (const ImportError&) {
  }
  return 0;
}
