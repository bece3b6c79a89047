#include "import/grouping.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "base/json.h"
#include "import/error.h"
#include "import/formats.h"
#include "import/formats/stationxml.h"
#include "import/importer.h"
#include "import/text/civil_time.h"

namespace smfreq::import {
namespace {

// Files of one station whose first samples lie further apart than this are separate records
// (another event, another trigger).
constexpr std::int64_t same_record_us = 600'000'000;

// The first bytes of a file, enough to recognise its format.
std::string head_of(const std::string& path) {
  const int fd = open_input(path);  // a regular file, or refused without waiting
  std::string s(65536, '\0');
  std::size_t got = 0;
  while (got < s.size()) {
    const ssize_t n = ::read(fd, s.data() + got, s.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  s.resize(got);
  return s;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string extension_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

std::string stem_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// What the files of one record share: the folder, the station, its instrument (the first two
// letters of a SEED channel code), what the format says must agree, and the file name's
// extension (the product: raw, corrected, ...).
struct Key {
  std::string folder, network, station, location, instrument, group, extension;
  bool operator==(const Key&) const = default;
};

struct Pending {
  Key key;
  std::optional<std::int64_t> start_us;
  std::size_t order = 0;  // position of the group's first file
  FileGroup group;
  std::string network, station;
  bool whole = false;  // a file with every channel: nothing joins it
};

// The band and instrument letters of a SEED channel code (HN of HNE). A component named by its
// azimuth (AT2's 090 and 360) or in other words names no instrument.
std::string instrument_of(const Channel& c) {
  const std::string& code = c.seed_channel.empty() ? c.name : c.seed_channel;
  const auto letter = [&](std::size_t k) {
    return std::isalpha(static_cast<unsigned char>(code[k])) != 0;
  };
  return code.size() == 3 && letter(0) && letter(1) ? code.substr(0, 2) : std::string();
}

std::string group_name(const Key& k) {
  std::string name;
  for (const std::string* part : {&k.network, &k.station, &k.location, &k.instrument})
    if (!part->empty()) name += (name.empty() ? "" : ".") + *part;
  return name;
}

std::string compact_time(std::int64_t us) {
  std::string t = iso_from_us(us).substr(0, 19);  // yyyy-mm-ddThh:mm:ss
  t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == '-' || ch == ':'; }),
          t.end());
  return t;
}

}  // namespace

std::vector<FileGroup> group_files(const std::vector<std::string>& paths) {
  std::vector<Pending> groups;
  std::vector<std::pair<std::string, std::set<std::pair<std::string, std::string>>>> documents;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const std::string format = detect_format(head_of(path));
    if (format.empty()) {
      groups.push_back({{}, std::nullopt, i, {stem_of(path), {path}, false}, {}, {}});
      continue;
    }
    if (format == "stationxml") {
      std::set<std::pair<std::string, std::string>> stations;
      try {
        for (const ChannelEpoch& e : parse_stationxml(path, read_input(path)))
          stations.emplace(e.network, e.station);
      } catch (const ImportError&) {
        // An unreadable document goes with every data file, whose import then names its fault.
        stations.emplace("*", "*");
      }
      documents.emplace_back(path, std::move(stations));
      continue;
    }
    std::vector<Channel> channels;
    try {
      channels = parse_as(format, path, read_input(path), ParseOptions{});
    } catch (const ImportError&) {
    }
    if (channels.empty()) {
      groups.push_back({{}, std::nullopt, i, {stem_of(path), {path}, true}, {}, {}});
      continue;
    }
    const Channel& c = channels.front();
    const std::string network = !c.network.empty() ? c.network : c.station.network.value_or("");
    const Key key{folder_of(path),  network, c.station_code,    c.location,
                  instrument_of(c), c.group, extension_of(path)};
    // A file that holds three channels or more is a record of its own.
    const bool whole = channels.size() >= 3;
    std::optional<std::int64_t> start = c.start_us;
    if (!start && c.start_time) start = us_from_iso(*c.start_time);
    auto same = std::find_if(groups.begin(), groups.end(), [&](const Pending& g) {
      return !whole && !g.whole && g.group.import && g.key == key && !key.station.empty() &&
             (!g.start_us || !start || std::llabs(*g.start_us - *start) <= same_record_us);
    });
    if (same != groups.end()) {
      same->group.inputs.push_back(path);
    } else {
      groups.push_back(
          {key, start, i, {group_name(key), {path}, true}, network, c.station_code, whole});
      if (groups.back().group.name.empty()) groups.back().group.name = stem_of(path);
    }
  }
  // Each StationXML document goes with every group of a station it describes.
  for (const auto& [path, stations] : documents) {
    bool used = false;
    for (Pending& g : groups) {
      if (!g.group.import || g.station.empty()) continue;
      if (stations.count({g.network, g.station}) || stations.count({"*", "*"})) {
        g.group.inputs.push_back(path);
        used = true;
      }
    }
    if (!used) {
      std::string listed;
      for (const auto& [net, sta] : stations)
        listed += (listed.empty() ? "" : ", ") + net + "." + sta;
      throw ImportError(path, 0,
                        "describes no station of the data files given with it (" +
                            (listed.empty() ? std::string("no channels") : listed) + ")");
    }
  }
  // Two records of one station: the product (the extension) tells them apart, else the time of
  // the first sample (two events).
  // A suffix is added to the names that clash only where it tells them apart.
  auto rename_clashes = [&](auto&& suffix) {
    std::map<std::string, std::set<std::string>> suffixes;
    std::map<std::string, int> uses;
    for (const Pending& g : groups) {
      ++uses[g.group.name];
      suffixes[g.group.name].insert(suffix(g));
    }
    for (Pending& g : groups)
      if (g.group.import && uses[g.group.name] > 1 && suffixes[g.group.name].size() > 1)
        g.group.name += suffix(g);
  };
  rename_clashes([](const Pending& g) {
    return g.key.extension.empty() ? std::string() : "_" + g.key.extension;
  });
  rename_clashes([](const Pending& g) {
    return g.start_us ? "_" + compact_time(*g.start_us) : std::string();
  });
  std::vector<FileGroup> out;
  out.reserve(groups.size());
  for (Pending& g : groups) out.push_back(std::move(g.group));
  return out;
}

std::string groups_json(const std::vector<FileGroup>& groups) {
  base::Json records = base::Json::array();
  for (const FileGroup& g : groups)
    records.push_back(base::Json{{"name", g.name}, {"inputs", g.inputs}, {"import", g.import}});
  return base::Json{{"records", records}}.dump(1, ' ', false,
                                               base::Json::error_handler_t::replace) +
         "\n";
}

}  // namespace smfreq::import
