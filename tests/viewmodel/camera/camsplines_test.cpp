// The camera view's roto splines, 2-D curves and flexes over test doubles of
// the roto evaluators: outline pens by selection, state and owner, control
// points as squares and circles with their brushes, when points are shown,
// "Only Selected Splines", the spline pick (tracks, the outline's fraction, a
// later spline replacing an earlier one), curves sampled 24 times a point
// with their colours, marks and picks, and flexes through a projection that
// fails part-way, with their squares, start and end points and picks.
#include "viewmodel/camera/camoverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/cuspline.h"
#include "prefs/prefs.h"
#include "scene/map3d.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/flexdraw.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/base/thing.h"
#include "support/pickforms.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kAspect = 16.0 / 9.0;

// 1600 x 900 at half size, panned (10, 20): u maps to 400 (1 + u) + 10, v to 225 (1 + v) + 20.
CamOvlFrame TestFrame() {
  CamOvlFrame fr;
  fr.imgW = 1600, fr.imgH = 900;
  fr.scaleX = fr.scaleY = 0.5;
  fr.panX = 10, fr.panY = 20;
  return fr;
}

// A spline, curve and flex evaluator double: fixed positions in normalised
// image points (stored splines' x scaled by the aspect, as the roto data keeps them).
class TestRoto final : public CamRotoSource {
 public:
  struct Spline {
    bool enabled = true;
    std::vector<Point> tracks;  // normalised
    std::vector<bool> keyed;
    std::vector<Point> outline;  // normalised; perimeter and fraction follow
    std::vector<double> fracs;
  };
  struct Curve {
    bool enabled = true;
    std::vector<Point> pts;  // equally spaced on a line: the spline's y2 are 0
    std::vector<bool> keyed;
  };
  std::map<int32_t, Spline> splines;
  std::map<int32_t, Curve> curves;
  double tolerance = -1;

  bool IsSplineEnabled(SceneDoc&, int32_t s, int32_t) override { return splines.count(s) && splines[s].enabled; }
  bool IsSplineTrackKey(SceneDoc&, int32_t s, int32_t t, int32_t) override {
    return splines.count(s) && t < int32_t(splines[s].keyed.size()) && splines[s].keyed[size_t(t)];
  }
  bool GetSplineTrackPos(SceneDoc&, int32_t s, int32_t t, int32_t, Point& out) override {
    if (!splines.count(s) || t >= int32_t(splines[s].tracks.size())) return false;
    out = splines[s].tracks[size_t(t)];
    out.x *= kAspect;
    return true;
  }
  bool EvalSplineOutline(SceneDoc&, int32_t s, int32_t, double tol, SplineOutline& out) override {
    tolerance = tol;
    if (!splines.count(s) || splines[s].outline.empty()) return false;
    const Spline& sp = splines[s];
    // The vertices are the control points, each its own track (the fraction).
    double p = 0;
    for (size_t k = 0; k < sp.outline.size(); ++k) {
      const Point q(sp.outline[k].x * kAspect, sp.outline[k].y);
      if (k > 0) p += std::hypot(q.x - out.points.back().x, q.y - out.points.back().y);
      out.points.push_back(q);
      out.params.push_back(p);
      out.cps.push_back(q);
      out.ctldis.push_back(p);
      out.tracks.push_back(int32_t(sp.fracs[k]));
      out.corners.push_back(1);
    }
    out.perimeter = p;
    return true;
  }
  bool IsCurveEnabled(SceneDoc&, int32_t c, int32_t) override { return curves.count(c) && curves[c].enabled; }
  bool IsCurveKey(SceneDoc&, int32_t c, int32_t p, int32_t) override {
    return curves.count(c) && p < int32_t(curves[c].keyed.size()) && curves[c].keyed[size_t(p)];
  }
  bool NewCurvePoints(SceneDoc&, int32_t c, int32_t, CamCurveSpline& out) override {
    if (!curves.count(c)) return false;
    const std::vector<Point>& pts = curves[c].pts;
    for (size_t k = 0; k < pts.size(); ++k) {
      out.x.push_back(pts.size() > 1 ? double(k) / double(pts.size() - 1) : 0.0);
      out.y.push_back(pts[k]);
      out.y2.push_back(Point());
    }
    return true;
  }
};

struct RotoInstall {
  explicit RotoInstall(CamRotoSource* s) : prev(SetCamRotoSource(s)) {}
  ~RotoInstall() { SetCamRotoSource(prev); }
  CamRotoSource* prev;
};

void EnsureTable(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
}

void AppendInt(SceneDoc& doc, int32_t value, int32_t table, int32_t row, int32_t attr) {
  const int32_t none = 0;
  if (doc.GetSafeType(table, row, attr) != DT_LIS) doc.MakeList(DT_INT, &none, 4, table, row, attr);
  doc.SetInt(value, table, row, attr, doc.GetCount(table, row, attr));
}

