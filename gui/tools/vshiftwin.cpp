#include "tools/vshiftwin.h"

#include <cstdint>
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
#include "controls/panelhost.h"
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

class WindowUi final : public ViewShiftWindowUi {
 public:
  explicit WindowUi(HWND w) : hwnd(w) {}
  void Message(const char* text) override { MessageBoxA(hwnd, text, "ViewShift", MB_OK); }
  void* Owner() override { return hwnd; }
  HWND hwnd;
};

void Refresh(HWND hwnd, Win& w) {
  SceneDoc& doc = *w.doc;
  const int32_t row = ViewShiftShownRow(doc, w.state);
  SetWindowTextA(hwnd, ViewShiftWindowCaption(doc, w.state).c_str());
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

void Setup(HWND hwnd, Win& w) {
  SceneDoc& doc = *w.doc;
  const int32_t shown = ViewShiftShownRow(doc, w.state);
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

void Load(HWND, Win& w, VucEntry* e) {
  int64_t id = 0;
  if (e && e->GetInt64("phaseID", id, 0)) w.state.locked = id;
}

void Save(HWND, Win& w, VucEntry* e) {
  if (e) e->SetInt64("phaseID", w.state.locked);
}

// Every control is one of the two areas'.
void AreaCommand(HWND hwnd, Win&, const PanelEvent& e) {
  const WPARAM wparam = MAKEWPARAM(e.id, e.code);
  GUIArea* left = GetGUIArea(hwnd, kLeftArea);
  GUIArea* right = GetGUIArea(hwnd, kRightArea);
  if (!(left && left->OnCommand(wparam)) && right) right->OnCommand(wparam);
}

// After an area's button: the window and the views shown again.
void Changed(HWND hwnd, Win& w) {
  if (!IsWindow(hwnd)) return;
  Refresh(hwnd, w);
  CurrentPhaseUiHooks().RedrawAll(*w.doc);
}

bool AreaMessage(HWND hwnd, Win& w, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = 1;
  switch (msg) {
    case WM_EDIT_COMMIT:
      for (const int id : {kLeftArea, kRightArea})
        if (GUIArea* a = GetGUIArea(hwnd, id)) a->OnEditCommit(wparam);
      return true;
    case WM_SPINNER_CHANGE:
      for (const int id : {kLeftArea, kRightArea})
        if (GUIArea* a = GetGUIArea(hwnd, id)) a->OnSpinnerNotify(wparam);
      return true;
    case WM_GUIAREA_CHANGED:
      CurrentPhaseUiHooks().RedrawAll(*w.doc);
      return true;
    case WM_GUIAREA_BUTTON: {
      WindowUi ui(hwnd);
      ViewShiftWindowButton(*w.doc, w.state, static_cast<int32_t>(wparam), ui);
      if (IsWindow(hwnd)) SetFocus(nullptr);
      Changed(hwnd, w);
      return true;
    }
    case WM_GUIAREA_RBUTTON:
      ViewShiftWindowRightClick(*w.doc, w.state, static_cast<int32_t>(wparam));
      Changed(hwnd, w);
      return true;
    default: return false;
  }
}

void Closed(HWND, void* state) {
  std::unique_ptr<Win> w(static_cast<Win*>(state));
  ViewShiftFreeInstance(g_instances, w->state.instance);
}

constexpr ModalCommandRow kCommands[] = {{0, ModalFn<AreaCommand>}};

// Several may be open, each with its own shown phase and instance.
const ModalHostDef kHost = {
    .name = "ViewShift Phase Settings",
    .dialog = kViewShiftDialog,
    .setup = ModalFn<Setup>,
    .refresh = ModalFn<Refresh>,
    .commands = kCommands,
    .place = IDM_SHOT_VIEWSHIFT,
    .load = ModalFn<Load>,
    .save = ModalFn<Save>,
    .message = ModalFn<AreaMessage>,
    .closed = Closed,
    .refreshAfterCommand = false,
    .placing = PanelPlace::Checked,
    .instance = [](void* state) { return static_cast<Win*>(state)->state.instance; },
};

// The program's ViewShift hooks: the settings window and playing a finished
// movie; the jobs are those of the form below (the batch table's run).
class Win32ViewShiftHooks final : public ViewShiftHooks {
 public:
  Win32ViewShiftHooks(ViewShiftHooks& below, MenuToolHooks& tools) : below_(below), tools_(tools) {}
  std::unique_ptr<ViewShiftJob> NewJob(SceneDoc& doc, const VSSettings& s, const std::string& fileName,
                                       const std::string& compression) override {
    return below_.NewJob(doc, s, fileName, compression);
  }
  void OpenSettingsWindow(SceneDoc& doc) override { OpenViewShiftWindow(doc); }
  void PlayOutput(const char* path) override { tools_.OpenProgramFile(path); }

 private:
  ViewShiftHooks& below_;
  MenuToolHooks& tools_;
};

}  // namespace

HWND OpenViewShiftWindow(SceneDoc& doc) {
  auto* w = new Win;
  w->doc = &doc;
  w->state.instance = ViewShiftTakeInstance(g_instances);
  return OpenHostWindow(kHost, AppMainWnd, w);
}

ViewShiftHooks& ProgramViewShiftHooks(ViewShiftHooks& below, MenuToolHooks& tools) {
  return HookFormOver<Win32ViewShiftHooks>(below, tools);
}
