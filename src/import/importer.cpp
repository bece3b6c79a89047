#include "import/importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "base/file_set.h"
#include "base/readable.h"
#include "base/sha256.h"
#include "import/error.h"
#include "import/event.h"
#include "import/formats.h"
#include "import/formats/stationxml.h"
#include "import/orientation.h"
#include "import/prepare.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "units/units.h"

namespace smfreq::import {

std::string read_input(const std::string& path, InputBound bound) {
  std::string s;
  read_input(path, s, bound);
  return s;
}

int open_input(const std::string& path, InputBound bound) {
  // Without waiting: a FIFO would hold the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw ImportError(path, 0, std::string("cannot read: ") + std::strerror(errno));
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = std::string("cannot read: ") + std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    why = "is a folder, not a file";
  else if (!S_ISREG(st.st_mode))
    why = "is not a regular file (a FIFO, a device or a socket is not read)";
  else if (static_cast<std::uint64_t>(st.st_size) > bound.bytes)
    why = "is " + std::to_string(st.st_size) + " bytes, more than the " +
          std::to_string(bound.bytes) + " " + bound.what + " may have";
  if (!why.empty()) {
    ::close(fd);
    throw ImportError(path, 0, why);
  }
  // Reads block from here on, as on any regular file.
  ::fcntl(fd, F_SETFL, O_RDONLY);
  return fd;
}

void read_input(const std::string& path, std::string& s, InputBound bound) {
  const int fd = open_input(path, bound);
  // Read straight into the text, in one piece where the size is known; a file that grows
  // meanwhile is read on to its end, but never past the bound.
  struct stat st {};
  s.clear();
  std::size_t used = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) s.resize(static_cast<std::size_t>(st.st_size) + 1);
  const auto limit = static_cast<std::size_t>(bound.bytes);
  for (;;) {
    if (used == s.size())
      s.resize(std::min(std::max<std::size_t>(s.size() * 2, 1 << 16), limit + 1));
    const ssize_t n = ::read(fd, s.data() + used, s.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw ImportError(path, 0, std::string("read error: ") + std::strerror(err));
    }
    used += static_cast<std::size_t>(n);
    if (used > limit) {
      ::close(fd);
      throw ImportError(path, 0,
                        "grew past the " + std::to_string(bound.bytes) + " bytes " + bound.what +
                            " may have while it was read");
    }
  }
  ::close(fd);
  s.resize(used);
}

namespace {

std::string seconds(double s) {
  return shortest(s) + " s";
}

// Every sample, scaled and prepared, must be a finite number: a huge scale or value overflows,
// and removing a mean or trend of values near the largest double does too. The message names
// the value's line where the format has a fixed number of values per line.
void check_finite(const Channel& c, const std::vector<double>& samples, std::size_t from_file) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::isfinite(samples[i])) continue;
    const int line =
        c.values_per_line > 0 && i < from_file && c.data_line > 0
            ? c.data_line + static_cast<int>(i / static_cast<std::size_t>(c.values_per_line))
            : 0;
    const double stored = i < c.values.size() ? c.values[i] : 0.0;
    throw ImportError(c.path, line,
                      "value " + std::to_string(i + 1) + " (" + shortest(stored) + ", scale " +
                          (c.scale_text.empty() ? std::string("1") : c.scale_text) +
                          ") is not a finite number once scaled and prepared");
  }
}

}  // namespace

namespace {

units::Kind unit_kind(Quantity q) {
  return q == Quantity::acceleration ? units::Kind::acceleration
         : q == Quantity::velocity   ? units::Kind::velocity
                                     : units::Kind::displacement;
}

// The unit the formats' values are scaled to: gal, cm/s or cm.
const units::Unit& base_unit(Quantity q) {
  return *units::related(*units::find("gal"), unit_kind(q));
}

}  // namespace

bool unit_factor(const std::string& units, Quantity q, double& divisor, std::string& name) {
  const units::Unit* u = units::find(units);
  if (u == nullptr || u->kind != units::Kind::acceleration) return false;
  // gal 1, m/s2 100, g 980.665: each quotient is exactly that double.
  divisor = u->to_si / base_unit(Quantity::acceleration).to_si;
  name = units::related(*u, unit_kind(q))->name;
  return true;
}

