#include "textio/listout.h"

#include <cstring>

#include "textio/ioerror.h"
#include "textio/recordbuf.h"
#include "textio/render.h"
#include "textio/unit.h"

namespace smfreq::textio {
namespace {

// A record is ended before an item that would reach this column.
constexpr std::size_t record_limit = 80;

// The longest list-directed double item (" -1.23456789E-308").
constexpr std::size_t max_list_double = 17;

// Renders the double item v at p, in a record of `len` bytes so far, and returns the end of what
// it wrote; the rare line end before it moves it by one. p must have max_rendered + 1 bytes.
inline char* add_list_double(double v, char* p, std::size_t& len) {
  const std::size_t m = render_list_double(v, p);
  if (len > 0 && len + m >= record_limit) {
    std::memmove(p + 1, p, m);
    *p++ = '\n';
    len = 0;
  }
  len += m;
  return p + m;
}

}  // namespace

void write_list(int n, std::initializer_list<OutItem> items) {
  note_transfer(false, "list io");  // first: a failed implicit connection is this WRITE's failure
  Unit& u = transfer_unit(n);
  begin_write(u, "list output start");
  std::size_t len = 0;  // length of the record being written
  RecordBuffer rec(u);
  char buf[max_rendered];
  for (const OutItem& it : items) {
    if (it.kind == OutItem::Kind::dbl) {
      // Rendered straight into the record.
      char* p = rec.room(max_rendered + 1);
      rec.used(static_cast<std::size_t>(add_list_double(it.d, p, len) - p));
      continue;
    }
    std::size_t m = 0;    // rendered length
    std::size_t fit = 0;  // the length that counts against the record limit
    const char* text = buf;
    switch (it.kind) {
      case OutItem::Kind::text:
        text = it.text.data();
        m = fit = it.text.size();
        break;
      case OutItem::Kind::integer:
        buf[0] = ' ';
        m = 1 + render_integer(it.i, buf + 1);
        fit = m - 1 - (it.i < 0 ? 1u : 0u);  // its blank and sign do not count
        break;
      case OutItem::Kind::dbl:  // above
        break;
    }
    if (len > 0 && len + fit >= record_limit) {
      rec.add('\n');
      len = 0;
    }
    if (len == 0 && it.kind == OutItem::Kind::text) {
      rec.add(' ');
      len = 1;
    }
    rec.add(text, m);
    len += m;
  }
  rec.add('\n');
  rec.hand_over();
}

void write_list_doubles(int n, std::initializer_list<double> values) {
  note_transfer(false, "list io");  // first: a failed implicit connection is this WRITE's failure
  Unit& u = transfer_unit(n);
  begin_write(u, "list output start");
  std::size_t len = 0;
  if (u.obuf != nullptr &&
      u.ocap - u.olen >= values.size() * (max_list_double + 1) + max_rendered + 1) {
    // The record and the scratch bytes past its last item fit in the unit's buffer, so `put`
    // would copy it there without a flush: it is written there in place.
    char* const start = u.obuf + u.olen;
    char* p = start;
    for (const double v : values) p = add_list_double(v, p, len);
    *p++ = '\n';
    u.olen += static_cast<std::size_t>(p - start);
    return;
  }
  RecordBuffer rec(u);
  for (const double v : values) {
    char* p = rec.room(max_rendered + 1);
    rec.used(static_cast<std::size_t>(add_list_double(v, p, len) - p));
  }
  rec.add('\n');
  rec.hand_over();
}

}  // namespace smfreq::textio
