// Formatted WRITE under a format text: quoted text, nX, /, Fw.d, Ew.d and r( ... ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smfreq::textio {

struct Unit;

// A format text compiled once into a list of edits.
class Format {
 public:
  // `text` must stay alive as long as the Format (the system's formats are literals).
  explicit Format(const char* text);
  const char* text() const { return text_; }

  struct Edit {
    enum class Kind : unsigned char { literal, skip, slash, f, e, group, group_end };
    Kind kind;
    int w = 0;        // field width; nX: n; group: repeat count
    int d = 0;        // decimals or digits
    int other = 0;    // group: index of its end; group_end: index of its start
    std::string lit;  // literal text
  };
  const std::vector<Edit>& edits() const { return edits_; }
  // The edits with every group written out as many times as it repeats (no group edits left),
  // when that list is short; null otherwise.
  const std::vector<Edit>* unrolled() const { return unrolled_ok_ ? &unrolled_ : nullptr; }
  // The most bytes one WRITE under the unrolled edits can produce, line ends included (0 when
  // there is no unrolled list or that is more than a few kilobytes).
  std::size_t max_record() const { return max_record_; }

  // The unrolled edits of a format of only short literals, F and E (no nX or /), as steps of
  // a literal and the field after it (kind literal: none follows).
  struct Step {
    std::uint64_t lit;  // up to eight bytes, the first in the lowest
    unsigned char lit_len;
    Edit::Kind kind;  // f, e or literal
    int w, d;
  };
  // Those steps; null when the format has other edits or a longer literal.
  const std::vector<Step>* steps() const { return steps_ok_ ? &steps_ : nullptr; }

 private:
  bool unroll(std::size_t from, std::size_t to, int depth, long& budget);

  const char* text_;
  std::vector<Edit> edits_;
  std::vector<Edit> unrolled_;
  bool unrolled_ok_ = false;
  std::size_t max_record_ = 0;
  std::vector<Step> steps_;
  bool steps_ok_ = false;
};

// Writes `values` under `fmt` to `unit`: the format is followed until an F or E edit
// finds no value left, or its closing parenthesis; then the record is ended.
void write_formatted(int unit, const Format& fmt, std::initializer_list<double> values);

// Many WRITEs under one format to one unit, one after the other with no other statement of the
// text layer between them (a file of rows): the same bytes, the same flushes and the same error
// reports as that many write_formatted calls, with the unit's look-up and the statement's
// bookkeeping done at the first record instead of at every one.
class FormattedRecords {
 public:
  FormattedRecords(int unit, const Format& fmt);
  FormattedRecords(const FormattedRecords&) = delete;
  FormattedRecords& operator=(const FormattedRecords&) = delete;
  // Ends the last statement as write_formatted does, unless an error is on its way out.
  ~FormattedRecords();

  void write(std::initializer_list<double> values) { write(values.begin(), values.end()); }
  void write(const double* first, const double* last);

 private:
  int unit_;
  const Format& fmt_;
  Unit* u_ = nullptr;  // null until the first record
  int exceptions_;     // uncaught exceptions when the batch began
};

}  // namespace smfreq::textio
