// Orthographic viewport items and drags: the static shapes, bone frames,
// object symbol and camera icon sizes at any zoom, tracker pens, strokes and
// hit order, pivot picks, the Move, Rotate and Scale steps against closed
// forms (screen offsets, Rodrigues rotation about the view axis, powers of
// ten), fine mode, undo and cancel, and the context menu with Zoom to Fill.
#include "viewmodel/base/uimenus.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/vptgeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/meshrow.h"
#include "scene/scnattr.h"
#include "support/meshforms.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "roto/flexaxs.h"
#include "viewmodel/camera/flexovl.h"
#include "viewmodel/panels/lightpanel.h"
#include "viewmodel/panels/lockctl.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/vucache.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr double kPi = std::numbers::pi;

struct RadiusGuard {
  int32_t saved = PickRadius.load();
  ~RadiusGuard() { PickRadius = saved; }
};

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

// Column j of the 3x3 part: the world direction of view axis j.
Vector ViewAxisInWorld(const Transform& v, int j) { return Vector(v.m[0][j], v.m[1][j], v.m[2][j]); }

// Rodrigues: u turned by angle about the unit axis a.
Vector Rodrigues(const Vector& u, const Vector& a, double angle) {
  return u * std::cos(angle) + Cross(a, u) * std::sin(angle) + a * (Dot(a, u) * (1 - std::cos(angle)));
}

void ExpectNear(const Vector& got, const Vector& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

class VptTest : public ::testing::Test {
 protected:
  VptTest() {
    InstallMeshForms();
    // The tool commands run through the control commands the program registers.
    RegisterUiStateControlCommands();
    v.doc = &doc;
    v.state.width = 800;
    v.state.height = 600;
    v.state.scale = 20;
    // An oblique view: a proper rotation.
    v.state.view.RotFromAnglesXYZ(Vector(0.3, -0.4, 0.5));
    PickRadius = 4;
  }
  ~VptTest() override { UninstallMeshForms(); }

  int32_t AddMesh(const Vector& at, const char* name = "Mesh") {
    int32_t m = -1;
    scene.Fill([&] {
      m = zv::NewMesh(doc);
      doc.SetString(name, A_MESH, m, MESH_NAME);
      const Vector q[3] = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}};
      for (int i = 0; i < 3; ++i) zv::SetMeshVtx(doc, m, i, q[i]);
      zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 1, 2}});
      zv::UpdateVtxs(doc, m);
      Transform t;
      t.RotFromAnglesXYZ(Vector(0.1, 0.2, 0.3));
      t.SetRow(3, at);
      zv::SetMeshWTrans(doc, m, 0, t);
    });
    return m;
  }
  // The client pixel of a world point by the mapper's formula.
  PickPoint Px(const Vector& w) const {
    const Vector q = w * v.state.view;
    return PickPoint{v.state.width / 2 + static_cast<int32_t>(std::lround((q.x - v.state.centerX) * v.state.scale)),
                     v.state.height / 2 + static_cast<int32_t>(std::lround((v.state.centerY - q.y) * v.state.scale))};
  }
  // The world point of a client pixel at a view depth, by the transpose.
  Vector World(double x, double y, double depth) const {
    const double vx = v.state.centerX + (x - v.state.width / 2) / v.state.scale;
    const double vy = v.state.centerY - (y - v.state.height / 2) / v.state.scale;
    const Transform& V = v.state.view;
    return ViewAxisInWorld(V, 0) * vx + ViewAxisInWorld(V, 1) * vy + ViewAxisInWorld(V, 2) * depth;
  }
  double Depth(const Vector& w) const { return Dot(w, ViewAxisInWorld(v.state.view, 2)); }

  void SelectOnly(const std::vector<int32_t>& meshes) {
    scene.Fill([&] {
      ClearCurrentThing(doc);
      thingmesh::ClearSelection(doc);
      for (int32_t m : meshes) thingmesh::Select(doc, m, true);
    });
  }
  // A whole drag: press, the moves, release.
  void Drag(int32_t x0, int32_t y0, const std::vector<std::pair<int32_t, int32_t>>& moves, bool ctrl = false) {
    VptDrag d;
    VptDragBegin(v, d, x0, y0, ctrl);
    for (auto [x, y] : moves) VptDragStep(v, d, x, y, ctrl, nullptr);
    VptDragEnd(doc, d);
  }

  RadiusGuard radius;
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  VptContext v;
};

// ---------------------------------------------------------------- shapes

std::set<std::pair<int, int>> EdgeSet(const VptShape& s) {
  std::set<std::pair<int, int>> out;
  for (int i = 0; i < s.ntris; ++i) {
    const int* t = s.tris[i];
    const int p[3][2] = {{t[1], t[2]}, {t[2], t[3]}, {t[3], t[1]}};
    for (int e = 0; e < 3; ++e)
      if (t[0] & (1 << e)) out.insert({std::min(p[e][0], p[e][1]), std::max(p[e][0], p[e][1])});
  }
  return out;
}

int FindVertex(const VptShape& s, const Vector& q) {
  for (int i = 0; i < s.nverts; ++i)
    if ((s.verts[i] - q).Length() < 1e-12) return i;
  return -1;
}

