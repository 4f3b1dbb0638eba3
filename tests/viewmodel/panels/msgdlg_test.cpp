/*
 * Checks the message dialog's button layouts, answers, beeps and placement without a user. The
 * first test feeds type values to the layout function and reads back slots, focus and close
 * answer. The second runs whole dialogs against scripted answers and recorded beeps, then
 * exercises placement, whose remembered position carries over between calls and so is reset before
 * and after.
 */
#include "viewmodel/panels/msgdlg.h"

#include <gtest/gtest.h>

#include <vector>

#include "commands/recent.h"
#include "foundation/uihooks.h"
#include "support/expect_assert.h"
#include "support/ui_script.h"

namespace {

class RecordingSound : public SoundHooks {
 public:
  void Beep(int32_t kind) override { beeps.push_back(kind); }
  std::vector<int32_t> beeps;
};

TEST(MessageDialogTest, ButtonsBySet) {
  struct Case {
    int32_t type;
    const char* labels[3];  // "" hidden
    // Compared only for shown buttons, so the 0 beside a hidden one is a filler.
    int32_t ids[3];
    int32_t focus;
    // UIA_CANCEL in the rows that show a Cancel button, 0 in the others.
    int32_t close;
  };
  const Case cases[] = {
      {UIB_OK, {"", "", "OK"}, {0, 0, UIA_OK}, UIA_OK, 0},
      {UIB_OKCANCEL | UII_INFO, {"", "OK", "Cancel"}, {0, UIA_OK, UIA_CANCEL}, UIA_OK, UIA_CANCEL},
      {UIB_YESNOCANCEL | UII_QUESTION, {"Yes", "No", "Cancel"}, {UIA_YES, UIA_NO, UIA_CANCEL}, 0, UIA_CANCEL},
      {UIB_YESNO, {"", "Yes", "No"}, {0, UIA_YES, UIA_NO}, 0, 0},
  };
  for (const Case& c : cases) {
    MessageDialogLayout l;
    ASSERT_TRUE(MessageDialogButtons(c.type, l)) << c.type;
    for (int b = 0; b < 3; ++b) {
      // Buttons fill the slots from the right: a lone OK sits in slot 2, and slot 0 is used only
      // by the three-button set.
      EXPECT_EQ(l.button[b].shown, *c.labels[b] != 0) << c.type << " " << b;
      if (l.button[b].shown) {
        EXPECT_STREQ(l.button[b].label, c.labels[b]);
        EXPECT_EQ(l.button[b].id, c.ids[b]);
      }
    }
    EXPECT_EQ(l.focus, c.focus);
    EXPECT_EQ(MessageDialogCloseAnswer(l), c.close) << c.type;
  }
  MessageDialogLayout l;
  // Button sets 2 and 5 are expected to assert, in the layout call and in the full dialog alike.
  EXPECT_ZV_ASSERT(MessageDialogButtons(2, l), "0");
  EXPECT_ZV_ASSERT(MessageDialog({"t", "x", 5}), "0");
}

TEST(MessageDialogTest, AnswersBeepsAndPosition) {
  RecordingSound sound;
  SoundHooks* saved = SetSoundHooks(&sound);
  ScriptedUi ui;
  // Three answers serve four dialogs, so the last call runs with the script used up.
  ui.answers = {UIA_NO, UIA_YES, UIA_CANCEL};
  EXPECT_EQ(MessageDialog({"Zentrovue", "Is this the desired solution? (0.42 hpix, 3 more)",
                           UIB_YESNOCANCEL | UII_QUESTION}),
            UIA_NO);
  EXPECT_EQ(MessageDialog({"T", "warn", UIB_YESNO | UII_WARNING}), UIA_YES);
  EXPECT_EQ(MessageDialog({"T", "err", UIB_OKCANCEL | UII_ERROR}), UIA_CANCEL);
  EXPECT_EQ(MessageDialog({"T", "info", UIB_OK | UII_INFO}), UIA_OK);  // headless answer
  ASSERT_EQ(ui.boxes.size(), 4u);
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  EXPECT_EQ(ui.boxes[0].type, UIB_YESNOCANCEL | UII_QUESTION);
  EXPECT_EQ(sound.beeps, (std::vector<int32_t>{-1, -1}));  // warning and error icons only
  // The recorder is a local, so the hooks must not point to it after the test returns.
  SetSoundHooks(saved);

  // The first opens centred over its owner; the next where the last one closed.
  ResetMessageDialogPosition();
  int32_t left = 0, top = 0;
  // Centring gives left 100 + (800 - 200) / 2 = 400 and top 50 + (600 - 100) / 2 = 300.
  PlaceMessageDialog(100, 50, 800, 600, 200, 100, left, top);
  EXPECT_EQ(left, 400);
  EXPECT_EQ(top, 300);
  RememberMessageDialogPosition(123, 77);
  PlaceMessageDialog(100, 50, 800, 600, 200, 100, left, top);
  EXPECT_EQ(left, 123);
  EXPECT_EQ(top, 77);
  // A position with a zero coordinate is not used.
  RememberMessageDialogPosition(0, 77);
  // The stored pair is dropped as a whole: top becomes (400 - 100) / 2 = 150, not the remembered
  // 77.
  PlaceMessageDialog(0, 0, 400, 400, 200, 100, left, top);
  EXPECT_EQ(left, 100);
  EXPECT_EQ(top, 150);
  ResetMessageDialogPosition();
}

}  // namespace
