/*
 * Checks the pane layouts of a view from their kinds and pixel edges up to the layout file. Panes
 * are stored as fractions of the view, so each test builds a ViewManager from fractions and then
 * acts on it in whole pixels. A press finds the gutter under the pointer and starts a drag, moves
 * shift the edges that lie on that gutter, and a cancel restores them. Splitting, deleting and
 * changing kinds work on the selected pane of the current layout. Edits stay in the manager's
 * working list until they are committed to the table.
 */
#include "viewmodel/base/layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// With this view an edge at 0.5 lies at x = 200 or y = 150, the gutter positions used below.
constexpr int32_t W = 400, H = 300;

// Sets the current rectangle and the one ResetPanes returns to alike, so a reset changes nothing
// until a pane has been moved or split.
LayoutPane Pane(int32_t kind, double l, double t, double r, double b) {
  LayoutPane p;
  p.kind = kind;
  p.ulfx = p.ulfrx = l, p.ulfy = p.ulfry = t, p.lrfx = p.lrfrx = r, p.lrfy = p.lrfry = b;
  return p;
}

// Makes the one layout current but selects no pane, so tests that need a selection set it
// themselves or press into a pane.
ViewManager With(std::vector<LayoutPane> panes, const char* name = "Default") {
  ViewManager m;
  m.layouts.push_back({name, std::move(panes)});
  m.current = 0;
  return m;
}

PxRect Px(const ViewManager& m, int i) { return PanePixels(m.Current()->panes[i], W, H); }

TEST(ViewKinds, NamesAndOnceOnlyFlagsFollowTheKindTable) {
  // Indexed by kind number. The array has VKIND_COUNT entries, so a kind added without a row here
  // compares with a null name and fails.
  const struct {
    const char* name;
    bool once;
  } want[VKIND_COUNT] = {
      {"Camera", 1}, {"Top", 0}, {"Bottom", 0}, {"Left", 0}, {"Right", 0}, {"Front", 0}, {"Back", 0},
      {"Tracker Graph", 1}, {"Object Graph", 1}, {"Lifetimes", 1}, {"Axis Control", 0}, {"Graph Editor", 0},
      {"DozovEvidu", 0}, {"Perspective", 1}, {"Perspective B", 1}, {"Perspective C", 1}, {"Perspective D", 1},
      {"Phase View", 1}, {"Solve Out", 1}, {"Camera B", 1}, {"LCamera", 1}, {"RCamera", 1},
      {"Other DozovEvidu", 1}, {"LDozovEvidu", 1}, {"RDozovEvidu", 1}, {"Hierarchy View", 0}, {"Splash", 0},
  };
  for (int k = 0; k < VKIND_COUNT; ++k) {
    EXPECT_STREQ(ViewKindName(k), want[k].name) << k;
    EXPECT_EQ(ViewKindOnceOnly(k), want[k].once) << k;
  }
  // A number outside the table on either side answers with the name of kind 0.
  EXPECT_STREQ(ViewKindName(-1), "Camera");
  EXPECT_STREQ(ViewKindName(VKIND_COUNT), "Camera");
}

TEST(ViewManagerPixels, EdgesRoundToNearestWithTiesToEven) {
  // 0.5 x 5 = 2.5 -> 2, 0.5 x 7 = 3.5 -> 4, 0.3 x 10 = 3.0000000000000004 -> 3, 0.75 x 6 = 4.5 -> 4.
  const PxRect a = PanePixels(Pane(0, 0.5, 0.5, 0.3, 0.75), 5, 7);
  EXPECT_EQ(a.left, 2);
  EXPECT_EQ(a.top, 4);
  const PxRect b = PanePixels(Pane(0, 0.3, 0.75, 1, 1), 10, 6);
  EXPECT_EQ(b.left, 3);
  EXPECT_EQ(b.top, 4);
  EXPECT_EQ(b.right, 10);
  EXPECT_EQ(b.bottom, 6);
}

TEST(ViewManagerGutters, OnePaneHasNoGutterAndEveryPressSelectsIt) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 1, 1)});
  // Starts and ends five pixels outside the view, so points beyond the edges are covered too.
  for (int x = -5; x <= W + 5; x += 5)
    for (int y = -5; y <= H + 5; y += 5) ASSERT_EQ(m.HitGutter(x, y, W, H), 0) << x << "," << y;
  for (int x = 0; x < W; x += 37)
    for (int y = 0; y < H; y += 29) {
      // Cleared before each press, or the selection left by the previous point would satisfy the
      // check.
      m.selected = -1;
      EXPECT_FALSE(m.Press(x, y, W, H));
      EXPECT_EQ(m.selected, 0);
    }
}

