// The camera view's tracker overlay geometry against the drawing rules: box,
// dot, diamond and search-area positions from the fit formulas, pens by
// state, trails and their squares, seed and solved marks, radar radius,
// labels, the hit tests over the same shapes (outlines, handles at the
// tolerance, hit where drawn), picking in a scene, safe areas and note boxes.
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camtrk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "prefs/prefs.h"
#include "scene/notes.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "tracking/solvedkit.h"
#include "tracking/trkrec.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 640 x 480 image shown 1:1 in a 640 x 480 client area: client = (1 + u) * 320, (1 + v) * 240.
CamTrkView View(double zoom = 1.0) {
  CamTrkView v;
  v.geom.zoom = zoom;
  v.geom.FitImage(640, 480, 640.0 / 480.0, 640, 480);
  v.obj = 0, v.shot = 0;
  v.s = 0, v.w = 2, v.h = 2, v.slop = 2;
  v.viewFlags = CAMVU_SHOW_TRACKERS | CAMVU_SHOW_3D_POINTS | CAMVU_SHOW_3D_SEEDS;
  return v;
}

// An own supervised tracker at the centre, 64 x 48 client pixels, valid.
CamTrkState Supervised() {
  CamTrkState st;
  st.t = 0;
  st.shown = st.own = st.inShot = true;
  st.supervised = true;
  st.S = TRK_VALID | TRK_ENABLED;
  st.P = st.Q = Point(0, 0);
  st.z = Point(0.1, 0.1);
  st.m = Point(0.05, 0.05);
  return st;
}

const CamShape* Find(const CamTrkShapes& s, CamShapeKind kind, uint32_t part, uint32_t handle = 0) {
  for (const CamShape& c : s.shapes)
    if (c.kind == kind && (c.part & part) == part && c.handle == handle) return &c;
  return nullptr;
}

TEST(CamTrkShapes, BoxesDotsAndDiamondsWhereTheFitPutsThem) {
  const CamTrkView v = View();
  CamTrkShapes s;
  // Supervised: P +- z = (-0.1 .. 0.1) -> x 288 .. 352, y 216 .. 264; the dot at (320, 240).
  BuildCamTrkShapes(Supervised(), v, s);
  const CamShape* r = Find(s, CAMSH_RECT, CAMTRK_BODY);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x0, 288);
  EXPECT_EQ(r->y0, 216);
  EXPECT_EQ(r->x1, 352);
  EXPECT_EQ(r->y1, 264);
  EXPECT_EQ(r->pen, (CamPen{10, 0, 2}));
  bool dot = false;
  for (const CamShape& c : s.shapes)
    if (c.dot) dot = c.cx == 320 && c.cy == 240 && c.y0 == 239 && c.y1 == 241;
  EXPECT_TRUE(dot);
  EXPECT_EQ(s.ax, 320);
  EXPECT_EQ(s.ay, 264);

  // Automatic: a diamond of rx = 32, ry = 24 around Q; the anchor at its bottom.
  CamTrkState a = Supervised();
  a.supervised = false;
  a.Q = a.P = Point(0.5, -0.5);  // (480, 120)
  BuildCamTrkShapes(a, v, s);
  std::set<std::pair<int32_t, int32_t>> corners;
  for (const CamShape& c : s.shapes) corners.insert({c.x0, c.y0});
  EXPECT_EQ(corners, (std::set<std::pair<int32_t, int32_t>>{{480, 144}, {448, 120}, {480, 96}, {512, 120}}));
  EXPECT_EQ(s.shapes[0].pen, (CamPen{115, 0, 2}));
  EXPECT_EQ(s.ay, 144);

  // Locked supervised: the box at Q with four ticks of 4 pixels; anchor 3 below.
  CamTrkState l = Supervised();
  l.locked = true;
  BuildCamTrkShapes(l, v, s);
  ASSERT_EQ(s.shapes.size(), 5u);
  EXPECT_EQ(s.shapes[1].y1, 212);  // top tick from 216 up by 4
  EXPECT_EQ(s.shapes[2].y1, 268);
  EXPECT_EQ(s.ay, 267);

  // Locked with "Show Only as Dots": a dot only.
  CamTrkView dv = v;
  dv.taffyFlags |= CAMTAF_ONLY_DOTS;
  BuildCamTrkShapes(l, dv, s);
  ASSERT_EQ(s.shapes.size(), 1u);
  EXPECT_TRUE(s.shapes[0].dot);
  EXPECT_EQ(s.shapes[0].pen.entry, 115);
  // An unlocked tracker keeps its box with dots on.
  BuildCamTrkShapes(Supervised(), dv, s);
  EXPECT_TRUE(Find(s, CAMSH_RECT, CAMTRK_BODY));
}

