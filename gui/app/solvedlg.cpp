/*
 * Runs a solve behind a modal dialog, with the solver on its own thread and the interface thread
 * kept free to draw. RunSolveDialog opens an undo step and the log and starts the dialog. OnInit
 * then starts SolverThread, which reports through DialogRunUi and sends its result as a command.
 * OnResult closes the step and turns the dialog from running to finished, after which OK keeps the
 * solution and Cancel undoes it. Both threads share one SolveDialogRun, so the thread is joined
 * before that object and the step go away.
 */
#include "controls/gui.h"

#include "app/solvedlg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/listenhost.h"
#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/solvout.h"
#include "app/tooltips.h"
#include "app/vucwin.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/recent.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "uikit/ctlgeom.h"
#include "foundation/statreg.h"
#include "foundation/threads.h"
#include "phases/solveall.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/rooms.h"
#include "scene/solverlog.h"
#include "solver/solverun.h"
#include "viewmodel/base/heldstep.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int kDialog = 121;
constexpr int kList = 1182, kCopy = 1251, kBar = 1513;
constexpr int32_t kVucId = 1160;
constexpr int32_t kSolverPanel = 4;
// The solver thread's result, sent (not posted): lParam is the result.
constexpr WPARAM kResultCommand = 7;
// A message box asked for by the solver thread; lParam: an AskRequest.
constexpr UINT WM_SOLVE_ASK = WM_APP + kDialog;
constexpr UINT_PTR kTimer = 1;
constexpr uint32_t VIEW_SEED_PATH = 0x20000, VIEW_SOLVED = 4;
#ifndef ES_AWAYMODE_REQUIRED
#define ES_AWAYMODE_REQUIRED 0x00000040
#endif

NamedTip kOkTip = {"crankui_ok", "Close this window, keeping the solution", nullptr};
NamedTip kCancelTip = {"crankui_cancel",
                       "While solving: stop the solver early. Afterwards: undo the solve and close this window", nullptr};
NamedTip kCopyTip = {"crankui_copy", "Copy the solver's messages to the clipboard", nullptr};
StaticRegistration<NamedTip> kTipReg1(NamedTipList, kOkTip), kTipReg2(NamedTipList, kCancelTip),
    kTipReg3(NamedTipList, kCopyTip);

// Lives on the stack of the thread that asks. The pointer stays valid because SendMessage does not
// return until the dialog has filled in the answer, so this request must not be posted.
struct AskRequest {
  UINT style = MB_OK;
  const char* caption = "";
  const char* text = "";
  int answer = IDOK;
};

struct SolveDialogRun;

// What the running solve shows in the dialog; called on the solver thread.
class DialogRunUi final : public SolveUiHook {
 public:
  explicit DialogRunUi(SolveDialogRun& r) : run(r) {}
  void SetCaption(const char* text) override;
  void ShowLog() override;
  void SetProgress(int32_t percent) override;
  int32_t Message(int32_t kind, const std::string& caption, const std::string& text) override;
  SolveDialogRun& run;
};

// Owned by RunSolveDialog and reached by the solver thread through a plain pointer. OnInit sets
// dlg before it starts the thread, so the solver can read it without a lock.
struct SolveDialogRun {
  SceneDoc* doc = nullptr;
  WorkerStep* step = nullptr;  // the run's group
  HWND dlg = nullptr;
  DialogRunUi ui{*this};
  std::unique_ptr<ThreadHandle> thread;
  std::chrono::steady_clock::time_point start;
  std::string copyCaption = "Copy";
  int32_t undoBefore = 0, undoAfter = 0;  // history lengths around the accept
  // Starts true and turns false in OnResult alone, so it also tells RunSolveDialog that a dialog
  // ended without ever handling a result.
  bool running = true;
  int32_t result = 0;
  // Set by the solver thread before it sends its result: a command 7 from
  // anywhere else is not taken for the end of the run.
  std::atomic<bool> finished{false};
  // Stored before finished is set, so whoever sees finished as true also reads the final value
  // here.
  std::atomic<int32_t> threadResult{0};
};

