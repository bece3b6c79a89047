// Writes the input of bench/mseed-vs-run: three channels (BK.CMB.00.HNN/HNE/HNZ) of N samples
// at 100 Hz, Steim-2 in 4096-byte records through libmseed, one file each, and their StationXML
// (a flat accelerometer per channel).
//
//   mseed_gen DIR [N]
#include <libmseed.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The record handler that msr_pack calls for each finished record; it appends the bytes to the
// string passed as its data, so the string collects every record in order.
void collect(char* rec, int len, void* out) {
  static_cast<std::string*>(out)->append(rec, static_cast<std::size_t>(len));
}

// Returns false if the file cannot be opened, if fewer bytes are written, or if fclose fails.
// fclose is always called once the file is open, and it can report a delayed write error.
bool write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mseed_gen DIR [N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The second argument, if present, is the sample count; without it each channel gets 131072
  // samples.
  const long n = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 131072;
  const char* names[] = {"HNN", "HNE", "HNZ"};
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FDSNStationXML "
      "xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.0\">\n<Source>bench</Source>\n"
      "<Network code=\"BK\"><Station code=\"CMB\" startDate=\"1990-01-01T00:00:00\">\n"
      "<Latitude>38.03</Latitude><Longitude>-120.39</Longitude><Elevation>697</Elevation>\n";
  // One generator state runs through all three channels, so each channel gets different noise, and
  // the fixed start makes every run write the same data.
  unsigned seed = 12345;
  for (int c = 0; c < 3; ++c) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      const double t = static_cast<double>(i) * 0.01;
      // A sine of 1.5, 2.5 or 3.5 Hz for channels 0, 1 and 2, with amplitude 200000 decaying with
      // a 300 s time constant, plus an offset of 1200 and noise from -1000 to 1000. At t = 0 the
      // sine is 0, so the first sample lies between 200 and 2200.
      v[i] = 1200 +
             static_cast<std::int32_t>(200000 * std::sin(2 * M_PI * (1.5 + c) * t) *
                                       std::exp(-t / 300)) +
             static_cast<std::int32_t>((seed >> 16) % 2001) - 1000;
    }
    MSRecord* msr = msr_init(nullptr);
    std::strcpy(msr->network, "BK");
    std::strcpy(msr->station, "CMB");
    std::strcpy(msr->location, "00");
    std::strcpy(msr->channel, names[c]);
    msr->dataquality = 'D';
    msr->starttime = 1408875614078400LL;
    msr->samprate = 100;
    msr->reclen = 4096;
    msr->encoding = DE_STEIM2;
    msr->byteorder = 1;
    msr->datasamples = v.data();
    msr->numsamples = n;
    msr->sampletype = 'i';
    std::string out;
    std::int64_t packed = 0;
    const int recs = msr_pack(msr, collect, &out, &packed, 1, 0);
    // The samples belong to the vector, so the pointer is cleared before msr_free to keep it from
    // freeing them.
    msr->datasamples = nullptr;
    msr_free(&msr);
    // The flush flag asks for every sample to be packed, the last partial record included, so
    // packed must equal n.
    if (recs <= 0 || packed != n || !write(dir + "/BK.CMB.00." + names[c] + ".mseed", out)) {
      std::fprintf(stderr, "mseed_gen: cannot write %s\n", names[c]);
      return 1;
    }
    // HNE has azimuth 90 and HNZ has dip -90, while the other angles are 0; each channel has the
    // same sensitivity, from M/S**2 to COUNTS.
    xml += std::string("<Channel code=\"") + names[c] +
           "\" locationCode=\"00\" startDate=\"2010-01-01T00:00:00\"><Depth>0</Depth><Azimuth>" +
           (c == 1 ? "90" : "0") + "</Azimuth><Dip>" + (c == 2 ? "-90" : "0") +
           "</Dip><SampleRate>100</SampleRate><Response><InstrumentSensitivity><Value>427977.98"
           "</Value><Frequency>1</Frequency><InputUnits><Name>M/S**2</Name></InputUnits>"
           "<OutputUnits><Name>COUNTS</Name></OutputUnits></InstrumentSensitivity></Response>"
           "</Channel>\n";
  }
  xml += "</Station></Network></FDSNStationXML>\n";
  // The StationXML is written only after all three channels have been written.
  return write(dir + "/BK.CMB.xml", xml) ? 0 : 1;
}