TEST(CamTrkShapes, PenByState) {
  const CamTrkView v = View();
  struct Case {
    const char* what;
    void (*edit)(CamTrkState&, CamTrkView&);
    CamPen pen;
  } cases[] = {
      {"supervised default", [](CamTrkState&, CamTrkView&) {}, {10, 0, 2}},
      {"zwt", [](CamTrkState& s, CamTrkView&) { s.zwt = true; }, {114, 0, 2}},
      {"own colour", [](CamTrkState& s, CamTrkView&) { s.colour = 0x123456; }, {-1, 0x123456, 2}},
      {"selected", [](CamTrkState& s, CamTrkView&) { s.selected = true; }, {9, 0, 2}},
      {"cross", [](CamTrkState& s, CamTrkView&) { s.cross = true; }, {288, 0, 2}},
      {"other object", [](CamTrkState& s, CamTrkView&) { s.own = false; }, {24, 0, 0}},
      {"flash on",
       [](CamTrkState& s, CamTrkView& v) {
         s.flashing = true, s.selected = true;
         v.flashPhase = 1;
       },
       {78, 0, 2}},
      {"flash off",
       [](CamTrkState& s, CamTrkView& v) {
         s.flashing = true;
         v.flashPhase = 0;
       },
       {79, 0, 2}},
      {"no valid position", [](CamTrkState& s, CamTrkView&) { s.S = 0; }, {11, 0, 0}},
      {"invalid but selected", [](CamTrkState& s, CamTrkView&) { s.S = 0, s.selected = true; }, {9, 0, 2}},
  };
  for (const Case& c : cases) {
    CamTrkState st = Supervised();
    CamTrkView vv = v;
    c.edit(st, vv);
    EXPECT_EQ(CamTrackerPen(st, vv, false), c.pen) << c.what;
  }
}

TEST(CamTrkShapes, TrailsAndTheirSquares) {
  CamTrkState st = Supervised();
  st.trailFwd = {Point(0.1, 0), Point(0.2, 0)};
  st.trailBack = {Point(-0.1, 0)};
  for (double zoom : {4.0, 4.01}) {
    CamTrkView v = View(zoom);
    v.viewFlags = CAMVU_SHOW_TRAILS;
    // Keep the centre in view: pan so that the image centre is the client centre.
    v.geom.panX = 320 - 320 * v.geom.scaleX, v.geom.panY = 240 - 240 * v.geom.scaleY;
    CamTrkShapes s;
    BuildCamTrkShapes(st, v, s);
    int32_t lines48 = 0, lines49 = 0, squares = 0;
    for (const CamShape& c : s.shapes) {
      if (c.kind == CAMSH_LINE) (c.pen.entry == 48 ? lines48 : lines49)++;
      if (c.kind == CAMSH_FILL) {
        ++squares;
        // Forward squares [x - h, x + h + 1), backward [x - h - 1, x + h).
        if (c.pen.entry == 48) EXPECT_EQ(c.x0, c.cx - 2);
        else EXPECT_EQ(c.x0, c.cx - 3);
        EXPECT_EQ(c.part, 0u);
      }
      EXPECT_EQ(c.part, 0u) << "trails are not hit";
    }
    EXPECT_EQ(lines48, 2);
    EXPECT_EQ(lines49, 1);
    EXPECT_EQ(squares, zoom > 4.0 ? 5 : 0) << zoom;
  }
}

TEST(CamTrkShapes, SeedPlusSolvedXAndLabels) {
  const CamTrkView v = View();
  CamTrkState st = Supervised();
  st.seedShown = true, st.seedPx = {100, 100};
  st.solvedShown = true, st.solvedPx = {200, 150};
  CamTrkShapes s;
  BuildCamTrkShapes(st, v, s);
  const CamShape* plus = Find(s, CAMSH_LINE, CAMTRK_SEED);
  ASSERT_TRUE(plus);
  // Width 2: from x - P - 1 to x + P, P = 4.
  EXPECT_EQ(plus->x0, 95);
  EXPECT_EQ(plus->x1, 104);
  EXPECT_EQ(plus->pen.entry, 22);
  const CamShape* x = Find(s, CAMSH_LINE, CAMTRK_SOLVED);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->x0, 196);
  EXPECT_EQ(x->y1, 154);
  EXPECT_EQ(x->pen.entry, 25);
  // Hairline: the plus from x - P to x + P + 1, the X one pixel further out.
  CamTrkView hv = v;
  hv.w = 0;
  BuildCamTrkShapes(st, hv, s);
  EXPECT_EQ(Find(s, CAMSH_LINE, CAMTRK_SEED)->x0, 96);
  EXPECT_EQ(Find(s, CAMSH_LINE, CAMTRK_SEED)->x1, 105);
  EXPECT_EQ(Find(s, CAMSH_LINE, CAMTRK_SOLVED)->x1, 205);
  // Pens by state of the solved X.
  struct Case {
    bool sel, cross, own;
    int32_t entry, width;
  } cases[] = {{true, false, true, 26, 2}, {false, true, true, 289, 2}, {false, false, false, 27, 0}};
  for (const Case& c : cases) {
    CamTrkState t = st;
    t.selected = c.sel, t.cross = c.cross, t.own = c.own;
    BuildCamTrkShapes(t, v, s);
    EXPECT_EQ(Find(s, CAMSH_LINE, CAMTRK_SOLVED)->pen, (CamPen{c.entry, 0, c.width}));
  }
  // Another shot's tracker: no body, the X anchors the label (x, y + 4).
  CamTrkState o = st;
  o.own = false, o.inShot = false;
  CamTrkView nv = v;
  nv.taffyFlags = CAMTAF_ALL_NAMES;
  BuildCamTrkShapes(o, nv, s);
  EXPECT_FALSE(Find(s, CAMSH_RECT, CAMTRK_BODY));
  EXPECT_EQ(s.ax, 200);
  EXPECT_EQ(s.ay, 154);
  EXPECT_TRUE(s.label);
  EXPECT_EQ(s.labelPen.entry, 24);
  // Names by setting.
  struct Names {
    uint32_t flags;
    bool sel, supervised, shown;
  } names[] = {{0, true, true, false},
               {CAMTAF_SELECTED_NAMES, true, false, true},
               {CAMTAF_SELECTED_NAMES, false, true, false},
               {CAMTAF_SUPERVISED_NAMES, false, true, true},
               {CAMTAF_SUPERVISED_NAMES, false, false, false}};
  for (const Names& n : names) {
    CamTrkState t = Supervised();
    t.selected = n.sel, t.supervised = n.supervised;
    CamTrkView tv = v;
    tv.taffyFlags = n.flags;
    BuildCamTrkShapes(t, tv, s);
    EXPECT_EQ(s.label, n.shown) << n.flags;
  }
}