namespace {

// What the tasks of read_and_parse find of one file.
struct Read {
  std::string format;
  std::vector<Channel> channels;
  std::vector<ChannelEpoch> epochs;
  std::string digest;
  std::exception_ptr error;
};

std::string input_name(const ImportOptions& opt, std::size_t f) {
  return f < opt.inputs.size() ? opt.inputs[f] : std::string("input");
}

// A file's format (given, recognised, or plain columns where their options are given) and what
// its parser finds in it.
void parse_file(const ImportOptions& opt, const std::string& path, const std::string& text,
                Read& got) {
  std::string format = opt.format;
  if (format.empty()) {
    format = detect_format(text);
    if (format.empty()) {
      if (opt.parse.columns.empty() && !opt.parse.dt && opt.parse.skip_lines == 0)
        throw ImportError(path, 1,
                          "unknown format (give --format, or --columns, --dt or --skip-lines "
                          "with --input-units for plain columns)");
      format = "columns";
    }
  }
  got.format = format;
  if (format == "stationxml")
    got.epochs = parse_stationxml(path, text);
  else
    got.channels = parse_as(format, path, text, opt.parse);
}

// Reads (where `read`: the texts are there otherwise) and parses every file, and takes the digest
// of every text: one task each, shared by this thread and a second one, each taking the next task
// nobody has taken. A failure is kept with its file, to be raised in the files' order. Where the
// files are read here, the task that parses a file reads it first, and the task that takes its
// digest waits for that.
std::vector<Read> read_and_parse(const ImportOptions& opt, std::vector<std::string>& texts,
                                 bool read) {
  std::vector<Read> reads(texts.size());
  std::vector<std::atomic<bool>> read_done(texts.size());
  std::atomic<std::size_t> next_task{0};
  auto work = [&] {
    for (std::size_t t = next_task++; t < 2 * texts.size(); t = next_task++) {
      const std::size_t f = t % texts.size();
      Read& got = reads[f];
      if (t >= texts.size()) {
        // The file's text is there (a file that could not be read has its error raised before
        // any digest is used).
        if (read) read_done[f].wait(false);
        try {
          got.digest = base::sha256_hex(texts[f]);
        } catch (...) {
          // Left empty: taken again by gather_sources, where a failure is raised in order.
        }
        continue;
      }
      try {
        const std::string path = input_name(opt, f);
        if (read) {
          struct Done {
            std::atomic<bool>& flag;
            ~Done() {
              flag = true;
              flag.notify_all();
            }
          } done{read_done[f]};
          read_input(path, texts[f]);
        }
        parse_file(opt, path, texts[f], got);
      } catch (...) {
        got.error = std::current_exception();
      }
    }
  };
  std::thread helper;
  // A file still to be read has its room taken already, as large as the file (import_record);
  // a text given has room for at least its size.
  if (texts.size() > 1 || texts.front().capacity() > (1 << 16)) {
    const base::CleanupSignalsHeld held;  // signals go to the thread that writes the files
    try {
      helper = std::thread(work);
    } catch (const std::system_error&) {
      // No second thread to be had: this one does every task.
    }
  }
  work();
  if (helper.joinable()) helper.join();
  return reads;
}

struct Inputs {
  std::vector<Channel> channels;
  std::vector<Inventory> inventories;
};

// The files' channels in their order and their StationXML documents apart, with every source
// and its digest in r.sources. The first file that failed is raised, as if they were read one
// by one; so is a file with the content of another (a copy is the same data twice).
Inputs gather_sources(const ImportOptions& opt, std::vector<Read>& reads,
                      const std::vector<std::string>& texts, ImportResult& r) {
  Inputs in;
  for (std::size_t f = 0; f < reads.size(); ++f) {
    const std::string path = input_name(opt, f);
    r.sources.push_back({path, std::string()});
    Read& got = reads[f];
    if (got.error) std::rethrow_exception(got.error);
    if (got.format == "stationxml") {
      in.inventories.push_back({path, std::move(got.epochs)});
      continue;
    }
    for (auto& c : got.channels) in.channels.push_back(std::move(c));
  }
  for (std::size_t f = 0; f < r.sources.size(); ++f) {
    if (reads[f].digest.empty()) reads[f].digest = base::sha256_hex(texts[f]);
    r.sources[f][1] = reads[f].digest;
    for (std::size_t g = 0; g < f; ++g)
      if (reads[g].digest == reads[f].digest)
        throw ImportError(r.sources[f][0], 0, "the same content as " + r.sources[g][0]);
  }
  if (in.channels.empty())
    throw ImportError(r.sources.front()[0], 0, "StationXML without data to go with it");
  return in;
}

// Streams of data centres (channels with a start in microseconds): the channels of one record,
// on one time span, corrected with the StationXML given. Returns the steps taken; `counts` tells
// whether the values stay counts.
std::vector<std::string> prepare_any_streams(Inputs& in, const ImportOptions& opt, ImportResult& r,
                                             bool& counts) {
  std::vector<Channel>& ch = in.channels;
  std::vector<std::string> steps;
  const bool streams = ch.front().start_us.has_value();
  for (const Channel& c : ch)
    if (c.start_us.has_value() != streams)
      throw ImportError(
          c.path, c.line,
          "format " + c.format + " differs from " + ch.front().format + " of " + ch.front().path);
  if (!in.inventories.empty() && !streams)
    throw ImportError(in.inventories.front().path, 0, "StationXML goes with miniSEED data only");
  counts = streams &&
           prepare_streams(ch, in.inventories, opt.streams, opt.parse.quantity, steps, r.notes);
  return steps;
}

// The channels must make one record: one family of formats, one station, what their format
// says must agree, one sampling interval. Chooses comp1..comp3 (-1: none) and fills in what the
// files state of the record, overridden by what the user states.
std::array<int, 3> one_record(const std::vector<Channel>& ch, const ImportOptions& opt,
                              ImportResult& r) {
  const Channel& c0 = ch.front();
  for (const Channel& c : ch) {
    if (!one_family(c.format, c0.format))
      throw ImportError(c.path, 1,
                        "format " + c.format + " differs from " + c0.format + " of " + c0.path);
    if (c.station_code != c0.station_code)
      throw ImportError(
          c.path, c.station_line,
          "station " + c.station_code + " differs from " + c0.station_code + " of " + c0.path);
    if (c.group != c0.group)
      throw ImportError(c.path, c.line, c.group + " differs from " + c0.group + " of " + c0.path);
    if (std::fabs(c.dt - c0.dt) > 1e-9 * c0.dt)
      throw ImportError(c.path, c.line,
                        "sampling interval " + shortest(c.dt) + " s differs from " +
                            shortest(c0.dt) + " s of " + c0.path);
  }
  const std::array<int, 3> pick = choose_components(ch, opt.order);
  if (!std::isfinite(c0.dt) || !(c0.dt > 0))
    throw ImportError(
        c0.path, c0.line,
        "sampling interval " + shortest(c0.dt) + " s is not a finite positive number");
  if (!std::isfinite(1.0 / c0.dt))
    throw ImportError(c0.path, c0.line,
                      "sampling interval " + shortest(c0.dt) +
                          " s is too small: its rate 1/dt is not a finite number");
  for (const Channel& c : ch) r.notes.insert(r.notes.end(), c.notes.begin(), c.notes.end());

  r.format = c0.format;
  r.station_code = c0.station_code;
  r.station_name = c0.station_name;
  r.dt = c0.dt;
  r.event = c0.event;
  r.station = c0.station;
  r.sensor = c0.sensor;
  const Format* format = format_of(c0.format);
  r.start_time_utc = format != nullptr && format->start_utc;
  r.start_time_header = c0.start_time_header;
  r.start_time_zone = c0.start_time_zone;
  if (opt.event) r.event = *opt.event;
  if (opt.station_coords) {
    r.station.latitude = (*opt.station_coords)[0];
    r.station.longitude = (*opt.station_coords)[1];
    if (opt.station_has_elevation) r.station.elevation_m = (*opt.station_coords)[2];
  }
  return pick;
}

// The record's length: the shortest component, then the program's limit (refused, or cut with
// --cut). The cuts go to r.preparation and r.notes.
std::size_t record_length(const std::vector<Channel>& ch, const std::array<int, 3>& pick,
                          const ImportOptions& opt, ImportResult& r) {
  std::size_t n = SIZE_MAX, longest = 0;
  for (const int k : pick) {
    if (k < 0) continue;
    n = std::min(n, ch[static_cast<std::size_t>(k)].values.size());
    longest = std::max(longest, ch[static_cast<std::size_t>(k)].values.size());
  }
  const Channel& c0 = ch.front();
  if (n == SIZE_MAX) throw ImportError("--order", 0, "no component chosen");
  if (n == 0) throw ImportError(c0.path, c0.line, "no samples");
  if (n < longest) {
    r.preparation.push_back("cut to the shortest component: " + std::to_string(n) + " samples");
    r.notes.push_back("components of different lengths (up to " + std::to_string(longest) +
                      " samples) cut to the shortest, " + std::to_string(n));
  }
  if (opt.cut && n > cut_samples) {
    r.preparation.push_back("cut to the first " + std::to_string(cut_samples) + " samples");
    r.notes.push_back(std::to_string(n) + " samples cut to the first " +
                      std::to_string(cut_samples));
    n = cut_samples;
  } else if (n > max_samples) {
    const Channel& big = ch[static_cast<std::size_t>(pick[0] >= 0   ? pick[0]
                                                     : pick[1] >= 0 ? pick[1]
                                                                    : pick[2])];
    throw ImportError(big.path, big.data_line,
                      std::to_string(n) + " samples, more than the " + std::to_string(max_samples) +
                          " the program takes (--cut keeps the first " +
                          std::to_string(cut_samples) + ")");
  }
  return n;
}

// How the components are prepared: the mean removed or not, the taper and the padding in
// samples.
struct Preparation {
  bool demean = false;
  bool all_uncorrected = true;
  std::size_t taper = 0, pad = 0;
  double divisor = 1;  // base unit to the record's unit
};

Preparation preparation_of(const std::vector<Channel>& ch, const std::array<int, 3>& pick,
                           std::size_t n, double divisor, const ImportOptions& opt,
                           const ImportResult& r) {
  Preparation p;
  p.divisor = divisor;
  bool any_uncorrected = false;
  for (const int k : pick)
    if (k >= 0) {
      any_uncorrected |= ch[static_cast<std::size_t>(k)].uncorrected;
      p.all_uncorrected &= ch[static_cast<std::size_t>(k)].uncorrected;
    }
  p.demean = opt.demean.value_or(any_uncorrected);
  if (opt.taper_s > 0) {
    const double m = std::round(opt.taper_s / r.dt);
    if (!(2 * m <= static_cast<double>(n)))
      throw ImportError("--taper", 0,
                        seconds(opt.taper_s) + " at both ends is longer than the record (" +
                            seconds(static_cast<double>(n) * r.dt) + ")");
    p.taper = static_cast<std::size_t>(m);
  }
  if (opt.pad_s > 0) {
    const double q = std::round(opt.pad_s / r.dt);
    const std::size_t most = opt.cut ? cut_samples : max_samples;
    if (!(q + static_cast<double>(n) <= static_cast<double>(most)))
      throw ImportError("--pad", 0,
                        seconds(opt.pad_s) + " of zeros makes " +
                            shortest(q + static_cast<double>(n)) + " samples, more than the " +
                            std::to_string(most) + " the program takes");
    p.pad = static_cast<std::size_t>(q);
  }
  return p;
}

// What each component is (its name, source, orientation and scale), zeros for a missing one.
// Returns the unit the files' values were scaled from (empty: none was).
std::string describe_components(const std::vector<Channel>& ch, const std::array<int, 3>& pick,
                                std::size_t n, const Preparation& p, ImportResult& r) {
  std::string scaled_from;
  for (int s = 0; s < 3; ++s) {
    Component& comp = r.comps[static_cast<std::size_t>(s)];
    const int k = pick[static_cast<std::size_t>(s)];
    if (k < 0) {
      comp.missing = true;
      comp.name = missing_name(s);
      comp.orientation = missing_orientation(s);
      comp.samples.assign(n + p.pad, 0.0);
      r.notes.push_back("comp" + std::to_string(s + 1) + " (" + comp.name +
                        ") missing: written as zeros");
      continue;
    }
    const Channel& c = ch[static_cast<std::size_t>(k)];
    comp.name = c.name;
    comp.orientation = c.orientation;
    comp.source = c.path;
    comp.azimuth_deg = c.azimuth_deg;
    comp.dip_deg = c.dip_deg;
    if (c.orientation == "Down")
      r.notes.push_back("comp" + std::to_string(s + 1) + " (" + c.name +
                        ") is labelled down: its sign is kept as recorded");
    for (const ImportFlag& f : c.flags)
      r.flags.push_back({f.code, "comp" + std::to_string(s + 1),
                         "comp" + std::to_string(s + 1) + " " + c.name + ": " + f.words, f.reject});
    comp.scale = c.scale / c.scale_div / p.divisor;
    if (c.header_peak) comp.header_peak = *c.header_peak / p.divisor;
    if ((c.scale != 1 || c.scale_div != 1) && scaled_from.empty()) scaled_from = c.file_unit;
    if (!r.start_time) r.start_time = c.start_time;
    if (r.agency_filter.empty()) r.agency_filter = c.agency_filter;
  }
  return scaled_from;
}

// The samples of each component, prepared, and its peak. The components are independent, so a
// second thread takes the last one of a long record; a failure is raised in the components'
// order.
void prepare_samples(const std::vector<Channel>& ch, const std::array<int, 3>& pick, std::size_t n,
                     const Preparation& p, const ImportOptions& opt, ImportResult& r) {
  std::array<std::exception_ptr, 3> failed;
  auto prepare = [&](std::size_t s) {
    const int k = pick[s];
    if (k < 0) return;
    try {
      Component& comp = r.comps[s];
      const Channel& c = ch[static_cast<std::size_t>(k)];
      // Mean and trend go in the stored unit (for counts: gal = (c - mean) * A / B), then the
      // scale. Without a trend, taper, padding or conversion, that is one pass after the mean's
      // (a scale of 1 / 1 changes no sample).
      if (p.demean && !opt.detrend && p.taper == 0 && p.pad == 0 && p.divisor == 1) {
        if (!demean_and_scale(c.values, n, c.scale, c.scale_div, comp.samples))
          check_finite(c, comp.samples, n);
      } else {
        comp.samples.assign(c.values.begin(), c.values.begin() + static_cast<std::ptrdiff_t>(n));
        if (p.demean) remove_mean(comp.samples);
        if (opt.detrend) remove_trend(comp.samples);
        if (c.scale != 1 || c.scale_div != 1)
          for (double& v : comp.samples) v = v * c.scale / c.scale_div;
        cosine_taper(comp.samples, p.taper);
        comp.samples.resize(n + p.pad, 0.0);
        if (p.divisor != 1)
          for (double& v : comp.samples) v /= p.divisor;
        check_finite(c, comp.samples, n);
      }
      const std::size_t i = peak_index(comp.samples);
      comp.peak = comp.samples.empty() ? 0 : comp.samples[i];
      comp.peak_time = static_cast<double>(i) * r.dt;
    } catch (...) {
      failed[s] = std::current_exception();
    }
  };
  std::thread helper;
  if (n >= (std::size_t{1} << 14)) {
    const base::CleanupSignalsHeld held;  // signals go to the thread that writes the files
    try {
      helper = std::thread(prepare, std::size_t{2});
    } catch (const std::system_error&) {
      // No second thread to be had: this one prepares all three.
    }
  }
  prepare(0);
  prepare(1);
  if (helper.joinable())
    helper.join();
  else
    prepare(2);
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

// The steps of the preparation as the summary and FILE.json say them, in the order taken.
std::vector<std::string> steps_text(const std::string& scaled_from, const Preparation& p,
                                    const ImportOptions& opt, const ImportResult& r) {
  const std::string base(base_unit(opt.parse.quantity).name);
  std::vector<std::string> steps;
  if (!scaled_from.empty()) steps.push_back("scale " + scaled_from + " to " + base);
  steps.insert(steps.end(), r.preparation.begin(), r.preparation.end());
  if (p.demean)
    steps.push_back(opt.demean          ? "demean"
                    : p.all_uncorrected ? "demean (uncorrected data)"
                                        : "demean");
  if (opt.detrend) steps.push_back("detrend linear");
  if (p.taper > 0) steps.push_back("taper " + seconds(opt.taper_s));
  if (p.pad > 0) steps.push_back("pad " + seconds(opt.pad_s));
  if (p.divisor != 1) steps.push_back(std::string("convert ") + base + " to " + r.units);
  return steps;
}

// --events: the catalogue's event whose predicted P and S arrivals both fall within the record's
// `samples` recorded samples becomes the record's event, as --event would state it. A record
// that holds none, or several of which none dominates, gets no event and a quality flag that
// says why; one that holds several of which one dominates gets that one and the flag
// several_events naming the others.
void choose_event(const Catalogue& c, std::size_t samples, ImportResult& r) {
  const std::string from = c.path + " (" + std::to_string(c.events.size()) +
                           (c.events.size() == 1 ? " event)" : " events)");
  auto refuse = [&](const char* code, const std::string& words) {
    r.event = EventInfo{};
    r.flags.push_back({code, "", "--events " + from + ": " + words});
    r.notes.push_back(std::string(code) + ": " + words);
  };
  const std::optional<std::int64_t> first =
      r.start_time_utc && r.start_time ? us_from_iso(*r.start_time) : std::nullopt;
  if (!first)
    return refuse("no_event",
                  "the record's start time in UTC is not known, so no event can be matched; "
                  "give its event with --event");
  if (!r.station.latitude || !r.station.longitude)
    return refuse("no_event",
                  "the station's place is not known, so no event can be matched; give it with "
                  "--station-coords, or the record's event with --event");
  // A span beyond a thousand years holds every event of the catalogue's time: cut there, so
  // that the end's microseconds stay far inside 64 bits.
  const double span_s = std::min(static_cast<double>(samples - 1) * r.dt, 3.2e10);
  const std::int64_t last = *first + std::llround(span_s * 1e6);
  const std::string span = "the record's span " + iso_from_us(*first) + " to " + iso_from_us(last) +
                           " UTC (P at " + shortest(crust_vp_km_s) + " km/s, S at " +
                           shortest(crust_vs_km_s) + " km/s)";
  const std::vector<std::size_t> found =
      events_within(c, *first, last, *r.station.latitude, *r.station.longitude);
  if (found.empty())
    return refuse("no_event", "no event has its predicted P and S arrivals both within " + span +
                                  "; give the record's event with --event");
  // The first ten ids of `which` but `except`.
  auto ids_of = [&](const std::vector<std::size_t>& which, std::size_t except) {
    std::string ids;
    std::size_t listed = 0, left = 0;
    for (const std::size_t k : which) {
      if (k == except) continue;
      if (listed == 10) {
        ++left;
        continue;
      }
      ids += (listed++ ? ", " : "") + *c.events[k].info.id;
    }
    return left ? ids + " and " + std::to_string(left) + " more" : ids;
  };
  const std::optional<std::size_t> chosen =
      found.size() == 1 ? std::optional<std::size_t>(found.front())
                        : dominant_event(c, found, *r.station.latitude, *r.station.longitude);
  if (!chosen)
    return refuse("several_events",
                  std::to_string(found.size()) +
                      " events have their predicted P and S arrivals within " + span + ": " +
                      ids_of(found, SIZE_MAX) +
                      ", and none is predicted to shake the station ten times as strongly as "
                      "every other; give the record's event with --event");
  const CatalogueEvent& e = c.events[*chosen];
  r.event = e.info;
  const auto a = predicted_arrivals(e, *r.station.latitude, *r.station.longitude);
  auto seconds_in = [&](std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(us - *first) / 1e6);
    return std::string(text);
  };
  r.notes.push_back("event " + *e.info.id + " from " + c.path + ": predicted P at " +
                    seconds_in(a->p_us) + " and S at " + seconds_in(a->s_us) + " of the record");
  if (found.size() > 1) {
    // The event is chosen, and the others are still in the record: flagged, so that a user who
    // measures its later part (or its noise) knows.
    const std::string words = "the record also holds the predicted P and S of " +
                              ids_of(found, *chosen) +
                              ", each predicted to shake the station at a tenth of the amplitude "
                              "of " +
                              *e.info.id + " or less (its event)";
    r.flags.push_back({"several_events", "", "--events " + from + ": " + words});
    r.notes.push_back(words);
  }
}

ImportResult import_sources(const ImportOptions& opt, std::vector<std::string> texts, bool read) {
  ImportResult r;
  if (texts.empty()) throw ImportError("smfreq-import", 0, "no input file");
  double divisor = 1;
  const std::string unit = opt.units.empty() ? std::string("gal") : opt.units;
  if (!unit_factor(unit, opt.parse.quantity, divisor, r.units))
    throw ImportError("--units", 0, "'" + unit + "' is not gal, m/s2 or g");

  std::vector<Read> reads = read_and_parse(opt, texts, read);
  Inputs in = gather_sources(opt, reads, texts, r);
  // The texts are read and hashed: their memory goes back to the heap, where the prepared
  // samples find it again instead of new pages (a few hundred page faults fewer).
  std::vector<std::string>().swap(texts);
  bool counts = false;
  std::vector<std::string> stream_steps = prepare_any_streams(in, opt, r, counts);
  if (counts) {
    // Counts are written as counts: no unit of motion stands over them, and none converts them.
    if (!opt.units.empty())
      throw ImportError("--units", 0,
                        "counts (--response none) have no physical unit to convert to " +
                            opt.units + "; " + std::string(units::counts_remedy));
    divisor = 1;
    r.units = units::counts;
  }

  const std::vector<Channel>& ch = in.channels;
  const std::array<int, 3> pick = one_record(ch, opt, r);
  r.preparation = std::move(stream_steps);
  const std::size_t n = record_length(ch, pick, opt, r);

  const Preparation p = preparation_of(ch, pick, n, divisor, opt, r);
  const std::string scaled_from = describe_components(ch, pick, n, p, r);
  prepare_samples(ch, pick, n, p, opt, r);
  r.preparation = steps_text(scaled_from, p, opt, r);
  r.npts = n + p.pad;
  // The last sample's time must be a number too.
  const Channel& c0 = ch.front();
  if (!std::isfinite(static_cast<double>(r.npts - 1) * r.dt))
    throw ImportError(opt.parse.dt ? "--dt" : c0.path, opt.parse.dt ? 0 : c0.line,
                      "sampling interval " + shortest(r.dt) + " s makes the time of sample " +
                          std::to_string(r.npts) + " infinite");
  if (opt.catalogue) choose_event(*opt.catalogue, n, r);
  return r;
}

}  // namespace

