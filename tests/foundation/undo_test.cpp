#include "foundation/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_assert.h"

namespace {

constexpr int64_t kMB = 1048576;

// The document the tests change: a row of ints.
struct Doc {
  std::vector<int> v = std::vector<int>(8, 0);
  int live = 0;  // records alive
};

// Sets one cell; sized and named as the test asks.
class SetCell final : public IUndo {
 public:
  SetCell(Doc& d, int i, int val, int64_t size = 10, const char* name = "set")
      : d(d), i(i), nv(val), ov(d.v[i]), size(size), name(name) {
    d.v[i] = val;
    ++d.live;
  }
  ~SetCell() override { --d.live; }
  void Undo() override { d.v[i] = ov; }
  void Redo() override { d.v[i] = nv; }
  void Describe(Str& out) const override { out.Assign(name); }
  int64_t MemSize() const override { return size; }

 private:
  Doc& d;
  int i, nv, ov;
  int64_t size;
  const char* name;
};

class TestHooks final : public UndoHooks {
 public:
  bool AskEnableBranching() override {
    ++asked;
    return answer;
  }
  int32_t ChooseBranch(UndoMgr&, BranchPoint& bp, bool& toLeaf) override {
    ++dialogs;
    lastBranches = bp.BranchCount();
    toLeaf = leaf;
    return row;
  }
  int64_t SelectionChangeCount() override { return selections; }
  void NotifySelectionChanged() override { ++events; }

  int asked = 0, dialogs = 0, events = 0, lastBranches = -1;
  bool answer = true, leaf = false;
  int32_t row = -1;
  int64_t selections = 0;
};

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks.settings.branchAsked = true;
    prev = SetUndoHooks(&hooks);
  }
  void TearDown() override {
    SetUndoHooks(prev);
    BranchNoQuestions = 0;
  }

  // One accepted group setting cell i.
  void Edit(int i, int val, const char* name = "edit", int64_t size = 10) { EditIn(mgr, i, val, name, size); }
  void EditIn(UndoMgr& m, int i, int val, const char* name = "edit", int64_t size = 10) {
    m.BeginUndo();
    m.PutUndo(new SetCell(doc, i, val, size));
    m.AcceptUndo(name);
  }
  std::string Undo(int n) {
    Str s;
    return mgr.GetUndoText(s, n) ? s.Text() : "-";
  }
  std::string Redo(int n) {
    Str s;
    return mgr.GetRedoText(s, n) ? s.Text() : "-";
  }

  TestHooks hooks;
  UndoHooks* prev = nullptr;
  Doc doc;
  UndoMgr mgr{hooks};
};

TEST_F(UndoTest, ProtocolErrors) {
  EXPECT_ZV_ASSERT(mgr.PutUndo(new SetCell(doc, 0, 1)), "holding");
  EXPECT_ZV_ASSERT(mgr.AcceptUndo("x"), "holding");
  EXPECT_ZV_ASSERT(mgr.AbandonUndo(), "holding");
  EXPECT_ZV_ASSERT(mgr.MarkSubUndo(), "holding");
  EXPECT_ZV_ASSERT(mgr.RollbackSubUndo(), "substart >= 0");
  EXPECT_ZV_ASSERT(mgr.AcceptMondo("x"), "holding == 2");
  EXPECT_ZV_ASSERT(mgr.AcceptDialogUndo("x"), "!holding && dlgstart >= 0");
  EXPECT_ZV_ASSERT(mgr.CancelDialogUndo(), "!holding && dlgstart >= 0 && duc >= 0");
  mgr.BeginUndo();
  EXPECT_ZV_ASSERT(mgr.BeginUndo(), "!holding");
  EXPECT_ZV_ASSERT(mgr.BeginUndoMerge("x"), "!holding");
  EXPECT_ZV_ASSERT(mgr.BeginDialogUndo(), "!holding");
  EXPECT_ZV_ASSERT(mgr.ClearUndo(), "!holding");
  EXPECT_ZV_ASSERT(mgr.UndoStep(), "!holding");
  mgr.AbandonUndo();
  EXPECT_EQ(doc.live, 0);  // the record handed to a closed manager was not kept
}

