#include "controls/gui.h"

#include "app/progdlg.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "foundation/threads.h"
#include "prefs/colors.h"
#include "scene/doc.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "foundation/progjob.h"
#include "shots/uvmap.h"

namespace {

constexpr int kDialog = 186;
constexpr int kBar = 1819;
constexpr int kJobDone = 7;  // the worker's command: its result in the high word
constexpr UINT_PTR kTimer = 0;

struct ProgState {
  ProgressJob* job = nullptr;
  const std::function<int32_t()>* worker = nullptr;
  std::unique_ptr<ThreadHandle> thread;
};

void ShowProgress(HWND hwnd, ProgressJob& job) {
  const double p = job.progress ? job.progress->load() : 0.0;
  SendDlgItemMessageA(hwnd, kBar, PBM_SETPOS, static_cast<WPARAM>(p < 0 ? 0 : p > 100 ? 100 : std::lround(p)), 0);
}

// With the test doors open, job number $ZENTROVUE_HOLD_JOB (counted from 1
// since the start) waits at its start until its Cancel is pressed (at most
// five minutes), so a test can cancel a job that would end before the click.
bool HoldThisJob() {
  static const int32_t held = [] {
    const char* n = std::getenv("ZENTROVUE_HOLD_JOB");
    return TestDoorsOpen() && n ? std::atoi(n) : 0;
  }();
  static std::atomic<int32_t> started{0};
  return started.fetch_add(1) + 1 == held;
}

void HoldUntilCancel(const ProgressJob& job) {
  if (!job.cancel || !HoldThisJob()) return;
  const ULONGLONG end = GetTickCount64() + 5 * 60 * 1000;
  while (job.cancel->load() == 0 && GetTickCount64() < end) Sleep(5);
}

// The worker's thread: whatever the worker does, the dialog hears its result.
void RunWorker(const ProgressJob* job, const std::function<int32_t()>* worker, HWND hwnd) {
  HoldUntilCancel(*job);
  int32_t r = 0;
  try {
    r = (*worker)();
  } catch (...) {
    r = 0;
  }
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(kJobDone, r & 0xFFFF), 0);
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<ProgState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<ProgState*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, kDialog);
      st->job->dialog = hwnd;
      PlainProgressBar(GetDlgItem(hwnd, kBar));
      SendDlgItemMessageA(hwnd, kBar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BACK)));
      SendDlgItemMessageA(hwnd, kBar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BAR)));
      SendDlgItemMessageA(hwnd, kBar, PBM_SETRANGE32, 0, 100);
      SendDlgItemMessageA(hwnd, kBar, PBM_SETPOS, 0, 0);
      if (!st->job->title.empty()) SetWindowTextA(hwnd, st->job->title.c_str());
      SetTimer(hwnd, kTimer, 1000, nullptr);
      // The job runs on a thread that may send to the dialog.
      const std::function<int32_t()>* worker = st->worker;
      const ProgressJob* job = st->job;
      st->thread = StartThread([job, worker, hwnd] { RunWorker(job, worker, hwnd); });
      if (!st->thread) EndDialog(hwnd, 0);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    }
    case WM_TIMER:
      if (st && wparam == kTimer) ShowProgress(hwnd, *st->job);
      return 1;
    case WM_COMMAND: {
      if (!st) return 1;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      if (id == IDCANCEL) {
        // The dialog stays until the worker reports.
        if (st->job->cancel) st->job->cancel->store(1);
        EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
      } else if (id == kJobDone) {
        EndDialog(hwnd, static_cast<INT_PTR>(HIWORD(wparam)));
      }
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 1;
    }
    case WM_CLOSE: return 1;  // only the job ends the dialog
    case WM_DESTROY:
      KillTimer(hwnd, kTimer);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE);
      return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK ProgDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

class Win32ProgressHooks final : public ProgressJobHooks {
 public:
  int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
    ProgState st;
    st.job = &job;
    st.worker = &worker;
    HWND owner = static_cast<HWND>(job.parent);
    const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), owner ? owner : AppMainWnd,
                                      ProgDlgProc, reinterpret_cast<LPARAM>(&st));
    if (st.thread) st.thread->Join();
    if (job.cancel && job.cancel->load() != 0) return 0;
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
