// The roto overlay's gestures on a generated shot, pressed, moved and released
// in view pixels at two zooms and at high DPI: the resulting keys against
// values computed by hand from the window-to-shot mapping and the handle
// frame, one undo step per gesture with its name, cancels and empty
// creations leaving the scene's bytes as they were, a spline deleted under a
// gesture, and the tracker import.
#include "viewmodel/camera/rotoovl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "scenedb/testkit.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

constexpr int32_t W = 1600, H = 900;
constexpr double kAspect = 16.0 / 9.0;

// The roto evaluators the camera view reads, straight from the spline rows.
class RowsSource final : public CamRotoSource {
 public:
  bool IsSplineEnabled(SceneDoc& doc, int32_t s, int32_t f) override { return RotoAxs(doc).IsSplineEnabled(s, f); }
  bool IsSplineTrackKey(SceneDoc& doc, int32_t s, int32_t t, int32_t f) override {
    return RotoAxs(doc).IsSplineTrackKey(s, t, f);
  }
  bool GetSplineTrackPos(SceneDoc& doc, int32_t s, int32_t t, int32_t f, Point& out) override {
    RotoAxs roto(doc);
    if (t < 0 || t >= roto.SplineTrackCount(s)) return false;
    out = roto.GetSplineTrackPos(s, t, f);
    return true;
  }
  bool EvalSplineOutline(SceneDoc& doc, int32_t s, int32_t f, double tol, SplineOutline& out) override {
    if (RotoAxs(doc).SplineShot(s) < 0) return false;
    ::EvalSplineOutline(out, doc, s, f, tol);
    return !out.points.empty();
  }
};

class Host final : public RotoOverlayHost {
 public:
  void Capture(bool on) override { captured = on; }
  void ShowCursor(bool on) override { hidden = !on; }
  void ToolDone(RotoTool) override { ++toolsDone; }
  void Warn(const std::string& t) override { warned = t; }
  int32_t AskYesNoCancel(const std::string&) override { return answer; }
  bool captured = false, hidden = false;
  int32_t toolsDone = 0, answer = 1;
  std::string warned;
};

// A view of the whole image at a zoom, panned, optionally at high DPI.
struct Zoom {
  double z;
  double panX, panY;
  int32_t highDpi;
};

class RotoOverlayTest : public ::testing::TestWithParam<Zoom> {
 protected:
  RotoOverlayTest() : scene(10), prev(SetCamRotoSource(&source)), ovl(scene.doc, host) {
    Unrecorded(scene.doc, [&] { scene.doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT); });
    scene.doc.activeObject = scene.camera;
    scene.doc.activeShot = scene.shot;
    scene.doc.currentFrame = 3;
    const Zoom zm = GetParam();
    v.shot = scene.shot;
    v.cameraActive = true;
    v.spl.object = scene.camera;
    v.spl.highDpi = zm.highDpi;
    v.spl.fr.imgW = W, v.spl.fr.imgH = H;
    v.spl.fr.scaleX = v.spl.fr.scaleY = zm.z;
    v.spl.fr.panX = zm.panX, v.spl.fr.panY = zm.panY;
  }
  ~RotoOverlayTest() override { SetCamRotoSource(prev); }

  // The window pixel of a shot point, and back by the hand formula.
  Point Px(Point s) const {
    const CamOvlFrame& f = v.spl.fr;
    return Point(f.panX + f.scaleX * (s.x / kAspect + 1) * W / 2, f.panY + f.scaleY * (s.y + 1) * H / 2);
  }
  Point Shot(Point px) const {
    const CamOvlFrame& f = v.spl.fr;
    return Point(kAspect * (((px.x - f.panX) / f.scaleX) * 2.0 / W - 1), ((px.y - f.panY) / f.scaleY) * 2.0 / H - 1);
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
  Point Pos(int32_t s, int32_t t) { return RotoAxs(scene.doc).GetSplineTrackPos(s, t, scene.doc.currentFrame); }
  void Drag(Point from, Point to, int32_t mods = 0, int32_t steps = 4) {
    ovl.LeftDown(v, from.x, from.y, mods);
    for (int32_t k = 1; k <= steps; ++k)
      ovl.Move(v, from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps, mods);
    ovl.LeftUp(v, to.x, to.y, mods);
  }
  // A box from shot (-0.6, -0.4) to (0.4, 0.3), drawn with the Box tool.
  int32_t Box() {
    ovl.st.tool = RotoTool::Box;
    ovl.st.stickyTool = true;
    Drag(Px(Point(-0.6, -0.4)), Px(Point(0.4, 0.3)));
    ovl.st.tool = RotoTool::None;
    return RotoAxs(scene.doc).GetSplineCount() - 1;
  }
  // The middle of the box's edge from point 2 to point 3, clear of its
  // control points and origin.
  Point OnOutline(int32_t s = 0) {
    const Point a = Pos(s, 2), b = Pos(s, 3);
    return Px(Point((a.x + b.x) / 2, (a.y + b.y) / 2));
  }

  TrkScene scene;
  RowsSource source;
  CamRotoSource* prev;
  Host host;
  RotoOverlay ovl;
  RotoView v;
};

