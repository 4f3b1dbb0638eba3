// The perspective view's camera of a render: projection and modelview for the
// free, locked, locked-position-only and stereo-eye cameras with 2-D zoom, pan,
// jitter and pixel aspect against numpy's pinhole and OpenGL matrices; the
// screen mapping; clip distances; lock following; poses at a sub-frame time.
#include "viewmodel/persp/perspview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/persp/perspcam.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/perspref.h"

namespace {

constexpr double kDeg = M_PI / 180;
constexpr int32_t kFrames = 200;

// The generated camera's pose and field of view at frame f.
Transform PathPose(int32_t f) {
  Transform turn;
  turn.RotFromAnglesZXY(Vector(0.1 * std::sin(f / 40.0), 0.3 * f / kFrames, 0.2 * std::cos(f / 50.0)));
  Transform t = turn * DefaultPerspectCamera();
  t.SetRow(3, Vector(10 * std::sin(f / 30.0), -50 + 0.2 * f, 5 + std::cos(f / 20.0)));
  return t;
}
double PathFov(int32_t f) { return (40 + 10.0 * f / (kFrames - 1)) * kDeg; }

class PerspCamTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    SetPrefDouble(PREF_perspectFOV, 45.0);
    SetPrefDouble(PREF_relNearClip, 0.002);
    SetPrefDouble(PREF_relFarClip, 10.0);
    MakeScene(doc);
    ++doc.suppress;
    Frames(0, kFrames);
    for (int32_t f = 0; f < kFrames; ++f) {
      SetObjSolvedTransform(doc, 0, f, PathPose(f), 1, 0);
      SetObjFovHist(doc, 0, f, PathFov(f), 1);
    }
    doc.SetDouble(40.0, A_OBJECT, 0, OBJ_WLDSZ);
    doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
    doc.SetDouble(0.0, A_SCENE, SCENE_PFAR);
    doc.SetDouble(0.3, A_SCENE, SCENE_INTER_OCULAR);
    doc.SetDouble(12.0, A_SCENE, SCENE_VERGE_DIST);
    --doc.suppress;
  }
  void Frames(int32_t o, int32_t n) {
    const int32_t s = doc.GetInt(A_OBJECT, o, OBJ_SHOT);
    doc.SetInt(n, A_SHOT, s, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, s, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, s, SHOT_END);
  }
  Transform Stored(int32_t o, int32_t f) {
    KeyedTransform k;
    GetObjTransform(doc, o, f, k, 2);
    return k.xf;
  }
  SceneDoc doc;
};

std::string CamLine(double fov, int32_t w, int32_t h, double pa, double zoom, Point pan, double jx, double jy,
                    double n, double f, const Transform& t) {
  std::string s = "cam";
  for (double v : {fov, double(w), double(h), pa, zoom, pan.x, pan.y, jx, jy, n, f}) s += " " + RefNum(v);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) s += " " + RefNum(t.m[r][c]);
  return s;
}

// Largest entry difference relative to the largest entry.
template <typename T>
double RelDiff(const T* got, const std::vector<double>& want) {
  double scale = 0, diff = 0;
  for (size_t i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(want[i]));
  for (size_t i = 0; i < 16; ++i) diff = std::max(diff, std::fabs(double(got[i]) - want[i]));
  return diff / scale;
}

enum Kind { kFree, kLocked, kLockedPos, kLeftEye, kRightEye };

