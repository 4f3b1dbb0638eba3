// The phase panel's decisions without its window: the selector's lines for
// none, one and several chosen phases, which phase a line names, and each
// edit (colour, choice, name) as one undo step with its label that undoes to
// the same bytes; typing a name merges into one step.
#include "viewmodel/panels/phasepanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/str.h"
#include "phases/phasenode.h"
#include "phases/phaserows.h"
#include "phases/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

using phtest::PhaseScene;

// Each test starts from three solver phases, Alpha, Beta and Gamma, with none chosen. The tests
// also write their rows as plain 0, 1 and 2 in Choose and in the expected results, so a, b and c
// have to stay the first three rows, created in this order.
class PhasePanelTest : public ::testing::Test {
 protected:
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  int32_t a = -1, b = -1, c = -1;

  void SetUp() override {
    doc.BeginUndo();
    a = NewPhaseRow(doc, PHASE_KIND_SOLVER);
    b = NewPhaseRow(doc, PHASE_KIND_SOLVER);
    c = NewPhaseRow(doc, PHASE_KIND_SOLVER);
    doc.SetString("Alpha", A_PHASE, a, PHASE_NAME);
    doc.SetString("Beta", A_PHASE, b, PHASE_NAME);
    doc.SetString("Gamma", A_PHASE, c, PHASE_NAME);
    ClearPhaseSelection(doc);
    doc.AcceptUndo("set up");
  }
  // Replaces the whole choice in one undo step named "choose". A test that counts its way back
  // with UndoStep has to count this step too.
  void Choose(std::vector<int32_t> rows) {
    doc.BeginUndo();
    ClearPhaseSelection(doc);
    for (int32_t r : rows) SetPhaseSelected(doc, r, true);
    doc.AcceptUndo("choose");
  }
  std::string Undo(int32_t n = 0) const {
    Str s;
    return doc.GetUndoText(s, n) ? std::string(s.Text()) : std::string("(none)");
  }
  std::string Name(int32_t row) const {
    Str s;
    doc.GetString(s, A_PHASE, row, PHASE_NAME);
    return s.Text();
  }
};

