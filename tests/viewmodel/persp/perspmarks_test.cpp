// The perspective view's marks: grid placements of every kind, the grid's
// lines, tracker marks and their colour and filter rules, path modes and key
// crosses, and camera wedge corners, each against values worked out by hand
// from the placement tables and formulas.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perspmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/scnattr.h"
#include "support/trkscene.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

double At(const Vector& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

void ExpectXform(const Transform& got, const double want[4][3], const char* what) {
  for (int r = 0; r < 4; ++r) {
    const Vector g = got.Row(r);
    EXPECT_NEAR(g.x, want[r][0], 1e-12) << what << " row " << r;
    EXPECT_NEAR(g.y, want[r][1], 1e-12) << what << " row " << r;
    EXPECT_NEAR(g.z, want[r][2], 1e-12) << what << " row " << r;
  }
}

class CountCrash : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    last = text;
    ++count;
    return CrashAnswer::Continue;
  }
  std::string last;
  int count = 0;
};

class PerspMarksTest : public ::testing::Test {
 protected:
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
};

// Rows of the placement table, origin for p = 2.5.
TEST_F(PerspMarksTest, GridXformOfEveryKind) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.gridPos = 2.5;
  const double p = 2.5;
  const double fixed[6][4][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, p}},    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, p}},
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, p, 0}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, p, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {p, 0, 0}},    {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {p, 0, 0}},
  };
  Transform out;
  for (int k = 0; k < 6; ++k) {
    v.gridMode = k;
    v.GridXform(out);
    ExpectXform(out, fixed[k], "fixed kind");
  }
  // 6: the view camera, p in front of it (origin - p * Z).
  v.gridMode = 6;
  v.GridXform(out);
  const double facing[4][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -100 + p, 10}};
  ExpectXform(out, facing, "kind 6");
  // 7: the document's custom placement as stored.
  Transform custom;
  custom.RotFromAnglesZXY(Vector(0.3, -0.2, 1.1));
  custom.SetRow(3, Vector(4, 5, 6));
  UiState(doc).custom_grid = custom;
  v.gridMode = 7;
  v.GridXform(out);
  EXPECT_EQ(out, custom);
  // 8..13 on a moving object: local plane of kinds 2, 3, 0, 1, 5, 4 then the pose.
  const int32_t obj = scene.AddMoving();
  scene.SetPose(obj, 3, Vector(1, -2, 3), Vector(10, 20, 30));
  const Transform pose = scene.Pose(obj, 3);
  v.lockFrame = 3;
  v.gridObj = obj;
  const int local[6] = {2, 3, 0, 1, 5, 4};
  for (int k = 8; k <= 13; ++k) {
    v.gridMode = k;
    v.GridXform(out);
    // Row vectors: each local axis carried by the pose's rotation, origin too.
    const auto& L = fixed[local[k - 8]];
    double want[4][3];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        want[r][c] = L[r][0] * At(pose.Row(0), c) + L[r][1] * At(pose.Row(1), c) + L[r][2] * At(pose.Row(2), c);
        if (r == 3) want[r][c] += At(pose.Row(3), c);
      }
    }
    ExpectXform(out, want, "object kind");
  }
  // An object grid on the camera: the identity placement whatever p is.
  v.gridObj = scene.camera;
  const double ident[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  for (int k = 8; k <= 13; ++k) {
    v.gridMode = k;
    v.GridXform(out);
    ExpectXform(out, ident, "object grid on a camera");
  }
  v.gridObj = 999;
  v.GridXform(out);
  ExpectXform(out, ident, "object grid on a missing row");
  // Above 13: reported, identity.
  CountCrash hook;
  CrashHook* prev = SetCrashHook(&hook);
  v.gridMode = 14;
  v.GridXform(out);
  SetCrashHook(prev);
  ResetCrashIgnore();
  EXPECT_EQ(hook.count, 1);
  ExpectXform(out, ident, "kind 14");
}