// Inside a fill: a spline of the shot with one corner flag a control point
// and the per-point selection flags, listed last in the shot's order.
int32_t AddSpline(SceneDoc& doc, int32_t shot, int32_t owner, const std::vector<int32_t>& corner,
                  const std::vector<int32_t>& selected = {}) {
  EnsureTable(doc, A_SPLINE);
  const int32_t b = doc.GetCount(A_SPLINE);
  doc.MakeNode(A_SPLINE, b);
  doc.SetInt(shot, A_SPLINE, b, SPLINE_SHOT);
  doc.SetInt(owner, A_SPLINE, b, SPLINE_OBJ);
  doc.SetInt(1, A_SPLINE, b, SPLINE_SHOW);
  for (const int32_t c : corner) AppendInt(doc, c, A_SPLINE, b, SPLINE_CORNER);
  for (const int32_t s : selected) AppendInt(doc, s, A_SPLINE, b, SPLINE_CPSEL);
  AppendInt(doc, b, A_SHOT, shot, SHOT_SPLINES);
  return b;
}

// Seven shown splines and one hidden, on the camera's shot; the view shows
// the camera, the active object, with the Roto panel.
struct SplineScene {
  SplineScene() : S(10) {
    S.Fill([&] {
      S.doc.SetDouble(kAspect, A_SHOT, S.shot, SHOT_ASPECT);
      const int32_t cam = S.camera;
      // 0: the selected spline; point 0 a corner, 1 and 2 smooth and selected.
      AddSpline(S.doc, S.shot, cam, {1, 0, 0}, {0, 1, 1});
      AddSpline(S.doc, S.shot, -1, {0}, {1});  // 1: its owner gone; its selection flag unused
      AddSpline(S.doc, S.shot, cam, {1});      // 2: locked
      S.doc.SetInt(1, A_SPLINE, 2, SPLINE_LOCK);
      AddSpline(S.doc, S.shot, 7, {1});  // 3: another object's
      AddSpline(S.doc, S.shot, cam, {1});  // 4: its own colour
      S.doc.SetInt(0x123456, A_SPLINE, 4, SPLINE_COLOR);
      AddSpline(S.doc, S.shot, cam, {1});  // 5: ignored
      S.doc.SetInt(1, A_SPLINE, 5, SPLINE_IGNORE);
      AddSpline(S.doc, S.shot, cam, {1});  // 6: not enabled
      AddSpline(S.doc, S.shot, cam, {1});  // 7: hidden
      S.doc.SetInt(0, A_SPLINE, 7, SPLINE_SHOW);
      S.doc.SetInt(0, A_SCENE, SCENE_SELSPLINE);
    });
    S.doc.activeObject = S.camera;
    S.doc.currentPanel = CAMPICK_ROTO_PANEL;
    // Tracks: origin, handle, control points. Client x = 400 (1 + u) + 10, y = 225 (1 + v) + 20.
    TestRoto::Spline& s0 = roto.splines[0];
    s0.tracks = {{-0.25, 0.2}, {0.25, 0.0}, {-0.5, -0.4}, {0.0, -0.4}, {0.0, 0.4}};
    s0.keyed = {false, false, true, true, false};
    s0.outline = {{-0.5, -0.4}, {0.0, -0.4}, {0.0, 0.4}, {-0.5, -0.4}};
    s0.fracs = {0, 1, 2, 3};
    TestRoto::Spline& s1 = roto.splines[1];
    s1.tracks = {{0.5, 0.6}, {0.6, 0.6}, {0.75, 0.6}};
    s1.keyed = {false, false, false};
    for (int32_t b = 2; b <= 7; ++b) roto.splines[b].tracks = {{0.5 + 0.05 * b, -0.8}, {0, 0}, {0.5, -0.4}};
    roto.splines[6].enabled = false;
    // Spline 3's outline shares x = 410 with spline 0's second side, from y 245 to 425.
    roto.splines[3].outline = {{0.0, 0.0}, {0.0, 0.8}, {0.25, 0.8}};
    roto.splines[3].fracs = {0, 1, 2};
    view.fr = TestFrame();
    view.object = S.camera;
    view.viewFlags = 0;
  }
  TrkScene S;
  TestRoto roto;
  CamSplineView view;
};