TEST(CamTrkRadar, RadiusFromTheSolveError) {
  // A pixel error equal to E gives 8 << s pixels: e * 0.5 * imgW = E.
  const double E = 0.75;
  const double e = E / (0.5 * 640);
  EXPECT_EQ(CamRadarRadius(e, 0, 640, E), 8);
  EXPECT_EQ(CamRadarRadius(e, 1, 640, E), 16);
  EXPECT_EQ(CamRadarRadius(2 * e, 0, 640, E), 16);
  EXPECT_EQ(CamRadarRadius(e, 0, 640, 0.0), -1);
  EXPECT_EQ(CamRadarRadius(e, 0, 640, -1.0), -1);
  EXPECT_EQ(CamRadarRadius(e, 0, 640, kNaN), -1);
  EXPECT_EQ(CamRadarRadius(e, 0, 640, 1e-300), -1);
  // Drawn as a circle with the radar pen; none for E = 0.
  CamTrkState st = Supervised();
  st.radar = true, st.radarNdc = Point(0, 0), st.radarError = e, st.solveError = E;
  CamTrkShapes s;
  BuildCamTrkShapes(st, View(), s);
  const CamShape* c = Find(s, CAMSH_CIRCLE, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->x1, 8);
  EXPECT_EQ(c->pen, (CamPen{238, 0, 2}));
  st.solveError = 0;
  BuildCamTrkShapes(st, View(), s);
  EXPECT_FALSE(Find(s, CAMSH_CIRCLE, 0));
}

// 360-degree shots: the error is the angle between the tracked direction
// (longitude u * pi, latitude -v * pi / 2 in the mapper's camera space: x
// right, y up, looking down -z) and the direction to the solved point, over
// pi. Expected angles by construction.
TEST(CamTrkRadar, AngleOnSphericalShots) {
  const double pi = 3.14159265358979323846;
  struct Case {
    Point q;
    Vector cam;
    double e;
  } cases[] = {
      {{0, 0}, {0, 0, -5}, 0.0},                                           // straight ahead
      {{0, 0}, {std::sin(0.3), 0, -std::cos(0.3)}, 0.3 / pi},              // 0.3 rad to the right
      {{0.5, 0}, {4, 0, 0}, 0.0},                                          // longitude 90: right
      {{0.5, 0}, {0, 0, -2}, 0.5},                                         // right against ahead
      {{0, -1}, {0, 3, 0}, 0.0},                                           // the top row is up
      {{0, 1}, {0, 3, 0}, 1.0},                                            // the bottom row against up
      {{1, 0}, {0, 0, 7}, 0.0},                                            // longitude 180: behind
      {{-0.25, 0.5}, {0, 0, -1}, std::acos(std::cos(pi / 4) * std::cos(pi / 4)) / pi},
  };
  for (const Case& c : cases) EXPECT_NEAR(CamRadarError360(c.q, c.cam), c.e, 1e-12) << c.q.x << "," << c.q.y;
  EXPECT_TRUE(std::isnan(CamRadarError360(Point(0, 0), Vector(0, 0, 0))));
}

