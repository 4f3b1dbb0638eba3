// The Fine-Tune Trackers panel without its window: Reset, the preferences,
// the HiRez pairs, the choices and one undo step per spinner drag.
#include "viewmodel/panels/ftpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"

namespace {

// Answers the message box without a window: it counts the calls, checks the question and the
// buttons, and returns whatever the test put in answer.
class Answer final : public UiHooks {
 public:
  int32_t answer = UIA_OK, asked = 0;
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    ++asked;
    EXPECT_STREQ(text, "Save fine-tune parameters as future preferences?");
    EXPECT_EQ(type, UIB_OKCANCEL | UII_QUESTION);
    return answer;
  }
};

class FineTunePanelTest : public ::testing::Test {
 protected:
  void SetUp() override { doc.activeObject = scene.camera, doc.activeShot = scene.shot; }
  // An empty string means there is no step n, so an empty Undo(1) shows that the history holds no
  // more than one step.
  std::string Undo(int32_t n) {
    Str s;
    return doc.GetUndoText(s, n) ? s.Text() : "";
  }
  double Size() { return doc.GetDouble(A_SCENE, SCENE_FTUNE_TSIZE); }
  // doc refers into scene, so scene has to be declared first.
  TrkScene scene{50};
  SceneDoc& doc = scene.doc;
};

TEST_F(FineTunePanelTest, ResetWritesTheFactoryValuesInOneStep) {
  // Fill leaves no undo step, which is why the single step expected below is the reset's own.
  scene.Fill([&] {
    doc.SetInt(1, A_SCENE, SCENE_FTUNE_AUTO);
    doc.SetInt(3, A_SCENE, SCENE_FTUNE_KSPACE);
    // Relies on the attributes from TSIZE to VSRCH being numbered in a row.
    for (int32_t a = SCENE_FTUNE_TSIZE; a <= SCENE_FTUNE_VSRCH; ++a) doc.SetDouble(0.5, A_SCENE, a);
  });
  EXPECT_EQ(FineTunePanelCommand(doc, FTC_RESET, 0, nullptr), FTR_REDRAW);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_AUTO), 0);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE), 8);
  EXPECT_EQ(doc.GetDouble(A_SCENE, SCENE_FTUNE_TSIZE), 0.02);
  EXPECT_EQ(doc.GetDouble(A_SCENE, SCENE_FTUNE_TASP), 1.0);
  EXPECT_EQ(doc.GetDouble(A_SCENE, SCENE_FTUNE_USRCH), 0.01);
  EXPECT_EQ(doc.GetDouble(A_SCENE, SCENE_FTUNE_VSRCH), 0.01);
  EXPECT_EQ(Undo(0), "Set fine-tune to factory");
  EXPECT_EQ(Undo(1), "");
}

// A drag from 0.02 to 0.05 in three moves is one step whose undo restores
// 0.02; a drag that loses the capture leaves 0.02 and no step; a typed value
// (flags 7) is one step.
TEST_F(FineTunePanelTest, ASizeDragIsOneStepAndACaptureLossNone) {
  scene.Fill([&] { doc.SetDouble(0.02, A_SCENE, SCENE_FTUNE_TSIZE); });
  // The drag state is carried from call to call. The flags are bits: 1 begins, 2 gives a value, 4
  // ends and 8 gives up, so 7 is a whole edit in one call.
  FineTuneDrag drag;
  FineTunePanelSpinner(doc, drag, FTC_TSIZE, 1, 0.02);
  for (double v : {0.03, 0.04, 0.05}) FineTunePanelSpinner(doc, drag, FTC_TSIZE, 2, v);
  FineTunePanelSpinner(doc, drag, FTC_TSIZE, 4, 0.05);
  EXPECT_EQ(Size(), 0.05);
  EXPECT_EQ(Undo(0), "Fine-tune trk size");
  EXPECT_EQ(Undo(1), "");
  doc.UndoStep();
  EXPECT_EQ(Size(), 0.02);

  const std::string before = scene.Bytes();
  FineTunePanelSpinner(doc, drag, FTC_TSIZE, 1, 0.02);
  FineTunePanelSpinner(doc, drag, FTC_TSIZE, 2, 0.07);
  // The document follows the drag at once, so the capture loss has to put 0.02 back and close the
  // open undo step, which holding shows.
  EXPECT_EQ(Size(), 0.07);
  EXPECT_TRUE(FineTunePanelSpinner(doc, drag, FTC_TSIZE, 8, 0.07));
  EXPECT_EQ(Size(), 0.02);
  EXPECT_FALSE(doc.holding);
  EXPECT_EQ(Undo(0), "");
  EXPECT_TRUE(scene.Bytes() == before);

  // The spacing is an integer, so 11.6 is stored as 12.
  FineTunePanelSpinner(doc, drag, FTC_KSPACE, 7, 11.6);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE), 12);
  EXPECT_EQ(Undo(0), "Fine-tune spacing");
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE), 8);
}

