// The record's text, and its writing beside the metadata: rows are formatted in blocks by two
// threads and written as they come, so that no copy of the whole text is ever held and the disk
// takes the first blocks while the last are formatted.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/file_set.h"
#include "import/error.h"
#include "import/importer.h"
#include "textio/shortest.h"

namespace smfreq::import {

namespace {

// The longest text of a double (-1.7976931348623157e+308).
constexpr std::size_t max_number = textio::max_shortest;
// Values 1 to 42 after the time: the components at 13, 14 and 16, zeros elsewhere.
constexpr std::string_view zeros_before = ",0,0,0,0,0,0,0,0,0,0,0,0,";
constexpr std::string_view zeros_between = ",0,";
constexpr std::string_view zeros_after = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
// The most bytes a row takes.
constexpr std::size_t max_row =
    4 * max_number + zeros_before.size() + 1 + zeros_between.size() + zeros_after.size();

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// The same for the zeros of a row: a copy of a length fixed when compiled is a few moves in line,
// where a call of memcpy for each of them took a tenth of the formatting.
template <const std::string_view& s>
char* put_fixed(char* p) {
  char bytes[s.size()];
  s.copy(bytes, s.size());
  std::memcpy(p, bytes, s.size());
  return p + s.size();
}

// The shortest text that reads back as v, as std::to_chars writes it.
char* put(char* p, double v) {
  return textio::shortest_text(p, v);
}

// Powers of ten that are exact doubles.
constexpr double exact_pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::uint64_t digits15 = 1000000000000000;  // 10^15

// The times of the rows, i * dt, in the text std::to_chars gives them, found without its general
// algorithm where the answer can be seen at once. Where dt's text is d digits with p places,
// i * dt is near the decimal m / 10^p with m = i * d. If that decimal reads back as i * dt (the
// quotient of two exact doubles, rounded once, is the double nearest to it, as reading gives) and
// m has at most 15 digits, it is the shortest text of i * dt: two decimals of up to 15 significant
// digits never read as the same double, so none shorter can read as i * dt. Written in fixed
// notation where that is not longer than the exponent form (std::to_chars's choice); every other
// time goes to the general writer.
class RowTimes {
 public:
  explicit RowTimes(double dt) : dt_(dt) {
    char text[max_number];
    const char* end = std::to_chars(text, text + max_number, dt).ptr;
    std::uint64_t d = 0;
    int digits = 0, places = -1;
    for (const char* q = text; q < end; ++q) {
      if (*q == '.' && places < 0) {
        places = 0;
        continue;
      }
      if (*q < '0' || *q > '9' || ++digits > 15) return;  // an exponent or a sign: none
      d = d * 10 + static_cast<std::uint64_t>(*q - '0');
      if (places >= 0) ++places;
    }
    if (d == 0) return;
    step_ = d;
    places_ = places < 0 ? 0 : places;
    max_i_ = (digits15 - 1) / d;
  }

