#include "measures/csv.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace smfreq::measures {

void append_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_row(std::string& out, const std::vector<double>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_number(out, fields[i]);
  }
  out.push_back('\n');
}

namespace {

// Writes `text` to `path` (created or truncated) and closes it; "" or the reason.
std::string write_whole(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::strerror(errno);
  std::string err;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) err = std::strerror(errno);
  if (std::fflush(f) != 0 && err.empty()) err = std::strerror(errno);
  if (std::fclose(f) != 0 && err.empty()) err = std::strerror(errno);
  return err;
}

}  // namespace

void write_files(const std::filesystem::path& dir,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string suffix = ".tmp" + std::to_string(static_cast<long>(::getpid()));
  std::vector<std::filesystem::path> temps;
  auto discard = [&] {
    std::error_code ec;
    for (const auto& t : temps) std::filesystem::remove(t, ec);
  };
  for (const auto& [name, text] : files) {
    const std::filesystem::path temp = dir / ("." + name + suffix);
    temps.push_back(temp);
    const std::string err = write_whole(temp, text);
    if (!err.empty()) {
      discard();
      throw std::runtime_error("cannot write " + (dir / name).string() + ": " + err);
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    std::filesystem::rename(temps[i], dir / files[i].first, ec);
    if (ec) {
      discard();
      throw std::runtime_error("cannot write " + (dir / files[i].first).string() + ": " +
                               ec.message());
    }
  }
}

}  // namespace smfreq::measures
