// The rectangle pose of four corners against its projection formula and OpenCV's
// planar pose, the flat and parallel cases, and the corner fits.
#include "planar/zplnpose.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kPi = std::numbers::pi;

// The image corners of a rectangle: centre (cx, cy, F) in square units, axes from
// the XYZ angles, projected through a pinhole of focal length F onto z = F.
void Project(const PlnPose& p, double aspect, Point* out, double* depth = nullptr) {
  const double* v = p.v;
  Transform r;
  r.RotFromAnglesXYZ(Vector(v[2], v[3], v[4]));
  const double f = 1.0 / v[7], a = v[5] * v[6] / 2, b = v[5] / 2;
  const double s[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    const Vector c = Vector(v[0], v[1], f) + r.Row(0) * (s[k][0] * a) + r.Row(1) * (s[k][1] * b);
    out[k] = Point(f * c.x / c.z, f * c.y / c.z * aspect);
    if (depth) depth[k] = c.z;
  }
}

// Random rectangles in front of the camera: tilts to 80 degrees, aspects 0.2 .. 5,
// fields of view 20 .. 120 degrees.
std::vector<PlnPose> RandomPoses(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> tilt(-80 * kPi / 180, 80 * kPi / 180), spin(-kPi, kPi),
      fov(20 * kPi / 180, 120 * kPi / 180), la(std::log(0.2), std::log(5.0)), c(-0.3, 0.3), u(0, 1);
  std::vector<PlnPose> poses;
  while (int(poses.size()) < count) {
    PlnPose p;
    p.v[0] = c(rng);
    p.v[1] = c(rng);
    p.v[2] = tilt(rng);
    p.v[3] = tilt(rng);
    p.v[4] = spin(rng);
    p.v[6] = std::exp(la(rng));
    p.v[7] = std::tan(fov(rng) / 2);
    const double f = 1.0 / p.v[7];
    // Small enough that every corner stays well in front of the camera.
    p.v[5] = (0.05 + 0.3 * u(rng)) * f / std::max(1.0, p.v[6]);
    Point q[4];
    double z[4];
    Project(p, 16.0 / 9, q, z);
    bool ok = true;
    for (double d : z) ok = ok && d > 0.3 * f;
    if (ok) poses.push_back(p);
  }
  return poses;
}

TEST(PlnPoseTest, RecoversGeneratedRectangles) {
  for (double aspect : {16.0 / 9, 4.0 / 3}) {
    for (const PlnPose& want : RandomPoses(300, unsigned(aspect * 100))) {
      Point c[4];
      Project(want, aspect, c);
      PlnPose got;
      ASSERT_EQ(PlnPoseFromCorners(c, aspect, &got), 1);
      for (int i = 0; i < 8; ++i) ASSERT_NEAR(got.v[i], want.v[i], 1e-9) << i;
      Vector hom[4];
      Point back[4];
      PlnCornersFromPose(got, aspect, hom, back);
      for (int k = 0; k < 4; ++k) {
        ASSERT_NEAR(back[k].x, c[k].x, 1e-12);
        ASSERT_NEAR(back[k].y, c[k].y, 1e-12);
        EXPECT_GT(hom[k].z, 0.0);
        EXPECT_NEAR(hom[k].x / hom[k].z, c[k].x, 1e-12);
      }
    }
  }
}

#ifdef ZV_HAVE_OPENCV
TEST(PlnPoseTest, RotationAgreesWithOpenCVsPlanarPose) {
  const double aspect = 16.0 / 9;
  for (const PlnPose& want : RandomPoses(100, 9)) {
    Point c[4];
    Project(want, aspect, c);
    PlnPose got;
    ASSERT_EQ(PlnPoseFromCorners(c, aspect, &got), 1);
    const double f = 1.0 / got.v[7], a = got.v[5] * got.v[6] / 2, b = got.v[5] / 2;
    // Square units: a camera matrix of focal length F, the image y divided by the aspect.
    std::vector<cv::Point3d> obj = {{-a, -b, 0}, {a, -b, 0}, {-a, b, 0}, {a, b, 0}};
    std::vector<cv::Point2d> img;
    for (const Point& p : c) img.emplace_back(p.x, p.y / aspect);
    const cv::Matx33d k(f, 0, 0, 0, f, 0, 0, 0, 1);
    cv::Mat rvec, tvec;
    ASSERT_TRUE(cv::solvePnP(obj, img, k, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE));
    cv::Matx33d rc;
    cv::Rodrigues(rvec, rc);
    Transform r;
    r.RotFromAnglesXYZ(Vector(got.v[2], got.v[3], got.v[4]));
    // OpenCV's columns are our rows (points as row vectors here).
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ASSERT_NEAR(rc(j, i), r.m[i][j], 1e-6);
  }
}
#endif

