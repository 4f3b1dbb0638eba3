// Planar trackers in the camera view: the hit table over a generated 2-D
// tracker (codes, indexes, first-hit order), what is drawn by state, and the
// overlay's gestures: four clicks make one tracker keyed 0, 1, 3, 2 with one
// undo step, a right click abandons, corner drags at the relative-drag gains,
// a plain click leaves no step, the search drag keys only the search region;
// the 3-D drags on the pose (rescale, rotation, apex, the corner rule and its
// Alt refit), in-plane masks, new trackers' settings and the pick hooks.
#include "viewmodel/camera/plnview.h"

#include <gtest/gtest.h>


#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str.h"

#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "prefs/prefids.h"
#include "viewmodel/camera/camview.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "support/trkscene.h"
#include "viewmodel/camera/eaglei.h"
#include "tracking/trkrec.h"
#include "planar/zplnflat.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/trkplanar.h"
#include "support/pickforms.h"

namespace {

// A 640 x 480 image shown 1:1: client = (1 + u) * 320, (1 + v) * 240.
class PlnViewTest : public ::testing::Test {
 protected:
  PlnViewTest() {
    view.geom.FitImage(640, 480, 640.0 / 480.0, 640, 480);
    view.obj = sc.camera, view.shot = sc.shot;
    view.s = 0, view.w = 2, view.h = 2, view.slop = 2;
    view.viewFlags = CAMVU_SHOW_TRACKERS;
    state.doc = &sc.doc;
    state.camera = sc.camera;
    state.zoomX = view.geom.scaleX, state.zoomY = view.geom.scaleY;
    state.imageWidth = 640, state.imageHeight = 480;
    mapper = std::make_unique<Map3DCamView>(state);
    int32_t cam = sc.camera;
    mapper->Prepare(Transform(), kFrame, cam);
    sc.doc.currentPanel = PLNVU_PLANAR_PANEL;
  }
  // A 2-D ("2D TRS") planar tracker whose corners are (-0.5, -0.5), (0.5, -0.5),
  // (-0.5, 0.5), (0.5, 0.5) at every frame: client (160, 120) .. (480, 360);
  // keyed at frame 0 only, tracked at kFrame; selected alone.
  int32_t Planar(bool locked = false) {
    const int32_t t = sc.AddTracker();
    sc.Fill([&] {
      TrkAxs& axs = sc.axs();
      sc.doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      sc.doc.SetInt(0, A_TRACKER, t, TRACKER_PLNREFFRM);
      SetPlnFlags(axs, t, 6);  // "2D TRS"
      const Point c[4] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
      for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, c[k]);
      const Vector h[4] = {{-0.5, -0.5, 1}, {0.5, -0.5, 1}, {-0.5, 0.5, 1}, {0.5, 0.5, 1}};
      for (int32_t f = 0; f < 20; ++f) {
        axs.SetTrkFrame(t, f, f == 0 ? TRK_FLAGS_TRACKED | 8 : TRK_FLAGS_TRACKED, Point(0, 0), 0, true);
        SetPlnCorners(axs, t, f, h);
      }
      axs.SetTrkEnabled(t, 0, true);
      axs.ClearTrkSelection();
      axs.SetTrkSelected(t, true);
      if (locked) sc.doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
    });
    return t;
  }
  // A 3-D ("3D Perspective") tracker: the rectangle of kPose, keyed at frame 0 and
  // tracked at every frame; selected alone.
  int32_t Planar3D() {
    const int32_t t = sc.AddTracker();
    const double h = Aspect();
    Vector hom[4];
    Point pos[4];
    PlnCornersFromPose(Pose0(), h, hom, pos);
    sc.Fill([&] {
      TrkAxs& axs = sc.axs();
      sc.doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      sc.doc.SetInt(0, A_TRACKER, t, TRACKER_PLNREFFRM);
      SetPlnFlags(axs, t, PLN_3D);
      for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, pos[k]);
      for (int32_t f = 0; f < 20; ++f) {
        axs.SetTrkFrame(t, f, f == 0 ? TRK_FLAGS_TRACKED | 8 : TRK_FLAGS_TRACKED, Point(0, 0), 0, true);
        SetPlnCorners(axs, t, f, hom);
      }
      axs.SetTrkEnabled(t, 0, true);
      axs.ClearTrkSelection();
      axs.SetTrkSelected(t, true);
    });
    return t;
  }
  static PlnPose Pose0() {
    PlnPose p;
    const double v[8] = {0.05, -0.02, 0.35, -0.25, 0.1, 0.9, 1.3, 0.55};
    for (int32_t i = 0; i < 8; ++i) p.v[i] = v[i];
    return p;
  }
  double Aspect() {
    return sc.doc.GetSafeType(A_SHOT, sc.shot, SHOT_ASPECT) == DT_DBL ? sc.doc.GetDouble(A_SHOT, sc.shot, SHOT_ASPECT)
                                                                      : 1.0;
  }
  Pixel Px(const Point& n) {
    return Pixel{static_cast<int32_t>(std::lround((n.x + 1) * 320)), static_cast<int32_t>(std::lround((n.y + 1) * 240))};
  }
  Point Nm(int32_t x, int32_t y) { return Point(x / 320.0 - 1, y / 240.0 - 1); }
  // The pose of the keys at the frame (fails the test without one).
  PlnPose KeyPose(int32_t t) {
    Point k[4];
    for (int32_t c = 0; c < 4; ++c) k[c] = GetPlnKey(sc.axs(), t, c, kFrame);
    PlnPose p;
    EXPECT_EQ(PlnPoseFromCorners(k, Aspect(), &p), 1);
    return p;
  }
  int32_t Pick(int32_t t, int32_t x, int32_t y, int32_t* a = nullptr, int32_t* b = nullptr, int32_t f = kFrame) {
    return PickPlanarTracker(sc.doc, view, *mapper, t, f, x, y, a, b);
  }
  PlnOvlView Ovl() {
    PlnOvlView v;
    v.trk = view;
    v.geom = &view.geom;
    v.mapper = mapper.get();
    v.frame = kFrame;
    return v;
  }
  std::string Top() {
    Str s;
    return sc.doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  static constexpr int32_t kFrame = 5;
  TrkScene sc{20};
  CamTrkView view;
  CamViewState state;
  std::unique_ptr<Map3DCamView> mapper;
};

