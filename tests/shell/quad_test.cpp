/*
 * Drives the pane view area without real windows: layouts are read from text, turned into live
 * panes, and then hit-tested, dragged, reset and maximised. LayoutTable and PreviousLayout are
 * globals, so the fixture saves and restores them around each test. Pixel positions follow from
 * the size in the recording hooks, and each pane also keeps its edges as fractions, which a drag
 * step has to update together with the pixels.
 */
#include "shell/quad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/doc.h"
#include "shell/layouts.h"
#include "shell/testkit.h"
#include "viewmodel/base/uistate.h"

namespace {

// Each pane line gives left, top, right and bottom as fractions of the view area. At 1000 x 800
// the cam pane is 0, 0, 500, 400. The name matters too, as MaximisePane looks for a layout called
// "Quad".
const char kQuad[] =
    "4 Quad\n"
    "    cam 0 0 0.5 0.5\n"
    "    perspect 0.5 0 1 0.5\n"
    "    top 0 0.5 0.5 1\n"
    "    front 0.5 0.5 1 1\n";

class QuadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LayoutTable;
    savedPrev_ = PreviousLayout;
    // With -1 no earlier layout is remembered, so a test starts without a layout to go back to.
    PreviousLayout = -1;
    Use(kQuad);
  }
  void TearDown() override {
    // Done while doc still exists, since the view area is looked up by document.
    ForgetViewArea(doc);
    LayoutTable = saved_;
    PreviousLayout = savedPrev_;
  }
  // Replaces the whole table, so index 0 is the first layout of the text. The current layout has
  // to be set before CreateLayoutViews, which builds the live panes from it.
  void Use(const std::string& text) {
    LayoutTable.clear();
    ReadLayoutText(text, LayoutTable, nullptr);
    UiState(doc).currentLayout = 0;
    CreateLayoutViews(doc);
  }
  // Raw rectangles touch each other, as at x = 500 in the quad; the windows are set back from
  // these edges by the gap.
  std::vector<PxRect> Raws() {
    std::vector<PxRect> r;
    for (const LivePane& p : ViewArea(doc).live) r.push_back(p.raw);
    return r;
  }
  bool Drag(int32_t ox, int32_t oy, int32_t nx, int32_t ny, bool shift = false, bool ctrl = false) {
    return DragPaneEdges(doc, ox, oy, nx, ny, view.width, view.height, shift, ctrl);
  }

  SceneDoc doc{true};
  RecordingViewHooks view;

 private:
  std::vector<ViewLayout> saved_;
  int32_t savedPrev_ = -1;
};

TEST_F(QuadTest, HitTestFindsGapsAndButtonsButtonsFirst) {
  struct Case {
    int32_t x, y, hit, pane;
    const char* what;
  };
  // Quad in 1000 x 800, g = 3: windows start at y 6 (top row) and 403; the
  // buttons are 18 wide in the band win.top - 7 .. win.top.
  const Case cases[] = {
      {250, 200, PANEHIT_NONE, -1, "inside a pane"},
      {500, 200, PANEHIT_VGAP, -1, "vertical gap"},
      {503, 200, PANEHIT_VGAP, -1, "vertical gap, g away"},
      {504, 200, PANEHIT_NONE, -1, "just past the gap"},
      {250, 400, PANEHIT_HGAP, -1, "horizontal gap"},
      {500, 400, PANEHIT_CROSS, -1, "crossing"},
      {999, 200, PANEHIT_NONE, -1, "outer edges are no gaps"},
      {5, 3, PANEHIT_KIND, 0, "kind button of the first pane"},
      {5, -1, PANEHIT_KIND, 0, "top of the band"},
      {5, 7, PANEHIT_NONE, -1, "below the band"},
      {17, 0, PANEHIT_KIND, 0, "last column of the button"},
      {18, 0, PANEHIT_NONE, -1, "past the button"},
      {485, 3, PANEHIT_MAXIMISE, 0, "maximise of the first pane"},
      {503, 3, PANEHIT_KIND, 1, "a button wins over the gap"},
      {990, 6, PANEHIT_MAXIMISE, 1, "maximise at the right edge"},
      {5, 400, PANEHIT_KIND, 2, "a lower pane's button over the horizontal gap"},
  };
  for (const Case& c : cases) {
    // A value PaneHitTest would not give, so the check also proves that pane is set to -1 when no
    // button is hit.
    int32_t pane = 99;
    EXPECT_EQ(PaneHitTest(doc, c.x, c.y, pane), c.hit) << c.what;
    EXPECT_EQ(pane, c.pane) << c.what;
  }
  // High DPI: 36-pixel buttons in a 13-pixel band, 6-pixel gaps.
  UiState(doc).high_dpi = 1;
  // The pane geometry has to be built again before the new DPI setting shows. x = 35 is then the
  // last column of the button, and 506 lies exactly 6 pixels from the gap's centre.
  CreateLayoutViews(doc);
  int32_t pane = -1;
  EXPECT_EQ(PaneHitTest(doc, 35, 0, pane), PANEHIT_KIND);
  EXPECT_EQ(PaneHitTest(doc, 506, 200, pane), PANEHIT_VGAP);
}

