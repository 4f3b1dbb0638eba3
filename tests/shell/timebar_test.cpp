#include "shell/timebar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/menucmd.h"
#include "uikit/spinval.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/base/vucache.h"

namespace {

// Records what the drag machine asks of the window.
class RecordingBarHooks : public TimeBarHooks {
 public:
  int32_t redraws = 0, menus = 0, captures = 0, releases = 0, erases = 0, restores = 0;
  std::vector<int32_t> cursors;
  int32_t left = 0, right = 0;
  RecordingBarHooks() { prev_ = SetTimeBarHooks(this); }
  ~RecordingBarHooks() override { SetTimeBarHooks(prev_); }
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void EraseBar() override { ++erases; }
  void Capture() override { ++captures; }
  void ReleaseCapture() override { ++releases; }
  void SetDragCursor(int32_t id) override { cursors.push_back(id); }
  void RestoreCursor() override { ++restores; }
  void OpenMenu(SceneDoc&) override { ++menus; }
  void* Window() override { return this; }
  void ClientEdges(SceneDoc&, int32_t& l, int32_t& r) override {
    l = left;
    r = right;
  }

 private:
  TimeBarHooks* prev_;
};

class TimeBarTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    SetShot(0, 0, 99, 100, 0);
    RefreshActiveObject(doc);
    Bar().width = 1000;
    FitTimeBar(doc, 1000);  // 10 pixels a frame, frame 0 at x 0
    doc.playFirst = 0;
    doc.playLast = 99;
    SetCurrentFrame(doc, 50);
    bar.right = 1000;
  }
  void SetShot(int32_t shot, int32_t start, int32_t end, int32_t count, int32_t interlace) {
    ++doc.suppress;
    doc.SetInt(count, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(interlace, A_SHOT, shot, SHOT_INTLC);
    doc.SetInt(start, A_SHOT, shot, SHOT_START);
    doc.SetInt(end, A_SHOT, shot, SHOT_END);
    --doc.suppress;
  }
  int32_t Shot(int32_t attr, int32_t shot = 0) { return doc.GetInt(A_SHOT, shot, attr); }
  TimeBarState& Bar() { return TimeBarStateOf(doc); }
  MenuDocState& St() { return MenuStateOf(doc); }
  std::string UndoName(int32_t n = 0) {
    Str s;
    return doc.GetUndoText(s, n) ? std::string(s.Text()) : std::string();
  }

  SceneDoc doc;
  RecordingBarHooks bar;
};

TEST(TimeBarMapping, EdgesRoundHalvesToEvenAndFramesFloor) {
  struct Case {
    double ppf, offset;
    int64_t f;
    int32_t x;
  } cases[] = {
      {10, 0, 5, 50}, {0.5, 0, 1, 0}, {0.5, 0, 3, 2}, {0.5, 0, 5, 2}, {2.5, 3, 1, 6}, {10, -205, 30, 95},
      {12.5, 0, 1, 12}, {12.5, 0, 3, 38}, {10, 0, -1, -10},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeBarX(c.ppf, c.offset, c.f), c.x) << c.ppf << " " << c.f;
  struct Back {
    double ppf, offset;
    int32_t x, f;
  } back[] = {
      {10, 0, 0, 0}, {10, 0, 9, 0}, {10, 0, 10, 1}, {10, 0, -1, -1}, {10, -205, 95, 30}, {0.25, 0, 7, 28},
      {3, 1, 0, -1},
  };
  for (const Back& b : back) EXPECT_EQ(TimeBarFrameAtX(b.ppf, b.offset, b.x), b.f) << b.ppf << " " << b.x;
}

TEST(TimeBarTicks, FirstStepWiderThanTheLabels) {
  struct Case {
    double ppf, offset;
    int32_t label, step, minor;
  } cases[] = {
      {40, 0, 30, 1, 0},        // one frame is wide enough
      {10, 0, 25, 5, 2},        // 2 frames are 20 pixels, 5 are 50
      {10, 0, 20, 5, 2},        // exactly the label width is not enough
      {1, 0, 30, 50, 20},       //
      {0.01, 0, 30, 5000, 2000},
      {12.5, 0, 12, 2, 1},      // step 1 rounds to 12 pixels (half to even)
      {12.5, 0, 11, 1, 0},
      {3, 7, 30, 20, 10},
  };
  for (const Case& c : cases) {
    const TimeBarTicks t = TimeBarTickSteps(c.ppf, c.offset, c.label, 0, 100);
    EXPECT_EQ(t.step, c.step) << c.ppf << " " << c.label;
    EXPECT_EQ(t.minor, c.minor) << c.ppf << " " << c.label;
  }
  const TimeBarTicks t = TimeBarTickSteps(10, 0, 25, -3, 17);
  EXPECT_EQ(t.first, -5);
  EXPECT_EQ(t.last, 20);
  int32_t first = 0, last = 0;
  TimeBarVisible(10, -200, 0, 1000, first, last);  // pad 10 pixels each side
  EXPECT_EQ(first, 19);
  EXPECT_EQ(last, 121);
  TimeBarVisible(0.5, 0, 0, 100, first, last);  // pad at least 4 pixels
  EXPECT_EQ(first, -8);
  EXPECT_EQ(last, 208);
}

