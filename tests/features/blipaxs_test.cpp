/*
 * Checks the blip record, its per-frame lists in the scene document, and the peeling of linked
 * blips into a tracker. The store tests edit lists through Fill or PutBlips and read them back
 * with HasBlipList, BlipCount and GetBlip, where a type of -1 stands for no blip. The tracker
 * tests first lay out blips whose links are indexes into the neighbouring frame's list, then call
 * TrackerFromBlip inside one undo block. They then compare the tracker's start frame, keys and
 * enable range with the chain that was laid out.
 */
#include <cstddef>

#include "features/blip.h"
#include "features/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/timeshift.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "support/expect_assert.h"
#include "tracking/trkrec.h"

using namespace feattest;

namespace {

TEST(BlipRecord, LayoutAndDefaultElement) {
  // The offsets pin a packed record: eight bytes before u, four each for u, v and the two links,
  // then two each for the last four fields. A widened or reordered field shifts a later offset and
  // fails here.
  EXPECT_EQ(offsetof(Blip, trk), 0u);
  EXPECT_EQ(offsetof(Blip, u), 8u);
  EXPECT_EQ(offsetof(Blip, v), 12u);
  EXPECT_EQ(offsetof(Blip, previous), 16u);
  EXPECT_EQ(offsetof(Blip, following), 20u);
  EXPECT_EQ(offsetof(Blip, type), 24u);
  EXPECT_EQ(offsetof(Blip, size), 26u);
  EXPECT_EQ(offsetof(Blip, amplitude), 28u);
  EXPECT_EQ(offsetof(Blip, obj), 30u);
  const Blip& d = DefaultBlip();
  EXPECT_EQ(d.trk, -1);
  EXPECT_EQ(d.type, -1);
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(d.u, 0.f);
}

TEST(BlipRecord, TypeCompatibility) {
  // Packs two directions of five bits each below the corner flag, so corner(3, 7) is BLIP_CORNER |
  // 103.
  const auto corner = [](int a, int b) { return static_cast<int>(BLIP_CORNER | (a << 5) | b); };
  // Both directions of a corner may differ by one step on a circle of 32: 3 against 4 passes, 3
  // against 5 fails, and 31 against 0 counts as one step. Polarity and the big flag must agree
  // exactly, and a plain type of 103 does not match the corner holding the same low bits.
  struct Case {
    int a, b;
    bool ok;
  } cases[] = {
      {1, 1, true},
      {0, 1, false},
      {BLIP_BIG | 1, 1, false},
      {corner(3, 7), corner(4, 6), true},
      {corner(3, 7), corner(5, 7), false},
      {corner(31, 0), corner(0, 31), true},  // neighbours across the wrap
      {corner(31, 0), corner(1, 0), false},
      {corner(3, 7), 3 << 5 | 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlipTypesCompatible(c.a, c.b), c.ok) << c.a << " " << c.b;
    // The swapped call proves that the answer does not depend on which blip comes first.
    EXPECT_EQ(BlipTypesCompatible(c.b, c.a), c.ok) << c.b << " " << c.a;
  }
}

class BlipStore : public BlipFixture {};

TEST_F(BlipStore, EnsureClearAndReadPastEnd) {
  EXPECT_FALSE(HasBlipList(doc, shot, 3));
  Fill([&] { EnsureBlipList(doc, shot, 3); });
  EXPECT_TRUE(HasBlipList(doc, shot, 3));
  EXPECT_FALSE(HasBlipList(doc, shot, 2));  // an empty slot is not a list
  PutBlips(5, {MakeBlip(0.1f, 0.2f), MakeBlip(0.3f, 0.4f)});
  EXPECT_EQ(BlipCount(doc, shot, 5), 2);
  EXPECT_EQ(GetBlip(doc, shot, 5, 7).type, -1);  // past the end: the default element
  // Clearing one frame empties its list but keeps it, unlike the -1 further down, which removes
  // the lists of the whole shot.
  Fill([&] { ClearBlips(doc, shot, 5); });
  EXPECT_TRUE(HasBlipList(doc, shot, 5));
  EXPECT_EQ(BlipCount(doc, shot, 5), 0);
  Fill([&] { ClearBlips(doc, shot, 9); });  // no list: nothing
  EXPECT_FALSE(HasBlipList(doc, shot, 9));
  PutBlips(6, {MakeBlip(0, 0)});
  Fill([&] { ClearBlips(doc, shot, -1); });
  EXPECT_FALSE(HasBlipList(doc, shot, 6));
  EXPECT_FALSE(HasBlipList(doc, shot, 3));
}

TEST_F(BlipStore, ListOfAnotherElementSizeIsNoBlipList) {
  Fill([&] {
    const int32_t z = 0;
    // The elements are 4 bytes long, while a Blip takes at least 32, so reading this list as blips
    // would run past its data. The readers must treat it as absent, and EnsureBlipList must put a
    // proper list in its place.
    doc.MakeList(DT_BLIP, &z, 4, A_BLIP, shot, 2);  // a damaged file's list
  });
  EXPECT_FALSE(HasBlipList(doc, shot, 2));
  EXPECT_EQ(BlipCount(doc, shot, 2), 0);
  EXPECT_EQ(GetBlip(doc, shot, 2, 0).type, -1);
  Fill([&] { EnsureBlipList(doc, shot, 2); });
  EXPECT_TRUE(HasBlipList(doc, shot, 2));
}

TEST_F(BlipStore, DefaultsStoredWithNewShots) {
  // The settings array mixes integers and doubles, so each index is read with the getter for its
  // own type.
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE), 7);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE), 7);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS), 0.001);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS), 0.002);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLMATCH), 1.0 / 36);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGMARG), 1.0 / 360);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, 10), 7);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, 11), 800.0 / 32767);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, 13), 12);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, 19), 45.0);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_BLIPAR, 20), 8000.0 / 32767);
}

