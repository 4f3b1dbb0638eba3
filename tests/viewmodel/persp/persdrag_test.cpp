// Frame on selected and the handle drags of the perspective view: the fill
// and centre of the framed box, the locked view's zoom and pan, and where
// move and rotate drags put each kind of item, against numpy
// (tests/viewmodel/persp/persdrag_ref.py) and the turn formula.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persdrag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/undo.h"
#include "mesh/meshaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "viewmodel/persp/persframe.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/vucache.h"
#include "support/undoforms.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::string> RunRef(const std::vector<std::string>& requests) {
  TempDir dir;
  const std::string in = dir.File("requests.txt");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
    std::fclose(f);
  }
  const std::string cmd =
      std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/persp/persdrag_ref.py' < '" + in + "'";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "numpy reference failed";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

std::vector<double> Nums(const std::string& line) {
  std::istringstream s(line);
  std::string tag;
  s >> tag;
  std::vector<double> v;
  for (double x; s >> x;) v.push_back(x);
  return v;
}

std::string N(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g ", v);
  return b;
}
std::string N(const Vector& p) { return N(p.x) + N(p.y) + N(p.z); }
std::string X(const Transform& t) {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) s += N(t.m[r][c]);
  return s;
}

int32_t NewRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

// The eight corners of a box.
std::string Corners(const Vector& lo, const Vector& hi) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += N(Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
  return s;
}

bool FiniteRows(const Transform& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(t.m[r][c])) return false;
  return true;
}

class PerspDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v.width = 640, v.height = 480;
    v.fov = 50 * kPi / 180;
    v.pixelAspect = 1.0;
    scene.Fill([&] { doc.SetInt(0, A_OBJECT, scene.camera, OBJ_SHOW); });
    ClearCurrentThing(doc);
  }
  // A box mesh from lo to hi (mesh coordinates) placed by W.
  int32_t Box(const Vector& lo, const Vector& hi, const Transform& W) {
    int32_t m = -1;
    scene.Fill([&] {
      m = zv::NewMesh(doc);
      for (int i = 0; i < 8; ++i)
        zv::SetMeshVtx(doc, m, i, Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
      zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 1, 2}});
      zv::UpdateVtxs(doc, m);
      doc.SetValue(DT_XFORM, &W, sizeof W, A_MESH, m, MESH_TRANSFORM);
    });
    return m;
  }
  static Transform At(const Vector& o) {
    Transform t;
    t.SetRow(3, o);
    return t;
  }
  std::string Head() const { return N(v.width) + N(v.height) + N(v.fov); }
  std::string Ray() const {
    return Head() + N(v.zoom) + N(v.panOffset.x) + N(v.panOffset.y) + N(v.pixelAspect) + X(v.viewXform);
  }
  // A drag through the navigation machine: press state, one undo group,
  // moves to each point, the release.
  void Press(int32_t state, int32_t handle, int32_t x, int32_t y) {
    v.dragState = state;
    v.dragHandle = handle;
    v.pressX = x, v.pressY = y;
    doc.BeginUndo();
    v.dragUndo = 1;
  }
  void Move(int32_t x, int32_t y) { v.MouseMessage(PMSG_MOUSEMOVE, x, y, PMK_LBUTTON, 0); }
  void Release(int32_t x, int32_t y) { v.MouseMessage(PMSG_LBUTTONUP, x, y, 0, 0); }
  // The pose the view reads and the drag writes (the path the object uses).
  Transform PoseNow(int32_t o) {
    KeyedTransform k;
    GetObjTransform(doc, o, 0, k, 3);
    return k.xf;
  }
  std::string LastStep() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }

  UndoRelay undo;  // before the scene, whose document keeps it
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  Perspect v{nullptr, &doc, PERSPECT_PARAM_BASE, nullptr};
};

// ---------------------------------------------------------------- framing

