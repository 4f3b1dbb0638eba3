/*
 * Checks the stereo functions: how neighbouring shots pair up, how the six geometry channels and
 * their weights are keyed, and how axis locks carry over frames. The tests work on a document of
 * five shots with an undo step already open. A lock word has the state of the bits in its low byte
 * and, 16 bits higher, the bits keyed on that very frame; a state lasts until a later frame keys
 * the same bit. Random lock edits are compared with LockModel, a plain second implementation of
 * these rules.
 */
#include "scene/shotstereo.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scene/objects.h"
#include "scene/shotprep.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"

namespace {

using namespace shottest;

class ShotStereoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetShotHooks(&hooks);
    MakeSceneTables(doc);
    for (int32_t i = 0; i < 5; ++i) MakeShot(doc);
    // The step is opened here, so tests can edit at once. The undo test has to accept it before it
    // starts its own steps.
    doc.BeginUndo();
  }
  void TearDown() override {
    if (doc.holding) doc.AcceptUndo("test");
    SetShotHooks(previous);
  }
  // Sets the frame count and makes the range cover it whole: 20 frames give the range 0 to 19. The
  // lock list is sized by the count, while the lock summary looks only at the range, so tests may
  // narrow the range afterwards.
  void Frames(int32_t shot, int32_t n) {
    doc.SetInt(n, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, shot, SHOT_END);
  }
  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
};

// Role 1 looks for its partner in the next row and role 2 in the row before. Shot 2 has no role
// and gets -1 throughout.
TEST_F(ShotStereoTest, PairsByRoleAdjacencyAndRange) {
  SetShotStereo(doc, 3, 1);
  SetShotStereo(doc, 4, 2);
  struct Row {
    int32_t shot;
    bool matched;
    int32_t left, right, other;
  };
  auto check = [&](const char* what, const std::vector<Row>& rows) {
    SCOPED_TRACE(what);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.shot);
      EXPECT_EQ(IsMatchedStereoPair(doc, r.shot), r.matched);
      EXPECT_EQ(StereoLeftShot(doc, r.shot), r.left);
      EXPECT_EQ(StereoRightShot(doc, r.shot), r.right);
      EXPECT_EQ(StereoOtherShot(doc, r.shot), r.other);
    }
  };
  check("matched", {{3, true, 3, 4, 4}, {4, true, 3, 4, 3}, {2, false, -1, -1, -1}});
  // A different end breaks the match and with it StereoOtherShot, but the left and right lookups
  // still name 3 and 4, as they go by role and position only.
  doc.SetInt(7, A_SHOT, 4, SHOT_END);
  check("end changed", {{3, false, 3, 4, -1}, {4, false, 3, 4, -1}});
  SetShotStereo(doc, 3, 0);
  SetShotStereo(doc, 4, 1);
  check("left eye on the last row", {{4, false, -1, -1, -1}, {3, false, -1, -1, -1}});
  SetShotStereo(doc, 0, 2);
  check("right eye on the first row", {{0, false, -1, -1, -1}});
}

TEST_F(ShotStereoTest, ResetGivesOneDefaultKeyPerChannelAndNoFrameKeys) {
  // Puts keys, modes and locks on the shot first, so that the reset has something to remove in
  // every channel.
  for (int32_t k = 0; k < 6; ++k) {
    KeyStereoValue(doc, k, 1, 4, 1.5);
    KeyStereoWeight(doc, k, 1, 6, 2.5);
    doc.SetInt(3, A_SHOT, 1, SHOT_STMODE0 + k);
  }
  SetStereoAxisLock(doc, 1, 2, 0xFF, 0xFF);
  ResetStereoGeometry(doc, 1);
  for (int32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(KeyCount(doc, A_SHOT, 1, SHOT_STGEOM0 + k), 1);
    EXPECT_EQ(KeyCount(doc, A_SHOT, 1, SHOT_STWEIGHT0 + k), 1);
    EXPECT_EQ(doc.GetInt(A_SHOT, 1, SHOT_STMODE0 + k), 0);
    // Samples before the key, on it, on frame 4 where a value key was removed, and well after.
    // With one key left, the value must be the same everywhere.
    for (int32_t f : {-3, 0, 4, 9, 50}) {
      EXPECT_EQ(StereoValueAt(doc, k, 1, f), k == 0 ? 0.065 : 0.0);
      EXPECT_EQ(StereoWeightAt(doc, k, 1, f), 60.0);
    }
  }
  EXPECT_EQ(doc.GetInt(A_SHOT, 1, SHOT_STDOMIN), 1);
  // Frame 0 is included on purpose: each channel has its default key there, yet with all modes at
  // 0 none of them counts.
  for (int32_t f = 0; f < 12; ++f) {
    EXPECT_FALSE(StereoFrameHasKey(doc, 1, f)) << f;
    EXPECT_EQ(StereoAxisLockWord(doc, 1, f), 0) << f;
  }
}

