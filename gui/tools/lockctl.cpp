/*
 * Runs one modeless window of lock controls, opened and closed by the same menu command. Opened
 * prepares the controls, restores the stored position and joins the window to the refresh list;
 * the closing handlers undo this. Clicks and spinner events go to the view model together with the
 * held modifier keys, and LockControlsRefresh reads a fresh view back into the controls. g_window
 * is the shared state that says whether the window is open.
 */
#include "tools/lockctl.h"

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "viewmodel/panels/lockctl.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/thing.h"

namespace {

// The stored window placement is filed under the menu command's own id.
constexpr int32_t kVucId = IDM_LAUNCH_SOFTLOCK;

// Set as soon as the window is set up, before CreateDialogParamA has returned, and reset when that
// window closes.
HWND g_window = nullptr;

SceneDoc* Doc(HWND hwnd) { return PanelDoc(hwnd); }
VucWindow AsVuc(HWND hwnd) { return reinterpret_cast<VucWindow>(hwnd); }
Butt* ButtOf(HWND dlg, int id) { return PanelButt(dlg, id); }

// GetKeyState is negative while a key is down. Shift alone gives LCKKEY_SHIFT, both keys give the
// two bits together, and neither gives 0.
int32_t KeysHeld() {
  return (GetKeyState(VK_SHIFT) < 0 ? LCKKEY_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LCKKEY_CTRL : 0);
}

// A kind that is neither distance nor angle becomes a plain number spinner.
int32_t SpinnerKind(int32_t kind) {
  return kind == LSK_DISTANCE ? SPK_DIST : kind == LSK_ANGLE ? SPK_ANGLE : SPK_PLAIN;
}

// Controls change only when what they show changes.
void SetChecked(HWND dlg, int id, bool on) { PanelSetChecked(dlg, id, on); }
void SetEnabled(HWND dlg, int id, bool on) {
  HWND w = GetDlgItem(dlg, id);
  if (!w || (IsWindowEnabled(w) != FALSE) == on) return;
  EnableWindow(w, on ? TRUE : FALSE);
  RedrawNow(w);
}
void Lit(HWND dlg, int id, bool on) {
  if (Butt* b = ButtOf(dlg, id)) b->SetCheck(on ? 1 : 0);
}

// Exchanges the top-left corners of two controls.
void SwapPlaces(HWND dlg, int a, int b) {
  HWND wa = GetDlgItem(dlg, a), wb = GetDlgItem(dlg, b);
  if (!wa || !wb) return;
  RECT ra, rb;
  // Both places are read before either control moves; otherwise the second would be sent to where
  // it already is.
  GetWindowRect(wa, &ra);
  GetWindowRect(wb, &rb);
  // GetWindowRect gives screen coordinates, but a child window is positioned in its parent's
  // client coordinates. A RECT is mapped as its two corner points.
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&ra), 2);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rb), 2);
  SetWindowPos(wa, nullptr, rb.left, rb.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(wb, nullptr, ra.left, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RestorePlacement(HWND hwnd) {
  VucEntry* e = VucAttach(kVucId, 0, 1, AsVuc(hwnd));
  VucRect r;
  // Only the position is restored, and the size stays that of the template. With no stored
  // rectangle, or an empty one, the window stays where it was created.
  if (e && e->GetPlacement(r) && !r.Empty())
    SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Setup(SceneDoc& doc, HWND dlg) {
  const int32_t o = LockControlsObject(doc);
  // The spinner definitions are scaled by the size of the object being controlled.
  const double world = ObjectWorldSize(doc, o);
  LockSpinnerDef defs[kLockSpinnerCount];
  LockSpinnerDefs(world, defs);
  for (const LockSpinnerDef& s : defs)
    SpinnerSetup(GetDlgItem(dlg, s.id), SpinnerKind(s.kind), s.minimum, s.reset, s.maximum, s.step);
  for (int32_t id : kLockButtons)
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  // With a nonzero axis setting the two buttons trade places, and so do their weight spinners. The
  // ids do not change, so commands and refreshes still reach the right control.
  if (SceneAxes(doc) != 0) {
    SwapPlaces(dlg, IDC_LCK_FB, IDC_LCK_UD);
    SwapPlaces(dlg, IDC_LCK_FB_WEI, IDC_LCK_UD_WEI);
  }
}

void AttachTips(HWND dlg) { AttachTipTable(dlg, kLockTips); }

// Esc closes; presses, double clicks and clicks during a spinner drag
// elsewhere are no commands.
bool CommandFilter(SceneDoc& doc, HWND hwnd, WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), code = HIWORD(wparam);
  // A zero lparam means that no control sent the command, as with Esc. The dialog is modeless, so
  // it is destroyed rather than ended with EndDialog.
  if (id == IDCANCEL && lparam == 0) {
    DestroyWindow(hwnd);
    return true;
  }
  // True means the command is consumed here. While doc.holding is nonzero, even a proper
  // BUTT_CLICK is dropped.
  return (code != BUTT_CLICK && code != BUTT_RCLICK) || doc.holding != 0;
}

bool OwnMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  SceneDoc* doc = Doc(hwnd);
  *result = 1;
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return true;
    case WM_COMMAND: return doc && CommandFilter(*doc, hwnd, wparam, lparam);
    case WM_SPINNER_NOTIFY: {
      if (!doc) {
        *result = 0;
        return true;
      }
      const int id = LOWORD(wparam), flags = HIWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      LockControlsSpinner(*doc, id, flags, s ? s->m.value : 0, KeysHeld());  // strays are logged and ignored
      // The call above may have closed the window, hence the check. The controls are refreshed
      // when a spin ends, is cancelled or comes from a key click, not at every step of a drag.
      if (IsWindow(hwnd) && (flags & (SPF_END | SPF_CANCEL | SPF_KEYCLICK))) LockControlsRefresh(*doc, hwnd);
      return true;
    }
    case WM_SAVE_VIEW_STATE:
      VucSaveWindow(AsVuc(hwnd));
      *result = 0;
      return true;
    default: return false;
  }
}

