// FDSN StationXML through pugixml: the channel epochs, with the station's place, the channel's
// orientation and sensor, and the instrument response of every stage.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::import {

// One stage of a response. Poles and zeros are in rad/s (Laplace "A", converted from Hz for
// "B"); coefficient and FIR stages are digital filters at the stage's input rate.
struct ResponseStage {
  enum class Kind { gain_only, poles_zeros, digital } kind = Kind::gain_only;
  double gain = 1;                     // stage gain (the stage's sensitivity at gain_frequency)
  double gain_frequency = 0;           //
  double normalization = 1;            // A0 of poles and zeros
  double normalization_frequency = 0;  //
  std::vector<std::complex<double>> zeros, poles;  // rad/s
  std::vector<double> numerator, denominator;      // digital: b and a (a empty for FIR)
  double input_rate = 0;                           // digital stages (decimation input rate)
  std::string input_units;
};

// Why a part of an epoch cannot be used, with the line of the element at fault. A problem stops
// the import only when the part is needed: the epoch's dates, place and orientation whenever the
// epoch covers the record, the sensitivity for a correction, the stages for the full one.
struct EpochProblem {
  int line = 0;
  std::string why;
};

struct ChannelEpoch {
  std::string network, station, location, channel;
  std::int64_t start_us = 0;
  std::optional<std::int64_t> end_us;
  std::optional<double> latitude, longitude, elevation_m, depth_m, azimuth_deg, dip_deg;
  std::optional<double> sample_rate;
  std::optional<std::string> station_name, site_name, sensor;
  // Overall sensitivity: counts per input unit at `sensitivity_frequency`.
  std::optional<double> sensitivity, sensitivity_frequency;
  std::string input_units, output_units;
  std::vector<ResponseStage> stages;
  int line = 0;                         // the Channel element's line, for messages
  bool dated = false;                   // start and end read (false: `problem` says why)
  std::optional<EpochProblem> problem;  // dates, place, orientation, sample rate
  std::optional<EpochProblem> sensitivity_problem;  // InstrumentSensitivity
  std::optional<EpochProblem> stages_problem;       // a Stage (stages then empty)
};

// Reads every channel epoch of a StationXML document. Throws ImportError naming `path` when the
// document is not StationXML; a fault inside one channel is kept in that epoch's problems.
// An end date from the year 2500 on is how data centres write an epoch still open: no end.
std::vector<ChannelEpoch> parse_stationxml(const std::string& path, std::string_view text);

// True when the text is a StationXML document (its root element within the first lines).
bool looks_like_stationxml(std::string_view text);

}  // namespace smfreq::import
