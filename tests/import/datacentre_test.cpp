// Streams from data centres: miniSEED written here through libmseed, StationXML snippets, the
// choice of channels, gaps, common spans, orientation and the instrument correction.
#include <gtest/gtest.h>
#include <libmseed.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "import/error.h"
#include "import/event.h"
#include "import/formats/stationxml.h"
#include "import/grouping.h"
#include "import/importer.h"
#include "import/response.h"
#include "import/text/civil_time.h"
#include "import/text/number_field.h"
#include "import_support.h"

namespace smfreq::import {
namespace {

using testing::expect_record_matches;

// 2014-08-24T10:20:14.0784Z in microseconds (records written here carry no microseconds
// blockette, so the start is kept to 0.1 ms).
const std::int64_t t0 = *us_from_iso("2014-08-24T10:20:14.0784");

struct Stream {
  std::string net = "BK", sta = "CMB", loc = "00", cha = "HNZ";
  std::int64_t start = t0;
  double rate = 100;
  std::vector<double> values;
  int encoding = DE_STEIM2;
  int reclen = 512;
};

void collect(char* rec, int len, void* out) {
  static_cast<std::string*>(out)->append(rec, static_cast<std::size_t>(len));
}

// The records of one stream, packed by libmseed.
std::string mseed(const Stream& s) {
  MSRecord* msr = msr_init(nullptr);
  std::strcpy(msr->network, s.net.c_str());
  std::strcpy(msr->station, s.sta.c_str());
  std::strcpy(msr->location, s.loc.c_str());
  std::strcpy(msr->channel, s.cha.c_str());
  msr->dataquality = 'D';
  msr->starttime = s.start;
  msr->samprate = s.rate;
  msr->reclen = s.reclen;
  msr->encoding = static_cast<std::int8_t>(s.encoding);
  msr->byteorder = 1;
  std::vector<std::int32_t> i32;
  std::vector<std::int16_t> i16;
  std::vector<float> f32;
  std::vector<double> f64;
  switch (s.encoding) {
    case DE_FLOAT32:
      f32.assign(s.values.begin(), s.values.end());
      msr->datasamples = f32.data();
      msr->sampletype = 'f';
      break;
    case DE_FLOAT64:
      f64 = s.values;
      msr->datasamples = f64.data();
      msr->sampletype = 'd';
      break;
    default:
      for (const double v : s.values) i32.push_back(static_cast<std::int32_t>(v));
      msr->datasamples = i32.data();
      msr->sampletype = 'i';
  }
  msr->numsamples = static_cast<std::int64_t>(s.values.size());
  std::string out;
  std::int64_t packed = 0;
  const int n = msr_pack(msr, collect, &out, &packed, 1, 0);
  EXPECT_GT(n, 0);
  EXPECT_EQ(packed, msr->numsamples);
  msr->datasamples = nullptr;
  msr_free(&msr);
  return out;
}

std::vector<double> ramp(std::size_t n, double a, double b) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = std::round(a * std::sin(0.05 * static_cast<double>(i) * b) + 30 * b);
  return v;
}

struct XmlChannel {
  std::string cha, loc = "00";
  double azimuth = 0, dip = 0, sensitivity = 4e5, frequency = 1;
  std::string units = "M/S**2";
  std::string start = "2010-01-01T00:00:00", end = "";
  std::string stages;  // extra Stage elements
};

XmlChannel xc(std::string cha, double azimuth, double dip, double sensitivity = 4e5,
              std::string units = "M/S**2") {
  XmlChannel c;
  c.cha = std::move(cha);
  c.azimuth = azimuth;
  c.dip = dip;
  c.sensitivity = sensitivity;
  c.units = std::move(units);
  return c;
}

std::string stationxml(const std::vector<XmlChannel>& chans) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.0\">\n"
      " <Source>test</Source>\n"
      " <Network code=\"BK\">\n"
      "  <Station code=\"CMB\" startDate=\"1990-01-01T00:00:00\">\n"
      "   <Latitude>38.03455</Latitude><Longitude>-120.38651</Longitude>"
      "<Elevation>697.0</Elevation>\n"
      "   <Site><Name>Columbia College, Columbia, CA, USA</Name></Site>\n";
  for (const auto& c : chans) {
    s += "   <Channel code=\"" + c.cha + "\" locationCode=\"" + c.loc + "\" startDate=\"" +
         c.start + "\"" + (c.end.empty() ? "" : " endDate=\"" + c.end + "\"") + ">\n";
    s += "    <Latitude>38.03455</Latitude><Longitude>-120.38651</Longitude>"
         "<Elevation>697.0</Elevation><Depth>2.0</Depth>\n";
    s += "    <Azimuth>" + shortest(c.azimuth) + "</Azimuth><Dip>" + shortest(c.dip) +
         "</Dip><SampleRate>100</SampleRate>\n";
    s += "    <Sensor><Description>Kinemetrics FBA-23</Description></Sensor>\n";
    s += "    <Response><InstrumentSensitivity><Value>" + shortest(c.sensitivity) +
         "</Value><Frequency>" + shortest(c.frequency) + "</Frequency><InputUnits><Name>" +
         c.units +
         "</Name></InputUnits><OutputUnits><Name>COUNTS</Name></OutputUnits>"
         "</InstrumentSensitivity>\n" +
         c.stages + "    </Response>\n   </Channel>\n";
  }
  return s + "  </Station>\n </Network>\n</FDSNStationXML>\n";
}