TEST_F(PerspMarksTest, GridLinesSpanTwentyCellsAndCollapseAtZero) {
  std::vector<float> lines, axes;
  PerspGridLines(50, lines, axes);
  ASSERT_EQ(lines.size(), 36u * 2 * 3);
  ASSERT_EQ(axes.size(), 6u * 2 * 3);
  // First line x = -45 from y -50 to 50; the first horizontal line y = -45.
  const float first[6] = {-45, -50, 0, -45, 50, 0};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(lines[i], first[i]);
  const float h[6] = {-50, -45, 0, 50, -45, 0};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(lines[18 * 6 + i], h[i]);
  // No inner line through the centre; everything at z = 0.
  for (size_t i = 0; i < lines.size(); i += 6) {
    EXPECT_FALSE(lines[i] == 0 && lines[i + 3] == 0) << i;
    EXPECT_FALSE(lines[i + 1] == 0 && lines[i + 4] == 0) << i;
    EXPECT_EQ(lines[i + 2], 0);
  }
  PerspGridLines(0, lines, axes);
  for (float f : lines) EXPECT_EQ(f, 0);
  for (float f : axes) EXPECT_EQ(f, 0);
}

struct ColorCase {
  const char* what;
  int32_t sel, color, zwt, exportable, blip, flash;
  bool linked;
  int32_t wantIndex, wantDirect;
};

TEST_F(PerspMarksTest, TrackerColourRules) {
  const ColorCase cases[] = {
      {"flash on", 1, 0x818283, 0, 1, -1, 1, true, 78, -1},
      {"flash off", 1, 0x818283, 0, 1, -1, 0, false, 79, -1},
      {"selected", 1, 0x112233, 0, 1, -1, -1, true, 12, -1},
      {"linked", 0, 0x112233, 0, 1, -1, -1, true, 212, -1},
      {"own colour", 0, 0x112233, 1, 1, -1, -1, false, -1, 0x112233},
      {"zero weighted", 0, 0x818283, 1, 1, -1, -1, false, 114, -1},
      {"supervised", 0, 0x818283, 0, 1, -1, -1, false, 13, -1},
      {"automatic", 0, 0x818283, 0, 1, 5, -1, false, 115, -1},
      {"not exported", 0, 0x818283, 0, 0, 5, -1, false, 98, -1},
  };
  const int32_t t = scene.AddTracker();
  for (const ColorCase& c : cases) {
    scene.Fill([&] {
      doc.SetInt(c.sel, A_TRACKER, t, TRACKER_ISSEL);
      doc.SetInt(c.color, A_TRACKER, t, TRACKER_COLOR);
      doc.SetInt(c.zwt, A_TRACKER, t, TRACKER_ISZWT);
      doc.SetInt(c.exportable, A_TRACKER, t, TRACKER_EXPORTABLE);
      doc.SetInt(c.blip, A_TRACKER, t, TRACKER_BLIP);
    });
    int32_t direct = -2;
    EXPECT_EQ(PerspTrackerColorIndex(doc, t, c.flash, c.linked, &direct), c.wantIndex) << c.what;
    EXPECT_EQ(direct, c.wantDirect) << c.what;
    const int32_t rgb = PerspTrackerColor(doc, t, c.flash, c.linked);
    EXPECT_EQ(rgb, c.wantIndex >= 0 ? (PrefColor(c.wantIndex) & 0xFFFFFF) : c.wantDirect) << c.what;
  }
  // The alternate colour with its switch.
  scene.Fill([&] { doc.SetInt(0x445566, A_TRACKER, t, TRACKER_ALTCOLOR); });
  UiState(doc).SetTaffyFlag(PERSP_TRK_ALTCOLORS, true);
  EXPECT_EQ(PerspTrackerColor(doc, t, -1, false), 0x445566);
}