TEST_F(UndoTest, AcceptAbandonAndCounts) {
  Edit(0, 1);
  Edit(1, 2);
  EXPECT_EQ(mgr.changed, 2);
  EXPECT_EQ(mgr.generation, 2);
  mgr.UndoStep();
  EXPECT_EQ(doc.v[1], 0);
  EXPECT_EQ(mgr.redolist.Count(), 1);

  // Nothing recorded: no unit, the redo list stays, counts stay.
  mgr.BeginUndo();
  mgr.AcceptUndo("empty");
  EXPECT_EQ(mgr.undolist.Count(), 1);
  EXPECT_EQ(mgr.redolist.Count(), 1);
  EXPECT_EQ(mgr.changed, 3);

  mgr.BeginUndo();
  mgr.PutUndo(new SetCell(doc, 2, 5));
  mgr.PutUndo(new SetCell(doc, 2, 6));
  mgr.AbandonUndo();
  EXPECT_EQ(doc.v[2], 0);
  EXPECT_EQ(mgr.undolist.Count(), 1);
  EXPECT_EQ(mgr.holding, 0);

  mgr.UndoStep(true);  // retracting lowers the change count
  EXPECT_EQ(mgr.changed, 2);
  mgr.UndoStep();  // nothing left: nothing happens
  EXPECT_EQ(mgr.changed, 2);
  mgr.RedoStep();
  mgr.RedoStep();
  EXPECT_EQ(doc.v[0], 1);
  EXPECT_EQ(doc.v[1], 2);
  mgr.RedoStep();
  EXPECT_EQ(mgr.changed, 4);
  EXPECT_EQ(mgr.generation, 6);
}

TEST_F(UndoTest, MergedGroupsFormOneUnit) {
  Edit(0, 1, "drag");
  int64_t changed = mgr.changed;
  mgr.BeginUndoMerge("drag");
  mgr.PutUndo(new SetCell(doc, 0, 2));
  mgr.AcceptUndo("drag");
  mgr.BeginUndoMerge("drag");
  mgr.PutUndo(new SetCell(doc, 1, 3));
  mgr.AcceptUndo("drag");
  EXPECT_EQ(mgr.undolist.Count(), 1);
  EXPECT_EQ(mgr.changed, changed);  // counted once in total
  mgr.BeginUndoMerge("other");
  mgr.PutUndo(new SetCell(doc, 2, 4));
  mgr.AcceptUndo("other");
  EXPECT_EQ(mgr.undolist.Count(), 2);
  mgr.UndoStep();
  mgr.UndoStep();
  EXPECT_EQ(doc.v, std::vector<int>(8, 0));
  mgr.RedoStep();
  EXPECT_EQ(doc.v[0], 2);
  EXPECT_EQ(doc.v[1], 3);
}

TEST_F(UndoTest, AbandonAfterMergeKeepsThePreviousUnit) {
  Edit(0, 1, "drag");
  int64_t changed = mgr.changed;
  mgr.BeginUndoMerge("drag");
  mgr.PutUndo(new SetCell(doc, 0, 2));
  mgr.PutUndo(new SetCell(doc, 1, 2));
  mgr.AbandonUndo();
  EXPECT_EQ(doc.v[0], 1);  // the accepted change stands
  EXPECT_EQ(doc.v[1], 0);
  ASSERT_EQ(mgr.undolist.Count(), 1);
  EXPECT_EQ(Undo(0), "drag");
  EXPECT_EQ(mgr.changed, changed);
  mgr.UndoStep();
  EXPECT_EQ(doc.v[0], 0);
  mgr.RedoStep();
  EXPECT_EQ(doc.v[0], 1);
}

TEST_F(UndoTest, MergeNeverReachesBehindADialog) {
  Edit(0, 1, "drag");
  mgr.BeginDialogUndo();
  mgr.BeginUndoMerge("drag");
  mgr.PutUndo(new SetCell(doc, 0, 2));
  mgr.AcceptUndo("drag");
  EXPECT_EQ(mgr.undolist.Count(), 2);
  mgr.CancelDialogUndo();
  EXPECT_EQ(doc.v[0], 1);
  EXPECT_EQ(mgr.undolist.Count(), 1);
}

