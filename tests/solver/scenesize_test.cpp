#include "solver/scenesize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/solvekit.h"
#include "foundation/rrand48.h"
#include "solver/framepose_kit.h"
#include "solver/fuzz.h"
#include "solver/solverun.h"

namespace {

// Frames and trackers of o unsolved.
void Clear(CrankObj& o) {
  for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false);
  for (auto& t : o.trks) t->solvable = 0;
}

PoseOpts Frames(int32_t n) {
  PoseOpts p;
  p.frames = n;
  return p;
}

}  // namespace

TEST(SceneSize, NiceTableAndRounding) {
  PoseScene s;
  BuildPoseScene(s, 1, Frames(3));
  const std::vector<double>& t = s.crank->crank.worldSizes;
  ASSERT_EQ(t.size(), 63u);
  EXPECT_NEAR(t[0], 1e-10, 1e-24);
  const double lo = t[0];
  EXPECT_EQ(t[30], 1.0);
  EXPECT_EQ(t[31], 2.0);
  EXPECT_EQ(t[32], 5.0);
  EXPECT_EQ(t[62], 5e10);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  struct Row {
    double l, expect;
  };
  // Between a and b the geometric mean decides: sqrt(2 * 5) = 3.16.
  for (const Row& r : {Row{3.7, 5.0}, Row{3.1, 2.0}, Row{2.0, 2.0}, Row{1e-12, lo}, Row{1e12, 5e10},
                       Row{14.0, 10.0}, Row{15.0, 20.0}})
    EXPECT_DOUBLE_EQ(RoundToNiceSize(t.data(), 63, r.l), r.expect) << r.l;
}