TEST(TimeBarZoom, RightDragAndWheelClamps) {
  // Right drag: 100 pixels down per sqrt(2), 200 at high DPI; one frame at
  // most fills the width, the shot at least a fortieth of it.
  struct Drag {
    double ppf;
    int32_t dy, s, width, units;
    double want;
  } drags[] = {
      {1, 100, 0, 800, 100, std::sqrt(2.0)},
      {1, 200, 0, 800, 100, 2.0},
      {1, 200, 1, 800, 100, std::sqrt(2.0)},
      {1, -200, 0, 800, 100, 0.5},
      {700, 100, 0, 800, 100, 800.0},
      {0.25, -200, 0, 800, 100, 0.2},
      {0.25, -200, 0, 800, 10, 2.0},  // a short shot: at least 800 / 400
  };
  for (const Drag& d : drags)
    EXPECT_NEAR(RightDragScale(d.ppf, d.dy, d.s, d.width, d.units), d.want, 1e-9) << d.ppf << " " << d.dy;
  // Shift+wheel: sqrt(2) per turn, at most 40 pixels a frame, the shot at least 40 pixels.
  struct Wheel {
    double ppf;
    int32_t n, units;
    double want;
  } wheels[] = {
      {1, 2, 100, 2.0}, {30, 1, 100, 40.0}, {40, 3, 100, 40.0}, {0.5, -1, 100, 0.4}, {1, -2, 100, 0.5},
      {8, -4, 10, 4.0},
  };
  for (const Wheel& w : wheels) EXPECT_NEAR(WheelScale(w.ppf, w.n, w.units), w.want, 1e-9) << w.ppf << " " << w.n;
  // Frame 12 keeps its left edge through a zoom from 10 to 20 pixels a frame.
  const int32_t off = KeepFrameOffset(-30, 12, 10, 20);
  EXPECT_EQ(TimeBarX(20, off, 12), TimeBarX(10, -30, 12));
}

TEST(TimeBarWheelTurns, RemainderCarriesToTheNextTurn) {
  struct Case {
    std::vector<int32_t> deltas;
    std::vector<int32_t> turns;
    int32_t remainder;
  } cases[] = {
      {{60, 60}, {0, 1}, 0},
      {{-60, -60}, {0, -1}, 0},
      {{130}, {1}, 10},
      {{-130}, {-1}, -10},
      {{60, -30}, {0, 0}, 30},
      {{240, 120}, {2, 1}, 0},
  };
  for (const Case& c : cases) {
    int32_t rem = 0;
    for (size_t i = 0; i < c.deltas.size(); ++i) EXPECT_EQ(WheelTurns(rem, c.deltas[i]), c.turns[i]);
    EXPECT_EQ(rem, c.remainder);
  }
}

TEST_F(TimeBarTest, FitAndResizeKeepProportions) {
  EXPECT_DOUBLE_EQ(St().tbarScale, 10.0);
  EXPECT_EQ(St().tbarOffset, 0);
  SetShot(0, 10, 59, 100, 0);
  FitTimeBar(doc, 1000);
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  EXPECT_EQ(St().tbarOffset, -200);
  St().tbarOffset = -300;  // frame 15 at the left edge
  EXPECT_EQ(FrameAtTimeBarX(doc, 600), 45);
  ResizeTimeBar(doc, 500);
  EXPECT_DOUBLE_EQ(St().tbarScale, 10.0);
  EXPECT_EQ(St().tbarOffset, -150);
  EXPECT_EQ(FrameAtTimeBarX(doc, 300), 45);
  EXPECT_EQ(Bar().width, 500);
  // Nothing to fit into or scale by: the scale stays positive and unchanged.
  ResizeTimeBar(doc, 0);
  FitTimeBar(doc, 0);
  EXPECT_DOUBLE_EQ(St().tbarScale, 10.0);
  EXPECT_EQ(Bar().width, 500);
  ResizeTimeBar(doc, 1000);
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
}

