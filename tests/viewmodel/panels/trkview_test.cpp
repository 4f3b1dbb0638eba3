// The tracker view's arithmetic and mouse: the drag keeps the position when
// Ctrl changes midway, offset editing runs opposite to the mouse, wheel
// remainders, right-click keys, the image rectangle and the grey mapping.
#include "commands/menucmd.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/upsample.h"
#include "tracking/testkit.h"
#include "viewmodel/panels/trkpanel.h"

namespace {

using namespace trktest;

class Host : public TrkViewHost {
 public:
  void RefreshAll(SceneDoc&) override { ++refreshes; }
  int32_t refreshes = 0;
};

class TrkViewTest : public TrkFixture {
 protected:
  void SetUp() override {
    doc.currentFrame = 20;
    t = scene.AddTracker();
    scene.Fill([&] {
      // The only key is at frame 0, while frames 1 to 59 are tracked without one. Frame 20 is
      // therefore a tracked frame with no key, and frame 80 is a lost one; the tests below depend
      // on both.
      axs.SetTrkKey(t, 0, Point(0.1, 0.2), true);
      for (int32_t f = 1; f < 60; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.1, 0.2), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSize(t, 0, 0.02);
      axs.SetTrkAspect(t, 0, 1.0);
      axs.ClearTrkSelection();
      axs.SetTrkSelected(t, true);
    });
    // Read after the fill, because the view size is asked for this tracker. In a 100 by 100 view
    // the centre is pixel 50, so 50 pixels span sizeU or sizeV.
    const Point s = TrkViewSize(doc, t);
    g.width = 100, g.height = 100, g.sizeU = s.x, g.sizeV = s.y;
  }
  std::string LastUndo() {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  int32_t t = -1;
  TrkViewGeom g;
  Host host;
};

TEST(TrkViewMath, CtrlMidDragContinuesWithoutAJump) {
  TrkViewGeom g;
  g.width = 100, g.height = 80, g.sizeU = 0.02, g.sizeV = 0.016;
  TrkViewDrag d;
  d.Begin(50, 40, Point(0.1, 0.2), g);
  // Half the 100 pixel width covers sizeU, so one pixel is 0.0004 and the first 10 pixels take x
  // from 0.1 to 0.096.
  const double su = 0.02 / 50;
  Point p = d.Drag(false, 60, 40);
  EXPECT_NEAR(p.x, 0.1 - 10 * su, 1e-15);
  Point q = d.Drag(true, 60, 40);  // Ctrl pressed: no jump
  EXPECT_NEAR(q.x, p.x, 1e-15);
  q = d.Drag(true, 80, 40);  // 20 more pixels at a twentieth
  EXPECT_NEAR(q.x, p.x - 20 * su * 0.05, 1e-15);
  Point r = d.Drag(false, 80, 40);  // released: no jump
  EXPECT_NEAR(r.x, q.x, 1e-15);
  // Back at full speed the drag goes on from the slowed position: 0.096 - 0.0004 = 0.0956, then 10
  // pixels more give 0.0916. Only this last move changes y, from 0.2 to 0.196.
  r = d.Drag(false, 90, 50);
  EXPECT_NEAR(r.x, q.x - 10 * su, 1e-15);
  EXPECT_NEAR(r.y, 0.2 - 10 * (0.016 / 40), 1e-15);
}

TEST(TrkViewMath, WheelRemainders) {
  struct Case {
    std::vector<int32_t> deltas, steps;
  };
  // A step is 120 units and the rest carries over with its sign: -130 gives -1 and leaves -10,
  // then -110 completes the next -120.
  const Case cases[] = {{{60, 60}, {0, 1}}, {{-30, 30}, {0, 0}}, {{240}, {2}}, {{-130, -110}, {-1, -1}}, {{100, -100}, {0, 0}}};
  for (const Case& c : cases) {
    int32_t rest = 0;
    for (size_t i = 0; i < c.deltas.size(); ++i) EXPECT_EQ(TrkWheelSteps(rest, c.deltas[i]), c.steps[i]);
  }
}

TEST(TrkViewMath, GreyMappingFollowsBlackAndRange) {
  // Full range without black: the high byte.
  for (int v : {0, 255, 256, 40000, 65535}) EXPECT_EQ(TrkViewLevel(static_cast<uint16_t>(v), 0, 65535), v >> 8);
  // Otherwise (min(g, max(0, v - b)) * floor(1073725440 / g)) >> 22, close to 255 (v - b) / g.
  const int32_t b = 16384, gr = 32768;
  for (int v : {0, 16384, 20000, 40000, 49152, 65535}) {
    const int64_t c = std::min<int64_t>(gr, std::max<int64_t>(0, v - b));
    // The constant is 2^30 - 16384, which keeps full white just under 256 after the shift: 32768 *
    // 32767 >> 22 is 255. For v = 20000, c is 3616 and the level is 28.
    const int expect = static_cast<int>((c * (1073725440LL / gr)) >> 22);
    EXPECT_EQ(TrkViewLevel(static_cast<uint16_t>(v), b, gr), expect) << v;
    EXPECT_NEAR(expect, 255.0 * c / gr, 1.0);
  }
  // Range 1 (a gain of 0): everything above black is white.
  EXPECT_EQ(TrkViewLevel(1, 0, 1), 255);
  EXPECT_EQ(TrkViewLevel(0, 0, 1), 0);
  Rgba16Image* img = AllocRgba16Image(nullptr, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint16_t* p = img->Pixel(x, y);
      // Red varies with the column, green with the row and blue is constant, so a swapped channel
      // or an unflipped row shows up in the bytes checked below.
      p[0] = static_cast<uint16_t>(1000 * (x + 1)), p[1] = static_cast<uint16_t>(20000 + y), p[2] = 65535, p[3] = 0;
    }
  std::vector<uint8_t> bits;
  TrkViewBitmap(*img, 0, 65535, bits);
  ASSERT_EQ(bits.size(), 2u * 12u);  // 9 bytes padded to 12
  // Bottom-up: the first row of bits is image row 1; blue, green, red.
  EXPECT_EQ(bits[0], 255);
  EXPECT_EQ(bits[1], 20001 >> 8);
  EXPECT_EQ(bits[2], 1000 >> 8);
  // Skips one padded row, two pixels and two channels, which lands on the red of the last pixel in
  // image row 0.
  EXPECT_EQ(bits[12 + 6 + 2], 3000 >> 8);
  FreeRgba16Image(img);
}

TEST(TrkViewMath, ImageRectangleMapsPixelEdgesThroughTheViewGeometry) {
  TrkViewGeom g;
  g.width = 96, g.height = 96, g.sizeU = 0.05, g.sizeV = 0.05 * 16 / 9.0;
  const int32_t W = 640, H = 360;
  const TrkViewImageRect r = TrkViewRectFor(g, 0.0, 0.0, W, H, 1);
  // Both bounds fall on a half, 303.5 and 335.5, so the expected values must round as nearbyint
  // does: to even by default, giving 304 and 336.
  EXPECT_EQ(r.x0, static_cast<int32_t>(std::nearbyint((1 - 0.05) * 0.5 * W - 0.5)));
  EXPECT_EQ(r.x1, static_cast<int32_t>(std::nearbyint((1 + 0.05) * 0.5 * W - 0.5)));
  // The pixel centre of x0 lies at u = (x0 + 0.5) * 2 / W - 1; its left edge half a pixel out.
  const double u0 = r.x0 * 2.0 / W - 1;
  EXPECT_NEAR(r.left, 48 * u0 / 0.05 + 48, 1e-9);
  // Near the edge the rectangle is clipped to the image.
  const TrkViewImageRect e = TrkViewRectFor(g, -0.99, 0.0, W, H, 4);
  EXPECT_EQ(e.x0, 0);
  EXPECT_GE(e.left, 0.0);
  const TrkViewImageRect far = TrkViewRectFor(g, 1.5, 0.0, W, H, 1);
  EXPECT_TRUE(far.Empty());
}

TEST_F(TrkViewTest, DragMovesTheTrackerOppositeTheMouseAsOneStep) {
  TrkViewMouse m;
  ASSERT_TRUE(m.Press(doc, host, TVK_LBUTTON, 50, 50, g));
  EXPECT_EQ(m.mode, TVM_MOVE);
  m.Move(doc, host, TVK_LBUTTON, 60, 45, g);
  m.Move(doc, host, TVK_LBUTTON, 70, 40, g);
  m.Release(doc, host);
  EXPECT_EQ(LastUndo(), "Move Tracker");
  const int32_t k = axs.FindTrkKey(t, 20);
  ASSERT_GE(k, 0);
  const Point p = axs.GetTrkKeyPos(t, k, false);
  EXPECT_NEAR(p.x, 0.1 - 20 * g.sizeU / 50, 1e-6);
  EXPECT_NEAR(p.y, 0.2 + 10 * g.sizeV / 50, 1e-6);
  // Frame 20 had no key before the drag, so its absence after a single undo shows that both moves
  // went into one step.
  doc.UndoStep();
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
  // A cancelled drag leaves nothing.
  ASSERT_TRUE(m.Press(doc, host, TVK_LBUTTON, 50, 50, g));
  m.Move(doc, host, TVK_LBUTTON, 90, 50, g);
  m.Cancel(doc, host);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
}

TEST_F(TrkViewTest, OffsetEditRunsOppositeTheMouse) {
  scene.Fill([&] { axs.SetTrkOffsetActive(t, 0, true); });
  double moved[2] = {0, 0};
  for (int32_t edit : {0, 1}) {
    UiState(doc).edit_offsets = edit;
    TrkViewMouse m;
    // Without edit mode, the press must hit the marker (at the offset, here the centre).
    const int32_t x0 = edit ? 10 : 50 + 6;
    ASSERT_TRUE(m.Press(doc, host, TVK_LBUTTON, x0, 50, g));
    EXPECT_EQ(m.mode, TVM_OFFSET);
    m.Move(doc, host, TVK_LBUTTON, x0 + 30, 50, g);
    m.Release(doc, host);
    EXPECT_EQ(LastUndo(), "Change Offset");
    moved[edit] = axs.GetTrkOffset(t, 20).x;
    // Puts the offset back so that the second pass starts from the same value and the two results
    // can be compared.
    doc.UndoStep();
  }
  // Offsets move at a third of the drag speed, here along with the mouse; edit mode gives the same
  // distance with the opposite sign.
  EXPECT_NEAR(moved[0], 30 * g.sizeU / 50 / 3, 1e-9);
  EXPECT_NEAR(moved[1], -moved[0], 1e-12);
  UiState(doc).edit_offsets = 0;
}

TEST_F(TrkViewTest, RightClickTogglesKeysAndLeavesLostFrames) {
  TrkViewMouse m;
  m.RightPress(doc, host);
  EXPECT_EQ(LastUndo(), "Set Key");
  EXPECT_GE(axs.FindTrkKey(t, 20), 0);
  m.RightPress(doc, host);
  EXPECT_EQ(LastUndo(), "Remove Key");
  EXPECT_LT(axs.FindTrkKey(t, 20), 0);
  doc.currentFrame = 80;  // never tracked
  // Counts the steps because the last undo name would stay "Remove Key" whether or not the click
  // did anything.
  const int32_t units = doc.undolist.Count();
  m.RightPress(doc, host);
  EXPECT_EQ(doc.undolist.Count(), units);
  EXPECT_LT(axs.FindTrkKey(t, 80), 0);
}

TEST_F(TrkViewTest, TwoSelectedTrackersMakeTheViewInert) {
  const int32_t u = scene.AddTracker();
  scene.Fill([&] { axs.SetTrkSelected(u, true); });
  EXPECT_EQ(PlanTrkViewPaint(doc, 100, 100).kind, TVP_GRAY);
  TrkViewMouse m;
  EXPECT_FALSE(m.Press(doc, host, TVK_LBUTTON, 50, 50, g));
  const int32_t units = doc.undolist.Count();
  m.RightPress(doc, host);
  EXPECT_EQ(doc.undolist.Count(), units);
}

TEST_F(TrkViewTest, WheelMovesTheFrameOrTracksInThePlayDirection) {
  TrkViewMouse m;
  // Half a step moves nothing, but the remainder stays in m, so the same object must receive the
  // next message.
  m.Wheel(doc, host, 60);
  EXPECT_EQ(doc.currentFrame, 20);
  m.Wheel(doc, host, 60);
  EXPECT_EQ(doc.currentFrame, 21);
  m.Wheel(doc, host, -30);
  m.Wheel(doc, host, 30);
  EXPECT_EQ(doc.currentFrame, 21);
  MenuStateOf(doc).tracking_on = 1;
  // The tiny positive rate gives only the direction: 240 units are still two whole steps, from
  // frame 21 to 23.
  MenuStateOf(doc).pbrate = 0.001;
  m.Wheel(doc, host, 240);
  EXPECT_EQ(doc.currentFrame, 23);
  EXPECT_EQ(LastUndo(), "Track Trackers");
  MenuStateOf(doc).tracking_on = 0;
}

TEST_F(TrkViewTest, PaintPlanLostFrameAndOffsetMarker) {
  doc.currentFrame = 80;
  EXPECT_EQ(PlanTrkViewPaint(doc, 100, 100).kind, TVP_LOST);
  doc.currentFrame = 20;
  scene.Fill([&] {
    axs.SetTrkOffsetActive(t, 0, true);
    axs.SetTrkOffset(t, 20, Point(0.01, 0));
  });
  const TrkViewPaint p = PlanTrkViewPaint(doc, 100, 100);
  EXPECT_TRUE(p.offsetMarker);
  EXPECT_TRUE(p.offsetKeyed);
  // The marker is measured from the view centre, pixel 50, with the offset scaled by 50 pixels per
  // sizeU.
  EXPECT_NEAR(p.offX, 50 + 50 * 0.01 / g.sizeU, 1e-9);
  EXPECT_NEAR(p.pu, 0.1, 1e-6);  // drawn without the offset
}

}  // namespace
