// smfreq-mkrecord: writes a seeded synthetic strong-motion record (synth/synth.h) in the logger
// layout that smfreq reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/option_table.h"
#include "synth/synth.h"

namespace {

using smfreq::base::OptionError;
using Result = std::optional<OptionError>;

// Holds what the options set: the synthetic record's settings, which go unchanged to write_record;
// the output path, where "-" stands for standard output; and two flags that end the run before
// anything is written.
struct Command {
  smfreq::synth::Options record;
  std::string output = "-";
  bool help = false;
  bool list_options = false;
};

// integer_reason parses the text straight into the record and returns an empty string on success,
// or the reason it failed. Zero rows passes the range check; only values below 0 or above max_rows
// are refused.
Result set_rows(Command& c, std::string_view, std::string_view v) {
  if (std::string e = smfreq::base::integer_reason(v, c.record.rows); !e.empty())
    return OptionError{e};
  if (c.record.rows < 0 || c.record.rows > smfreq::synth::max_rows)
    return OptionError{"must be 0 to " + std::to_string(smfreq::synth::max_rows)};
  return std::nullopt;
}

Result set_dt(Command& c, std::string_view, std::string_view v) {
  if (std::string e = smfreq::base::number_reason(v, c.record.dt); !e.empty())
    return OptionError{e};
  // Written as a negation so that a NaN, for which both comparisons are false, fails the test as
  // well.
  if (!(c.record.dt >= 1e-6 && c.record.dt <= 10.0)) return OptionError{"must be 1e-6 to 10 s"};
  return std::nullopt;
}

// Only the two words are accepted; each sets the single separator character, comma or space, used
// between values.
Result set_sep(Command& c, std::string_view, std::string_view v) {
  if (v == "comma")
    c.record.sep = ',';
  else if (v == "blank")
    c.record.sep = ' ';
  else
    return OptionError{smfreq::base::quoted_text(v) + " is not comma or blank"};
  return std::nullopt;
}

// Maps each of the three words to its Style; any other word is an error that lists them.
Result set_style(Command& c, std::string_view, std::string_view v) {
  using smfreq::synth::Style;
  if (v == "plain")
    c.record.style = Style::plain;
  else if (v == "exponent")
    c.record.style = Style::exponent;
  else if (v == "roundtrip")
    c.record.style = Style::roundtrip;
  else
    return OptionError{smfreq::base::quoted_text(v) + " is not plain, exponent or roundtrip"};
  return std::nullopt;
}

// Parsed as a signed 64-bit integer and checked for sign before the cast, so the unsigned seed
// keeps its value. Seeds above the largest signed value cannot be given.
Result set_seed(Command& c, std::string_view, std::string_view v) {
  std::int64_t seed = 0;
  if (std::string e = smfreq::base::integer_reason(v, seed); !e.empty()) return OptionError{e};
  if (seed < 0) return OptionError{"must not be negative"};
  c.record.seed = static_cast<std::uint64_t>(seed);
  return std::nullopt;
}

// Only an empty name is refused; "-" passes here and means standard output in main.
Result set_output(Command& c, std::string_view, std::string_view v) {
  if (v.empty()) return OptionError{"needs a file name"};
  c.output = v;
  return std::nullopt;
}

// Every row uses the same column, so the help texts of all the options line up.
constexpr int column = 22;
// Each row pairs an option's description with the setter that parses its value; --help prints the
// rows in this order.
const smfreq::base::OptionRow<Command> rows[] = {
    {{.name = "--rows",
      .alias = "-n",
      .value = "ROWS",
      .needs = "needs a value",
      .help = "number of data rows (default 4000, at most 10000000)",
      .label = "-n, --rows ROWS",
      .column = column},
     set_rows},
    {{.name = "--dt",
      .alias = "-d",
      .value = "DT",
      .needs = "needs a value",
      .help = "sampling interval in seconds (default 0.01)",
      .label = "-d, --dt DT",
      .column = column},
     set_dt},
    {{.name = "--sep",
      .alias = "-s",
      .value = "SEP",
      .needs = "needs a value",
      .help = "value separator: comma (default) or blank",
      .label = "-s, --sep SEP",
      .column = column},
     set_sep},
    {{.name = "--style",
      .value = "STYLE",
      .needs = "needs a value",
      .help = "how numbers are written: plain (default; short decimals such as\n"
              "-0.0153), exponent (12 significant digits, -5.35986530971E-05) or\n"
              "roundtrip (the shortest text that reads back to the same double)",
      .label = "    --style STYLE",
      .column = column},
     set_style},
    {{.name = "--seed",
      .alias = "-r",
      .value = "SEED",
      .needs = "needs a value",
      .help = "random seed, a non-negative integer (default 1)",
      .label = "-r, --seed SEED",
      .column = column},
     set_seed},
    {{.name = "--output",
      .alias = "-o",
      .value = "PATH",
      .needs = "needs a value",
      .help = "output file (default -, standard output)",
      .label = "-o, --output PATH",
      .column = column},
     set_output},
    {{.name = "--list-options",
      .section = "program",
      .help = "print the options as JSON for tools, and stop",
      .column = column},
     smfreq::base::set_true<Command, &Command::list_options>},
    {{.name = "--help", .alias = "-h", .section = "program", .shown = false},
     smfreq::base::set_true<Command, &Command::help>},
};

// The --help text is this line, then option_help of each row, then the text below.
const char* const usage_line =
    "usage: smfreq-mkrecord [-n ROWS] [-d DT] [-s comma|blank] [--style STYLE] [-r SEED]\n"
    "                       [-o PATH]\n";
const char* const about =
    "Writes a synthetic three-component accelerogram (gal) in the record layout smfreq reads:\n"
    "a title line, a units line, then rows of the time and 42 values; the processed channels\n"
    "are values 13 (NS), 14 (EW) and 16 (UD) after the time.\n";

}  // namespace