TEST(ViewManagerGutters, HitTestLooksAtOneCoordinatePerGutterWithinThreePixels) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 0.5),
                        Pane(VKIND_FRONT, 0.5, 0.5, 1, 1)});
  // The answer is a sum: 1 for the vertical gutter at x = 200, 2 for the horizontal one at y =
  // 150, 3 where both are within reach. Three pixels still hit, as 197 and 203 do, and four miss.
  const struct {
    int x, y, hdpi, want;
  } cases[] = {
      {200, 10, 0, 1}, {197, 290, 0, 1}, {203, 10, 0, 1}, {196, 10, 0, 0}, {204, 10, 0, 0},
      {300, 150, 0, 2}, {10, 153, 0, 2},  // the horizontal gutter's line reaches across the left pane
      {200, 150, 0, 3}, {0, 0, 0, 0},     {399, 299, 0, 0},
      {194, 10, 1, 1}, {193, 10, 1, 0},   // high DPI: six pixels
  };
  for (const auto& c : cases) {
    m.highDpi = c.hdpi;
    EXPECT_EQ(m.HitGutter(c.x, c.y, W, H), c.want) << c.x << "," << c.y << " hdpi " << c.hdpi;
  }
}

// The preview's cursor: 32644 over a vertical gutter, 32645 over a
// horizontal one, cursor 100 where both cross, else the arrow 32512; while
// a drag is under way its mode's cursor wherever the pointer is.
TEST(ViewManagerGutters, CursorFollowsTheGutterUnderThePointerOrTheDrag) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 0.5),
                        Pane(VKIND_FRONT, 0.5, 0.5, 1, 1)});
  const struct {
    int drag, x, y, want;
  } cases[] = {
      {0, 200, 10, 32644}, {0, 300, 150, 32645}, {0, 200, 150, 100}, {0, 10, 10, 32512}, {0, 196, 10, 32512},
      {1, 10, 10, 32644},  {2, 10, 10, 32645},   {3, 10, 10, 100},   {1, 300, 150, 32644}, {2, 200, 10, 32645},
  };
  // A non-zero drag mode overrides the position: mode 1 keeps the vertical gutter's cursor even at
  // (300, 150), which lies on the horizontal one.
  for (const auto& c : cases) {
    m.dragMode = c.drag;
    EXPECT_EQ(ViewManagerCursor(m, c.x, c.y, W, H), c.want) << c.drag << " " << c.x << "," << c.y;
  }
  EXPECT_EQ(GutterCursor(0), 32512);
  EXPECT_EQ(GutterCursor(4), 32512);
}

TEST(ViewManagerGutters, TwoPanesMoveTogetherAndStopAtTenPercentOrEightPixelsWithControl) {
  // Minimum width 0.1 x 400 = 40 pixels; with Control 8.
  const struct {
    int to, mods;
    bool ok;
  } cases[] = {
      {260, 0, true},  {40, 0, true},  {39, 0, false}, {360, 0, true}, {361, 0, false},
      {8, kDragControl, true}, {7, kDragControl, false}, {392, kDragControl, true}, {393, kDragControl, false},
  };
  for (const auto& c : cases) {
    // Built anew for each row because an accepted move changes the panes.
    ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_PERSPECT, 0.5, 0, 1, 1)});
    ASSERT_TRUE(m.Press(200, 100, W, H));
    EXPECT_EQ(m.dragMode, 1);
    EXPECT_EQ(m.MoveDrag(c.to, 120, W, H, c.mods), c.ok) << c.to;
    // A refused move leaves both edges at 0.5; an accepted one gives both the same fraction, so no
    // gap opens between the panes.
    const double at = c.ok ? c.to / 400.0 : 0.5;
    EXPECT_DOUBLE_EQ(m.layouts[0].panes[0].lrfx, at) << c.to;
    EXPECT_DOUBLE_EQ(m.layouts[0].panes[1].ulfx, at) << c.to;
    EXPECT_EQ(m.lastX, c.to);  // the drag goes on from the pointer either way
  }
  // A minimum of at least 8 pixels in a small preview: 0.1 x 50 = 5 -> 8.
  ViewManager s = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_PERSPECT, 0.5, 0, 1, 1)});
  // The refusal leaves the gutter at 25, so the next call can start from there again.
  EXPECT_FALSE(s.DragGutters(25, 10, 7, 10, 50, 50, 0));
  EXPECT_TRUE(s.DragGutters(25, 10, 8, 10, 50, 50, 0));
}