TEST_F(PerspCamTest, ProjectionModelviewAndScreenMappingEqualNumpy) {
  struct Case {
    Kind kind;
    double zoom;
    Point pan;
    double jitter;
    double pixelAspect;
  };
  std::vector<Case> cases;
  for (Kind k : {kFree, kLocked, kLockedPos, kLeftEye, kRightEye})
    for (double z : {1.0, 2.0})
      for (Point p : {Point(0, 0), Point(1, 0)})
        for (double j : {0.0, 0.5, -0.5})
          for (double pa : {1.0, 1.2}) cases.push_back({k, z, p, j, pa});
  const int32_t W = 640, H = 360, frame = 77;
  const Vector pts[] = {Vector(0, 0, 0), Vector(3, 2, 1), Vector(-4, 5, 2.5), Vector(1, -10, 6)};
  Transform freeCam = DefaultPerspectCamera();
  freeCam.SetRow(3, Vector(2, -60, 8));
  const double freeFov = 50 * kDeg;
  const double near = 40 * 0.002, far = 40 * 10.0, io = 0.3, verge = 12.0;

  std::vector<std::string> req;
  std::vector<PerspSetup> got;
  std::vector<std::vector<Point>> screens;
  for (const Case& c : cases) {
    Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
    v.width = W, v.height = H;
    v.zoom = c.zoom, v.panOffset = c.pan, v.jitterX = c.jitter, v.jitterY = -c.jitter;
    v.pixelAspect = c.pixelAspect;
    v.viewXform = freeCam, v.fov = freeFov;
    v.lockToHost = 0;
    if (c.kind == kLocked || c.kind == kLockedPos) v.lockObj = 0;
    v.lockPosOnly = c.kind == kLockedPos;
    v.stereoEye = c.kind == kLeftEye ? 1 : c.kind == kRightEye ? 2 : 0;
    // The screen mapping is of the unturned camera; take it before the set-up turns an eye.
    Transform map;
    v.ViewToScreenXform(frame, map);
    std::vector<Point> sp;
    for (const Vector& p : pts) sp.push_back(v.ScreenOf(p * map));
    screens.push_back(sp);
    got.push_back(v.PrepareView(frame));
    Transform cam = freeCam;
    double fov = freeFov;
    if (c.kind == kLocked) cam = Stored(0, frame), fov = PathFov(frame);
    if (c.kind == kLockedPos) cam.SetRow(3, Stored(0, frame).Origin());
    Transform eye = cam;
    if (c.kind == kLeftEye) {
      // Turned about its own Y towards +X by atan(io / verge), moved by -io along X.
      const double a = std::atan(io / verge);
      eye.SetRow(0, cam.Row(0) * std::cos(a) + cam.Row(2) * std::sin(a));
      eye.SetRow(2, cam.Row(0) * -std::sin(a) + cam.Row(2) * std::cos(a));
      eye.SetRow(3, cam.Origin() - cam.Row(0) * io);
    }
    req.push_back(CamLine(fov, W, H, c.pixelAspect, c.zoom, c.pan, c.jitter, -c.jitter, near, far, eye));
    req.push_back(CamLine(fov, W, H, 1.0, c.zoom, c.pan, 0, 0, near, far, cam));
    for (const Vector& p : pts) req.push_back("pt " + RefNum(p.x) + " " + RefNum(p.y) + " " + RefNum(p.z));
  }
  const std::vector<std::string> ans = RunPerspRef(req);
  ASSERT_EQ(ans.size(), req.size());
  size_t k = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " kind " + std::to_string(c.kind) + " zoom " + RefNum(c.zoom) +
                 " pan " + RefNum(c.pan.x) + " jitter " + RefNum(c.jitter) + " aspect " + RefNum(c.pixelAspect));
    ASSERT_TRUE(got[i].drawable);
    EXPECT_LT(RelDiff(got[i].projection, RefNumbers(ans[k], "P")), 1e-6);
    EXPECT_LT(RelDiff(got[i].modelview, RefNumbers(ans[k], "M")), 1e-6);
    k += 2;
    for (size_t p = 0; p < std::size(pts); ++p, ++k) {
      const std::vector<double> s = RefNumbers(ans[k], "S");
      ASSERT_EQ(s.size(), 4u);
      EXPECT_NEAR(screens[i][p].x, s[0], 1e-9);
      EXPECT_NEAR(screens[i][p].y, s[1], 1e-9);
      // The software mapping lands where OpenGL draws the point.
      EXPECT_NEAR(s[0], s[2], 1e-6);
      EXPECT_NEAR(s[1], s[3], 1e-6);
    }
  }
}

// The OpenGL window pixel of a world point under a set-up (y down, pixel centres).
Point GLPixel(const PerspSetup& s, const Vector& p) {
  double mv[16];
  for (int i = 0; i < 16; ++i) mv[i] = s.modelview[i];
  double m[16];
  MulMatrix4(s.projection, mv, m);
  const double in[4] = {p.x, p.y, p.z, 1};
  double c[4] = {};
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j) c[r] += m[j * 4 + r] * in[j];
  const double w = s.viewport[2], h = s.viewport[3];
  return Point((c[0] / c[3] + 1) * w / 2 - 0.5, h - (c[1] / c[3] + 1) * h / 2 - 0.5);
}