void Opened(HWND hwnd, SceneDoc* doc) {
  g_window = hwnd;
  if (doc) Setup(*doc, hwnd);
  // Placed before it is shown, so the window does not jump on screen. This also makes the
  // attachment that the closing handler detaches.
  RestorePlacement(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  AttachTips(hwnd);
  AddRefreshWindow(hwnd);
}

const PanelCommandRow kCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) { LockControlsCommand(doc, e.id, e.code, KeysHeld()); }},
};

const PanelHostDef kHost = {
    .name = "Lock controls",
    .dialog = IDD_LOCK_CONTROLS,
    .setup = Opened,
    .refresh = PanelRefresh<LockControlsRefresh>,
    .commands = kCommands,
    .message = OwnMessage,
    .closing = [](HWND hwnd, SceneDoc*) { VucDetach(AsVuc(hwnd)); },
    .closed =
        [](HWND hwnd, SceneDoc*) {
          RemoveRefreshWindow(hwnd);
          // Cleared only if it still names this window, so a handle to another one survives.
          if (g_window == hwnd) g_window = nullptr;
        },
};

}  // namespace

void LockControlsRefresh(SceneDoc& doc, HWND dlg) {
  LockControlsView v;
  LockControlsValues(doc, &v);
  // With no object to control, all controls keep what they last showed.
  if (v.object < 0) return;
  char now[256] = "";
  GetWindowTextA(dlg, now, sizeof now);
  if (v.caption != now) SetWindowTextA(dlg, v.caption.c_str());
  SetChecked(dlg, IDC_LCK_ZWT, v.zwt);
  for (int32_t i = 0; i < kLockButtonCount; ++i) Lit(dlg, kLockButtons[i], v.lit[i]);
  SetEnabled(dlg, IDC_LCK_FOV, v.fovEnabled);
  Lit(dlg, IDC_LCK_SHOW, v.show);
  LockSpinnerDef defs[kLockSpinnerCount];
  // Only the ids are used in the loop below, so the scale does not matter and 1.0 will do.
  LockSpinnerDefs(1.0, defs);
  for (const LockSpinnerDef& s : defs) {
    if (s.id == LockDragControl()) continue;  // the spinner being dragged shows its own value
    const LockSpinnerShown* shown = v.Spinner(s.id);
    if (shown) PanelSetSpinner(dlg, s.id, shown->value, shown->keyed);
  }
}

void ToggleLockControls(SceneDoc& doc) {
  if (g_window && IsWindow(g_window)) {
    // SendMessageA returns after WM_CLOSE has been handled, so the window is already destroyed
    // when the toggle ends.
    SendMessageA(g_window, WM_CLOSE, 0, 0);
    return;
  }
  // The document travels as the creation parameter. If creation fails the handle becomes null, and
  // the next toggle tries again.
  g_window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LOCK_CONTROLS), AppMainWnd,
                                LockControlsProc, reinterpret_cast<LPARAM>(&doc));
}

HWND LockControlsWindow() { return g_window; }

INT_PTR CALLBACK LockControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterLockControls() {
  RegisterMenuCommand(IDM_LAUNCH_SOFTLOCK, [](SceneDoc& doc, int32_t) { ToggleLockControls(doc); });
}