// Through the scene: a 360-degree shot, the solved point straight ahead of
// the camera at the frame, the tracker's record moved along the equator by du
// (an angle of du * pi): e = du, or by dv: e = dv / 2; off the equator at
// longitude 90 and latitude 45 the angle is 90 degrees (e = 0.5), at 45 and
// -45 it is acos(cos 45 cos 45) = 60 degrees (e = 1/3), where the flat
// formula (aspect 16/9) gives other values. With E = e * 0.5 * imgW the
// circle has 8 pixels; a record on the point gives radius 0. (Records are
// single precision.)
TEST(CamTrkRadar, SphericalShotThroughTheScene) {
  trktest::SolvedScene S(10);
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  S.scene.Fill([&] { doc.SetInt(1, A_SHOT, S.scene.shot, SHOT_360VR); });
  CamTrkView view = View();
  view.geom.FitImage(1920, 960, 2.0, 960, 480);
  view.obj = S.scene.camera, view.shot = S.scene.shot;
  view.taffyFlags = CAMTAF_RADAR;
  CamViewState state;
  state.doc = &doc;
  state.camera = S.scene.camera;
  state.zoomX = view.geom.scaleX, state.zoomY = view.geom.scaleY;
  state.imageWidth = 1920, state.imageHeight = 960;
  const int32_t f = 4;
  const Vector X = S.InFrontAt(f, 10, 0, 0);
  struct Case {
    Point q;
    double e;
  } cases[] = {{{0, 0}, 0.0},    {{0.05, 0}, 0.05},         {{-0.1, 0}, 0.1}, {{0, 0.1}, 0.05}, {{0, -0.2}, 0.1},
               {{0.5, -0.5}, 0.5}, {{0.25, 0.5}, 1.0 / 3.0}};
  for (const Case& c : cases) {
    const int32_t t = axs.TNTracker();
    S.scene.Fill([&] {
      int32_t n = -1;
      axs.CreateTrk(n, S.scene.camera);
      axs.SetTrkFrame(n, f, TRK_FLAGS_TRACKED, c.q, 0.9, true);
      axs.SetTrkEnabled(n, 0, true);
      axs.SetTrkSolved(n, X, 1);
      doc.SetDouble(c.e > 0 ? c.e * 0.5 * 1920 : 1.0, A_OBJECT, S.scene.camera, OBJ_SCNERR);
    });
    Map3DCamView mapper(state);
    int32_t cam = S.scene.camera;
    mapper.Prepare(Transform(), f, cam);
    ASSERT_TRUE(mapper.Is360());
    view.selFlags.assign(static_cast<size_t>(axs.TNTracker()), 0);
    CamTrkState st;
    GatherCamTrkState(doc, view, t, f, mapper, st);
    ASSERT_TRUE(st.radar) << c.q.x << "," << c.q.y;
    EXPECT_NEAR(st.radarError, c.e, 1e-7) << c.q.x << "," << c.q.y;
    CamTrkShapes sh;
    BuildCamTrkShapes(st, view, sh);
    const CamShape* circle = Find(sh, CAMSH_CIRCLE, 0);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->x1, c.e > 0 ? 8 : 0) << c.q.x << "," << c.q.y;
  }
}

TEST(CamTrkShapes, SceneValuesOutsideTheRangeSkipTheirPart) {
  for (double bad : {kNaN, 1e9}) {
    CamTrkState st = Supervised();
    st.P = st.Q = Point(bad, 0);
    CamTrkShapes s;
    BuildCamTrkShapes(st, View(), s);
    EXPECT_TRUE(s.shapes.empty()) << bad;
    st = Supervised();
    st.z = Point(bad, bad);
    BuildCamTrkShapes(st, View(), s);
    EXPECT_FALSE(Find(s, CAMSH_RECT, CAMTRK_BODY)) << bad;
  }
  int32_t v = 0;
  EXPECT_FALSE(CamClientInt(kNaN, v));
  EXPECT_FALSE(CamClientInt(40000, v));
  EXPECT_TRUE(CamClientInt(2.5, v));
  EXPECT_EQ(v, 2);  // ties to even
}

// ---------------------------------------------------------------- hit tests

TEST(CamTrkHit, OutlinesAndHandles) {
  CamTrkView v = View();
  CamTrkState st = Supervised();
  st.predicted = true, st.pred = Point(0, 0);  // search 288-16 .. 352+16 = 272 .. 368, y 204 .. 276
  st.handles = true;
  st.selected = true;
  CamTrkShapes s;
  BuildCamTrkShapes(st, v, s, false, true);
  const int32_t T = v.T();
  struct Case {
    const char* what;
    int32_t x, y;
    uint32_t bits;
  } cases[] = {
      {"search outline", 272, 240, 0x9},
      {"pattern outline", 288, 240, 0x1},
      {"dot", 322, 242, 0x1},
      {"inside, away from everything", 305, 228, 0x0},
      {"outside", 100, 100, 0x0},
      {"size handle at T", 352 + T, 264 + T, 0x1},
      {"search handle at T", 368 + T, 276 + T, 0x9},
      {"search handle at T + 1", 368 + T + 1, 276, 0x0},
  };
  for (const Case& c : cases) EXPECT_EQ(HitCamShapes(s, c.x, c.y, T), c.bits) << c.what;
}

// A scene of trackers: hits through the gathered state.
class CamTrkScene : public ::testing::Test {
 protected:
  CamTrkScene() {
    view = View();
    view.obj = sc.camera, view.shot = sc.shot;
    view.selFlags.assign(8, 0);
    state.doc = &sc.doc;
    state.camera = sc.camera;
    state.zoomX = view.geom.scaleX, state.zoomY = view.geom.scaleY;
    state.imageWidth = 640, state.imageHeight = 480;
  }
  int32_t Tracker(int32_t o, const Point& p, bool locked = false) {
    const int32_t t = sc.AddTracker(o);
    sc.Fill([&] {
      for (int32_t f = 0; f < 20; ++f) sc.axs().SetTrkFrame(t, f, TRK_VALID, p, 0, true);
      sc.axs().SetTrkEnabled(t, 0, true);
      sc.axs().SetTrkSizeUV(t, 0, Point(0.1, 0.1));
      if (locked) sc.doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
    });
    return t;
  }
  TrkScene sc{20};
  CamTrkView view;
  CamViewState state;
};

