// The text of a record being written, gathered on the stack and handed to its unit in one piece
// (or in pieces of the buffer's size): the unit sees the same bytes in the same order as from one
// put per item, with one call instead of several.
#pragma once

#include <cstddef>
#include <cstring>

#include "textio/render.h"
#include "textio/unit.h"

namespace smfreq::textio {

class RecordBuffer {
 public:
  explicit RecordBuffer(Unit& u) : u_(u) {}
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  // Room for n more bytes (n <= max_rendered), to be taken with `used`.
  char* room(std::size_t n) {
    if (len_ + n > sizeof buf_) hand_over();
    return buf_ + len_;
  }
  void used(std::size_t n) { len_ += n; }

  void add(const char* s, std::size_t n) {
    if (n > sizeof buf_ / 2) {
      hand_over();
      put(u_, s, n);
      return;
    }
    char* p = room(n);
    if (n == 1) {
      *p = *s;
    } else {
      std::memcpy(p, s, n);
    }
    len_ += n;
  }
  void add(char c) { *room(1) = c, ++len_; }

  // Hands what is gathered to the unit.
  void hand_over() {
    if (len_ > 0) put(u_, buf_, len_);
    len_ = 0;
  }

 private:
  Unit& u_;
  std::size_t len_ = 0;
  char buf_[2 * max_rendered];
};

}  // namespace smfreq::textio
