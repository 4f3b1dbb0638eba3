/*
 * Runs a cancellable call on a worker thread while a modal dialog on the calling thread shows its
 * message, title and percent. RunCall keeps a CallState on its stack; Init lists it in g_open and
 * starts the worker. From there the worker reaches the dialog through DialogOf and window
 * messages, which Windows delivers on the dialog's thread. The worker's last message closes the
 * dialog, and RunCall joins the thread before the state goes away.
 */
#include "controls/gui.h"

#include "app/cancelldlg.h"

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwnd.h"
#include "app/winutil.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "kodrel/kdvcancel.h"
#include "prefs/colors.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int kDialog = 242;
constexpr int kMessage = 1298, kBar = 1326;
constexpr int kFunctionDone = 1;  // the worker's command when the function has returned
constexpr UINT WM_FOREGROUND_CALL = 3869;
// Away mode: the machine keeps working while it looks asleep (not in every header).
constexpr EXECUTION_STATE kAwayModeRequired = 0x00000040;

// Lives on RunCall's stack, and both threads hold pointers to it, so it must outlast the worker
// and its entry in g_open.
struct CallState {
  ZvxCancellableThing* call = nullptr;
  HWND dialog = nullptr;
  HCURSOR savedCursor = nullptr;
  // Stays empty when no dialog was made or the thread did not start; RunCall tests it before
  // joining.
  std::unique_ptr<ThreadHandle> worker;
};

// The open dialogs by call; the worker's thread looks its call up here.
std::mutex g_lock;
std::vector<CallState*> g_open;

// Searches newest first, so a call listed twice gets its latest dialog. The lock is released on
// return, before callers send to the window: the dialog's thread takes the same lock in Forget,
// and a sender still holding it could leave both threads waiting.
HWND DialogOf(const ZvxCancellableThing& call) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto it = g_open.rbegin(); it != g_open.rend(); ++it)
    if ((*it)->call == &call) return (*it)->dialog;
  return nullptr;
}

// Does nothing when the state is not listed, so Closed and RunCall can both call it.
void Forget(CallState* st) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto it = g_open.begin(); it != g_open.end(); ++it)
    if (*it == st) {
      g_open.erase(it);
      return;
    }
}

// Clamps to the bar's range of 0 to 100 and rounds: 41.5 shows 42, 150 shows 100, -5 shows 0. NaN
// and both infinities show 0.
void ShowPercent(HWND dlg, double percent) {
  const double p = std::isfinite(percent) ? std::fmin(std::fmax(percent, 0.0), 100.0) : 0.0;
  SendDlgItemMessageA(dlg, kBar, PBM_SETPOS, static_cast<WPARAM>(std::lround(p)), 0);
}

void RunFunction(CallState* st, HWND dlg) {
  // The machine must not sleep under a long call.
  SetThreadExecutionState(ES_CONTINUOUS | kAwayModeRequired);
  // Nothing thrown may leave this function: an exception is logged, and the closing message below
  // is still sent, without which the dialog would stay open.
  try {
    st->call->RunBackground();
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Cancellable script call: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Cancellable script call: an unknown failure");
  }
  // The execution state belongs to the calling thread, so this same thread has to clear it.
  SetThreadExecutionState(ES_CONTINUOUS);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kFunctionDone, 0), 0);
}

void Init(HWND dlg, CallState& state) {
  CallState* st = &state;
  HWND bar = GetDlgItem(dlg, kBar);
  PlainProgressBar(bar);
  // A progress bar drawn with visual styles ignores these two colour messages.
  SendMessageA(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BACK)));
  SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BAR)));
  SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  if (HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(150)))
    SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  PlaceDialogFromEntry(dlg, VucAttach(kDialog, 0, 1, dlg));
  // What the function set before the dialog came.
  SetDlgItemTextA(dlg, kMessage, st->call->Message().c_str());
  const std::string title = st->call->Title();
  if (!title.empty()) SetWindowTextA(dlg, title.c_str());
  ShowPercent(dlg, st->call->Percent());
  st->savedCursor = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  st->dialog = dlg;
  {
    // The state is listed before the worker starts; otherwise an early Foreground would return
    // false and an early Changed would be dropped.
    std::lock_guard<std::mutex> hold(g_lock);
    g_open.push_back(st);
  }
  st->worker = StartThread([st, dlg] { RunFunction(st, dlg); });
  // Without a worker no closing message will come, so the dialog ends here and the function has
  // not run.
  if (!st->worker) EndModalDialog(dlg, 0);
}

