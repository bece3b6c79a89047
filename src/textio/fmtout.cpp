#include "textio/fmtout.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "textio/ioerror.h"
#include "textio/recordbuf.h"
#include "textio/render.h"
#include "textio/unit.h"

namespace smfreq::textio {
namespace {

int parse_int(const char*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return v;
}

// The format texts are the program's own; a malformed one is a programming error.
[[noreturn]] void bad_format() {
  std::abort();
}

#if defined(__GNUC__)
#define SMFREQ_INLINE __attribute__((always_inline))
#else
#define SMFREQ_INLINE
#endif

// Groups nest at most this deep.
constexpr int max_group_depth = 8;

// Records that may be longer than this are gathered on the stack, never written straight into
// the unit's buffer.
constexpr std::size_t max_direct_record = 4096;

}  // namespace

Format::Format(const char* text) : text_(text) {
  const char* p = text;
  if (*p++ != '(') bad_format();
  std::vector<std::size_t> open;
  for (;;) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == ')') {
      ++p;
      if (open.empty()) break;
      std::size_t start = open.back();
      open.pop_back();
      edits_[start].other = static_cast<int>(edits_.size());
      edits_.push_back({Edit::Kind::group_end, 0, 0, static_cast<int>(start), {}});
      continue;
    }
    if (*p == '\'') {
      std::string lit;
      for (++p;; ++p) {
        if (*p == '\0') bad_format();
        if (*p == '\'') {
          if (p[1] != '\'') break;
          ++p;
        }
        lit += *p;
      }
      ++p;
      edits_.push_back({Edit::Kind::literal, 0, 0, 0, std::move(lit)});
      continue;
    }
    if (*p == '/') {
      ++p;
      edits_.push_back({Edit::Kind::slash, 0, 0, 0, {}});
      continue;
    }
    int count = (*p >= '0' && *p <= '9') ? parse_int(p) : 1;
    char c = *p++;
    if (c == 'X' || c == 'x') {
      edits_.push_back({Edit::Kind::skip, count, 0, 0, {}});
    } else if (c == '(') {
      open.push_back(edits_.size());
      edits_.push_back({Edit::Kind::group, count, 0, 0, {}});
    } else if (c == 'F' || c == 'f' || c == 'E' || c == 'e') {
      int w = parse_int(p);
      if (*p++ != '.') bad_format();
      int d = parse_int(p);
      if (w <= 0 || w > static_cast<int>(max_rendered) || d > 40) bad_format();
      Edit::Kind k = (c == 'F' || c == 'f') ? Edit::Kind::f : Edit::Kind::e;
      for (int i = 0; i < count; ++i) edits_.push_back({k, w, d, 0, {}});
    } else {
      bad_format();
    }
  }
  if (!open.empty()) bad_format();
  long budget = 4096;
  unrolled_ok_ = unroll(0, edits_.size(), 0, budget);
  if (!unrolled_ok_) {
    unrolled_.clear();
    return;
  }
  std::size_t most = 1;  // the line end
  for (const Edit& e : unrolled_) {
    most += e.kind == Edit::Kind::literal ? e.lit.size()
            : e.kind == Edit::Kind::slash ? 1
                                          : static_cast<std::size_t>(e.w);  // nX, F and E
    if (most > max_direct_record) return;
  }
  max_record_ = most;
  Step step{0, 0, Edit::Kind::literal, 0, 0};
  for (const Edit& e : unrolled_) {
    if (e.kind == Edit::Kind::literal) {
      if (step.lit_len + e.lit.size() > 8) {
        steps_.clear();
        return;  // a longer literal stays with the edits
      }
      for (const char c : e.lit) {
        step.lit |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * step.lit_len++);
      }
    } else if (e.kind == Edit::Kind::f || e.kind == Edit::Kind::e) {
      step.kind = e.kind;
      step.w = e.w;
      step.d = e.d;
      steps_.push_back(step);
      step = Step{0, 0, Edit::Kind::literal, 0, 0};
    } else {
      steps_.clear();
      return;  // nX and / stay with the edits
    }
  }
  if (step.lit_len != 0) steps_.push_back(step);
  steps_ok_ = true;
}

// Appends edits [from, to) to the unrolled list, each group as many times as WRITE passes
// through it (once when its count is 0 or 1). False where groups nest deeper than WRITE allows
// (it then fails as before) or the work would exceed `budget` steps.
bool Format::unroll(std::size_t from, std::size_t to, int depth, long& budget) {
  for (std::size_t i = from; i < to; ++i) {
    if (--budget < 0) return false;
    const Edit& e = edits_[i];
    if (e.kind == Edit::Kind::group) {
      if (depth == max_group_depth) return false;
      const auto end = static_cast<std::size_t>(e.other);
      const int passes = e.w > 1 ? e.w : 1;
      for (int r = 0; r < passes; ++r) {
        if (!unroll(i + 1, end, depth + 1, budget)) return false;
      }
      i = end;  // its group_end
    } else {
      unrolled_.push_back(e);
    }
  }
  return true;
}