TEST(VptShapes, EdgesOfSymbolBoneAndIcon) {
  // The octahedron: 12 outer edges (vertices 0.5 apart on different axes) and 6 half-axes.
  const VptShape& o = ObjectSymbolGeometry();
  ASSERT_EQ(o.nverts, 7);
  std::set<std::pair<int, int>> want;
  const Vector ax[6] = {{0, 0, 0.5}, {0, 0, -0.5}, {0.5, 0, 0}, {-0.5, 0, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  const int c = FindVertex(o, Vector());
  for (int i = 0; i < 6; ++i) {
    const int a = FindVertex(o, ax[i]);
    ASSERT_GE(a, 0);
    want.insert({std::min(a, c), std::max(a, c)});
    for (int j = i + 1; j < 6; ++j)
      if (Dot(ax[i], ax[j]) == 0) {
        const int b = FindVertex(o, ax[j]);
        want.insert({std::min(a, b), std::max(a, b)});
      }
  }
  EXPECT_EQ(want.size(), 18u);
  EXPECT_EQ(EdgeSet(o), want);
  // Each edge drawn once.
  std::vector<Vector> edges;
  ShapeEdges(o, 1.0, Transform(), edges);
  EXPECT_EQ(edges.size(), 36u);

  // The bone: 4 base-ring, 4 ring, 4 ring-tip edges; no base-tip edge.
  const VptShape& b = BoneGeometry();
  const std::set<std::pair<int, int>> be = EdgeSet(b);
  EXPECT_EQ(be.size(), 12u);
  const int base = FindVertex(b, Vector()), tip = FindVertex(b, Vector(0, 0, 1));
  EXPECT_EQ(be.count({std::min(base, tip), std::max(base, tip)}), 0u);
  for (int i = 0; i < b.nverts; ++i)
    if (i != base && i != tip) {
      EXPECT_NEAR(b.verts[i].z, 0.3, 1e-7);
      EXPECT_EQ(be.count({std::min(base, i), std::max(base, i)}), 1u);
      EXPECT_EQ(be.count({std::min(tip, i), std::max(tip, i)}), 1u);
    }

  // The icon: body box 12, lens 8, two decagon rims 20, joints 10.
  const VptShape& k = CameraIconGeometry();
  EXPECT_EQ(EdgeSet(k).size(), 50u);
  // Rim coordinates are single-precision numbers widened.
  EXPECT_EQ(FindVertex(k, Vector(0.10000000149011612, 0.2603299915790558, 0.30336600542068481)) >= 0, true);
  // A regular decagon of radius about 0.1933 about the reel centre, 36 degrees apart.
  const Vector centre(0.1, 0.445182, 0.246851);
  int rim = 0;
  for (int i = 0; i < k.nverts; ++i) {
    const Vector q = k.verts[i];
    if (std::fabs(q.x - 0.1) > 1e-6 || (q - centre).Length() < 1e-3) continue;
    EXPECT_NEAR((q - centre).Length(), 0.1933, 5e-4) << i;
    ++rim;
  }
  EXPECT_EQ(rim, 10);
}

TEST(VptShapes, BoneFrameAimsAtChildKeepingRoll) {
  struct Case {
    Vector child;
    Vector X, Y;
    Vector wantX, wantY;
  } cases[] = {
      {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},    // along Z: the pose's axes stay
      {{3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},   // along X: Y kept
      {{0, 5, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // along Y: X kept
  };
  for (const Case& c : cases) {
    const Transform f = VptBoneFrame(Vector(), c.child, c.X, c.Y);
    ExpectNear(f.Row(2), c.child.Normalized(), 1e-15, "Z'");
    ExpectNear(f.Row(0), c.wantX, 1e-15, "X'");
    ExpectNear(f.Row(1), c.wantY, 1e-15, "Y'");
  }
  // Any direction: orthonormal and right-handed, tip at the child.
  const Vector o(1, 2, 3), ch(-2, 4, 7.5);
  const Transform f = VptBoneFrame(o, ch, Vector(0.6, 0.8, 0), Vector(-0.8, 0.6, 0));
  EXPECT_NEAR(Dot(f.Row(0), f.Row(1)), 0, 1e-15);
  ExpectNear(Cross(f.Row(0), f.Row(1)), f.Row(2), 1e-15, "handedness");
  ExpectNear(Vector(0, 0, 1) * (ch - o).Length() * f, ch, 1e-12, "tip");
}

// ---------------------------------------------------------------- objects

TEST_F(VptTest, IconAndSymbolKeepTheirScreenSizeAtAnyZoom) {
  const int32_t o = scene.AddMoving();
  scene.SetPose(o, 0, Vector(1, 2, 3), Vector(10, 20, 30));
  scene.SetPose(scene.camera, 0, Vector(-1, 0, 2), Vector(0, 0, 0));
  v.state.view = Transform();  // top view: on-screen lengths of x-y edges are exact
  for (double zoom : {1.0, 2.5, 10.0, 40.0}) {
    v.state.scale = zoom;
    std::vector<VptPlacedShape> cam, obj;
    VptObjectShapes(v, scene.camera, 0, cam);
    VptObjectShapes(v, o, 0, obj);
    ASSERT_EQ(cam.size(), 1u);
    ASSERT_EQ(obj.size(), 1u);
    EXPECT_EQ(cam[0].shape, &CameraIconGeometry());
    EXPECT_EQ(obj[0].shape, &ObjectSymbolGeometry());
    // One unit of the shape on screen: scale * zoom pixels.
    EXPECT_NEAR(cam[0].scale * zoom, 0.07 * 800, 1e-9) << zoom;
    EXPECT_NEAR(obj[0].scale * zoom, 0.03 * 800, 1e-9) << zoom;
    // The camera body's front edge (0.5 units along the camera's x) projected.
    const Transform pose = cam[0].pose;
    const Vector a = (Vector(-0.25, -0.25, 0) * cam[0].scale) * pose, b = (Vector(0.25, -0.25, 0) * cam[0].scale) * pose;
    EXPECT_NEAR((b - a).Length() * zoom, 0.5 * 0.07 * 800, 1e-9);
  }
}

TEST_F(VptTest, MovingObjectBonesAndChildAtOrigin) {
  CountCrash crash;
  CrashHook* prev = SetCrashHook(&crash);
  const int32_t p = scene.AddMoving(), a = scene.AddMoving(), b = scene.AddMoving();
  scene.SetPose(p, 0, Vector(0, 0, 0), Vector(0, 0, 0));
  scene.SetPose(a, 0, Vector(4, 0, 0), Vector(0, 0, 0));  // a bone of length 4
  scene.SetPose(b, 0, Vector(0, 0, 0), Vector(0, 0, 0));  // at the parent's origin
  scene.Fill([&] {
    const int64_t zero = 0;
    if (doc.GetSafeType(A_OBJECT, p, OBJ_CHILDREN) != DT_LIS) doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, p, OBJ_CHILDREN);
    int32_t n = 0;
    for (int32_t c : {a, b}) doc.SetLongId(doc.GetLongId(A_OBJECT, c, OBJ_RUID), A_OBJECT, p, OBJ_CHILDREN, n++);
  });
  v.state.view = Transform();
  v.state.scale = 20;
  std::vector<VptPlacedShape> shapes;
  VptObjectShapes(v, p, 0, shapes);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].shape, &BoneGeometry());
  EXPECT_EQ(shapes[0].child, a);
  EXPECT_DOUBLE_EQ(shapes[0].scale, 4.0);
  EXPECT_EQ(shapes[1].shape, &ObjectSymbolGeometry());  // the child at the origin
  EXPECT_EQ(shapes[1].child, b);
  EXPECT_DOUBLE_EQ(shapes[1].scale, 2.0);  // mean child distance (4 + 0) / 2
  // Picks: the bone's ring at 0.3 of its length, the octahedron's half-axis.
  int32_t child = 99;
  const PickPoint ring = Px(Vector(0.3 * 4, 0.4, 0));
  EXPECT_TRUE(VptHitObject(v, p, 0, ring.x, ring.y, child));
  EXPECT_EQ(child, a);
  const PickPoint axis = Px(Vector(0, -0.5 * 2.0 * 0.8, 0));
  EXPECT_TRUE(VptHitObject(v, p, 0, axis.x, axis.y, child));
  EXPECT_EQ(child, b);
  const PickPoint far = Px(Vector(-3, 3, 0));
  EXPECT_FALSE(VptHitObject(v, p, 0, far.x, far.y, child));
  EXPECT_EQ(child, -1);
  EXPECT_EQ(crash.count, 0);
  EXPECT_FALSE(VptHitObject(v, -1, 0, 0, 0, child));
  EXPECT_EQ(crash.last, "o.Ok()");
  SetCrashHook(prev);
}

// ---------------------------------------------------------------- trackers

// A 3-D planar tracker is drawn as its rectangle: the corners centre +
// (+-w/2) X + (+-h/2) Y of its world pose, projected by the mapper's formula,
// as the loop (-,-), (+,-), (+,+), (-,+), the label under the midpoint of
// (+,-) and (-,+); its edges pick it, the inside does not; as a 2-D tracker,
// or with the points hidden, there is no rectangle.
TEST_F(VptTest, PlanarRectanglesDrawnAndPicked) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    doc.SetInt(TRK_TYPE_PLANAR, A_TRACKER, t, TRACKER_TYPE);
    doc.SetInt(PLN_3D, A_TRACKER, t, TRACKER_PLNFLAGS);
    doc.SetInt(0, A_TRACKER, t, TRACKER_PLNREFFRM);
    PlnPose pose;
    const double p[8] = {0.03, -0.02, 0.35, -0.25, 0.15, 0.3, 1.6, std::tan(0.45)};
    std::copy(p, p + 8, pose.v);
    Vector hom[4];
    Point pos[4];
    PlnCornersFromPose(pose, scene.axs().GetTrkShotAspect(t), hom, pos);
    SetPlnCorners(scene.axs(), t, 0, hom);
    scene.axs().SetTrkEnabled(t, 0, true);
    scene.axs().SetTrkFrame(t, 0, TRK_FLAGS_TRACKED, Point(0, 0), 0.9, true);
  });
  doc.currentFrame = 0;
  UiState(doc).view_flags |= VPT_VIEW_POINTS;
  Transform pose;
  double w = 0, h = 0;
  ASSERT_TRUE(GetPln3DPose(scene.axs(), t, 0, 0, &pose, nullptr, &w, &h));
  const double sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  PickPoint q[4];
  for (int k = 0; k < 4; ++k) q[k] = Px(pose.Origin() + pose.Row(0) * (sx[k] * w / 2) + pose.Row(1) * (sy[k] * h / 2));
  std::vector<VptRun> runs;
  PickPoint anchor{};
  bool has = false;
  VptTrackerRuns(v, t, 0, runs, &anchor, &has);
  ASSERT_FALSE(runs.empty());
  ASSERT_EQ(runs[0].segs.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(runs[0].segs[k].a.x, q[k].x) << k;
    EXPECT_EQ(runs[0].segs[k].a.y, q[k].y) << k;
    EXPECT_EQ(runs[0].segs[k].b.x, q[(k + 1) % 4].x) << k;
    EXPECT_EQ(runs[0].segs[k].b.y, q[(k + 1) % 4].y) << k;
  }
  EXPECT_TRUE(has);
  EXPECT_EQ(anchor.x, (q[1].x + q[3].x) / 2);
  EXPECT_EQ(anchor.y, (q[1].y + q[3].y) / 2);
  const PickPoint edge{(q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2};
  const PickPoint inside{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
  ASSERT_GT(std::abs(q[0].x - q[2].x) + std::abs(q[0].y - q[2].y), 8 * PickRadius) << "a rectangle too small to test";
  EXPECT_EQ(VptHitTracker(v, t, 0, edge.x, edge.y), 1);
  EXPECT_EQ(VptHitTracker(v, t, 0, inside.x, inside.y), 0);
  int32_t hit = -1;
  EXPECT_EQ(VptHitTrackers(v, 0, edge.x, edge.y, hit), 1);
  EXPECT_EQ(hit, t);
  // Points hidden, or a 2-D planar tracker: no rectangle.
  UiState(doc).view_flags &= ~VPT_VIEW_POINTS;
  runs.clear();
  VptTrackerRuns(v, t, 0, runs, nullptr, nullptr);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(VptHitTracker(v, t, 0, edge.x, edge.y), 0);
  UiState(doc).view_flags |= VPT_VIEW_POINTS;
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_PLNFLAGS); });
  runs.clear();
  VptTrackerRuns(v, t, 0, runs, nullptr, nullptr);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(VptHitTracker(v, t, 0, edge.x, edge.y), 0);
}

TEST_F(VptTest, TrackerPenRules) {
  const int32_t other = scene.AddMoving();
  const int32_t t = scene.AddTracker(), u = scene.AddTracker(other);
  struct Case {
    const char* what;
    std::function<void()> set;
    int32_t row;
    VptPen want;
  } cases[] = {
      {"plain supervised", [] {}, t, {PREFCOLOR_3D_TRACKERS, 0, -1}},
      {"automatic", [&] { doc.SetInt(3, A_TRACKER, t, TRACKER_BLIP); }, t, {PREFCOLOR_AUTO_TRACKERS, 0, -1}},
      {"not exported",
       [&] { doc.SetInt(0, A_TRACKER, t, TRACKER_EXPORTABLE); },
       t,
       {PREFCOLOR_3D_UNEXPORTED_TRACKERS, 0, -1}},
      {"zero-weighted", [&] { doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT); }, t, {PREFCOLOR_ZWT_TRACKERS, 0, -1}},
      {"own colour", [&] { doc.SetInt(0x123456, A_TRACKER, t, TRACKER_COLOR); }, t, {-1, 0x123456, -1}},
      {"other object: one pixel", [] {}, u, {PREFCOLOR_3D_OTHER_TRACKERS, 0, 0}},
      {"selected", [&] { scene.axs().SetTrkSelected(t, true); }, t, {PREFCOLOR_3D_SELECTED_TRACKERS, 0, -1}},
      {"flash phase 0", [&] { UiState(doc).flash_phase = 0, UiState(doc).flash_list = {u}; }, u, {PREFCOLOR_FLASH_OFF, 0, -1}},
      {"flash phase 1", [&] { UiState(doc).flash_phase = 1; }, u, {PREFCOLOR_FLASH_ON, 0, -1}},
  };
  for (const Case& c : cases) {
    scene.Fill(c.set);
    EXPECT_EQ(VptTrackerPen(doc, c.row), c.want) << c.what;
  }
}

