// Moving a solution through the phase: a doubled camera scene, stereo
// partners moved once, cameras tied by tracker links, key-type words.
#include <gtest/gtest.h>

#include "bundle/memphase.h"

namespace {

// A camera with solved samples on frames 0..4 (frame 2 invalid), a solved
// tracker, a far one, a seed one, a fully locked one and anamorphic keys.
MemPhase Scene() {
  MemPhase p;
  p.shots[0].end = 4;
  p.AddObject(-1, "Camera01");
  for (int32_t f = 0; f <= 4; ++f)
    p.objs[0].solved[f] = MemSample{Vector(1.0 + f, -2.0, 0.5 * f), Vector(0.1 * f, -0.2, 0.3), f == 2 ? 0 : 1,
                                    0x3F00 | f};
  for (int i = 0; i < 4; ++i) p.AddTracker(0, 0, 4, Vector(0.5 * i, 1, -3));
  for (auto& t : p.trks) t.isSolved = true;
  p.trks[0].solvedPos = Vector(1, 2, 3);
  p.trks[1].solvedPos = Vector(0.6, 0.8, 0), p.trks[1].isFar = true;
  p.trks[2].solvedPos = Vector(-1, 0, 2), p.trks[2].isSeed = true;
  p.trks[3].solvedPos = Vector(4, -1, 1), p.trks[3].axlock = 7;
  p.objs[0].parmKeys[-1] = {{0, 1.5}, {3, 2.5}};
  return p;
}

TEST(MoveObjectSolve, DoublingACameraScene) {
  MemPhase p = Scene();
  const MemPhase before = p;
  int32_t o = 0;
  EXPECT_EQ(MoveObjectSolve(p, o, -1, 2.0, Transform(), 0), 0);
  for (int32_t f = 0; f <= 4; ++f) {
    const MemSample& a = before.objs[0].solved.at(f);
    const MemSample& b = p.objs[0].solved.at(f);
    if (!a.valid) {
      EXPECT_EQ(b.pos, a.pos);
      continue;
    }
    EXPECT_NEAR((b.pos - a.pos * 2.0).Length(), 0.0, 1e-12) << f;
    EXPECT_NEAR((b.ang - a.ang).Length(), 0.0, 1e-12) << f;
    EXPECT_EQ(b.keytypes, a.keytypes) << f;  // a pure scale keeps every key-type word
    EXPECT_EQ(b.valid, a.valid);
  }
  EXPECT_EQ(p.trks[0].solvedPos, Vector(2, 4, 6));
  EXPECT_EQ(p.trks[1].solvedPos, Vector(0.6, 0.8, 0));  // a direction
  EXPECT_EQ(p.trks[2].seed, before.trks[2].seed * 2.0);
  EXPECT_EQ(p.trks[3].seed, before.trks[3].seed * 2.0);
  EXPECT_EQ(p.trks[0].seed, before.trks[0].seed);  // neither seed nor locked
  ASSERT_EQ(p.objs[0].parmKeys[-1].size(), 2u);
  EXPECT_DOUBLE_EQ(p.objs[0].parmKeys[-1][0].second, 3.0);
  EXPECT_DOUBLE_EQ(p.objs[0].parmKeys[-1][1].second, 5.0);
}

TEST(MoveObjectSolve, RotationClearsKeyTypeBitsAndMovesPoints) {
  MemPhase p = Scene();
  const MemPhase before = p;
  Transform T;
  T.RotFromAnglesXYZ(Vector(0, 0, M_PI / 2));  // (x, y) -> (-y, x)
  T.SetRow(3, Vector(1, 0, 0));
  int32_t o = 0;
  MoveObjectSolve(p, o, -1, 3.0, T, 0);
  // p' = 3 p R + (1, 0, 0).
  EXPECT_NEAR((p.trks[0].solvedPos - Vector(-6 + 1, 3, 9)).Length(), 0.0, 1e-12);
  EXPECT_NEAR((p.trks[1].solvedPos - Vector(-0.8, 0.6, 0)).Length(), 0.0, 1e-12);
  for (int32_t f : {0, 1, 3, 4}) {
    EXPECT_EQ(p.objs[0].solved.at(f).keytypes, f) << f;
    const Vector c = before.objs[0].solved.at(f).pos;
    EXPECT_NEAR((p.objs[0].solved.at(f).pos - Vector(-3 * c.y + 1, 3 * c.x, 3 * c.z)).Length(), 0.0, 1e-12);
  }
  EXPECT_EQ(p.objs[0].solved.at(2).keytypes, before.objs[0].solved.at(2).keytypes);
}

TEST(MoveObjectSolve, StereoPartnerOnceAndLinkedCamera) {
  MemPhase p = Scene();
  // Camera 1: stereo partner of 0. Camera 2: tied to 0 by a tracker link.
  // Camera 3: linked to 0 and 2, so to neither.
  for (int c = 1; c <= 3; ++c) {
    const int32_t o = p.AddObject(-1, "Camera0" + std::to_string(c + 1));
    const int32_t t = p.AddTracker(o, 0, 4);
    p.trks[t].isSolved = true;
    p.trks[t].solvedPos = Vector(c, 1, 1);
  }
  p.objs[0].partner = 1, p.objs[1].partner = 0;
  p.trks[5].link = 0;
  p.trks[6].link = 0;
  const int32_t extra = p.AddTracker(3, 0, 4);
  p.trks[extra].link = 5;
  EXPECT_EQ(LinkedObject(p, p, 2), 0);
  EXPECT_EQ(LinkedObject(p, p, 3), -1);
  int32_t o = 0;
  MoveObjectSolve(p, o, -1, 2.0, Transform(), 0);
  EXPECT_EQ(p.trks[4].solvedPos, Vector(2, 2, 2));  // partner: once
  EXPECT_EQ(p.trks[5].solvedPos, Vector(4, 2, 2));  // linked camera
  EXPECT_EQ(p.trks[6].solvedPos, Vector(3, 1, 1));  // linked to two cameras
}

}  // namespace
