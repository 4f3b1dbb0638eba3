// Temporary constraints: the set made for each freedom, its rows against
// central differences of their values, the tracker choice and the stereo rule.
#include "bundle/tempcons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bundle/bundlestep.h"
#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "scenedb/objattr.h"

namespace {

// Seed 11 is fixed and the callers vary only the tracker count and the two scene switches, so the
// checks below can name exact tracker indices.
GenScene Scene(int32_t trackers, bool tripod = false, bool moving = false) {
  GenOptions g;
  g.frames = 8;
  g.trackers = trackers;
  g.tripod = tripod;
  g.movingObject = moving;
  g.gapRate = 0.0;
  return MakeScene(11, g);
}

// Matches a fragment anywhere inside a log line, so the callers need not repeat a whole message.
// An empty log gives false.
bool Logged(const Crank& c, const std::string& text) {
  for (const std::string& l : c.log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// One callback call of TempConstraintRows, copied. A negative tracker index means that side of the
// row is not used, and its J must then be ignored.
struct Row {
  int32_t t1, t2;
  Vector J1, J2;
  double value;
};

// Rows keep the order of the callback. The difference check evaluates the set repeatedly and
// compares by index r, so it needs the same order and count at each evaluation.
std::vector<Row> Rows(const CrankObj& o, double x) {
  std::vector<Row> rows;
  TempConstraintRows(o, x, [&](int32_t t1, const Vector& J1, int32_t t2, const Vector& J2, double v) {
    rows.push_back({t1, t2, J1, J2, v});
  });
  return rows;
}

// The reference overload is for writing a component in place, the const one for reading. A k other
// than 0 or 1 selects z.
double& Comp(Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
double Comp(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Each row asks J . d = value for scaled updates d (world change d * size):
// the value must fall by J . d when the trackers move by d * size.
void ExpectRowsAreLinearisations(CrankObj& o) {
  // h is a step in scaled units, so the world step is h * s: with a size of 100 a tracker moves by
  // 1e-4. The factor x handed to the rows is the inverse of that size.
  const double s = o.wldSize, x = 1.0 / s, h = 1e-6;
  const std::vector<Row> base = Rows(o, x);
  for (size_t r = 0; r < base.size(); ++r) {
    for (int side = 0; side < 2; ++side) {
      const int32_t t = side ? base[r].t2 : base[r].t1;
      if (t < 0) continue;
      const Vector J = side ? base[r].J2 : base[r].J1;
      for (int k = 0; k < 3; ++k) {
        Vector& p = o.trks[t]->trkPos;
        const double keep = Comp(p, k);
        Comp(p, k) = keep + h * s;
        const double up = Rows(o, x)[r].value;
        Comp(p, k) = keep - h * s;
        const double down = Rows(o, x)[r].value;
        // Puts back the saved value instead of subtracting the step, so no rounding error builds
        // up and the next component starts from the same point as base.
        Comp(p, k) = keep;
        // The minus sign is there because J is the rate at which the value falls. The tolerance is
        // absolute for small entries and relative for large ones: J = 3 allows 4e-6.
        EXPECT_NEAR(-(up - down) / (2 * h), Comp(J, k), 1e-6 * (1 + std::fabs(Comp(J, k)))) << "row " << r;
      }
    }
  }
}

// Moves every tracker a little so that no residual is zero.
void Shake(CrankObj& o, double amount) {
  // Each tracker gets its own offset, since a common shift would leave distances and directions
  // between trackers unchanged. Tracker 0 moves by (0, 1, sin 1) times amount.
  int i = 0;
  for (auto& t : o.trks) {
    t->trkPos += Vector(std::sin(1.3 * i), std::cos(0.7 * i), std::sin(2.1 * i + 1)) * amount;
    ++i;
  }
}

TEST(TempConstraints, SetForEachFreedom) {
  // The row counts add up from the parts: three for a pin, two for a direction, one each for a
  // plane, a distance or a scale. Flags 6 give 3 + 2 + 1 = 6, and flags 7 with glitch 0 give two
  // pins and a plane, 3 + 3 + 1 = 7. With glitch 1 or 2 the same flags leave only a distance, and
  // the held frame becomes -2.
  struct Case {
    int32_t flags, glitch;
    bool pin1, pin2, dir, plane, planeQ, dist, scale;
    int32_t held, rows;
  } cases[] = {
      {1, 0, false, false, false, false, false, true, false, -1, 1},
      {2, 0, false, false, true, true, true, false, false, -1, 3},
      {3, 0, false, false, true, true, true, false, true, -1, 4},
      {4, 0, true, false, false, false, false, false, false, -1, 3},
      {5, 0, true, false, false, false, false, true, false, -1, 4},
      {6, 0, true, false, true, true, true, false, false, -1, 6},
      {7, 0, true, true, false, true, false, false, false, -1, 7},
      {7, 1, false, false, false, false, false, true, false, -2, 1},
      {7, 2, false, false, false, false, false, true, false, -2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << k.flags << " glitch " << k.glitch);
    // A new scene for each case, because Shake moves the trackers and the constraint set stays in
    // the object.
    GenScene g = Scene(12);
    CrankObj& o = *g.crank->obj[0];
    // Must be set before the set is made: the last three cases share flags 7 and differ in this
    // mode alone.
    o.glitchMode = k.glitch;
    o.MakeNormalTempConstraints(k.flags);
    const TempConstraintSet& t = o.temp;
    EXPECT_EQ(o.tempFlags, k.flags);
    EXPECT_EQ(o.heldFrame, k.held);
    EXPECT_EQ(t.pin1 >= 0, k.pin1);
    EXPECT_EQ(t.pin2 >= 0, k.pin2);
    EXPECT_EQ(t.dirA >= 0, k.dir);
    EXPECT_EQ(t.planeP >= 0, k.plane);
    EXPECT_EQ(t.planeQ >= 0, k.planeQ);
    EXPECT_EQ(t.distA >= 0, k.dist);
    EXPECT_EQ(t.scaleA >= 0, k.scale);
    const double x = 1.0 / o.wldSize;
    std::vector<Row> rows = Rows(o, x);
    EXPECT_EQ(static_cast<int32_t>(rows.size()), k.rows);
    // Made from the current positions: every value is zero.
    for (const Row& r : rows) EXPECT_NEAR(r.value, 0.0, 1e-12);
    if (k.pin1) EXPECT_EQ(t.pin1Pos, o.trks[t.pin1]->trkPos);
    if (k.dist) EXPECT_DOUBLE_EQ(t.distance, (o.trks[t.distA]->trkPos - o.trks[t.distB]->trkPos).Length());
    if (k.dir) {
      const Vector u = (o.trks[t.dirB]->trkPos - o.trks[t.dirA]->trkPos).Normalized();
      // k1 and k2 are perpendicular to the line through the pair and to each other, so their two
      // rows see the pair turn in either sense but not, to first order, change its length.
      EXPECT_NEAR(Dot(t.k1, u), 0.0, 1e-15);
      EXPECT_NEAR(Dot(t.k2, u), 0.0, 1e-15);
      EXPECT_NEAR(Dot(t.k1, t.k2), 0.0, 1e-15);
    }
    Shake(o, 0.05 * o.wldSize);
    for (const Row& r : Rows(o, x)) EXPECT_NE(r.value, 0.0);
    ExpectRowsAreLinearisations(o);
  }
}

TEST(TempConstraints, TripodSets) {
  for (int32_t flags : {2, 4, 6, 7}) {
    SCOPED_TRACE(flags);
    GenScene g = Scene(10, true);
    CrankObj& o = *g.crank->obj[0];
    // Far trackers; the most observed is the first.
    for (size_t i = 0; i < o.trks.size(); ++i) {
      CrankTrk& t = *o.trks[i];
      t.isFar = 1;
      t.trkPos = t.trkPos.Normalized() * o.wldSize;
      // Each tracker but the first loses one frame, which leaves tracker 0 with the highest count.
      // The remainder keeps the index in range: with 8 frames, tracker 9 loses frame 1.
      if (i > 0) t.keys[i % o.nframe].w = 0.0f;
    }
    o.MakeTripodTempConstraints(flags);
    // Bit 1 is dropped for a tripod, so 7 yields the same flags as 6.
    EXPECT_EQ(o.tempFlags, flags & 6);
    const TempConstraintSet& t = o.temp;
    if (flags & 4) {
      EXPECT_EQ(t.pin1, 0);
      // With a pin the plane needs one tracker only, and its constant of 0 puts it through the
      // origin. Without a pin, the plane row ties two trackers to each other, so planeQ is set.
      EXPECT_EQ(t.planeQ, -1);
      EXPECT_EQ(t.planeP >= 0, (flags & 2) != 0);
      if (flags & 2) EXPECT_EQ(t.planeC, 0.0);
    } else {
      EXPECT_EQ(t.pin1, -1);
      EXPECT_EQ(t.planeP, 0);
      EXPECT_GE(t.planeQ, 0);
    }
    Shake(o, 0.05 * o.wldSize);
    ExpectRowsAreLinearisations(o);
  }
}

TEST(TempConstraints, SixtyCandidatesLoseTwentyFour) {
  GenScene g = Scene(60);
  CrankObj& o = *g.crank->obj[0];
  // Spread along X, every tracker seen on every frame.
  for (size_t i = 0; i < o.trks.size(); ++i) {
    // 37 and 60 share no factor, so the 60 x values are all different but out of index order:
    // tracker 2 lands at 0.1 * 14. A choice made by index instead of position would fail the rank
    // check.
    o.trks[i]->trkPos = Vector(0.1 * ((i * 37) % 60), 0.01 * (i % 3), 0.01 * (i % 5));
    for (auto& k : o.trks[i]->keys) k.w = 1.0f;
  }
  std::vector<int32_t> cand = o.CollectConstraintCandidates();
  ASSERT_EQ(cand.size(), 60u);
  // All observation counts are equal here, so this trim removes nothing and the loss of 24 must
  // come from PickConstraintTrackers.
  o.TrimConstraintCandidates(cand);
  ASSERT_EQ(cand.size(), 60u);
  int32_t a, b, c;
  ASSERT_TRUE(o.PickConstraintTrackers(2, &a, &b, &c));
  std::vector<double> xs;
  for (auto& t : o.trks) xs.push_back(t->trkPos.x);
  std::sort(xs.begin(), xs.end());
  const auto rank = [&](double v) { return std::lower_bound(xs.begin(), xs.end(), v) - xs.begin(); };
  // 36 remain, a contiguous run of the sorted candidates.
  EXPECT_EQ(rank(o.trks[b]->trkPos.x) - rank(o.trks[a]->trkPos.x) + 1, 36);
  // With 50 or fewer a fifth goes: 50 -> 40.
  GenScene g2 = Scene(50);
  CrankObj& o2 = *g2.crank->obj[0];
  for (size_t i = 0; i < o2.trks.size(); ++i) {
    // The small z steps keep the points off a single line, so a third tracker away from the line
    // through a and b exists.
    o2.trks[i]->trkPos = Vector(0.1 * i, 0.0, 0.01 * (i % 4));
    for (auto& k : o2.trks[i]->keys) k.w = 1.0f;
  }
  ASSERT_TRUE(o2.PickConstraintTrackers(3, &a, &b, &c));
  // 40 neighbours spaced 0.1 apart span 39 steps, 3.9 in all.
  EXPECT_NEAR(o2.trks[b]->trkPos.x - o2.trks[a]->trkPos.x, 0.1 * 39, 1e-12);
  EXPECT_GE(c, 0);
}

TEST(TempConstraints, TrimKeepsTheMiddleObservationCounts) {
  GenScene g = Scene(12);
  CrankObj& o = *g.crank->obj[0];
  std::vector<int32_t> list;
  for (int32_t k = 0; k < 12; ++k) {
    list.push_back(k);
    // Tracker k is seen on the first 1 + k % 8 frames, at most 8: tracker 9 gets two.
    for (int32_t f = 0; f < o.nframe; ++f) o.trks[k]->keys[f].w = f < 1 + (k % 8) ? 1.0f : 0.0f;
  }
  // Counts 1..8,1..4: sorted 1,1,2,2,3,3,4,4,5,6,7,8; lower [3] = 2, upper [9] = 6.
  o.TrimConstraintCandidates(list);
  for (int32_t k : list) {
    const int32_t n = 1 + (k % 8);
    // Both bounds are inclusive. The two counts of 1 and those of 7 and 8 go, which leaves 8 of
    // the 12.
    EXPECT_TRUE(n >= 2 && n <= 6) << k;
  }
  EXPECT_EQ(list.size(), 8u);
}

TEST(TempConstraints, FailuresAreLoggedAndLeaveTheSet) {
  GenScene g = Scene(12);
  Crank& c = *g.crank;
  CrankObj& o = *c.obj[0];
  // One candidate only: no two distinct trackers.
  for (size_t i = 1; i < o.trks.size(); ++i) o.trks[i]->solvable = 0;
  // A single pin needs one tracker, so this succeeds and leaves a known set for the failing call
  // that follows.
  o.MakeNormalTempConstraints(4);
  EXPECT_EQ(o.tempFlags, 4);
  o.MakeNormalTempConstraints(7);
  EXPECT_TRUE(Logged(c, "all the solved trackers are at the same location?"));
  EXPECT_TRUE(Logged(c, "Couldn't create needed temporary constraints"));
  // Flags 7 need a second, distinct tracker. The failed call must leave both the flags and the pin
  // of the earlier set as they were.
  EXPECT_EQ(o.tempFlags, 4);
  EXPECT_EQ(o.temp.pin1, 0);
  // None at all.
  o.trks[0]->solvable = 0;
  // Cleared so that the next match cannot come from an earlier message.
  c.log.clear();
  int32_t a, b, cc;
  EXPECT_FALSE(o.PickConstraintTrackers(2, &a, &b, &cc));
  EXPECT_TRUE(Logged(c, "No trackers with solved 3-D positions"));
  EXPECT_FALSE(o.PickConstraintTrackers(1, &a, &b, &cc));
  // All at one place.
  for (auto& t : o.trks) t->solvable = 1, t->trkPos = Vector(1, 1, 1);
  c.log.clear();
  EXPECT_FALSE(o.PickConstraintTrackers(2, &a, &b, &cc));
  EXPECT_TRUE(Logged(c, "all the solved trackers are at the same location?"));
}

TEST(TempConstraints, MadeFromTheFreedomAndOnlyForTheDominantEye) {
  GenScene g = Scene(12, false, true);
  Crank& c = *g.crank;
  c.constrain = 1;
  CrankObj& L = *c.obj[0];
  CrankObj& R = *c.obj[1];
  L.glitchMode = 0;
  MakeTempConstraints(c, L, 0);
  EXPECT_EQ(L.tempFlags, 7);
  EXPECT_GE(L.temp.pin2, 0);
  // A fully constrained object: none.
  for (int k = 0; k < 3; ++k) L.trks[k]->trkLockAsked = 7, L.trks[k]->seedPos = L.trks[k]->trkPos;
  MakeTempConstraints(c, L, 0);
  // Unlike a failed build, an object with no freedom left has its old set cleared.
  EXPECT_EQ(L.tempFlags, 0);
  EXPECT_EQ(L.temp.pin1, -1);
  // Left-dominant pair: the right eye gets none, the left its own.
  L.stereo = CRSTEREO_LEFT, L.partner = 1;
  R.stereo = CRSTEREO_RIGHT, R.partner = 0;
  L.cam->stereoDominance = 0;
  // Removing the locks gives the left eye its freedom back, so it must get a full set again after
  // the right eye was refused one.
  for (int k = 0; k < 3; ++k) L.trks[k]->trkLockAsked = 0;
  MakeTempConstraints(c, R, 0);
  EXPECT_EQ(R.tempFlags, 0);
  EXPECT_EQ(R.temp.pin1, -1);
  MakeTempConstraints(c, L, 0);
  EXPECT_EQ(L.tempFlags, 7);
  // A rebuild after a dropped tracker keeps the freedom and leaves it out.
  const int32_t used = L.temp.pin1;
  L.trks[used]->solvable = 0;
  MakeTempConstraints(c, L, 1);
  EXPECT_EQ(L.tempFlags, 7);
  EXPECT_FALSE(L.temp.Uses(used));
}

}  // namespace

#ifdef ZV_HAVE_CERES
#include "bundle/ceresba.h"

namespace {

// A free scene (no user constraints) gauged by its own temporary constraints
// keeps the pinned geometry and reaches the error of the same problem gauged
// by Ceres with one pose held and one tracker-pair distance fixed.
TEST(TempConstraints, FreeSceneBundleKeepsTheGaugeAndMatchesCeres) {
  for (uint32_t seed : {3u, 4u}) {
    SCOPED_TRACE(seed);
    GenOptions g;
    g.frames = 10;
    g.trackers = 14;
    g.lensMode = FOV_KNOWN;
    // Noise keeps the smallest reachable error above zero, which the relative comparison at the
    // end needs.
    g.noise = 1e-4;
    // Both scenes share the seed, the options and the perturbation, so the two solvers start from
    // the same point.
    GenScene ours = MakeScene(seed, g), peer = MakeScene(seed, g);
    for (GenScene* s : {&ours, &peer}) {
      Perturb(*s->crank, seed + 10, 0.01, 0.5);
      // The lens as generated: known, without distortion.
      for (auto& lp : s->crank->lens) lp->fovScale = 1.0, lp->plainLens[0] = lp->plainLens[1] = 0.0;
      s->crank->options.stopOnErrorHpix = 0.0;
      s->crank->obj[0]->glitchMode = 0;
    }
    // Ours: the Crank's own constraint terms.
    Crank& c = *ours.crank;
    CrankObj& o = *c.obj[0];
    ASSERT_EQ(c.Optimize(), 1);
    // Stops the test here on failure, because the pin and plane indices read below are valid only
    // for this set.
    ASSERT_EQ(o.tempFlags, 7);
    const TempConstraintSet& t = o.temp;
    // The largest distance between two trackers makes the tolerances relative to the scene: an
    // extent of 50 allows 5e-8.
    double extent = 0.0;
    for (auto& a : o.trks)
      for (auto& b : o.trks) extent = std::max(extent, (a->trkPos - b->trkPos).Length());
    EXPECT_LT((o.trks[t.pin1]->trkPos - t.pin1Pos).Length(), 1e-9 * extent);
    EXPECT_LT((o.trks[t.pin2]->trkPos - t.pin2Pos).Length(), 1e-9 * extent);
    EXPECT_LT(std::fabs(Dot(t.planeN, o.trks[t.planeP]->trkPos) - t.planeC), 1e-9 * extent);
    const double oursRms = c.RmsError(0);

    // Ceres on the same start, the lens held as generated.
    Crank& pc = *peer.crank;
    pc.BuildLayout();
    const double startRms = pc.RmsError(0);
    CrankObj& po = *pc.obj[0];
    // The fixed distance is that of the perturbed start, so the two solutions may differ in place,
    // orientation and scale. Only their image errors can be compared, not their positions.
    const DistanceGauge::Pair pair{po.trks[0].get(), po.trks[1].get(),
                                   (po.trks[0]->trkPos - po.trks[1]->trkPos).Length()};
    ceresba::CeresBundle peerSolve(pc, pair, 1, ceres::DENSE_SCHUR, false);
    peerSolve.HoldLens();
    // Much tighter than the Ceres defaults, so that the peer does not stop short of the minimum by
    // more than the 1e-6 allowed below.
    peerSolve.opt.function_tolerance = 1e-14;
    peerSolve.opt.gradient_tolerance = 1e-14;
    peerSolve.opt.parameter_tolerance = 1e-14;
    peerSolve.opt.max_num_iterations = 200;
    peerSolve.Solve();
    // Has to come before RmsError, which reads the Crank and not the solver's own parameters.
    peerSolve.WriteBack();
    const double peerRms = pc.RmsError(0);
    EXPECT_NEAR(oursRms, peerRms, 1e-6 * peerRms) << peerSolve.summary.BriefReport() << " start " << startRms;
  }
}

}  // namespace
#endif
