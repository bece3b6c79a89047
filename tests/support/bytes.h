// Comparing whole files byte for byte. A failure names the sizes and the first difference
// with a little context, instead of a line diff of megabytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace smfreq::testing {

inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const std::size_t n = std::min(got.size(), want.size());
  std::size_t at = 0;
  while (at < n && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << got.size() << " bytes where " << want.size() << " were expected; first difference at "
         << at << ":\n  got:  \"" << got.substr(from, 80) << "\"\n  want: \""
         << want.substr(from, 80) << "\"";
}

}  // namespace smfreq::testing