// Stop, the close box and Escape: the function decides when it ends.
bool Stop(HWND hwnd, CallState& st) {
  st.call->RequestCancel();
  SetWindowTextA(hwnd, "Stopping");
  return false;
}

bool Message(HWND hwnd, CallState& st, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = TRUE;
  switch (msg) {
    case WM_COMMAND:
      // The worker's word that the function returned (no control's).
      if (LOWORD(wparam) != kFunctionDone) return false;
      // Control notifications carry the control's handle in lparam; the worker sends 0, which
      // tells its message from a control with the same id.
      if (lparam == 0) EndModalDialog(hwnd, 0);
      return true;
    case WM_CLOSE: return true;  // only the function's end closes the dialog
    case WM_SIZE:
      // The modal dialog takes the main window down with it when minimized.
      if (wparam == SIZE_MINIMIZED && AppMainWnd) ShowWindow(AppMainWnd, SW_MINIMIZE);
      *result = FALSE;
      return true;
    case WM_SAVE_VIEW_STATE: VucSaveWindow(hwnd); return true;
    case WM_FOREGROUND_CALL:
      // Runs on the dialog's thread while the worker waits inside SendMessageA; the pointer check
      // keeps it to this dialog's own call.
      if (reinterpret_cast<ZvxCancellableThing*>(lparam) == st.call) st.call->RunForeground();
      return true;
    default: return false;
  }
}

void Closed(HWND hwnd, CallState& st) {
  VucDetach(hwnd);
  if (st.savedCursor) SetCursor(st.savedCursor);
  // From here on DialogOf no longer finds this dialog, so Foreground returns false and Changed
  // does nothing.
  Forget(&st);
  st.dialog = nullptr;
}

const ModalHostDef kHost = {
    .name = "Cancellable Script dialog",
    .dialog = kDialog,
    .setup = ModalFn<Init>,
    .cancel = ModalFn<Stop>,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

class Win32CancellableHooks final : public CancellableHooks {
 public:
  void RunCall(ZvxCancellableThing& call) override {
    CallState st;
    st.call = &call;
    RunModalDialog(kHost, GetDlgOwner(), &st);
    // The dialog closes only after the function returned; a dialog that could
    // not be made ran nothing.
    if (st.worker) st.worker->Join();
    Forget(&st);
  }
  // Returns true only after the dialog's thread has handled the message, and false when the call
  // has no open dialog.
  bool Foreground(ZvxCancellableThing& call) override {
    HWND dlg = DialogOf(call);
    if (!dlg) return false;
    SendMessageA(dlg, WM_FOREGROUND_CALL, 0, reinterpret_cast<LPARAM>(&call));
    return true;
  }
  void Changed(ZvxCancellableThing& call, int32_t what) override {
    HWND dlg = DialogOf(call);
    if (!dlg) return;
    if (what == CANCEL_CHANGED_MESSAGE) SetDlgItemTextA(dlg, kMessage, call.Message().c_str());
    if (what == CANCEL_CHANGED_PERCENT) ShowPercent(dlg, call.Percent());
    if (what == CANCEL_CHANGED_TITLE) SetWindowTextA(dlg, call.Title().c_str());
  }

};

Win32CancellableHooks g_hooks;

}  // namespace

CancellableHooks& ProgramCancellableHooks() { return g_hooks; }
