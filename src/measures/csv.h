// Text of the measures' CSV files, and their writing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smfreq::measures {

// Appends the shortest decimal that reads back as `v` ("nan", "inf" and "-inf" as such).
void append_number(std::string& out, double v);

// Appends `fields` joined by commas and a line feed.
void append_row(std::string& out, const std::vector<double>& fields);

// Writes every (name, text) into `dir`: first each to a temporary name beside it, then, once
// all are written, renames them into place. On any failure the temporary files are removed,
// files already in place under the final names are left as they were (for a failure before
// the renames), and std::runtime_error says which file and why.
void write_files(const std::filesystem::path& dir,
                 const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace smfreq::measures
