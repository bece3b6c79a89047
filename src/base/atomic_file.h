// One whole file written through a file set of its own: a reader never sees it half-written, and
// a failure never replaces an earlier good one.
#pragma once

#include <string>
#include <string_view>

namespace smfreq::base {

// Writes `bytes` to `path` through a FileSet in the file's folder. On failure `path` is left as
// it was and the reason (naming the file) is returned; an empty string means success.
std::string write_file_atomic(const std::string& path, std::string_view bytes);

}  // namespace smfreq::base