const std::vector<XmlChannel> cmb = {xc("HNZ", 0, -90), xc("HNN", 0, 0), xc("HNE", 90, 0)};

ImportResult run(const std::vector<std::string>& texts, ImportOptions opt = {}) {
  for (std::size_t i = opt.inputs.size(); i < texts.size(); ++i)
    opt.inputs.push_back("in" + std::to_string(i + 1));
  return import_texts(opt, texts);
}

std::string error_of(const std::vector<std::string>& texts, ImportOptions opt = {}) {
  try {
    run(texts, opt);
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(no error)";
}

// Every encoding and record length, three channels in one file or one per file: the counts
// come back bit for bit as count * 100 / sensitivity (mean kept).
TEST(MiniSeed, EncodingsRecordLengthsAndFileLayouts) {
  const struct {
    int encoding, reclen;
    bool one_file;
    double scale;  // sample size: Steim-1 needs 32-bit differences at large values
  } cases[] = {{DE_STEIM1, 512, true, 1e5},   {DE_STEIM2, 512, false, 3e4},
               {DE_STEIM2, 4096, true, 200},  {DE_INT32, 512, false, 2e6},
               {DE_INT16, 256, true, 3e4},    {DE_FLOAT32, 1024, false, 1e3},
               {DE_FLOAT64, 8192, true, 1e3}, {DE_STEIM1, 4096, false, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE("encoding " + std::to_string(k.encoding) + ", " + std::to_string(k.reclen));
    std::vector<std::string> texts;
    std::vector<std::vector<double>> want;
    const char* names[] = {"HNN", "HNE", "HNZ"};
    for (int c = 0; c < 3; ++c) {
      Stream s;
      s.cha = names[c];
      s.encoding = k.encoding;
      s.reclen = k.reclen;
      s.values = ramp(3001, k.scale, c + 1);
      if (k.encoding == DE_FLOAT32 || k.encoding == DE_FLOAT64)
        for (double& v : s.values) v += 0.25;
      want.push_back(s.values);
      if (k.one_file && c > 0)
        texts.back() += mseed(s);
      else
        texts.push_back(mseed(s));
    }
    texts.push_back(stationxml(cmb));
    ImportOptions opt;
    opt.demean = false;
    const ImportResult r = run(texts, opt);
    EXPECT_EQ(r.format, "mseed");
    EXPECT_EQ(r.npts, 3001u);
    EXPECT_EQ(r.dt, 0.01);
    EXPECT_EQ(r.start_time, "2014-08-24T10:20:14.0784");
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(r.comps[static_cast<std::size_t>(c)].name, names[c]);
      for (std::size_t i = 0; i < want[static_cast<std::size_t>(c)].size(); ++i)
        ASSERT_EQ(r.comps[static_cast<std::size_t>(c)].samples[i],
                  want[static_cast<std::size_t>(c)][i] * 100 / 4e5)
            << c << " " << i;
    }
    expect_record_matches(r);
  }
}

// --response none keeps counts, with or without the StationXML: the values bit for bit, and
// counts as the record's unit in its units line and its metadata; no --units converts them.
TEST(MiniSeed, ResponseNoneWritesCountsAsTheUnit) {
  std::vector<std::string> data;
  const char* names[] = {"HNN", "HNE", "HNZ"};
  for (int c = 0; c < 3; ++c) {
    Stream s;
    s.cha = names[c];
    s.values = ramp(400, 3e4, c + 1);
    data.push_back(mseed(s));
  }
  std::vector<std::string> with_xml = data;
  with_xml.push_back(stationxml(cmb));
  for (const auto& texts : {data, with_xml}) {
    SCOPED_TRACE(texts.size());
    ImportOptions opt;
    opt.streams.response = "none";
    opt.demean = false;
    const ImportResult r = run(texts, opt);
    EXPECT_EQ(r.units, "counts");
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r.comps[static_cast<std::size_t>(c)].samples, ramp(400, 3e4, c + 1)) << c;
      EXPECT_EQ(r.comps[static_cast<std::size_t>(c)].scale, 1.0) << c;
    }
    EXPECT_EQ(record_head(r), "time(s) HNN HNE HNZ\ns,counts,counts,counts\n");
    const std::string meta = metadata_json(r);
    EXPECT_NE(meta.find("\"units\": \"counts\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("\"no instrument correction: values are counts\""), std::string::npos);
    const std::string summary = summary_text(r);
    EXPECT_NE(summary.find("units counts\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("not the unit written"), std::string::npos) << summary;
    expect_record_matches(r);
    // Any --units, gal included, would claim a unit the counts do not have.
    for (const char* u : {"m/s2", "gal", "g"}) {
      opt.units = u;
      EXPECT_EQ(error_of(texts, opt),
                std::string("--units: counts (--response none) have no physical unit to convert "
                            "to ") +
                    u + "; import it with --response sensitivity or --response full")
          << u;
    }
  }
  // Corrected streams keep the unit asked for; --units converts them as before.
  ImportOptions opt;
  opt.units = "m/s2";
  EXPECT_EQ(run(with_xml, opt).units, "m/s2");
  EXPECT_EQ(run(with_xml).units, "gal");
}

// Orientation comes from the StationXML: HN1 with dip -90 is the vertical, HN2 (336) is the
// one nearer north, and a negative sensitivity turns the sign back.
TEST(MiniSeed, StationXmlGivesOrientationPlaceAndPolarity) {
  std::vector<std::string> texts;
  for (const char* c : {"HN1", "HN2", "HN3"}) {
    Stream s;
    s.sta = "CMB";
    s.cha = c;
    s.values = ramp(500, 1000, c[2] - '0');
    texts.push_back(mseed(s));
  }
  texts.push_back(stationxml({xc("HN1", 0, -90, -4279779.834), xc("HN2", 336, 0, 4279779.834),
                              xc("HN3", 246, 0, 4279779.834)}));
  ImportOptions opt;
  opt.demean = false;
  const ImportResult r = run(texts, opt);
  EXPECT_EQ(r.comps[0].name, "HN2");
  EXPECT_EQ(r.comps[1].name, "HN3");
  EXPECT_EQ(r.comps[2].name, "HN1");
  EXPECT_EQ(r.comps[2].orientation, "Z");
  EXPECT_EQ(r.comps[0].orientation, "336");
  EXPECT_EQ(r.comps[0].azimuth_deg, 336);
  EXPECT_EQ(r.comps[2].dip_deg, -90);
  const auto v = ramp(500, 1000, 1);
  for (std::size_t i = 0; i < v.size(); ++i)
    ASSERT_EQ(r.comps[2].samples[i], v[i] * 100 / -4279779.834) << i;
  EXPECT_LT(v[10] * r.comps[2].samples[10], 0);  // the counts run against the ground
  const std::string meta = metadata_json(r);
  for (const char* want :
       {"\"network\": \"BK\"", "\"latitude\": 38.03455", "\"longitude\": -120.38651",
        "\"elevation_m\": 697", "\"name\": \"Columbia College, Columbia, CA, USA\"",
        "\"start_time_utc\": \"2014-08-24T10:20:14.0784\"", "\"kind\": \"accelerometer\"",
        "\"depth_m\": 2", "\"instrument\": \"Kinemetrics FBA-23\"", "\"azimuth_deg\": 336",
        "\"dip_deg\": -90"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
  EXPECT_NE(summary_text(r).find("reversed polarity"), std::string::npos);
}

TEST(MiniSeed, ChannelSetsPatternsSpansAndGaps) {
  std::vector<std::string> texts;
  for (const char* c : {"HNN", "HNE", "HNZ", "BHN", "BHE", "BHZ"}) {
    Stream s;
    s.cha = c;
    s.values = ramp(400, 500, 1);
    // Different starts: the later ones decide the common span.
    if (c[2] == 'E') s.start = t0 + 50000;  // 5 samples later
    if (c[2] == 'Z') s.values.resize(380);  // ends sooner
    texts.push_back(mseed(s));
  }
  std::vector<XmlChannel> xml = cmb;
  for (const char* c : {"BHN", "BHE", "BHZ"})
    xml.push_back(xc(c, c[2] == 'E' ? 90.0 : 0.0, c[2] == 'Z' ? -90.0 : 0.0, 6e8, "M/S"));
  texts.push_back(stationxml(xml));
  EXPECT_NE(error_of(texts).find("several channel sets: BK.CMB.00.BH? (3), BK.CMB.00.HN? (3)"),
            std::string::npos)
      << error_of(texts);
  ImportOptions opt;
  opt.streams.channels = "BK.CMB.00.HN?";
  opt.demean = false;
  const ImportResult r = run(texts, opt);
  // HNE starts 5 samples later, HNZ ends 20 sooner: 375 samples from HNE's start.
  EXPECT_EQ(r.npts, 375u);
  EXPECT_EQ(r.start_time, "2014-08-24T10:20:14.1284");
  const auto v = ramp(400, 500, 1);
  EXPECT_EQ(r.comps[0].samples[0], v[5] * 100 / 4e5);
  EXPECT_EQ(r.comps[1].samples[0], v[0] * 100 / 4e5);
  EXPECT_NE(summary_text(r).find("cut to the span all cover: 375 samples"), std::string::npos);
  opt.streams.channels = "*.HN?,XX*";
  EXPECT_EQ(run(texts, opt).npts, 375u);

  // A gap of 0.5 s between two records of HNZ: refused, or filled.
  Stream a, b;
  a.values = ramp(300, 500, 1);
  b.values = ramp(200, 500, 2);
  b.start = t0 + 3500000;  // 300 samples end at +3.0 s
  const std::string gap = mseed(a) + mseed(b);
  ImportOptions one;
  one.streams.response = "none";
  EXPECT_EQ(error_of({gap}, one),
            "in1: BK.CMB.00.HNZ: gap of 0.5 s (50 samples) at 2014-08-24T10:20:17.0784 "
            "(--fill-gaps zero|linear fills gaps and drops overlaps)");
  one.parse.fill_gaps = "linear";
  one.demean = false;
  const ImportResult lin = run({gap}, one);
  ASSERT_EQ(lin.npts, 550u);
  EXPECT_EQ(lin.comps[2].samples[299], a.values[299]);
  EXPECT_EQ(lin.comps[2].samples[300], a.values[299] + (b.values[0] - a.values[299]) * 1 / 51);
  EXPECT_EQ(lin.comps[2].samples[350], b.values[0]);
  one.parse.fill_gaps = "zero";
  EXPECT_EQ(run({gap}, one).comps[2].samples[320], 0.0);

  // Many short gaps that together span more than any record: refused as a whole, before the
  // filled channel is made (each gap alone is short).
  std::string spread;
  for (int k = 0; k < 60; ++k) {
    Stream piece;
    piece.values = ramp(10, 500, 1);
    piece.start = t0 + static_cast<std::int64_t>(k) * 3000 * 1000000;  // every 50 minutes
    spread += mseed(piece);
  }
  EXPECT_EQ(error_of({spread}, one),
            "in1: BK.CMB.00.HNZ: its records span 17700010 samples from 2014-08-24T10:20:14.0784, "
            "more than the 16777216 that gaps are filled to");
}

// A seismometer with two poles (natural frequency f0, damping h) and two zeros at 0: counts are
// made here by hand from a ground acceleration of two sines, then removed.
TEST(Response, FullRemovalOfATwoPoleVelocitySensor) {
  const double f0 = 1.0, h = 0.707, w0 = 2 * std::numbers::pi * f0, sens = 6.2e8;
  const std::complex<double> p1(-h * w0, w0 * std::sqrt(1 - h * h)), p2 = std::conj(p1);
  const std::string stage =
      "<Stage number=\"1\"><PolesZeros><InputUnits><Name>M/S</Name></InputUnits>"
      "<OutputUnits><Name>V</Name></OutputUnits>"
      "<PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>"
      "<NormalizationFactor>1.0</NormalizationFactor><NormalizationFrequency>5.0"
      "</NormalizationFrequency>"
      "<Zero number=\"0\"><Real>0</Real><Imaginary>0</Imaginary></Zero>"
      "<Zero number=\"1\"><Real>0</Real><Imaginary>0</Imaginary></Zero>"
      "<Pole number=\"0\"><Real>" +
      shortest(p1.real()) + "</Real><Imaginary>" + shortest(p1.imag()) +
      "</Imaginary></Pole><Pole number=\"1\"><Real>" + shortest(p2.real()) + "</Real><Imaginary>" +
      shortest(p2.imag()) + "</Imaginary></Pole></PolesZeros><StageGain><Value>" + shortest(sens) +
      "</Value><Frequency>5.0</Frequency></StageGain></Stage>";
  // Response by hand, counts per m/s, normalised to `sens` at 5 Hz.
  auto hand = [&](double f) {
    const std::complex<double> s(0, 2 * std::numbers::pi * f);
    return s * s / ((s - p1) * (s - p2));
  };
  auto resp = [&](double f) { return hand(f) / std::abs(hand(5.0)) * sens; };
  const double dt = 0.01;
  const std::size_t n = 8000;
  const double fa = 2.5, fb = 7.0, aa = 0.3, ab = 0.1;  // m/s2
  std::vector<double> counts(n), accel(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    double c = 0, a = 0;
    for (const auto& [f, amp] : {std::pair{fa, aa}, std::pair{fb, ab}}) {
      const double w = 2 * std::numbers::pi * f;
      // a = amp sin(wt) = Im(amp e^{iwt}); v = a / (iw); counts = H v.
      const std::complex<double> v = amp / std::complex<double>(0, w);
      c += std::imag(resp(f) * v * std::polar(1.0, w * t));
      a += amp * std::sin(w * t);
    }
    counts[i] = std::round(c);
    accel[i] = a;
  }
  XmlChannel ch = xc("BHZ", 0, -90, sens, "M/S");
  ch.stages = stage;
  ch.frequency = 5;
  const auto epochs = parse_stationxml("x.xml", stationxml({ch}));
  ASSERT_EQ(epochs.size(), 1u);
  for (const double f : {0.3, 1.0, 5.0, 20.0})
    EXPECT_NEAR(std::abs(response_at(epochs[0], f) - resp(f)), 0, 1e-9 * std::abs(resp(f))) << f;
  std::vector<double> x = counts;
  FullCorrection fc;
  fc.prefilt = default_prefilt(n, dt);
  remove_response(x, dt, epochs[0], 1, Quantity::velocity, Quantity::acceleration, fc);
  double worst = 0;
  for (std::size_t i = n / 10; i < n - n / 10; ++i)
    worst = std::max(worst, std::fabs(x[i] - accel[i]));
  EXPECT_LT(worst, 0.002 * (aa + ab));

  // Through the importer: BHZ alone, full by default for a velocity sensor, in gal.
  Stream s;
  s.cha = "BHZ";
  s.values = counts;
  s.reclen = 4096;
  ImportOptions opt;
  opt.streams.channels = "*.BHZ";
  const ImportResult r = run({mseed(s), stationxml({ch})}, opt);
  EXPECT_EQ(r.comps[2].name, "BHZ");
  EXPECT_TRUE(r.comps[0].missing);
  for (std::size_t i = n / 10; i < n - n / 10; i += 97)
    EXPECT_NEAR(r.comps[2].samples[i], accel[i] * 100, 0.2 * (aa + ab)) << i;
  EXPECT_NE(std::find_if(r.preparation.begin(), r.preparation.end(),
                         [](const std::string& p) {
                           return p.find("full response") == 0 ||
                                  p.find("instrument correction: full") == 0;
                         }),
            r.preparation.end());
}

// An accelerometer with two poles at 225 Hz: full and sensitivity agree within 1 % in its flat
// band (0.5 and 2 Hz, where its phase lag is below 0.02 rad); input units in nm/s**2 are taken
// to gal.
// A data logger's FIR and IIR stages: their response is the sum of the coefficients on the unit
// circle, here against a direct sum in long double, at frequencies up to the stage's Nyquist.
TEST(Response, DigitalStagesAgreeWithADirectSum) {
  ResponseStage fir;
  fir.kind = ResponseStage::Kind::digital;
  fir.input_rate = 2000;
  fir.gain = 1.5;
  for (int k = 0; k < 1500; ++k)
    fir.numerator.push_back(std::sin(0.37 * k + 1) * std::exp(-0.004 * (k - 700) * (k - 700)));
  ResponseStage iir = fir;
  iir.numerator = {0.2, 0.3, 0.1};
  iir.denominator = {1, -0.5, 0.25};
  for (const ResponseStage& st : {fir, iir}) {
    ChannelEpoch e;
    e.stages = {st};
    auto direct = [&](const std::vector<double>& c, long double f) {
      std::complex<long double> sum = 0;
      const long double w = 2 * std::numbers::pi_v<long double> * f / st.input_rate;
      for (std::size_t k = 0; k < c.size(); ++k)
        sum += static_cast<long double>(c[k]) * std::polar(1.0L, -w * static_cast<long double>(k));
      return c.empty() ? std::complex<long double>(1) : sum;
    };
    for (const double f : {0.0, 0.37, 12.5, 99.9, 480.0, 999.0}) {
      const std::complex<long double> want =
          direct(st.numerator, f) / direct(st.denominator, f) * static_cast<long double>(st.gain);
      const std::complex<double> got = response_at(e, f);
      const long double error = std::abs(std::complex<long double>(got.real(), got.imag()) - want);
      EXPECT_LE(error, 1e-12L * std::max(1.0L, std::abs(want))) << f;
    }
  }
}

TEST(Response, AccelerometerFullAgreesWithSensitivity) {
  const double w = 2 * std::numbers::pi * 225;
  const std::string stage =
      "<Stage number=\"1\"><PolesZeros><InputUnits><Name>nm/s**2</Name></InputUnits>"
      "<OutputUnits><Name>V</Name></OutputUnits>"
      "<PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>"
      "<NormalizationFactor>" +
      shortest(w * w) +
      "</NormalizationFactor>"
      "<NormalizationFrequency>1.0</NormalizationFrequency>"
      "<Pole number=\"0\"><Real>" +
      shortest(-w * 0.7071) + "</Real><Imaginary>" + shortest(w * 0.7071) +
      "</Imaginary></Pole><Pole number=\"1\"><Real>" + shortest(-w * 0.7071) +
      "</Real><Imaginary>" + shortest(-w * 0.7071) +
      "</Imaginary></Pole></PolesZeros><StageGain><Value>4.28e-4</Value><Frequency>1.0"
      "</Frequency></StageGain></Stage>";
  XmlChannel ch = xc("HNZ", 0, -90, 4.28e-4, "nm/s**2");
  ch.stages = stage;
  Stream s;
  s.values.resize(6000);
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    const double t = static_cast<double>(i) * 0.01;
    s.values[i] = std::round(
        4.28e-4 * 1e7 *
        (2 * std::sin(2 * std::numbers::pi * 0.5 * t) + std::sin(2 * std::numbers::pi * 2 * t)));
  }
  const std::string data = mseed(s), xml = stationxml({ch});
  ImportOptions opt;
  opt.streams.response = "sensitivity";
  const ImportResult a = run({data, xml}, opt);
  opt.streams.response = "full";
  const ImportResult b = run({data, xml}, opt);
  double peak = 0, worst = 0;
  for (std::size_t i = 600; i < 5400; ++i) {
    peak = std::max(peak, std::fabs(a.comps[2].samples[i]));
    worst = std::max(worst, std::fabs(a.comps[2].samples[i] - b.comps[2].samples[i]));
  }
  EXPECT_NEAR(peak, 2.85, 0.15);  // 1e7 nm/s2 = 1 gal
  EXPECT_LT(worst, 0.01 * peak);
}

TEST(MiniSeed, Errors) {
  Stream s;
  s.values = ramp(3000, 500, 1);
  const std::string good = mseed(s);
  std::string corrupt = good;
  corrupt[24] = '\x7f';  // the hour
  std::string damaged = good;
  damaged.resize(700);  // a record cut short
  // A float record that claims more samples than its 512 bytes hold.
  Stream f;
  f.encoding = DE_FLOAT32;
  f.values = ramp(50, 500, 1);
  std::string overfull = mseed(f);
  overfull[30] = '\x7f';
  overfull[31] = '\x00';
  XmlChannel late = cmb[0];
  late.start = "2015-01-01T00:00:00";
  XmlChannel ended = cmb[0];
  ended.end = "2014-01-01T00:00:00";
  XmlChannel pressure = cmb[0];
  pressure.units = "PA";
  ImportOptions bad_pattern;
  bad_pattern.streams.channels = "*.BH?";
  const struct {
    std::vector<std::string> texts;
    ImportOptions opt;
    const char* want;
  } cases[] = {
      {{corrupt, stationxml(cmb)}, {}, "in1:"},
      {{damaged, stationxml(cmb)}, {}, "in1: byte 512: not a valid miniSEED record"},
      {{overfull, stationxml(cmb)},
       {},
       "in1: byte 0: record states 32512 samples, more than its data section holds"},
      {{good, stationxml({cmb[1]})}, {}, "in2: BK.CMB.00.HNZ is not in in2"},
      {{good, stationxml({late})},
       {},
       "in2: no epoch of BK.CMB.00.HNZ covers 2014-08-24T10:20:14.0784 (epochs: "
       "2015-01-01T00:00:00 to open)"},
      {{good, stationxml({ended})}, {}, "no epoch of BK.CMB.00.HNZ covers"},
      {{good, stationxml({pressure})},
       {},
       "BK.CMB.00.HNZ: input units 'PA' are not a motion (acceleration, velocity or "
       "displacement)"},
      {{good}, {}, "in1: BK.CMB.00.HNZ: counts need the instrument's response"},
      {{good, "<FDSNStationXML><Network code=\"BK\"></FDSNStationXML>"},
       {},
       "in2:1: not well-formed XML"},
      {{good, stationxml(cmb)}, bad_pattern, "--channels: '*.BH?' matches none of BK.CMB.00.HNZ"},
      {{stationxml(cmb)}, {}, "in1: StationXML without data"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of(c.texts, c.opt);
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
  }
}

// StationXML as data centres write it: open epochs written as far-future end dates, a filter
// stage that only scales, and faults in parts the chosen correction does not read, all import;
// a value out of its range in the epoch that covers the record is refused, naming it.
TEST(StationXml, OpenEpochsUnusedPartsAndRanges) {
  Stream s;
  s.values = ramp(3000, 500, 1);
  const std::string data = mseed(s);
  // A filter stage of a decimating data logger that lists no coefficients and no input rate.
  const std::string gain_stage =
      "<Stage number=\"1\"><FIR><InputUnits><Name>COUNTS</Name></InputUnits><OutputUnits><Name>"
      "COUNTS</Name></OutputUnits><Symmetry>NONE</Symmetry></FIR><Decimation><InputSampleRate>0"
      "</InputSampleRate><Factor>1</Factor><Offset>0</Offset><Delay>0</Delay><Correction>0"
      "</Correction></Decimation><StageGain><Value>1</Value><Frequency>0</Frequency></StageGain>"
      "</Stage>\n";
  // A real filter that cannot be evaluated: coefficients without the rate they run at.
  const std::string rateless_stage =
      "<Stage number=\"1\"><Coefficients><InputUnits><Name>COUNTS</Name></InputUnits>"
      "<OutputUnits><Name>COUNTS</Name></OutputUnits><CfTransferFunctionType>DIGITAL"
      "</CfTransferFunctionType><Numerator>0.5</Numerator><Numerator>0.5</Numerator>"
      "</Coefficients><StageGain><Value>1</Value><Frequency>0</Frequency></StageGain></Stage>\n";
  auto channel = [](std::string end, std::string stages = "") {
    XmlChannel c = cmb[0];
    c.end = std::move(end);
    c.stages = std::move(stages);
    return stationxml({c});
  };
  // The covering epoch with one element's text replaced.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string x = channel("");
    const std::size_t at = x.find(from, x.find("<Channel"));
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? x : x.replace(at, from.size(), to);
  };
  const std::string sensitivity = "<InstrumentSensitivity><Value>" + shortest(4e5) + "</Value>";
  // A second, earlier epoch whose values are all wrong: it does not cover the record.
  std::string old_epoch = channel("2010-06-01T00:00:00");
  for (const char* tag : {"Latitude", "Azimuth"}) {
    const std::string open = std::string("<") + tag + ">";
    const std::size_t a = old_epoch.find(open, old_epoch.find("<Channel")) + open.size();
    old_epoch.replace(a, old_epoch.find('<', a) - a, "1e300");
  }
  const std::string both = [&] {
    std::string later = channel("");
    const std::size_t a = later.find("<Channel"), b = later.find("</Channel>") + 11;
    std::string x = old_epoch;
    x.replace(x.find("startDate=\"2010-01-01", x.find("<Channel")) + 11, 4, "2009");
    return x.insert(x.find("</Channel>") + 11, later.substr(a, b - a));
  }();

  const struct {
    const char* name;
    std::string xml;
    std::vector<const char*> modes;  // --response values that import
    const char* refused;             // the error of the other modes, or nullptr
  } imports[] = {
      {"end 3000-01-01", channel("3000-01-01T00:00:00"), {"sensitivity", "full", "none"}, nullptr},
      {"end 2599-12-31", channel("2599-12-31T23:59:59"), {"sensitivity", "none"}, nullptr},
      {"end 2999-12-31", channel("2999-12-31T23:59:59"), {"sensitivity"}, nullptr},
      {"end 9999-12-31", channel("9999-12-31T23:59:59.9999"), {"sensitivity"}, nullptr},
      {"gain-only FIR stage of rate 0",
       channel("", gain_stage),
       {"sensitivity", "full", "none"},
       nullptr},
      {"filter without its rate", channel("", rateless_stage), {"sensitivity", "none"}, "full"},
      {"sensitivity 0",
       with(sensitivity, "<InstrumentSensitivity><Value>0</Value>"),
       {"none"},
       "sensitivity"},
      {"bad epoch elsewhere", both, {"sensitivity", "full", "none"}, nullptr},
  };
  for (const auto& c : imports) {
    for (const char* mode : c.modes) {
      ImportOptions opt;
      opt.streams.response = mode;
      EXPECT_EQ(error_of({data, c.xml}, opt), "(no error)") << c.name << ", " << mode;
    }
    if (c.refused != nullptr) {
      ImportOptions opt;
      opt.streams.response = c.refused;
      EXPECT_NE(error_of({data, c.xml}, opt), "(no error)") << c.name << ", " << c.refused;
    }
  }
  // An open end date leaves the epoch open: a record of any later date is covered.
  {
    Stream late = s;
    late.start = *us_from_iso("2290-01-01T00:00:00");
    EXPECT_EQ(error_of({mseed(late), channel("3000-01-01T00:00:00")}), "(no error)");
  }

  const struct {
    std::string xml;
    const char* want;
  } refusals[] = {
      {with("<Latitude>38.03455</Latitude>", "<Latitude>1e300</Latitude>"),
       "Latitude 1e+300 is out of range (-90 to 90 degrees)"},
      {with("<Longitude>-120.38651</Longitude>", "<Longitude>-200</Longitude>"),
       "Longitude -200 is out of range (-180 to 180 degrees)"},
      {with("<Elevation>697.0</Elevation>", "<Elevation>1e300</Elevation>"),
       "Elevation 1e+300 is out of range (-12000 to 9000 m)"},
      {with("<Azimuth>0</Azimuth>", "<Azimuth>1e300</Azimuth>"),
       "Azimuth 1e+300 is out of range (0 to 360 degrees)"},
      {with("<Dip>-90</Dip>", "<Dip>-91</Dip>"), "Dip -91 is out of range (-90 to 90 degrees)"},
      {with("<SampleRate>100</SampleRate>", "<SampleRate>0</SampleRate>"),
       "SampleRate 0 is out of range"},
      {with(sensitivity, "<InstrumentSensitivity><Value>0</Value>"),
       "InstrumentSensitivity Value 0 is out of range"},
      {channel("soon"), "endDate 'soon' is not a date"},
      {channel("2599-13-31T00:00:00"), "endDate '2599-13-31T00:00:00' is not a date"},
  };
  for (const auto& c : refusals) {
    const std::string e = error_of({data, c.xml});
    EXPECT_NE(e.find(c.want), std::string::npos) << c.want << " / " << e;
    EXPECT_EQ(e.rfind("in2:", 0), 0U) << e;  // the StationXML and its line
  }
}

}  // namespace
}  // namespace smfreq::import

