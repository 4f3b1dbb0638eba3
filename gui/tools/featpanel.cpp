/*
 * Win32 shell of the Features panel: it moves values between the dialog's controls and a view
 * model that holds the panel's logic. Commands go first to the embedded display area, and what the
 * area declines reaches FeaturePanelCommand. That logic acts back on the window through
 * Win32FeatureHooks. Refreshes run the other way, from FeaturePanelRefresh into a view record and
 * then into the controls. The motion configurations are loaded once at set-up and shared by every
 * later refresh, so InitFeaturePanel must run before RefreshFeaturePanel.
 */
#include "tools/featpanel.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "scene/doc.h"
#include "tools/advfeat.h"
#include "tools/blipdlg.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/featpanel.h"
#include "foundation/hookform.h"

namespace {

constexpr UINT kWmSpinnerNotify = 1906;
constexpr UINT kWmReditCommit = 1471;
constexpr UINT kWmAreaChanged = 2035;

// Filled by InitFeaturePanel. The motion list box is built from its names in the same order, so
// replacing it without refilling the box would put the selected index out of step.
MotionConfigs g_configs;

SceneDoc* Doc(HWND hwnd) { return PanelDoc(hwnd); }
Butt* ButtOf(HWND dlg, int id) { return ControlOf<Butt>(GetDlgItem(dlg, id)); }

// A selection of -1 clears the box. CB_SETCURSEL sends no CBN_SELCHANGE, so a refresh doesn't come
// back as a user command.
void SelectIfDiffers(HWND dlg, int id, int32_t sel) {
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != sel)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

void FillList(HWND dlg, int id, const std::vector<std::string>& items) {
  SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
  for (const std::string& t : items) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
}

void RefreshFeaturePanel(SceneDoc& doc, HWND dlg) {
  FeaturePanelView v;
  FeaturePanelRefresh(doc, g_configs, v);
  SelectIfDiffers(dlg, IDC_FEAT_MOTION_LIST, v.motionSel);
  // Must come before the selection is set, since CB_RESETCONTENT drops the current selection.
  if (SendDlgItemMessageA(dlg, IDC_FEAT_NN_LIST, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(v.nnModels.size()))
    FillList(dlg, IDC_FEAT_NN_LIST, v.nnModels);
  SelectIfDiffers(dlg, IDC_FEAT_NN_LIST, v.nnSel);
  const WPARAM skip = v.skipFrame ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, IDC_FEAT_SKIP_FRAME, BM_GETCHECK, 0, 0)) != skip)
    SendDlgItemMessageA(dlg, IDC_FEAT_SKIP_FRAME, BM_SETCHECK, skip, 0);
  if (Butt* b = ButtOf(dlg, IDC_FEAT_PEEL))
    if ((b->check > 0) != (UiState(doc).peel_mode != 0)) b->SetCheck(UiState(doc).peel_mode != 0);
}

void InitFeaturePanel(SceneDoc& doc, HWND dlg) {
  (void)doc;
  // Loaded before anything else here, because both the list and the FeaturePanelRefresh call below
  // read it.
  g_configs = FeatureMotionConfigs();
  FillList(dlg, IDC_FEAT_MOTION_LIST, g_configs.names);
  if (Butt* b = ButtOf(dlg, IDC_FEAT_PEEL)) b->toggle = 1;
  if (GUIArea* area = GetGUIArea(dlg, IDC_FEAT_DISPLAY_AREA)) {
    // The area works on the database from FeatureDisplayDb, not on the scene. Source and row
    // definitions are in place before CreateControls, and the last call loads the values into the
    // new controls.
    area->doc = FeatureDisplayDb();
    area->SetIndexMap(nullptr, 0);
    area->AddDefs(kFeatureDisplayDefs, kFeatureDisplayRows);
    area->CreateControls();
    area->Refresh(-1);
  }
  FeaturePanelView v;
  FeaturePanelRefresh(doc, g_configs, v);
  FillList(dlg, IDC_FEAT_NN_LIST, v.nnModels);
}

// The Win32 side of the panel's commands.
class Win32FeatureHooks final : public PanelRunHooks<FeatureHooks> {
 public:
  using PanelRunHooks::PanelRunHooks;
  int32_t RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last) override {
    return ::RunBlipDialog(doc, first, last);
  }
  // GetKeyState sets the high bit of its short result while the key is down, which makes the
  // result negative.
  bool ShiftDown() override { return GetKeyState(VK_SHIFT) < 0; }
  void RefreshDisplayArea() override { RefreshFeatureDisplayArea(); }
  void SetPeelButton(bool on) override {
    if (HWND p = FeaturePanelWindow())
      if (Butt* b = ButtOf(p, IDC_FEAT_PEEL)) b->SetCheck(on ? 1 : 0);
  }
  void ToggleAdvancedDialog(SceneDoc& doc) override { ToggleAdvFeature(doc, FeaturePanelWindow()); }
};


// The display area's own controls answer first.
bool AreaCommand(const PanelEvent& e) {
  GUIArea* area = GetGUIArea(e.dlg, IDC_FEAT_DISPLAY_AREA);
  // False without an area, so the panel's own handling still runs.
  return area && area->OnCommand(MAKEWPARAM(e.id, e.code));
}

