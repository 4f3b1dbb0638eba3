/*
 * Runs a modeless dialog on top of one heap-allocated state object, which OpenHoldTool creates
 * before the window and the host's closed callback deletes. Button and spinner events go to
 * HoldToolCommand and HoldToolSpinner; when these report true, the program's views are redrawn and
 * the dialog is brought up to date from the document. The kHost table ties these callbacks
 * together, and HoldToolProc just forwards its messages to it. Setup, Command and Spin use the
 * state without a null test, so it has to exist for as long as the window does.
 */
#include "tools/holdtool.h"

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
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "foundation/statreg.h"
#include "viewmodel/panels/holdtool.h"
#include "uitext/uitext.h"
#include "tools/featpanel.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

// The panel host reaches this handle through kWindow. It may outlive its window, so outside
// callers go through HoldToolWindow, which tests it.
HWND g_dlg = nullptr;
HWND g_tips = nullptr;
// Owned by this code: set just before the window is created, and freed when the window closes or
// fails to open.
HoldToolState* g_state = nullptr;
std::string g_undoTip;

// The tips, translatable under the table's name.
const TipEntry kTips[] = {
    {IDC_HOLD_APPLY, "Apply the preparation tool to the trackers now."},
    {IDC_HOLD_UNDO, "Nothing to undo"},
    {IDC_HOLD_TRUNCATE, "Truncate trackers past the transition region"},
    {IDC_HOLD_MAKEFAR, "Convert trackers to far"},
    {IDC_HOLD_CLONEFAR, "Clone trackers at the transition, forming 'far' versions"},
    {IDC_HOLD_CONVERT, "Convert some of the trackers at the transition to 'far'"},
    {IDC_HOLD_PERCENT, "Percentage of trackers to be converted to far"},
    {IDC_HOLD_MINLEN, "Minimum length of pre- or post-transition tails"},
    {IDC_HOLD_FARLAP, "Desired overlap of far trackers into non-hold section"},
    {IDC_HOLD_SELECTED, "Prepare only SELECTED applicable trackers"},
    {IDC_HOLD_ALL, "Prepare ALL applicable trackers"},
    {IDC_HOLD_NEAREST, "Prepare trackers at the hold transition nearest the current frame"},
    {IDC_HOLD_EVERY, "Prepare trackers at every hold transition in one pass"},
    {IDC_HOLD_COMBINE, "Combine cloned far trackers from different hold regions"},
    {0, nullptr},
};
TipTable kTipTable = {"holdtool", kTips, nullptr};
StaticRegistration<TipTable> kTipReg(TipTableList, kTipTable);

// Compares before setting, so a refresh that changes nothing causes no repaint.
void Check(HWND dlg, int32_t id, bool on) {
  const UINT want = on ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, id) != want) CheckDlgButton(dlg, id, want);
}

// A missing control is skipped. IsWindowEnabled returns a BOOL that need not be 1, hence the
// comparison with 0 before it meets a bool.
void SpinnerShows(HWND dlg, int32_t id, double value, bool enabled) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* s = ControlOf<Spinner>(w);
  if (s && s->m.value != value) SpinnerStore(w, value);
  if (w && (IsWindowEnabled(w) != 0) != enabled) EnableWindow(w, enabled ? TRUE : FALSE);
}

// The Undo button's tooltip, rebuilt from the newest step.
void UpdateUndoTip(SceneDoc& doc, HWND dlg) {
  if (!g_tips) return;
  g_undoTip = HoldUndoTip(doc);
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  // With this flag uId carries the button's window handle instead of a control ID, so hwnd and uId
  // together identify the tool to change.
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = dlg;
  ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, IDC_HOLD_UNDO));
  ti.lpszText = const_cast<char*>(g_undoTip.c_str());
  SendMessageA(g_tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const HoldToolView v = HoldToolValues(doc);
  // The four mode buttons have consecutive IDs: a mode of 2 checks IDC_HOLD_TRUNCATE + 2 and
  // clears the other three.
  for (int32_t k = 0; k < 4; ++k) Check(dlg, IDC_HOLD_TRUNCATE + k, v.mode == k);
  Check(dlg, IDC_HOLD_SELECTED, v.all == 0);
  Check(dlg, IDC_HOLD_ALL, v.all != 0);
  Check(dlg, IDC_HOLD_NEAREST, v.every == 0);
  Check(dlg, IDC_HOLD_EVERY, v.every != 0);
  Check(dlg, IDC_HOLD_COMBINE, v.combine != 0);
  if (HWND c = GetDlgItem(dlg, IDC_HOLD_COMBINE)) EnableWindow(c, v.combineEnabled ? TRUE : FALSE);
  SpinnerShows(dlg, IDC_HOLD_PERCENT, v.percent, v.percentEnabled);
  SpinnerShows(dlg, IDC_HOLD_MINLEN, v.minLength, true);
  SpinnerShows(dlg, IDC_HOLD_FARLAP, v.farOverlap, true);
  UpdateUndoTip(doc, dlg);
}