namespace smfreq::import {
namespace {

TEST(EventFile, FlatAndGeoJsonLayouts) {
  const struct {
    const char* text;
    const char* time;
    double lat, lon, depth, mag;
    const char* type;  // "" for none
  } cases[] = {
      {R"({"id": "nc72282711", "time": "2014-08-24T10:20:44", "lat": 38.2152, "lon": -122.3123,
           "depth": 11.12, "magnitude": 6.02})",
       "2014-08-24T10:20:44", 38.2152, -122.3123, 11.12, 6.02, ""},
      {R"({"id": "x", "time": "2016-11-13T11:02:56.34Z", "lat": -42.69, "lon": 173.02,
           "depth": 15, "magnitude": 7.8, "magnitude_type": "Mw"})",
       "2016-11-13T11:02:56.34", -42.69, 173.02, 15, 7.8, "Mw"},
      {R"({"type": "Feature", "id": "ci38038071",
           "properties": {"mag": 7.1, "magType": "mw", "time": 1562383193040,
                          "title": "M 7.1 - Ridgecrest"},
           "geometry": {"type": "Point", "coordinates": [-117.599333, 35.7695, 8]}})",
       "2019-07-06T03:19:53.04", 35.7695, -117.599333, 8, 7.1, "mw"},
  };
  for (const auto& c : cases) {
    const EventInfo e = parse_event_json("ev.json", c.text);
    EXPECT_EQ(e.origin_time_utc, c.time);
    EXPECT_EQ(e.latitude, c.lat);
    EXPECT_EQ(e.longitude, c.lon);
    EXPECT_EQ(e.depth_km, c.depth);
    EXPECT_EQ(e.magnitude, c.mag);
    EXPECT_EQ(e.magnitude_type.value_or(""), c.type);
  }
  const struct {
    const char* text;
    const char* want;
  } bad[] = {{"[1]", "ev.json: not a JSON object"},
             {R"({"time": "yesterday"})", "ev.json: time 'yesterday' is not a UTC time"},
             {R"({"lat": "38"})", "ev.json: lat is not a number"},
             {R"({"lat": 138})", "is not -90 to 90"},
             {R"({"type": "Feature", "properties": {}, "geometry": {"coordinates": [1]}})",
              "geometry.coordinates is not [lon, lat, depth]"},
             {R"({"other": 1})", "ev.json: no event fields"},
             {"{", "ev.json: not JSON"}};
  for (const auto& b : bad) {
    try {
      parse_event_json("ev.json", b.text);
      ADD_FAILURE() << b.text;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(b.want), std::string::npos) << e.what();
    }
  }
}