TEST_F(PlnViewTest, HitTableCodesIndexesAndFirstHitOrder) {
  const int32_t t = Planar();
  struct Case {
    int32_t x, y, code, a;
  } cases[] = {
      {160, 120, PLN_PART_CORNER, 0},  // a corner beats the two edges through it
      {481, 121, PLN_PART_CORNER, 1},  // within h + slop = 4
      {160, 360, PLN_PART_CORNER, 2},
      {483, 363, PLN_PART_CORNER, 3},
      {320, 120, PLNHIT_BODY, -1},     // an edge
      {480, 250, PLNHIT_BODY, -1},
      {320, 240, PLN_PART_CENTRE, -1}, // the reference cross at the centre
      {324, 240, PLN_PART_CENTRE, -1}, // its arm reaches 5 pixels
      {320, 236, PLN_PART_CENTRE, -1},
      {154, 114, PLN_PART_ROTATE, 0},  // 8 pixels beyond corner 0 from the middle
      {400, 300, 0, -1},               // inside, on nothing
      {600, 20, 0, -1},
  };
  for (const Case& c : cases) {
    int32_t a = 7, b = 7;
    EXPECT_EQ(Pick(t, c.x, c.y, &a, &b), c.code) << c.x << "," << c.y;
    EXPECT_EQ(a, c.a) << c.x << "," << c.y;
    EXPECT_EQ(b, -1);
  }
  // The grid lines of the counts: one u line at s = 1/2 is the vertical through the centre.
  sc.Fill([&] { sc.doc.SetInt(1, A_TRACKER, t, TRACKER_PLNOPTA); });
  EXPECT_EQ(Pick(t, 320, 300), PLNHIT_BODY);
  EXPECT_EQ(Pick(t, 320, 200), PLNHIT_BODY);
}

TEST_F(PlnViewTest, SearchRegionOnlyAwayFromKeyFramesAndNothingEditableWhenLocked) {
  const int32_t t = Planar();
  CamTrkState st;
  GatherCamTrkState(sc.doc, view, t, kFrame, *mapper, st);
  PlnGeom g;
  BuildPlnGeom(sc.doc, view, st, g);
  ASSERT_TRUE(g.editing);
  EXPECT_TRUE(g.hasSearch);
  // Its corners pick with their index, outside the tracker.
  int32_t a = -1;
  EXPECT_EQ(Pick(t, g.search[3].x, g.search[3].y, &a), PLN_PART_SEARCH_CORNER);
  EXPECT_EQ(a, 3);
  // At the key frame: no search region.
  GatherCamTrkState(sc.doc, view, t, 0, *mapper, st);
  BuildPlnGeom(sc.doc, view, st, g);
  EXPECT_FALSE(g.hasSearch);
  // Locked: no handles, no grid, no search region, but the outline is still drawn and hit.
  const int32_t l = Planar(true);
  sc.Fill([&] { sc.doc.SetInt(2, A_TRACKER, l, TRACKER_PLNOPTA); });
  GatherCamTrkState(sc.doc, view, l, kFrame, *mapper, st);
  BuildPlnGeom(sc.doc, view, st, g);
  EXPECT_FALSE(g.editing);
  EXPECT_FALSE(g.hasSearch);
  EXPECT_TRUE(g.grid.empty());
  for (const CamShape& s : st.planarShapes) EXPECT_NE(s.kind, CAMSH_FILL);
  EXPECT_EQ(Pick(l, 160, 120), PLNHIT_BODY);
  // The outline of the selected tracker is colour 9, handles 294 away from keys.
  sc.Fill([&] {
    sc.axs().ClearTrkSelection();
    sc.axs().SetTrkSelected(t, true);
  });
  GatherCamTrkState(sc.doc, view, t, kFrame, *mapper, st);
  bool outline9 = false, handle294 = false;
  for (const CamShape& s : st.planarShapes) {
    outline9 |= s.kind == CAMSH_LINE && s.pen.entry == 9 && s.y0 == 120 && s.y1 == 120;
    handle294 |= s.kind == CAMSH_FILL && s.pen.entry == PLNCOL_HANDLE && s.cx == 160 && s.cy == 120;
  }
  EXPECT_TRUE(outline9);
  EXPECT_TRUE(handle294);
  // The OpenGL handle: a quad of half-size h about (x, y - 1) (window row r spans y
  // r - 1 .. r): columns x - h .. x + h - 1 and rows y - h .. y + h - 1, against GDI's
  // x - h - 1 .. x + h - 1 on both axes, half a pixel apart.
  CamGLPaint paint;
  paint.thicker = 0;
  CamGLTracker gl;
  BuildCamTrkGL(st, view, paint, gl);
  const float h = static_cast<float>(view.h);
  const std::vector<float> quad{160 - h, 119 - h, 160 + h, 119 - h, 160 + h, 119 + h, 160 - h, 119 + h};
  bool found = false;
  for (const CamGLBatch& b : gl.batches)
    if (b.prim == CAMGL_QUADS && b.entry == PLNCOL_HANDLE)
      for (size_t i = 0; i + 8 <= b.xy.size(); i += 8) found |= std::vector<float>(b.xy.begin() + long(i), b.xy.begin() + long(i) + 8) == quad;
  EXPECT_TRUE(found);
}

