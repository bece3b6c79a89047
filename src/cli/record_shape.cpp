#include "cli/record_shape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "import/formats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace smfreq::cli {
namespace {

// Characters that end a word or a number in list-directed input.
constexpr std::array<bool, 256> make_ends() {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(' ')] = t[static_cast<unsigned char>('\t')] = true;
  t[static_cast<unsigned char>(',')] = t[static_cast<unsigned char>('/')] = true;
  return t;
}
constexpr std::array<bool, 256> ends = make_ends();

// The data lines' quick count: bit 0 a character of a value, bit 1 a comma, bit 2 a character
// that needs the full rules (a slash, a quote mark, a repeat count's star).
constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  for (auto& k : t) k = 1;
  t[static_cast<unsigned char>(' ')] = t[static_cast<unsigned char>('\t')] = 0;
  t[static_cast<unsigned char>(',')] = 2;
  t[static_cast<unsigned char>('/')] = 4;
  t[static_cast<unsigned char>('\'')] = t[static_cast<unsigned char>('"')] = 5;
  t[static_cast<unsigned char>('*')] = 5;
  return t;
}
constexpr std::array<unsigned char, 256> classes = make_classes();

// The values of a line without slashes, quotes and repeat counts, counted without a branch per
// character: the starts of values, and the commas with no value since the line's start or the
// comma before (null values). False when the line needs the full rules.
bool quick_count(std::string_view line, int& values) {
  unsigned starts = 0, nulls = 0, prev = 0, seen = 0, special = 0;
  for (const char ch : line) {
    const unsigned k = classes[static_cast<unsigned char>(ch)];
    const unsigned w = k & 1u, comma = (k >> 1) & 1u;
    special |= k >> 2;
    starts += w & (prev ^ 1u);
    prev = w;
    nulls += comma & (seen ^ 1u);
    seen = (seen | w) & (comma ^ 1u);
  }
  if (special != 0) return false;
  values = static_cast<int>(starts + nulls);
  return true;
}

#if defined(__SSE2__)
// The usual data line, 16 bytes at a time (above the level baseline, which takes quick_count):
// values separated by blanks, tabs or a comma right after a value. False (the line then goes to
// quick_count) at anything else: a comma that could be a null value, a slash, a quote mark, a star.
bool wide_count(std::string_view line, int& values) {
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), comma = _mm_set1_epi8(','),
                slash = _mm_set1_epi8('/'), star = _mm_set1_epi8('*'), apos = _mm_set1_epi8('\''),
                quote = _mm_set1_epi8('"');
  unsigned starts = 0;
  unsigned prev = 0;  // 1 when the byte before the chunk belongs to a value
  for (std::size_t i = 0; i < line.size(); i += 16) {
    __m128i v;
    unsigned valid = 0xFFFFu;
    if (line.size() - i >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    } else {
      alignas(16) char tail[16] = {};
      std::memcpy(tail, line.data() + i, line.size() - i);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      valid = (1u << (line.size() - i)) - 1u;
    }
    const auto mask = [&](__m128i a) {
      return static_cast<unsigned>(_mm_movemask_epi8(a)) & valid;
    };
    const unsigned c = mask(_mm_cmpeq_epi8(v, comma));
    const unsigned sep = mask(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab))) | c;
    const unsigned odd =
        mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, star)),
                          _mm_or_si128(_mm_cmpeq_epi8(v, apos), _mm_cmpeq_epi8(v, quote))));
    if (odd != 0) return false;
    const unsigned w = ~sep & valid;
    const unsigned before = ((w << 1) | prev) & valid;
    if ((c & ~before) != 0) return false;
    starts += static_cast<unsigned>(__builtin_popcount(w & ~before));
    prev = (w >> 15) & 1u;
  }
  values = static_cast<int>(starts);
  return true;
}
#endif

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The copies a value stands for: r for a repeat count r*c or r* (r > 0), else 1. Counts beyond
// any row are held at `cap`.
int copies(std::string_view word, int cap) {
  const std::size_t star = word.find('*');
  if (star == std::string_view::npos || star == 0) return 1;
  std::int64_t r = 0;
  for (std::size_t i = 0; i < star; ++i) {
    const char c = word[i];
    if (c < '0' || c > '9') return 1;
    if (r < cap) r = r * 10 + (c - '0');
  }
  if (r == 0) return 1;
  return r < cap ? static_cast<int>(r) : cap;
}

// Counts the values of `line` into `values`, up to `limit`. `quote`: the mark of a quoted value
// that is open (from the line before, or left open by this one). Returns true at a slash, which
// ends the READ.
bool count_values(std::string_view line, int& values, char& quote, int limit) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  bool after_value = false;  // a value ended and no comma has separated it yet
  if (quote != 0) {
    for (;;) {
      const std::size_t close = line.find(quote, i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      if (i < n && line[i] == quote) {  // a doubled mark stands for itself
        ++i;
        continue;
      }
      break;
    }
    quote = 0;
    after_value = true;
  }
  while (i < n && values < limit) {
    const char c = line[i];
    if (blank(c)) {
      ++i;
    } else if (c == ',') {
      if (after_value)
        after_value = false;
      else
        ++values;  // a null value
      ++i;
    } else if (c == '/') {
      return true;
    } else if (c == '\'' || c == '"') {
      ++values;
      quote = c;
      return count_values(line.substr(i + 1), values, quote, limit);
    } else {
      const std::size_t start = i;
      while (i < n && !ends[static_cast<unsigned char>(line[i])]) ++i;
      values += copies(line.substr(start, i - start), limit);
      after_value = true;
    }
  }
  return false;
}

