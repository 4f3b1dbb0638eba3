// The GeoH and smudge/relax toolbar buttons' built-in tips and the factory
// description's own tips agree (up to the description's text bound), for the lassos, brushes and brush settings.
#include <gtest/gtest.h>

#include <string>

#include "viewmodel/base/movbars.h"
#include "viewmodel/persp/persbar.h"
#include "support/testpaths.h"

namespace {

// Reading the bars needs text sizes, and fixed ones keep the test independent of installed fonts:
// a label such as "Range" measures 7 * 5 = 35 by 13.
class Chars final : public MovMeasurer {
 public:
  bool UsesFont() const override { return false; }
  void Measure(const std::string& text, int32_t& w, int32_t& h) override {
    w = 7 * static_cast<int32_t>(text.size());
    h = 13;
  }
};

TEST(BrushTips, BuiltInAndFactoryTipsOfTheBrushButtons) {
  struct Case {
    const char* bar;
    const char* button;
    const char* tip;
  } cases[] = {
      {"GeoHTrack", "GeoH Thru Lasso",
       "Lasso vertices all the way through into the selected object. Control to remove vertices.  Shift-lasso to lasso "
       "into a new child object, shift-click to place a new pivot on the parent's plane that is most perpendicular to "
       "the view direction, or shift-click an unparented mesh to make a new GeoH root object."},
      {"GeoHTrack", "GeoH Airbrush",
       "Airbrush vertices on the surface into the selected object. Control to remove airbrush.  Shift to airbrush into "
       "a new child object, or shift-click an unparented mesh to make a new GeoH root object. Scroll to change radius."},
      {"GeoHTrack", "Range", "Soft-select range used for Soften Now, measured in world coordinates.  "},
      {"Smudge-Relax", "Lock Edges: YesNo",
       "Yes: the overall edges of a mesh are locked and won't move. No: the edges of the mesh can pull in also."},
      {"Smudge-Relax", "Brush Updating",
       "When on, vertex selection continues to update during relaxing (chase the vertices). When off, the initial "
       "vertex selection is used the entire time. Click to toggle."},
  };
  Chars m;
  MovableBarSet set;
  // The checks below walk the bars created by this read, so a failed read ends the test at once.
  ASSERT_TRUE(set.ReadXml((SourceDir() + "/gui/app/data/pertool14.xml").c_str(), kPerspBarsPrefix, m));
  for (const Case& c : cases) {
    // Built-in tips are looked up by bar and button, for example "Per::GeoHTrack::Range".
    const std::string key = std::string("Per::") + c.bar + "::" + c.button;
    const char* builtIn = MovBuiltInTip(key);
    // This has to stop the test on null, because the next line builds a std::string from the
    // pointer.
    ASSERT_TRUE(builtIn) << key;
    EXPECT_EQ(std::string(builtIn), c.tip) << key;
    // Without this flag, a button missing from the description or renamed there would skip the tip
    // comparison and the row would pass unnoticed.
    bool found = false;
    // The search doesn't stop at the first match, so if a bar or label occurs twice, each matching
    // button must carry the tip.
    for (const auto& bar : set.created)
      if (bar->name == c.bar)
        for (const auto& b : bar->buttons)
          if (b->label == c.button) {
            found = true;
            // The description's texts are held to kMovMaxText; the built-in one is shown.
            EXPECT_EQ(b->tip, std::string(c.tip).substr(0, kMovMaxText)) << key;
          }
    // A missing button fails its own row, and the loop still goes on to the remaining ones.
    EXPECT_TRUE(found) << key;
  }
}

}  // namespace