TEST_F(PlnViewTest, FourClicksMakeOneTrackerKeyedInTheClickOrder) {
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  TrkAxs& axs = sc.axs();
  const int32_t before = axs.TNTracker();
  // Clicks at client points; with the left button up the corner follows the plain point.
  const int32_t px[4][2] = {{100, 100}, {300, 110}, {310, 300}, {90, 290}};
  ovl.BeginPlanarCreate(v, px[0][0], px[0][1]);
  ASSERT_EQ(ovl.st.mode, PLNM_CREATE);
  ovl.LeftUp(v, px[0][0], px[0][1], 0);
  for (int32_t i = 1; i < 4; ++i) {
    ovl.Move(v, px[i][0], px[i][1], 0, false);
    ovl.LeftDown(v, px[i][0], px[i][1], 0);
    ovl.LeftUp(v, px[i][0], px[i][1], 0);
  }
  EXPECT_EQ(ovl.st.mode, PLNM_IDLE);
  ASSERT_EQ(axs.TNTracker(), before + 1);
  const int32_t t = before;
  EXPECT_EQ(axs.GetTrkType(t), 4);
  EXPECT_TRUE(axs.IsTrkEnabled(t, kFrame));
  EXPECT_EQ(axs.NSelected(), 1);
  EXPECT_TRUE(axs.IsTrkSelected(t));
  // Corner order 0, 1, 3, 2: client (x, y) -> (x / 320 - 1, y / 240 - 1).
  const int32_t order[4] = {0, 1, 3, 2};
  for (int32_t i = 0; i < 4; ++i) {
    const Point k = GetPlnKey(axs, t, order[i], kFrame);
    EXPECT_NEAR(k.x, px[i][0] / 320.0 - 1.0, 1e-12) << i;
    EXPECT_NEAR(k.y, px[i][1] / 240.0 - 1.0, 1e-12) << i;
  }
  EXPECT_EQ(Top(), "Create planar tracker");
  sc.doc.UndoStep();
  EXPECT_EQ(axs.TNTracker(), before);
}

TEST_F(PlnViewTest, ARightClickDuringCreationLeavesNothing) {
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  const int32_t before = sc.axs().TNTracker();
  ovl.BeginPlanarCreate(v, 100, 100);
  ovl.LeftUp(v, 100, 100, 0);
  ovl.Move(v, 300, 100, 0, false);
  ovl.LeftDown(v, 300, 100, 0);
  ovl.LeftUp(v, 300, 100, 0);
  ovl.RightDown(v, 300, 100, 0);
  EXPECT_EQ(ovl.st.mode, PLNM_IDLE);
  EXPECT_EQ(sc.axs().TNTracker(), before);
}

TEST_F(PlnViewTest, CornerDragsAtTheRelativeDragGains) {
  const int32_t t = Planar();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  // 80 pixels right: 0.25 (plain), 2 (Shift), 0.02 (Ctrl) of 80 / 320 units.
  struct Case {
    int32_t mods;
    double gain;
  } cases[] = {{0, 0.25}, {kPlnShift, 2.0}, {kPlnCtrl, static_cast<double>(0.02f)}};
  for (const Case& c : cases) {
    ASSERT_EQ(ovl.LeftDown(v, 480, 360, c.mods), 1);
    ASSERT_EQ(ovl.st.mode, c.mods & kPlnShift ? PLNM_RESCALE : PLNM_CORNER);
    if (c.mods & kPlnShift) {
      // Shift at the press rescales instead; the Shift gain is tested mid-drag below.
      ovl.Cancel();
      continue;
    }
    ovl.Move(v, 560, 360, c.mods, true);
    ovl.LeftUp(v, 560, 360, c.mods);
    const Point k = GetPlnKey(sc.axs(), t, 3, kFrame);
    EXPECT_NEAR(k.x, 0.5 + c.gain * 80.0 / 320.0, 1e-9) << c.mods;
    EXPECT_NEAR(k.y, 0.5, 1e-9);
    EXPECT_EQ(Top(), "Move planar tracker corner");
    sc.doc.UndoStep();
  }
  // Shift held during the move.
  ovl.LeftDown(v, 480, 360, 0);
  ovl.Move(v, 480, 360 + 5, kPlnShift, true);
  ovl.Move(v, 480, 360 + 5 + 24, kPlnShift, true);
  ovl.LeftUp(v, 480, 389, kPlnShift);
  const Point k = GetPlnKey(sc.axs(), t, 3, kFrame);
  EXPECT_NEAR(k.y, 0.5 + 0.25 * 5 / 240.0 + 2.0 * 24 / 240.0, 1e-9);
}

TEST_F(PlnViewTest, APlainClickLeavesNoStepAndAShiftMoveKeysOnlyTheSearch) {
  const int32_t t = Planar();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  const std::string lastName = Top();
  ovl.LeftDown(v, 160, 120, 0);
  ovl.Move(v, 163, 123, 0, true);  // within 4 pixels
  ovl.LeftUp(v, 163, 123, 0);
  EXPECT_EQ(Top(), lastName);
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
  // A move of the body with Shift: the search keys change, the corners stay unkeyed.
  ovl.LeftDown(v, 320, 120, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_MOVE);
  EXPECT_EQ(ovl.Move(v, 352, 120, kPlnShift, true), 2);
  ovl.LeftUp(v, 352, 120, kPlnShift);
  EXPECT_EQ(Top(), "Move planar tracker");
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
  EXPECT_TRUE(IsPlnSearchKeyed(sc.axs(), t, kFrame));
  // Without Shift the corners are keyed so the reference point lands 0.1 to the right.
  sc.doc.UndoStep();
  ovl.LeftDown(v, 320, 120, 0);
  ovl.Move(v, 352, 120, 0, true);
  ovl.LeftUp(v, 352, 120, 0);
  ASSERT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 0, kFrame).x, -0.4, 1e-6);
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 3, kFrame).x, 0.6, 1e-6);
}

