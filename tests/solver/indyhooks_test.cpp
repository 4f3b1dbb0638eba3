// The solver's step for individual motion-capture trackers as the program and
// batch runs install it: over a run's phase it triangulates the linked
// trackers and answers the error; without it the step does nothing.
#include "solver/indyhooks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "scenedb/objattr.h"
#include "solver/solverun.h"

namespace {

// Two cameras at (±6, -8, 1) looking at the origin, each with a mocap object
// whose trackers see three still points; camera 1's link to camera 0's.
void TwoCameraScene(MemPhase& p, const Vector* points, int32_t count) {
  p.shots.assign(2, MemShot());
  for (int32_t c = 0; c < 2; ++c) {
    MemObj cam;
    cam.parent = c, cam.shot = c, cam.plain[5] = 1.0;
    p.objs.push_back(cam);
  }
  for (int32_t c = 0; c < 2; ++c) {
    MemObj mo;
    mo.parent = c, mo.shot = c, mo.mode = SOLVE_MOCAP;
    p.objs.push_back(mo);
  }
  for (int32_t c = 0; c < 2; ++c) {
    const Vector pos(c == 0 ? 6.0 : -6.0, -8.0, 1.0);
    const Vector back = pos.Normalized(), right = Cross(Vector(0, 0, 1), back).Normalized(), up = Cross(back, right);
    Transform pose;
    pose.SetRow(0, right), pose.SetRow(1, up), pose.SetRow(2, back), pose.SetRow(3, pos);
    const double f = 1.0 / std::tan(0.5);  // a field of view of 1 radian
    for (int32_t fr = 0; fr <= p.shots[c].end; ++fr) {
      p.SetObjTransform(c, fr, pose, SAMPLE_VALID, 0);
      p.objs[c].fov[fr] = 1.0;
    }
    for (int32_t j = 0; j < count; ++j) {
      MemTrk t;
      t.obj = 2 + c;
      t.link = c == 0 ? -1 : j;
      const Vector pc = points[j] * Transform::Inverse(pose);
      for (int32_t fr = 0; fr <= p.shots[c].end; ++fr)
        t.keys[fr] = {pc.x * f / -pc.z, -p.shots[c].aspect * pc.y * f / -pc.z};
      p.objs[2 + c].trackers.push_back(static_cast<int32_t>(p.trks.size()));
      p.trks.push_back(t);
    }
  }
}

TEST(IndyHooks, TheInstalledStepTriangulatesTheLinkedTrackers) {
  const Vector pts[3] = {Vector(0.5, 0.2, -0.3), Vector(-0.4, 0.1, 0.6), Vector(0.0, -0.5, 0.1)};
  MemPhase p;
  TwoCameraScene(p, pts, 3);
  Crank crank(p, p, nullptr);
  EXPECT_EQ(CurrentSolveStepHooks().SolveIndividualTrackers(crank), 0.0);
  EXPECT_TRUE(p.trks[0].indPath.empty());
  SolveStepHooks* before = SetSolveStepHooks(&IndySolveStepForm(CurrentSolveStepHooks()));
  const double rms = CurrentSolveStepHooks().SolveIndividualTrackers(crank);
  SetSolveStepHooks(before);
  EXPECT_GE(rms, 0.0);
  EXPECT_LT(rms, 1e-6);
  for (int32_t t = 0; t < 6; ++t) {
    Vector X;
    ASSERT_EQ(p.GetTrkIndPathKey(t, 4, X), 2);
    EXPECT_LT((X - pts[t % 3]).Length(), 1e-5);
  }
  // Uninstalled, the step is the one before again.
  MemPhase q;
  TwoCameraScene(q, pts, 3);
  Crank again(q, q, nullptr);
  EXPECT_EQ(CurrentSolveStepHooks().SolveIndividualTrackers(again), 0.0);
  EXPECT_TRUE(q.trks[0].indPath.empty());
}

}  // namespace