TEST_F(PerspDragTest, TwoMeshesFarApartFillTheFreeView) {
  InstallPerspHandleDrags();
  Transform turned;
  turned.RotFromAnglesXYZ(Vector(0.2, -0.4, 1.1));
  turned.SetRow(3, Vector(300, 450, -20));
  const int32_t a = Box(Vector(-2, -1, 0), Vector(2, 1, 3), At(Vector(-250, 80, 5)));
  const int32_t b = Box(Vector(-5, -5, -5), Vector(5, 5, 5), turned);
  scene.Fill([&] {
    zv::SelectMesh(doc, a, true);
    zv::SelectMesh(doc, b, true);
  });
  struct Case {
    Transform camera;
    int32_t w, h;
  };
  Transform side;
  side.RotFromAnglesXYZ(Vector(1.2, 0.1, -0.3));
  side.SetRow(3, Vector(40, -900, 60));
  Transform inside = DefaultPerspectCamera();
  inside.SetRow(3, Vector(0, 200, 0));  // between the two, inside their common box
  for (const Case& k : {Case{DefaultPerspectCamera(), 640, 480}, Case{side, 500, 700}, Case{inside, 800, 450}}) {
    v.viewXform = k.camera;
    v.width = k.w, v.height = k.h;
    v.zoom = 2.5, v.panOffset = Point(0.3, -0.1), v.panToFollow = 1;
    const int32_t steps = v.FrameOnSelectedFree();
    EXPECT_GE(steps, 0);
    EXPECT_LT(steps, 20);  // converged within the 20 refinements
    EXPECT_EQ(v.zoom, 1.0);
    EXPECT_EQ(v.panOffset, Point(0, 0));
    EXPECT_EQ(v.panToFollow, 0);
    EXPECT_TRUE(IsCameraPlacement(v.viewXform));
    // The union of both world boxes, from the vertices' world positions.
    Vector lo(1e30, 1e30, 1e30), hi(-1e30, -1e30, -1e30);
    for (int32_t m : {a, b})
      for (int32_t i = 0; i < 8; ++i) {
        const Vector p = zv::GetMeshVtx(doc, m, i) * zv::GetMeshWTrans(doc, m, 0);
        lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
    const std::vector<std::string> ref = RunRef({"fill " + Head() + X(v.viewXform) + Corners(lo, hi)});
    ASSERT_EQ(ref.size(), 1u);
    const std::vector<double> f = Nums(ref[0]);
    ASSERT_EQ(f.size(), 3u);
    std::printf("framed in %d steps: half-extent %.6f, centre %.2e %.2e\n", steps, f[0], f[1], f[2]);
    EXPECT_LT(std::fabs(f[0] - 0.85), 0.002) << k.w;
    EXPECT_LT(std::fabs(f[1]), 0.002);
    EXPECT_LT(std::fabs(f[2]), 0.002);
  }
}

// A perspective window without a stored camera first looks (once it has its
// size) at the whole solved scene: the solved trackers and the camera's solved path fill 0.85 of
// it, centred (measured by the reference's projection); a stored camera is
// kept; an unsolved scene keeps the default camera.
TEST_F(PerspDragTest, FirstLookFramesTheSolvedScene) {
  const std::vector<Vector> points = {Vector(-30, 60, 0), Vector(25, 90, 12), Vector(5, 140, -4), Vector(-12, 75, 30)};
  auto cameraAt = [](int32_t f) { return Vector(-40 + 4.0 * f, -10, 8); };
  void* const window = reinterpret_cast<void*>(0x5150);
  struct Case {
    bool solved, stored;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    if (c.solved) {
      scene.Fill([&] {
        for (const Vector& p : points) scene.axs().SetTrkSolved(scene.AddTracker(), p, 1);
        for (int32_t f = 0; f < 20; ++f) {
          KeyedTransform k;
          k.xf = DefaultPerspectCamera();
          k.xf.SetRow(3, cameraAt(f));
          k.valid = 1;
          SetObjTransform(doc, scene.camera, f, k, 0);
        }
      });
    }
    // An instance of its own, emptied before and after: other views keep theirs.
    constexpr int32_t kInstance = 7;
    Transform stored = DefaultPerspectCamera();
    stored.SetRow(3, Vector(7, -300, 44));
    VucEntry* entry = VucAttach(PERSPECT_VUC_ID, kInstance, 0, window);
    entry->Clear();
    if (c.stored) entry->SetMatrix("vuloc", stored);
    Perspect w{window, &doc, PERSPECT_PARAM_BASE + kInstance, nullptr};
    VucAttach(PERSPECT_VUC_ID, kInstance, 0, window)->Clear();
    VucDetach(window);
    w.width = w.height = 400;
    EXPECT_EQ(w.FrameFirstLook(), c.solved && !c.stored);
    EXPECT_FALSE(w.FrameFirstLook()) << "only the first look";
    EXPECT_TRUE(IsCameraPlacement(w.viewXform));
    if (!c.solved) {
      EXPECT_EQ(w.viewXform.Origin(), DefaultPerspectCamera().Origin());
      continue;
    }
    if (c.stored) {
      EXPECT_EQ(w.viewXform.Origin(), stored.Origin());
      continue;
    }
    Vector lo(1e30, 1e30, 1e30), hi(-1e30, -1e30, -1e30);
    auto add = [&](const Vector& p) {
      lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    for (const Vector& p : points) add(p);
    for (int32_t f = 0; f < 20; ++f) add(cameraAt(f));
    const std::vector<double> f = Nums(RunRef({"fill " + N(w.width) + N(w.height) + N(w.fov) + X(w.viewXform) +
                                               Corners(lo, hi)})[0]);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_LT(std::fabs(f[0] - 0.85), 0.002);
    EXPECT_LT(std::fabs(f[1]), 0.002);
    EXPECT_LT(std::fabs(f[2]), 0.002);
    EXPECT_EQ(w.zoom, 1.0);
  }
}

// A view opened before anything is solved keeps its default camera and frames
// the scene at its first look after the solve; one the user moved meanwhile
// keeps the user's camera.
TEST_F(PerspDragTest, AViewOpenedBeforeTheSolveFramesItOnceSolved) {
  struct Opened {
    void* window;
    int32_t instance;
  };
  auto open = [&](Opened o) {
    VucAttach(PERSPECT_VUC_ID, o.instance, 0, o.window)->Clear();
    auto w = std::make_unique<Perspect>(o.window, &doc, PERSPECT_PARAM_BASE + o.instance, nullptr);
    VucAttach(PERSPECT_VUC_ID, o.instance, 0, o.window)->Clear();
    VucDetach(o.window);
    w->width = w->height = 400;
    return w;
  };
  auto waiting = open({reinterpret_cast<void*>(0x5160), 9});
  auto moved = open({reinterpret_cast<void*>(0x5161), 10});
  const Vector start = DefaultPerspectCamera().Origin();
  for (Perspect* w : {waiting.get(), moved.get()}) {
    EXPECT_FALSE(w->FrameFirstLook()) << "nothing solved to frame";
    EXPECT_FALSE(w->FrameFirstLook()) << "still nothing";
    EXPECT_EQ(w->viewXform.Origin(), start);
  }
  // Its settings written while it waits hold no camera: the next view on them
  // waits too, rather than keeping the default as if it were the user's.
  void* const store = reinterpret_cast<void*>(0x5162);
  VucEntry* e = VucAttach(PERSPECT_VUC_ID, 11, 0, store);
  e->Clear();
  waiting->WriteSettings(*e);
  EXPECT_EQ(e->TextOf("vuloc", "x"), nullptr);
  moved->viewXform.SetRow(3, start + Vector(0, 0, 5));
  scene.Fill([&] {
    for (const Vector& p : {Vector(-30, 60, 0), Vector(25, 90, 12), Vector(5, 140, -4)})
      scene.axs().SetTrkSolved(scene.AddTracker(), p, 1);
  });
  EXPECT_TRUE(waiting->FrameFirstLook());
  EXPECT_NE(waiting->viewXform.Origin(), start);
  EXPECT_TRUE(IsCameraPlacement(waiting->viewXform));
  EXPECT_FALSE(waiting->FrameFirstLook()) << "framed once";
  EXPECT_FALSE(moved->FrameFirstLook()) << "the user's camera is kept";
  EXPECT_EQ(moved->viewXform.Origin(), start + Vector(0, 0, 5));
  for (Perspect* w : {waiting.get(), moved.get()}) {
    e->Clear();
    w->WriteSettings(*e);
    EXPECT_NE(e->TextOf("vuloc", "x"), nullptr) << "a framed or moved camera is stored";
  }
  e->Clear();
  VucDetach(store);
}

TEST_F(PerspDragTest, OneTrackerOnlyTurnsTheCameraAndCentresALockedView) {
  const int32_t t = scene.AddTracker();
  const Vector P(15, 40, -6);
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, P, 1);
    scene.axs().SetTrkSelected(t, true);
  });
  const Transform before = DefaultPerspectCamera();
  v.viewXform = before;
  EXPECT_EQ(v.FrameOnSelectedFree(), 0);
  EXPECT_EQ(v.viewXform.Origin(), before.Origin());
  const Vector Z = (before.Origin() - P).Normalized();
  EXPECT_NEAR((v.viewXform.Row(2) - Z).Length(), 0, 1e-12);
  EXPECT_TRUE(IsCameraPlacement(v.viewXform));
  EXPECT_NEAR(v.viewXform.Row(0).z, 0, 1e-12);  // X level with the world up
  // Locked: centred, the zoom kept.
  v.viewXform = before;
  v.zoom = 1.7, v.panOffset = Point(0.4, 0.4);
  ASSERT_TRUE(v.FrameOnSelectedLocked());
  const std::vector<double> r = Nums(RunRef({"locked " + Head() + X(v.viewXform) + N(P)})[0]);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(v.panOffset.x, r[0], 1e-12);
  EXPECT_NEAR(v.panOffset.y, r[1], 1e-12);
  EXPECT_EQ(v.zoom, 1.7);
}

