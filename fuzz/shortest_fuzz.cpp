// Fuzzes the shortest text of a double: every 8 bytes of the input are a double's bits, and its
// text must be byte for byte std::to_chars's, within max_shortest bytes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/shortest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using smfreq::textio::max_shortest;
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    double v = 0;
    std::memcpy(&v, data + at, 8);
    char want[64];
    const auto want_size =
        static_cast<std::size_t>(std::to_chars(want, want + sizeof want, v).ptr - want);
    char got[max_shortest];  // exactly the room promised: AddressSanitizer sees any store past it
    const auto got_size = static_cast<std::size_t>(smfreq::textio::shortest_text(got, v) - got);
    if (got_size != want_size || std::memcmp(got, want, want_size) != 0) {
      std::fprintf(stderr, "%.*s instead of %.*s\n", static_cast<int>(got_size), got,
                   static_cast<int>(want_size), want);
      std::abort();
    }
  }
  return 0;
}
