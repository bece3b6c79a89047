#include "cli/record_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace smfreq::cli {
namespace {

// Where the channels stand among the columns of a row (the time is column 0).
constexpr std::size_t channel_columns[3] = {13, 14, 16};

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The columns of a units line: separated by commas (blanks around them are padding), or by
// blanks alone when the line has no comma.
std::vector<std::string> split_units(const std::string& line) {
  std::vector<std::string> out;
  const bool commas = line.find(',') != std::string::npos;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && (commas ? line[j] != ',' : !blank(line[j]))) ++j;
    std::size_t end = j;
    while (end > i && blank(line[end - 1])) --end;
    if (commas || end > i) out.push_back(line.substr(i, end - i));
    if (j >= line.size()) break;
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string check_record(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a record file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::optional<std::string> channel_units(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line)) return std::nullopt;
  const std::vector<std::string> cols = split_units(line);
  if (cols.size() > channel_columns[2]) {
    const std::string& u = cols[channel_columns[0]];
    if (u.empty()) return std::nullopt;
    for (const std::size_t c : channel_columns)
      if (cols[c] != u) return std::nullopt;
    return u;
  }
  // A short units line that gives one unit for every value column ("s gal gal gal").
  if (cols.size() < 2 || cols[1].empty()) return std::nullopt;
  for (std::size_t c = 2; c < cols.size(); ++c)
    if (cols[c] != cols[1]) return std::nullopt;
  return cols[1];
}

std::optional<ImportInfo> read_import_info(const std::string& record, std::string* warning) {
  const std::string path = record + ".json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *warning = path + ": cannot be read; import metadata left out";
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  ImportInfo info;
  info.text = ss.str();
  std::string err;
  auto doc = base::parse_json(info.text, &err);
  if (!doc || doc->kind != base::JsonValue::Kind::object) {
    *warning = path + ":" + (doc ? std::string(" not a JSON object") : " " + err) +
               "; import metadata left out";
    return std::nullopt;
  }
  info.doc = std::move(*doc);
  info.units = info.doc.get_string("units");
  if (const auto* comps = info.doc.get("components");
      comps != nullptr && comps->kind == base::JsonValue::Kind::array) {
    for (std::size_t k = 0; k < 3 && k < comps->items.size(); ++k)
      if (auto n = comps->items[k].get_string("name")) info.names[k] = *n;
  }
  return info;
}

}  // namespace smfreq::cli