TEST_F(BlipStore, TimeShiftUnlinksTheNewFirstFrame) {
  // The last two arguments are the previous and following links: blip 0 of frame 0 and blip 0 of
  // frame 1 point at each other.
  PutBlips(0, {MakeBlip(0, 0, 1, -1, 0)});
  PutBlips(1, {MakeBlip(0, 0, 1, 0, -1), MakeBlip(0.5f, 0, 1, -1, -1)});
  doc.BeginUndo();
  // Shifting by -1 brings frame 1's two blips to frame 0. The first one's previous link of 0 would
  // then lead to a frame before the shot, so it has to become -1, and undo has to bring the 0
  // back.
  TimeShiftShot(doc, shot, -1);
  doc.AcceptUndo("Time shift");
  ASSERT_EQ(BlipCount(doc, shot, 0), 2);
  EXPECT_EQ(GetBlip(doc, shot, 0, 0).previous, -1);
  doc.UndoStep();
  EXPECT_EQ(GetBlip(doc, shot, 1, 0).previous, 0);
}

class TrackerFromBlips : public BlipFixture {
 protected:
  // A chain over frames 2..5 at blip index 1 of each frame; frame 4 skipped.
  void MakeChain(int16_t type) {
    for (int32_t f = 2; f <= 5; ++f) {
      if (f == 4) continue;
      // Links hold blip indexes, not frame numbers. Frame 3 therefore stores 1 as its next link,
      // which leads to frame 5 because frame 4 is skipped; only the ends at 2 and 5 get -1.
      const int32_t prev = f == 2 ? -1 : 1, next = f == 5 ? -1 : 1;
      PutBlips(f, {MakeBlip(-0.5f, 0, 1), MakeBlip(0.1f * f, -0.05f * f, type, prev, next)});
    }
    Skip(4);
  }
  int32_t Make(int32_t f, int32_t b) {
    int32_t t = -1;
    // The whole peel sits in one undo block, so a single UndoStep can take it back.
    doc.BeginUndo();
    t = TrackerFromBlip(doc, scene.camera, f, b);
    doc.AcceptUndo("Peel");
    return t;
  }
};