TEST(CamSplines, PensPointsAndShapesByTheRules) {
  ASSERT_EQ(PrefInt(PREF_handleSize), 2);
  ASSERT_EQ(PrefInt(PREF_handleSlop), 2);
  SplineScene T;
  RotoInstall on(&T.roto);
  std::vector<CamSplineGeo> g;
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  EXPECT_EQ(T.roto.tolerance, 0.001);
  ASSERT_EQ(g.size(), 7u) << "the hidden spline is left out";
  const struct {
    int32_t entry, colour, width;
  } pens[7] = {{378, 0, 2}, {380, 0, 0}, {50, 0, 0}, {51, 0, 0}, {-1, 0x123456, 0}, {402, 0, 0}, {402, 0, 0}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(g[i].spline, int32_t(i));
    EXPECT_EQ(g[i].entry, pens[i].entry) << i;
    EXPECT_EQ(g[i].colour, pens[i].colour) << i;
    EXPECT_EQ(g[i].width, pens[i].width) << i;
  }
  // The outline: stored x over the aspect, then the view's frame.
  ASSERT_EQ(g[0].outline.size(), 4u);
  const double ox[4] = {210, 410, 410, 210}, oy[4] = {155, 155, 335, 155};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(g[0].outline[k].x, ox[k], 1e-9) << k;
    EXPECT_NEAR(g[0].outline[k].y, oy[k], 1e-9) << k;
  }
  // Spline 0's points: the origin a bigger square, the handle left out, a
  // keyed corner a square in 379, the selected keyed smooth point a circle
  // in 377, the selected unkeyed one a circle in 376.
  const struct {
    int32_t part, x, y, r, entry;
    bool circle;
    int32_t grow;
  } marks[4] = {{0, 310, 290, 4, 53, false, 0},
                {2, 210, 155, 2, 379, false, 0},
                {3, 410, 155, 2, 377, true, 1},
                {4, 410, 335, 2, 376, true, 1}};
  ASSERT_EQ(g[0].points.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const CamOvlMark& m = g[0].points[k];
    EXPECT_EQ(m.part, marks[k].part) << k;
    EXPECT_EQ(m.x, marks[k].x) << k;
    EXPECT_EQ(m.y, marks[k].y) << k;
    EXPECT_EQ(m.r, marks[k].r) << k;
    EXPECT_EQ(m.entry, marks[k].entry) << k;
    EXPECT_EQ(m.circle, marks[k].circle) << k;
    EXPECT_EQ(m.grow, marks[k].grow) << k;
  }
  // Spline 1 is not the selected one: its selected point is plain.
  ASSERT_EQ(g[1].points.size(), 2u);
  EXPECT_EQ(g[1].points[1].entry, 53);
  EXPECT_TRUE(g[1].points[1].circle);
  EXPECT_TRUE(g[2].points.empty()) << "a locked spline shows no points";
  EXPECT_EQ(g[3].points.size(), 2u);

  // No points in a view of another object, nor with another panel shown.
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    if (k == 0) T.S.doc.activeObject = T.S.camera + 1;
    if (k == 1) T.S.doc.activeObject = T.S.camera, T.S.doc.currentPanel = CAMPICK_LENS_PANEL;
    BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
    ASSERT_EQ(g.size(), 7u);
    for (const CamSplineGeo& s : g) EXPECT_TRUE(s.points.empty()) << s.spline;
  }
}

// Inside a fill: the spline's origin track of raw keys {0, x, y}, x stored
// scaled by the aspect.
void SetRawOrigin(SceneDoc& doc, int32_t b, const std::vector<Point>& keys) {
  EnsureTable(doc, A_SPLINK);
  while (doc.GetCount(A_SPLINK) <= b) doc.MakeNode(A_SPLINK, doc.GetCount(A_SPLINK));
  struct {
    int32_t isKey = 0;
    float x = 0, y = 0;
  } k;
  doc.MakeList(DT_ROTOKEY, &k, 12, A_SPLINK, b, 0);
  for (size_t f = 0; f < keys.size(); ++f) {
    k.x = static_cast<float>(keys[f].x * kAspect), k.y = static_cast<float>(keys[f].y);
    doc.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, b, 0, static_cast<int32_t>(f));
  }
}

// Names while the Roto panel's window is open: centred on the origin's raw
// key at the frame, the last key past the end, top 6 << s below it.
TEST(CamSplines, NamesBelowTheOriginsRawKey) {
  SplineScene T;
  RotoInstall on(&T.roto);
  T.S.Fill([&] {
    SetRawOrigin(T.S.doc, 0, {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {-0.25, 0.2}, {0.5, 0.5}});
    SetRawOrigin(T.S.doc, 2, {{0.0, 0.0}});  // locked: named all the same
    SetRawOrigin(T.S.doc, 3, {{0.0, 0.0}, {0.5, -0.6}});
    SetRawOrigin(T.S.doc, 4, {{0.0, 0.0}});  // no name
    T.S.doc.SetString("Door", A_SPLINE, 0, SPLINE_NAME);
    T.S.doc.SetString("Lamp", A_SPLINE, 1, SPLINE_NAME);  // no raw keys
    T.S.doc.SetString("Wall", A_SPLINE, 2, SPLINE_NAME);
    T.S.doc.SetString("Sky", A_SPLINE, 3, SPLINE_NAME);
  });
  std::vector<CamSplineGeo> g;
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  for (const CamSplineGeo& s : g) EXPECT_FALSE(s.named) << "the window is closed: " << s.spline;
  T.view.names = true;
  // Client x = 400 (1 + u) + 10, y = 225 (1 + v) + 20.
  const struct {
    int32_t highDpi, spline;
    const char* name;
    int32_t x, y;
  } names[] = {
      {0, 0, "Door", 310, 296}, {0, 2, "Wall", 410, 251}, {0, 3, "Sky", 610, 116},
      {1, 0, "Door", 310, 302}, {1, 2, "Wall", 410, 257}, {1, 3, "Sky", 610, 122},
  };
  for (int32_t dpi = 0; dpi < 2; ++dpi) {
    T.view.highDpi = dpi;
    BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
    ASSERT_EQ(g.size(), 7u);
    std::map<int32_t, const CamSplineGeo*> named;
    for (const CamSplineGeo& s : g)
      if (s.named) named[s.spline] = &s;
    EXPECT_EQ(named.size(), 3u) << "no raw keys or no name: not named";
    for (const auto& n : names) {
      if (n.highDpi != dpi) continue;
      SCOPED_TRACE(testing::Message() << "dpi " << dpi << " spline " << n.spline);
      ASSERT_TRUE(named.count(n.spline));
      EXPECT_EQ(named[n.spline]->name, n.name);
      EXPECT_EQ(named[n.spline]->nameX, n.x);
      EXPECT_EQ(named[n.spline]->nameY, n.y);
    }
  }
}

