/*
 * Runs a long job on a thread of its own behind a modal progress dialog and returns the job's
 * result to the caller. Win32ProgressHooks::Run opens the dialog, whose Setup starts the thread; a
 * timer moves the bar once a second from the job's progress value. The worker's result arrives as
 * a kJobDone command, which ends the dialog. Cancel only raises the job's flag, so the worker has
 * to notice it and return.
 */
#include "controls/gui.h"

#include "app/progdlg.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "foundation/threads.h"
#include "prefs/colors.h"
#include "scene/doc.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/progjob.h"
#include "shots/uvmap.h"

namespace {

constexpr int kDialog = 186;
constexpr int kBar = 1819;
constexpr int kJobDone = 7;  // the worker's command: its result in the high word
constexpr UINT_PTR kTimer = 0;

// The job and the worker belong to the caller of Run and are only pointed to. Run joins the thread
// before it returns, so both outlive their use on it.
struct ProgState {
  ProgressJob* job = nullptr;
  const std::function<int32_t()>* worker = nullptr;
  std::unique_ptr<ThreadHandle> thread;
};

void ShowProgress(HWND hwnd, ProgressJob& job) {
  // A job without a progress value shows 0. Others are clamped and rounded: -3 gives 0, 42.6 gives
  // 43 and 250 gives 100.
  const double p = job.progress ? job.progress->load() : 0.0;
  SendDlgItemMessageA(hwnd, kBar, PBM_SETPOS, static_cast<WPARAM>(p < 0 ? 0 : p > 100 ? 100 : std::lround(p)), 0);
}

// With the test doors open, job number $ZENTROVUE_HOLD_JOB (counted from 1
// since the start) waits at its start until its Cancel is pressed (at most
// five minutes), so a test can cancel a job that would end before the click.
bool HoldThisJob() {
  // Read once, at the first call. Without the test doors or the variable it is 0, which no job
  // matches because the count starts at 1.
  static const int32_t held = [] {
    const char* n = std::getenv("ZENTROVUE_HOLD_JOB");
    return TestDoorsOpen() && n ? std::atoi(n) : 0;
  }();
  static std::atomic<int32_t> started{0};
  return started.fetch_add(1) + 1 == held;
}

void HoldUntilCancel(const ProgressJob& job) {
  // A job without a cancel flag is neither held nor counted, since the test leaves before
  // HoldThisJob.
  if (!job.cancel || !HoldThisJob()) return;
  const ULONGLONG end = GetTickCount64() + 5 * 60 * 1000;
  while (job.cancel->load() == 0 && GetTickCount64() < end) Sleep(5);
}

// The worker's thread: whatever the worker does, the dialog hears its result.
void RunWorker(const ProgressJob* job, const std::function<int32_t()>* worker, HWND hwnd) {
  HoldUntilCancel(*job);
  // Stays 0 when the worker throws, so a failure reaches the caller as 0. An exception that left
  // the thread would end the program.
  int32_t r = 0;
  try {
    r = (*worker)();
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Progress job: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Progress job: an unknown failure");
  }
  // Sent even after a failure, as the dialog would otherwise never close. Only the low 16 bits of
  // the result travel, so a worker's answer has to fit in them.
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(kJobDone, r & 0xFFFF), 0);
}

void Setup(HWND hwnd, ProgState& st) {
  // Set before the thread starts, so that the worker finds the dialog in the job.
  st.job->dialog = hwnd;
  PlainProgressBar(GetDlgItem(hwnd, kBar));
  SendDlgItemMessageA(hwnd, kBar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BACK)));
  SendDlgItemMessageA(hwnd, kBar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BAR)));
  SendDlgItemMessageA(hwnd, kBar, PBM_SETRANGE32, 0, 100);
  SendDlgItemMessageA(hwnd, kBar, PBM_SETPOS, 0, 0);
  if (!st.job->title.empty()) SetWindowTextA(hwnd, st.job->title.c_str());
  SetTimer(hwnd, kTimer, 1000, nullptr);
  // The job runs on a thread that may send to the dialog.
  const std::function<int32_t()>* worker = st.worker;
  const ProgressJob* job = st.job;
  // The last step of the setup, because a short worker may report at once.
  st.thread = StartThread([job, worker, hwnd] { RunWorker(job, worker, hwnd); });
  // Without a thread nobody would send kJobDone, so the dialog ends here with 0.
  if (!st.thread) EndModalDialog(hwnd, 0);
}

// The dialog stays until the worker reports.
bool Cancel(HWND hwnd, ProgState& st) {
  if (st.job->cancel) st.job->cancel->store(1);
  // Disabled after the first press, which also shows that the request was taken.
  EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
  return false;
}

void JobDone(HWND hwnd, ProgState&, const PanelEvent& e) { EndModalDialog(hwnd, static_cast<INT_PTR>(e.code)); }

bool Message(HWND hwnd, ProgState& st, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = 1;
  if (msg == WM_TIMER) {
    if (wparam == kTimer) ShowProgress(hwnd, *st.job);
    return true;
  }
  return msg == WM_CLOSE;  // only the job ends the dialog
}

constexpr ModalCommandRow kCommands[] = {{kJobDone, ModalFn<JobDone>}, {0, nullptr}};

const ModalHostDef kHost = {
    .name = "Progress",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .cancel = ModalFn<Cancel>,
    .message = ModalFn<Message>,
    .closed = [](HWND hwnd, void*) { KillTimer(hwnd, kTimer); },
};

class Win32ProgressHooks final : public ProgressJobHooks {
 public:
  int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
    ProgState st;
    st.job = &job;
    st.worker = &worker;
    HWND owner = static_cast<HWND>(job.parent);
    const INT_PTR r = RunModalDialog(kHost, owner ? owner : AppMainWnd, &st);
    // The worker may still be returning from its last message when the dialog has ended; st and
    // the worker must not go before it is done.
    if (st.thread) st.thread->Join();
    // A cancel outweighs the result: a job that completes after the press still answers 0.
    if (job.cancel && job.cancel->load() != 0) return 0;
    // A negative answer, such as that of a dialog that could not be opened, becomes 0.
    return r < 0 ? 0 : static_cast<int32_t>(r);
  }
};
Win32ProgressHooks g_hooks;

}  // namespace

ProgressJobHooks& ProgramProgressHooks() { return g_hooks; }

void RegisterProgressCommands() {
  RegisterMenuCommand(IDM_SHOT_WRDISUVMAP, [](SceneDoc& doc, int32_t) { WriteDistortionMaps(doc); });
  RegisterMenuCommand(IDM_SHOT_WRUNDISEQ,
                      [](SceneDoc& doc, int32_t) { WriteUVMapSequence(doc, AppMainWnd, UVMAP_UNDISTORT); });
  RegisterMenuCommand(IDM_SHOT_WRREDISEQ,
                      [](SceneDoc& doc, int32_t) { WriteUVMapSequence(doc, AppMainWnd, UVMAP_REDISTORT); });
}