// While picking, the projection is the pick region of 2 x 2 pixels around the
// point (y flipped to OpenGL's rows) times the frustum.
TEST_F(PerspCamTest, PickRegionNarrowsTheProjection) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 300, v.height = 200;
  const Point at(120, 50);
  const PerspSetup plain = v.PrepareView(4, &at);  // not picking: the point is not used
  v.select_mode = 1;
  const PerspSetup pick = v.PrepareView(4, &at);
  const std::vector<std::string> ans = RunPerspRef({"pick 120 150 2 2 0 0 300 200"});
  ASSERT_EQ(ans.size(), 1u);
  const std::vector<double> k = RefNumbers(ans[0], "K");
  ASSERT_EQ(k.size(), 16u);
  double want[16];
  MulMatrix4(k.data(), plain.projection, want);
  EXPECT_LT(RelDiff(pick.projection, std::vector<double>(want, want + 16)), 1e-12);
  // The picked pixel's centre goes to the middle of the region.
  const Point c = GLPixel(pick, Vector(0, 0, 0)), p = GLPixel(plain, Vector(0, 0, 0));
  EXPECT_NEAR((p.x + 0.5 - 120) * 150, c.x + 0.5 - 150, 1e-6);
}

TEST_F(PerspCamTest, ZoomPanJitterAndVergeEdgeCases) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  const PerspSetup base = v.PrepareView(5);
  // Zoom 2: half as wide and high, centred.
  v.zoom = 2;
  const PerspSetup z = v.PrepareView(5);
  EXPECT_NEAR(z.frustum.left, base.frustum.left / 2, 1e-15);
  EXPECT_NEAR(z.frustum.right, base.frustum.right / 2, 1e-15);
  EXPECT_NEAR(z.frustum.bottom, base.frustum.bottom / 2, 1e-15);
  EXPECT_NEAR(z.frustum.top, base.frustum.top / 2, 1e-15);
  EXPECT_NEAR(z.frustum.left + z.frustum.right, 0, 1e-15);
  // Pan (1, 0): the right half of the unpanned picture fills the left half.
  v.zoom = 1, v.panOffset = Point(1, 0);
  const PerspSetup p = v.PrepareView(5);
  EXPECT_NEAR(p.frustum.left, 0, 1e-15);
  EXPECT_NEAR(p.frustum.right, 2 * base.frustum.right, 1e-15);
  const Vector pt(7, 20, 3);
  EXPECT_NEAR(GLPixel(p, pt).x, GLPixel(base, pt).x - 200, 1e-9);
  EXPECT_NEAR(GLPixel(p, pt).y, GLPixel(base, pt).y, 1e-9);
  // Jitter 0.5: the picture moves half a pixel to the right.
  v.panOffset = Point(0, 0), v.jitterX = 0.5;
  const PerspSetup j = v.PrepareView(5);
  EXPECT_NEAR(GLPixel(j, pt).x, GLPixel(base, pt).x + 0.5, 1e-6);
  EXPECT_NEAR(GLPixel(j, pt).y, GLPixel(base, pt).y, 1e-6);
  // Verge 0: the left eye is parallel, shifted by the interocular distance.
  const Transform cam = PathPose(3);
  const Transform eye = LeftEyeCamera(cam, 0.3, 0.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(eye.m[r][c], cam.m[r][c]);
  const Vector shift = cam.Origin() - cam.Row(0) * 0.3;
  EXPECT_NEAR(eye.m[3][0], shift.x, 1e-15);
  EXPECT_NEAR(eye.m[3][1], shift.y, 1e-15);
  EXPECT_NEAR(eye.m[3][2], shift.z, 1e-15);
  // A locked stereo view and the second eye keep the camera unchanged.
  v.jitterX = 0, v.stereoEye = 2;
  const Transform before = v.viewXform;
  v.PrepareView(5);
  EXPECT_EQ(v.viewXform, before);
  v.stereoEye = 1, v.lockObj = 0, v.lockToHost = 0;
  v.PrepareView(5);
  EXPECT_EQ(v.viewXform, Stored(0, 5));
}

