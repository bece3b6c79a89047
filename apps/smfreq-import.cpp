// smfreq-import: agency strong-motion files in, a record that smfreq reads out (FILE), with
// its metadata (FILE.json) and a summary on standard error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/options.h"
#include "import/error.h"
#include "import/importer.h"
#include "import/options.h"

int main(int argc, char** argv) {
  using namespace smfreq::import;
  std::string why;
  const auto cmd = parse_import_options(argc, argv, &why);
  if (!cmd) {
    std::fprintf(stderr, "smfreq-import: %s\n%s\n", why.c_str(),
                 smfreq::base::usage_hint("smfreq-import").c_str());
    return 2;
  }
  if (cmd->help) {
    std::fputs(import_help_text(), stdout);
    return 0;
  }
  const ImportOptions& opt = cmd->options;
  const std::string& out = cmd->out;
  // The record must never replace one of its inputs.
  for (const auto& in : opt.inputs) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec) ||
        std::filesystem::equivalent(in, out + ".json", ec)) {
      std::fprintf(stderr, "smfreq-import: -o: %s would overwrite the input %s\n%s\n",
                   smfreq::base::quoted_text(out).c_str(), smfreq::base::quoted_text(in).c_str(),
                   smfreq::base::usage_hint("smfreq-import").c_str());
      return 2;
    }
  }

  try {
    const ImportResult r = import_record(opt);
    write_record(out, r);
    const std::string shown = smfreq::base::printable(out);
    std::fprintf(stderr, "smfreq-import: wrote %s and %s.json\n%s", shown.c_str(), shown.c_str(),
                 summary_text(r).c_str());
  } catch (const ImportError& e) {
    // Messages may quote header text: shown escaped, never as terminal control.
    std::fprintf(stderr, "%s\n", smfreq::base::printable(e.what()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "smfreq-import: out of memory\n");
    return 1;
  }
  return 0;
}
