// The message dialog without its window: the buttons of each button set, the
// close box's answer, where the dialog opens, and showing it through the
// user-interface hooks.
#pragma once

#include <cstdint>

struct MessageDialogArgs {
  const char* title;
  const char* text;
  int32_t type;  // button set in bits 0-3 (0, 1, 3 or 4), icon in bits 4-7
};

// The dialog's three buttons, left to right, as a button set shows them.
struct MessageDialogButton {
  bool shown;
  const char* label;
  int32_t id;
};
struct MessageDialogLayout {
  MessageDialogButton button[3];
  int32_t focus;  // id of the focused button; 0 leaves the choice to the dialog
};

// The buttons for a type; another button set is an internal error (false).
bool MessageDialogButtons(int32_t type, MessageDialogLayout& out);
// The answer of the window's close box: Cancel when the dialog has a button
// with that id, else 0 (the close box does nothing).
int32_t MessageDialogCloseAnswer(const MessageDialogLayout& layout);

// Where the dialog opens: at the position where the last one closed when
// both its left and top are non-zero, else centred over the owner (and that
// position is remembered).
void PlaceMessageDialog(int32_t ownerLeft, int32_t ownerTop, int32_t ownerWidth, int32_t ownerHeight,
                        int32_t width, int32_t height, int32_t& left, int32_t& top);
// Called when the dialog closes.
void RememberMessageDialogPosition(int32_t left, int32_t top);
// Forgets the position (tests).
void ResetMessageDialogPosition();

// Shows the message dialog through the user-interface hooks and answers the
// id of the pressed button (1 OK, 2 Cancel, 6 Yes, 7 No); beeps for the error
// and warning icons. A bad button set is reported and answers 0.
int32_t MessageDialog(const MessageDialogArgs& args);