TEST_F(PlnViewTest, RescaleAndRotationAboutTheCentre) {
  const int32_t t = Planar();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  const double h = sc.doc.GetSafeType(A_SHOT, sc.shot, SHOT_ASPECT) == DT_DBL
                       ? sc.doc.GetDouble(A_SHOT, sc.shot, SHOT_ASPECT) : 1.0;
  auto key = [&](int32_t c) { return GetPlnKey(sc.axs(), t, c, kFrame); };
  // Uniform (Shift): the pointer from (0.5, 0.5) to (0.75, 0.75) about the centre: factor 1.5.
  ovl.LeftDown(v, 480, 360, kPlnShift);
  ASSERT_EQ(ovl.st.mode, PLNM_RESCALE);
  ovl.Move(v, 560, 420, kPlnShift, true);
  ovl.LeftUp(v, 560, 420, kPlnShift);
  EXPECT_EQ(Top(), "Rescale planar tracker");
  EXPECT_NEAR(key(0).x, -0.75, 1e-9);
  EXPECT_NEAR(key(0).y, -0.75, 1e-9);
  EXPECT_NEAR(key(3).x, 0.75, 1e-9);
  sc.doc.UndoStep();
  // Free: the pointer at (0.75, 0.25), plane point (0.875, 0.625): half extents 0.375 and 0.125.
  ovl.LeftDown(v, 480, 360, kPlnShift);
  ovl.Move(v, 560, 300, 0, true);
  ovl.LeftUp(v, 560, 300, 0);
  EXPECT_NEAR(key(0).x, -0.75, 1e-9);
  EXPECT_NEAR(key(0).y, -0.25, 1e-9);
  EXPECT_NEAR(key(3).x, 0.75, 1e-9);
  EXPECT_NEAR(key(3).y, 0.25, 1e-9);
  sc.doc.UndoStep();
  // Rotation: the hot spot of corner 3 (8 pixels out along the diagonal), dragged so
  // the angle in square units is 90 degrees; corner 3 goes by the rotation formula.
  ovl.LeftDown(v, 486, 366, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_ROTATE);
  const Point S = ovl.st.start;
  // M: S turned by 90 degrees in (u, v / h).
  const Point M(-S.y / h, S.x * h);
  const int32_t mx = static_cast<int32_t>(std::lround((M.x + 1) * 320)), my = static_cast<int32_t>(std::lround((M.y + 1) * 240));
  ovl.Move(v, mx, my, 0, true);
  ovl.LeftUp(v, mx, my, 0);
  EXPECT_EQ(Top(), "Rotate planar tracker");
  const Point Mq(mx / 320.0 - 1, my / 240.0 - 1);
  const double ang = std::atan2(Mq.y / h, Mq.x) - std::atan2(S.y / h, S.x);
  EXPECT_NEAR(ang, M_PI / 2, 0.01);
  const double cs = std::cos(ang), sn = std::sin(ang);
  EXPECT_NEAR(key(3).x, 0.5 * cs - 0.5 * sn / h, 1e-9);
  EXPECT_NEAR(key(3).y, 0.5 * sn * h + 0.5 * cs, 1e-9);
}

TEST_F(PlnViewTest, SearchCornerDragKeysTheRegionAtTheFrame) {
  const int32_t t = Planar();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  CamTrkState st;
  GatherCamTrkState(sc.doc, view, t, kFrame, *mapper, st);
  PlnGeom g;
  BuildPlnGeom(sc.doc, view, st, g);
  ASSERT_TRUE(g.hasSearch);
  const Pixel p = g.search[1];
  ovl.LeftDown(v, p.x, p.y, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_SEARCH_CORNER);
  ovl.Move(v, p.x + 20, p.y - 10, 0, true);
  ovl.LeftUp(v, p.x + 20, p.y - 10, 0);
  EXPECT_EQ(Top(), "Move planar search corner");
  ASSERT_TRUE(IsPlnSearchKeyed(sc.axs(), t, kFrame));
  const Point k = GetPlnSearchKey(sc.axs(), t, 1, kFrame);
  EXPECT_NEAR(k.x, (p.x + 20) / 320.0 - 1, 1e-9);
  EXPECT_NEAR(k.y, (p.y - 10) / 240.0 - 1, 1e-9);
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
}

class WarnHost : public PlnOverlayHost {
 public:
  void Warn(const std::string& text, const std::string& caption) override { warnings.push_back(caption + ": " + text); }
  std::vector<std::string> warnings;
};

TEST_F(PlnViewTest, DoubleClickKeysAndShiftRightClickUnkeysWithTheMainFrameWarning) {
  const int32_t t = Planar();
  WarnHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  PlnOvlView v = Ovl();
  EXPECT_EQ(ovl.DoubleClick(v, 320, 120, 0), 1);
  EXPECT_EQ(Top(), "Add keys @ tracker location");
  ASSERT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 3, kFrame).x, 0.5, 1e-9);
  // No planar tracking here: the key frame stands as tracked from its keys.
  sc.Fill([&] {
    const Vector hc[4] = {{-0.5, -0.5, 1}, {0.5, -0.5, 1}, {-0.5, 0.5, 1}, {0.5, 0.5, 1}};
    sc.axs().SetTrkFrame(t, kFrame, TRK_FLAGS_TRACKED | 8, Point(0, 0), 0, true);
    SetPlnCorners(sc.axs(), t, kFrame, hc);
  });
  // Without Shift a right click on the body is swallowed; nothing changes.
  EXPECT_EQ(ovl.RightDown(v, 320, 120, 0), 1);
  EXPECT_EQ(Top(), "Add keys @ tracker location");
  // Off the tracker it is not handled.
  EXPECT_EQ(ovl.RightDown(v, 600, 20, kPlnShift), 0);
  // The main frame's key deleted: the main frame moves to the other key, with the warning.
  v.frame = 0;
  EXPECT_EQ(ovl.RightDown(v, 320, 120, kPlnShift), 1);
  EXPECT_EQ(Top(), "Delete planar tracker key");
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, 0));
  EXPECT_EQ(GetPlnRefFrame(sc.axs(), t), kFrame);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0], std::string(kPlnWarningCaption) + ": " + kPlnMainFrameWarning);
  // Undo restores the key and the main frame.
  sc.doc.UndoStep();
  EXPECT_TRUE(IsPlnKeyed(sc.axs(), t, 0));
  EXPECT_EQ(GetPlnRefFrame(sc.axs(), t), 0);
}

