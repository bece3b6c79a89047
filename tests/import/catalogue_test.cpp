// Event catalogues of --events: the CSV and GeoJSON forms agencies export, the rows refused with
// their line, and the choice of the event whose predicted P and S arrivals a record holds.
#include "import/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "import/error.h"
#include "import/import_support.h"
#include "import/importer.h"
#include "import/text/civil_time.h"

namespace smfreq::import {
namespace {

const char* const agency_header =
    "time,latitude,longitude,depth,mag,magType,nst,gap,dmin,rms,net,id,updated,place,type\n";

struct ParseCase {
  const char* what;
  std::string text;
  std::vector<std::string> ids;  // the events read, by id; empty when refused
  std::string error;             // a part of the refusal
};

TEST(Catalogue, ReadsTheFormsAgenciesExportAndRefusesBadRowsWithTheirLine) {
  const std::vector<ParseCase> cases = {
      {"agency CSV, a place quoted with its comma, an empty magnitude",
       std::string(agency_header) +
           "2019-07-06T03:19:53.040Z,35.7695,-117.5993,8,7.1,mw,,,,,ci,ci38457511,x,"
           "\"2km SSW of Searles Valley, CA\",earthquake\n"
           "2019-07-06T03:20:10Z,35.8,-117.6,5.5,,ml,,,,,ci,ci1,x,here,earthquake\n",
       {"ci38457511", "ci1"},
       ""},
      {"other column order, CRLF, a byte order mark, a quote inside quotes, blank lines",
       "\xEF\xBB\xBFid,\"Depth\",longitude,latitude,time\r\n\r\n\"q\"\"1\",1.5,-117,35,"
       "2019-07-06T03:19:53\r\n",
       {"q\"1"},
       ""},
      {"GeoJSON FeatureCollection",
       R"({"type": "FeatureCollection", "features": [
           {"type": "Feature", "id": "a1", "properties": {"time": 1562383193040, "mag": 7.1},
            "geometry": {"type": "Point", "coordinates": [-117.6, 35.77, 8]}},
           {"type": "Feature", "id": "a2", "properties": {"time": 1562383200000},
            "geometry": {"type": "Point", "coordinates": [-117.5, 35.7, 3]}}]})",
       {"a1", "a2"},
       ""},
      {"a single event object is a catalogue of one",
       R"({"id": "e1", "time": "2019-07-06T03:19:53", "lat": 35, "lon": -117, "depth": 4})",
       {"e1"},
       ""},
      {"a header without rows", "time,latitude,longitude,depth,id\n", {}, ""},
      {"a missing column", "time,latitude,longitude,id\n", {}, "cat:1: no column 'depth'"},
      {"a column named twice", "time,latitude,longitude,depth,id,ID\n", {}, "cat:1: the column"},
      {"a row of too few fields",
       "time,latitude,longitude,depth,id\n\n2019-07-06T03:19:53,35\n",
       {},
       "cat:3: 2 fields where the first line names 5 columns"},
      {"a quote left open",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,35,-117,1,\"x\n",
       {},
       "cat:2: a quoted field is not closed on its line"},
      {"text after a closing quote",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,35,-117,1,\"x\"y\n",
       {},
       "cat:2: text after the closing quote of field 5"},
      {"a latitude out of range",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,95,0,1,x\n",
       {},
       "cat:2: latitude"},
      {"a depth that is no number",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,35,-117,deep,x\n",
       {},
       "cat:2: depth 'deep' is not a number"},
      {"a number with text after it",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,35,-117,1.5km,x\n",
       {},
       "cat:2: depth '1.5km' is not a number"},
      {"a time that is no UTC time",
       "time,latitude,longitude,depth,id\nyesterday,35,-117,1,x\n",
       {},
       "cat:2: time 'yesterday' is not a UTC time"},
      {"a row without an id",
       "time,latitude,longitude,depth,id\n2019-07-06T03:19:53,35,-117,1,\n",
       {},
       "cat:2: no id"},
      {"a feature without a depth",
       R"({"type": "FeatureCollection", "features": [{"type": "Feature", "id": "a",
           "properties": {"time": 0}, "geometry": {"coordinates": [1, 2]}}]})",
       {},
       "cat: features[0]: no depth"},
      {"a feature in a form --event refuses",
       R"({"type": "FeatureCollection", "features": [{"type": "Feature", "id": "a",
           "properties": {"time": "noon"}, "geometry": {}}]})",
       {},
       "cat: features[0]: properties.time is not a number"},
      {"a time whose microseconds pass 64 bits",
       R"({"type": "Feature", "id": "a", "properties": {"time": 9.3e15},
           "geometry": {"coordinates": [1, 2, 3]}})",
       {},
       "cat: properties.time is out of range"},
      {"features that are no array",
       R"({"type": "FeatureCollection", "features": {}})",
       {},
       "cat: a FeatureCollection needs an array features"},
      {"JSON cut short", R"({"type": "FeatureCollection", )", {}, "cat: not JSON"},
      {"nothing at all", "", {}, "cat: empty"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const Catalogue cat = parse_catalogue("cat", c.text);
      EXPECT_TRUE(c.error.empty()) << "no refusal";
      std::vector<std::string> ids;
      for (const CatalogueEvent& e : cat.events) ids.push_back(*e.info.id);
      EXPECT_EQ(ids, c.ids);
    } catch (const ImportError& e) {
      EXPECT_FALSE(c.error.empty()) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(Catalogue, KeepsEveryFieldTheMetadataWrites) {
  const Catalogue cat = parse_catalogue(
      "cat", std::string(agency_header) +
                 "2019-07-06T03:19:53.040Z,35.7695,-117.5993,8,7.1,mw,,,,,ci,ci38457511,x,"
                 "\"2km SSW of Searles Valley, CA\",earthquake\n");
  ASSERT_EQ(cat.events.size(), 1u);
  const EventInfo& e = cat.events[0].info;
  EXPECT_EQ(e.name, "2km SSW of Searles Valley, CA");
  EXPECT_EQ(e.origin_time_utc, "2019-07-06T03:19:53.04");
  EXPECT_EQ(cat.events[0].origin_us, us_from_iso("2019-07-06T03:19:53.04"));
  EXPECT_EQ(e.magnitude, 7.1);
  EXPECT_EQ(e.magnitude_type, "mw");
  EXPECT_EQ(e.latitude, 35.7695);
  EXPECT_EQ(e.longitude, -117.5993);
  EXPECT_EQ(e.depth_km, 8.0);
  // The GeoJSON form gives the same event as the same Feature given to --event.
  const Catalogue json =
      parse_catalogue("cat", R"({"type": "Feature", "id": "x", "properties": {"time": 1562383193040,
                 "mag": 7.1, "magType": "mw", "place": "p"},
                 "geometry": {"coordinates": [-117.5993, 35.7695, 8]}})");
  EXPECT_EQ(json.events[0].info.origin_time_utc, e.origin_time_utc);
  EXPECT_EQ(json.events[0].origin_us, cat.events[0].origin_us);
}

