// smfreq-run's check of a record's lines on arbitrary bytes: fed whole or in blocks cut at
// places taken from the input, and counted the plain way (the level baseline), the verdict is
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/record_shape.h"
#include "cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 97;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  smfreq::cli::RecordShape whole, cut;
  whole.feed(text);
  for (std::size_t at = 0; at < text.size(); at += step) cut.feed(text.substr(at, step));
  const auto a = whole.finish();
  const auto b = cut.finish();
  if (a.has_value() != b.has_value()) std::abort();
  if (a && (a->line != b->line || a->values != b->values || a->column_values != b->column_values ||
            a->header_lines != b->header_lines))
    std::abort();
  const smfreq::cpu::ScopedLevel baseline(smfreq::cpu::Level::baseline);
  smfreq::cli::RecordShape plain;
  plain.feed(text);
  const auto c = plain.finish();
  if (a.has_value() != c.has_value()) std::abort();
  if (a && (a->line != c->line || a->values != c->values)) std::abort();
  if (a) (void)smfreq::cli::short_line_message("rec.csv", *a);
  return 0;
}
