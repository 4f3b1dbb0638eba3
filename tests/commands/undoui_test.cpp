/*
 * Checks the undo and redo drop-down lists: how many units an entry moves, the size texts, the tip
 * for a list, and the rows offered at a branch point. The fixture tests run on a real scene
 * document, where each edit writes a different number to one scene value, so reading it back tells
 * which step the document stands at. The undoCounts table must be set or cleared before an entry
 * is picked, because it decides how far that entry goes.
 */
#include "commands/undoui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/undo.h"
#include "scene/actobj.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "commands/menucmd.h"

namespace {

// A record with a fixed name and size; changes nothing.
class Rec final : public IUndo {
 public:
  Rec(std::string name, int64_t size) : name_(std::move(name)), size_(size) {}
  void Undo() override {}
  void Redo() override {}
  void Describe(Str& out) const override { out.Assign(name_.c_str()); }
  int64_t MemSize() const override { return size_; }

 private:
  std::string name_;
  int64_t size_;
};

constexpr int64_t kMb = 1048576;

TEST(UndoUi, StepCountsFromTheTableAndPastItsEnd) {
  const std::vector<int32_t> counts = {3, 5, 6};
  // An index inside the table gives its entry; from counts.size() on, the index itself is the
  // count, so {3, 3} is the first case past the end, not counts[0].
  const struct {
    int32_t i, want;
  } cases[] = {{0, 3}, {1, 5}, {2, 6}, {3, 3}, {7, 7}, {49, 49}};
  for (const auto& c : cases) EXPECT_EQ(UndoStepCount(counts, c.i), c.want) << c.i;
  EXPECT_EQ(UndoStepCount({}, 4), 4);
}

TEST(UndoUi, SizeTexts) {
  // Above 10 MB the decimal goes. Above 1048576000 bytes only the branch text changes to Gb, while
  // the unit text stays in mb: 2147483648 / 1048576 = 2048.
  const struct {
    int64_t bytes;
    const char *branch, *unit;
  } cases[] = {
      {0, "", ""},
      {kMb, "", ""},  // only above 1 MB
      {kMb + 1, " (1.0Mb)", " (1.0mb)"},
      {5 * kMb, " (5.0Mb)", " (5.0mb)"},
      {10 * kMb, " (10.0Mb)", " (10.0mb)"},
      {10 * kMb + 1, " (10Mb)", " (10mb)"},
      {50 * kMb, " (50Mb)", " (50mb)"},
      {1048576000, " (1000Mb)", " (1000mb)"},
      {1048576001, " (1.0Gb)", " (1000mb)"},
      {2147483648LL, " (2.0Gb)", " (2048mb)"},  // 2^31 / 1048576000 = 2.048
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BranchSizeText(c.bytes), c.branch) << c.bytes;
    EXPECT_EQ(UnitSizeText(c.bytes), c.unit) << c.bytes;
  }
}

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "r" + std::to_string(i) + "\r\n";
  return s;
}

TEST(UndoUi, TipShowsHeadAndTailWithOneSkipLine) {
  // With head 7 and tail 4, eleven records still fit whole; with twelve, the skip line stands for
  // r7 alone.
  const struct {
    int n, head, tail;
    std::string want;
  } cases[] = {
      {20, 7, 4, Lines(0, 6) + "...\r\n" + Lines(16, 19)},
      {11, 7, 4, Lines(0, 10)},  // nothing skipped
      {12, 7, 4, Lines(0, 6) + "...\r\n" + Lines(8, 11)},
      {5, 0, 0, "...\r\n"},
      {3, 0, 1, "...\r\n" + Lines(2, 2)},
  };
  for (const auto& c : cases) {
    UndoList list;
    for (int i = 0; i < c.n; ++i) list.Append(new Rec("r" + std::to_string(i), 100));
    Str out;
    UndoListTip(list, c.head, c.tail, out);
    std::string want = c.want;
    want.pop_back();  // the final line feed is dropped
    EXPECT_EQ(std::string(out.Text()), want) << c.n << " " << c.head << " " << c.tail;
  }
  UndoList sized;
  sized.Append(new Rec("big", 5 * kMb));
  sized.Append(new Rec("small", 10));
  Str out;
  UndoListTip(sized, 7, 4, out);
  EXPECT_STREQ(out.Text(), "big (5.0mb)\r\nsmall\r");
}

// Chooses the leave-undone row and counts how often it was asked.
class CountingChooser final : public UndoHooks {
 public:
  // Installs itself for its lifetime and restores the previous hooks at the end, so nested
  // choosers must be destroyed in reverse order.
  CountingChooser() {
    settings.branchAsked = true;
    prev_ = SetUndoHooks(this);
  }
  ~CountingChooser() override { SetUndoHooks(prev_); }
  int32_t ChooseBranch(UndoMgr&, BranchPoint& bp, bool&) override {
    ++asked;
    // The branches take rows 0 to n - 1 and redoing the current steps takes row n, so with two
    // branches leave-undone is row 3.
    return bp.BranchCount() + 1;
  }
  int32_t asked = 0;

 private:
  UndoHooks* prev_;
};

class UndoItemTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    RefreshActiveObject(doc);
    // Comes last, so that the tests start from an empty undo list.
    doc.ClearUndo();
  }
  void Edit(const char* name, int32_t v) {
    doc.BeginUndo();
    doc.SetInt(v, A_SCENE, SCENE_RUNTEXTURE);
    doc.AcceptUndo(name);
  }
  int32_t Value() { return doc.GetInt(A_SCENE, SCENE_RUNTEXTURE); }
  // Members are destroyed in reverse order, so the hooks are taken out only after the document is
  // gone.
  CountingChooser chooser;  // before the document, which keeps it
  SceneDoc doc{true};
};

TEST_F(UndoItemTest, EntriesUndoAndRedoTheirCounts) {
  for (int v = 1; v <= 6; ++v) Edit("set", v);
  // Redo entries read this same table. The value goes 6 - 3 = 3, 3 - 2 = 1, 1 + 3 = 4, then 4 + 1
  // = 5.
  MenuStateOf(doc).undoCounts = {3};
  UndoRedoToItem(doc, IDM_UNDO_LIST_FIRST);  // entry 0 covers three units
  EXPECT_EQ(Value(), 3);
  UndoRedoToItem(doc, IDM_UNDO_LIST_FIRST + 2);  // past the table: two units
  EXPECT_EQ(Value(), 1);
  UndoRedoToItem(doc, IDM_REDO_LIST_FIRST);  // redo entry 0: three
  EXPECT_EQ(Value(), 4);
  UndoRedoToItem(doc, IDM_REDO_LIST_FIRST + 1);  // past the table: one
  EXPECT_EQ(Value(), 5);
}

TEST_F(UndoItemTest, TheMenuDispatcherServesTheDropDownIds) {
  RegisterDocumentMenuCommands();
  EXPECT_TRUE(HasMenuHandler(51400));
  EXPECT_TRUE(HasMenuHandler(51499));
  for (int v = 1; v <= 4; ++v) Edit("set", v);
  MenuStateOf(doc).undoCounts = {1, 3};
  DoMenuCommand(doc, IDM_UNDO_LIST_FIRST + 1, 0);  // entry 1: three units
  EXPECT_EQ(Value(), 1);
  DoMenuCommand(doc, IDM_REDO_LIST_FIRST + 1, 0);
  EXPECT_EQ(Value(), 4);
  ClearMenuCommands();
}

TEST_F(UndoItemTest, RedoingSeveralStepsCrossesBranchPointsWithoutAsking) {
  Edit("a", 1);
  Edit("b", 2);
  Edit("c", 3);
  doc.UndoStep();
  doc.UndoStep();
  Edit("d", 4);  // keeps b, c as a branch before d
  ASSERT_NE(dynamic_cast<BranchPoint*>(doc.undolist[doc.undolist.Count() - 2]), nullptr);
  MenuStateOf(doc).undoCounts.clear();
  UndoRedoToItem(doc, IDM_UNDO_LIST_FIRST + 3);  // d, the point, a
  EXPECT_EQ(doc.undolist.Count(), 0);
  // The chooser would have answered leave-undone; reaching 4 shows that the redo ran through the
  // point to d.
  UndoRedoToItem(doc, IDM_REDO_LIST_FIRST + 3);
  EXPECT_EQ(Value(), 4);
  EXPECT_EQ(chooser.asked, 0);
  EXPECT_EQ(BranchNoQuestions, 0);
}

TEST_F(UndoItemTest, UndoingDownToABranchPointRedoesThePoint) {
  Edit("a", 1);
  Edit("b", 2);
  doc.UndoStep();
  Edit("c", 3);  // a, point, c
  MenuStateOf(doc).undoCounts.clear();
  // Here the undo ends right at the point, which is then put back. In the test above it goes on
  // past the point to a, and the list stays empty.
  UndoRedoToItem(doc, IDM_UNDO_LIST_FIRST + 2);  // c and the point
  ASSERT_GT(doc.undolist.Count(), 0);
  EXPECT_NE(dynamic_cast<BranchPoint*>(doc.undolist.Last()), nullptr);  // redone again
  EXPECT_EQ(chooser.asked, 1);  // its redo asks: it holds a branch
  // The chooser leaves c undone, so the value is still the one a wrote.
  EXPECT_EQ(Value(), 1);
}

TEST_F(UndoItemTest, BranchRowsEndWithTheCurrentRows) {
  Edit("a", 1);
  Edit("b", 2);
  doc.UndoStep();
  Edit("c", 3);
  // Leaves the point on top of the list, so the next edit adds c to it as a second branch.
  doc.UndoStep();
  Edit("d", 4);  // second branch at the same point
  doc.UndoStep();
  BranchPoint* bp = dynamic_cast<BranchPoint*>(doc.undolist.Last());
  ASSERT_NE(bp, nullptr);
  ASSERT_EQ(bp->BranchCount(), 2);
  const std::vector<std::string> rows = BranchRows(doc, *bp);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "b");
  EXPECT_EQ(rows[1], "c");
  EXPECT_EQ(rows[2], "Redo current: d");
  EXPECT_EQ(rows[3], "Leave undone: d");
  doc.branchname.Assign("mine");
  EXPECT_EQ(BranchRows(doc, *bp)[3], "Leave undone: mine");
}

}  // namespace
