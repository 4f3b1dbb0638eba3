// The pin fit: recovery of a known placement from pins of its projection,
// against OpenCV's pose solver, and the parameter budget.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scenedb/pathkey.h"
#include "mesh/meshalign.h"
#include "mesh/pinfit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using namespace meshtest;
using namespace zv;

constexpr double kDeg = std::numbers::pi / 180;

struct PinScene : MeshScene {
  int32_t shot = 0, mesh = -1;
  double fov = 50 * kDeg, aspect = 1.5;
  Transform Wtrue;
  Vector scaleTrue{1, 1, 1};
  std::vector<Vector> pins;
  PinScene() {
    shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
    Fill([&] {
      doc.SetDouble(aspect, A_SHOT, shot, SHOT_ASPECT);
      SetObjFovSeed(doc, camera, 3, fov, 2);
    });
    SetPose(camera, 3, Vector(0.5, -2, 1), Vector(0.1, -0.2, 0.05));
  }
  // Pins of n mesh points at the true placement; the mesh starts turned by
  // 10 degrees about a tilted axis and 20 % farther away (or 20 % smaller).
  void Build(int n, uint64_t seed, bool offScale) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    const Transform C = Pose(camera, 3);
    // The mesh 8 units in front of the camera, turned.
    Transform inCam = MakeXf(Vector(0.3, -0.4, 0.2), Vector(0.4, -0.3, -8));
    Wtrue = inCam * C;
    std::vector<Vector> v;
    for (int i = 0; i < n; ++i) v.emplace_back(2 * u(rng), 2 * u(rng), 2 * u(rng));
    pins = v;
    mesh = AddMesh(v, {});
    Transform off = inCam;
    Transform turn = MakeXf(Vector(10 * kDeg * 0.6, 10 * kDeg * 0.8, 0), Vector());
    Transform rot = off;
    rot.SetRow(3, Vector());
    Transform started = rot * turn;
    started.SetRow(3, offScale ? off.Origin() : off.Origin() * 1.2);
    const double f = 1 / std::tan(fov / 2);
    Fill([&] {
      SetMeshPinShot(doc, mesh, shot);
      SetMeshPinFrame(doc, mesh, 3);
      for (int i = 0; i < n; ++i) {
        const Vector q = CompMul(v[i], scaleTrue) * inCam;
        SetMeshPin(doc, mesh, i, v[i], Point(f * q.x / -q.z, -f * aspect * q.y / -q.z));
      }
      SetMeshTrans(doc, mesh, started * C);
      if (offScale) SetMeshScale(doc, mesh, CompMul(scaleTrue, Vector(1 / 1.2, 1 / 1.2, 1 / 1.2)));
    });
  }
  // Rotation rows within tol, origin within tol times the distance.
  static bool Near(const Transform& a, const Transform& b, double tol) {
    for (int i = 0; i < 3; ++i)
      if ((a.Row(i) - b.Row(i)).Length() > tol) return false;
    return (a.Origin() - b.Origin()).Length() <= tol * b.Origin().Length();
  }
  int32_t Run(int32_t flags) {
    Fill([&] { doc.SetInt(flags, A_MESH, mesh, MESH_PINFLAGS); });
    doc.BeginUndo();
    const int32_t r = RunPin(doc, mesh, PathKeyTypes(true, true));
    doc.AcceptUndo("pin");
    return r;
  }
};

TEST(PinFit, RecoversPoseFromATrueProjection) {
  PinScene s;
  s.Build(8, 1, false);
  const std::string before = s.Bytes();
  ASSERT_NE(s.Run(3), 0);
  EXPECT_TRUE(PinScene::Near(GetMeshWTrans(s.doc, s.mesh, 3) * Transform::Inverse(s.Pose(s.camera, 3)),
                             s.Wtrue * Transform::Inverse(s.Pose(s.camera, 3)), 1e-6))
      << MaxDiff(GetMeshWTrans(s.doc, s.mesh, 3), s.Wtrue);
  s.doc.UndoStep();
  EXPECT_EQ(s.Bytes(), before);
}

