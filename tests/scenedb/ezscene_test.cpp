/*
 * Exercises the typed readers and writers of SceneDb on a small tree: integers, doubles, long ids,
 * vectors, characters and texts, each addressed by a path of indices. Values are written in an
 * undo group or through Unrecorded, then read back by type, length and content. Much of the
 * attention goes to texts, whose stored length normally includes a zero byte but may lack it.
 * Mismatched types and a too small buffer must end in an internal error, not in a converted or cut
 * value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "scenedb/schema.h"
#include "support/expect_assert.h"

namespace {

// Table 0 holds a row of attributes; table A_TRACKER one tracker with an
// FVector list in attribute 3.
class EzSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Unrecorded(db, [&] {
      // Parents are made before their children. Table 0 takes attributes directly, so its paths
      // have two indices; table 1 has a row and gives paths of three.
      db.MakeNode(0);
      db.MakeNode(1);
      db.MakeNode(1, 0);
      db.MakeNode(A_TRACKER);
      db.MakeNode(A_TRACKER, 0);
      db.MakeList(DT_FVEC, nullptr, 12, A_TRACKER, 0, 3);
    });
  }

  // Stores raw bytes as a DT_STR datum (no zero byte added).
  void PutRawText(const char* bytes, int32_t n, int32_t a0, int32_t a1) {
    // Bypasses SetString, which would add the zero byte, so a test can store a text without one.
    Unrecorded(db, [&] { db.SetValue(DT_STR, bytes, n, a0, a1); });
  }

  SceneDb db;
};

TEST_F(EzSceneTest, ScalarsRoundTripWithTheirTypesAndLengths) {
  db.BeginUndo();
  db.SetInt(-7, 0, 0);
  db.SetDouble(2.25, 0, 1);
  // Needs more than 32 bits, so a reader that narrows the id would fail.
  db.SetLongId(0x123456789abcLL, 0, 2);
  db.SetVector(Vector(1, -2, 3.5), 0, 3);
  db.SetChar(0x1234, 0, 4);
  db.SetInt(42, 1, 0, 5);
  db.AcceptUndo("set");

  struct Case {
    int32_t slot, type, len;
  };
  const Case cases[] = {{0, DT_INT, 4}, {1, DT_DBL, 8}, {2, DT_LONGID, 8}, {3, DT_VEC, 24}, {4, DT_CHAR, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(db.GetType(0, c.slot), c.type) << c.slot;
    EXPECT_EQ(db.GetLen(0, c.slot), c.len) << c.slot;
  }
  EXPECT_EQ(db.GetInt(0, 0), -7);
  EXPECT_EQ(db.GetDouble(0, 1), 2.25);
  EXPECT_EQ(db.GetLongId(0, 2), 0x123456789abcLL);
  Vector v;
  db.GetValue(DT_VEC, &v, 24, 0, 3);
  EXPECT_EQ(v, Vector(1, -2, 3.5));
  unsigned char ch = 0;
  db.GetValue(DT_CHAR, &ch, 1, 0, 4);
  EXPECT_EQ(ch, 0x34);  // the low byte
  EXPECT_EQ(db.GetInt(1, 0, 5), 42);
  EXPECT_EQ(db.PeekInt(1, 0, 5), 42);
}

TEST_F(EzSceneTest, WritersRecordUndoExactly) {
  // The slots do not exist yet, so undo must also take away the ones that the writes create.
  const std::string before = Dump(db);
  db.BeginUndo();
  db.SetInt(1, 0, 0);
  db.SetString("hello", 0, 1);
  db.SetVector(Vector(1, 2, 3), 0, 2);
  db.SetChar(9, 0, 3);
  db.SetLongId(5, 0, 4);
  db.SetDouble(0.5, 0, 5);
  db.AcceptUndo("set");
  const std::string after = Dump(db);
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);
  db.RedoStep();
  EXPECT_EQ(Dump(db), after);
}

TEST_F(EzSceneTest, GetStringHandlesLengthsAndMissingZeros) {
  // The last stored byte is never answered as a character, whether it is zero or not: 24 bytes
  // without a zero still give 23 characters.
  struct Case {
    int32_t stored;     // bytes stored
    bool zeroTerminated;
    int32_t expectLen;  // characters answered
  };
  // Around the inline size (24) of the string object.
  const Case cases[] = {{1, true, 0},   {5, true, 4},   {23, true, 22}, {24, true, 23}, {24, false, 23},
                        {25, true, 24}, {25, false, 24}, {30, false, 29}, {30, true, 29}, {300, false, 299}};
  for (const Case& c : cases) {
    std::string bytes(static_cast<size_t>(c.stored), 'x');
    // Running letters instead of a single repeated one reveal a copy that is shifted or reads the
    // wrong bytes.
    for (int32_t i = 0; i < c.stored; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    if (c.zeroTerminated) bytes[c.stored - 1] = 0;
    PutRawText(bytes.data(), c.stored, 0, 0);
    Str s;
    // A leftover text longer than several of the results shows whether the old content is really
    // replaced.
    s.Assign("previous text that must go");
    db.GetString(s, 0, 0);
    EXPECT_EQ(s.Len(), c.expectLen) << c.stored << " " << c.zeroTerminated;
    EXPECT_EQ(std::string(s.Text()), bytes.substr(0, static_cast<size_t>(c.expectLen)));
  }
}

TEST_F(EzSceneTest, GetStringOfMissingOrEmptyValueIsEmpty) {
  // Writing slot 2 makes the row grow past slots 0 and 1 without giving them a value.
  Unrecorded(db, [&] { db.SetInt(1, 0, 2); });  // slots 0 and 1 stay empty
  Str s;
  s.Assign("old");
  db.GetString(s, 0, 0);  // empty slot at the end of the path
  EXPECT_EQ(s.Len(), 0);
  PutRawText("", 0, 0, 1);  // a zero-length text datum
  s.Assign("old");
  db.GetString(s, 0, 1);
  EXPECT_EQ(s.Len(), 0);
}

TEST_F(EzSceneTest, SetStringStoresTheZeroByte) {
  db.BeginUndo();
  db.SetString("", 0, 0);
  db.SetString(nullptr, 0, 1);
  db.SetString("abc", 0, 2);
  db.AcceptUndo("set");
  // Both the empty and the null text are stored as a single zero byte, so they keep the type
  // DT_STR instead of leaving an empty slot; "abc" takes 4 bytes.
  EXPECT_EQ(db.GetLen(0, 0), 1);
  EXPECT_EQ(db.GetLen(0, 1), 1);
  EXPECT_EQ(db.GetLen(0, 2), 4);
  EXPECT_EQ(db.GetType(0, 0), DT_STR);
  char b = 'x';
  db.GetValue(DT_STR, &b, 1, 0, 0);
  EXPECT_EQ(b, 0);
  Str s;
  db.GetString(s, 0, 2);
  EXPECT_STREQ(s.Text(), "abc");
}

TEST_F(EzSceneTest, GetStringBufNeedsRoomForTheStoredLength) {
  char buf[16];
  std::string fifteen = "abcdefghijklmn";  // 14 characters + zero = 15 bytes
  PutRawText(fifteen.c_str(), 15, 0, 0);
  // Filling with '#' makes a missing end mark visible in the comparison that follows.
  std::memset(buf, '#', sizeof buf);
  db.GetStringBuf(buf, 16, 0, 0);
  EXPECT_STREQ(buf, "abcdefghijklmn");

  std::string sixteen = "abcdefghijklmno";  // 16 bytes with the zero
  // The stored length must be strictly less than the buffer size. These 16 bytes would just fit,
  // but 16 < 16 fails; the 15 bytes above pass.
  PutRawText(sixteen.c_str(), 16, 0, 1);
  EXPECT_ZV_ASSERT(db.GetStringBuf(buf, 16, 0, 1), "ln < mxln");

  // A stored text without its zero byte is still ended in the buffer.
  PutRawText("abc", 3, 0, 2);
  std::memset(buf, '#', sizeof buf);
  db.GetStringBuf(buf, 16, 0, 2);
  EXPECT_STREQ(buf, "abc");

  // An empty slot gives the empty text.
  Unrecorded(db, [&] { db.SetInt(1, 0, 5); });  // slots 3 and 4 stay empty
  std::memset(buf, '#', sizeof buf);
  db.GetStringBuf(buf, 16, 0, 3);
  EXPECT_STREQ(buf, "");
}

TEST_F(EzSceneTest, TrackerFVectorReadsListElements) {
  db.BeginUndo();
  const FVector a(1.5f, -2, 3), b(4, 5, 6);
  db.SetValue(DT_FVEC, &a, 12, A_TRACKER, 0, 3, 0);
  // Writing element 2 while only element 0 exists makes the list grow, which creates element 1
  // from the list's default.
  db.SetValue(DT_FVEC, &b, 12, A_TRACKER, 0, 3, 2);
  db.AcceptUndo("set");
  // Starts with values found in no element, so a read that leaves the output alone is noticed.
  FVector out(9, 9, 9);
  db.GetTrackerFVector(out, 0, 3, 0);
  EXPECT_EQ(out, a);
  db.GetTrackerFVector(out, 0, 3, 2);
  EXPECT_EQ(out, b);
  db.GetTrackerFVector(out, 0, 3, 1);  // grown with the default element
  EXPECT_EQ(out, FVector());
  db.GetTrackerFVector(out, 0, 3, 50);  // past the end: the default element
  EXPECT_EQ(out, FVector());
}

TEST_F(EzSceneTest, WrongTypesAreInternalErrors) {
  Unrecorded(db, [&] { db.SetDouble(1.0, 0, 0); });
  // A double has 8 bytes and an integer 4, so the length check fires.
  EXPECT_ZV_ASSERT(db.GetInt(0, 0), "dm->Elem_Len() == len");
  Unrecorded(db, [&] { db.SetLongId(1, 0, 1); });
  // A long id is as long as a double, so the length cannot tell them apart and the type check has
  // to.
  EXPECT_ZV_ASSERT(db.GetDouble(0, 1), "ty == dmt");
  EXPECT_ZV_ASSERT(db.SetInt(3, 0, 1), "ty == dmt");
}

}  // namespace
