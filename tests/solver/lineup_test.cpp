// The line-up camera fit: a generated camera sees a box at the origin; the
// checklines are its projected edges with noise. The best fit must give back
// the camera's rotation, field of view and (scaled) position, beside OpenCV's
// pose from the box corners; the grid sizes, the worker independence and the
// on-axis direction test hold.
#include "solver/lineup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kAspect = 1.5;
constexpr int32_t kWidth = 1920;

struct TrueCam {
  Transform pose;  // camera to world
  double fov;
};

TrueCam RandomCamera(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double az = (20.0 + 50.0 * u(rng)) * kDeg, el = (15.0 + 30.0 * u(rng)) * kDeg, dist = 3.0 + 1.5 * u(rng);
  const Vector pos = Vector(std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)) * dist;
  const Vector look = Vector(0.5, 0.4, 0.3) + Vector(u(rng) - 0.5, u(rng) - 0.5, u(rng) - 0.5) * 0.4;
  const Vector back = (pos - look).Normalized();
  const Vector right0 = Cross(Vector(0, 0, 1), back).Normalized(), up0 = Cross(back, right0);
  const double roll = (u(rng) - 0.5) * 20.0 * kDeg;
  const Vector right = right0 * std::cos(roll) + up0 * std::sin(roll), up = Cross(back, right);
  TrueCam t;
  t.pose.SetRow(0, right), t.pose.SetRow(1, up), t.pose.SetRow(2, back), t.pose.SetRow(3, pos);
  t.fov = (40.0 + 30.0 * u(rng)) * kDeg;
  return t;
}

Point Project(const TrueCam& c, const Vector& X) {
  const Vector pc = X * Transform::Inverse(c.pose);
  const double f = 1.0 / std::tan(c.fov / 2.0);
  return Point(f * pc.x / -pc.z, -f * kAspect * pc.y / -pc.z);
}

struct Edge {
  Vector a, b;
  int32_t flags;
};

// Box edges along the axes from the origin corner, sizes 1 x 0.8 x 0.6.
const Edge kEdges[] = {
    {{0, 0, 0}, {1, 0, 0}, 1 | LINEUP_ON_AXIS | LINEUP_HAS_LENGTH},
    {{0, 0, 0}, {0, 0.8, 0}, 2 | LINEUP_ON_AXIS},
    {{0, 0, 0}, {0, 0, 0.6}, 3 | LINEUP_ON_AXIS},
    {{0, 0.8, 0}, {1, 0.8, 0}, 1},
    {{1, 0, 0}, {1, 0.8, 0}, 2},
    {{1, 0, 0}, {1, 0, 0.6}, 3},
    {{0, 0.8, 0.6}, {1, 0.8, 0.6}, 1},
    {{1, 0.8, 0}, {1, 0.8, 0.6}, 3},
};

LineupState StateFor(const TrueCam& cam, double noisePx, std::mt19937& rng) {
  std::normal_distribution<double> nx(0.0, noisePx / (kWidth / 2.0)), ny(0.0, noisePx / (kWidth / kAspect / 2.0));
  LineupState s;
  s.aspect = kAspect;
  s.imageWidth = kWidth;
  s.solveFov = true;
  s.knownLength = 1.0;
  for (const Edge& e : kEdges) {
    const Point p = Project(cam, e.a), q = Project(cam, e.b);
    LineupLine L;
    L.x1 = p.x + nx(rng), L.y1 = p.y + ny(rng), L.x2 = q.x + nx(rng), L.y2 = q.y + ny(rng);
    L.flags = e.flags;
    L.line = static_cast<int32_t>(s.lines.size());
    if (e.flags & LINEUP_HAS_LENGTH) s.lengthLine = L.line;
    s.lines.push_back(L);
  }
  // A coarse grid keeps the test short; the fits start from every quarter.
  s.elevStep = 40.0, s.aziStep = 45.0, s.rollStep = 60.0;
  return s;
}

double RotationDeg(const Transform& a, const Transform& b) {
  double tr = 0.0;
  for (int i = 0; i < 3; ++i) tr += Dot(a.Row(i), b.Row(i));
  return std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
}

TEST(Lineup, GridSizes) {
  LineupState s;
  MakeLineupCandidates(s);
  EXPECT_EQ(s.candidates.size(), 4752u);
  s.elevStep = 8.0, s.aziStep = 8.0, s.rollStep = 10.0;
  MakeLineupCandidates(s);
  EXPECT_EQ(s.candidates.size(), 34020u);
  EXPECT_EQ(s.candidates[100].index, 100);
  EXPECT_DOUBLE_EQ(s.candidates[0].error, -1.0);
}

