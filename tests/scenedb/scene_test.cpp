/*
 * Exercises the scene tree's operations, which address nodes by a path of up to five indexes that
 * -1 ends early: making, reading, writing, inserting, deleting, swapping and copying, plus
 * annotations, text conversion and undo. The fixture builds one small tree and keeps its dump in
 * start; many tests change the tree in an undo group, undo or abandon it and compare the dump
 * again. Misuse is tested through the text of the failing assertion, so rewording a condition in
 * the tested code breaks these tests.
 */
#include "scenedb/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "scenedb/testkit.h"
#include "support/expect_assert.h"

namespace {

// The unsigned cast folds both bounds into one comparison: an index of -2 becomes 4294967294 and
// fails just like one past the end.
constexpr const char* kIdx = "(unsigned int)idx < (unsigned int)cnt";
// DT_NUL on either side matches; otherwise the type given has to equal the type of the datum.
constexpr const char* kTypeRule = "ty == dmt || ty == DT_NUL || dmt == DT_NUL";

// Root layout used by the tests:
//   0: table  [0: int 5, 1: empty, 2: list of double {1,2,3} default -1, 3: empty table]
//   1: double 2.5
//   2: empty slot
//   3: list of int, empty, default 7
//   4: table (mesh rows) [0: table [0: list of float, empty]]
class SceneDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built without recording, so the undo list is empty when a test starts and undoing its first
    // unit leads back to this tree.
    Unrecorded(db, [&] {
      // A parent has to exist before its children, since making a node through an empty slot is an
      // assertion. Slots that are passed over, such as 0/1 and root slot 2, stay empty.
      db.MakeNode(0);
      int32_t five = 5;
      db.SetValue(DT_INT, &five, 4, 0, 0);
      double dflt = -1;
      db.MakeList(DT_DBL, &dflt, 8, 0, 2);
      for (int32_t i = 0; i < 3; ++i) {
        double v = i + 1;
        db.SetValue(DT_DBL, &v, 8, 0, 2, i);
      }
      db.MakeNode(0, 3);
      double x = 2.5;
      db.SetValue(DT_DBL, &x, 8, 1);
      int32_t seven = 7;
      db.MakeList(DT_INT, &seven, 4, 3);
      db.MakeNode(4);
      db.MakeNode(4, 0);
      db.MakeList(DT_FLOAT, nullptr, 4, 4, 0, 0);
    });
    start = Dump(db);
  }

  std::vector<double> Doubles(int32_t a0, int32_t a1) {
    std::vector<double> v;
    // The bound has to come from GetCount: GetValue past the end answers with the default and
    // would not stop the loop.
    for (int32_t i = 0; i < db.GetCount(a0, a1); ++i) {
      double d;
      db.GetValue(DT_DBL, &d, 8, a0, a1, i);
      v.push_back(d);
    }
    return v;
  }

  SceneDb db;
  std::string start;
};

TEST_F(SceneDbTest, LayoutReadsBack) {
  EXPECT_EQ(db.GetType(), DT_NOD);
  EXPECT_EQ(db.GetCount(), 5);
  EXPECT_EQ(db.GetType(0), DT_NOD);
  EXPECT_EQ(db.GetType(0, 0), DT_INT);
  EXPECT_EQ(db.GetType(0, 1), DT_NUL);
  EXPECT_EQ(db.GetType(0, 2), DT_LIS);
  EXPECT_EQ(db.GetType(0, 2, 9), DT_DBL);  // element type, index not checked
  EXPECT_EQ(db.GetType(2), DT_NUL);
  EXPECT_EQ(db.GetCount(0, 2), 3);
  EXPECT_EQ(db.GetCount(2), 0);
  EXPECT_EQ(db.GetCount(0, 3), 0);
  // For a list this is the length of one element, not of its data; a table or an empty slot
  // answers 0.
  EXPECT_EQ(db.GetLen(0, 2), 8);
  EXPECT_EQ(db.GetLen(0, 0), 4);
  EXPECT_EQ(db.GetLen(0), 0);
  EXPECT_EQ(db.GetLen(2), 0);
  EXPECT_EQ(db.GetNode(), db.Root());
  EXPECT_EQ(db.GetNode(2), nullptr);
  EXPECT_EQ(Doubles(0, 2), (std::vector<double>{1, 2, 3}));
  int32_t v = 0;
  db.GetValue(DT_INT, &v, 4, 0, 0);
  EXPECT_EQ(v, 5);
  db.GetValue(DT_NUL, &v, 4, 0, 0);  // DT_NUL reads any datum
  EXPECT_EQ(v, 5);
  double d = 0;
  db.GetListDefault(DT_DBL, &d, 8, 0, 2);
  EXPECT_EQ(d, -1);
}

