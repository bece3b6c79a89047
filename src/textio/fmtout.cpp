#include "textio/fmtout.h"

#include <cstdlib>
#include <cstring>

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
  if (!unrolled_ok_) unrolled_.clear();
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

void write_formatted(int n, const Format& fmt, std::initializer_list<double> values) {
  note_transfer(false, fmt.text());  // first: a failed implicit connection is this WRITE's failure
  Unit& u = transfer_unit(n);
  begin_write(u, "write start");
  const double* v = values.begin();
  const double* const vend = values.end();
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
  note_format_done();
}

}  // namespace smfreq::textio