// The tracker view's planar drags in a 100 x 50 view over the same tracker.
TEST_F(PlnViewTest, TrackerViewDragsMoveCornerCentreAndRightClickKeys) {
  const int32_t t = Planar();
  sc.doc.currentFrame = kFrame;
  TrkPlanarDrag drag;
  // The middle of the diamond moves the region: 10 pixels right is 0.1 of the plane, the
  // reference point lands on the image of (0.4, 0.5).
  ASSERT_TRUE(drag.Press(sc.doc, 50, 12, 100, 50));
  EXPECT_EQ(drag.mode, PLNDRAG_MOVE);
  EXPECT_FALSE(drag.Press(sc.doc, 50, 12, 100, 50));  // a press during a drag is ignored
  drag.Move(sc.doc, 60, 12, false);
  drag.Release(sc.doc);
  EXPECT_EQ(Top(), "Move planar tracker");
  ASSERT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 0, kFrame).x, -0.6, 1e-9);
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 3, kFrame).x, 0.4, 1e-9);
  sc.doc.UndoStep();
  // Near a corner: corner 0, Ctrl at 0.05: (10, 5) pixels is (0.005, 0.005) of the plane.
  ASSERT_TRUE(drag.Press(sc.doc, 2, 2, 100, 50));
  EXPECT_EQ(drag.mode, PLNDRAG_CORNER);
  EXPECT_EQ(drag.corner, 0);
  drag.Move(sc.doc, 12, 7, true);
  drag.Release(sc.doc);
  EXPECT_EQ(Top(), "Move planar corner");
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 0, kFrame).x, -0.5 - 0.005, 1e-9);
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 0, kFrame).y, -0.5 - 0.005, 1e-9);
  EXPECT_NEAR(GetPlnKey(sc.axs(), t, 3, kFrame).x, 0.5, 1e-9);
  sc.doc.UndoStep();
  // On the crosshair (centre (49, 24) in a 100 x 50 view): a full-width move is a third.
  ASSERT_TRUE(drag.Press(sc.doc, 55, 24, 100, 50));
  EXPECT_EQ(drag.mode, PLNDRAG_CENTER);
  drag.Move(sc.doc, 155, 24, false);
  drag.Release(sc.doc);
  EXPECT_EQ(Top(), "Change nominal center");
  EXPECT_NEAR(GetPlnCenter(sc.axs(), t).x, 0.5 + 1.0 / 3.0, 1e-12);
  sc.doc.UndoStep();
  // A cancelled drag changes nothing.
  ASSERT_TRUE(drag.Press(sc.doc, 50, 12, 100, 50));
  drag.Move(sc.doc, 70, 12, false);
  drag.Cancel(sc.doc);
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
  // Right press: keys at the tracked corners, then unkeys.
  EXPECT_EQ(drag.RightPress(sc.doc, false), 1);
  EXPECT_EQ(Top(), "Add keys @ tracker location");
  EXPECT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
  EXPECT_EQ(drag.RightPress(sc.doc, false), 1);
  EXPECT_EQ(Top(), "Delete planar tracker key");
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
}

// A host standing for the planar panels.
class PanelHost : public PlnOverlayHost {
 public:
  PlnPanelInputs Panel() override { return in; }
  void MaskCreateDone() override {
    ++maskDone;
    // The window side may lose the capture while the gesture closes.
    if (reenter) reenter->Cancel();
  }
  PlnPanelInputs in;
  int32_t maskDone = 0;
  PlanarOverlayCore* reenter = nullptr;
};