void RefreshAll(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

void Setup(HWND dlg, SceneDoc*) {
  g_state->tips = dlg;
  LoadHoldSettings(*g_state);
  int32_t n = 0;
  const HoldSpinnerSetup* sp = HoldSpinnerSetups(&n);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, sp[i].id);
    // Real-valued spinners show one decimal; the others are whole-number spinners.
    SpinnerSetup(w, sp[i].real ? SPK_PLAIN : SPK_INT, sp[i].lo, sp[i].value, sp[i].hi, sp[i].step);
    if (sp[i].real) SpinnerSetDecimals(w, 1);
  }
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  std::vector<std::string> translated;
  for (const TipEntry* t = kTips; t->control; ++t) {
    std::string text;
    // A missing or empty translation falls back to the English text of the table.
    if (!LookupUiText(t, 0, text) || text.empty()) text = t->text;
    ids.push_back(static_cast<int32_t>(t->control));
    translated.push_back(text);
  }
  // The pointers are collected once the vector is complete. Taken inside the loop above, they
  // could dangle, since a growing vector moves its strings.
  for (const std::string& t : translated) texts.push_back(t.c_str());
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
}

const PanelWindowDef kWindow = {
    .window = &g_dlg,
    .place = kHoldToolVucId,
    .placing = PanelPlace::Stored,
    .redraws = false,
    .tips = &g_tips,
};

void Command(SceneDoc& doc, const PanelEvent& e) {
  if (!HoldToolCommand(*g_state, e.id, e.checked != 0)) return;
  RefreshAll(doc);
  // The command and the refreshes run other code that may have destroyed the dialog, so its handle
  // is tested before use.
  if (IsWindow(e.dlg)) Refresh(doc, e.dlg);
}

// One row serves the buttons together; Command passes e.id on and leaves telling them apart to
// HoldToolCommand.
const PanelCommandRow kCommands[] = {
    {0, Command},
};

// Cancel closes; right clicks are no commands.
bool Message(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  if (msg != WM_COMMAND || LOWORD(wparam) != IDCANCEL || HIWORD(wparam) == BUTT_RCLICK) return false;
  // A modeless dialog is ended with DestroyWindow; EndDialog is for modal ones.
  DestroyWindow(dlg);
  *result = TRUE;
  return true;
}

// Does its own refreshing and returns false on both paths. A cancelled change re-reads every
// control, while other changes leave the controls as the user set them and renew just the Undo
// tip.
bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  if (!s || !HoldToolSpinner(*g_state, id, flags, s->m.value)) return false;
  RefreshAll(doc);
  if (IsWindow(dlg) && (flags & SPN_CANCEL)) Refresh(doc, dlg);
  else if (IsWindow(dlg)) UpdateUndoTip(doc, dlg);
  return false;
}

// Command refreshes the dialog itself, so refreshAfterCommand is off. Right clicks are filtered
// out here as well as in Message.
const PanelHostDef kHost = {
    .name = "Hold Tracker Prep.",
    .dialog = kHoldToolDialog,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .isCommand = [](SceneDoc&, HWND, int, int code) { return code != BUTT_RCLICK; },
    .refreshAfterCommand = false,
    .spinner = Spin,
    .quiet = [](SceneDoc&, HWND, WPARAM flags) { return (flags & 1) != 0; },
    .message = Message,
    .closed = [](HWND, SceneDoc*) {
      delete g_state;
      g_state = nullptr;
    },
};

}  // namespace

INT_PTR CALLBACK HoldToolProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

HWND HoldToolWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void OpenHoldTool(SceneDoc& doc) {
  if (!HoldToolMayOpen(doc)) return;
  if (ClosePanelWindow(HoldToolWindow())) return;
  // The state must come before the window, because Setup runs during creation and writes to it at
  // once.
  g_state = new HoldToolState;
  g_state->doc = &doc;
  if (!OpenPanelWindow(kHoldToolDialog, HoldToolProc, doc)) {
    // If the closed callback already ran during a failed creation, g_state is null here and the
    // delete does nothing.
    delete g_state;
    g_state = nullptr;
  }
}

void RegisterHoldToolDialog() {
  RegisterMenuCommand(IDM_LAUNCH_HOLDTOOL, [](SceneDoc& doc, int32_t) { OpenHoldTool(doc); });
}