TEST(ViewManagerGutters, ShiftMovesOnlyThePanesBesideThePointerAndRefusesOverlap) {
  const std::vector<LayoutPane> three = {Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 0.5),
                                         Pane(VKIND_FRONT, 0.5, 0.5, 1, 1)};
  {
    ViewManager m = With(three);
    // At y = 75 the pointer is beside the upper right pane, so only that pane and the left one
    // follow it.
    EXPECT_TRUE(m.DragGutters(200, 75, 150, 75, W, H, kDragShift));
    EXPECT_EQ(Px(m, 0).right, 150);
    EXPECT_EQ(Px(m, 1).left, 150);
    EXPECT_EQ(Px(m, 2).left, 200);  // a gap stays beside the lower right pane
  }
  {
    ViewManager m = With(three);
    // The left pane is as high as the view, so widening it to 250 would cover x = 200 to 250 of
    // the lower right pane. The whole move is refused, including the edge that could have moved.
    EXPECT_FALSE(m.DragGutters(200, 75, 250, 75, W, H, kDragShift));  // over the lower right pane
    EXPECT_EQ(Px(m, 0).right, 200);
    EXPECT_EQ(Px(m, 1).left, 200);
  }
  {
    ViewManager m = With(three);  // without Shift all three edges follow
    EXPECT_TRUE(m.DragGutters(200, 75, 250, 75, W, H, 0));
    EXPECT_EQ(Px(m, 0).right, 250);
    EXPECT_EQ(Px(m, 1).left, 250);
    EXPECT_EQ(Px(m, 2).left, 250);
  }
}

TEST(ViewManagerGutters, RightButtonOrCaptureLossPutsThePanesBack) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_PERSPECT, 0.5, 0, 1, 1)});
  ASSERT_TRUE(m.Press(200, 10, W, H));
  ASSERT_TRUE(m.MoveDrag(300, 10, W, H, 0));
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[0].lrfx, 0.75);
  // Restores the edges held at the press, 0.5, and not those of the last move, 300 / 400 = 0.75.
  m.CancelDrag();
  EXPECT_EQ(m.dragMode, 0);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[0].lrfx, 0.5);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[1].ulfx, 0.5);
}

TEST(ViewManagerPanes, SplitGivesACameraHalfFrontAndATopHalfTop) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 1)});
  EXPECT_FALSE(m.SplitPane(true));  // nothing selected
  m.selected = 0;
  ASSERT_TRUE(m.SplitPane(true));
  // The new half is appended at the end of the list, so the indices of the other panes and the
  // selection stay valid.
  ASSERT_EQ(m.layouts[0].panes.size(), 3u);
  EXPECT_EQ(m.layouts[0].panes[2].kind, VKIND_FRONT);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[0].lrfy, 0.5);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[2].ulfy, 0.5);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[2].lrfy, 1.0);
  EXPECT_EQ(m.selected, 0);
  m.selected = 1;
  ASSERT_TRUE(m.SplitPane(false));
  EXPECT_EQ(m.layouts[0].panes[3].kind, VKIND_TOP);
  // The pane runs from 0.5 to 1, so its halves meet at 0.75.
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[1].lrfx, 0.75);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[3].ulfx, 0.75);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[3].ulfrx, 0.5);  // the reset rectangle is copied as it was
}

TEST(ViewManagerPanes, OnceOnlyKindsAreRefusedWhileAnotherPaneShowsThem) {
  ViewManager m = With({Pane(VKIND_PERSPECT, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 1)});
  m.selected = 1;
  EXPECT_FALSE(m.SetPaneKind(VKIND_PERSPECT));
  EXPECT_EQ(m.layouts[0].panes[1].kind, VKIND_TOP);
  EXPECT_TRUE(m.SetPaneKind(VKIND_LEFT));
  m.selected = 0;
  EXPECT_TRUE(m.SetPaneKind(VKIND_LEFT));  // Left twice
  EXPECT_TRUE(m.SetPaneKind(VKIND_PERSPECT));  // the selected pane itself does not count
  EXPECT_EQ(m.layouts[0].panes[0].kind, VKIND_PERSPECT);
  // The kind count itself is one past the last kind and is refused.
  EXPECT_FALSE(m.SetPaneKind(VKIND_COUNT));
}

