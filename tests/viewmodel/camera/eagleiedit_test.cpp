// The tile view's editing: tracker, offset-point and offset drags with their
// undo steps, snapping, the key toggle, expansion steps, the context
// commands and their menu states, Exactify, the scroll bar and the wheel.
#include <gtest/gtest.h>

#include "support/trkhookfns.h"

#include <cmath>
#include <string>
#include <vector>

#include "scene/actobj.h"
#include "scenedb/rowattr.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/eaglei.h"
#include "tracking/solvedkit.h"
#include "tracking/testkit.h"
#include "tracking/trkdir.h"
#include "tracking/trktask.h"
#include "viewmodel/base/uistate.h"

namespace {

using namespace trktest;

// Records what the edits ask of the window.
class Host : public EagleIHost {
 public:
  explicit Host(EagleIModel* m = nullptr, int32_t t = -1, int32_t f = -1) : m_(m), t_(t), f_(f) {}
  void RedrawAll() override { ++all; }
  void RedrawView() override {
    ++views;
    if (m_) seen.push_back(m_->Expansion(t_, f_));
  }
  void Pause(int32_t ms) override { paused += ms; }
  int32_t all = 0, views = 0, paused = 0;
  std::vector<int32_t> seen;

 private:
  EagleIModel* m_;
  int32_t t_, f_;
};

// Refinement that finds the pattern a fixed step away.
Point g_refineStep(0, 0);
bool FakeRefine(TrkAxs&, int32_t, int32_t, double, Point& pos, double& fom) {
  pos = Point(pos.x + g_refineStep.x, pos.y + g_refineStep.y);
  fom = 0.9;
  return true;
}

class EagleIEditTest : public TrkFixture {
 protected:
  void SetUp() override {
    doc.activeObject = scene.camera, doc.activeShot = scene.shot;
    t = scene.AddTracker();
    scene.Fill([&] {
      for (int32_t f = 0; f < 100; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.1, 0.2), 0.5, true);
      for (const int32_t k : {0, 50}) {
        axs.SetTrkKey(t, k, Point(0.1, 0.2), true);
        axs.SetTrkFrame(t, k, TRK_FLAGS_KEY, Point(0.1, 0.2), 0.5, true);
      }
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSizeUV(t, 0, Point(0.02, 0.02));
      axs.SetTrkType(t, TRK_TYPE_MATCH);
      axs.ClearTrkSelection();
      axs.SetTrkSelected(t, true);
    });
    doc.currentFrame = 20;
    m.SetClient(12 + 8 * m.ts.px, 6 * m.ts.py);
    m.RebuildRows();
    prevHooks = SetTrkTaskHooks(&plain);
  }
  void TearDown() override { SetTrkTaskHooks(prevHooks); }
  std::string LastUndo() {
    Str s;
    if (!doc.GetUndoText(s, 0)) return "";
    return s.Text();
  }
  int32_t Steps() {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  // The client point of the tile of frame f (frame-grid layout).
  void TileOf(int32_t fr, int32_t& x, int32_t& y) {
    std::vector<int32_t> list;
    m.BuildFrameList(t, list);
    for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i)
      if (list[i] == fr) ASSERT_TRUE(m.TilePos(0, i, x, y));
  }
  int32_t t = -1;
  TrkTaskFns tasks;  // the model's refiner
  EagleIModel m{doc, 0, tasks};
  EagleIEdit e{m};
  EagleILabels none{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  TrkTaskHooks plain;
  TrkTaskHooks* prevHooks = nullptr;
};

TEST_F(EagleIEditTest, DragMovesTheTrackerAgainstThePointerAndCtrlRebasesWithoutAJump) {
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  Host host;
  ASSERT_TRUE(e.LeftPress(host, 0, x + 48, y + 48, none));
  EXPECT_EQ(e.mode, EAGLEI_DRAG_TRACKER);
  EXPECT_DOUBLE_EQ(e.kx, 0.02 / 48);
  struct Step {
    int32_t keys, dx;
    double u;
  };
  // tw = 96, su = 0.02: 48 pixels are 0.02; with Ctrl a twentieth.
  const Step steps[] = {{0, 48, 0.1 - 0.02},        {EIK_CONTROL, 48, 0.1 - 0.02},
                        {EIK_CONTROL, 96, 0.1 - 0.021}, {0, 96, 0.1 - 0.021},
                        {0, 144, 0.1 - 0.041}};
  for (const Step& s : steps) {
    e.Move(host, s.keys | EIK_ALT, x + 48 + s.dx, y + 48);
    Point p;
    double fom = 0;
    axs.GetTrkFrame(t, 20, p, fom, false);
    EXPECT_NEAR(p.x, s.u, 1e-6) << "keys " << s.keys << " dx " << s.dx;  // positions are stored as floats
    EXPECT_NEAR(p.y, 0.2, 1e-6);
  }
  const int32_t before = Steps();
  EXPECT_STREQ(e.Release(host), "Move Tracker");
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(LastUndo(), "Move Tracker");
  EXPECT_GE(axs.FindTrkKey(t, 20), 0);
  // The step holds only the final key: one undo restores the press state.
  doc.UndoStep();
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
  EXPECT_NEAR(axs.GetTrkPos(t, 20, false).x, 0.1, 1e-6);
}

TEST_F(EagleIEditTest, ClickAloneKeysAtTheTrackedPosition) {
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  Host host;
  ASSERT_TRUE(e.LeftPress(host, 0, x + 10, y + 10, none));
  EXPECT_STREQ(e.Release(host), "Move Tracker");
  const int32_t k = axs.FindTrkKey(t, 20);
  ASSERT_GE(k, 0);
  const Point p = axs.GetTrkKeyPos(t, k, false);
  EXPECT_NEAR(p.x, 0.1, 1e-6);
  EXPECT_NEAR(p.y, 0.2, 1e-6);
}

TEST_F(EagleIEditTest, CancelLeavesTheSceneBytesAndNoStep) {
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  const std::string before = scene.Bytes();
  const int32_t steps = Steps();
  for (int32_t how = 0; how < 2; ++how) {  // right press / Esc and capture loss alike
    Host host;
    ASSERT_TRUE(e.LeftPress(host, 0, x + 48, y + 48, none));
    e.Move(host, 0, x + 70, y + 30);
    e.Cancel(host);
    EXPECT_EQ(e.mode, EAGLEI_IDLE);
    EXPECT_EQ(scene.Bytes(), before) << how;
    EXPECT_EQ(Steps(), steps) << how;
  }
}

TEST_F(EagleIEditTest, SnappingOnlyWithoutAltAndForFeatureTrackers) {
  g_refineStep = Point(0.001, 0);  // within 4 pixels of a 1920-wide image
  // The model's own refiner snaps; one installed after it was made is not asked.
  tasks.refineAt = &FakeRefine;
  TrkTaskFns later;
  later.refineAt = [](TrkAxs&, int32_t, int32_t, double, Point&, double&) { return false; };
  SetTrkTaskHooks(&later);
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  struct Case {
    int32_t type, keys;
    bool snaps;
  };
  const Case cases[] = {{TRK_TYPE_BLACK, 0, true}, {TRK_TYPE_BLACK, EIK_ALT, false}, {TRK_TYPE_SYMMETRIC, 0, true},
                        {TRK_TYPE_MATCH, 0, false}};
  for (const Case& c : cases) {
    scene.Fill([&] { axs.SetTrkType(t, c.type); });
    Host host;
    ASSERT_TRUE(e.BeginTrackerDrag(host, t, 20, x, y, false));
    e.Move(host, c.keys, x + 24, y);
    const int32_t k = axs.FindTrkKey(t, 20);
    ASSERT_GE(k, 0);
    const double u = axs.GetTrkKeyPos(t, k, false).x;  // the key (no image here to track from)
    EXPECT_NEAR(u, 0.1 - 0.01 + (c.snaps ? 0.001 : 0), 1e-6) << "type " << c.type << " keys " << c.keys;
    e.Cancel(host);
  }
}

TEST_F(EagleIEditTest, OffsetDragMovesAtAThirdAndOffsetPointDragKeepsTheAppliedPoint) {
  scene.Fill([&] {
    axs.SetTrkOffset(t, 0, Point(0.005, 0));
    axs.SetTrkOffsetActive(t, 0, true);
  });
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  // The mark's centre: tw / 2 x 0.005 / 0.02 + tw / 2 = 60; an arm at +2b..+b.
  Host host;
  ASSERT_TRUE(e.LeftPress(host, 0, x + 60 + 6, y + 48, none));
  ASSERT_EQ(e.mode, EAGLEI_DRAG_OFFSET);
  e.Move(host, 0, x + 66 + 30, y + 48);
  EXPECT_NEAR(axs.GetTrkOffset(t, 20).x, 0.005 + 30 * 0.02 / 48 / 3, 1e-12);
  EXPECT_STREQ(e.Release(host), "Change Offset");
  // Shift: the pattern moves, the offset-applied point stays.
  const Point applied = axs.GetTrkPos(t, 20, false);
  ASSERT_TRUE(e.LeftPress(host, EIK_SHIFT, x + 20, y + 20, none));
  ASSERT_EQ(e.mode, EAGLEI_DRAG_OFFSET_POINT);
  e.Move(host, EIK_SHIFT, x + 44, y + 20);
  EXPECT_NEAR(axs.GetTrkPos(t, 20, false).x, applied.x, 1e-6);
  EXPECT_NEAR(axs.GetTrkPos(t, 20, true).x, applied.x - axs.GetTrkOffset(t, 20).x, 1e-6);
  EXPECT_NEAR(axs.GetTrkPos(t, 20, true).x, 0.1 - 24 * 0.02 / 48, 1e-6);  // the pattern followed the pointer
  EXPECT_STREQ(e.Release(host), "Drag tracker, not offset");
}

TEST_F(EagleIEditTest, KeyToggleTwiceAndLockedTrackersRefuse) {
  int32_t x = 0, y = 0;
  TileOf(20, x, y);
  Host host;
  e.KeyToggle(host, x + 5, y + 5);
  EXPECT_EQ(LastUndo(), "Set Key");
  EXPECT_GE(axs.FindTrkKey(t, 20), 0);
  m.RebuildRows();
  TileOf(20, x, y);
  e.KeyToggle(host, x + 5, y + 5);
  EXPECT_EQ(LastUndo(), "Remove Key");
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
  scene.Fill([&] { SetTrkLocked(axs, t, true); });
  const int32_t steps = Steps();
  e.KeyToggle(host, x + 5, y + 5);
  EXPECT_EQ(Steps(), steps);
  EXPECT_FALSE(e.LeftPress(host, 0, x + 48, y + 48, none));  // no drag on a locked tracker
}

TEST_F(EagleIEditTest, NoDragWhereNothingTracksOrPredicts) {
  const int32_t u = scene.AddTracker();
  scene.Fill([&] {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(u, true);
  });
  doc.currentFrame = 10;
  Host host;
  EXPECT_FALSE(e.BeginTrackerDrag(host, u, 10, 5, 5, false));
  EXPECT_EQ(e.mode, EAGLEI_IDLE);
  EXPECT_FALSE(doc.holding);
}

TEST_F(EagleIEditTest, ExpansionStepsAndExpandAllOnThisFrame) {
  // Key at 50, the next at 350 in a 400-frame shot: n = 120.
  TrkScene big(400);
  SceneDoc& d = big.doc;
  TrkAxs& a = big.axs();
  const int32_t u = big.AddTracker(), w = big.AddTracker();
  big.Fill([&] {
    for (const int32_t tr : {u, w}) {
      for (int32_t f = 0; f < 400; ++f) a.SetTrkFrame(tr, f, TRK_FLAGS_TRACKED, Point(0, 0), 0.5, true);
      for (const int32_t k : {50, 350}) {
        a.SetTrkKey(tr, k, Point(0, 0), true);
        a.SetTrkFrame(tr, k, TRK_FLAGS_KEY, Point(0, 0), 0.5, true);
      }
      a.SetTrkEnabled(tr, 0, true);
      a.SetTrkSelected(tr, true);
    }
  });
  d.activeObject = big.camera, d.activeShot = big.shot, d.currentFrame = 0;
  EagleIModel bm(d);
  bm.SetClient(12 + 8 * bm.ts.px, 6 * bm.ts.py);
  bm.RebuildRows();
  EagleIEdit be(bm);
  EXPECT_EQ(be.SpanEnd(u, 50), 350);
  Host host(&bm, u, 50);
  be.ExpansionToggle(host, u, 50);
  EXPECT_EQ(host.seen, (std::vector<int32_t>{30, 60, 90}));
  EXPECT_EQ(bm.Expansion(u, 50), 127);
  EXPECT_EQ(host.paused, 60);
  host.seen.clear();
  be.ExpansionToggle(host, u, 50);
  EXPECT_EQ(host.seen, (std::vector<int32_t>{90, 60, 30}));
  EXPECT_EQ(bm.Expansion(u, 50), 0);
  // The row-wide command at the tile of frame 50 of the first row.
  int32_t x = 0, y = 0;
  ASSERT_EQ(bm.kind, EAGLEI_ROW);
  std::vector<int32_t> list;
  bm.BuildFrameList(bm.rows[0], list);
  ASSERT_EQ(list, (std::vector<int32_t>{0, 50, 350}));  // the current frame and the keys
  ASSERT_TRUE(bm.TilePos(0, 1 - bm.CurrentColumn(bm.rows[0], list), x, y));
  be.menuX = x + 5, be.menuY = y + 5;
  Host row(&bm, w, 50);
  be.DoCommand(row, EIC_EXPAND_ALL_ON_FRAME);
  EXPECT_EQ(row.seen, (std::vector<int32_t>{30, 60, 90}));
  EXPECT_EQ(bm.Expansion(u, 50), 127);
  EXPECT_EQ(bm.Expansion(w, 50), 127);
  bm.RebuildRows();
  be.menuX = x + 5, be.menuY = y + 5;
  row.seen.clear();
  be.DoCommand(row, EIC_CLOSE_ALL_ON_FRAME);
  EXPECT_EQ(row.seen, (std::vector<int32_t>{127, 127, 75}));  // 300 frames: 225 and 150 stored as 127
  EXPECT_EQ(bm.Expansion(w, 50), 0);
}

TEST_F(EagleIEditTest, CommandsTheirLabelsAndMenuStates) {
  const int32_t u = scene.AddTracker();
  scene.Fill([&] {
    for (int32_t f = 0; f < 30; ++f) axs.SetTrkFrame(u, f, TRK_FLAGS_TRACKED, Point(0.3, 0.2), 0.5, true);
    axs.SetTrkKey(u, 10, Point(0.3, 0.2), true);
    axs.SetTrkFrame(u, 10, TRK_FLAGS_KEY, Point(0.3, 0.2), 0.5, true);
    axs.SetTrkEnabled(u, 0, true);
    axs.SetTrkSelected(u, true);
    doc.SetInt(0x0000FF, A_TRACKER, u, TRACKER_COLOR);
  });
  doc.currentFrame = 40;  // u is not valid there
  m.RebuildRows();
  ASSERT_EQ(m.kind, EAGLEI_ROW);
  ASSERT_EQ(m.rows.size(), 2u);
  // The point between tiles below the rows: no tracker, no frame.
  e.menuX = 5, e.menuY = 5 * m.ts.py;
  Host host;
  e.DoCommand(host, EIC_SELECT_VALID);
  EXPECT_EQ(LastUndo(), "Select only valid");
  EXPECT_TRUE(axs.IsTrkSelected(t));
  EXPECT_FALSE(axs.IsTrkSelected(u));
  scene.Fill([&] { axs.SetTrkSelected(u, true); });
  m.RebuildRows();
  const int32_t ru = m.rows[0] == u ? 0 : 1;
  int32_t x = 0, y = 0;
  ASSERT_TRUE(m.TilePos(ru, 0, x, y));
  e.menuX = x + 5, e.menuY = y + 5;
  struct Case {
    EagleICmd c;
    const char* label;
  };
  const Case cases[] = {{EIC_LOCKED, "Toggle lock"},  {EIC_LOCKED, "Toggle lock"}, {EIC_IS_ZWT, "Toggle is ZWT"},
                        {EIC_LOCK_ALL, "Lock all"}, {EIC_UNLOCK_ALL, "Unlock all"}};
  for (const Case& c : cases) {
    e.DoCommand(host, c.c);
    EXPECT_EQ(LastUndo(), c.label);
    m.RebuildRows();
  }
  EXPECT_FALSE(axs.IsTrkLocked(u));
  EXPECT_TRUE(axs.IsTrkZWT(u));
  bool checked = false, greyed = false;
  ASSERT_TRUE(e.MenuState(EIC_IS_ZWT, checked, greyed));
  EXPECT_TRUE(checked);
  // Stereo items grey on a shot outside a pair; lefts twice back to 0.
  ASSERT_TRUE(e.MenuState(EIC_LEFTS, checked, greyed));
  EXPECT_TRUE(greyed);
  e.DoCommand(host, EIC_LEFTS);
  EXPECT_EQ(m.set.spouses, 2);
  e.DoCommand(host, EIC_LEFTS);
  EXPECT_EQ(m.set.spouses, 0);
  // Strobing this: checked only on a tile that strobes.
  e.DoCommand(host, EIC_STROBE_THIS);
  ASSERT_TRUE(e.MenuState(EIC_STROBE_THIS, checked, greyed));
  EXPECT_TRUE(checked);
  const int32_t keep = e.menuX;
  e.menuX = x + 7 * m.ts.px + 5;  // past the end of the row's frame list
  ASSERT_TRUE(e.MenuState(EIC_STROBE_THIS, checked, greyed));
  EXPECT_FALSE(checked);
  e.menuX = keep;
  // View settings.
  const int32_t px = m.ts.px;
  e.DoCommand(host, EIC_BIGGER_TILES);
  EXPECT_EQ(m.set.bigTiles, 1);
  EXPECT_EQ(m.ts.px, 144 + 16);
  e.DoCommand(host, EIC_BIGGER_TILES);
  EXPECT_EQ(m.ts.px, px);
  e.DoCommand(host, EIC_FORCE_ROW);
  EXPECT_EQ(m.set.forceRow, 1);
  e.DoCommand(host, EIC_SHOW_FOM);
  EXPECT_EQ(m.set.showFom, 0);
  // Locked: the edits refused by the tracker layer leave no step.
  e.DoCommand(host, EIC_FORCE_ROW);
  m.RebuildRows();
  scene.Fill([&] { SetTrkLocked(axs, u, true); });
  const int32_t steps = Steps();
  e.DoCommand(host, EIC_EXACTIFY);
  EXPECT_EQ(Steps(), steps);
  // Same colour: the clicked tracker's colour alone.
  e.DoCommand(host, EIC_SELECT_COLOR);
  EXPECT_EQ(LastUndo(), "Select by color");
  EXPECT_TRUE(axs.IsTrkSelected(u));
  EXPECT_FALSE(axs.IsTrkSelected(t));
}

TEST(EagleIExactify, ZeroWeightedTrackerConvergesInOneStep) {
  SolvedScene solved(40);
  TrkScene& scene = solved.scene;
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  Trk(doc).enable_zwt_calc = 1;
  const Vector X = solved.InFront(10, 0.5, 0.3);
  const int32_t t = solved.Track(X, 0, 39, 2.0, 7);
  scene.Fill([&] {
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
    axs.SetTrkSelected(t, true);
  });
  doc.activeObject = scene.camera, doc.activeShot = scene.shot, doc.currentFrame = 20;
  EagleIModel m(doc);
  m.SetClient(12 + 8 * m.ts.px, 6 * m.ts.py);
  m.RebuildRows();
  EagleIEdit e(m);
  int32_t x = 0, y = 0;
  std::vector<int32_t> list;
  m.BuildFrameList(t, list);
  ASSERT_FALSE(list.empty());
  ASSERT_EQ(list[0], 20);
  ASSERT_TRUE(m.TilePos(0, 0, x, y));
  e.menuX = x + 5, e.menuY = y + 5;
  Str before;
  const bool had = doc.GetUndoText(before, 0);
  Host host;
  e.DoCommand(host, EIC_EXACTIFY);
  Str label;
  ASSERT_TRUE(doc.GetUndoText(label, 0));
  EXPECT_STREQ(label.Text(), "Set exact key");
  Str second;
  EXPECT_EQ(doc.GetUndoText(second, 1), had);  // one step
  const int32_t k = axs.FindTrkKey(t, 20);
  ASSERT_GE(k, 0);
  Point q;
  ASSERT_TRUE(axs.ProjectTrkSolved(t, 20, q));
  const Point key = axs.GetTrkKeyPos(t, k, false);
  EXPECT_LT(std::hypot(key.x - q.x, key.y - q.y), 1e-6);
}

TEST_F(EagleIEditTest, ScrollKnobPagesAndDrags) {
  // Twelve trackers in the row layout: T = 12 py, H = 6 py = T / 2.
  std::vector<int32_t> more;
  for (int32_t i = 0; i < 11; ++i) more.push_back(scene.AddTracker());
  scene.Fill([&] {
    for (const int32_t u : more) axs.SetTrkSelected(u, true);
  });
  m.set.forceRow = 1;
  m.RebuildRows();
  ASSERT_EQ(e.ContentHeight(), 2 * m.H);
  const int32_t H = m.H, py = m.ts.py;
  // The knob spans the upper half: a press below it pages by H - py.
  EXPECT_FALSE(e.BarPress(H / 2 + 10));
  EXPECT_EQ(m.set.yOffset, H - py);
  EXPECT_FALSE(e.BarPress(2));
  EXPECT_EQ(m.set.yOffset, 0);
  // A knob drag, cancelled by a right press, returns the offset.
  ASSERT_TRUE(e.BarPress(H / 4));
  e.KnobMove(H / 4 + 50);
  EXPECT_EQ(m.set.yOffset, 100);
  e.BarRightPress(false);
  EXPECT_EQ(m.set.yOffset, 0);
  EXPECT_EQ(e.mode, EAGLEI_IDLE);
  // Clamped at the end; a double click centres the clicked place.
  ASSERT_TRUE(e.BarPress(H / 4));
  e.KnobMove(H * 3);
  EXPECT_EQ(m.set.yOffset, H);
  e.BarRightPress(true);
  e.BarDoubleClick(H / 2);
  EXPECT_EQ(m.set.yOffset, H / 2);
  // A right press on the bar without a drag scrolls to the top.
  e.BarRightPress(false);
  EXPECT_EQ(m.set.yOffset, 0);
}

TEST_F(EagleIEditTest, WheelStepsFramesAndColumnsWithTheSharedRemainder) {
  ResetEagleIWheel();
  Host host;
  doc.currentFrame = 20;
  e.Wheel(host, 40, 10, false);
  e.Wheel(host, 40, 10, false);
  EXPECT_EQ(doc.currentFrame, 20);
  EagleIModel other(doc, 5);  // a second view shares the remainder
  EagleIEdit oe(other);
  other.SetClient(m.W, m.H);
  oe.Wheel(host, 40, 10, false);
  EXPECT_EQ(doc.currentFrame, 21);
  for (int32_t i = 0; i < 200; ++i) e.Wheel(host, 120, 10, false);
  EXPECT_EQ(doc.currentFrame, 99);
  for (int32_t i = 0; i < 200; ++i) e.Wheel(host, -120, 10, false);
  EXPECT_EQ(doc.currentFrame, 0);
  // Shift in the row layout moves the current-frame column by a column a step.
  m.set.forceRow = 1;
  m.RebuildRows();
  e.Wheel(host, 240, 10, true);
  EXPECT_EQ(m.set.xOffset, 2 * m.ts.px);
  e.Wheel(host, -120 * 30, 10, true);
  EXPECT_EQ(m.set.xOffset, 0);
  EXPECT_EQ(doc.currentFrame, 0);
}

// The cursor wrap of a view whose client area starts at (4, 21) on a 1280 x
// 1024 monitor: within 24 pixels of an edge the cursor jumps to the other
// side, less 48, and the origin of a wrapped axis shifts with it.
class MonitorHost : public Host {
 public:
  void WrapCursor(int32_t x, int32_t y, int32_t* x0, int32_t* y0) override {
    const auto wrap = [](int32_t& v, int32_t* origin, int32_t size) {
      const int32_t d = v < 24 ? size - 48 : v > size - 24 ? 48 - size : 0;
      v += d;
      if (origin) *origin += d;
    };
    cursorX = x + 4, cursorY = y + 21;
    if (x0) wrap(cursorX, x0, 1280);
    if (y0) wrap(cursorY, y0, 1024);
    cursorX -= 4, cursorY -= 21;
  }
  int32_t cursorX = -1, cursorY = -1;
};

// The frame follows x alone: the scrub wraps the cursor sideways and leaves
// its row, even with the view's top at the screen's top.
TEST_F(EagleIEditTest, AltDragWrapsTheCursorSidewaysOnly) {
  MonitorHost host;
  doc.currentFrame = 20;
  ASSERT_TRUE(e.LeftPress(host, EIK_ALT, 1100, 300, none));
  e.Move(host, EIK_ALT, 1120, 300);
  EXPECT_EQ(doc.currentFrame, 25);
  EXPECT_EQ(host.cursorX, 1120);
  EXPECT_EQ(host.cursorY, 300);
  // 20 pixels from the right edge: the cursor comes in at the left, the frame stays.
  e.Move(host, EIK_ALT, 1256, 300);
  const int32_t frame = doc.currentFrame;
  EXPECT_EQ(frame, 20 + (1256 - 1100) / 4);
  EXPECT_EQ(host.cursorX, 1256 - 1232);
  EXPECT_EQ(host.cursorY, 300);
  e.Move(host, EIK_ALT, host.cursorX, 300);
  EXPECT_EQ(doc.currentFrame, frame);
  e.Cancel(host);
  EXPECT_EQ(doc.currentFrame, 20);
}

TEST_F(EagleIEditTest, AltDragScrubsFourPixelsAFrame) {
  Host host;
  doc.currentFrame = 20;
  ASSERT_TRUE(e.LeftPress(host, EIK_ALT, 100, 50, none));
  e.Move(host, EIK_ALT, 140, 50);
  EXPECT_EQ(doc.currentFrame, 30);
  e.Move(host, EIK_ALT, 100 + 4 * 500, 50);
  EXPECT_EQ(doc.currentFrame, 99);
  e.Cancel(host);
  EXPECT_EQ(doc.currentFrame, 20);
}

}  // namespace

