// User-interface events reported to snooping remote clients (NotifyUiEvent):
// what a note says happened. The numbers are those the clients read.
#pragma once

#include <cstdint>

enum UiEventKind : int32_t {
  UIEV_DISCONNECT = -1,      // no window: the clients close their connections
  UIEV_BEFORE_COMMAND = 1,   // id: the command word
  UIEV_AFTER_COMMAND = 2,
  UIEV_DIALOG_OPEN = 4,      // id: the dialog's resource id
  UIEV_DIALOG_CLOSE = 5,
  UIEV_MAIN_MOVED = 7,       // id 0: the main window
  UIEV_MAIN_MINIMIZED = 8,
  UIEV_MAIN_DESTROYED = 9,
  UIEV_UNDO_CHANGED = 10,
  UIEV_SOLVE_REQUEST = 13,   // a panel's solve handed to the assistant
  UIEV_SOLVE_DONE = 14,
  UIEV_WINDOW_RECT = 15,
  UIEV_RUN_MWJ = 43,
};