TEST(SceneSize, UpdateFromTheSolvedBox) {
  struct Row {
    const char* name;
    std::vector<Vector> framePos;  // solved frames
    double expect;
  };
  // A flat box (one axis only) still has a diagonal.
  const std::vector<Row> rows = {
      {"3.7 along x", {Vector(0, 0, 0), Vector(3.7, 0, 0)}, 5.0},
      {"3.1 along x", {Vector(0, 0, 0), Vector(3.1, 0, 0)}, 2.0},
      {"flat 3-4-0", {Vector(0, 0, 1), Vector(3, 4, 1)}, 5.0},
      {"a single point", {Vector(1, 1, 1)}, 10.0},
      {"nothing solved", {}, 10.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PoseScene s;
    BuildPoseScene(s, 1, Frames(4));
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    Clear(o);
    o.wldSize = 10.0;
    for (size_t i = 0; i < r.framePos.size(); ++i) o.SetCamValid(int32_t(i), true), o.SetPos(int32_t(i), r.framePos[i]);
    c.UpdateSceneSize(0);
    EXPECT_EQ(o.wldSize, r.expect);
  }
  {
    SCOPED_TRACE("keepWorldSize");
    PoseScene s;
    BuildPoseScene(s, 1, Frames(4));
    SolveRun& c = *s.crank;
    c.crank.options.keepWorldSize = 1;
    const double before = c.crank.obj[0]->wldSize;
    c.UpdateSceneSize(0);
    EXPECT_EQ(c.crank.obj[0]->wldSize, before);
  }
  {
    SCOPED_TRACE("a lock on one axis only");
    PoseScene s;
    BuildPoseScene(s, 1, Frames(4));
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    Clear(o);
    o.wldSize = 10.0;
    c.crank.constrain = 1;
    o.trks[0]->trkLockAsked = 1;
    o.trks[0]->seedPos = Vector(40, 0, 0);
    c.UpdateSceneSize(0);
    EXPECT_EQ(o.wldSize, 10.0);
  }
  {
    SCOPED_TRACE("tracker quantiles and far trackers on the new sphere");
    PoseScene s;
    BuildPoseScene(s, 1, Frames(4));
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    Clear(o);
    o.wldSize = 10.0;
    // Eleven trackers 0..100 along x: ranks 3 and 7 span 30..70, the
    // outliers are ignored: diagonal 40 -> 50.
    for (int i = 0; i <= 10; ++i) o.trks[i]->solvable = 1, o.trks[i]->trkPos = Vector(10.0 * i, 0, 0);
    o.trks[0]->trkPos = Vector(-1e6, 0, 0);
    CrankTrk& far = *o.trks[15];
    far.solvable = 1, far.isFar = 1, far.trkPos = Vector(0, 10, 0), far.seedPos = Vector(0, 0, 10);
    Bounds3 box;
    o.ExtendBounds(box, false);
    EXPECT_EQ(box.lo[0], 30.0);
    EXPECT_EQ(box.hi[0], 70.0);
    c.UpdateSceneSize(0);
    EXPECT_EQ(o.wldSize, 50.0);
    EXPECT_EQ(far.trkPos, Vector(0, 50, 0));
    EXPECT_EQ(far.seedPos, Vector(0, 0, 50));
  }
}

TEST(SceneSize, SelectTwoQuantilesMatchesSorting) {
  std::mt19937 rng(3);
  for (int32_t n : {1, 2, 3, 7, 10, 101, 1000}) {
    for (int dup = 0; dup < 2; ++dup) {
      std::vector<double> v(n);
      for (double& x : v) x = dup ? double(rng() % 5) : std::uniform_real_distribution<double>(-1, 1)(rng);
      std::vector<double> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      const int32_t a = static_cast<int32_t>(std::nearbyint((n - 1) * 0.3));
      const int32_t b = static_cast<int32_t>(std::nearbyint((n - 1) * 0.7));
      double va = -99, vb = -99;
      SelectTwoQuantiles(v.data(), n, a, b, &va, &vb);
      EXPECT_EQ(va, sorted[a]) << n;
      EXPECT_EQ(vb, sorted[b]) << n;
      std::sort(v.begin(), v.end());
      EXPECT_EQ(v, sorted);  // reordered, nothing lost
    }
  }
}

// Two cameras half a unit apart on every frame with a known distance of 1:
// both are scaled by 2 about the better-solved eye.
TEST(SceneSize, StereoCamerasScaledAboutTheBetterEye) {
  PoseScene s;
  BuildPoseScene(s, 9, Frames(6), [](MemPhase& p) {
    p.shots.push_back(p.shots[0]);
    p.AddObject(-1, "Camera02", 1);
    for (int32_t i = 0; i < 5; ++i) p.AddTracker(1, 0, 5);
  });
  SolveRun& c = *s.crank;
  CrankObj& L = *c.crank.obj[0];
  CrankObj& R = *c.crank.obj[1];
  L.stereo = CRSTEREO_LEFT, L.partner = 1;
  R.stereo = CRSTEREO_RIGHT, R.partner = 0;
  for (int32_t f = 0; f < 6; ++f) R.SetPos(f, L.Pos(f) + Vector(0.3, 0.4, 0.0));
  R.SetCamValid(0, false);  // the left eye is the better solved
  L.cam->stereoMode[0] = STEREO_KNOWN;
  L.cam->iodLockTo.assign(6, 1.0);
  std::vector<Vector> lp, rp, tp;
  for (int32_t f = 0; f < 6; ++f) lp.push_back(L.Pos(f)), rp.push_back(R.Pos(f));
  for (auto& t : L.trks) tp.push_back(t->trkPos);
  const Vector centre = L.Pos(1);  // the first frame solved in both
  ASSERT_EQ(c.ScaleStereoCameras(0), 1);
  for (int32_t f = 1; f < 6; ++f) {
    EXPECT_NEAR((L.Pos(f) - R.Pos(f)).Length(), 1.0, 1e-12);
    EXPECT_LT((L.Pos(f) - (centre + (lp[f] - centre) * 2.0)).Length(), 1e-12);
    EXPECT_LT((R.Pos(f) - (centre + (rp[f] - centre) * 2.0)).Length(), 1e-12);
  }
  EXPECT_LT((L.trks[0]->trkPos - (centre + (tp[0] - centre) * 2.0)).Length(), 1e-12);
  EXPECT_EQ(L.stereoScaled, 1);
  EXPECT_EQ(R.stereoScaled, 1);
  // Geometry measured from commonly solved frames, or a distance not Known:
  // nothing. Stereo settings to solve alone do not stop the scaling.
  L.cam->hasStereoGeom = 1;
  EXPECT_EQ(c.ScaleStereoCameras(0), 1);
  EXPECT_NEAR((L.Pos(2) - R.Pos(2)).Length(), 1.0, 1e-12);
  L.stereoLinked = 1;
  EXPECT_EQ(c.ScaleStereoCameras(0), 0);
  L.stereoLinked = 0;
  L.cam->stereoMode[0] = STEREO_FIXED;
  EXPECT_EQ(c.ScaleStereoCameras(0), 0);
}

// Fixed-lens fields of view of 40 and 50 degrees average over the angles.
TEST(SceneSize, AverageFixedFocalOverAngles) {
  PoseScene s;
  BuildPoseScene(s, 1, Frames(3));
  CrankLens& L = *s.crank->crank.lens[0];
  L.SetLensValid(2, false);
  L.fovScale = 1.0;
  L.invTanHalfFov[0] = 1.0 / std::tan(20.0 * M_PI / 180);
  L.invTanHalfFov[1] = 1.0 / std::tan(25.0 * M_PI / 180);
  L.invTanHalfFov[2] = 7.0;
  AverageFixedFocal(L);
  EXPECT_NEAR(L.fovScale, 1.0 / std::tan(22.5 * M_PI / 180), 1e-14);
  EXPECT_EQ(L.invTanHalfFov[0], 1.0);
  EXPECT_EQ(L.invTanHalfFov[1], 1.0);
  EXPECT_EQ(L.invTanHalfFov[2], 7.0);
}

// ---------------------------------------------------------------- fuzz

TEST(Fuzz, ZeroDrawsNothingAndChangesNoBit) {
  GenOptions g;
  g.hold = true;
  GenScene s = MakeScene(2, g);
  Crank& c = *s.crank;
  CrankObj& o = *c.obj[0];
  const Snapshot before = Snap(c);
  const int64_t draws = FuzzDrawCount();
  o.PointFuzz(0.0);
  o.PathFuzz(0.0);
  o.RotationFuzz(0.0);
  EXPECT_EQ(FuzzDrawCount(), draws);
  EXPECT_TRUE(SameBits(before, Snap(c)));
}

TEST(Fuzz, DrawsLocksAndHolds) {
  GenOptions g;
  g.hold = true;  // frames 3..5
  GenScene s = MakeScene(2, g);
  Crank& c = *s.crank;
  CrankObj& o = *c.obj[0];
  ASSERT_FALSE(o.holdFrame.empty());
  // The offsets are the generator's draws, u = next * 2^-31 * 2 - 1.
  SeedFuzzRandom(77);
  RRand48 ref(77);
  auto u = [&] { return ref.Next() * (2.0 / 2147483648.0) - 1.0; };
  for (auto& t : o.trks) t->solvable = 0;
  CrankTrk& a = *o.trks[0];
  CrankTrk& far = *o.trks[1];
  a.solvable = 1, a.trkLock = 3;  // X and Y locked
  far.solvable = 1, far.isFar = 1, far.trkPos = Vector(0, 1, 0) * o.wldSize;
  const Vector a0 = a.trkPos;
  const double v = 0.02;
  const double dz = u() * v * o.wldSize;
  const Vector farOff{u(), u(), u()};
  o.PointFuzz(v);
  EXPECT_EQ(a.trkPos.x, a0.x);
  EXPECT_EQ(a.trkPos.y, a0.y);
  EXPECT_DOUBLE_EQ(a.trkPos.z, a0.z + dz);
  const Vector fexp = (Vector(0, o.wldSize, 0) + farOff * (v * o.wldSize)).Normalized() * o.wldSize;
  EXPECT_LT((far.trkPos - fexp).Length(), 1e-12);
  EXPECT_NEAR(far.trkPos.Length(), o.wldSize, 1e-12);

  std::vector<double> pos = o.pathPos, rot = o.pathRot;
  o.PathFuzz(v);
  o.RotationFuzz(v);
  for (int32_t f = 0; f < o.nframe; ++f) {
    const bool held = o.holdFrame[f] != 0;
    double dp = 0, dr = 0;
    for (int k = 0; k < 3; ++k) {
      dp = std::max(dp, std::fabs(o.pathPos[3 * f + k] - pos[3 * f + k]));
      EXPECT_LE(std::fabs(o.pathPos[3 * f + k] - pos[3 * f + k]), v * o.wldSize);
    }
    for (int k = 0; k < 9; ++k) dr = std::max(dr, std::fabs(o.pathRot[9 * f + k] - rot[9 * f + k]));
    if (held) {
      EXPECT_EQ(dp, 0.0) << f;
      EXPECT_EQ(dr, 0.0) << f;
    } else {
      EXPECT_GT(dp, 0.0) << f;
      EXPECT_GT(dr, 0.0) << f;
    }
  }
  // A tripod path is left; its rotations move.
  o.isTripod = 1;
  pos = o.pathPos;
  o.PathFuzz(v);
  EXPECT_EQ(o.pathPos, pos);
}

// Trackers spanning 10 units between the 20 % and 80 % ranks with a scene
// size of 1: the seed is scaled by 0.06, unless a camera lies farther.
TEST(Fuzz, SeedScaledToTheSceneSize) {
  for (double camDist : {5.0, 20.0}) {
    PoseScene s;
    BuildPoseScene(s, 1, Frames(3));
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    o.wldSize = 1.0;
    for (auto& t : o.trks) t->solvable = 0;
    // Eleven trackers at x = 2 i: ranks ceil(2.2) = 3 and floor(8) = 8 lie 10 apart.
    for (int i = 0; i < 11; ++i) o.trks[i]->solvable = 1, o.trks[i]->trkPos = Vector(2.0 * i, 0.1 * i, 0.0);
    o.SetPos(0, Vector(0, -camDist, 0));
    o.SetPos(1, Vector(1, -1, 0));
    o.SetPos(2, Vector(0, 0, 1));
    const double m = (Vector(16, 0.8, 0) - Vector(6, 0.3, 0)).Length();
    const double expect = std::min(0.6 / m, 0.8 / camDist);
    ASSERT_TRUE(o.ScaleSeedToSceneSize());
    EXPECT_NEAR(o.trks[5]->trkPos.x, 10.0 * expect, 1e-12);
    EXPECT_NEAR(o.Pos(0).y, -camDist * expect, 1e-12);
    if (camDist == 5.0) EXPECT_NEAR(expect, 0.06 * 10.0 / m, 1e-15);
  }
  PoseScene s;
  BuildPoseScene(s, 1, Frames(3));
  CrankObj& o = *s.crank->crank.obj[0];
  for (auto& t : o.trks) t->trkPos = Vector(1, 1, 1);
  EXPECT_FALSE(o.ScaleSeedToSceneSize());  // no extent
  o.mode = SOLVE_REFINE;
  EXPECT_TRUE(o.ScaleSeedToSceneSize());
}

// A moving object seen by both eyes, its two solutions half as far apart as
// the cameras: both are scaled by 2 about the better-solved one.
TEST(SceneSize, StereoObjectsFollowTheCameras) {
  PoseScene s;
  BuildPoseScene(s, 9, Frames(5), [](MemPhase& p) {
    p.shots.push_back(p.shots[0]);
    p.AddObject(-1, "Camera02", 1);
    p.AddObject(0, "ObjL", 0);
    p.AddObject(1, "ObjR", 1);
    for (int32_t o = 1; o < 4; ++o) p.AddTracker(o, 0, 4);
  });
  SolveRun& c = *s.crank;
  CrankObj& cL = *c.crank.obj[0];
  CrankObj& cR = *c.crank.obj[1];
  CrankObj& L = *c.crank.obj[2];
  CrankObj& R = *c.crank.obj[3];
  L.stereo = CRSTEREO_LEFT, L.partner = 3, R.stereo = CRSTEREO_RIGHT, R.partner = 2;
  L.is_object = R.is_object = OBJ_IN_WLD;
  for (int32_t f = 0; f < 5; ++f) {
    for (CrankObj* x : {&cL, &cR, &L, &R}) x->SetCamValid(f, true);
    cR.SetPos(f, cL.Pos(f) + Vector(1, 0, 0));
    L.SetPos(f, Vector(f, 2, 0));
    R.SetPos(f, Vector(f + 0.5, 2, 0));
  }
  R.SetCamValid(0, false);
  EXPECT_EQ(c.ScaleStereoObjects(2), 0);  // the cameras are not scaled yet
  cL.stereoScaled = 1;
  const Vector centre = L.Pos(1);
  std::vector<Vector> lp, rp;
  for (int32_t f = 0; f < 5; ++f) lp.push_back(L.Pos(f)), rp.push_back(R.Pos(f));
  L.trks[0]->solvable = 1, L.trks[0]->trkPos = Vector(0.25, -0.5, 1.0);
  // The world position of that tracker at frame 2, to scale about the centre.
  auto world = [&](int32_t f) {
    double Rm[3][3];
    L.GetRot(f, Rm);
    const Vector q = L.trks[0]->trkPos;
    // Object-to-world rotation columns: the kind's angles' matrix times q.
    return Vector(Rm[0][0] * q.x + Rm[0][1] * q.y + Rm[0][2] * q.z, Rm[1][0] * q.x + Rm[1][1] * q.y + Rm[1][2] * q.z,
                  Rm[2][0] * q.x + Rm[2][1] * q.y + Rm[2][2] * q.z) +
           L.Pos(f);
  };
  const Vector w2 = world(2);
  ASSERT_EQ(c.ScaleStereoObjects(2), 1);
  // Its own coordinates only scale; its world point scales about the centre.
  EXPECT_EQ(L.trks[0]->trkPos, Vector(0.5, -1.0, 2.0));
  EXPECT_LT((world(2) - (centre + (w2 - centre) * 2.0)).Length(), 1e-12);
  for (int32_t f = 1; f < 5; ++f) {
    EXPECT_NEAR((L.Pos(f) - R.Pos(f)).Length(), 1.0, 1e-12);
    EXPECT_LT((L.Pos(f) - (centre + (lp[f] - centre) * 2.0)).Length(), 1e-12);
  }
  EXPECT_EQ(L.stereoScaled + R.stereoScaled, 2);
  EXPECT_EQ(c.ScaleStereoObjects(2), 0);  // once
}