TEST_F(TimeBarTest, InterlacedShotsCountFields) {
  SetShot(0, 0, 99, 50, 1);
  EXPECT_EQ(ShotUnits(doc, 0), 100);
  EXPECT_EQ(ShotFieldFactor(doc, 0), 2);
  SetShot(0, 0, 49, 50, 0);
  EXPECT_EQ(ShotUnits(doc, 0), 50);
  SetShot(0, 0, 99, 50, 2);
  RefreshActiveObject(doc);
  // A Shift drag of the shot end stops at the last field of the footage.
  SetShot(0, 0, 79, 50, 2);
  FitTimeBar(doc, 800);  // 10 pixels a field
  TimeBarLeftDown(doc, 800, 5, 30, TB_MK_SHIFT);
  ASSERT_EQ(Bar().drag, TBD_SHOTEND);
  TimeBarMouseMove(doc, 2000, 5, TB_MK_SHIFT);
  EXPECT_EQ(Shot(SHOT_END), 99);
  TimeBarLeftUp(doc);
}

TEST_F(TimeBarTest, CursorChoice) {
  doc.playFirst = 20;
  doc.playLast = 79;
  struct Case {
    int32_t x, y, keys, cursor;
  } cases[] = {
      {500, 25, 0, TB_CURSOR_RESIZE},   // on the current frame
      {504, 25, 0, TB_CURSOR_RESIZE},
      {505, 25, 0, TB_CURSOR_ARROW},
      {202, 5, 0, TB_CURSOR_RESIZE},    // start triangle, top third
      {206, 10, 0, TB_CURSOR_RESIZE},
      {202, 12, 0, TB_CURSOR_ARROW},    // below the top third
      {798, 5, 0, TB_CURSOR_RESIZE},    // end triangle left of the end line
      {0, 25, TB_MK_SHIFT, TB_CURSOR_RESIZE},     // shot start
      {1003, 25, TB_MK_SHIFT, TB_CURSOR_RESIZE},  // shot end
      {500, 25, TB_MK_SHIFT, TB_CURSOR_ARROW},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeBarCursorAt(doc, c.x, c.y, 33, c.keys), c.cursor) << c.x << "," << c.y;
}

TEST_F(TimeBarTest, ScrubFollowsTheMouseAndCancelsBack) {
  TimeBarLeftDown(doc, 123, 20, 30, 0);
  EXPECT_EQ(Bar().drag, TBD_SCRUB);
  EXPECT_EQ(doc.currentFrame, 12);
  EXPECT_EQ(Bar().prefetchDisable, 1);
  EXPECT_EQ(bar.cursors.back(), TB_CURSOR_UPARROW);
  TimeBarMouseMove(doc, 305, 20, 0);
  EXPECT_EQ(doc.currentFrame, 30);
  TimeBarMouseMove(doc, -50, 20, 0);  // clamped to the shot
  EXPECT_EQ(doc.currentFrame, 0);
  TimeBarMouseMove(doc, 5000, 20, 0);
  EXPECT_EQ(doc.currentFrame, 99);
  TimeBarLeftUp(doc);
  EXPECT_EQ(doc.currentFrame, 99);
  EXPECT_EQ(Bar().drag, TBD_IDLE);
  EXPECT_EQ(Bar().prefetchDisable, 0);
  // A right release during a scrub goes back to where it began.
  TimeBarLeftDown(doc, 405, 20, 30, 0);
  TimeBarMouseMove(doc, 705, 20, 0);
  EXPECT_EQ(doc.currentFrame, 70);
  TimeBarCancel(doc, true);
  EXPECT_EQ(doc.currentFrame, 99);
  EXPECT_EQ(Bar().prefetchDisable, 0);
  EXPECT_EQ(bar.captures, bar.releases);
}

TEST_F(TimeBarTest, PlayTrianglesMoveThePlayRange) {
  doc.playFirst = 20;
  doc.playLast = 79;
  TimeBarLeftDown(doc, 203, 3, 30, 0);
  ASSERT_EQ(Bar().drag, TBD_PLAYSTART);
  TimeBarMouseMove(doc, 355, 3, 0);
  EXPECT_EQ(doc.playFirst, 35);
  EXPECT_EQ(doc.currentFrame, 35);
  TimeBarMouseMove(doc, 955, 3, 0);  // never past the play end
  EXPECT_EQ(doc.playFirst, 79);
  TimeBarLeftUp(doc);
  EXPECT_EQ(doc.playFirst, 79);
  doc.playFirst = 20;
  TimeBarLeftDown(doc, 797, 3, 30, 0);
  ASSERT_EQ(Bar().drag, TBD_PLAYEND);
  TimeBarMouseMove(doc, 5000, 3, 0);
  EXPECT_EQ(doc.playLast, 99);
  TimeBarCancel(doc, false);  // the capture taken away: the end goes back
  EXPECT_EQ(doc.playLast, 79);
  // Below the top third the triangle is not grabbed: a scrub starts.
  TimeBarLeftDown(doc, 203, 20, 30, 0);
  EXPECT_EQ(Bar().drag, TBD_SCRUB);
  TimeBarLeftUp(doc);
}