TEST(CamSplines, OnlySelectedSplines) {
  SplineScene T;
  RotoInstall on(&T.roto);
  T.view.viewFlags = CAMOVL_ONLY_SEL_SPLINES;
  std::vector<CamSplineGeo> g;
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].spline, 0);
  // The selected spline hidden is still the one shown.
  T.S.Fill([&] {
    T.S.doc.SetInt(0, A_SPLINE, 0, SPLINE_SHOW);
    T.S.doc.SetInt(7, A_SCENE, SCENE_SELSPLINE);
  });
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].spline, 7);
  // A selection that names no spline: nothing drawn, nothing picked.
  T.S.Fill([&] { T.S.doc.SetInt(99, A_SCENE, SCENE_SELSPLINE); });
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  EXPECT_TRUE(g.empty());
  int32_t spline = 5, track = 5;
  double frac = 5;
  EXPECT_EQ(PickCamSpline(T.S.doc, T.S.shot, 3, T.view, 410, 155, spline, &track, &frac), -1);
  EXPECT_EQ(spline, -1);
  EXPECT_EQ(track, -1);
  EXPECT_EQ(frac, -1.0);
}

TEST(CamSplines, PickTracksThenTheLastOutlineHit) {
  ASSERT_EQ(PickRadius.load(), 4);
  SplineScene T;
  RotoInstall on(&T.roto);
  // x, y; with a fraction wanted: spline, track, fraction.
  const struct {
    int32_t x, y;
    int32_t spline, track;
    double frac;
  } picks[] = {
      {316, 290, 0, 0, -1},     // the origin: T + 2 = 6
      {317, 290, -1, -1, -1},   // just beyond it
      {414, 155, 0, 3, -1},     // control point 1 within T = 4
      {415, 155, -1, -1, -1},   // beyond it and 5 from either side's end
      {510, 245, -1, -1, -1},   // the handle is never hit
      {650, 65, -1, -1, -1},    // the locked spline's origin
      {610, 155, 3, 2, -1},     // its point passed over: spline 3's there
      {670, 65, 3, 0, -1},      // spline 3's origin
      {750, 65, -1, -1, -1},    // the hidden spline's origin
      {410, 200, 0, -1, 1.25},  // a quarter down spline 0's second side
      {410, 290, 3, -1, 0.25},  // on both: the later spline wins, a quarter down its first side
      {210, 200, -1, -1, -1},   // inside, away from the outline
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    int32_t spline = 9, track = 9;
    double frac = 9;
    EXPECT_EQ(PickCamSpline(T.S.doc, T.S.shot, 3, T.view, p.x, p.y, spline, &track, &frac), p.spline);
    EXPECT_EQ(spline, p.spline);
    EXPECT_EQ(track, p.track);
    EXPECT_NEAR(frac, p.frac, 1e-12);
    // Without a fraction asked for, the outline is not tested.
    EXPECT_EQ(PickCamSpline(T.S.doc, T.S.shot, 3, T.view, p.x, p.y, spline, &track, nullptr),
              p.track >= 0 ? p.spline : -1);
  }
}

TEST(CamSplines, OutlineFractionAndFree) {
  // Control points of tracks 2, 3, 4 at chord lengths 0, 1, 3 (perimeter 3):
  // parameters wrap into [0, 3) and run linearly between the control points.
  SplineOutline o;
  o.cps = o.points = {Point(0, 0), Point(1, 0), Point(1, 2)};
  o.ctldis = o.params = {0, 1, 3};
  o.tracks = {2, 3, 4};
  o.corners = {1, 1, 1};
  o.perimeter = 3;
  const double at[][2] = {{-1, 3.5}, {0, 2}, {0.5, 2.5}, {1, 3}, {2, 3.5}, {3, 2}, {9, 2}};
  for (const auto& a : at) EXPECT_DOUBLE_EQ(o.CPFracAtPerimeter(a[0]), a[1]) << a[0];
  FreeSplineShape(o);
  EXPECT_TRUE(o.points.empty() && o.params.empty() && o.cps.empty() && o.ctldis.empty());
  EXPECT_EQ(o.CPFracAtPerimeter(1), 0.0);
}

TEST(CamSplines, HeadlessEvaluatorsDrawAndPickNothing) {
  SplineScene T;
  std::vector<CamSplineGeo> g;
  BuildCamSplines(T.S.doc, T.S.shot, 3, T.view, g);
  for (const CamSplineGeo& s : g) EXPECT_TRUE(s.outline.empty() && s.points.empty()) << s.spline;
  int32_t spline = 0;
  double frac = 0;
  EXPECT_EQ(PickCamSpline(T.S.doc, T.S.shot, 3, T.view, 316, 290, spline, nullptr, &frac), -1);
}

// A camera view mapper over the test frame at the frame given.
struct FrameMapper {
  FrameMapper(SceneDoc& doc, int32_t camera, int32_t frame) : state(State(doc, camera)), mapper(state) {
    int32_t cam = camera;
    mapper.Prepare(Transform(), frame, cam);
  }
  static CamViewState State(SceneDoc& doc, int32_t camera) {
    const CamOvlFrame fr = TestFrame();
    CamViewState st;
    st.doc = &doc;
    st.camera = camera;
    st.panX = fr.panX, st.panY = fr.panY, st.zoomX = fr.scaleX, st.zoomY = fr.scaleY;
    st.imageWidth = fr.imgW, st.imageHeight = fr.imgH;
    return st;
  }
  CamViewState state;  // the mapper keeps a pointer to it
  Map3DCamView mapper;
};

