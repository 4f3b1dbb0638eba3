/*
 * Builds small scenes in memory, turns them into Crank records and checks what comes out: frame
 * lists, links, tracker weights, poses, locks, placement and saved state. A test fills a MemPhase
 * by adding objects and trackers and editing their fields, then builds the crank, which derives
 * its tables at that moment, so scene edits must come first. Paths written by a crank land back in
 * the MemPhase, and a second crank built from it can load them, which is how the round-trip tests
 * close the loop. Expected numbers are worked out by hand in the tables or recomputed from the
 * formula under test.
 */
#include "bundle/crank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "bundle/memphase.h"
#include "scenedb/objattr.h"

namespace {

// One camera over frames 0-9 with n trackers seen on every frame.
MemPhase OneCamera(int ntrk = 3, int32_t last = 9) {
  // The last frame is inclusive, so 9 gives ten frames. The camera is object 0 and its trackers
  // take indices 0 to ntrk - 1, which later code uses directly for p.trks and c->trk. Tests that
  // need their own trackers pass 0 and add them afterwards.
  MemPhase p;
  p.shots[0].end = last;
  p.AddObject(-1, "Camera01");
  for (int i = 0; i < ntrk; ++i) p.AddTracker(0, 0, last);
  return p;
}

// Passes the scene in both roles and leaves the solve options at their defaults. The crank writes
// solved paths back into p, so p must be a named object that outlives the result.
std::unique_ptr<Crank> Build(MemPhase& p) { return std::make_unique<Crank>(p, p, nullptr); }

// ---------------------------------------------------------------- construction

TEST(CrankBuild, ScenesOfCamerasAndObjects) {
  // Scenes are functions and not values, so each case builds its own MemPhase and cannot disturb
  // the next one.
  struct Case {
    const char* name;
    std::function<MemPhase()> scene;
    std::function<void(Crank&)> check;
  };
  const Case cases[] = {
      {"none", [] { MemPhase p; return p; },
       [](Crank& c) {
         EXPECT_EQ(c.nobj, 0);
         EXPECT_EQ(c.nlens, 0);
         EXPECT_EQ(c.ntrk, 0);
         // The world-size table has its full length even in a scene without objects.
         EXPECT_EQ(c.worldSizes.size(), 63u);
       }},
      {"one camera", [] { return OneCamera(); },
       [](Crank& c) {
         ASSERT_EQ(c.nlens, 1);
         const CrankObj& o = *c.obj[0];
         EXPECT_EQ(o.nframe, 10);
         // The object points at its lens's frame list and holds no copy, so the lens must outlive
         // it and its list must not be reallocated.
         EXPECT_EQ(o.frames, c.lens[0]->frames.data());
         EXPECT_EQ(o.nPts, 30);
         // The balance is the point count over the squared frame count: 3 trackers x 10 frames =
         // 30 points, over 10 x 10. The lens figure sums points per frame over its objects and
         // divides by their summed frames: (30 / 10) / 10.
         EXPECT_DOUBLE_EQ(o.balance, 30.0 / 100.0);
         EXPECT_DOUBLE_EQ(c.lens[0]->objBalance, 3.0 / 10.0);
         EXPECT_EQ(o.active, 1);
         EXPECT_EQ(o.ignore, 0);
         EXPECT_EQ(c.lens[0]->camRec, &o);
         for (int t = 0; t < 3; ++t) EXPECT_EQ(c.trk[t]->owner, &o);
       }},
      {"objects in camera and in world",
       [] {
         MemPhase p = OneCamera();
         const int32_t a = p.AddObject(0, "Object01");
         const int32_t b = p.AddObject(0, "Object02");
         p.AddTracker(a, 0, 9);
         p.AddTracker(b, 0, 9);
         p.objs[b].lockSummary = 0x1;  // a position lock makes it world-held
         // A size that differs from the camera's, so the check for 10.0 shows that the object's
         // own value is replaced.
         p.objs[b].wldSize = 3.0;
         for (int f = 0; f <= 9; ++f) {
           // The seed sample supplies the value to lock to, while the lock bits say which axes use
           // it. That is why pathLock[0] comes out as 1.0, the seed's X.
           p.objs[b].seed[f] = MemSample{Vector(1, 2, 3), Vector(), 2, 0};
           p.objs[b].lock[f] = 0x1;
         }
         return p;
       },
       [](Crank& c) {
         ASSERT_EQ(c.nobj, 3);
         EXPECT_EQ(c.nlens, 1);
         EXPECT_EQ(c.obj[0]->is_object, POSE_CAMERA);
         EXPECT_EQ(c.obj[1]->is_object, OBJ_IN_CAM);
         EXPECT_EQ(c.obj[2]->is_object, OBJ_IN_WLD);
         EXPECT_EQ(c.obj[2]->wldSize, 10.0);  // the camera's
         EXPECT_EQ(c.lens[0]->objs.size(), 3u);
         EXPECT_EQ(c.obj[1]->cam, c.lens[0].get());
         EXPECT_EQ(c.obj[2]->pathLock[0], 1.0);
         // All three objects: (30/10 + 10/10 + 10/10) / (10 + 10 + 10).
         EXPECT_DOUBLE_EQ(c.lens[0]->objBalance, 5.0 / 30.0);
       }},
      {"two cameras",
       [] {
         MemPhase p = OneCamera();
         p.shots.push_back(MemShot());
         // Frames 0 to 4 give five frames, so two trackers make 10 points and the balance is 10 /
         // 25.
         p.shots[1].end = 4;
         const int32_t c2 = p.AddObject(-1, "Camera02", 1);
         p.AddTracker(c2, 0, 4);
         p.AddTracker(c2, 0, 4);
         return p;
       },
       [](Crank& c) {
         ASSERT_EQ(c.nlens, 2);
         EXPECT_EQ(c.obj[1]->lensIdx, 1);
         EXPECT_EQ(c.obj[1]->nframe, 5);
         EXPECT_DOUBLE_EQ(c.obj[1]->balance, 10.0 / 25.0);
         EXPECT_DOUBLE_EQ(c.lens[0]->objBalance, 3.0 / 10.0);
         // The second camera's balance covers the first camera's object too.
         EXPECT_DOUBLE_EQ(c.lens[1]->objBalance, (3.0 + 2.0) / (10.0 + 5.0));
       }},
      {"all disabled",
       [] {
         MemPhase p = OneCamera();
         p.objs[0].mode = SOLVE_DISABLED;
         p.objs[0].lensMode = FOV_FIXED;
         p.objs[0].lensFlags = 0xff;
         // The field of view changes per frame, so a table filled from one frame's value would
         // fail. The lens keeps 1 / tan(fov / 2), which is computed the same way below.
         for (int f = 0; f <= 9; ++f) p.objs[0].fov[f] = 0.5 + 0.01 * f;
         return p;
       },
       [](Crank& c) {
         const CrankLens& l = *c.lens[0];
         EXPECT_EQ(c.obj[0]->ignore, 1);
         EXPECT_EQ(c.obj[0]->active, 0);
         EXPECT_TRUE(c.obj[0]->trks.empty());
         // Tracker slots survive as null pointers, so c.trk keeps the scene's tracker numbering
         // even when nothing is built for a slot.
         EXPECT_EQ(c.trk[0], nullptr);
         // The scene asked for a fixed, solved lens with every flag bit on. With no object left to
         // solve, the lens falls back to known values and its solve flags are cleared.
         EXPECT_EQ(l.fovMode, FOV_KNOWN);
         for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(l.invTanHalfFov[i], 1.0 / std::tan((0.5 + 0.01 * i) / 2));
         for (int k = 0; k < 7; ++k) EXPECT_EQ(l.calcLens[k], 0);
         EXPECT_EQ(l.rollingShutterSolved, 0);
         EXPECT_EQ(l.objBalance, 0.0);
         EXPECT_TRUE(c.log.empty());
       }},
      {"camera without usable trackers",
       [] {
         MemPhase p = OneCamera(1);
         p.trks[0].weight = {{0, 0.0}};  // never weighted
         return p;
       },
       [](Crank& c) {
         EXPECT_EQ(c.obj[0]->ignore, 1);
         EXPECT_EQ(c.obj[0]->mode, SOLVE_DISABLED);
         // Contrast with the disabled case, which logs nothing: here the object was meant to be
         // solved, so switching it off is reported once.
         ASSERT_EQ(c.log.size(), 1u);
         EXPECT_EQ(c.log[0], "Camera01: *** No usable trackers, please fix or set its solving mode to Disabled");
       }},
      {"ignored modes and zero-weighted trackers",
       [] {
         MemPhase p = OneCamera();
         p.trks[1].zwt = true;
         // The three modes become objects 1 to 3. The first two are ignored although they have a
         // tracker; the third takes part and is marked as a tripod.
         for (int32_t m : {SOLVE_MOCAP, SOLVE_GEOHTRACK, SOLVE_REFINE_TRIPOD}) {
           const int32_t o = p.AddObject(0, "Object" + std::to_string(m));
           p.objs[o].mode = m;
           p.AddTracker(o, 0, 9);
         }
         return p;
       },
       [](Crank& c) {
         // The zero-weighted tracker is left out of the object's count, and its slot in c.trk
         // stays null so that the indices after it do not shift.
         EXPECT_EQ(c.obj[0]->ntrks, 2);
         EXPECT_EQ(c.trk[1], nullptr);
         EXPECT_EQ(c.obj[1]->ignore, 1);
         EXPECT_EQ(c.obj[2]->ignore, 1);
         EXPECT_EQ(c.obj[3]->ignore, 0);
         EXPECT_EQ(c.obj[3]->isTripod, 1);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    MemPhase p = tc.scene();
    auto c = Build(p);
    tc.check(*c);
  }
}

TEST(CrankBuild, FrameListsFollowStepAndSkipFrames) {
  // Skipped frames are removed after stepping: 0 to 9 by 2 gives 0, 2, 4, 6, 8, and dropping 4
  // leaves four frames. An end before the start yields an empty list and an object with no frames.
  const struct {
    int32_t start, end, step;
    std::vector<int32_t> skip;
    std::vector<int32_t> frames;
  } cases[] = {
      {0, 9, 2, {4}, {0, 2, 6, 8}},
      {3, 6, 1, {}, {3, 4, 5, 6}},
      {0, 3, 0, {}, {0, 1, 2, 3}},  // a step below 1 is read as 1
      {0, 3, -2, {1, 2}, {0, 3}},
      {5, 4, 1, {}, {}},
  };
  for (const auto& tc : cases) {
    MemPhase p = OneCamera(1);
    // Replaces the whole shot, including the end frame OneCamera set. The tracker still has keys
    // on 0 to 9, so the frame count must come from the shot and not from the keys.
    p.shots[0] = MemShot{tc.start, tc.end, tc.step, tc.skip};
    auto c = Build(p);
    EXPECT_EQ(c->lens[0]->frames, tc.frames);
    EXPECT_EQ(c->obj[0]->nframe, static_cast<int32_t>(tc.frames.size()));
  }
}

TEST(CrankBuild, SettingsAndLinks) {
  MemPhase p = OneCamera(3);
  p.constrain = 1;
  SolveOptions opts;
  opts.maxIterations = 50, opts.stopOnIterations = 1, opts.stopOnErrorHpix = 4.5;
  opts.troubleMode = 2, opts.keepWorldSize = 1;
  const int32_t a = p.AddObject(0, "Object01");
  // The camera holds trackers 0 to 2, so ta is 3 and tb is 4. The link values below are these
  // scene-wide indices.
  const int32_t ta = p.AddTracker(a, 0, 9);
  const int32_t tb = p.AddTracker(a, 0, 9);
  p.trks[ta].link = 0;   // to the camera's tracker
  p.trks[tb].link = ta;  // on the same object
  p.trks[tb].dist = 2.5;
  p.trks[1].zwt = true;  // takes no part
  p.trks[2].link = 1;    // to that one
  // Calls the constructor directly because Build has no way to pass options.
  auto c = std::make_unique<Crank>(p, p, nullptr, opts);
  EXPECT_EQ(c->constrainAsked, 1);
  EXPECT_EQ(c->options.maxIterations, 50);
  EXPECT_EQ(c->options.stopOnIterations, 1);
  EXPECT_EQ(c->options.stopOnErrorHpix, 4.5);
  EXPECT_EQ(c->options.troubleMode, 2);
  EXPECT_EQ(c->options.keepWorldSize, 1);
  EXPECT_EQ(c->trk[ta]->link, c->trk[0]);
  EXPECT_EQ(c->trk[ta]->linkObj, 0);
  // No axis was asked for in the scene; a link to a tracker on another object comes out with X, Y
  // and Z all locked.
  EXPECT_EQ(c->trk[ta]->trkLockAsked, 7);
  EXPECT_EQ(c->trk[0]->nLinkedFrom, 1);
  EXPECT_EQ(c->trk[tb]->linkObj, a);
  EXPECT_EQ(c->trk[tb]->linkDist, 2.5);
  // tb links to ta, yet the count stays 0, because links within one object are not counted.
  EXPECT_EQ(c->trk[ta]->nLinkedFrom, 0);
  // The target was built as null for its zero weight, so the link is dropped completely, object
  // index included, and no dangling reference remains.
  EXPECT_EQ(c->trk[2]->link, nullptr);
  EXPECT_EQ(c->trk[2]->linkObj, -1);
  // A result of 0 or more is the one object linked to, and -1 means no link to another object.
  EXPECT_EQ(c->LinkedObject(a), 0);
  EXPECT_EQ(c->LinkedObject(0), -1);
}

TEST(CrankBuild, LinkedObjectsTwoTargetsChainsAndMutualLinks) {
  MemPhase p = OneCamera(1);
  const int32_t a = p.AddObject(0, "A"), b = p.AddObject(0, "B"), d = p.AddObject(0, "D"), e = p.AddObject(0, "E");
  const int32_t ta = p.AddTracker(a, 0, 9), tb = p.AddTracker(b, 0, 9);
  const int32_t td1 = p.AddTracker(d, 0, 9), td2 = p.AddTracker(d, 0, 9);
  const int32_t te = p.AddTracker(e, 0, 9);
  p.trks[ta].link = tb;   // A -> B
  p.trks[tb].link = ta;   // B -> A
  p.trks[td1].link = 0;   // D -> camera
  p.trks[td2].link = ta;  // D -> A
  p.trks[te].link = td1;  // E -> D, which links on
  auto c = Build(p);
  // Negative codes tell the failures apart: -3 when the linked object links on itself, as with A
  // and B pointing at each other or E going through D, and -2 for two different targets. D reports
  // -2 although one of its targets, A, also links on.
  EXPECT_EQ(c->LinkedObject(a), -3);
  EXPECT_EQ(c->LinkedObject(b), -3);
  EXPECT_EQ(c->LinkedObject(d), -2);
  EXPECT_EQ(c->LinkedObject(e), -3);
  EXPECT_EQ(c->LinkedObject(0), -1);
}

TEST(CrankBuild, IndirectObjectTakesTripodModeOfItsLinkedObject) {
  MemPhase p = OneCamera(1);
  p.objs[0].mode = SOLVE_TRIPOD;
  const int32_t a = p.AddObject(0, "Object01");
  p.objs[a].mode = SOLVE_INDIRECT;
  // The link is what ties the indirect object to the camera; its own mode says nothing about
  // tripods.
  p.trks[p.AddTracker(a, 0, 9)].link = 0;
  auto c = Build(p);
  EXPECT_EQ(c->obj[a]->isTripod, 1);
}

// ---------------------------------------------------------------- tracker weights

std::vector<float> Weights(const CrankTrk& t) {
  // Returns one weight per frame of the object, zeros included, so the position in the vector is
  // the frame index.
  std::vector<float> w;
  for (const TrkKey& k : t.keys) w.push_back(k.w);
  return w;
}

void ExpectWeights(const std::vector<float>& got, const std::vector<double>& want) {
  // A failed ASSERT leaves only this helper and not the calling test. It is still needed here,
  // since the loop would otherwise read past a shorter vector.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "frame " << i;
}

TEST(CrankTrkWeights, GapRampsFillersAndNegativeWeights) {
  // A transit of 2 makes steps of 1 / (2 + 1). With frame 4 missing, frames 3 and 5 are one step
  // away and get 1/3, and frames 2 and 6 get 2/3. Where two ramps overlap, the smaller value wins:
  // frame 4 between gaps 3 and 6 has 1/3 and 2/3, and ends at 1/3.
  const double t1 = 1.0 / 3, t2 = 2.0 / 3;
  const struct {
    const char* name;
    std::vector<int32_t> gaps;
    int32_t transit;
    std::vector<double> want;
  } cases[] = {
      {"no gaps", {}, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"one-frame gap", {4}, 2, {1, 1, t2, t1, 0, t1, t2, 1, 1, 1}},
      {"ramps meet", {3, 6}, 2, {1, t2, t1, 0, t1, t1, 0, t1, t2, 1}},
      {"no transit", {4}, 0, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    MemPhase p = OneCamera(1);
    p.objs[0].transit = tc.transit;
    // Removing the key is what makes the gap. The tracker still spans frames 0 to 9, and the ends
    // of the shot get no ramp.
    for (int32_t g : tc.gaps) p.trks[0].keys.erase(g);
    auto c = Build(p);
    ExpectWeights(Weights(*c->trk[0]), tc.want);
  }
  // Object weight and negative tracker weights.
  MemPhase p = OneCamera(1);
  p.objs[0].weight = 2.0;
  p.trks[0].weight = {{0, 0.5}, {1, -1.0}, {2, 0.5}};
  auto c = Build(p);
  const CrankTrk& t = *c->trk[0];
  // The object weight multiplies the tracker's: frame 0 gives 2.0 x 0.5 = 1. The negative weight
  // on frame 1 becomes 0 and does not flip the sign, so nValid counts nine frames while the first
  // and last frames stay 0 and 9.
  ExpectWeights(Weights(t), {1, 0, 1, 2, 2, 2, 2, 2, 2, 2});
  EXPECT_EQ(t.nValid, 9);
  EXPECT_EQ(t.firstFrame, 0);
  EXPECT_EQ(t.lastFrame, 9);
  // A filler truncated at frame index 4.
  auto f = CrankTrk::MakeFiller(t, 4);
  EXPECT_EQ(f->name, t.name + "Filler");
  EXPECT_EQ(f->isFiller, 1);
  ExpectWeights(Weights(*f), {1, 0, 1, 2, 2, 0, 0, 0, 0, 0});
  // Frames 0, 2, 3 and 4 keep a weight, so the cut-off index itself is included. The count and
  // last frame are worked out anew and not copied from the source tracker. The copy starts without
  // a column or a link.
  EXPECT_EQ(f->nValid, 4);
  EXPECT_EQ(f->lastFrame, 4);
  EXPECT_EQ(f->trkCol, -1);
  EXPECT_EQ(f->link, nullptr);
}

TEST(CrankTrkWeights, HoldSegmentsRampAndZeroNearTrackers) {
  // The ramps lie inside the hold. For frames 3 to 7 with transit 2, the weights fall 2/3, 1/3,
  // reach 0 at frame 5 and rise 1/3, 2/3. A hold touching either end of the shot has no ramp on
  // that side. When the ramps overlap they multiply: on frames 3 and 4 the factors are 2/3 and
  // 1/3, giving 2/9.
  const double a = 1.0 / 3, b = 2.0 / 3;
  const struct {
    const char* name;
    int32_t first, end, transit;
    std::vector<double> want;
  } cases[] = {
      {"inside", 3, 8, 2, {1, 1, 1, b, a, 0, a, b, 1, 1}},
      {"from the first frame", 0, 4, 2, {0, 0, a, b, 1, 1, 1, 1, 1, 1}},
      {"to the last frame", 6, 10, 2, {1, 1, 1, 1, 1, 1, b, a, 0, 0}},
      {"no transit", 3, 6, 0, {1, 1, 1, 0, 0, 0, 1, 1, 1, 1}},
      {"shorter than two transitions", 3, 5, 2, {1, 1, 1, 2.0 / 9, 2.0 / 9, 1, 1, 1, 1, 1}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    MemPhase p = OneCamera(2);
    p.trks[1].wantFar = true;
    // The seed has length 5. A far tracker keeps its direction but is moved out to the world size
    // of 10, as the length check at the end of the loop shows.
    p.trks[1].seed = Vector(0, 3, 4);
    p.objs[0].transit = tc.transit;
    p.objs[0].lockSummary = LOCK_HOLD;
    // The end is exclusive, matching HoldSegment::end, so an end of 10 holds through frame 9.
    for (int f = tc.first; f < tc.end; ++f) p.objs[0].lock[f] = LOCK_HOLD;
    auto c = Build(p);
    const CrankObj& o = *c->obj[0];
    ASSERT_EQ(o.holds.size(), 1u);
    EXPECT_EQ(o.holds[0]->first, tc.first);
    EXPECT_EQ(o.holds[0]->end, tc.end);
    EXPECT_EQ(o.holdIndex[tc.first], 0);
    const CrankTrk& near = *c->trk[0];
    ExpectWeights(Weights(near), tc.want);
    // nValid has to agree with the weights after the hold has zeroed some of them; a count taken
    // before that step would be too high.
    int32_t nz = 0;
    for (double w : tc.want) nz += w != 0.0;
    EXPECT_EQ(near.nValid, nz);
    // The far tracker keeps its weights and lies at world-size distance.
    ExpectWeights(Weights(*c->trk[1]), std::vector<double>(10, 1.0));
    EXPECT_NEAR(c->trk[1]->trkPos.Length(), 10.0, 1e-12);
  }
  // Tripod objects get no hold segments; a tracker unweighted at the ramp's start is zeroed only.
  MemPhase p = OneCamera(1);
  p.objs[0].transit = 2;
  p.objs[0].lockSummary = LOCK_HOLD;
  for (int f = 3; f < 8; ++f) p.objs[0].lock[f] = LOCK_HOLD;
  p.objs[0].mode = SOLVE_TRIPOD;
  // The temporary crank lives until the end of this statement, long enough for the check. The mode
  // is read while building, so switching it below needs a new build.
  EXPECT_TRUE(Build(p)->obj[0]->holds.empty());
  p.objs[0].mode = SOLVE_AUTO;
  // Frame 3 is both a gap in the tracker and the first frame of the hold.
  p.trks[0].keys.erase(3);
  auto c = Build(p);
  // Gap ramps shape frames 1-2 and 4-5; the hold's start ramp is skipped but frame 5 is zeroed.
  ExpectWeights(Weights(*c->trk[0]), {1, 2.0 / 3, 1.0 / 3, 0, 1.0 / 3, 0, 1.0 / 3, 2.0 / 3, 1, 1});
}

TEST(CrankTrkWeights, RollingShutterMatchesPerRowExposureTimes) {
  // A point moving at constant image speed (a, b) per frame; the row at v is
  // exposed v r / 2 frames off the frame's centre time.
  const double r = 0.6;
  struct Motion {
    double u0, v0, a, b;
  };
  const Motion motions[] = {{-0.2, -0.5, 0.01, 0.03}, {0.1, 0.4, -0.02, -0.04}, {0.3, 0.0, 0.05, 0.0}};
  // Starts without trackers so that tracker k matches motions[k].
  MemPhase p = OneCamera(0);
  p.shots[0].rsKnown = 1;
  p.shots[0].rs = r;
  for (const Motion& m : motions) {
    const int32_t t = p.AddTracker(0, 0, 9);
    for (int f = 0; f <= 9; ++f) {
      // The tracked row satisfies v = v0 + b (f + v r / 2), since the exposure time depends on v
      // itself. Solving for v gives this line. For the first motion at frame 0 the divisor is 1 -
      // 0.03 x 0.3 = 0.991, so v is about -0.5045, and the correction must bring it back to -0.5.
      const double v = (m.v0 + m.b * f) / (1.0 - m.b * r / 2);
      const double u = m.u0 + m.a * (f + v * r / 2);
      p.trks[t].keys[f] = {u, v};
    }
  }
  auto c = Build(p);
  EXPECT_EQ(c->lens[0]->rollingShutter, r);
  for (size_t k = 0; k < 3; ++k) {
    const Motion& m = motions[k];
    for (int f = 0; f <= 9; ++f) {
      // The keys are stored as floats, so the tolerance is near float rounding although the inputs
      // are doubles.
      EXPECT_NEAR(c->trk[k]->keys[f].u, m.u0 + m.a * f, 2e-7) << k << " " << f;
      EXPECT_NEAR(c->trk[k]->keys[f].v, m.v0 + m.b * f, 2e-7) << k << " " << f;
    }
  }
  // The centre row stays where it was tracked.
  for (int f = 0; f <= 9; ++f) EXPECT_EQ(c->trk[2]->keys[f].v, 0.0f);
}

TEST(CrankTrkWeights, RollingShutterSkipsVanishingDenominatorsAndSolvedShutters) {
  MemPhase p = OneCamera(1, 2);
  p.shots[0].rsKnown = 1;
  p.shots[0].rs = 1.0;
  p.trks[0].keys = {{0, {0.2, 0.9}}, {1, {0.25, -1.1}}, {2, {0.3, -1.0}}};
  auto c = Build(p);
  // Frame 0 looks forward: dv = -2 makes 1 + dv r / 2 vanish; it stays as tracked.
  EXPECT_EQ(c->trk[0]->keys[0].u, 0.2f);
  EXPECT_EQ(c->trk[0]->keys[0].v, 0.9f);
  EXPECT_TRUE(std::isfinite(c->trk[0]->keys[1].v));
  // A solved shutter value leaves observations as tracked.
  MemPhase q = OneCamera(1);
  q.objs[0].rs = 0.5;
  // This flag bit makes the shutter an unknown of the solve. Correcting the observations up front
  // would then build in a value that is still to change, so the keys must equal the tracked ones
  // after the narrowing to float.
  q.objs[0].lensFlags = 0x80;
  auto d = Build(q);
  EXPECT_EQ(d->lens[0]->rollingShutterSolved, 1);
  EXPECT_EQ(d->trk[0]->keys[3].v, static_cast<float>(q.trks[0].keys[3].second));
}

// ---------------------------------------------------------------- poses

void RandomPose(std::mt19937& rng, CrankObj& o, int32_t i) {
  // The first angle stays within 1.4, short of pi / 2, and the others within 3.0, short of pi,
  // which keeps angle triples away from degenerate and wrapped values. The rotation depends on
  // is_object, so a test that changes the kind must do so before calling this. A stored angle form
  // is not updated here; callers that use one call RefreshAngles.
  std::uniform_real_distribution<double> a(-3.0, 3.0), m(-1.4, 1.4);
  double R[3][3];
  RotFromAngles(Vector(m(rng), a(rng), a(rng)), o.is_object, R);
  o.SetRot(i, R);
  o.SetPos(i, Vector(a(rng), a(rng), a(rng)));
  o.SetCamValid(i, true);
}

TEST(CrankPoses, SolverAndPathFormsAreInverse) {
  MemPhase p = OneCamera();
  const int32_t a = p.AddObject(0, "InCam"), b = p.AddObject(0, "InWorld");
  p.AddTracker(a, 0, 9);
  p.AddTracker(b, 0, 9);
  auto c = Build(p);
  // The kind is set by hand because no lock makes this object world-held during the build. It must
  // precede the random poses, which depend on it.
  c->obj[b]->is_object = OBJ_IN_WLD;
  std::mt19937 rng(3);
  for (auto& o : c->obj)
    for (int i = 0; i < 10; ++i) RandomPose(rng, *o, i);
  c->obj[b]->SetCamValid(4, false);
  std::vector<double> rot[3], pos[3];
  for (int k = 0; k < 3; ++k) {
    rot[k] = c->obj[k]->pathRot;
    pos[k] = c->obj[k]->pathPos;
  }
  // Minus one stands for all objects and all frames, and in that form frames that are not
  // camera-valid are passed over. The camera's rotations are the same in both forms, while the
  // camera-relative object's positions change.
  c->ToSolverForm(-1, -1);
  EXPECT_EQ(c->obj[0]->pathRot, rot[0]);
  EXPECT_NE(c->obj[a]->pathPos, pos[a]);
  EXPECT_EQ(c->obj[b]->Pos(4), Vector::FromArray(&pos[b][12]));  // invalid frame untouched
  c->ToSolverForm(b, 4);  // a single frame converts even when invalid
  EXPECT_NE(c->obj[b]->Pos(4), Vector::FromArray(&pos[b][12]));
  c->ToPathForm(-1, -1);
  // Frame 4 was converted by name and is still invalid, so the sweep above skips it. Without this
  // call it would stay in solver form and the comparison would fail.
  c->ToPathForm(b, 4);
  for (int k = 0; k < 3; ++k)
    for (size_t j = 0; j < rot[k].size(); ++j) {
      EXPECT_NEAR(c->obj[k]->pathRot[j], rot[k][j], 1e-14);
      // Rotations hold nine numbers per frame and positions three, so the shared index must stop
      // early for the positions.
      if (j < pos[k].size()) EXPECT_NEAR(c->obj[k]->pathPos[j], pos[k][j], 1e-14 * 4);
    }
}

TEST(CrankPoses, FramePoseRoundTripsForEveryKind) {
  MemPhase p = OneCamera();
  const int32_t a = p.AddObject(0, "InCam"), b = p.AddObject(0, "InWorld");
  p.AddTracker(a, 0, 9);
  p.AddTracker(b, 0, 9);
  auto c = Build(p);
  c->obj[b]->is_object = OBJ_IN_WLD;
  std::mt19937 rng(5);
  for (auto& o : c->obj)
    for (int i = 0; i < 10; ++i) RandomPose(rng, *o, i);
  for (int k = 0; k < 3; ++k) {
    CrankObj& o = *c->obj[k];
    for (int i = 0; i < 10; ++i) {
      // A copy is required, since SetFramePose overwrites the stored matrix that it is compared
      // with.
      const std::vector<double> before(o.pathRot.begin() + 9 * i, o.pathRot.begin() + 9 * i + 9);
      const Vector pos = o.Pos(i);
      const Transform t = o.GetFramePose(i);
      o.SetFramePose(i, t);
      for (int j = 0; j < 9; ++j) EXPECT_NEAR(o.Rot(i)[j], before[j], 1e-14);
      EXPECT_NEAR((o.Pos(i) - pos).Length(), 0.0, 1e-13);
    }
  }
  // The camera-relative object composes with its camera: object, then camera.
  const Transform world = c->obj[a]->GetFramePose(2);
  double R[3][3];
  c->obj[a]->GetRot(2, R);
  const Transform own = PoseFromColumns(R, c->obj[a]->Pos(2));
  const Vector x = Vector(0.3, -0.2, 0.7) * world;
  // Vectors stand on the left, so transforms apply from left to right: first the object's own
  // pose, then the camera's. Swapping the two would give a different point.
  const Vector y = (Vector(0.3, -0.2, 0.7) * own) * c->obj[0]->GetFramePose(2);
  EXPECT_NEAR((x - y).Length(), 0.0, 1e-13);
}

TEST(CrankPoses, PathsWrittenThroughThePhaseLoadBackUnchanged) {
  MemPhase p = OneCamera();
  auto c = Build(p);
  CrankObj& o = *c->obj[0];
  // Switches on the angle storage before any pose is set. RandomPose writes only the matrix, so
  // RefreshAngles must follow it in each round to keep the two forms in step.
  o.PrepareAngleForm();
  std::mt19937 rng(11);
  for (int i = 0; i < 10; ++i) {
    RandomPose(rng, o, i);
    o.RefreshAngles(i);
  }
  // An angle jumping by almost 2 pi between frames 5 and 6.
  Vector ang = o.Angles(5);
  ang.y = 3.1;
  double R[3][3];
  // Both the matrix and the angle triple are set, because the writer may use the stored angles
  // while the loader's result is compared through matrices.
  RotFromAngles(ang, POSE_CAMERA, R);
  o.SetRot(5, R);
  o.SetAngles(5, ang);
  ang.y = -3.1;
  RotFromAngles(ang, POSE_CAMERA, R);
  o.SetRot(6, R);
  o.SetAngles(6, ang);
  o.SetCamValid(8, false);
  c->WriteCameraPath(0, Transform());
  // The invalid frame is still written, but with validity 1 and a zero position. Solved samples
  // carry 2, and loading takes only those, so nine of the ten frames come back.
  EXPECT_EQ(p.objs[0].solved[8].valid, 1);
  EXPECT_EQ(p.objs[0].solved[8].pos, Vector());
  // The raw step is -3.1 - 3.1 = -6.2. Adding one full turn makes it about 0.083, so the written
  // curve runs on smoothly and does not spin back.
  EXPECT_NEAR(p.objs[0].solved[6].ang.y - p.objs[0].solved[5].ang.y, -6.2 + 2 * M_PI, 1e-12);
  auto d = Build(p);
  d->LoadSolvedPath(0);
  const CrankObj& q = *d->obj[0];
  EXPECT_EQ(q.nCamValid, 9);
  EXPECT_EQ(q.camValid[8], 0);
  for (int i = 0; i < 10; ++i) {
    if (i == 8) continue;
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(q.Rot(i)[j], o.Rot(i)[j], 1e-14);
    EXPECT_EQ(q.Pos(i), o.Pos(i));
  }
  // Through a general coordinate transform the pose is written as a Transform.
  Transform P;
  P.RotFromAnglesZXY(Vector(0.2, -0.4, 1.1));
  P.SetRow(3, Vector(1, 2, 3));
  // Overwrites the path written above. With a transform other than the identity, the stored angles
  // no longer describe the result, so the comparison is made on whole poses and with a looser
  // tolerance.
  c->WriteCameraPath(0, P);
  auto e = Build(p);
  e->LoadSolvedPath(0);
  for (int i : {0, 3, 9}) {
    const Transform want = o.GetFramePose(i) * P, got = e->obj[0]->GetFramePose(i);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[r][k], want.m[r][k], 1e-13);
  }
}

TEST(CrankPoses, WorldAndCameraRelativePathsWriteTheObjectPose) {
  MemPhase p = OneCamera();
  const int32_t a = p.AddObject(0, "InCam"), b = p.AddObject(0, "InWorld");
  p.AddTracker(a, 0, 9);
  p.AddTracker(b, 0, 9);
  auto c = Build(p);
  c->obj[b]->PrepareAngleForm();
  std::mt19937 rng(13);
  for (auto& o : c->obj)
    for (int i = 0; i < 10; ++i) {
      RandomPose(rng, *o, i);
      o->RefreshAngles(i);
    }
  // The camera goes first both here and when loading, because an object's pose in the world is
  // composed with its camera's. Identity transforms keep the written paths directly comparable
  // with the source.
  c->WriteCameraPath(0, Transform());
  c->WriteCamRelativePath(a, Transform());
  c->WriteWorldPath(b, Transform(), Transform());
  auto d = Build(p);
  // The angle form is prepared before loading, as it was in the first crank before its poses were
  // filled.
  d->obj[b]->PrepareAngleForm();
  d->LoadSolvedPath(0);
  d->LoadSolvedPath(a);
  d->LoadSolvedPath(b);
  for (int32_t k : {a, b})
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 9; ++j) EXPECT_NEAR(d->obj[k]->Rot(i)[j], c->obj[k]->Rot(i)[j], 1e-13);
      EXPECT_NEAR((d->obj[k]->Pos(i) - c->obj[k]->Pos(i)).Length(), 0.0, 1e-12);
    }
}

// ---------------------------------------------------------------- locks

TEST(CrankLocks, PathLocksHardSoftAndUnseeded) {
  MemPhase p = OneCamera();
  MemObj& m = p.objs[0];
  m.lockSummary = 0x3f | (0x3f << 12);
  for (int f = 0; f <= 9; ++f) {
    // The first five frames lock all six channels; the rest lock channels 0 and 3 only, the mask
    // 0x09.
    m.lock[f] = f < 5 ? 0x3f : 0x09;
    if (f != 7) m.seed[f] = MemSample{Vector(f, 2, 3), Vector(0.1, 0.2 * f, 0.3), 1, 0};
  }
  // The key -1 holds the value for frames without an entry of their own. The weight is 10^((dB -
  // 60) / 20): 80 dB gives 10, 60 gives 1 and 40 gives 0.1. Zero dB does not follow the formula;
  // it is stored as weight 0 and means a hard lock.
  m.softDb[SOFT_X] = {{-1, 80.0}};
  m.softDb[SOFT_Y] = {{-1, 0.0}};  // 0 dB: hard
  m.softDb[SOFT_TILT] = {{-1, 40.0}};
  auto c = Build(p);
  CrankObj& o = *c->obj[0];
  EXPECT_NEAR(o.pathWeight[0][0], 10.0, 1e-12);
  EXPECT_EQ(o.pathWeight[1][0], 0.0);
  EXPECT_NEAR(o.pathWeight[3][0], 0.1, 1e-14);
  EXPECT_EQ(o.pathIsLocked[0], 0x3f);
  // The zap mask keeps the hard locks: all locked bits less the soft ones, 0x3f & ~0x09 = 0x36. On
  // frame 6 both locked channels are soft, so nothing is left.
  EXPECT_EQ(o.pathZap[0], 0x3f & ~0x09);
  EXPECT_EQ(o.pathIsLocked[6], 0x09);
  EXPECT_EQ(o.pathZap[6], 0);
  EXPECT_EQ(o.pathIsLocked[7], 0);  // no seed sample there
  EXPECT_EQ(c->SoftLockBits(0), 0x09);
  ASSERT_TRUE(o.HasAngles());
  // Imposing the locks at frame 2 replaces every locked value.
  std::mt19937 rng(1);
  // Scrambles the frame first, so that the values checked below can only come from the locks. Soft
  // and hard locks are imposed alike.
  RandomPose(rng, o, 2);
  o.ApplyPathLocks(2);
  EXPECT_EQ(o.Pos(2), Vector(2, 2, 3));
  double R[3][3];
  o.GetRot(2, R);
  const Vector ang = AnglesFromRot(R, POSE_CAMERA);
  EXPECT_NEAR(ang.x, 0.1, 1e-12);
  EXPECT_NEAR(ang.y, 0.4, 1e-12);
  EXPECT_NEAR(ang.z, 0.3, 1e-12);
}

TEST(CrankLocks, TripodPositionLocksAndDistanceLocks) {
  MemPhase p = OneCamera();
  p.objs[0].mode = SOLVE_TRIPOD;
  p.objs[0].lockSummary = 0x07;
  for (int f = 0; f <= 9; ++f) p.objs[0].seed[f] = MemSample{Vector(), Vector(), 1, 0};
  // A tripod has no position path to hold, so position bits alone produce no lock tables.
  EXPECT_FALSE(Build(p)->obj[0]->HasPathLocks());
  p.objs[0].lockSummary = 0x0f;
  for (int f = 0; f <= 9; ++f) p.objs[0].lock[f] = 0x0f;
  {
    auto c = Build(p);
    // The per-frame mask keeps the position bits as given, even though only the rotation table is
    // built. Code reading the mask must check that the table exists.
    EXPECT_EQ(c->obj[0]->pathIsLocked[3], 0x0f);
    EXPECT_TRUE(c->obj[0]->pathLock.empty());
    EXPECT_FALSE(c->obj[0]->rotateLock.empty());
  }
  // Distance locks: weights all non-zero leave no hard table.
  MemPhase q = OneCamera();
  q.objs[0].lockSummary = LOCK_DIST;
  for (int f = 0; f <= 9; ++f) q.objs[0].lock[f] = f < 5 ? LOCK_DIST : 0;
  q.objs[0].softDb[SOFT_DISTANCE] = {{-1, 60.0}};
  q.objs[0].distCns = {{-1, 7.0}};
  {
    auto c = Build(q);
    EXPECT_TRUE(c->obj[0]->distLocked.empty());
    EXPECT_EQ(c->obj[0]->distValue[2], 7.0);
    EXPECT_EQ(c->obj[0]->distWeight[2], 1.0);
    // Frames without the lock bit get value 0 and weight 0. Weight 0 therefore means a hard lock
    // only where the bit is set.
    EXPECT_EQ(c->obj[0]->distValue[7], 0.0);
    EXPECT_EQ(c->obj[0]->distWeight[7], 0.0);
  }
  // Frame 3 alone turns hard. That one frame is enough to create the table, which then covers all
  // frames with 0 for the soft ones.
  q.objs[0].softDb[SOFT_DISTANCE] = {{-1, 60.0}, {3, 0.0}};
  auto c = Build(q);
  ASSERT_FALSE(c->obj[0]->distLocked.empty());
  EXPECT_EQ(c->obj[0]->distLocked[3], 1);
  EXPECT_EQ(c->obj[0]->distLocked[2], 0);
}

// ---------------------------------------------------------------- default coordinates

void ExpectTransformNear(const Transform& a, const Transform& b, double tol) {
  // Rows 0 to 2 are the rotation and row 3 is the origin, so one tolerance covers both.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.m[r][k], b.m[r][k], tol) << r << "," << k;
}

TEST(CrankPlacement, DefaultCoordinates) {
  MemPhase p = OneCamera();
  Transform seed;
  seed.RotFromAnglesZXY(Vector(0.3, 0.5, -0.2));
  seed.SetRow(3, Vector(4, 5, 6));
  double S[3][3];
  // S and seed are captured by reference in the checks below, so they must stay alive and
  // unchanged through the loop.
  RowsFromPose(seed, S);
  p.objs[0].seed[0] = MemSample{seed.Origin(), AnglesFromRot(S, POSE_CAMERA), 2, 0};
  struct Case {
    const char* name;
    int32_t mode, defCoord, anglePath;
    std::function<void(const Transform& P, const CrankObj& o)> check;
  };
  const Case cases[] = {
      {"refine", SOLVE_REFINE, 6, 0, [](const Transform& P, const CrankObj&) { EXPECT_EQ(P, Transform()); }},
      {"fixed by constraints", SOLVE_AUTO, 0, 0,
       [](const Transform& P, const CrankObj&) { EXPECT_EQ(P, Transform()); }},
      {"tripod moves the first position onto the seed", SOLVE_TRIPOD, 0, 0,
       [&](const Transform& P, const CrankObj& o) {
         // The seed sits on frame 0 but frame 1 is the first solved one, so frame 1 has to be
         // carried onto it.
         EXPECT_NEAR(((o.GetFramePose(1) * P).Origin() - seed.Origin()).Length(), 0.0, 1e-13);
       }},
      {"orientation free", SOLVE_AUTO, 2, 0,
       [&](const Transform& P, const CrankObj& o) {
         Transform want = seed;
         // Only the orientation is matched to the seed. The position is turned about the origin
         // with everything else and gets no shift, so the expected origin is the rotated solver
         // position.
         want.SetRow(3, RotateVector(o.Pos(1), P));
         ExpectTransformNear(o.GetFramePose(1) * P, want, 1e-13);
       }},
      {"orientation and position free", SOLVE_AUTO, 6, 0,
       [&](const Transform& P, const CrankObj& o) { ExpectTransformNear(o.GetFramePose(1) * P, seed, 1e-13); }},
      {"angle form matches the middle angle only", SOLVE_AUTO, 2, 1,
       [&](const Transform& P, const CrankObj& o) {
         // Stored angles survive a turn in heading but not a general rotation, so only that one
         // angle can be matched and the origin must not move.
         double R[3][3];
         RowsFromPose(o.GetFramePose(1) * P, R);
         EXPECT_NEAR(AnglesFromRot(R, POSE_CAMERA).y, AnglesFromRot(S, POSE_CAMERA).y, 1e-12);
         EXPECT_EQ(P.Origin(), Vector());
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    p.objs[0].mode = tc.mode;
    auto c = Build(p);
    CrankObj& o = *c->obj[0];
    // Set after the build and before the query. Its bits match the freedom mask: 2 leaves rotation
    // open, 4 position, and 6 both.
    o.defCoord = tc.defCoord;
    if (tc.anglePath) o.PrepareAngleForm();
    std::mt19937 rng(2);
    for (int i = 1; i < 10; ++i) RandomPose(rng, o, i);  // frame 0 stays unsolved
    tc.check(c->DefaultCoordinates(0), o);
  }
}

TEST(CrankPlacement, ObjectsLinksAndStereoPartners) {
  MemPhase p = OneCamera();
  const int32_t a = p.AddObject(0, "Object01");
  const int32_t t1 = p.AddTracker(a, 0, 9), t2 = p.AddTracker(a, 0, 9), t3 = p.AddTracker(a, 0, 9);
  p.trks[t3].wantFar = true;
  const int32_t linked = p.AddObject(0, "Linked");
  p.trks[p.AddTracker(linked, 0, 9)].link = t1;
  auto c = Build(p);
  CrankObj& o = *c->obj[a];
  o.defCoord = 4;
  c->trk[t1]->trkPos = Vector(1, 2, 3);
  c->trk[t2]->trkPos = Vector(3, 2, 1);
  c->trk[t3]->trkPos = Vector(100, 0, 0);
  for (int32_t t : {t1, t2, t3}) c->trk[t]->solvable = 1;
  Transform want;
  // The mean of the near trackers (1, 2, 3) and (3, 2, 1) is (2, 2, 2), and the placement moves it
  // to the origin. The far tracker at (100, 0, 0) would pull the mean away, so it must not count.
  want.SetRow(3, Vector(-2, -2, -2));
  EXPECT_EQ(c->DefaultCoordinates(a), want);
  // A linked object follows the transform of the object it links to; a placement of its own would
  // tear the link apart.
  EXPECT_EQ(c->DefaultCoordinates(linked), want);
  c->trk[t1]->solvable = c->trk[t2]->solvable = 0;  // only the far one is left
  EXPECT_EQ(c->DefaultCoordinates(a), Transform());

  // A stereo pair of cameras: the non-dominant eye takes the dominant eye's transform.
  MemPhase s = OneCamera();
  s.shots.push_back(MemShot());
  s.shots[0].stereo = 1;
  s.shots[1].stereo = 2;
  const int32_t right = s.AddObject(-1, "Right", 1);
  s.AddTracker(right, 0, 9);
  s.objs[0].partner = right;
  s.objs[right].partner = 0;
  s.objs[0].seed[0] = MemSample{Vector(1, 1, 1), Vector(0.2, 0.1, 0), 2, 0};
  s.objs[right].seed[0] = MemSample{Vector(2, 1, 1), Vector(0.2, 0.1, 0), 2, 0};
  for (int32_t dom : {0, 1}) {
    auto d = Build(s);
    EXPECT_EQ(d->obj[0]->stereo, CRSTEREO_LEFT);
    EXPECT_EQ(d->obj[right]->stereo, CRSTEREO_RIGHT);
    EXPECT_EQ(d->lens[0]->partnerLens, 1);
    // Both lenses carry the setting, so both are changed. The result is 1 for the dominant eye and
    // -1 for the other.
    d->lens[0]->stereoDominance = dom;
    d->lens[1]->stereoDominance = dom;
    EXPECT_EQ(d->StereoDominance(0), dom == 0 ? 1 : -1);
    EXPECT_EQ(d->StereoDominance(right), dom == 0 ? -1 : 1);
    std::mt19937 rng(4);
    for (auto& ob : d->obj) {
      ob->defCoord = 6;
      for (int i = 0; i < 10; ++i) RandomPose(rng, *ob, i);
    }
    const int32_t dominant = dom == 0 ? 0 : right, other = dom == 0 ? right : 0;
    EXPECT_EQ(d->DefaultCoordinates(other), d->DefaultCoordinates(dominant));
    // Rules out the trivial pass in which both eyes return the identity.
    EXPECT_NE(d->DefaultCoordinates(dominant), Transform());
  }
  // Before the pair's dominance is set up neither eye is dominant: each places
  // itself. (Building the records sets it up; undone here.)
  auto d = Build(s);
  EXPECT_EQ(d->lens[0]->stereoDominance, 0);
  d->lens[0]->stereoDominance = d->lens[1]->stereoDominance = -1;
  d->obj[0]->defCoord = d->obj[right]->defCoord = 6;
  std::mt19937 rng(8);
  for (auto& ob : d->obj)
    for (int i = 0; i < 10; ++i) RandomPose(rng, *ob, i);
  const Transform P0 = d->DefaultCoordinates(0), P1 = d->DefaultCoordinates(right);
  EXPECT_NE(P0, P1);
  // Each eye lands on its own seed, (1, 1, 1) and (2, 1, 1), which shows that neither borrowed the
  // other's transform.
  EXPECT_NEAR(((d->obj[0]->GetFramePose(0) * P0).Origin() - Vector(1, 1, 1)).Length(), 0.0, 1e-12);
  EXPECT_NEAR(((d->obj[right]->GetFramePose(0) * P1).Origin() - Vector(2, 1, 1)).Length(), 0.0, 1e-12);
}

// ---------------------------------------------------------------- save and restore

TEST(CrankSaveRestore, EverySavedFieldComesBackBitExactly) {
  MemPhase p = OneCamera();
  p.objs[0].lockSummary = 0x38 | LOCK_HOLD;
  p.objs[0].transit = 1;
  for (int f = 0; f <= 9; ++f) {
    p.objs[0].seed[f] = MemSample{Vector(), Vector(), 1, 0};
    p.objs[0].lock[f] = f >= 4 && f < 7 ? LOCK_HOLD | 0x08 : 0x08;
  }
  p.objs[0].lensModel = 3;
  // One parameter of each mode, per-frame, keyed and whole-shot, so that every kind of stored
  // value exists. The two asserts below keep the test from passing on empty lists.
  p.objs[0].parmMode = {{0, ALPMODE_PERFRAME}, {1, ALPMODE_KEYED}, {-1, ALPMODE_SHOT}};
  p.objs[0].parmKeys = {{0, {{0, 0.1}}}, {1, {{2, 0.2}, {8, 0.4}}}, {-1, {{0, 0.05}}}};
  const int32_t a = p.AddObject(0, "Object01");
  p.AddTracker(a, 0, 9);
  auto c = Build(p);
  CrankLens& l = *c->lens[0];
  ASSERT_TRUE(l.mainParm);
  ASSERT_EQ(c->obj[0]->holds.size(), 1u);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  // Must touch the same fields as snapshot below. A field added to the saved state has to be added
  // to both, or its loss would go unnoticed.
  auto perturb = [&] {
    l.fovScale = u(rng);
    l.rollingShutter = u(rng);
    for (double& v : l.plainLens) v = u(rng);
    for (double& v : l.parmValue) v = u(rng);
    for (double& v : l.invTanHalfFov) v = u(rng);
    l.ForEachParm([&](CrankLensParm& q) {
      for (auto& k : q.keys) k.value = u(rng);
      for (auto& f : q.perFrame) f.value = u(rng);
    });
    for (CrankObj* o : l.objs) {
      for (double& v : o->pathRot) v = u(rng);
      for (double& v : o->pathPos) v = u(rng);
      for (double& v : o->pathAngles) v = u(rng);
      for (auto& t : o->trks) t->trkPos = Vector(u(rng), u(rng), u(rng));
      for (auto& h : o->holds) h->mean = Vector(u(rng), u(rng), u(rng));
    }
  };
  // A snapshot of every saved field as bytes.
  auto snapshot = [&] {
    std::vector<double> s{l.fovScale, l.rollingShutter};
    s.insert(s.end(), l.plainLens, l.plainLens + 8);
    s.insert(s.end(), l.parmValue.begin(), l.parmValue.end());
    s.insert(s.end(), l.invTanHalfFov.begin(), l.invTanHalfFov.end());
    l.ForEachParm([&](CrankLensParm& q) {
      for (auto& k : q.keys) s.push_back(k.value);
      for (auto& f : q.perFrame) s.push_back(f.value);
    });
    for (CrankObj* o : l.objs) {
      s.insert(s.end(), o->pathRot.begin(), o->pathRot.end());
      s.insert(s.end(), o->pathPos.begin(), o->pathPos.end());
      s.insert(s.end(), o->pathAngles.begin(), o->pathAngles.end());
      for (auto& t : o->trks) s.insert(s.end(), {t->trkPos.x, t->trkPos.y, t->trkPos.z});
      for (auto& h : o->holds) s.insert(s.end(), {h->mean.x, h->mean.y, h->mean.z});
    }
    return s;
  };
  // Repeating the cycle shows that a later save replaces the earlier one and that a restore leaves
  // the state fit to be saved again.
  for (int round = 0; round < 3; ++round) {
    perturb();
    l.SaveState();
    const std::vector<double> saved = snapshot();
    perturb();
    // Confirms that the second perturbation really changed the values; otherwise a restore that
    // did nothing would pass.
    ASSERT_NE(std::memcmp(saved.data(), snapshot().data(), saved.size() * sizeof(double)), 0);
    l.RestoreState();
    const std::vector<double> back = snapshot();
    ASSERT_EQ(back.size(), saved.size());
    // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(saved.data(), back.data(), saved.size() * sizeof(double)), 0);
  }
}

}  // namespace

namespace {

TEST(CrankObjSpans, TrackerSpansAndHoldAverages) {
  MemPhase p = OneCamera(0);
  p.AddTracker(0, 1, 4);
  p.AddTracker(0, 3, 7);
  p.objs[0].lockSummary = LOCK_HOLD;
  for (int f = 5; f < 8; ++f) p.objs[0].lock[f] = LOCK_HOLD;
  p.objs[0].transit = 3;  // long transits: nothing is zeroed
  auto c = Build(p);
  CrankObj& o = *c->obj[0];
  const struct {
    int32_t at, first, last;
  } spans[] = {{0, 0, 0}, {2, 1, 4}, {3, 1, 7}, {6, 3, 7}, {9, 9, 9}};
  // The span is the union of the trackers seen on the frame: frame 3 has both, 1-4 and 3-7, hence
  // 1-7. On frames 0 and 9 no tracker is seen and the span shrinks to the frame itself.
  for (const auto& s : spans) {
    int32_t f = -1, l = -1;
    o.TrackerSpanAt(s.at, &f, &l);
    EXPECT_EQ(f, s.first) << s.at;
    EXPECT_EQ(l, s.last) << s.at;
  }
  ASSERT_EQ(o.holds.size(), 1u);
  HoldSegment& h = *o.holds[0];
  for (int i = 5; i < 8; ++i) {
    o.SetPos(i, Vector(i, 0, 1));
    o.SetCamValid(i, true);
  }
  // A frame joins the average only when both its camera and its lens are valid. Frames 5 and 7
  // qualify, so the mean X is (5 + 7) / 2 = 6, the returned count is 2, and the mean is written
  // back to those two.
  c->lens[0]->SetLensValid(5, true);
  c->lens[0]->SetLensValid(7, true);
  EXPECT_EQ(h.AveragePosition(), 2);
  EXPECT_EQ(h.mean, Vector(6, 0, 1));
  EXPECT_EQ(o.Pos(5), Vector(6, 0, 1));
  EXPECT_EQ(o.Pos(6), Vector(6, 0, 1));  // not lens-valid: left alone
  EXPECT_EQ(o.Pos(7), Vector(6, 0, 1));
}

TEST(CrankPoses, LoadingSolvedTrackersAndSeedFieldsOfView) {
  MemPhase p = OneCamera(0);
  p.objs[0].lensMode = FOV_FIXED;
  const struct {
    bool solved, far;
    int32_t locks, first, last;
    std::vector<int32_t> noSeed;
    uint8_t want;
  } cases[] = {
      {true, false, 0, 0, 9, {}, 1},  {false, false, 0, 0, 9, {}, 0}, {true, false, 0, 4, 4, {}, 0},
      {true, true, 0, 4, 4, {}, 1},   {true, false, 7, 4, 4, {}, 0},  {true, false, 0, 3, 4, {3}, 0},
  };
  // With no-seed frames in the object a non-far tracker needs two frames outside them,
  // even with every axis locked.
  p.constrain = 1;
  for (const auto& tc : cases) {
    const int32_t t = p.AddTracker(0, tc.first, tc.last, Vector(1, 1, 1));
    p.trks[t].isSolved = tc.solved;
    p.trks[t].isFar = tc.far;
    p.trks[t].solvedPos = Vector(0, 6, 8);
    p.trks[t].axlock = tc.locks;
    p.trks[t].lockEnabled = true;
    // The no-seed mark belongs to the object, so frame 3 is lost to every tracker here. The first
    // keeps nine usable frames; the last spans 3 to 4 and is left with one, which is too few.
    for (int32_t f : tc.noSeed) p.objs[0].lock[f] = LOCK_NOSEED;
  }
  p.objs[0].lockSummary = LOCK_NOSEED;
  for (int f = 0; f <= 9; ++f) {
    // Frame 2 has validity 1, which counts as a filled-in sample and not a key, so loading skips
    // it and nine frames remain.
    p.objs[0].solved[f] = MemSample{Vector(f, 0, 0), Vector(0.1, 0.2, 0.3), f == 2 ? 1 : 2, 63};
    p.objs[0].fov[f] = 0.9;
  }
  auto c = Build(p);
  c->LoadSolvedPath(0);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(c->trk[k]->solvable, cases[k].want) << k;
  EXPECT_EQ(c->trk[3]->trkPos, Vector(0, 6, 8) * 1.0);  // far: unit vector times world size
  EXPECT_EQ(c->trk[4]->trkPos, Vector(1, 1, 1));        // every axis locked: keeps its seed
  EXPECT_EQ(c->trk[0]->trkPos, Vector(0, 6, 8));
  EXPECT_EQ(c->trk[0]->bestFrame, 0);
  const CrankObj& o = *c->obj[0];
  EXPECT_EQ(o.nCamValid, 9);  // frame 2 holds no key
  EXPECT_EQ(o.camValid[2], 0);
  EXPECT_EQ(c->lens[0]->nLensValid, 9);
  EXPECT_DOUBLE_EQ(c->lens[0]->invTanHalfFov[5], 1.0 / std::tan(0.45));

  // Seed paths take any valid sample and the seed field of view.
  MemPhase q = OneCamera();
  q.objs[0].lensMode = FOV_ZOOM;
  for (int f = 0; f < 5; ++f) {
    // The same validity of 1 is accepted here, because seed paths have a weaker test than solved
    // ones. Frames 5 to 9 have neither sample nor field of view, hence five valid frames for both
    // camera and lens.
    q.objs[0].seed[f] = MemSample{Vector(0, f, 0), Vector(0, 0, 0.1 * f), 1, 0};
    q.objs[0].fovSeed[f] = 0.6;
  }
  auto d = Build(q);
  EXPECT_EQ(d->LoadSeedPath(0), 1);
  EXPECT_EQ(d->obj[0]->nCamValid, 5);
  EXPECT_EQ(d->lens[0]->nLensValid, 5);
  EXPECT_DOUBLE_EQ(d->lens[0]->invTanHalfFov[3], 1.0 / std::tan(0.3));
  EXPECT_EQ(d->obj[0]->Pos(4), Vector(0, 4, 0));
}

}  // namespace

namespace {

TEST(CrankPoses, UnchangedPathsAreWrittenBackBitIdentically) {
  MemPhase p = OneCamera();
  const int32_t b = p.AddObject(0, "InWorld");
  p.AddTracker(b, 0, 9);
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t o : {0, b})
    for (int f = 0; f <= 9; ++f)
      p.objs[o].solved[f] = MemSample{Vector(u(rng), u(rng), u(rng)), Vector(0.3 * u(rng), u(rng), u(rng)), 2, 63};
  // Copies, since the writes below replace the very maps they are compared with.
  const auto before0 = p.objs[0].solved, beforeB = p.objs[b].solved;
  auto c = Build(p);
  // Preparing the angle form before loading lets the angles be kept as read. Recomputing them from
  // a rotation matrix would bring in rounding and break the bit-for-bit match.
  c->obj[0]->PrepareAngleForm();
  c->obj[b]->PrepareAngleForm();
  c->LoadSolvedPath(0);
  c->LoadSolvedPath(b);
  c->WriteCameraPath(0, Transform());
  c->WriteWorldPath(b, Transform(), Transform());
  for (const auto* pair : {&before0, &beforeB}) {
    // The pointer comparison picks the object to which this saved copy belongs. The size check
    // before the loop catches added frames, and at() catches missing ones.
    const auto& after = pair == &before0 ? p.objs[0].solved : p.objs[b].solved;
    ASSERT_EQ(after.size(), pair->size());
    for (const auto& [f, s] : *pair) {
      const MemSample& a = after.at(f);
      EXPECT_EQ(std::memcmp(&a.pos, &s.pos, sizeof(Vector)), 0) << f;
      EXPECT_EQ(std::memcmp(&a.ang, &s.ang, sizeof(Vector)), 0) << f;
      EXPECT_EQ(a.valid, s.valid);
      EXPECT_EQ(a.keytypes, s.keytypes);
    }
  }
}

}  // namespace
