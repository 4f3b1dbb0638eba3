// Phase rows in the scene: defaults of a new row, the sorted selection,
// deleting from a chain, duplicating, removal of deleted scene rows from the
// outputs, graph walks over deleted inputs and over cycles read from a file,
// and every edit as one undo step back to the same bytes.
#include "phases/phaserows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/phaseforms.h"
#include "phases/testkit.h"
#include "scene/delete.h"
#include "scene/merge.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/testkit.h"
#include "support/tempdir.h"

namespace {

using phtest::PhaseScene;

std::string RowDump(const SceneDb& db, int32_t row) {
  std::string out;
  DumpNode(db.GetNode(A_PHASE, row), out);
  return out;
}

class PhaseRowsTest : public ::testing::Test {
 protected:
  PhaseScene ps;
  SceneDoc& doc = ps.doc;

  int32_t Rows() const { return doc.GetSafeType(A_PHASE) == DT_NOD ? doc.GetCount(A_PHASE) : 0; }
  template <typename F>
  auto Edit(F f) {
    doc.BeginUndo();
    auto r = f();
    doc.AcceptUndo("Phase edit");
    return r;
  }
  int32_t NewRow(int32_t kind = 1) {
    return Edit([&] { return NewPhaseRow(doc, kind); });
  }
  std::string Name(int32_t row) const {
    Str s;
    doc.GetString(s, A_PHASE, row, PHASE_NAME);
    return s.Text();
  }
  std::vector<RUID> Chosen() const {
    std::vector<RUID> v;
    for (int32_t i = 0; i < doc.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); ++i)
      v.push_back(doc.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    return v;
  }
  // A <- B <- C: C's pin 0 takes B, B's pin 0 takes A; all solved.
  void Chain(int32_t& a, int32_t& b, int32_t& c) {
    a = NewRow(), b = NewRow(), c = NewRow();
    Edit([&] {
      ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
      ConnectPhaseInput(doc, c, 0, PhaseRowRuid(doc, b));
      for (int32_t r : {a, b, c}) doc.SetInt(1, A_PHASE, r, PHASE_SOLVED);
      SetRootPhase(doc, c);
      return 0;
    });
  }
};

TEST_F(PhaseRowsTest, NewRowHasTheDefaults) {
  const std::string before = Dump(doc);
  for (int32_t bad : {0, -1, PHASE_KIND_LAST + 1}) {
    EXPECT_EQ(NewRow(bad), -1) << bad;
    EXPECT_TRUE(Dump(doc) == before) << bad;
  }
  const int32_t r0 = NewRow(PHASE_KIND_SOLVER), r1 = NewRow(PHASE_KIND_SOLVER);
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(Name(r0), "Phase1");
  EXPECT_EQ(Name(r1), "Phase2");
  EXPECT_EQ(doc.GetInt(A_PHASE, r0, PHASE_KIND), 1);
  EXPECT_EQ(doc.GetInt(A_PHASE, r0, PHASE_COLOR), 0x818283);
  EXPECT_EQ(doc.GetInt(A_PHASE, r0, PHASE_SOLVED), 0);
  Point pos, size;
  doc.GetValue(DT_POINT, &pos, sizeof pos, A_PHASE, r0, PHASE_VIEWPOS);
  doc.GetValue(DT_POINT, &size, sizeof size, A_PHASE, r0, PHASE_VIEWSIZE);
  EXPECT_EQ(pos.x, 0.0);
  EXPECT_EQ(pos.y, 0.0);
  EXPECT_EQ(size.x, 2.0);
  EXPECT_EQ(size.y, 1.0);
  EXPECT_GT(PhaseRowRuid(doc, r0), 0);
  EXPECT_GT(PhaseRowRuid(doc, r1), PhaseRowRuid(doc, r0));
  EXPECT_EQ(doc.GetLongId(A_PHASE, r0, PHASE_MAINOBJ), 0);
  EXPECT_EQ(doc.GetType(A_PHASE, r0, PHASE_INPUTS), DT_NOD);
  for (int32_t a : {PHASE_TRKSET, PHASE_SPARELIST}) {
    EXPECT_EQ(doc.GetType(A_PHASE, r0, a), DT_LIS) << a;
    EXPECT_EQ(doc.GetCount(A_PHASE, r0, a), 0) << a;
  }
  std::vector<int32_t> nodes = {12, 32, 33, 34};
  for (int32_t a = 42; a <= 47; ++a) nodes.push_back(a);
  for (int32_t a = 64; a <= 78; ++a) nodes.push_back(a);
  for (int32_t a = 96; a <= 107; ++a) nodes.push_back(a);
  for (int32_t a = 128; a <= 255; ++a) nodes.push_back(a);
  for (int32_t a : nodes) {
    EXPECT_EQ(doc.GetType(A_PHASE, r0, a), DT_NOD) << a;
    EXPECT_EQ(doc.GetCount(A_PHASE, r0, a), 0) << a;
  }
  EXPECT_EQ(doc.GetSafeType(A_PHASE, r0, A_PHASE_TRKSEL), DT_NUL);
  // The solver phase's own part: one unconnected pin and its ten switches.
  EXPECT_EQ(PhasePinCount(doc, r0), 1);
  EXPECT_EQ(PhasePinRuid(doc, r0, 0), 0);
  EXPECT_EQ(doc.GetCount(A_PHASE, r0), PHASE_PARAM0 + 10);
  for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(doc.GetType(A_PHASE, r0, PHASE_PARAM0 + p), DT_INT) << p;
  EXPECT_EQ(MakePhase(doc, r0)->NParam(), 10);
}

TEST_F(PhaseRowsTest, SelectionStaysSortedAndRepeatsChangeNothing) {
  std::vector<int32_t> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(NewRow());
  std::vector<RUID> want;
  for (int32_t r : {2, 0, 3, 1}) {
    Edit([&] {
      SetPhaseSelected(doc, rows[r], true);
      return 0;
    });
    want.push_back(PhaseRowRuid(doc, rows[r]));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Chosen(), want);
  }
  // Repeating an on or an off writes nothing.
  Edit([&] {
    SetPhaseSelected(doc, rows[1], false);
    return 0;
  });
  const std::string one = Dump(doc);
  const int32_t undos = doc.undolist.Count();
  doc.BeginUndo();
  SetPhaseSelected(doc, rows[1], false);
  SetPhaseSelected(doc, rows[2], true);
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AcceptUndo("Nothing");
  EXPECT_TRUE(Dump(doc) == one);
  EXPECT_EQ(doc.undolist.Count(), undos);
  EXPECT_FALSE(IsPhaseSelected(doc, rows[1]));
  EXPECT_TRUE(IsPhaseSelected(doc, rows[3]));
  Edit([&] {
    ClearPhaseSelection(doc);
    return 0;
  });
  EXPECT_TRUE(Chosen().empty());
  for (int32_t r : rows) EXPECT_FALSE(IsPhaseSelected(doc, r));
}

