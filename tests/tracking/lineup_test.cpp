// The line-up camera fit: a generated camera sees a box at the origin; the
// checklines are its projected edges with noise. The best fit must give back
// the camera's rotation, field of view and (scaled) position, beside OpenCV's
// pose from the box corners; the grid sizes, the worker independence and the
// on-axis direction test hold.
#include "tracking/lineup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tracking/lineupkit.h"


namespace {

using namespace lineuptest;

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
    // OpenCV's pose from the box corners with the fitted focal.
    Transform cvPose;
    ASSERT_TRUE(PnPPose(cam, best.fov, cvPose));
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
