#include "base/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace smfreq::base {
namespace {

// The staging folders of the process, in fixed storage, so that a signal handler can find them
// without allocating.
constexpr int max_stages = 16;
constexpr std::size_t max_path = 4096;
char stage_paths[max_stages][max_path];
volatile std::sig_atomic_t stage_used[max_stages];

int register_stage(const std::string& path) {
  if (path.size() >= max_path) return -1;
  for (int i = 0; i < max_stages; ++i) {
    if (stage_used[i]) continue;
    std::memcpy(stage_paths[i], path.c_str(), path.size() + 1);
    stage_used[i] = 1;
    return i;
  }
  return -1;
}

void release_stage(const std::string& path) {
  for (int i = 0; i < max_stages; ++i)
    if (stage_used[i] && path == stage_paths[i]) stage_used[i] = 0;
}

// Empties and removes one folder level with system calls only (safe in a signal handler).
void remove_stage_raw(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        unsigned short reclen = 0;
        std::memcpy(&reclen, buf + off + 16, sizeof reclen);
        const char* name = buf + off + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(fd, name, 0);
        off += reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

void on_signal(int sig) {
  for (int i = 0; i < max_stages; ++i)
    if (stage_used[i]) remove_stage_raw(stage_paths[i]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Writes all of `bytes` to `fd`; 0 or errno.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

// Flushes the file or folder at `path` to disk; 0 or errno.
int sync_path(const std::string& path, bool folder) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot flush a folder; the renames are then as durable as they get.
  if (folder && (err == EINVAL || err == EROFS)) err = 0;
  ::close(fd);
  return err;
}

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\n\0", 3)) == std::string::npos;
}

// Inside a staging folder: the links to the files a commit replaces, and the commit's intent.
// Both begin with ".smfreq-", which no staged file may.
constexpr const char* earlier_folder = ".smfreq-old";
constexpr const char* intent_file = ".smfreq-commit";

// The intent of a commit: each final name, whether a file stood there before (kept in the
// earlier folder), and whether the commit renames a new file there or removes the old one.
struct IntentEntry {
  bool rename = true;
  bool existed = false;
  std::string name;
};

std::string intent_text(const std::vector<IntentEntry>& entries) {
  std::string t = "smfreq commit 1\n";
  for (const IntentEntry& e : entries)
    t += std::string(e.rename ? "rename " : "remove ") + (e.existed ? "1 " : "0 ") + e.name + "\n";
  return t + "end\n";
}

// The entries of an intent file, or nothing when it is absent, torn or not one.
std::optional<std::vector<IntentEntry>> read_intent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != "smfreq commit 1") return std::nullopt;
  std::vector<IntentEntry> out;
  while (std::getline(in, line)) {
    if (line == "end") return out;
    IntentEntry e;
    if (line.rfind("rename ", 0) == 0)
      e.rename = true;
    else if (line.rfind("remove ", 0) == 0)
      e.rename = false;
    else
      return std::nullopt;
    if (line.size() < 10 || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
      return std::nullopt;
    e.existed = line[7] == '1';
    e.name = line.substr(9);
    if (!plain_name(e.name) || e.name.rfind(".smfreq-", 0) == 0) return std::nullopt;
    out.push_back(std::move(e));
  }
  return std::nullopt;  // no "end": written only in part, so no rename has happened
}

// Puts the earlier files back: each name that held a file gets it back from its link, each
// name that held none loses what the commit put there. Every step can be repeated, so a
// rollback cut short is finished by the next one.
void roll_back(const std::string& dir, const std::string& stage,
               const std::vector<IntentEntry>& entries) noexcept {
  const std::string old_dir = join(stage, earlier_folder);
  for (const IntentEntry& e : entries) {
    const std::string target = join(dir, e.name), kept = join(old_dir, e.name);
    if (e.existed) {
      struct stat st {};
      if (::lstat(kept.c_str(), &st) == 0) std::rename(kept.c_str(), target.c_str());
    } else if (e.rename) {
      // The new file was renamed there, or is still staged: either way the name was empty.
      struct stat st {};
      if (::lstat(join(stage, e.name).c_str(), &st) != 0) ::unlink(target.c_str());
    }
  }
}

// Holds an advisory lock on a folder while it lives (none when the folder cannot be opened).
class FolderLock {
 public:
  FolderLock(const std::string& path, int how) {
    fd_ = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0)
      while (::flock(fd_, how) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : cleanup_signals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::string os_reason(int err) {
  return std::strerror(err);
}

FileSet::FileSet(std::string dir) : dir_(std::move(dir)) {
  recover_staging_folders(dir_);
  std::string tmpl = join(dir_, ".smfreq-XXXXXX");
  // A signal between making the folder and registering it would leave the folder behind.
  const CleanupSignalsHeld held;
  {
    // Shared with other writers: a recovery, which holds the folder alone, never sees this
    // staging folder made and not yet locked.
    const FolderLock shared(dir_, LOCK_SH);
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw FileSetError(dir_ + ": cannot make a staging folder: " + os_reason(errno));
    stage_ = tmpl;
    // The lock says "in use" to a recovery while this process lives; the kernel drops it when
    // the process ends, however it ends.
    stage_fd_ = ::open(stage_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (stage_fd_ < 0 || ::flock(stage_fd_, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (stage_fd_ >= 0) ::close(stage_fd_);
      ::rmdir(stage_.c_str());
      throw FileSetError(dir_ + ": cannot hold the staging folder: " + os_reason(err));
    }
  }
  if (register_stage(stage_) < 0) {
    ::close(stage_fd_);
    ::rmdir(stage_.c_str());
    throw FileSetError(dir_ + ": too many staging folders or too long a path");
  }
  open_ = true;
}

FileSet::~FileSet() {
  discard();
}

std::string FileSet::final_path(const std::string& name) const {
  return join(dir_, name);
}

bool FileSet::holds(const std::string& name) const {
  for (const auto& n : names_)
    if (n == name) return true;
  return false;
}

void FileSet::add(const std::string& name) {
  if (!open_) throw FileSetError(final_path(name) + ": the set of files is closed");
  if (!plain_name(name) || name.rfind(".smfreq-", 0) == 0)
    throw FileSetError(final_path(name) + ": not a plain file name");
  if (holds(name)) throw FileSetError(final_path(name) + ": written twice in one run");
  names_.push_back(name);
}

int FileSet::open_new(const std::string& name) {
  add(name);
  const std::string path = join(stage_, name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    names_.pop_back();
    throw FileSetError(final_path(name) + ": " + os_reason(errno));
  }
  return fd;
}

std::string FileSet::create(const std::string& name) {
  ::close(open_new(name));
  return join(stage_, name);
}

void FileSet::write(const std::string& name, std::string_view bytes) {
  const int fd = open_new(name);
  int err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) throw FileSetError(final_path(name) + ": " + os_reason(err));
}

void FileSet::write_blocks(const std::string& name, const std::function<std::string_view()>& next,
                           std::uint64_t expected) {
  const int fd = open_new(name);
  // Writeback is started every megabyte; the commit's fsync still makes the file durable.
  constexpr off_t batch = off_t{1} << 20;
  off_t written = 0, started = 0;
  int err = 0;
  // Only a hint as well: where the room cannot be set aside, the blocks are found while writing.
  bool reserved = false;
#ifdef FALLOC_FL_KEEP_SIZE
  if (expected > 0 && expected <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(expected)) == 0;
#endif
  try {
    for (std::string_view block = next(); !block.empty() && err == 0; block = next()) {
      err = write_all(fd, block);
      written += static_cast<off_t>(block.size());
#ifdef SYNC_FILE_RANGE_WRITE
      if (err == 0 && written - started >= batch) {
        // Only a hint: a file system that cannot take it is flushed in full by the commit.
        (void)::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
        started = written;
      }
#endif
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  // The room set aside past the last byte goes back (a truncation to the file's own size frees
  // the blocks beyond it).
  if (reserved && err == 0 && static_cast<std::uint64_t>(written) < expected &&
      ::ftruncate(fd, written) != 0)
    err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) throw FileSetError(final_path(name) + ": " + os_reason(err));
}

void FileSet::adopt(const std::string& name) {
  struct stat st {};
  const std::string path = join(stage_, name);
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw FileSetError(final_path(name) + ": was not made");
  add(name);
}

void FileSet::remove_on_commit(const std::string& name) {
  if (!plain_name(name)) throw FileSetError(final_path(name) + ": not a plain file name");
  removals_.push_back(name);
}

void FileSet::sync_staged() const {
#ifdef SYNC_FILE_RANGE_WRITE
  // Every file's writeback started first, so that the first flush commits what all of them need
  // (their blocks' allocation) and the others find little left to wait for. Only a hint: each
  // file is still flushed in full below.
  for (const auto& n : names_) {
    const int fd = ::open(join(stage_, n).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // the flush below names the reason
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
  }
#endif
  for (const auto& n : names_)
    if (const int err = sync_path(join(stage_, n), false); err != 0)
      throw FileSetError(final_path(n) + ": " + os_reason(err));
}

void FileSet::keep_earlier() {
  const std::string old_dir = join(stage_, earlier_folder);
  if (::mkdir(old_dir.c_str(), 0700) != 0)
    throw FileSetError(dir_ + ": cannot keep the earlier files: " + os_reason(errno));
  std::vector<std::string> all = names_;
  all.insert(all.end(), removals_.begin(), removals_.end());
  existed_.assign(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string target = final_path(all[i]);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      throw FileSetError(target + ": " + os_reason(errno));
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      throw FileSetError(target + (S_ISDIR(st.st_mode) ? ": a folder stands at that name"
                                                       : ": exists and is not a regular file"));
    if (::link(target.c_str(), join(old_dir, all[i]).c_str()) != 0)
      throw FileSetError(target + ": cannot keep the earlier file: " + os_reason(errno));
    existed_[i] = true;
  }
}

void FileSet::write_intent() {
  std::vector<IntentEntry> entries;
  for (std::size_t i = 0; i < names_.size(); ++i) entries.push_back({true, existed_[i], names_[i]});
  for (std::size_t i = 0; i < removals_.size(); ++i)
    entries.push_back({false, existed_[names_.size() + i], removals_[i]});
  const std::string path = join(stage_, intent_file);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw FileSetError(dir_ + ": cannot begin the commit: " + os_reason(errno));
  int err = write_all(fd, intent_text(entries));
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // The links to the earlier files and the intent on disk before the first rename.
  if (err == 0) err = sync_path(join(stage_, earlier_folder), true);
  if (err == 0) err = sync_path(stage_, true);
  if (err != 0) {
    // Nothing was renamed: an intent written in part would only keep the staging folder.
    ::unlink(path.c_str());
    throw FileSetError(dir_ + ": cannot begin the commit: " + os_reason(err));
  }
}

void FileSet::put_in_place() {
  std::size_t renamed = 0;
  for (; renamed < names_.size(); ++renamed) {
    const std::string& n = names_[renamed];
    if (std::rename(join(stage_, n).c_str(), final_path(n).c_str()) != 0) {
      const int err = errno;
      rollback(renamed, 0);
      throw FileSetError(final_path(n) + ": " + os_reason(err));
    }
  }
  std::size_t removed = 0;
  for (; removed < removals_.size(); ++removed) {
    const std::string& n = removals_[removed];
    if (::unlink(final_path(n).c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      rollback(renamed, removed);
      throw FileSetError(final_path(n) + ": " + os_reason(err));
    }
  }
  if (const int err = sync_path(dir_.empty() ? "." : dir_, true); err != 0) {
    rollback(renamed, removed);
    throw FileSetError(dir_ + ": " + os_reason(err));
  }
}

void FileSet::commit() {
  if (!open_) throw FileSetError(dir_ + ": the set of files is closed");
  // Every file on disk before any of them takes its final name.
  sync_staged();
  // No signal may cut the renames in half: those that end the process wait until the folder
  // holds either the earlier files or the new ones.
  const CleanupSignalsHeld held;
  // What stands at each final name now: nothing, or a file (kept through a link), never a
  // folder or a device that a rename would fail on or replace.
  keep_earlier();
  // From here a process that dies mid-way leaves the intent, and the next set made in this
  // folder puts the earlier files back (recover_staging_folders).
  write_intent();
  put_in_place();
  // Done: without its intent the staging folder is only litter, and is removed.
  ::unlink(join(stage_, intent_file).c_str());
  names_.clear();
  removals_.clear();
  discard();
}

void FileSet::rollback(std::size_t renamed, std::size_t removed) noexcept {
  std::vector<IntentEntry> entries;
  for (std::size_t i = 0; i < renamed; ++i) entries.push_back({true, existed_[i], names_[i]});
  for (std::size_t i = 0; i < removed; ++i)
    entries.push_back({false, existed_[names_.size() + i], removals_[i]});
  roll_back(dir_, stage_, entries);
  (void)sync_path(dir_.empty() ? "." : dir_, true);
  ::unlink(join(stage_, intent_file).c_str());
}

void FileSet::discard() noexcept {
  if (!open_) return;
  open_ = false;
  // The handler empties one level only: no signal may come while the folder is half removed
  // (its .old level holds the earlier files after a commit).
  const CleanupSignalsHeld held;
  // An intent left here means a commit was cut short: the folder stays for the next recovery.
  struct stat st {};
  if (::lstat(join(stage_, intent_file).c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::remove_all(stage_, ec);
  }
  release_stage(stage_);
  if (stage_fd_ >= 0) ::close(stage_fd_);
  stage_fd_ = -1;
}

std::vector<std::string> recover_staging_folders(const std::string& dir) {
  std::vector<std::string> done;
  // Alone in the folder: no other writer is between making its staging folder and locking it.
  const FolderLock alone(dir, LOCK_EX);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return done;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 14 && name.rfind(".smfreq-", 0) == 0) found.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : found) {
    const std::string stage = join(dir, name);
    const int fd = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // not a folder of ours (a symbolic link, a file): left alone
    struct stat st {};
    // In use by a living process, or not ours to touch.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    const std::string intent = join(stage, intent_file);
    if (const auto entries = read_intent(intent)) {
      roll_back(dir, stage, *entries);
      (void)sync_path(dir.empty() ? "." : dir, true);
      ::unlink(intent.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(stage, ec);
    ::close(fd);
    done.push_back(stage);
  }
  return done;
}

void install_cleanup_handlers() {
  for (const int sig : cleanup_signals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (const int other : cleanup_signals) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGXFSZ, &ign, nullptr);
}

}  // namespace smfreq::base