// The document's flash list and phase reach the drawing: a tracker in the
// list gets the flash pen (78 while the phase is 1, 79 at 0) and a ring of
// 20 pixels at Q with pen 199 of width 5; one not in the list, or any with
// the phase at -1, neither.
TEST_F(CamTrkScene, FlashListOfTheDocument) {
  struct Case {
    int32_t phase;
    bool listed;
    int32_t bodyEntry;
    bool ring;
  } cases[] = {{1, true, 78, true}, {0, true, 79, true}, {-1, true, 10, false}, {1, false, 10, false}};
  const int32_t a = Tracker(sc.camera, Point(-0.5, 0.25)), b = Tracker(sc.camera, Point(0.5, -0.25));
  Map3DCamView mapper(state);
  int32_t cam = sc.camera;
  mapper.Prepare(Transform(), 5, cam);
  for (const Case& c : cases) {
    UiState(sc.doc).flash_list = {c.listed ? a : b};
    UiState(sc.doc).flash_phase = c.phase;
    UiState(sc.doc).view_flags |= CAMVU_SHOW_TRACKERS;
    CamTrkView v = CamTrkViewFor(sc.doc, view.geom, sc.camera, 0);
    v.selFlags.assign(static_cast<size_t>(sc.axs().TNTracker()), 0);
    CamTrkState st;
    GatherCamTrkState(sc.doc, v, a, 5, mapper, st);
    CamTrkShapes sh;
    BuildCamTrkShapes(st, v, sh);
    const CamShape* box = Find(sh, CAMSH_RECT, CAMTRK_BODY);
    ASSERT_TRUE(box) << c.phase;
    EXPECT_EQ(box->pen.entry, c.bodyEntry) << c.phase << " " << c.listed;
    const CamShape* ring = nullptr;
    for (const CamShape& s : sh.shapes)
      if (s.kind == CAMSH_CIRCLE && s.pen.entry == 199) ring = &s;
    ASSERT_EQ(ring != nullptr, c.ring) << c.phase << " " << c.listed;
    if (!ring) continue;
    // (-0.5, 0.25) in the 640 x 480 fit: (160, 300).
    EXPECT_EQ(ring->x0, 160);
    EXPECT_EQ(ring->y0, 300);
    EXPECT_EQ(ring->x1, 20);
    EXPECT_EQ(ring->pen.width, 5);
  }
  UiState(sc.doc).flash_phase = -1;
  UiState(sc.doc).flash_list.clear();
}

TEST_F(CamTrkScene, PickFindsOwnTrackersOnly) {
  const int32_t a = Tracker(sc.camera, Point(0, 0));
  const int32_t other = sc.AddMoving();
  const int32_t b = Tracker(other, Point(0.5, 0.5));  // (480, 360)
  Map3DCamView mapper(state);
  int32_t cam = sc.camera;
  mapper.Prepare(Transform(), 5, cam);
  view.selFlags.assign(static_cast<size_t>(sc.axs().TNTracker()), 0);
  EXPECT_EQ(CamPickTracker(sc.doc, view, {}, 5, mapper, 288, 240), a);
  EXPECT_EQ(CamHitTracker(sc.doc, view, a, 5, mapper, 288, 240), 0x1u);
  // The other object's tracker is never picked from the object list.
  EXPECT_EQ(CamPickTracker(sc.doc, view, {}, 5, mapper, 448, 360), -1);
  // Selected and shown as cross in this view, it is found through shownSel.
  view.selFlags[static_cast<size_t>(b)] = 1;
  EXPECT_EQ(CamPickTracker(sc.doc, view, {b}, 5, mapper, 448, 360), b);
  // With only the trails shown, nothing picks.
  CamTrkView trails = view;
  trails.viewFlags = CAMVU_SHOW_TRAILS;
  EXPECT_EQ(CamPickTracker(sc.doc, trails, {b}, 5, mapper, 288, 240), -1);
  // A hidden tracker is not hit.
  sc.Fill([&] { sc.axs().SetTrkShown(a, false); });
  EXPECT_EQ(CamPickTracker(sc.doc, view, {}, 5, mapper, 288, 240), -1);
}

TEST_F(CamTrkScene, HandlesOfLockedTrackersNeverHit) {
  const int32_t a = Tracker(sc.camera, Point(0, 0));
  const int32_t l = Tracker(sc.camera, Point(0, 0), true);
  Map3DCamView mapper(state);
  int32_t cam = sc.camera;
  mapper.Prepare(Transform(), 5, cam);
  const int32_t T = view.T();
  // The size handle; the search handle's corner lies beside it.
  EXPECT_TRUE(CamHitTrackerHandles(sc.doc, view, a, 5, mapper, 352 + T, 264 + T) & CAMHDL_SIZE);
  EXPECT_FALSE(CamHitTrackerHandles(sc.doc, view, a, 5, mapper, 352 - T - 1, 264) & CAMHDL_SIZE);
  EXPECT_EQ(CamHitTrackerHandles(sc.doc, view, l, 5, mapper, 352, 264), 0u);
}

