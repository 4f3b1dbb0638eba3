// Projection of mesh vertices through a camera: perspective against OpenCV's
// projectPoints, 360-degree shots against the equirectangular formula, and
// the texture coordinates and image bounds built from it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "mesh/meshlink.h"
#include "mesh/testkit.h"
#include "lens/lenseng.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using namespace meshtest;
using namespace zv;

// Builds a repeatable scene from a seed: a posed camera, a shot with the given aspect, and a mesh
// of 40 points chosen in camera space and carried back to mesh space. Tests can then recover the
// camera-space point with Camera() and compute the expected image position on their own.
struct ProjScene : MeshScene {
  int32_t shot = 0;
  int32_t mesh = -1;
  std::vector<Vector> pts;
  ProjScene(double fovDeg, double aspect, uint64_t seed, bool spherical) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
    Fill([&] {
      doc.SetDouble(aspect, A_SHOT, shot, SHOT_ASPECT);
      doc.SetInt(spherical ? 1 : 0, A_SHOT, shot, SHOT_360VR);
      SetObjFovSeed(doc, camera, 0, fovDeg * std::numbers::pi / 180, 2);
    });
    SetPose(camera, 0, Vector(0.5, -1, 2), Vector(0.2 * u(rng), 0.3 * u(rng), 0.1 * u(rng)));
    // Points well in front of the camera, in mesh coordinates.
    const Transform C = Pose(camera, 0);
    // The mesh gets its own rotation, offset and uneven scale, so a projection that skipped or
    // misordered any of them would miss the expected values.
    const Transform W = MakeXf(Vector(0.3 * u(rng), 0.2 * u(rng), 0.5 * u(rng)), Vector(u(rng), u(rng), u(rng)));
    const Vector scale(2, 1, 0.5 + 0.25 * (1 + u(rng)));
    const Transform toMesh = Transform::Inverse(W);
    for (int i = 0; i < 40; ++i) {
      // Depth runs from 2 to 6, or 2 to 4 for a spherical shot. Since x stays within half the
      // depth, a 40-degree view (half-angle tangent 0.364) can have points outside the frame, and
      // these must project too.
      const double D = spherical ? 3 + u(rng) : 4 + 2 * u(rng);
      Vector c(0.5 * D * u(rng), 0.4 * D * u(rng), -D);
      if (spherical && i % 2) c.z = -c.z;  // also behind
      const Vector w = c * C;
      // Mesh to world is scale first, then W, so the way back undoes W first and divides by the
      // scale last.
      pts.push_back(CompMul(w * toMesh, InverseScaleOf(scale)));
    }
    mesh = AddMesh(pts, {});
    Fill([&] {
      SetMeshTrans(doc, mesh, W);
      SetMeshScale(doc, mesh, scale);
    });
  }
  static Vector InverseScaleOf(const Vector& s) { return Vector(1 / s.x, 1 / s.y, 1 / s.z); }
  // Runs the same chain forwards with the values read back from the document: scale, mesh
  // transform, then the inverse camera pose. In the result -z is the depth in front of the camera.
  Vector Camera(int i) { return CompMul(pts[i], GetMeshScale(doc, mesh)) * GetMeshWTrans(doc, mesh, 0) *
                                Transform::Inverse(Pose(camera, 0)); }
};

TEST(MeshProjection, EdgeCasesOfAPlainCamera) {
  ProjScene s(90, 1.5, 1, false);
  CameraProjection cp;
  // With mesh -1 the projection takes world points, which is why the camera-space cases below are
  // multiplied by C.
  ASSERT_TRUE(cp.Setup(s.doc, -1, s.camera, 0, true));
  const Transform C = s.Pose(s.camera, 0);
  const double D = 3;
  struct Case {
    Vector c;
    double sx, ty;
  };
  // At 90 degrees the half-width equals the depth, so x = 3 at depth 3 lands on the right edge, s
  // = 1. The half-height is 3 / 1.5 = 2, so y = 2 gives t = 1, the top edge.
  const Case cases[] = {{{0, 0, -D}, 0.5, 0.5}, {{D, 0, -D}, 1, 0.5}, {{0, D / 1.5, -D}, 0.5, 1}};
  for (const Case& k : cases) {
    const Point st = cp.ProjectST(k.c * C, true);
    EXPECT_NEAR(st.x, k.sx, 1e-12);
    EXPECT_NEAR(st.y, k.ty, 1e-12);
  }
  Point uv(7, 7);
  // A refused point must leave the output alone; the 7 set beforehand shows that it does.
  EXPECT_FALSE(cp.ProjectUV(Vector(0, 0, D) * C, uv, true));  // behind
  EXPECT_EQ(uv.x, 7);
  // An anamorphic distance changes only the vertical coordinate.
  s.Fill([&] { KeyObjAnaDist(s.doc, s.camera, 0, 0.5); });
  CameraProjection ca;
  // Set up after the distance is keyed, so ca carries it, while cp supplies the plain result for
  // comparison.
  ASSERT_TRUE(ca.Setup(s.doc, -1, s.camera, 0, true));
  const Vector p = Vector(1, 0.7, -D) * C;
  Point a, b;
  ASSERT_TRUE(cp.ProjectUV(p, a, true));
  ASSERT_TRUE(ca.ProjectUV(p, b, true));
  EXPECT_NEAR(a.x, b.x, 1e-12);
  // The distance is added to the depth for y only: -1.5 * 0.7 / 3.5 = -0.3, against -0.35 without
  // it. The sign is negative because v grows downwards while camera y points up.
  EXPECT_NEAR(b.y, -1.5 * 0.7 / (1 * (D + 0.5)), 1e-12);
}