  char* put(char* p, std::size_t i) const {
    const double v = static_cast<double>(i) * dt_;
    if (i == 0 || i > max_i_) return textio::shortest_text(p, v);
    const std::uint64_t m = i * step_;
    if (static_cast<double>(m) / exact_pow10[places_] != v) return textio::shortest_text(p, v);
    // m's digits, then copies of a fixed length: the row's room takes what they write past the
    // time, and the rest of the row is written over it.
    char digits[48] = {};
    const int n = static_cast<int>(std::to_chars(digits, digits + 20, m).ptr - digits);
    int sig = n;  // significant digits: trailing zeros dropped
    while (sig > 1 && digits[sig - 1] == '0') --sig;
    const int whole = n - places_;  // digits before the point; none or fewer for values below 1
    const int fixed = whole > 0 ? whole + (sig > whole ? 1 + sig - whole : 0) : 2 - whole + sig;
    const int exponent = whole - 1;
    const int scientific =
        sig + (sig > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
    if (fixed > scientific) return textio::shortest_text(p, v);
    if (whole > 0) {
      std::memcpy(p, digits, 16);
      if (sig > whole) {
        p[whole] = '.';
        std::memcpy(p + whole + 1, digits + whole, 16);
      }
      return p + fixed;
    }
    std::memcpy(p, "0.00000000000000", 16);
    std::memcpy(p + 2 - whole, digits, 16);
    return p + fixed;
  }

 private:
  double dt_;
  std::uint64_t step_ = 0;
  int places_ = 0;
  std::size_t max_i_ = 0;  // times beyond it take the general writer
};

// Rows [from, to) written at p, which has room for max_row bytes a row; returns their end.
char* put_rows(char* p, const ImportResult& r, std::size_t from, std::size_t to) {
  const double* a = r.comps[0].samples.data();
  const double* b = r.comps[1].samples.data();
  const double* c = r.comps[2].samples.data();
  const RowTimes times(r.dt);
  for (std::size_t i = from; i < to; ++i) {
    p = times.put(p, i);
    p = put_fixed<zeros_before>(p);
    p = put(p, a[i]);
    *p++ = ',';
    p = put(p, b[i]);
    p = put_fixed<zeros_between>(p);
    p = put(p, c[i]);
    p = put_fixed<zeros_after>(p);
  }
  return p;
}

// Rows per block: about half a megabyte of text.
constexpr std::size_t block_rows = 4096;
// Blocks formatted ahead of the writer at most.
constexpr std::size_t slots = 4;

// The blocks of a record's text in order: the head lines with the first rows, then the rows a
// block at a time. A second thread and the writer's own thread format the blocks, each taking the
// next one nobody has taken, up to `slots` blocks ahead of the writer; the writer hands them out
// in order. A block handed out stays valid until the next one is asked for.
class RecordBlocks {
 public:
  explicit RecordBlocks(const ImportResult& r)
      : r_(r),
        head_(record_head(r)),
        blocks_(std::max<std::size_t>(1, (r.npts + block_rows - 1) / block_rows)) {
    // Not cleared first: every byte of a block handed out has been written.
    for (auto& s : slot_) {
      s.text = std::make_unique_for_overwrite<char[]>(head_.size() + block_rows * max_row);
      if (blocks_ < 2) break;  // one block: the writer formats it alone
    }
    if (blocks_ < 2) return;
    // Signals go to the thread that writes the files, never to the helper.
    const base::CleanupSignalsHeld held;
    try {
      helper_ = std::thread([this] { help(); });
    } catch (const std::system_error&) {
      // No second thread to be had: the writer formats every block itself.
    }
  }
  ~RecordBlocks() {
    if (!helper_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    helper_.join();
  }
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;

  // The size of the whole text as the first block, of `first` bytes, lets it be foreseen: its
  // rows' length for every row, less a sixteenth. Rows differ in length along a record (the
  // digits of values of other sizes, of later times), and room set aside but not filled costs a
  // truncation, where room too little only leaves the rest to be allocated while writing.
  std::uint64_t foreseen_size(std::size_t first) const {
    const std::size_t rows = std::min(r_.npts, block_rows);
    if (rows == 0 || first < head_.size()) return 0;
    const double per_row = static_cast<double>(first - head_.size()) / static_cast<double>(rows);
    return static_cast<std::uint64_t>(per_row * static_cast<double>(r_.npts) * (15.0 / 16)) +
           head_.size();
  }

  // The next block, empty after the last.
  std::string_view next() {
    std::unique_lock<std::mutex> lock(m_);
    // The block handed out before has been written: its slot takes another.
    if (given_ > 0) slot_[(given_ - 1) % slots].block = none;
    cv_.notify_all();
    if (given_ >= blocks_) return {};
    const std::size_t b = given_++;
    Slot& s = slot_[b % slots];
    for (;;) {
      if (failed_) std::rethrow_exception(error_);
      if (s.block == b && s.done) return {s.text.get(), s.size};
      if (claimable()) {
        format(lock);
        continue;
      }
      cv_.wait(lock);
    }
  }

 private:
  static constexpr std::size_t none = SIZE_MAX;
  struct Slot {
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
    std::size_t block = none;  // the block it holds or is being formatted into
    bool done = false;
  };

  // The next block nobody has taken, when its slot is free. Called with m_ held.
  bool claimable() const { return taken_ < blocks_ && slot_[taken_ % slots].block == none; }

  // Takes the next block and formats it, with m_ released meanwhile.
  void format(std::unique_lock<std::mutex>& lock) {
    const std::size_t b = taken_++;
    Slot& s = slot_[b % slots];
    s.block = b;
    s.done = false;
    lock.unlock();
    char* p = s.text.get();
    if (b == 0) p = put(p, head_);
    const char* end = put_rows(p, r_, b * block_rows, std::min(r_.npts, (b + 1) * block_rows));
    lock.lock();
    s.size = static_cast<std::size_t>(end - s.text.get());
    s.done = true;
    cv_.notify_all();
  }

  void help() {
    std::unique_lock<std::mutex> lock(m_);
    try {
      for (;;) {
        cv_.wait(lock, [this] { return stop_ || taken_ >= blocks_ || claimable(); });
        if (stop_ || taken_ >= blocks_) return;
        format(lock);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      error_ = std::current_exception();
      failed_ = true;
      cv_.notify_all();
    }
  }

  const ImportResult& r_;
  const std::string head_;
  const std::size_t blocks_;
  Slot slot_[slots];
  std::size_t given_ = 0;  // blocks handed out
  std::size_t taken_ = 0;  // blocks taken to format
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool failed_ = false;
  std::exception_ptr error_;
  std::thread helper_;
};

}  // namespace

std::string record_head(const ImportResult& r) {
  std::string s = "time(s)";
  for (const auto& c : r.comps) s += ' ' + c.name;
  s += "\ns," + r.units + ',' + r.units + ',' + r.units + '\n';
  return s;
}

void append_record_rows(std::string& out, const ImportResult& r, std::size_t from, std::size_t to) {
  // A block at a time, so that only a block's room is cleared before it is written over.
  for (std::size_t i = from; i < to; i += block_rows) {
    const std::size_t j = std::min(to, i + block_rows);
    const std::size_t at = out.size();
    out.resize(at + (j - i) * max_row);
    const char* end = put_rows(out.data() + at, r, i, j);
    out.resize(static_cast<std::size_t>(end - out.data()));
  }
}

std::string record_text(const ImportResult& r) {
  std::string s = record_head(r);
  // Rows of the record's own numbers are about 150 bytes: no growth on the way.
  s.reserve(s.size() + r.npts * 160 + max_row);
  append_record_rows(s, r, 0, r.npts);
  return s;
}

void write_record(const std::string& file, const ImportResult& r) {
  const auto slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  struct stat st {};
  const int err = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (err != 0)
    throw ImportError("smfreq-import", 0, "cannot write " + file + ": " + std::strerror(err));
  try {
    // The record and its metadata go into place together, or neither does.
    base::FileSet files(dir);
    {
      RecordBlocks blocks(r);
      std::string_view first = blocks.next();
      const std::uint64_t expected = blocks.foreseen_size(first.size());
      files.write_blocks(
          name, [&] { return first.empty() ? blocks.next() : std::exchange(first, {}); }, expected);
    }
    files.write(name + ".json", metadata_json(r));
    files.commit();
  } catch (const base::FileSetError& e) {
    throw ImportError("smfreq-import", 0, std::string("cannot write ") + e.what());
  }
}

}  // namespace smfreq::import
