// smfreq-import: agency strong-motion files in, a record that smfreq reads out (FILE), with
// its metadata (FILE.json) and a summary on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_set.h"
#include "base/json.h"
#include "base/options.h"
#include "cpu/heap.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/grouping.h"
#include "import/importer.h"
#include "import/options.h"

namespace {

int usage_error(const std::string& why) {
  std::fprintf(stderr, "smfreq-import: %s\n%s\n", why.c_str(),
               smfreq::base::usage_hint("smfreq-import").c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  smfreq::cpu::heap_for_large_blocks();
  using namespace smfreq::import;
  using smfreq::base::quoted_text;
  std::string why;
  const auto cmd = parse_import_options(argc, argv, &why);
  if (!cmd) return usage_error(why);
  if (cmd->help) {
    std::fputs(import_help_text(), stdout);
    return 0;
  }
  if (cmd->file_kinds) {
    std::fputs(file_kinds_text().c_str(), stdout);
    return 0;
  }
  if (cmd->list_options) {
    std::fputs(import_options_json().c_str(), stdout);
    return 0;
  }
  if (cmd->formats) {
    std::fputs(formats_markdown().c_str(), stdout);
    return 0;
  }
  const ImportOptions& opt = cmd->options;
  if (cmd->group) {
    try {
      std::fputs(groups_json(group_files(opt.inputs)).c_str(), stdout);
    } catch (const ImportError& e) {
      std::fprintf(stderr, "%s\n", smfreq::base::printable(e.what()).c_str());
      return 1;
    }
    return 0;
  }
  const std::string& out = cmd->out;
  // An output that exists must be a regular file: a device or a FIFO is never replaced.
  for (const std::string& path : {out, out + ".json"}) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return usage_error("-o: " + quoted_text(path) + " exists and is not a regular file");
  }
  // The record must never replace one of its inputs.
  for (const auto& in : opt.inputs) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec) ||
        std::filesystem::equivalent(in, out + ".json", ec))
      return usage_error("-o: " + quoted_text(out) + " would overwrite the input " +
                         quoted_text(in));
  }

  // An input that does not exist or cannot be read is a mistake in the command, as in every
  // tool of smfreq (status 2); what is wrong inside a file that was read is bad input (1).
  std::vector<std::string> named = opt.inputs;
  const std::size_t files = named.size();
  if (!opt.event_file.empty()) named.push_back(opt.event_file);
  if (!opt.events_file.empty()) named.push_back(opt.events_file);
  for (const auto& in : named) {
    const int fd = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const int err = fd < 0                  ? errno
                    : ::fstat(fd, &st) != 0 ? errno
                    : S_ISDIR(st.st_mode)   ? EISDIR
                                            : 0;
    if (fd >= 0) ::close(fd);
    const std::string what = (&in < named.data() + files                         ? "INPUT "
                              : &in == &named.back() && !opt.events_file.empty() ? "--events "
                                                                                 : "--event ") +
                             quoted_text(in);
    if (err != 0) return usage_error(what + ": " + std::strerror(err));
    // Only regular files are read: a FIFO or a device would hold the import or never end.
    if (!S_ISREG(st.st_mode)) return usage_error(what + ": is not a regular file");
  }

  smfreq::base::install_cleanup_handlers();
  try {
    const ImportResult r = import_record(opt);
    write_record(out, r);
    const std::string shown = smfreq::base::printable(out);
    std::fprintf(stderr, "smfreq-import: wrote %s and %s.json (%s)\n%s", shown.c_str(),
                 shown.c_str(), components_text(r).c_str(), summary_text(r).c_str());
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
