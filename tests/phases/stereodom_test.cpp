// Moving stereo dominance between the cameras of the generated pair: the
// value alone within one camera's side or with No, nothing on Cancel, and
// with Yes the solver modes swapped, cross links reversed and the seed and
// lock state carried to the counterparts (hand-worked from the rules: which
// tracker lands where), undone to the same scene bytes.
#include "tracking/stereodom.h"

#include <gtest/gtest.h>

#include "foundation/uihooks.h"
#include "phases/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/typedrows.h"

using phtest::PhaseScene;

namespace {

constexpr int32_t kLeftShot = 1;

struct Rig {
  PhaseScene s;
  int32_t l1 = -1, l2 = -1, r1 = -1;
  int32_t t3 = 3, t4 = 4;  // the fixture's pair: t4 (right eye) links t3 with locks 7
  Rig() {
    s.scene.Fill([&] {
      s.doc.SetInt(0, A_SHOT, kLeftShot, SHOT_STDOMIN);
      s.doc.SetInt(SOLVE_AUTO, A_OBJECT, s.left, OBJ_SOLVEMD);
      s.doc.SetInt(SOLVE_STEREO, A_OBJECT, s.right, OBJ_SOLVEMD);
      s.axs().CreateTrk(l1, s.left);
      s.axs().CreateTrk(l2, s.left);
      s.axs().CreateTrk(r1, s.right);
      s.doc.SetVector(Vector(1, 2, 3), A_TRACKER, l1, TRACKER_SEED);
      s.doc.SetInt(0x17, A_TRACKER, l1, TRACKER_AXLOCK);
      s.doc.SetDouble(2.5, A_TRACKER, l1, TRACKER_DIST);
      s.doc.SetInt(1, A_TRACKER, l1, TRACKER_POLAR);
      s.doc.SetInt(1, A_TRACKER, l1, TRACKER_ISSEED);
      s.doc.SetVector(Vector(4, 5, 6), A_TRACKER, l2, TRACKER_SEED);
      s.doc.SetInt(0x3, A_TRACKER, l2, TRACKER_AXLOCK);
      s.doc.SetInt(l1, A_TRACKER, r1, TRACKER_LINK);
      s.doc.SetVector(Vector(7, 8, 9), A_TRACKER, r1, TRACKER_SEED);
    });
  }
  int32_t Int(int32_t t, int32_t a, int32_t dflt = 0) { return TrackerRow(s.doc, t).Int(a, dflt); }
  Vector Seed(int32_t t) { return TrackerRow(s.doc, t).SeedPos(); }
};

bool Same(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(ChangeStereoDominance, ValueOnlyCancelAndNo) {
  struct Case {
    int32_t from, to, answer;
    bool asked, result;
    int32_t stored;
  } cases[] = {
      {0, 2, UIA_YES, false, true, 2},    // same camera: no question
      {1, 3, UIA_YES, false, true, 3},    // same camera on the right
      {0, 1, UIA_NO, true, true, 1},      // No: only the value
      {2, 3, UIA_NO, true, true, 3},      // centre-left to centre-right changes camera
      {0, 1, UIA_CANCEL, true, false, 0}, // Cancel: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " answer " << c.answer);
    Rig r;
    r.s.scene.Fill([&] { r.s.doc.SetInt(c.from, A_SHOT, kLeftShot, SHOT_STDOMIN); });
    const std::string before = r.s.Bytes();
    bool asked = false;
    std::string title, text;
    r.s.doc.BeginUndo();
    const bool ok = ChangeStereoDominance(
        r.s.doc,
        [&](const char* t, const char* q) {
          asked = true, title = t, text = q;
          return c.answer;
        },
        kLeftShot, c.to);
    if (ok)
      r.s.doc.AcceptUndo("Camera Dominance");
    else
      r.s.doc.AbandonUndo();
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      EXPECT_EQ(title, "Stereo Dominance");
      EXPECT_EQ(text, "Dominance is changing cameras, flip-flop the links?");
    }
    EXPECT_EQ(ShotRow(r.s.doc, kLeftShot).Int(SHOT_STDOMIN, -1), c.stored);
    // The links and modes are untouched.
    EXPECT_EQ(r.Int(r.r1, TRACKER_LINK, -1), r.l1);
    EXPECT_EQ(r.Int(r.l1, TRACKER_AXLOCK), 0x17);
    EXPECT_EQ(ObjectRow(r.s.doc, r.s.right).Int(OBJ_SOLVEMD, -1), SOLVE_STEREO);
    if (!ok) EXPECT_EQ(r.s.Bytes(), before);
  }
}

TEST(ChangeStereoDominance, YesFlipFlopsTheLinks) {
  Rig r;
  const std::string before = r.s.Bytes();
  r.s.doc.BeginUndo();
  ASSERT_TRUE(ChangeStereoDominance(r.s.doc, [](const char*, const char*) { return UIA_YES; }, kLeftShot, 1));
  r.s.doc.AcceptUndo("Camera Dominance");
  EXPECT_EQ(ShotRow(r.s.doc, kLeftShot).Int(SHOT_STDOMIN, -1), 1);
  // Solver modes swapped.
  EXPECT_EQ(ObjectRow(r.s.doc, r.s.left).Int(OBJ_SOLVEMD, -1), SOLVE_STEREO);
  EXPECT_EQ(ObjectRow(r.s.doc, r.s.right).Int(OBJ_SOLVEMD, -1), SOLVE_AUTO);
  // r1 -> l1 reversed: l1 links r1 and takes r1's own state (no locks, its seed).
  EXPECT_EQ(r.Int(r.l1, TRACKER_LINK, -1), r.r1);
  EXPECT_EQ(r.Int(r.l1, TRACKER_AXLOCK), 0);
  EXPECT_TRUE(Same(r.Seed(r.l1), Vector(7, 8, 9)));
  EXPECT_EQ(r.Int(r.l1, TRACKER_ISSEED), 0);
  EXPECT_EQ(TrackerRow(r.s.doc, r.l1).Dbl(TRACKER_DIST, -1), 0.0);
  // l1's seed, distance, locks, pegged, polar and seed flag moved to r1, which links nothing.
  EXPECT_EQ(r.Int(r.r1, TRACKER_LINK, -2), -1);
  EXPECT_TRUE(Same(r.Seed(r.r1), Vector(1, 2, 3)));
  EXPECT_EQ(r.Int(r.r1, TRACKER_AXLOCK), 0x17);
  EXPECT_EQ(TrackerRow(r.s.doc, r.r1).Dbl(TRACKER_DIST, -1), 2.5);
  EXPECT_EQ(r.Int(r.r1, TRACKER_POLAR), 1);
  EXPECT_EQ(r.Int(r.r1, TRACKER_ISSEED), 1);
  // l2 was locked without a counterpart: cleared.
  EXPECT_EQ(r.Int(r.l2, TRACKER_AXLOCK), 0);
  EXPECT_TRUE(Same(r.Seed(r.l2), Vector(0, 0, 0)));
  EXPECT_EQ(r.Int(r.l2, TRACKER_LINK, -2), -1);
  // t4 -> t3 (t4 locked): t3 now links t4 with t4's locks and seed; t4 cleared.
  EXPECT_EQ(r.Int(r.t3, TRACKER_LINK, -1), r.t4);
  EXPECT_EQ(r.Int(r.t3, TRACKER_AXLOCK), 7);
  EXPECT_TRUE(Same(r.Seed(r.t3), Vector(0, 5, 1)));
  EXPECT_EQ(r.Int(r.t4, TRACKER_LINK, -2), -1);
  EXPECT_EQ(r.Int(r.t4, TRACKER_AXLOCK), 0);
  EXPECT_TRUE(Same(r.Seed(r.t4), Vector(0, 0, 0)));
  // One undo step, back to the same bytes.
  r.s.doc.UndoStep();
  EXPECT_EQ(r.s.Bytes(), before);
}

TEST(CollectStereoLinks, SortsCrossLinksFromLocks) {
  Rig r;
  std::vector<StereoLinkState> a, b;
  std::vector<int32_t> c;
  CollectStereoLinks(r.s.doc, r.s.left, a, b, c);
  ASSERT_EQ(a.size(), 0u);
  ASSERT_EQ(b.size(), 2u);  // l1 and l2; t3 has neither lock nor link
  EXPECT_EQ(b[0].tracker, r.l1);
  EXPECT_EQ(b[0].lock, 7);
  EXPECT_EQ(b[0].pegged, 1);
  EXPECT_EQ(b[0].polar, 1);
  EXPECT_EQ(b[0].seedFlag, 1);
  EXPECT_EQ(b[0].distance, 2.5);
  CollectStereoLinks(r.s.doc, r.s.right, a, b, c);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].tracker, r.t4);
  EXPECT_EQ(a[0].link, r.t3);
  EXPECT_EQ(a[1].tracker, r.r1);
  EXPECT_EQ(c, (std::vector<int32_t>{r.l1, r.l2, r.t4, r.r1}));
  // A link inside the same object is no cross link.
  r.s.scene.Fill([&] { r.s.doc.SetInt(r.l1, A_TRACKER, r.l2, TRACKER_LINK); });
  a.clear(), b.clear(), c.clear();
  CollectStereoLinks(r.s.doc, r.s.left, a, b, c);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.size(), 2u);
}

}  // namespace
