// The texts of the measures' CSV files. Writing them is the caller's (the run's file set).
//
// Numbers are the shortest decimal that reads back as the same double; lines end in a line
// feed; an empty field is a value that does not exist (not a zero). A, V and D are the units of
// acceleration, velocity and displacement (gal, cm/s, cm; m/s2, m/s, m; g, g*s, g*s2).
//
// - measures.csv: `component,PGA (A),t_PGA (s),PGV (V),t_PGV (s),PGD (D),t_PGD (s),Arias (m/s),
//   D5-75 (s),D5-95 (s),CAV (V),SI (D),bracketed (s)`, then for each of PGA, PGV and PGD (unit
//   U): `X RotDp (U)` for each percentile p, `X RotD100 angle (deg)`, `X GM (U)`; then
//   `CAV5 (V),CAVstd (V),Husid 5% (s),...,Husid 95% (s)`; then for each of PGA, PGV and PGD:
//   `X RotD00 (U),X RotD00 angle (deg),X GMRotD50 (U),X GMRotD100 (U),X GMRotI50 (U),X GMRotI50
//   angle (deg),X larger (U),X arithmetic mean (U),X quadratic mean (U)`; then `Arias RotD50
//   (m/s),Arias RotD100 (m/s)`. Rows comp1, comp2, comp3. PGA, PGV and PGD are magnitudes; their
//   times are t0 + (first + index) * dt of the first sample of largest |x|. The pair's columns are
//   filled in the rows of the two horizontal components (the same values in both) and empty in the
//   vertical's row, and in every row when the record has no horizontal pair.
// - rsa.csv: `period (s),damping,PSA comp1 (A),PSV comp1 (V),SD comp1 (D),SA comp1 (A),...` for
//   comp1..comp3, and `points per step (S)` with S = substeps or samples: per damping
//   (ascending) a T = 0 row (PSA = SA = PGA, PSV = SD = 0, 1 point per step) and then one row per
//   period, ascending.
// - rotd.csv: `period (s),damping ratio,PSA RotDp (A),...,RotD100 angle (deg),PSA GM (A),points
//   per step (S)`, then `PSA RotD00 (A),RotD00 angle (deg),PSA GMRotD50 (A),PSA GMRotD100 (A),
//   PSA GMRotI50 (A),GMRotI50 angle (deg),PSA larger (A),PSA arithmetic mean (A),PSA quadratic
//   mean (A)`, the same rows as rsa.csv (the T = 0 row from the ground acceleration); only
//   the header when the record has no horizontal pair. (Its second column is not named like
//   rsa.csv's: the plot tool tells rsa.csv by the start of its header.)
// - fas_smooth.csv: `frequency (Hz),comp1 (U),comp2 (U),comp3 (U)`, U the spectra's unit, one
//   row per centre frequency; empty values at centres that are not usable.
// - eas.csv: `frequency (Hz),EAS (U)` at the same centres; empty values where the centre is not
//   usable at the effective amplitude spectrum's bandwidth; only the header without a pair.
// - husid.csv: `time (s),comp1,comp2,comp3`: the normalised Husid curve of each component at
//   sample i, time i dt after the first; empty past a shorter component's end and for a missing
//   component. Rows: the first and last sample, and every sample at which some curve has moved
//   by husid_step or more since the last row, with the sample before it. The curves rise
//   monotonically, so a line through the rows is within husid_step of each curve at every
//   sample, in at most about 6 / husid_step rows whatever the record's length.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "measures/measures.h"

namespace smfreq::measures {

// Appends the shortest decimal that reads back as `v` ("nan", "inf" and "-inf" as such).
void append_number(std::string& out, double v);

// Appends `fields` joined by commas and a line feed; a NaN field is left empty.
void append_row(std::string& out, const std::vector<double>& fields);

struct MeasureResult;

// The rise of a Husid curve that husid.csv resolves.
inline constexpr double husid_step = 1e-3;

// The bytes of each file, from a computed result.
// The name of a peak search, as --oscillator-steps takes it and the files' columns show it.
const char* steps_name(Steps s);

std::string render_measures(const MeasureResult& r);
std::string render_rsa(const MeasureResult& r);
std::string render_rotd(const MeasureResult& r);
std::string render_fas_smooth(const MeasureResult& r);
std::string render_eas(const MeasureResult& r);
std::string render_husid(const MeasureResult& r);

// Every file of the measures: name and bytes, in the order of file_names() (measures.h). Writing
// them is the caller's: the run puts them in its one set of files.
std::vector<std::pair<std::string, std::string>> render_files(const MeasureResult& r);

}  // namespace smfreq::measures
