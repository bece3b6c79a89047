// PEER NGA AT2 from the hand-written fixtures: values in g, the three layouts of the header,
// the component order by azimuth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/error.h"
#include "import/import_support.h"

namespace smfreq::import {
namespace {

using testing::at2;
using testing::expect_record_matches;
using testing::fixture;
using testing::import_fixtures;
using testing::names;
using testing::orientations;

// AT2 values are g; the legacy layout (A) writes "-.1234567E-02", padded to 75 columns, CRLF.
TEST(At2, PairWithoutVerticalOrdersByAzimuthAndFillsZeros) {
  // The files are given as 090 then 360, but the components come out 360 then 090. The missing
  // vertical is filled with 13 zeros. The values in g are multiplied by 980.665, so -0.001234567 g
  // becomes about -1.2107 gal.
  const auto r = import_fixtures({"RSN9999_QUAKE_XYZ090.AT2", "RSN9999_QUAKE_XYZ360.AT2"});
  EXPECT_EQ(r.format, "at2");
  EXPECT_EQ(r.event.name, "Sample Quake");
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "090", "UD"}));
  // The name keeps the file's "090", while the orientation is the azimuth "90".
  EXPECT_EQ(orientations(r), (std::vector<std::string>{"360", "90", "Z"}));
  EXPECT_EQ(r.npts, 13u);
  EXPECT_EQ(r.dt, 0.01);
  EXPECT_FALSE(r.start_time.has_value());
  EXPECT_EQ(r.comps[1].samples[0], -0.001234567 * 980.665);
  EXPECT_EQ(r.comps[1].samples[7], 0.0123456 * 980.665);
  EXPECT_EQ(r.comps[0].samples[12], 0.0014 * 980.665);
  EXPECT_TRUE(r.comps[2].missing);
  EXPECT_EQ(r.comps[2].samples, std::vector<double>(13, 0.0));
  EXPECT_EQ(r.preparation, (std::vector<std::string>{"scale g to gal"}));  // corrected: mean kept
  // The filled vertical is written with null source, scale and header_peak, and with missing true.
  EXPECT_NE(metadata_json(r).find("\"source\": null,\n      \"scale\": null,\n      "
                                  "\"header_peak\": null,\n      \"missing\": true"),
            std::string::npos);
  expect_record_matches(r);
}

TEST(At2, NumbersFirstLayoutGivesTheVertical) {
  // The inputs come vertical first, yet the order is still 360, 090, then the vertical.
  const auto r = import_fixtures(
      {"RSN9999_QUAKE_XYZ-UP.AT2", "RSN9999_QUAKE_XYZ360.AT2", "RSN9999_QUAKE_XYZ090.AT2"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"360", "090", "UP"}));
  EXPECT_EQ(r.comps[2].samples[12], -7.0e-4 * 980.665);
  expect_record_matches(r);
}

TEST(At2, LaterLayoutWithChannelCode) {
  const auto r = import_fixtures({"RSN8888_LATER_XYZHN100.AT2"});
  // One horizontal named by its channel code gets orientation H1. The two missing slots take the
  // names EW and UD.
  EXPECT_EQ(names(r), (std::vector<std::string>{"HN100", "EW", "UD"}));
  EXPECT_EQ(r.comps[0].orientation, "H1");
  EXPECT_EQ(r.npts, 7u);
  EXPECT_EQ(r.comps[0].samples[6], -7.8901234e-06 * 980.665);
  EXPECT_TRUE(r.comps[1].missing && r.comps[2].missing);
}

TEST(At2, NptsDtLineInEveryLayout) {
  // These are key=value lines with and without blanks, a unit touching the number, and the
  // numbers-first layout with and without padding. Each must give 3 points at 0.01 s.
  for (const char* line :
       {"NPTS=      3, DT=   .0100 SEC,", "NPTS=      3, DT=    0.01 SEC",
        "NPTS=3,    DT=0.0100SEC", "     3    0.0100    NPTS, DT", "3 .01 NPTS DT"}) {
    ImportOptions opt;
    opt.inputs = {"a.AT2"};
    const auto r = import_texts(opt, {at2("090", line)});
    EXPECT_EQ(r.dt, 0.01) << line;
    EXPECT_EQ(r.npts, 3u) << line;
  }
}

}  // namespace
}  // namespace smfreq::import
