#include "import/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/options.h"
#include "import/formats.h"
#include "units/units.h"

namespace smfreq::import {
namespace {

struct UsageError {
  std::string why;
};

[[noreturn]] void refuse(std::string why) {
  throw UsageError{std::move(why)};
}

// A number >= 0 (or > 0 when `positive`), in the shared option grammar.
double number_option(std::string_view name, std::string_view v, bool positive) {
  double d = 0;
  if (!base::number_reason(v, d).empty() || d < 0 || (positive && d == 0))
    refuse(std::string(name) + ": " + base::quoted_text(v) + " is not a " +
           (positive ? "positive" : "non-negative") + " number");
  return d;
}

// --columns T,A,B,C or A,B,C: 1-based column numbers, '-' for none (0).
std::vector<int> column_list(std::string_view text) {
  std::vector<int> cols;
  for (;;) {
    const std::size_t c = text.find(',');
    const std::string_view item = base::trim_blanks(text.substr(0, c));
    std::int64_t v = 0;
    if (item == "-")
      cols.push_back(0);
    else if (base::integer_reason(item, v).empty() && v >= 1 && v <= 1000)
      cols.push_back(static_cast<int>(v));
    else
      refuse("--columns: " + base::quoted_text(item) + " is not a column number (1-based) or '-'");
    if (c == std::string_view::npos) break;
    text.remove_prefix(c + 1);
  }
  return cols;
}

void parse(int argc, const char* const* argv, ImportCommand& cmd) {
  ImportOptions& opt = cmd.options;
  std::string columns;
  bool demean = false, keep_mean = false;
  base::OptionReader args(argc, argv);
  while (args.next()) {
    const std::string a(args.name());
    auto need = [&]() -> std::string {
      const auto v = args.value();
      if (!v) refuse(a + ": needs a value");
      return std::string(*v);
    };
    if (a == "--help" || a == "-h") {
      cmd.help = true;
      return;
    } else if (a == "--file-kinds") {
      cmd.file_kinds = true;
      return;
    } else if (a == "--formats") {
      cmd.formats = true;
      return;
    } else if (a == "--group") {
      cmd.group = true;
    } else if (a == "-o") {
      cmd.out = need();
      // smfreq-run names its record in run.json, which holds UTF-8 text only.
      if (!base::is_utf8(cmd.out))
        refuse("-o: " + base::quoted_text(cmd.out) + " is not UTF-8 text");
    } else if (a == "--format") {
      opt.format = need();
      if (!known_format(opt.format))
        refuse("--format: unknown format " + base::quoted_text(opt.format));
    } else if (a == "--quantity") {
      const std::string q = need();
      units::Kind k{};
      if (!units::kind_named(q, k))
        refuse("--quantity: " + base::quoted_text(q) +
               " is not acceleration, velocity or displacement (or acc, vel, disp)");
      opt.parse.quantity = k == units::Kind::acceleration ? Quantity::acceleration
                           : k == units::Kind::velocity   ? Quantity::velocity
                                                          : Quantity::displacement;
    } else if (a == "--order") {
      opt.order = need();
      if (std::count(opt.order.begin(), opt.order.end(), ',') != 2)
        refuse("--order: three entries expected, e.g. --order 2,1,3 or --order EW,NS,-");
    } else if (a == "--columns") {
      columns = need();
    } else if (a == "--dt") {
      opt.parse.dt = number_option("--dt", need(), true);
    } else if (a == "--skip-lines") {
      const std::string v = need();
      std::int64_t n = 0;
      if (!base::integer_reason(v, n).empty() || n < 0 || n > 1000000000)
        refuse("--skip-lines: " + base::quoted_text(v) + " is not a whole number from 0");
      opt.parse.skip_lines = static_cast<int>(n);
    } else if (a == "--input-units") {
      const std::string u = need();
      double div = 1;
      std::string name;
      if (!unit_factor(u, Quantity::acceleration, div, name))
        refuse("--input-units: " + base::quoted_text(u) + " is not gal, m/s2 or g");
      opt.parse.input_scale = div;
      opt.parse.input_unit = u;
    } else if (a == "--demean") {
      demean = true;
    } else if (a == "--keep-mean") {
      keep_mean = true;
    } else if (a == "--detrend") {
      opt.detrend = true;
    } else if (a == "--taper") {
      opt.taper_s = number_option("--taper", need(), false);
    } else if (a == "--pad") {
      opt.pad_s = number_option("--pad", need(), false);
    } else if (a == "--units") {
      opt.units = need();
      double div = 1;
      std::string name;
      if (!unit_factor(opt.units, Quantity::acceleration, div, name))
        refuse("--units: " + base::quoted_text(opt.units) + " is not gal, m/s2 or g");
    } else if (a == "--cut") {
      opt.cut = true;
    } else if (a == "--allow-short") {
      opt.parse.allow_short = true;
    } else if (a == "--channels") {
      opt.streams.channels = need();
      const std::string& c = opt.streams.channels;
      if (c.empty() || c.front() == ',' || c.back() == ',' || c.find(",,") != std::string::npos)
        refuse("--channels: an empty pattern in " + base::quoted_text(c));
    } else if (a == "--fill-gaps") {
      opt.parse.fill_gaps = need();
      if (opt.parse.fill_gaps != "zero" && opt.parse.fill_gaps != "linear")
        refuse("--fill-gaps: " + base::quoted_text(opt.parse.fill_gaps) + " is not zero or linear");
    } else if (a == "--response") {
      opt.streams.response = need();
      const std::string& m = opt.streams.response;
      if (m != "sensitivity" && m != "full" && m != "none")
        refuse("--response: " + base::quoted_text(m) + " is not sensitivity, full or none");
    } else if (a == "--prefilt") {
      const std::string v = need();
      std::vector<double> list;
      const std::string why = base::read_list("--prefilt", v, list);
      if (!why.empty()) refuse(why);
      std::array<double, 4> f{};
      for (std::size_t k = 0; k < 4 && k < list.size(); ++k) f[k] = list[k];
      if (list.size() != 4 || !(f[0] >= 0) || !(f[0] < f[1] && f[1] <= f[2] && f[2] < f[3]))
        refuse("--prefilt: four frequencies F1 < F2 <= F3 < F4 in Hz expected, got " +
               base::quoted_text(v));
      opt.streams.prefilt = f;
    } else if (a == "--water-level") {
      opt.streams.water_level_db = number_option("--water-level", need(), true);
    } else if (a == "--event") {
      opt.event_file = need();
      if (opt.event_file.empty()) refuse("--event: needs a file name");
    } else if (a == "--station-coords") {
      const std::string v = need();
      std::vector<double> list;
      const std::string why = base::read_list("--station-coords", v, list, 3);
      if (!why.empty()) refuse(why);
      if (list.size() < 2 || std::fabs(list[0]) > 90 || std::fabs(list[1]) > 360)
        refuse("--station-coords: LAT,LON[,ELEV] expected (latitude -90 to 90), got " +
               base::quoted_text(v));
      opt.station_coords = std::array<double, 3>{list[0], list[1], list.size() == 3 ? list[2] : 0};
      opt.station_has_elevation = list.size() == 3;
    } else if (args.is_option()) {
      refuse(base::unknown_option(a, {"--help",        "--format",         "--quantity",
                                      "--order",       "--columns",        "--dt",
                                      "--skip-lines",  "--input-units",    "--demean",
                                      "--keep-mean",   "--detrend",        "--taper",
                                      "--pad",         "--units",          "--cut",
                                      "--allow-short", "--channels",       "--fill-gaps",
                                      "--response",    "--prefilt",        "--water-level",
                                      "--event",       "--station-coords", "--file-kinds",
                                      "--group",       "--formats"}));
    } else {
      // FILE.json names every input; JSON holds UTF-8 text only.
      if (!base::is_utf8(args.name()))
        refuse("INPUT " + base::quoted_text(args.name()) + " is not UTF-8 text");
      opt.inputs.emplace_back(args.name());
    }
  }
  if (opt.inputs.empty()) refuse("no input file");
  if (cmd.group) return;
  if (cmd.out.empty()) refuse("-o FILE is required");
  if (demean && keep_mean) refuse("--demean and --keep-mean exclude each other");
  if (demean) opt.demean = true;
  if (keep_mean) opt.demean = false;
  if (!columns.empty()) {
    const std::vector<int> cols = column_list(columns);
    if (cols.size() == 4 && opt.parse.dt)
      refuse("--columns with a time column and --dt: give one of them");
    if (cols.size() == 3 && !opt.parse.dt)
      refuse("--columns A,B,C without a time column needs --dt");
    if (cols.size() != 3 && cols.size() != 4) refuse("--columns: TIME,A,B,C or (with --dt) A,B,C");
    if (cols.size() == 4 && cols[0] == 0)
      refuse("--columns: the time column cannot be '-' (use --dt and A,B,C)");
    opt.parse.columns = cols;
    opt.parse.columns_have_time = cols.size() == 4;
  }
}

}  // namespace

std::optional<ImportCommand> parse_import_options(int argc, const char* const* argv,
                                                  std::string* error) {
  ImportCommand cmd;
  try {
    parse(argc, argv, cmd);
  } catch (const UsageError& e) {
    *error = e.why;
    return std::nullopt;
  }
  return cmd;
}

const std::vector<FileOption>& file_options() {
  static const std::vector<FileOption> options = {{"--format", "NAME"},
                                                  {"--quantity", "Q"},
                                                  {"--order", "A,B,C"},
                                                  {"--columns", "T,A,B,C"},
                                                  {"--dt", "DT"},
                                                  {"--skip-lines", "N"},
                                                  {"--input-units", "U"},
                                                  {"--demean", nullptr},
                                                  {"--keep-mean", nullptr},
                                                  {"--detrend", nullptr},
                                                  {"--taper", "S"},
                                                  {"--pad", "S"},
                                                  {"--units", "U"},
                                                  {"--cut", nullptr},
                                                  {"--allow-short", nullptr},
                                                  {"--channels", "P,..."},
                                                  {"--fill-gaps", "HOW"},
                                                  {"--response", "MODE"},
                                                  {"--prefilt", "F1,F2,F3,F4"},
                                                  {"--water-level", "DB"},
                                                  {"--event", "FILE"},
                                                  {"--station-coords", "LAT,LON[,ELEV]"}};
  return options;
}

namespace {

// `text` wrapped at `width` columns, its first line after `used` columns, the others indented by
// `indent` blanks.
std::string wrapped(std::string_view text, std::size_t used, std::size_t indent,
                    std::size_t width) {
  std::string out;
  std::size_t col = used;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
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
  constexpr std::size_t indent = 14;
  std::string out;
  for (const Format& f : formats()) {
    std::string line = "  " + std::string(f.name) + ' ';
    if (line.size() < indent) line.resize(indent, ' ');
    out += line + wrapped(f.what, line.size(), indent, 88) + '\n';
  }
  return out;
}

constexpr const char* help_template = R"(usage: smfreq-import -o FILE [options] INPUT...

Turns strong-motion files of the networks and databases into a record smfreq reads
(FILE: title, units line, rows of the time and 42 values with the components at values
13, 14 and 16) and writes FILE.json beside it. The formats, recognised from the content in
this order (plain columns where --columns, --dt or --skip-lines is given):

@FORMATS@

