// The freedom left by coordinate constraints, case by case, the same over
// many trial-position seeds.
#include "bundle/coordcons.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "scenedb/objattr.h"

namespace {

// Cases that touch c.obj[1] need moving to be true, since the second object comes from that
// option. The tests reach up to trks[4], so a tracker count below five would index past the end.
// The first argument to MakeScene stays at 5, so runs differ by the trial seed and not by the
// scene.
GenScene Scene(bool moving = false, int32_t trackers = 8) {
  GenOptions g;
  g.frames = 8;
  g.trackers = trackers;
  g.movingObject = moving;
  g.gapRate = 0.0;
  return MakeScene(5, g);
}

// Bits 1, 2 and 4 ask for X, Y and Z, so 7 is a full lock; bit 8 asks for a lock at zero. The
// whole mask is replaced, so a second call drops the earlier bits. The lock position travels in
// seedPos.
void Lock(CrankTrk& t, int32_t bits, const Vector& at) {
  t.trkLockAsked = static_cast<uint8_t>(bits);
  t.seedPos = at;
}

// With a partner, the bits lock the axes relative to it. This overwrites the same mask Lock
// writes, so calling both on one tracker keeps the later bits. A dist of 0 means no distance
// constraint, and bits of 0 with a dist leave the distance alone.
void Link(CrankTrk& t, CrankTrk& partner, int32_t bits, double dist = 0.0) {
  t.link = &partner;
  t.linkObj = partner.objIdx;
  t.trkLockAsked = static_cast<uint8_t>(bits);
  t.linkDist = dist;
}

// Bits 1, 2, 4 lock position and 8, 16, 32 lock pan, tilt and roll. Each frame gets its own
// position: frame 1 has (2, -2, 0.5) and frame 5 has (6, -10, 0.5), so two locked frames give two
// distinct points. Frame numbers must be below nframe, as nothing checks them.
void PathLocks(CrankObj& o, const std::vector<std::pair<int32_t, int32_t>>& frameBits) {
  o.pathIsLocked.assign(o.nframe, 0);
  o.pathZap.assign(o.nframe, 0);
  o.pathLock.assign(3 * static_cast<size_t>(o.nframe), 0.0);
  for (auto [f, b] : frameBits) {
    o.pathIsLocked[f] = static_cast<uint8_t>(b);
    o.pathLock[3 * f] = 1.0 + f;
    o.pathLock[3 * f + 1] = -2.0 * f;
    o.pathLock[3 * f + 2] = 0.5;
  }
}

// A stereo pair from the camera (left) and the moving object's record (right).
void MakePair(Crank& c, int32_t dominance, int32_t iodMode) {
  // Needs a scene built with a moving object, because obj[1] is turned into the right eye. The
  // mode and dominance go in through the left eye's lens. The frame flags are cleared here, so a
  // case that wants a key must set it after this call.
  CrankObj& L = *c.obj[0];
  CrankObj& R = *c.obj[1];
  L.stereo = CRSTEREO_LEFT, L.partner = 1;
  R.stereo = CRSTEREO_RIGHT, R.partner = 0;
  L.cam->stereoDominance = dominance;
  L.cam->stereoMode[0] = iodMode;
  L.cam->stereoFlags.assign(L.nframe, 0);
}

// An f0 of -1 takes everything and -2 takes the solved part; a value from 0 up names a frame. The
// freedom mask has 1 for scale, 2 for rotation and 4 for position, so 7 is wholly free and 3 means
// the position is fixed.
struct Case {
  const char* name;
  std::function<void(Crank&)> setup;
  int32_t object, f0;
  int32_t freedom, detail;
};

TEST(CoordConstraints, FreedomTable) {
  // Its length is 50, the same as the other two far positions, (0, 50, 0) and (0, 0, 50). The
  // three point in different directions, which is what pins the rotation.
  const Vector far(30, 40, 0);
  const Case cases[] = {
      {"nothing constrains a translating camera", [](Crank&) {}, 0, -2, 7, 0},
      {"a tripod never has a free scale", [](Crank& c) { c.obj[0]->isTripod = 1; }, 0, -2, 6, 0},
      {"a tripod with a locked tracker: rotation only is open",
       [](Crank& c) { c.obj[0]->isTripod = 1, Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3)); }, 0, -2, 2, 0},
      {"locks count only with constraints on", [](Crank& c) { c.constrain = 0, Lock(*c.obj[0]->trks[0], 7, Vector()); },
       0, -2, 7, 0},
      {"one tracker locked on X, Y and Z fixes the position",
       [](Crank& c) { Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3)); }, 0, -2, 3, 0},
      {"one tracker locked on X only", [](Crank& c) { Lock(*c.obj[0]->trks[0], 1, Vector(1, 2, 3)); }, 0, -2, 7, 4},
      {"two trackers locked fully: scale and all but one rotation",
       [](Crank& c) {
         // Two distinct points still allow a turn about the line through them, so the rotation bit
         // stays set and detail, also 2, marks it as partly held.
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         Lock(*c.obj[0]->trks[1], 7, Vector(-1, 0, 2));
       },
       0, -2, 2, 2},
      {"three non-collinear trackers locked fully fix everything",
       [](Crank& c) {
         // The offsets from the first point are (-2, -2, -1) and (-1, 2, -4). They are not
         // parallel, so no turn is left.
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         Lock(*c.obj[0]->trks[1], 7, Vector(-1, 0, 2));
         Lock(*c.obj[0]->trks[2], 7, Vector(0, 4, -1));
       },
       0, -2, 0, 0},
      {"three locked at zero (bit 8) sit on one point: rotation open",
       [](Crank& c) {
         // The mask is 7 plus bit 8. The seeds (0, 0, 1), (1, 2, 1) and (2, 4, 1) are distinct and
         // would hold part of the rotation if they counted; a detail of 0 shows that they do not.
         for (int k = 0; k < 3; ++k) Lock(*c.obj[0]->trks[k], 0xF, Vector(k, 2 * k, 1));
       },
       0, -2, 2, 0},
      {"a ground plane (Z locks on three) leaves X, Y, heading",
       [](Crank& c) {
         // The mask stays 7 although much is held, because a bit clears only when its whole group
         // is fixed. Here X, Y, heading and scale remain.
         Lock(*c.obj[0]->trks[0], 4, Vector(0, 0, 0));
         Lock(*c.obj[0]->trks[1], 4, Vector(0, 0, 0));
         Lock(*c.obj[0]->trks[2], 4, Vector(0, 0, 0));
       },
       0, -2, 7, 4},
      {"a link distance alone fixes the scale",
       [](Crank& c) { Link(*c.obj[0]->trks[0], *c.obj[0]->trks[1], 0, 2.5); }, 0, -2, 6, 0},
      {"a link distance with constraints off counts nothing",
       [](Crank& c) { c.constrain = 0, Link(*c.obj[0]->trks[0], *c.obj[0]->trks[1], 0, 2.5); }, 0, -2, 7, 0},
      {"a link distance to an unsolved partner counts nothing in the solved part",
       [](Crank& c) {
         c.obj[0]->trks[1]->solvable = 0;
         Link(*c.obj[0]->trks[0], *c.obj[0]->trks[1], 0, 2.5);
       },
       0, -2, 7, 0},
      {"...but does over everything",
       [](Crank& c) {
         c.obj[0]->trks[1]->solvable = 0;
         Link(*c.obj[0]->trks[0], *c.obj[0]->trks[1], 0, 2.5);
       },
       0, -1, 6, 0},
      {"a relative Z lock to a fully locked tracker leaves two rotations",
       [](Crank& c) {
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         Link(*c.obj[0]->trks[1], *c.obj[0]->trks[0], 4);
       },
       0, -2, 3, 2},
      {"a relative X, Y, Z lock chain to a locked tracker counts three full points",
       [](Crank& c) {
         // Without a distance, the relative locks put all three trackers on one point, so the
         // answer equals that of three locks at zero: rotation open, detail 0.
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         Link(*c.obj[0]->trks[1], *c.obj[0]->trks[0], 7);
         Link(*c.obj[0]->trks[2], *c.obj[0]->trks[1], 7);
       },
       0, -2, 2, 0},
      {"a cross-object link fixes its tracker",
       [](Crank& c) { Link(*c.obj[0]->trks[0], *c.obj[1]->trks[0], 7); }, 0, -2, 3, 0},
      {"three cross-object links fix everything",
       [](Crank& c) {
         for (int k = 0; k < 3; ++k) Link(*c.obj[0]->trks[k], *c.obj[1]->trks[k], 7);
       },
       0, -2, 0, 0},
      {"a cross-object link to an unsolved partner waits for it",
       [](Crank& c) {
         c.obj[1]->trks[0]->solvable = 0;
         Link(*c.obj[0]->trks[0], *c.obj[1]->trks[0], 7);
       },
       0, -2, 7, 0},
      {"far trackers fix the rotation, a near one the position",
       [&](Crank& c) {
         // Far trackers give directions and no place, so the near tracker locked below is needed
         // to clear the position bit. The scale is what remains, hence 1.
         for (int k = 0; k < 3; ++k) {
           c.obj[0]->trks[k]->isFar = 1;
           Lock(*c.obj[0]->trks[k], 7, k == 0 ? far : k == 1 ? Vector(0, 50, 0) : Vector(0, 0, 50));
         }
         Lock(*c.obj[0]->trks[3], 7, Vector(1, 2, 3));
       },
       0, -2, 1, 0},
      {"position path locks on two frames: scale fixed, one rotation open",
       [](Crank& c) { PathLocks(*c.obj[0], {{1, 7}, {5, 7}}); }, 0, -1, 2, 2},
      {"path locks act only with constraints on",
       [](Crank& c) { c.constrain = 0, PathLocks(*c.obj[0], {{1, 7}, {5, 7}}); }, 0, -1, 7, 0},
      {"pan and tilt on two frames each and roll on one lock at most three",
       [](Crank& c) {
         // Pan is locked on frames 0 and 1, tilt on 1 and 2, roll on 2. That makes five locks for
         // three rotations, and the surplus must not be credited to scale, which stays free.
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         PathLocks(*c.obj[0], {{0, 8}, {1, 8 | 16}, {2, 16 | 32}});
       },
       0, -2, 1, 0},
      {"a pan lock on one frame leaves two rotations",
       [](Crank& c) {
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         PathLocks(*c.obj[0], {{0, 8}});
       },
       0, -2, 3, 2},
      {"zero roll counts a roll lock on every frame",
       [](Crank& c) {
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
         c.obj[0]->zeroRoll = 1;
       },
       0, -2, 3, 2},
      {"a stereo pair with a known IOD fixes the scale",
       [](Crank& c) { MakePair(c, 0, STEREO_KNOWN); }, 0, -2, 6, 0},
      {"an as-is IOD does not", [](Crank& c) { MakePair(c, 0, STEREO_ASIS); }, 0, -2, 7, 0},
      {"a fixed unknown IOD does not", [](Crank& c) { MakePair(c, 0, STEREO_FIXED); }, 0, -2, 7, 0},
      {"a varying IOD without a key does not", [](Crank& c) { MakePair(c, 0, STEREO_VARYING); }, 0, -2, 7, 0},
      {"a varying IOD keyed on a solved frame does",
       [](Crank& c) {
         // The flag must follow MakePair, which resets all flags to 0.
         MakePair(c, 0, STEREO_VARYING);
         c.obj[0]->cam->stereoFlags[3] = 1;
       },
       0, -2, 6, 0},
      {"a varying IOD keyed on a frame not solved in both eyes does not",
       [](Crank& c) {
         MakePair(c, 0, STEREO_VARYING);
         c.obj[0]->cam->stereoFlags[3] = 1;
         c.obj[1]->SetCamValid(3, false);
       },
       0, -2, 7, 0},
      {"the dominant eye takes the other eye's locks",
       [](Crank& c) {
         MakePair(c, 0, STEREO_ASIS);
         Lock(*c.obj[1]->trks[0], 7, Vector(1, 2, 3));
       },
       0, -2, 3, 0},
      {"the other eye keeps its own only",
       [](Crank& c) {
         // Object 1 is asked while object 0 leads. It gets neither the lock nor the known IOD's
         // scale, so the mask stays 7.
         MakePair(c, 0, STEREO_KNOWN);
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
       },
       1, -2, 7, 0},
      {"with right dominance the right eye leads",
       [](Crank& c) {
         // Dominance 1 makes object 1 the leader, so the lock on object 0 clears its position bit
         // and the known IOD its scale bit: 7 - 4 - 1 = 2.
         MakePair(c, 1, STEREO_KNOWN);
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
       },
       1, -2, 2, 0},
      {"no such object: nothing fixed", [](Crank&) {}, 9, -2, 7, 0},
      {"a frame past the end: nothing fixed",
       [](Crank& c) {
         for (auto& t : c.obj[0]->trks) t->solvable = 0;
         Lock(*c.obj[0]->trks[0], 7, Vector(1, 2, 3));
       },
       0, 99, 7, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (int32_t seed = 1; seed <= 100; ++seed) {
      // Each seed gets a fresh scene because the setups change trackers, locks and solvable flags
      // in place.
      GenScene s = Scene(true);
      Crank& c = *s.crank;
      c.constrain = 1;
      k.setup(c);
      // Seeding comes before the CoordConstraints object is built and queried, so every trial
      // position follows from this seed. The answer must not depend on it.
      SeedCoordConstraintRandom(seed);
      CoordConstraints cc(c, k.object, k.f0, -1);
      int32_t detail = -1;
      const int32_t got = cc.CheckFreedom(&detail);
      ASSERT_EQ(got, k.freedom) << "seed " << seed;
      ASSERT_EQ(detail, k.detail) << "seed " << seed;
    }
  }
}