// The 3-D drags work on the pose: a uniform rescale multiplies its size about the
// same centre and rotation, a rotation turns it about its normal, the apex follows
// the pointer.
TEST_F(PlnViewTest, ThreeDRescaleRotationAndApexDragsMoveThePose) {
  const int32_t t = Planar3D();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  const double h = Aspect();
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(Pose0(), h, hom, pos);
  PlnPose p0;
  ASSERT_EQ(PlnPoseFromCorners(pos, h, &p0), 1);
  // Uniform rescale from corner 3 outwards: factor d(M) / d(S) about the centre A.
  const Pixel c3 = Px(pos[3]);
  ASSERT_EQ(ovl.LeftDown(v, c3.x, c3.y, kPlnShift), 1);
  ASSERT_EQ(ovl.st.mode, PLNM_RESCALE);
  const Point A = ovl.st.anchor, S = ovl.st.start;
  ovl.Move(v, c3.x + 40, c3.y + 30, kPlnShift, true);
  ovl.LeftUp(v, c3.x + 40, c3.y + 30, kPlnShift);
  EXPECT_EQ(Top(), "Rescale planar tracker");
  const Point M = Nm(c3.x + 40, c3.y + 30);
  const double factor = std::hypot(M.x - A.x, (M.y - A.y) / h) / std::hypot(S.x - A.x, (S.y - A.y) / h);
  PlnPose p = KeyPose(t);
  EXPECT_NEAR(p.v[PLNPOSE_SIZE], p0.v[PLNPOSE_SIZE] * factor, 1e-6);
  for (int32_t i : {PLNPOSE_CX, PLNPOSE_CY, PLNPOSE_RX, PLNPOSE_RY, PLNPOSE_RZ, PLNPOSE_ASPECT, PLNPOSE_TANFOV})
    EXPECT_NEAR(p.v[i], p0.v[i], 1e-6) << i;
  sc.doc.UndoStep();
  EXPECT_FALSE(IsPlnKeyed(sc.axs(), t, kFrame));
  // Rotation from corner 0's hot spot: the first axis turns by the drag's angle, the
  // normal, size, aspect and field of view stay.
  CamTrkState cs;
  GatherCamTrkState(sc.doc, view, t, kFrame, *mapper, cs);
  PlnGeom g;
  BuildPlnGeom(sc.doc, view, cs, g);
  double mx = 0, my = 0;
  for (const Pixel& c : g.corner) mx += c.x / 4.0, my += c.y / 4.0;
  const double dl = std::hypot(g.corner[0].x - mx, g.corner[0].y - my);
  const Pixel hs{static_cast<int32_t>(std::lround(g.corner[0].x + 8 * (g.corner[0].x - mx) / dl)),
                 static_cast<int32_t>(std::lround(g.corner[0].y + 8 * (g.corner[0].y - my) / dl))};
  ASSERT_EQ(ovl.LeftDown(v, hs.x, hs.y, 0), 1);
  ASSERT_EQ(ovl.st.mode, PLNM_ROTATE);
  const Point RA = ovl.st.anchor, RS = ovl.st.start;
  ovl.Move(v, hs.x + 30, hs.y - 25, 0, true);
  ovl.LeftUp(v, hs.x + 30, hs.y - 25, 0);
  EXPECT_EQ(Top(), "Rotate planar tracker");
  const Point RM = Nm(hs.x + 30, hs.y - 25);
  const double ang = std::atan2((RM.y - RA.y) / h, RM.x - RA.x) - std::atan2((RS.y - RA.y) / h, RS.x - RA.x);
  p = KeyPose(t);
  Transform r0, r1;
  r0.RotFromAnglesXYZ(Vector(p0.v[PLNPOSE_RX], p0.v[PLNPOSE_RY], p0.v[PLNPOSE_RZ]));
  r1.RotFromAnglesXYZ(Vector(p.v[PLNPOSE_RX], p.v[PLNPOSE_RY], p.v[PLNPOSE_RZ]));
  auto dot = [](const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  EXPECT_NEAR(dot(r1.Row(2), r0.Row(2)), 1.0, 1e-9);
  EXPECT_NEAR(dot(r1.Row(0), r0.Row(0)), std::cos(ang), 1e-6);
  EXPECT_NEAR(dot(r1.Row(0), r0.Row(1)), std::sin(ang), 1e-6);
  for (int32_t i : {PLNPOSE_CX, PLNPOSE_CY, PLNPOSE_SIZE, PLNPOSE_ASPECT, PLNPOSE_TANFOV})
    EXPECT_NEAR(p.v[i], p0.v[i], 1e-6) << i;
  sc.doc.UndoStep();
  // The apex: drawn with the orientation flag, picked, dragged 30 pixels; the keys'
  // pose puts its apex on the pointer.
  view.taffyFlags |= PLNVU_ORIENTATION;
  const PlnOvlView va = Ovl();
  GatherCamTrkState(sc.doc, view, t, kFrame, *mapper, cs);
  BuildPlnGeom(sc.doc, view, cs, g);
  ASSERT_TRUE(g.apex);
  int32_t a = 7;
  ASSERT_EQ(Pick(t, g.apexPx.x, g.apexPx.y, &a), PLN_PART_APEX);
  for (const int32_t mods : {0, kPlnAlt}) {
    ASSERT_EQ(ovl.LeftDown(va, g.apexPx.x, g.apexPx.y, mods), 1);
    ASSERT_EQ(ovl.st.mode, PLNM_APEX);
    ovl.Move(va, g.apexPx.x + 20, g.apexPx.y + 22, mods, true);
    ovl.LeftUp(va, g.apexPx.x + 20, g.apexPx.y + 22, mods);
    EXPECT_EQ(Top(), "Move planar apex");
    const PlnPose q = KeyPose(t);
    const Point apex = PlnPoseApex(q, h), want = Nm(g.apexPx.x + 20, g.apexPx.y + 22);
    // The fit weighs the apex ten times a corner: a 30-pixel drag ends about a
    // hundredth of it short (2.4e-4 and 4e-4 here, 0.1 pixel).
    EXPECT_NEAR(apex.x, want.x, 1e-3);
    EXPECT_NEAR(apex.y, want.y, 1e-3);
    // Without Alt the field of view is held; with Alt it is free.
    if (mods == 0) EXPECT_NEAR(q.v[PLNPOSE_TANFOV], p0.v[PLNPOSE_TANFOV], 1e-6);
    sc.doc.UndoStep();
  }
}

// A corner of a 3-D tracker: plainly the quad stays the image of a rectangle (the
// nudge), with Alt the whole pose is refitted to the moved corner.
TEST_F(PlnViewTest, ThreeDCornerDragKeepsARectangleAndAltRefits) {
  const int32_t t = Planar3D();
  PlnOverlayHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(Pose0(), Aspect(), hom, pos);
  const Pixel c1 = Px(pos[1]);
  for (const int32_t mods : {0, kPlnAlt}) {
    ASSERT_EQ(ovl.LeftDown(v, c1.x, c1.y, mods), 1);
    ASSERT_EQ(ovl.st.mode, PLNM_CORNER);
    ovl.Move(v, c1.x + 60, c1.y + 40, mods, true);  // a quarter: 15 x 10 pixels
    ovl.LeftUp(v, c1.x + 60, c1.y + 40, mods);
    EXPECT_EQ(Top(), "Move planar tracker corner") << mods;
    ASSERT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
    KeyPose(t);  // a rectangle's image
    const Point k1 = GetPlnKey(sc.axs(), t, 1, kFrame), k0 = GetPlnKey(sc.axs(), t, 0, kFrame);
    if (mods == 0) {
      // Only corner 1 moves, towards the fine-drag point.
      EXPECT_NEAR(k0.x, pos[0].x, 1e-12);
      EXPECT_NEAR(k0.y, pos[0].y, 1e-12);
      EXPECT_LT(std::hypot(k1.x - (pos[1].x + 15 / 320.0), k1.y - (pos[1].y + 10 / 240.0)), 0.2);
    } else {
      // The refit moves the other corners too.
      EXPECT_GT(std::hypot(k0.x - pos[0].x, k0.y - pos[0].y), 1e-6);
    }
    sc.doc.UndoStep();
  }
}

// In-plane masks: clicks with the options panel's "Create" latched, a point drag,
// a whole-mask move, an insertion on an edge; each one step whose Undo restores the
// scene's bytes.
TEST_F(PlnViewTest, InPlaneMaskCreationAndEdits) {
  const int32_t t = Planar();
  PanelHost host;
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  TrkAxs& axs = sc.axs();
  const std::string before = sc.Bytes();
  // Without the latched "Create" a press inside the tracker on nothing is not handled.
  EXPECT_EQ(ovl.LeftDown(v, 400, 300, 0), 0);
  host.in.optionsOpen = host.in.maskCreate = true;
  // Two clicks and a right click: discarded.
  ASSERT_EQ(ovl.LeftDown(v, 200, 150, 0), 1);
  ASSERT_EQ(ovl.st.mode, PLNM_MASK_CREATE);
  ovl.LeftUp(v, 200, 150, 0);
  ovl.Move(v, 260, 150, 0, false);
  ovl.LeftDown(v, 260, 150, 0);
  ovl.LeftUp(v, 260, 150, 0);
  ovl.RightDown(v, 260, 150, 0);
  EXPECT_EQ(ovl.st.mode, PLNM_IDLE);
  EXPECT_EQ(PlnMaskCount(axs, t), 0);
  EXPECT_EQ(sc.Bytes(), before);
  EXPECT_EQ(host.maskDone, 1);
  // Four clicks (client (200, 150) (280, 150) (280, 230) (200, 230): plane 1/8 .. 3/8
  // across, 1/8 .. 3/8 down), the pointer wandering after the last, then a right click
  // during which the capture is lost.
  host.reenter = &ovl;
  const int32_t px[4][2] = {{200, 150}, {280, 150}, {280, 230}, {200, 230}};
  ASSERT_EQ(ovl.LeftDown(v, px[0][0], px[0][1], 0), 1);
  ovl.LeftUp(v, px[0][0], px[0][1], 0);
  for (int32_t i = 1; i < 4; ++i) {
    ovl.Move(v, px[i][0] - 5, px[i][1], 0, false);
    ovl.Move(v, px[i][0], px[i][1], i == 3 ? kPlnCtrl : 0, false);
    ovl.LeftDown(v, px[i][0], px[i][1], 0);
    ovl.LeftUp(v, px[i][0], px[i][1], 0);
  }
  ovl.Move(v, 300, 300, 0, false);
  ovl.RightDown(v, 300, 300, 0);
  host.reenter = nullptr;
  EXPECT_EQ(Top(), "Create in-plane mask");
  ASSERT_EQ(PlnMaskCount(axs, t), 4);
  const int32_t flags[4] = {PLNMASK_FIRST | PLNMASK_SHARP, PLNMASK_SHARP, PLNMASK_SHARP, 0};
  for (int32_t i = 0; i < 4; ++i) {
    const Point q = GetPlnMaskPoint(axs, t, i);
    EXPECT_NEAR(q.x, (px[i][0] - 160) / 320.0, 1e-9) << i;
    EXPECT_NEAR(q.y, (px[i][1] - 120) / 240.0, 1e-9) << i;
    EXPECT_EQ(GetPlnMaskFlags(axs, t, i), flags[i]) << i;
  }
  int32_t curT = -1;
  EXPECT_EQ(GetCurPlnMask(axs, &curT), 0);
  const std::string made = sc.Bytes();
  // The current mask's point 2 dragged (no 4-pixel wait for masks).
  int32_t a = -1, b = -1;
  ASSERT_EQ(Pick(t, 280, 230, &a, &b), PLN_PART_SPLINE_CP);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0);
  ovl.LeftDown(v, 280, 230, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_MASK_POINT);
  ovl.Move(v, 296, 246, 0, true);
  ovl.LeftUp(v, 296, 246, 0);
  EXPECT_EQ(Top(), "Move in-plane mask point");
  EXPECT_NEAR(GetPlnMaskPoint(axs, t, 2).x, 136 / 320.0, 1e-9);
  EXPECT_NEAR(GetPlnMaskPoint(axs, t, 2).y, 126 / 240.0, 1e-9);
  sc.doc.UndoStep();
  EXPECT_EQ(sc.Bytes(), made);
  // The whole mask from its top edge: every point by the same plane offset.
  ASSERT_EQ(Pick(t, 240, 150, &a, &b), PLN_PART_SPLINE);
  EXPECT_EQ(a, 0);
  ovl.LeftDown(v, 240, 150, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_MASK_MOVE);
  ovl.Move(v, 272, 126, 0, true);
  ovl.LeftUp(v, 272, 126, 0);
  EXPECT_EQ(Top(), "Move entire in-plane mask");
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(GetPlnMaskPoint(axs, t, i).x, (px[i][0] + 32 - 160) / 320.0, 1e-9) << i;
    EXPECT_NEAR(GetPlnMaskPoint(axs, t, i).y, (px[i][1] - 24 - 120) / 240.0, 1e-9) << i;
  }
  sc.doc.UndoStep();
  EXPECT_EQ(sc.Bytes(), made);
  // Shift on the top edge inserts point 1 there, Ctrl making it smooth, and drags it.
  ovl.LeftDown(v, 240, 150, kPlnShift | kPlnCtrl);
  ASSERT_EQ(ovl.st.mode, PLNM_MASK_INSERT);
  EXPECT_EQ(ovl.st.index, 1);
  ovl.Move(v, 240, 140, 0, true);
  ovl.LeftUp(v, 240, 140, 0);
  EXPECT_EQ(Top(), "Add in-plane mask point");
  ASSERT_EQ(PlnMaskCount(axs, t), 5);
  EXPECT_EQ(PlnMaskLength(axs, t, 0), 5);
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 1), 0);
  EXPECT_NEAR(GetPlnMaskPoint(axs, t, 1).x, 80 / 320.0, 1e-9);
  EXPECT_NEAR(GetPlnMaskPoint(axs, t, 1).y, 20 / 240.0, 1e-9);
  sc.doc.UndoStep();
  EXPECT_EQ(sc.Bytes(), made);
  // An undo under a point drag shortens the lists: the move is dropped.
  ovl.LeftDown(v, 280, 230, 0);
  ASSERT_EQ(ovl.st.mode, PLNM_MASK_POINT);
  ovl.st.index = 9;
  ovl.Move(v, 290, 240, 0, true);
  ovl.Cancel();
  EXPECT_EQ(sc.Bytes(), made);
}