TEST_F(PhaseRowsTest, DeletingTheMiddleOfAChainLeavesThePinOpen) {
  int32_t a, b, c;
  Chain(a, b, c);
  const RUID ra = PhaseRowRuid(doc, a), rc = PhaseRowRuid(doc, c);
  EXPECT_TRUE(IsPhaseSolved(doc, c));
  EXPECT_TRUE(IsPhaseReachable(doc, a));
  Edit([&] {
    SetPhaseSelected(doc, b, true);
    DeletePhaseRow(doc, b);
    return 0;
  });
  ASSERT_EQ(Rows(), 2);
  const int32_t nc = FindPhaseRow(doc, rc);
  ASSERT_EQ(nc, 1);
  EXPECT_EQ(PhasePinCount(doc, nc), 1);
  EXPECT_EQ(PhasePinRuid(doc, nc, 0), 0);
  EXPECT_EQ(PhasePinRow(doc, nc, 0), -1);
  EXPECT_EQ(doc.GetInt(A_PHASE, nc, PHASE_SOLVED), 0);
  EXPECT_FALSE(IsPhaseSolved(doc, nc));
  EXPECT_TRUE(Chosen().empty());
  EXPECT_TRUE(IsRootPhase(doc, nc));
  EXPECT_FALSE(IsPhaseReachable(doc, FindPhaseRow(doc, ra)));
  // Deleting the root clears it.
  Edit([&] {
    DeletePhaseRow(doc, nc);
    return 0;
  });
  EXPECT_EQ(doc.GetLongId(A_SCENE, SCENE_ROOTPHASE), 0);
}