TEST_F(PerspDragTest, EditMeshSelectedVerticesFrameAlone) {
  int32_t m = -1;
  const std::vector<Vector> pts = {Vector(-80, 0, 0), Vector(90, 10, 40), Vector(1, 2, 3),
                                   Vector(2, 2.5, 3.5), Vector(1.5, 3, 2), Vector(0, -70, -30)};
  scene.Fill([&] {
    m = zv::NewMesh(doc);
    for (size_t i = 0; i < pts.size(); ++i) zv::SetMeshVtx(doc, m, static_cast<int32_t>(i), pts[i]);
    zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 1, 5}});
    zv::UpdateVtxs(doc, m);
    const Vector s(2, 1, 0.5);
    doc.SetVector(s, A_MESH, m, MESH_SCALE);
    Transform W;
    W.RotFromAnglesXYZ(Vector(0.1, 0.2, 0.3));
    W.SetRow(3, Vector(10, 60, 5));
    doc.SetValue(DT_XFORM, &W, sizeof W, A_MESH, m, MESH_TRANSFORM);
    doc.SetInt(m, A_SCENE, SCENE_MEDIT);
    for (int32_t k : {2, 3, 4}) zv::SelectMeshVtx(doc, m, k, true);
  });
  v.viewXform = DefaultPerspectCamera();
  const int32_t steps = v.FrameOnSelectedFree();
  EXPECT_GE(steps, 0);
  EXPECT_LT(steps, 20);
  // The three vertices: mesh coordinates times the scale, then the world placement.
  Transform W;
  W.RotFromAnglesXYZ(Vector(0.1, 0.2, 0.3));
  W.SetRow(3, Vector(10, 60, 5));
  Vector lo(1e30, 1e30, 1e30), hi(-1e30, -1e30, -1e30);
  for (int32_t k : {2, 3, 4}) {
    const Vector p = CompMul(pts[static_cast<size_t>(k)], Vector(2, 1, 0.5)) * W;
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  const std::vector<double> f = Nums(RunRef({"fill " + Head() + X(v.viewXform) + Corners(lo, hi)})[0]);
  ASSERT_EQ(f.size(), 3u);
  std::printf("edit vertices framed in %d steps: half-extent %.6f, centre %.2e %.2e\n", steps, f[0], f[1], f[2]);
  EXPECT_LT(std::fabs(f[0] - 0.85), 0.002);
  EXPECT_LT(std::fabs(f[1]), 0.002);
  EXPECT_LT(std::fabs(f[2]), 0.002);
}