ImportResult import_record(const ImportOptions& opt) {
  // The files are read by the tasks that parse them (import_sources). Their room is taken here,
  // whichever thread reads them, so that it goes back where this thread's next large blocks are
  // found (its pages are first touched by the reading).
  std::vector<std::string> texts(opt.inputs.size());
  // One file given twice, under any name or link, would become two components.
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (std::size_t f = 0; f < opt.inputs.size(); ++f) {
    struct stat st {};
    if (::stat(opt.inputs[f].c_str(), &st) != 0) continue;  // the read names the reason
    for (std::size_t g = 0; g < ids.size(); ++g)
      if (ids[g] == std::make_pair(st.st_dev, st.st_ino) && S_ISREG(st.st_mode))
        throw ImportError(opt.inputs[f], 0, "the same file as " + opt.inputs[g]);
    ids.emplace_back(st.st_dev, st.st_ino);
    if (S_ISREG(st.st_mode) && st.st_size > 0)
      texts[f].reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  if (!opt.event_file.empty() || !opt.events_file.empty()) {
    ImportOptions with_event = opt;
    if (!opt.event_file.empty())
      with_event.event =
          parse_event_json(opt.event_file, read_input(opt.event_file, event_file_bound));
    if (!opt.events_file.empty()) with_event.catalogue = read_catalogue(opt.events_file);
    return import_sources(with_event, std::move(texts), true);
  }
  return import_sources(opt, std::move(texts), true);
}

ImportResult import_texts(const ImportOptions& opt, std::vector<std::string> texts) {
  return import_sources(opt, std::move(texts), false);
}

}  // namespace smfreq::import