namespace {

// A middle drag pans: sideways in the row layout, vertically elsewhere; a
// right press puts the offsets back.
TEST_F(EagleIEditTest, MiddleDragPansByLayout) {
  std::vector<int32_t> more;
  for (int32_t i = 0; i < 11; ++i) more.push_back(scene.AddTracker());
  scene.Fill([&] {
    for (const int32_t u : more) axs.SetTrkSelected(u, true);
  });
  Host host;
  m.set.forceRow = 1;
  m.RebuildRows();
  e.BeginPan(100, 100);
  e.Move(host, 0, 150, 40);
  EXPECT_EQ(m.set.xOffset, 50);
  EXPECT_EQ(m.set.yOffset, 0);
  e.Move(host, 0, 100 + 20 * m.ts.px, 40);
  EXPECT_EQ(m.set.xOffset, (m.C - 1) * m.ts.px);  // clamped
  e.Cancel(host);
  EXPECT_EQ(m.set.xOffset, 0);
  m.set.forceRow = 0;
  m.RebuildRows();
  ASSERT_EQ(m.kind, EAGLEI_TRACKER_GRID);
  m.SetClient(m.W, m.ts.py);  // one row shows of two
  m.RebuildRows();
  e.BeginPan(100, 100);
  e.Move(host, 0, 300, 60);
  EXPECT_EQ(m.set.xOffset, 0);
  EXPECT_EQ(m.set.yOffset, 40);
  e.Move(host, 0, 300, -1000);
  EXPECT_EQ(m.set.yOffset, m.MaxYOffset());
  EXPECT_STREQ(e.Release(host), nullptr);
  EXPECT_EQ(e.mode, EAGLEI_IDLE);
}

}  // namespace

