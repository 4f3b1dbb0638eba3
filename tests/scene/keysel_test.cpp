/*
 * Tests the store of selected animation keys, kept as rows under SCENE_KEYSEL. A row is a channel
 * key of five integers followed by the selected frames, packed into runs, and the rows stay sorted
 * by CompareKeySelKeys so that lookup can search them. The pure parts, key order and run packing,
 * are tested without a database; the fixture then drives lookup, change and clear on a real one.
 * Undoable wraps most edits and proves that undo and redo restore the exact contents. The last
 * tests feed damaged rows and compare random edits with a simple model.
 */
#include "scene/keysel.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scenedb/testkit.h"
#include "scenedb/schema.h"
#include "support/expect_assert.h"

namespace {

using Key = std::array<int32_t, 5>;
using Ints = std::vector<int32_t>;

Ints ToVec(const Tab<int32_t>& t) { return Ints(t.Data(), t.Data() + t.Count()); }

// Copies the frames as given, without sorting or dropping repeats, since some tests hand over bad
// lists on purpose.
void ToTab(const Ints& v, Tab<int32_t>& t) {
  t.Clear();
  for (int32_t x : v) t.Append(x);
}

class KeySelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The nodes are made outside the undo record, so undoing a test's edits leads back to an empty
    // store and not to a missing one.
    Unrecorded(db, [&] {
      db.MakeNode(A_SCENE);
      db.MakeNode(A_SCENE, SCENE_KEYSEL);
    });
  }

  // The stored int32 values of a row.
  Ints RowValues(int32_t row) {
    // The length is in bytes, four per value. Use this on rows of whole values only, because the
    // vector is sized by len / 4 while GetValue is given len.
    const int32_t len = db.GetLen(A_SCENE, SCENE_KEYSEL, row);
    Ints v(static_cast<size_t>(len / 4));
    db.GetValue(DT_KEYSEL, v.data(), len, A_SCENE, SCENE_KEYSEL, row);
    return v;
  }

  // Stores a raw row without recording.
  void PutRaw(int32_t row, const void* bytes, int32_t len, int32_t type = DT_KEYSEL) {
    // The length is in bytes and need not end on a whole value, which lets a test store a cut-off
    // row.
    Unrecorded(db, [&] { db.SetValue(type, bytes, len, A_SCENE, SCENE_KEYSEL, row); });
  }

  // Runs f in an undo group and checks exact undo and redo; answers whether
  // anything was recorded.
  template <class F>
  bool Undoable(F f) {
    const std::string before = Dump(db);
    db.BeginUndo();
    f();
    // Has to be read while the group is still open, before AcceptUndo takes the pending entries.
    const bool recorded = db.pending.Count() > 0;
    db.AcceptUndo("keys");
    const std::string after = Dump(db);
    // With nothing recorded the contents must be the same too; this catches a write that bypasses
    // the undo record.
    if (!recorded) {
      EXPECT_EQ(after, before);
      return false;
    }
    db.UndoStep();
    EXPECT_EQ(Dump(db), before);
    // Ends on the redone state, so the caller goes on with f's change in place.
    db.RedoStep();
    EXPECT_EQ(Dump(db), after);
    return true;
  }

  // Frames must ascend without repeats, as ChangeKeySelection asserts.
  void Change(const Key& k, const Ints& frames, bool add) {
    Tab<int32_t> t;
    ToTab(frames, t);
    ChangeKeySelection(db, k.data(), t, add);
  }

  // Frames of a channel; empty when it has no row.
  Ints Frames(const Key& k) {
    // Ignores the answer and the index: a miss leaves the table empty, which is all the callers
    // need.
    Tab<int32_t> t;
    int32_t idx = -1;
    FindKeySelection(db, k.data(), t, idx);
    return ToVec(t);
  }

  int32_t Rows() { return db.GetCount(A_SCENE, SCENE_KEYSEL); }

  SceneDb db;
};

