#include <gtest/gtest.h>

#include <cmath>

#include "lens/gridrect.h"
#include "gridkit.h"
#include "testkit.h"

namespace {
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// A grid filling the frame, tilted about its x axis and seen in perspective.
GridShot TiltedShot(double tiltDeg) {
  GridShot s;
  s.w = 960, s.h = 540;
  s.spacing = 0.1;
  s.tiltX = tiltDeg * kDeg;
  s.distance = 30.0;
  s.minX = -24, s.maxX = 24, s.minY = -16, s.maxY = 16;
  return s;
}
}  // namespace

TEST(RectTiltTest, FindsTheTiltOfAGrid) {
  for (double tilt : {8.0, -8.0, 0.0}) {
    SCOPED_TRACE(tilt);
    const GridShot s = TiltedShot(tilt);
    GridRectifier r;
    s.Setup(r);
    s.Fill(r);
    r.BuildGridLines();
    r.gridSpacing = 1.0;
    r.gridDistance = s.distance;
    r.visible = [](double u, double v) { return std::fabs(u) <= 1 && std::fabs(v) <= 1; };  // the frame
    const std::vector<Point> before = r.imagePts;
    ASSERT_TRUE(r.FindTilt()) << r.log;
    EXPECT_NEAR(std::fabs(r.tiltAngles[0]) / kDeg, std::fabs(tilt), 0.2) << r.log;
    EXPECT_NEAR(r.tiltAngles[1] / kDeg, 0.0, 0.2);
    EXPECT_NEAR(r.tiltAngles[2] / kDeg, 0.0, 0.2);
    EXPECT_NE(r.log.find("Grid T/P/R angles: "), std::string::npos);
    if (tilt == 0.0) {
      // Square on: the points keep their image positions.
      ASSERT_EQ(r.imagePts.size(), before.size());
      for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(r.imagePts[i].x, before[i].x, 1e-3);
    }
  }
}

TEST(RectTiltTest, PairsAndFailures) {
  GridRectifier r;
  r.srcW = 640, r.srcH = 360, r.aspect = 16.0 / 9.0, r.invAspect = 9.0 / 16.0;
  for (int y = -2; y <= 2; ++y)
    for (int x = -3; x <= 3; ++x) r.AddPoint(x, y, x * 0.1, y * 0.1);
  r.BuildGridLines();
  std::vector<GridRectifier::TiltPair> pairs;
  // Centre (0, 0): 3 x 2 groups of four cells, four pairs each.
  EXPECT_EQ(r.CollectTiltPairs(pairs, 0, 0, Point(0, 0)), 24);
  for (const auto& p : pairs) EXPECT_NEAR(p.kind == 0 ? p.y1 - p.y2 : p.x1 - p.x2, 0.0, 1e-12);
  pairs.clear();
  // A masked right half stops the march at its edge.
  r.visible = [](double u, double) { return u < 0.1; };
  const Point edge = r.MarchToEdge(Point(0, 0), Point(1, 0));
  EXPECT_NEAR(edge.x * 0.1 * r.invAspect, 0.1, 1e-5);
  GridRectifier empty;
  EXPECT_FALSE(empty.FindTilt());
  EXPECT_NE(empty.log.find("Couldn't find tracker closest to the center?Couldn't correct tilt.\n"), std::string::npos);
}