TEST_F(PhasePanelTest, SelectorLinesAndTheirPhases) {
  struct Case {
    std::vector<int32_t> chosen;
    std::vector<std::string> lines;
    int32_t sel;
    // Holds one entry more than lines, so the loop also asks for the line just past the end, which
    // names no phase.
    std::vector<int32_t> lineRows;  // PhaseOfSelectorLine of lines 0..
  };
  const std::vector<Case> cases = {
      {{}, {"(no phases)", "Alpha", "Beta", "Gamma"}, 0, {-1, 0, 1, 2, -1}},
      {{1}, {"Alpha", "Beta", "Gamma"}, 1, {0, 1, 2, -1}},
      {{0, 2}, {"(2 phases)", "Alpha", "Beta", "Gamma"}, 0, {-1, 0, 1, 2, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chosen.size());
    Choose(k.chosen);
    const PhaseSelectorLines s = PhaseSelector(doc);
    EXPECT_EQ(s.lines, k.lines);
    EXPECT_EQ(s.sel, k.sel);
    for (int32_t line = 0; line < static_cast<int32_t>(k.lineRows.size()); ++line)
      EXPECT_EQ(PhaseOfSelectorLine(doc, line), k.lineRows[line]) << line;
    EXPECT_EQ(ChosenPhaseRow(doc), k.chosen.size() == 1 ? k.chosen[0] : -1);
    EXPECT_EQ(ChosenPhaseCount(doc), static_cast<int32_t>(k.chosen.size()));
  }
}

TEST_F(PhasePanelTest, ColourOfTheChosenPhases) {
  int32_t colour = 0;
  EXPECT_FALSE(ChosenPhasesColor(doc, colour));  // none chosen
  Choose({0, 2});
  ASSERT_TRUE(ChosenPhasesColor(doc, colour));
  EXPECT_EQ(colour, PHASE_COLOR_DEFAULT);
  const std::string before = ps.Bytes();
  SetChosenPhasesColor(doc, 0x00336699u);
  EXPECT_EQ(Undo(), "Change phase color");
  EXPECT_EQ(doc.GetInt(A_PHASE, a, PHASE_COLOR), 0x336699);
  EXPECT_EQ(doc.GetInt(A_PHASE, c, PHASE_COLOR), 0x336699);
  // The unchosen phase may hold no integer colour at all, so its type is looked up first and -1
  // takes the place of a missing value.
  EXPECT_NE(doc.GetSafeType(A_PHASE, b, PHASE_COLOR) == DT_INT ? doc.GetInt(A_PHASE, b, PHASE_COLOR) : -1,
            0x336699);
  ASSERT_TRUE(ChosenPhasesColor(doc, colour));
  EXPECT_EQ(colour, 0x336699);
  Choose({0, 1});
  EXPECT_FALSE(ChosenPhasesColor(doc, colour));  // two colours
  // The first step undoes the second choice and the next one the colour, which leads back to the
  // bytes taken after the first choice.
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(ps.Bytes(), before);
}

TEST_F(PhasePanelTest, ChoosingALine) {
  Choose({0, 2});
  const std::string before = ps.Bytes();
  // Line 0 is the head line while two are chosen: nothing happens.
  EXPECT_FALSE(ChoosePhaseLine(doc, 0));
  EXPECT_EQ(Undo(), "choose");
  EXPECT_TRUE(ChoosePhaseLine(doc, 2));
  EXPECT_EQ(Undo(), "Select phase");
  EXPECT_EQ(ChosenPhaseRow(doc), 1);
  // With one chosen there is no head line: line 2 is the third phase.
  EXPECT_TRUE(ChoosePhaseLine(doc, 2));
  EXPECT_EQ(ChosenPhaseRow(doc), 2);
  EXPECT_FALSE(ChoosePhaseLine(doc, 3));
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(ps.Bytes(), before);
}

TEST_F(PhasePanelTest, TypingANameIsOneStep) {
  Choose({0, 1});
  EXPECT_FALSE(RenameChosenPhase(doc, "X"));  // not one phase
  Choose({1});
  const std::string before = ps.Bytes();
  EXPECT_FALSE(RenameChosenPhase(doc, "Beta"));  // the same name
  EXPECT_EQ(Undo(), "choose");
  for (const char* text : {"B", "Be", "Bet", "Bets"}) EXPECT_TRUE(RenameChosenPhase(doc, text));
  EXPECT_EQ(Name(b), "Bets");
  EXPECT_EQ(Undo(), "Change Name");
  // Four edits, yet "choose" comes directly below the newest step, so one undo returns from "Bets"
  // to "Beta" and not to "Bet".
  EXPECT_EQ(Undo(1), "choose");
  doc.UndoStep();
  EXPECT_EQ(ps.Bytes(), before);
  EXPECT_EQ(Name(b), "Beta");
}

TEST_F(PhasePanelTest, ParameterChangesNeedOnePhase) {
  Choose({0, 1});
  EXPECT_FALSE(ChosenPhaseParamsChanging(doc));
  EXPECT_FALSE(PressChosenPhaseButton(doc, 0));
  EXPECT_EQ(ChosenPhaseKind(doc), 0);
  Choose({2});
  EXPECT_EQ(ChosenPhaseKind(doc), PHASE_KIND_SOLVER);
  doc.BeginUndo();
  doc.SetInt(1, A_PHASE, c, PHASE_SOLVED);
  // Besides answering true, the call drops the solved flag from 1 to 0. It runs inside the open
  // undo, so that change belongs to the step "edit".
  EXPECT_TRUE(ChosenPhaseParamsChanging(doc));
  EXPECT_EQ(doc.GetInt(A_PHASE, c, PHASE_SOLVED), 0);
  doc.AcceptUndo("edit");
}

// The parameter table and kind name are the one chosen phase's own; none
// while several are chosen.
TEST_F(PhasePanelTest, TableAndKindOfTheOneChosenPhase) {
  Choose({0, 1});
  // Starts as a non-null address that is no table, with n at -1, so the refusal is seen to write
  // nullptr and 0 and not just to leave the arguments alone.
  const SettingDef* table = reinterpret_cast<const SettingDef*>(&doc);
  int32_t n = -1;
  EXPECT_FALSE(ChosenPhaseParmTable(doc, table, n));
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ChosenPhaseKindName(doc), "");
  Choose({2});
  ASSERT_TRUE(ChosenPhaseParmTable(doc, table, n));
  const std::unique_ptr<PhaseNode> ph = MakePhase(doc, c);
  ASSERT_TRUE(ph);
  const SettingDef* own = nullptr;
  EXPECT_EQ(n, ph->GetParmTable(&own, PhaseParmAxes(doc)));
  EXPECT_GT(n, 0);
  EXPECT_EQ(table, own);
  std::string kind;
  ph->KindName(kind);
  EXPECT_FALSE(kind.empty());
  EXPECT_EQ(ChosenPhaseKindName(doc), kind);
}

}  // namespace
