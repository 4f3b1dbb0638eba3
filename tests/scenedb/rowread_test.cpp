// Row reads: after one walk to a row, every attribute reads as the path
// reads of the database answer it (type, int, double, vector), for rows and
// attributes that are there, missing, empty, lists or of another type; a
// datum of a damaged length reads as the default.
#include "scenedb/rowread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "numeric/xform.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"

namespace {

constexpr int32_t kTable = 2;

class RowReadTest : public ::testing::Test {
 protected:
  SceneDb db;
  void SetUp() override {
    Unrecorded(db, [&] {
      db.MakeNode(kTable);
      db.MakeNode(kTable, 0);  // row 0: a table of attributes
      db.SetInt(7, kTable, 0, 0);
      db.SetDouble(2.5, kTable, 0, 1);
      db.SetVector(Vector(1, -2, 3), kTable, 0, 3);  // slot 2 stays empty
      const int32_t z = 0;
      db.MakeList(DT_INT, &z, 4, kTable, 0, 4);
      db.SetInt(-4, kTable, 0, 6);  // slot 5 empty, slot 6 an int
      db.SetInt(9, kTable, 1);      // row 1: a datum, not a table
      db.MakeNode(kTable, 3);       // row 2 empty, row 3 an empty table
      int64_t wide = 5;
      db.PutNode(new Datum(DT_INT, &wide, 8), kTable, 0, 7);  // damaged length
      db.SetInt(1, 0);  // a datum in root slot 0: not a table
    });
  }
  // The path reads with the callers' rule: the default unless the type matches.
  int32_t PathInt(int32_t r, int32_t a, int32_t dflt) const {
    if (db.GetSafeType(kTable) != DT_NOD || r >= db.GetCount(kTable) || db.GetSafeType(kTable, r) != DT_NOD)
      return dflt;
    return db.GetSafeType(kTable, r, a) == DT_INT ? db.GetInt(kTable, r, a) : dflt;
  }
  double PathDbl(int32_t r, int32_t a, double dflt) const {
    if (db.GetSafeType(kTable) != DT_NOD || r >= db.GetCount(kTable) || db.GetSafeType(kTable, r) != DT_NOD)
      return dflt;
    return db.GetSafeType(kTable, r, a) == DT_DBL ? db.GetDouble(kTable, r, a) : dflt;
  }
};

TEST_F(RowReadTest, AnswersAsThePathReads) {
  const NodeTab* table = SceneTableAt(db, kTable);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), db.GetCount(kTable));
  for (int32_t r = 0; r <= 5; ++r) {
    const RowRead row(table, r);
    const bool isRow = r < db.GetCount(kTable) && db.GetSafeType(kTable, r) == DT_NOD;
    EXPECT_EQ(row.Valid(), isRow) << r;
    EXPECT_EQ(RowRead(db, kTable, r).Valid(), isRow) << r;
    for (int32_t a = 0; a <= 9; ++a) {
      if (a == 7) continue;  // the damaged datum: below
      EXPECT_EQ(row.Int(a, -99), PathInt(r, a, -99)) << r << " " << a;
      EXPECT_EQ(row.Dbl(a, -9.5), PathDbl(r, a, -9.5)) << r << " " << a;
      if (isRow) EXPECT_EQ(row.Type(a), db.GetSafeType(kTable, r, a)) << r << " " << a;
    }
  }
  const RowRead row(table, 0);
  EXPECT_EQ(row.Int(0, -1), 7);
  EXPECT_EQ(row.Dbl(1, 0), 2.5);
  EXPECT_EQ(row.Type(4), DT_LIS);
  EXPECT_EQ(row.Int(4, -1), -1);  // a list is not an int
  Vector want;
  db.GetValue(DT_VEC, &want, 24, kTable, 0, 3);
  const Vector got = row.Value<Vector>(3, DT_VEC, Vector(9, 9, 9));
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
  EXPECT_EQ(row.Value<Vector>(2, DT_VEC, Vector(9, 9, 9)).x, 9);  // empty slot
  EXPECT_EQ(row.Int(-1, 3), 3);
}

TEST_F(RowReadTest, DamagedLengthsAndMissingTablesReadAsDefaults) {
  const RowRead row(SceneTableAt(db, kTable), 0);
  EXPECT_EQ(row.Type(7), DT_INT);
  EXPECT_EQ(row.Int(7, -3), -3);
  EXPECT_EQ(SceneTableAt(db, 0), nullptr);    // a datum in the root slot
  EXPECT_EQ(SceneTableAt(db, 40), nullptr);   // past the root's end
  EXPECT_EQ(SceneTableAt(db, -1), nullptr);
  EXPECT_FALSE(RowRead(nullptr, 0).Valid());
  EXPECT_FALSE(RowRead(db, 0, 0).Valid());
  EXPECT_EQ(RowRead(db, 40, 0).Int(0, 11), 11);
  EXPECT_FALSE(RowRead(SceneTableAt(db, kTable), -1).Valid());
}

}  // namespace