TEST(KeySelOrder, ComparesPrefixUpToANegativeValueThenTheFifth) {
  struct Case {
    Key a, b;
    int expect;
  };
  // The first four values are compared in turn until they differ. When both keys hold the same
  // negative value, the rest of the four are skipped and the fifth decides: {1, -1, 5, 5, 3}
  // equals {1, -1, 7, 2, 3}. The INT_MIN against INT_MAX case would overflow if the values were
  // subtracted instead of compared.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, -1},
      {{1, 2, 3, 4, 5}, {1, 2, 4, 0, 0}, -1},
      {{2, 0, 0, 0, 0}, {1, 9, 9, 9, 9}, 1},
      {{-5, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, -1},               // signed
      {{1, -1, 5, 5, 3}, {1, -1, 7, 2, 3}, 0},               // after -1 only the fifth counts
      {{1, -1, 9, 9, 2}, {1, -1, 0, 0, 3}, -1},
      {{1, -1, 0, 0, 4}, {1, -1, 9, 9, 3}, 1},
      {{1, 2, -3, 8, 0}, {1, 2, -3, 1, 0}, 0},
      {{1, 2, 3, -4, 7}, {1, 2, 3, -4, 7}, 0},
      {{1, -1, 0, 0, 0}, {1, 0, 0, 0, 0}, -1},               // values differ before the stop
      {{INT_MIN, 0, 0, 0, 0}, {INT_MAX, 0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareKeySelKeys(c.a.data(), c.b.data()), c.expect) << c.a[0] << "," << c.a[1];
    // Swapping the arguments must flip the sign exactly, so the result has to be -1, 0 or 1 and
    // not just any signed number.
    EXPECT_EQ(CompareKeySelKeys(c.b.data(), c.a.data()), -c.expect);
  }
}

TEST(KeySelOrder, IsATotalOrder) {
  // Every key over a small alphabet that includes negatives: antisymmetric and
  // transitive (checked on all triples of a sample).
  std::vector<Key> keys;
  // Three values in three places and two in the last make 3 * 3 * 3 * 2 = 54 keys, small enough to
  // try all 157,464 triples.
  const int32_t vals[] = {-1, 0, 1};
  for (int32_t a : vals)
    for (int32_t b : vals)
      for (int32_t c : vals)
        for (int32_t e : {0, 1}) keys.push_back({a, b, c, 0, e});
  for (const Key& a : keys) {
    for (const Key& b : keys) {
      const int ab = CompareKeySelKeys(a.data(), b.data());
      ASSERT_EQ(ab, -CompareKeySelKeys(b.data(), a.data()));
      for (const Key& c : keys) {
        const int bc = CompareKeySelKeys(b.data(), c.data());
        const int ac = CompareKeySelKeys(a.data(), c.data());
        if (ab <= 0 && bc <= 0) {
          ASSERT_LE(ac, 0);
        }
        // Equality needs its own check because keys with different contents can compare equal once
        // a negative value stops the comparison.
        if (ab == 0 && bc == 0) {
          ASSERT_EQ(ac, 0);
        }
        if (ab < 0 && bc <= 0) {
          ASSERT_LT(ac, 0);
        }
      }
    }
  }
}

TEST(KeySelEncoding, RunsRoundTrip) {
  struct Case {
    Ints frames, values;
  };
  // A plain value is a single frame or the start of a run; a negative one ends the run at frame
  // -value - 1. So 3, -7 means 3 to 6, and 0, -2 means 0 and 1. The extra 1 lets the last frame
  // INT_MAX become INT_MIN, which still fits. A lone frame gets no end value.
  const Case cases[] = {
      {{3, 4, 5, 6, 9, 11, 12}, {3, -7, 9, 11, -13}},
      {{0}, {0}},
      {{0, 1}, {0, -2}},
      {{}, {}},
      {{5, 7, 9}, {5, 7, 9}},
      {{0, 1, 2, 10, 11, 12}, {0, -3, 10, -13}},
      {{INT_MAX - 1, INT_MAX}, {INT_MAX - 1, INT_MIN}},
  };
  for (const Case& c : cases) {
    Tab<int32_t> vals, frames;
    EncodeKeySelFrames(c.frames.data(), static_cast<int32_t>(c.frames.size()), vals);
    EXPECT_EQ(ToVec(vals), c.values);
    EXPECT_TRUE(DecodeKeySelFrames(c.values.data(), static_cast<int32_t>(c.values.size()), frames));
    EXPECT_EQ(ToVec(frames), c.frames);
  }
}

TEST(KeySelEncoding, DamagedRunsDecodeWhatIsSound) {
  struct Case {
    Ints values, frames;
  };
  // A value that does not go beyond the last decoded frame is dropped and decoding goes on, as in
  // {8, -10, 2, 12}, where 2 is lost and 12 kept. A run with nothing before it starts at 0. A
  // second run end in a row adds just its own frame: -5 gives 4 but not 3.
  const Case cases[] = {
      {{5, 3}, {5}},               // out of order
      {{5, 5}, {5}},               // repeated
      {{5, -3}, {5}},              // run going backwards
      {{5, -6}, {5}},              // empty run
      {{-3}, {0, 1, 2}},           // run without a frame before it
      {{1, -3, -5}, {1, 2, 4}},    // two runs in a row
      {{8, -10, 2, 12}, {8, 9, 12}},
  };
  for (const Case& c : cases) {
    Tab<int32_t> frames;
    // False reports the damage only; the frames that could be read are still delivered.
    EXPECT_FALSE(DecodeKeySelFrames(c.values.data(), static_cast<int32_t>(c.values.size()), frames));
    EXPECT_EQ(ToVec(frames), c.frames) << c.values[0];
  }
  // A run of two billion frames is cut, not expanded.
  const Ints huge = {0, -2000000000, 5};
  Tab<int32_t> frames;
  EXPECT_FALSE(DecodeKeySelFrames(huge.data(), 3, frames));
  // Only the limit is checked, not which frames remain.
  EXPECT_LE(frames.Count(), kKeySelMaxFrames);
}

TEST_F(KeySelTest, StoreWritesKeyAndRunsAndDecodes) {
  const Key k = {7, 1, 2, 3, 4};
  Tab<int32_t> f;
  ToTab({3, 4, 5, 6, 9, 11, 12}, f);
  EXPECT_TRUE(Undoable([&] {
    // StoreKeySelection fills the row it is told to, so the row is made first.
    db.InsertItems(1, A_SCENE, SCENE_KEYSEL, 0);
    StoreKeySelection(db, 0, k.data(), f);
  }));
  EXPECT_EQ(db.GetType(A_SCENE, SCENE_KEYSEL, 0), DT_KEYSEL);
  // Five key values, then 3 to 6 as 3, -7, the single 9, and 11 to 12 as 11, -13.
  EXPECT_EQ(RowValues(0), (Ints{7, 1, 2, 3, 4, 3, -7, 9, 11, -13}));
  Key back{};
  Tab<int32_t> out;
  EXPECT_TRUE(DecodeKeySelection(db, 0, back.data(), out));
  EXPECT_EQ(back, k);
  EXPECT_EQ(ToVec(out), ToVec(f));

  ToTab({0}, f);
  EXPECT_TRUE(Undoable([&] { StoreKeySelection(db, 0, k.data(), f); }));
  // The new content is shorter than the ten values before it; nothing of the old tail may remain.
  EXPECT_EQ(RowValues(0), (Ints{7, 1, 2, 3, 4, 0}));
  ToTab({0, 1}, f);
  EXPECT_TRUE(Undoable([&] { StoreKeySelection(db, 0, k.data(), f); }));
  EXPECT_EQ(RowValues(0), (Ints{7, 1, 2, 3, 4, 0, -2}));

  // Unsorted or negative frames are a caller's error and are left out.
  ToTab({-1, 4, 2, 5}, f);
  db.BeginUndo();
  EXPECT_ZV_ASSERT(StoreKeySelection(db, 0, k.data(), f), "frames ascending");
  db.AcceptUndo("bad");
  // From -1, 4, 2, 5 the negative frame and the 2 that follows 4 are left out; 4 and 5 remain and
  // form the run 4, -6.
  EXPECT_EQ(RowValues(0), (Ints{7, 1, 2, 3, 4, 4, -6}));
  ToTab({9, 9, 3}, f);
  db.BeginUndo();
  EXPECT_ZV_ASSERT(ChangeKeySelection(db, k.data(), f, true), "frames ascending");
  db.AcceptUndo("bad");
  // Of 9, 9, 3 only the first 9 is taken, and it joins the frames 4 and 5 already there.
  EXPECT_EQ(RowValues(0), (Ints{7, 1, 2, 3, 4, 4, -6, 9}));
}

TEST_F(KeySelTest, FindSearchesTheSortedRows) {
  EXPECT_TRUE(Undoable([&] {
    // The channels are added as 1, 4, 2 so that the last one has to be inserted between existing
    // rows.
    Change({1, 0, 0, 0, 0}, {10}, true);
    Change({4, 0, 0, 0, 0}, {40, 41}, true);
    Change({2, 0, 0, 0, 0}, {20}, true);
  }));
  ASSERT_EQ(Rows(), 3);
  struct Case {
    Key key;
    bool found;
    int32_t index;
    Ints frames;
  };
  // On a miss the index is the place where the key would go in: 3 belongs before row 2, which
  // holds 4, and 5 goes behind the last row, at index 3.
  const Case cases[] = {
      {{3, 0, 0, 0, 0}, false, 2, {}}, {{0, 0, 0, 0, 0}, false, 0, {}}, {{5, 0, 0, 0, 0}, false, 3, {}},
      {{1, 0, 0, 0, 0}, true, 0, {10}}, {{2, 0, 0, 0, 0}, true, 1, {20}}, {{4, 0, 0, 0, 0}, true, 2, {40, 41}},
      {{1, 0, 0, 0, 1}, false, 1, {}},  {{-7, 0, 0, 0, 0}, false, 0, {}},
  };
  for (const Case& c : cases) {
    Tab<int32_t> f;
    f.Append(99);  // emptied when not found
    int32_t idx = -1;
    EXPECT_EQ(FindKeySelection(db, c.key.data(), f, idx), c.found) << c.key[0];
    EXPECT_EQ(idx, c.index) << c.key[0];
    EXPECT_EQ(ToVec(f), c.frames) << c.key[0];
  }
  // A new channel starting with 3 goes between 2 and 4.
  EXPECT_TRUE(Undoable([&] { Change({3, 0, 0, 0, 0}, {30}, true); }));
  Key k{};
  Tab<int32_t> f;
  DecodeKeySelection(db, 2, k.data(), f);
  EXPECT_EQ(k[0], 3);
}

TEST_F(KeySelTest, KeysEqualAfterANegativeValueNameOneChannel) {
  EXPECT_TRUE(Undoable([&] {
    Change({1, -1, 5, 5, 2}, {1}, true);
    Change({1, -1, 9, 9, 2}, {2}, true);  // the same channel
    Change({1, -1, 0, 0, 1}, {3}, true);  // smaller by the fifth value
  }));
  ASSERT_EQ(Rows(), 2);
  // Both lookups use third and fourth values that differ from some or all of those stored, which
  // must not matter after the -1.
  EXPECT_EQ(Frames({1, -1, 0, 0, 2}), (Ints{1, 2}));
  EXPECT_EQ(Frames({1, -1, 7, 7, 1}), (Ints{3}));
  // The channel with fifth value 1 was added last and still comes first.
  EXPECT_EQ(RowValues(0)[4], 1);
}

TEST_F(KeySelTest, ChangeAddsRemovesAndDeletesEmptiedRows) {
  const Key k = {2, 3, 0, 0, 0};
  EXPECT_TRUE(Undoable([&] { Change(k, {3, 4}, true); }));
  EXPECT_TRUE(Undoable([&] { Change(k, {5, 6}, true); }));
  // 3, 4 and 5, 6 were added apart; the row is packed again from the merged frames, so they become
  // one run, 3 to 6.
  EXPECT_EQ(RowValues(0), (Ints{2, 3, 0, 0, 0, 3, -7}));  // one run

  struct Step {
    Ints frames;
    bool add;
    Ints expect;
  };
  // The steps build on each other: each one starts from the frames the step before it left.
  const Step steps[] = {
      {{1, 4, 8}, true, {1, 3, 4, 5, 6, 8}},
      {{4, 5}, false, {1, 3, 6, 8}},
      {{0, 2, 7, 9}, false, {1, 3, 6, 8}},  // none of them selected
      {{}, true, {1, 3, 6, 8}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{8}, false, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Step& s : steps) {
    // The answer is ignored because two of the steps change nothing; Undoable still checks the
    // contents either way.
    Undoable([&] { Change(k, s.frames, s.add); });
    EXPECT_EQ(Frames(k), s.expect);
  }
  EXPECT_EQ(RowValues(0), (Ints{2, 3, 0, 0, 0, 1, -8}));

  // Removing every frame deletes the row.
  EXPECT_TRUE(Undoable([&] { Change(k, {0, 1, 2, 3, 4, 5, 6, 7, 100}, false); }));
  EXPECT_EQ(Rows(), 0);
  // Removing from a channel without a row, or adding nothing, changes nothing.
  EXPECT_FALSE(Undoable([&] { Change(k, {1, 2}, false); }));
  // Adding no frames to a channel without a row must not leave an empty row behind.
  EXPECT_FALSE(Undoable([&] { Change(k, {}, true); }));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(KeySelTest, ClearDeletesEveryRowAndRecordsNothingWhenEmpty) {
  EXPECT_FALSE(Undoable([&] { ClearKeySelection(db); }));
  EXPECT_TRUE(Undoable([&] {
    for (int32_t i = 0; i < 5; ++i) Change({i, 0, 0, 0, 0}, {i, i + 1}, true);
  }));
  db.BeginUndo();
  ClearKeySelection(db);
  EXPECT_EQ(db.pending.Count(), 6);  // five emptied slots and one removal
  // The group was opened only to count its entries; abandoning it must bring all five rows back.
  db.AbandonUndo();
  EXPECT_EQ(Rows(), 5);
  EXPECT_TRUE(Undoable([&] { ClearKeySelection(db); }));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(KeySelTest, MissingStoreIsMadeWhenAdding) {
  // Takes the whole store away. Looking up, clearing and removing have to cope with that and
  // record nothing.
  Unrecorded(db, [&] { db.PutNode(nullptr, A_SCENE, SCENE_KEYSEL); });
  EXPECT_EQ(Frames({1, 0, 0, 0, 0}), Ints{});
  EXPECT_FALSE(Undoable([&] { ClearKeySelection(db); }));
  EXPECT_FALSE(Undoable([&] { Change({1, 0, 0, 0, 0}, {4}, false); }));
  // Making the store is part of the recorded change, so undo has to take it away again.
  EXPECT_TRUE(Undoable([&] { Change({1, 0, 0, 0, 0}, {4}, true); }));
  EXPECT_EQ(Frames({1, 0, 0, 0, 0}), Ints{4});
}

TEST_F(KeySelTest, DamagedRowsNeitherCrashNorLoop) {
  // Row 0: an empty slot; row 1: shorter than a key; row 2: key then a
  // length that is not whole values; row 3: a run that goes backwards; row 4:
  // a huge run. (Keys still ascend, with missing values read as 0.)
  const int32_t r1[] = {1, 0};
  // Writing row 1 first is what leaves row 0 as an empty slot. Eight bytes hold two of the five
  // key values; the other three read as 0.
  PutRaw(1, r1, 8);
  const int32_t r2[] = {2, 0, 0, 0, 0, 5, 6};
  // 26 bytes are six whole values and half of the seventh, so 5 is the last frame that can be
  // read.
  PutRaw(2, r2, 26);
  const int32_t r3[] = {4, 0, 0, 0, 0, 10, -5, 20};
  PutRaw(3, r3, sizeof r3);
  const int32_t r4[] = {5, 0, 0, 0, 0, 0, INT_MIN};
  // INT_MIN ends a run at INT_MAX, so this row claims every frame from 0 on.
  PutRaw(4, r4, sizeof r4);
  ASSERT_EQ(Rows(), 5);

  Key k{};
  Tab<int32_t> f;
  EXPECT_FALSE(DecodeKeySelection(db, 0, k.data(), f));
  EXPECT_EQ(k, (Key{0, 0, 0, 0, 0}));
  EXPECT_EQ(f.Count(), 0);
  EXPECT_FALSE(DecodeKeySelection(db, 1, k.data(), f));
  EXPECT_EQ(k, (Key{1, 0, 0, 0, 0}));
  EXPECT_EQ(f.Count(), 0);
  EXPECT_FALSE(DecodeKeySelection(db, 2, k.data(), f));
  EXPECT_EQ(k, (Key{2, 0, 0, 0, 0}));
  EXPECT_EQ(ToVec(f), (Ints{5}));  // the broken tail value is dropped
  EXPECT_FALSE(DecodeKeySelection(db, 3, k.data(), f));
  EXPECT_EQ(ToVec(f), (Ints{10, 20}));
  EXPECT_FALSE(DecodeKeySelection(db, 4, k.data(), f));
  EXPECT_LE(f.Count(), kKeySelMaxFrames);

  // Searching and changing go on; changing a damaged row writes it sound.
  EXPECT_EQ(Frames({4, 0, 0, 0, 0}), (Ints{10, 20}));
  EXPECT_TRUE(Undoable([&] { Change({4, 0, 0, 0, 0}, {11}, true); }));
  // The readable frames 10 and 20 were merged with 11 and packed again, so the backward run end is
  // gone.
  EXPECT_EQ(RowValues(3), (Ints{4, 0, 0, 0, 0, 10, -12, 20}));
  // 5 was the only readable frame of this row, so removing it empties the channel and deletes the
  // row.
  EXPECT_TRUE(Undoable([&] { Change({2, 0, 0, 0, 0}, {5}, false); }));
  EXPECT_EQ(Rows(), 4);
  EXPECT_TRUE(Undoable([&] { Change({1, 0, 0, 0, 0}, {7}, true); }));  // the short row is rewritten
  EXPECT_EQ(RowValues(1), (Ints{1, 0, 0, 0, 0, 7}));
  EXPECT_TRUE(Undoable([&] { ClearKeySelection(db); }));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(KeySelTest, RandomEditsMatchASetModel) {
  // The fixed seed makes each run repeat the same edits, so a failing step number can be
  // reproduced.
  std::mt19937 rng(1234);
  std::map<Key, std::set<int32_t>> model;
  // No two of these compare equal, so each key has a model entry and a row of its own.
  const Key keys[] = {{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, -1, 0, 0, 0}, {1, -1, 0, 0, 1}, {3, 2, 1, 0, -1}};
  // The map sorts keys by plain array comparison, so the expected rows are sorted again by the
  // store's own order.
  auto less = [](const Key& a, const Key& b) { return CompareKeySelKeys(a.data(), b.data()) < 0; };
  db.BeginUndo();
  for (int step = 0; step < 400; ++step) {
    const Key& k = keys[rng() % 5];
    const bool add = rng() % 3 != 0;
    // A set gives the frames ascending and without repeats, as ChangeKeySelection requires.
    std::set<int32_t> pick;
    const int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) pick.insert(static_cast<int32_t>(rng() % 40));
    Change(k, Ints(pick.begin(), pick.end()), add);
    std::set<int32_t>& m = model[k];
    // Erasing a frame that is not in the set does nothing, which matches removing an unselected
    // frame from the store.
    for (int32_t f : pick) add ? (void)m.insert(f) : (void)m.erase(f);
    // The store holds exactly the model's non-empty channels, in key order.
    std::vector<Key> want;
    for (const auto& [mk, mf] : model)
      if (!mf.empty()) want.push_back(mk);
    std::sort(want.begin(), want.end(), less);
    ASSERT_EQ(Rows(), static_cast<int32_t>(want.size())) << step;
    for (int32_t r = 0; r < Rows(); ++r) {
      Key rk{};
      Tab<int32_t> f;
      ASSERT_TRUE(DecodeKeySelection(db, r, rk.data(), f));
      ASSERT_EQ(rk, want[static_cast<size_t>(r)]) << step;
      ASSERT_EQ(ToVec(f), Ints(model[rk].begin(), model[rk].end())) << step;
    }
  }
  // All 400 edits share one group, so a single undo step must lead back to the empty store.
  db.AcceptUndo("random");
  db.UndoStep();
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