TEST_F(VptTest, TrackerStrokesAtMapperPixelsBothWaysAtWidthZero) {
  const int32_t t = scene.AddTracker();
  const Vector P(1.5, -2.25, 0.75);
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, P, 1);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
  });
  UiState(doc).view_flags = (UiState(doc).view_flags | VPT_VIEW_POINTS) & ~VPT_VIEW_SEEDS;
  const PickPoint c = Px(P);
  for (int32_t width : {0, 2}) {
    SetPrefInt(PREF_thicker, width);
    std::vector<VptRun> runs;
    PickPoint anchor{};
    bool has = false;
    VptTrackerRuns(v, t, 0, runs, &anchor, &has);
    ASSERT_EQ(runs.size(), 1u) << width;  // seeds off
    const std::vector<VptSeg>& s = runs[0].segs;
    ASSERT_EQ(s.size(), width == 0 ? 4u : 2u);
    EXPECT_EQ(s[0].a.x, c.x - 4);
    EXPECT_EQ(s[0].a.y, c.y - 4);
    EXPECT_EQ(s[0].b.x, c.x + 4);
    EXPECT_EQ(s[0].b.y, c.y + 4);
    if (width == 0) EXPECT_EQ(s[1].a.x, c.x + 4);  // the same stroke backwards
    EXPECT_TRUE(has);
    EXPECT_EQ(anchor.y, c.y + 4);
  }
  // Seeds on: the + cross follows; with the solved points off only the cross shows.
  UiState(doc).view_flags |= VPT_VIEW_SEEDS;
  UiState(doc).view_flags &= ~VPT_VIEW_POINTS;
  std::vector<VptRun> runs;
  bool has = true;
  VptTrackerRuns(v, t, 0, runs, nullptr, &has);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].pen.entry, PREFCOLOR_3D_SEEDS);
  EXPECT_EQ(runs[0].segs.size(), 4u);
  EXPECT_FALSE(has);
  const PickPoint s = Px(scene.axs().GetTrkSeed(t));
  EXPECT_EQ(VptHitTracker(v, t, 0, s.x + 4, s.y), 2);
}

TEST_F(VptTest, SelectedTrackerDrawnLastHitFirstAndFlashSkipsBadRows) {
  const int32_t other = scene.AddMoving();
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), c = scene.AddTracker(other);
  scene.Fill([&] {
    for (int32_t t : {a, b, c}) scene.axs().SetTrkSolved(t, Vector(2, 2, 2), 1);
    scene.axs().SetTrkSelected(b, true);
  });
  scene.Fill([&] { scene.axs().RebuildObjTrkLists(); });
  UiState(doc).view_flags |= VPT_VIEW_POINTS;
  std::vector<int32_t> order;
  VptTrackerDrawOrder(doc, order);
  EXPECT_EQ(order, (std::vector<int32_t>{c, a, b}));
  const PickPoint p = Px(Vector(2, 2, 2));
  int32_t hit = -1;
  EXPECT_EQ(VptHitTrackers(v, 0, p.x, p.y, hit), 1);
  EXPECT_EQ(hit, b);
  scene.Fill([&] { scene.axs().SetTrkSelected(b, false); });
  EXPECT_EQ(VptHitTrackers(v, 0, p.x, p.y, hit), 1);
  EXPECT_EQ(hit, a);
  // Flash outlines: entries beyond the table (and negative) are skipped.
  UiState(doc).flash_phase = 1;
  UiState(doc).flash_list = {a, 999, -1, c};
  std::vector<PickRect> boxes;
  VptFlashOutlines(v, 0, boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].left, p.x - 20);
  EXPECT_EQ(boxes[0].bottom, p.y + 20);
  // Tooltip kinds.
  std::string text;
  char kind = 0;
  EXPECT_TRUE(VptTipText(v, 0, p.x, p.y, text, kind));
  EXPECT_EQ(kind, 'V');
  scene.Fill([&] { doc.SetInt(5, A_TRACKER, a, TRACKER_BLIP); });
  EXPECT_TRUE(VptTipText(v, 0, p.x, p.y, text, kind));
  EXPECT_EQ(kind, 'W');
  EXPECT_FALSE(VptTipText(v, 0, 5, 5, text, kind));
  EXPECT_EQ(kind, 'I');
}

TEST_F(VptTest, EditPivotsPicksTheSelectedMeshSquareFirst) {
  const int32_t m0 = AddMesh(Vector(1, 1, 1)), m1 = AddMesh(Vector(1.05, 1, 1));
  UiState(doc).edit_pivots = 1;
  const PickPoint p = Px(Vector(1.025, 1, 1));  // inside both squares
  SelectOnly({m1});
  std::unique_ptr<Thing> t(VptPickThing(v, 0, p.x, p.y, nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Kind(), TK_MESH);
  EXPECT_EQ(t->Index(), m1);
  SelectOnly({});
  t.reset(VptPickThing(v, 0, p.x, p.y, nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Index(), m0);
  // The square: x - s <= px < x + s.
  const PickPoint c = Px(Vector(1, 1, 1));
  const MeshThing mesh(doc, m0);
  EXPECT_TRUE(VptHitPivot(v, &mesh, 0, c.x - 4, c.y + 3));
  EXPECT_FALSE(VptHitPivot(v, &mesh, 0, c.x + 4, c.y));
  UiState(doc).edit_pivots = 0;  // no square: true anywhere
  EXPECT_TRUE(VptHitPivot(v, &mesh, 0, c.x + 100, c.y));
  EXPECT_TRUE(VptHitPivot(v, nullptr, 0, 0, 0));
}

// ---------------------------------------------------------------- drags

TEST_F(VptTest, MoveByTheExactWorldOffsetOfTheMouse) {
  const int32_t m0 = AddMesh(Vector(1, 2, 3)), m1 = AddMesh(Vector(-4, 0.5, 2));
  const int32_t x0 = 100, y0 = 500;
  struct Case {
    std::vector<int32_t> sel;
    int32_t editPivots;
  } cases[] = {{{m0}, 0}, {{m0, m1}, 0}, {{m0, m1}, 1}};
  for (const Case& c : cases) {
    SelectOnly(c.sel);
    UiState(doc).edit_pivots = c.editPivots;
    std::vector<Transform> before;
    std::vector<Vector> vtx;
    for (int32_t m : c.sel) {
      before.push_back(zv::GetMeshWTrans(doc, m, 0));
      vtx.push_back(zv::GetMeshVtxWorld(doc, m, 1, 0));
    }
    Drag(x0, y0, {{x0 + 10, y0 - 5}, {x0 + 37, y0 - 23}});
    const Vector d = World(x0 + 37, y0 - 23, 0) - World(x0, y0, 0);
    for (size_t i = 0; i < c.sel.size(); ++i) {
      const Transform w = zv::GetMeshWTrans(doc, c.sel[i], 0);
      ExpectNear(w.Origin(), before[i].Origin() + d, 1e-12, "origin");
      // On screen exactly by the mouse offset, at the same depth.
      const PickPoint a = Px(before[i].Origin()), b = Px(w.Origin());
      EXPECT_EQ(b.x - a.x, 37);
      EXPECT_EQ(b.y - a.y, -23);
      EXPECT_NEAR(Depth(w.Origin()), Depth(before[i].Origin()), 1e-12);
      const Vector vw = zv::GetMeshVtxWorld(doc, c.sel[i], 1, 0);
      if (c.editPivots)
        ExpectNear(vw, vtx[i], 1e-12, "vertex stays");
      else
        ExpectNear(vw, vtx[i] + d, 1e-12, "vertex moves");
    }
    Str label;
    ASSERT_TRUE(doc.GetUndoText(label, 0));
    EXPECT_STREQ(label.Text(), "3D Move");
    doc.UndoStep();
  }
}

TEST_F(VptTest, ActiveCameraInObjectCoordinatesMovesOppositeToTheMouse) {
  scene.SetPose(scene.camera, 0, Vector(1, 1, 1), Vector(0, 0, 0));
  scene.Fill([&] {
    const ObjThing cam(doc, scene.camera, 0);
    SetCurrentThing(doc, &cam);
  });
  v.state.view = Transform();
  const Vector before = scene.Pose(scene.camera, 0).Origin();
  for (int32_t cosys : {0, 1}) {
    UiState(doc).tool_cosys = cosys;
    Drag(400, 300, {{440, 280}});
    const Vector after = scene.Pose(scene.camera, 0).Origin();
    const double sign = cosys ? -1.0 : 1.0;
    ExpectNear(after - before, Vector(40.0 / 20, 20.0 / 20, 0) * sign, 1e-12, "camera offset");
    doc.UndoStep();
  }
}

TEST_F(VptTest, RotateTurnsAboutTheViewAxisThroughThePivot) {
  const int32_t m = AddMesh(Vector(1, 2, 3));
  SelectOnly({m});
  UiState(doc).tool_type = CM_ROTATION;
  const Transform w0 = zv::GetMeshWTrans(doc, m, 0);
  const int32_t gx = 100, gy = 550;  // off the mesh: the pivot is the press point at the mesh's depth
  const Vector c = World(gx, gy, Depth(w0.Origin()));
  const Vector a = ViewAxisInWorld(v.state.view, 2);
  struct Case {
    int32_t dy;
    bool ctrl;
    double angle;
  } cases[] = {{540, false, kPi}, {540, true, 2.5 * kPi / 180}, {-270, false, -kPi / 2}, {1080, false, 2 * kPi}};
  for (const Case& k : cases) {
    Drag(gx, gy, {{gx, gy - k.dy / 2}, {gx + 3, gy - k.dy}}, k.ctrl);
    const Transform w = zv::GetMeshWTrans(doc, m, 0);
    ExpectNear(w.Origin(), c + Rodrigues(w0.Origin() - c, a, k.angle), 1e-9, "origin");
    for (int r = 0; r < 3; ++r) ExpectNear(w.Row(r), Rodrigues(w0.Row(r), a, k.angle), 1e-12, "axis");
    Str label;
    doc.GetUndoText(label, 0);
    EXPECT_STREQ(label.Text(), "3D Rotate");
    doc.UndoStep();
  }
}

TEST_F(VptTest, CtrlMidDragKeepsTheAngleAndTurnsSlower) {
  const int32_t m = AddMesh(Vector(1, 2, 3));
  SelectOnly({m});
  UiState(doc).tool_type = CM_ROTATION;
  const Transform w0 = zv::GetMeshWTrans(doc, m, 0);
  const int32_t gx = 100, gy = 550;
  const Vector c = World(gx, gy, Depth(w0.Origin()));
  const Vector a = ViewAxisInWorld(v.state.view, 2);
  auto expectAngle = [&](double angle, const char* what) {
    const Transform w = zv::GetMeshWTrans(doc, m, 0);
    ExpectNear(w.Origin(), c + Rodrigues(w0.Origin() - c, a, angle), 1e-9, what);
  };
  VptDrag d;
  VptDragBegin(v, d, gx, gy, false);
  VptDragStep(v, d, gx, gy - 270, false, nullptr);
  expectAngle(kPi / 2, "before Ctrl");
  VptDragStep(v, d, gx, gy - 270, true, nullptr);  // Ctrl pressed: no jump
  expectAngle(kPi / 2, "at Ctrl");
  VptDragStep(v, d, gx, gy - 270 - 540, true, nullptr);
  expectAngle(kPi / 2 + kPi / 72, "fine");
  VptDragStep(v, d, gx, gy - 270 - 540, false, nullptr);  // released: stays
  VptDragStep(v, d, gx, gy - 270 - 540 - 54, false, nullptr);
  expectAngle(kPi / 2 + kPi / 72 + kPi / 10, "coarse again");
  VptDragEnd(doc, d);
}

TEST_F(VptTest, ScaleByPowersOfTenAboutThePivot) {
  const int32_t m = AddMesh(Vector(1, 2, 3));
  SelectOnly({m});
  UiState(doc).tool_type = CM_SIZE;
  const Transform w0 = zv::GetMeshWTrans(doc, m, 0);
  const Vector s0 = zv::GetMeshScale(doc, m);
  const int32_t gx = 100, gy = 300;
  const Vector c = World(gx, gy, Depth(w0.Origin()));
  struct Case {
    int32_t dy;
    bool ctrl;
    double f;
  } cases[] = {{400, false, 10}, {-400, false, 0.1}, {200, false, std::sqrt(10.0)}, {28800 / 4, true, std::pow(10, 0.25)}};
  for (const Case& k : cases) {
    Drag(gx, gy, {{gx, gy - k.dy / 3}, {gx, gy - k.dy}}, k.ctrl);
    const Transform w = zv::GetMeshWTrans(doc, m, 0);
    ExpectNear(w.Origin(), c + (w0.Origin() - c) * k.f, 1e-9, "position about the pivot");
    ExpectNear(zv::GetMeshScale(doc, m), s0 * k.f, 1e-12, "size");
    Str label;
    doc.GetUndoText(label, 0);
    EXPECT_STREQ(label.Text(), "3D Scale");
    doc.UndoStep();
  }
  // A drag of many screen heights: the factor is held at the last finite one.
  VptDrag d;
  VptDragBegin(v, d, gx, gy, false);
  VptDragStep(v, d, gx, gy + 400, false, nullptr);
  VptDragStep(v, d, gx, gy + 400 * 400, false, nullptr);  // 10^-400 underflows
  Vector s = zv::GetMeshScale(doc, m);
  ExpectNear(s, s0 * 0.1, 1e-12, "held small");
  VptDragStep(v, d, gx, gy - 400 * 400, false, nullptr);  // 10^400 overflows
  s = zv::GetMeshScale(doc, m);
  EXPECT_TRUE(std::isfinite(s.x) && s.x > 0);
  ExpectNear(s, s0 * 0.1, 1e-12, "held");
  VptDragCancel(doc, d);
}

TEST_F(VptTest, EscapeRestoresBytesAndEachDragIsOneUndoStep) {
  const int32_t m0 = AddMesh(Vector(1, 2, 3)), m1 = AddMesh(Vector(2, 2, 2));
  SelectOnly({m0, m1});
  scene.Fill([&] { zv::SetMeshLocked(doc, m1, true); });
  const std::string bytes = scene.Bytes();
  for (int32_t tool : {CM_POSITION, CM_ROTATION, CM_SIZE}) {
    UiState(doc).tool_type = tool;
    VptDrag d;
    VptDragBegin(v, d, 100, 100, false);
    for (int i = 1; i <= 5; ++i) VptDragStep(v, d, 100 + 7 * i, 100 - 31 * i, i == 3, nullptr);
    EXPECT_NE(scene.Bytes(), bytes) << tool;
    VptDragCancel(doc, d);
    EXPECT_EQ(scene.Bytes(), bytes) << tool;
  }
  // The locked mesh refuses, the other moves; one entry whatever the number of steps.
  UiState(doc).tool_type = CM_POSITION;
  const int32_t complaints = scene.hooks.complaints;
  const Vector o1 = zv::GetMeshWTrans(doc, m1, 0).Origin(), o0 = zv::GetMeshWTrans(doc, m0, 0).Origin();
  Drag(100, 100, {{110, 100}, {120, 100}, {130, 100}});
  EXPECT_GT(scene.hooks.complaints, complaints);
  ExpectNear(zv::GetMeshWTrans(doc, m1, 0).Origin(), o1, 0, "locked");
  EXPECT_NE(zv::GetMeshWTrans(doc, m0, 0).Origin().x, o0.x);
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), bytes);
  // The segment tool: no change and no entry.
  UiState(doc).tool_type = CM_SEGMENTS;
  VptDrag d;
  VptDragBegin(v, d, 100, 100, false);
  EXPECT_EQ(VptDragStep(v, d, 200, 50, false, nullptr), VPT_STEP_NONE);
  EXPECT_FALSE(VptDragEnd(doc, d));
  EXPECT_EQ(scene.Bytes(), bytes);
}

