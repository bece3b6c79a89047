// The catalogue reader of --events on arbitrary bytes (CSV and GeoJSON), then the choice of the
// events within a record's span for the catalogue read. Bad input must end in an ImportError,
// never in a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/catalogue.h"
#include "import/error.h"

using namespace smfreq::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const Catalogue c = parse_catalogue("fuzz", text);
    for (const CatalogueEvent& e : c.events) {
      (void)predicted_arrivals(e, 35.5, -117.5);
      (void)events_within(c, e.origin_us, e.origin_us + 120'000'000, 35.5, -117.5);
    }
  } catch (const ImportError&) {
  }
  return 0;
}
