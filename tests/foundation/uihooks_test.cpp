// The headless message box answers: the first button, or No when the second
// button is marked as the default.
#include "foundation/uihooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HeadlessUi, MessageBoxAnswers) {
  const struct {
    int32_t type, answer;
  } cases[] = {{UIB_OK, UIA_OK},
               {UIB_OKCANCEL | UII_QUESTION, UIA_OK},
               {UIB_YESNO | UII_QUESTION, UIA_YES},
               {UIB_YESNOCANCEL, UIA_YES},
               {UIB_YESNO | UII_QUESTION | UIB_DEFAULT2, UIA_NO},
               {UIB_YESNOCANCEL | UIB_DEFAULT2, UIA_NO},
               {UIB_OK | UII_WARNING | UIB_DEFAULT2, UIA_OK}};
  UiHooks headless;
  for (const auto& c : cases) EXPECT_EQ(headless.MessageBox("t", "x", c.type), c.answer) << c.type;
}

// Records the boxes it is shown and answers No to questions.
class RecordingUi final : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    (void)title;
    shown.push_back(text);
    return (type & 0xF) == UIB_OK ? UIA_OK : UIA_NO;
  }
  std::vector<std::string> shown;
};

// A hold keeps plain boxes until the outermost hold is released, in order;
// a box that asks is shown (and answered) at once.
TEST(UiBoxHold, PlainBoxesWaitForTheOutermostRelease) {
  RecordingUi ui;
  UiHooks* before = SetUiHooks(&ui);
  {
    UiBoxHold outer;
    EXPECT_EQ(UiMessageBox("t", "a", UIB_OK | UII_WARNING), UIA_OK);
    {
      UiBoxHold inner;
      UiMessageBox("t", "b", UIB_OK);
      EXPECT_EQ(UiMessageBox("t", "q", UIB_YESNO | UII_QUESTION), UIA_NO);
    }
    EXPECT_EQ(ui.shown, std::vector<std::string>({"q"}));
    outer.Release();
    EXPECT_EQ(ui.shown, std::vector<std::string>({"q", "a", "b"}));
    UiMessageBox("t", "c", UIB_OK);
  }
  EXPECT_EQ(ui.shown, std::vector<std::string>({"q", "a", "b", "c"}));
  SetUiHooks(before);
}

// The held boxes are shown through the form the outermost hold was made
// with, though another is installed by the time it is released.
TEST(UiBoxHold, HeldBoxesGoToTheFormTheHoldWasMadeWith) {
  RecordingUi made, later;
  UiHooks* before = SetUiHooks(&made);
  {
    UiBoxHold hold;
    SetUiHooks(&later);
    UiMessageBox("t", "a", UIB_OK);
  }
  SetUiHooks(before);
  EXPECT_EQ(made.shown, std::vector<std::string>({"a"}));
  EXPECT_TRUE(later.shown.empty());
}

}  // namespace