// A zooming lens takes the fitted field of view at the pin frame, any other
// at the shot's first frame.
TEST(PinFit, RecoversFieldOfView) {
  for (int32_t lensMode : {2, 0}) {
    PinScene s;
    s.Build(10, 2, false);
    const double fovTrue = s.fov;
    const int32_t first = s.doc.GetInt(A_SHOT, s.shot, SHOT_START);
    s.Fill([&] {
      s.doc.SetInt(lensMode, A_OBJECT, s.camera, OBJ_LENSMODE);
      SetObjFovSeed(s.doc, s.camera, 3, fovTrue * 1.2, 2);
      SetObjFovSeed(s.doc, s.camera, first, fovTrue * 1.2, 2);
    });
    ASSERT_NE(s.Run(3 | kPinFov), 0);
    double fov = 0;
    GetObjFovSeedKey(s.doc, s.camera, lensMode == 2 ? 3 : first, fov);
    EXPECT_NEAR(fov, fovTrue, 1e-6) << lensMode;
    EXPECT_TRUE(PinScene::Near(GetMeshWTrans(s.doc, s.mesh, 3) * Transform::Inverse(s.Pose(s.camera, 3)),
                               s.Wtrue * Transform::Inverse(s.Pose(s.camera, 3)), 1e-6))
        << MaxDiff(GetMeshWTrans(s.doc, s.mesh, 3), s.Wtrue);
  }
}

TEST(PinFit, RecoversScale) {
  PinScene s;
  s.Build(10, 3, true);
  ASSERT_NE(s.Run(3 | 0x70), 0);
  const Vector sc = GetMeshScale(s.doc, s.mesh);
  EXPECT_NEAR(sc.x, 1, 1e-6);
  EXPECT_NEAR(sc.y, 1, 1e-6);
  EXPECT_NEAR(sc.z, 1, 1e-6);
  EXPECT_TRUE(PinScene::Near(GetMeshWTrans(s.doc, s.mesh, 3) * Transform::Inverse(s.Pose(s.camera, 3)),
                             s.Wtrue * Transform::Inverse(s.Pose(s.camera, 3)), 1e-6))
      << MaxDiff(GetMeshWTrans(s.doc, s.mesh, 3), s.Wtrue);
}

#ifdef ZV_HAVE_OPENCV
// OpenCV's camera looks along +z with y down: its rotation is diag(1, -1, -1)
// times ours. The fit weighs the horizontal error by the aspect, so OpenCV
// gets image x times the aspect and both focal lengths aspect/tan(fov/2).
TEST(PinFit, PoseEqualsSolvePnP) {
  for (uint64_t seed : {4, 5, 6}) {
    PinScene s;
    s.Build(12, seed, false);
    // Pins with a little noise, so that the two fits meet at a real minimum.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0, 1e-3);
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    s.Fill([&] {
      for (int i = 0; i < 12; ++i) {
        Point uv;
        s.doc.GetValue(DT_POINT, &uv, sizeof uv, A_MESH, s.mesh, MESH_PINUV, i);
        uv = uv + Point(g(rng), g(rng));
        SetMeshPin(s.doc, s.mesh, i, s.pins[i], uv);
        obj.emplace_back(s.pins[i].x, s.pins[i].y, s.pins[i].z);
        img.emplace_back(uv.x * s.aspect, uv.y);
      }
    });
    ASSERT_NE(s.Run(3), 0);
    const double f = 1 / std::tan(s.fov / 2);
    const cv::Matx33d K(s.aspect * f, 0, 0, 0, s.aspect * f, 0, 0, 0, 1);
    cv::Mat rvec, tvec;
    ASSERT_TRUE(cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP));
    cv::solvePnPRefineLM(obj, img, K, cv::noArray(), rvec, tvec,
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-15));
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const Transform M = GetMeshWTrans(s.doc, s.mesh, 3) * Transform::Inverse(s.Pose(s.camera, 3));
    for (int i = 0; i < 3; ++i) {
      const double sg = i == 0 ? 1 : -1;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(sg * M.m[j][i], R(i, j), 1e-6) << seed;
      EXPECT_NEAR(sg * M.m[3][i], tvec.at<double>(i), 1e-6) << seed;
    }
  }
}
#endif

