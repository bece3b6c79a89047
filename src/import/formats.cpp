#include "import/channel.h"
#include "import/error.h"
#include "import/formats/stationxml.h"
#include "import/parsers.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

const char* quantity_name(Quantity q) {
  switch (q) {
    case Quantity::velocity:
      return "velocity";
    case Quantity::displacement:
      return "displacement";
    default:
      return "acceleration";
  }
}

std::string detect_format(std::string_view text) {
  if (looks_like_miniseed(text)) return "mseed";
  if (looks_like_stationxml(text)) return "stationxml";
  if (looks_like_sac(text)) return "sac";
  if (looks_like_esm(text)) return "esm";
  if (looks_like_cwb(text)) return "cwb";
  if (looks_like_turkish(text)) return "turkish";
  if (looks_like_smc(text)) return "smc";
  const TextLines t("", text.substr(0, std::min<std::size_t>(text.size(), 4096)), true);
  if (text.substr(0, 11) == "Origin Time") {
    // KiK-net files give the direction as a number 1 to 6.
    const std::string_view dir = trim(t.cols(12, 19, std::string_view::npos));
    return dir.size() == 1 && dir[0] >= '1' && dir[0] <= '6' ? "kiknet" : "knet";
  }
  const std::string_view l1 = t[0];
  if (find_nocase(l1, "(Format v") != std::string_view::npos) return "cosmos";
  const std::string_view l1t = trim(l1);
  if (looks_like_geonet(text)) return "geonet";
  if (starts_with_nocase(l1t, "Corrected accelerogram")) return "v2";
  if (starts_with_nocase(l1t, "Uncorrected Accelerogram Data")) return "v1";
  if (find_nocase(t[2], "UNITS OF") != std::string_view::npos)
    for (std::size_t i = 0; i < 4; ++i)
      if (find_nocase(t[i], "NPTS") != std::string_view::npos &&
          find_nocase(t[i], "DT") != std::string_view::npos)
        return "at2";
  return {};
}

bool known_format(const std::string& f) {
  return f == "knet" || f == "kiknet" || f == "at2" || f == "v2" || f == "v1" || f == "cosmos" ||
         f == "columns" || f == "mseed" || f == "stationxml" || f == "sac" || f == "esm" ||
         f == "cwb" || f == "turkish" || f == "smc" || f == "geonet";
}

namespace {

struct FileKind {
  const char* ext;
  const char* kind;
  const char* suffix;
};

// The extensions agencies give their files. K-NET: one file per component; KiK-net: the same
// for its two sensors (1 borehole, 2 surface); PEER NGA: one component per file; CSMIP: every
// channel of a station in one file. COSMOS files hold one channel or several: the importer
// groups them by their headers (--group).
constexpr FileKind file_kinds[] = {
    {"ns", "set", ""},           {"ew", "set", ""},           {"ud", "set", ""},
    {"ns1", "set", "_borehole"}, {"ew1", "set", "_borehole"}, {"ud1", "set", "_borehole"},
    {"ns2", "set", "_surface"},  {"ew2", "set", "_surface"},  {"ud2", "set", "_surface"},
    {"at2", "component", ""},    {"vt2", "component", ""},    {"dt2", "component", ""},
    {"v0", "single", ""},        {"v1", "single", ""},        {"v2", "single", ""},
};

}  // namespace

std::string file_kinds_text() {
  std::string out;
  for (const FileKind& k : file_kinds) {
    out += k.ext;
    out += '\t';
    out += k.kind;
    out += '\t';
    out += k.suffix;
    out += '\n';
  }
  return out;
}

std::vector<Channel> parse_as(const std::string& format, const std::string& path,
                              std::string_view text, const ParseOptions& opt) {
  if (format == "knet" || format == "kiknet") return parse_knet(path, text, opt);
  if (format == "at2") return parse_at2(path, text, opt);
  if (format == "v2") return parse_csmip_v2(path, text, opt);
  if (format == "v1") return parse_csmip_v1(path, text, opt);
  if (format == "cosmos") return parse_cosmos(path, text, opt);
  if (format == "columns") return parse_columns(path, text, opt);
  if (format == "mseed") return parse_miniseed(path, text, opt);
  if (format == "stationxml") return {};
  if (format == "sac") return parse_sac(path, text, opt);
  if (format == "esm") return parse_esm(path, text, opt);
  if (format == "cwb") return parse_cwb(path, text, opt);
  if (format == "turkish") return parse_turkish(path, text, opt);
  if (format == "smc") return parse_smc(path, text, opt);
  if (format == "geonet") return parse_geonet(path, text, opt);
  throw ImportError(path, 0, "unknown format '" + format + "'");
}

}  // namespace smfreq::import