TEST(CoordConstraints, FrameArgumentsChooseTheTrackers) {
  GenScene s = Scene(false);
  Crank& c = *s.crank;
  c.constrain = 1;
  CrankObj& o = *c.obj[0];
  // Three locked trackers, unsolved; each seen on one frame only.
  for (int k = 0; k < 3; ++k) {
    CrankTrk& t = *o.trks[k];
    t.solvable = 0;
    Lock(t, 7, Vector(k, k * k, 1 - k));
    // Tracker k carries weight on frame k + 2 alone, giving frames 2, 3 and 4. The lock points (0,
    // 0, 1), (1, 1, 0) and (2, 4, -1) are not collinear, so taking all three fixes everything.
    for (int32_t f = 0; f < o.nframe; ++f) t.keys[f].w = f == k + 2 ? 1.0f : 0.0f;
  }
  struct F {
    int32_t f0, f1, freedom;
  } table[] = {
      {-1, -1, 0},  // as if all were solved
      {-2, -1, 7},  // none is solved
      {2, -1, 3},   // tracker 0 only
      {2, 2, 3},
      {2, 3, 7},    // seen on both frames: none
      {5, -1, 7},
  };
  for (const F& f : table) {
    CoordConstraints cc(c, 0, f.f0, f.f1);
    EXPECT_EQ(cc.CheckFreedom(), f.freedom) << f.f0 << " " << f.f1;
  }
  // One point per tracker however many constraints name it.
  Link(*o.trks[3], *o.trks[4], 1, 2.0);
  // With f0 at -2 the three unsolved locked trackers drop out. The X lock and the distance remain
  // as two constraints that share two points.
  o.trks[3]->solvable = o.trks[4]->solvable = 1;
  CoordConstraints cc(c, 0, -2, -1);
  EXPECT_EQ(cc.points.size(), 2u);
  EXPECT_EQ(cc.constraints.size(), 2u);
}