TEST_F(TimeBarTest, ShiftDragOfTheShotStartIsOneUndoStep) {
  doc.ClearUndo();
  TimeBarLeftDown(doc, 2, 20, 30, TB_MK_SHIFT);
  ASSERT_EQ(Bar().drag, TBD_SHOTSTART);
  TimeBarMouseMove(doc, 105, 20, TB_MK_SHIFT);
  TimeBarMouseMove(doc, 205, 20, TB_MK_SHIFT);
  EXPECT_EQ(Shot(SHOT_START), 20);
  EXPECT_EQ(doc.playFirst, 20);  // the play range began at the shot start
  TimeBarMouseMove(doc, -500, 20, TB_MK_SHIFT);  // never below 0
  EXPECT_EQ(Shot(SHOT_START), 0);
  TimeBarMouseMove(doc, 305, 20, TB_MK_SHIFT);
  TimeBarLeftUp(doc);
  EXPECT_EQ(Shot(SHOT_START), 30);
  EXPECT_EQ(UndoName(), "Shot Start");
  EXPECT_EQ(UndoName(1), "");
  EXPECT_EQ(doc.holding, 0);
  doc.UndoStep();
  EXPECT_EQ(Shot(SHOT_START), 0);
}

TEST_F(TimeBarTest, LosingTheCaptureUndoesABoundaryDrag) {
  doc.ClearUndo();
  doc.playFirst = 0;
  doc.playLast = 99;
  SetCurrentFrame(doc, 99);
  TimeBarLeftDown(doc, 1001, 20, 30, TB_MK_SHIFT);
  ASSERT_EQ(Bar().drag, TBD_SHOTEND);
  TimeBarMouseMove(doc, 505, 20, TB_MK_SHIFT);
  EXPECT_EQ(Shot(SHOT_END), 49);
  EXPECT_EQ(doc.currentFrame, 49);
  TimeBarCancel(doc, false);
  EXPECT_EQ(Shot(SHOT_END), 99);
  EXPECT_EQ(doc.playLast, 99);
  EXPECT_EQ(doc.currentFrame, 99);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(UndoName(), "");
}

TEST_F(TimeBarTest, BoundaryDragNeedsNoOpenGroup) {
  doc.BeginUndo();
  TimeBarLeftDown(doc, 2, 20, 30, TB_MK_SHIFT);
  EXPECT_EQ(Bar().drag, TBD_IDLE);
  EXPECT_EQ(bar.captures, 0);
  doc.AbandonUndo();
  // Shift away from both boundaries does nothing either.
  TimeBarLeftDown(doc, 500, 20, 30, TB_MK_SHIFT);
  EXPECT_EQ(Bar().drag, TBD_IDLE);
  EXPECT_EQ(doc.holding, 0);
}

