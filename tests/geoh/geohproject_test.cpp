// Probe projection: against cv::projectPoints (camera pose, focal length,
// the Classic quadratic as k1), the margin edges, the 2/3 rule of a negative
// quadratic, empty bounds, and the blocks of 64 against one sample alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "lens/lenseng.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using meshtest::MeshScene;

bool Valid(double mask) { return mask != 0.0; }

struct Cam {
  MeshScene s;
  int32_t o = -1;
  std::unique_ptr<GeoHNode> node;
  explicit Cam(double quadratic) {
    s.Fill([&] {
      o = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      s.doc.SetDouble(quadratic, A_OBJECT, s.camera, OBJ_DISTORT);
    });
    const Transform camPose = meshtest::MakeXf(Vector(1.3, 0.1, 0.2), Vector(0.5, -8, 1.5));
    s.Fill([&] {
      SetObjTransform(s.doc, s.camera, 2, KeyedTransform{camPose, SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, o, 2, KeyedTransform{meshtest::MakeXf(Vector(0.1, 0.2, 0.3), Vector(0, 0, 1)), SAMPLE_KEY, 0}, 0);
    });
    node = std::make_unique<GeoHNode>(s.doc, o, nullptr);
    node->SetupCamera(2, false);
    node->ReadPose(2, false);
  }
  void Points(const std::vector<Vector>& p) {
    node->probeCount = static_cast<int32_t>(p.size());
    node->probePoints.Resize(node->probeCount);
    for (size_t i = 0; i < p.size(); ++i)
      node->probePoints.a[i] = p[i].x, node->probePoints.b[i] = p[i].y, node->probePoints.c[i] = p[i].z;
  }
};

std::vector<Vector> RandomPoints(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-3, 3);
  std::vector<Vector> p;
  for (int i = 0; i < n; ++i) p.push_back(Vector(d(rng), d(rng), d(rng)));
  return p;
}

TEST(GeoHProject, MatchesOpenCvProjectPoints) {
#ifndef ZV_HAVE_OPENCV
  GTEST_SKIP() << "OpenCV is not installed";
#else
  for (double k : {0.0, 0.05, -0.04}) {
    Cam c(k);
    GeoHNode& n = *c.node;
    ASSERT_TRUE(n.lens->noDistortion || n.lens->plainClassic) << k;
    const std::vector<Vector> pts = RandomPoints(203, 7);
    c.Points(pts);
    n.ProjectProbes();
    // The camera frame: our camera looks along -Z with Y up; OpenCV's along +Z with Y down.
    const Transform toCam = n.world * n.cameraInverse;
    std::vector<cv::Point3d> cam;
    for (const Vector& p : pts) {
      const Vector q = p * toCam;
      cam.emplace_back(q.x, -q.y, -q.z);
    }
    const double fx = n.projX * n.halfWidth, fy = -n.projY * n.halfHeight;
    const cv::Matx33d K(fx, 0, n.centreU, 0, fy, n.centreV, 0, 0, 1);
    // our radius is (x' aspect)^2 + y'^2 with x' = projX X/D, y' = projY Y/D
    const double k1 = k * n.projY * n.projY;
    const std::vector<double> dist = {k1, 0, 0, 0};
    std::vector<cv::Point2d> img;
    cv::projectPoints(cam, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, img);
    int visible = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (!Valid(n.probeImage.c[i])) continue;
      ++visible;
      EXPECT_NEAR(n.probeImage.a[i], img[i].x, 1e-9) << k << " " << i;
      EXPECT_NEAR(n.probeImage.b[i], img[i].y, 1e-9) << k << " " << i;
    }
    EXPECT_GT(visible, 20) << k;
  }
#endif
}

TEST(GeoHProject, MarginEdgesTwoThirdsRuleAndBounds) {
  Cam c(0.0);
  GeoHNode& n = *c.node;
  c.Points({});
  n.ProjectProbes();
  EXPECT_EQ(n.bounds[0], 1e30);
  EXPECT_EQ(n.bounds[2], -1e30);
  // A point that lands on the left margin exactly: build it from the pixel back.
  const Transform fromCam = Transform::Inverse(n.world * n.cameraInverse);
  auto at = [&](double u, double v, double depth) {
    const double xn = (u - n.centreU) / n.halfWidth, yn = (v - n.centreV) / n.halfHeight;
    // X = xn D / projX with D = -z * projZ... camera z = -depth
    const Vector camPt(xn * depth / n.projX, yn * depth / n.projY, -depth);
    return camPt * fromCam;
  };
  const double m = n.margin;
  const double W = n.imageWidth, H = n.imageHeight, e = 1e-6;
  c.Points({at(m + e, 300, 5), at(W - m - 1 - e, 300, 5), at(m - e, 300, 5), at(W - m - 1 + e, 300, 5),
            at(500, H - m - 1 - e, 5), at(500, H - m - 1 + e, 5), at(500, m + e, 5), at(500, m - e, 5)});
  n.ProjectProbes();
  EXPECT_NEAR(n.probeImage.a[0], m + e, 1e-9);  // the way back is exact to rounding
  const bool want[8] = {true, true, false, false, true, false, true, false};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Valid(n.probeImage.c[i]), want[i]) << i;
  EXPECT_NEAR(n.bounds[0], m + e, 1e-9);
  EXPECT_NEAR(n.bounds[2], W - m - 1 - e, 1e-9);

  // A negative quadratic: far off-centre 1 + k r^2 falls below 2/3.
  Cam neg(-0.3);
  GeoHNode& g = *neg.node;
  const Transform back = Transform::Inverse(g.world * g.cameraInverse);
  const Vector centre = Vector(0, 0, -5) * back;
  const Vector corner = Vector(0.95 * 5 / g.projX, 0.9 * 5 / g.projY, -5) * back;
  neg.Points({centre, corner});
  g.ProjectProbes();
  const double f = 1 + (-0.3) * (0.95 * g.aspect * 0.95 * g.aspect + 0.9 * 0.9);
  ASSERT_LT(f, 2.0 / 3.0);
  EXPECT_TRUE(Valid(g.probeImage.c[0]));
  EXPECT_FALSE(Valid(g.probeImage.c[1]));
}

TEST(GeoHProject, BlocksEqualOneSampleAtATime) {
  for (double k : {0.0, 0.07, -0.05}) {
    Cam c(k);
    GeoHNode& n = *c.node;
    const std::vector<Vector> pts = RandomPoints(64 * 3 + 17, 19);
    c.Points(pts);
    n.ProjectProbes();
    std::vector<double> u(n.probeImage.a, n.probeImage.a + pts.size()), v(n.probeImage.b, n.probeImage.b + pts.size()),
        mask(n.probeImage.c, n.probeImage.c + pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      c.Points({pts[i]});
      n.ProjectProbes();
      EXPECT_EQ(std::memcmp(&n.probeImage.a[0], &u[i], 8), 0) << i;
      EXPECT_EQ(std::memcmp(&n.probeImage.b[0], &v[i], 8), 0) << i;
      EXPECT_EQ(std::memcmp(&n.probeImage.c[0], &mask[i], 8), 0) << i;
    }
  }
}

}  // namespace