TEST_F(ShotStereoTest, ChannelKeysFindAndUnkeyKeepOne) {
  EXPECT_EQ(KeyStereoValue(doc, 3, 2, 5, 0.25), 1);
  EXPECT_EQ(StereoKeyIndex(doc, 3, 2, 5), 1);
  EXPECT_EQ(StereoKeyIndex(doc, 3, 2, 4), -1);
  EXPECT_EQ(StereoValueAt(doc, 3, 2, 5), 0.25);
  EXPECT_EQ(StereoWeightKeyIndex(doc, 3, 2, 5), -1);  // another list
  EXPECT_EQ(KeyStereoWeight(doc, 3, 2, 8, 10.0), 1);
  EXPECT_EQ(StereoWeightKeyIndex(doc, 3, 2, 8), 1);
  // Flag 8 removes the key at 5 but leaves one key at frame 0, so a stereo list, unlike a filter
  // list, does not become empty.
  UnkeyStereoValue(doc, 3, 2, 0, 8);
  EXPECT_EQ(KeyCount(doc, A_SHOT, 2, SHOT_STGEOM0 + 3), 1);
  EXPECT_EQ(StereoKeyIndex(doc, 3, 2, 0), 0);
  // Flag 4 from frame 1 drops the key at 8 and spares the one at 0, so frame 8 reads the default
  // 60 again.
  UnkeyStereoWeight(doc, 3, 2, 1, 4);
  EXPECT_EQ(KeyCount(doc, A_SHOT, 2, SHOT_STWEIGHT0 + 3), 1);
  EXPECT_EQ(StereoWeightAt(doc, 3, 2, 8), 60.0);
}

TEST_F(ShotStereoTest, FrameHasKeyFollowsTheModes) {
  enum What { kValue, kWeight, kLock };
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> modes;  // channel, mode
    What kind;
    int32_t index;  // channel or lock bit
    bool want;
  };
  // Value keys count in modes 1 and 3, weight keys also in mode 2, and lock keys only in mode 3.
  // Channels 1 and 2 share weight 1, and channels 4 and 5 share weight 4, so a key on weight 2 or
  // 5 is ignored. Lock bits 0 to 5 belong to the channel of the same number; bits 6 and 7 are the
  // holds of channels 0 and 3.
  const Case cases[] = {
      {"distance known, value", {{0, 1}}, kValue, 0, true},
      {"distance varying, value", {{0, 3}}, kValue, 0, true},
      {"distance fixed unknown, value", {{0, 2}}, kValue, 0, false},
      {"distance as-is, weight", {{0, 0}}, kWeight, 0, false},
      {"distance fixed unknown, weight", {{0, 2}}, kWeight, 0, true},
      {"distance varying, lock", {{0, 3}}, kLock, 0, true},
      {"distance varying, hold", {{0, 3}}, kLock, 6, true},
      {"distance known, lock", {{0, 1}}, kLock, 0, false},
      {"elevation known, shared weight", {{2, 1}}, kWeight, 1, true},
      {"direction and elevation as-is, weight", {}, kWeight, 1, false},
      {"elevation known, own weight not consulted", {{2, 1}}, kWeight, 2, false},
      {"direction varying, lock", {{1, 3}}, kLock, 1, true},
      {"elevation varying, lock", {{2, 3}}, kLock, 2, true},
      {"elevation known, value", {{2, 1}}, kValue, 2, true},
      {"vergence varying, hold", {{3, 3}}, kLock, 7, true},
      {"vergence known, hold", {{3, 1}}, kLock, 7, false},
      {"vergence fixed unknown, weight", {{3, 2}}, kWeight, 3, true},
      {"roll fixed unknown, shared weight", {{5, 2}}, kWeight, 4, true},
      {"roll known, own weight not consulted", {{5, 1}}, kWeight, 5, false},
      {"roll varying, lock", {{5, 3}}, kLock, 5, true},
      {"tilt varying, roll lock", {{4, 3}}, kLock, 5, false},
      {"tilt varying, lock", {{4, 3}}, kLock, 4, true},
      {"roll known, value", {{5, 1}}, kValue, 5, true},
      {"tilt as-is, value", {}, kValue, 4, false},
  };
  // A frame other than 0 is needed, because the reset leaves a default key at frame 0 in every
  // channel.
  const int32_t shot = 2, f = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStereoGeometry(doc, shot);
    for (auto [k, m] : c.modes) doc.SetInt(m, A_SHOT, shot, SHOT_STMODE0 + k);
    ASSERT_FALSE(StereoFrameHasKey(doc, shot, f));
    if (c.kind == kValue) KeyStereoValue(doc, c.index, shot, f, 0.5);
    if (c.kind == kWeight) KeyStereoWeight(doc, c.index, shot, f, 0.5);
    // The bit is keyed with the value off. It must still count, since the keyed mask decides and
    // not the state.
    if (c.kind == kLock) SetStereoAxisLock(doc, shot, f, 0, 1 << c.index);
    EXPECT_EQ(StereoFrameHasKey(doc, shot, f), c.want);
    EXPECT_FALSE(StereoFrameHasKey(doc, shot, f + 1));
  }
}