struct OverlayHooksOn {
  OverlayHooksOn() { InstallCamOverlayPickHooks(); }
  ~OverlayHooksOn() { UninstallCamOverlayPickHooks(); }
};

// Through the installed hooks, as the hover read-out picks: T is 4 at normal
// and 6 at high DPI, the origin's T + (2 << s) 6 and 10. Spline 0's origin is
// at (310, 290) and its control point 1 (track 3) at (410, 155); an outline
// hit gives part -1.
TEST(CamSplines, PickedThroughTheInstalledHooksAtBothDpis) {
  ASSERT_EQ(PickRadius.load(), 4);
  SplineScene T;
  RotoInstall on(&T.roto);
  UiState(T.S.doc).view_flags &= ~CAMOVL_ONLY_SEL_SPLINES;
  FrameMapper M(T.S.doc, T.S.camera, 3);
  int32_t part = 9;
  EXPECT_EQ(CurrentCamPickHooks().PickSpline(T.S.doc, T.S.shot, M.mapper, 0, 3, 316, 290, part), -1)
      << "the base form";
  EXPECT_EQ(part, -1);
  OverlayHooksOn hooks;
  const struct {
    int32_t highDpi, x, y, spline, part;
  } picks[] = {
      {0, 316, 290, 0, 0},   {0, 317, 290, -1, -1}, {0, 414, 155, 0, 3},  {0, 415, 155, -1, -1},
      {1, 320, 290, 0, 0},   {1, 321, 290, -1, -1}, {1, 416, 155, 0, 3},  {1, 417, 155, -1, -1},
      {0, 410, 200, 0, -1},  {1, 410, 200, 0, -1},  {1, 410, 290, 3, -1}, {1, 210, 200, -1, -1},
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(testing::Message() << "dpi " << p.highDpi << " at " << p.x << "," << p.y);
    part = 9;
    EXPECT_EQ(CurrentCamPickHooks().PickSpline(T.S.doc, T.S.shot, M.mapper, p.highDpi, 3, p.x, p.y, part), p.spline);
    EXPECT_EQ(part, p.part);
  }
  // "Only Selected Splines" from the document's switches: spline 3 is not shown.
  UiState(T.S.doc).view_flags |= CAMOVL_ONLY_SEL_SPLINES;
  EXPECT_EQ(CurrentCamPickHooks().PickSpline(T.S.doc, T.S.shot, M.mapper, 1, 3, 410, 290, part), 0);
  EXPECT_EQ(part, -1);
}

// The hover read-out names the spline under the point through the installed
// hooks, with the view's DPI: the origin at (310, 290) is within 10 pixels at
// high DPI and not within 6 at normal DPI.
TEST(CamSplines, HoverReadOutThroughTheInstalledHooks) {
  SplineScene T;
  RotoInstall on(&T.roto);
  UiState(T.S.doc).view_flags &= ~CAMOVL_ONLY_SEL_SPLINES;
  T.S.Fill([&] {
    T.S.doc.SetString("Door", A_SPLINE, 0, SPLINE_NAME);
    T.S.doc.SetString("Camera01", A_OBJECT, T.S.camera, OBJ_NAME);
  });
  FrameMapper M(T.S.doc, T.S.camera, 3);
  OverlayHooksOn hooks;
  const struct {
    int32_t highDpi, x, y;
    const char* text;  // null: no read-out
  } cases[] = {
      {1, 320, 290, "Door Origin (Camera01). Click to deselect all control points."},
      {0, 320, 290, nullptr},
      {0, 316, 290, "Door Origin (Camera01). Click to deselect all control points."},
      {1, 416, 155, "Door Point 2 (Camera01)"},
      {0, 410, 200, "Door (Camera01)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dpi " << c.highDpi << " at " << c.x << "," << c.y);
    CamHoverInputs in;
    in.view.trk.obj = T.S.camera;
    in.view.trk.shot = T.S.shot;
    in.view.trk.viewFlags = CAMVU_SHOW_SPLINES;
    in.view.highDpi = c.highDpi;
    in.frame = 3;
    in.x = c.x, in.y = c.y;
    std::string out;
    int32_t topic = 0;
    EXPECT_EQ(CamHoverText(T.S.doc, in, M.mapper, out, topic), c.text != nullptr);
    EXPECT_EQ(out, c.text ? c.text : "");
  }
}

// ---- 2-D curves