TEST_F(TimeBarTest, CtrlShiftLengthensTheShotAndTheStereoPartnerFollows) {
  ASSERT_EQ(shottest::MakeShot(doc), 1);
  SetShot(1, 0, 99, 100, 0);
  ++doc.suppress;
  doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
  doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
  --doc.suppress;
  ASSERT_EQ(StereoOtherShot(doc, 0), 1);
  doc.ClearUndo();
  TimeBarLeftDown(doc, 1000, 20, 30, TB_MK_SHIFT | TB_MK_CONTROL);
  ASSERT_EQ(Bar().drag, TBD_SHOTEND);
  TimeBarMouseMove(doc, 1205, 20, TB_MK_SHIFT | TB_MK_CONTROL);
  TimeBarLeftUp(doc);
  EXPECT_EQ(Shot(SHOT_END), 119);
  EXPECT_EQ(Shot(SHOT_FRAMECNT), 120);
  EXPECT_EQ(Shot(SHOT_END, 1), 119);
  EXPECT_EQ(Shot(SHOT_FRAMECNT, 1), 120);
  EXPECT_EQ(UndoName(), "Shot End");
  doc.UndoStep();
  EXPECT_EQ(Shot(SHOT_END), 99);
  EXPECT_EQ(Shot(SHOT_FRAMECNT, 1), 100);
  // Without Ctrl the end stops at the footage's last frame.
  TimeBarLeftDown(doc, 1000, 20, 30, TB_MK_SHIFT);
  TimeBarMouseMove(doc, 1205, 20, TB_MK_SHIFT);
  TimeBarLeftUp(doc);
  EXPECT_EQ(Shot(SHOT_END), 99);
  // The start drag moves the other eye too.
  TimeBarLeftDown(doc, 0, 20, 30, TB_MK_SHIFT);
  TimeBarMouseMove(doc, 85, 20, TB_MK_SHIFT);
  TimeBarLeftUp(doc);
  EXPECT_EQ(Shot(SHOT_START), 8);
  EXPECT_EQ(Shot(SHOT_START, 1), 8);
  // Eyes whose ranges differ move alone.
  SetShot(1, 8, 90, 120, 0);
  EXPECT_EQ(StereoOtherShot(doc, 0), -1);
  TimeBarLeftDown(doc, TimeBarXOf(doc, 8), 20, 30, TB_MK_SHIFT);
  TimeBarMouseMove(doc, TimeBarXOf(doc, 12) + 5, 20, TB_MK_SHIFT);
  TimeBarLeftUp(doc);
  EXPECT_EQ(Shot(SHOT_START), 12);
  EXPECT_EQ(Shot(SHOT_START, 1), 8);
}

TEST_F(TimeBarTest, RightClickOpensTheMenuAndRightDragZooms) {
  TimeBarRightDown(doc, 333, 10);
  TimeBarCancel(doc, true);
  EXPECT_EQ(bar.menus, 1);
  EXPECT_EQ(St().tbarClickX, 333);
  EXPECT_EQ(TimeBarFrameAt(St(), St().tbarClickX), 33);
  // A drag down zooms in around the frame under the mouse and opens no menu.
  TimeBarRightDown(doc, 405, 10);
  TimeBarMouseMove(doc, 405, 210, 0);
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  EXPECT_EQ(TimeBarXOf(doc, 40), 400);
  TimeBarCancel(doc, true);
  EXPECT_EQ(bar.menus, 1);
  // A horizontal move pans; 2 pixels up or down do not zoom.
  TimeBarRightDown(doc, 400, 10);
  TimeBarMouseMove(doc, 450, 12, 0);
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  EXPECT_EQ(TimeBarXOf(doc, 40), 450);
  TimeBarMouseMove(doc, 400, 12, 0);  // back: the same zoom and offset again ...
  TimeBarCancel(doc, false);          // ... but a lost capture never opens the menu
  EXPECT_EQ(bar.menus, 1);
}

TEST_F(TimeBarTest, MiddleDragPansAndCtrlMiddleTimeScrubs) {
  TimeBarMiddleDown(doc, 500, 10, 0);
  ASSERT_EQ(Bar().drag, TBD_PAN);
  TimeBarMouseMove(doc, 440, 10, 0);
  EXPECT_EQ(St().tbarOffset, -60);
  TimeBarMiddleUp(doc);
  EXPECT_EQ(St().tbarOffset, -60);
  TimeBarMiddleDown(doc, 500, 10, 0);
  TimeBarMouseMove(doc, 700, 10, 0);
  TimeBarCancel(doc, false);
  EXPECT_EQ(St().tbarOffset, -60);
  EXPECT_EQ(bar.erases, 1);

  // Ctrl+middle: a time scrub at Ctrl's rate while Ctrl stays held, at the
  // plain rate once it is let go, without a jump.
  SetCurrentFrame(doc, 50);
  const int32_t ctrl = TB_MK_CONTROL;
  TimeBarMiddleDown(doc, 500, 10, ctrl);
  ASSERT_EQ(Bar().drag, TBD_TIMESCRUB);
  EXPECT_TRUE(TimeBarScrub().Scrubbing());
  TimeBarMouseMove(doc, 600, 10, ctrl);
  EXPECT_EQ(doc.currentFrame, 52);
  TimeBarMouseMove(doc, 600, 10, 0);
  EXPECT_EQ(doc.currentFrame, 52);
  TimeBarMouseMove(doc, 630, 10, 0);
  EXPECT_EQ(doc.currentFrame, 55);
  TimeBarMiddleUp(doc);
  EXPECT_FALSE(TimeBarScrub().Scrubbing());
  EXPECT_EQ(Bar().drag, TBD_IDLE);
  EXPECT_EQ(doc.currentFrame, 55);
  TimeBarMiddleDown(doc, 500, 10, ctrl);
  TimeBarMouseMove(doc, 400, 10, 0);
  TimeBarMouseMove(doc, 300, 10, 0);
  EXPECT_EQ(doc.currentFrame, 45);
  TimeBarCancel(doc, false);
  EXPECT_EQ(doc.currentFrame, 55);
  EXPECT_EQ(Bar().drag, TBD_IDLE);
}

