// The clean-up dialog's states and preview: 0 -> 1 -> 4 -> 2 -> 3 -> 1 with
// one tool, the preview held in an open group that the close box throws
// away (the scene's bytes unchanged), "Fix" as one undo step, the label
// counts and the switch between a percentage and an hpix threshold.
#include "viewmodel/panels/cleanupdlg.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "foundation/uihooks.h"
#include "tracking/solvedkit.h"

namespace {

using namespace trktest;

// Records message boxes and answers OK at once, so a test can check what would have been shown.
// The three vectors grow together: index 0 in each belongs to the first box.
class Warnings : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    titles.push_back(title), texts.push_back(text), types.push_back(type);
    return UIA_OK;
  }
  std::vector<std::string> titles, texts;
  std::vector<int32_t> types;
};

// TCFIX_PERCENT is left out on purpose: without that bit badFrameThres is an hpix value, and the
// CLC_PERCENT command is what sets it.
constexpr int32_t kFixes = TCFIX_BAD | TCFIX_FAR | TCFIX_SHORT | TCFIX_HIERR | TCFIX_UNSOLVED;

// Builds a solved scene of 13 trackers: 12 long ones, of which 4 have three frames each shifted
// out of place, and a short one. The dialog's state and its kept model live outside the fixture,
// so both SetUp and TearDown reset them; otherwise one test could find the dialog of another still
// open.
class CleanupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prevUi = SetUiHooks(&ui);
    // The fixed seed makes each run of the same build place the trackers alike.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> lat(-2, 2), dep(20, 40);
    for (int32_t i = 0; i < 12; ++i) good.push_back(S.Track(S.InFront(dep(rng), lat(rng), lat(rng)), 0, 99, 0.3, 10 + i));
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t f : {10, 40, 70}) S.Shift(good[i], f, 6.0), ++injected;
    // Spans frames 40 to 43, which is short at the minimum of 6 frames in force at first, but not
    // at the 3 that the preview test sets.
    shortLived = S.Track(S.InFront(28, 1, -1), 40, 43, 0.3, 3);
    CleanupDialogState() = CLD_NONE;
    KeptCleanupDialog().reset();
  }
  void TearDown() override {
    // A test that stops early at an ASSERT can leave the preview's group open. It is thrown away
    // before the model is reset.
    if (S.scene.doc.holding) S.scene.doc.AbandonUndo();
    CleanupDialogState() = CLD_NONE;
    KeptCleanupDialog().reset();
    SetUiHooks(prevUi);
  }
  std::string LastUndo() {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }

  SolvedScene S;
  // Refers into S, so S has to be declared first.
  SceneDoc& doc = S.scene.doc;
  std::vector<int32_t> good;
  int32_t shortLived = -1, injected = 0;
  Warnings ui;
  UiHooks* prevUi = nullptr;
};

TEST_F(CleanupDlgTest, StatesRunThroughUnlockAndBackWithOneTool) {
  EXPECT_EQ(CleanupDialogState(), CLD_NONE);
  // The return value says what to open: 1 a modal dialog, 2 a modeless one, 0 nothing.
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  EXPECT_EQ(CleanupDialogState(), CLD_MODAL);
  // Kept to compare addresses. Both reopenings below must hand back this same model, which is how
  // minFrames = 9 survives the changes of state.
  CleanupDialogModel* tool = KeptCleanupDialog().get();
  ASSERT_NE(tool, nullptr);
  tool->tool->settings.minFrames = 9;
  tool->Init();
  EXPECT_EQ(doc.holding, 1);
  // The command while open only beeps.
  EXPECT_EQ(CleanupOpenAction(doc), 0);
  // Unlocking closes the preview's group at once. The state left behind says that a modeless
  // dialog is to follow, and so CleanupDialogDestroyed returns true and the model is kept.
  EXPECT_EQ(tool->Command(CLC_UNLOCK, 1), CLR_TO_MODELESS);
  EXPECT_EQ(CleanupDialogState(), CLD_REOPEN_MODELESS);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_TRUE(CleanupDialogDestroyed());  // re-post the command
  ASSERT_EQ(CleanupOpenAction(doc), 2);
  EXPECT_EQ(CleanupDialogState(), CLD_MODELESS);
  EXPECT_EQ(KeptCleanupDialog().get(), tool);
  tool->Init();
  EXPECT_EQ(doc.holding, 0);  // inert, no preview
  EXPECT_EQ(CleanupOpenAction(doc), 0);
  EXPECT_EQ(tool->Command(CLC_UNLOCK, 0), CLR_TO_MODAL);
  EXPECT_EQ(CleanupDialogState(), CLD_REOPEN_MODAL);
  EXPECT_TRUE(CleanupDialogDestroyed());
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  EXPECT_EQ(CleanupDialogState(), CLD_MODAL);
  EXPECT_EQ(KeptCleanupDialog().get(), tool);
  EXPECT_EQ(tool->tool->settings.minFrames, 9);
  tool->Init();
  EXPECT_EQ(doc.holding, 1);  // a fresh preview
  tool->CloseBox();
  // After the close box no reopening is due: the call returns false and the kept model is gone, so
  // tool must not be used from here on.
  EXPECT_FALSE(CleanupDialogDestroyed());
  EXPECT_EQ(CleanupDialogState(), CLD_NONE);
  EXPECT_EQ(KeptCleanupDialog().get(), nullptr);
}

