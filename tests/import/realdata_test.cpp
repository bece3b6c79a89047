// Every set of the real data-centre recordings (miniSEED with the StationXML of its data centre)
// grouped and imported as a user's folder would be. The expected values were read off the files
// by hand: the start and sample count of each channel from the miniSEED fixed headers, the common
// span of the three, and the azimuth, dip and InstrumentSensitivity of the epoch that covers the
// record from the StationXML.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/grouping.h"
#include "import/importer.h"

namespace smfreq::import {
namespace {

namespace fs = std::filesystem;

// One group expected in a folder. start is compared as text with the importer's start time, so its
// fractional digits must match those printed exactly. A sensitivity of 0 in comp1 switches the
// checks to the full-response path.
struct Expected {
  const char* folder;
  const char* record;  // the group's name
  const char* start;   // UTC, the latest of the three channels' starts
  std::size_t npts;    // the span all three cover
  double dt;
  std::array<const char*, 3> names, orientations;
  // InstrumentSensitivity in counts per m/s2 of comp1..3; 0 for a velocity sensor, whose
  // response is removed whole.
  std::array<double, 3> sensitivity;
};

// clang-format off
const Expected sets[] = {
    {"event-nc73291880/raw", "BK.BRIB.01.BH", "2019-10-15T05:33:12.825", 18000, 0.025, {"BHN", "BHE", "BHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"event-nc73291880/raw", "BK.BRIB.01.HH", "2019-10-15T05:33:12.81", 45000, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"event-nc73291880/raw", "BK.BRIB.01.HN", "2019-10-15T05:33:12.81", 45000, 0.01, {"HNN", "HNE", "HNZ"}, {"15", "105", "Z"}, {215465.906, 215875.537, 212188.858}},
    {"event-nc73291880/raw", "CE.58360.HN", "2019-10-15T05:33:21", 12400, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {152444.97686, 152378.61058, 157251.15408}},
    {"event-nc73291880/raw", "CE.58369.HN", "2019-10-15T05:33:17", 14200, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213744.03778, 213744.03778, 213744.03778}},
    {"event-nc73291880/raw", "CE.58442.HN", "2019-10-15T05:33:19", 12800, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {214079.58572, 214079.58572, 213744.03778}},
    {"event-nc73291880/raw", "NC.C010.01.HN", "2019-10-15T05:33:12.81", 43464, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {256692.0, 256692.0, 256692.0}},
    {"event-nc73291880/raw", "NC.C018.01.HN", "2019-10-15T05:33:12.81", 43717, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {256616.0, 256616.0, 256616.0}},
    {"event-nc73291880/raw", "NC.CRH.HN", "2019-10-15T05:33:12.81", 45000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213872.986396731, 213872.986396731, 213872.986396731}},
    {"event-nc73291880/raw", "NC.CTA.HN", "2019-10-15T05:33:12.81", 45000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {426212.0, 426212.0, 426212.0}},
    {"event-nc73291880/raw", "NP.1691.HN", "2019-10-15T05:33:12.81", 34238, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {214748.352, 214748.352, 214748.352}},
    {"event-nc73291880/raw", "NP.1844.HN", "2019-10-15T05:33:12.81", 43238, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {153511.38, 153511.38, 153511.38}},
    {"event-nc73291880/raw", "NP.1847.10.HN", "2019-10-15T05:33:12.81", 45000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213758.3448, 213758.3448, 213758.3448}},
    {"clipped-hv70907436", "HV.HOVE.HH", "2019-04-14T03:08:32.68", 45001, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"clipped-hv70907436", "HV.HSSD.HH", "2019-04-14T03:08:32.685", 45000, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"clipped-hv70907436", "HV.HUAD.HH", "2019-04-14T03:08:32.68", 45001, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"clipped-hv70907436", "HV.MLOD.HH", "2019-04-14T03:08:32.68", 45001, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"clipped-hv70907436", "HV.MOKD.HH", "2019-04-14T03:08:32.68", 45001, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"clipped-hv70907436", "HV.TOUO.HH", "2019-04-14T03:08:32.68", 45001, 0.01, {"HHN", "HHE", "HHZ"}, {"0", "90", "Z"}, {0, 0, 0}},
    {"epochs-nc73631381", "NP.1767.HN", "2021-09-30T12:44:03", 36000, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {160431.975, 160431.975, 160431.975}},
    {"epochs-nc73631381-many", "NP.1767.HN", "2021-09-30T12:44:03", 36000, 0.005, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {160431.975, 160431.975, 160431.975}},
    {"two-events-ci38457511", "CI.CCC.HN", "2019-07-06T03:19:23.0483", 39000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {214322.0, 213979.0, 213808.0}},
    {"two-events-ci38457511", "CI.JRC2.HN", "2019-07-06T03:19:23.0383", 39001, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213945.0, 213808.0, 214185.0}},
    {"two-events-ci38457511", "CI.LRL.HN", "2019-07-06T03:19:23.048393", 39000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213671.0, 213757.0, 213201.0}},
    {"two-events-ci38457511", "CI.MPM.HN", "2019-07-06T03:19:23.048391", 6606, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {214219.0, 213911.0, 213911.0}},
    {"two-events-ci38457511", "CI.SLA.HN", "2019-07-06T03:19:23.048393", 39000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213671.0, 214253.0, 213979.0}},
    {"two-events-ci38457511", "CI.WBM.HN", "2019-07-06T03:19:23.0431", 39001, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {214064.0, 213550.0, 213550.0}},
    {"two-events-ci38457511", "CI.WCS2.HN", "2019-07-06T03:19:23.0483", 39000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213329.0, 213757.0, 213415.0}},
    {"two-events-ci38457511", "CI.WNM.HN", "2019-07-06T03:19:23.04", 39000, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213892.0, 214021.0, 214021.0}},
    {"two-events-ci38457511", "CI.WRV2.HN", "2019-07-06T03:19:23.04", 39001, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {235188.0, 213850.0, 235102.0}},
    {"two-events-ci38457511", "CI.WVP2.HN", "2019-07-06T03:19:23.04", 39001, 0.01, {"HNN", "HNE", "HNZ"}, {"0", "90", "Z"}, {213550.0, 213764.0, 213721.0}},
};
// clang-format on