TEST_F(PhaseRowsTest, PinToADeletedRowIsPassedOver) {
  int32_t a, b, c;
  Chain(a, b, c);
  // C gets a second pin to A; A is then deleted by hand-editing only its row.
  Edit([&] {
    ConnectPhaseInput(doc, c, 1, PhaseRowRuid(doc, a));
    doc.SetInt(1, A_PHASE, c, PHASE_SOLVED);
    ConnectPhaseInput(doc, b, 0, 12345);  // names no row
    doc.SetInt(1, A_PHASE, b, PHASE_SOLVED);
    return 0;
  });
  EXPECT_TRUE(IsPhaseSolved(doc, c));
  Edit([&] {
    doc.SetInt(0, A_PHASE, a, PHASE_SOLVED);
    return 0;
  });
  EXPECT_FALSE(IsPhaseSolved(doc, c));  // pin 1 names an unsolved row
  Edit([&] {
    doc.DeleteItems(1, A_PHASE, a);
    return 0;
  });
  EXPECT_TRUE(IsPhaseSolved(doc, FindPhaseRow(doc, PhaseRowRuid(doc, 1))));
  Edit([&] {
    doc.SetInt(0, A_PHASE, 0, PHASE_SOLVED);  // old B
    return 0;
  });
  EXPECT_FALSE(IsPhaseSolved(doc, 1));
}

TEST_F(PhaseRowsTest, DuplicateKeepsEverythingButNameAndRuid) {
  int32_t a, b, c;
  Chain(a, b, c);
  Edit([&] {
    doc.SetDouble(0.25, A_PHASE, b, PHASE_PARAM0 + 13);
    doc.SetLongId(77, A_PHASE, b, A_PHASE_OBJ_RUID, 0);
    doc.SetString("note", A_PHASE, b, PHASE_NOTE);
    return 0;
  });
  const int32_t d = Edit([&] { return DuplicatePhaseRow(doc, b); });
  ASSERT_EQ(d, 3);
  EXPECT_EQ(Name(d), "Phase4");
  EXPECT_GT(PhaseRowRuid(doc, d), PhaseRowRuid(doc, c));
  // Same subtree once name and RUID are put back.
  Str nb;
  doc.GetString(nb, A_PHASE, b, PHASE_NAME);
  const RUID rb = PhaseRowRuid(doc, b);
  const std::string rowB = RowDump(doc, b);
  doc.BeginUndo();
  doc.SetString(nb.Text(), A_PHASE, d, PHASE_NAME);
  doc.SetLongId(rb, A_PHASE, d, PHASE_RUID);
  EXPECT_TRUE(RowDump(doc, d) == rowB);
  doc.AbandonUndo();
  EXPECT_EQ(PhasePinRow(doc, d, 0), a);
  EXPECT_EQ(doc.GetInt(A_PHASE, d, PHASE_SOLVED), 1);
}