  -o FILE              the record to write (FILE.json is written beside it)
  --format NAME        a format of the list above (default: recognise)
  --quantity Q         acceleration (default), velocity or displacement, or acc, vel,
                       disp (V2, COSMOS, AT2)
  --order A,B,C        comp1,comp2,comp3: channel numbers in reading order, component
                       names or orientations, '-' for zeros (default: NS/first horizontal,
                       EW/second, vertical, from the headers)
  --columns T,A,B,C    plain columns: 1-based column numbers of the time and the three
                       components ('-' for a missing one); with --dt, A,B,C only
  --dt DT              sampling interval of plain columns without a time column
  --skip-lines N       header lines before the columns (default 0)
  --input-units U      unit of plain columns and SAC: gal (default), m/s2 or g (also
                       written cm/s2, cm/s^2, cm/s/s, m/s^2 or m/s/s)
  --demean             remove the mean (default for uncorrected data: K-NET/KiK-net,
                       COSMOS V0/V1, CSMIP V1)
  --keep-mean          do not remove the mean
  --detrend            remove a least-squares straight line
  --taper S            cosine taper of S seconds at both ends
  --pad S              S seconds of zeros after the end
  --units U            gal (default), m/s2 or g (the same spellings as --input-units)
  --cut                keep the first 131072 samples of a longer record instead of refusing
  --allow-short        keep a file that holds fewer samples than its header states, with a
                       warning, instead of refusing it
  --file-kinds         list the file-name extensions taken, tab-separated: EXT, KIND (set,
                       single or component) and the suffix of a set's record name
  --channels P,...     miniSEED: the channels to take, NET.STA.LOC.CHA patterns with ?
                       and * (default: the one three-component set the files hold)
  --fill-gaps HOW      miniSEED: fill gaps with zero or linear and drop overlaps
                       (default: refuse them)
  --response MODE      miniSEED: sensitivity (default for accelerometers), full (default
                       for velocity sensors) or none (counts)
  --prefilt F1,F2,F3,F4  full correction: cosine pre-filter corners in Hz (default 2/T,
                       4/T, 0.8 and 0.9 times the Nyquist frequency)
  --water-level DB     full correction: water level below the response's peak (default 60)
  --event FILE         the earthquake: flat JSON (id, time, lat, lon, depth, magnitude)
                       or a GeoJSON Feature; written to FILE.json's event
  --station-coords LAT,LON[,ELEV]  the station's place (degrees, metres), written to
                       FILE.json's station
  --group INPUT...     write nothing; print as JSON how the inputs make records:
                       {"records": [{"name", "inputs", "import"}]}: the files of one
                       station and instrument recorded together (K-NET sets, ESM, SAC,
                       miniSEED, single-channel COSMOS...), with each StationXML beside
                       the data of its stations; "import": false for a file in no agency
                       format (a record as it is)
  --help               this text

Exit status: 0 written, 1 bad input (one line FILE:LINE: reason), 2 usage error or an
input that does not exist or cannot be read.
)";

}  // namespace

const char* import_help_text() {
  static const std::string text = [] {
    std::string t = help_template;
    const std::string_view mark = "@FORMATS@\n";
    return t.replace(t.find(mark), mark.size(), formats_help());
  }();
  return text.c_str();
}

}  // namespace smfreq::import