// The open dialog's run; only the interface thread sets it.
SolveDialogRun* g_run = nullptr;
// AskFromAnyThread compares against this to decide between a direct message box and a request sent
// to the dialog.
DWORD g_uiThread = 0;
std::mutex g_askLock;  // keeps the dialog from closing under a question being sent

void Notify(int64_t id, HWND hwnd, UiEventKind kind) { CurrentMainListenerHooks().NotifyUiEvent(id, hwnd, kind); }

int Ask(HWND owner, UINT style, const char* caption, const char* text) {
  return MessageBoxA(owner, text ? text : "", caption ? caption : "Zentrovue", style | MB_SETFOREGROUND);
}

// A question from any thread: the solver's go to the dialog, which asks on
// the interface thread.
int AskFromAnyThread(UINT style, const char* caption, const char* text) {
  // On the interface thread g_run can be read without the lock, since that thread is the one that
  // writes it. Other threads need the lock for both the test and the send.
  if (GetCurrentThreadId() != g_uiThread) {
    // Held until the user has answered. The interface thread must not take this lock while the
    // dialog is up, or it would wait for a solver that is itself waiting for the interface thread.
    std::lock_guard<std::mutex> hold(g_askLock);
    if (g_run && g_run->dlg) {
      AskRequest rq;
      rq.style = style;
      rq.caption = caption;
      rq.text = text;
      SendMessageA(g_run->dlg, WM_SOLVE_ASK, 0, reinterpret_cast<LPARAM>(&rq));
      return rq.answer;
    }
  }
  return Ask(g_run && g_run->dlg ? g_run->dlg : AppMainWnd, style, caption, text);
}

void DialogRunUi::SetCaption(const char* text) {
  if (run.dlg) SetWindowTextA(run.dlg, text ? text : "");
}

void DialogRunUi::ShowLog() {
  // The log is stored first, then the dialog is told to show it. The message is sent, so the
  // solver goes on after ShowPending has moved the lines into the list.
  SolverLogStore(*run.doc);
  if (run.dlg) SendMessageA(run.dlg, WM_SOLVELOG_SHOW, 0, 0);
}

void DialogRunUi::SetProgress(int32_t percent) {
  // Posted, not sent, so frequent progress reports do not make the solver wait for the interface
  // thread. Values outside the bar's range are clamped: 130 shows as 100.
  if (HWND bar = run.dlg ? GetDlgItem(run.dlg, kBar) : nullptr)
    PostMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
}

int32_t DialogRunUi::Message(int32_t kind, const std::string& caption, const std::string& text) {
  SceneDoc& doc = *run.doc;
  // With no user to answer, the text goes into the log instead of a box that would block the run.
  // Both paths return 1.
  if (doc.quietMode || doc.batch_job) {
    SolverLogAppend(doc, (caption + ": *** " + text).c_str());
    return 1;
  }
  const UINT icon = kind == MSGKIND_ERROR ? MB_ICONERROR : MB_ICONWARNING;
  AskFromAnyThread(MB_OK | icon, caption.c_str(), text.c_str());
  return 1;
}

// The solve dialog's message boxes asked by the solver outside a Crank.
class Win32SolveAskHooks final : public SolveAskHooks {
 public:
  void Warn(const char* caption, const char* text) override {
    AskFromAnyThread(MB_OK | MB_ICONWARNING, caption, text);
  }
  bool AskOkCancel(const char* caption, const char* text) override {
    return AskFromAnyThread(MB_OKCANCEL | MB_ICONQUESTION, caption, text) == IDOK;
  }
};
Win32SolveAskHooks g_ask;

// Panes and floating windows redraw their content.
void RefreshEverything(SceneDoc& doc) {
  RedrawAll(doc, 0);
  // Works on a copy, so a refresh handler that changes the pane list cannot upset the loop.
  // IsWindow skips panes destroyed along the way.
  const std::vector<HWND> panes = AppControlWindows.layoutViews;
  for (HWND w : panes)
    if (w && IsWindow(w)) SendMessageA(w, WM_REFRESH, 0, 0);
}