TEST_F(CamTrkScene, TrailStopsAtTheFirstInvalidFrame) {
  const int32_t a = Tracker(sc.camera, Point(0, 0));
  sc.Fill([&] {
    sc.axs().SetTrkFrame(a, 8, 0, Point(0, 0), 0, true);
    sc.axs().SetTrkFrame(a, 3, 0, Point(0, 0), 0, true);
  });
  Map3DCamView mapper(state);
  int32_t cam = sc.camera;
  mapper.Prepare(Transform(), 5, cam);
  view.viewFlags |= CAMVU_SHOW_TRAILS;
  view.trail = 15;
  CamTrkState st;
  GatherCamTrkState(sc.doc, view, a, 5, mapper, st);
  EXPECT_EQ(st.trailFwd.size(), 2u);   // 6, 7
  EXPECT_EQ(st.trailBack.size(), 1u);  // 4
  view.trail = 0;
  GatherCamTrkState(sc.doc, view, a, 5, mapper, st);
  EXPECT_TRUE(st.trailFwd.empty() && st.trailBack.empty());
  view.trail = -3;
  GatherCamTrkState(sc.doc, view, a, 5, mapper, st);
  EXPECT_TRUE(st.trailFwd.empty());
}

TEST_F(CamTrkScene, LinkTargets) {
  const int32_t a = Tracker(sc.camera, Point(0, 0));
  const int32_t b = Tracker(sc.camera, Point(0.2, 0));
  const int32_t other = sc.AddMoving();
  const int32_t c = Tracker(other, Point(0.4, 0));
  sc.Fill([&] { sc.axs().SetTrkSelected(a, true); });
  struct Case {
    int32_t t;
    bool shown, want;
  } cases[] = {{b, true, true}, {a, true, false}, {-1, true, false}, {b, false, false}, {c, true, false}};
  for (const Case& k : cases) EXPECT_EQ(CamCanLinkTo(sc.doc, k.t, k.shown), k.want) << k.t;
  // Two selected: none.
  sc.Fill([&] { sc.axs().SetTrkSelected(b, true); });
  EXPECT_FALSE(CamCanLinkTo(sc.doc, c, true));
  // Not a stereo pair: no link source from another object's view.
  EXPECT_EQ(CamStereoLinkSource(sc.doc, other), -1);
  EXPECT_EQ(CamStereoLinkSource(sc.doc, sc.camera), -1);
}

// Hit equals drawn: every point along a drawn hittable shape hits, and no
// point further than R + 1 (in the larger axis) from every drawn point does,
// except within T of a handle's centre.
TEST(CamTrkHit, HitWhereDrawn) {
  CamTrkView v = View();
  v.taffyFlags = CAMTAF_CENTRAL_DOT;
  std::vector<CamTrkState> kinds;
  CamTrkState sup = Supervised();
  sup.predicted = true, sup.handles = true, sup.selected = true, sup.S |= TRK_KEY;
  kinds.push_back(sup);
  CamTrkState off = Supervised();
  off.offsetOn = true, off.Q = Point(0.05, 0.05);
  kinds.push_back(off);
  CamTrkState lk = Supervised();
  lk.locked = true;
  kinds.push_back(lk);
  CamTrkState au = Supervised();
  au.supervised = false;
  kinds.push_back(au);
  CamTrkState marks = Supervised();
  marks.seedShown = true, marks.seedPx = {100, 100}, marks.solvedShown = true, marks.solvedPx = {500, 400};
  kinds.push_back(marks);
  const int32_t R = PickRadius.load(), T = v.T();
  for (size_t k = 0; k < kinds.size(); ++k) {
    CamTrkShapes s;
    BuildCamTrkShapes(kinds[k], v, s, false, true);
    std::vector<std::pair<int32_t, int32_t>> drawn;
    for (const CamShape& c : s.shapes) {
      if (!c.part) continue;
      if (c.kind == CAMSH_FILL) {
        for (int32_t y = c.y0; y < c.y1; ++y)
          for (int32_t x = c.x0; x < c.x1; ++x) drawn.push_back({x, y});
        continue;
      }
      auto seg = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const int32_t n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int32_t i = 0; i <= n; ++i)
          drawn.push_back({x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0)});
      };
      if (c.kind == CAMSH_RECT) {
        seg(c.x0, c.y0, c.x1, c.y0), seg(c.x1, c.y0, c.x1, c.y1), seg(c.x1, c.y1, c.x0, c.y1),
            seg(c.x0, c.y1, c.x0, c.y0);
      } else {
        seg(c.x0, c.y0, c.x1, c.y1);
      }
    }
    ASSERT_FALSE(drawn.empty()) << k;
    for (auto [x, y] : drawn) EXPECT_NE(HitCamShapes(s, x, y, T), 0u) << k << " at " << x << "," << y;
    for (int32_t y = 0; y < 480; y += 3)
      for (int32_t x = 0; x < 640; x += 3) {
        // Distance in the larger axis: axis-aligned strokes pick within a box.
        double best = 1e18;
        for (auto [dx, dy] : drawn) best = std::min(best, double(std::max(std::abs(x - dx), std::abs(y - dy))));
        {
          // Handle squares reach T beyond their centre, T + 1 from their far edge.
          if (HitCamShapes(s, x, y, T) && best > R + 1) {
            bool nearHandle = false;
            for (const CamShape& c : s.shapes)
              if (c.kind == CAMSH_FILL && std::abs(x - c.cx) <= T && std::abs(y - c.cy) <= T) nearHandle = true;
            EXPECT_TRUE(nearHandle) << k << " at " << x << "," << y;
          }
        }
      }
  }
}

