#include "cli/run_files.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/auto_band_run.h"
#include "cli/motions.h"
#include "measures/csv.h"
#include "measures/measures.h"

extern char** environ;

namespace smfreq::cli {
namespace {

namespace fs = std::filesystem;

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

fs::path normal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : p;
}

}  // namespace

const std::vector<std::string>& report_names() {
  // report-thumb.png is the preview of an older version's page: a new run removes it.
  static const std::vector<std::string> names{"report.svg", "report-thumb.svg", "report-thumb.png",
                                              "report.pdf", "report.png"};
  return names;
}

const std::vector<std::string>& fixed_output_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n{"fort.99", "amp3.csv", "run.json", failed_json_name};
    for (const auto& m : measures::file_names()) n.push_back(m);
    n.push_back(motions_file_name);
    n.push_back(motions_npy_name);
    n.push_back(motions_envelope_name);
    n.push_back(snr_file_name);
    for (const auto& r : report_names()) n.push_back(r);
    return n;
  }();
  return names;
}

std::vector<std::string> output_names(const RunOptions& o) {
  // Every fixed name, whatever the options: a good run removes those it does not write.
  std::vector<std::string> n = fixed_output_names();
  n.push_back(waveform_name(o));
  return n;
}

std::string check_outputs_against_record(const RunOptions& o, const std::string& dir) {
  struct stat rec {};
  const bool have_rec = ::stat(o.record.c_str(), &rec) == 0;
  const fs::path rec_path = normal(o.record);
  for (const std::string& name : output_names(o)) {
    const std::string path = join(dir, name);
    struct stat out {};
    const bool same_file = have_rec && ::stat(path.c_str(), &out) == 0 &&
                           out.st_dev == rec.st_dev && out.st_ino == rec.st_ino;
    if (same_file || normal(path) == rec_path)
      return "-o " + dir + ": the output " + path + " is the record itself";
  }
  return {};
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OutputFolder::open(const std::string& dir, bool wait) {
  dir_ = dir;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (!fs::create_directories(dir, ec) || ec)
      return "-o " + dir + ": " + (ec ? ec.message() : std::string("cannot make the folder"));
    made_ = true;
  }
  const std::string lock = join(dir, lock_file_name);
  fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd_ < 0) return "-o " + dir + ": cannot take the lock " + lock + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
    return "-o " + dir + ": the lock " + lock + " is not a regular file";
  while (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return "-o " + dir + ": another smfreq-run is writing into this folder (--wait-lock waits)";
    return "-o " + dir + ": cannot take the lock " + lock + ": " + std::strerror(errno);
  }
  return {};
}

void OutputFolder::remove_if_made() {
  if (!made_) return;
  ::unlink(join(dir_, lock_file_name).c_str());
  std::error_code ec;
  fs::remove(dir_, ec);
}

std::string sibling_program(const std::string& name) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    const std::string path = (fs::path(self).parent_path() / name).string();
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

int run_report(const std::string& dir) {
  const std::string exe = sibling_program("smfreq-report");
  // A folder whose name starts with a dash must not read as an option.
  const std::string arg = !dir.empty() && dir[0] == '-' ? "./" + dir : dir;
  const char* argv[] = {exe.c_str(), arg.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, exe.c_str(), &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace smfreq::cli
