#include "cli/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_set.h"

namespace smfreq::cli {
namespace {

// Blocks waiting for the second thread before the reader waits for it in turn: enough to ride
// over its slower moments without holding much of the file.
constexpr std::size_t most_queued = 32;
constexpr std::size_t block_size = std::size_t{1} << 18;

// pread(2) of up to `n` bytes at `at`: the count, 0 at the end, -1 on failure.
long read_at(int fd, char* to, std::size_t n, off_t at) {
  for (;;) {
    const ssize_t r = ::pread(fd, to, n, at);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

}  // namespace

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path) {
  // Never waits on a FIFO, and never takes a terminal: only a regular file is kept.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RecordFile>(new RecordFile(fd));
}

RecordFile::RecordFile(int fd) : fd_(fd) {
  opened_.fd = fd_;
  opened_.watch = this;
}

RecordFile::~RecordFile() {
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ::close(fd_);
}

std::string RecordFile::first_lines(int lines, std::size_t most) const {
  std::string out;
  std::vector<char> buf(1 << 16);
  off_t at = 0;
  while (out.size() < most) {
    const long r = read_at(fd_, buf.data(), buf.size(), at);
    if (r <= 0) break;
    const auto got = static_cast<std::size_t>(r);
    at += r;
    for (std::size_t i = 0; i < got && out.size() < most; ++i) {
      out += buf[i];
      if (buf[i] == '\n' && --lines == 0) return out;
    }
  }
  return out;
}

std::string RecordFile::head(std::size_t n) const {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const long r = read_at(fd_, out.data() + got, n - got, static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

std::optional<std::int64_t> RecordFile::data_lines() const {
  RecordShape shape(true);
  std::vector<char> buf(block_size);
  off_t at = 0;
  for (;;) {
    const long r = read_at(fd_, buf.data(), buf.size(), at);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    at += r;
    shape.feed({buf.data(), static_cast<std::size_t>(r)});
  }
  shape.finish();
  return shape.data_lines();
}

void RecordFile::take(std::string_view bytes) {
  sha_.update(bytes.data(), bytes.size());
  shape_.feed(bytes);
}

void RecordFile::block(std::string_view bytes) {
  if (!thread_.joinable()) {
    take(bytes);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() < most_queued; });
  std::string copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.front());
    spare_.pop_front();
  }
  copy.assign(bytes.data(), bytes.size());
  queued_.push_back(std::move(copy));
  lock.unlock();
  changed_.notify_all();
}

void RecordFile::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queued_.empty() || ended_; });
    if (queued_.empty()) return;
    std::string b = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    changed_.notify_all();
    take(b);
    lock.lock();
    spare_.push_back(std::move(b));
  }
}

void RecordFile::digest_in_thread() {
  if (thread_.joinable() || scan_) return;
  const base::CleanupSignalsHeld held;
  try {
    thread_ = std::thread([this] { drain(); });
  } catch (const std::system_error&) {
    // No second thread to be had: the reader's own takes the digest.
  }
}

const RecordScan& RecordFile::scan() {
  if (scan_) return *scan_;
  // What the reader left of the file, from its position on.
  std::vector<char> buf(block_size);
  for (;;) {
    ssize_t r;
    do r = ::read(fd_, buf.data(), buf.size());
    while (r < 0 && errno == EINTR);
    if (r < 0) failed_ = true;
    if (r <= 0) break;
    block({buf.data(), static_cast<std::size_t>(r)});
  }
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RecordScan s;
  if (!failed_) {
    s.sha256 = sha_.hex();
    s.short_line = shape_.finish();
  }
  scan_ = std::move(s);
  return *scan_;
}

}  // namespace smfreq::cli