TEST_F(TrackerFromBlips, MiddleOfChainGivesTheChainFromItsStart) {
  MakeChain(BLIP_WHITE);
  // Starting from frame 3 must first walk back to frame 2, which is why the tracker reports 2 as
  // its blip frame.
  const int32_t t = Make(3, 1);
  TrkAxs& axs = scene.axs();
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_BLIP), 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), 2);
  EXPECT_EQ(axs.GetTrkType(t), 2);  // white spot
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_DONE), 1);
  // Blips refer to their tracker by this id and not by the index t. The blips at index 0 are
  // outside the chain and must keep -1.
  const int64_t ruid = axs.GetTrkRuid(t);
  for (int32_t f : {2, 3, 5}) {
    EXPECT_EQ(GetBlip(doc, shot, f, 1).trk, ruid) << f;
    EXPECT_EQ(GetBlip(doc, shot, f, 0).trk, -1) << f;
    EXPECT_TRUE(axs.IsTrkKeyed(t, f)) << f;
    const TrackerHist h = axs.GetTrkHist(t, f);
    EXPECT_EQ(h.flags, 15u);
    EXPECT_FLOAT_EQ(h.u, 0.1f * f);
    EXPECT_NEAR(h.fom, 30000 / 65535.0, 1e-6);
  }
  EXPECT_FALSE(axs.IsTrkKeyed(t, 4));
  // The skipped frame lies inside the chain but has no position of its own: it has no key, and its
  // flags are 1 where the chain's frames have 15.
  EXPECT_EQ(axs.GetTrkHist(t, 4).flags, 1u);
  EXPECT_FALSE(axs.IsTrkEnabled(t, 1));
  EXPECT_TRUE(axs.IsTrkEnabled(t, 2));
  EXPECT_TRUE(axs.IsTrkEnabled(t, 5));
  EXPECT_FALSE(axs.IsTrkEnabled(t, 6));
  // Width from the small blip size over the image width, height times the aspect.
  GenKey size{};
  doc.GetListDefault(DT_GENKEY, &size, sizeof(size), A_TRACKER, t, TRACKER_SIZE);
  // Image coordinates run from -1 to 1, a span of 2, so 7 pixels of 1920 become 14 / 1920, about
  // 0.0073.
  EXPECT_DOUBLE_EQ(size.val[0], 2.0 * 7 / 1920);
  EXPECT_DOUBLE_EQ(size.val[1], 2.0 * 7 / 1920 * axs.GetTrkShotAspect(t));
  // The whole peel undoes as one step.
  doc.UndoStep();
  EXPECT_EQ(GetBlip(doc, shot, 3, 1).trk, -1);
}

TEST_F(TrackerFromBlips, TypesFromBlipKinds) {
  // With the preference at 3, the results 1 and 2 below show that plain, white and big blips do
  // not take their tracker type from it.
  Unrecorded(*AppPrefs, [&] { AppPrefs->SetInt(3, PREF_defaultTrackerType); });
  struct Case {
    int16_t type;
    int32_t trkType;
  } cases[] = {{0, 1}, {BLIP_WHITE, 2}, {BLIP_BIG, 1}, {static_cast<int16_t>(BLIP_CORNER | 37), 3}, {BLIP_NEURAL, 3}};
  int32_t f = 10;
  for (const Case& c : cases) {
    PutBlips(f, {MakeBlip(0, 0, c.type)});
    const int32_t t = Make(f, 0);
    EXPECT_EQ(scene.axs().GetTrkType(t), c.trkType) << c.type;
    // A chain of one blip is enabled at exactly its frame.
    EXPECT_TRUE(scene.axs().IsTrkEnabled(t, f));
    EXPECT_FALSE(scene.axs().IsTrkEnabled(t, f + 1));
    EXPECT_FALSE(scene.axs().IsTrkEnabled(t, f - 1));
    ++f;
  }
}

// Chains whose links lead past the shot's end or to missing blips (a shortened
// shot, a damaged file) end at the last good blip.
TEST_F(TrackerFromBlips, BrokenChainsEndAtTheLastGoodBlip) {
  struct Case {
    const char* what;
    // badNext is the link stored in the last good blip. In the first case it points beyond frame
    // 39, the end of the shot; in the second it asks for index 5 on frame 22, where this test puts
    // no blips.
    int32_t first, lastGood, badNext;
  } cases[] = {
      {"link past the last frame", 38, 39, 0},
      {"link to a missing index", 20, 21, 5},
  };
  for (const Case& c : cases) {
    for (int32_t f = c.first; f <= c.lastGood; ++f)
      PutBlips(f, {MakeBlip(0.2f, 0.2f, 1, f == c.first ? -1 : 0, f == c.lastGood ? c.badNext : 0)});
    const int32_t t = Make(c.first, 0);
    EXPECT_TRUE(scene.axs().IsTrkKeyed(t, c.lastGood)) << c.what;
    EXPECT_FALSE(scene.axs().IsTrkEnabled(t, c.lastGood + 1)) << c.what;
  }
  // A previous link to a missing blip starts the chain at the given blip.
  PutBlips(30, {MakeBlip(0.2f, 0.2f, 1, 7, -1)});
  // The given blip's previous link asks for index 7 on frame 29, which has no such blip, so the
  // walk back stops at once.
  const int32_t t = Make(30, 0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), 30);
}

}  // namespace
