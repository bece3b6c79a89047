// How the components are placed as comp1..comp3: by their labels or azimuths, or as --order
// says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/importer.h"
#include "import_support.h"

namespace smfreq::import {
namespace {

using testing::at2;
using testing::import_fixtures;
using testing::names;

TEST(Order, HorizontalsByLabelOrNearnessToNorthSouth) {
  const struct {
    std::vector<std::string> labels;
    std::vector<std::string> want;  // comp1..comp3 names; NS/EW/UD where missing
  } cases[] = {
      {{"067", "337"}, {"337", "067", "UD"}},
      {{"090", "000"}, {"000", "090", "UD"}},
      {{"135", "045"}, {"045", "135", "UD"}},  // equally near: the smaller azimuth first
      {{"HN2", "HNZ", "HN1"}, {"HN1", "HN2", "HNZ"}},
      {{"E", "UP"}, {"NS", "E", "UP"}},
      {{"070"}, {"NS", "070", "UD"}},
      {{"200"}, {"200", "EW", "UD"}},
      {{"DWN", "315", "045"}, {"045", "315", "DWN"}},
      {{"H2", "120"}, {"120", "H2", "UD"}},
  };
  for (const auto& c : cases) {
    ImportOptions opt;
    std::vector<std::string> texts;
    for (const auto& l : c.labels) {
      opt.inputs.push_back(l + ".AT2");
      texts.push_back(at2(l));
    }
    const auto r = import_texts(opt, texts);
    EXPECT_EQ(names(r), c.want) << c.labels[0];
  }
}

TEST(Order, OrderOptionOverridesTheOrientations) {
  ImportOptions opt;
  opt.order = "EW,3,-";
  const auto r =
      import_fixtures({"XYZ0012103040506.NS", "XYZ0012103040506.EW", "XYZ0012103040506.UD"}, opt);
  EXPECT_EQ(names(r), (std::vector<std::string>{"EW", "UD", "UD"}));
  EXPECT_FALSE(r.comps[1].missing);
  EXPECT_TRUE(r.comps[2].missing);
}

}  // namespace
}  // namespace smfreq::import
