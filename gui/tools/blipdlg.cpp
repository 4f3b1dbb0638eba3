#include "tools/blipdlg.h"

#include <memory>

#include "commands/cmdids.h"
#include "controls/panelhost.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "viewmodel/base/bliprun.h"
#include "viewmodel/panels/featpanel.h"
#include "viewmodel/panels/summary.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr UINT kMsgCaption = WM_APP + 142;  // lparam: a caption of static storage
constexpr UINT_PTR kTimer = 1;
constexpr int32_t kSummaryPanel = 9;
constexpr int kIdDone = IDOK;  // the thread's Done; Stop is Cancel

struct RunRecord {
  BlipRun run;
  HCURSOR savedCursor = nullptr;
  HWND dialog = nullptr;
};

// The thread talks to the dialog only through posted messages.
class PostSink final : public BlipRunSink {
 public:
  explicit PostSink(HWND dialog) : dialog_(dialog) {}
  void SetCaption(const char* caption) override {
    PostMessageA(dialog_, kMsgCaption, 0, reinterpret_cast<LPARAM>(caption));
  }
  void Finished() override { PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(kIdDone, 0), 0); }

 private:
  HWND dialog_;
};

// Where the dialog opens: beside the summary panel's AUTO, else the Features
// panel's "Clear all blips", else near the screen's corner.
POINT Anchor() {
  POINT p{50, 50};
  const struct {
    int32_t panel, id;
  } anchors[] = {{kSummaryPanel, IDC_SUMM_RUN_ALL}, {kFeaturesPanel, IDC_FEAT_CLEAR_ALL_BLIPS}};
  for (const auto& a : anchors) {
    HWND panel = Panels().wnd[a.panel];
    HWND b = panel && IsWindow(panel) ? GetDlgItem(panel, a.id) : nullptr;
    RECT r{};
    if (b && GetWindowRect(b, &r)) {
      p.x = r.left;
      p.y = r.top;
      return p;
    }
  }
  return p;
}

void ShowProgress(HWND hwnd, const RunRecord& rec) {
  const BlipRunProgress p = CurrentBlipRunProgress(rec.run);
  SetDlgItemTextA(hwnd, IDC_BLIPRUN_TEXT, p.text.c_str());
  SendDlgItemMessageA(hwnd, IDC_BLIPRUN_BAR, PBM_SETPOS, static_cast<WPARAM>(p.bar), 0);
}

void Setup(HWND hwnd, RunRecord& rec) {
  rec.dialog = hwnd;
  SendDlgItemMessageA(hwnd, IDC_BLIPRUN_BAR, PBM_SETRANGE32, 0, 100);
  SendDlgItemMessageA(hwnd, IDC_BLIPRUN_BAR, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BACK)));
  SendDlgItemMessageA(hwnd, IDC_BLIPRUN_BAR, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(PREFCOLOR_PROGRESS_BAR)));
  const POINT a = Anchor();
  SetWindowPos(hwnd, nullptr, a.x - 12, a.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd, SW_SHOW);
  rec.savedCursor = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  SetTimer(hwnd, kTimer, 2000, nullptr);
  if (!StartBlipRunThread(rec.run, std::make_unique<PostSink>(hwnd))) {
    rec.run.failed = true;
    EndModalDialog(hwnd, 0);
  }
}

// Stop: the run ends at its next frame and reports as done.
bool Stop(HWND hwnd, RunRecord& rec) {
  StopBlipRun(*rec.run.doc);
  SetWindowTextA(hwnd, "Stopping");
  return false;
}

bool Message(HWND hwnd, RunRecord& rec, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = TRUE;
  switch (msg) {
    case WM_TIMER:
      if (wparam == kTimer) ShowProgress(hwnd, rec);
      return true;
    case kMsgCaption: SetWindowTextA(hwnd, reinterpret_cast<const char*>(lparam)); return true;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED && AppMainWnd) ShowWindow(AppMainWnd, SW_MINIMIZE);
      *result = FALSE;
      return true;
    case WM_SETCURSOR:
      // The wait cursor stays while the run goes on.
      SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
      return true;
    default: return false;
  }
}

// The current frame goes to where the run ended.
void Closed(HWND hwnd, RunRecord& rec) {
  KillTimer(hwnd, kTimer);
  SceneDoc& doc = *rec.run.doc;
  const int32_t f = BlipRunFinalFrame(doc);
  if (f >= 0) SetCurrentFrame(doc, f);
  SetCursor(rec.savedCursor);
}

// The thread's Done ends the dialog with 1 (OK).
const ModalHostDef kHost = {
    .name = "Computing Blips",
    .dialog = IDD_BLIPRUN,
    .setup = ModalFn<Setup>,
    .cancel = ModalFn<Stop>,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

}  // namespace

int32_t RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last) {
  RunRecord rec;
  if (!BeginBlipRun(doc, CurrentFeatureHooks().Frames(doc), first, last, BlipRunFrameBase(doc), rec.run)) return 0;
  // The scene changes on the thread: views paint without it meanwhile.
  const int32_t frozen = UiState(doc).views_frozen, background = doc.background_job;
  UiState(doc).views_frozen = 1;
  doc.background_job = 1;
  const INT_PTR shown = RunModalDialog(kHost, AppMainWnd, &rec);
  JoinBlipRunThread(rec.run);
  UiState(doc).views_frozen = frozen;
  doc.background_job = background;
  if (shown < 0) rec.run.failed = true;
  return EndBlipRun(rec.run);
}