TEST_F(CleanupDlgTest, PreviewShowsCountsAndTheCloseBoxLeavesTheBytes) {
  const std::string before = S.scene.Bytes();
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  CleanupDialogModel& m = *KeptCleanupDialog();
  // The settings have to be in place before Init, since the counts in the labels come from the
  // analysis made with them.
  m.tool->settings.fixes = kFixes;
  m.tool->settings.badFrameThres = 2.0;
  m.Init();
  CleanupLabels L = m.Labels();
  EXPECT_EQ(L.titleSuffix, "");
  EXPECT_EQ(L.all, "All trackers (13)");
  EXPECT_EQ(L.autoOnly, "Auto only (0)");
  EXPECT_EQ(L.shortLived, "Short-Lived Trackers (1)");
  // The divisor of the percentage below, so it is checked to be above zero first.
  const int32_t valid = m.tool->results.validTotal;
  ASSERT_GT(valid, 0);
  char expect[96];
  // Built from the number of shifted frames, 4 trackers times 3 frames = 12, so each shift has to
  // be found and no sound frame counted.
  std::snprintf(expect, sizeof expect, "Bad Frames (%d, %.1lf%%)", injected, 100.0 * injected / valid);
  EXPECT_EQ(L.bad, expect);
  // Show the bad frames (cleared in the preview) and select the short-lived.
  EXPECT_EQ(m.Command(CLC_SHOW, 1), CLR_STAY);
  EXPECT_EQ(m.Command(CLC_SEL_SHORT, 1), CLR_STAY);
  EXPECT_EQ(m.flash, std::vector<int32_t>{shortLived});
  EXPECT_TRUE(Trk(doc).IsTrkSelected(shortLived));
  Point p;
  double fom;
  // Frame 10 of this tracker is one of those shifted in SetUp.
  EXPECT_FALSE(Trk(doc).GetTrkFrame(good[0], 10, p, fom, true) & TRK_VALID);
  EXPECT_NE(S.scene.Bytes(), before);
  // A spinner change re-runs the analysis; a cancelled drag returns to its start.
  double shown = 0;
  // Code 1 begins, 2 sets, 8 cancels. At a minimum of 3 frames the short tracker no longer counts
  // as short; the cancel brings back 6 frames and the count of 1, and puts the restored 6 into
  // shown.
  m.Spinner(CLC_MINFRAMES, 1, 0, shown);
  m.Spinner(CLC_MINFRAMES, 2, 3, shown);
  EXPECT_EQ(m.Labels().shortLived, "Short-Lived Trackers (0)");
  EXPECT_TRUE(m.Spinner(CLC_MINFRAMES, 8, 0, shown));
  EXPECT_EQ(shown, 6);
  EXPECT_EQ(m.Labels().shortLived, "Short-Lived Trackers (1)");
  m.CloseBox();
  CleanupDialogDestroyed();
  // The cleared frames and the selection were made inside the open group, so throwing it away has
  // to restore the scene byte for byte.
  EXPECT_EQ(S.scene.Bytes(), before);
}

