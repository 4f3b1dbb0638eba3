// Automatic placement of generated solved scenes: a ground plane with a row of
// trackers, a dense cluster and clutter above it, seen in scrambled solver
// coordinates; the placement must recover the plane, row, cluster and scale.
#include "solver/autoplace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "bundle/memphase.h"
#include "numeric/vec3.h"

namespace {

struct Built {
  MemPhase p;
  std::vector<Vector> truth;  // tracker positions in the placed frame
  int32_t rowFirst = 0, rowCount = 0, clusterFirst = 0, clusterCount = 0, linkA = -1, linkB = -1;
};

// Truth: plane z = 0 with a row along x at y = 3 through a cluster at (2, 3, 0) and
// scattered plane points; clutter above. Solver coordinates: p -> (p*R0)*s0 + o0.
Built Make(uint32_t seed, double noise, const Transform& R0, double s0, bool link) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  Built b;
  MemPhase& p = b.p;
  p.shots[0].end = 3;
  p.AddObject(-1, "Camera01");
  auto add = [&](const Vector& v) {
    b.truth.push_back(v);
    const int32_t t = p.AddTracker(0, 0, 3);
    p.trks[t].isSolved = true;
    p.trks[t].solvedPos = RotateVector(v + Vector(U(rng), U(rng), U(rng)) * noise, R0) * s0 + R0.Origin();
    return t;
  };
  b.rowFirst = 0;
  for (int i = 0; i < 16; ++i) add(Vector(-6.5 + i, 3, 0)), ++b.rowCount;
  b.clusterFirst = static_cast<int32_t>(b.truth.size());
  for (int i = 0; i < 14; ++i) add(Vector(2 + 0.1 * U(rng), 3 + 0.1 * U(rng), 0)), ++b.clusterCount;
  for (int i = 0; i < 16; ++i) add(Vector(8 * U(rng), 8 * U(rng), 0));
  for (int i = 0; i < 10; ++i) add(Vector(8 * U(rng), 8 * U(rng), 2 + 4 * (U(rng) + 1)));
  if (link) {
    b.linkA = add(Vector(-3, 5, 2.5));
    b.linkB = add(Vector(3, 5, 2.5));
    p.trks[b.linkA].link = b.linkB;
    p.trks[b.linkA].dist = 15.0;
  }
  // The camera above the plane looking down at it.
  const Vector cam = RotateVector(Vector(0, -20, 12), R0) * s0 + R0.Origin();
  for (int32_t f = 0; f <= 3; ++f) p.objs[0].solved[f] = MemSample{cam, Vector(0.9, 0, 0.1), 1, 0};
  return b;
}

