// Units 0 to 99: connections to files and the standard streams, with their own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace smfreq::textio {

inline constexpr int unit_count = 100;
inline constexpr int stderr_unit = 0;
inline constexpr int stdin_unit = 5;
inline constexpr int stdout_unit = 6;

inline constexpr int eof_char = -1;

// Bytes past the capacity of an input buffer that may be read (never used as text): scanners
// look at up to 64 bytes at a time without checking each against the end of the buffered text.
inline constexpr std::size_t input_slack = 64;

enum class Backend : unsigned char { none, fd, memory };

// Is handed every block a unit reads from its source, as read (before any line end is changed),
// in order: what the unit's READs took, and what its buffer read ahead of them.
class ReadWatch {
 public:
  virtual void block(std::string_view bytes) = 0;

 protected:
  ~ReadWatch() = default;
};

struct Unit {
  Backend backend = Backend::none;
  bool connected = false;
  bool named = false;       // opened on a file (standard streams have no name)
  bool last_write = false;  // the last transfer was a write: CLOSE cuts the file
  bool eof = false;         // a READ has met the end of the file
  bool read_only = false;   // could be opened for reading only
  int fd = -1;
  std::string name;

  // The file the unit holds (device and inode), so that no file is connected to two units
  // at once, whatever name or link reaches it.
  bool has_id = false;
  std::uint64_t dev = 0, ino = 0;
  // Not a regular file (a FIFO, a pipe, a device, a socket): the file is opened only in the
  // direction of the transfer, for reading at a READ and for writing at a WRITE, so the
  // program is never reader and writer of one pipe. fd is -1 until the first transfer.
  bool stream = false;
  bool stream_writing = false;  // the direction fd is open in

  // Input buffer: [ipos, iend) is unread. Carriage returns before line feeds are
  // already removed; a carriage return at the very end of a read is held back until
  // the next read shows what follows it.
  char* ibuf = nullptr;
  std::size_t icap = 0, ipos = 0, iend = 0;
  bool src_done = false;             // the source has no more bytes
  const char* rd_where = "list in";  // where-text of a read error in the running READ
  bool held_cr = false;
  ReadWatch* watch = nullptr;  // sees each block read, when set

  // Output buffer: [0, olen) is written but not yet handed to the file.
  char* obuf = nullptr;
  std::size_t ocap = 0, olen = 0;

  // Memory backend (tests): input text handed out in chunks, output appended to a string.
  std::string_view mem_in;
  std::size_t mem_pos = 0, mem_chunk = 0;
  std::string* mem_out = nullptr;
};

// The unit table. Indices 0..99.
Unit& unit(int n);

// Connects units 0, 5 and 6 to standard error, input and output.
void connect_standard_units();

// OPEN with no status or "unknown": read-write, else read-only, else create. A file that
// is not a regular file is only looked up here and opened by its first transfer. A file
// that another unit holds is refused. `name` may carry trailing blanks; they are removed.
void open_unit(int n, std::string_view name);
// OPEN of an input the program only reads: read-only (never created), so that the file is never
// seen as written by those who watch it.
void open_unit_for_reading(int n, std::string_view name);
// OPEN of an input the caller has opened already, a regular file for reading: the unit reads
// through a duplicate of `fd` (which shares its position) and hands each block it reads to
// `watch` (when not null). `name` is the file's name in messages. Failures throw IoError, as
// open_unit_for_reading's do.
void open_unit_on(int n, std::string_view name, int fd, ReadWatch* watch);
// CLOSE: flushes, cuts the file at the current position after a write, frees the unit.
void close_unit(int n);

// The exit action: closes units 0..99 in order. Safe in a signal handler (no
// allocation, no locks): flushes with write(2), cuts with ftruncate, closes.
// Returns the first error met (0 for none) with its where-text in *where.
int close_all_units(const char** where);

// Makes sure unit n is connected for a transfer, connecting it to "fort.n" if needed.
Unit& transfer_unit(int n);

// Input primitives.
// Refills the buffer; false at the end of the source.
bool refill(Unit& u);
inline int peek(Unit& u) {
  if (u.ipos < u.iend) return static_cast<unsigned char>(u.ibuf[u.ipos]);
  return refill(u) ? static_cast<unsigned char>(u.ibuf[u.ipos]) : eof_char;
}

// Output primitives.
void put(Unit& u, const char* s, std::size_t n);
inline void put(Unit& u, std::string_view s) {
  put(u, s.data(), s.size());
}
void flush(Unit& u);          // hands the buffer to the file; throws IoError on failure
void flush_quietly(Unit& u);  // the same, ignoring a failure
// Switches a unit to writing: checks that it may be written (where-text for a read-only file).
void begin_write(Unit& u, const char* where);
// Switches a unit to reading.
void begin_read(Unit& u);

// Test support: attach a unit to memory instead of a file.
void attach_memory_input(int n, std::string_view text, std::size_t chunk = 0);
void attach_memory_output(int n, std::string* sink);
void reset_units();  // disconnects every unit without touching files

}  // namespace smfreq::textio