// A station, and records of 120 s that start at t0 plus an offset: which events' P and S both
// fall within each. The arrivals are the origin time plus the hypocentral distance over 6.0 and
// 3.5 km/s; each event here lies due north of the station.
TEST(Catalogue, ChoosesTheEventsWhosePAndSTheRecordHolds) {
  const std::int64_t t0 = *us_from_iso("2019-07-06T03:19:00");
  const double lat = 35.0, lon = -117.0;
  // About 111.0 km of latitude per degree here: 0.5 degree is 55.5 km, P 9.3 s, S 15.9 s.
  auto event = [&](const char* id, double origin_s, double north_deg, double depth_km) {
    CatalogueEvent e;
    e.info.id = id;
    e.info.latitude = lat + north_deg;
    e.info.longitude = lon;
    e.info.depth_km = depth_km;
    e.origin_us = t0 + static_cast<std::int64_t>(origin_s * 1e6);
    return e;
  };
  Catalogue c{"cat",
              {event("near", 10, 0.5, 0), event("far", -30, 3.0, 10), event("late", 110, 0.5, 0),
               event("early", -10, 0.0, 5), event("hour-before", -3600, 0.5, 0)}};
  const auto p = predicted_arrivals(c.events[0], lat, lon);
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(static_cast<double>(p->p_us - c.events[0].origin_us) / 1e6, 55.46 / 6.0, 0.02);
  EXPECT_NEAR(static_cast<double>(p->s_us - c.events[0].origin_us) / 1e6, 55.46 / 3.5, 0.03);
  struct Window {
    double start_s;
    std::vector<std::size_t> want;
  };
  // near: P and S at 19.3 and 25.9 s; far: 25.5 and 65.2 s; late: 119.3 and 125.9 s; early:
  // -9.2 and -8.6 s; hour-before: -3590.8 and -3584.1 s.
  // Of several, the one predicted to shake the station ten times as strongly as each other:
  // near (55.5 km) and far (333 km) differ by 1.110 log10(6) + 0.00189 * 277.5 = 1.39 in the
  // level at equal magnitudes.
  struct Dominance {
    double near_m, far_m;
    std::optional<std::size_t> want;
  };
  for (const Dominance& d : std::vector<Dominance>{
           {5, 5, 0}, {5, 5.3, 0}, {5, 5.5, std::nullopt}, {3, 5.5, 1}, {5, NAN, std::nullopt}}) {
    SCOPED_TRACE(::testing::PrintToString(d.far_m));
    c.events[0].info.magnitude = d.near_m;
    c.events[1].info.magnitude = std::isnan(d.far_m) ? std::nullopt : std::optional(d.far_m);
    EXPECT_EQ(dominant_event(c, {0, 1}, lat, lon), d.want);
  }
  for (const Window& w : std::vector<Window>{{0, {0, 1}},
                                             {20, {1, 2}},
                                             {26, {2}},
                                             {-15, {0, 1, 3}},
                                             {8, {0, 1, 2}},
                                             {130, {}},
                                             {-3595, {4}}}) {
    SCOPED_TRACE(w.start_s);
    const std::int64_t first = t0 + static_cast<std::int64_t>(w.start_s * 1e6);
    EXPECT_EQ(events_within(c, first, first + 120'000'000, lat, lon), w.want);
  }
}