TEST_F(PerspCamTest, LockFollowingReLocksToTheHostAndKeepsPositionOnly) {
  ++doc.suppress;
  const int32_t cam2 = NewCamera(doc);
  Frames(cam2, kFrames);
  Transform other = PathPose(50);
  other.SetRow(3, Vector(100, 0, 0));
  SetObjSolvedTransform(doc, cam2, 9, other, 1, 0);
  SetObjFovHist(doc, cam2, 9, 30 * kDeg, 1);
  --doc.suppress;
  doc.activeObject = 0;
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 320, v.height = 240;
  v.lockObj = cam2, v.lockToHost = 0;
  v.lockFrame = 9;
  v.FollowLock();
  EXPECT_EQ(v.lockObj, cam2);
  EXPECT_NEAR(v.viewXform.m[3][0], 100, 1e-9);
  EXPECT_NEAR(v.fov, 30 * kDeg, 1e-12);
  // An eye of a locked stereo frame keeps the camera of its eye.
  v.lockToHost = 1;
  v.stereoEye = 2;
  v.PrepareView(9);
  EXPECT_EQ(v.lockObj, cam2);
  v.stereoEye = 0;
  // Stay locked to host: the active object takes the lock at the next render.
  v.PrepareView(9);
  EXPECT_EQ(v.lockObj, 0);
  EXPECT_EQ(v.restoreLockRuid, GetObjRuid(doc, 0));
  EXPECT_EQ(v.viewXform, Stored(0, 9));
  EXPECT_NEAR(v.fov, PathFov(9), 1e-12);
  // Position only: own orientation and field of view.
  Perspect q(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  q.lockObj = 0, q.lockPosOnly = 1, q.lockToHost = 0, q.fov = 0.9;
  q.lockFrame = 20;
  q.FollowLock();
  const Transform d = DefaultPerspectCamera();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(q.viewXform.m[r][c], d.m[r][c]);
  EXPECT_EQ(q.viewXform.Origin(), Stored(0, 20).Origin());
  EXPECT_EQ(q.fov, 0.9);
  // A lock past the object count is left alone here.
  q.lockObj = 99;
  q.viewXform = d;
  q.FollowLock();
  EXPECT_EQ(q.lockObj, 99);
  EXPECT_EQ(q.viewXform, d);
  // The render camera rule.
  EXPECT_EQ(q.LockedToRenderCamera(), 0);
}

TEST_F(PerspCamTest, ClipDistancesStayPositiveAndOrdered) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 100, v.height = 100;
  v.PrepareView(0);
  EXPECT_DOUBLE_EQ(v.worldSize, 40);
  EXPECT_DOUBLE_EQ(v.nearClip, 40 * 0.002);
  EXPECT_DOUBLE_EQ(v.farClip, 40 * 10.0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double ws : {0.0, nan, inf, -5.0}) {
    SCOPED_TRACE(ws);
    ++doc.suppress;
    doc.SetDouble(ws, A_OBJECT, 0, OBJ_WLDSZ);
    --doc.suppress;
    const PerspSetup s = v.PrepareView(0);
    EXPECT_TRUE(std::isfinite(v.nearClip) && v.nearClip > 0);
    EXPECT_TRUE(std::isfinite(v.farClip) && v.farClip > v.nearClip);
    for (double m : s.projection) EXPECT_TRUE(std::isfinite(m));
    // From the scene's extent: the farthest of the view camera and the cameras.
    double ext = v.viewXform.Origin().Length();
    for (int32_t f = 0; f < 1; ++f) ext = std::max(ext, Stored(0, 0).Origin().Length());
    EXPECT_DOUBLE_EQ(v.nearClip, ext * 0.002);
  }
  // Nothing to go by: 1 and 500.
  PerspClip c = PerspClipOf(doc, 0.0, 0.0);
  EXPECT_EQ(c.nearClip, 1);
  EXPECT_EQ(c.farClip, 500);
  // Scene values win; a damaged far below near falls back.
  ++doc.suppress;
  doc.SetDouble(0.5, A_SCENE, SCENE_PNEAR);
  doc.SetDouble(0.25, A_SCENE, SCENE_PFAR);
  --doc.suppress;
  c = PerspClipOf(doc, 40.0, 0.0);
  EXPECT_EQ(c.nearClip, 1);
  EXPECT_EQ(c.farClip, 500);
  ++doc.suppress;
  doc.SetDouble(800.0, A_SCENE, SCENE_PFAR);
  --doc.suppress;
  c = PerspClipOf(doc, 40.0, 0.0);
  EXPECT_EQ(c.nearClip, 0.5);
  EXPECT_EQ(c.farClip, 800);
}

TEST_F(PerspCamTest, ZeroSizedClientDrawsNothing) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  for (auto wh : {std::pair{0, 100}, std::pair{100, 0}, std::pair{0, 0}}) {
    v.width = wh.first, v.height = wh.second;
    const PerspSetup s = v.PrepareView(0);
    EXPECT_FALSE(s.drawable);
    EXPECT_FALSE(v.EnsureEyeBuffers());
  }
}

