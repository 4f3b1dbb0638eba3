#include "tools/vshiftwin.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "foundation/errlog.h"
#include "foundation/hookform.h"
#include "phases/phaseops.h"
#include "phases/phvshift.h"
#include "scene/doc.h"
#include "uikit/areavals.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/panels/vshiftwin.h"

namespace {

constexpr int kLeftArea = 2109, kRightArea = 2308;
constexpr int32_t kLeftFirstId = 10000, kRightFirstId = 10100;
constexpr UINT WM_EDIT_COMMIT = 1471, WM_SPINNER_CHANGE = 1906;

// One program-wide bit per open window.
uint32_t g_instances = 0;

struct Win {
  SceneDoc* doc = nullptr;
  ViewShiftWindowState state;
};

Win* WinOf(HWND hwnd) { return reinterpret_cast<Win*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
VucWindow AsVuc(HWND hwnd) { return reinterpret_cast<VucWindow>(hwnd); }

class WindowUi final : public ViewShiftWindowUi {
 public:
  explicit WindowUi(HWND w) : hwnd(w) {}
  void Message(const char* text) override { MessageBoxA(hwnd, text, "ViewShift", MB_OK); }
  void* Owner() override { return hwnd; }
  HWND hwnd;
};

void Refresh(HWND hwnd) {
  Win* w = WinOf(hwnd);
  if (!w || !w->doc) return;
  SceneDoc& doc = *w->doc;
  const int32_t row = ViewShiftShownRow(doc, w->state);
  SetWindowTextA(hwnd, ViewShiftWindowCaption(doc, w->state).c_str());
  for (const int id : {kLeftArea, kRightArea}) {
    GUIArea* area = GetGUIArea(hwnd, id);
    if (!area) continue;
    area->doc = &doc;
    if (row < 0) {
      area->EnableControls(false);
      continue;
    }
    area->SetIndexMap(&row, 1);
    area->EnableControls(true);
    area->Refresh(-1);
  }
}

void Setup(HWND hwnd, SceneDoc& doc) {
  Win* w = WinOf(hwnd);
  const int32_t row = ViewShiftShownRow(doc, w->state);
  const int32_t shown = row;
  const struct {
    int id;
    int32_t first;
    int32_t (*table)(const SettingDef**);
  } areas[] = {{kLeftArea, kLeftFirstId, ViewShiftLeftPanel}, {kRightArea, kRightFirstId, ViewShiftRightPanel}};
  for (const auto& a : areas) {
    GUIArea* area = GetGUIArea(hwnd, a.id);
    if (!area) continue;
    area->doc = &doc;
    area->firstId = a.first;
    area->SetIndexMap(&shown, 1);
    const SettingDef* t = nullptr;
    const int32_t n = a.table(&t);
    area->AddDefs(t, n);
    area->CreateControls();
  }
}

void RestorePlacement(HWND hwnd, Win& w) {
  VucEntry* e = VucAttach(IDM_SHOT_VIEWSHIFT, w.state.instance, 1, AsVuc(hwnd));
  if (!e) return;
  int64_t id = 0;
  if (e->GetInt64("phaseID", id, 0)) w.state.locked = id;
  VucRect r;
  if (e->GetPlacement(r) && r.right > r.left)
    SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR OnInitDialog(HWND hwnd, LPARAM lparam, ControlHooks& ctl) {
  auto* w = new Win;
  w->doc = reinterpret_cast<SceneDoc*>(lparam);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  PrepareDialog(hwnd, kViewShiftDialog);
  w->state.instance = ViewShiftTakeInstance(g_instances);
  RestorePlacement(hwnd, *w);
  if (w->doc) Setup(hwnd, *w->doc);
  Refresh(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  AddRefreshWindow(hwnd);
  ctl.NotifyUiEvent(kViewShiftDialog, hwnd, UIEV_DIALOG_OPEN);
  return 1;
}

INT_PTR OnCommand(HWND hwnd, WPARAM wparam, LPARAM lparam, ControlHooks& ctl) {
  const int id = LOWORD(wparam);
  if (id == IDCANCEL && lparam == 0) {  // Esc closes
    DestroyWindow(hwnd);
    return 1;
  }
  ctl.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
  GUIArea* left = GetGUIArea(hwnd, kLeftArea);
  GUIArea* right = GetGUIArea(hwnd, kRightArea);
  if (!(left && left->OnCommand(wparam)) && right) right->OnCommand(wparam);
  ctl.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
  return 1;
}


INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ControlHooks& ctl = CurrentControlHooks();
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog(hwnd, lparam, ctl);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 1;
    case WM_DESTROY: {
      Win* w = WinOf(hwnd);
      if (w) ViewShiftFreeInstance(g_instances, w->state.instance);
      VucDetach(AsVuc(hwnd));
      RemoveRefreshWindow(hwnd);
      ctl.NotifyUiEvent(kViewShiftDialog, hwnd, UIEV_DIALOG_CLOSE);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete w;
      return 0;
    }
    case WM_COMMAND:
      return OnCommand(hwnd, wparam, lparam, ctl);
    case WM_EDIT_COMMIT:
      for (const int id : {kLeftArea, kRightArea})
        if (GUIArea* a = GetGUIArea(hwnd, id)) a->OnEditCommit(wparam);
      return 1;
    case WM_SPINNER_CHANGE:
      for (const int id : {kLeftArea, kRightArea})
        if (GUIArea* a = GetGUIArea(hwnd, id)) a->OnSpinnerNotify(wparam);
      return 1;
    case WM_GUIAREA_CHANGED:
      if (Win* w = WinOf(hwnd); w && w->doc) CurrentPhaseUiHooks().RedrawAll(*w->doc);
      return 1;
    case WM_GUIAREA_BUTTON: {
      Win* w = WinOf(hwnd);
      if (!w || !w->doc) return 1;
      WindowUi ui(hwnd);
      ViewShiftWindowButton(*w->doc, w->state, static_cast<int32_t>(wparam), ui);
      if (!IsWindow(hwnd)) return 1;
      SetFocus(nullptr);
      Refresh(hwnd);
      CurrentPhaseUiHooks().RedrawAll(*w->doc);
      return 1;
    }
    case WM_GUIAREA_RBUTTON: {
      Win* w = WinOf(hwnd);
      if (!w || !w->doc) return 1;
      ViewShiftWindowRightClick(*w->doc, w->state, static_cast<int32_t>(wparam));
      Refresh(hwnd);
      CurrentPhaseUiHooks().RedrawAll(*w->doc);
      return 1;
    }
    case WM_SAVE_VIEW_STATE: {
      Win* w = WinOf(hwnd);
      VucEntry* e = VucSaveWindow(AsVuc(hwnd));
      if (e && w) e->SetInt64("phaseID", w->state.locked);
      return 1;
    }
    case WM_REFRESH:
      Refresh(hwnd);
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
      return 1;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK ViewShiftWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("ViewShift Phase Settings: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("ViewShift Phase Settings: an unknown failure");
  }
  return 0;
}

// The program's ViewShift hooks: the settings window and playing a finished
// movie; the jobs are those of the form below (the batch table's run).
class Win32ViewShiftHooks final : public ViewShiftHooks {
 public:
  explicit Win32ViewShiftHooks(ViewShiftHooks& below) : below_(below) {}
  std::unique_ptr<ViewShiftJob> NewJob(SceneDoc& doc, const VSSettings& s, const std::string& fileName,
                                       const std::string& compression) override {
    return below_.NewJob(doc, s, fileName, compression);
  }
  void OpenSettingsWindow(SceneDoc& doc) override { OpenViewShiftWindow(doc); }
  void PlayOutput(const char* path) override { CurrentMenuToolHooks().OpenProgramFile(path); }

 private:
  ViewShiftHooks& below_;
};

}  // namespace

HWND OpenViewShiftWindow(SceneDoc& doc) {
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kViewShiftDialog), AppMainWnd,
                            ViewShiftWindowProc, reinterpret_cast<LPARAM>(&doc));
}

ViewShiftHooks& ProgramViewShiftHooks(ViewShiftHooks& below) { return HookFormOver<Win32ViewShiftHooks>(below); }
