// Component orientation: what the headers' labels and codes mean, and which channel becomes
// comp1 (north-south or the first horizontal), comp2 (east-west or the second) and comp3
// (vertical).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "import/channel.h"

namespace smfreq::import {

// A label as the headers write it (090, 360 Deg, UP, DWN, H1, HNZ, BHZ00, N-S, ...) as an
// orientation: an azimuth such as "90", or Z, Down, N, E, H1, H2, Radial, Transverse,
// Longitudinal, Tangential; "?" when the label says nothing known.
std::string orientation_from_label(std::string_view label);

// Only letters, digits and . _ + - survive, so that a name is one word of the record's title.
std::string clean_name(std::string_view s);

// Picks the channels for comp1..comp3: their indices in `channels`, or -1 for a component that
// is missing. `order` is the --order text (empty: from the orientations): three entries
// separated by commas, each a channel's number (1-based, in reading order), a channel's name or
// orientation, or '-' for a component of zeros. Throws ImportError naming `where`.
std::array<int, 3> choose_components(const std::vector<Channel>& channels,
                                     const std::string& order);

// The name and orientation a missing component gets in slot 0, 1 or 2.
const char* missing_name(int slot);
const char* missing_orientation(int slot);

}  // namespace smfreq::import