// The event and the station's place given by the user go into the metadata, over the files'.
TEST(EventFile, EventAndStationCoordinatesReachTheMetadata) {
  Stream s;
  s.values = ramp(300, 500, 1);
  ImportOptions opt;
  opt.event = parse_event_json(
      "ev.json", R"({"id": "nc72282711", "time": "2014-08-24T10:20:44", "magnitude": 6.02})");
  opt.station_coords = std::array<double, 3>{38.5, -122.25, 0};
  const ImportResult r = run({mseed(s), stationxml(cmb)}, opt);
  const std::string meta = metadata_json(r);
  for (const char* want : {"\"event\": {\n    \"id\": \"nc72282711\",\n    \"origin_time_utc\": "
                           "\"2014-08-24T10:20:44\",\n    \"magnitude\": 6.02\n  }",
                           "\"latitude\": 38.5", "\"longitude\": -122.25", "\"elevation_m\": 697"})
    EXPECT_NE(meta.find(want), std::string::npos) << want << "\n" << meta;
}

}  // namespace
}  // namespace smfreq::import

namespace smfreq::import {
namespace {

// A folder of a data centre's files: each station's streams with the StationXML that describes
// them make one record, whatever the files' names; other products and other events of the same
// station stay apart, and a record file stays a record.
TEST(Grouping, DataCentreFilesIntoRecords) {
  char tmpl[] = "/tmp/smfreq-group-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  std::vector<std::string> paths;
  for (const char* cha : {"HNE", "HNN", "HNZ"}) {
    Stream s;
    s.cha = cha;
    s.values = ramp(3000, 5000, cha[2] == 'Z' ? 1 : 2);
    paths.push_back(put(std::string("a") + cha + ".mseed", mseed(s)));
  }
  // The same station a day later, its three channels in one file.
  std::string later;
  for (const char* cha : {"HNE", "HNN", "HNZ"}) {
    Stream s;
    s.cha = cha;
    s.start = t0 + 86'400'000'000;
    s.values = ramp(2000, 4000, 3);
    later += mseed(s);
  }
  paths.push_back(put("later.mseed", later));
  paths.push_back(put("rec.csv", "a record\ngal\n0 1 2 3\n"));
  paths.push_back(put("cmb.xml", stationxml(cmb)));
  for (const char* esm :
       {"XX.ABC1..HNE.D.20190728.160905.C.ACC.ASC", "XX.ABC1..HNN.D.20190728.160905.C.ACC.ASC"})
    paths.push_back(testing::fixture(esm));

  const std::vector<FileGroup> g = group_files(paths);
  ASSERT_EQ(g.size(), 4u) << groups_json(g);
  EXPECT_EQ(g[0].name, "BK.CMB.00.HN_20140824T102014");
  EXPECT_EQ(g[0].inputs, (std::vector<std::string>{paths[0], paths[1], paths[2], paths[5]}));
  EXPECT_EQ(g[1].name, "BK.CMB.00.HN_20140825T102014");
  EXPECT_EQ(g[1].inputs, (std::vector<std::string>{paths[3], paths[5]}));
  EXPECT_EQ(g[2].name, "rec");
  EXPECT_FALSE(g[2].import);
  EXPECT_EQ(g[3].name, "XX.ABC1.HN");
  EXPECT_EQ(g[3].inputs, (std::vector<std::string>{paths[6], paths[7]}));
  // What a group holds imports as one record, oriented by its StationXML.
  ImportOptions opt;
  opt.inputs = g[0].inputs;
  const ImportResult r = import_record(opt);
  EXPECT_EQ(r.comps[2].name, "HNZ");
  EXPECT_EQ(r.station.latitude, 38.03455);

  // A StationXML of a station no data file is of is named, not left out unseen.
  XmlChannel other = xc("HNZ", 0, -90);
  std::string xml = stationxml({other});
  xml.replace(xml.find("code=\"CMB\""), 10, "code=\"XYZ\"");
  const std::string stray = put("xyz.xml", xml);
  try {
    group_files({paths[0], stray});
    ADD_FAILURE() << "no error";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("xyz.xml:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no station of the data files given with it (BK.XYZ)"),
              std::string::npos)
        << e.what();
  }
  std::filesystem::remove_all(dir);
}

// Files of one component each (AT2) group by station and event, whatever the components are
// called: the horizontals named by their azimuths (090, 360) and the vertical (UP) are one record.
TEST(Grouping, OneComponentFilesOfAStationAndEventFormOneRecord) {
  const std::vector<std::string> paths = {
      testing::fixture("RSN9999_QUAKE_XYZ090.AT2"), testing::fixture("RSN8888_LATER_XYZHN100.AT2"),
      testing::fixture("RSN9999_QUAKE_XYZ360.AT2"), testing::fixture("RSN9999_QUAKE_XYZ-UP.AT2")};
  const std::vector<FileGroup> g = group_files(paths);
  ASSERT_EQ(g.size(), 2u) << groups_json(g);
  EXPECT_EQ(g[0].name, "Sample Hill Station");
  EXPECT_EQ(g[0].inputs, (std::vector<std::string>{paths[0], paths[2], paths[3]}));
  EXPECT_EQ(g[1].name, "XYZ");
  EXPECT_EQ(g[1].inputs, (std::vector<std::string>{paths[1]}));
  ImportOptions opt;
  opt.inputs = g[0].inputs;
  EXPECT_EQ(components_text(import_record(opt)), "3 of 3 components");
}

}  // namespace
}  // namespace smfreq::import