// The whole import: the matched event replaces the file's own in the metadata, as --event would
// write it; a record matching none or several has no event and the flag naming why.
TEST(Catalogue, ImportWritesTheMatchedEventOrTheFlag) {
  char tmpl[] = "/tmp/smfreq-catalogue-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The ESM record starts 2019-07-28 16:09:05.7 and holds 10 samples at 0.01 s; an event right
  // under its station 0.3 km deep, at its first sample, sends P at 0.05 s and S at 0.086 s.
  const std::string here = "2019-07-28T16:09:05.7,42.2001,13.5002,0.3,";
  const std::string elsewhere = "2019-07-28T10:00:00,42.2,13.5,5,";
  struct Case {
    const char* what;
    std::string rows;
    std::string event_id;  // empty: no event
    std::string flag;      // a part of the metadata's quality flag
  };
  const std::vector<Case> cases = {
      {"one", here + "ev1,4\n" + elsewhere + "ev2,6\n", "ev1", ""},
      {"several, one of them dominant", here + "ev1,5\n" + here + "ev2,3.9\n", "ev1",
       R"(the record also holds the predicted P and S of ev2, each predicted to shake the )"
       R"(station at a tenth of the amplitude of ev1 or less (its event))"},
      {"several", here + "ev1,5\n" + here + "ev2,4.1\n", "",
       R"("code": "several_events",)"
       "\n"
       R"(      "component": null,)"
       "\n"
       R"(      "words": "--events )" +
           dir +
           "/cat.csv (2 events): 2 events have their predicted P and S arrivals within "
           "the record's span 2019-07-28T16:09:05.7 to 2019-07-28T16:09:05.79 UTC (P at 6 "
           "km/s, S at 3.5 km/s): ev1, ev2, and none is predicted to shake the station "
           "ten times as strongly as every other; give the record's event with --event\""},
      {"several, one without a magnitude", here + "ev1,7\n" + here + "ev2,\n", "",
       R"("code": "several_events",)"},
      {"none", elsewhere + "ev2,5\n", "",
       R"("code": "no_event",)"
       "\n"
       R"(      "component": null,)"
       "\n"
       R"(      "words": "--events )" +
           dir + "/cat.csv (1 event): no event has its predicted P and S arrivals both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir + "/cat.csv") << "time,latitude,longitude,depth,id,mag\n" << c.rows;
    ImportOptions opt;
    for (const char* cha : {"HNE", "HNN", "HNZ"})
      opt.inputs.push_back(
          testing::fixture(std::string("XX.ABC1..") + cha + ".D.20190728.160905.C.ACC.ASC"));
    opt.events_file = dir + "/cat.csv";
    const ImportResult r = import_record(opt);
    const std::string meta = metadata_json(r);
    if (c.event_id.empty()) {
      EXPECT_TRUE(r.event.empty()) << meta;
      EXPECT_NE(meta.find(c.flag), std::string::npos) << meta;
    } else {
      EXPECT_EQ(r.event.id, c.event_id);
      EXPECT_EQ(r.event.depth_km, 0.3);
      // The other events in the record are flagged, the chosen one kept.
      if (c.flag.empty())
        EXPECT_EQ(meta.find("\"quality\""), std::string::npos) << meta;
      else
        EXPECT_NE(meta.find(c.flag), std::string::npos) << meta;
    }
  }
  // The catalogue is a regular file of bounded size; a bad row fails the import with its line.
  ImportOptions opt;
  opt.inputs = {testing::fixture("XX.ABC1..HNE.D.20190728.160905.C.ACC.ASC")};
  for (const auto& [file, why] : std::vector<std::pair<std::string, std::string>>{
           {dir, dir + ": is a folder, not a file"},
           {"/dev/null", "/dev/null: is not a regular file"},
           {dir + "/missing.csv", dir + "/missing.csv: cannot read"}}) {
    opt.events_file = file;
    try {
      (void)import_record(opt);
      ADD_FAILURE() << "no error for " << file;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace smfreq::import