TEST_F(VptTest, DragOfAVanishedItemIsAbandoned) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, Vector(1, 1, 1), 1);
    scene.axs().SetTrkSelected(t, true);
  });
  VptDrag d;
  VptDragBegin(v, d, 100, 100, false);
  EXPECT_EQ(VptDragStep(v, d, 110, 100, false, nullptr), VPT_STEP_DONE);
  scene.Fill([&] { scene.axs().SetTrkSelected(t, false); });  // gone from under the mouse
  EXPECT_EQ(VptDragStep(v, d, 120, 100, false, nullptr), VPT_STEP_ABANDON);
  VptDragCancel(doc, d);
}

// Spinal editing follows the tool drags: the first step of a Move or Rotate
// begins it (kinds 1 and 2) after the press's undo mark, each step drags it,
// the release releases it before the step is accepted, a cancel aborts it
// after the group is abandoned; Scale, the segment tool and a click without a
// step never begin it.
std::string NewestUndo(SceneDoc& doc);

class SpinalCalls final : public LockControlsHooks {
 public:
  int32_t SpinalBegin(SceneDoc& d, int32_t kind) override { return calls.push_back("begin " + std::to_string(kind)), Held(d), 1; }
  int32_t SpinalDrag(SceneDoc& d) override { return calls.push_back("drag"), Held(d), 1; }
  int32_t SpinalRelease(SceneDoc& d) override { return calls.push_back("release"), Held(d), 1; }
  int32_t SpinalAbort(SceneDoc& d) override { return calls.push_back(d.holding ? "abort inside" : "abort"), 1; }
  void Held(SceneDoc& d) {
    if (!d.holding) calls.back() += " outside the group";
  }
  std::vector<std::string> calls;
};

TEST_F(VptTest, MoveAndRotateDragsAreSpinal) {
  const int32_t m = AddMesh(Vector(1, 2, 3));
  SelectOnly({m});
  SpinalCalls spinal;
  LockControlsHooks* prev = SetLockControlsHooks(&spinal);
  using Calls = std::vector<std::string>;
  struct Case {
    int32_t tool;
    int32_t steps;
    bool cancel;
    Calls want;
  } cases[] = {
      {CM_POSITION, 3, false, {"begin 1", "drag", "drag", "drag", "release"}},
      {CM_ROTATION, 2, false, {"begin 2", "drag", "drag", "release"}},
      {CM_POSITION, 2, true, {"begin 1", "drag", "drag", "abort"}},
      {CM_SIZE, 3, false, {}},
      {CM_SEGMENTS, 3, false, {}},
      {CM_POSITION, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tool) + (c.cancel ? " cancelled" : ""));
    spinal.calls.clear();
    UiState(doc).tool_type = c.tool;
    VptDrag d;
    VptDragBegin(v, d, 100, 100, false);
    for (int i = 1; i <= c.steps; ++i) VptDragStep(v, d, 100 + 9 * i, 100 - 5 * i, false, nullptr);
    if (c.cancel)
      VptDragCancel(doc, d);
    else
      VptDragEnd(doc, d);
    EXPECT_EQ(spinal.calls, c.want);
    EXPECT_EQ(doc.holding, 0);
  }
  // The moved mesh went where the steps put it, one undo step for the drag.
  UiState(doc).tool_type = CM_POSITION;
  const Vector before = zv::GetMeshWTrans(doc, m, 0).Origin();
  Drag(100, 100, {{110, 100}, {140, 100}});
  EXPECT_EQ(NewestUndo(doc), "3D Move");
  ExpectNear(zv::GetMeshWTrans(doc, m, 0).Origin(), before + (World(140, 100, 0) - World(100, 100, 0)), 1e-9,
             "after the spinal drag");
  SetLockControlsHooks(prev);
}

// ---------------------------------------------------------------- context menu

bool Checked(const std::vector<VptMenuState>& s, int32_t id) {
  for (const VptMenuState& m : s)
    if (m.id == id) return m.checked;
  ADD_FAILURE() << id;
  return false;
}
bool Grey(const std::vector<VptMenuState>& s, int32_t id) {
  for (const VptMenuState& m : s)
    if (m.id == id) return m.grey;
  ADD_FAILURE() << id;
  return false;
}

TEST_F(VptTest, ContextMenuStates) {
  const int32_t withFile = AddMesh(Vector(1, 1, 1)), noFile = AddMesh(Vector(2, 2, 2));
  scene.Fill([&] {
    doc.SetString("/tmp/box.obj", A_MESH, withFile, MESH_FILENAME);
    doc.SetInt(2, A_MESH, withFile, MESH_SHADOW);
  });
  const int32_t meshItems[5] = {VPT_MENU_SHOW_MESH, VPT_MENU_CAST, VPT_MENU_CATCH, VPT_MENU_DELETE, VPT_MENU_RELOAD};
  struct Case {
    const char* what;
    int32_t tool, create;
    int32_t current;  // -1 camera, else a mesh
    bool mark[4];     // Move, Rotate, Scale, Create
    bool grey[5];
    bool check[3];    // Show, Cast, Catch
  } cases[] = {
      {"scale while creating", 2, 1, -1, {false, false, false, true}, {true, true, true, true, true}, {}},
      {"rotate", 1, 0, -1, {false, true, false, false}, {true, true, true, true, true}, {}},
      {"mesh from a file", 0, 0, withFile, {true, false, false, false}, {false, false, false, false, false},
       {true, true, false}},
      {"mesh without a file", 2, 0, noFile, {false, false, true, false}, {false, false, false, false, true},
       {true, false, false}},
  };
  for (const Case& c : cases) {
    UiState(doc).tool_type = c.tool;
    UiState(doc).create_msh_mode = c.create;
    if (c.current < 0) {
      scene.Fill([&] {
        const ObjThing cam(doc, scene.camera, 0);
        SetCurrentThing(doc, &cam);
      });
    } else {
      SelectOnly({c.current});
    }
    std::vector<VptMenuState> s;
    VptMenuStates(doc, s);
    const int32_t tools[4] = {VPT_MENU_MOVE, VPT_MENU_ROTATE, VPT_MENU_SCALE, VPT_MENU_CREATE};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Checked(s, tools[i]), c.mark[i]) << c.what << " " << tools[i];
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Grey(s, meshItems[i]), c.grey[i]) << c.what << " " << meshItems[i];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Checked(s, meshItems[i]), c.check[i]) << c.what << " " << meshItems[i];
  }
  UiState(doc).show_path = 2;
  std::vector<VptMenuState> s;
  VptMenuStates(doc, s);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Checked(s, IDM_VIEW_NOPATH + i), i == 2);
}