TEST_F(PerspDragTest, VerticalViewAndCameraOnThePointKeepUsableAxes) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, Vector(3, 4, 0), 1);
    scene.axs().SetTrkSelected(t, true);
  });
  Transform c;
  c.RotFromAnglesXYZ(Vector(0.0, 0.0, 0.7));
  c.SetRow(3, Vector(3, 4, 50));
  v.viewXform = c;
  EXPECT_EQ(v.FrameOnSelectedFree(), 0);
  ASSERT_TRUE(FiniteRows(v.viewXform));
  EXPECT_TRUE(IsCameraPlacement(v.viewXform));
  EXPECT_NEAR((v.viewXform.Row(2) - Vector(0, 0, 1)).Length(), 0, 1e-12);
  EXPECT_NEAR((v.viewXform.Row(0) - c.Row(0)).Length(), 0, 1e-12);  // the previous X axis
  // The camera on the point: nothing to face, the placement stays.
  c.SetRow(3, Vector(3, 4, 0));
  v.viewXform = c;
  v.FrameOnSelectedFree();
  EXPECT_EQ(v.viewXform, c);
}

TEST_F(PerspDragTest, LockedViewZoomsByTheFormulaAndKeepsItselfWithNothingInFront) {
  const int32_t a = Box(Vector(-2, -1, 0), Vector(2, 1, 3), At(Vector(-20, 80, 5)));
  const int32_t b = Box(Vector(-1, -1, -1), Vector(1, 1, 1), At(Vector(25, 120, -4)));
  scene.Fill([&] {
    zv::SelectMesh(doc, a, true);
    zv::SelectMesh(doc, b, true);
  });
  v.lockObj = scene.camera;
  v.viewXform = DefaultPerspectCamera();
  v.zoom = 1, v.panOffset = Point();
  ASSERT_TRUE(v.FrameOnSelectedLocked());
  const std::vector<double> r =
      Nums(RunRef({"locked " + Head() + X(v.viewXform) + Corners(Vector(-22, 79, -5), Vector(26, 121, 8))})[0]);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(v.panOffset.x, r[0], 1e-12);
  EXPECT_NEAR(v.panOffset.y, r[1], 1e-12);
  EXPECT_NEAR(v.zoom, r[2], 1e-12 * r[2]);
  // Turned away: every point behind the camera, zoom and pan stay.
  Transform away = DefaultPerspectCamera();
  away.SetRow(2, Vector(0, 1, 0));
  away.SetRow(0, Vector(-1, 0, 0));
  v.viewXform = away;
  v.zoom = 1.3, v.panOffset = Point(0.1, 0.2);
  EXPECT_FALSE(v.FrameOnSelectedLocked());
  EXPECT_EQ(v.zoom, 1.3);
  EXPECT_EQ(v.panOffset, Point(0.1, 0.2));
}

