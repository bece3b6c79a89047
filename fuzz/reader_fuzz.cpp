// One text format's reader (SMFREQ_FUZZ_FORMAT, a name parse_as knows) on arbitrary bytes, then a
// whole import of them. Bad input must end in an ImportError, never in a crash or undefined
// behaviour.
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
  opt.allow_short = size % 2 == 0;
  try {
    (void)parse_as(SMFREQ_FUZZ_FORMAT, "fuzz", text, opt);
  } catch (const ImportError&) {
  }
  try {
    ImportOptions io;
    io.inputs = {"fuzz"};
    io.parse = opt;
    const ImportResult r = import_texts(io, {text});
    (void)metadata_json(r);
    (void)summary_text(r);
  } catch (const ImportError&) {
  }
  return 0;
}