TEST_F(PhaseRowsTest, RemovedSceneRowsLeaveLaterElementsInStep) {
  const int32_t r = NewRow();
  const int32_t objects = doc.GetCount(A_OBJECT), trackers = doc.GetCount(A_TRACKER);
  ASSERT_GE(objects, 4);
  ASSERT_GE(trackers, 4);
  Edit([&] {
    for (int32_t o = 1; o <= 3; ++o) {
      doc.SetLongId(doc.GetLongId(A_OBJECT, o, OBJ_RUID), A_PHASE, r, A_PHASE_OBJ_RUID, o);
      doc.SetDouble(o + 0.5, A_PHASE, r, A_PHASE_OBJ_DISTORT, o);
      doc.SetDouble(o + 0.25, A_PHASE, r, A_PHASE_OBJ_ADVPARM_LAST, o);
    }
    for (int32_t t = 0; t < 4; ++t) {
      const RUID id = doc.GetLongId(A_TRACKER, t, TRACKER_RUID);
      doc.SetLongId(id, A_PHASE, r, A_PHASE_TRK_RUID, t);
      doc.SetInt(t, A_PHASE, r, A_PHASE_TRK_ISZWT, t);
      InsertSortedRuid(doc, id, A_PHASE, r, PHASE_TRKSET);
      InsertSortedRuid(doc, id, A_PHASE, r, A_PHASE_TRKSEL);
    }
    return 0;
  });
  const RUID old3 = doc.GetLongId(A_OBJECT, 3, OBJ_RUID);
  const RUID trk1 = doc.GetLongId(A_TRACKER, 1, TRACKER_RUID);
  Edit([&] {
    RemoveObjectFromPhases(doc, 2);
    RemoveTrackerFromPhases(doc, 1);
    return 0;
  });
  EXPECT_EQ(doc.GetCount(A_PHASE, r, A_PHASE_OBJ_RUID), 3);
  EXPECT_EQ(doc.GetLongId(A_PHASE, r, A_PHASE_OBJ_RUID, 2), old3);
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, A_PHASE_OBJ_DISTORT, 2), 3.5);
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, A_PHASE_OBJ_ADVPARM_LAST, 2), 3.25);
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, A_PHASE_OBJ_DISTORT, 1), 1.5);
  EXPECT_EQ(doc.GetCount(A_PHASE, r, A_PHASE_TRK_ISZWT), 3);
  EXPECT_EQ(doc.GetInt(A_PHASE, r, A_PHASE_TRK_ISZWT, 1), 2);
  EXPECT_FALSE(HasSortedRuid(doc, trk1, A_PHASE, r, PHASE_TRKSET));
  EXPECT_FALSE(HasSortedRuid(doc, trk1, A_PHASE, r, A_PHASE_TRKSEL));
  EXPECT_EQ(doc.GetCount(A_PHASE, r, PHASE_TRKSET), 3);
  // Element 0 holds no result: removing object 0 drops it all the same, so
  // old object 1's values move to element 0 with their scene row.
  Edit([&] {
    RemoveObjectFromPhases(doc, 0);
    return 0;
  });
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, A_PHASE_OBJ_DISTORT, 0), 1.5);
  // An element holding another row's RUID is left where it is.
  Edit([&] {
    RemoveObjectFromPhases(doc, 1);  // element 1 holds old object 3, scene row 1 is old object 1
    return 0;
  });
  EXPECT_EQ(doc.GetLongId(A_PHASE, r, A_PHASE_OBJ_RUID, 1), old3);
}

// The deletion command reaches the rows through the installed hooks.
TEST_F(PhaseRowsTest, DeletingATrackerUpdatesTheRows) {
  InstallPhaseForms();
  const int32_t r = NewRow();
  const RUID t1 = doc.GetLongId(A_TRACKER, 1, TRACKER_RUID), t2 = doc.GetLongId(A_TRACKER, 2, TRACKER_RUID);
  Edit([&] {
    for (int32_t t = 0; t < 3; ++t) {
      const RUID id = doc.GetLongId(A_TRACKER, t, TRACKER_RUID);
      doc.SetLongId(id, A_PHASE, r, A_PHASE_TRK_RUID, t);
      doc.SetDouble(t + 0.5, A_PHASE, r, A_PHASE_TRK_ERR, t);
      InsertSortedRuid(doc, id, A_PHASE, r, PHASE_TRKSET);
    }
    return 0;
  });
  const int32_t gone[] = {1};
  Edit([&] {
    DeleteTrackers(doc, gone, 1);
    return 0;
  });
  UninstallPhaseForms();
  EXPECT_EQ(doc.GetLongId(A_PHASE, r, A_PHASE_TRK_RUID, 1), t2);
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, A_PHASE_TRK_ERR, 1), 2.5);
  EXPECT_FALSE(HasSortedRuid(doc, t1, A_PHASE, r, PHASE_TRKSET));
  EXPECT_TRUE(HasSortedRuid(doc, t2, A_PHASE, r, PHASE_TRKSET));
}