// An independent model of the lock words: per frame the keyed bits and their
// values; a bit's state is its keyed value or the state of the frame before.
struct LockModel {
  std::vector<int32_t> keyed, value;
  explicit LockModel(int32_t n) : keyed(n, 0), value(n, 0) {}
  // Replaces the mask of the frame instead of adding to it: a bit keyed here earlier loses its key
  // if the new mask lacks it.
  void Set(int32_t f, int32_t bits, int32_t mask) {
    keyed[f] = mask;
    value[f] = bits & mask;
  }
  void Unkey(int32_t a, int32_t bits) {
    // Removes the bits from frame a to the end. Old value bits may stay behind, as Words reads
    // them only through the keyed mask.
    for (size_t g = a; g < keyed.size(); ++g) keyed[g] &= ~bits;
  }
  std::vector<int32_t> Words() const {
    std::vector<int32_t> w(keyed.size());
    int32_t state = 0;
    for (size_t g = 0; g < keyed.size(); ++g) {
      // Keyed bits take their new value and the rest carry over. With 0x80 keyed on at frame 10
      // and off at 15, frame 10 gives 0x800080, frames 11 to 14 give 0x80, and frame 15 gives
      // 0x800000.
      state = (state & ~keyed[g]) | (value[g] & keyed[g]);
      w[g] = state | (keyed[g] << 16);
    }
    return w;
  }
};

TEST_F(ShotStereoTest, RandomLockEditsMatchTheModel) {
  const int32_t shot = 0, n = 24;
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    Frames(shot, n);
    ResetStereoGeometry(doc, shot);
    // Varies the range with the seed so that the summary has to leave out frames at both ends:
    // seed 8 gives 3 to 21 of the 24 frames. Edits still hit every frame.
    const int32_t first = static_cast<int32_t>(seed % 5), last = n - 1 - static_cast<int32_t>(seed % 3);
    doc.SetInt(first, A_SHOT, shot, SHOT_START);
    doc.SetInt(last, A_SHOT, shot, SHOT_END);
    LockModel model(n);
    std::mt19937 rng(seed);
    for (int32_t step = 0; step < 150; ++step) {
      const int32_t f = static_cast<int32_t>(rng() % n);
      const int32_t bits = static_cast<int32_t>(rng() & 0xFF);
      // Masks of few bits make long carries and partial overlaps likely.
      const int32_t mask = static_cast<int32_t>(rng() & rng() & 0xFF);
      if (rng() % 4 == 0) {
        UnkeyStereoAxisLock(doc, shot, f, mask);
        model.Unkey(f, mask);
      } else {
        SetStereoAxisLock(doc, shot, f, bits, mask);
        model.Set(f, bits, mask);
      }
      const std::vector<int32_t> want = model.Words();
      // Checked after every step and fatal on a mismatch, since later steps build on this state
      // and would only repeat the error.
      for (int32_t g = 0; g < n; ++g) ASSERT_EQ(StereoAxisLockWord(doc, shot, g), want[g]) << "step " << step << " frame " << g;
      EXPECT_LE(doc.GetCount(A_SHOT, shot, SHOT_STAXIS_LOCK), n);
      int32_t any = 0, all = 0xFF;
      // any gathers the bits that are on in some frame of the range, all those on in every frame.
      // Their XOR is the bits that are mixed: 0x03 and 0x01 give 0x02, reported 16 bits up.
      for (int32_t g = first; g <= last; ++g) any |= want[g] & 0xFF, all &= want[g] & 0xFF;
      const int32_t summary = doc.GetCount(A_SHOT, shot, SHOT_STAXIS_LOCK) == 0 ? 0 : any | ((any ^ all) << 16);
      ASSERT_EQ(StereoAxisLockSummary(doc, shot), summary) << "step " << step;
    }
  }
}

