/*
 * Reads a StationXML document with pugixml into one ChannelEpoch per Channel element, walking
 * Network, Station and Channel in document order. Reader keeps the file path and text and turns a
 * node's byte offset into a line number for messages. A document that is not well-formed XML, or
 * has the wrong root element, throws ImportError and ends the read. Faults inside a channel throw
 * Reader's LineError instead; kept() catches it and stores it in one of the epoch's three problem
 * slots, so the other parts and the other channels are still read. Elements are matched by local
 * name, so prefixed and unprefixed documents read alike.
 */
#include "import/formats/stationxml.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <pugixml.hpp>

#include "import/error.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

// 2500-01-01T00:00:00: end dates from here on mean "still open".
constexpr std::int64_t open_end_us = 16725225600LL * 1000000LL;

// Element names compared without a namespace prefix (fsx:Channel is Channel).
std::string_view local_name(const pugi::xml_node& n) {
  const std::string_view s = n.name();
  const std::size_t c = s.find(':');
  return c == std::string_view::npos ? s : s.substr(c + 1);
}

// Returns the first element child with that local name, or a null node; pugixml lets later child()
// and text() calls take a null node, so an absent parent just reads as absent values.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

// Calls f on each matching element child in document order, so poles, zeros and coefficients keep
// the order the file lists them in.
template <class F>
void each_child(const pugi::xml_node& n, std::string_view name, F f) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == name) f(c);
}

class Reader {
 public:
  // Holds a reference to path and a view of text, so both must outlive the Reader;
  // parse_stationxml's temporary Reader lives only through its one read() call.
  Reader(const std::string& path, std::string_view text) : path_(path), text_(text) {}

