// A file's text cut into lines: split at LF, one trailing CR dropped. A line made only of
// NUL, Ctrl-Z and blanks (with at least one NUL or Ctrl-Z) ends the text: old files carry
// such junk after their last real line. A line of NULs (without the Ctrl-Z end mark) with
// more text after it is an error (ImportError): a file damaged in the middle, not padded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::import {

class TextLines {
 public:
  // `peek`: any junk line ends the text, nothing is refused (for a look at a file's start).
  // `lines_before`: the text is the rest of a file after that many lines (for the line numbers
  // of the errors; the lines are still counted from 0 here).
  TextLines(std::string path, std::string_view text, bool peek = false,
            std::size_t lines_before = 0);

  const std::string& path() const { return path_; }
  std::size_t size() const { return lines_.size(); }
  // Line i, counted from 0; lines past the end are empty.
  std::string_view operator[](std::size_t i) const {
    return i < lines_.size() ? lines_[i] : std::string_view();
  }
  // Columns first..last (1-based, inclusive) of line i, as far as the line reaches.
  std::string_view cols(std::size_t i, std::size_t first, std::size_t last) const;

 private:
  std::string path_;
  std::vector<std::string_view> lines_;
};

// The lines of a text's first 4 KB, any junk line ending them: a look at a file's start.
TextLines head_lines(std::string_view text);

// Helpers on plain text shared by the parsers.
std::string_view trim(std::string_view s);
bool starts_with_nocase(std::string_view s, std::string_view prefix);
// Position of `word` in `s` ignoring case, or npos.
std::size_t find_nocase(std::string_view s, std::string_view word);
std::string to_upper(std::string_view s);

}  // namespace smfreq::import