TEST_F(PerspMarksTest, TrackerMarkShapesSeedsAndFilters) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.worldSize = 40;
  UiState(doc).SetViewFlag(PERSP_VIEW_POINTS | PERSP_VIEW_SEEDS, true);
  const int32_t t = scene.AddTracker();
  const Vector P(1, 2, 3), Q(-4, 5, 6);
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, P, 1);
    doc.SetVector(Q, A_TRACKER, t, TRACKER_SEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
  });
  const double S = ScenePTrkSiz(doc, 40);
  ASSERT_GT(S, 0);
  // The default camera: X (1,0,0), Y (0,0,1).
  const Vector X(1, 0, 0), Y(0, 0, 1);
  auto marks = [&] {
    v.markVerts.clear();
    v.markItems.clear();
    v.AddTrackerMark(t, 0, 0);
    std::vector<Vector> out;
    for (size_t i = 0; i + 2 < v.markVerts.size(); i += 3)
      out.emplace_back(v.markVerts[i], v.markVerts[i + 1], v.markVerts[i + 2]);
    return out;
  };
  auto expect = [&](const std::vector<Vector>& got, const std::vector<Vector>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << what << " " << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << what << " " << i;
      EXPECT_NEAR(got[i].z, want[i].z, 1e-5) << what << " " << i;
    }
  };
  const double h = 0.5 * S, vv = S;
  expect(marks(),
         {P + Y * vv + X * h, P + Y * vv - X * h, P, Q - X * h - Y * vv, Q + X * h - Y * vv, Q}, "V and seed");
  EXPECT_EQ(v.markItems[0], PerspTrackerColor(doc, t, -1, false));
  v.select_mode = 1;
  marks();
  for (int32_t item : v.markItems) EXPECT_EQ(item, t);
  v.select_mode = 0;
  // Crosses.
  SetPrefInt(PREF_trackersAsX, 1);
  const double c = 0.3 * S;
  expect(marks(),
         {P + Y * c + X * c, P - Y * c - X * c, P - Y * c + X * c, P + Y * c - X * c, Q + X * c, Q - X * c, Q - Y * c,
          Q + Y * c},
         "crosses");
  SetPrefInt(PREF_trackersAsX, 0);
  // Dots: the seed dot takes the seed colour.
  UiState(doc).SetTaffyFlag(PERSP_TRK_DOTS, true);
  expect(marks(), {P, Q}, "dots");
  EXPECT_EQ(v.markItems[1], PrefColor(PREFCOLOR_CAMVU_3D_SEED) & 0xFFFFFF);
  UiState(doc).SetTaffyFlag(PERSP_TRK_DOTS, false);
  // A seed of an inactive object: no seed mark.
  const int32_t o = scene.AddMoving();
  scene.Fill([&] { doc.SetInt(o, A_TRACKER, t, TRACKER_OBJ); });
  EXPECT_EQ(marks().size(), 3u);
  scene.Fill([&] { doc.SetInt(scene.camera, A_TRACKER, t, TRACKER_OBJ); });
  // An axis lock with a link is no seed; without a link it is.
  scene.Fill([&] {
    doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEED);
    doc.SetInt(0x2, A_TRACKER, t, TRACKER_AXLOCK);
    doc.SetInt(t, A_TRACKER, t, TRACKER_LINK);
  });
  EXPECT_EQ(marks().size(), 3u);
  scene.Fill([&] { doc.SetInt(-1, A_TRACKER, t, TRACKER_LINK); });
  EXPECT_EQ(marks().size(), 6u);
  // Filters: hidden, only selected, only the active object, only the locked object.
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN); });
  EXPECT_EQ(marks().size(), 0u);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN); });
  UiState(doc).SetTaffyFlag(PERSP_TRK_ONLY_SELECTED, true);
  EXPECT_EQ(marks().size(), 0u);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL); });
  EXPECT_EQ(marks().size(), 6u);
  UiState(doc).SetTaffyFlag(PERSP_TRK_ONLY_SELECTED, false);
  v.showOnlyLocked = 1;
  v.lockObj = o;
  EXPECT_EQ(marks().size(), 0u);
  v.lockObj = scene.camera;
  EXPECT_EQ(marks().size(), 6u);
  v.showOnlyLocked = 0;
  // A damaged solved position gives no mark
  scene.Fill([&] { scene.axs().SetTrkSolved(t, Vector(NAN, 0, 0), 1); });
  // (the axis-locked seed takes its free axes from the solved position, so it goes too).
  EXPECT_EQ(marks().size(), 0u);
  for (float f : v.markVerts) EXPECT_TRUE(std::isfinite(f));
}