TEST(PlnPoseTest, ParallelSidesAndNoRectangle) {
  // An axis-aligned rectangle: no perspective, 90 degrees assumed.
  const double aspect = 2.0;
  const Point rect[4] = {{-0.4, -0.3}, {0.6, -0.3}, {-0.4, 0.5}, {0.6, 0.5}};
  PlnPose p;
  EXPECT_EQ(PlnPoseFromCorners(rect, aspect, &p), -1);
  const double want[8] = {0.1, 0.1 / aspect, 0, 0, 0, 0.8 / aspect, 1.0 / (0.8 / aspect), 1.0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(p.v[i], want[i], 1e-15) << i;
  // A skewed quad whose sides converge the wrong way: the flat stand-in.
  const Point skew[4] = {{-0.5, -0.3}, {0.5, -0.3}, {0.3, 0.3}, {1.4, 0.35}};
  EXPECT_EQ(PlnPoseFromCorners(skew, 1.0, &p), 0);
  const Point mid((-0.5 + 0.5 + 0.3 + 1.4) / 4, (-0.3 - 0.3 + 0.3 + 0.35) / 4);
  const double size = (std::hypot(0.8, 0.6) + std::hypot(0.9, 0.65)) / 2;
  const double flat[8] = {mid.x, mid.y, 0, 0, std::atan2((-0.3 + 0.35) / 2 - mid.y, (0.5 + 1.4) / 2 - mid.x),
                          size, (1.0 + std::hypot(1.1, 0.05)) / 2 / size, 1.0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(p.v[i], flat[i], 1e-15) << i;
  // Not finite.
  const Point bad[4] = {{NAN, 0}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}};
  EXPECT_EQ(PlnPoseFromCorners(bad, 1.0, &p), 0);
}

PlnPose ExamplePose() {
  PlnPose p;
  const double v[8] = {0.05, -0.04, 0.5, -0.35, 0.2, 0.45, 1.6, std::tan(50 * kPi / 180 / 2)};
  std::memcpy(p.v, v, sizeof v);
  return p;
}

double CornerRms(const Point* a, const Point* b, double aspect) {
  double s = 0;
  for (int k = 0; k < 4; ++k) s += std::pow(a[k].x - b[k].x, 2) + std::pow((a[k].y - b[k].y) / aspect, 2);
  return std::sqrt(s / 8);
}

TEST(PlnFitTest, ConstrainReachesItsTargets) {
  const double aspect = 16.0 / 9;
  const PlnPose start = ExamplePose();
  Point c0[4];
  Project(start, aspect, c0);
  struct Case {
    double fov, rectAspect;
  } cases[] = {{0, 0}, {70 * kPi / 180, 0}, {0, 1.2}, {40 * kPi / 180, 2.0}};
  for (const Case& tc : cases) {
    Point c[4] = {c0[0], c0[1], c0[2], c0[3]};
    ASSERT_TRUE(ConstrainPlnCorners(tc.fov, tc.rectAspect, c, aspect));
    PlnPose p;
    ASSERT_NE(PlnPoseFromCorners(c, aspect, &p), 0);
    const double wantFov = tc.fov > 0 ? tc.fov : 2 * std::atan(start.v[7]);
    const double wantAsp = tc.rectAspect > 0 ? tc.rectAspect : start.v[6];
    EXPECT_NEAR(2 * std::atan(p.v[7]), wantFov, 1e-6);
    EXPECT_NEAR(p.v[6], wantAsp, 1e-6);
    if (tc.fov <= 0 && tc.rectAspect <= 0) EXPECT_LT(CornerRms(c, c0, aspect), 1e-9);
  }
  // No pose: corners kept bit for bit.
  const Point skew[4] = {{-0.5, -0.3}, {0.5, -0.3}, {0.3, 0.3}, {1.4, 0.35}};
  Point c[4] = {skew[0], skew[1], skew[2], skew[3]};
  EXPECT_FALSE(ConstrainPlnCorners(0.5, 1.0, c, 1.0));
  EXPECT_FALSE(AdjustPlnCornerToFOV(0.5, 1.0, 3, c, 1.0));
  EXPECT_EQ(std::memcmp(c, skew, sizeof skew), 0);
}

// The constrained corners' final RMS against scipy's least squares on the same
// residuals, from the same start and within the same bounds.
TEST(PlnFitTest, ConstrainedRmsAsScipysLeastSquares) {
  const double aspect = 16.0 / 9;
  const PlnPose start = ExamplePose();
  Point c0[4];
  Project(start, aspect, c0);
  PlnPose from;
  ASSERT_NE(PlnPoseFromCorners(c0, aspect, &from), 0);
  struct Case {
    double fov, rectAspect;
  } const cases[] = {{70 * kPi / 180, 0}, {0, 1.2}, {40 * kPi / 180, 2.0}, {25 * kPi / 180, 0.6}};
  const std::string in = ::testing::TempDir() + "/constrain_in.txt", out = ::testing::TempDir() + "/constrain_out.txt";
  std::vector<double> ours;
  {
    std::ofstream f(in);
    f.precision(17);
    for (const Case& tc : cases) {
      Point c[4] = {c0[0], c0[1], c0[2], c0[3]};
      ASSERT_TRUE(ConstrainPlnCorners(tc.fov, tc.rectAspect, c, aspect));
      PlnPose p;
      ASSERT_NE(PlnPoseFromCorners(c, aspect, &p), 0);
      const double tanHalf = tc.fov > 0 ? std::tan(tc.fov / 2) : from.v[7];
      const double rectAspect = tc.rectAspect > 0 ? tc.rectAspect : from.v[6];
      f << aspect << " " << tanHalf << " " << rectAspect;
      for (int i = 0; i < 6; ++i) f << " " << from.v[i];
      for (const Point& q : c0) f << " " << q.x << " " << q.y;
      for (int i = 0; i < 6; ++i) f << " " << p.v[i];
      for (const Point& q : c) f << " " << q.x << " " << q.y;
      f << "\n";
      ours.push_back(CornerRms(c, c0, aspect));
    }
  }
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/planar/data/constrain_peer.py' '" +
                          in + "' '" + out + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream r(out);
  for (size_t k = 0; k < ours.size(); ++k) {
    double scipy = -1, model = -1;
    ASSERT_TRUE(r >> scipy >> model) << k;
    EXPECT_LT(model, 1e-9) << "the peer's model of the corners, case " << k;
    EXPECT_GT(scipy, 1e-6) << "a constraint that costs something, case " << k;
    EXPECT_LE(ours[k], scipy * (1 + 1e-6)) << "case " << k << ": ours " << ours[k] << ", scipy " << scipy;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(PlnFitTest, AdjustMovesOneCornerToTheTargets) {
  const double aspect = 16.0 / 9;
  Point c0[4];
  Project(ExamplePose(), aspect, c0);
  for (int k = 0; k < 4; ++k) {
    Point c[4] = {c0[0], c0[1], c0[2], c0[3]};
    ASSERT_TRUE(AdjustPlnCornerToFOV(55 * kPi / 180, -1, k, c, aspect));
    for (int j = 0; j < 4; ++j)
      if (j != k) EXPECT_EQ(std::memcmp(&c[j], &c0[j], sizeof(Point)), 0);
    PlnPose p;
    ASSERT_NE(PlnPoseFromCorners(c, aspect, &p), 0);
    EXPECT_NEAR(p.v[7], std::tan(55 * kPi / 180 / 2), 1e-3) << k;
    EXPECT_NEAR(p.v[6], ExamplePose().v[6], 1e-3) << k;
  }
}

TEST(PlnFitTest, ApexFitLandsTheApex) {
  const double aspect = 16.0 / 9;
  PlnPose pose = ExamplePose();
  Point c[4];
  Project(pose, aspect, c);
  // Without targets the fit keeps the pose of its own corners.
  Point same[4] = {c[0], c[1], c[2], c[3]};
  PlnPose p0 = pose;
  ZMoveApexNonLin fit0;
  EXPECT_LT(FitPlnPoseApex(&fit0, Point(), 0, 0, 0, same, aspect, &p0), 1e-9);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(p0.v[i], pose.v[i], 1e-6) << i;
  // Corners and apex of another pose, the fit starting from this one: it lands there.
  PlnPose other = ExamplePose();
  other.v[2] += 0.15;
  other.v[3] -= 0.1;
  other.v[0] += 0.03;
  Point oc[4];
  Project(other, aspect, oc);
  const Point target = PlnPoseApex(other, aspect);
  ZMoveApexNonLin fit;
  PlnPose got = pose;
  ASSERT_GE(FitPlnPoseApex(&fit, target, 1, -1, -1, oc, aspect, &got), 0.0);
  Point apex = PlnPoseApex(got, aspect);
  EXPECT_NEAR(apex.x, target.x, 1e-4);
  EXPECT_NEAR(apex.y, target.y, 1e-4);
  EXPECT_NEAR(got.v[7], pose.v[7], 1e-12);  // held
  EXPECT_NEAR(got.v[6], pose.v[6], 1e-12);
  Point want[4];
  Vector hom[4];
  PlnCornersFromPose(got, aspect, hom, want);
  EXPECT_LT(CornerRms(oc, want, aspect), 1e-12);  // the corners are the fitted pose's
  // An apex dragged off its corners: it follows, the corners giving way a little.
  const Point apex0 = PlnPoseApex(pose, aspect), drag(apex0.x + 0.02, apex0.y - 0.015);
  PlnPose moved = pose;
  ASSERT_GE(FitPlnPoseApex(&fit, drag, 1, -1, -1, c, aspect, &moved), 0.0);
  apex = PlnPoseApex(moved, aspect);
  EXPECT_LT(std::hypot(apex.x - drag.x, apex.y - drag.y), 0.01 * std::hypot(0.02, 0.015));
  // Refit to a field of view.
  Point c2[4];
  Project(ExamplePose(), aspect, c2);
  PlnPose p2 = ExamplePose();
  ASSERT_TRUE(RefitPlnPose(65 * kPi / 180, 0, c2, aspect, &p2));
  EXPECT_NEAR(p2.v[7], std::tan(65 * kPi / 180 / 2), 1e-12);
}

// Valid in 3-D: a pose with every corner in front.
bool Valid(const Point* c, double aspect) {
  PlnPose p;
  if (PlnPoseFromCorners(c, aspect, &p) == 0) return false;
  Vector hom[4];
  PlnCornersFromPose(p, aspect, hom, nullptr);
  for (const Vector& h : hom)
    if (!(h.z > 0)) return false;
  return true;
}

TEST(PlnFitTest, NudgeFindsTheNearestValidCorner) {
  const double aspect = 16.0 / 9;
  Point c0[4];
  Project(ExamplePose(), aspect, c0);
  Point c[4] = {c0[0], c0[1], c0[2], c0[3]};
  EXPECT_EQ(NudgePlnCornerFor3D(c, 3, aspect), 1);
  EXPECT_EQ(std::memcmp(c, c0, sizeof c), 0);
  // Drag corner 3 towards corner 0 until the quad stops being a rectangle's image,
  // then a little further.
  Point bad[4] = {c0[0], c0[1], c0[2], c0[3]};
  const Point dir = (c0[0] - c0[3]) * 0.01;
  int steps = 0;
  while (Valid(bad, aspect) && steps < 200) {
    bad[3] = bad[3] + dir;
    ++steps;
  }
  ASSERT_FALSE(Valid(bad, aspect));
  bad[3] = bad[3] + dir * 0.5;
  Point fixed[4] = {bad[0], bad[1], bad[2], bad[3]};
  ASSERT_EQ(NudgePlnCornerFor3D(fixed, 3, aspect), 1);
  EXPECT_TRUE(Valid(fixed, aspect));
  EXPECT_EQ(std::memcmp(fixed, bad, 3 * sizeof(Point)), 0);
  const double dx = fixed[3].x - bad[3].x, dy = (fixed[3].y - bad[3].y) / aspect;
  const double found = dx * dx + dy * dy;
  // Brute force on the finest grid over the disc: nothing valid is nearer by more
  // than a step.
  const double step = 0.00002, rad = std::sqrt(found);
  const int n = int(rad / step) + 2;
  double best = 1e10;
  for (int j = -n; j <= n; ++j)
    for (int i = -n; i <= n; ++i) {
      const double ox = i * step, oy = j * step, d2 = ox * ox + oy * oy;
      if (d2 >= best || d2 > found) continue;
      Point q[4] = {bad[0], bad[1], bad[2], Point(bad[3].x + ox, bad[3].y + oy * aspect)};
      if (Valid(q, aspect)) best = d2;
    }
  EXPECT_LE(std::sqrt(found), std::sqrt(best) + 2 * step);
  // Nowhere to go within reach: unchanged.
  const Point hopeless[4] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};  // crossed sides
  Point h[4] = {hopeless[0], hopeless[1], hopeless[2], hopeless[3]};
  ASSERT_FALSE(Valid(h, 1.0));
  EXPECT_EQ(NudgePlnCornerFor3D(h, 0, 1.0), 0);
  EXPECT_EQ(std::memcmp(h, hopeless, sizeof h), 0);
}

}  // namespace
