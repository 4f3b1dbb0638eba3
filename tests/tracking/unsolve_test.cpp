// Unsolving a frame range of an object on small solved scenes whose answers
// are worked out by hand.
#include "tracking/unsolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracking/testkit.h"

namespace {

using namespace trktest;

// A 20-frame shot whose camera path is solved on every frame.
class UnsolveTest : public ::testing::Test {
 protected:
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();

  void SetUp() override {
    scene.Fill([&] {
      for (int32_t f = 0; f < 20; ++f) {
        HexKey k;
        k.x = f, k.y = 2 * f, k.z = 1;
        k.valid = 2;
        doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_PATHHIST, f);
      }
      doc.SetInt(0, A_OBJECT, scene.camera, OBJ_SOLVEMD);
    });
  }
  // A tracker solved as one point, tracked and enabled over a..b.
  int32_t Solved(int32_t a, int32_t b, bool far = false) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      for (int32_t f = a; f <= b; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.01 * f, 0), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
      doc.SetVector(Vector(1, 2, 3), A_TRACKER, t, TRACKER_SOLVE);
      if (far) doc.SetInt(1, A_TRACKER, t, TRACKER_GOTFAR);
    });
    return t;
  }
  std::string Run(int32_t n, int32_t mode, int32_t all, int32_t minFrames, int32_t minTrackers) {
    doc.BeginUndo();
    std::string r = UnsolveObject(doc, scene.camera, n, mode, all, minFrames, minTrackers);
    doc.AcceptUndo("Unsolve");
    return r;
  }
  // Frames whose path sample is still solved.
  std::vector<int32_t> SolvedFrames() {
    std::vector<int32_t> v;
    for (int32_t f = 0; f < 20; ++f) {
      HexKey k;
      doc.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_PATHHIST, f);
      if (k.valid == 2) v.push_back(f);
    }
    return v;
  }
  static std::vector<int32_t> Span(int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t f = a; f <= b; ++f) v.push_back(f);
    return v;
  }
  bool IsSolved(int32_t t) { return doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED) != 0; }
  int32_t Mode() { return doc.GetInt(A_OBJECT, scene.camera, OBJ_SOLVEMD); }
};

TEST_F(UnsolveTest, LastFramesTrackersAndFramesFollow) {
  // A, B over everything, C over 0..9, D over 12..19, a far tracker over 15..19.
  const int32_t a = Solved(0, 19), b = Solved(0, 19), c = Solved(0, 9), d = Solved(12, 19);
  const int32_t far = Solved(15, 19, true);
  // Last 5 frames (15..19). D is left with 3 solved frames (12..14) below 6
  // and touched the range: unsolved, marking 12..14. With at least 3
  // trackers per frame, 12..14 (2 left, touched) follow; 10 and 11 (2 left,
  // untouched) stay. The continuity check finds nothing past frame 11.
  EXPECT_EQ(Run(5, UNSOLVE_LAST, 0, 6, 3), "UNSOLVE: frame range 15 to 19: 8 frames and 1 trackers.\n");
  EXPECT_EQ(SolvedFrames(), Span(0, 11));
  EXPECT_TRUE(IsSolved(a));
  EXPECT_TRUE(IsSolved(b));
  EXPECT_TRUE(IsSolved(c));
  EXPECT_FALSE(IsSolved(d));
  Vector s;
  doc.GetValue(DT_VEC, &s, 24, A_TRACKER, d, TRACKER_SOLVE);
  EXPECT_EQ(s.x, 0.0);
  EXPECT_EQ(s.z, 0.0);
  EXPECT_TRUE(IsSolved(far));  // far trackers of a camera are left alone
  EXPECT_EQ(Mode(), 1);        // refine
  // The path is re-interpolated: unsolved samples are interpolated ones.
  HexKey k;
  doc.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_PATHHIST, 17);
  EXPECT_EQ(k.valid, 1);
}

TEST_F(UnsolveTest, ContinuityCheckUnsolvesPastTheBreak) {
  // A and D over everything, B over 0..9, C over 10..19. Unsolving the play
  // range 8..11 leaves frames 7 and 12 sharing only A and D, below 3: the
  // check unsolves 0..7 (walking down from the end). B then has no solved
  // frame left (below 1) and is unsolved; 12..19 keep A, C, D.
  const int32_t a = Solved(0, 19), b = Solved(0, 9), c = Solved(10, 19), d = Solved(0, 19);
  doc.playFirst = 8, doc.playLast = 11;
  EXPECT_EQ(Run(0, UNSOLVE_PLAY, 0, 1, 3), "UNSOLVE: frame range 8 to 11: 12 frames and 1 trackers.\n");
  EXPECT_EQ(SolvedFrames(), Span(12, 19));
  EXPECT_TRUE(IsSolved(a));
  EXPECT_FALSE(IsSolved(b));
  EXPECT_TRUE(IsSolved(c));
  EXPECT_TRUE(IsSolved(d));
}