TEST_F(PerspMarksTest, PathModesAndKeyCrosses) {
  const int32_t o = scene.AddMoving();
  for (int f = 0; f < 20; ++f) scene.SetPose(o, f, Vector(f, 2 * f, 1), Vector(0, 0, 0));
  std::vector<Vector> verts, keys;
  struct ModeCase {
    int32_t mode, sel;
    bool draws;
  };
  const ModeCase cases[] = {{0, -1, false}, {1, -1, true},  {2, -1, false}, {2, 0, false},
                            {2, o, true},   {3, -1, false}, {3, 0, true}};
  const int32_t cam = scene.camera;
  for (const ModeCase& c : cases) {
    const int32_t sel = c.sel == 0 ? cam : c.sel;
    EXPECT_EQ(PerspObjectPath(doc, o, c.mode, sel, verts, keys), c.draws) << "mode " << c.mode << " sel " << sel;
  }
  // The camera under mode 3 with a moving object selected: not below it.
  EXPECT_FALSE(PerspObjectPath(doc, cam, 3, o, verts, keys));
  ASSERT_TRUE(PerspObjectPath(doc, o, 1, -1, verts, keys));
  ASSERT_EQ(verts.size(), 20u);
  EXPECT_NEAR(verts[7].x, 7, 1e-12);
  EXPECT_NEAR(verts[7].y, 14, 1e-12);
  // A range ending before it starts: no path.
  scene.Fill([&] { doc.SetInt(-5, A_SHOT, scene.shot, SHOT_END); });
  EXPECT_FALSE(PerspObjectPath(doc, o, 1, -1, verts, keys));
  // Key crosses: P +- k(X + Y) and P +- k(X - Y).
  std::vector<float> out;
  PerspKeyCrosses({Vector(1, 2, 3)}, 0.5, Vector(1, 0, 0), Vector(0, 0, 1), out);
  const float want[12] = {1.5f, 2, 3.5f, 0.5f, 2, 2.5f, 1.5f, 2, 2.5f, 0.5f, 2, 3.5f};
  ASSERT_EQ(out.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out[i], want[i]);
  // Only on paths without solved samples.
  UiState(doc).show_seed_keys = 1;
  EXPECT_TRUE(PerspShowsKeys(doc, o));
  scene.Fill([&] { SetObjSolvedTransform(doc, o, 0, Transform(), 1, 0); });
  EXPECT_FALSE(PerspShowsKeys(doc, o));
  UiState(doc).show_seed_keys = 0;
}