TEST(AutoPlace, GroundPlaneRowClusterAndScale) {
  // Noise per coordinate up to 0.005 units, and up to 0.08: 0.5 % of the
  // scene's 16-unit extent.
  for (const double noise : {0.005, 0.08})
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(noise);
    SeedAutoPlaceRandom(trial);
    Transform R0;
    // Seeded solves come out roughly upright: tilted up to 35 degrees, any heading.
    R0.RotFromAnglesXYZ(Vector(0.3 - 0.2 * trial, 0.6 - 0.3 * trial, 1.3 * trial));
    R0.SetRow(3, Vector(3, -1, 5));
    Built b = Make(7 + trial, noise, R0, 0.37, true);
    AutoPlaceState s;
    const SceneGroups groups(b.p);
    s.scene = &groups;
    int32_t o = 0;
    ASSERT_EQ(AutoPlaceCoordSys(s, o, 0), 1) << s.failure;
    const MemPhase& p = b.p;
    // The plane found: its normal within 0.5 degrees of the true plane's,
    // both in solver coordinates.
    const Vector up = Vec3Unit(RotateVector(Vector(0, 0, 1), R0));
    EXPECT_GT(std::fabs(Dot(Vec3Unit(s.normal), up)), std::cos(0.5 * M_PI / 180)) << trial;
    // Every plane tracker within 0.5 degrees (plus its noise) of z = 0.
    const int32_t planeEnd = b.clusterFirst + b.clusterCount + 16;
    for (int32_t i = 0; i < planeEnd; ++i) {
      const Vector q = p.trks[i].solvedPos;
      EXPECT_LT(std::fabs(q.z), std::tan(0.5 * M_PI / 180) * std::hypot(q.x, q.y) + 3 * noise * 2.5) << trial << " " << i;
    }
    // The row within 1 degree of the X axis (either sense).
    const Vector row = Vec3Unit(p.trks[b.rowCount - 1].solvedPos - p.trks[0].solvedPos);
    EXPECT_GT(std::fabs(row.x), std::cos(M_PI / 180)) << trial;
    // Scale exact from the distance constraint.
    EXPECT_NEAR((p.trks[b.linkA].solvedPos - p.trks[b.linkB].solvedPos).Length(), 15.0, 0.15) << trial;
    // Origin on the cluster: its mean within the lateral window.
    Vector c;
    for (int i = 0; i < b.clusterCount; ++i) c += p.trks[b.clusterFirst + i].solvedPos;
    c = c / b.clusterCount;
    EXPECT_LT(std::hypot(c.x, c.y), 0.2 * 15.0 / 6.0) << trial;  // the cluster's size
    // The plane's trackers are locked at their new positions.
    int locked = 0;
    for (const MemTrk& t : p.trks)
      if ((t.axlock & 7) == 7) {
        ++locked;
        EXPECT_EQ(t.seed, t.solvedPos);
        EXPECT_TRUE(t.selected);
      }
    EXPECT_GE(locked, 46) << trial;
  }
}

TEST(AutoPlace, TrialCounts) {
  for (auto [K, T] : {std::pair{4, 24}, {5, 60}, {6, 60}, {10, 80}, {2, 0}}) {
    AutoPlaceState s;
    s.usedCount = K;
    DrawPlaneTrials(s);
    EXPECT_EQ(static_cast<int>(s.trials.size()), T) << K;
    for (const PlaneTrial& t : s.trials) EXPECT_TRUE(t.first < t.second && t.second < t.third);
  }
}

TEST(AutoPlace, FailuresChangeNothing) {
  Transform R0;
  R0.RotFromAnglesXYZ(Vector(0.3, 0.2, 0.1));
  {
    // Only selected with two selected points: no trials.
    Built b = Make(3, 0.0, R0, 1.0, false);
    b.p.trks[0].axlock = 7;  // an old constraint that must survive the failure
    b.p.trks[1].selected = b.p.trks[2].selected = true;
    const MemPhase before = b.p;
    AutoPlaceState s;
    const SceneGroups groups(b.p);
    s.scene = &groups;
    int32_t o = 0;
    EXPECT_EQ(AutoPlaceCoordSys(s, o, 1), 0);
    EXPECT_EQ(s.failure, "No possible ground/wall planes");
    EXPECT_EQ(b.p.trks[0].axlock, 7);
    for (size_t i = 0; i < b.p.trks.size(); ++i) EXPECT_EQ(b.p.trks[i].solvedPos, before.trks[i].solvedPos);
  }
  {
    Built b = Make(3, 0.0, R0, 1.0, false);
    b.p.trks.resize(5);
    b.p.objs[0].trackers.resize(5);
    AutoPlaceState s;
    const SceneGroups groups(b.p);
    s.scene = &groups;
    int32_t o = 0;
    EXPECT_EQ(AutoPlaceCoordSys(s, o, 0), 0);
    EXPECT_EQ(s.failure, "No solved non-far trackers");
  }
  {
    Built b = Make(3, 0.0, R0, 1.0, false);
    b.p.objs[0].mode = SOLVE_TRIPOD;
    AutoPlaceState s;
    const SceneGroups groups(b.p);
    s.scene = &groups;
    int32_t o = 0;
    EXPECT_EQ(AutoPlaceCoordSys(s, o, 0), 0);
    EXPECT_EQ(s.failure, "Does not make sense for tripod shots");
  }
}

}  // namespace