  int line_of(const pugi::xml_node& n) const {
    const auto off = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, n.offset_debug()));
    return 1 + static_cast<int>(std::count(
                   text_.begin(),
                   text_.begin() + static_cast<std::ptrdiff_t>(std::min(off, text_.size())), '\n'));
  }

  // A fault inside a channel: kept in the epoch, raised by the importer when the part is used.
  struct LineError {
    int line;
    std::string why;
  };

  // Always throws. The line is that of the node given, so callers pass the element at fault, or
  // its parent when the element is missing.
  [[noreturn]] void fail(const pugi::xml_node& n, const std::string& why) const {
    throw LineError{line_of(n), why};
  }

  // The number an element holds; no value when the element is absent, an error when it is
  // there and not a number.
  std::optional<double> number(const pugi::xml_node& parent, std::string_view name) const {
    const pugi::xml_node n = child(parent, name);
    if (!n) return std::nullopt;
    double v = 0;
    const std::string_view t = n.child_value();
    // Only a field that parses as a value counts; the message quotes at most 40 characters of the
    // text.
    if (parse_field(t, v) != Field::value)
      fail(n, std::string(name) + ": '" + std::string(t.substr(0, 40)) + "' is not a number");
    return v;
  }

  // An absent element fails on the parent's line, as in "StageGain without Value"; a present
  // element that is not a number fails in number() on its own line.
  double required(const pugi::xml_node& parent, std::string_view name) const {
    const auto v = number(parent, name);
    if (!v) fail(parent, std::string(local_name(parent)) + " without " + std::string(name));
    return *v;
  }

  // Returns the trimmed text of a child; an absent element and a blank one both give no value.
  std::optional<std::string> text(const pugi::xml_node& parent, std::string_view name) const {
    const pugi::xml_node n = child(parent, name);
    if (!n) return std::nullopt;
    const std::string_view t = trim(n.child_value());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }

  // A failure quotes up to 40 characters of the raw attribute, before trimming.
  std::int64_t date(const pugi::xml_node& n, const char* attr) const {
    const auto v = us_from_iso_any_year(trim(n.attribute(attr).value()));
    if (!v)
      fail(n, std::string(attr) + " '" + std::string(n.attribute(attr).value()).substr(0, 40) +
                  "' is not a date");
    return *v;
  }

  // Real and Imaginary are both required, so either one missing fails the whole stage.
  std::complex<double> root(const pugi::xml_node& n) const {
    return {required(n, "Real"), required(n, "Imaginary")};
  }

  // The kind is chosen by the first of PolesZeros, Coefficients, FIR and Polynomial that is
  // present; with none of them the stage stays gain_only and keeps only its StageGain. Any failure
  // throws out of stage(), and read() then drops all the channel's stages.
  ResponseStage stage(const pugi::xml_node& s) const {
    ResponseStage st;
    if (const pugi::xml_node g = child(s, "StageGain")) {
      st.gain = required(g, "Value");
      st.gain_frequency = number(g, "Frequency").value_or(0);
    }
    if (const pugi::xml_node d = child(s, "Decimation"))
      st.input_rate = number(d, "InputSampleRate").value_or(0);
    if (const pugi::xml_node pz = child(s, "PolesZeros")) {
      st.kind = ResponseStage::Kind::poles_zeros;
      st.input_units = text(child(pz, "InputUnits"), "Name").value_or("");
      // Upper-cased so the type test ignores case.
      const std::string type = to_upper(text(pz, "PzTransferFunctionType").value_or(""));
      if (type.find("DIGITAL") != std::string::npos)
        fail(pz, "digital (z-transform) poles and zeros are not supported");
      // Hertz poles and zeros are scaled by 2π to rad/s, so a zero at 1 Hz becomes about 6.283
      // rad/s; any other type keeps factor 1.
      const double k = type.find("HERTZ") != std::string::npos ? 2 * std::numbers::pi : 1;
      st.normalization = number(pz, "NormalizationFactor").value_or(1);
      st.normalization_frequency = number(pz, "NormalizationFrequency").value_or(0);
      each_child(pz, "Zero", [&](const pugi::xml_node& z) { st.zeros.push_back(k * root(z)); });
      each_child(pz, "Pole", [&](const pugi::xml_node& p) { st.poles.push_back(k * root(p)); });
    } else if (const pugi::xml_node cf = child(s, "Coefficients")) {
      st.kind = ResponseStage::Kind::digital;
      st.input_units = text(child(cf, "InputUnits"), "Name").value_or("");
      // A missing type counts as digital; only a type containing DIGITAL passes.
      const std::string type = to_upper(text(cf, "CfTransferFunctionType").value_or("DIGITAL"));
      if (type.find("DIGITAL") == std::string::npos)
        fail(cf, "analog coefficient stages are not supported");
      each_child(cf, "Numerator", [&](const pugi::xml_node& v) {
        double x = 0;
        if (parse_field(v.child_value(), x) != Field::value) fail(v, "Numerator is not a number");
        st.numerator.push_back(x);
      });
      each_child(cf, "Denominator", [&](const pugi::xml_node& v) {
        double x = 0;
        if (parse_field(v.child_value(), x) != Field::value) fail(v, "Denominator is not a number");
        st.denominator.push_back(x);
      });
    } else if (const pugi::xml_node fir = child(s, "FIR")) {
      st.kind = ResponseStage::Kind::digital;
      st.input_units = text(child(fir, "InputUnits"), "Name").value_or("");
      each_child(fir, "NumeratorCoefficient", [&](const pugi::xml_node& v) {
        double x = 0;
        if (parse_field(v.child_value(), x) != Field::value)
          fail(v, "NumeratorCoefficient is not a number");
        st.numerator.push_back(x);
      });
      // Symmetric filters list half of their coefficients.
      const std::string sym = to_upper(text(fir, "Symmetry").value_or("NONE"));
      // half counts the listed coefficients. EVEN mirrors all of them, so a, b, c becomes a, b, c,
      // c, b, a. ODD mirrors all but the last, the centre tap, so a, b, c becomes a, b, c, b, a.
      // Any other value leaves the list unchanged.
      const std::size_t half = st.numerator.size();
      if (sym == "EVEN")
        for (std::size_t i = half; i-- > 0;) st.numerator.push_back(st.numerator[i]);
      else if (sym == "ODD" && half > 0)
        for (std::size_t i = half - 1; i-- > 0;) st.numerator.push_back(st.numerator[i]);
    } else if (const pugi::xml_node poly = child(s, "Polynomial")) {
      fail(poly, "polynomial responses are not supported");
    }
    // A filter stage without coefficients only scales: a gain, whatever its decimation says.
    if (st.kind == ResponseStage::Kind::digital && st.numerator.empty() && st.denominator.empty())
      st.kind = ResponseStage::Kind::gain_only;
    // Checked after the gain_only downgrade, so only stages that have coefficients need a
    // positive, finite input rate.
    if (st.kind == ResponseStage::Kind::digital &&
        !(st.input_rate > 0 && std::isfinite(st.input_rate)))
      fail(s, "digital stage without a Decimation InputSampleRate");
    // Gain and A0 default to 1, so this only rejects values that were read as infinite or NaN.
    if (!std::isfinite(st.gain) || !std::isfinite(st.normalization))
      fail(s, "stage gain not finite");
    return st;
  }

  // The epoch's dates, place, orientation and sample rate, each checked against its range.
  void place(ChannelEpoch& e, const pugi::xml_node& sta, const pugi::xml_node& ch) const {
    // Dates come first, and dated is set only after both parse, so a bad date leaves dated false
    // with the problem saying why. Any failure stops the remaining fields, which then stay unset.
    e.start_us = date(ch, "startDate");
    // A missing or blank endDate leaves end_us empty, which marks the epoch as open.
    if (ch.attribute("endDate") && !trim(ch.attribute("endDate").value()).empty()) {
      e.end_us = date(ch, "endDate");
      if (*e.end_us >= open_end_us) e.end_us.reset();
    }
    e.dated = true;
    // Latitude, longitude and elevation may come from the station; depth, azimuth and dip come
    // from the channel only.
    e.latitude = ranged(ch, sta, "Latitude", -90, 90, "degrees");
    e.longitude = ranged(ch, sta, "Longitude", -180, 180, "degrees");
    e.elevation_m = ranged(ch, sta, "Elevation", -12000, 9000, "m");
    e.depth_m = ranged(ch, {}, "Depth", -12000, 12000, "m");
    e.azimuth_deg = ranged(ch, {}, "Azimuth", 0, 360, "degrees");
    e.dip_deg = ranged(ch, {}, "Dip", -90, 90, "degrees");
    e.sample_rate = number(ch, "SampleRate");
    // SampleRate must lie in (0, 1e6]: 0 and negative rates fail, while 1000000 passes.
    if (e.sample_rate && !(*e.sample_rate > 0 && *e.sample_rate <= 1e6))
      fail(child(ch, "SampleRate"), "SampleRate " + shortest(*e.sample_rate) +
                                        " is out of range (above 0, at most 1000000 Hz)");
  }

  // A number of the channel, or else of the station, within [lo, hi].
  std::optional<double> ranged(const pugi::xml_node& ch, const pugi::xml_node& sta,
                               std::string_view name, double lo, double hi,
                               const char* unit) const {
    // The channel's element wins; the station's element is used only when the channel has none and
    // a station node was passed.
    pugi::xml_node at = child(ch, name);
    if (!at && sta) at = child(sta, name);
    if (!at) return std::nullopt;
    // at is the first child of its parent with this name, so this re-reads the same element and
    // fails there if it is not a number; v therefore always holds a value below.
    const auto v = number(at.parent(), name);
    // The negated test also rejects NaN. A Latitude of 95 fails with a message giving the range
    // -90 to 90 degrees.
    if (!(*v >= lo && *v <= hi))
      fail(at, std::string(name) + " " + shortest(*v) + " is out of range (" + shortest(lo) +
                   " to " + shortest(hi) + " " + unit + ")");
    return v;
  }

  // Value is required and read first, so if it is absent or not a number nothing else of the
  // sensitivity is set. Zero and non-finite values fail only after the units are read.
  void sensitivity(ChannelEpoch& e, const pugi::xml_node& s) const {
    e.sensitivity = required(s, "Value");
    e.sensitivity_frequency = number(s, "Frequency");
    e.input_units = text(child(s, "InputUnits"), "Name").value_or("");
    e.output_units = text(child(s, "OutputUnits"), "Name").value_or("");
    if (!(*e.sensitivity != 0 && std::isfinite(*e.sensitivity)))
      fail(child(s, "Value"), "InstrumentSensitivity Value " + shortest(*e.sensitivity) +
                                  " is out of range (a finite number other than 0)");
  }

  // Runs `f`; a failure is kept in `problem` instead of stopping the reading.
  template <class F>
  void kept(std::optional<EpochProblem>& problem, F f) const {
    // Only LineError is caught; an ImportError or any other exception still ends the read.
    try {
      f();
    } catch (const LineError& err) {
      problem = EpochProblem{err.line, err.why};
    }
  }

  std::vector<ChannelEpoch> read() const {
    pugi::xml_document doc;
    // The text is parsed as UTF-8 with default options. On failure the line comes from the parse
    // offset, counted the same way as in line_of.
    const pugi::xml_parse_result ok =
        doc.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!ok) {
      const auto off = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, ok.offset));
      const int line =
          1 + static_cast<int>(std::count(
                  text_.begin(),
                  text_.begin() + static_cast<std::ptrdiff_t>(std::min(off, text_.size())), '\n'));
      throw ImportError(path_, line, std::string("not well-formed XML: ") + ok.description());
    }
    const pugi::xml_node root = doc.document_element();
    // The root is matched by local name, so a prefixed FDSNStationXML root is accepted.
    if (local_name(root) != "FDSNStationXML")
      throw ImportError(path_, line_of(root), "not a StationXML document");
    std::vector<ChannelEpoch> out;
    each_child(root, "Network", [&](const pugi::xml_node& net) {
      each_child(net, "Station", [&](const pugi::xml_node& sta) {
        each_child(sta, "Channel", [&](const pugi::xml_node& ch) {
          // Every Channel element yields an epoch, even when all its parts failed; its problems
          // tell the importer which parts it cannot use.
          ChannelEpoch e;
          e.network = trim(net.attribute("code").value());
          e.station = trim(sta.attribute("code").value());
          e.channel = trim(ch.attribute("code").value());
          e.location = trim(ch.attribute("locationCode").value());
          e.line = line_of(ch);
          // place() runs inside kept(), so a bad date or coordinate only fills problem, and the
          // site, sensor and response below are still read.
          kept(e.problem, [&] { place(e, sta, ch); });
          e.site_name = text(child(sta, "Site"), "Name");
          e.sensor = text(child(ch, "Sensor"), "Description");
          // Description is preferred; Type is the fallback when Description is absent or blank.
          if (!e.sensor) e.sensor = text(child(ch, "Sensor"), "Type");
          if (const pugi::xml_node resp = child(ch, "Response")) {
            // A Response without InstrumentSensitivity leaves sensitivity unset and records no
            // problem.
            if (const pugi::xml_node s = child(resp, "InstrumentSensitivity"))
              kept(e.sensitivity_problem, [&] { sensitivity(e, s); });
            kept(e.stages_problem, [&] {
              each_child(resp, "Stage",
                         [&](const pugi::xml_node& s) { e.stages.push_back(stage(s)); });
            });
            // Stages read before the failing one are dropped, so stages is either complete or
            // empty with stages_problem set.
            if (e.stages_problem) e.stages.clear();
          }
          out.push_back(std::move(e));
        });
      });
    });
    return out;
  }

 private:
  const std::string& path_;
  std::string_view text_;
};

}  // namespace

bool looks_like_stationxml(std::string_view text) {
  // Only the first 2048 bytes are searched; a root start tag found there, with or without a
  // prefix, decides.
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 2048));
  return head.find("<FDSNStationXML") != std::string_view::npos ||
         head.find(":FDSNStationXML") != std::string_view::npos;
}

std::vector<ChannelEpoch> parse_stationxml(const std::string& path, std::string_view text) {
  return Reader(path, text).read();
}

}  // namespace smfreq::import