TEST_F(PerspMarksTest, WedgeCornersLieAtWorldSizeDistance) {
  const int32_t cam = scene.camera;
  scene.SetPose(cam, 4, Vector(1, -10, 2), Vector(5, 15, -7));
  const double fov = 50 * M_PI / 180;
  scene.SetFov(cam, 4, fov);
  scene.Fill([&] { doc.SetDouble(12.0, A_OBJECT, cam, OBJ_WLDSZ); });
  const double a = scene.Aspect();
  const Transform xf = scene.Pose(cam, 4);
  Vector origin, c[4];
  ASSERT_TRUE(PerspWedgeCorners(doc, cam, 4, origin, c));
  const double t = std::tan(fov / 2);
  const double d[4][2] = {{-t, t / a}, {-t, -t / a}, {t, -t / a}, {t, t / a}};
  for (int i = 0; i < 4; ++i) {
    const Vector rel = c[i] - xf.Origin();
    EXPECT_NEAR(std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z), 12, 1e-9);
    // In camera axes the direction is d normalised.
    const double n = std::sqrt(d[i][0] * d[i][0] + d[i][1] * d[i][1] + 1);
    const double cx = rel.x * xf.Row(0).x + rel.y * xf.Row(0).y + rel.z * xf.Row(0).z;
    const double cy = rel.x * xf.Row(1).x + rel.y * xf.Row(1).y + rel.z * xf.Row(1).z;
    const double cz = rel.x * xf.Row(2).x + rel.y * xf.Row(2).y + rel.z * xf.Row(2).z;
    EXPECT_NEAR(cx, 12 * d[i][0] / n, 1e-9);
    EXPECT_NEAR(cy, 12 * d[i][1] / n, 1e-9);
    EXPECT_NEAR(cz, -12 / n, 1e-9);
  }
  // No field of view at the frame, or a zero aspect: no wedge.
  Vector o2, c2[4];
  scene.Fill([&] { SetObjFovSeed(doc, cam, 2, fov, 0); });
  EXPECT_FALSE(PerspWedgeCorners(doc, cam, 2, o2, c2));
  scene.Fill([&] { doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_ASPECT); });
  EXPECT_FALSE(PerspWedgeCorners(doc, cam, 4, o2, c2));
}

// A pick mapping where a vertex (x, y, z) lands on pixel (100 + 10 x / z, 50 + 10 y / z).
void PlainPick(Perspect& v, int32_t px, int32_t py) {
  v.pickXform = Transform();
  v.pickScaleX = v.pickScaleY = 10;
  v.pickOffX = 100, v.pickOffY = 50;
  v.nearClip = 1;
  v.pickPt[0] = px, v.pickPt[1] = py;
  v.hitKind = 0, v.hitRow = 0, v.hitElem = 0, v.hitDepth = 1e10;
}

void Verts(Perspect& v, std::initializer_list<Vector> pts, int32_t item = 0) {
  v.markVerts.clear();
  v.markItems.clear();
  for (const Vector& p : pts) v.AddMarkVertex(p, item++);
}