TEST_F(QuadTest, DragStepsMoveGapsWithinLimits) {
  struct Case {
    const char* what;
    // The pointer before and after the step. The old point selects the gap, the new one says where
    // it goes.
    int32_t ox, oy, nx, ny;
    // Control also narrows the move to the panes at the pointer, as Shift does: in the 16-pixel
    // case the lower row stays at 500.
    bool shift, ctrl, accepted;
    std::vector<PxRect> raw;  // after the step
  };
  const std::vector<PxRect> start = {{0, 0, 500, 400}, {500, 0, 1000, 400}, {0, 400, 500, 800}, {500, 400, 1000, 800}};
  const Case cases[] = {
      {"unchanged point", 500, 200, 500, 200, false, false, false, start},
      {"straight gap moves all its panes", 500, 200, 600, 200, false, false, true,
       {{0, 0, 600, 400}, {600, 0, 1000, 400}, {0, 400, 600, 800}, {600, 400, 1000, 800}}},
      {"shift: only the panes at the pointer", 500, 200, 600, 200, true, false, true,
       {{0, 0, 600, 400}, {600, 0, 1000, 400}, {0, 400, 500, 800}, {500, 400, 1000, 800}}},
      {"horizontal gap", 250, 400, 250, 300, false, false, true,
       {{0, 0, 500, 300}, {500, 0, 1000, 300}, {0, 300, 500, 800}, {500, 300, 1000, 800}}},
      {"crossing moves both", 500, 400, 450, 420, false, false, true,
       {{0, 0, 450, 420}, {450, 0, 1000, 420}, {0, 420, 450, 800}, {450, 420, 1000, 800}}},
      {"minimum is 10 % of the width", 500, 200, 99, 200, false, false, false, start},
      {"exactly the minimum", 500, 200, 100, 200, false, false, true,
       {{0, 0, 100, 400}, {100, 0, 1000, 400}, {0, 400, 100, 800}, {100, 400, 1000, 800}}},
      {"minimum height", 250, 400, 250, 79, false, false, false, start},
      {"control lowers the minimum to 16", 500, 200, 16, 200, false, true, true,
       {{0, 0, 16, 400}, {16, 0, 1000, 400}, {0, 400, 500, 800}, {500, 400, 1000, 800}}},
      {"control: not below 16", 500, 200, 15, 200, false, true, false, start},
      {"a point off every gap changes nothing but is accepted", 250, 200, 260, 200, false, false, true, start},
  };
  for (const Case& c : cases) {
    // Puts the split back to the loaded one, so an accepted step does not move the start of the
    // next case.
    CreateLayoutViews(doc);
    EXPECT_EQ(Drag(c.ox, c.oy, c.nx, c.ny, c.shift, c.ctrl), c.accepted) << c.what;
    EXPECT_EQ(Raws(), c.raw) << c.what;
    const LivePane& p0 = ViewArea(doc).live[0];
    // The fractions must agree with the pixels after refused steps too: 600 pixels give 0.6, a
    // refused step leaves 0.5.
    EXPECT_DOUBLE_EQ(p0.lrfx, c.raw[0].right / 1000.0) << c.what;
    EXPECT_DOUBLE_EQ(p0.lrfy, c.raw[0].bottom / 800.0) << c.what;
  }
}