TEST_F(PerspDragTest, NothingToFrameOnlyResetsTheTwoDView) {
  v.viewXform = DefaultPerspectCamera();
  v.zoom = 3, v.panOffset = Point(1, 1);
  EXPECT_EQ(v.FrameOnSelectedFree(), -1);
  EXPECT_EQ(v.viewXform, DefaultPerspectCamera());
  EXPECT_EQ(v.zoom, 1.0);
  EXPECT_EQ(v.panOffset, Point(0, 0));
}

// ---------------------------------------------------------------- drags

// Each item kind along each axis, local and grid handles: the new origin is
// numpy's closest-point construction; back at the press the scene's bytes
// are the press bytes; the drag is one undo step "3-D Move".
TEST_F(PerspDragTest, MoveDragsLandOnNumpysClosestPoints) {
  InstallPerspHandleDrags();
  v.viewXform = DefaultPerspectCamera();
  v.zoom = 1.25, v.panOffset = Point(0.05, -0.02);
  Transform turned;
  turned.RotFromAnglesXYZ(Vector(0.3, -0.5, 0.8));
  turned.SetRow(3, Vector(4, 10, 2));
  const int32_t m0 = Box(Vector(-1, -1, -1), Vector(1, 1, 1), turned);
  const int32_t m1 = Box(Vector(-1, -1, -1), Vector(1, 1, 1), At(Vector(-6, 20, 3)));
  int32_t extra = -1, light = -1;
  scene.Fill([&] {
    extra = NewExtraPoint(doc);
    doc.SetVector(Vector(-3, 5, 1), A_EXTRA, extra, EXTRA_POS);
    light = NewRow(doc, A_LITE);
    doc.SetVector(Vector(2, 8, -3), A_LITE, light, LITE_POS);
    doc.SetInt(1, A_LITE, light, LITE_SHOWN);
    doc.SetInt(2, A_LITE, light, LITE_TIMODE);
  });
  const int32_t mover = scene.AddMoving();
  Transform pose;
  pose.RotFromAnglesXYZ(Vector(-0.2, 0.4, 0.1));
  pose.SetRow(3, Vector(1, 30, -2));
  scene.Fill([&] {
    for (int32_t f = 0; f < 20; ++f) {
      SetObjSolvedTransform(doc, mover, f, pose, 1, 0);
      KeyedTransform k;
      k.xf = pose, k.valid = 1;
      SetObjTransform(doc, mover, f, k, HEX_SEED);
    }
  });
  enum Kind { kMesh, kTwoMeshes, kObject, kLight, kSun, kExtra };
  for (int32_t local = 0; local < 2; ++local) {
    for (Kind kind : {kMesh, kTwoMeshes, kObject, kLight, kSun, kExtra}) {
      for (int32_t axis = 0; axis < 3; ++axis) {
        UiState(doc).local_handles = local;
        std::unique_ptr<Thing> item;
        scene.Fill([&] { doc.SetInt(kind == kSun ? 1 : 0, A_LITE, light, LITE_KIND); });
        int32_t handle = kHandleIdBase + axis;
        Transform T;
        if (kind == kMesh || kind == kTwoMeshes) {
          item = std::make_unique<MeshThing>(doc, m0);
          handle = kMeshHandleIdBase + 4 * m0 + axis;
          T = zv::GetMeshWTrans(doc, m0, 0);
        } else if (kind == kObject) {
          item = std::make_unique<ObjThing>(doc, mover);
          T = PoseNow(mover);
        } else if (kind == kExtra) {
          item = std::make_unique<ExtraThing>(doc, extra);
          T = At(Vector(-3, 5, 1));
        } else {
          item.reset(LightThing::Make(doc, light, -1));
          T = At(Vector(2, 8, -3) + (kind == kSun ? v.viewXform.Origin() : Vector()));
        }
        scene.Fill([&] {
          SetCurrentThing(doc, item.get());
          zv::ClearMeshSelection(doc);
          if (kind == kTwoMeshes) {
            zv::SelectMesh(doc, m0, true);
            zv::SelectMesh(doc, m1, true);
          }
        });
        // Meshes and objects take their own axes with local handles, the
        // rest keep their identity rotation; else the floor grid's axes.
        const Vector A = local ? T.Row(axis) : Vector(axis == 0, axis == 1, axis == 2);
        const Vector other = zv::GetMeshWTrans(doc, m1, 0).Origin();
        const std::string before = scene.Bytes();
        Press(3, handle, 300, 200);
        Move(352, 263);
        Vector got;
        if (kind == kMesh || kind == kTwoMeshes) got = zv::GetMeshWTrans(doc, m0, 0).Origin();
        else if (kind == kObject) got = PoseNow(mover).Origin();
        else if (kind == kExtra) doc.GetValue(DT_VEC, &got, sizeof got, A_EXTRA, extra, EXTRA_POS);
        else {
          doc.GetValue(DT_VEC, &got, sizeof got, A_LITE, light, LITE_POS);
          if (kind == kSun) got = got + v.viewXform.Origin();
        }
        const std::vector<double> r = Nums(RunRef({"move " + Ray() + N(T.Origin()) + N(A) + "300 200 352 263"})[0]);
        ASSERT_EQ(r.size(), 5u);
        const Vector want(r[2], r[3], r[4]);
        const std::string at = "local " + std::to_string(local) + " kind " + std::to_string(kind) + " axis " +
                               std::to_string(axis);
        EXPECT_GT(std::fabs(r[1] - r[0]), 0.05) << at;  // a real move
        EXPECT_LE((got - want).Length(), 1e-9 * want.Length()) << at;
        if (kind == kTwoMeshes) {
          const Vector moved = zv::GetMeshWTrans(doc, m1, 0).Origin();
          EXPECT_LE((moved - (other + (want - T.Origin()))).Length(), 1e-9 * other.Length()) << at;
        }
        Move(300, 200);
        EXPECT_TRUE(scene.Bytes() == before) << at;
        Move(352, 263);
        Release(352, 263);
        EXPECT_EQ(LastStep(), "3-D Move") << at;
        doc.UndoStep();
        EXPECT_TRUE(scene.Bytes() == before) << at;
      }
    }
  }
  SetPerspHandleDrag(PerspHandleDrag());
}