void ExpectNear(Point a, Point b, double tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

TEST_P(RotoOverlayTest, WindowPixelsMapToShotCoordinates) {
  for (const Point px : {Point(0, 0), Point(123.25, 77.5), Point(900, 400)}) {
    const Point s = RotoWindowToShot(v.spl.fr, px.x, px.y, kAspect);
    ExpectNear(s, Shot(px), 1e-12, "pixel");
    ExpectNear(Px(s), px, 1e-9, "round trip");
  }
}

TEST_P(RotoOverlayTest, BoxAndCircleByDrag) {
  const std::string empty = Bytes();
  const int32_t steps = Steps();
  // A press and release in one place spans nothing: no spline, no step.
  ovl.st.tool = RotoTool::Box;
  const Point at = Px(Point(0.1, 0.1));
  ovl.LeftDown(v, at.x, at.y, 0);
  EXPECT_TRUE(host.captured);
  EXPECT_TRUE(host.hidden);
  ovl.LeftUp(v, at.x, at.y, 0);
  EXPECT_EQ(Bytes(), empty);
  EXPECT_EQ(Steps(), steps);
  EXPECT_FALSE(host.captured);
  EXPECT_FALSE(host.hidden);
  // A real box: corners at the shot points of the press and the release.
  const Point a = Px(Point(-0.6, -0.4)), b = Px(Point(0.4, 0.3));
  Drag(a, b);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Create Spline Box");
  EXPECT_EQ(ovl.st.tool, RotoTool::None);  // one spline at a time
  EXPECT_EQ(host.toolsDone, 1);  // not by the empty one
  RotoAxs roto(scene.doc);
  ASSERT_EQ(roto.GetSplineCount(), 1);
  const int32_t s = 0;
  EXPECT_EQ(roto.GetSelectedSpline(), s);
  const Point p1 = Shot(a), p2 = Shot(b);
  const Point want[4] = {p1, Point(p2.x, p1.y), p2, Point(p1.x, p2.y)};
  ASSERT_EQ(roto.SplineTrackCount(s), 6);
  for (const Point& w : want) {
    double best = 1e9;
    for (int32_t t = 2; t < 6; ++t) best = std::min(best, std::hypot(Pos(s, t).x - w.x, Pos(s, t).y - w.y));
    EXPECT_LT(best, 1e-6);
  }
  // A circle on the press and release as its diameter.
  ovl.st.tool = RotoTool::Circle;
  ovl.st.stickyTool = true;
  const Point c = Px(Point(0.2, -0.5)), d = Px(Point(0.8, -0.2));
  Drag(c, d);
  EXPECT_EQ(Newest(), "Create Spline Circle");
  EXPECT_EQ(ovl.st.tool, RotoTool::Circle);  // switched on with Shift: stays
  ASSERT_EQ(roto.GetSplineCount(), 2);
  const Point q1 = Shot(c), q2 = Shot(d);
  const Point centre((q1.x + q2.x) / 2, (q1.y + q2.y) / 2);
  const double r = std::hypot(q2.x - q1.x, q2.y - q1.y) / 2;
  ExpectNear(Pos(1, 0), centre, 1e-6, "circle centre");
  for (int32_t t = 2; t < roto.SplineTrackCount(1); ++t)
    EXPECT_NEAR(std::hypot(Pos(1, t).x - centre.x, Pos(1, t).y - centre.y), r, 1e-6) << t;
}

TEST_P(RotoOverlayTest, OutlineGesturesTranslateRotateAndScale) {
  const int32_t s = Box();
  RotoAxs roto(scene.doc);
  const int32_t n = roto.SplineTrackCount(s);
  struct Case {
    int32_t mods;
    const char* name;
  };
  const Case cases[] = {{0, "Translate spline"},
                        {kRotoCtrl, "Rotate spline"},
                        {kRotoAlt, "Scale spline"},
                        {kRotoAlt | kRotoCtrl, "Scale and rotate spline"}};
  for (const Case& k : cases) {
    std::vector<Point> before;
    for (int32_t t = 0; t < n; ++t) before.push_back(Pos(s, t));
    const Point O = before[0];
    const std::string bytes = Bytes();
    const int32_t steps = Steps();
    const Point from = OnOutline(), to = from + Point(37, -52);
    // Cancelled by the right button: the scene as it was, no step.
    ovl.LeftDown(v, from.x, from.y, k.mods);
    ovl.Move(v, to.x, to.y, k.mods);
    ovl.RightDown(v, to.x, to.y, 0);
    EXPECT_EQ(Bytes(), bytes) << k.name;
    EXPECT_EQ(Steps(), steps) << k.name;
    Drag(from, to, k.mods);
    EXPECT_EQ(Steps(), steps + 1) << k.name;
    EXPECT_EQ(Newest(), k.name);
    const Point p = Shot(from), c = Shot(to);
    const Point pv = p - O, cv = c - O;
    double a = std::atan2(cv.y, cv.x) - std::atan2(pv.y, pv.x), r = std::hypot(cv.x, cv.y) / std::hypot(pv.x, pv.y);
    if (!(k.mods & kRotoCtrl)) a = 0;
    if (!(k.mods & kRotoAlt)) r = 1;
    const Point shift = k.mods == 0 ? c - p : Point();
    for (int32_t t = 0; t < n; ++t) {
      if (t == 1) continue;
      const Point d = before[t] - O;
      const Point want = O + shift + Point(r * (std::cos(a) * d.x - std::sin(a) * d.y), r * (std::sin(a) * d.x + std::cos(a) * d.y));
      ExpectNear(Pos(s, t), want, 1e-6, std::string(k.name) + " track " + std::to_string(t));
    }
  }
  // A press and release on the outline without moving 3 pixels selects it.
  const std::string bytes = Bytes();
  ovl.LeftDown(v, OnOutline().x, OnOutline().y, 0);
  ovl.Move(v, OnOutline().x + 2, OnOutline().y - 2, 0);
  ovl.LeftUp(v, OnOutline().x + 2, OnOutline().y - 2, 0);
  EXPECT_EQ(Newest(), "Select spline");
  EXPECT_EQ(Bytes(), bytes);
}

TEST_P(RotoOverlayTest, DraggingSelectedPointsMovesThemRigidly) {
  const int32_t s = Box();
  RotoAxs roto(scene.doc);
  // Points 2 and 3 selected with Shift, then 4 dragged with them.
  for (const int32_t t : {2, 3}) {
    const Point px = Px(Pos(s, t));
    ovl.LeftDown(v, px.x, px.y, kRotoShift);
    EXPECT_EQ(Newest(), "Select spline point");
  }
  const Point px = Px(Pos(s, 4));
  ovl.LeftDown(v, px.x, px.y, kRotoShift);
  std::vector<Point> before;
  for (int32_t t = 0; t < 6; ++t) before.push_back(Pos(s, t));
  const Point to = px + Point(-41.5, 23);
  Drag(px, to);
  EXPECT_EQ(Newest(), "Drag spline points");
  // The dragged point under the cursor (rounded to the pixel the hit saw),
  // the others by the same offset.
  const Point d = Pos(s, 4) - before[4];
  ExpectNear(Pos(s, 4), Shot(to), 1e-6, "under the cursor");
  for (const int32_t t : {2, 3}) ExpectNear(Pos(s, t), before[t] + d, 1e-6, "rigid " + std::to_string(t));
  ExpectNear(Pos(s, 5), before[5], 1e-6, "unselected");
  ExpectNear(Pos(s, 0), before[0], 1e-6, "origin");
  // A right click on a selected keyed point unkeys every selected point.
  const Point on = Px(Pos(s, 4));
  ovl.RightDown(v, on.x, on.y, 0);
  EXPECT_EQ(Newest(), "Kill spline key");
  for (const int32_t t : {2, 3, 4}) EXPECT_FALSE(roto.IsSplineTrackKey(s, t, scene.doc.currentFrame)) << t;
}

TEST_P(RotoOverlayTest, DrawingPointByPoint) {
  const std::string empty = Bytes();
  const int32_t steps = Steps();
  ovl.st.tool = RotoTool::Create;
  ovl.st.stickyTool = true;
  const Point pts[] = {Px(Point(0, 0)), Px(Point(-0.5, -0.5)), Px(Point(0.5, -0.5)), Px(Point(0.5, 0.5))};
  // Two points, then the right button: no spline, no step.
  for (int32_t k = 0; k < 3; ++k) {
    ovl.Move(v, pts[k].x, pts[k].y, 0);
    ovl.LeftDown(v, pts[k].x, pts[k].y, 0);
    ovl.LeftUp(v, pts[k].x, pts[k].y, 0);
  }
  ovl.Move(v, pts[3].x, pts[3].y, 0);  // the point that follows the cursor
  ovl.RightDown(v, pts[3].x, pts[3].y, 0);
  EXPECT_EQ(Bytes(), empty);
  EXPECT_EQ(Steps(), steps);
  // Three points, the last made a corner by a double click.
  gRotoDefaultCorner = false;
  for (int32_t k = 0; k < 4; ++k) {
    ovl.LeftDown(v, pts[k].x, pts[k].y, 0);
    ovl.LeftUp(v, pts[k].x, pts[k].y, 0);
  }
  ovl.DoubleClick(v, pts[3].x, pts[3].y, 0);
  EXPECT_TRUE(gRotoDefaultCorner);
  gRotoDefaultCorner = false;
  ovl.Move(v, pts[3].x + 30, pts[3].y + 30, 0);
  ovl.RightDown(v, pts[3].x + 30, pts[3].y + 30, 0);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Create spline");
  RotoAxs roto(scene.doc);
  ASSERT_EQ(roto.GetSplineCount(), 1);
  ASSERT_EQ(roto.SplineTrackCount(0), 5);
  for (int32_t k = 0; k < 4; ++k) ExpectNear(Pos(0, k == 0 ? 0 : k + 1), Shot(pts[k]), 1e-6, std::to_string(k));
  EXPECT_TRUE(roto.IsSplineTrackKey(0, 0, 0));  // the origin also at frame 0
  EXPECT_FALSE(roto.IsSplineCorner(0, 3));
  EXPECT_TRUE(roto.IsSplineCorner(0, 4));
}

TEST_P(RotoOverlayTest, ASplineDeletedUnderTheGestureIsLetGo) {
  const int32_t s = Box();
  const int32_t steps = Steps();
  ovl.LeftDown(v, OnOutline().x, OnOutline().y, 0);
  ASSERT_EQ(ovl.st.mode, kRotoTranslate);
  // Removed behind the overlay's back (a script, another window's undo).
  RotoAxs(scene.doc).DeleteSpline(s);
  ovl.Move(v, OnOutline().x + 20, OnOutline().y, 0);
  EXPECT_EQ(ovl.st.mode, kRotoIdle);
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(RotoAxs(scene.doc).GetSplineCount(), 1);  // the deletion was inside the abandoned group
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(ovl.LeftDown(v, 5, 5, 0), 0);
}

TEST_P(RotoOverlayTest, TrackerImportKeysTheTrackedPositions) {
  const int32_t s = Box();
  TrkAxs& trk = Trk(scene.doc);
  const int32_t t = scene.AddTracker();
  std::vector<Point> path;
  scene.Fill([&] {
    trk.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < 10; ++f) {
      path.emplace_back(-0.3 + 0.05 * f, 0.2 - 0.03 * f * f / 10.0);
      if (f != 6) trk.SetTrkFrame(t, f, TRK_VALID | TRK_ENABLED, path.back(), 1.0, false);
    }
    trk.ClearTrkSelection();
    trk.SetTrkSelected(t, true);
  });
  Point got;
  double fom = 0;
  ASSERT_TRUE(trk.GetTrkFrame(t, 2, got, fom, false) & TRK_VALID);
  const Point px = Px(Pos(s, 3));
  ovl.st.tool = RotoTool::ImportTracker;
  // Absolute: the control point follows the tracker wherever it is valid.
  host.answer = 0;
  ovl.LeftDown(v, px.x, px.y, 0);
  EXPECT_EQ(Newest(), "Import Tracker");
  RotoAxs roto(scene.doc);
  for (int32_t f = 0; f < 10; ++f) {
    if (f == 6) {
      EXPECT_FALSE(roto.IsSplineTrackKey(s, 3, f));
      continue;
    }
    EXPECT_TRUE(roto.IsSplineTrackKey(s, 3, f)) << f;
    ExpectNear(roto.GetSplineTrackPos(s, 3, f), Point(kAspect * path[f].x, path[f].y), 1e-6, "frame " + std::to_string(f));
  }
  // Cancel asks nothing more and leaves no step.
  const int32_t steps = Steps();
  ovl.st.tool = RotoTool::ImportTracker;
  host.answer = -1;
  const Point px2 = Px(Pos(s, 2));
  ovl.LeftDown(v, px2.x, px2.y, 0);
  EXPECT_EQ(Steps(), steps);
  // Without exactly one selected tracker: a warning.
  scene.Fill([&] { trk.ClearTrkSelection(); });
  host.answer = 1;
  ovl.LeftDown(v, px2.x, px2.y, 0);
  EXPECT_EQ(host.warned, "Pre-select exactly one tracker");
  EXPECT_EQ(Steps(), steps);
}

INSTANTIATE_TEST_SUITE_P(Zooms, RotoOverlayTest,
                         ::testing::Values(Zoom{0.5, 10, 20, 0}, Zoom{1.25, -140, -35, 0}, Zoom{1.0, 4, 8, 1}));

}  // namespace
