#include "controls/gui.h"

#include "app/batchdlg.h"
#include "app/winutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/text.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "shell/batch.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "shell/startup.h"

namespace {

constexpr int kDialog = 136;
constexpr int kLog = 1182, kStart = 1282, kStopNow = 1245, kStop = 1247, kClose = 1280, kCopy = 1249;
constexpr UINT kMsgLogLine = WM_APP + 136;  // wparam: replace; lparam: malloc'd text
constexpr UINT kMsgScanEnded = 1246;
constexpr UINT_PTR kTimer = 1;

struct BatchDlg {
  BatchProcessor* b = nullptr;
  HWND hwnd = nullptr;
  ResizeAnchor anchors[6];
  bool closing = false;  // a close was asked while the scanner ran: it ends once the scan has
};

// The log goes to the terminal that started the program as well; a progress
// line rewrites itself there until the next line comes.
void PrintLogLine(const char* line, bool replaceLast) {
  static std::mutex lock;
  static bool open = false;  // a progress line without its newline yet
  std::lock_guard<std::mutex> g(lock);
  if (replaceLast) {
    std::fprintf(stdout, "\r%s", line);
  } else {
    std::fprintf(stdout, "%s%s\n", open ? "\n" : "", line);
  }
  open = replaceLast;
  std::fflush(stdout);
}

// Lines and the scan's end reach the dialog as posted messages from the scanner.
class Win32BatchUiHooks final : public BatchUiHooks {
 public:
  void LogLine(const char* line, bool replaceLast) override {
    PrintLogLine(line ? line : "", replaceLast);
    HWND h = dialog.load();
    if (!h) return;
    char* copy = strdup(line ? line : "");
    if (!PostMessageA(h, kMsgLogLine, replaceLast ? 1 : 0, reinterpret_cast<LPARAM>(copy))) free(copy);
  }
  void ScanEnded(BatchProcessor&) override {
    if (HWND h = dialog.load()) PostMessageA(h, kMsgScanEnded, 0, 0);
  }
  bool ShellOpen(const char* path) override {
    const std::string dos = WindowsPathOf(path ? path : "");
    const auto r =
        reinterpret_cast<INT_PTR>(ShellExecuteA(AppMainWnd, "open", dos.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32;
  }
  void RunDialog(BatchProcessor& b) override;
  std::atomic<HWND> dialog{nullptr};
};
Win32BatchUiHooks g_hooks;

}  // namespace

bool AskBatchDialogClose() {
  HWND h = g_hooks.dialog.load();
  return h && PostMessageA(h, WM_CLOSE, 0, 0);
}

namespace {

void SetRunning(HWND hwnd, bool running) {
  EnableWindow(GetDlgItem(hwnd, kStart), !running);
  EnableWindow(GetDlgItem(hwnd, kClose), !running);
  EnableWindow(GetDlgItem(hwnd, kStop), running);
  EnableWindow(GetDlgItem(hwnd, kStopNow), running);
}

void AddLine(HWND hwnd, const char* text, bool replace) {
  HWND list = GetDlgItem(hwnd, kLog);
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (replace && n > 0) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(n - 1), 0);
  const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (at >= 0) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
}

INT_PTR OnInitDialog(HWND hwnd, LPARAM lparam, BatchDlg* st) {
  st = reinterpret_cast<BatchDlg*>(lparam);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
  st->hwnd = hwnd;
  PrepareDialog(hwnd, kDialog);
  const int ids[6] = {kLog, kStart, kStopNow, kStop, kClose, kCopy};
  const int flags[6] = {3, 12, 12, 12, 12, 4};
  for (int i = 0; i < 6; ++i) {
    st->anchors[i].controlId = ids[i];
    st->anchors[i].flags = flags[i];
    st->anchors[i].Apply(hwnd);
  }
  RECT rc;
  GetClientRect(GetDlgItem(hwnd, kLog), &rc);
  SendDlgItemMessageA(hwnd, kLog, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(3 * (rc.right - rc.left)), 0);
  g_hooks.dialog = hwnd;
  for (const std::string& l : st->b->LogLines()) AddLine(hwnd, l.c_str(), false);
  SetRunning(hwnd, true);
  st->b->Start();
  SetTimer(hwnd, kTimer, 1000, nullptr);
  CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
  return 1;
}

INT_PTR OnCommand(HWND hwnd, WPARAM wparam, BatchDlg* st) {
  if (!st) return 0;
  const int id = LOWORD(wparam);
  CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
  BatchProcessor& b = *st->b;
  switch (id) {
    case kStart:
      if (!b.Running()) {
        SetRunning(hwnd, true);
        b.Start();
      }
      break;
    case kStop:
      if (b.Running()) b.Stop();
      break;
    case kStopNow:
      if (b.JobRunning() && MessageBoxA(hwnd, "Cancel running job?", "Zentrovue",
                                        MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK)
        b.StopNow();
      break;
    case kCopy: PutClipboardText(b.LogText().c_str()); break;
    case kClose:
    case IDCANCEL:
      if (!b.Running()) {
        KillTimer(hwnd, kTimer);
        EndDialog(hwnd, 0);
      }
      break;
    default: break;
  }
  CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
  return 1;
}


INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<BatchDlg*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog(hwnd, lparam, st);
    case kMsgLogLine: {
      char* text = reinterpret_cast<char*>(lparam);
      if (text) {
        AddLine(hwnd, text, wparam != 0);
        free(text);
      }
      return 1;
    }
    case kMsgScanEnded:
      if (!st) return 1;
      SetRunning(hwnd, false);
      if (st->closing) {
        KillTimer(hwnd, kTimer);
        EndDialog(hwnd, 0);
      }
      return 1;
    case WM_TIMER:
      if (st && wparam == kTimer) st->b->LogProgress();
      return 1;
    case WM_SIZE:
      if (st) {
        for (ResizeAnchor& a : st->anchors) a.Apply(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_CLOSE:
      if (!st) return 1;
      if (!st->b->Running()) {
        KillTimer(hwnd, kTimer);
        EndDialog(hwnd, 0);
      } else if (!st->closing) {
        // A close request (the close box, Ctrl+C or SIGTERM): the running job
        // stops, and the dialog closes once the scanner has ended.
        st->closing = true;
        st->b->CloseRequested();
      }
      return 1;
    case WM_COMMAND:
      return OnCommand(hwnd, wparam, st);
    case WM_DESTROY:
      g_hooks.dialog = nullptr;
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE);
      return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK BatchDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("The batch dialog failed: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("The batch dialog failed.");
  }
  return 0;
}

void Win32BatchUiHooks::RunDialog(BatchProcessor& b) {
  BatchDlg st;
  st.b = &b;
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), AppMainWnd, BatchDlgProc,
                  reinterpret_cast<LPARAM>(&st));
  // Messages posted after the dialog went carry texts to free.
  MSG m;
  while (PeekMessageA(&m, nullptr, kMsgLogLine, kMsgLogLine, PM_REMOVE)) free(reinterpret_cast<char*>(m.lParam));
}

}  // namespace

BatchUiHooks& ProgramBatchUiHooks() { return g_hooks; }

void RegisterBatchCommands() {
  AppStartupSteps().runBatchJobs = [](SceneDoc& doc) { RunBatchProcessor(doc); };
  RegisterMenuCommand(IDM_FILE_SUBMIT, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_TRACK_SOLVE); });
  RegisterMenuCommand(IDM_FILE_SUBTRK, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_TRACK); });
  RegisterMenuCommand(IDM_FILE_SUBSOLVE, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_SOLVE); });
  RegisterMenuCommand(IDM_FILE_SUBREND, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_RENDER); });
  RegisterMenuCommand(IDM_FILE_BATINP, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 0); });
  RegisterMenuCommand(IDM_FILE_BATOUT, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 1); });
  RegisterMenuCommand(IDM_FILE_EXPOUT, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 2); });
}