// `s` as one word of a POSIX shell command line.
std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == ',' ||
                    c == ':' || c == '=' || c == '@' || c == '%';
    if (!ok) plain = false;
  }
  if (plain) return s;
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

void RecordShape::feed(std::string_view bytes) {
  while (!bytes.empty() && looking()) {
    if (lines_only_ && part_ == Part::data && carry_.empty()) {
      count_lines(bytes);
      return;
    }
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      carry_.append(bytes);
      return;
    }
    if (carry_.empty()) {
      line_done(bytes.substr(0, nl));
    } else {
      carry_.append(bytes.substr(0, nl));
      line_done(carry_);
      carry_.clear();
    }
    bytes.remove_prefix(nl + 1);
  }
}

// The data lines counted as line_done counts them (a line of blanks and tabs, with or without a
// carriage return at its end, is blank), without keeping any part of a line: a line is known
// not to be blank from its first characters, and the rest of it is only looked through for its
// end, however long it is.
void RecordShape::count_lines(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    while (line_start_ != LineStart::text && i < bytes.size() && bytes[i] != '\n') {
      const char c = bytes[i++];
      if (blank(c) && line_start_ == LineStart::blank) continue;
      line_start_ = c == '\r' && line_start_ == LineStart::blank ? LineStart::cr : LineStart::text;
    }
    const std::size_t nl = bytes.find('\n', i);
    if (nl == std::string_view::npos) return;
    ++line_;
    if (line_start_ == LineStart::text) ++data_lines_;
    line_start_ = LineStart::blank;
    i = nl + 1;
  }
}

std::optional<ShortLine> RecordShape::finish() {
  if (line_start_ == LineStart::text) {
    ++data_lines_;
    line_start_ = LineStart::blank;
  }
  if (!carry_.empty() && looking()) {
    const std::string last = std::move(carry_);
    carry_.clear();
    line_done(last);
  }
  return short_;
}

void RecordShape::line_done(std::string_view line) {
  ++line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (column_values_ == 0) {
    const std::size_t n = import::column_numbers(line);
    if (n > 0)
      column_values_ = n < record_row_values ? static_cast<int>(n) : record_row_values;
    else if (line.find_first_not_of(" \t") != std::string_view::npos)
      header_lines_ = line_;
  }
  if (!short_) count_line(line);
  if (short_) {
    short_->column_values = column_values_;
    short_->header_lines = header_lines_;
  }
}

void RecordShape::count_line(std::string_view line) {
  switch (part_) {
    case Part::title:
      // The title READ takes four values, or stops at a slash; the rest of its line is dropped.
      if (count_values(line, title_values_, title_quote_, 4) ||
          (title_values_ >= 4 && title_quote_ == 0))
        part_ = Part::skip;
      return;
    case Part::skip:
      part_ = Part::data;
      return;
    case Part::data: {
      std::size_t i = 0;
      while (i < line.size() && blank(line[i])) ++i;
      if (i == line.size()) return;  // the reader passes over blank lines
      ++data_lines_;
      if (lines_only_) return;
      int values = 0;
#if defined(__SSE2__)
      if (cpu::at_least(cpu::Level::avx2) && wide_count(line, values)) {
        if (values < record_row_values) short_ = ShortLine{line_, values};
        return;
      }
#endif
      if (quick_count(line, values)) {
        if (values < record_row_values) short_ = ShortLine{line_, values};
        return;
      }
      char quote = 0;
      const bool slash = count_values(line, values, quote, record_row_values);
      if (!slash && values < record_row_values) short_ = ShortLine{line_, values};
      return;
    }
  }
}

std::optional<std::int64_t> record_data_lines(const std::string& path) {
  // Never waits on a FIFO: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  RecordShape shape(true);
  std::vector<char> buf(1 << 18);
  for (;;) {
    const ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    shape.feed({buf.data(), static_cast<std::size_t>(r)});
  }
  ::close(fd);
  shape.finish();
  return shape.data_lines();
}

std::string short_line_message(const std::string& path, const ShortLine& s) {
  // The columns as the file's first line of numbers holds them, else as the short line does.
  const int n = s.column_values > 0 ? s.column_values : s.values;
  std::string command = "smfreq-import ";
  if (s.column_values > 0 && s.header_lines > 0)
    command += "--skip-lines " + std::to_string(s.header_lines) + " ";
  command += n == 4   ? "--columns 1,2,3,4"
             : n == 3 ? "--dt DT --columns 1,2,3"
                      : "--columns TIME,A,B,C";
  command += " --input-units UNIT -o record.csv " + shell_word(path);
  std::string out = path + " line " + std::to_string(s.line) + ": " + std::to_string(s.values) +
                    (s.values == 1 ? " value" : " values") + " where a record row has " +
                    std::to_string(record_row_values) +
                    "; a file of columns or an agency file? import it: " + command +
                    " with UNIT gal, m/s2 or g (or give smfreq-run the same options and it "
                    "imports the file itself)";
  return out;
}

}  // namespace smfreq::cli
