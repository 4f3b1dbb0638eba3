#include "controls/gui.h"

#include "app/kdvhost.h"

#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "foundation/hookform.h"
#include "foundation/uihooks.h"
#include "kodrel/interp.h"

namespace {

constexpr int kDialog = 186;  // the program's progress dialog
constexpr ULONGLONG kShowAfterMs = 1000;
constexpr ULONGLONG kPumpEveryMs = 15;

// Cancel, Escape and the close box: the run stops at its next poll.
void Stop(HWND hwnd, KdvInterp& in, const PanelEvent& e) {
  if (e.id != IDCANCEL) return;
  in.stopRequest.store(1);
  EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
}

bool CloseBox(HWND, KdvInterp& in, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != WM_CLOSE) return false;
  in.stopRequest.store(1);
  *result = 1;
  return true;
}

const ModalCommandRow kProgressCommands[] = {{0, ModalFn<Stop>}};

// A window of its own over the run, shown by its opener; nothing announced.
const ModalHostDef kProgressHost = {
    .name = "Script progress",
    .dialog = kDialog,
    .setup = [](HWND hwnd, void*) { SendDlgItemMessageA(hwnd, 1819, PBM_SETRANGE32, 0, 100); },
    .commands = kProgressCommands,
    .message = ModalFn<CloseBox>,
    .refreshAfterCommand = false,
    .showCommand = SW_HIDE,
    .okCancel = false,
    .listed = false,
    .quietCommands = true,
    .announces = false,
};

class Win32KdvHost : public KdvHost {
 public:
  explicit Win32KdvHost(KdvHost& below) : scene_(below) {}
  int32_t CurrentFrame(SceneDoc* doc) override { return scene_.CurrentFrame(doc); }
  void RegisterSceneGlobals(KdvInterp& interp, bool minimal) override { scene_.RegisterSceneGlobals(interp, minimal); }
  void ApplyDeletions(KdvInterp& interp) override { scene_.ApplyDeletions(interp); }
  int32_t AxisXforms(SceneDoc* doc, int32_t mode, Transform* userToInternal, Transform* internalToUser) override {
    return scene_.AxisXforms(doc, mode, userToInternal, internalToUser);
  }
  std::string SystemScriptFolder() override { return scene_.SystemScriptFolder(); }
  bool ResetRoomsToFactory() override { return scene_.ResetRoomsToFactory(); }
  int32_t ErrorBox(SceneDoc*, const char* title, const char* text) override {
    return UiMessageBox(title, text, UIB_OK | UII_WARNING);
  }

  // Only the outermost run on the user-interface thread shows its progress.
  void RunBegins(KdvInterp& in) override {
    if (!OnUiThread() || runs_++ != 0) return;
    run_ = &in;
    thread_ = GetCurrentThreadId();
    start_ = GetTickCount64();
    lastPump_ = 0;
  }

  // After a second the progress dialog shows and the program's messages run
  // (repaints, the dialog's Cancel) while the main window takes no input.
  void Poll(KdvInterp& in) override {
    scene_.Poll(in);
    if (&in != run_ || GetCurrentThreadId() != thread_) return;
    const ULONGLONG now = GetTickCount64();
    if (!dialog_) {
      if (now - start_ < kShowAfterMs) return;
      Open(in);
    }
    if (now - lastPump_ < kPumpEveryMs) return;
    lastPump_ = now;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Kept for the main loop; the run stops.
        PostQuitMessage(static_cast<int>(msg.wParam));
        in.stopRequest.store(1);
        break;
      }
      if (dialog_ && IsDialogMessageA(dialog_, &msg)) continue;
      if (Deferred(msg, in)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  void RunEnds(KdvInterp& in) override {
    if (!OnUiThread() || runs_ == 0 || --runs_ != 0 || &in != run_) return;
    Close();
    run_ = nullptr;
    // What was asked of the main window meanwhile, in its order.
    std::vector<MSG> later;
    later.swap(deferred_);
    for (const MSG& m : later) PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
  }

 private:
  // Batch jobs run their scripts on the scanner's thread: no dialog for them.
  static bool OnUiThread() {
    return AppMainWnd && GetWindowThreadProcessId(AppMainWnd, nullptr) == GetCurrentThreadId();
  }
  // Commands, script starts and the close posted to the main window wait
  // for the run's end (the scene is the script's meanwhile); a close also
  // stops the run.
  bool Deferred(const MSG& msg, KdvInterp& in) {
    if (!AppMainWnd || msg.hwnd != AppMainWnd) return false;
    if (msg.message != WM_COMMAND && msg.message != WM_SYSCOMMAND && msg.message != WM_CLOSE &&
        msg.message != WM_RUN_SCRIPT)
      return false;
    if (msg.message == WM_CLOSE) in.stopRequest.store(1);
    deferred_.push_back(msg);
    return true;
  }
  void Open(KdvInterp& in) {
    dialog_ = OpenHostWindow(kProgressHost, AppMainWnd, &in);
    if (!dialog_) return;
    std::string caption = "Running Script";
    if (in.title && *in.title) caption += std::string(": ") + in.title;
    SetWindowTextA(dialog_, caption.c_str());
    if (AppMainWnd) {
      // Centred over the main window.
      RECT m, d;
      if (GetWindowRect(AppMainWnd, &m) && GetWindowRect(dialog_, &d))
        SetWindowPos(dialog_, nullptr, (m.left + m.right - (d.right - d.left)) / 2,
                     (m.top + m.bottom - (d.bottom - d.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      EnableWindow(AppMainWnd, FALSE);
    }
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    SetFocus(GetDlgItem(dialog_, IDCANCEL));
  }

  void Close() {
    if (!dialog_) return;
    if (AppMainWnd) EnableWindow(AppMainWnd, TRUE);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    if (AppMainWnd) SetForegroundWindow(AppMainWnd);
  }

  KdvHost& scene_;
  int32_t runs_ = 0;
  KdvInterp* run_ = nullptr;
  DWORD thread_ = 0;
  ULONGLONG start_ = 0, lastPump_ = 0;
  HWND dialog_ = nullptr;
  std::vector<MSG> deferred_;
};

}  // namespace

KdvHost& ProgramKdvHost(KdvHost& below) { return HookFormOver<Win32KdvHost>(below); }
