// The headless message box answers: the first button, or No when the second
// button is marked as the default.
#include "foundation/uihooks.h"

#include <gtest/gtest.h>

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

}  // namespace