#ifdef ZV_HAVE_OPENCV
// The solved X and the seed plus are centred on cv::projectPoints of the
// solved and seed positions through the camera at the frame, taken to client
// pixels through the view's fit and pan, within 0.5 pixel. The lens: none, and
// the Classic quadratic lens (u, v) (1 + q (A^2 u^2 + v^2)), r^2 over F^2 when
// zoom changes distortion, which is OpenCV's k1 = q A^2 F^2 (q A^2 with the
// zoom setting) on x / z, y / z. An advanced model (the 4-term radial one,
// with a lens centre): OpenCV's undistorted point through a lens engine built
// here from the same parameters, in double precision.
TEST(CamTrkProjection, MarksAtTheProjectedPoints) {
  struct Lens {
    double q;
    bool zoom;
    int32_t model;
    double adv0, adv6;
  } lenses[] = {{0.0, false, 1, 0, 0},   {0.04, false, 1, 0, 0}, {-0.03, false, 1, 0, 0},
                {0.25, true, 1, 0, 0},   {-0.2, true, 1, 0, 0},  {0.0, false, 2, 0.3, 0.01},
                {0.0, false, 2, -0.2, -0.02}};
  for (const Lens& lens : lenses) {
    trktest::SolvedScene S(10);
    SceneDoc& doc = S.scene.doc;
    TrkAxs& axs = S.scene.axs();
    S.scene.Fill([&] {
      doc.SetDouble(lens.q, A_OBJECT, S.scene.camera, OBJ_DISTORT);
      if (lens.zoom) SetObjCalcFlags(doc, S.scene.camera, GetObjCalcFlags(doc, S.scene.camera) | OCL_ZOOMDISTORT);
      if (lens.model != 1) {
        SetObjAdvLensType(doc, S.scene.camera, lens.model);
        KeyObjAdvParm(doc, 0, S.scene.camera, 0, lens.adv0);
        KeyObjAdvParm(doc, 6, S.scene.camera, 0, lens.adv6);
      }
    });
    SolverLensParms adv;
    adv.model = lens.model;
    adv.adv[0] = lens.adv0, adv.adv[6] = lens.adv6;
    if (lens.model != 1) {
      ASSERT_EQ(GetObjAdvLensType(doc, S.scene.camera), lens.model);
      ASSERT_EQ(GetObjAdvParm(doc, 0, S.scene.camera, 7), lens.adv0);
    }
    const SolverLensEng advEngine(adv, trktest::SolvedScene::kAspect);
    CamTrkView view = View();
    view.geom.panX = 17.25, view.geom.panY = -9.5;
    view.geom.FitImage(1920, 1080, trktest::SolvedScene::kAspect, 700, 500);
    view.obj = S.scene.camera, view.shot = S.scene.shot;
    CamViewState state;
    state.doc = &doc;
    state.camera = S.scene.camera;
    state.panX = view.geom.panX, state.panY = view.geom.panY;
    state.zoomX = view.geom.scaleX, state.zoomY = view.geom.scaleY;
    state.imageWidth = 1920, state.imageHeight = 1080;
    const double k = 1 / std::tan(trktest::SolvedScene::kFov / 2), A = trktest::SolvedScene::kAspect;
    const double k1 = lens.q * A * A * (lens.zoom ? 1.0 : k * k);
    struct Case {
      double d, a, b;  // solved point in front of frame f's camera
      double sa, sb;   // seed offsets from it
    } cases[] = {{20, 1.5, -0.7, 0.3, 0.2}, {8, -2.0, 1.1, -0.5, 0.4}, {50, 0.0, 0.0, 3.0, -2.0}};
    for (int32_t f : {2, 7}) {
      for (const Case& c : cases) {
        const std::string what = "model " + std::to_string(lens.model) + " q " + std::to_string(lens.q) + " f " + std::to_string(f) + " d " + std::to_string(c.d);
        const Vector X = S.InFrontAt(f, c.d, c.a, c.b);
        const Vector Y = S.InFrontAt(f, c.d, c.a + c.sa, c.b + c.sb);
        const int32_t t = S.Track(X, 0, 9);
        S.scene.Fill([&] {
          doc.SetVector(Y, A_TRACKER, t, TRACKER_SEED);
          doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
        });
        Map3DCamView mapper(state);
        int32_t cam = S.scene.camera;
        mapper.Prepare(Transform(), f, cam);
        view.selFlags.assign(static_cast<size_t>(axs.TNTracker()), 0);
        CamTrkState st;
        GatherCamTrkState(doc, view, t, f, mapper, st);
        ASSERT_TRUE(st.solvedShown && st.seedShown) << what;
        const Transform M = Transform::Inverse(S.scene.Pose(S.scene.camera, f));
        cv::Matx33d R;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
        cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
        cv::Rodrigues(R, rvec);
        const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
        std::vector<cv::Point3d> pts{{X.x, X.y, X.z}, {Y.x, Y.y, Y.z}};
        std::vector<cv::Point2d> uv;
        cv::projectPoints(pts, rvec, tvec, K, cv::Vec4d(k1, 0, 0, 0), uv);
        Point n0(uv[0].x, uv[0].y), n1(uv[1].x, uv[1].y);
        if (lens.model != 1) {
          n0 = advEngine.Distort(n0, k), n1 = advEngine.Distort(n1, k);
          ASSERT_GT(std::hypot(n0.x - uv[0].x, n0.y - uv[0].y), 0.005) << what;
        }
        const Point want0 = view.geom.NormToClient(n0);
        const Point want1 = view.geom.NormToClient(n1);
        EXPECT_NEAR(st.solvedPx.x, want0.x, 0.5 + 1e-9) << what;
        EXPECT_NEAR(st.solvedPx.y, want0.y, 0.5 + 1e-9) << what;
        EXPECT_NEAR(st.seedPx.x, want1.x, 0.5 + 1e-9) << what;
        EXPECT_NEAR(st.seedPx.y, want1.y, 0.5 + 1e-9) << what;
        // The X's diagonals cross at the projected point.
        CamTrkShapes sh;
        BuildCamTrkShapes(st, view, sh);
        const CamShape* x = Find(sh, CAMSH_LINE, CAMTRK_SOLVED);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->x0 + 4, st.solvedPx.x);
      }
    }
  }
}
#endif

