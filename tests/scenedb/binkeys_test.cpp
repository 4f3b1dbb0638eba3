// Boolean key tracks: reads in both directions, the set and remove rules and
// the rewrite for the other direction, each change undone with its group.
#include "scenedb/binkeys.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"

namespace {

using Elems = std::vector<std::pair<int32_t, bool>>;

// Works on one key list at path (0, 0, 1). Put writes its packed integers directly and Get reads
// them through BinKeys.
class BinKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Unrecorded(db, [&] {
      db.MakeNode(0);
      db.MakeNode(0, 0);
      // The list's default element, a packed value of -1.
      const int32_t d = -1;
      db.MakeList(DT_ENAKEY, &d, 4, 0, 0, 1);
    });
  }
  void Put(const Elems& e) {
    Unrecorded(db, [&] {
      // Empties the list first, so a shorter set leaves no keys of the previous case behind.
      if (db.GetCount(0, 0, 1) > 0) db.DeleteItems(db.GetCount(0, 0, 1), 0, 0, 1, 0);
      for (size_t i = 0; i < e.size(); ++i) {
        const int32_t k = EnaKey(e[i].first, e[i].second);
        db.SetValue(DT_ENAKEY, &k, 4, 0, 0, 1, static_cast<int32_t>(i));
      }
    });
  }
  Elems Get() {
    // Opens the track anew on each call, so it shows what is stored and not what an older BinKeys
    // object holds.
    BinKeys b(db, 0, 0, 1);
    Elems e;
    for (int32_t i = 0; i < b.count; ++i) e.emplace_back(b.Frame(i), b.Value(i));
    return e;
  }
  SceneDb db;
};

TEST_F(BinKeysTest, Reads) {
  struct Case {
    Elems keys;
    bool backward;
    int32_t frame;
    bool want;
  };
  // Forward, a frame takes the value of the last key at or before it; backward, that of the first
  // key at or after it. Without such a key the answer is false. With true at 10 and false at 20,
  // frame 15 is therefore true forward and false backward.
  const Case cases[] = {
      {{}, false, 5, false},          {{}, true, 5, false},
      {{{10, true}, {20, false}}, false, 15, true}, {{{10, true}, {20, false}}, false, 25, false},
      {{{10, true}, {20, false}}, false, 5, false}, {{{10, true}, {20, false}}, true, 15, false},
      {{{10, true}, {20, false}}, true, 5, true},   {{{10, true}, {20, false}}, true, 10, true},
      {{{10, true}, {20, false}}, true, 21, false},
  };
  for (const Case& c : cases) {
    Put(c.keys);
    EXPECT_EQ(BinKeys(db, 0, 0, 1).ValueAt(c.frame, c.backward), c.want) << c.frame << " " << c.backward;
  }
}

TEST_F(BinKeysTest, EditsAndTheirUndo) {
  struct Case {
    Elems before;
    bool backward;
    int32_t op;  // 0 set, 1 remove
    int32_t frame, arg;
    Elems after;
  };
  // A key that would change nothing is not kept: setting true at 20 deletes that key, because the
  // one at 10 already gives true there. Removing beyond follows the direction, so from frame 10 it
  // clears 10 and 20 forward, but just 10 backward.
  const Case cases[] = {
      {{}, false, 0, 3, 0, {}},
      {{}, false, 0, 3, 1, {{3, true}}},
      {{{10, true}, {20, false}}, false, 0, 20, 1, {{10, true}}},
      {{{10, true}, {20, false}}, true, 0, 15, 1, {{10, true}, {15, true}, {20, false}}},
      {{{10, true}, {20, false}}, false, 1, 11, 0, {{10, true}, {20, false}}},
      {{{10, true}, {20, false}}, false, 1, 10, kEnaRemoveBeyond, {}},
      {{{10, true}, {20, false}}, true, 1, 10, kEnaRemoveBeyond, {{20, false}}},
      {{{10, true}, {20, false}}, true, 1, 0, kEnaRemoveAll, {}},
  };
  for (const Case& c : cases) {
    Put(c.before);
    db.BeginUndo();
    BinKeys b(db, 0, 0, 1);
    if (c.op == 0)
      b.SetKey(c.frame, c.arg != 0, c.backward);
    else
      b.RemoveKey(c.frame, c.arg, c.backward);
    EXPECT_EQ(Get(), c.after) << c.frame;
    // Rolls back the open group, which must bring back the list that Put stored.
    db.AbandonUndo();
    EXPECT_EQ(Get(), c.before) << c.frame;
  }
  Put({{10, true}});
  EXPECT_EQ(BinKeys(db, 0, 0, 1).RemoveKey(11, 0, false), 0);
}

TEST_F(BinKeysTest, FlipKeepsTheState) {
  Put({{0, true}, {30, false}});
  db.BeginUndo();
  BinKeys(db, 0, 0, 1).FlipDirection(true, -1, -1);
  // Forward keys 0 and 30 mean true for frames 0 to 29. Backward, a single true key at 29 says the
  // same, as frames past the last key are false.
  EXPECT_EQ(Get(), (Elems{{29, true}}));
  for (int32_t n = 0; n < 40; ++n) EXPECT_EQ(BinKeys(db, 0, 0, 1).ValueAt(n, true), n < 30) << n;
  BinKeys(db, 0, 0, 1).FlipDirection(false, 0, -1);
  for (int32_t n = 0; n < 40; ++n) EXPECT_EQ(BinKeys(db, 0, 0, 1).ValueAt(n, false), n < 30) << n;
  db.AcceptUndo("flip");
}

TEST_F(BinKeysTest, NegativeFrameIsAnInternalError) {
  db.BeginUndo();
  EXPECT_ZV_ASSERT(BinKeys(db, 0, 0, 1).SetKey(-1, true, false), "frm >= 0");
  db.AcceptUndo("x");
  // The assertion fires before anything is written, so the list stays empty even though the group
  // is accepted.
  EXPECT_TRUE(Get().empty());
}

}  // namespace