TEST_F(FineTunePanelTest, HiRezPairsAndTheirItems) {
  // Each pair is the SHOT_HIREZ number and the SHOT_SUPVFILT number, in list order, so the row is
  // the item index: row 7 is (8, 2). A pair not in the list, such as (2, 0), reads as item 0.
  const int32_t pairs[9][2] = {{1, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {8, 0}, {8, 1}, {8, 2}, {8, 3}};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(HiRezItemOf(pairs[i][0], pairs[i][1]), i);
  EXPECT_EQ(HiRezItemOf(2, 0), 0);
  EXPECT_STREQ(kHiRezItems[7].text, "Lanczos3 x 8");
  FineTunePanelCommand(doc, FTC_HIREZ, 7, nullptr);
  EXPECT_EQ(doc.GetInt(A_SHOT, scene.shot, SHOT_HIREZ), 8);
  EXPECT_EQ(doc.GetInt(A_SHOT, scene.shot, SHOT_SUPVFILT), 2);
  EXPECT_EQ(Undo(0), "Set supv filtering");
  FineTuneView v;
  FineTunePanelView(doc, v);
  EXPECT_EQ(v.hirezItem, 7);
  FineTunePanelCommand(doc, FTC_HIREZ, 12, nullptr);  // outside the list
  // An index past the nine items writes the pair of item 0, which is (1, 0).
  EXPECT_EQ(doc.GetInt(A_SHOT, scene.shot, SHOT_HIREZ), 1);
  EXPECT_EQ(doc.GetInt(A_SHOT, scene.shot, SHOT_SUPVFILT), 0);
  scene.Fill([&] { doc.SetInt(2, A_SHOT, scene.shot, SHOT_HIREZ); });
  FineTunePanelView(doc, v);
  EXPECT_EQ(v.hirezItem, 0);  // "No resampling"
}

TEST_F(FineTunePanelTest, PrefsBothWaysAndTheQuestion) {
  // ui lives on this test's stack, so the previous hooks are put back at the end.
  Answer ui;
  UiHooks* prev = SetUiHooks(&ui);
  scene.Fill([&] { doc.SetDouble(0.125, A_SCENE, SCENE_FTUNE_USRCH); });
  ui.answer = UIA_CANCEL;
  FineTunePanelCommand(doc, FTC_SETPREFS, 0, nullptr);
  // Cancel leaves the preference at 0.01; the same command after OK copies the scene's 0.125 into
  // it.
  EXPECT_EQ(PrefDouble(PREF_ft_usearch), 0.01);
  ui.answer = UIA_OK;
  FineTunePanelCommand(doc, FTC_SETPREFS, 0, nullptr);
  EXPECT_EQ(PrefDouble(PREF_ft_usearch), 0.125);
  EXPECT_EQ(ui.asked, 2);
  EXPECT_EQ(Undo(0), "");  // not an undo step
  SetPrefDouble(PREF_ft_size, 0.0625);
  FineTunePanelCommand(doc, FTC_GETPREFS, 0, nullptr);
  EXPECT_EQ(Size(), 0.0625);
  EXPECT_EQ(Undo(0), "Set Fine-tune from prefs");
  SetUiHooks(prev);
}

TEST_F(FineTunePanelTest, ChoicesAutoModeAndRunDuringPlayback) {
  // The target and gold choices live outside the document, and FTC_GOLD toggles, so both start
  // from 0 here.
  FineTuneTarget() = 0, FineTuneMakeGold() = 0;
  FineTunePanelCommand(doc, FTC_SELECTED, 0, nullptr);
  FineTunePanelCommand(doc, FTC_GOLD, 0, nullptr);
  FineTuneView v;
  FineTunePanelView(doc, v);
  EXPECT_EQ(v.target, 1);
  EXPECT_EQ(v.makeGold, 1);
  FineTunePanelCommand(doc, FTC_ALL, 0, nullptr);
  FineTunePanelCommand(doc, FTC_GOLD, 0, nullptr);
  FineTunePanelView(doc, v);
  EXPECT_EQ(v.target, 0);
  EXPECT_EQ(v.makeGold, 0);
  FineTunePanelCommand(doc, FTC_AUTO, 0, nullptr);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_AUTO), 1);
  EXPECT_EQ(Undo(0), "Set fine-tune automode");
  MenuStateOf(doc).play_state = 1;
  // While play_state is 1 the run command returns FTR_NONE, moves the state to 2 and adds no step,
  // so the newest name is still the auto mode's.
  EXPECT_EQ(FineTunePanelCommand(doc, FTC_RUN, 0, nullptr), FTR_NONE);
  EXPECT_EQ(MenuStateOf(doc).play_state.load(), 2);
  EXPECT_EQ(Undo(0), "Set fine-tune automode");
  MenuStateOf(doc).play_state = 0;
  EXPECT_EQ(FineTunePanelCommand(doc, 2, 0, nullptr), FTR_CLOSE);
}

}  // namespace
