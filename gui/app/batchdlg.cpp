/*
 * Runs the batch processor's modal dialog and registers the batch menu commands. Opening the
 * dialog starts the scanner; its log lines and its end come back through the hooks as posted
 * messages, and the dialog's message handler then updates the list and the buttons. The dialog's
 * handle is shared through an atomic in the hooks, set during setup and cleared on closing. The
 * dialog ends only when the scanner is not running, so a close request during a scan is remembered
 * until the end message arrives.
 */
#include "controls/gui.h"

#include "app/batchdlg.h"
#include "app/winutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/text.h"
#include "scene/doc.h"
#include "shell/batch.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"

namespace {

constexpr int kDialog = 136;
constexpr int kLog = 1182, kStart = 1282, kStopNow = 1245, kStop = 1247, kClose = 1280, kCopy = 1249;
constexpr UINT kMsgLogLine = WM_APP + 136;  // wparam: replace; lparam: malloc'd text
constexpr UINT kMsgScanEnded = 1246;
constexpr UINT_PTR kTimer = 1;

struct BatchDlg {
  BatchProcessor* b = nullptr;
  HWND hwnd = nullptr;
  bool closing = false;  // a close was asked while the scanner ran: it ends once the scan has
};

// The log goes to the terminal that started the program as well; a progress
// line rewrites itself there until the next line comes.
void PrintLogLine(const char* line, bool replaceLast) {
  // One lock covers both the flag and the output, so lines from different threads can't mix and
  // the flag always matches what was printed last.
  static std::mutex lock;
  static bool open = false;  // a progress line without its newline yet
  std::lock_guard<std::mutex> g(lock);
  if (replaceLast) {
    std::fprintf(stdout, "\r%s", line);
  } else {
    // After a progress line, the leading newline moves this line below it instead of letting it
    // run on from the progress text.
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
    // The handle is loaded once, so the test and the post use the same value even if the dialog
    // closes in between. With no dialog the line goes to the terminal alone.
    HWND h = dialog.load();
    if (!h) return;
    // The message is handled after this call has returned, so it carries its own copy. A
    // successful post hands the copy to the receiver, which frees it; after a failed post it is
    // freed here.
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
    // ShellExecuteA reports success with a value above 32; lower values are error codes.
    return r > 32;
  }
  void RunDialog(BatchProcessor& b) override;
  std::atomic<HWND> dialog{nullptr};
};
Win32BatchUiHooks g_hooks;

}  // namespace

bool AskBatchDialogClose() {
  HWND h = g_hooks.dialog.load();
  // True means just that the request was queued; the dialog may stay open until its running job
  // has stopped.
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
  // Replacing deletes the last row and adds the new one at the end: with 10 rows, row 9 goes and
  // the count is 10 again. On an empty list the line is simply added.
  if (replace && n > 0) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(n - 1), 0);
  const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A negative index means the row could not be added; otherwise the list scrolls to show the
  // newest line.
  if (at >= 0) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
}

constexpr ModalAnchor kAnchors[] = {{kLog, 3},   {kStart, 12}, {kStopNow, 12}, {kStop, 12},
                                    {kClose, 12}, {kCopy, 4},   {0, 0}};

void Setup(HWND hwnd, BatchDlg& st) {
  st.hwnd = hwnd;
  RECT rc;
  GetClientRect(GetDlgItem(hwnd, kLog), &rc);
  // The list can scroll sideways over three times its visible width, so 400 pixels give an extent
  // of 1200 for long lines.
  SendDlgItemMessageA(hwnd, kLog, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(3 * (rc.right - rc.left)), 0);
  // The handle must be in place before Start, or the scanner's first lines would miss the list.
  // Lines logged earlier are copied in by the loop below.
  g_hooks.dialog = hwnd;
  for (const std::string& l : st.b->LogLines()) AddLine(hwnd, l.c_str(), false);
  SetRunning(hwnd, true);
  st.b->Start();
  // Each second the timer has the processor log its progress.
  SetTimer(hwnd, kTimer, 1000, nullptr);
}

void Start(HWND hwnd, BatchDlg& st, const PanelEvent&) {
  if (st.b->Running()) return;
  SetRunning(hwnd, true);
  st.b->Start();
}

