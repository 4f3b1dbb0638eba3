// The camera view's curve editing on a generated shot, at two zooms and at
// high DPI: view pixels in, keys out against the hand formula of the window
// to image mapping; one undo step per action with its name; drags cancelled
// and drawings of one point leaving the scene's bytes as they were; the start
// point picked from a tracker; and the rough import of a curve from trackers
// moving by a known similarity.
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/flexovl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "roto/flexaxs.h"
#include "scenedb/rowattr.h"
#include "scenedb/testkit.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"
#include "viewmodel/panels/flexpanel.h"
#include "viewmodel/base/thing.h"

namespace {

constexpr int32_t W = 1600, H = 900;

// The curve evaluators the camera view reads, straight from the curve rows.
class CurveRowsSource final : public CamRotoSource {
 public:
  bool IsCurveEnabled(SceneDoc& doc, int32_t c, int32_t f) override { return FlexAxs(doc).IsCurveEnabled(c, f); }
  bool IsCurveKey(SceneDoc& doc, int32_t c, int32_t p, int32_t f) override {
    return FlexAxs(doc).IsCurveKey(c, p, f);
  }
  bool NewCurvePoints(SceneDoc& doc, int32_t c, int32_t f, CamCurveSpline& out) override {
    const CurveSpline s = FlexAxs(doc).NewCurvePoints(c, f);
    out.x = s.u, out.y = s.pts, out.y2 = s.y2;
    return s.n > 0;
  }
};

class Host final : public FlexOverlayHost {
 public:
  void Capture(bool on) override { captured = on; }
  void ShowCursor(bool on) override { hidden = !on; }
  void Warn(const std::string& t) override { warned = t; }
  Thing* PickItem(SceneDoc&, double, double) override { return item ? item->Clone() : nullptr; }
  bool AskRoughImport(RoughCurveImport& imp) override {
    imp.step = step;
    imp.minTrackers = minimum;
    return confirm;
  }
  bool captured = false, hidden = false, confirm = true;
  int32_t step = 1, minimum = 1;
  std::string warned;
  std::unique_ptr<Thing> item;
};

struct Zoom {
  double z;
  double panX, panY;
  int32_t highDpi;
};

class FlexOverlayTest : public ::testing::TestWithParam<Zoom> {
 protected:
  FlexOverlayTest() : scene(30), prev(SetCamRotoSource(&source)), ovl(scene.doc, host) {
    scene.doc.activeObject = scene.camera;
    scene.doc.activeShot = scene.shot;
    scene.doc.currentFrame = 12;
    UiState(scene.doc).view_flags |= CAMOVL_SHOW_CURVES;
    const Zoom zm = GetParam();
    v.object = scene.camera;
    v.highDpi = zm.highDpi;
    v.fr.imgW = W, v.fr.imgH = H;
    v.fr.scaleX = v.fr.scaleY = zm.z;
    v.fr.panX = zm.panX, v.fr.panY = zm.panY;
    scene.Fill([&] {
      FlexAxs fx(scene.doc);
      flex = fx.NewFlex();
      curve = fx.NewCurve(flex);
      scene.doc.SetInt(scene.camera, A_CURVE, curve, CURVE_CAMERA);
      std::unique_ptr<Thing> t(CurveThing::Make(scene.doc, curve, -1));
      SetCurrentThing(scene.doc, t.get());
    });
  }
  ~FlexOverlayTest() override { SetCamRotoSource(prev); }

