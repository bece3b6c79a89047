// The table of the formats. A format is its parser file (formats/NAME.cpp, which defines the two
// functions declared here), its row below, its test and its fixture: detection, --format, the
// help, --formats, --file-kinds and the fuzz target take it from the row.
#include "import/formats.h"

#include <algorithm>

#include "import/error.h"
#include "import/formats/stationxml.h"

namespace smfreq::import {

// Each parser file's detector and parser.
Detector looks_like_miniseed;
Parser parse_miniseed;
Detector looks_like_sac;
Parser parse_sac;
Detector looks_like_esm;
Parser parse_esm;
Detector looks_like_cwb;
Parser parse_cwb;
Detector looks_like_turkish;
Parser parse_turkish;
Detector looks_like_smc;
Parser parse_smc;
Detector looks_like_knet, looks_like_kiknet;
Parser parse_knet;
Detector looks_like_cosmos;
Parser parse_cosmos;
Detector looks_like_geonet;
Parser parse_geonet;
Detector looks_like_csmip_v2, looks_like_csmip_v1;
Parser parse_csmip_v2, parse_csmip_v1;
Detector looks_like_at2;
Parser parse_at2;
// The columns row has no detector, so detect_format never picks it; it is read only when named.
Parser parse_columns;

namespace {

// In detection order: the first row whose detector accepts a text names its format. The binary
// and XML formats come first; K-NET and KiK-net differ by their direction line; GeoNet's first
// line may also start as CSMIP Volume 2's does.
constexpr Format table[] = {
    {"mseed", "mseed", "", looks_like_miniseed, parse_miniseed, true, "",
     "miniSEED of data centres, one or more channels per file, in counts (with the StationXML "
     "of their responses)"},
    {"stationxml", "stationxml", "", looks_like_stationxml, nullptr, false, "",
     "FDSN StationXML: the responses of the miniSEED channels given with it"},
    {"sac", "sac", "", looks_like_sac, parse_sac, true, "",
     "SAC, binary (either byte order) or alphanumeric, one component per file"},
    {"esm", "esm", "", looks_like_esm, parse_esm, true, "", "ESM ASCII, one component per file"},
    {"cwb", "cwb", "", looks_like_cwb, parse_cwb, true, "",
     "CWB (Taiwan) ASCII, U, N and E in one file"},
    {"turkish", "turkish", "", looks_like_turkish, parse_turkish, true, "",
     "the Turkish national ASCII format, N-S, E-W and U-D in one file"},
    {"smc", "smc", "", looks_like_smc, parse_smc, false, "", "USGS SMC, one component per file"},
    {"knet", "knet", "", looks_like_knet, parse_knet, true, "set: ns ew ud",
     "K-NET ASCII, one file per component"},
    {"kiknet", "knet", "", looks_like_kiknet, parse_knet, true,
     "set _borehole: ns1 ew1 ud1; set _surface: ns2 ew2 ud2",
     "KiK-net ASCII, one file per component of each sensor (borehole, surface)"},
    {"cosmos", "cosmos", "", looks_like_cosmos, parse_cosmos, true, "single: v0 v1 v2",
     "COSMOS v1.20 (V0, V1, V2), one or more channels per file"},
    {"geonet", "geonet", "v1a v2a", looks_like_geonet, parse_geonet, true, "",
     "GeoNet V1A and V2A, three component blocks in one file"},
    {"v2", "v2", "", looks_like_csmip_v2, parse_csmip_v2, false, "single: v2",
     "CSMIP Volume 2 (corrected), every channel of a station in one file"},
    {"v1", "v1", "", looks_like_csmip_v1, parse_csmip_v1, false, "single: v1",
     "CSMIP Volume 1 (uncorrected), every channel of a station in one file"},
    {"at2", "at2", "", looks_like_at2, parse_at2, false, "component: at2 vt2 dt2",
     "PEER NGA AT2 (VT2, DT2), one component per file"},
    {"columns", "columns", "", nullptr, parse_columns, false, "",
     "plain columns of numbers (--columns, --dt, --skip-lines)"},
};

// Whether `word` is one of the blank-separated words of `words`.
bool has_word(std::string_view words, std::string_view word) {
  // Splits on single blanks: "v1a v2a" holds "v2a". Empty `words` holds nothing.
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(at, end - at) == word) return true;
    at = end + 1;
  }
  return false;
}

// One extension of a row: the extension, its kind (set, component or single) and, for sets, its
// suffix.
struct FileKind {
  std::string_view ext, kind, suffix;
};

// The extensions of a row's `files`, in their order.
std::vector<FileKind> file_kinds_of(const Format& f) {
  // Parts are split on "; ", the head before ": " gives kind and suffix, and blanks separate the
  // extensions. "set _borehole: ns1 ew1 ud1" gives (ns1, set, _borehole) and so on; "single: v2"
  // gives an empty suffix; a part without ": " gives nothing. The views point into the table's
  // static text.
  std::vector<FileKind> out;
  std::string_view rest = f.files;
  while (!rest.empty()) {
    std::size_t end = rest.find("; ");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t colon = part.find(": ");
    const std::string_view head = part.substr(0, colon);
    const std::size_t blank = head.find(' ');
    const std::string_view kind = head.substr(0, blank);
    const std::string_view suffix =
        blank == std::string_view::npos ? std::string_view() : head.substr(blank + 1);
    std::string_view exts =
        colon == std::string_view::npos ? std::string_view() : part.substr(colon + 2);
    while (!exts.empty()) {
      end = exts.find(' ');
      out.push_back({exts.substr(0, end), kind, suffix});
      exts = end == std::string_view::npos ? std::string_view() : exts.substr(end + 1);
    }
  }
  return out;
}

}  // namespace