// Clearing a row's results (as a merge does through its hook) empties every
// output and the solved flag, keeps the selection and parameters, and undoes
// in one step.
TEST_F(PhaseRowsTest, ClearingOutputsKeepsSelectionAndParameters) {
  InstallPhaseForms();
  const int32_t r = NewRow();
  const RUID t0 = doc.GetLongId(A_TRACKER, 0, TRACKER_RUID);
  Edit([&] {
    doc.SetLongId(doc.GetLongId(A_SHOT, 0, SHOT_RUID), A_PHASE, r, A_PHASE_SHOT_RUID, 0);
    doc.SetDouble(2.0, A_PHASE, r, 47, 0);
    doc.SetLongId(doc.GetLongId(A_OBJECT, 0, OBJ_RUID), A_PHASE, r, A_PHASE_OBJ_RUID, 0);
    doc.SetDouble(0.1, A_PHASE, r, A_PHASE_OBJ_ADVPARM0 + 5, 0);
    doc.SetLongId(t0, A_PHASE, r, A_PHASE_TRK_RUID, 0);
    doc.SetInt(1, A_PHASE, r, A_PHASE_TRK_ISZWT, 0);
    InsertSortedRuid(doc, t0, A_PHASE, r, A_PHASE_TRKSEL);
    doc.SetDouble(4.5, A_PHASE, r, PHASE_PARAM0 + 10);
    doc.SetInt(1, A_PHASE, r, PHASE_SOLVED);
    return 0;
  });
  const std::string before = Dump(doc);
  Edit([&] {
    CurrentMergeHooks().UnsolvePhase(doc, r);
    return 0;
  });
  UninstallPhaseForms();
  EXPECT_EQ(doc.GetInt(A_PHASE, r, PHASE_SOLVED), 0);
  for (int32_t a : {32, 47, 64, 128 + 5, 96, 107}) {
    EXPECT_EQ(doc.GetType(A_PHASE, r, a), DT_NOD) << a;
    EXPECT_EQ(doc.GetCount(A_PHASE, r, a), 0) << a;
  }
  EXPECT_TRUE(HasSortedRuid(doc, t0, A_PHASE, r, A_PHASE_TRKSEL));
  EXPECT_EQ(doc.GetDouble(A_PHASE, r, PHASE_PARAM0 + 10), 4.5);
  doc.UndoStep();
  EXPECT_TRUE(Dump(doc) == before);
}

TEST(PhaseKinds, KindListIsSortedAndNamed) {
  const std::vector<PhaseKindEntry> list = BuildPhaseKindList();
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_FALSE(list[i].name.empty());
    EXPECT_GE(list[i].kind, 1);
    EXPECT_LE(list[i].kind, PHASE_KIND_LAST);
    if (i > 0)
      EXPECT_TRUE(list[i - 1].category < list[i].category ||
                  (list[i - 1].category == list[i].category && list[i - 1].name < list[i].name));
  }
}

TEST_F(PhaseRowsTest, OverlappingBoxes) {
  const int32_t a = NewRow(), b = NewRow();
  Edit([&] {
    const Point pa(0, 0), sa(2, 1), pb(10, 10), sb(-2, -1);  // b covers [8,10] x [9,10]
    doc.SetValue(DT_POINT, &pa, sizeof pa, A_PHASE, a, PHASE_VIEWPOS);
    doc.SetValue(DT_POINT, &sa, sizeof sa, A_PHASE, a, PHASE_VIEWSIZE);
    doc.SetValue(DT_POINT, &pb, sizeof pb, A_PHASE, b, PHASE_VIEWPOS);
    doc.SetValue(DT_POINT, &sb, sizeof sb, A_PHASE, b, PHASE_VIEWSIZE);
    return 0;
  });
  struct Case {
    Point pos, size;
    int32_t skip, want;
  };
  const Case cases[] = {
      {{1, 0.5}, {0.1, 0.1}, -1, a},   // inside a
      {{2, 1}, {1, 1}, -1, a},         // touches a's corner
      {{3, 0}, {-1, 1}, -1, a},        // negative width reaching a's edge
      {{2.01, 0}, {1, 1}, -1, -1},     // just right of a
      {{1, 0.5}, {0.1, 0.1}, a, -1},   // a skipped
      {{9, 9.5}, {0.1, 0.1}, -1, b},   // inside b's normalised box
      {{7, 8}, {-1, -1}, -1, -1},      // left of b
      {{-5, -5}, {20, 20}, -1, a},     // covers both: first in table order
      {{-5, -5}, {20, 20}, a, b},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindOverlappingPhase(doc, c.pos, c.size, c.skip), c.want)
        << c.pos.x << "," << c.pos.y << " " << c.size.x << "," << c.size.y;
}