TEST_F(PerspCamTest, BlendXformEqualsTheClosedForm) {
  const Transform a = PathPose(33);
  const double ang[3] = {0.21, -0.13, 0.34};
  const Vector d(1.5, -2, 0.75);
  std::vector<std::string> req;
  const double xs[] = {0, 0.25, -0.5, 1};
  for (double x : xs) {
    std::string s = "blend";
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) s += " " + RefNum(a.m[r][c]);
    for (double v : {ang[0], ang[1], ang[2], d.x, d.y, d.z, x}) s += " " + RefNum(v);
    req.push_back(s);
  }
  const std::vector<std::string> ans = RunPerspRef(req);
  ASSERT_EQ(ans.size(), req.size());
  for (size_t i = 0; i < ans.size(); ++i) {
    SCOPED_TRACE(xs[i]);
    const std::vector<double> b = RefNumbers(ans[i], "B"), e = RefNumbers(ans[i], "E");
    ASSERT_EQ(b.size(), 12u);
    ASSERT_EQ(e.size(), 12u);
    Transform tb;
    for (int k = 0; k < 12; ++k) tb.m[k / 3][k % 3] = b[k];
    const Transform got = BlendXform(a, tb, xs[i]);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(got.m[k / 3][k % 3], e[k], 1e-12) << k;
  }
}

TEST_F(PerspCamTest, SubFramePosesOfObjectsFieldsOfViewAndMeshes) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  double fov = 0;
  Transform t;
  // t = -0.5 at frame 10 of a shot starting at 0: halfway to frame 9.
  v.motionBlur = -0.5;
  ASSERT_EQ(v.ObjFovAt(0, 10, fov), 1);
  EXPECT_NEAR(fov, (PathFov(9) + PathFov(10)) / 2, 1e-15);
  ASSERT_TRUE(v.ObjXformAt(0, 10, t));
  const Transform half = BlendXform(Stored(0, 10), Stored(0, 9), 0.5);
  EXPECT_EQ(t, half);
  const Vector mid = (Stored(0, 9).Origin() + Stored(0, 10).Origin()) * 0.5;
  EXPECT_NEAR(t.m[3][0], mid.x, 1e-12);
  EXPECT_NEAR(t.m[3][1], mid.y, 1e-12);
  EXPECT_NEAR(t.m[3][2], mid.z, 1e-12);
  // t = 0.25 at the shot's last frame, and t < 0 at its first: unchanged.
  v.motionBlur = 0.25;
  v.ObjFovAt(0, kFrames - 1, fov);
  EXPECT_EQ(fov, PathFov(kFrames - 1));
  v.ObjXformAt(0, kFrames - 1, t);
  EXPECT_EQ(t, Stored(0, kFrames - 1));
  v.motionBlur = -0.25;
  v.ObjXformAt(0, 0, t);
  EXPECT_EQ(t, Stored(0, 0));
  // t = 0.25 inside: a quarter of the way to the next frame.
  v.motionBlur = 0.25;
  v.ObjFovAt(0, 40, fov);
  EXPECT_NEAR(fov, PathFov(40) + (PathFov(41) - PathFov(40)) * 0.25, 1e-15);
  // A next sample that is not valid keeps the pose at f.
  ++doc.suppress;
  SetObjSolvedTransform(doc, 0, 61, PathPose(61), 0, 0);
  KeyedTransform none;
  none.xf = PathPose(61);
  SetObjTransform(doc, 0, 61, none, 1);
  SetObjFovHist(doc, 0, 61, PathFov(61), 0);
  --doc.suppress;
  v.ObjXformAt(0, 60, t);
  EXPECT_EQ(t, Stored(0, 60));
  v.ObjFovAt(0, 60, fov);
  EXPECT_EQ(fov, PathFov(60));
  // A mesh without a parent never moves; one on the camera is blurred with it.
  ++doc.suppress;
  const int32_t loose = zv::NewMesh(doc), held = zv::NewMesh(doc);
  doc.SetInt(-1, A_MESH, loose, MESH_PARENT);
  doc.SetInt(0, A_MESH, held, MESH_PARENT);
  --doc.suppress;
  v.motionBlur = 0.5;
  v.MeshXformAt(loose, 20, t);
  EXPECT_EQ(t, zv::GetMeshWTrans(doc, loose, 20));
  v.MeshXformAt(held, 20, t);
  EXPECT_EQ(t, BlendXform(zv::GetMeshWTrans(doc, held, 20), zv::GetMeshWTrans(doc, held, 21), 0.5));
  EXPECT_NE(zv::GetMeshWTrans(doc, held, 20), zv::GetMeshWTrans(doc, held, 21));
  // No offset: the sample itself.
  v.motionBlur = 0;
  v.ObjXformAt(0, 20, t);
  EXPECT_EQ(t, Stored(0, 20));
}

