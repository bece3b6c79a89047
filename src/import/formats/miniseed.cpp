// miniSEED through libmseed: every record of the file, grouped into one stream per network,
// station, location and channel, sorted by time and joined. A gap or an overlap between
// records is refused unless --fill-gaps says how to fill it.
#include <libmseed.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "import/channel.h"
#include "import/error.h"
#include "import/orientation.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"

namespace smfreq::import {

// The longest a channel becomes when --fill-gaps fills its gaps: 16 777 216 samples (128 MiB of
// values), above any record the run takes.
constexpr double max_filled_samples = 16777216;

namespace {

// libmseed reports problems on standard error; the importer reports them itself, in one line.
void quiet(char*) {}

void silence_libmseed() {
  static std::once_flag once;
  std::call_once(once, [] { ms_loginit(quiet, nullptr, quiet, nullptr); });
}

struct Piece {
  std::int64_t start_us = 0;
  double rate = 0;
  std::size_t offset = 0, count = 0;  // in Stream::values
};

struct Stream {
  std::string net, sta, loc, cha;
  std::vector<Piece> pieces;
  std::vector<double> values;
};

// A record's samples appended as doubles; false for text or an unknown sample type.
bool append_samples(const MSRecord* msr, std::vector<double>& out) {
  const auto n = static_cast<std::size_t>(msr->numsamples);
  switch (msr->sampletype) {
    case 'i': {
      const auto* p = static_cast<const std::int32_t*>(msr->datasamples);
      out.insert(out.end(), p, p + n);
      return true;
    }
    case 'f': {
      const auto* p = static_cast<const float*>(msr->datasamples);
      out.insert(out.end(), p, p + n);
      return true;
    }
    case 'd': {
      const auto* p = static_cast<const double*>(msr->datasamples);
      out.insert(out.end(), p, p + n);
      return true;
    }
    default:
      return false;
  }
}

// Why the data section of a record cannot hold its samples, or empty when it can.
std::string data_fits(const MSRecord* msr) {
  if (msr->Blkt1000 == nullptr || msr->fsdh == nullptr)
    return "record without blockette 1000 (its encoding and length)";
  const std::int64_t n = msr->samplecnt;
  const std::int64_t start = msr->fsdh->data_offset, end = msr->reclen;
  if (n == 0) return {};
  if (n < 0 || start < 48 || start >= end) return "record with a data offset outside the record";
  const std::int64_t room = end - start;
  std::int64_t most = 0;
  switch (msr->encoding) {
    case DE_INT16:
      most = room / 2;
      break;
    case DE_INT32:
    case DE_FLOAT32:
      most = room / 4;
      break;
    case DE_FLOAT64:
      most = room / 8;
      break;
    case DE_STEIM1:
      most = room / 64 * 60;  // 15 data words of four 8-bit differences per frame
      break;
    case DE_STEIM2:
      most = room / 64 * 105;  // 15 data words of seven 4-bit differences per frame
      break;
    default:
      return "encoding " + std::to_string(msr->encoding) +
             " is not Steim-1, Steim-2, 16- or 32-bit integer or 32- or 64-bit float";
  }
  if (n > most)
    return "record states " + std::to_string(n) + " samples, more than its data section holds";
  return {};
}

std::string seconds_text(double s) {
  return shortest(s) + " s";
}

}  // namespace

bool looks_like_miniseed(std::string_view text) {
  if (text.size() < 48) return false;
  silence_libmseed();
  return ms_detect(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20))) >= 0;
}