// The solver thread: keeps the machine awake, solves under the document's
// lock (it alone writes the scene now) and hands the result to the dialog.
void SolverThread(SolveDialogRun* run) {
  SceneDoc& doc = *run->doc;
  // The request belongs to the calling thread, so it is made here and withdrawn below by the same
  // thread with ES_CONTINUOUS alone.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED);
  const int32_t result = run->step->Run([&doc, run]() -> int32_t {
    try {
      // The lock ends with this lambda. The thread therefore does not hold it while the send at
      // the end waits for OnResult to finish on the interface thread.
      std::lock_guard<std::mutex> hold(doc.doc_lock);
      return SolveAllPhases(doc, &run->ui);
    } catch (const std::bad_alloc&) {
      // Running out of memory becomes result 0, which OnResult treats like a cancelled solve, so
      // the dialog still reaches its finished state.
      SolverLogAppend(doc, "*** Out of memory: the solve had to stop.");
      return 0;
    }
  });
  SetThreadExecutionState(ES_CONTINUOUS);
  run->threadResult.store(result);
  run->finished.store(true);
  SendMessageA(run->dlg, WM_COMMAND, kResultCommand, static_cast<LPARAM>(result));
}

// Moves the queued log lines into the list: a line starting with '\r'
// replaces the last one.
void ShowPending(SolveDialogRun& run) {
  HWND list = GetDlgItem(run.dlg, kList);
  // Taken before the list is checked, so the queue is emptied even when there is no list to show
  // it in.
  std::vector<std::string> lines = SolverLogTake(*run.doc);
  if (!list) return;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == '\r') {
      // With "Pass 1" as the last row, "\rPass 2" deletes it and adds "Pass 2", so the count stays
      // the same. On an empty list the line is just added, without its '\r'.
      const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
      if (n > 0) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(n - 1), 0);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str() + 1));
    } else {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
    }
  }
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  // Selecting the last row scrolls the list to the newest line. It is skipped when nothing was
  // taken, so the user's own selection stays.
  if (!lines.empty() && n > 0) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
}

void CopyList(HWND dlg) {
  HWND list = GetDlgItem(dlg, kList);
  if (!list) return;
  std::string text;
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  std::string line;
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT len = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (len < 0) continue;
    // LB_GETTEXT also writes a terminating null, which the reported length leaves out. The buffer
    // gets one more character for it, and the resize below drops it again.
    line.assign(static_cast<size_t>(len) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(len));
    if (text.size() + line.size() + 2 > text.capacity()) text.reserve(text.capacity() + 16384);
    text += line;
    text += "\r\n";
  }
  PutClipboardText(text.c_str());
}

std::string ElapsedText(double seconds) {
  // Each part is rounded down: 3725.9 seconds gives h = 1, m = floor(125.9 / 60) = 2 and s =
  // floor(5.9) = 5, shown as 01:02:05.
  const double h = std::floor(seconds / 3600.0);
  const double m = std::floor((seconds - 3600.0 * h) / 60.0);
  const double s = std::floor(seconds - 3600.0 * h - 60.0 * m);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02.0lf:%02.0lf:%02.0f", h, m, s);
  return buf;
}

double Elapsed(const SolveDialogRun& run) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
}

constexpr ModalAnchor kAnchors[] = {
    {kList, ANCHOR_RIGHT | ANCHOR_BOTTOM},
    {kCopy, ANCHOR_TOP | ANCHOR_BOTTOM},
    {kBar, ANCHOR_TOP | ANCHOR_BOTTOM | ANCHOR_RIGHT},
    {IDOK, ANCHOR_TOP | ANCHOR_BOTTOM | ANCHOR_LEFT | ANCHOR_RIGHT},
    {IDCANCEL, ANCHOR_TOP | ANCHOR_BOTTOM | ANCHOR_LEFT | ANCHOR_RIGHT},
    {0, 0},
};