TEST_F(TimeBarTest, DragsIgnoreMovesWithoutMotion) {
  TimeBarMiddleDown(doc, 500, 10, 0);
  TimeBarMouseMove(doc, 440, 10, 0);
  for (int32_t i = 0; i < 5; ++i) TimeBarMouseMove(doc, 440, 10, 0);
  EXPECT_EQ(bar.redraws, 1);
  TimeBarMouseMove(doc, 440, 11, 0);
  EXPECT_EQ(bar.redraws, 2);
  TimeBarMiddleUp(doc);
  // A new drag acts on its first move even where the last one ended.
  TimeBarMiddleDown(doc, 500, 11, 0);
  TimeBarMouseMove(doc, 440, 11, 0);
  EXPECT_EQ(bar.redraws, 3);
  EXPECT_EQ(St().tbarOffset, -120);
  TimeBarMiddleUp(doc);
}

TEST_F(TimeBarTest, WheelStepsFramesAndShiftZooms) {
  TimeBarWheel(doc, 60, 500, 0);
  EXPECT_EQ(doc.currentFrame, 50);
  TimeBarWheel(doc, 60, 500, 0);
  EXPECT_EQ(doc.currentFrame, 51);
  TimeBarWheel(doc, -360, 500, 0);
  EXPECT_EQ(doc.currentFrame, 48);
  // Stepping past the right edge scrolls so the frame shows whole.
  St().tbarOffset = -480;  // frame 48 at x 0, frame 148 would be at 1000
  SetCurrentFrame(doc, 98);
  bar.right = 495;
  TimeBarWheel(doc, 120, 10, 0);
  EXPECT_EQ(doc.currentFrame, 99);
  EXPECT_EQ(TimeBarXOf(doc, 100), 495);
  bar.left = 600;
  bar.right = 1000;
  TimeBarWheel(doc, -120 * 10, 10, 0);
  EXPECT_EQ(doc.currentFrame, 89);
  EXPECT_EQ(TimeBarXOf(doc, 89), 600);
  // Shift+wheel zooms with the middle of the frame under the cursor, up to 40 pixels a frame.
  FitTimeBar(doc, 1000);
  for (int i = 0; i < 10; ++i) TimeBarWheel(doc, 120, 505, TB_MK_SHIFT);
  EXPECT_DOUBLE_EQ(St().tbarScale, 40.0);
  EXPECT_EQ(FrameAtTimeBarX(doc, 505), 50);
  EXPECT_EQ((TimeBarXOf(doc, 50) + TimeBarXOf(doc, 51)) / 2, 505);
  for (int i = 0; i < 20; ++i) TimeBarWheel(doc, -120, 505, TB_MK_SHIFT);
  EXPECT_DOUBLE_EQ(St().tbarScale, 0.4);  // the whole shot 40 pixels wide
}

TEST_F(TimeBarTest, RestoringARangeNeverSavedGivesTheWholeShot) {
  doc.playFirst = 20;
  doc.playLast = 30;
  SetCurrentFrame(doc, 25);
  TimeBarCommand(doc, IDM_TBAR_RESTORE1);  // "Restore playback to #1"
  EXPECT_EQ(doc.playFirst, 0);
  EXPECT_EQ(doc.playLast, 99);
  TimeBarCommand(doc, IDM_TBAR_PBPRIOR);  // back to the previous range
  EXPECT_EQ(doc.playFirst, 20);
  EXPECT_EQ(doc.playLast, 30);
}

TEST_F(TimeBarTest, DestroyingTheBarEndsEveryDrag) {
  // A time scrub whose window goes away shows the cursor again and goes back.
  SetCurrentFrame(doc, 50);
  TimeBarMiddleDown(doc, 500, 10, TB_MK_CONTROL);
  TimeBarMouseMove(doc, 1000, 10, TB_MK_CONTROL);  // 500 pixels at 0.02
  EXPECT_EQ(doc.currentFrame, 60);
  TimeBarAbandonDrag(doc);
  EXPECT_FALSE(TimeBarScrub().Scrubbing());
  EXPECT_EQ(Bar().drag, TBD_IDLE);
  EXPECT_EQ(doc.currentFrame, 50);
  // A boundary drag leaves no group open.
  TimeBarLeftDown(doc, 2, 20, 30, TB_MK_SHIFT);
  TimeBarMouseMove(doc, 205, 20, TB_MK_SHIFT);
  TimeBarAbandonDrag(doc);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Shot(SHOT_START), 0);
  TimeBarAbandonDrag(doc);  // nothing running: nothing happens
  EXPECT_EQ(Bar().drag, TBD_IDLE);
}