TEST_F(QuadTest, DragRefusesOverlapsAndEmptyAreas) {
  // A full-height left pane beside two right panes: moving the gap at the upper
  // right pane alone would push the left pane over the lower right one.
  Use("3 Three\n    cam 0 0 0.5 1\n    top 0.5 0 1 0.5\n    front 0.5 0.5 1 1\n");
  const std::vector<PxRect> before = Raws();
  EXPECT_FALSE(Drag(500, 200, 600, 200, true));
  EXPECT_EQ(Raws(), before);
  EXPECT_TRUE(Drag(500, 200, 600, 200)) << "without Shift the whole gap moves";
  // Minimum sizes follow the client size: 16 at a width of 100.
  Use(kQuad);
  // At a width of 100 the 10 % rule would allow 10 pixels, so the fixed floor of 16 decides. The
  // second step starts at 16, where the first one left the gap.
  view.width = 100;
  view.height = 80;
  PlacePanes(doc, 100, 80);
  EXPECT_TRUE(DragPaneEdges(doc, 50, 20, 16, 20, 100, 80, false, false));
  EXPECT_FALSE(DragPaneEdges(doc, 16, 20, 15, 20, 100, 80, false, false));
  // A view area without width or height takes no step.
  EXPECT_FALSE(DragPaneEdges(doc, 50, 20, 60, 20, 0, 80, false, false));
  EXPECT_FALSE(DragPaneEdges(doc, 50, 20, 60, 20, 100, 0, false, false));
}

TEST_F(QuadTest, CancelReturnsToTheDragStartAndResetToTheLoadedSplit) {
  ASSERT_TRUE(Drag(500, 200, 600, 200));
  // Starts from a split already moved to 0.6, so that cancelling can be told from resetting:
  // cancel returns to 0.6, reset to the loaded 0.5.
  BeginPaneDrag(doc, PANEHIT_VGAP, 600, 200);
  ASSERT_TRUE(Drag(600, 200, 700, 200));
  CancelPaneDrag(doc);
  EXPECT_EQ(ViewArea(doc).drag_mode, 0);
  EXPECT_DOUBLE_EQ(ViewArea(doc).live[0].lrfx, 0.6);
  ResetPaneSplit(doc);
  for (const LivePane& p : ViewArea(doc).live) {
    // ulfrx and lrfrx hold the loaded split, which dragging leaves alone.
    EXPECT_EQ(p.ulfx, p.ulfrx);
    EXPECT_EQ(p.lrfx, p.lrfrx);
  }
  EXPECT_DOUBLE_EQ(ViewArea(doc).live[0].lrfx, 0.5);
}

TEST_F(QuadTest, MaximiseGoesToTheKindsLayoutAndBack) {
  Use(std::string(kQuad) + "1 Perspective\n    perspect 0 0 1 1\n2 Phase Editor\n    phase 0 0 1 0.5\n    cam 0 0.5 1 1\n");
  ViewArea(doc).live[0].lrfx = 0.45;  // a drag, kept when leaving
  ASSERT_TRUE(MaximisePane(doc, 1));
  EXPECT_EQ(UiState(doc).currentLayout, 1);
  EXPECT_EQ(PreviousLayout, 0);
  // Leaving a layout writes the live fractions back to the table; otherwise the dragged split
  // would be lost on return.
  EXPECT_EQ(LayoutTable[0].panes[0].lrfx, 0.45);
  EXPECT_TRUE(view.Called("PlayBar"));
  ASSERT_TRUE(MaximisePane(doc, 0));
  EXPECT_EQ(UiState(doc).currentLayout, 0) << "back to the layout before";
  // No layout of the kind's name: nothing changes (the play bar is refreshed).
  EXPECT_TRUE(MaximisePane(doc, 3));
  EXPECT_EQ(UiState(doc).currentLayout, 0);
  // The phase view falls back to "Phase Editor"; inside it, its phase pane
  // finds nothing and the camera pane finds no "Camera" layout either.
  UiState(doc).currentLayout = 2;
  CreateLayoutViews(doc);
  EXPECT_TRUE(MaximisePane(doc, 0));
  EXPECT_EQ(UiState(doc).currentLayout, 2);
  // A single-pane layout with nothing remembered goes to "Quad".
  PreviousLayout = -1;
  UiState(doc).currentLayout = 1;
  CreateLayoutViews(doc);
  ASSERT_TRUE(MaximisePane(doc, 0));
  EXPECT_EQ(UiState(doc).currentLayout, 0);
  // The remembered layout is now the one gone to, not the single-pane layout 1 just left.
  EXPECT_EQ(PreviousLayout, 0);
  // No "Quad" and nothing remembered: nothing happens, no refresh.
  Use("1 Solo\n    cam 0 0 1 1\n");
  PreviousLayout = -1;
  // Earlier calls recorded "PlayBar" as well and would hide that none is made now.
  view.calls.clear();
  EXPECT_FALSE(MaximisePane(doc, 0));
  EXPECT_FALSE(view.Called("PlayBar"));
}

}  // namespace