void OnInit(HWND hwnd, SolveDialogRun& run) {
  SceneDoc& doc = *run.doc;
  run.dlg = hwnd;
  VucEntry* entry = VucAttach(kVucId, 0, 1, VucHandle(hwnd));
  VucRect placed;
  if (entry && entry->GetPlacement(placed) && placed.Width() > 0 && placed.Height() > 0)
    SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.Width(), placed.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  HWND bar = GetDlgItem(hwnd, kBar);
  SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  SendMessageA(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BACK)));
  SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BAR)));
  SetNamedTooltip(GetDlgItem(hwnd, IDOK), kOkTip.name);
  SetNamedTooltip(GetDlgItem(hwnd, IDCANCEL), kCancelTip.name);
  SetNamedTooltip(GetDlgItem(hwnd, kCopy), kCopyTip.name);
  // OK stays disabled until OnResult enables it, and Accept refuses it during the run as well,
  // because the command can also be posted.
  EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
  char caption[64] = "";
  // The Copy button doubles as the clock during the run, so its caption is kept here for OnResult
  // to put back.
  GetDlgItemTextA(hwnd, kCopy, caption, sizeof caption);
  run.copyCaption = caption;

  SolveDialogRun* r = &run;
  doc.solveLogShow = [r] { r->ui.ShowLog(); };
  run.start = std::chrono::steady_clock::now();
  doc.solveLogShown = DocClockSeconds();
  // Started after the window, log callback and start time are set, since the solver may use them
  // at once.
  run.thread = StartThread([r] { SolverThread(r); });
  if (!run.thread) {
    SolverLogAppend(doc, "*** The solver's thread could not be started.");
    run.threadResult.store(0);
    run.finished.store(true);
    // A failed start ends by the same route as a finished run, with result 0. It is posted so that
    // OnResult runs after this set-up has returned.
    PostMessageA(hwnd, WM_COMMAND, kResultCommand, 0);
  }
  SetTimer(hwnd, kTimer, 1000, nullptr);
}

void OnResult(HWND hwnd, SolveDialogRun& run, int32_t result) {
  SceneDoc& doc = *run.doc;
  // Lets the end of the run be handled once; a repeated result command finds running already
  // false.
  if (!run.running) return;
  run.result = result;
  doc.solveLogShow = nullptr;
  ShowWindow(GetDlgItem(hwnd, kBar), SW_HIDE);
  if (result == 0) {
    SetWindowTextA(hwnd, "Cancelled");
    SolverLogAppend(doc, "Cancelled or failed solving.");
  }
  SolverLogClose(doc);
  // Closing the step may add an entry to the history. The counts on either side, say 5 and 6, tell
  // UndoRun whether there is a solve step to take back.
  run.undoBefore = doc.undolist.Count();
  run.step->Close();
  run.undoAfter = doc.undolist.Count();
  KillTimer(hwnd, kTimer);
  // Comes after the closing lines have been logged and while the dialog is still open, so the list
  // shows them too.
  ShowPending(run);
  doc.solveLogShown = DocClockSeconds();
  run.running = false;
  doc.solveRunning.store(0);
  UiState(doc).SetViewFlag(VIEW_SEED_PATH, false);
  UiState(doc).SetViewFlag(VIEW_SOLVED, true);
  SetDlgItemTextA(hwnd, kCopy, run.copyCaption.c_str());
  RefreshEverything(doc);
  EnableWindow(GetDlgItem(hwnd, IDOK), TRUE);
  if (AppMainWnd && IsIconic(AppMainWnd)) ShowWindow(AppMainWnd, SW_RESTORE);
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  // The timer may have hidden the dialog while the main window was minimized, so it is brought
  // back here.
  if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOW);
  SetFocus(GetDlgItem(hwnd, IDOK));
  TaskDoneSound(1);
  Notify(kResultCommand, hwnd, UIEV_AFTER_COMMAND);
  if (PrefInt(PREF_autoCloseSolver, 1) && result != 0 && SolverOutputOpen())
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
}