TEST_F(ShotStereoTest, LockCarriesToTheNextKeyAndGrowsTheList) {
  const int32_t shot = 1;
  Frames(shot, 20);
  // Lock bit 7 counts as a key only while channel 3 is in mode 3.
  doc.SetInt(3, A_SHOT, shot, SHOT_STMODE0 + 3);
  EXPECT_EQ(doc.GetCount(A_SHOT, shot, SHOT_STAXIS_LOCK), 0);
  SetStereoAxisLock(doc, shot, 15, 0x80, 0x80);
  // Keyed at 10 after 15, so the carry from 10 meets an existing key. Turning the bit off at 15
  // then limits it to frames 10 to 14.
  SetStereoAxisLock(doc, shot, 10, 0x80, 0x80);
  EXPECT_TRUE(StereoFrameHasKey(doc, shot, 10));
  EXPECT_FALSE(StereoFrameHasKey(doc, shot, 11));
  SetStereoAxisLock(doc, shot, 15, 0x00, 0x80);
  for (int32_t f = 0; f < 20; ++f) EXPECT_EQ((StereoAxisLockWord(doc, shot, f) & 0x80) != 0, f >= 10 && f < 15) << f;
  SetStereoAxisLock(doc, shot, 0, 0x01, 0x01);
  EXPECT_EQ(doc.GetCount(A_SHOT, shot, SHOT_STAXIS_LOCK), 20);
  EXPECT_EQ(StereoAxisLockWord(doc, shot, 19) & 0x01, 0x01);
  EXPECT_EQ(StereoAxisLockWord(doc, shot, 20), 0);  // past the end
  // Interlaced: the field factor doubles the frames the carry reaches.
  doc.SetInt(1, A_SHOT, shot, SHOT_INTLC);
  SetStereoAxisLock(doc, shot, 0, 0x02, 0x02);
  // 20 frames times two fields gives 40 elements; the list grows when the lock is set, after the
  // interlace flag has changed.
  EXPECT_EQ(doc.GetCount(A_SHOT, shot, SHOT_STAXIS_LOCK), 40);
}

TEST_F(ShotStereoTest, SummaryMarksBitsSetOnSomeFrames) {
  const int32_t shot = 3;
  Frames(shot, 30);
  EXPECT_EQ(StereoAxisLockSummary(doc, shot), 0);  // no list elements
  doc.SetInt(10, A_SHOT, shot, SHOT_START);
  doc.SetInt(19, A_SHOT, shot, SHOT_END);
  SetStereoAxisLock(doc, shot, 0, 0x01, 0x01);   // on over the whole range
  SetStereoAxisLock(doc, shot, 10, 0x02, 0x02);  // on for half of it
  SetStereoAxisLock(doc, shot, 15, 0x00, 0x02);
  SetStereoAxisLock(doc, shot, 22, 0x04, 0x04);  // only after the range
  // The result is 0x20003. Bits 0 and 1 are on somewhere in frames 10 to 19, and bit 1 is marked
  // as mixed because it is on only from 10 to 14.
  EXPECT_EQ(StereoAxisLockSummary(doc, shot), 0x01 | 0x02 | (0x02 << 16));
}

TEST_F(ShotStereoTest, EveryEditUndoesToTheSameBytes) {
  TempDir dir;
  const std::string path = dir.File("db.zvj");
  Frames(1, 12);
  // Closes the step from SetUp, so that the frame setup is not part of what the edits below undo.
  doc.AcceptUndo("setup");
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"role", [&] { SetShotStereo(doc, 1, 2); }},
      {"value keys", [&] { KeyStereoValue(doc, 2, 1, 3, 0.1), UnkeyStereoValue(doc, 0, 1, 0, 8); }},
      {"weight keys", [&] { KeyStereoWeight(doc, 4, 1, 3, 9), UnkeyStereoWeight(doc, 1, 1, 0, 0); }},
      {"locks", [&] { SetStereoAxisLock(doc, 1, 2, 0x81, 0xC1), UnkeyStereoAxisLock(doc, 1, 5, 0x80); }},
      {"reset", [&] { KeyStereoValue(doc, 1, 1, 7, 2), ResetStereoGeometry(doc, 1); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    const std::string before = preptest::DbBytes(doc, path);
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(what);
    doc.UndoStep();
    // Compared inside EXPECT_TRUE so that a failure does not print two whole databases.
    EXPECT_TRUE(preptest::DbBytes(doc, path) == before);
  }
}

}  // namespace
