// smfreq-import: agency strong-motion files in, a record that smfreq reads out (FILE), with
// its metadata (FILE.json) and a summary on standard error.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_set.h"
#include "import/error.h"
#include "import/importer.h"
#include "import/number_field.h"
#include "import/parsers.h"

namespace {

using namespace smfreq::import;

const char* const usage_text =
    "usage: smfreq-import -o FILE [options] INPUT...\n"
    "\n"
    "Turns strong-motion files of the networks and databases into a record smfreq reads\n"
    "(FILE: title, units line, rows of the time and 42 values with the components at values\n"
    "13, 14 and 16) and writes FILE.json beside it. Formats, recognised from the content:\n"
    "K-NET/KiK-net ASCII (one file per component), PEER NGA AT2 (one per component), CSMIP\n"
    "Volume 2 and Volume 1, COSMOS v1.20 (V0/V1/V2, one or more channels), plain columns.\n"
    "\n"
    "  -o FILE              the record to write (FILE.json is written beside it)\n"
    "  --format NAME        knet, kiknet, at2, v2, v1, cosmos or columns (default: recognise)\n"
    "  --quantity Q         acceleration (default), velocity or displacement (V2, COSMOS, AT2)\n"
    "  --order A,B,C        comp1,comp2,comp3: channel numbers in reading order, component\n"
    "                       names or orientations, '-' for zeros (default: NS/first horizontal,\n"
    "                       EW/second, vertical, from the headers)\n"
    "  --columns T,A,B,C    plain columns: 1-based column numbers of the time and the three\n"
    "                       components ('-' for a missing one); with --dt, A,B,C only\n"
    "  --dt DT              sampling interval of plain columns without a time column\n"
    "  --skip-lines N       header lines before the columns (default 0)\n"
    "  --input-units U      unit of plain columns: gal (default), m/s2 or g\n"
    "  --demean             remove the mean (default for uncorrected data: K-NET/KiK-net,\n"
    "                       COSMOS V0/V1, CSMIP V1)\n"
    "  --keep-mean          do not remove the mean\n"
    "  --detrend            remove a least-squares straight line\n"
    "  --taper S            cosine taper of S seconds at both ends\n"
    "  --pad S              S seconds of zeros after the end\n"
    "  --units U            gal (default), m/s2 or g\n"
    "  --cut                keep the first 131072 samples of a longer record instead of refusing\n"
    "  --file-kinds         list the file-name extensions taken, tab-separated: EXT, KIND (set,\n"
    "                       single or component) and the suffix of a set's record name\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 written, 1 bad input (one line FILE:LINE: reason), 2 usage error.\n";

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "smfreq-import: %s (see --help)\n", why.c_str());
  std::exit(2);
}

double number_option(const std::string& name, const std::string& v, bool positive) {
  double d = 0;
  if (parse_field(v, d) != Field::value || d < 0 || (positive && d == 0))
    usage_error(name + ": '" + v + "' is not a " + (positive ? "positive" : "non-negative") +
                " number");
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  ImportOptions opt;
  std::string out;
  std::string columns;
  bool demean = false, keep_mean = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool has_value = false;
    if (a.size() > 2 && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      has_value = true;
    }
    auto need = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) usage_error(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (a == "--file-kinds") {
      std::fputs(file_kinds_text().c_str(), stdout);
      return 0;
    } else if (a == "-o") {
      out = need();
    } else if (a == "--format") {
      opt.format = need();
      if (!known_format(opt.format)) usage_error("--format: unknown format '" + opt.format + "'");
    } else if (a == "--quantity") {
      const std::string q = need();
      if (q == "acceleration")
        opt.parse.quantity = Quantity::acceleration;
      else if (q == "velocity")
        opt.parse.quantity = Quantity::velocity;
      else if (q == "displacement")
        opt.parse.quantity = Quantity::displacement;
      else
        usage_error("--quantity: '" + q + "' is not acceleration, velocity or displacement");
    } else if (a == "--order") {
      opt.order = need();
      if (std::count(opt.order.begin(), opt.order.end(), ',') != 2)
        usage_error("--order: three entries expected, e.g. --order 2,1,3 or --order EW,NS,-");
    } else if (a == "--columns") {
      columns = need();
    } else if (a == "--dt") {
      opt.parse.dt = number_option("--dt", need(), true);
    } else if (a == "--skip-lines") {
      const double n = number_option("--skip-lines", need(), false);
      if (n != static_cast<int>(n)) usage_error("--skip-lines: not a whole number");
      opt.parse.skip_lines = static_cast<int>(n);
    } else if (a == "--input-units") {
      const std::string u = need();
      double div = 1;
      std::string name;
      if (!unit_factor(u, Quantity::acceleration, div, name))
        usage_error("--input-units: '" + u + "' is not gal, m/s2 or g");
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
        usage_error("--units: '" + opt.units + "' is not gal, m/s2 or g");
    } else if (a == "--cut") {
      opt.cut = true;
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + a);
    } else {
      opt.inputs.push_back(a);
    }
  }
  if (out.empty()) usage_error("-o FILE is required");
  if (opt.inputs.empty()) usage_error("no input file");
  if (demean && keep_mean) usage_error("--demean and --keep-mean exclude each other");
  if (demean) opt.demean = true;
  if (keep_mean) opt.demean = false;
  if (!columns.empty()) {
    std::vector<int> cols;
    std::size_t p = 0;
    while (true) {
      const std::size_t c = columns.find(',', p);
      const std::string item =
          columns.substr(p, c == std::string::npos ? std::string::npos : c - p);
      double v = 0;
      if (item == "-")
        cols.push_back(0);
      else if (parse_field(item, v) == Field::value && v >= 1 && v <= 1000 &&
               v == static_cast<int>(v))
        cols.push_back(static_cast<int>(v));
      else
        usage_error("--columns: '" + item + "' is not a column number (1-based) or '-'");
      if (c == std::string::npos) break;
      p = c + 1;
    }
    if (cols.size() == 4 && opt.parse.dt)
      usage_error("--columns with a time column and --dt: give one of them");
    if (cols.size() == 3 && !opt.parse.dt)
      usage_error("--columns A,B,C without a time column needs --dt");
    if (cols.size() != 3 && cols.size() != 4)
      usage_error("--columns: TIME,A,B,C or (with --dt) A,B,C");
    if (cols.size() == 4 && cols[0] == 0)
      usage_error("--columns: the time column cannot be '-' (use --dt and A,B,C)");
    opt.parse.columns = cols;
    opt.parse.columns_have_time = cols.size() == 4;
  }
  // An output that exists must be a regular file: a device or a FIFO is never replaced.
  for (const std::string& path : {out, out + ".json"}) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      usage_error("-o " + out + ": " + path + " exists and is not a regular file");
  }
  // The record must never replace one of its inputs.
  for (const auto& in : opt.inputs) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec) ||
        std::filesystem::equivalent(in, out + ".json", ec))
      usage_error("-o " + out + " would overwrite the input " + in);
  }

  smfreq::base::install_cleanup_handlers();
  try {
    const ImportResult r = import_record(opt);
    write_record(out, r);
    std::fprintf(stderr, "smfreq-import: wrote %s and %s.json\n%s", out.c_str(), out.c_str(),
                 summary_text(r).c_str());
  } catch (const ImportError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "smfreq-import: out of memory\n");
    return 1;
  }
  return 0;
}