// A new tracker takes the selected planar tracker's settings, or with nothing
// selected the panel's lists and the preferences.
TEST_F(PlnViewTest, NewTrackersTakeThePanelsSettings) {
  const int32_t src = Planar3D();
  sc.Fill([&] {
    SetPlnDetail(sc.axs(), src, 2);
    SetPlnLighting(sc.axs(), src, 1);
    SetPlnRotSearch(sc.axs(), src, 0.3);
    SetPlnSclSearch(sc.axs(), src, 0.04);
    sc.doc.SetDouble(0.25, A_TRACKER, src, TRACKER_GAIN);
    sc.doc.SetDouble(0.1, A_TRACKER, src, TRACKER_BRITE);
    sc.axs().SetTrkSearch(src, kFrame, Point(0.07, 0.09));
    sc.doc.SetInt(0x123456, A_TRACKER, src, TRACKER_COLOR);
  });
  PanelHost host;
  host.in.motion = 0, host.in.detail = 1, host.in.lighting = 1;  // used only with nothing selected
  PlanarOverlayCore ovl(sc.doc, host);
  const PlnOvlView v = Ovl();
  TrkAxs& axs = sc.axs();
  ovl.BeginPlanarCreate(v, 100, 100);
  const int32_t t = axs.NthSelected(0);
  ASSERT_NE(t, src);
  const TrackerRow n(sc.doc, t);
  EXPECT_EQ(n.Int(TRACKER_PLNFLAGS, -1), PLN_3D);
  EXPECT_EQ(n.Int(TRACKER_PLNMODEA, -1), 2);
  EXPECT_EQ(n.Int(TRACKER_PLNMODEB, -1), 1);
  EXPECT_DOUBLE_EQ(n.Dbl(TRACKER_PLNROTMAX, 0), 0.3);
  EXPECT_DOUBLE_EQ(n.Dbl(TRACKER_PLNSCLMAX, 0), 0.04);
  EXPECT_DOUBLE_EQ(n.Dbl(TRACKER_GAIN, 0), 0.25);
  EXPECT_DOUBLE_EQ(n.Dbl(TRACKER_BRITE, 0), 0.1);
  EXPECT_EQ(n.Int(TRACKER_COLOR, 0), 0x123456);
  EXPECT_NEAR(axs.GetTrkSearch(t, kFrame).x, 0.07, 1e-12);
  EXPECT_NEAR(axs.GetTrkSearch(t, kFrame).y, 0.09, 1e-12);
  EXPECT_EQ(n.Int(TRACKER_PLNREFFRM, -1), kFrame);
  ovl.Cancel();
  // Nothing selected: "2D T", "Medium", "Uniform" from the lists; the smooth-motion
  // preferences (a shot that is not hand-held, a lens that does not zoom).
  sc.Fill([&] { axs.ClearTrkSelection(); });
  ovl.BeginPlanarCreate(v, 100, 100);
  const int32_t u = axs.NthSelected(0);
  ASSERT_NE(u, src);
  const TrackerRow m(sc.doc, u);
  EXPECT_EQ(m.Int(TRACKER_PLNFLAGS, -1), 0);
  EXPECT_EQ(m.Int(TRACKER_PLNMODEA, -1), 1);
  EXPECT_EQ(m.Int(TRACKER_PLNMODEB, -1), 1);
  const double p = PrefDouble(PREF_plnposmaxsm);
  EXPECT_NEAR(axs.GetTrkSearch(u, kFrame).x, p, 1e-12);
  EXPECT_NEAR(axs.GetTrkSearch(u, kFrame).y, p * Aspect(), 1e-12);
  EXPECT_DOUBLE_EQ(m.Dbl(TRACKER_PLNROTMAX, 0), PrefDouble(PREF_plnrotmaxsm));
  EXPECT_DOUBLE_EQ(m.Dbl(TRACKER_PLNSCLMAX, 0), PrefDouble(PREF_plnsclmaxfx));
  EXPECT_DOUBLE_EQ(m.Dbl(TRACKER_PLNASPMAX, 0), PrefDouble(PREF_plnhaspmax));
  ovl.Cancel();
}

