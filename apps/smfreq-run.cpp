// smfreq-run: one record through the whole run, with the answers given as options.
#include <cstdio>
#include <string>

#include "base/options.h"
#include "cli/options.h"
#include "cli/run_json.h"
#include "cli/run_record.h"

int main(int argc, char** argv) {
  using namespace smfreq::cli;
  std::string error;
  bool usage = true;
  const auto opts = parse_options(argc, argv, &error, &usage);
  if (!opts) {
    // The values in the line are quoted escaped already (base::quoted_text).
    std::fprintf(stderr, "smfreq-run: %s\n", error.c_str());
    if (usage) std::fprintf(stderr, "%s\n", smfreq::base::usage_hint("smfreq-run").c_str());
    return exit_usage;
  }
  if (opts->help) {
    std::fputs(help_text(), stdout);
    return exit_ok;
  }
  if (opts->list_options) {
    std::fputs(options_json().c_str(), stdout);
    return exit_ok;
  }
  if (opts->version) {
    std::printf("%s\n", tool_version);
    return exit_ok;
  }
  return run_record(*opts);
}