TEST(Lineup, BestFitGivesBackTheCamera) {
  std::mt19937 rng(11);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const TrueCam cam = RandomCamera(rng);
    LineupState s = StateFor(cam, 0.2, rng);
    MakeLineupCandidates(s);
    ParallelTaskPool pool(4);
    SearchLineupCandidates(s, &pool);
    ASSERT_FALSE(s.candidates.empty());
    const LineupCandidate& best = s.candidates[0];
    EXPECT_LT(best.error, 1.0) << "hpix";
    EXPECT_LT(RotationDeg(best.pose, cam.pose), 0.1);
    EXPECT_NEAR(best.fov / kDeg, cam.fov / kDeg, 0.2);
    Transform scaled = best.pose;
    ScaleLineupPose(scaled, best.fov, s, 10.0);
    EXPECT_LT((scaled.Origin() - cam.pose.Origin()).Length() / cam.pose.Origin().Length(), 0.005);
    for (const LineupCandidate& c : s.candidates) EXPECT_EQ(CheckOnAxisDirections(c), 1);
#ifdef ZV_HAVE_OPENCV
    // OpenCV's pose from the seven visible box corners with the fitted focal.
    const std::vector<Vector> corners = {{0, 0, 0}, {1, 0, 0}, {0, 0.8, 0}, {0, 0, 0.6}, {1, 0.8, 0}, {1, 0, 0.6},
                                         {0, 0.8, 0.6}, {1, 0.8, 0.6}};
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    const double H = kWidth / kAspect;
    for (const Vector& v : corners) {
      const Point p = Project(cam, v);
      obj.emplace_back(v.x, v.y, v.z);
      img.emplace_back((p.x + 1.0) * kWidth / 2.0, (p.y + 1.0) * H / 2.0);
    }
    const double fx = (kWidth / 2.0) / std::tan(best.fov / 2.0);
    const cv::Mat K = (cv::Mat_<double>(3, 3) << fx, 0, kWidth / 2.0, 0, fx, H / 2.0, 0, 0, 1);
    cv::Mat rvec, tvec, R;
    ASSERT_TRUE(cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE));
    cv::Rodrigues(rvec, R);
    // OpenCV's camera axes (x right, y down, z forward) in the world are R's rows.
    Transform cvPose;
    const double flip[3] = {1, -1, -1};
    for (int r = 0; r < 3; ++r) cvPose.SetRow(r, Vector(R.at<double>(r, 0), R.at<double>(r, 1), R.at<double>(r, 2)) * flip[r]);
    EXPECT_LT(RotationDeg(best.pose, cvPose), 0.1);
#endif
  }
}

TEST(Lineup, SameCandidatesWithAnyWorkerCount) {
  std::mt19937 rng(5);
  const TrueCam cam = RandomCamera(rng);
  const LineupState base = StateFor(cam, 0.2, rng);
  std::vector<std::vector<std::pair<int32_t, double>>> results;
  for (int workers : {0, 1, 16}) {
    LineupState s = base;
    MakeLineupCandidates(s);
    if (workers == 0) {
      SearchLineupCandidates(s, nullptr);
    } else {
      ParallelTaskPool pool(workers);
      SearchLineupCandidates(s, &pool);
    }
    std::vector<std::pair<int32_t, double>> r;
    for (const LineupCandidate& c : s.candidates) r.emplace_back(c.index, c.error);
    results.push_back(r);
  }
  ASSERT_FALSE(results[0].empty());
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// A line drawn from the positive end of its axis towards the origin is
// rejected; the same line drawn the other way passes.
TEST(Lineup, OnAxisDirection) {
  std::mt19937 rng(3);
  const TrueCam cam = RandomCamera(rng);
  LineupCandidate c;
  c.aspect = kAspect;
  c.pose = cam.pose;
  c.fov = cam.fov;
  for (const Edge& e : kEdges) {
    const Point p = Project(cam, e.a), q = Project(cam, e.b);
    c.lines.push_back(LineupLine{p.x, p.y, q.x, q.y, e.flags, 0});
  }
  EXPECT_EQ(CheckOnAxisDirections(c), 1);
  std::swap(c.lines[1].x1, c.lines[1].x2);
  std::swap(c.lines[1].y1, c.lines[1].y2);
  EXPECT_EQ(CheckOnAxisDirections(c), 0);
}

// Without a length line the camera ends at half the world size; a length
// line whose end ray runs along its axis leaves the pose unscaled.
TEST(Lineup, ScaleRules) {
  LineupState s;
  s.aspect = kAspect;
  Transform pose;
  pose.SetRow(3, Vector(1, 0, 0));
  ScaleLineupPose(pose, 1.0, s, 8.0);
  EXPECT_NEAR(pose.Origin().Length(), 4.0, 1e-12);
  // Camera at (1, 0, 0) looking down -x along the X axis: the centre ray is the axis.
  Transform along;
  along.SetRow(0, Vector(0, 1, 0)), along.SetRow(1, Vector(0, 0, 1)), along.SetRow(2, Vector(1, 0, 0));
  along.SetRow(3, Vector(1, 0, 0));
  s.lines.push_back(LineupLine{0.0, 0.0, 0.3, 0.0, 1 | LINEUP_ON_AXIS | LINEUP_HAS_LENGTH, 0});
  s.lengthLine = 0;
  s.knownLength = 5.0;
  ScaleLineupPose(along, 1.0, s, 8.0);
  EXPECT_NEAR(along.Origin().Length(), 1.0, 1e-12);
}

}  // namespace