TEST(CoordConstraints, AnObjectWithoutTrackersOrFramesHasNothingFixed) {
  GenOptions g;
  g.frames = 6;
  g.trackers = 5;
  g.movingObject = true;
  g.objTrackers = 0;
  GenScene s = MakeScene(2, g);
  Crank& c = *s.crank;
  c.constrain = 1;
  ASSERT_NE(c.obj[1], nullptr);
  EXPECT_TRUE(c.obj[1]->trks.empty());
  // The list covers both special values, frames inside the six-frame shot and one past its end. An
  // empty tracker list must give the same answer for each.
  for (int32_t f0 : {-1, -2, 0, 5, 40}) {
    int32_t detail = -1;
    EXPECT_EQ(CoordConstraints(c, 1, f0, -1).CheckFreedom(&detail), 7) << f0;
    EXPECT_EQ(detail, 0);
  }
  // No frames: nothing is taken, path locks included.
  CrankObj& o = *c.obj[0];
  // Path locks count through camera-valid frames, so invalidating them all must leave the locks on
  // frames 1 and 3 without effect.
  for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false);
  for (auto& t : o.trks) t->solvable = 0;
  PathLocks(o, {{1, 7}, {3, 7}});
  EXPECT_EQ(CoordConstraints(c, 0, -2, -1).CheckFreedom(), 7);
}

}  // namespace