TEST_F(SceneDbTest, SafeFormsAnswerForMissingData) {
  struct Case {
    std::vector<int32_t> path;
    int32_t type, count;
  };
  const Case cases[] = {
      {{9}, DT_NUL, 0},         {{0, 9}, DT_NUL, 0},     {{2}, DT_NUL, 0}, {{0, 3, 4}, DT_NUL, 0},
      {{0, 1}, DT_NUL, 0},      {{0}, DT_NOD, 4},        {{0, 2}, DT_LIS, 3},
      {{0, 2, 5}, DT_DBL, -1},  // count of an element: not asked
  };
  for (const Case& c : cases) {
    // -1 ends a path, so the places that a case leaves out stay at -1.
    int32_t p[5] = {-1, -1, -1, -1, -1};
    for (size_t i = 0; i < c.path.size(); ++i) p[i] = c.path[i];
    EXPECT_EQ(db.GetSafeType(p[0], p[1], p[2], p[3], p[4]), c.type) << c.path.size() << " " << p[0];
    if (c.count >= 0) {
      EXPECT_EQ(db.GetSafeCount(p[0], p[1], p[2], p[3]), c.count) << p[0] << " " << p[1];
    }
  }
  EXPECT_EQ(db.GetSafeCount(2, 0, 0), 0);  // through an empty slot
  // The safe form forgives an index past the end or an empty slot, but a negative index other than
  // the terminator is still an error. The plain form also rejects index 9 and a step below the
  // empty slot 2.
  EXPECT_ZV_ASSERT(db.GetSafeType(-2), kIdx);
  EXPECT_ZV_ASSERT(db.GetType(9), kIdx);
  EXPECT_ZV_ASSERT(db.GetType(2, 0), "a1 == -1");
}