TEST_F(VptTest, CommandsAndZoomToFill) {
  // The tool commands through the control commands.
  UiState(doc).create_msh_mode = 1;
  EXPECT_EQ(VptOnCommand(v, VPT_MENU_SCALE), VPT_CMD_DONE);
  EXPECT_EQ(UiState(doc).tool_type, 2);
  EXPECT_EQ(UiState(doc).create_msh_mode, 0);
  const int32_t whole = UiState(doc).whole_affects_meshes;
  EXPECT_EQ(VptOnCommand(v, VPT_MENU_WHOLE_MESHES), VPT_CMD_DONE);
  EXPECT_EQ(UiState(doc).whole_affects_meshes, !whole);
  EXPECT_EQ(VptOnCommand(v, VPT_MENU_SPACING), VPT_CMD_REDRAW_ALL);
  EXPECT_EQ(VptOnCommand(v, IDM_VIEW_SHOWPTS), VPT_CMD_FORWARD);
  EXPECT_EQ(VptControlCommandFor(VPT_MENU_RELOAD), CMD_RELOAD_MESH);
  EXPECT_EQ(VptControlCommandFor(VPT_MENU_LOCK), CMD_LOCK);

  // Nothing shown: 0.9 * min(W, H) / 1000, centred on the origin.
  scene.Fill([&] { doc.SetInt(0, A_OBJECT, scene.camera, OBJ_SHOW); });
  v.state.centerX = v.state.centerY = 5;
  EXPECT_EQ(VptOnCommand(v, VPT_MENU_ZOOM_FILL), VPT_CMD_REDRAW);
  EXPECT_DOUBLE_EQ(v.state.scale, 0.9 * 600 / 1000);
  EXPECT_DOUBLE_EQ(v.state.centerX, 0);
  EXPECT_DOUBLE_EQ(v.state.centerY, 0);
  // One point: the box of the origin and the point.
  const int32_t t = scene.AddTracker();
  const Vector P(3, -1, 2);
  scene.Fill([&] { scene.axs().SetTrkSolved(t, P, 1); });
  VptOnCommand(v, VPT_MENU_ZOOM_FILL);
  const Vector q = P * v.state.view;
  EXPECT_NEAR(v.state.centerX, q.x / 2, 1e-12);
  EXPECT_NEAR(v.state.centerY, q.y / 2, 1e-12);
  EXPECT_NEAR(v.state.scale, 0.9 / std::max(std::fabs(q.x) / 800, std::fabs(q.y) / 600), 1e-9);
  // Both ends inside the client, the limiting one at 5 % from its edge.
  const PickPoint a = Px(Vector()), b = Px(P);
  for (const PickPoint& p : {a, b}) {
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.x, 800);
    EXPECT_GE(p.y, 0);
    EXPECT_LT(p.y, 600);
  }
}

}  // namespace