namespace {

void write_gathered(Unit& u, const Format& fmt, const double* v, const double* vend);

// The record of one WRITE under `fmt` of the values [v, vend) on a unit made ready for writing.
void write_record(Unit& u, const Format& fmt, const double* v, const double* const vend) {
  const std::size_t most = fmt.max_record();
  if (most == 0 || u.obuf == nullptr || u.ocap - u.olen < most) {
    write_gathered(u, fmt, v, vend);
    return;
  }
  if (const std::vector<Format::Step>* steps = fmt.steps(); steps && u.ocap - u.olen >= most + 8) {
    // The same in steps of a literal (stored with one move of eight bytes, the bytes past it
    // overwritten next) and a field.
    char* p = u.obuf + u.olen;
    for (const Format::Step& s : *steps) {
      std::memcpy(p, &s.lit, 8);
      p += s.lit_len;
      if (s.kind == Format::Edit::Kind::literal) continue;
      if (v == vend) break;
      if (s.kind == Format::Edit::Kind::e) {
        render_e(*v++, s.w, s.d, p);
      } else {
        render_f(*v++, s.w, s.d, p);
      }
      p += s.w;
    }
    *p++ = '\n';
    u.olen = static_cast<std::size_t>(p - u.obuf);
    return;
  }
  {
    // The whole record fits in the unit's buffer, so `put` would copy it there without a flush:
    // it is written there in place.
    char* p = u.obuf + u.olen;
    std::size_t pending = 0;  // columns passed over by nX, blank only if something follows
    for (const Format::Edit& e : *fmt.unrolled()) {
      switch (e.kind) {
        case Format::Edit::Kind::literal:
          if (pending != 0) {
            std::memset(p, ' ', pending);
            p += pending;
            pending = 0;
          }
          if (e.lit.size() == 1) {
            *p = e.lit[0];
          } else {
            std::memcpy(p, e.lit.data(), e.lit.size());
          }
          p += e.lit.size();
          continue;
        case Format::Edit::Kind::skip:
          pending += static_cast<std::size_t>(e.w);
          continue;
        case Format::Edit::Kind::slash:
          pending = 0;
          *p++ = '\n';
          continue;
        case Format::Edit::Kind::f:
        case Format::Edit::Kind::e:
          if (v == vend) break;
          if (pending != 0) {
            std::memset(p, ' ', pending);
            p += pending;
            pending = 0;
          }
          if (e.kind == Format::Edit::Kind::f) {
            render_f(*v++, e.w, e.d, p);
          } else {
            render_e(*v++, e.w, e.d, p);
          }
          p += e.w;
          continue;
        case Format::Edit::Kind::group:
        case Format::Edit::Kind::group_end:
          continue;
      }
      break;  // an F or E edit with no value left ends the record
    }
    *p++ = '\n';
    u.olen = static_cast<std::size_t>(p - u.obuf);
  }
}

// write_record through a record buffer on the stack, handed to the unit with `put`.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void write_gathered(Unit& u, const Format& fmt, const double* v, const double* const vend) {
  int pending = 0;  // columns passed over by nX, blank only if something follows
  RecordBuffer rec(u);
  auto blanks = [&] {
    for (; pending > 0; --pending) rec.add(' ');
  };
  // One edit other than a group's start or end; false where an F or E edit finds no value left.
  auto apply = [&](const Format::Edit& e) SMFREQ_INLINE {
    switch (e.kind) {
      case Format::Edit::Kind::literal:
        blanks();
        rec.add(e.lit.data(), e.lit.size());
        break;
      case Format::Edit::Kind::skip:
        pending += e.w;
        break;
      case Format::Edit::Kind::slash:
        pending = 0;
        rec.add('\n');
        break;
      case Format::Edit::Kind::f:
      case Format::Edit::Kind::e: {
        if (v == vend) return false;
        blanks();
        const auto w = static_cast<std::size_t>(e.w);
        if (e.kind == Format::Edit::Kind::f) {
          render_f(*v++, e.w, e.d, rec.room(w));
        } else {
          render_e(*v++, e.w, e.d, rec.room(w));
        }
        rec.used(w);
        break;
      }
      case Format::Edit::Kind::group:
      case Format::Edit::Kind::group_end:
        break;
    }
    return true;
  };
  if (const std::vector<Format::Edit>* flat = fmt.unrolled()) {
    // The same edits in the same order, without the bookkeeping of the groups.
    for (const Format::Edit& e : *flat) {
      if (!apply(e)) break;
    }
  } else {
    const auto& edits = fmt.edits();
    int passes[max_group_depth] = {};
    int depth = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      const Format::Edit& e = edits[i];
      if (e.kind == Format::Edit::Kind::group) {
        if (depth == max_group_depth) bad_format();
        passes[depth++] = 1;
      } else if (e.kind == Format::Edit::Kind::group_end) {
        const Format::Edit& g = edits[static_cast<std::size_t>(e.other)];
        if (passes[depth - 1] < g.w) {
          ++passes[depth - 1];
          i = static_cast<std::size_t>(e.other);  // back to the first edit of the group
        } else {
          --depth;
        }
      } else if (!apply(e)) {
        break;
      }
    }
  }
  rec.add('\n');
  rec.hand_over();
}

}  // namespace

void write_formatted(int n, const Format& fmt, std::initializer_list<double> values) {
  note_transfer(false, fmt.text());  // first: a failed implicit connection is this WRITE's failure
  Unit& u = transfer_unit(n);
  begin_write(u, "write start");
  write_record(u, fmt, values.begin(), values.end());
  note_format_done();
}

FormattedRecords::FormattedRecords(int unit, const Format& fmt)
    : unit_(unit), fmt_(fmt), exceptions_(std::uncaught_exceptions()) {}

FormattedRecords::~FormattedRecords() {
  // After a failed WRITE the statement's state stays as the failure left it, as it does after a
  // failed write_formatted.
  if (u_ != nullptr && std::uncaught_exceptions() == exceptions_) note_format_done();
}

void FormattedRecords::write(const double* first, const double* last) {
  if (u_ == nullptr) {
    // What every write_formatted does first; nothing between the records can change it.
    note_transfer(false, fmt_.text());
    u_ = &transfer_unit(unit_);
    begin_write(*u_, "write start");
  }
  write_record(*u_, fmt_, first, last);
}

}  // namespace smfreq::textio