// A rotate whose closest point moves along the axis by 2 r tan(fov / 2)
// turns a full turn, half that by pi: the view looks down -Z at the item on
// its axis, zoom 0.5, so a quarter to three quarters of the width is the
// width the view shows at the item's distance.
TEST_F(PerspDragTest, RotateByTheShownWidthTurnsAFullTurn) {
  InstallPerspHandleDrags();
  v.width = 640, v.height = 481;
  Transform look;
  look.SetRow(3, Vector(0, 0, 25));
  v.viewXform = look;
  v.zoom = 0.5, v.panOffset = Point();
  Transform W;
  W.RotFromAnglesXYZ(Vector(0.4, 0.2, -0.3));
  W.SetRow(3, Vector(0, 0, 0));
  const int32_t m0 = Box(Vector(-1, -1, -1), Vector(1, 1, 1), W);
  const int32_t m1 = Box(Vector(-1, -1, -1), Vector(1, 1, 1), At(Vector(3, 2, -1)));
  UiState(doc).local_handles = 0;  // the floor grid's X: the screen's horizontal
  scene.Fill([&] {
    zv::SelectMesh(doc, m0, true);
    zv::SelectMesh(doc, m1, true);
  });
  const std::string before = scene.Bytes();
  const Transform W1 = zv::GetMeshWTrans(doc, m1, 0);
  Press(4, kMeshHandleIdBase + 4 * m0, 160, 240);
  Move(480, 240);
  const Transform full0 = zv::GetMeshWTrans(doc, m0, 0), full1 = zv::GetMeshWTrans(doc, m1, 0);
  for (int r = 0; r < 4; ++r) {
    EXPECT_LT((full0.Row(r) - W.Row(r)).Length(), 1e-12) << r;
    EXPECT_LT((full1.Row(r) - W1.Row(r)).Length(), 1e-12) << r;
  }
  Move(320, 240);
  // Half: pi about world X through the grabbed mesh's origin.
  const Transform half0 = zv::GetMeshWTrans(doc, m0, 0), half1 = zv::GetMeshWTrans(doc, m1, 0);
  auto flip = [](const Vector& p) { return Vector(p.x, -p.y, -p.z); };
  for (int r = 0; r < 3; ++r) {
    EXPECT_LT((half0.Row(r) - flip(W.Row(r))).Length(), 1e-12) << r;
    EXPECT_LT((half1.Row(r) - flip(W1.Row(r))).Length(), 1e-12) << r;
  }
  EXPECT_LT((half1.Origin() - Vector(3, -2, 1)).Length(), 1e-12);
  Move(160, 240);
  EXPECT_TRUE(scene.Bytes() == before);
  Move(320, 240);
  Release(320, 240);
  EXPECT_EQ(LastStep(), "3-D Rotate");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  SetPerspHandleDrag(PerspHandleDrag());
}

