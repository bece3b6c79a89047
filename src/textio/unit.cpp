#include "textio/unit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "textio/ioerror.h"

namespace smfreq::textio {
namespace {

constexpr std::size_t input_buffer_size = 128 * 1024;
constexpr std::size_t output_buffer_size = 64 * 1024;

Unit g_units[unit_count];

char* allocate(std::size_t n) {
  char* p = static_cast<char*>(std::malloc(n));
  if (p == nullptr) fail("malloc failure", "out of free space");
  return p;
}

// Reads up to n raw bytes from the unit's source. Returns the count (0 at the end)
// or -1 with errno set.
long raw_read(Unit& u, char* dst, std::size_t n) {
  long got;
  if (u.backend == Backend::memory) {
    std::size_t left = u.mem_in.size() - u.mem_pos;
    std::size_t take = left < n ? left : n;
    if (u.mem_chunk != 0 && take > u.mem_chunk) take = u.mem_chunk;
    std::memcpy(dst, u.mem_in.data() + u.mem_pos, take);
    u.mem_pos += take;
    got = static_cast<long>(take);
  } else {
    ssize_t r;
    do r = ::read(u.fd, dst, n);
    while (r < 0 && errno == EINTR);
    got = static_cast<long>(r);
  }
  if (got > 0 && u.watch != nullptr) u.watch->block({dst, static_cast<std::size_t>(got)});
  return got;
}

// Hands bytes to the unit's destination. Returns 0 or an errno value. No allocation
// and no locks on the fd path, so the exit action may call it from a signal handler.
int raw_write(Unit& u, const char* s, std::size_t n) {
  if (u.backend == Backend::memory) {
    if (u.mem_out != nullptr) u.mem_out->append(s, n);
    return 0;
  }
  while (n > 0) {
    ssize_t r = ::write(u.fd, s, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    s += r;
    n -= static_cast<std::size_t>(r);
  }
  return 0;
}

int flush_raw(Unit& u) {
  const std::size_t n = u.olen;
  if (n == 0) return 0;
  // The bytes leave the buffer before write(2) starts. A signal that arrives during the
  // write is delivered as it returns, and the exit action that its handler runs must not
  // find them still pending and write them a second time.
  u.olen = 0;
  return raw_write(u, u.obuf, n);
}

// Cuts a written file at the current position when it extends beyond it.
// Returns 0 or an errno value.
int cut_raw(Unit& u) {
  if (!u.last_write || u.backend != Backend::fd || !u.named) return 0;
  off_t pos = ::lseek(u.fd, 0, SEEK_CUR);
  struct stat st;
  if (pos < 0 || ::fstat(u.fd, &st) != 0) return 0;  // not a seekable file: nothing to cut
  if (!S_ISREG(st.st_mode) || st.st_size <= pos) return 0;
  return ::ftruncate(u.fd, pos) == 0 ? 0 : errno;
}

void disconnect(Unit& u) {
  if (u.backend == Backend::fd && u.named && u.fd >= 0) ::close(u.fd);
  u.backend = Backend::none;
  u.connected = false;
  u.named = false;
  u.last_write = false;
  u.eof = false;
  u.read_only = false;
  u.fd = -1;
  u.has_id = false;
  u.dev = u.ino = 0;
  u.stream = false;
  u.stream_writing = false;
  u.ipos = u.iend = 0;
  u.src_done = false;
  u.held_cr = false;
  u.watch = nullptr;
  u.olen = 0;
  u.mem_in = {};
  u.mem_pos = u.mem_chunk = 0;
  u.mem_out = nullptr;
}

void connect_fd(int n, int fd) {
  Unit& u = g_units[n];
  disconnect(u);
  u.backend = Backend::fd;
  u.connected = true;
  u.fd = fd;
}

// Opens `name` read-write, else read-only, else creates it (only read-only with `input`).
// Returns the fd or -1 with errno set. A folder is refused.
int open_file(const std::string& name, bool* read_only, bool input) {
  *read_only = input;
  if (name.find('\0') != std::string::npos) {
    errno = EINVAL;  // no file can carry a NUL in its name
    return -1;
  }
  int fd = ::open(name.c_str(), (input ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno != EISDIR && !input) {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      *read_only = true;
    } else {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

void set_id(Unit& u, const struct stat& st) {
  u.has_id = true;
  u.dev = static_cast<std::uint64_t>(st.st_dev);
  u.ino = static_cast<std::uint64_t>(st.st_ino);
}

// The unit other than `self` that holds the file `st` describes, or -1.
int holder(const struct stat& st, int self) {
  for (int k = 0; k < unit_count; ++k) {
    const Unit& o = g_units[k];
    if (k != self && o.connected && o.has_id && o.dev == static_cast<std::uint64_t>(st.st_dev) &&
        o.ino == static_cast<std::uint64_t>(st.st_ino))
      return k;
  }
  return -1;
}

[[noreturn]] void fail_held(const char* where, int k) {
  fail(where, "file already connected to unit " + std::to_string(k));
}

// Connects unit n to the file `name`, for OPEN (where-text "open") or for the implicit
// connection of a transfer ("lio"). A file held by another unit is refused before anything
// is written to it. A regular file is opened at once, read-write, else read-only, else
// created (only read-only when `input`); any other existing file is only looked up and is
// opened by its first transfer.
void connect_file(int n, std::string name, bool implicit, bool input = false) {
  const char* where = implicit ? "lio" : "open";
  struct stat st;
  const bool exists = name.find('\0') == std::string::npos && ::stat(name.c_str(), &st) == 0;
  if (exists) {
    if (int k = holder(st, n); k >= 0) fail_held(where, k);
  }
  int fd = -1;
  bool read_only = false;
  bool known = exists;  // st describes the file
  const bool stream = exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!stream) {
    fd = open_file(name, &read_only, input);
    if (fd < 0) {
      if (implicit) fail("lio", "formatted io not allowed");
      fail_os("open", errno);
    }
    known = ::fstat(fd, &st) == 0;
    if (known) {
      if (int k = holder(st, n); k >= 0) {
        ::close(fd);
        fail_held(where, k);
      }
    }
  }
  connect_fd(n, fd);
  Unit& u = g_units[n];
  u.named = true;
  u.read_only = read_only;
  u.stream = stream;
  u.name = std::move(name);
  if (known) set_id(u, st);
}

// Opens a stream unit's file in the direction of the transfer that starts, closing it first
// when it is open the other way. False when the file refuses.
bool open_stream(Unit& u, bool writing) {
  if (u.fd >= 0 && u.stream_writing == writing) return true;
  if (u.fd >= 0) ::close(u.fd);
  u.fd = -1;
  u.ipos = u.iend = 0;
  u.held_cr = false;
  u.src_done = false;
  int fd;
  do {
    fd = ::open(u.name.c_str(), (writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  u.fd = fd;
  u.stream_writing = writing;
  return true;
}

std::string_view trim_trailing_blanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

void remove_cr_before_lf(Unit& u, std::size_t from) {
  char* b = u.ibuf;
  const void* hit = std::memchr(b + from, '\r', u.iend - from);
  if (hit != nullptr) {
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    for (std::size_t r = w; r < u.iend; ++r) {
      if (b[r] == '\r' && r + 1 < u.iend && b[r + 1] == '\n') continue;
      b[w++] = b[r];
    }
    u.iend = w;
  }
  if (u.iend > from && b[u.iend - 1] == '\r' && !u.src_done) {
    --u.iend;  // wait for the next byte: a CR before LF is part of the line end
    u.held_cr = true;
  }
}

// A file about to be read into a new buffer fills as many of its pages as the file holds: they
// are mapped at once, rather than one page fault at a time as the reads reach them. Only a hint:
// where the kernel cannot do it, the pages come as before.
void map_ahead(const Unit& u) {
#if defined(MADV_POPULATE_WRITE)
  struct stat st {};
  if (::fstat(u.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const off_t at = ::lseek(u.fd, 0, SEEK_CUR);
  if (at < 0 || st.st_size <= at) return;
  const auto left = static_cast<std::uint64_t>(st.st_size - at);
  const std::size_t want =
      left < input_buffer_size ? static_cast<std::size_t>(left) : input_buffer_size;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(u.ibuf);
  const std::uintptr_t from = (first + page - 1) & ~(page - 1);
  const std::uintptr_t to = (first + want) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)u;
#endif
}

}  // namespace

Unit& unit(int n) {
  return g_units[n];
}

void connect_standard_units() {
  connect_fd(stderr_unit, 2);
  connect_fd(stdin_unit, 0);
  connect_fd(stdout_unit, 1);
  // A standard stream that is a file or a pipe holds it like any unit: naming it again
  // would write over the console transcript at a second position, or make the program
  // reader and writer of one pipe. A terminal or a device such as /dev/null stays free.
  for (int n : {stderr_unit, stdin_unit, stdout_unit}) {
    struct stat st;
    if (::fstat(g_units[n].fd, &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
      set_id(g_units[n], st);
  }
}

namespace {

void open_named(int n, std::string_view name_text, bool input) {
  std::string_view name = trim_trailing_blanks(name_text);
  if (g_units[n].connected) close_unit(n);
  note_open(n, name);
  if (name.empty()) fail("open", "null file name");
  connect_file(n, std::string(name), false, input);
}

}  // namespace

void open_unit(int n, std::string_view name_text) {
  open_named(n, name_text, false);
}

void open_unit_for_reading(int n, std::string_view name_text) {
  open_named(n, name_text, true);
}

void open_unit_on(int n, std::string_view name_text, int fd, ReadWatch* watch) {
  std::string_view name = trim_trailing_blanks(name_text);
  if (g_units[n].connected) close_unit(n);
  note_open(n, name);
  if (name.empty()) fail("open", "null file name");
  struct stat st;
  if (::fstat(fd, &st) != 0) fail_os("open", errno);
  if (!S_ISREG(st.st_mode)) fail("open", "not a regular file");
  if (int k = holder(st, n); k >= 0) fail_held("open", k);
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) fail_os("open", errno);
  connect_fd(n, own);
  Unit& u = g_units[n];
  u.named = true;
  u.read_only = true;
  u.name = std::string(name);
  u.watch = watch;
  set_id(u, st);
}

void close_unit(int n) {
  Unit& u = g_units[n];
  if (!u.connected) return;
  note_unit(n);
  if (int err = flush_raw(u)) fail_os("write", err);
  if (!u.named) return;  // standard streams stay connected
  if (cut_raw(u) != 0) fail("endfile", "truncation failed in endfile");
  disconnect(u);
}

int close_all_units(const char** where) {
  int first = 0;
  for (int n = 0; n < unit_count; ++n) {
    Unit& u = g_units[n];
    if (!u.connected) continue;
    int err = flush_raw(u);
    if (err != 0 && first == 0) {
      first = err;
      *where = "write";
    }
    if (!u.named) continue;  // standard streams stay open
    if (cut_raw(u) != 0 && first == 0) {
      first = EIO;
      *where = "endfile";
    }
    disconnect(u);
  }
  return first;
}

Unit& transfer_unit(int n) {
  Unit& u = g_units[n];
  note_unit(n);
  if (u.connected) return u;
  std::string name = "fort." + std::to_string(n);
  note_open(n, name);
  connect_file(n, std::move(name), true);
  return u;
}

bool refill(Unit& u) {
  if (u.backend == Backend::none) return false;
  if (u.ipos > 0) {
    std::memmove(u.ibuf, u.ibuf + u.ipos, u.iend - u.ipos);
    u.iend -= u.ipos;
    u.ipos = 0;
  }
  if (u.ibuf == nullptr) {
    // Only what is read is touched: a unit that reads a few lines (the answers) maps a page or
    // two of its buffer, not all of it.
    u.ibuf = allocate(input_buffer_size + input_slack);
    u.icap = input_buffer_size;
    if (u.backend == Backend::fd && u.named) map_ahead(u);
  }
  while (u.iend == u.ipos) {
    if (u.src_done) break;
    std::size_t from = u.iend;
    if (u.held_cr) {
      u.ibuf[u.iend++] = '\r';
      u.held_cr = false;
    }
    long r = raw_read(u, u.ibuf + u.iend, u.icap - u.iend);
    if (r < 0) fail_os(u.rd_where, errno);
    if (r == 0) u.src_done = true;
    u.iend += static_cast<std::size_t>(r);
    remove_cr_before_lf(u, from);
  }
  // The scanners look at up to input_slack bytes past the text (and ignore them): they are
  // given defined values.
  std::memset(u.ibuf + u.iend, 0, input_slack);
  return u.iend > u.ipos;
}

void put(Unit& u, const char* s, std::size_t n) {
  if (u.obuf == nullptr) {
    u.obuf = allocate(output_buffer_size);
    u.ocap = output_buffer_size;
  }
  while (n > 0) {
    if (u.olen == u.ocap) flush(u);
    std::size_t take = u.ocap - u.olen < n ? u.ocap - u.olen : n;
    std::memcpy(u.obuf + u.olen, s, take);
    u.olen += take;
    s += take;
    n -= take;
  }
}

void flush(Unit& u) {
  if (int err = flush_raw(u)) fail_os("write", err);
}

void flush_quietly(Unit& u) {
  flush_raw(u);
}

void begin_write(Unit& u, const char* where) {
  if (u.stream) {
    if (!open_stream(u, true)) fail(where, "can't write file");
    u.last_write = true;
    return;
  }
  if (u.read_only) fail(where, "can't write file");
  if (!u.last_write && u.backend == Backend::fd && u.named) {
    // Writing continues where reading stopped: give back what the buffer read ahead.
    std::size_t ahead = u.iend - u.ipos + (u.held_cr ? 1 : 0);
    if (ahead > 0) ::lseek(u.fd, -static_cast<off_t>(ahead), SEEK_CUR);
    u.ipos = u.iend = 0;
    u.held_cr = false;
    u.src_done = false;
  }
  u.last_write = true;
}

void begin_read(Unit& u) {
  if (u.last_write) flush(u);
  u.last_write = false;
  if (u.stream && !open_stream(u, false)) fail("read start", "can't read file");
}

void attach_memory_input(int n, std::string_view text, std::size_t chunk) {
  Unit& u = g_units[n];
  disconnect(u);
  u.backend = Backend::memory;
  u.connected = true;
  u.mem_in = text;
  u.mem_chunk = chunk;
}

void attach_memory_output(int n, std::string* sink) {
  Unit& u = g_units[n];
  disconnect(u);
  u.backend = Backend::memory;
  u.connected = true;
  u.mem_out = sink;
}

void reset_units() {
  for (Unit& u : g_units) disconnect(u);
}

}  // namespace smfreq::textio