TEST_F(SceneDbTest, ListReadsPastTheEndYieldTheDefault) {
  double d = 0;
  // Reading element 10 of 3 yields the default and must not grow the list, unlike a write to the
  // same index.
  db.GetValue(DT_DBL, &d, 8, 0, 2, 10);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(db.GetCount(0, 2), 3);
  int32_t i = 0;
  db.GetValue(DT_INT, &i, 4, 3, 0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(Dump(db), start);
}

TEST_F(SceneDbTest, WritesPastTheEndGrowAndUndoShrinks) {
  db.BeginUndo();
  double v = 9;
  // Elements 3 to 9 are filled with the default -1, so the list of 3 becomes 11 long.
  db.SetValue(DT_DBL, &v, 8, 0, 2, 10);
  EXPECT_EQ(Doubles(0, 2), (std::vector<double>{1, 2, 3, -1, -1, -1, -1, -1, -1, -1, 9}));
  int32_t x = 1;
  db.SetValue(DT_INT, &x, 4, 7);  // root slot 7 of 5
  EXPECT_EQ(db.GetCount(), 8);
  for (int32_t s = 5; s < 7; ++s) EXPECT_EQ(db.GetNode(s), nullptr);
  db.SetValue(DT_INT, &x, 4, 0, 3, 5);  // slot 5 of an empty table
  EXPECT_EQ(db.GetCount(0, 3), 6);
  db.AcceptUndo("grow");
  std::string grown = Dump(db);
  db.UndoStep();
  EXPECT_EQ(Dump(db), start);
  // Growth is part of the recorded change: undo has to take back the added slots too, not just
  // their contents.
  EXPECT_EQ(db.GetCount(0, 2), 3);
  EXPECT_EQ(db.GetCount(), 5);
  db.RedoStep();
  EXPECT_EQ(Dump(db), grown);
}

TEST_F(SceneDbTest, SetValueTypeRule) {
  db.BeginUndo();
  db.SetValue(DT_NUL, nullptr, 0, 1);  // DT_NUL replaces a double
  EXPECT_EQ(db.GetType(1), DT_NUL);
  int32_t i = 3;
  db.SetValue(DT_INT, &i, 4, 1);  // and a DT_NUL placeholder takes any type
  EXPECT_EQ(db.GetType(1), DT_INT);
  // Going from int to double in one step is refused; the way leads through DT_NUL, as the two
  // writes above show.
  EXPECT_ZV_ASSERT(db.SetValue(DT_DBL, &i, 8, 1), kTypeRule);
  db.AbandonUndo();
  EXPECT_EQ(Dump(db), start);
}

TEST_F(SceneDbTest, DeleteFromListsClipsToTheEnd) {
  struct Case {
    int32_t n, at;
    std::vector<double> after;
    bool fails;
  };
  // The number is clipped to what follows the position. At 1 there are 2 elements left, so a
  // request for 5 deletes 2. At 3, the end itself, it becomes 0 and nothing happens. At 4 it would
  // be 3 - 4 = -1, which the assertion catches along with a negative request.
  const Case cases[] = {
      {5, 1, {1}, false}, {1, 0, {2, 3}, false}, {5, 3, {1, 2, 3}, false}, {5, 4, {}, true}, {-1, 0, {}, true},
  };
  for (const Case& c : cases) {
    db.BeginUndo();
    if (c.fails) {
      EXPECT_ZV_ASSERT(db.DeleteItems(c.n, 0, 2, c.at), "num >= 0");
    } else {
      db.DeleteItems(c.n, 0, 2, c.at);
      EXPECT_EQ(Doubles(0, 2), c.after) << c.n << " at " << c.at;
    }
    db.AbandonUndo();
    EXPECT_EQ(Dump(db), start);
  }
}

TEST_F(SceneDbTest, DeleteTableSlotsAndAbandonGivesTheSameChildren) {
  // Kept to prove that abandoning brings back the same node objects and not copies; undo records
  // refer to nodes by pointer, so a copy would leave them pointing at the wrong one.
  NodeHdr* c0 = db.GetNode(0, 0);
  NodeHdr* c2 = db.GetNode(0, 2);
  NodeHdr* c3 = db.GetNode(0, 3);
  db.BeginUndo();
  // Removes slots 1 and 2 of 4; the child of slot 3 moves down to slot 1.
  db.DeleteItems(2, 0, 1);
  EXPECT_EQ(db.GetCount(0), 2);
  EXPECT_EQ(db.GetNode(0, 1), c3);
  db.DeleteItems(9, 0, 2);  // past the end: nothing
  db.DeleteItems(9, 0, 0);
  EXPECT_EQ(db.GetCount(0), 0);
  db.AbandonUndo();
  EXPECT_EQ(db.GetNode(0, 0), c0);
  EXPECT_EQ(db.GetNode(0, 2), c2);
  EXPECT_EQ(db.GetNode(0, 3), c3);
  EXPECT_EQ(Dump(db), start);
}

TEST_F(SceneDbTest, InsertAndSwap) {
  db.BeginUndo();
  // New list elements take the list's default, here -1, whereas the table slots inserted further
  // down are empty.
  db.InsertItems(2, 0, 2, 1);
  EXPECT_EQ(Doubles(0, 2), (std::vector<double>{1, -1, -1, 2, 3}));
  // The last index names the first of two neighbours, here elements 0 and 1.
  db.SwapItems(0, 2, 0);
  EXPECT_EQ(Doubles(0, 2), (std::vector<double>{-1, 1, -1, 2, 3}));
  NodeHdr* c0 = db.GetNode(0, 0);
  db.InsertItems(1, 0, 0);
  EXPECT_EQ(db.GetNode(0, 1), c0);
  EXPECT_EQ(db.GetNode(0, 0), nullptr);
  db.SwapItems(0, 0);
  EXPECT_EQ(db.GetNode(0, 0), c0);
  // Table 0 had 4 slots and gained one, so 5 equals its count and is still a valid position.
  db.InsertItems(1, 0, 5);  // at the end
  EXPECT_EQ(db.GetCount(0), 6);
  db.InsertItem5(4, 0, 0, 0);  // one element of the float list
  EXPECT_EQ(db.GetCount(4, 0, 0), 1);
  db.AcceptUndo("edit");
  std::string edited = Dump(db);
  db.UndoStep();
  EXPECT_EQ(Dump(db), start);
  db.RedoStep();
  EXPECT_EQ(Dump(db), edited);
}

TEST_F(SceneDbTest, DirectAddresses) {
  // Index 0 of an empty list answers null, so a caller can ask for the start of the data without
  // checking the count first. Index 1 is past the end and asserts.
  EXPECT_EQ(db.GetElemAddr(DT_INT, 4, 3, 0), nullptr);  // element 0 of an empty list
  EXPECT_ZV_ASSERT(db.GetElemAddr(DT_INT, 4, 3, 1), "a1 >= 0 && a1 < cnt");
  double* e = static_cast<double*>(db.GetElemAddr(DT_DBL, 8, 0, 2, 1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e, 2);
  // Null tells the caller that the node is of the other kind: GetElemAddr serves lists and
  // GetDatumAddr single values. A table is an assertion for both, as the error cases below show.
  EXPECT_EQ(db.GetElemAddr(DT_INT, 4, 0, 0), nullptr);  // a datum
  int32_t* p = static_cast<int32_t*>(db.GetDatumAddr(DT_INT, 4, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 5);
  EXPECT_EQ(db.GetDatumAddr(DT_DBL, 8, 0, 2), nullptr);  // a list
}

TEST_F(SceneDbTest, PathErrorsAreInternalErrorsAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(SceneDb&)> op;
    const char* text;
  };
  int32_t i4 = 1;
  double d8 = 1;
  float f4 = 1;
  // Paths refer to the fixture's layout: 1 is a double, 2 an empty slot, 3 an int list and 0/2 a
  // list of three doubles. An expected text of "0" is a condition that cannot hold, placed in a
  // branch for a path or node kind that the call does not accept. The variables above are captured
  // by reference and have to outlive the cases.
  const std::vector<Case> cases = {
      {"make, empty path", [](SceneDb& s) { s.MakeNode(-1); }, "a0 != -1"},
      {"make, past end on the way", [](SceneDb& s) { s.MakeNode(9, 0); }, kIdx},
      {"make through a datum", [](SceneDb& s) { s.MakeNode(1, 0); }, "np && np->Type() == DT_NOD"},
      {"make through an empty slot", [](SceneDb& s) { s.MakeNode(2, 0); }, "np && np->Type() == DT_NOD"},
      {"put node, empty path", [](SceneDb& s) { s.PutNode(new NodeTab, -1); }, "a0 != -1"},
      {"set, empty path", [&](SceneDb& s) { s.SetValue(DT_INT, &i4, 4, -1); }, "a0 != -1"},
      {"set over a table", [&](SceneDb& s) { s.SetValue(DT_INT, &i4, 4, 0); },
       "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)"},
      {"set over a list", [&](SceneDb& s) { s.SetValue(DT_INT, &i4, 4, 3); },
       "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)"},
      {"set int over double", [&](SceneDb& s) { s.SetValue(DT_INT, &i4, 4, 1); }, kTypeRule},
      {"set below a datum", [&](SceneDb& s) { s.SetValue(DT_INT, &i4, 4, 1, 0); }, "0"},
      {"set list, wrong type", [&](SceneDb& s) { s.SetValue(DT_FLOAT, &f4, 4, 3, 0); },
       "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"set list, wrong length", [&](SceneDb& s) { s.SetValue(DT_DBL, &d8, 4, 0, 2, 0); },
       "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"set list, negative element", [&](SceneDb& s) { s.SetValue(DT_DBL, &d8, 8, 0, 2, -3); },
       "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"set through a list", [&](SceneDb& s) { s.SetValue(DT_DBL, &d8, 8, 0, 2, 0, 0); },
       "np->Type() == DT_NOD"},
      {"set a table or list type", [&](SceneDb& s) { s.SetValue(DT_NOD, &i4, 4, 2); },
       "ty != DT_NOD && ty != DT_LIS"},
      {"get, empty path", [&](SceneDb& s) { s.GetValue(DT_INT, &i4, 4); }, "0"},
      {"get a table", [&](SceneDb& s) { s.GetValue(DT_INT, &i4, 4, 0); }, "0"},
      {"get an empty slot", [&](SceneDb& s) { s.GetValue(DT_INT, &i4, 4, 2); }, "np"},
      {"get list, no element", [&](SceneDb& s) { s.GetValue(DT_DBL, &d8, 8, 0, 2); },
       "a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"get list, extra index", [&](SceneDb& s) { s.GetValue(DT_DBL, &d8, 8, 0, 2, 0, 0); },
       "a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"get list, wrong type", [&](SceneDb& s) { s.GetValue(DT_LONGID, &d8, 8, 0, 2, 0); },
       "a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"get datum, extra index", [&](SceneDb& s) { s.GetValue(DT_INT, &i4, 4, 0, 0, 0); },
       "a1 == -1 && dm->Elem_Len() == len"},
      {"get datum, wrong length", [&](SceneDb& s) { s.GetValue(DT_INT, &d8, 8, 0, 0); },
       "a1 == -1 && dm->Elem_Len() == len"},
      {"get datum, wrong type", [&](SceneDb& s) { s.GetValue(DT_FLOAT, &f4, 4, 0, 0); }, kTypeRule},
      {"get5 past end", [&](SceneDb& s) { s.GetValue5(DT_INT, &i4, 4, 0, 7, 0, 0, 0); }, kIdx},
      {"type below a datum", [](SceneDb& s) { s.GetType(1, 0); }, "a1 == -1"},
      {"count of a datum", [](SceneDb& s) { s.GetCount(1); }, "np->Type() == DT_NOD"},
      {"count below a list", [](SceneDb& s) { s.GetCount(0, 2, 0); }, "a1 == -1"},
      {"count below an empty slot", [](SceneDb& s) { s.GetCount(2, 0); }, "a1 == -1"},
      {"len below a datum", [](SceneDb& s) { s.GetLen(1, 0); }, "a1 == -1"},
      {"node through a datum", [](SceneDb& s) { s.GetNode(1, 0); }, "np && np->Type() == DT_NOD"},
      {"node, negative", [](SceneDb& s) { s.GetNode(-5); }, kIdx},
      {"list default of a table", [&](SceneDb& s) { s.GetListDefault(DT_INT, &i4, 4, 0); }, "0"},
      {"list default, wrong type", [&](SceneDb& s) { s.GetListDefault(DT_INT, &i4, 4, 0, 2); },
       "lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"set list default, wrong length", [&](SceneDb& s) { s.SetListDefault(DT_DBL, &d8, 4, 0, 2); },
       "lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {"list default through a datum", [&](SceneDb& s) { s.GetListDefault(DT_INT, &i4, 4, 1, 0); },
       "np->Type() == DT_NOD"},
      {"element address of a table", [](SceneDb& s) { s.GetElemAddr(DT_INT, 4, 0); }, "0"},
      {"element address, empty slot", [](SceneDb& s) { s.GetElemAddr(DT_INT, 4, 2); }, "np"},
      {"element address, wrong type", [](SceneDb& s) { s.GetElemAddr(DT_INT, 4, 0, 2, 0); },
       "lh->Elem_Type() == ty && lh->Elem_Len() == len && a2 == -1"},
      {"element address past the end", [](SceneDb& s) { s.GetElemAddr(DT_DBL, 8, 0, 2, 3); },
       "a1 >= 0 && a1 < cnt"},
      {"datum address of a table", [](SceneDb& s) { s.GetDatumAddr(DT_INT, 4, 0); }, "0"},
      {"datum address, empty slot", [](SceneDb& s) { s.GetDatumAddr(DT_INT, 4, 2); }, "np"},
      {"datum address, wrong length", [](SceneDb& s) { s.GetDatumAddr(DT_INT, 8, 0, 0); },
       "a1 == -1 && dm->Elem_Len() == len"},
      {"datum address, not exactly the type", [](SceneDb& s) { s.GetDatumAddr(DT_NUL, 4, 0, 0); }, "ty == dmt"},
      {"insert, empty path", [](SceneDb& s) { s.InsertItems(1, -1); }, "a0 != -1"},
      {"insert through an empty slot", [](SceneDb& s) { s.InsertItems(1, 2, 0); }, "np"},
      {"insert through a datum", [](SceneDb& s) { s.InsertItems(1, 1, 0); }, "np->Type() == DT_NOD"},
      {"insert below a list element", [](SceneDb& s) { s.InsertItems(1, 0, 2, 0, 0); }, "a1 != -1 && a2 == -1"},
      {"insert past the end", [](SceneDb& s) { s.InsertItems(1, 0, 5); }, "at >= 0 && at <= cnt"},
      {"insert into a list past its end", [](SceneDb& s) { s.InsertItems(1, 0, 2, 4); },
       "at >= 0 && at <= cnt"},
      {"delete, empty path", [](SceneDb& s) { s.DeleteItems(1, -1); }, "a0 != -1"},
      {"delete through an empty slot", [](SceneDb& s) { s.DeleteItems(1, 2, 0); }, "np"},
      {"delete below a list element", [](SceneDb& s) { s.DeleteItems5(1, 0, 2, 0, 0); }, "a1 != -1 && a2 == -1"},
      {"delete, negative slot", [](SceneDb& s) { s.DeleteItems(1, 0, -3); }, "idx >= 0"},
      {"swap, empty path", [](SceneDb& s) { s.SwapItems(-1); }, "a0 != -1"},
      {"swap the last slot", [](SceneDb& s) { s.SwapItems(4); }, "idx+1 < nt->Count()"},
      {"swap a negative slot", [](SceneDb& s) { s.SwapItems(-2); }, "idx+1 < nt->Count()"},
      {"swap the last element", [](SceneDb& s) { s.SwapItems(0, 2, 2); }, "idx+1 < lh->Count()"},
      {"swap through a datum", [](SceneDb& s) { s.SwapItems(1, 0, 0); }, "np->Type() == DT_NOD"},
      {"scratch on a datum", [](SceneDb& s) { s.AddScratch(new NodeScratch(1, 1), 1); }, "0"},
      {"scratch on an empty slot", [](SceneDb& s) { s.SetScratchValue(1, 1, 2); }, "np"},
      {"scratch through a datum", [](SceneDb& s) { s.FindScratch(1, 1, 0); }, "np && np->Type() == DT_NOD"},
      {"copy, unterminated path", [&](SceneDb& s) { s.CopyNodesFrom(1, s, 0, 1); }, "a0 != -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recording a change without an open group is an assertion of its own and would hide the
    // expected one. The dump after abandoning then shows that the failed call left nothing behind
    // that the group cannot take back.
    db.BeginUndo();
    EXPECT_ZV_ASSERT(c.op(db), c.text);
    db.AbandonUndo();
    EXPECT_EQ(Dump(db), start);
  }
}

TEST_F(SceneDbTest, RecordingNeedsAnOpenGroup) {
  int32_t v = 1;
  EXPECT_ZV_ASSERT(db.SetValue(DT_INT, &v, 4, 2), "holding");
  // The change stays made; it just cannot be undone.
  EXPECT_EQ(db.GetType(2), DT_INT);
}

TEST_F(SceneDbTest, CopyNodesFromAnotherDatabase) {
  SceneDb src;
  Unrecorded(src, [&] {
    src.MakeNode(1);
    for (int32_t r = 0; r < 8; ++r) src.SetValue(DT_INT, &r, 4, 1, r);
  });
  db.BeginUndo();
  db.MakeNode(2);
  // After the source database come two paths, each closed by -1: target 2/9 and source 1/4. Three
  // consecutive children go from rows 4 to 6 into slots 9 to 11, so the count becomes 12 and slot
  // s holds the value s - 5.
  db.CopyNodesFrom(3, src, 2, 9, -1, 1, 4, -1);
  db.CopyNodesFrom(0, src, 2, 0, -1, 1, 0, -1);  // nothing
  db.AcceptUndo("copy");
  ASSERT_EQ(db.GetCount(2), 12);
  for (int32_t s = 0; s < 9; ++s) EXPECT_EQ(db.GetNode(2, s), nullptr);
  for (int32_t s = 9; s < 12; ++s) {
    int32_t v = -1;
    db.GetValue(DT_INT, &v, 4, 2, s);
    EXPECT_EQ(v, s - 5);
    // Different addresses show that the copies are nodes of their own, so neither database depends
    // on the lifetime of the other's nodes.
    EXPECT_NE(db.GetNode(2, s), src.GetNode(1, s - 5));
  }
  db.UndoStep();
  EXPECT_EQ(Dump(db), start);
}

TEST_F(SceneDbTest, Annotations) {
  EXPECT_EQ(db.GetScratchValue('x', 0, 2), 0);
  db.SetScratchValue('x', 5, 0, 2);
  // A second value under a key already present replaces the first one.
  db.SetScratchValue('x', 6, 0, 2);
  db.SetScratchValue('y', 1, 0, 2);
  EXPECT_EQ(db.GetScratchValue('x', 0, 2), 6);
  NodeScratch* y = db.FindScratch('y', 0, 2);
  ASSERT_NE(y, nullptr);
  // Passing null adds nothing and returns the address of the chain's head pointer; y is there
  // because it was added last.
  EXPECT_EQ(*db.AddScratch(nullptr, 0, 2), y);  // pushed at the head
  EXPECT_EQ(db.FindScratch('z'), nullptr);
  db.SetScratchValue('r', 3);  // on the root
  EXPECT_EQ(db.GetScratchValue('r'), 3);

  NodeScratch* m = new NodeScratch('m', 1);
  db.AddScratch(new NodeScratch('k', 2), 4, 0, 0);
  db.AddScratch(m, 4, 0, 0);
  // The mesh calls leave out the leading table index: 0, 0 here means the node addressed as 4, 0,
  // 0 elsewhere.
  db.RemoveMeshScratch(m, 0, 0);
  EXPECT_EQ(db.FindScratch('m', 4, 0, 0), nullptr);
  // A stack object that was not linked anywhere, so the call must neither unlink nor free
  // anything.
  NodeScratch other('o', 0);
  db.RemoveMeshScratch(&other, 0, 0);  // not in the chain: nothing
  EXPECT_NE(db.FindScratch('k', 4, 0, 0), nullptr);
  db.ReserveMeshList(0, 0);
  EXPECT_EQ(static_cast<ListHdr*>(db.GetNode(4, 0, 0))->GrowthStep(), 2040);

  // Annotations are invisible to undo and to the tree's content.
  EXPECT_EQ(Dump(db), start);
  EXPECT_EQ(db.undolist.Count(), 0);
}

TEST_F(SceneDbTest, ConvertStringsToUtf8) {
  // Five bytes with the terminator. E9 is a single byte in code page 1252 and becomes C3 A9 in
  // UTF-8, hence the converted length of 6.
  const char latin[] = "Caf\xE9";
  const char plain[] = "abc";
  Unrecorded(db, [&] {
    db.SetValue(DT_STR, latin, sizeof latin, 0, 3, 0);
    db.SetValue(DT_STR, plain, sizeof plain, 2);
    db.MakeList(DT_STR, nullptr, 4, 0, 3, 1);  // texts inside lists are left alone
    // Elements of this list are fixed at 4 bytes, while the converted text would need 3 * 2 + 1 =
    // 7.
    db.SetValue(DT_STR, "\xE9\xE9\xE9", 4, 0, 3, 1, 0);
  });
  std::string before = Dump(db);
  db.BeginUndo();
  // 65001 is the code page number of UTF-8 itself, so there is nothing to convert.
  EXPECT_EQ(db.ConvertStringsToUtf8(65001), 0);
  EXPECT_EQ(Dump(db), before);
  // The result counts changed texts. Plain ASCII is the same in UTF-8 and is not counted, nor is
  // the text inside the list.
  EXPECT_EQ(db.ConvertStringsToUtf8(1252), 1);
  db.AcceptUndo("convert");
  EXPECT_EQ(db.GetLen(0, 3, 0), 6);
  EXPECT_STREQ(static_cast<const char*>(db.GetDatumAddr(DT_STR, 6, 0, 3, 0)), "Caf\xC3\xA9");
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);

  // Code page 1252 maps 0x80 to the euro sign.
  Unrecorded(db, [&] { db.SetValue(DT_STR, "\x80", 2, 2); });
  db.BeginUndo();
  // Two this time: the undo above brought back the E9 text in 0/3/0, and slot 2 holds the new one.
  EXPECT_EQ(db.ConvertStringsToUtf8(1252), 2);
  db.AcceptUndo("convert");
  EXPECT_STREQ(static_cast<const char*>(db.GetDatumAddr(DT_STR, 4, 2)), "\xE2\x82\xAC");
}

TEST_F(SceneDbTest, ResetEmptiesTreeAndHistory) {
  db.BeginUndo();
  db.MakeNode(5);
  db.AcceptUndo("a");
  db.branchname.Assign("b");
  int32_t changed = db.changed, gen = db.generation;
  db.BeginUndo();
  // Reset drops the history, so it is refused until the open group has been accepted or abandoned.
  EXPECT_ZV_ASSERT(db.Reset(), "!holding");
  db.AbandonUndo();
  db.Reset();
  EXPECT_EQ(db.GetCount(), 0);
  EXPECT_EQ(db.undolist.Count(), 0);
  EXPECT_EQ(db.branchname.Len(), 0);
  // Reset leaves these two counters alone, so they cannot be used to notice that the tree was
  // emptied.
  EXPECT_EQ(db.changed, changed);
  EXPECT_EQ(db.generation, gen);
}

TEST_F(SceneDbTest, WholeTreeGroup) {
  NodeTab* before = db.Root();
  // Puts a copy of the tree in place as the new root and saves the old one, so node pointers taken
  // before this call refer to the saved tree.
  db.BeginMondo();
  EXPECT_NE(db.Root(), before);
  EXPECT_EQ(Dump(db), start);
  db.DeleteItems(5, 0);
  db.MakeNode(0);
  // Edits in such a group are not recorded one by one, since putting the saved tree back undoes
  // them together.
  EXPECT_EQ(db.pending.Count(), 1);  // only the saved tree
  db.AcceptMondo("rebuild");
  std::string after = Dump(db);
  Str t;
  ASSERT_TRUE(db.GetUndoText(t, 0));
  EXPECT_STREQ(t.Text(), "rebuild");
  // The suppression lasts as long as the group; if it stayed above 0, later edits would go
  // unrecorded.
  EXPECT_EQ(db.suppress, 0);
  db.UndoStep();
  EXPECT_EQ(db.Root(), before);
  EXPECT_EQ(Dump(db), start);
  db.RedoStep();
  EXPECT_EQ(Dump(db), after);

  // Abandoning a whole-tree group puts the old tree back and ends the suppression.
  db.BeginMondo();
  db.MakeNode(3);
  db.AbandonUndo();
  EXPECT_EQ(db.suppress, 0);
  EXPECT_EQ(Dump(db), after);
  // holding has the value 2 while a whole-tree group is open, and none is open here.
  EXPECT_ZV_ASSERT(db.AcceptMondo("x"), "holding == 2");
}

}  // namespace