TEST(ViewManagerPanes, ResetAfterSplitMakesTheHalvesOverlapUntilOneIsDeleted) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 0.5, 1), Pane(VKIND_TOP, 0.5, 0, 1, 1)});
  m.selected = 1;
  ASSERT_TRUE(m.SplitPane(true));
  // The split copied the reset rectangle, so both halves return to the full right side and cover
  // each other. Any drag would leave them overlapping, so both directions are refused.
  m.ResetPanes();
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[2].ulfy, 0.0);
  EXPECT_DOUBLE_EQ(m.layouts[0].panes[1].lrfy, 1.0);
  EXPECT_FALSE(m.DragGutters(200, 100, 250, 100, W, H, 0));
  EXPECT_FALSE(m.DragGutters(200, 100, 150, 100, W, H, kDragControl));
  ASSERT_TRUE(m.DeletePane());
  // The selection stays at index 1, which now names the other half.
  EXPECT_EQ(m.selected, 1);
  EXPECT_TRUE(m.DragGutters(200, 100, 250, 100, W, H, 0));
}

TEST(ViewManagerLayouts, DuplicateDeleteAndTheirLimits) {
  ViewManager m = With({Pane(VKIND_CAM, 0, 0, 1, 1)});
  EXPECT_EQ(m.DuplicateName(), "Default Copy");
  EXPECT_FALSE(m.DeleteLayout());  // the only one
  m.selected = 0;
  EXPECT_FALSE(m.DeletePane());    // the only pane
  // The copy is appended and becomes the current layout, with the pane selection kept; deleting it
  // goes back to layout 0 and clears the selection.
  m.AddDuplicate(m.DuplicateName());
  ASSERT_EQ(m.layouts.size(), 2u);
  EXPECT_EQ(m.current, 1);
  EXPECT_EQ(m.layouts[1].name, "Default Copy");
  EXPECT_EQ(m.selected, 0);
  EXPECT_TRUE(m.DeleteLayout());
  EXPECT_EQ(m.current, 0);
  EXPECT_EQ(m.selected, -1);
  // The proposal of a name at the file's limit is cut there too.
  m.Rename(std::string(70, 'n'));
  EXPECT_EQ(m.layouts[0].name, std::string(63, 'n'));
  // The 63 bytes leave no room for " Copy", so the proposal equals the original name.
  EXPECT_EQ(m.DuplicateName(), std::string(63, 'n'));
}

TEST(ViewManagerLayouts, NamesAreCutToWhatTheFileKeeps) {
  const std::string e = "\xC3\xA9";  // two bytes
  // The limit is 63 bytes, but a character is never split: 62 letters and the two-byte one make
  // 64, so the character is dropped whole, while 61 letters and the same one just fit. Leading
  // blanks go, trailing ones stay, and a line feed ends the name.
  const struct {
    std::string in, want;
  } cases[] = {
      {std::string(100, 'x'), std::string(63, 'x')},
      {std::string(62, 'a') + e, std::string(62, 'a')},
      {std::string(61, 'a') + e + "b", std::string(61, 'a') + e},
      {"   Mine", "Mine"},
      {"two\nlines", "two"},
      {"Mine ", "Mine "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutLayoutName(c.in), c.want) << c.in;
}

TEST(ViewManagerLayouts, CommitCopiesTheWorkingListAndNamesEmptyOnes) {
  std::vector<ViewLayout> table = {{"A", {Pane(VKIND_CAM, 0, 0, 1, 1)}}, {"B", {Pane(VKIND_TOP, 0, 0, 1, 1)}}};
  ViewManager m;
  // Copies the table, so the edits below reach only the manager.
  m.LoadWorkingLayouts(table);
  m.current = 1;
  m.Rename("");
  m.layouts[0].panes[0].kind = VKIND_BACK;
  EXPECT_EQ(table[0].panes[0].kind, VKIND_CAM);  // the table is untouched until the commit
  m.CommitLayouts(table);
  EXPECT_EQ(table[0].panes[0].kind, VKIND_BACK);
  EXPECT_EQ(table[1].name, "Untitled");
}

TEST(ViewManagerLayouts, WritingIntoAMissingFolderSaysWhy) {
  TempDir tmp;
  std::string why;
  // The reason must carry the system's own text; for the folder below it only has to be non-empty.
  EXPECT_FALSE(WriteLayoutFile(tmp.Path() + "/no such folder/layout14.ini", "1 A\n", why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  EXPECT_FALSE(WriteLayoutFile(tmp.Path(), "1 A\n", why));  // a folder
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(WriteLayoutFile(tmp.Path() + "/layout14.ini", "1 A\n", why));
}

}  // namespace