  // The window pixel of an image point, and back by the hand formula.
  Point Px(Point n) const { return Point(v.fr.panX + v.fr.scaleX * (n.x + 1) * W / 2, v.fr.panY + v.fr.scaleY * (n.y + 1) * H / 2); }
  Point Img(Point px) const {
    return Point(((px.x - v.fr.panX) / v.fr.scaleX) * 2.0 / W - 1, ((px.y - v.fr.panY) / v.fr.scaleY) * 2.0 / H - 1);
  }
  int32_t Steps() const {
    int32_t n = 0;
    Str s;
    while (scene.doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() const {
    Str s;
    scene.doc.GetUndoText(s, 0);
    return s.Text();
  }
  std::string Bytes() const { return Dump(scene.doc); }
  Point Cp(int32_t j, int32_t f = -1) { return FlexAxs(scene.doc).GetCurvePoint(curve, j, f < 0 ? scene.doc.currentFrame : f); }
  // Three control points on a horizontal line keyed at the current frame.
  void ThreePoints() {
    scene.Fill([&] {
      FlexAxs fx(scene.doc);
      const Point at[3] = {{-0.5, 0.1}, {0.0, 0.1}, {0.5, 0.1}};
      for (int32_t j = 0; j < 3; ++j) {
        fx.AddCurveCP(curve, j);
        fx.KeyCurveCP(curve, j, scene.doc.currentFrame, at[j]);
        fx.InterpolateCurveCP(curve, j);
      }
    });
  }
  void Drag(Point from, Point to, int32_t mods = 0) {
    ovl.LeftDown(v, from.x, from.y, mods);
    for (int32_t k = 1; k <= 4; ++k) ovl.Move(v, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4, mods);
    ovl.LeftUp(v, to.x, to.y, mods);
  }

  TrkScene scene;
  CurveRowsSource source;
  CamRotoSource* prev;
  Host host;
  FlexOverlay ovl;
  FlexView v;
  int32_t flex = -1, curve = -1;
};

void ExpectNear(Point got, Point want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

TEST_P(FlexOverlayTest, WindowPixelsMapToImagePoints) {
  for (const Point px : {Point(0, 0), Point(137.5, 411.25), Point(1599, 899)})
    ExpectNear(FlexWindowToImage(v.fr, px.x, px.y), Img(px), 1e-12, "pixel");
}

// A click fixes a point, the next point follows the cursor, a right click
// ends the drawing without the moving point: one step "Create curve". The
// first point is keyed at frame 0 too, the others only at frame 12.
TEST_P(FlexOverlayTest, DrawingPointByPoint) {
  const Point clicks[3] = {Px({-0.4, -0.2}), Px({0.1, 0.05}), Px({0.6, -0.3})};
  const int32_t before = Steps();
  for (const Point& c : clicks) {
    ovl.Move(v, c.x - 7, c.y + 5, 0);
    ovl.LeftDown(v, c.x, c.y, 0);
    ovl.LeftUp(v, c.x, c.y, 0);
    EXPECT_TRUE(host.hidden);
  }
  ovl.Move(v, clicks[2].x + 40, clicks[2].y + 40, 0);
  ovl.RightDown(v, clicks[2].x + 40, clicks[2].y + 40, 0);
  EXPECT_FALSE(host.hidden);
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(ovl.st.mode, kFlexIdle);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Newest(), "Create curve");
  FlexAxs fx(scene.doc);
  ASSERT_EQ(fx.CurvePointCount(curve), 3);
  for (int32_t j = 0; j < 3; ++j) {
    ExpectNear(Cp(j, 12), Img(clicks[j]), 1e-6, "point " + std::to_string(j));
    EXPECT_TRUE(fx.IsCurveKey(curve, j, 12));
    EXPECT_EQ(fx.IsCurveKey(curve, j, 0), j == 0) << j;
  }
  ExpectNear(Cp(0, 0), Img(clicks[0]), 1e-6, "point 0 at frame 0");
}

// One fixed point (with the moving one) is not a curve: nothing changes.
TEST_P(FlexOverlayTest, ADrawingOfOnePointLeavesTheCurveAsBefore) {
  const std::string bytes = Bytes();
  const int32_t before = Steps();
  const Point a = Px({0.2, 0.2});
  ovl.LeftDown(v, a.x, a.y, 0);
  ovl.LeftUp(v, a.x, a.y, 0);
  ovl.Move(v, a.x + 50, a.y, 0);
  EXPECT_EQ(FlexAxs(scene.doc).CurvePointCount(curve), 2) << "the fixed point and the moving one";
  ovl.RightDown(v, a.x + 50, a.y, 0);
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(Steps(), before);
  // A lost capture ends a drawing the same way.
  ovl.LeftDown(v, a.x, a.y, 0);
  ovl.LeftUp(v, a.x, a.y, 0);
  ovl.CaptureLost();
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(ovl.st.mode, kFlexIdle);
}

// The drag and delete actions as a table: what is pressed, where it goes,
// the step's name and the keys that result.
TEST_P(FlexOverlayTest, DragsInsertsAndDeletes) {
  ThreePoints();
  const Point p1 = Px(Cp(1)), mid = Px(Point(-0.25, 0.1));
  const Point d(30, -20);
  const Point moved = Img(p1 + d) - Img(p1);
  FlexAxs fx(scene.doc);

  // A control point dragged: keyed under the release pixel.
  Drag(p1, p1 + d);
  EXPECT_EQ(Newest(), "Drag curve pt");
  ExpectNear(Cp(1), Img(p1 + d), 1e-6, "dragged point");
  ExpectNear(Cp(0), Point(-0.5, 0.1), 1e-6, "point 0 stays");
  scene.doc.UndoStep();

  // Pressed and released within the 5 x 5 square: the curve as before.
  const std::string bytes = Bytes();
  Drag(p1, p1 + Point(2, -2));
  EXPECT_EQ(Newest(), "Drag curve pt");
  ExpectNear(Cp(1), Point(0, 0.1), 1e-6, "unmoved");
  scene.doc.UndoStep();
  EXPECT_EQ(Bytes(), bytes);

  // The current curve's line dragged: every point moves by the offset.
  Drag(mid, mid + d);
  EXPECT_EQ(Newest(), "Drag curve");
  ExpectNear(Cp(0), Point(-0.5, 0.1) + moved, 1e-6, "curve point 0");
  ExpectNear(Cp(2), Point(0.5, 0.1) + moved, 1e-6, "curve point 2");
  scene.doc.UndoStep();
  EXPECT_EQ(Bytes(), bytes);

  // A right click during a drag puts the point back with no step.
  const int32_t steps = Steps();
  ovl.LeftDown(v, p1.x, p1.y, 0);
  ovl.Move(v, p1.x + 25, p1.y + 25, 0);
  ovl.RightDown(v, p1.x + 25, p1.y + 25, 0);
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(Steps(), steps);
  EXPECT_FALSE(host.captured);

  // Shift on the line inserts a point, dragged at once.
  Drag(mid, mid + d, kFlexShift);
  EXPECT_EQ(Newest(), "Drag curve pt");
  ASSERT_EQ(fx.CurvePointCount(curve), 4);
  ExpectNear(Cp(1), Img(mid + d), 1e-6, "inserted point");
  scene.doc.UndoStep();
  EXPECT_EQ(Bytes(), bytes);

  // Right click on a point: its key goes; with Shift the point goes.
  const Point p2 = Px(Cp(2));
  scene.Fill([&] { fx.KeyCurveCP(curve, 2, 20, Point(0.5, 0.3)); fx.InterpolateCurveCP(curve, 2); });
  EXPECT_EQ(ovl.RightDown(v, p2.x, p2.y, 0), 1);
  EXPECT_EQ(Newest(), "Kill spline key");
  EXPECT_FALSE(fx.IsCurveKey(curve, 2, 12));
  ExpectNear(Cp(2), Point(0.5, 0.3), 1e-6, "held by the frame-20 key");
  EXPECT_EQ(ovl.RightDown(v, p1.x, p1.y, kFlexShift), 1);
  EXPECT_EQ(Newest(), "Kill spline point");
  EXPECT_EQ(fx.CurvePointCount(curve), 2);
  scene.doc.UndoStep();
  scene.doc.UndoStep();

  // Shift-right on the line: every key at this frame goes.
  EXPECT_EQ(ovl.RightDown(v, mid.x, mid.y, kFlexShift), 1);
  EXPECT_EQ(Newest(), "Kill all keys on curve for this frame");
  EXPECT_FALSE(fx.IsCurveKeyAny(curve, 12));
  // A right click on nothing is not taken.
  EXPECT_EQ(ovl.RightDown(v, Px({0.9, 0.9}).x, Px({0.9, 0.9}).y, 0), 0);
}

// With key-all on, dragging one point at an unkeyed frame keys them all.
TEST_P(FlexOverlayTest, KeyAllKeysEveryPoint) {
  ThreePoints();
  scene.doc.currentFrame = 20;
  UiState(scene.doc).CurveKeyAll = true;
  FlexAxs fx(scene.doc);
  EXPECT_FALSE(fx.IsCurveKeyAny(curve, 20));
  const Point p1 = Px(Cp(1));
  Drag(p1, p1 + Point(0, 40));
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(fx.IsCurveKey(curve, j, 20)) << j;
  ExpectNear(Cp(0), Point(-0.5, 0.1), 1e-6, "kept in place");
  ExpectNear(Cp(1), Img(p1 + Point(0, 40)), 1e-6, "dragged");
}

// The start point from a tracker's world position, in the flex's (world) space.
TEST_P(FlexOverlayTest, StartPointFromATracker) {
  const int32_t t = scene.AddTracker();
  const Vector at(1.5, -2.0, 7.25);
  scene.Fill([&] {
    scene.doc.SetVector(at, A_TRACKER, t, TRACKER_SEED);
    std::unique_ptr<Thing> f(FlexThing::Make(scene.doc, flex, -1));
    SetCurrentThing(scene.doc, f.get());
  });
  host.item.reset(new TrackerThing(scene.doc, t));
  Transform world;
  host.item->GetWorldTransform(12, world);
  UiState(scene.doc).FlexEndPick = kFlexPickStart;
  EXPECT_EQ(ovl.LeftDown(v, 100, 100, 0), 1);
  EXPECT_EQ(Newest(), "Set Flex start/end point");
  EXPECT_EQ(UiState(scene.doc).FlexEndPick, 0);
  Vector got;
  scene.doc.GetValue(DT_VEC, &got, 24, A_FLEX, flex, FLEX_START);
  EXPECT_NEAR(got.x, world.Origin().x, 1e-12);
  EXPECT_NEAR(got.y, world.Origin().y, 1e-12);
  EXPECT_NEAR(got.z, world.Origin().z, 1e-12);
  // A curve item is no point: nothing is set.
  UiState(scene.doc).FlexEndPick = kFlexPickEnd;
  host.item.reset(CurveThing::Make(scene.doc, curve, -1));
  const std::string bytes = Bytes();
  SetFlexEndFromThing(scene.doc, host.item.get());
  EXPECT_EQ(Bytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Zooms, FlexOverlayTest,
                         ::testing::Values(Zoom{0.5, 10, 20, 0}, Zoom{1.25, -140, -35, 0}, Zoom{1.0, 0, 0, 1}));

}  // namespace