int32_t AddRow(SceneDoc& doc, int32_t table) {
  EnsureTable(doc, table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

struct CurveScene {
  CurveScene() : S(10) {
    S.Fill([&] {
      AddRow(S.doc, A_FLEX);
      AddRow(S.doc, A_FLEX);
      const struct {
        int32_t flex, camera, shown;
      } rows[6] = {{0, S.camera, 1}, {0, S.camera, 1}, {1, S.camera, 1}, {1, 5, 1}, {1, S.camera, 0}, {1, S.camera, 1}};
      for (const auto& r : rows) {
        const int32_t c = AddRow(S.doc, A_CURVE);
        S.doc.SetInt(r.flex, A_CURVE, c, CURVE_FLEX);
        S.doc.SetInt(r.camera, A_CURVE, c, CURVE_CAMERA);
        S.doc.SetInt(r.shown, A_CURVE, c, 3);
      }
    });
    // Curve 0 along v = -0.4 from u = -0.5 to 0.5: client y 155, x 210 to 610.
    roto.curves[0].pts = {{-0.5, -0.4}, {0.0, -0.4}, {0.5, -0.4}};
    roto.curves[0].keyed = {true, false, false};
    roto.curves[1].pts = {{-0.5, 0.4}, {0.5, 0.4}};
    roto.curves[2].pts = {{-0.5, 0.8}, {0.5, 0.8}};
    for (int32_t c = 3; c <= 5; ++c) roto.curves[c].pts = {{-0.5, -0.8}, {0.5, -0.8}};
    roto.curves[5].enabled = false;
    std::unique_ptr<Thing> cur(CurveThing::Make(S.doc, 0, 1));
    S.Fill([&] { SetCurrentThing(S.doc, cur.get()); });
  }
  TrkScene S;
  TestRoto roto;
};

TEST(CamCurves, SampledTwentyFourTimesAPointWithColoursAndMarks) {
  CurveScene C;
  RotoInstall on(&C.roto);
  std::vector<CamCurveGeo> g;
  BuildCamCurves(C.S.doc, C.S.camera, 3, TestFrame(), 0, g);
  ASSERT_EQ(g.size(), 3u) << "another camera's, a hidden and a disabled curve are left out";
  EXPECT_EQ(g[0].entry, 103) << "the selected curve";
  EXPECT_EQ(g[1].entry, 104) << "a curve of the selected flex";
  EXPECT_EQ(g[2].entry, 102);
  // N = 24 x 3: 73 points on the line, t = k / 72 from u = -0.5.
  ASSERT_EQ(g[0].pts.size(), 73u);
  for (size_t k = 0; k <= 72; ++k) {
    EXPECT_NEAR(g[0].pts[k].x, 210 + 400.0 * k / 72, 1e-9) << k;
    EXPECT_NEAR(g[0].pts[k].y, 155, 1e-9) << k;
  }
  EXPECT_EQ(g[1].pts.size(), 49u);
  EXPECT_TRUE(g[1].marks.empty()) << "only the selected curve shows its points";
  const struct {
    int32_t x, r, entry;
  } marks[3] = {{210, 4, 105}, {410, 2, 106}, {610, 2, 105}};
  ASSERT_EQ(g[0].marks.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(g[0].marks[k].x, marks[k].x) << k;
    EXPECT_EQ(g[0].marks[k].y, 155) << k;
    EXPECT_EQ(g[0].marks[k].r, marks[k].r) << k;
    EXPECT_EQ(g[0].marks[k].entry, marks[k].entry) << k;
    EXPECT_FALSE(g[0].marks[k].circle);
  }
  // Hidden by the view's switch.
  UiState(C.S.doc).view_flags &= ~CAMOVL_SHOW_CURVES;
  BuildCamCurves(C.S.doc, C.S.camera, 3, TestFrame(), 0, g);
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(PickCamCurve(C.S.doc, C.S.camera, 3, TestFrame(), 0, 410, 155, nullptr), nullptr);
}

TEST(CamCurves, PickPointsThenSegments) {
  CurveScene C;
  RotoInstall on(&C.roto);
  const int32_t savedRadius = PickRadius.exchange(1);
  // x, y: the curve and point hit (point -1 the curve, curve -1 nothing), the parameter.
  const struct {
    int32_t x, y, curve, point;
    double param;
  } picks[] = {
      {410, 160, 0, 1, -1},           // the selected point within T + 1 = 5
      {410, 161, -1, -1, -1},         // beyond it, 6 from the line
      {210, 162, 0, 0, -1},           // the keyed point within T + 1 + 2
      {210, 163, -1, -1, -1},         //
      {302, 155, 0, -1, 16.5 / 72},   // segment 17: samples 16 (299) to 17 (304)
      {400, 335, 1, -1, 22.5 / 48},   // curve 1, samples 22 (393) to 23 (402)
      {400, 425, 2, -1, 22.5 / 48},   // curve 2
      {400, 65, -1, -1, -1},          // the other camera's, hidden and disabled curves
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    double param = -1;
    std::unique_ptr<Thing> t(PickCamCurve(C.S.doc, C.S.camera, 3, TestFrame(), 0, p.x, p.y, &param));
    if (p.curve < 0) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind(), TK_CURVE);
    EXPECT_EQ(t->CurveIndex(), p.curve);
    EXPECT_EQ(t->PartIndex(), p.point);
    EXPECT_NEAR(param, p.param, 1e-12);
  }
  PickRadius.store(savedRadius);
}

// handleSize 2, handleSlop 2, pick radius 4: T = (2 << s) + 2 is 4 at normal
// and 6 at high DPI. The selected curve's unkeyed point 1 at (410, 155) is hit
// within T + 1, its keyed point 0 at (210, 155) within T + 1 + (2 << s); the
// curve's line (y 155) at 3 pixels but not at 5.
TEST(CamCurves, PickedThroughTheInstalledHooksAtBothDpis) {
  ASSERT_EQ(PickRadius.load(), 4);
  CurveScene C;
  RotoInstall on(&C.roto);
  FrameMapper M(C.S.doc, C.S.camera, 3);
  EXPECT_EQ(CurrentCamPickHooks().PickCurve(C.S.doc, C.S.camera, M.mapper, 0, 3, 410, 160), nullptr)
      << "the base form";
  OverlayHooksOn hooks;
  const struct {
    int32_t highDpi, x, y, point;  // point -2: nothing
  } picks[] = {
      {0, 410, 160, 1}, {0, 410, 161, -2}, {0, 210, 162, 0}, {0, 210, 163, -2}, {0, 300, 158, -1},
      {1, 410, 162, 1}, {1, 410, 163, -2}, {1, 210, 166, 0}, {1, 210, 167, -2}, {1, 300, 158, -1},
      {1, 300, 160, -2},
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(testing::Message() << "dpi " << p.highDpi << " at " << p.x << "," << p.y);
    std::unique_ptr<Thing> t(CurrentCamPickHooks().PickCurve(C.S.doc, C.S.camera, M.mapper, p.highDpi, 3, p.x, p.y));
    if (p.point == -2) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->CurveIndex(), 0);
    EXPECT_EQ(t->PartIndex(), p.point);
  }
}