// A ladder of 80 rows, each taking the two before it: the number of paths
// through it grows as the Fibonacci numbers, so a walk that follows every
// path never ends; each walk must visit each row once.
TEST_F(PhaseRowsTest, WalksOverALadderOfSharedInputsEnd) {
  constexpr int32_t kRows = 80;
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < kRows; ++i) rows.push_back(NewRow());
  Edit([&] {
    for (int32_t i = 1; i < kRows; ++i) {
      ConnectPhaseInput(doc, rows[i], 0, PhaseRowRuid(doc, rows[i - 1]));
      if (i > 1) ConnectPhaseInput(doc, rows[i], 1, PhaseRowRuid(doc, rows[i - 2]));
    }
    for (int32_t r : rows) doc.SetInt(1, A_PHASE, r, PHASE_SOLVED);
    SetRootPhase(doc, rows.back());
    return 0;
  });
  EXPECT_FALSE(PhaseGraphHasCycle(doc));
  std::vector<uint8_t> marks(Rows(), 0);
  EXPECT_FALSE(PhaseCycleFrom(doc, rows.back(), marks));
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 0), Rows());
  EXPECT_TRUE(IsPhaseSolved(doc, rows.back()));
  EXPECT_TRUE(IsPhaseReachable(doc, rows[0]));
  // The first row unsolved leaves the last unsolved; a pin from the first to
  // the last closes a cycle that every walk sees.
  Edit([&] {
    doc.SetInt(0, A_PHASE, rows[0], PHASE_SOLVED);
    return 0;
  });
  EXPECT_FALSE(IsPhaseSolved(doc, rows.back()));
  EXPECT_TRUE(IsPhaseSolved(doc, rows[1]) == false);
  Edit([&] {
    ConnectPhaseInput(doc, rows[0], 0, PhaseRowRuid(doc, rows.back()));
    return 0;
  });
  EXPECT_TRUE(PhaseGraphHasCycle(doc));
  EXPECT_TRUE(PhaseCycleFrom(doc, rows[40], marks));
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 0), Rows());
  EXPECT_FALSE(MakePhase(doc, rows.back())->Solve());
}