void Stop(HWND, BatchDlg& st, const PanelEvent&) {
  if (st.b->Running()) st.b->Stop();
}

void StopNow(HWND hwnd, BatchDlg& st, const PanelEvent&) {
  // The question depends on a job running, not on the scanner, so nothing is asked between jobs.
  if (st.b->JobRunning() &&
      MessageBoxA(hwnd, "Cancel running job?", "Zentrovue", MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK)
    st.b->StopNow();
}

void Copy(HWND, BatchDlg& st, const PanelEvent&) { PutClipboardText(st.b->LogText().c_str()); }

void End(HWND hwnd) {
  KillTimer(hwnd, kTimer);
  EndModalDialog(hwnd, 0);
}

// Close and Cancel end the dialog once the scanner stopped.
bool Close(HWND hwnd, BatchDlg& st) {
  // While the scanner runs this does nothing; unlike WM_CLOSE, it does not ask the job to stop.
  if (!st.b->Running()) End(hwnd);
  return false;
}

bool Message(HWND hwnd, BatchDlg& st, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = 1;
  switch (msg) {
    case kMsgLogLine:
      if (char* text = reinterpret_cast<char*>(lparam)) {
        AddLine(hwnd, text, wparam != 0);
        // The text came from strdup in LogLine and belongs to this handler once received.
        free(text);
      }
      return true;
    case kMsgScanEnded:
      SetRunning(hwnd, false);
      // This completes a close that was put off during the scan; without such a request the dialog
      // stays open and can be started again.
      if (st.closing) End(hwnd);
      return true;
    case WM_TIMER:
      if (wparam == kTimer) st.b->LogProgress();
      return true;
    case WM_CLOSE:
      if (!st.b->Running()) {
        End(hwnd);
      } else if (!st.closing) {
        // A close request (the close box, Ctrl+C or SIGTERM): the running job
        // stops, and the dialog closes once the scanner has ended.
        st.closing = true;
        // The closing flag lets this through once, so repeated close requests during the same scan
        // don't stop the job again.
        st.b->CloseRequested();
      }
      return true;
    default: return false;
  }
}

void CloseButton(HWND hwnd, BatchDlg& st, const PanelEvent&) { Close(hwnd, st); }

constexpr ModalCommandRow kCommands[] = {
    {kStart, ModalFn<Start>}, {kStop, ModalFn<Stop>},         {kStopNow, ModalFn<StopNow>},
    {kCopy, ModalFn<Copy>},   {kClose, ModalFn<CloseButton>}, {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "The batch dialog",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .cancel = ModalFn<Close>,
    .anchors = kAnchors,
    .message = ModalFn<Message>,
    .closed = [](HWND, void*) { g_hooks.dialog = nullptr; },
};

void Win32BatchUiHooks::RunDialog(BatchProcessor& b) {
  BatchDlg st;
  st.b = &b;
  // st lives on this stack frame and the handlers work on it by pointer, so it must outlast the
  // modal run.
  RunModalDialog(kHost, AppMainWnd, &st);
  // Messages posted after the dialog went carry texts to free.
  MSG m;
  while (PeekMessageA(&m, nullptr, kMsgLogLine, kMsgLogLine, PM_REMOVE)) free(reinterpret_cast<char*>(m.lParam));
}

}  // namespace

BatchUiHooks& ProgramBatchUiHooks() { return g_hooks; }

void RegisterBatchCommands() {
  // The submit commands differ in the job kind they pass, the folder commands in the number given
  // to OpenBatchFolder.
  RegisterMenuCommand(IDM_FILE_SUBMIT, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_TRACK_SOLVE); });
  RegisterMenuCommand(IDM_FILE_SUBTRK, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_TRACK); });
  RegisterMenuCommand(IDM_FILE_SUBSOLVE, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_SOLVE); });
  RegisterMenuCommand(IDM_FILE_SUBREND, [](SceneDoc& doc, int32_t) { SubmitBatchJob(doc, BATCH_RENDER); });
  RegisterMenuCommand(IDM_FILE_BATINP, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 0); });
  RegisterMenuCommand(IDM_FILE_BATOUT, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 1); });
  RegisterMenuCommand(IDM_FILE_EXPOUT, [](SceneDoc& doc, int32_t) { OpenBatchFolder(doc, 2); });
}
