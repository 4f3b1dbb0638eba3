// The document's construction from the preferences, its flag words, and the
// stored view state.
#include <gtest/gtest.h>

#include <string>

#include "commands/menucmd.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "prefs/prefids.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewstate.h"

namespace {

class ViewStateTest : public DocTest {};

TEST_F(ViewStateTest, ConstructionReadsTheDisplayPreferences) {
  struct Case {
    // shadow adds 0x800, trails 0x100 and prefetch 0x8000. Of solid only the bits in 0x300010
    // count: 1048592 is 0x100010 and passes whole, while -1, with all bits set, gives 0x300010.
    int32_t shadow, trails, prefetch, solid;
    uint32_t want;
  } cases[] = {
      {0, 0, 1, 1048592, kViewFlagsBase | 0x10 | 0x8000 | 0x100000},
      {1, 0, 1, 1048592, kViewFlagsBase | 0x10 | 0x8000 | 0x100000 | 0x800},
      {0, 1, 0, 0, kViewFlagsBase | 0x100},
      {0, 0, 0, -1, kViewFlagsBase | 0x300010},
  };
  for (const Case& c : cases) {
    // All four are written for each row, as values from the row before would otherwise carry over.
    SetPrefInt(PREF_shadowena, c.shadow);
    SetPrefInt(PREF_showtrails, c.trails);
    SetPrefInt(PREF_prefetchEna, c.prefetch);
    SetPrefInt(72, c.solid);
    SceneDoc doc(true);
    EXPECT_EQ(UiState(doc).view_flags, c.want) << c.solid;
    EXPECT_TRUE(doc.headless);
  }
  SceneDoc doc;
  EXPECT_EQ(UiState(doc).sort_alpha, 2);
  EXPECT_EQ(Trk(doc).enable_zwt_calc, 1);
  EXPECT_DOUBLE_EQ(MenuStateOf(doc).pbrate, 0.001);
  EXPECT_EQ(UiState(doc).flash_phase, -1);
  EXPECT_EQ(doc.file_name.Len(), 0);
}

TEST_F(ViewStateTest, FlagAccessorsTouchExactlyTheGivenBits) {
  SceneDoc doc;
  UiState(doc).view_flags = 0xF0F0;
  // Clearing 0xF1 from 0xF0F0 leaves 0xF000; bit 0x1 was already clear and must not be flipped on.
  UiState(doc).SetViewFlag(0x00F0 | 0x1, false);
  EXPECT_EQ(UiState(doc).view_flags, 0xF000u);
  UiState(doc).SetViewFlag(0x3, true);
  EXPECT_EQ(UiState(doc).view_flags, 0xF003u);
  // One matching bit is enough: 0x2 is set and 0x10000 is not, yet the test of both is true.
  EXPECT_TRUE(UiState(doc).TestViewFlag(0x2 | 0x10000));
  EXPECT_FALSE(UiState(doc).TestViewFlag(0x10000));
  UiState(doc).taffy_flags = 0;
  UiState(doc).SetTaffyFlag(0x80000000u, true);
  EXPECT_TRUE(UiState(doc).TestTaffyFlag(0x80000000u));
  UiState(doc).SetTaffyFlag(0x80000000u, false);
  EXPECT_EQ(UiState(doc).taffy_flags, 0u);
}

TEST_F(ViewStateTest, SavedStateComesBackAndMissingKeysLeaveFields) {
  SceneDoc a;
  UiState(a).float_panel = 3;
  MenuStateOf(a).pbrate = -2.5;
  UiState(a).view_flags = 0x80000003u;
  UiState(a).tool_type = 7;
  UiState(a).show_path = 2;
  UiState(a).spinal_mode = 1;
  UiState(a).custom_grid.m[3][0] = 1.25;
  UiState(a).custom_grid.m[0][1] = 1.0 / 3.0;
  VucEntry e;
  SaveViewState(a, e, true, false);
  EXPECT_EQ(*e.TextOf("no_panel", "i"), "1");
  EXPECT_EQ(*e.TextOf("has_time", "i"), "0");
  EXPECT_EQ(e.values.front().name, "float_panel");
  EXPECT_EQ(e.values.back().name, "show_viewport_spacing");
  // The lookup goes by type as well as name: pbrate is saved, as the load below shows, but not as
  // type i.
  EXPECT_EQ(e.TextOf("pbrate", "i"), nullptr);

  SceneDoc b;
  // Differs from the saved 0x80000003 in bit 1, so the result 0x80000001 shows that this bit was
  // not loaded.
  UiState(b).view_flags = 0;  // bit 1 stays the document's own
  LoadViewState(b, e);
  EXPECT_EQ(UiState(b).float_panel, 3);
  EXPECT_DOUBLE_EQ(MenuStateOf(b).pbrate, -2.5);
  EXPECT_EQ(UiState(b).view_flags, 0x80000001u);
  EXPECT_EQ(UiState(b).tool_type, 7);
  EXPECT_EQ(UiState(b).show_path, 2);
  EXPECT_EQ(UiState(b).spinal_mode, 1);
  EXPECT_DOUBLE_EQ(UiState(b).custom_grid.m[3][0], 1.25);
  // The value passes through text and a third has no finite decimal form, so a small tolerance is
  // allowed; 1.25 comes back exactly.
  EXPECT_NEAR(UiState(b).custom_grid.m[0][1], 1.0 / 3.0, 1e-12);

  // Keys an older scene lacks, or holds with another type or bad text, leave
  // the fields as they are.
  VucEntry old;
  // Here tool_type has type d, show_path has text that is no number, and custom_grid has three
  // numbers, too few for the matrix. The parse has to succeed, or the untouched fields below would
  // prove nothing.
  ASSERT_TRUE(old.Parse("40002 0 2 d tool_type 4 i show_path x1 x custom_grid 1,2,3", 0));
  SceneDoc c;
  UiState(c).tool_type = 5;
  UiState(c).show_path = 1;
  UiState(c).custom_grid.m[3][0] = 9;
  LoadViewState(c, old);
  EXPECT_EQ(UiState(c).tool_type, 5);
  EXPECT_EQ(UiState(c).show_path, 1);
  EXPECT_EQ(UiState(c).custom_grid.m[3][0], 9);
}

TEST_F(ViewStateTest, SceneSettingsSetThePlayRangePanelAndFrame) {
  struct Case {
    int32_t anims, anime, panel, frame;
    int32_t wantFirst, wantLast, wantPanel;
  } cases[] = {
      {-1, -1, -1, -1, 0, 20, 9},
      {3, 8, 4, 5, 3, 8, 4},
  };
  for (const Case& c : cases) {
    SceneDoc doc;
    MakeScene(doc);
    Unrecorded(doc, [&] {
      doc.SetInt(0, A_SHOT, 0, SHOT_START);
      doc.SetInt(20, A_SHOT, 0, SHOT_END);
      doc.SetInt(c.anims, A_SCENE, SCENE_ANIMS);
      doc.SetInt(c.anime, A_SCENE, SCENE_ANIME);
      doc.SetInt(c.panel, A_SCENE, SCENE_CURPANEL);
      doc.SetInt(c.frame, A_SCENE, SCENE_CURFRAME);
    });
    // Reads the shot and scene values, so it has to come after they are written.
    SetupDocFromScene(doc);
    EXPECT_EQ(doc.playFirst, c.wantFirst);
    EXPECT_EQ(doc.playLast, c.wantLast);
    EXPECT_EQ(doc.currentPanel, c.wantPanel);
    // The row with -1 states no expected frame, so only a given frame is compared.
    if (c.frame >= 0) {
      EXPECT_EQ(doc.currentFrame, c.frame);
    }
  }
}

}  // namespace
