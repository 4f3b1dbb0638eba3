// "Scene.Solve()" in a script against the solve the menu runs, on one
// generated shot: the same camera path, field of view and tracker positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bundle/genscene.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scripting/testkit.h"

namespace {

using namespace phtest;

struct Solved {
  std::vector<Transform> poses;
  std::vector<Vector> points;
  double fov = 0;
};

Solved Read(SceneDoc& doc, int32_t frames) {
  LeafPhase ph(doc);
  Solved s;
  for (int32_t f = 0; f < frames; ++f) {
    Transform T;
    int32_t kt = 0;
    ph.GetObjSolvedPose(0, f, T, kt);
    s.poses.push_back(T);
  }
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    Vector v;
    ph.GetTrkSolved(v, t);
    s.points.push_back(v);
  }
  ph.GetObjFov(0, 0, s.fov);
  return s;
}

TEST(SceneSolve, ScriptSolveEqualsTheMenusSolveRun) {
  InstallPhaseHooks();
  GenOptions opt;
  opt.frames = 30;
  opt.trackers = 50;
  opt.gapRate = 0.0;
  opt.lensMode = FOV_FIXED;
  GenScene g = MakeScene(61u, opt);
  BakeTruth(g);
  MemPhase& p = g.phase;
  p.objs[0].mode = SOLVE_AUTO;
  p.objs[0].solved.clear();
  for (auto& [f, v] : p.objs[0].fov) v = 50.0 * M_PI / 180.0;
  for (MemTrk& t : p.trks) t.isSolved = false, t.solvedPos = Vector();

  TrkScene menu(30);
  WriteMemScene(p, menu);
  menu.doc.solveClearMode = 2, menu.doc.solvePhase = -1;
  ASSERT_EQ(RunSolveHeadless(menu.doc, 0), 1);
  const Solved want = Read(menu.doc, opt.frames);

  TrkScene script(30);
  WriteMemScene(p, script);
  SceneHost host;
  RunScript(script.doc, "Scene.Solve()");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(script.doc.solveClearMode, 2);
  EXPECT_EQ(script.doc.solvePhase, -1);
  const Solved got = Read(script.doc, opt.frames);

  ASSERT_EQ(got.points.size(), want.points.size());
  double worst = 0, extent = 0;
  for (size_t i = 0; i < want.points.size(); ++i) {
    const Vector d = got.points[i] - want.points[i];
    worst = std::max(worst, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    const Vector e = want.points[i] - want.points[0];
    extent = std::max(extent, std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
  }
  for (int32_t f = 0; f < opt.frames; ++f)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(got.poses[f].m[r][c] - want.poses[f].m[r][c]));
  ASSERT_GT(extent, 0);
  std::printf("script against menu solve: largest difference %.3g (scene extent %.3g), FOV %.9g vs %.9g\n", worst,
              extent, got.fov, want.fov);
  // The solver's threaded sums differ in their last bits from run to run.
  EXPECT_LE(worst, 1e-7 * extent);
  EXPECT_NEAR(got.fov, want.fov, 1e-8);
  // The solve moved the scene off the unsolved start.
  EXPECT_GT(extent, 1e-6);
}

}  // namespace
