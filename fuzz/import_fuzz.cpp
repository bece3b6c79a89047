// The import parsers on arbitrary bytes: every format's parser, then a whole import with
// recognition, component order and preparation, and the texts of the record, metadata and
// summary. Bad input must end in an ImportError, never in a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/error.h"
#include "import/formats.h"
#include "import/importer.h"
#include "import/text/fortran_format.h"

using namespace smfreq::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseOptions opt;
  opt.quantity = static_cast<Quantity>(size % 3);
  opt.input_unit_given = size % 7 != 0;  // plain columns state no unit: refused without one
  for (const char* f : {"knet", "at2", "v2", "v1", "cosmos", "columns"}) {
    try {
      (void)parse_as(f, "fuzz", text, opt);
    } catch (const ImportError&) {
    }
  }
  try {
    ImportOptions io;
    io.inputs = {"fuzz"};
    io.parse.quantity = opt.quantity;
    io.parse.input_unit_given = opt.input_unit_given;
    io.parse.skip_lines = 1;
    io.taper_s = size % 2 ? 0.01 : 0;
    io.detrend = size % 5 == 0;
    const ImportResult r = import_texts(io, {text});
    (void)record_text(r);
    (void)metadata_json(r);
    (void)summary_text(r);
  } catch (const ImportError&) {
  }
  std::string why;
  (void)FortranFormat::parse(text.substr(0, text.find('\n')), why);
  return 0;
}