// The camera view's tool-tips name the planar part under the pointer: the pick hooks
// run the same hit test as the drawing.
TEST_F(PlnViewTest, PickHooksNamePlanarParts) {
  const int32_t t = Planar();
  InstallCamOverlayPickHooks();
  struct Case {
    int32_t x, y, code, index;
  } cases[] = {{160, 120, PLN_PART_CORNER, 0}, {480, 360, PLN_PART_CORNER, 3}, {320, 240, PLN_PART_CENTRE, -1},
               {154, 114, PLN_PART_ROTATE, 0}, {600, 20, 0, -1}};
  for (const Case& c : cases) {
    int32_t index = 7, spline = 7;
    EXPECT_EQ(CurrentCamPickHooks().PickPlanarPart(sc.doc, view, t, *mapper, kFrame, c.x, c.y, index, spline), c.code)
        << c.x;
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(spline, -1);
  }
  UninstallCamOverlayPickHooks();
  EXPECT_EQ(CamPlanarPartTip("P1", PLN_PART_CORNER, 3, -1), "P1 Bottom Right");
}

// The tracker view's corner drag of a 3-D tracker keeps a rectangle, plainly and with
// Alt (the pose refitted to the moved corner).
TEST_F(PlnViewTest, TrackerViewCornerDragOfA3DTrackerKeepsARectangle) {
  const int32_t t = Planar3D();
  sc.doc.currentFrame = kFrame;
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(Pose0(), Aspect(), hom, pos);
  for (const bool alt : {false, true}) {
    TrkPlanarDrag drag;
    ASSERT_TRUE(drag.Press(sc.doc, 98, 2, 100, 50));
    ASSERT_EQ(drag.mode, PLNDRAG_CORNER);
    ASSERT_EQ(drag.corner, 1);
    drag.Move(sc.doc, 90, 8, false, alt);
    drag.Release(sc.doc);
    EXPECT_EQ(Top(), "Move planar corner") << alt;
    ASSERT_TRUE(IsPlnKeyed(sc.axs(), t, kFrame));
    // Away from the main frame its pose's aspect is the target: the keys are the image
    // of a rectangle of that aspect, corner 1 moved.
    EXPECT_NEAR(KeyPose(t).v[PLNPOSE_ASPECT], Pose0().v[PLNPOSE_ASPECT], 1e-3) << alt;
    const Point k1 = GetPlnKey(sc.axs(), t, 1, kFrame);
    EXPECT_GT(std::hypot(k1.x - pos[1].x, k1.y - pos[1].y), 0.01) << alt;
    sc.doc.UndoStep();
  }
}

// The tile view shows a planar tracker's rectified patch at the tile's size:
// the tracker view's picture, its bottom-up padded rows turned into top-down
// BGRA; a tile of no size has none.
TEST_F(PlnViewTest, TileViewShowsThePlanarPictureAtTheTileSize) {
  const int32_t t = Planar();
  EagleIModel m(sc.doc);
  EagleIBitmap out;
  m.ts.tw = 0, m.ts.th = 30;
  EXPECT_FALSE(m.MakePlanarTileBitmap(t, kFrame, out));
  m.ts.tw = 40, m.ts.th = 30;
  ASSERT_TRUE(m.MakePlanarTileBitmap(t, kFrame, out));
  TrkPlanarPicture pic;
  ASSERT_TRUE(TrkPlanarPictureOf(sc.doc, t, kFrame, 40, 30, false, pic));
  ASSERT_EQ(out.width, 40);
  ASSERT_EQ(out.height, 30);
  ASSERT_EQ(out.bgra.size(), 40u * 30u * 4u);
  const int32_t stride = (3 * 40 + 3) & ~3;
  int32_t differ = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      for (int32_t c = 0; c < 3; ++c)
        differ += out.bgra[(static_cast<size_t>(y) * 40 + x) * 4 + c] != pic.bits[(29 - y) * stride + 3 * x + c];
  EXPECT_EQ(differ, 0);
}

}  // namespace
