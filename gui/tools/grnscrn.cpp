/*
 * Runs the Screen Keying window: OpenScreenKeying toggles it, and the panel host drives it through
 * kHost and kWindow. Setup gives the spinners their ranges and defaults, and Refresh copies the
 * current keying settings into the controls. Command and Spin pass user input to the keying logic
 * and then redraw the views, panels and lists. g_drag links Spin, ShowSpinner and Closed, so a
 * refresh during a drag leaves the dragged spinner alone and closing in mid-drag can drop the open
 * undo step.
 */
#include "tools/grnscrn.h"

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/panelset.h"
#include "controls/swatch.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "uikit/spinval.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/grnscrnpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

// Reached by the panel host through kWindow, which holds its address.
HWND g_dlg = nullptr;
HWND g_tips = nullptr;
// An id of 0 means that no spinner is being dragged.
ScreenKeyDrag g_drag;

// The window class is checked before the cast, so a control of another class gives null instead of
// being read as a Butt.
Butt* ButtOf(HWND dlg, int32_t id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
}

void RedrawEverything(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

// Controls change only when what they show changes.
void ShowSpinner(HWND dlg, int32_t id, double value) {
  if (g_drag.id == id) return;  // the spinner being dragged shows its own value
  HWND w = GetDlgItem(dlg, id);
  Spinner* s = w ? ControlOf<Spinner>(w) : nullptr;
  if (s && s->m.value != value) SpinnerStore(w, value);
}
void ShowPressed(HWND dlg, int32_t id, bool on) {
  if (Butt* b = ButtOf(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

void Refresh(SceneDoc& doc, HWND dlg) {
  ScreenKeyingView v;
  ScreenKeyingRefresh(doc, v);
  // The first six rows of kScreenKeySpinners match v.values by index. Alpha is kept apart in
  // v.alpha, which is why it gets its own call.
  for (int32_t i = 0; i < 6; ++i) ShowSpinner(dlg, kScreenKeySpinners[i].id, v.values[i]);
  ShowSpinner(dlg, IDC_GS_ALPHA, v.alpha);
  const UINT want = v.enabled ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, IDC_GS_ENABLE) != want) CheckDlgButton(dlg, IDC_GS_ENABLE, want);
  ShowPressed(dlg, IDC_GS_EYEDROPPER, v.eyedropper);
  ShowPressed(dlg, IDC_GS_MASK, v.mask);
  PanelSetSwatch(dlg, IDC_GS_SWATCH, RGB(v.swatchR, v.swatchG, v.swatchB));
}

void Setup(HWND dlg, SceneDoc* doc) {
  // Reset before the document test, so a drag left from an earlier window can't make ShowSpinner
  // skip a control.
  g_drag = ScreenKeyDrag();
  if (!doc) return;
  ScreenKeyingView v;
  ScreenKeyingRefresh(*doc, v);
  // The right-click value of each spinner is the setting's value now.
  for (int32_t i = 0; i < 7; ++i) {
    const ScreenKeySpinner& s = kScreenKeySpinners[i];
    // Rows 0 to 5 take their default from v.values; row 6 takes it from v.alpha.
    SpinnerSetup(GetDlgItem(dlg, s.id), s.percent ? SPK_PERCENT : SPK_PLAIN, s.minimum, i < 6 ? v.values[i] : v.alpha,
                 s.maximum, s.step);
  }
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, IDC_GS_SWATCH))) s->owner = dlg;
  for (int32_t id : {IDC_GS_MASK, IDC_GS_EYEDROPPER})
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  UiState(*doc).keyingPanelOpen = 1;
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  // The two lists are filled in step, so ids[n] belongs to texts[n]; the entry with id 0 ends the
  // table and is not added.
  for (const ScreenKeyTip* t = kScreenKeyTips; t->id != 0; ++t) ids.push_back(t->id), texts.push_back(t->text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
}