void ListCommand(SceneDoc& doc, const PanelEvent& e) {
  if (!AreaCommand(e)) FeaturePanelCommand(doc, e.id, e.code, e.sel);
}

void PeelCommand(SceneDoc& doc, const PanelEvent& e) {
  // The area gets every event of the button, but only a click goes on to the panel.
  if (AreaCommand(e) || e.code != BUTT_CLICK) return;
  Butt* b = ButtOf(e.dlg, e.id);
  // The button's state after the click travels in the selection argument: 1 when lit, 0 when not
  // lit or when the button isn't found.
  FeaturePanelCommand(doc, e.id, e.code, b && b->check > 0);
}

void ClickCommand(SceneDoc& doc, const PanelEvent& e) {
  // Code 0 is BN_CLICKED, so other notifications of these controls are dropped here.
  if (!AreaCommand(e) && e.code == 0) FeaturePanelCommand(doc, e.id, e.code, 0);
}

// The row with id 0 serves the ids the rows above it don't name, so a control that needs its
// selection or check state passed on needs a row of its own.
const PanelCommandRow kCommands[] = {
    {IDC_FEAT_MOTION_LIST, ListCommand},
    {IDC_FEAT_NN_LIST, ListCommand},
    {IDC_FEAT_PEEL, PeelCommand},
    {0, ClickCommand},
};

void Setup(HWND hwnd, SceneDoc* doc) {
  if (doc) InitFeaturePanel(*doc, hwnd);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  // The table ends at id 0. Both vectors grow together, so that ids[i] and texts[i] stay a pair.
  for (const FeatureTip* t = kFeaturePanelTips; t->id; ++t) ids.push_back(t->id), texts.push_back(t->text);
  Panels().tips[kFeaturesPanel] = AttachToolTips(hwnd, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
}

bool OwnMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = TRUE;
  // The result is preset to TRUE for the handled cases, and false leaves the message to the host.
  switch (msg) {
    case kWmSpinnerNotify:
      if (GUIArea* area = GetGUIArea(hwnd, IDC_FEAT_DISPLAY_AREA)) area->OnSpinnerNotify(wparam);
      return true;
    case kWmReditCommit:
      if (GUIArea* area = GetGUIArea(hwnd, IDC_FEAT_DISPLAY_AREA)) area->OnEditCommit(wparam);
      return true;
    case kWmAreaChanged:
      // A changed display setting affects what the views draw, so everything is redrawn and not
      // just this panel.
      if (SceneDoc* doc = Doc(hwnd)) CurrentCarrierHooks().RedrawAll(*doc);
      return true;
    case WM_REFRESH:
      if (SceneDoc* doc = Doc(hwnd)) RefreshFeaturePanel(*doc, hwnd);
      // Bit 2 of wparam keeps the refresh from the advanced dialog. Without it the message is
      // passed on with its flags unchanged.
      if (!(wparam & 2))
        if (HWND adv = AdvFeatureWindow()) SendMessageA(adv, WM_REFRESH, wparam, lparam);
      return true;
    default: return false;
  }
}

const PanelHostDef kHost = {
    .name = "Features",
    .dialog = IDD_FEATURES,
    .panel = kFeaturesPanel,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshFeaturePanel>,
    .commands = kCommands,
    .message = OwnMessage,
    .closing =
        [](HWND, SceneDoc*) {
          // The advanced dialog doesn't outlive the panel that toggles it.
          if (HWND adv = AdvFeatureWindow()) DestroyWindow(adv);
        },
    .closed =
        [](HWND, SceneDoc* doc) {
          // Peel mode is switched off with the panel, as it would otherwise stay on with its
          // button gone.
          if (doc) UiState(*doc).peel_mode = 0;
        },
};

}  // namespace

INT_PTR CALLBACK FeaturePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

HWND FeaturePanelWindow() {
  HWND w = Panels().wnd[kFeaturesPanel];
  // The table can still hold the handle of a destroyed window, so it is tested before use.
  return w && IsWindow(w) ? w : nullptr;
}

void RefreshFeatureDisplayArea() {
  if (HWND p = FeaturePanelWindow())
    if (GUIArea* area = GetGUIArea(p, IDC_FEAT_DISPLAY_AREA)) area->Refresh(-1);
}

HWND AttachToolTips(HWND dialog, const int32_t* ids, const char* const* texts, int32_t count) {
  HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!tip) return nullptr;
  // A maximum width makes the tip control wrap long texts, which it otherwise shows on one line.
  SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 400);
  for (int32_t i = 0; i < count; ++i) {
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    // uId holds a window handle rather than a number, and the tip control subclasses that window
    // to see its mouse messages, so the dialog needn't relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dialog;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, ids[i]));
    ti.lpszText = const_cast<char*>(texts[i]);
    // An id that the dialog lacks gives a null handle and is skipped, so one table can name
    // controls that aren't there.
    if (ti.uId) SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
  return tip;
}

void RegisterFeaturePanel() {
  PanelDialogDef def;
  def.templ = IDD_FEATURES;
  def.proc = FeaturePanelProc;
  RegisterPanelDialog(kFeaturesPanel, def);
}

FeatureHooks& ProgramFeatureHooks(CarrierHooks& carrier) { return HookFormOver<Win32FeatureHooks>(carrier); }
