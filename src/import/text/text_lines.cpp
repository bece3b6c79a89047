#include "import/text/text_lines.h"

#include <algorithm>

#include "import/error.h"

namespace smfreq::import {

namespace {

bool is_junk_line(std::string_view s) {
  bool junk = false;
  for (const char c : s) {
    if (c == '\0' || c == '\x1a') {
      junk = true;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return false;
    }
  }
  return junk;
}

// Ctrl-Z marks the end of a file: whatever follows it is not data.
bool has_end_mark(std::string_view s) {
  return s.find('\x1a') != std::string_view::npos;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

TextLines::TextLines(std::string path, std::string_view text, bool peek, std::size_t lines_before)
    : path_(std::move(path)) {
  // Room for lines of 32 bytes on average at once: the lines of a long file are not copied again
  // and again as the list grows (room never used is never touched).
  lines_.reserve(text.size() / 32 + 16);
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_junk_line(line) && (peek || has_end_mark(line))) break;
    if (is_junk_line(line)) {
      // NUL junk ends the text only when nothing but junk and blanks follows it.
      std::size_t at = lines_before + lines_.size() + 1;  // the number of the line looked at
      for (std::size_t q = e + 1; q < text.size(); ++at) {
        std::size_t qe = text.find('\n', q);
        if (qe == std::string_view::npos) qe = text.size();
        const std::string_view rest = text.substr(q, qe - q);
        if (!is_junk_line(rest) && rest.find_first_not_of(" \t\r") != std::string_view::npos)
          throw ImportError(path_, static_cast<int>(lines_before + lines_.size() + 1),
                            "a line of NUL bytes amid the data (more follows on line " +
                                std::to_string(at + 1) + ")");
        q = qe + 1;
      }
      break;
    }
    lines_.push_back(line);
    p = e + 1;
  }
}

std::string_view TextLines::cols(std::size_t i, std::size_t first, std::size_t last) const {
  const std::string_view s = (*this)[i];
  if (first == 0 || first > s.size() || last < first) return {};
  return s.substr(first - 1, std::min(last, s.size()) - (first - 1));
}

TextLines head_lines(std::string_view text) {
  return TextLines("", text.substr(0, std::min<std::size_t>(text.size(), 4096)), true);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(s[i]) != upper(prefix[i])) return false;
  return true;
}

std::size_t find_nocase(std::string_view s, std::string_view word) {
  if (word.empty()) return 0;
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i)
    if (starts_with_nocase(s.substr(i), word)) return i;
  return std::string_view::npos;
}

std::string to_upper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), upper);
  return r;
}

}  // namespace smfreq::import