namespace {

// The labels of a tile: frame number, name, "S" and the expand gutter.
TEST_F(EagleIEditTest, LabelPressesByTheirRectangles) {
  const int32_t u = scene.AddTracker();
  scene.Fill([&] {
    for (int32_t f = 0; f < 100; ++f) axs.SetTrkFrame(u, f, TRK_FLAGS_TRACKED, Point(0.3, 0.2), 0.5, true);
    axs.SetTrkKey(u, 0, Point(0.3, 0.2), true);
    axs.SetTrkFrame(u, 0, TRK_FLAGS_KEY, Point(0.3, 0.2), 0.5, true);
    axs.SetTrkEnabled(u, 0, true);
    axs.SetTrkSelected(u, true);
  });
  m.RebuildRows();
  ASSERT_EQ(m.kind, EAGLEI_ROW);
  // Frame number at the top left, "S" at the top right, the name at the bottom.
  const EagleILabels L{{2, 80, 30}, {2, 2, 80}, {20, 94, 60}, {14, 14, 94}};
  int32_t x = 0, y = 0;
  // t's tile of frame 0, wherever the current frame puts it.
  const auto tile0 = [&] {
    m.RebuildRows();
    const int32_t r = m.rows[0] == t ? 0 : 1;
    ASSERT_TRUE(m.TilePos(r, -m.CurrentColumn(t), x, y));
  };
  tile0();
  Host host;
  EXPECT_EQ(e.HitLabel(5, 5, L), EAGLEI_LABEL_FRAME);
  EXPECT_EQ(e.HitLabel(85, 5, L), EAGLEI_LABEL_STROBE);
  EXPECT_EQ(e.HitLabel(40, 90, L), EAGLEI_LABEL_NAME);
  EXPECT_EQ(e.HitLabel(100, 40, L), EAGLEI_LABEL_EXPAND);
  EXPECT_EQ(e.HitLabel(40, 40, L), EAGLEI_LABEL_NONE);
  // The frame number makes its frame current; no drag.
  EXPECT_FALSE(e.LeftPress(host, 0, x + 5, y + 5, L));
  EXPECT_EQ(doc.currentFrame, 0);
  tile0();
  // "S" toggles the strobe of the tile.
  EXPECT_FALSE(e.LeftPress(host, 0, x + 85, y + 5, L));
  EXPECT_EQ(m.Strobe(t, 0), 1);
  EXPECT_FALSE(e.LeftPress(host, 0, x + 85, y + 5, L));
  EXPECT_EQ(m.Strobe(t, 0), 0);
  // The gutter opens the expansion (to the next key at 50).
  EXPECT_FALSE(e.LeftPress(host, 0, x + 100, y + 40, L));
  EXPECT_EQ(m.Expansion(t, 0), 127);
  // The name: Shift deselects, a plain press selects alone and scrolls to the top.
  tile0();
  EXPECT_FALSE(e.LeftPress(host, EIK_SHIFT, x + 40, y + 90, L));
  EXPECT_EQ(LastUndo(), "Unselect tracker");
  EXPECT_FALSE(axs.IsTrkSelected(t));
  EXPECT_TRUE(axs.IsTrkSelected(u));
  scene.Fill([&] { axs.SetTrkSelected(t, true); });
  tile0();
  m.set.yOffset = 7;
  EXPECT_FALSE(e.LeftPress(host, 0, x + 40, y - 7 + 90, L));  // the tile scrolled up by 7
  EXPECT_EQ(LastUndo(), "Select tracker");
  EXPECT_TRUE(axs.IsTrkSelected(t));
  EXPECT_FALSE(axs.IsTrkSelected(u));
  EXPECT_EQ(m.set.yOffset, 0);
  EXPECT_EQ(UiState(doc).flash_list, std::vector<int32_t>{t});
}

}  // namespace