// Anything other than velocity or displacement is named acceleration.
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

std::span<const Format> formats() {
  return table;
}

const Format* format_named(std::string_view name) {
  for (const Format& f : table)
    if (f.name == name) return &f;
  return nullptr;
}

// Matches a row's name or one of its forms, first row in table order: "v2a" finds geonet.
const Format* format_of(std::string_view form) {
  for (const Format& f : table)
    if (f.name == form || has_word(f.forms, form)) return &f;
  return nullptr;
}

// Identical text is always one family. Otherwise both must be known, on different rows, with the
// same family: "knet" and "kiknet" pass, while "v1a" and "geonet" resolve to one row and fail.
bool one_family(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const Format* fa = format_of(a);
  const Format* fb = format_of(b);
  return fa != nullptr && fb != nullptr && fa != fb && fa->family == fb->family;
}

// The first detector in table order that accepts the text wins; an empty string means none did.
std::string detect_format(std::string_view text) {
  for (const Format& f : table)
    if (f.detect != nullptr && f.detect(text)) return std::string(f.name);
  return {};
}

bool known_format(const std::string& format) {
  return format_named(format) != nullptr;
}

namespace {

// A file that says how many channels it holds and holds fewer was cut at a channel's end: refused,
// or with --allow-short kept with the flag short_file on each channel it holds.
void check_declared_channels(const std::string& path, std::vector<Channel>& channels,
                             const ParseOptions& opt) {
  // The first channel carries the declared count; 0 (unstated) never exceeds the count found.
  // Declared 3 and found 2 is refused, or with --allow-short each of the two gets a note and a
  // short_file flag that does not reject.
  if (channels.empty()) return;
  const int declared = channels.front().file_channels;
  const auto found = static_cast<int>(channels.size());
  if (declared <= found) return;
  const std::string counts = "the file declares " + std::to_string(declared) +
                             " channels but holds " + std::to_string(found);
  if (!opt.allow_short) throw ImportError(path, 0, counts + " (--allow-short keeps them)");
  for (Channel& c : channels) {
    c.notes.push_back(path + ": " + counts + "; kept with --allow-short");
    c.flags.push_back({"short_file", "", path + ": " + counts + ": the record may lack channels"});
  }
}

}  // namespace

// A row without a parser (StationXML) yields no channels and needs no check.
std::vector<Channel> parse_as(const std::string& format, const std::string& path,
                              std::string_view text, const ParseOptions& opt) {
  const Format* f = format_named(format);
  if (f == nullptr) throw ImportError(path, 0, "unknown format '" + format + "'");
  if (f->parse == nullptr) return {};
  std::vector<Channel> channels = f->parse(path, text, opt);
  check_declared_channels(path, channels, opt);
  return channels;
}

// Lists sets, then components, then single files; an extension is written only for the first row
// that names it, as "ext\tkind\tsuffix\n", e.g. "ns1\tset\t_borehole".
std::string file_kinds_text() {
  std::string out;
  std::vector<std::string_view> listed;
  for (const std::string_view kind : {"set", "component", "single"})
    for (const Format& f : table)
      for (const FileKind& k : file_kinds_of(f)) {
        if (k.kind != kind || std::find(listed.begin(), listed.end(), k.ext) != listed.end())
          continue;
        listed.push_back(k.ext);
        (((out += k.ext) += '\t') += k.kind) += '\t';
        (out += k.suffix) += '\n';
      }
  return out;
}

// One table row per format in table order. A row without a parser leaves the UTC column blank.
std::string formats_markdown() {
  std::string out =
      "| name | family | extensions | start time in UTC | what it is |\n"
      "|---|---|---|---|---|\n";
  for (const Format& f : table) {
    std::string exts;
    // Extensions are written as ".ns .ew .ud".
    for (const FileKind& k : file_kinds_of(f)) (exts += exts.empty() ? "." : " .") += k.ext;
    std::string what(f.what);
    if (!f.forms.empty()) {
      std::string forms(f.forms);
      // Each blank becomes " or ", and stepping 4 skips past the inserted text: "v1a v2a" becomes
      // "v1a or v2a".
      for (std::size_t at = 0; (at = forms.find(' ', at)) != std::string::npos; at += 4)
        forms.replace(at, 1, " or ");
      what += " (format in FILE.json: " + forms + ")";
    }
    const char* utc = f.parse == nullptr ? "" : f.start_utc ? "yes" : "no";
    out += "| `" + std::string(f.name) + "` | `" + std::string(f.family) + "` | " + exts + " | " +
           utc + " | " + what + " |\n";
  }
  return out;
}

}  // namespace smfreq::import