TEST_F(PerspMarksTest, PickPrimsHitRules) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  // A point at pixel (110, 50), depth 1: 3 px away hits, 4 px does not.
  struct PointCase {
    int32_t px, py;
    bool hit;
  };
  for (const PointCase& c : {PointCase{113, 50, true}, PointCase{114, 50, false}, PointCase{107, 47, true},
                             PointCase{110, 54, false}}) {
    PlainPick(v, c.px, c.py);
    Verts(v, {Vector(1, 0, 1)});
    v.PickPrims(0, 0, 1, 1, 7, 0);
    EXPECT_EQ(v.hitKind == 1, c.hit) << c.px << "," << c.py;
  }
  // Equal depths: the first primitive handed over wins; a nearer one replaces it.
  PlainPick(v, 110, 50);
  Verts(v, {Vector(1, 0, 1), Vector(1, 0, 1)});
  v.PickPrims(0, 0, 1, 1, 3, 0);
  v.PickPrims(0, 1, 1, 1, 4, 0);
  EXPECT_EQ(v.hitRow, 3);
  Verts(v, {Vector(0.5, 0, 0.5)});
  v.PickPrims(0, 0, 1, 1, 5, 0);
  EXPECT_EQ(v.hitRow, 5);
  EXPECT_DOUBLE_EQ(v.hitDepth, 0.5);
  // Behind 0.1 x near: never a hit.
  PlainPick(v, 100, 50);
  Verts(v, {Vector(0, 0, 0.099), Vector(0, 0, -1)});
  v.PickPrims(0, 0, 2, 1, 1, 0);
  EXPECT_EQ(v.hitKind, 0);
  // A segment from (100, 50) to (140, 50): 3 px off its middle hits with the
  // depth at s = 0.5; 4 px off misses; beyond its end by 3 px hits.
  PlainPick(v, 120, 53);
  Verts(v, {Vector(0, 0, 1), Vector(8, 0, 2)});
  v.PickPrims(1, 0, 2, 1, -999999, 0);
  ASSERT_EQ(v.hitKind, 1);
  // Screen x = 10 x / z: (100, 50) and (140, 50); s at 120 is 0.5.
  EXPECT_DOUBLE_EQ(v.hitDepth, 1.5);
  EXPECT_EQ(v.hitRow, 0);
  PlainPick(v, 120, 54);
  v.PickPrims(1, 0, 2, 1, 9, 0);
  EXPECT_EQ(v.hitKind, 0);
  PlainPick(v, 143, 50);
  v.PickPrims(1, 0, 2, 1, 9, 0);
  EXPECT_EQ(v.hitKind, 1);
  // Both ends on one pixel: never a hit, even right on it.
  PlainPick(v, 110, 50);
  Verts(v, {Vector(1, 0, 1), Vector(2, 0, 2)});
  v.PickPrims(1, 0, 2, 1, 9, 0);
  v.PickPrims(3, 0, 2, 1, 9, 0);
  EXPECT_EQ(v.hitKind, 0);
  // A line strip tests consecutive pairs: the second leg (140, 50)-(140, 90).
  PlainPick(v, 141, 70);
  Verts(v, {Vector(0, 0, 1), Vector(4, 0, 1), Vector(4, 4, 1)});
  v.PickPrims(1, 0, 3, 1, 9, 0);
  EXPECT_EQ(v.hitKind, 0);
  v.PickPrims(3, 0, 3, 1, 9, 0);
  EXPECT_EQ(v.hitKind, 1);
  // A triangle (100, 50), (140, 50), (100, 90) with depths 1, 2, 3 at pixel
  // (110, 60): weights 0.5, 0.25, 0.25, depth 1.75; outside it no hit.
  PlainPick(v, 110, 60);
  Verts(v, {Vector(0, 0, 1), Vector(8, 0, 2), Vector(0, 12, 3)});
  v.PickPrims(4, 0, 3, 1, 2, 0);
  ASSERT_EQ(v.hitKind, 1);
  EXPECT_NEAR(v.hitDepth, 1.75, 1e-12);
  PlainPick(v, 135, 80);
  v.PickPrims(4, 0, 3, 1, 2, 0);
  EXPECT_EQ(v.hitKind, 0);
  // A degenerate triangle is skipped.
  PlainPick(v, 110, 50);
  Verts(v, {Vector(0, 0, 1), Vector(2, 0, 1), Vector(4, 0, 1)});
  v.PickPrims(4, 0, 3, 1, 2, 0);
  EXPECT_EQ(v.hitKind, 0);
}

