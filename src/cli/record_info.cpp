#include "cli/record_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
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

// The kinds of value a metadata key may hold.
enum Kind : unsigned { text = 1, number = 2, flag = 4, none = 8, object = 16, list = 32 };

struct KeyKind {
  const char* key;
  unsigned kinds;
};

// The keys the run and its files read, with the kinds the importer writes; other keys are
// left as they are (a later importer may add some).
constexpr KeyKind top_keys[] = {
    {"format", text | none},     {"units", text | none},          {"dt", number | none},
    {"npts", number | none},     {"start_time", text | none},     {"start_time_utc", text | none},
    {"station", object | none},  {"event", object | none},        {"sensor", object | none},
    {"components", list | none}, {"agency_filter", object | none}};
constexpr KeyKind station_keys[] = {{"code", text | none},        {"name", text | none},
                                    {"network", text | none},     {"latitude", number | none},
                                    {"longitude", number | none}, {"elevation_m", number | none}};
constexpr KeyKind event_keys[] = {{"id", text | number | none}, {"origin_time_utc", text | none},
                                  {"magnitude", number | none}, {"magnitude_type", text | none},
                                  {"latitude", number | none},  {"longitude", number | none},
                                  {"depth_km", number | none}};
constexpr KeyKind component_keys[] = {
    {"name", text | none},          {"orientation", text | none},
    {"source", text | none},        {"scale", number | none},
    {"header_peak", number | none}, {"azimuth_deg", number | none},
    {"dip_deg", number | none},     {"missing", flag}};

unsigned kind_of(const base::Json& v) {
  return v.is_string()    ? text
         : v.is_number()  ? number
         : v.is_boolean() ? flag
         : v.is_null()    ? none
         : v.is_object()  ? object
                          : list;
}

std::string kinds_text(unsigned kinds) {
  std::string out;
  const std::pair<unsigned, const char*> words[] = {{text, "a text"},        {number, "a number"},
                                                    {flag, "true or false"}, {object, "an object"},
                                                    {list, "a list"},        {none, "null"}};
  for (const auto& [k, w] : words)
    if (kinds & k) out += (out.empty() ? "" : " or ") + std::string(w);
  return out;
}

// The first key of `keys` in `obj` whose value is of another kind, as "WHERE.KEY is VALUE,
// expected KINDS"; empty when every one is right.
template <std::size_t N>
std::string wrong_kind(const base::Json& obj, const KeyKind (&keys)[N], const std::string& where) {
  for (const KeyKind& k : keys) {
    const auto v = obj.find(k.key);
    if (v == obj.end() || (kind_of(*v) & k.kinds) != 0) continue;
    std::string shown = v->dump();
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    return where + k.key + " is " + shown + ", expected " + kinds_text(k.kinds);
  }
  return {};
}

// Why the metadata cannot be trusted, or empty: a key the run reads holding the wrong kind of
// value (a "missing" that is not true or false would measure an absent component as zeros).
std::string metadata_fault(const base::Json& doc) {
  if (std::string w = wrong_kind(doc, top_keys, ""); !w.empty()) return w;
  for (const auto& [key, where] :
       {std::pair{"station", "station."}, std::pair{"event", "event."}}) {
    const auto o = doc.find(key);
    if (o == doc.end() || !o->is_object()) continue;
    std::string w = key == std::string("station") ? wrong_kind(*o, station_keys, where)
                                                  : wrong_kind(*o, event_keys, where);
    if (!w.empty()) return w;
  }
  if (const auto comps = doc.find("components"); comps != doc.end() && comps->is_array()) {
    for (std::size_t k = 0; k < comps->size(); ++k) {
      const std::string where = "components[" + std::to_string(k) + "]";
      const base::Json& c = (*comps)[k];
      if (!c.is_object()) return where + " is " + c.dump() + ", expected an object";
      if (std::string w = wrong_kind(c, component_keys, where + "."); !w.empty()) return w;
    }
  }
  return {};
}

// Line `n` (from 1) of `text` into `line`, without its line feed, as std::getline gives it: false
// when the text ends before the line starts.
bool nth_line(std::string_view text, int n, std::string& line) {
  std::size_t at = 0;
  for (int k = 1; k < n; ++k) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  if (at >= text.size()) return false;
  const std::size_t end = text.find('\n', at);
  line.assign(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
  return true;
}

}  // namespace

std::string check_record(const std::string& path, int fd) {
  struct stat st {};
  if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a record file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (static_cast<std::uint64_t>(st.st_size) > max_record_bytes)
    return "is " + std::to_string(st.st_size) + " bytes, more than the " +
           std::to_string(max_record_bytes) + " a record may have";
  if (fd >= 0) return {};
  const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) return std::strerror(errno);
  ::close(opened);
  return {};
}

std::optional<std::string> channel_units(std::string_view first_lines) {
  std::string line;
  if (!nth_line(first_lines, 2, line)) return std::nullopt;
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

std::array<std::string, 3> channel_names(std::string_view first_lines) {
  std::string line;
  if (!nth_line(first_lines, 1, line)) return {};
  const std::vector<std::string> cols = split_units(line);
  if (cols.size() <= channel_columns[2]) return {};
  std::array<std::string, 3> names;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string& n = cols[channel_columns[k]];
    const bool plain = std::all_of(n.begin(), n.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    });
    if (n.empty() || n.size() > 32 || !plain) return {};
    names[k] = n;
  }
  return names;
}

std::optional<ImportInfo> read_import_info(const std::string& record, std::string* warning) {
  const std::string path = record + ".json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const std::string shown = base::printable(path);
  auto left_out = [&](const std::string& why) {
    *warning = shown + ": " + why + "; import metadata left out";
    return std::nullopt;
  };
  // Opened without waiting (a FIFO would block the run for ever), then checked on the open file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return left_out(std::strerror(errno));
  std::string text;
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else if (st.st_size > max_import_info_bytes) {
    why = "is larger than " + std::to_string(max_import_info_bytes) + " bytes";
  } else {
    // Read to the end but never past the limit, whatever the size said.
    text.resize(static_cast<std::size_t>(max_import_info_bytes) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        why = std::strerror(errno);
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    text.resize(got);
    if (why.empty() && got > static_cast<std::size_t>(max_import_info_bytes))
      why = "is larger than " + std::to_string(max_import_info_bytes) + " bytes";
  }
  ::close(fd);
  if (!why.empty()) return left_out(why);
  std::string err;
  auto doc = base::parse_json(text, &err);
  if (!doc) return left_out("not valid JSON: " + err);
  if (!doc->is_object()) return left_out("not a JSON object");
  ImportInfo info;
  if (const std::string fault = metadata_fault(*doc); !fault.empty())
    info.fault = shown + ": " + fault + "; the metadata is refused (import the record again)";
  info.doc = std::move(*doc);
  if (const auto u = info.doc.find("units"); u != info.doc.end() && u->is_string())
    info.units = u->get<std::string>();
  if (const auto comps = info.doc.find("components");
      comps != info.doc.end() && comps->is_array()) {
    for (std::size_t k = 0; k < 3 && k < comps->size(); ++k) {
      const base::Json& c = (*comps)[k];
      if (!c.is_object()) continue;
      if (const auto n = c.find("name"); n != c.end() && n->is_string())
        info.names[k] = n->get<std::string>();
      if (const auto m = c.find("missing"); m != c.end() && m->is_boolean())
        info.missing[k] = m->get<bool>();
    }
  }
  return info;
}

}  // namespace smfreq::cli
