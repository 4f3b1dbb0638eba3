// Preset values made animated.
#include <gtest/gtest.h>

#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scene/prepsetkey.h"
#include "support/expect_assert.h"

namespace {

// Checks that KeyPrepsetValue turns a plain number or an empty attribute into a list with one key.
// A value that is already a list, or is an integer, must come through unaltered. Each test runs
// inside the undo step that SetUp opens and TearDown accepts, and reads keys of row 0 back through
// Key.
class PrepsetKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.BeginUndo();
    // The bound is inclusive: the loop also makes A_PREPSET itself, the table that row 0 is then
    // added to.
    for (int32_t t = 0; t <= A_PREPSET; ++t) db.MakeNode(t);
    db.MakeNode(A_PREPSET, 0);
  }
  void TearDown() override { db.AcceptUndo("test"); }
  GenKey Key(int32_t attr, int32_t i) {
    GenKey k{};
    db.GetValue(DT_GENKEY, &k, 32, A_PREPSET, 0, attr, i);
    return k;
  }
  SceneDb db;
};

TEST_F(PrepsetKeyTest, NumbersAndEmptySlotsBecomeOneKey) {
  db.SetDouble(2.5, A_PREPSET, 0, 3);
  EXPECT_EQ(KeyPrepsetValue(db, 0, 3), 1);
  ASSERT_EQ(db.GetType(A_PREPSET, 0, 3), DT_LIS);
  EXPECT_EQ(db.GetCount(A_PREPSET, 0, 3), 1);
  EXPECT_EQ(Key(3, 0).val[0], 2.5);
  EXPECT_EQ(Key(3, 0).frame, 0);
  EXPECT_EQ(Key(3, 0).keytype, 1);
  // The default element: value 0 at frame 0, key type 1.
  GenKey d{};
  db.GetListDefault(DT_GENKEY, &d, 32, A_PREPSET, 0, 3);
  EXPECT_EQ(d.val[0], 0.0);
  EXPECT_EQ(d.keytype, 1);

  EXPECT_EQ(KeyPrepsetValue(db, 0, 7), 1);  // an empty attribute: one key of 0
  EXPECT_EQ(db.GetCount(A_PREPSET, 0, 7), 1);
  EXPECT_EQ(Key(7, 0).val[0], 0.0);
}

TEST_F(PrepsetKeyTest, KeysAndOtherValuesStay) {
  db.SetDouble(4.0, A_PREPSET, 0, 3);
  ASSERT_EQ(KeyPrepsetValue(db, 0, 3), 1);
  const GenKey k{{9, 0, 0}, 12, 1};
  // Adds a second key at index 1, so the count of 2 below shows that the repeated call did not
  // rebuild the list.
  db.SetValue(DT_GENKEY, &k, 32, A_PREPSET, 0, 3, 1);
  EXPECT_EQ(KeyPrepsetValue(db, 0, 3), 0);  // already animated
  EXPECT_EQ(db.GetCount(A_PREPSET, 0, 3), 2);
  db.SetInt(5, A_PREPSET, 0, 4);
  EXPECT_ZV_ASSERT(KeyPrepsetValue(db, 0, 4), "sty == DT_DBL");
  EXPECT_EQ(db.GetType(A_PREPSET, 0, 4), DT_INT);
}

}  // namespace
