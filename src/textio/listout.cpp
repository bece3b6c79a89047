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
      // Rendered straight into the record; the rare line end before it moves it by one.
      char* p = rec.room(max_rendered + 1);
      const std::size_t m = render_list_double(it.d, p);
      if (len > 0 && len + m >= record_limit) {
        std::memmove(p + 1, p, m);
        *p = '\n';
        rec.used(1);
        len = 0;
      }
      rec.used(m);
      len += m;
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

}  // namespace smfreq::textio
