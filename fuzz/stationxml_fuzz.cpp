// The StationXML reader on arbitrary bytes, and the response of every epoch it returns at a few
// frequencies. Bad input must end in an ImportError, never in a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/error.h"
#include "import/formats/stationxml.h"
#include "import/response.h"

using namespace smfreq::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    for (const ChannelEpoch& e : parse_stationxml("fuzz", text)) {
      for (const double f : {0.0, 0.1, 1.0, 10.0}) (void)response_at(e, f);
      (void)motion_unit(e.input_units);
    }
  } catch (const ImportError&) {
  }
  return 0;
}
