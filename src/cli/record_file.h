// The record file of a run, opened once for reading. Everything the run takes from the file
// comes through that one descriptor: its first lines, the count of its data lines, the rows the
// reader parses, and the digest of run.json, which is fed the very blocks the reader reads (then
// what the reader left of the file). A file replaced by another while the run goes on cannot
// give the values of one content and the digest of the other.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/sha256.h"
#include "cli/record_shape.h"
#include "record/reader.h"
#include "textio/unit.h"

namespace smfreq::cli {

// What is learnt from the record's bytes besides its values: their digest (no value when the
// file could not be read to its end), and the first line that is laid out as no row.
struct RecordScan {
  std::optional<std::string> sha256;
  std::optional<ShortLine> short_line;
};

class RecordFile final : private textio::ReadWatch {
 public:
  // Opens `path` for reading; null when it cannot be opened, or is no regular file (the
  // record's checks say why).
  static std::unique_ptr<RecordFile> open(const std::string& path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // The bytes from the file's start up to and with its `lines`-th line feed (the whole file when
  // it has fewer), at most `most` of them. Neither this nor data_lines() moves the position the
  // reader reads from.
  std::string first_lines(int lines, std::size_t most) const;
  // The first `n` bytes (fewer when the file is shorter).
  std::string head(std::size_t n) const;
  // The data lines of the file (RecordShape::data_lines), no value when it cannot be read.
  std::optional<std::int64_t> data_lines() const;

  // For the reader: the file's descriptor, and this file's digest watching what it reads.
  const record::OpenRecord& opened() const { return opened_; }

  // Takes the digest in a second thread from now on (else in the reader's own). The thread is
  // started with the cleanup signals held, so that they go to the thread that writes the files.
  void digest_in_thread();
  // The digest and the layout of the whole file: the blocks read so far, then the rest of the
  // file from the reader's position. Taken once; later calls give the same.
  const RecordScan& scan();

 private:
  explicit RecordFile(int fd);
  void block(std::string_view bytes) override;
  void take(std::string_view bytes);  // into the digest and the layout
  void drain();                       // the second thread's loop

  int fd_;
  record::OpenRecord opened_;
  base::Sha256 sha_;
  RecordShape shape_;
  bool failed_ = false;  // a read of the rest failed: no digest
  std::optional<RecordScan> scan_;

  // The blocks handed to the second thread, and the buffers it gave back.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queued_, spare_;
  bool ended_ = false;
};

}  // namespace smfreq::cli