// A cancelled dialog leaves the change count as the dialog found it (a scene
// saved before the dialog is not taken as changed); one that saved inside
// and was then cancelled leaves the scene changed.
TEST_F(UndoTest, CancelledDialogRestoresTheChangeCount) {
  struct Case {
    const char* name;
    int before;      // units accepted before the dialog
    int inside;      // units accepted inside it
    bool saveFirst;  // the scene saved just before the dialog
    bool saveInside; // saved after the first unit inside
    bool changed;    // the scene counts as changed after Cancel
  } cases[] = {
      {"unchanged scene, edits cancelled", 0, 2, false, false, false},
      {"saved scene, edits cancelled", 2, 3, true, false, false},
      {"changed scene stays changed", 2, 1, false, false, true},
      {"nothing done inside", 0, 0, false, false, false},
      {"saved inside, then cancelled", 1, 2, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoMgr m;
    for (int k = 0; k < c.before; ++k) {
      m.BeginUndo();
      m.PutUndo(new SetCell(doc, 0, k + 1));
      m.AcceptUndo("before");
    }
    if (c.saveFirst) m.changed = 0;
    const int at = m.changed;
    m.BeginDialogUndo();
    for (int k = 0; k < c.inside; ++k) {
      m.BeginUndo();
      m.PutUndo(new SetCell(doc, 1, k + 1));
      m.AcceptUndo("inside");
      if (c.saveInside && k == 0) m.changed = 0;
    }
    m.CancelDialogUndo();
    EXPECT_EQ(m.changed != 0, c.changed);
    if (!c.saveInside) EXPECT_EQ(m.changed, at);
    EXPECT_EQ(m.undolist.Count(), c.before);
  }
}

TEST_F(UndoTest, MergeNeverReachesBehindARedoBranch) {
  Edit(0, 1, "drag");
  Edit(1, 1, "other");
  mgr.UndoStep();
  mgr.BeginUndoMerge("drag");  // "other" waits to be redone on top of "drag"
  mgr.PutUndo(new SetCell(doc, 0, 2));
  mgr.AcceptUndo("drag");
  ASSERT_EQ(mgr.undolist.Count(), 3);  // drag, the branch point, the new drag
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = 0;
  mgr.RedoStep();  // the stored branch is redone on the state it was made on
  EXPECT_EQ(doc.v, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(UndoTest, SelectionRunsUndoInOneStep) {
  Edit(0, 1);
  hooks.selections = 1;
  for (int k = 0; k < 3; ++k) {
    mgr.BeginUndo();
    mgr.PutUndo(new SetCell(doc, 1, k + 1));
    mgr.AcceptSelectionUndo();
  }
  EXPECT_EQ(hooks.events, 1);  // the count changed once since the last accept
  EXPECT_EQ(mgr.undolist.Count(), 2);
  EXPECT_EQ(Undo(0), "Change selection");
  EXPECT_EQ(mgr.changed, 1);
  mgr.UndoStep();
  EXPECT_EQ(doc.v[1], 0);
  EXPECT_EQ(doc.v[0], 1);
  mgr.RedoStep();
  EXPECT_EQ(doc.v[1], 3);

  // The first unit of a history counts as a change.
  UndoMgr m2;
  m2.BeginUndo();
  m2.PutUndo(new SetCell(doc, 2, 1));
  m2.AcceptSelectionUndo();
  EXPECT_EQ(m2.changed, 1);

  // A selection run is not joined to a unit from before a dialog.
  mgr.BeginDialogUndo();
  mgr.BeginUndo();
  mgr.PutUndo(new SetCell(doc, 1, 9));
  mgr.AcceptSelectionUndo();
  EXPECT_EQ(mgr.undolist.Count(), 3);
  mgr.CancelDialogUndo();
  EXPECT_EQ(doc.v[1], 3);
}

TEST_F(UndoTest, SubGroupRollback) {
  mgr.BeginUndo();
  mgr.PutUndo(new SetCell(doc, 0, 1));
  mgr.MarkSubUndo();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(mgr.RollbackSubUndo(), 1);
    mgr.PutUndo(new SetCell(doc, 1, 10 + k));
    mgr.PutUndo(new SetCell(doc, 2, 20 + k));
  }
  mgr.AcceptUndo("drag");
  EXPECT_EQ(doc.live, 3);
  EXPECT_EQ(mgr.substart, -1);
  mgr.UndoStep();
  EXPECT_EQ(doc.v, std::vector<int>(8, 0));
}

TEST_F(UndoTest, SuppressedRecordsAreDroppedAtOnce) {
  ++mgr.suppress;
  mgr.PutUndo(new SetCell(doc, 0, 4));  // no group needed
  mgr.PutUndo(nullptr);
  --mgr.suppress;
  EXPECT_EQ(doc.live, 0);
  EXPECT_EQ(doc.v[0], 4);  // the change stays
  EXPECT_EQ(mgr.pending.Count(), 0);
}

TEST_F(UndoTest, DialogGroups) {
  Edit(0, 1);
  mgr.BeginDialogUndo();
  Edit(1, 1);
  Edit(2, 1);
  mgr.UndoStep();
  mgr.UndoStep();
  mgr.UndoStep();  // stops at the dialog's start
  EXPECT_EQ(doc.v[0], 1);
  EXPECT_EQ(Undo(0), "-");  // units from before the dialog are not offered
  mgr.RedoStep();
  mgr.CancelDialogUndo();
  EXPECT_EQ(doc.v, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mgr.redolist.Count(), 0);  // the dialog's undone unit went with it
  EXPECT_EQ(mgr.dlgstart, -1);
  EXPECT_EQ(doc.live, 1);

  mgr.BeginDialogUndo();
  Edit(1, 2);
  Edit(2, 2);
  mgr.AcceptDialogUndo("Dialog");
  EXPECT_EQ(mgr.undolist.Count(), 2);
  EXPECT_EQ(Undo(0), "Dialog");
  mgr.UndoStep();
  EXPECT_EQ(doc.v, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  mgr.RedoStep();

  // Nested in a context that keeps no undo: the packed unit is dropped, the changes stay.
  ++mgr.suppress;
  mgr.BeginDialogUndo();
  EXPECT_EQ(mgr.suppress, 0);
  Edit(3, 3);
  mgr.BeginDialogUndo();
  Edit(4, 4);
  mgr.AcceptDialogUndo("inner");
  EXPECT_EQ(mgr.undolist.Count(), 4);
  mgr.AcceptDialogUndo("outer");
  EXPECT_EQ(mgr.suppress, 1);
  --mgr.suppress;
  EXPECT_EQ(mgr.undolist.Count(), 2);
  EXPECT_EQ(doc.v[3], 3);
  EXPECT_EQ(doc.v[4], 4);
}

TEST_F(UndoTest, UndoTextsAndSizes) {
  struct Case {
    int64_t size;
    const char* text;
  };
  const Case cases[] = {
      {kMB, "u"}, {kMB + 1, "u (1.0mb)"}, {5 * kMB, "u (5.0mb)"}, {10 * kMB, "u (10.0mb)"},
      {20 * kMB, "u (20mb)"}, {3000 * kMB, "u (3000mb)"},
  };
  hooks.settings.undoMemory = 100000;
  for (const Case& c : cases) {
    Edit(0, 1, "u", c.size);
    EXPECT_EQ(Undo(0), c.text);
    mgr.UndoStep();
    EXPECT_EQ(Redo(0), c.text);
    mgr.ClearUndo();
  }
  Edit(0, 1, "a");
  Edit(0, 2, "b");
  EXPECT_EQ(Undo(0), "b");
  EXPECT_EQ(Undo(1), "a");
  EXPECT_EQ(Undo(2), "-");
  EXPECT_EQ(Undo(-1), "-");
  Str s;
  s.Assign("x:");
  mgr.GetUndoText(s, 1);
  EXPECT_STREQ(s.Text(), "x:a");  // appended

  UndoList l;
  Str d;
  l.Describe(d);
  EXPECT_STREQ(d.Text(), "(no undo items?)");
  l.Append(new SetCell(doc, 0, 0, 1, "one"));
  l.Describe(d);
  EXPECT_STREQ(d.Text(), "one");
  l.Append(new SetCell(doc, 0, 0, 2, "two"));
  l.Append(new SetCell(doc, 0, 0, 3, "three"));
  l.Describe(d);
  EXPECT_STREQ(d.Text(), "one + 2 more");
  EXPECT_EQ(l.MemSize(), 6);
  l.text.Assign("named");
  l.Describe(d);
  EXPECT_STREQ(d.Text(), "named");
}

TEST_F(UndoTest, TrimByCount) {
  for (int k = 0; k < 201; ++k) Edit(k % 8, k, "u");
  EXPECT_EQ(mgr.undolist.Count(), 200);
  EXPECT_EQ(doc.live, 200);
  hooks.settings.undoLimit = 5;
  Edit(0, 1);
  EXPECT_EQ(mgr.undolist.Count(), 5);
  EXPECT_EQ(doc.live, 5);
}

TEST_F(UndoTest, TrimByMemory) {
  struct Case {
    int32_t minimum, memory;
    std::vector<int64_t> mb;  // oldest first
    int kept;
  };
  const Case cases[] = {
      {1, 100, {3, 3, 3, 50, 60}, 3},         // 60 and 50 kept, one 3 MB unit within the overage
      {4, 100, {3, 3, 3, 50, 60}, 4},         // the minimum holds
      {1, 100, {2, 2, 50, 60}, 4},            // the overage never reached: nothing goes
      {1, 100, {40, 30, 20}, 3},              // under the limit
      {1, 100, {1, 1, 1, 1, 1, 1, 101}, 5},   // the newest alone exceeds; the overage is reached at the 5th older
      {1, 5000, {2048, 2048, 2048, 2048}, 3}, // sums past 4 GiB
  };
  for (const Case& c : cases) {
    hooks.settings.undoMinimum = c.minimum;
    hooks.settings.undoMemory = c.memory;
    mgr.ClearUndo();
    for (int64_t m : c.mb) Edit(0, 1, "u", m * kMB);
    EXPECT_EQ(mgr.undolist.Count(), c.kept) << c.mb.size() << " units, minimum " << c.minimum;
    EXPECT_EQ(mgr.undolist.Last()->MemSize(), c.mb.back() * kMB);
  }
  // No trimming inside a dialog group.
  hooks.settings.undoMinimum = 1;
  mgr.ClearUndo();
  mgr.BeginDialogUndo();
  for (int64_t m : {3, 3, 3, 50, 60}) Edit(0, 1, "u", m * kMB);
  EXPECT_EQ(mgr.undolist.Count(), 5);
  mgr.CancelDialogUndo();
}

TEST_F(UndoTest, FreeOldestForMemory) {
  EXPECT_FALSE(mgr.FreeOldestUndo());
  Edit(0, 1);
  Edit(1, 1);
  EXPECT_TRUE(mgr.FreeOldestUndo());
  EXPECT_EQ(mgr.undolist.Count(), 1);
  mgr.BeginDialogUndo();
  EXPECT_FALSE(mgr.FreeOldestUndo());
  mgr.AcceptDialogUndo("d");
}

// ---- branching ---------------------------------------------------------------

TEST_F(UndoTest, NewWorkAfterUndosKeepsABranch) {
  Edit(0, 1, "a");
  Edit(1, 1, "b");
  Edit(2, 1, "c");
  mgr.UndoStep();
  mgr.UndoStep();
  Edit(3, 1, "d");
  ASSERT_EQ(mgr.undolist.Count(), 3);
  EXPECT_EQ(Undo(0), "d");
  EXPECT_EQ(Undo(1), "(2-way branch)");
  auto* bp = dynamic_cast<BranchPoint*>(mgr.undolist[1]);
  ASSERT_NE(bp, nullptr);
  ASSERT_EQ(bp->BranchCount(), 1);
  EXPECT_EQ(bp->Branch(0).Count(), 2);
  EXPECT_EQ(bp->MemSize(), 20);
  EXPECT_EQ(doc.live, 4);

  hooks.settings.undoBranching = false;
  mgr.UndoStep();
  Edit(4, 1, "e");
  EXPECT_EQ(doc.live, 4);  // d went: not kept as a branch
}

TEST_F(UndoTest, BranchQuestionIsAskedOnce) {
  hooks.settings.branchAsked = false;
  hooks.answer = false;
  Edit(0, 1);
  mgr.UndoStep();
  Edit(0, 2);
  EXPECT_EQ(hooks.asked, 1);
  EXPECT_TRUE(hooks.settings.branchAsked);
  EXPECT_FALSE(hooks.settings.undoBranching);
  EXPECT_EQ(mgr.undolist.Count(), 1);
  EXPECT_EQ(doc.live, 1);
  mgr.UndoStep();
  Edit(0, 3);
  EXPECT_EQ(hooks.asked, 1);
}

TEST_F(UndoTest, HeadlessDefaultKeepsBranchesAndLeavesThemUndone) {
  SetUndoHooks(nullptr);
  UndoHooks& h = CurrentUndoHooks();
  UndoSettings saved = h.settings;
  UndoMgr m;
  EditIn(m, 0, 1);
  m.UndoStep();
  EditIn(m, 0, 2);  // asks the headless default: branching stays on
  EXPECT_TRUE(h.settings.branchAsked);
  EXPECT_TRUE(h.settings.undoBranching);
  ASSERT_EQ(m.undolist.Count(), 2);
  m.UndoStep();
  m.UndoStep();
  m.RedoStep();  // the branch point: left undone, the current branch follows
  EXPECT_EQ(doc.v[0], 0);
  m.RedoStep();
  EXPECT_EQ(doc.v[0], 2);
  h.settings = saved;
}

// A manager asks the hooks installed when it was made (the branching
// question, the branch chooser, the settings and the selection notes), not
// hooks installed since.
TEST_F(UndoTest, AManagerKeepsTheHooksItWasMadeWith) {
  TestHooks made, later;
  made.settings.undoLimit = 3;
  later.settings.undoLimit = 100;
  later.selections = 5;
  SetUndoHooks(&made);
  UndoMgr m;
  SetUndoHooks(&later);
  for (int k = 0; k < 5; ++k) EditIn(m, 0, k + 1);
  EXPECT_EQ(m.undolist.Count(), 3);  // the made hooks' limit
  m.UndoStep();
  EditIn(m, 1, 1);  // new work after an undo: the branching question
  m.UndoStep();
  m.UndoStep();
  m.RedoStep();  // the branch point: the chooser
  made.selections = 1;
  m.BeginUndo();
  m.PutUndo(new SetCell(doc, 2, 1));
  m.AcceptSelectionUndo();
  EXPECT_EQ(made.asked, 1);
  EXPECT_EQ(made.dialogs, 1);
  EXPECT_EQ(made.events, 1);
  EXPECT_EQ(later.asked + later.dialogs + later.events, 0);
}

TEST_F(UndoTest, ThreeWayBranchAndChoosingBranches) {
  Edit(0, 1, "base");
  Edit(1, 1, "a1");
  Edit(2, 1, "a2");  // branch A: v1 = v2 = 1
  mgr.UndoStep();
  mgr.UndoStep();
  Edit(1, 2, "b1");  // branch B
  mgr.UndoStep();
  EXPECT_EQ(mgr.undolist.Count(), 2);  // base and the point
  mgr.UndoStep();  // back across the branch point
  EXPECT_EQ(mgr.undolist.Count(), 1);
  mgr.RedoStep();  // the point again; its redo asks
  EXPECT_EQ(hooks.dialogs, 1);         // left undone (row -1)
  EXPECT_EQ(doc.v, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  Edit(1, 3, "c1");  // a third branch at the same point
  ASSERT_EQ(mgr.undolist.Count(), 3);
  EXPECT_EQ(Undo(1), "(3-way branch)");
  auto* bp = dynamic_cast<BranchPoint*>(mgr.undolist[1]);
  ASSERT_NE(bp, nullptr);
  ASSERT_EQ(bp->BranchCount(), 2);

  // Go back to the point and choose branch A (stored first): it is redone to
  // its leaf, and the current branch C is kept.
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = 0;
  mgr.RedoStep();
  EXPECT_EQ(hooks.lastBranches, 2);
  EXPECT_EQ(doc.v, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mgr.undolist.Count(), 4);
  EXPECT_EQ(mgr.redolist.Count(), 0);
  ASSERT_EQ(bp->BranchCount(), 2);  // B and C
  EXPECT_EQ(BranchNoQuestions, 0);

  // Then branch C (now stored last).
  mgr.UndoStep();
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = 1;
  mgr.RedoStep();
  EXPECT_EQ(doc.v, (std::vector<int>{1, 3, 0, 0, 0, 0, 0, 0}));
  // And B, then "redo current" (row b) which follows the current branch to its leaf.
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = 0;
  mgr.RedoStep();
  EXPECT_EQ(doc.v, (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0}));
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = bp->BranchCount();
  mgr.RedoStep();
  EXPECT_EQ(doc.v, (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0}));

  // The multi-step redo raises the no-questions count: nothing is asked.
  int dialogs = hooks.dialogs;
  mgr.UndoStep();
  mgr.UndoStep();
  ++BranchNoQuestions;
  mgr.RedoStep();
  mgr.RedoStep();
  --BranchNoQuestions;
  EXPECT_EQ(hooks.dialogs, dialogs);
  EXPECT_EQ(doc.v, (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0}));

  // Deleting branches; a negative index deletes all.
  bp->DeleteBranch(0);
  EXPECT_EQ(bp->BranchCount(), 1);
  bp->DeleteBranch(-1);
  EXPECT_EQ(bp->BranchCount(), 0);
  mgr.UndoStep();
  mgr.UndoStep();
  mgr.RedoStep();  // a point without branches never asks
  EXPECT_EQ(hooks.dialogs, dialogs);
  mgr.ClearUndo();
  EXPECT_EQ(doc.live, 0);
}

TEST_F(UndoTest, BranchNamesFollowTheChosenBranch) {
  Edit(0, 1, "a");
  mgr.UndoStep();
  Edit(0, 2, "b");
  auto* bp = dynamic_cast<BranchPoint*>(mgr.undolist[0]);
  ASSERT_NE(bp, nullptr);
  bp->Branch(0).text.Assign("first try");
  mgr.UndoStep();
  mgr.UndoStep();
  hooks.row = 0;
  mgr.RedoStep();
  EXPECT_STREQ(mgr.branchname.Text(), "first try");
  EXPECT_STREQ(bp->secondname.Text(), "first try");
  EXPECT_EQ(doc.v[0], 1);
  mgr.UndoStep();
  mgr.UndoStep();  // undoing the point brings back the name current before it
  EXPECT_STREQ(mgr.branchname.Text(), "");
}

TEST_F(UndoTest, AcceptedDialogStripsItsBranchPoints) {
  mgr.BeginDialogUndo();
  Edit(0, 1);
  mgr.UndoStep();
  Edit(0, 2);
  EXPECT_EQ(mgr.undolist.Count(), 2);
  mgr.AcceptDialogUndo("dlg");
  EXPECT_EQ(doc.live, 1);
  mgr.UndoStep();
  EXPECT_EQ(doc.v[0], 0);
  mgr.RedoStep();
  EXPECT_EQ(doc.v[0], 2);
}

TEST_F(UndoTest, CarCdrJoinsTwoUnits) {
  UndoList l;
  auto* a = new SetCell(doc, 0, 1, 5, "older");
  auto* b = new SetCell(doc, 0, 2, 7, "newer");
  CarCdrUndo c(a, b);
  Str d;
  c.Describe(d);
  EXPECT_STREQ(d.Text(), "newer");
  EXPECT_EQ(c.MemSize(), 12);
  c.Undo();
  EXPECT_EQ(doc.v[0], 0);
  c.Redo();
  EXPECT_EQ(doc.v[0], 2);
}

}  // namespace
