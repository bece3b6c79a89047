// Whole files written under a temporary name and renamed into place, so that a reader never
// sees a half-written file and a failure never replaces an earlier good one.
#pragma once

#include <string>
#include <string_view>

namespace smfreq::base {

// The temporary name used for `path`: a hidden sibling in the same folder, unique to this
// process, so that the final rename stays within one file system.
std::string temporary_name(const std::string& path);

// Writes `bytes` to a temporary sibling of `path` and renames it to `path`. On failure the
// temporary file is removed, `path` is left as it was, and the reason (with the file name) is
// returned; an empty string means success.
std::string write_file_atomic(const std::string& path, std::string_view bytes);

}  // namespace smfreq::base