// ---- flexes

// Flex f's points along x at y = 0 (collinear, equally spaced: y2 are 0).
class LineFlexes final : public PerspFlexSource {
 public:
  std::map<int32_t, std::vector<Vector>> points;
  Vector lift{0, 2, 0};
  bool FlexPoints(SceneDoc&, int32_t flex, int32_t, PerspFlexSpline& out) override {
    if (!points.count(flex)) return false;
    const std::vector<Vector>& p = points[flex];
    for (size_t k = 0; k < p.size(); ++k) {
      out.x.push_back(double(k) / double(p.size() - 1));
      out.y.push_back(p[k]);
      out.y2.push_back(Vector());
    }
    return true;
  }
  bool FlexTrans(SceneDoc&, int32_t, int32_t, Transform& out) override {
    out = Transform();
    out.SetRow(3, lift);
    return true;
  }
};

// (100 + 10 x, 100 - 10 y); points with lo < x < hi do not project.
class GapMap final : public Map3D {
 public:
  GapMap(double l, double h) : lo(l), hi(h) {}
  void Prepare(const Transform&, int32_t, int32_t&) override {}
  bool Project(const Vector& p, Pixel& px, bool* inFront) override {
    const bool ok = !(p.x > lo && p.x < hi);
    if (inFront) *inFront = ok;
    px = ok ? Pixel{static_cast<int32_t>(std::lround(100 + 10 * p.x)), static_cast<int32_t>(std::lround(100 - 10 * p.y))}
            : Pixel{-77777, -77777};
    return ok;
  }
  bool ProjectDir(const Vector&, Pixel&) override { return false; }
  Vector WorldToCam(const Vector& p) override { return p; }
  Vector WorldToCamDir(const Vector& d) override { return d; }
  bool CamToPixel(const Vector&, Pixel&) override { return false; }
  bool IsCameraMap() const override { return false; }
  bool Is360() const override { return false; }
  double lo, hi;
};

struct FlexScene {
  FlexScene() : S(10) {
    S.Fill([&] {
      for (int32_t f = 0; f < 5; ++f) AddRow(S.doc, A_FLEX);
      S.doc.SetInt(1, A_FLEX, 0, FLEX_HASSTART);
      S.doc.SetVector(Vector(1, 3, 0), A_FLEX, 0, 8);
      S.doc.SetInt(1, A_FLEX, 0, FLEX_HASEND);
      S.doc.SetVector(Vector(6, 3, 0), A_FLEX, 0, 10);
      S.doc.SetInt(0x123456, A_FLEX, 1, FLEX_COLOR);
      S.doc.SetInt(0x818283, A_FLEX, 2, FLEX_COLOR);
      S.doc.SetInt(0, A_FLEX, 3, 1);  // hidden
    });
    flexes.points[0] = {{-6, 0, 0}, {0, 0, 0}, {6, 0, 0}};
    flexes.points[1] = {{-6, 4, 0}, {6, 4, 0}};
    flexes.points[2] = {{-6, 6, 0}, {6, 6, 0}};
    flexes.points[3] = {{-6, 8, 0}, {6, 8, 0}};
    flexes.points[4] = {{100, 8, 0}, {200, 8, 0}};  // never projects through GapMap(50, 1e9)
    Select(-1);
  }
  void Select(int32_t part) {
    std::unique_ptr<Thing> cur(FlexThing::Make(S.doc, 0, part));
    S.Fill([&] { SetCurrentThing(S.doc, cur.get()); });
  }
  TrkScene S;
  LineFlexes flexes;
};

struct FlexInstall {
  explicit FlexInstall(PerspFlexSource* s) : prev(SetPerspFlexSource(s)) {}
  ~FlexInstall() { SetPerspFlexSource(prev); }
  PerspFlexSource* prev;
};