void Load(HWND, VucEntry* e, SceneDoc* doc) {
  if (!e || !doc) return;
  // The current setting is passed as the fallback as well as the destination. The key names must
  // match those in Save, or a stored value won't be found again.
  e->GetDouble("greenScreenAlpha", UiState(*doc).gscreen_alpha, UiState(*doc).gscreen_alpha);
  e->GetInt("showGreenScreenMatte", UiState(*doc).showGreenScreenMatte, UiState(*doc).showGreenScreenMatte);
  e->GetInt("eyedropper", UiState(*doc).pickMatteColor, UiState(*doc).pickMatteColor);
}

void Save(HWND, VucEntry* e, SceneDoc* doc) {
  if (!e || !doc) return;
  e->SetDouble("greenScreenAlpha", UiState(*doc).gscreen_alpha);
  e->SetInt("showGreenScreenMatte", UiState(*doc).showGreenScreenMatte);
  e->SetInt("eyedropper", UiState(*doc).pickMatteColor);
}

const PanelWindowDef kWindow = {
    .window = &g_dlg,
    .place = kScreenKeyingVucId,
    .placing = PanelPlace::StoredOrCentred,
    .escCloses = true,
    .tips = &g_tips,
    .load = Load,
    .save = Save,
};

// Clicks only: presses, right and double clicks are no commands; a chosen
// colour is 0.
void Command(SceneDoc& doc, const PanelEvent& e) {
  uint32_t colour = 0;
  if (e.id == IDC_GS_SWATCH)
    if (Swatch* s = ControlOf<Swatch>(GetDlgItem(e.dlg, e.id))) colour = static_cast<uint32_t>(s->colour);
  // False means the event changed nothing, so no redraw follows.
  if (!ScreenKeyingCommand(doc, e.id, e.code, colour)) return;
  RedrawEverything(doc);
  // The window is tested again because the command or the redraw may have closed it. The explicit
  // refresh is needed since kHost turns off the host's own refreshAfterCommand.
  if (IsWindow(e.dlg)) Refresh(doc, e.dlg);
}

// Id 0 takes any control, and BUTT_CLICK limits the row to completed clicks.
const PanelCommandRow kCommands[] = {
    {0, Command, BUTT_CLICK},
};

bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  if (!s) return false;
  ScreenKeyingSpinner(doc, g_drag, id, flags, s->m.value);
  RedrawEverything(doc);
  // True only when the drag ends or is cancelled, not for the steps in between.
  return (flags & (SPF_END | SPF_CANCEL)) != 0;
}

void Closed(HWND, SceneDoc* doc) {
  if (!doc) return;
  // Closing in mid-drag would otherwise leave the document holding an unfinished undo step. This
  // must come before g_drag is reset, because the test reads its id.
  if (g_drag.id != 0 && doc->holding) doc->AbandonUndo();  // a drag still open
  g_drag = ScreenKeyDrag();
  ScreenKeyingClosed(*doc);
}

const PanelHostDef kHost = {
    .name = "Screen Keying Control",
    .dialog = IDD_GRNSCRN,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .quiet = [](SceneDoc&, HWND, WPARAM flags) { return (flags & 1) != 0; },
    .closed = Closed,
};

}  // namespace

INT_PTR CALLBACK ScreenKeyingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

// The stored handle can outlive its window, so IsWindow is asked before it is handed out; callers
// get a live window or null.
HWND ScreenKeyingWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

// A second launch closes the open window and stops there. Otherwise the shot is prepared first,
// because Setup reads the keying settings for its spinner defaults while the window is being
// created.
void OpenScreenKeying(SceneDoc& doc) {
  if (ClosePanelWindow(ScreenKeyingWindow())) return;
  if (SetupShotForKeying(doc)) RedrawEverything(doc);
  OpenPanelWindow(IDD_GRNSCRN, ScreenKeyingProc, doc);
  RedrawEverything(doc);
}

void RegisterScreenKeying() {
  RegisterMenuCommand(IDM_LAUNCH_GRNSCRN, [](SceneDoc& doc, int32_t) { OpenScreenKeying(doc); });
}
