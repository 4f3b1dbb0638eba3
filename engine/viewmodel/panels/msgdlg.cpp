/*
 * Turns a message type into a row of up to three buttons, works out where the dialog opens, and
 * leaves the showing itself to the user-interface hooks. Placing, remembering and resetting share
 * one position kept in two file-wide variables.
 */
#include "viewmodel/panels/msgdlg.h"

#include "commands/recent.h"
#include "foundation/crash.h"
#include "foundation/uihooks.h"

namespace {

// The position of the last closing (0, 0 until one closed).
int32_t gMsgLeft = 0;
int32_t gMsgTop = 0;

}  // namespace

bool MessageDialogButtons(int32_t type, MessageDialogLayout& out) {
  // Hidden entries fill the row from the left, so the shown buttons end up at the right.
  const MessageDialogButton hidden = {false, "", 0};
  switch (type & 0xF) {
    case UIB_OK:
      out = {{hidden, hidden, {true, "OK", UIA_OK}}, UIA_OK};
      return true;
    case UIB_OKCANCEL:
      out = {{hidden, {true, "OK", UIA_OK}, {true, "Cancel", UIA_CANCEL}}, UIA_OK};
      return true;
    case UIB_YESNOCANCEL:
      out = {{{true, "Yes", UIA_YES}, {true, "No", UIA_NO}, {true, "Cancel", UIA_CANCEL}}, 0};
      return true;
    case UIB_YESNO:
      out = {{hidden, {true, "Yes", UIA_YES}, {true, "No", UIA_NO}}, 0};
      return true;
    default:
      out = {{hidden, hidden, hidden}, 0};
      ZV_ASSERT_TEXT(false, "0");
      return false;
  }
}

int32_t MessageDialogCloseAnswer(const MessageDialogLayout& layout) {
  for (const MessageDialogButton& b : layout.button)
    if (b.shown && b.id == UIA_CANCEL) return UIA_CANCEL;
  return 0;
}

void PlaceMessageDialog(int32_t ownerLeft, int32_t ownerTop, int32_t ownerWidth, int32_t ownerHeight,
                        int32_t width, int32_t height, int32_t& left, int32_t& top) {
  // Zero in either coordinate counts as no position: after closing at left 0, top 300 the next
  // dialog is centred again.
  if (gMsgLeft != 0 && gMsgTop != 0) {
    left = gMsgLeft;
    top = gMsgTop;
    return;
  }
  // An owner at left 100 and 800 wide with a dialog 300 wide gives 100 + 250 = 350.
  left = ownerLeft + (ownerWidth - width) / 2;
  top = ownerTop + (ownerHeight - height) / 2;
  gMsgLeft = left;
  gMsgTop = top;
}

void RememberMessageDialogPosition(int32_t left, int32_t top) {
  gMsgLeft = left;
  gMsgTop = top;
}

void ResetMessageDialogPosition() { gMsgLeft = gMsgTop = 0; }

int32_t MessageDialog(const MessageDialogArgs& args) {
  MessageDialogLayout layout;
  // The layout is built only to reject a bad button set before any beep or box.
  if (!MessageDialogButtons(args.type, layout)) return 0;
  const int32_t icon = args.type & 0xF0;
  if (icon == UII_ERROR || icon == UII_WARNING) CurrentSoundHooks().Beep(-1);
  return UiMessageBox(args.title, args.text, args.type);
}