TEST_F(TimeBarTest, ViewStateRoundTrip) {
  St().tbarOffset = -250;
  St().savedFirst[1] = 5;
  St().savedLast[1] = 60;
  St().prevFirst = 2;
  St().prevLast = 9;
  TimeBarViewState v;
  ASSERT_TRUE(SaveTimeBarView(doc, v));
  EXPECT_DOUBLE_EQ(v.nrmZ, 0.01);
  EXPECT_DOUBLE_EQ(v.nrmO, -25.0);
  LoadTimeBarView(doc, v, 500);
  EXPECT_DOUBLE_EQ(St().tbarScale, 5.0);
  EXPECT_EQ(St().tbarOffset, -125);
  EXPECT_EQ(St().savedLast[1], 60);
  EXPECT_EQ(St().prevLast, 9);
  // No stored zoom: the bar fits the shot, the stored ranges stay.
  TimeBarViewState none;
  LoadTimeBarView(doc, none, 200);
  EXPECT_DOUBLE_EQ(St().tbarScale, 2.0);
  EXPECT_EQ(St().savedLast[1], 60);
  Bar().width = 0;
  EXPECT_FALSE(SaveTimeBarView(doc, v));
}

// The bar shows the whole shot again when the active shot or its length
// change; the user's zoom stays through moved boundaries and the bar's own drags.
TEST_F(TimeBarTest, FollowsTheActiveShotAndItsLength) {
  EXPECT_FALSE(TimeBarFollowShot(doc, 1000));  // fitted in SetUp
  St().tbarScale = 4;                          // the user's zoom
  EXPECT_FALSE(TimeBarFollowShot(doc, 1000));
  EXPECT_DOUBLE_EQ(St().tbarScale, 4.0);
  struct Case {
    const char* what;
    int32_t start, end, count;
    bool fits;
    double ppf;
    int32_t offset;
  };
  const Case cases[] = {
      {"a 30-frame shot replaces the 100", 0, 29, 30, true, 1000.0 / 30, 0},
      {"its start and end moved: the zoom stays", 5, 9, 30, false, 1000.0 / 30, 0},
      {"longer footage", 5, 9, 60, true, 200.0, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShot(0, c.start, c.end, c.count, 0);
    EXPECT_EQ(TimeBarFollowShot(doc, 1000), c.fits);
    EXPECT_DOUBLE_EQ(St().tbarScale, c.ppf);
    EXPECT_EQ(St().tbarOffset, c.offset);
    EXPECT_FALSE(TimeBarFollowShot(doc, 1000));
  }
  // another shot becomes active
  const int32_t other = shottest::MakeShot(doc);
  SetShot(other, 0, 49, 50, 0);
  doc.activeShot = other;
  EXPECT_TRUE(TimeBarFollowShot(doc, 1000));
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  // a scene opened: fitted again even when nothing differs
  St().tbarScale = 4;
  TimeBarForgetShot(doc);
  EXPECT_TRUE(TimeBarFollowShot(doc, 1000));
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  // a Shift drag of the shot end on the bar keeps the scale, during and after
  TimeBarLeftDown(doc, 1001, 20, 30, TB_MK_SHIFT);
  ASSERT_EQ(Bar().drag, TBD_SHOTEND);
  TimeBarMouseMove(doc, 505, 20, TB_MK_SHIFT);
  EXPECT_LT(Shot(SHOT_END, other), 49);
  EXPECT_FALSE(TimeBarFollowShot(doc, 1000));
  TimeBarLeftUp(doc);
  EXPECT_FALSE(TimeBarFollowShot(doc, 1000));
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  // no width yet: nothing fitted, the scale stays usable, fitted once there is
  SetShot(doc.activeShot, 0, 9, 50, 0);
  EXPECT_FALSE(TimeBarFollowShot(doc, 0));
  EXPECT_DOUBLE_EQ(St().tbarScale, 20.0);
  EXPECT_TRUE(TimeBarFollowShot(doc, 1000));
  EXPECT_DOUBLE_EQ(St().tbarScale, 100.0);
}

}  // namespace