namespace {

TEST_F(VptTest, ViewAxesOfEveryKindAndObjectCoordinates) {
  // Where world +X, +Y and +Z land in view coordinates (u right, v up, w depth).
  struct Case {
    int32_t kind;
    const char* name;
    Vector x, y, z;
  } cases[] = {
      {1, "Top", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {2, "Bottom", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {3, "Left", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {4, "Right", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {5, "Front", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {6, "Back", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const char* name = "";
    const Transform v = VptViewAxes(doc, c.kind, &name);
    EXPECT_STREQ(name, c.name);
    ExpectNear(Vector(1, 0, 0) * v, c.x, 0, c.name);
    ExpectNear(Vector(0, 1, 0) * v, c.y, 0, c.name);
    ExpectNear(Vector(0, 0, 1) * v, c.z, 0, c.name);
    // A proper rotation: no mirrored view.
    EXPECT_DOUBLE_EQ(Dot(Cross(v.Row(0), v.Row(1)), v.Row(2)), 1.0) << c.name;
  }
  const Transform none = VptViewAxes(doc, 7, nullptr);
  for (int r = 0; r < 4; ++r) ExpectNear(none.Row(r), Vector(), 0, "other kind");
  // Object coordinates: the active camera's origin is the view's origin and its axes the view's.
  scene.SetPose(scene.camera, 0, Vector(1, -2, 3), Vector(10, 20, 30));
  UiState(doc).tool_cosys = 1;
  const Transform v = VptViewAxes(doc, 1, nullptr);
  const Transform a = scene.Pose(scene.camera, 0);
  ExpectNear(a.Origin() * v, Vector(), 1e-12, "origin");
  ExpectNear(RotateVector(a.Row(0), v), Vector(1, 0, 0), 1e-12, "camera x");
  ExpectNear(RotateVector(a.Row(2), v), Vector(0, 0, 1), 1e-12, "camera z");
}

}  // namespace

namespace {

TEST_F(VptTest, PathWithKeyCrossesAndThePivotSquare) {
  const int32_t o = scene.AddMoving();
  for (int f = 0; f < 20; ++f) {
    // Keys every fifth frame, interpolated samples between.
    HexKey k{};
    k.x = 0.5 * f, k.y = -0.25 * f, k.z = 1;
    k.valid = f % 5 == 0 ? 2 : 1;
    scene.Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHSEED, f); });
  }
  UiState(doc).show_path = 1;
  UiState(doc).show_seed_keys = 1;
  std::vector<VptRun> runs;
  VptObjectPathRuns(v, o, runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].pen, (VptPen{PREFCOLOR_PERSP_PATHS, 0, 0}));
  ASSERT_EQ(runs[0].segs.size(), 19u);
  for (int f = 0; f < 19; ++f) {
    const PickPoint a = Px(Vector(0.5 * f, -0.25 * f, 1)), b = Px(Vector(0.5 * (f + 1), -0.25 * (f + 1), 1));
    EXPECT_EQ(runs[0].segs[f].a.x, a.x);
    EXPECT_EQ(runs[0].segs[f].a.y, a.y);
    EXPECT_EQ(runs[0].segs[f].b.x, b.x);
    EXPECT_EQ(runs[0].segs[f].b.y, b.y);
  }
  // A small X at each keyed frame: (x - 1, y - 1)-(x + 2, y + 2) and (x - 1, y + 1)-(x + 2, y - 2).
  EXPECT_EQ(runs[1].pen, (VptPen{PREFCOLOR_PERSP_PATH_KEYS, 0, 0}));
  ASSERT_EQ(runs[1].segs.size(), 8u);
  const PickPoint k = Px(Vector(0.5 * 10, -0.25 * 10, 1));
  EXPECT_EQ(runs[1].segs[4].a.x, k.x - 1);
  EXPECT_EQ(runs[1].segs[4].b.y, k.y + 2);
  EXPECT_EQ(runs[1].segs[5].a.y, k.y + 1);
  EXPECT_EQ(runs[1].segs[5].b.y, k.y - 2);
  // Not on a solved path.
  scene.Fill([&] { SetObjSolvedTransform(doc, o, 0, Transform(), 1, 0); });
  runs.clear();
  VptObjectPathRuns(v, o, runs);
  EXPECT_EQ(runs.size(), 1u);
  // Mode 2 draws only the current object's path; the object colour on request.
  UiState(doc).show_path = 2;
  runs.clear();
  VptObjectPathRuns(v, o, runs);
  EXPECT_TRUE(runs.empty());
  scene.Fill([&] {
    const ObjThing obj(doc, o, 1);
    SetCurrentThing(doc, &obj);
    doc.SetInt(0x123456, A_OBJECT, o, OBJ_COLOR);
  });
  UiState(doc).show_obj_color_path = 1;
  VptObjectPathRuns(v, o, runs);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].pen, (VptPen{-1, 0x123456, 0}));

  // The pivot square of the current camera: Lock Selection with Rotate or Scale, not while creating.
  scene.SetPose(scene.camera, 0, Vector(1, 2, 3), Vector(0, 0, 0));
  scene.Fill([&] {
    const ObjThing cam(doc, scene.camera, 0);
    SetCurrentThing(doc, &cam);
  });
  const PickPoint c = Px(Vector(1, 2, 3));
  struct Case {
    int32_t lock, tool, create;
    bool square;
  } cases[] = {{1, 1, 0, true}, {1, 2, 0, true}, {1, 0, 0, false}, {0, 1, 0, false}, {1, 1, 1, false}};
  for (const Case& q : cases) {
    UiState(doc).should_lock = q.lock, UiState(doc).tool_type = q.tool, UiState(doc).create_msh_mode = q.create, UiState(doc).create_type = 0;
    runs.clear();
    VptObjectRuns(v, scene.camera, 0, runs);
    ASSERT_EQ(runs.size(), q.square ? 2u : 1u) << q.lock << q.tool << q.create;
    EXPECT_EQ(runs[0].pen, (VptPen{PREFCOLOR_SELECTED_CAMOBJ, 0, 0}));
    if (!q.square) continue;
    EXPECT_EQ(runs[1].pen, (VptPen{PREFCOLOR_3D_PIVOT, 0, 0}));
    ASSERT_EQ(runs[1].segs.size(), 4u);
    EXPECT_EQ(runs[1].segs[0].a.x, c.x - 4);
    EXPECT_EQ(runs[1].segs[0].a.y, c.y - 4);
    EXPECT_EQ(runs[1].segs[1].b.x, c.x + 4);
    EXPECT_EQ(runs[1].segs[1].b.y, c.y + 4);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- creation

std::string NewestUndo(SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

TEST_F(VptTest, CreationLandsAtTheClickedWorldPointWithTheViewsAxes) {
  v.state.centerX = 1.5, v.state.centerY = -0.75;
  VptCreator creator(v);
  // The placement: the view's inverse (rows are the view axes in world) with
  // the clicked pixel's world point at depth 0 as origin.
  const Transform place = creator.PlaceAt(530, 210);
  for (int r = 0; r < 3; ++r) ExpectNear(place.Row(r), ViewAxisInWorld(v.state.view, r), 1e-12, "axis");
  ExpectNear(place.Origin(), World(530, 210, 0), 1e-12, "origin");
  EXPECT_NEAR(Depth(place.Origin()), 0.0, 1e-12);
  EXPECT_EQ(Px(place.Origin()).x, 530);
  EXPECT_EQ(Px(place.Origin()).y, 210);
  Vector p;
  ASSERT_TRUE(creator.PointAt(17, 583, p));
  ExpectNear(p, World(17, 583, 0), 1e-12, "point");
  EXPECT_EQ(creator.ScaleAt(0, 0), 20.0);

  EXPECT_FALSE(VptCreationOn(doc));
  UiState(doc).create_msh_mode = 1, UiState(doc).create_type = -1;
  EXPECT_FALSE(VptCreationOn(doc));
  UiState(doc).create_type = CREATE_EXTRA;
  EXPECT_TRUE(VptCreationOn(doc));

  // An extra point: one click, named Helper01, current, one undo step.
  const int32_t units = static_cast<int32_t>(doc.undolist.Count());
  CreateAtPress(doc, creator, 530, 210);
  ASSERT_EQ(CreateRelease(doc, 530, 210), 1);
  EXPECT_EQ(NewestUndo(doc), "Created mesh object");
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units + 1);
  const int32_t e = doc.GetCount(A_EXTRA) - 1;
  Vector at;
  doc.GetValue(DT_VEC, &at, sizeof at, A_EXTRA, e, EXTRA_POS);
  ExpectNear(at, World(530, 210, 0), 1e-12, "extra point");
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Kind(), TK_EXTRA);
  EXPECT_EQ(cur->Index(), e);

  // A plane spans the drag's rectangle in the view's axes: its origin is the
  // middle of the two world points, its X and Y scale the sides over the zoom.
  UiState(doc).create_type = CREATE_PLANE;
  CreateAtPress(doc, creator, 300, 300);
  VptCreator later(v);
  CreateDrag(doc, later, 340, 270);
  ASSERT_EQ(CreateRelease(doc, 340, 270), 1);
  EXPECT_EQ(NewestUndo(doc), "Created mesh object");
  const int32_t m = doc.GetCount(A_MESH) - 1;
  const Transform w = zv::GetMeshWTrans(doc, m, doc.currentFrame);
  ExpectNear(w.Origin(), (World(300, 300, 0) + World(340, 270, 0)) * 0.5, 1e-9, "plane origin");
  for (int r = 0; r < 3; ++r) ExpectNear(w.Row(r), ViewAxisInWorld(v.state.view, r), 1e-9, "plane axis");
  Vector sc;
  doc.GetValue(DT_VEC, &sc, sizeof sc, A_MESH, m, MESH_SCALE);
  EXPECT_NEAR(sc.x, 40 / 20.0, 1e-9);
  EXPECT_NEAR(sc.y, 30 / 20.0, 1e-9);
  std::unique_ptr<Thing> mesh(CurrentThing(doc));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->Kind(), TK_MESH);
  EXPECT_EQ(mesh->Index(), m);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- screen to world, scene extent

// Every client pixel maps back to a world point that projects onto it again,
// and the world point of a projected pixel lies within half a pixel of the
// original; odd and even client sizes, zooms far apart.
TEST_F(VptTest, ScreenToWorldInvertsTheProjection) {
  struct Case {
    int32_t w, h;
    double zoom, cx, cy;
  } cases[] = {{800, 600, 20, 0, 0}, {401, 299, 0.37, 12.5, -3.25}, {1, 1, 1000, -0.01, 0.02}, {640, 480, 1e-3, 5e3, 7e3}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const Case& c : cases) {
    v.state.width = c.w, v.state.height = c.h, v.state.scale = c.zoom;
    v.state.centerX = c.cx, v.state.centerY = c.cy;
    for (int i = 0; i < 200; ++i) {
      const double x = (0.5 + 0.5 * u(rng)) * c.w, y = (0.5 + 0.5 * u(rng)) * c.h, depth = 50 * u(rng);
      const Vector w = VptScreenToWorld(v.state, x, y, depth);
      // Rounding scale of the view coordinates involved.
      const double mag = 1 + (c.w + c.h) / c.zoom + std::fabs(c.cx) + std::fabs(c.cy) + 50, tol = 1e-12 * mag;
      // The view coordinates of w: the formula's inverse.
      const Vector q = w * v.state.view;
      EXPECT_NEAR((q.x - c.cx) * c.zoom + (c.w >> 1), x, tol * c.zoom) << c.zoom;
      EXPECT_NEAR((c.cy - q.y) * c.zoom + (c.h >> 1), y, tol * c.zoom) << c.zoom;
      EXPECT_NEAR(q.z, depth, tol) << c.zoom;
      ExpectNear(w, World(x, y, depth), tol, "against the transpose");
      // Through the item projection: back on the rounded pixel, within half a pixel before rounding.
      const PickPoint p = VptProject(v, w);
      EXPECT_LE(std::fabs(p.x - x), 0.5 + 1e-6) << c.zoom;
      EXPECT_LE(std::fabs(p.y - y), 0.5 + 1e-6) << c.zoom;
    }
  }
  // A zero-sized client never divides.
  v.state.width = v.state.height = 0;
  v.state.scale = 20;
  const Vector w = VptScreenToWorld(v.state, 0, 0, 0);
  EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
}

// A generated scene (meshes scaled and placed, solved trackers, a hidden one,
// extra points shown or not, the camera along its shot, a hidden moving
// object) against numpy's bounding box of the same items in view coordinates.
TEST_F(VptTest, SceneExtentAgainstNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::ostringstream in;
  in.precision(17);
  auto rows = [&](const Transform& t) {
    for (int r = 0; r < 4; ++r) in << " " << t.m[r][0] << " " << t.m[r][1] << " " << t.m[r][2];
  };
  in << "view";
  rows(v.state.view);
  in << "\n";
  // Two meshes of random vertices, a scale and a pose; a third hidden one far away.
  for (int k = 0; k < 3; ++k) {
    const int32_t m = AddMesh(Vector(), k == 2 ? "Hidden" : "Mesh");
    std::vector<Vector> verts;
    for (int i = 0; i < 12; ++i) verts.emplace_back(3 * u(rng), 2 * u(rng), u(rng));
    const Vector scale(1 + u(rng) * 0.5, 2 + u(rng), 0.5 + 0.25 * u(rng));
    Transform t;
    t.RotFromAnglesXYZ(Vector(u(rng), u(rng), u(rng)));
    t.SetRow(3, k == 2 ? Vector(1e4, 1e4, 1e4) : Vector(10 * u(rng), 10 * u(rng), 10 * u(rng)));
    scene.Fill([&] {
      for (size_t i = 0; i < verts.size(); ++i) zv::SetMeshVtx(doc, m, int32_t(i), verts[i]);
      zv::UpdateVtxs(doc, m);
      doc.SetVector(scale, A_MESH, m, MESH_SCALE);
      zv::SetMeshWTrans(doc, m, 0, t);
      if (k == 2) doc.SetInt(0, A_MESH, m, MESH_SHOW);
    });
    if (k == 2) continue;
    in << "mesh " << scale.x << " " << scale.y << " " << scale.z;
    rows(t);
    for (const Vector& p : verts) in << " " << p.x << " " << p.y << " " << p.z;
    in << "\n";
  }
  // Solved trackers; one hidden far away.
  for (int i = 0; i < 6; ++i) {
    const int32_t t = scene.AddTracker();
    const Vector P = i == 5 ? Vector(-1e4, 0, 0) : Vector(20 * u(rng), 20 * u(rng), 20 * u(rng));
    scene.Fill([&] {
      scene.axs().SetTrkSolved(t, P, 1);
      if (i == 5) doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN);
    });
    if (i < 5) in << "point " << P.x << " " << P.y << " " << P.z << "\n";
  }
  // Extra points count shown or not.
  for (int i = 0; i < 2; ++i) {
    const Vector P(30 * u(rng), 30 * u(rng), 30 * u(rng));
    scene.Fill([&] {
      if (doc.GetSafeType(A_EXTRA) != DT_NOD) doc.MakeNode(A_EXTRA);
      const int32_t e = doc.GetCount(A_EXTRA);
      doc.MakeNode(A_EXTRA, e);
      doc.SetVector(P, A_EXTRA, e, EXTRA_POS);
      doc.SetInt(i, A_EXTRA, e, EXTRA_SHOW);
    });
    in << "point " << P.x << " " << P.y << " " << P.z << "\n";
  }
  // The camera along every frame of its shot (0 .. 19); a hidden moving object far away.
  for (int32_t f = 0; f < 20; ++f) {
    const Vector P(40 * u(rng), 40 * u(rng), 40 * u(rng));
    scene.SetPose(scene.camera, f, P, Vector(u(rng), u(rng), u(rng)));
    in << "point " << P.x << " " << P.y << " " << P.z << "\n";
  }
  const int32_t mover = scene.AddMoving();
  for (int32_t f = 0; f < 20; ++f) scene.SetPose(mover, f, Vector(0, 5e4, 0), Vector());
  scene.Fill([&] { doc.SetInt(0, A_OBJECT, mover, OBJ_SHOW); });
  TempDir dir;
  const std::string path = dir.File("scene.txt");
  {
    std::ofstream f(path);
    f << in.str();
  }
  const std::string script =
      "import sys, numpy as np\n"
      "pts = []\n"
      "for l in open(sys.argv[1]):\n"
      "    f = l.split(); k = f[0]; a = np.array(list(map(float, f[1:])))\n"
      "    if k == 'view': V = a.reshape(4, 3)\n"
      "    elif k == 'point': pts.append(a)\n"
      "    else:\n"
      "        s = a[:3]; T = a[3:15].reshape(4, 3); q = a[15:].reshape(-1, 3)\n"
      "        lo, hi = q.min(0) * s, q.max(0) * s\n"
      "        for c in range(8):\n"
      "            p = np.array([hi[0] if c & 1 else lo[0], hi[1] if c & 2 else lo[1], hi[2] if c & 4 else lo[2]])\n"
      "            pts.append(p @ T[:3] + T[3])\n"
      "P = np.array(pts) @ V[:3] + V[3]\n"
      "print(' '.join('%.17g' % x for x in np.concatenate([P.min(0), P.max(0)])))\n";
  int status = 0;
  FILE* f = std::fopen(dir.File("ref.py").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);
  std::string out;
  FILE* p = popen(("/usr/bin/python3 '" + dir.File("ref.py") + "' '" + path + "'").c_str(), "r");
  ASSERT_TRUE(p);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  ASSERT_EQ(status, 0) << out;
  std::istringstream want(out);
  double w[6] = {};
  for (double& x : w) want >> x;
  const VptBox b = VptSceneExtent(v, 0);
  ASSERT_FALSE(b.empty);
  const Vector got[2] = {b.lo, b.hi};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(got[i].x, w[3 * i], 1e-9) << (i ? "hi" : "lo");
    EXPECT_NEAR(got[i].y, w[3 * i + 1], 1e-9) << (i ? "hi" : "lo");
    EXPECT_NEAR(got[i].z, w[3 * i + 2], 1e-9) << (i ? "hi" : "lo");
  }
  // Solved points leave the box with their view bit off.
  UiState(doc).SetViewFlag(VPT_VIEW_POINTS, false);
  const VptBox c = VptSceneExtent(v, 0);
  EXPECT_LE(c.hi.x - c.lo.x, b.hi.x - b.lo.x);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- wheel zoom and the stored view

// A notch multiplies the zoom by the single-precision square root of 2 and
// keeps the world point under the cursor; a point outside the client zooms
// about the centre; minus a notch divides.
TEST_F(VptTest, WheelZoomAboutTheCursor) {
  const double kRoot2f = double(float(std::sqrt(2.0)));
  ASSERT_EQ(kRoot2f, 1.4142135381698608);
  struct Case {
    int32_t delta, x, y, stayX, stayY;  // stay: the client point that keeps its world point
    double factor;
  } cases[] = {
      {120, 100, 450, 100, 450, kRoot2f},      {-120, 700, 20, 700, 20, 1 / kRoot2f},
      {240, 399, 299, 399, 299, kRoot2f * kRoot2f},  {120, -5, 200, 400, 200, kRoot2f},
      {120, 300, 600, 300, 300, kRoot2f},       {60, 0, 0, 0, 0, std::sqrt(kRoot2f)},
  };
  for (const Case& c : cases) {
    v.state.scale = 20, v.state.centerX = 1.5, v.state.centerY = -2.25;
    const Vector before = World(c.stayX, c.stayY, 0);
    VptZoomAt(v.state, c.delta, c.x, c.y);
    EXPECT_NEAR(v.state.scale, 20 * c.factor, 20 * 1e-9) << c.delta << " at " << c.x << "," << c.y;
    const Vector q = before * v.state.view;
    EXPECT_NEAR((q.x - v.state.centerX) * v.state.scale + 400, c.stayX, 1e-9) << c.x;
    EXPECT_NEAR((v.state.centerY - q.y) * v.state.scale + 300, c.stayY, 1e-9) << c.y;
  }
}

TEST_F(VptTest, StoredZoomPerWidthAndCentre) {
  // Resizing 400 -> 800 keeps the visible world width.
  const double z = 37.5;
  const double s = VptSiScale(z, 400);
  EXPECT_DOUBLE_EQ(s, z / 400);
  EXPECT_DOUBLE_EQ(800 / VptZoomOfSiScale(s, 800), 400 / z);
  // A width below 2 counts as 1.
  EXPECT_DOUBLE_EQ(VptSiScale(z, 0), z);
  EXPECT_DOUBLE_EQ(VptZoomOfSiScale(s, 1), s);
  // Stored values that are not finite or not positive give zoom 1.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(VptZoomOfSiScale(bad, 640), 1.0) << bad;
  // The entry round trip: "ori" as "%.12g,%.12g", "siscale" per width.
  VucEntry e;
  v.state.width = 640, v.state.scale = 12.25, v.state.centerX = -3.125, v.state.centerY = 1e-3;
  VptSaveViewState(e, v.state);
  const std::string* ori = e.TextOf("ori", "p");
  ASSERT_TRUE(ori);
  EXPECT_EQ(*ori, "-3.125,0.001");
  ViewportMapState r;
  r.width = 1280;
  EXPECT_TRUE(VptRestoreViewState(e, r));
  EXPECT_DOUBLE_EQ(r.scale, 24.5);
  EXPECT_EQ(r.centerX, -3.125);
  EXPECT_EQ(r.centerY, 1e-3);
  // Zero, damaged and missing values.
  e.SetDouble("siscale", 0);
  EXPECT_TRUE(VptRestoreViewState(e, r));
  EXPECT_EQ(r.scale, 1.0);
  VucEntry bad;
  bad.FindOrAdd("siscale", "d");
  bad.values.back().text = "nan";
  bad.FindOrAdd("ori", "p");
  bad.values.back().text = "inf,2";
  ViewportMapState b;
  b.width = 500, b.centerX = 0, b.centerY = 0;
  EXPECT_TRUE(VptRestoreViewState(bad, b));
  EXPECT_EQ(b.scale, 1.0);
  EXPECT_EQ(b.centerX, 0.0);
  EXPECT_EQ(b.centerY, 0.0);
  VucEntry none;
  ViewportMapState n;
  n.scale = 7;
  EXPECT_FALSE(VptRestoreViewState(none, n));
  EXPECT_EQ(n.scale, 1.0);
}

}  // namespace