TEST_F(PerspDragTest, ParallelRaysAndLockedItemsChangeNothing) {
  InstallPerspHandleDrags();
  Transform look;
  look.SetRow(3, Vector(0, 0, 25));
  v.viewXform = look;
  v.width = 641, v.height = 481;
  const int32_t m = Box(Vector(-1, -1, -1), Vector(1, 1, 1), At(Vector(0, 0, 0)));
  MeshThing item(doc, m);
  scene.Fill([&] { SetCurrentThing(doc, &item); });
  UiState(doc).local_handles = 1;
  const std::string before = scene.Bytes();
  // Z points at the camera and the centre pixel's ray runs along it.
  Press(3, kMeshHandleIdBase + 4 * m + 2, 320, 240);
  Move(320, 240);
  EXPECT_TRUE(scene.Bytes() == before);
  Release(320, 240);
  double t = 0;
  EXPECT_FALSE(PerspAxisParameter(Vector(), Vector(0, 0, 1), Vector(0, 0, 25), Vector(0, 0, -1), t));
  // A locked mesh refuses the move.
  scene.Fill([&] { doc.SetInt(1, A_MESH, m, MESH_LOCK); });
  const std::string locked = scene.Bytes();
  Press(3, kMeshHandleIdBase + 4 * m, 300, 200);
  Move(400, 260);
  EXPECT_TRUE(scene.Bytes() == locked);
  Release(400, 260);
  SetPerspHandleDrag(PerspHandleDrag());
}

TEST(PerspHandleIds, AxisAndMeshRow) {
  EXPECT_EQ(PerspHandleAxis(kHandleIdBase + 2), 2);
  EXPECT_EQ(PerspHandleMeshRow(kHandleIdBase + 2), -1);
  EXPECT_EQ(PerspHandleAxis(kMeshHandleIdBase + 4 * 7 + 1), 1);
  EXPECT_EQ(PerspHandleMeshRow(kMeshHandleIdBase + 4 * 7 + 1), 7);
}

}  // namespace