// (x'/z', y'/z') of the pinhole: camera coordinates c = R (p - o), looking along -Z.
Point Pinhole(const Transform& cam, double fov, double aspect, const Vector& p) {
  const Vector d = p - cam.Origin();
  const double cx = Dot(d, cam.Row(0)), cy = Dot(d, cam.Row(1)), cz = Dot(d, cam.Row(2));
  const double t = std::tan(fov / 2);
  return Point(cx / -cz / t, -cy / -cz * aspect / t);
}

TEST_F(PerspCamTest, PanToFollowCentresTheSelectedTrackers) {
  doc.activeObject = 0;
  TrkAxs& axs = Trk(doc);
  const Vector solved[2] = {Vector(3, 10, 2), Vector(-6, 40, 9)};
  doc.BeginUndo();
  int32_t t = 0;
  for (int32_t i = 0; i < 5; ++i) axs.CreateTrk(t, 0);
  for (int32_t i = 0; i < 2; ++i) {
    doc.SetVector(solved[i], A_TRACKER, i, TRACKER_SOLVE);
    doc.SetInt(1, A_TRACKER, i, TRACKER_ISSOLVED);
  }
  // A tracked one at the frame (disabled there: its position still counts),
  // one tracked only two frames before, one done without a position.
  axs.SetTrkFrame(2, 30, 15, Point(0.25, -0.5), 1.0, true);
  axs.SetTrkFrame(3, 28, 15, Point(-0.75, 0.125), 1.0, true);
  doc.SetInt(1, A_TRACKER, 4, TRACKER_DONE);
  for (int32_t i = 0; i < 5; ++i) axs.SetTrkSelected(i, true);
  doc.AcceptUndo("setup");
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 200, v.lockFrame = 30;
  v.PanToFollow();
  const Point a = Pinhole(v.viewXform, v.fov, 2.0, solved[0]), b = Pinhole(v.viewXform, v.fov, 2.0, solved[1]);
  const double x = (a.x + b.x + 0.25 - 0.75) / 4, y = (a.y + b.y - 0.5 + 0.125) / 4;
  EXPECT_NEAR(v.panOffset.x, x, 1e-12);
  EXPECT_NEAR(v.panOffset.y, -y, 1e-12);
  // Behind the camera: a solved tracker is left out.
  doc.BeginUndo();
  doc.SetVector(Vector(0, -200, 10), A_TRACKER, 1, TRACKER_SOLVE);
  doc.AcceptUndo("behind");
  v.PanToFollow();
  EXPECT_NEAR(v.panOffset.x, (a.x + 0.25 - 0.75) / 3, 1e-12);
  EXPECT_NEAR(v.panOffset.y, -(a.y - 0.5 + 0.125) / 3, 1e-12);
}

TEST_F(PerspCamTest, MarkListsGrowTogetherAndResetView2D) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  for (int32_t i = 0; i < 20000; ++i) v.AddMarkVertex(Vector(i, i + 0.5, -i), i * 3);
  ASSERT_EQ(v.markItems.size(), 20000u);
  ASSERT_EQ(v.markVerts.size(), 60000u);
  EXPECT_EQ(v.markVerts[3 * 777 + 1], 777.5f);
  EXPECT_EQ(v.markItems[19999], 59997);
  // 4096 a step while three times the count is at most 32775, then 3/8 of the count.
  EXPECT_EQ(v.markItems.capacity(), 4096u * 3 + (12288u * 3 / 8) + ((12288u + 4608u) * 3 / 8));
  v.zoom = 3, v.panOffset = Point(0.2, -0.1), v.panToFollow = 1;
  v.ResetView2D();
  EXPECT_EQ(v.zoom, 1);
  EXPECT_EQ(v.panOffset, Point(0, 0));
  EXPECT_EQ(v.panToFollow, 0);
}

}  // namespace
