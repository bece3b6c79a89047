// A library the tests preload into a program to replace its record file by another (a rename over
// it, as a user or a sync tool would) at a chosen moment of the program's own opening of it:
//   SMFREQ_SWAP_PATH  the record's name as the program is given it
//   SMFREQ_SWAP_FROM  the file renamed over it
//   SMFREQ_SWAP_WHEN  first-open: just after the program's first open of the record;
//                     second-reader: just before an open of the record by the main thread while
//                     another thread holds it open, that thread's reads waiting for the swap
//                     (at most 10 s), so that the two read different files whatever the order
//                     of their opens.
// Only open(2), openat(2), read(2) and close(2) called through the C library are seen.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct State {
  std::mutex mutex;
  std::condition_variable swapped_cv;
  std::string path, absolute, from;
  bool second_reader = false;
  bool swapped = false;
  std::map<int, bool> open_fds;  // descriptors of the record: opened by the main thread?
};

State& state() {
  static State* s = [] {
    auto* n = new State;
    const char* p = std::getenv("SMFREQ_SWAP_PATH");
    const char* f = std::getenv("SMFREQ_SWAP_FROM");
    const char* w = std::getenv("SMFREQ_SWAP_WHEN");
    if (p != nullptr && f != nullptr) {
      n->path = p;
      n->from = f;
      char cwd[4096];
      if (p[0] != '/' && ::getcwd(cwd, sizeof cwd) != nullptr)
        n->absolute = std::string(cwd) + "/" + p;
      n->second_reader = w != nullptr && std::strcmp(w, "second-reader") == 0;
    }
    return n;
  }();
  return *s;
}

bool main_thread() {
  return ::syscall(SYS_gettid) == ::getpid();
}

bool is_record(State& s, const char* path) {
  return !s.path.empty() && path != nullptr && (s.path == path || s.absolute == path);
}

// Under the lock.
void swap_now(State& s) {
  if (s.swapped) return;
  if (std::rename(s.from.c_str(), s.path.c_str()) != 0) std::perror("swap_record: rename");
  s.swapped = true;
  s.swapped_cv.notify_all();
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

template <class Open>
int opened(const char* path, Open&& open) {
  State& s = state();
  if (!is_record(s, path)) return open();
  std::unique_lock<std::mutex> lock(s.mutex);
  const bool main = main_thread();
  if (s.second_reader && main)
    for (const auto& [fd, by_main] : s.open_fds)
      if (!by_main) {
        swap_now(s);
        break;
      }
  const int fd = open();
  if (fd >= 0) {
    s.open_fds[fd] = main;
    if (!s.second_reader) swap_now(s);
  }
  return fd;
}

mode_t mode_of(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static auto f = real<int (*)(const char*, int, ...)>("open");
  return opened(path, [&] { return f(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static auto f = real<int (*)(const char*, int, ...)>("open64");
  return opened(path, [&] { return f(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static auto f = real<int (*)(int, const char*, int, ...)>("openat");
  return opened(path, [&] { return f(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static auto f = real<int (*)(int, const char*, int, ...)>("openat64");
  return opened(path, [&] { return f(dir, path, flags, mode); });
}

ssize_t read(int fd, void* buf, size_t n) {
  static auto f = real<ssize_t (*)(int, void*, size_t)>("read");
  State& s = state();
  if (s.second_reader) {
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto at = s.open_fds.find(fd);
    if (at != s.open_fds.end() && !at->second)
      s.swapped_cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.swapped; });
  }
  return f(fd, buf, n);
}

int close(int fd) {
  static auto f = real<int (*)(int)>("close");
  State& s = state();
  if (!s.path.empty()) {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.open_fds.erase(fd);
  }
  return f(fd);
}

}  // extern "C"