// A graph editor locked to the time bar maps frames through the bar's own
// scale and offset: the bar's wheel zoom and pan move the editor's frames,
// and the editor's zoom moves the bar's.
TEST_F(TimeBarTest, AGraphEditorLockedToTheBarSharesItsMapping) {
  Gredit g(&doc, 1, 0);
  g.Layout(1000, 600);
  g.lockTimeToMain = 1;
  for (int64_t f : {0, 37, 99}) EXPECT_EQ(g.FrameToX(static_cast<double>(f)), TimeBarXOf(doc, f)) << f;
  // Shift+wheel on the bar: one notch forward zooms by sqrt 2 about frame 50.
  TimeBarWheel(doc, 120, 505, TB_MK_SHIFT);
  EXPECT_NEAR(St().tbarScale, 10 * std::sqrt(2.0), 1e-9);
  for (int64_t f : {20, 50, 80}) EXPECT_NEAR(g.FrameToX(static_cast<double>(f)), TimeBarXOf(doc, f), 0.5) << f;
  EXPECT_EQ(std::floor(g.XToFrame(505)), 50);
  // The editor zooms back out: the bar follows.
  const double before = St().tbarScale;
  g.ZoomTimeAt(505, -1);
  EXPECT_NEAR(St().tbarScale, before / std::sqrt(2.0), 1e-9);
  EXPECT_EQ(TimeBarFrameAtX(St().tbarScale, St().tbarOffset, 505), static_cast<int32_t>(std::floor(g.XToFrame(505))));
}

// The bar's rows in its view-state entry, in order: the zoom and scroll as
// doubles, then the ten range ends as ints; they come back through the
// entry's stored text, and missing rows read as the defaults.
TEST_F(TimeBarTest, ViewStateRowsOfTheEntry) {
  St().tbarOffset = -250;
  for (int32_t i = 0; i < 4; ++i) St().savedFirst[i] = 10 + i, St().savedLast[i] = 50 + i;
  St().prevFirst = 3, St().prevLast = 70;
  TimeBarViewState v;
  ASSERT_TRUE(SaveTimeBarView(doc, v));
  VucEntry e;
  e.id = IDM_WINDOW_SHOWTBAR;
  WriteTimeBarView(v, e);
  const char* names[] = {"nrm_z",     "nrm_o",     "animRngS1", "animRngS2", "animRngS3", "animRngS4",
                         "animRngSP", "animRngE1", "animRngE2", "animRngE3", "animRngE4", "animRngEP"};
  ASSERT_EQ(e.values.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(e.values[i].name, names[i]);
    EXPECT_EQ(e.values[i].type, i < 2 ? "d" : "i") << names[i];
  }
  EXPECT_EQ(e.values[3].text, "11");
  EXPECT_EQ(e.values[11].text, "70");
  std::string stored;
  e.Format(stored, false);
  VucEntry back;
  ASSERT_TRUE(back.Parse(stored.c_str(), 0));
  const TimeBarViewState r = ReadTimeBarView(back);
  EXPECT_TRUE(r.haveZoom);
  EXPECT_DOUBLE_EQ(r.nrmZ, 0.01);   // 10 pixels a frame over 1000
  EXPECT_DOUBLE_EQ(r.nrmO, -25.0);  // -250 pixels in frames
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.starts[i], 10 + i);
    EXPECT_EQ(r.ends[i], 50 + i);
  }
  EXPECT_EQ(r.starts[4], 3);
  EXPECT_EQ(r.ends[4], 70);
  // Restored at another width: the same frames at the same proportions.
  LoadTimeBarView(doc, r, 400);
  EXPECT_DOUBLE_EQ(St().tbarScale, 4.0);
  EXPECT_EQ(St().tbarOffset, -100);
  EXPECT_EQ(St().savedLast[2], 52);
  // Only a zoom: the ranges read as never saved; no zoom: the bar fits.
  VucEntry partial;
  partial.SetDouble("nrm_z", 0.02);
  const TimeBarViewState p = ReadTimeBarView(partial);
  EXPECT_TRUE(p.haveZoom);
  EXPECT_EQ(p.nrmO, 0.0);
  EXPECT_EQ(p.starts[0], 0);
  EXPECT_EQ(p.ends[4], kTimeBarNoEnd);
  VucEntry none;
  none.SetDouble("nrm_z", 0);
  EXPECT_FALSE(ReadTimeBarView(none).haveZoom);
  LoadTimeBarView(doc, ReadTimeBarView(none), 200);
  EXPECT_DOUBLE_EQ(St().tbarScale, 2.0);  // the 100 frames over 200 pixels
  EXPECT_EQ(St().savedLast[2], 52);       // the stored ranges stay
}