TEST_F(PerspMarksTest, PickThingFindsTrackerMarksAndHoverText) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  UiState(doc).SetViewFlag(PERSP_VIEW_POINTS, true);
  UiState(doc).SetTaffyFlag(PERSP_TRK_DOTS, true);
  const int32_t a = scene.AddTracker(), b = scene.AddTracker();
  // Straight ahead of the default camera (at (0, -100, 10) looking along +Y).
  scene.Fill([&] {
    scene.axs().SetTrkSolved(a, Vector(0, 0, 10), 1);
    scene.axs().SetTrkSolved(b, Vector(0, 0, 10), 1);
    doc.SetInt(-1, A_TRACKER, a, TRACKER_BLIP);
    doc.SetInt(4, A_TRACKER, b, TRACKER_BLIP);
    doc.SetString("Corner", A_TRACKER, a, TRACKER_NAME);
  });
  // The view centre is pixel (199.5, 149.5): (199, 149) lies on it.
  int32_t handle = 5;
  const int32_t at[2] = {199, 149}, off3[2] = {202, 149}, off4[2] = {204, 149};
  Thing* t = v.PickThing(0, at, &handle, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), TK_TRACKER);
  EXPECT_EQ(v.hitRow, a) << "equal depths keep the first tracker";
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(v.select_mode, 0);
  delete t;
  t = v.PickThing(0, off3, nullptr, 0);
  EXPECT_NE(t, nullptr);
  delete t;
  t = v.PickThing(0, off4, nullptr, 0);
  EXPECT_EQ(t, nullptr);
  std::string text;
  ASSERT_EQ(v.HoverText(at, text), 1);
  EXPECT_EQ(v.tipColor, 86);
  EXPECT_NE(text.find("Corner"), std::string::npos) << text;
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, a, TRACKER_SHOWN); });
  ASSERT_EQ(v.HoverText(at, text), 1);
  EXPECT_EQ(v.tipColor, 87);
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, b, TRACKER_SHOWN); });
  EXPECT_EQ(v.HoverText(at, text), 0);
}

TEST_F(PerspMarksTest, NavigationHintForEveryModifierAndToolbarState) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  struct HintCase {
    bool navMode;
    int32_t keys, sticky, drag;
    double zoom;
    const char* want;
    int32_t stickyAfter;
  };
  const HintCase cases[] = {
      {true, 0, 0, 0, 1, "Pan", 0},
      {true, 0, 1, 0, 1, "Look", 1},
      {true, 0, 4, 0, 1, "Orbit", 4},
      {true, 0, 5, 0, 1, "Dolly in/out", 5},
      {true, 0, 16, 0, 1, "2D Panning", 16},
      {true, 4, 16, 0, 1, "2D Panning", 16},
      {true, 0, 2, 0, 1, "Pan slowly", 2},
      {true, 4, 2, 0, 1, "Pan", 2},
      {true, 4, 0, 0, 1, "Pan slowly", 0},
      {true, 1, 4, 0, 1, "Look", 0},
      {true, 2, 1, 0, 1, "Orbit", 0},
      {true, 3, 0, 0, 1, "Dolly in/out", 0},
      {true, 5, 0, 0, 1, "Look slowly", 0},
      {true, 0, 0, 0, 2, "2D Panning", 0},
      {true, 4, 0, 0, 2, "2D Panning", 0},
      {false, 0, 0, 0, 1, "Middle: Pan", 0},
      {false, 6, 0, 0, 1, "Middle: Orbit slowly", 0},
      {true, 0, 4, 10, 1, "Maya: Orbit", 4},
      {false, 0, 0, 11, 1, "Maya: Pan", 0},
      {true, 0, 0, 12, 1, "Maya: Dolly in/out", 0},
      {true, 4, 1, 12, 1, "Maya: Dolly in/out slowly", 1},
  };
  for (const HintCase& c : cases) {
    v.mode = c.navMode ? PerspectModeAt(0) : PerspectModeAt(1);
    v.modKeys = c.keys, v.navModifier = c.sticky, v.dragState = c.drag, v.zoom = c.zoom;
    std::string text;
    v.NavHintText(text);
    EXPECT_EQ(text, c.want) << "keys " << c.keys << " sticky " << c.sticky << " drag " << c.drag;
    EXPECT_EQ(v.navModifier, c.stickyAfter) << c.want;
  }
}

TEST(PerspCutText, CutsOnCharacterBoundaries) {
  const std::string e = "\xC3\xA9";  // two bytes
  std::string s(510, 'a');
  EXPECT_EQ(PerspCutText(s + e, 511), s);
  EXPECT_EQ(PerspCutText(s + "b" + e, 511), s + "b");
  EXPECT_EQ(PerspCutText(std::string(509, 'a') + e, 511), std::string(509, 'a') + e);
  EXPECT_EQ(PerspCutText("short", 511), "short");
}

}  // namespace
