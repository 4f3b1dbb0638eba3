#include "controls/gui.h"

#include "app/crashdlg.h"

#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "shell/crashrec.h"

namespace {

constexpr int kDialog = 145, kMessage = 1314;

void ShowMessage(HWND dlg, const char& text) { SetDlgItemTextA(dlg, kMessage, &text); }

const ModalCommandRow kCrashCommands[] = {
    {CRASH_SAVE_FIRST, ModalEndWithId},
    {CRASH_JUST_STOP, ModalEndWithId},
    {CRASH_CONTINUE, ModalEndWithId},
    {CRASH_NEVER_AGAIN, ModalEndWithId},
    {},
};

// After a failure: the system's colours and no events for its buttons; Esc
// and the close box answer nothing.
const ModalHostDef kCrashHost = {
    .name = "crash dialog",
    .dialog = kDialog,
    .setup = ModalFn<ShowMessage>,
    .commands = kCrashCommands,
    .okCancel = false,
    .plainColours = true,
    .quietCommands = true,
};

}  // namespace

int32_t ShowCrashDialog(HWND owner, const char* text) {
  const INT_PTR r = RunModalDialog(kCrashHost, owner, const_cast<char*>(text ? text : ""));
  // Without its resource the question still gets an answer: halt.
  return r > 0 ? static_cast<int32_t>(r) : CRASH_JUST_STOP;
}