// Which members a run frees for a number of pins and flags.
TEST(PinFit, ParameterBudget) {
  struct Case {
    int pins;
    int32_t flags;
    std::vector<const char*> params;
    int fovFree, scaleFree;
  };
  const std::vector<Case> cases = {
      {0, 3, {}, 0, 0},
      {1, 0x7b, {"dirX", "dirY"}, 0, 0},
      {2, 3, {"dirX", "dirY", "angleZ", "distFactor"}, 0, 0},
      {3, 0x7b, {"dirX", "dirY", "angleZ", "scale", "angleX", "angleY"}, 0, 0},
      {4, 0x7b, {"dirX", "dirY", "angleZ", "angleX", "angleY", "scaleX", "scaleY", "scaleZ"}, 0, 1},
      {5, 0x0b, {"dirX", "dirY", "angleZ", "distFactor", "angleX", "angleY", "fov"}, 1, 0},
      {4, 0x5a, {"dirX", "dirY", "distFactor", "angleX", "angleY", "scaleX", "scaleZ", "fov"}, 1, 1},
      {3, 0x3a, {"dirX", "dirY", "distFactor", "angleX", "angleY"}, 0, 0},
      {2, 0x70, {"dirX", "dirY", "scale"}, 0, 0},
  };
  for (const Case& c : cases) {
    Pinata p;
    const std::pair<const char*, double*> names[] = {
        {"dirX", &p.dirX},     {"dirY", &p.dirY},     {"angleZ", &p.angleZ}, {"distFactor", &p.distFactor},
        {"scale", &p.scale},   {"angleX", &p.angleX}, {"angleY", &p.angleY}, {"scaleX", &p.scaleX},
        {"scaleY", &p.scaleY}, {"scaleZ", &p.scaleZ}, {"fov", &p.fov}};
    std::vector<Vector> pts;
    std::vector<Point> uvs;
    for (int i = 0; i < c.pins; ++i) {
      pts.emplace_back(i, i * i % 3, 1 - i);
      uvs.emplace_back(0.1 * i, -0.05 * i);
    }
    p.Run(MakeXf(Vector(0.1, 0.2, 0.3), Vector(0.5, 0.2, -6)), pts, uvs, 50 * kDeg, 1.5, c.flags);
    std::vector<std::string> got, want(c.params.begin(), c.params.end());
    for (double* m : p.params)
      for (const auto& [name, ptr] : names)
        if (ptr == m) got.emplace_back(name);
    EXPECT_EQ(got, want) << c.pins << " pins, flags " << c.flags;
    EXPECT_EQ(p.fovFree, c.fovFree) << c.pins << " " << c.flags;
    EXPECT_EQ(p.scaleFree, c.scaleFree) << c.pins << " " << c.flags;
  }
}

TEST(PinFit, SceneModeClearsFitBitsAndPinLists) {
  PinScene s;
  s.Build(4, 7, false);
  s.Fill([&] { s.doc.SetInt(-1, A_MESH, s.mesh, MESH_PINFRAME); });
  EXPECT_EQ(s.Run(0x2000 | 0x7b), 0);  // no frame: fails, yet the bits are cleared
  EXPECT_EQ(s.doc.GetInt(A_MESH, s.mesh, MESH_PINFLAGS), 0x2003);
  s.Fill([&] { DeleteMeshPins(s.doc, s.mesh, 2); });
  EXPECT_EQ(NMeshPins(s.doc, s.mesh), 3);
  Vector third;
  s.doc.GetValue(DT_VEC, &third, sizeof third, A_MESH, s.mesh, MESH_PINPOS, 2);
  EXPECT_EQ(third, s.pins[3]);
  s.Fill([&] { DeleteMeshPins(s.doc, s.mesh, -1); });
  EXPECT_EQ(NMeshPins(s.doc, s.mesh), 0);
  EXPECT_EQ(s.doc.GetSafeCount(A_MESH, s.mesh, MESH_PINUV), 0);
}

TEST(PinFit, NullPinningErrorsZeroesTheCost) {
  PinScene s;
  s.Build(6, 8, false);
  s.Fill([&] { NullPinningErrors(s.doc, s.mesh); });
  const Transform before = GetMeshWTrans(s.doc, s.mesh, 3);
  // Nothing left to lower: the fit may give up, and the mesh stays put either way.
  s.Run(3);
  EXPECT_LT(MaxDiff(GetMeshWTrans(s.doc, s.mesh, 3), before), 1e-9);
}

// A pin on the camera plane has no image position: the fit fails (RunPin then
// writes nothing) rather than settling on a made-up residual.
TEST(PinFit, PinOnTheCameraPlaneFailsAndWritesNothing) {
  Pinata p;
  const Transform start = MakeXf(Vector(), Vector(0, 0, -5));
  EXPECT_EQ(p.Run(start, {Vector(1, 1, 5), Vector(0, 0, 0), Vector(1, 0, 0)}, {Point(0, 0), Point(0, 0), Point(0.1, 0)},
                  50 * kDeg, 1.5, 3),
            0);
  EXPECT_FALSE(std::isfinite(p.Evaluate()));
}

// Pin lists of unequal length (a damaged file) fit over the pins both hold,
// as if the extra entries were not there.
TEST(PinFit, UnequalPinListsFitTheCommonPrefix) {
  PinScene a, b;
  a.Build(6, 12, false);
  b.Build(6, 12, false);
  a.Fill([&] { a.doc.DeleteItems(1, A_MESH, a.mesh, MESH_PINUV, 5); });
  b.Fill([&] { DeleteMeshPins(b.doc, b.mesh, 5); });
  ASSERT_EQ(NMeshPins(a.doc, a.mesh), 6);
  ASSERT_EQ(a.doc.GetCount(A_MESH, a.mesh, MESH_PINUV), 5);
  ASSERT_NE(a.Run(3), 0);
  ASSERT_NE(b.Run(3), 0);
  EXPECT_EQ(MaxDiff(GetMeshWTrans(a.doc, a.mesh, 3), GetMeshWTrans(b.doc, b.mesh, 3)), 0);
}