TEST_F(UnsolveTest, SurveyShotsSkipTheContinuityCheck) {
  Solved(0, 19), Solved(0, 9), Solved(10, 19), Solved(0, 19);
  scene.Fill([&] { doc.SetInt(1, A_SHOT, scene.shot, SHOT_SURVEY); });
  doc.playFirst = 8, doc.playLast = 11;
  EXPECT_EQ(Run(0, UNSOLVE_PLAY, 0, 1, 3), "UNSOLVE: frame range 8 to 11: 4 frames and 0 trackers.\n");
  std::vector<int32_t> want = Span(0, 7);
  for (int32_t f = 12; f < 20; ++f) want.push_back(f);
  EXPECT_EQ(SolvedFrames(), want);
}

TEST_F(UnsolveTest, AllCountsDiscontinuities) {
  // Checks only, everything: every tracker keeps a solved frame and every
  // frame 3 trackers; frames 9 and 10 share only A and D.
  Solved(0, 19), Solved(0, 9), Solved(10, 19), Solved(0, 19);
  EXPECT_EQ(Run(0, UNSOLVE_CHECKS, 1, 1, 3),
            "UNSOLVE: 0 frames and 0 trackers.\n"
            "UNSOLVE: 1 frame/frame discontinuities detected, check graph editor.\n");
  EXPECT_EQ(SolvedFrames(), Span(0, 19));
  // With all set a tracker short of frames goes though the range is empty;
  // every frame then has 3 of the 4 trackers asked for and goes, and with no
  // solved frame left the next pass takes the other four trackers.
  const int32_t e = Solved(5, 6);
  EXPECT_EQ(Run(0, UNSOLVE_CHECKS, 1, 3, 4),
            "UNSOLVE: 20 frames and 5 trackers.\n"
            "UNSOLVE: 0 frame/frame discontinuities detected, check graph editor.\n");
  EXPECT_FALSE(IsSolved(e));
  EXPECT_TRUE(SolvedFrames().empty());
}

TEST_F(UnsolveTest, RangesByMode) {
  struct Case {
    int32_t n, mode;
    const char* report;
    std::vector<int32_t> left;
  };
  const std::vector<int32_t> none;
  const Case cases[] = {
      {5, UNSOLVE_FIRST, "UNSOLVE: frame range 0 to 4: 5 frames and 0 trackers.\n", Span(5, 19)},
      {50, UNSOLVE_LAST, "UNSOLVE: frame range 0 to 19: 20 frames and 0 trackers.\n", none},
      {3, 7, "UNSOLVE: frame range 0 to 19: 20 frames and 0 trackers.\n", none},
      {3, UNSOLVE_CHECKS, "UNSOLVE: 0 frames and 0 trackers.\n", Span(0, 19)},
      {0, UNSOLVE_LAST, "UNSOLVE: frame range 20 to 19: 0 frames and 0 trackers.\n", Span(0, 19)},
  };
  Solved(0, 19), Solved(0, 19), Solved(0, 19);
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.n, c.mode, 0, 0, 0), c.report) << c.mode;
    EXPECT_EQ(SolvedFrames(), c.left) << c.mode;
    doc.UndoStep();
  }
  // The first n solved frames start at the first solved one.
  scene.Fill([&] {
    HexKey k;
    k.valid = 1;
    for (int32_t f = 0; f < 4; ++f) doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_PATHHIST, f);
  });
  EXPECT_EQ(Run(2, UNSOLVE_FIRST, 0, 0, 0), "UNSOLVE: frame range 4 to 5: 2 frames and 0 trackers.\n");
}

TEST_F(UnsolveTest, SolveModes) {
  struct Case {
    int32_t before, after;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, 1}, {7, 7}, {9, 9}, {10, 10}};
  for (const Case& c : cases) {
    scene.Fill([&] { doc.SetInt(c.before, A_OBJECT, scene.camera, OBJ_SOLVEMD); });
    Run(1, UNSOLVE_LAST, 0, 0, 0);
    EXPECT_EQ(Mode(), c.after) << c.before;
    doc.UndoStep();
  }
}

TEST_F(UnsolveTest, TripodsUnsolveFarTrackers) {
  scene.Fill([&] { doc.SetInt(2, A_OBJECT, scene.camera, OBJ_SOLVEMD); });
  Solved(0, 19), Solved(0, 19);
  const int32_t far = Solved(12, 19, true);
  EXPECT_EQ(Run(5, UNSOLVE_LAST, 0, 6, 0), "UNSOLVE: frame range 15 to 19: 5 frames and 1 trackers.\n");
  EXPECT_FALSE(IsSolved(far));
  EXPECT_EQ(Mode(), 3);
}

TEST_F(UnsolveTest, NothingWithoutSolvedSamplesAndUndo) {
  Solved(0, 19);
  const std::string solved = scene.Bytes();
  Run(5, UNSOLVE_LAST, 1, 30, 5);
  EXPECT_NE(scene.Bytes(), solved);
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), solved);
  // Without solved samples: no report and no change.
  scene.Fill([&] {
    HexKey k;
    k.valid = 1;
    for (int32_t f = 0; f < 20; ++f) doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_PATHHIST, f);
  });
  const std::string before = scene.Bytes();
  EXPECT_EQ(Run(5, UNSOLVE_LAST, 1, 30, 5), "");
  EXPECT_EQ(scene.Bytes(), before);
  EXPECT_EQ(UnsolveObject(doc, 99, 5, 0, 0, 1, 1), "");
}

}  // namespace