std::vector<Channel> parse_miniseed(const std::string& path, std::string_view text,
                                    const ParseOptions& opt) {
  silence_libmseed();
  // libmseed takes a writable buffer.
  std::vector<char> buf(text.begin(), text.end());
  std::map<std::string, Stream> streams;
  std::size_t offset = 0;
  MSRecord* msr = nullptr;
  struct Free {
    MSRecord** p;
    ~Free() { msr_free(p); }
  } free_record{&msr};
  while (offset < buf.size()) {
    const std::size_t left = buf.size() - offset;
    const int len = static_cast<int>(std::min<std::size_t>(left, 1 << 20));
    // The header first: the data are decoded only once the sample count fits the record (the
    // decoders trust it and would read past the record's end).
    int rc = msr_parse(buf.data() + offset, len, &msr, -1, 0, 0);
    if (rc == MS_NOERROR && msr != nullptr && msr->reclen > 0) {
      const std::string why = data_fits(msr);
      if (!why.empty()) throw ImportError(path, 0, "byte " + std::to_string(offset) + ": " + why);
      rc = msr_parse(buf.data() + offset, len, &msr, -1, 1, 0);
    }
    if (rc != MS_NOERROR || msr == nullptr || msr->reclen <= 0) {
      // A trailing run of zero bytes is padding some writers leave; anything else is damage.
      if (std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(offset), buf.end(),
                      [](char c) { return c == 0; }))
        break;
      throw ImportError(path, 0,
                        "byte " + std::to_string(offset) + ": not a valid miniSEED record" +
                            (rc < 0 ? std::string(" (") + ms_errorstr(rc) + ")" : std::string()));
    }
    const double rate = msr_samprate(msr);
    if (msr->samplecnt > 0) {
      if (!(rate > 0) || !std::isfinite(rate))
        throw ImportError(path, 0,
                          "byte " + std::to_string(offset) + ": record without a sampling rate");
      if (msr->numsamples != msr->samplecnt)
        throw ImportError(path, 0,
                          "byte " + std::to_string(offset) + ": record holds " +
                              std::to_string(msr->numsamples) + " samples, its header states " +
                              std::to_string(msr->samplecnt));
      const std::string key =
          std::string(msr->network) + "." + msr->station + "." + msr->location + "." + msr->channel;
      Stream& s = streams[key];
      if (s.pieces.empty()) {
        s.net = msr->network, s.sta = msr->station, s.loc = msr->location, s.cha = msr->channel;
      }
      Piece p;
      p.start_us = msr_starttime(msr);
      p.rate = rate;
      p.offset = s.values.size();
      if (!append_samples(msr, s.values))
        throw ImportError(path, 0,
                          "byte " + std::to_string(offset) + ": " + key +
                              ": samples are not numbers (text or unknown encoding)");
      p.count = s.values.size() - p.offset;
      for (std::size_t i = p.offset; i < s.values.size(); ++i)
        if (!std::isfinite(s.values[i]))
          throw ImportError(
              path, 0,
              "byte " + std::to_string(offset) + ": " + key + ": a sample is not a finite number");
      s.pieces.push_back(p);
    }
    offset += static_cast<std::size_t>(msr->reclen);
  }
  if (streams.empty()) throw ImportError(path, 0, "no miniSEED data records with samples");

  std::vector<Channel> out;
  for (auto& [key, s] : streams) {
    std::stable_sort(s.pieces.begin(), s.pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.start_us < b.start_us; });
    const double rate = s.pieces.front().rate;
    for (const Piece& p : s.pieces)
      if (std::fabs(p.rate - rate) > 1e-6 * rate)
        throw ImportError(path, 0,
                          key + ": sampling rate " + shortest(p.rate) + " Hz at " +
                              iso_from_us(p.start_us) + " differs from " + shortest(rate) + " Hz");
    const double dt_us = 1e6 / rate;
    const std::int64_t t0 = s.pieces.front().start_us;
    if (!opt.fill_gaps.empty()) {
      // The length the filled channel would reach, bounded as a whole before anything is
      // allocated: many gaps, each short, may span more than any memory holds.
      double span = 0;
      for (const Piece& p : s.pieces)
        span = std::max(
            span, static_cast<double>(p.start_us - t0) / dt_us + static_cast<double>(p.count));
      if (!(span <= max_filled_samples))
        throw ImportError(path, 0,
                          key + ": its records span " + shortest(std::round(span)) +
                              " samples from " + iso_from_us(t0) + ", more than the " +
                              shortest(max_filled_samples) + " that gaps are filled to");
    }
    Channel c;
    c.values.reserve(s.values.size());
    for (const Piece& p : s.pieces) {
      const auto* v = s.values.data() + p.offset;
      if (!c.values.empty()) {
        // Where this record should start, in samples after the first, and where it does.
        const double at = static_cast<double>(p.start_us - t0) / dt_us;
        const double expected = static_cast<double>(c.values.size());
        const double shift = at - expected;
        if (std::fabs(shift) > 0.5) {
          const double missing = std::round(shift);
          const std::string what = missing > 0 ? "gap" : "overlap";
          if (opt.fill_gaps.empty())
            throw ImportError(path, 0,
                              key + ": " + what + " of " + seconds_text(std::fabs(shift) / rate) +
                                  " (" + shortest(std::fabs(missing)) + " samples) at " +
                                  iso_from_us(t0 + std::llround(expected * dt_us)) +
                                  " (--fill-gaps zero|linear fills gaps and drops overlaps)");
          if (missing > 0) {
            const double a = c.values.back(), b = v[0];
            const auto m = static_cast<std::size_t>(missing);
            for (std::size_t i = 1; i <= m; ++i)
              c.values.push_back(opt.fill_gaps == "linear" ? a + (b - a) * static_cast<double>(i) /
                                                                     static_cast<double>(m + 1)
                                                           : 0.0);
          } else {
            // An overlap: the samples already taken are kept.
            const auto drop = std::min(p.count, static_cast<std::size_t>(-missing));
            c.values.insert(c.values.end(), v + drop, v + p.count);
            continue;
          }
        }
      }
      c.values.insert(c.values.end(), v, v + p.count);
    }
    c.path = path;
    c.format = "mseed";
    c.station_code = s.sta;
    c.network = s.net;
    c.location = s.loc;
    c.seed_channel = s.cha;
    c.station.network = s.net;
    c.group = "";
    c.start_us = t0;
    c.start_time = iso_from_us(t0);
    c.dt = 1 / rate;
    c.name = clean_name(s.cha);
    c.orientation = orientation_from_label(s.cha);
    c.quantity = opt.quantity;
    c.file_unit = "counts";
    c.uncorrected = true;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace smfreq::import
