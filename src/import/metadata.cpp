// The metadata file beside the record, the summary, and the writing of both files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/file_set.h"
#include "base/json.h"
#include "import/error.h"
#include "import/importer.h"
#include "import/number_field.h"

namespace smfreq::import {

namespace {

using base::JsonWriter;

void optional_text(JsonWriter& w, const std::optional<std::string>& s) {
  if (s)
    w.value(*s);
  else
    w.null();
}

void optional_number(JsonWriter& w, const std::optional<double>& d) {
  if (d)
    w.value(*d);
  else
    w.null();
}

// Six significant digits: enough to read a peak, short enough to scan.
std::string six_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::string metadata_json(const ImportResult& r) {
  JsonWriter w;
  w.begin_object();
  w.key("format").value(r.format);
  w.key("sources").begin_array();
  for (const auto& s : r.sources) {
    w.begin_object();
    w.key("path").value(s[0]);
    w.key("sha256").value(s[1]);
    w.end_object();
  }
  w.end_array();
  w.key("station").begin_object();
  w.key("code");
  if (r.station_code.empty())
    w.null();
  else
    w.value(r.station_code);
  w.key("name");
  optional_text(w, r.station_name);
  w.end_object();
  w.key("start_time");
  optional_text(w, r.start_time);
  w.key("dt").value(r.dt);
  w.key("npts").value(static_cast<std::int64_t>(r.npts));
  w.key("units").value(r.units);
  w.key("components").begin_array();
  for (const auto& c : r.comps) {
    w.begin_object();
    w.key("name").value(c.name);
    w.key("orientation").value(c.orientation);
    w.key("source");
    if (c.missing)
      w.null();
    else
      w.value(c.source);
    w.key("scale");
    optional_number(w, c.scale);
    w.key("header_peak");
    optional_number(w, c.header_peak);
    w.key("missing").value(c.missing);
    w.end_object();
  }
  w.end_array();
  w.key("agency_filter");
  if (r.agency_filter.empty())
    w.null();
  else
    w.raw(r.agency_filter);
  w.key("preparation").begin_array();
  for (const auto& p : r.preparation) w.value(p);
  w.end_array();
  w.end_object();
  return w.str();
}

std::string summary_text(const ImportResult& r) {
  std::string s = "station " + (r.station_code.empty() ? std::string("(none)") : r.station_code);
  if (r.station_name) s += " (" + *r.station_name + ")";
  s += ", format " + r.format;
  if (r.start_time) s += ", start " + *r.start_time + " UTC";
  s += "\ncomponents:";
  for (int k = 0; k < 3; ++k) {
    const Component& c = r.comps[static_cast<std::size_t>(k)];
    s += " comp" + std::to_string(k + 1) + " " + c.name + " (" + c.orientation +
         (c.missing ? ", missing" : "") + ")";
    s += k < 2 ? "," : "";
  }
  s += "\nn " + std::to_string(r.npts) + ", dt " + shortest(r.dt) + " s, units " + r.units +
       "\npeaks:";
  for (int k = 0; k < 3; ++k) {
    const Component& c = r.comps[static_cast<std::size_t>(k)];
    s += " " + c.name + " " + six_digits(c.peak) + " at " + shortest(c.peak_time) + " s";
    if (c.header_peak) s += " (header " + six_digits(*c.header_peak) + ")";
    s += k < 2 ? "," : "";
  }
  s += "\npreparation: ";
  if (r.preparation.empty()) s += "none";
  for (std::size_t i = 0; i < r.preparation.size(); ++i) s += (i ? ", " : "") + r.preparation[i];
  s += '\n';
  for (const auto& n : r.notes) s += "note: " + n + '\n';
  return s;
}

void write_record(const std::string& file, const ImportResult& r) {
  const auto slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  struct stat st {};
  const int err = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (err != 0)
    throw ImportError("smfreq-import", 0, "cannot write " + file + ": " + std::strerror(err));
  try {
    // The record and its metadata go into place together, or neither does.
    base::FileSet files(dir);
    files.write(name, record_text(r));
    files.write(name + ".json", metadata_json(r));
    files.commit();
  } catch (const base::FileSetError& e) {
    throw ImportError("smfreq-import", 0, std::string("cannot write ") + e.what());
  }
}

}  // namespace smfreq::import