TEST_F(CleanupDlgTest, PercentAndHpixTurnIntoEachOther) {
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  CleanupDialogModel& m = *KeptCleanupDialog();
  m.tool->settings.fixes = kFixes;
  m.tool->settings.badFrameThres = 2.0;
  m.Init();
  // The share of valid frames that the 2.0 hpix threshold marks as bad. Switching to a percentage
  // takes over this number, rounded to a multiple of 0.05, so that about the same frames stay
  // marked.
  const double share = 100.0 * m.tool->results.badFrames.size() / m.tool->results.validTotal;
  m.Command(CLC_PERCENT, 1);
  EXPECT_TRUE(m.tool->settings.fixes & TCFIX_PERCENT);
  EXPECT_DOUBLE_EQ(m.tool->settings.badFrameThres, RoundTo005(share));
  // With position 0 rfind can match at the start only, which makes this a test for a prefix.
  EXPECT_EQ(m.Labels().bad.rfind("Bad Frames (", 0), 0u);
  EXPECT_NE(m.Labels().bad.find("hpix)"), std::string::npos);
  // Back: the hpix threshold the percentage gave, as the label showed it.
  const double gave = m.tool->results.threshold;
  char label[96];
  std::snprintf(label, sizeof label, "Bad Frames (%d, @%.2lfhpix)", static_cast<int32_t>(m.tool->results.badFrames.size()),
                gave);
  EXPECT_EQ(m.Labels().bad, label);
  // gave was read before this command, while the result still belonged to the percentage; the new
  // threshold is compared with it.
  m.Command(CLC_HPIX, 1);
  EXPECT_FALSE(m.tool->settings.fixes & TCFIX_PERCENT);
  const double t = m.tool->settings.badFrameThres;
  EXPECT_LT(t, 6.0);
  // Rounding a value that is already a multiple of 0.05 must not change it.
  EXPECT_DOUBLE_EQ(t, RoundTo005(t));
  EXPECT_DOUBLE_EQ(t, RoundTo005(gave));
  EXPECT_GT(t, 0.0);
  // The midpoint between 1.00 and 1.05 is 1.025, so 1.024 goes down and 1.026 goes up.
  EXPECT_DOUBLE_EQ(RoundTo005(1.024), 1.0);
  EXPECT_DOUBLE_EQ(RoundTo005(1.026), 1.05);
  m.CloseBox();
  CleanupDialogDestroyed();
}

TEST_F(CleanupDlgTest, FixIsOneUndoStepAndCloseSavesSettings) {
  const std::string before = S.scene.Bytes();
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  CleanupDialogModel& m = *KeptCleanupDialog();
  m.tool->settings.fixes = TCFIX_BAD | TCFIX_SHORT;
  m.tool->settings.badFrameThres = 2.0;
  m.Init();
  // Fix keeps what the preview made: the group is closed, not thrown away, and becomes a step with
  // a name.
  EXPECT_EQ(m.Command(CLC_FIX, 0), CLR_END_FIX);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(LastUndo(), "Apply fixes");
  CleanupDialogDestroyed();
  EXPECT_LT(Trk(doc).TNTracker(), 13);  // the short-lived tracker went
  doc.UndoStep();
  // A single undo restores the exact bytes, so nothing from the dialog may lie outside that step.
  EXPECT_EQ(S.scene.Bytes(), before);
  // Close: settings only, or the selection too when a select toggle is pressed.
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  KeptCleanupDialog()->tool->settings.fixes = kFixes;
  KeptCleanupDialog()->Init();
  EXPECT_EQ(KeptCleanupDialog()->Command(CLC_CLOSE, 0), CLR_END_CLOSE);
  EXPECT_EQ(LastUndo(), "Cleanup--save scene settings");
  CleanupDialogDestroyed();
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  KeptCleanupDialog()->tool->settings.fixes = kFixes;
  KeptCleanupDialog()->Init();
  // This toggle is the one difference from the close above. It changes the step's label, and the
  // selection outlives the dialog.
  KeptCleanupDialog()->Command(CLC_SEL_SHORT, 1);
  EXPECT_EQ(KeptCleanupDialog()->Command(CLC_CLOSE, 0), CLR_END_CLOSE);
  EXPECT_EQ(LastUndo(), "Cleanup--select trackers");
  EXPECT_TRUE(Trk(doc).IsTrkSelected(shortLived));
  CleanupDialogDestroyed();
}

TEST_F(CleanupDlgTest, UnsolvedObjectWarnsOnFixAndStays) {
  S.scene.Fill([&] {
    // An object without path history counts as unsolved, as the title suffix below confirms.
    doc.DeleteItems(doc.GetSafeCount(A_OBJECT, S.scene.camera, OBJ_PATHHIST), A_OBJECT, S.scene.camera, OBJ_PATHHIST, 0);
  });
  ASSERT_EQ(CleanupOpenAction(doc), 1);
  CleanupDialogModel& m = *KeptCleanupDialog();
  m.Init();
  EXPECT_EQ(m.Labels().titleSuffix, " (UNSOLVED, parameter setting only)");
  // Fix refuses on an unsolved object: one message, the dialog stays, and its undo group remains
  // open until the close box ends it.
  EXPECT_EQ(m.Command(CLC_FIX, 0), CLR_STAY);
  ASSERT_EQ(ui.texts.size(), 1u);
  EXPECT_EQ(ui.titles[0], "Zentrovue: Tracker Cleanup");
  EXPECT_EQ(ui.texts[0], "Current camera/object must already be solved to do any real tracker cleanup.");
  EXPECT_EQ(doc.holding, 1);
  m.CloseBox();
  CleanupDialogDestroyed();
}

}  // namespace