// Cancel after the run: back to the history length at its end, then the
// "3-D solver" step itself.
void UndoRun(HWND hwnd, SolveDialogRun& run) {
  SceneDoc& doc = *run.doc;
  // With undoAfter 6 and 8 entries now, this undoes two later changes, and the line after the loop
  // undoes the solve itself, back to 5.
  for (int32_t n = doc.undolist.Count(); n > run.undoAfter; n = doc.undolist.Count()) {
    doc.UndoStep();
    // Stops if an undo did not shorten the history, which would otherwise loop forever.
    if (doc.undolist.Count() >= n) break;
  }
  if (run.undoAfter > run.undoBefore && doc.undolist.Count() == run.undoAfter) doc.UndoStep();
  RefreshActiveObject(doc);
  RefreshEverything(doc);
  EndModalDialog(hwnd, 0);
}

// OK (posted from outside while the solve runs too) once the run has ended.
bool Accept(HWND, SolveDialogRun& run) { return !run.running; }

// Cancel stops the run, else undoes it.
bool CancelRun(HWND hwnd, SolveDialogRun& run) {
  // During the run this is just a request to stop: the dialog stays open until the solver returns
  // and its result arrives. UndoRun closes the dialog itself, hence false in both cases.
  if (run.running)
    run.doc->solveStop.store(2);
  else
    UndoRun(hwnd, run);
  return false;
}

void Copy(HWND hwnd, SolveDialogRun&, const PanelEvent&) { CopyList(hwnd); }

bool Message(HWND hwnd, SolveDialogRun& run, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  SceneDoc& doc = *run.doc;
  *result = TRUE;
  switch (msg) {
    case WM_COMMAND:
      // The thread's result, announced by OnResult itself.
      if (wparam != kResultCommand) return false;
      // The result is read from the run, not from lparam, and is accepted only once the thread has
      // set finished.
      if (run.finished.load()) OnResult(hwnd, run, run.threadResult.load());
      return true;
    case WM_TIMER:
      if (wparam != kTimer) {
        *result = FALSE;
        return true;
      }
      if (run.running) {
        const double t = Elapsed(run);
        SetDlgItemTextA(hwnd, kCopy, ElapsedText(t).c_str());
        // Ticks come about a second apart, so this acts on the first few: if the user minimized
        // the main window early in the run, the dialog goes with it.
        if (AppMainWnd && IsIconic(AppMainWnd) && IsWindowVisible(hwnd) && t < 4.0) ShowWindow(hwnd, SW_HIDE);
      }
      return true;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MINIMIZE && AppMainWnd) ShowWindow(AppMainWnd, SW_MINIMIZE);
      *result = FALSE;
      return true;
    case WM_CLOSE:
      // Closing the window during the run asks for a stop, as Cancel does. Afterwards it counts as
      // OK and keeps the solution, unlike Cancel.
      if (run.running)
        doc.solveStop.store(2);
      else
        EndModalDialog(hwnd, IDOK);
      return true;
    case WM_SOLVELOG_SHOW: ShowPending(run); return true;
    case WM_SOLVE_ASK: {
      auto* rq = reinterpret_cast<AskRequest*>(lparam);
      // Runs on the interface thread while the solver is blocked in SendMessage; the answer is
      // written straight into the solver's request.
      if (rq) rq->answer = Ask(hwnd, rq->style, rq->caption, rq->text);
      return true;
    }
    case WM_SAVE_VIEW_STATE: VucSaveWindow(VucHandle(hwnd)); return true;
    default: return false;
  }
}

void Closed(HWND hwnd, SolveDialogRun& run) {
  KillTimer(hwnd, kTimer);
  VucDetach(VucHandle(hwnd));
  SolverLogClear(*run.doc);
}

constexpr ModalCommandRow kCommands[] = {{kCopy, ModalFn<Copy>}, {0, nullptr}};

