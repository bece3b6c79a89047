/*
 * Writes the amplitude spectrum file: opens the unit on `name`, writes a list-directed header
 * line, then one formatted record per one-sided bin (frequency and three moduli), and closes the
 * unit.
 */
#include "spectral/spectrum_file.h"

#include "spectral/amplitude.h"
#include "textio/fmtout.h"
#include "textio/listout.h"
#include "textio/unit.h"

namespace smfreq::spectral {

void write_spectrum_file(state::RunState& s, std::string_view name) {
  // Static, so the format is built once and reused by later calls.
  static const textio::Format record(spectrum_record_format);
  textio::open_unit(spectrum_unit, name);
  textio::write_list(spectrum_unit, {"frequency(Hz),comp1, comp2, comp3"});
  const std::int32_t nom = s.nom;
  {
    // The inner block ends `rows` before the unit is closed.
    textio::FormattedRecords rows(spectrum_unit, record);
    for (std::int32_t i = 1; i <= nom; ++i) {
      // Bin 1 is 0 Hz; with dom = 0.1, bin 3 gives 0.2 / 6.283185307 ≈ 0.0318 Hz.
      const double f = bin_frequency(i, s.dom);
      rows.write({f, modulus(s.fx1[i]), modulus(s.fx2[i]), modulus(s.fx3[i])});
    }
  }
  textio::close_unit(spectrum_unit);
}

}  // namespace smfreq::spectral
