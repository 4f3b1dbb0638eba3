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
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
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

struct CallState {
  ZvxCancellableThing* call = nullptr;
  HWND dialog = nullptr;
  HCURSOR savedCursor = nullptr;
  std::unique_ptr<ThreadHandle> worker;
};

// The open dialogs by call; the worker's thread looks its call up here.
std::mutex g_lock;
std::vector<CallState*> g_open;

HWND DialogOf(const ZvxCancellableThing& call) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto it = g_open.rbegin(); it != g_open.rend(); ++it)
    if ((*it)->call == &call) return (*it)->dialog;
  return nullptr;
}

void Forget(CallState* st) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto it = g_open.begin(); it != g_open.end(); ++it)
    if (*it == st) {
      g_open.erase(it);
      return;
    }
}

void ShowPercent(HWND dlg, double percent) {
  const double p = std::isfinite(percent) ? std::fmin(std::fmax(percent, 0.0), 100.0) : 0.0;
  SendDlgItemMessageA(dlg, kBar, PBM_SETPOS, static_cast<WPARAM>(std::lround(p)), 0);
}

void RunFunction(CallState* st, HWND dlg) {
  // The machine must not sleep under a long call.
  SetThreadExecutionState(ES_CONTINUOUS | kAwayModeRequired);
  try {
    st->call->RunBackground();
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Cancellable script call: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Cancellable script call: an unknown failure");
  }
  SetThreadExecutionState(ES_CONTINUOUS);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kFunctionDone, 0), 0);
}

void Init(HWND dlg, CallState* st) {
  PrepareDialog(dlg, kDialog);
  HWND bar = GetDlgItem(dlg, kBar);
  PlainProgressBar(bar);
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
    std::lock_guard<std::mutex> hold(g_lock);
    g_open.push_back(st);
  }
  st->worker = StartThread([st, dlg] { RunFunction(st, dlg); });
  if (!st->worker) EndDialog(dlg, 0);
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
    Init(hwnd, reinterpret_cast<CallState*>(lparam));
    CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  auto* st = reinterpret_cast<CallState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!st) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == kFunctionDone && lparam == 0) {
        EndDialog(hwnd, 0);
      } else if (id == IDCANCEL) {
        // Stop, the close box and Escape: the function decides when it ends.
        CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
        st->call->RequestCancel();
        SetWindowTextA(hwnd, "Stopping");
        CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      }
      return TRUE;
    }
    case WM_CLOSE: return TRUE;  // only the function's end closes the dialog
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED && AppMainWnd) ShowWindow(AppMainWnd, SW_MINIMIZE);
      return FALSE;
    case WM_SAVE_VIEW_STATE: VucSaveWindow(hwnd); return TRUE;
    case WM_FOREGROUND_CALL:
      if (reinterpret_cast<ZvxCancellableThing*>(lparam) == st->call) st->call->RunForeground();
      return TRUE;
    case WM_DESTROY:
      VucDetach(hwnd);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE);
      if (st->savedCursor) SetCursor(st->savedCursor);
      Forget(st);
      st->dialog = nullptr;
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK CancellableDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Cancellable Script dialog: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Cancellable Script dialog: an unknown failure");
  }
  return FALSE;
}

class Win32CancellableHooks final : public CancellableHooks {
 public:
  void RunCall(ZvxCancellableThing& call) override {
    CallState st;
    st.call = &call;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), GetDlgOwner(), CancellableDlgProc,
                    reinterpret_cast<LPARAM>(&st));
    // The dialog closes only after the function returned; a dialog that could
    // not be made ran nothing.
    if (st.worker) st.worker->Join();
    Forget(&st);
  }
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