TEST(CamFlexes, OnlyProjectedSamplesJoinedAcrossTheGap) {
  FlexScene F;
  FlexInstall on(&F.flexes);
  // Flex 0 at t = j / 72 lies at x = -6 + j / 6. A map failing left of
  // x = -0.1 keeps samples 36..72; one failing for 0.1 < x < 1.9 drops
  // 37..47 and joins sample 36 to 48.
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const double lo = c == 0 ? -1e9 : 0.1, hi = c == 0 ? -0.1 : 1.9;
    GapMap map(lo, hi);
    std::vector<int32_t> want;
    for (int32_t j = 0; j <= 72; ++j) {
      const double x = -6 + j / 6.0;
      if (!(x > lo && x < hi)) want.push_back(j);
    }
    ASSERT_EQ(want.size(), c == 0 ? 37u : 62u);
    std::vector<FlexDrawList> lists;
    FlexDrawLists(F.S.doc, 3, map, 0, lists);
    ASSERT_EQ(lists.size(), 4u) << "the hidden flex is left out";
    const FlexDrawList& d = lists[0];
    ASSERT_EQ(d.strip.size(), 2 * want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(d.strip[2 * i], static_cast<double>(std::lround(100 + 10 * (-6 + want[i] / 6.0)))) << want[i];
      EXPECT_EQ(d.strip[2 * i + 1], 100.0) << want[i];
    }
    // The join is part of the curve for the pick: x = 1 lies on it only there.
    EXPECT_EQ(PickFlexList(d, 0, 110, 100), FLEXDRAW_CURVE);
    EXPECT_EQ(PickFlexList(d, 0, 50, 100), c == 0 ? -1 : FLEXDRAW_CURVE) << "x = -5, projected only in the gap map";
  }
  // A flex whose samples never project draws nothing.
  GapMap far(50, 1e9);
  std::vector<FlexDrawList> lists;
  FlexDrawLists(F.S.doc, 3, far, 0, lists);
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[3].flex, 4);
  EXPECT_TRUE(lists[3].strip.empty());
}

TEST(CamFlexes, ColoursSquaresEndsAndPicks) {
  FlexScene F;
  FlexInstall on(&F.flexes);
  GapMap map(0, 0);  // everything projects
  F.Select(1);
  std::vector<FlexDrawList> lists;
  FlexDrawLists(F.S.doc, 3, map, 0, lists);
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0].entry, 108) << "the selected flex";
  EXPECT_EQ(lists[1].entry, -1);
  EXPECT_EQ(lists[1].colour, 0x123456u);
  EXPECT_EQ(lists[2].entry, 107) << "the preference colour";
  EXPECT_EQ(lists[2].flex, 2);
  EXPECT_EQ(lists[3].flex, 4);
  EXPECT_EQ(lists[0].strip.size(), 2u * 73u);
  // The selected flex's points, the selected one bigger in 106.
  const struct {
    int32_t x, r, entry;
  } pts[3] = {{40, 2, 105}, {100, 4, 106}, {160, 2, 105}};
  ASSERT_EQ(lists[0].points.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(lists[0].points[k].x, pts[k].x) << k;
    EXPECT_EQ(lists[0].points[k].y, 100) << k;
    EXPECT_EQ(lists[0].points[k].r, pts[k].r) << k;
    EXPECT_EQ(lists[0].points[k].entry, pts[k].entry) << k;
    EXPECT_EQ(lists[0].points[k].part, int32_t(k));
  }
  EXPECT_TRUE(lists[1].points.empty());
  // Start (1, 3, 0) and end (6, 3, 0) lifted by the parent's (0, 2, 0).
  ASSERT_EQ(lists[0].ends.size(), 2u);
  EXPECT_EQ(lists[0].ends[0].x, 110);
  EXPECT_EQ(lists[0].ends[0].y, 50);
  EXPECT_EQ(lists[0].ends[0].r, 2);
  EXPECT_EQ(lists[0].ends[0].part, FLEXDRAW_START);
  EXPECT_EQ(lists[0].ends[1].x, 160);
  EXPECT_EQ(lists[0].ends[1].y, 50);
  EXPECT_EQ(lists[0].ends[1].part, FLEXDRAW_END);

  // Picks: points first (T + 1, + 2 for the selected one), then the curve,
  // then the start and the end.
  const struct {
    int32_t x, y, flex, part;
  } picks[] = {
      {100, 107, 0, 1},   {100, 108, -1, 0}, {40, 105, 0, 0},  {40, 106, -1, 0},  {130, 102, 0, -1},
      {110, 45, 0, -2},   {104, 50, -1, 0},  {160, 55, 0, -3}, {70, 60, 1, -1},   {70, 50, -1, 0},
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    std::unique_ptr<Thing> t(PickFlexes(F.S.doc, 3, map, 0, p.x, p.y));
    if (p.flex < 0) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind(), TK_FLEX);
    EXPECT_EQ(t->FlexIndex(), p.flex);
    EXPECT_EQ(t->PartIndex(), p.part);
  }

  // The start point selected: bigger in 106. A second point list takes the
  // control points away.
  F.Select(-2);
  F.S.Fill([&] { AppendInt(F.S.doc, 1, A_FLEX, 0, 4); });
  FlexDrawLists(F.S.doc, 3, map, 0, lists);
  EXPECT_TRUE(lists[0].points.empty());
  ASSERT_EQ(lists[0].ends.size(), 2u);
  EXPECT_EQ(lists[0].ends[0].r, 4);
  EXPECT_EQ(lists[0].ends[0].entry, 106);
  EXPECT_EQ(lists[0].ends[1].entry, 105);
  // The view's switch off: nothing.
  UiState(F.S.doc).view_flags &= ~CAMOVL_SHOW_FLEXES;
  FlexDrawLists(F.S.doc, 3, map, 0, lists);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(PickFlexes(F.S.doc, 3, map, 0, 130, 100), nullptr);
}

}  // namespace