int main(int argc, char** argv) {
  Command c;
  std::vector<std::string> operands;
  // A parse error is a mistake in the command and exits with status 2. Arguments that are not
  // options are collected in operands rather than refused here.
  if (const auto e = smfreq::base::parse_by_table<Command>(rows, argc, argv, c, operands)) {
    std::fprintf(stderr, "smfreq-mkrecord: %s\n%s\n", e->line.c_str(),
                 smfreq::base::usage_hint("smfreq-mkrecord").c_str());
    return 2;
  }
  // Checked before --list-options and the operand test, so --help wins over both.
  if (c.help) {
    std::string text = usage_line;
    for (const auto& r : rows) text += smfreq::base::option_help(r.info);
    std::fputs((text + about).c_str(), stdout);
    return 0;
  }
  if (c.list_options) {
    const auto infos = smfreq::base::infos_of<Command>(rows);
    std::fputs(smfreq::base::options_json("smfreq-mkrecord", infos).c_str(), stdout);
    return 0;
  }
  // The output file is given only through -o, so any leftover operand is refused before a file is
  // opened.
  if (!operands.empty()) {
    std::fprintf(stderr, "smfreq-mkrecord: %s is no option (the file is -o PATH)\n%s\n",
                 smfreq::base::quoted_text(operands.front()).c_str(),
                 smfreq::base::usage_hint("smfreq-mkrecord").c_str());
    return 2;
  }
  const bool to_stdout = c.output == "-";
  // Standard output is used as it is and is never closed; a named file is created or truncated.
  std::FILE* f = to_stdout ? stdout : std::fopen(c.output.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "smfreq-mkrecord: cannot open %s: %s\n", c.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // Any failure in writing, flushing or closing makes the run fail with status 1. The flush is
  // needed because errors of buffered writes can surface only there.
  bool ok = smfreq::synth::write_record(c.record, f);
  if (std::fflush(f) != 0) ok = false;
  if (!to_stdout && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "smfreq-mkrecord: write to %s failed\n", c.output.c_str());
    return 1;
  }
  return 0;
}
