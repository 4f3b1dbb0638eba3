#include "controls/gui.h"

#include "app/crashdlg.h"

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "shell/crashrec.h"

namespace {

constexpr int kDialog = 145, kMessage = 1314;

INT_PTR CALLBACK CrashDialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      PrepareDialog(hwnd, kDialog);
      SetDlgItemTextA(hwnd, kMessage, reinterpret_cast<const char*>(lparam));
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == CRASH_SAVE_FIRST || id == CRASH_JUST_STOP || id == CRASH_CONTINUE || id == CRASH_NEVER_AGAIN)
        EndDialog(hwnd, id);
      return TRUE;
    }
    case WM_DESTROY:
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t ShowCrashDialog(HWND owner, const char* text) {
  const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), owner, CrashDialogProc,
                                    reinterpret_cast<LPARAM>(text ? text : ""));
  // Without its resource the question still gets an answer: halt.
  return r > 0 ? static_cast<int32_t>(r) : CRASH_JUST_STOP;
}