const ModalHostDef kHost = {
    .name = "3-D solver",
    .dialog = kDialog,
    .setup = ModalFn<OnInit>,
    .commands = kCommands,
    .ok = ModalFn<Accept>,
    .cancel = ModalFn<CancelRun>,
    .anchors = kAnchors,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

// The executor's solve: the run in the dialog, the placement in the
// controls' form (its failures in a box).
class DialogControlSolveHooks final : public ControlSolveHooks {
 public:
  explicit DialogControlSolveHooks(ControlSolveHooks& placement) : placement_(placement) {}
  void AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork& work, int32_t object, bool shift) override {
    placement_.AutoPlaceCoordSys(doc, work, object, shift);
  }
  // A solve started by a command may switch rooms, as stayInRoom is passed as 0; mode goes on as
  // fullAuto.
  void RunSolveStep(SceneDoc& doc, int32_t mode) override { RunSolveDialog(doc, mode, 0); }

 private:
  ControlSolveHooks& placement_;
};

DialogControlSolveHooks g_controlSolve(PlacementControlSolveHooks());

}  // namespace

bool SolveDialogOpen() { return g_run != nullptr; }

// Blocks until the dialog closes. Returns -1 if no solve ran, IDOK if the solution was kept and 0
// if it was undone.
int32_t RunSolveDialog(SceneDoc& doc, int32_t fullAuto, int32_t stayInRoom) {
  if (g_run) return -1;
  if (doc.holding) {
    MessageBoxA(AppMainWnd, "A solve cannot start while another change is still open.", "Zentrovue",
                MB_OK | MB_ICONWARNING);
    return -1;
  }
  g_uiThread = GetCurrentThreadId();
  if (!stayInRoom && PrefInt(PREF_switchSolve, 1)) {
    const int32_t room = RoomList(doc).FindByPanel(kSolverPanel);
    if (room >= 0) CurrentMainViewHooks().SelectRoom(doc, room, 0);
  }
  WorkerStep step("3-D solver");
  step.Open(doc);
  SolverLogClear(doc);
  SolverLogOpen(doc);
  doc.solveFullAuto = fullAuto ? 1 : 0;
  // Cleared before the thread exists, so a stop request left from an earlier run cannot end this
  // one.
  doc.solveStop.store(0);
  doc.solveRunning.store(1);

  auto run = std::make_unique<SolveDialogRun>();
  run->doc = &doc;
  run->step = &step;
  g_run = run.get();
  const INT_PTR r = RunModalDialog(kHost, AppMainWnd, run.get());
  // Must come before run and step are destroyed, since the thread uses both until it returns. It
  // must also stay ahead of the lock below, which a question from the solver may hold.
  if (run->thread) run->thread->Join();
  {
    std::lock_guard<std::mutex> hold(g_askLock);
    g_run = nullptr;
  }
  if (run->running) {
    // The dialog never came up: nothing ran.
    doc.solveLogShow = nullptr;
    SolverLogClose(doc);
    // No result was handled, so the step is still open and is abandoned here instead of closed.
    step.Abandon();
    doc.solveRunning.store(0);
    return -1;
  }
  SolverOutputsToEnd(doc);
  if (r == IDOK) {
    RefreshEverything(doc);
    CurrentSolveStepHooks().RunPostSolveScript(doc);
  }
  if (PrefInt(PREF_switchSolve, 1)) DoControlCommand(doc, CMD_FILL_ALL, 1);
  RefreshEverything(doc);
  return static_cast<int32_t>(r);
}

void RunSolveMessage(SceneDoc& doc, WPARAM wparam, LPARAM lparam) {
  // Requests that arrive during a solve are dropped, not queued.
  if (g_run || doc.solveRunning.load() != 0) return;
  RunSolveDialog(doc, wparam != 0 ? 1 : 0, lparam != 0 ? 1 : 0);
}

void InstallSolveDialog() {
  // Must be called on the interface thread. Setting the id here lets questions asked before the
  // first solve dialog go straight to a message box.
  g_uiThread = GetCurrentThreadId();
  RegisterControlCommand(CMD_GO, GoHandler(ProgramListenerControlHooks(), g_controlSolve));
}

ControlSolveHooks& ProgramControlSolveHooks() { return g_controlSolve; }

SolveAskHooks& ProgramSolveAskHooks() { return g_ask; }