namespace {

// A stereo pair is placed through its dominant camera, whichever eye is
// asked for: the same placement as asking for the dominant one, the other
// eye moving with it.
TEST(AutoPlace, StereoPairThroughItsDominantCamera) {
  Transform R0;
  R0.RotFromAnglesXYZ(Vector(0.2, -0.3, 0.7));
  auto pair = [&](int32_t dominant) {
    Built b = Make(5, 0.005, R0, 0.6, true);
    const int32_t other = b.p.AddObject(-1, "Camera02");
    for (int i = 0; i < 6; ++i) {
      const int32_t t = b.p.AddTracker(other, 0, 3);
      b.p.trks[t].isSolved = true;
      b.p.trks[t].solvedPos = Vector(i, 2.0 * i, -i);
    }
    b.p.objs[0].partner = other, b.p.objs[other].partner = 0;
    b.p.objs[0].dominant = b.p.objs[other].dominant = dominant == 0 ? 0 : other;
    return b;
  };
  // The placement of b asked for object o, from one generator state.
  auto place = [](Built& b, int32_t& o, AutoPlaceState& s) {
    const SceneGroups groups(b.p);
    s.scene = &groups;
    SeedAutoPlaceRandom(4);
    return AutoPlaceCoordSys(s, o, 0);
  };
  Built ref = pair(0);
  AutoPlaceState rs;
  int32_t ro = 0;
  ASSERT_EQ(place(ref, ro, rs), 1) << rs.failure;
  // The secondary eye asked for.
  Built b = pair(0);
  AutoPlaceState s;
  int32_t o = 1;
  ASSERT_EQ(place(b, o, s), 1) << s.failure;
  EXPECT_EQ(o, 0);
  EXPECT_EQ(s.camera, 0);
  ASSERT_EQ(b.p.trks.size(), ref.p.trks.size());
  for (size_t i = 0; i < b.p.trks.size(); ++i) {
    EXPECT_EQ(b.p.trks[i].solvedPos, ref.p.trks[i].solvedPos) << i;
    EXPECT_EQ(b.p.trks[i].axlock, ref.p.trks[i].axlock) << i;
  }
  // The other eye's trackers move with the pair by the same similarity
  // (distances scaled as the camera's link was) and take no lock.
  const Built before = pair(0);
  const double scale = 15.0 / (before.p.trks[before.linkA].solvedPos - before.p.trks[before.linkB].solvedPos).Length();
  const size_t first = b.p.trks.size() - 6;
  for (size_t i = first; i < b.p.trks.size(); ++i) {
    EXPECT_EQ(b.p.trks[i].axlock & 7, 0) << i;
    const double d0 = (before.p.trks[i].solvedPos - before.p.trks[first].solvedPos).Length();
    const double d1 = (b.p.trks[i].solvedPos - b.p.trks[first].solvedPos).Length();
    EXPECT_NEAR(d1, d0 * scale, 1e-9 * (1 + d1)) << i;
  }
  // With the other eye dominant, asking for the camera works on the other
  // eye (whatever its six trackers give).
  Built c = pair(1);
  AutoPlaceState cs;
  int32_t co = 0;
  place(c, co, cs);
  EXPECT_EQ(co, 1);
  EXPECT_EQ(cs.camera, 1);
}

TEST(AutoPlace, WallsFacingAndBeside) {
  struct Case {
    const char* name;
    Vector angles;     // the plane's turn into solver coordinates
    int planeAxis;     // the coordinate that is 0 on the placed plane
    int rowAxis;       // the axis the row ends along
  };
  const Case cases[] = {
      {"wall facing the camera", Vector(M_PI / 2 + 0.1, 0.05, 0.0), 1, 0},
      {"side wall", Vector(0.05, M_PI / 2 - 0.1, 0.0), 0, 1},
  };
  for (const Case& k : cases) {
    SeedAutoPlaceRandom(3);
    Transform R0;
    R0.RotFromAnglesXYZ(k.angles);
    Built b = Make(11, 0.005, R0, 0.8, true);
    AutoPlaceState s;
    const SceneGroups groups(b.p);
    s.scene = &groups;
    int32_t o = 0;
    ASSERT_EQ(AutoPlaceCoordSys(s, o, 0), 1) << k.name << s.failure;
    auto comp = [](const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    const int32_t planeEnd = b.clusterFirst + b.clusterCount + 16;
    for (int32_t i = 0; i < planeEnd; ++i) {
      const Vector q = b.p.trks[i].solvedPos;
      EXPECT_LT(std::fabs(comp(q, k.planeAxis)), std::tan(0.5 * M_PI / 180) * q.Length() + 3 * 0.005 * 2.5)
          << k.name << " " << i;
    }
    const Vector row = Vec3Unit(b.p.trks[b.rowCount - 1].solvedPos - b.p.trks[0].solvedPos);
    EXPECT_GT(std::fabs(comp(row, k.rowAxis)), std::cos(M_PI / 180)) << k.name;
    EXPECT_NEAR((b.p.trks[b.linkA].solvedPos - b.p.trks[b.linkB].solvedPos).Length(), 15.0, 0.15) << k.name;
  }
}

}  // namespace

TEST(AutoPlace, PlaneTrialsSameForAnyWorkerCountAndWorkspace) {
  // 120 points, two thirds on z = 0 within the tolerance: every trial the
  // same, bit for bit, whatever the worker count, and the same as one
  // evaluated with fresh workspace (a worker's workspace carries the rows of
  // its earlier, larger trials).
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> U(-1, 1);
  AutoPlaceState s;
  for (int i = 0; i < 120; ++i) {
    PlacePoint p;
    p.position = Vector(10 * U(rng), 10 * U(rng), i % 3 ? 0.01 * U(rng) : 3 * U(rng));
    p.tracker = i;
    s.points.push_back(p);
  }
  s.pointCount = s.usedCount = 120;
  s.tolerance = 0.05;
  s.penaltyWeight = 0.5;
  SeedAutoPlaceRandom(3);
  DrawPlaneTrials(s);
  const std::vector<PlaneTrial> drawn = s.trials;
  std::vector<PlaneTrial> fresh = drawn;
  int32_t planeTrials = 0;
  for (PlaneTrial& t : fresh) {
    Matrix d, r, x;
    EvalPlaneTrial(s, t, d, r, x);
    if (t.inlierCount >= 70) {
      // A trial on the plane: the fit stays inside the tolerance band about
      // z = 0, so it tilts at most by the band over the points' half-width.
      ++planeTrials;
      EXPECT_GT(std::fabs(t.normal.z), std::cos(std::atan(2 * s.tolerance / 10)));
      EXPECT_LE(std::fabs(t.offset), s.tolerance);
    }
  }
  EXPECT_GT(planeTrials, 100);
  for (int workers : {0, 1, 3, 16}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
    s.trials = drawn;
    RunPlaneTrials(s, pool.get());
    ASSERT_EQ(s.trials.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      const PlaneTrial &a = s.trials[i], &b = fresh[i];
      ASSERT_EQ(a.inlierCount, b.inlierCount) << i;
      EXPECT_EQ(a.normal.x, b.normal.x) << i;
      EXPECT_EQ(a.normal.y, b.normal.y) << i;
      EXPECT_EQ(a.normal.z, b.normal.z) << i;
      EXPECT_EQ(a.offset, b.offset) << i;
      EXPECT_EQ(a.rms, b.rms) << i;
      EXPECT_EQ(a.score, b.score) << i;
    }
  }
}