namespace {

// The axis that runs away from the viewer: a drag along its short image
// still moves the mesh to numpy's closest point.
TEST_F(PerspDragTest, MoveAlongTheAxisAwayFromTheViewer) {
  InstallPerspHandleDrags();
  v.width = 552, v.height = 430;
  v.fov = kPi / 4;
  v.viewXform = DefaultPerspectCamera();
  Transform W;
  W.RotFromAnglesXYZ(Vector(0.3, -0.5, 0.8));
  W.SetRow(3, Vector(25, 20, 3));
  const int32_t m = Box(Vector(-8, -8, -8), Vector(8, 8, 8), W);
  scene.Fill([&] {
    zv::ClearMeshSelection(doc);
    zv::SelectMesh(doc, m, true);
  });
  Press(3, kMeshHandleIdBase + 4 * m + 1, 443, 261);
  Move(501, 278);
  Release(501, 278);
  const std::vector<double> r =
      Nums(RunRef({"move " + Ray() + N(Vector(25, 20, 3)) + N(Vector(0, 1, 0)) + "443 261 501 278"})[0]);
  ASSERT_EQ(r.size(), 5u);
  const Vector got = zv::GetMeshWTrans(doc, m, 0).Origin();
  EXPECT_LE((got - Vector(r[2], r[3], r[4])).Length(), 1e-9 * 40);
  EXPECT_EQ(LastStep(), "3-D Move");
  SetPerspHandleDrag(PerspHandleDrag());
}

}  // namespace

// Accepting a drag's group may ask a question (keep undone work as a branch?)
// whose box takes the mouse capture; that loss must not abandon the group
// being accepted.
TEST_F(PerspDragTest, ACaptureLostWhileAcceptingKeepsTheDrag) {
  InstallPerspHandleDrags();
  v.viewXform = DefaultPerspectCamera();
  int32_t extra = -1;
  scene.Fill([&] {
    extra = NewExtraPoint(doc);
    doc.SetVector(Vector(-3, 5, 1), A_EXTRA, extra, EXTRA_POS);
  });
  ExtraThing item(doc, extra);
  scene.Fill([&] { SetCurrentThing(doc, &item); });
  // A first drag, undone: the next accept meets a redo list.
  Press(3, kHandleIdBase, 300, 200);
  Move(352, 263);
  Release(352, 263);
  ASSERT_EQ(LastStep(), "3-D Move");
  doc.UndoStep();
  struct AskingHooks : UndoHooks {
    Perspect* view = nullptr;
    int32_t asked = 0;
    bool AskEnableBranching() override {
      ++asked;
      view->MouseMessage(PMSG_CAPTURECHANGED, 0, 0, 0, 0);
      return false;
    }
  } asking;
  asking.view = &v;
  undo.to = &asking;
  Press(3, kHandleIdBase, 300, 200);
  Move(352, 263);
  Vector moved;
  doc.GetValue(DT_VEC, &moved, sizeof moved, A_EXTRA, extra, EXTRA_POS);
  Release(352, 263);
  undo.to = nullptr;
  EXPECT_EQ(asking.asked, 1);
  EXPECT_EQ(LastStep(), "3-D Move");
  Vector after;
  doc.GetValue(DT_VEC, &after, sizeof after, A_EXTRA, extra, EXTRA_POS);
  EXPECT_GT((moved - Vector(-3, 5, 1)).Length(), 1e-3);
  EXPECT_EQ((after - moved).Length(), 0.0);
  EXPECT_FALSE(doc.holding);
  // The view is idle again: the next drag moves the point from there and is
  // its own step, which one undo takes back.
  EXPECT_EQ(v.dragState, 0);
  const int32_t steps = doc.undolist.Count();
  Press(3, kHandleIdBase, 300, 200);
  Move(352, 263);
  Release(352, 263);
  Vector again;
  doc.GetValue(DT_VEC, &again, sizeof again, A_EXTRA, extra, EXTRA_POS);
  EXPECT_GT((again - after).Length(), 1e-3);
  EXPECT_EQ(LastStep(), "3-D Move");
  EXPECT_EQ(doc.undolist.Count(), steps + 1);
  doc.UndoStep();
  Vector undone;
  doc.GetValue(DT_VEC, &undone, sizeof undone, A_EXTRA, extra, EXTRA_POS);
  EXPECT_EQ((undone - after).Length(), 0.0);
}