// ---------------------------------------------------------------- safe areas and notes

TEST(CamSafeAreas, EdgesAtTwoPercentSteps) {
  const CamGeom g = View().geom;
  std::vector<CamSafeRect> areas = {{10, 10, 90, 90}, {5, 5, 95, 95}};
  // 10 % -> -0.8 -> 64 (x), 48 (y); 90 % -> 0.8 -> 576, 432.
  auto r = CamSafeAreaRects(g, 0x1, areas);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].left, 64);
  EXPECT_EQ(r[0].top, 48);
  EXPECT_EQ(r[0].right, 576);
  EXPECT_EQ(r[0].bottom, 432);
  EXPECT_TRUE(CamSafeAreaRects(g, 0, areas).empty());
  // Bits above the list's length draw only what exists; at most 32 are considered.
  EXPECT_EQ(CamSafeAreaRects(g, 0xFFFFFFFFu, areas).size(), 2u);
  std::vector<CamSafeRect> many(40, CamSafeRect{0, 0, 100, 100});
  EXPECT_EQ(CamSafeAreaRects(g, 0xFFFFFFFFu, many).size(), 32u);
}

TEST(CamNotes, BoxOpensTowardsTheMiddle) {
  struct Case {
    int32_t ax, ay;
    PickRect box;
  } cases[] = {
      // Text 50 x 10 plus 12 on each axis: 62 x 22.
      {10, 10, {10, 10, 72, 32}},
      {600, 10, {538, 10, 600, 32}},
      {320, 240, {258, 218, 320, 240}},  // exactly the middle opens left and up
      {319, 239, {319, 239, 381, 261}},
  };
  for (const Case& c : cases) {
    const CamNoteBox b = CamNoteLayout(c.ax, c.ay, 50, 10, 0, 640, 480);
    EXPECT_EQ(b.box.left, c.box.left) << c.ax;
    EXPECT_EQ(b.box.top, c.box.top) << c.ay;
    EXPECT_EQ(b.box.right, c.box.right) << c.ax;
    EXPECT_EQ(b.box.bottom, c.box.bottom) << c.ay;
  }
  // High DPI: margins of 12 on every side.
  EXPECT_EQ(RectWidth(CamNoteLayout(10, 10, 50, 10, 1, 640, 480).box), 74);
}

TEST(CamNotes, VisibilityAndShotGone) {
  TrkScene sc(20);
  int32_t row = -1;
  sc.Fill([&] {
    row = NewNote(sc.doc);
    SetNoteShot(sc.doc, row, sc.shot);
    SetNoteBegin(sc.doc, row, 2);
    SetNoteEnd(sc.doc, row, 9);
  });
  EXPECT_TRUE(CamNoteVisible(sc.doc, row, sc.shot, 2));
  EXPECT_TRUE(CamNoteVisible(sc.doc, row, sc.shot, 9));
  EXPECT_FALSE(CamNoteVisible(sc.doc, row, sc.shot, 10));
  EXPECT_FALSE(CamNoteVisible(sc.doc, row, sc.shot + 1, 5));
  // A shot identity that names no shot: shown on every shot.
  sc.Fill([&] {
    const int64_t gone = 0x7777;
    sc.doc.SetValue(DT_LONGID, &gone, sizeof gone, A_NOTE, row, NOTE_SHOT);
  });
  EXPECT_TRUE(CamNoteVisible(sc.doc, row, sc.shot + 1, 5));
}

}  // namespace

// Tracker rows from files need not hold a record for every frame.
TEST_F(CamTrkScene, FramesWithoutARecordShowNothingAndEndTheTrail) {
  const int32_t a = Tracker(sc.camera, Point(0, 0));
  const int32_t n = sc.doc.GetCount(A_TRACKER, a, TRACKER_HIST);
  ASSERT_GT(n, 6);
  sc.Fill([&] { sc.doc.DeleteItems(n - 6, A_TRACKER, a, TRACKER_HIST, 6); });
  Map3DCamView mapper(state);
  int32_t cam = sc.camera;
  mapper.Prepare(Transform(), 5, cam);
  view.viewFlags |= CAMVU_SHOW_TRAILS;
  view.trail = 15;
  CamTrkState st;
  GatherCamTrkState(sc.doc, view, a, 5, mapper, st);
  EXPECT_TRUE(st.trailFwd.empty());
  mapper.Prepare(Transform(), 8, cam);
  GatherCamTrkState(sc.doc, view, a, 8, mapper, st);
  EXPECT_FALSE(st.shown);
}