#ifdef ZV_HAVE_OPENCV
// The camera looks along -z with y up; OpenCV's along +z with y down, so its
// rotation is diag(1, -1, -1) times ours and its focal lengths are 1/tan(fov/2)
// and aspect/tan(fov/2).
TEST(MeshProjection, PerspectiveEqualsOpenCv) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const double fov = 30 + 10 * seed, aspect = 1 + 0.2 * seed;
    ProjScene s(fov, aspect, seed, false);
    CameraProjection cp;
    ASSERT_TRUE(cp.Setup(s.doc, s.mesh, s.camera, 0, true));
    const Transform M = Transform::Inverse(s.Pose(s.camera, 0));
    cv::Matx33d R;
    cv::Vec3d t;
    for (int i = 0; i < 3; ++i) {
      const double sg = i == 0 ? 1 : -1;
      // Transforms here multiply row vectors and OpenCV's multiply columns, hence the swapped
      // indices. The translation sits in row 3 and takes the same sign flips as the rotation.
      for (int j = 0; j < 3; ++j) R(i, j) = sg * M.m[j][i];
      t[i] = sg * M.m[3][i];
    }
    cv::Vec3d rvec;
    cv::Rodrigues(R, rvec);
    const double f = 1 / std::tan(fov * std::numbers::pi / 360);
    // With the principal point at 0 and no pixel scale, OpenCV's output is directly in uv units,
    // -1 to 1 across the frame. For seed 3, 60 degrees and aspect 1.6 give focal lengths 1.732 and
    // 2.771.
    const cv::Matx33d K(f, 0, 0, 0, aspect * f, 0, 0, 0, 1);
    std::vector<cv::Point3d> world;
    const Transform W = GetMeshWTrans(s.doc, s.mesh, 0);
    const Vector sc = GetMeshScale(s.doc, s.mesh);
    for (const Vector& p : s.pts) {
      const Vector w = CompMul(p, sc) * W;
      world.emplace_back(w.x, w.y, w.z);
    }
    std::vector<cv::Point2d> img;
    cv::projectPoints(world, rvec, t, K, cv::noArray(), img);
    for (size_t i = 0; i < s.pts.size(); ++i) {
      Point uv;
      // cp was set up with the mesh and takes raw mesh points, while OpenCV was handed the same
      // points already scaled and moved to the world.
      ASSERT_TRUE(cp.ProjectUV(s.pts[i], uv, true));
      EXPECT_NEAR(uv.x, img[i].x, 1e-10) << seed << " " << i;
      EXPECT_NEAR(uv.y, img[i].y, 1e-10) << seed << " " << i;
    }
  }
}
#endif

TEST(MeshProjection, SphericalEqualsEquirectangular) {
  ProjScene s(60, 2, 3, true);
  CameraProjection cp;
  ASSERT_TRUE(cp.Setup(s.doc, s.mesh, s.camera, 0, true));
  ASSERT_TRUE(cp.spherical);
  const double pi = std::numbers::pi;
  for (size_t i = 0; i < s.pts.size(); ++i) {
    const Vector c = s.Camera(static_cast<int>(i));
    // Direction to longitude/latitude: longitude 0 straight ahead, east to +x.
    const double lon = std::atan2(c.x, -c.z), lat = std::asin(c.y / c.Length());
    const Point st = cp.ProjectST(s.pts[i], true);
    // A full turn maps to 0..1 in s and pole to pole to 0..1 in t: a point due east has longitude
    // pi/2 and s = 0.75.
    EXPECT_NEAR(st.x, (lon + pi) / (2 * pi), 1e-12);
    EXPECT_NEAR(st.y, 0.5 + lat / pi, 1e-12);
  }
  const Transform C = s.Pose(s.camera, 0);
  CameraProjection w;
  ASSERT_TRUE(w.Setup(s.doc, -1, s.camera, 0, true));
  // Straight up the longitude is undefined, so only the t of that point is checked.
  const Point ahead = w.ProjectST(Vector(0, 0, -2) * C, true), up = w.ProjectST(Vector(0, 2, 0) * C, true);
  const Point behind = w.ProjectST(Vector(0, 0, 2) * C, true);
  EXPECT_NEAR(ahead.x, 0.5, 1e-12);
  EXPECT_NEAR(ahead.y, 0.5, 1e-12);
  EXPECT_NEAR(up.y, 1, 1e-12);
  // Directly behind, the longitude may come out as pi or -pi, so s may be 1 or 0; both lie 0.5
  // from the centre.
  EXPECT_NEAR(std::fabs(behind.x - 0.5), 0.5, 1e-12);
}