// Moving the camera instead of the mesh: the camera is keyed at the pin frame
// so that the mesh sits where the pins put it relative to the camera; the
// mesh stays.
TEST(PinFit, CameraModeKeysTheCamera) {
  PinScene s;
  s.Build(8, 9, false);
  const Transform Wbefore = GetMeshWTrans(s.doc, s.mesh, 3);
  const Transform wantRel = s.Wtrue * Transform::Inverse(s.Pose(s.camera, 3));
  ASSERT_NE(s.Run(3 | kPinMoveObject), 0);
  EXPECT_EQ(MaxDiff(GetMeshWTrans(s.doc, s.mesh, 3), Wbefore), 0);
  const Transform rel = Wbefore * Transform::Inverse(s.Pose(s.camera, 3));
  EXPECT_TRUE(PinScene::Near(rel, wantRel, 1e-6)) << MaxDiff(rel, wantRel);
}


// Records the hierarchy re-solves the fit asks for.
class RecordingPinHooks : public MeshAlignHooks {
 public:
  RecordingPinHooks() : prev(SetMeshAlignHooks(this)) {}
  ~RecordingPinHooks() override { SetMeshAlignHooks(prev); }
  int32_t GeoHTrackFrame(SceneDoc&, int32_t object, int32_t frame) override {
    calls.emplace_back(object, frame);
    return 1;
  }
  MeshAlignHooks* prev;
  std::vector<std::pair<int32_t, int32_t>> calls;
};

// A mesh on a hierarchy object: the object's channel keys at the pin frame
// take the pose that puts the mesh where the pins want it, the hierarchy is
// solved again there, and the mesh's own placement stays.
TEST(PinFit, HierarchyHostTakesChannelKeys) {
  PinScene s;
  s.Build(8, 1, false);
  RecordingPinHooks hooks;
  int32_t o = -1;
  Transform local;
  s.Fill([&] {
    o = NewObject(s.doc, true);
    s.doc.SetInt(s.camera, A_OBJECT, o, OBJ_PARENT);
    s.doc.SetInt(10, A_OBJECT, o, OBJ_SOLVEMD);
    InitObjGeoHAttrs(s.doc, o, GEOH_GROUP_ALL);
    for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(s.doc, o, c, 0, false);
    const Transform world = GetMeshWTrans(s.doc, s.mesh, 3);
    s.doc.SetInt(o, A_MESH, s.mesh, MESH_PARENT);
    SetMeshWTrans(s.doc, s.mesh, 3, world);
    local = GetMeshTrans(s.doc, s.mesh);
  });
  ASSERT_NE(s.Run(3 | kPinMoveObject), 0);
  ASSERT_EQ(hooks.calls.size(), 1u);
  EXPECT_EQ(hooks.calls[0], std::make_pair(o, 3));
  EXPECT_EQ(MaxDiff(GetMeshTrans(s.doc, s.mesh), local), 0);
  // The same pins fitted to the mesh itself in a twin scene: the keys carry
  // that placement.
  PinScene twin;
  twin.Build(8, 1, false);
  ASSERT_NE(twin.Run(3), 0);
  const Transform pose = GetGeoHJoint(s.doc, o, 3) * GetGeoHPivotWorld(s.doc, o, 3);
  const Transform fitted = Transform::Inverse(local) * GetMeshWTrans(twin.doc, twin.mesh, 3);
  EXPECT_LT(MaxDiff(pose, fitted), 1e-9);
  // And the mesh on the keyed pose sits where the pins want it.
  const Transform toCam = Transform::Inverse(s.Pose(s.camera, 3));
  EXPECT_TRUE(PinScene::Near(local * pose * toCam, s.Wtrue * toCam, 1e-6)) << MaxDiff(local * pose, s.Wtrue);
}

// A locked mesh keeps its scale when the camera takes the fit; the camera
// still moves.
TEST(PinFit, LockedMeshKeepsItsScale) {
  PinScene s;
  s.Build(10, 3, true);
  const Vector scale = GetMeshScale(s.doc, s.mesh);
  const Transform camBefore = s.Pose(s.camera, 3);
  s.Fill([&] { s.doc.SetInt(1, A_MESH, s.mesh, MESH_LOCK); });
  const int32_t complaints = s.hooks.complaints;
  ASSERT_NE(s.Run(3 | 0x70 | kPinMoveObject), 0);
  EXPECT_EQ(GetMeshScale(s.doc, s.mesh), scale);
  EXPECT_GT(s.hooks.complaints, complaints);
  EXPECT_GT(MaxDiff(s.Pose(s.camera, 3), camBefore), 1e-3);
}

}  // namespace