namespace {

// The mouse-move read-out: the world point under the cursor at view depth 0
// in the user's axes; a damaged axis setting reads as Z up.
TEST_F(VptTest, StatusReadOutInTheUsersAxes) {
  v.state.view = VptViewAxes(doc, 5, nullptr);  // Front: world X right, Z up, depth -Y
  v.state.width = 800, v.state.height = 600, v.state.scale = 10, v.state.centerX = 2, v.state.centerY = -1;
  // 50 pixels right and 30 up of the centre: view (7, 2), world (7, 0, 2).
  const Vector w = VptScreenToWorld(v.state, 450, 270, 0);
  ExpectNear(w, Vector(7, 0, 2), 1e-12, "the world point");
  struct Case {
    int32_t axes;
    Vector want;
  } cases[] = {{0, {7, 0, 2}}, {1, {7, 2, 0}}, {2, {7, 2, 0}}, {7, {7, 0, 2}}, {-1, {7, 0, 2}}};
  for (const Case& c : cases) {
    scene.Fill([&] { doc.SetInt(c.axes, A_SCENE, SCENE_AXES); });
    const std::string got = VptStatusText(v, 450, 270);
    double x = 0, y = 0, z = 0;
    char sel[8] = {};
    ASSERT_EQ(std::sscanf(got.c_str(), "X: %lf\tY: %lf\tZ: %lf\t%3s: ", &x, &y, &z, sel), 4) << got;
    ExpectNear(Vector(x, y, z), c.want, 5e-4, "axes " + std::to_string(c.axes));
    EXPECT_STREQ(sel, "Sel");
    // Ten characters a number, three decimals.
    EXPECT_EQ(got.substr(0, 14), "X:      7.000\t") << got;
  }
  // The Y-up forms turn the world Y (here 1) into -Z or Z.
  const double yz[3] = {1, -1, 1};
  v.state.view = VptViewAxes(doc, 1, nullptr);  // Top: depth 0 is world Z 0
  v.state.centerX = 0, v.state.centerY = 1;
  for (int32_t axes = 0; axes <= 2; ++axes) {
    scene.Fill([&] { doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(VptStatusText(v, 400, 300).c_str(), "X: %lf\tY: %lf\tZ: %lf", &x, &y, &z), 3);
    EXPECT_NEAR(axes == 0 ? y : z, yz[axes], 1e-9) << axes;
  }
  UiState(doc).should_lock = 1;
  EXPECT_NE(VptStatusText(v, 450, 270).find("\tLock: "), std::string::npos);
  UiState(doc).should_lock = 0;
}

}  // namespace

#ifdef ZV_HAVE_OPENCV
namespace {

// The viewport lasso: the active object's shown trackers whose solved
// positions project inside a concave client polygon, against
// cv::pointPolygonTest over the projection formula; Ctrl's deselection; a
// hidden tracker never; meshes by their scaled box centres.
TEST_F(VptTest, LassoSelectsTheTrackersProjectingInside) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<int32_t> rows;
  std::vector<Vector> pos;
  for (int i = 0; i < 300; ++i) {
    const int32_t t = scene.AddTracker();
    const Vector P(20 * u(rng), 15 * u(rng), 10 * u(rng));
    scene.Fill([&] { scene.axs().SetTrkSolved(t, P, 1); });
    rows.push_back(t), pos.push_back(P);
  }
  const int32_t hidden = rows[7];
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, hidden, TRACKER_SHOWN); });
  // A 14-point star about the client centre.
  std::vector<Point> poly;
  std::vector<cv::Point2f> contour;
  for (int k = 0; k < 14; ++k) {
    const double a = 2 * kPi * k / 14, r = k % 2 ? 90 : 230;
    poly.emplace_back(std::round(400 + r * std::cos(a)), std::round(300 + 0.8 * r * std::sin(a)));
    contour.emplace_back(float(poly.back().x), float(poly.back().y));
  }
  std::vector<int32_t> want;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Vector q = pos[i] * v.state.view;
    const double x = (q.x - v.state.centerX) * v.state.scale + 400, y = (v.state.centerY - q.y) * v.state.scale + 300;
    const double r = cv::pointPolygonTest(contour, cv::Point2f(float(x), float(y)), true);
    ASSERT_GT(std::fabs(r), 1e-3) << "a tracker on the edge";
    if (r > 0 && rows[i] != hidden) want.push_back(rows[i]);
  }
  ASSERT_GT(want.size(), 20u);
  auto selected = [&] {
    std::vector<int32_t> s;
    for (int32_t t : rows)
      if (scene.axs().IsTrkSelected(t)) s.push_back(t);
    return s;
  };
  scene.Fill([&] { VptLassoSelect(v, poly, true, 0); });
  EXPECT_EQ(selected(), want);
  // Ctrl: the same polygon deselects them again, everything else stays.
  scene.Fill([&] {
    for (int32_t t : rows) scene.axs().SetTrkSelected(t, true);
    VptLassoSelect(v, poly, false, 0);
  });
  std::vector<int32_t> rest;
  for (int32_t t : rows)
    if (std::find(want.begin(), want.end(), t) == want.end()) rest.push_back(t);
  EXPECT_EQ(selected(), rest);
  // Meshes by their box centre: one inside, one outside.
  UiState(doc).lasso_meshes = 1;
  const int32_t in = AddMesh(World(400, 300, 0), "In"), out = AddMesh(World(20, 20, 0), "Out");
  SelectOnly({});
  scene.Fill([&] { VptLassoSelect(v, poly, true, 0); });
  EXPECT_EQ(thingmesh::Selected(doc), std::vector<int32_t>{in}) << out;
  UiState(doc).lasso_meshes = 0;
  // Fewer than 3 distinct points select nothing.
  scene.Fill([&] { EXPECT_EQ(VptLassoSelect(v, {poly[0], poly[1], poly[0]}, true, 0), 0); });
}

}  // namespace
#endif

