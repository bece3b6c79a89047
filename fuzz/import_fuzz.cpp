// The import parsers on arbitrary bytes: every format's parser, then a whole import with
// recognition, component order and preparation, and the texts of the record, metadata and
// summary. Bad input must end in an ImportError, never in a crash or undefined behaviour. The
// bytes are also K-NET data after a good header, read eight counts at once (AVX2) and a count at a
// time: the counts and the errors must be the same.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/formats/knet.h"
#include "import/importer.h"
#include "import/text/fortran_format.h"

using namespace smfreq::import;

namespace {

// The counts of a K-NET file of this data, as their bits, or its error.
std::vector<std::uint64_t> knet_counts(const std::string& data, bool avx2, std::string& error) {
  static const std::string head =
      "Origin Time       2021/03/04 05:06:00\nLat.              38.125\n"
      "Long.             141.750\nDepth. (km)       45\nMag.              5.8\n"
      "Station Code      XYZ001\nStation Lat.      38.5000\nStation Long.     140.9000\n"
      "Station Height(m) 120\nRecord Time       2021/03/04 05:06:31\n"
      "Sampling Freq(Hz) 100Hz\nDuration Time(s)  0\nDir.              N-S\n"
      "Scale Factor      4000(gal)/8000000\nMax. Acc. (gal)   1.104\n"
      "Last Correction   2021/03/04 05:06:16\nMemo.             \n";
  use_avx2_knet_lines(avx2);
  std::vector<std::uint64_t> bits;
  error.clear();
  try {
    for (const auto& c : parse_knet("fuzz", head + data, ParseOptions()))
      for (const double v : c.values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  } catch (const ImportError& e) {
    error = e.what();
  }
  use_avx2_knet_lines(true);
  return bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseOptions opt;
  opt.quantity = static_cast<Quantity>(size % 3);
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
  std::string wide_error, built_error;
  if (knet_counts(text, true, wide_error) != knet_counts(text, false, built_error) ||
      wide_error != built_error)
    __builtin_trap();
  return 0;
}