// Texture coordinates written by the camera map reproject to the image
// pixels of the vertices, and the image bounds hold exactly their range.
TEST(MeshProjection, CameraMapAndBounds) {
  ProjScene s(50, 1.78, 5, false);
  const double width = 1920, height = 1080;
  s.Fill([&] { ApplyCameraMap(s.doc, s.mesh, s.camera, 0); });
  CameraProjection cp;
  ASSERT_TRUE(cp.Setup(s.doc, s.mesh, s.camera, 0, true));
  // Here f is the tangent of the half angle, not its reciprocal, so f * D is the half-width of the
  // view at depth D.
  const double f = std::tan(50 * std::numbers::pi / 360);
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (size_t i = 0; i < s.pts.size(); ++i) {
    const Vector c = s.Camera(static_cast<int>(i));
    const double D = -c.z;
    // u = -1 at the left edge, v = -1 at the top; rows counted from the top.
    const double px = (c.x / (f * D) + 1) / 2 * width, py = (1 + (-1.78 * c.y / (f * D))) / 2 * height;
    const Point tc = GetMeshTexCo(s.doc, s.mesh, static_cast<int32_t>(i));
    EXPECT_NEAR(tc.x * width, px, 1e-8);
    // Texture v counts from the bottom and py from the top, hence 1 - tc.y. The tolerance is
    // looser than elsewhere because the values are in pixels.
    EXPECT_NEAR((1 - tc.y) * height, py, 1e-8);
    lo[0] = std::min(lo[0], tc.x), hi[0] = std::max(hi[0], tc.x);
    lo[1] = std::min(lo[1], tc.y), hi[1] = std::max(hi[1], tc.y);
  }
  double r[4];
  MeshImageBounds(s.doc, s.mesh, s.camera, 0, r);
  // The bounds are laid out as min x, min y, max x, max y. They are not confined to 0..1, since
  // points may project outside the frame.
  EXPECT_NEAR(r[0], lo[0], 1e-12);
  EXPECT_NEAR(r[1], lo[1], 1e-12);
  EXPECT_NEAR(r[2], hi[0], 1e-12);
  EXPECT_NEAR(r[3], hi[1], 1e-12);
  // r still holds the previous mesh's bounds, so this also shows that an empty mesh resets them,
  // to an inverted range with the minimum above the maximum.
  const int32_t empty = s.AddMesh({}, {});
  MeshImageBounds(s.doc, empty, s.camera, 0, r);
  EXPECT_EQ(r[0], 1e30);
  EXPECT_EQ(r[3], -1e30);
}


// With a distorting lens the camera map goes through the lens (the lens
// engine's distortion of the plain projection) while the image bounds stay
// undistorted.
TEST(MeshProjection, DistortionInTheMapNotInTheBounds) {
  ProjScene s(60, 1.5, 7, false);
  s.Fill([&] { s.doc.SetDouble(0.08, A_OBJECT, s.camera, OBJ_DISTORT); });
  s.Fill([&] { ApplyCameraMap(s.doc, s.mesh, s.camera, 0); });
  SolverLensParms parms;
  GetObjLensModel(s.doc, s.camera, 0, parms);
  // Without real distortion the map and the plain projection would agree and the test would prove
  // nothing.
  ASSERT_TRUE(SolverLensEng::HasDistortion(parms));
  SolverLensEng lens(parms, 1.5);
  const double f = std::tan(60 * std::numbers::pi / 360);
  double lo = 1e30, hi = -1e30, dlo = 1e30;
  for (size_t i = 0; i < s.pts.size(); ++i) {
    const Vector c = s.Camera(static_cast<int>(i));
    const Point uv(c.x / (f * -c.z), -1.5 * c.y / (f * -c.z));
    // The lens works on uv with v downwards and takes the focal length in half-widths, 1 / tan(30
    // degrees) = 1.732 here. The texture coordinates below flip v back: d.y = -0.5 becomes 0.75.
    const Point d = lens.Distort(uv, 1 / f);
    const Point tc = GetMeshTexCo(s.doc, s.mesh, static_cast<int32_t>(i));
    EXPECT_NEAR(tc.x, d.x * 0.5 + 0.5, 1e-12);
    EXPECT_NEAR(tc.y, 0.5 - d.y * 0.5, 1e-12);
    lo = std::min(lo, uv.x * 0.5 + 0.5), hi = std::max(hi, uv.x * 0.5 + 0.5);
    dlo = std::min(dlo, tc.x);
  }
  double r[4];
  MeshImageBounds(s.doc, s.mesh, s.camera, 0, r);
  EXPECT_NEAR(r[0], lo, 1e-12);
  EXPECT_NEAR(r[2], hi, 1e-12);
  EXPECT_GT(std::fabs(r[0] - dlo), 1e-6);  // the distortion moved the map
}

}  // namespace