fs::path realdata() {
  // The data root is the SMFREQ_REALDATA macro, fixed when the test is compiled.
  return fs::path(SMFREQ_REALDATA);
}

TEST(RealData, EverySetGroupsAndImportsWithItsHeadersValues) {
  // Without the data folder, the test stops here instead of failing once per set.
  ASSERT_TRUE(fs::is_directory(realdata())) << realdata() << " is missing";
  std::map<std::string, std::vector<FileGroup>> groups;  // by folder
  for (const Expected& e : sets) {
    // try_emplace inserts only on a folder's first row. Only then is fresh true and the folder
    // listed and grouped; later rows for the same folder reuse those groups.
    auto [it, fresh] = groups.try_emplace(e.folder);
    if (fresh) {
      std::vector<std::string> paths;
      for (const auto& f : fs::directory_iterator(realdata() / e.folder))
        if (f.is_regular_file()) paths.push_back(f.path().string());
      // directory_iterator gives no fixed order, so sorting hands group_files the same list on
      // every system.
      std::sort(paths.begin(), paths.end());
      it->second = group_files(paths);
    }
    // Groups are matched by name. The table holds one row per expected group, not one per folder.
    const auto g = std::find_if(it->second.begin(), it->second.end(),
                                [&](const FileGroup& x) { return x.name == e.record; });
    ASSERT_NE(g, it->second.end()) << e.folder << ": no group " << e.record;
    EXPECT_TRUE(g->import) << e.record;
    // Three channels and the one StationXML of their station.
    EXPECT_EQ(g->inputs.size(), 4U) << e.record;

    ImportOptions opt;
    opt.inputs = g->inputs;
    ImportResult r;
    // A failed import is recorded and the loop moves to the next row, so one bad set does not hide
    // the results of the others.
    try {
      r = import_record(opt);
    } catch (const ImportError& err) {
      ADD_FAILURE() << e.record << ": " << err.what();
      continue;
    }
    SCOPED_TRACE(e.record);
    EXPECT_EQ(r.format, "mseed");
    EXPECT_EQ(r.start_time, e.start);
    EXPECT_TRUE(r.start_time_utc);
    EXPECT_EQ(r.npts, e.npts);
    EXPECT_DOUBLE_EQ(r.dt, e.dt);
    EXPECT_EQ(r.units, "gal");
    ASSERT_TRUE(r.station.latitude && r.station.longitude);
    // Checks only that the latitude lies within ±90.
    EXPECT_LE(std::fabs(*r.station.latitude), 90.0);
    for (std::size_t k = 0; k < 3; ++k) {
      const Component& c = r.comps[k];
      EXPECT_EQ(c.name, e.names[k]);
      EXPECT_EQ(c.orientation, e.orientations[k]) << c.name;
      EXPECT_EQ(c.samples.size(), e.npts) << c.name;
      EXPECT_FALSE(c.missing);
      // counts x 100 / sensitivity: gal from counts.
      if (e.sensitivity[k] > 0) {
        ASSERT_TRUE(c.scale) << c.name;
        EXPECT_NEAR(*c.scale * e.sensitivity[k], 100.0, 1e-12) << c.name;
      }
    }
    // In the table, every row has either all three sensitivities 0 or none of them 0, so testing
    // comp1 alone decides which preparation phrase to look for.
    const bool full = e.sensitivity[0] == 0;
    const std::string how = full ? "full response removed" : "counts / sensitivity";
    // Passes if any preparation entry contains the phrase, whatever else that entry says.
    EXPECT_TRUE(std::any_of(r.preparation.begin(), r.preparation.end(), [&](const auto& p) {
      return p.find(how) != std::string::npos;
    })) << how;
  }
}

// The files beside the data that are no record (the event, the catalogue) are groups of their
// own that nothing imports.
TEST(RealData, EventFilesAndCataloguesAreNoRecords) {
  for (const char* folder : {"clipped-hv70907436", "two-events-ci38457511"}) {
    std::vector<std::string> paths;
    // Unlike the first test, every directory entry is passed to group_files here, not just regular
    // files.
    for (const auto& f : fs::directory_iterator(realdata() / folder))
      paths.push_back(f.path().string());
    std::sort(paths.begin(), paths.end());
    for (const FileGroup& g : group_files(paths)) {
      // A group must be imported exactly when at least one of its paths ends in .mseed.
      const bool data = std::any_of(g.inputs.begin(), g.inputs.end(),
                                    [](const std::string& p) { return p.ends_with(".mseed"); });
      EXPECT_EQ(g.import, data) << g.name;
    }
  }
}

}  // namespace
}  // namespace smfreq::import
