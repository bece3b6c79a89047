// Streams from data centres (miniSEED): choosing the channels of one record, cutting them to
// their common span, and taking place, orientation, sensor and response from StationXML.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "import/channel.h"
#include "import/formats/stationxml.h"

namespace smfreq::import {

struct StreamOptions {
  std::string channels;           // --channels: comma-separated NET.STA.LOC.CHA patterns
  std::string response = "auto";  // auto, sensitivity, full or none
  std::optional<std::array<double, 4>> prefilt;
  double water_level_db = 60;
};

struct Inventory {
  std::string path;
  std::vector<ChannelEpoch> epochs;
};

// True when `name` (NET.STA.LOC.CHA) matches `pattern` (? one character, * any run).
bool stream_matches(std::string_view pattern, std::string_view name);

// Chooses, aligns and corrects the streams in `ch` (replaced by the chosen ones). Steps go to
// `steps` (the record's preparation) and remarks to `notes`. Returns true when the values stay
// counts (--response none). Throws ImportError.
bool prepare_streams(std::vector<Channel>& ch, const std::vector<Inventory>& inventories,
                     const StreamOptions& opt, Quantity out, std::vector<std::string>& steps,
                     std::vector<std::string>& notes);

}  // namespace smfreq::import