// Rows wired into a cycle, written to a scene file and read back: the walks
// end, the cycle is seen, and each row can be deleted.
TEST_F(PhaseRowsTest, CyclesFromAFileEndAndDelete) {
  for (int32_t len = 1; len <= 3; ++len) {
    SCOPED_TRACE(len);
    PhaseScene fresh;
    SceneDoc& d = fresh.doc;
    std::vector<int32_t> rows;
    d.BeginUndo();
    for (int32_t i = 0; i < len; ++i) rows.push_back(NewPhaseRow(d, 1));
    for (int32_t i = 0; i < len; ++i) {
      ConnectPhaseInput(d, rows[i], 0, PhaseRowRuid(d, rows[(i + 1) % len]));
      d.SetInt(1, A_PHASE, rows[i], PHASE_SOLVED);
    }
    const int32_t tail = NewPhaseRow(d, 1);  // feeds nothing, fed by the cycle
    ConnectPhaseInput(d, tail, 0, PhaseRowRuid(d, rows[0]));
    d.SetInt(1, A_PHASE, tail, PHASE_SOLVED);
    SetRootPhase(d, tail);
    d.AcceptUndo("Wire");
    TempDir dir;
    const std::string path = dir.File("cycle.zvj");
    ASSERT_EQ(WriteScene(d, path.c_str()), 1);

    SceneDoc back;
    ASSERT_EQ(ReadScene(back, path.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_TRUE(Dump(back) == Dump(d));
    EXPECT_TRUE(PhaseGraphHasCycle(back));
    std::vector<uint8_t> marks(len + 1, 0);
    for (int32_t i = 0; i < len; ++i) {
      EXPECT_TRUE(PhaseCycleFrom(back, rows[i], marks));
      EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 0);
      EXPECT_TRUE(IsPhaseSolved(back, rows[i]));
      EXPECT_TRUE(IsPhaseReachable(back, rows[i]));
    }
    EXPECT_TRUE(IsPhaseSolved(back, tail));
    back.BeginUndo();
    back.SetInt(0, A_PHASE, rows[len - 1], PHASE_SOLVED);
    back.AcceptUndo("Unsolve");
    EXPECT_FALSE(IsPhaseSolved(back, tail));
    back.BeginUndo();
    DeletePhaseRow(back, rows[0]);
    back.AcceptUndo("Delete");
    EXPECT_FALSE(PhaseGraphHasCycle(back));
    EXPECT_EQ(PhasePinRuid(back, len - 1, 0), 0);  // the tail's pin
    while (back.GetCount(A_PHASE) > 0) {
      back.BeginUndo();
      DeletePhaseRow(back, 0);
      back.AcceptUndo("Delete");
    }
    EXPECT_EQ(back.GetLongId(A_SCENE, SCENE_ROOTPHASE), 0);
  }
}

// Every edit is one undo step: undo gives back the same tree and the same
// saved bytes, redo the edited tree; a save and open reads the edit back.
TEST_F(PhaseRowsTest, EveryEditIsOneUndoStep) {
  int32_t a, b, c;
  Chain(a, b, c);
  Edit([&] {
    SetPhaseSelected(doc, a, true);
    doc.SetLongId(doc.GetLongId(A_OBJECT, 1, OBJ_RUID), A_PHASE, a, A_PHASE_OBJ_RUID, 1);
    doc.SetLongId(doc.GetLongId(A_TRACKER, 0, TRACKER_RUID), A_PHASE, a, A_PHASE_TRK_RUID, 0);
    doc.SetLongId(doc.GetLongId(A_SHOT, 0, SHOT_RUID), A_PHASE, a, A_PHASE_SHOT_RUID, 0);
    return 0;
  });
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Step> steps = {
      {"new", [&] { NewPhaseRow(doc, 1); }},
      {"duplicate", [&] { DuplicatePhaseRow(doc, b); }},
      {"delete", [&] { DeletePhaseRow(doc, b); }},
      {"delete root", [&] { DeletePhaseRow(doc, c); }},
      {"connect", [&] { ConnectPhaseInput(doc, a, 2, PhaseRowRuid(doc, c)); }},
      {"disconnect", [&] { DisconnectPhaseInput(doc, b, 0); }},
      {"root", [&] { SetRootPhase(doc, a); }},
      {"select", [&] { SetPhaseSelected(doc, b, true); }},
      {"deselect", [&] { SetPhaseSelected(doc, a, false); }},
      {"clear selection", [&] { ClearPhaseSelection(doc); }},
      {"remove shot", [&] { RemoveShotFromPhases(doc, 0); }},
      {"remove object", [&] { RemoveObjectFromPhases(doc, 1); }},
      {"remove tracker", [&] { RemoveTrackerFromPhases(doc, 0); }},
  };
  TempDir dir;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::string before = Dump(doc);
    const std::string bytes = ps.Bytes();
    doc.BeginUndo();
    s.edit();
    doc.AcceptUndo(s.name);
    const std::string after = Dump(doc);
    EXPECT_TRUE(after != before);
    const std::string path = dir.File("edit.zvj");
    ASSERT_EQ(WriteScene(doc, path.c_str()), 1);
    SceneDb back;
    ASSERT_EQ(ReadScene(back, path.c_str()), 1);
    EXPECT_TRUE(Dump(back) == after);
    doc.UndoStep();
    EXPECT_TRUE(Dump(doc) == before);
    EXPECT_TRUE(ps.Bytes() == bytes);
    doc.RedoStep();
    EXPECT_TRUE(Dump(doc) == after);
    doc.UndoStep();
  }
}

}  // namespace