// ---------------------------------------------------------------- the press's pick modes

TEST(VptPress, RouteTable) {
  struct Row {
    int32_t step, ray;
    bool alt, panel, creating;
    VptPressRoute want;
  } rows[] = {
      {0, 0, false, false, false, VPT_PRESS_TOOL},
      {0, 0, false, false, true, VPT_PRESS_CREATE},
      {0, 0, true, false, false, VPT_PRESS_TOOL},        // Alt without the Coordinates panel
      {0, 0, false, true, false, VPT_PRESS_TOOL},        // the panel without Alt
      {0, 0, true, true, false, VPT_PRESS_LINK},
      {0, 0, true, true, true, VPT_PRESS_LINK},          // the link before creation
      {0, 1, true, true, true, VPT_PRESS_LIGHT_RAY},     // the ray pick before the link
      {0, 2, false, false, false, VPT_PRESS_LIGHT_RAY},
      {1, 1, true, true, true, VPT_PRESS_COORD_TOOL},    // the coordinate tool first
      {4, 0, false, false, false, VPT_PRESS_COORD_TOOL},
  };
  for (const Row& r : rows) {
    VptPressModes m;
    m.coordToolStep = r.step, m.rayPickMode = r.ray, m.alt = r.alt, m.coordPanelOpen = r.panel, m.creating = r.creating;
    EXPECT_EQ(VptRoutePress(m), r.want) << r.step << " " << r.ray << " " << r.alt << r.panel << r.creating;
  }
}

// The flex end pick comes before every other mode, only while a start (-2)
// or end (-3) is asked for.
TEST(VptPress, FlexEndPickRoutesFirst) {
  for (int32_t pick : {-3, -2, -1, 0, 2}) {
    VptPressModes m;
    m.flexEndPick = pick, m.coordToolStep = 1, m.rayPickMode = 1, m.alt = m.coordPanelOpen = m.creating = true;
    EXPECT_EQ(VptRoutePress(m), pick == -2 || pick == -3 ? VPT_PRESS_FLEX_END : VPT_PRESS_COORD_TOOL) << pick;
  }
}

// A press on a tracker places the current flex's start at the tracker's world
// position as one step "Set start/end of flex" and ends the pick; nothing
// under the press, or no current flex, changes nothing.
TEST(VptPress, FlexEndPickPlacesTheCurrentFlexsStart) {
  TrkScene S(20);
  const int32_t t = S.AddTracker();
  const Vector at(1.5, -2.0, 7.25);
  int32_t flex = -1;
  S.Fill([&] {
    S.doc.SetVector(at, A_TRACKER, t, TRACKER_SEED);
    flex = FlexAxs(S.doc).NewFlex();
  });
  TrackerThing k(S.doc, t);
  Transform world;
  k.GetWorldTransform(S.doc.currentFrame, world);
  UiState(S.doc).FlexEndPick = kFlexPickStart;
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_FLEX_END, &k, 0).changed) << "no current flex";
  S.Fill([&] {
    std::unique_ptr<Thing> f(FlexThing::Make(S.doc, flex, -1));
    SetCurrentThing(S.doc, f.get());
  });
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_FLEX_END, nullptr, 0).changed) << "nothing under the press";
  EXPECT_EQ(UiState(S.doc).FlexEndPick, kFlexPickStart);
  const VptPickOutcome r = VptPressPick(S.doc, VPT_PRESS_FLEX_END, &k, 0);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(NewestUndo(S.doc), "Set start/end of flex");
  EXPECT_EQ(UiState(S.doc).FlexEndPick, 0);
  Vector got;
  S.doc.GetValue(DT_VEC, &got, 24, A_FLEX, flex, FLEX_START);
  ExpectNear(got, world.Origin(), 1e-12, "start");
}

TEST(VptPress, LightRayPickStoresSourceThenTarget) {
  TrkScene S(10);
  const int32_t t0 = S.AddTracker(), t1 = S.AddTracker();
  int32_t light = -1;
  S.Fill([&] {
    if (S.doc.GetSafeType(A_LITE) != DT_NOD) S.doc.MakeNode(A_LITE);
    light = S.doc.GetCount(A_LITE);
    S.doc.MakeNode(A_LITE, light);
    const int32_t none = -1;
    S.doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYSRC);
    S.doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYDST);
    for (int32_t i = 0; i < 2; ++i) {
      S.doc.SetInt(-1, A_LITE, light, LITE_RAYSRC, i);
      S.doc.SetInt(-1, A_LITE, light, LITE_RAYDST, i);
    }
  });
  auto ray = [&](int32_t attr, int32_t i) { return S.doc.GetInt(A_LITE, light, attr, i); };
  TrackerThing k0(S.doc, t0), k1(S.doc, t1);
  // The light itself current (no ray): nothing changes, the mode stays.
  std::unique_ptr<LightThing> whole(LightThing::Make(S.doc, light, -1));
  ASSERT_TRUE(whole);
  S.Fill([&] { SetCurrentThing(S.doc, whole.get()); });
  UiState(S.doc).rayPickMode = 1;
  EXPECT_FALSE(PickLightRayTracker(S.doc, t0));
  EXPECT_EQ(UiState(S.doc).rayPickMode, 1);
  // Ray 1 current: source, then target, then the mode is over.
  std::unique_ptr<LightThing> r1(LightThing::Make(S.doc, light, 1));
  ASSERT_TRUE(r1);
  S.Fill([&] { SetCurrentThing(S.doc, r1.get()); });
  // A press on nothing or on the light picks nothing.
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_LIGHT_RAY, nullptr, 0).changed);
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_LIGHT_RAY, whole.get(), 0).changed);
  const VptPickOutcome a = VptPressPick(S.doc, VPT_PRESS_LIGHT_RAY, &k0, 0);
  EXPECT_TRUE(a.changed);
  EXPECT_STREQ(a.label, "Set ray to tracker");
  EXPECT_EQ(NewestUndo(S.doc), "Set ray to tracker");
  EXPECT_EQ(ray(LITE_RAYSRC, 1), t0);
  EXPECT_EQ(ray(LITE_RAYDST, 1), -1);
  EXPECT_EQ(UiState(S.doc).rayPickMode, 2);
  VptPressPick(S.doc, VPT_PRESS_LIGHT_RAY, &k1, 0);
  EXPECT_EQ(ray(LITE_RAYDST, 1), t1);
  EXPECT_EQ(UiState(S.doc).rayPickMode, 0);
  EXPECT_EQ(ray(LITE_RAYSRC, 0), -1);
  EXPECT_EQ(ray(LITE_RAYDST, 0), -1);
  // A ray past the lists' end stores nothing.
  std::unique_ptr<LightThing> r5(LightThing::Make(S.doc, light, 5));
  S.Fill([&] { SetCurrentThing(S.doc, r5.get()); });
  UiState(S.doc).rayPickMode = 1;
  EXPECT_FALSE(PickLightRayTracker(S.doc, t1));
  EXPECT_EQ(UiState(S.doc).rayPickMode, 1);
}

TEST(VptPress, AltLinkLinksTheSelectedTrackerToThePressedOne) {
  TrkScene S(10);
  const int32_t t0 = S.AddTracker(), t1 = S.AddTracker(), t2 = S.AddTracker();
  const Vector p0(1, 2, 3), p1(4, 6, 15);
  S.Fill([&] {
    S.doc.SetVector(p0, A_TRACKER, t0, TRACKER_SOLVE);
    S.doc.SetInt(1, A_TRACKER, t0, TRACKER_ISSOLVED);
    S.doc.SetVector(p1, A_TRACKER, t1, TRACKER_SOLVE);
    S.doc.SetInt(1, A_TRACKER, t1, TRACKER_ISSOLVED);
    S.doc.SetInt(-1, A_TRACKER, t0, TRACKER_LINK);
    S.axs().SetTrkSelected(t0, true);
  });
  TrackerThing k1(S.doc, t1), k2(S.doc, t2);
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_LINK, nullptr, 0).changed);
  const VptPickOutcome a = VptPressPick(S.doc, VPT_PRESS_LINK, &k2, 0);
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(a.flash, t2);
  EXPECT_EQ(NewestUndo(S.doc), "Set linked tracker");
  EXPECT_EQ(S.doc.GetInt(A_TRACKER, t0, TRACKER_LINK), t2);
  // Shift measures the distance between the two solved points: |p1 - p0| = 13.
  VptPressPick(S.doc, VPT_PRESS_LINK, &k1, 4);
  EXPECT_EQ(S.doc.GetInt(A_TRACKER, t0, TRACKER_LINK), t1);
  EXPECT_DOUBLE_EQ(S.doc.GetDouble(A_TRACKER, t0, TRACKER_DIST), 13.0);
  // The press on a tracker in another mode than a pick changes nothing.
  EXPECT_FALSE(VptPressPick(S.doc, VPT_PRESS_TOOL, &k2, 0).changed);
  EXPECT_EQ(S.doc.GetInt(A_TRACKER, t0, TRACKER_LINK), t1);
}
