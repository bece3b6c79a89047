/*
 * Reads smfreq-import's command line through one table of rows, where each row pairs an option's
 * help entry with a setter that checks the value and stores it in a Parsed. Once
 * base::parse_by_table has run the setters in command-line order, check_command applies the rules
 * that involve several options at once: the inputs, -o, --demean against --keep-mean, --event
 * against --events, --columns against --dt, and the unit of plain columns. The same rows produce
 * the help text, the JSON list of options and file_options, which passes on only the rows of the
 * "import" section. import_help_text fills the help template with the formats list and the options
 * help, builds it once and keeps it for later calls.
 */
#include "import/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/option_table.h"
#include "base/options.h"
#include "import/formats.h"
#include "units/units.h"

namespace smfreq::import {
namespace {

// --columns T,A,B,C or A,B,C: 1-based column numbers, '-' for none (0); the refusal, if any.
std::optional<std::string> column_list(std::string_view text, std::vector<int>& cols) {
  // Splits the text at each comma and trims every item. "-" becomes 0, and any other item must be
  // an integer from 1 to 1000. For example, "1,2,-,4" gives {1,2,0,4}. The number of entries is
  // checked by the caller, not here.
  for (;;) {
    const std::size_t c = text.find(',');
    const std::string_view item = base::trim_blanks(text.substr(0, c));
    std::int64_t v = 0;
    if (item == "-")
      cols.push_back(0);
    else if (base::integer_reason(item, v).empty() && v >= 1 && v <= 1000)
      cols.push_back(static_cast<int>(v));
    else
      return "--columns: " + base::quoted_text(item) + " is not a column number (1-based) or '-'";
    if (c == std::string_view::npos) break;
    text.remove_prefix(c + 1);
  }
  return std::nullopt;
}

// The command line as it is read: the command, and what is checked once every option is known.
struct Parsed {
  // --columns is kept as text, and --demean and --keep-mean as two flags, because they can only be
  // judged after every option is read; --dt, for example, may come after --columns.
  ImportCommand cmd;
  std::string columns;
  bool demean = false, keep_mean = false;
};

using base::OptionError;
using Result = std::optional<OptionError>;

Result bad(std::string reason) {
  return OptionError{std::move(reason)};
}

// A number >= 0 (or > 0 when `positive`), in the shared option grammar.
Result number_option(std::string_view v, bool positive, double& d) {
  // Refuses negative values, and zero as well when `positive` is set. d is written only on
  // success. For example, "0" is accepted for --taper and --pad but refused for --dt and
  // --water-level.
  double x = 0;
  if (!base::number_reason(v, x).empty() || x < 0 || (positive && x == 0))
    return bad(base::quoted_text(v) + " is not a " + (positive ? "positive" : "non-negative") +
               " number");
  d = x;
  return std::nullopt;
}

// The path is stored as given once it is known to be UTF-8.
Result set_out(Parsed& p, std::string_view, std::string_view v) {
  // smfreq-run names its record in run.json, which holds UTF-8 text only.
  if (!base::is_utf8(v)) return bad(base::quoted_text(v) + " is not UTF-8 text");
  p.cmd.out = v;
  return std::nullopt;
}

Result set_format(Parsed& p, std::string_view, std::string_view v) {
  // The name must be one the format table knows; --format also switches plain-column mode on when
  // its value is "columns".
  if (!known_format(std::string(v))) return bad("unknown format " + base::quoted_text(v));
  p.cmd.options.format = v;
  return std::nullopt;
}

Result set_quantity(Parsed& p, std::string_view, std::string_view v) {
  units::Kind k{};
  if (!units::kind_named(v, k))
    return bad(base::quoted_text(v) +
               " is not acceleration, velocity or displacement (or acc, vel, disp)");
  // Maps units::Kind to the importer's Quantity. Any kind other than acceleration or velocity
  // becomes displacement.
  p.cmd.options.parse.quantity = k == units::Kind::acceleration ? Quantity::acceleration
                                 : k == units::Kind::velocity   ? Quantity::velocity
                                                                : Quantity::displacement;
  return std::nullopt;
}

Result set_order(Parsed& p, std::string_view, std::string_view v) {
  // Only the number of entries is checked here (two commas means three entries). The text is
  // stored as given.
  if (std::count(v.begin(), v.end(), ',') != 2)
    return bad("three entries expected, e.g. --order 2,1,3 or --order EW,NS,-");
  p.cmd.options.order = v;
  return std::nullopt;
}

Result set_columns(Parsed& p, std::string_view, std::string_view v) {
  // Stored as text and parsed in check_command, where --dt is known.
  p.columns = v;
  return std::nullopt;
}

Result set_dt(Parsed& p, std::string_view, std::string_view v) {
  double d = 0;
  if (auto e = number_option(v, true, d)) return e;
  // A subnormal interval has no finite rate: every frequency of the run would be infinite.
  if (!std::isfinite(1.0 / d))
    return bad(base::quoted_text(v) + " is too small: 1/DT is not a finite number");
  p.cmd.options.parse.dt = d;
  return std::nullopt;
}

Result set_skip_lines(Parsed& p, std::string_view, std::string_view v) {
  std::int64_t n = 0;
  // The upper bound keeps the cast to int in range.
  if (!base::integer_reason(v, n).empty() || n < 0 || n > 1000000000)
    return bad(base::quoted_text(v) + " is not a whole number from 0");
  p.cmd.options.parse.skip_lines = static_cast<int>(n);
  return std::nullopt;
}

// A unit of acceleration the importer takes, or the refusal.
Result acceleration_unit(std::string_view v, double& divisor) {
  std::string name;
  if (!unit_factor(std::string(v), Quantity::acceleration, divisor, name))
    return bad(base::quoted_text(v) + " is not gal, m/s2 or g");
  return std::nullopt;
}

// The divisor becomes the input scale. input_unit_given is the flag that check_command requires
// before it accepts plain columns.
Result set_input_units(Parsed& p, std::string_view, std::string_view v) {
  double div = 1;
  if (auto e = acceleration_unit(v, div)) return e;
  p.cmd.options.parse.input_scale = div;
  p.cmd.options.parse.input_unit = v;
  p.cmd.options.parse.input_unit_given = true;
  return std::nullopt;
}

// The unit is only checked here and is stored as text.
Result set_units(Parsed& p, std::string_view, std::string_view v) {
  double div = 1;
  if (auto e = acceleration_unit(v, div)) return e;
  p.cmd.options.units = v;
  return std::nullopt;
}

Result set_taper(Parsed& p, std::string_view, std::string_view v) {
  // Zero is accepted, and a zero taper or pad adds nothing.
  return number_option(v, false, p.cmd.options.taper_s);
}

Result set_pad(Parsed& p, std::string_view, std::string_view v) {
  return number_option(v, false, p.cmd.options.pad_s);
}

Result set_channels(Parsed& p, std::string_view, std::string_view c) {
  // Refuses an empty list, a leading or trailing comma, and ",,". The patterns themselves are
  // stored unchecked.
  if (c.empty() || c.front() == ',' || c.back() == ',' || c.find(",,") != std::string_view::npos)
    return bad("an empty pattern in " + base::quoted_text(c));
  p.cmd.options.streams.channels = c;
  return std::nullopt;
}

Result set_fill_gaps(Parsed& p, std::string_view, std::string_view v) {
  if (v != "zero" && v != "linear") return bad(base::quoted_text(v) + " is not zero or linear");
  p.cmd.options.parse.fill_gaps = v;
  return std::nullopt;
}

Result set_response(Parsed& p, std::string_view, std::string_view m) {
  if (m != "sensitivity" && m != "full" && m != "none")
    return bad(base::quoted_text(m) + " is not sensitivity, full or none");
  p.cmd.options.streams.response = m;
  return std::nullopt;
}

// Fills f from up to four list entries before checking the count, so indexing stays inside the
// list. !(f[0] >= 0) also refuses a NaN. For example, 0.05,0.1,20,25 is accepted, but
// 0.1,0.1,20,25 is refused because F1 < F2 is strict.
Result set_prefilt(Parsed& p, std::string_view, std::string_view v) {
  std::vector<double> list;
  if (const std::string why = base::read_list("--prefilt", v, list); !why.empty())
    return base::refusal_of_line(why);
  std::array<double, 4> f{};
  for (std::size_t k = 0; k < 4 && k < list.size(); ++k) f[k] = list[k];
  if (list.size() != 4 || !(f[0] >= 0) || !(f[0] < f[1] && f[1] <= f[2] && f[2] < f[3]))
    return bad("four frequencies F1 < F2 <= F3 < F4 in Hz expected, got " + base::quoted_text(v));
  p.cmd.options.streams.prefilt = f;
  return std::nullopt;
}

Result set_water_level(Parsed& p, std::string_view, std::string_view v) {
  // The value must be greater than zero.
  return number_option(v, true, p.cmd.options.streams.water_level_db);
}

Result set_event(Parsed& p, std::string_view, std::string_view v) {
  // Only an empty name is refused. The file is read later by import_record.
  if (v.empty()) return bad("needs a file name");
  p.cmd.options.event_file = v;
  return std::nullopt;
}

Result set_events(Parsed& p, std::string_view, std::string_view v) {
  if (v.empty()) return bad("needs a file name");
  p.cmd.options.events_file = v;
  return std::nullopt;
}

// Two or three values: latitude within ±90, and longitude within ±360 in magnitude. Without an
// elevation, 0 is stored and station_has_elevation says it was not given.
Result set_station_coords(Parsed& p, std::string_view, std::string_view v) {
  std::vector<double> list;
  if (const std::string why = base::read_list("--station-coords", v, list, 3); !why.empty())
    return base::refusal_of_line(why);
  if (list.size() < 2 || std::fabs(list[0]) > 90 || std::fabs(list[1]) > 360)
    return bad("LAT,LON[,ELEV] expected (latitude -90 to 90), got " + base::quoted_text(v));
  p.cmd.options.station_coords =
      std::array<double, 3>{list[0], list[1], list.size() == 3 ? list[2] : 0};
  p.cmd.options.station_has_elevation = list.size() == 3;
  return std::nullopt;
}

// The same column value is given to every row.
constexpr int column = 23;
// The refusal text shared by every option that takes a value.
constexpr std::string_view needs = "needs a value";

// The options in the order of the help. Section "import": how files are read and prepared, the
// options other programs pass on to the importer; "program": what this program does instead.
const base::OptionRow<Parsed> rows[] = {
    {{.name = "-o",
      .value = "FILE",
      .needs = needs,
      .section = "program",
      .help = "the record to write (FILE.json is written beside it)",
      .column = column},
     set_out},
    {{.name = "--format",
      .value = "NAME",
      .needs = needs,
      .section = "import",
      .help = "a format of the list above (default: recognise)",
      .column = column},
     set_format},
    {{.name = "--quantity",
      .value = "Q",
      .needs = needs,
      .section = "import",
      .help = "acceleration (default), velocity or displacement, or acc, vel,\n"
              "disp (V2, COSMOS, AT2)",
      .column = column},
     set_quantity},
    {{.name = "--order",
      .value = "A,B,C",
      .needs = needs,
      .section = "import",
      .help = "comp1,comp2,comp3: channel numbers in reading order, component\n"
              "names or orientations, '-' for zeros (default: NS/first horizontal,\n"
              "EW/second, vertical, from the headers)",
      .column = column},
     set_order},
    {{.name = "--columns",
      .value = "T,A,B,C",
      .needs = needs,
      .section = "import",
      .help = "plain columns: 1-based column numbers of the time and the three\n"
              "components ('-' for a missing one); with --dt, A,B,C only",
      .column = column},
     set_columns},
    {{.name = "--dt",
      .value = "DT",
      .needs = needs,
      .section = "import",
      .help = "sampling interval of plain columns without a time column",
      .column = column},
     set_dt},
    {{.name = "--skip-lines",
      .value = "N",
      .needs = needs,
      .section = "import",
      .help = "header lines before the columns (default 0)",
      .column = column},
     set_skip_lines},
    {{.name = "--input-units",
      .value = "U",
      .needs = needs,
      .section = "import",
      .help = "unit of plain columns (needed: they state none) and SAC (default\n"
              "gal): gal, m/s2 or g (also written cm/s2, cm/s^2, cm/s/s, m/s^2 or\n"
              "m/s/s)",
      .column = column},
     set_input_units},
    {{.name = "--demean",
      .section = "import",
      .help = "remove the mean (default for uncorrected data: K-NET/KiK-net,\n"
              "COSMOS V0/V1, CSMIP V1)",
      .column = column},
     base::set_true<Parsed, &Parsed::demean>},
    {{.name = "--keep-mean",
      .section = "import",
      .help = "do not remove the mean",
      .column = column},
     base::set_true<Parsed, &Parsed::keep_mean>},
    {{.name = "--detrend",
      .section = "import",
      .help = "remove a least-squares straight line",
      .column = column},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::options, &ImportOptions::detrend>},
    {{.name = "--taper",
      .value = "S",
      .needs = needs,
      .section = "import",
      .help = "cosine taper of S seconds at both ends",
      .column = column},
     set_taper},
    {{.name = "--pad",
      .value = "S",
      .needs = needs,
      .section = "import",
      .help = "S seconds of zeros after the end",
      .column = column},
     set_pad},
    {{.name = "--units",
      .value = "U",
      .needs = needs,
      .section = "import",
      .help = "gal (default), m/s2 or g (the same spellings as --input-units); counts\n"
              "kept by --response none take none",
      .column = column},
     set_units},
    {{.name = "--cut",
      .section = "import",
      .help = "keep the first 131072 samples of a longer record (the most the console\n"
              "program smfreq takes); without it a record of up to 2097152 samples\n"
              "is kept whole and a longer one refused",
      .column = column},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::options, &ImportOptions::cut>},
    {{.name = "--allow-short",
      .section = "import",
      .help = "keep a file that holds fewer samples than its header states, with a\n"
              "warning, instead of refusing it",
      .column = column},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::options, &ImportOptions::parse,
                    &ParseOptions::allow_short>},
    {{.name = "--file-kinds",
      .section = "program",
      .help = "list the file-name extensions taken, tab-separated: EXT, KIND (set,\n"
              "single or component) and the suffix of a set's record name",
      .column = column,
      .stops = true},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::file_kinds>},
    {{.name = "--formats",
      .section = "program",
      .help = "print the table of the formats above as Markdown (docs/formats.md)",
      .column = column,
      .stops = true},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::formats>},
    {{.name = "--channels",
      .value = "P,...",
      .needs = needs,
      .section = "import",
      .help = "miniSEED: the channels to take, NET.STA.LOC.CHA patterns with ?\n"
              "and * (default: the one three-component set the files hold)",
      .column = column},
     set_channels},
    {{.name = "--fill-gaps",
      .value = "HOW",
      .needs = needs,
      .section = "import",
      .help = "miniSEED: fill gaps with zero or linear and drop overlaps\n"
              "(default: refuse them)",
      .column = column},
     set_fill_gaps},
    {{.name = "--response",
      .value = "MODE",
      .needs = needs,
      .section = "import",
      .help = "miniSEED: sensitivity (default for accelerometers), full (default\n"
              "for velocity sensors) or none (the record's unit is then counts)",
      .column = column},
     set_response},
    {{.name = "--prefilt",
      .value = "F1,F2,F3,F4",
      .needs = needs,
      .section = "import",
      .help = "full correction: cosine pre-filter corners in Hz (default 2/T,\n"
              "4/T, 0.8 and 0.9 times the Nyquist frequency)",
      .column = column},
     set_prefilt},
    {{.name = "--water-level",
      .value = "DB",
      .needs = needs,
      .section = "import",
      .help = "full correction: water level below the response's peak (default 60)",
      .column = column},
     set_water_level},
    {{.name = "--event",
      .value = "FILE",
      .needs = needs,
      .section = "import",
      .help = "the earthquake: flat JSON (id, time, lat, lon, depth, magnitude)\n"
              "or a GeoJSON Feature; written to FILE.json's event",
      .column = column},
     set_event},
    {{.name = "--events",
      .value = "FILE",
      .needs = needs,
      .section = "import",
      .help = "a catalogue (CSV with time, latitude, longitude, depth, id, or a\n"
              "GeoJSON FeatureCollection): the event whose predicted P and S\n"
              "arrivals both lie within the record is its event; none or several:\n"
              "no event and the flag no_event or several_events",
      .column = column},
     set_events},
    {{.name = "--station-coords",
      .value = "LAT,LON[,ELEV]",
      .needs = needs,
      .section = "import",
      .help = "the station's place (degrees, metres), written to FILE.json's station",
      .column = column},
     set_station_coords},
    {{.name = "--group",
      .section = "program",
      .help = "write nothing; print as JSON how the inputs make records:\n"
              "{\"records\": [{\"name\", \"inputs\", \"import\"}]}: the files of one\n"
              "station and instrument recorded together (K-NET sets, ESM, SAC,\n"
              "miniSEED, single-channel COSMOS...), with each StationXML beside\n"
              "the data of its stations; \"import\": false for a file in no agency\n"
              "format (a record as it is)",
      .label = "--group INPUT...",
      .column = column},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::group>},
    {{.name = "--list-options",
      .section = "program",
      .help = "print every option as JSON (name, aliases, value, section, help)",
      .column = column,
      .stops = true},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::list_options>},
    {{.name = "--help",
      .alias = "-h",
      .section = "program",
      .help = "this text",
      .column = column,
      .stops = true},
     base::set_true<Parsed, &Parsed::cmd, &ImportCommand::help>},
};

// What needs every option: the inputs, -o, and the options that go together.
std::optional<std::string> check_command(Parsed& p, const std::vector<std::string>& inputs) {
  // Every input is checked for UTF-8 first. The options that print and stop then need nothing
  // more, --group needs only inputs, and every other command also needs -o and a consistent set of
  // options.
  ImportCommand& cmd = p.cmd;
  ImportOptions& opt = cmd.options;
  for (const std::string& in : inputs) {
    // FILE.json names every input; JSON holds UTF-8 text only.
    if (!base::is_utf8(in)) return "INPUT " + base::quoted_text(in) + " is not UTF-8 text";
    opt.inputs.push_back(in);
  }
  // Returning before the input check lets --help, --formats, --file-kinds and --list-options work
  // with no input file.
  if (cmd.help || cmd.file_kinds || cmd.formats || cmd.list_options) return std::nullopt;
  if (opt.inputs.empty()) return "no input file";
  if (cmd.group) return std::nullopt;
  if (cmd.out.empty()) return "-o FILE is required";
  if (p.demean && p.keep_mean) return "--demean and --keep-mean exclude each other";
  if (!opt.event_file.empty() && !opt.events_file.empty())
    return "--event and --events exclude each other";
  // With neither flag given, opt.demean stays empty and the import picks the default for its data.
  if (p.demean) opt.demean = true;
  if (p.keep_mean) opt.demean = false;
  if (!p.columns.empty()) {
    std::vector<int> cols;
    if (auto why = column_list(p.columns, cols)) return why;
    // The --dt conflicts are checked before the general count, so "1,2,3,4" with --dt gives "give
    // one of them", while "2,3,4" with --dt gives three columns and no time column.
    if (cols.size() == 4 && opt.parse.dt)
      return "--columns with a time column and --dt: give one of them";
    if (cols.size() == 3 && !opt.parse.dt)
      return "--columns A,B,C without a time column needs --dt";
    if (cols.size() != 3 && cols.size() != 4) return "--columns: TIME,A,B,C or (with --dt) A,B,C";
    if (cols.size() == 4 && cols[0] == 0)
      return "--columns: the time column cannot be '-' (use --dt and A,B,C)";
    opt.parse.columns = cols;
    opt.parse.columns_have_time = cols.size() == 4;
  }
  // Plain columns state no unit, and none is taken for granted.
  const bool columns =
      !p.columns.empty() || opt.parse.dt || opt.parse.skip_lines > 0 || opt.format == "columns";
  if (columns && !opt.parse.input_unit_given) return columns_unit_refusal();
  return std::nullopt;
}

}  // namespace

// On failure, *error receives the one-line reason and nullopt is returned, so `error` must point
// to a string. On success the finished command is moved out.
std::optional<ImportCommand> parse_import_options(int argc, const char* const* argv,
                                                  std::string* error) {
  Parsed p;
  std::vector<std::string> inputs;
  if (const auto e = base::parse_by_table<Parsed>(rows, argc, argv, p, inputs)) {
    *error = e->line;
    return std::nullopt;
  }
  if (auto why = check_command(p, inputs)) {
    *error = std::move(*why);
    return std::nullopt;
  }
  return std::move(p.cmd);
}

// Built on the first call from the rows of section "import", in help order, and then reused.
const std::vector<FileOption>& file_options() {
  static const std::vector<FileOption> options = [] {
    std::vector<FileOption> out;
    for (const auto& r : rows)
      if (r.info.section == "import") out.push_back({r.info.name, r.info.value, r.info.help});
    return out;
  }();
  return options;
}

std::string import_options_json() {
  return base::options_json("smfreq-import", base::infos_of<Parsed>(rows));
}

// Every row in table order, so the help lists the options as the rows define them.
std::string import_options_help() {
  std::string out;
  for (const auto& r : rows) out += base::option_help(r.info);
  return out;
}

namespace {

// `text` wrapped at `width` columns, its first line after `used` columns, the others indented by
// `indent` blanks.
std::string wrapped(std::string_view text, std::size_t used, std::size_t indent,
                    std::size_t width) {
  // Greedy wrapping at single blanks: a word that would pass `width` starts a new line indented by
  // `indent`, and a word longer than the width is still placed whole. For example, with used 14
  // and width 20, "aaa bbbb" gives "aaa" and then "bbbb" on a new line after 14 blanks.
  std::string out;
  std::size_t col = used;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Before the first word there is no separator, so the text continues right after the `used`
    // columns.
    if (col > used || !out.empty()) {
      if (col + 1 + word.size() > width) {
        (out += '\n').append(indent, ' ');
        col = indent;
      } else {
        out += ' ';
        ++col;
      }
    }
    out += word;
    col += word.size();
  }
  return out;
}

// The help's list of the formats: each name, then what it is.
std::string formats_help() {
  // Each name is padded to 14 columns. A name long enough to reach 14 columns is not padded, and
  // its description starts after its own length.
  constexpr std::size_t indent = 14;
  std::string out;
  for (const Format& f : formats()) {
    std::string line = "  " + std::string(f.name) + ' ';
    if (line.size() < indent) line.resize(indent, ' ');
    out += line + wrapped(f.what, line.size(), indent, 88) + '\n';
  }
  return out;
}

// Each placeholder is replaced together with its newline by import_help_text.
constexpr const char* help_template = R"(usage: smfreq-import -o FILE [options] INPUT...

Turns strong-motion files of the networks and databases into a record smfreq reads
(FILE: title, units line, rows of the time and 42 values with the components at values
13, 14 and 16) and writes FILE.json beside it. The formats, recognised from the content in
this order (plain columns where --columns, --dt or --skip-lines is given):

@FORMATS@

@OPTIONS@

Exit status: 0 written, 1 bad input (one line FILE:LINE: reason), 2 usage error or an
input that does not exist or cannot be read.
)";

}  // namespace

// Built on the first call and kept in a static string, so the returned pointer stays valid for
// later calls. Each placeholder is found and replaced once.
const char* import_help_text() {
  static const std::string text = [] {
    std::string t = help_template;
    const std::string_view formats = "@FORMATS@\n";
    t.replace(t.find(formats), formats.size(), formats_help());
    const std::string_view options = "@OPTIONS@\n";
    return t.replace(t.find(options), options.size(), import_options_help());
  }();
  return text.c_str();
}

}  // namespace smfreq::import
