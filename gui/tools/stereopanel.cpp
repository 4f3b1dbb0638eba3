/*
 * Puts a view model's stereo settings into a modeless window and sends the user's changes back.
 * StereoDlgRefresh asks StereoPanelValues for a full view and writes it into the controls, six
 * channel rows of four controls among them. Clicks and list choices pass IsCommand, and Command
 * then hands them to StereoDlgCommand, whose result bits ask for a broadcast or a new height
 * before the refresh. Spinner changes take their own path through Spin. g_shownMore remembers the
 * height last applied, so it has to be reset for each new window.
 */
#include "tools/stereopanel.h"

#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "viewmodel/panels/stereopanel.h"
#include "uikit/spinval.h"
#include "viewmodel/base/vucache.h"

namespace {


HWND g_dlg = nullptr;
int32_t g_shownMore = -1;  // the layout shown: -1 none yet

constexpr const char* kChannelNames[6] = {"Distance", "Direction", "Elevation", "Vergence", "Tilt", "Roll"};
// This table and the three after it are indexed by channel k, 0 to 5, in the row order that
// StereoRowId uses: entry 2 of each belongs to the elevation row. A shifted entry would put its
// tip on another channel's control.
constexpr const char* kModeTips[6] = {"Inter-ocular distance constraint mode", "Camera/camera direction constraint mode",
                                      "Camera/camera elevation constraint mode", "Vergence constraint mode",
                                      "Secondary camera tilt constraint mode", "Secondary camera roll constraint mode"};
constexpr const char* kLockTips[6] = {"Lock inter-ocular distance to given value",
                                      "Lock camera/camera direction to given value",
                                      "Lock camera/camera elevation to given value", "Lock vergence angle to given value",
                                      "Lock secondary relative tilt to given value",
                                      "Lock secondary relative roll to given value"};
constexpr const char* kValueTips[6] = {"Inter-ocular distance",
                                       "Camera/camera direction. Positive moves secondary forward",
                                       "Camera/camera elevation. Positive moves secondary up",
                                       "Vergence angle. Positive points in",
                                       "Secondary camera relative tilt. Positive goes up",
                                       "Secondary camera relative roll. Positive CCW from back."};
constexpr const char* kWeightTips[6] = {"Inter-ocular distance weight (60 dB normal)",
                                        "Camera/camera direction weight (60 dB normal)",
                                        "Camera/camera elevation weight (60 dB normal)",
                                        "Vergence angle weight (60 dB normal)",
                                        "Secondary camera relative tilt weight (60 dB normal)",
                                        "Secondary camera relative roll weight (60 dB normal)"};
constexpr TipRow kTips[] = {
    {IDC_STER_DOMIN, "Dominant camera selection"},
    {IDC_STER_KEY, "When on, show and make keys at current frame, otherwise at frame 0"},
    {IDC_STER_PREVKEY, "Go backwards to the (next) prior frame with any key"},
    {IDC_STER_NEXTKEY, "Go forwards to the next frame with any key"},
    {IDC_STER_SHOACT, "Show actual values, determined from solve"},
    {IDC_STER_SHODIF, "Show differences between commanded and actual values"},
    {IDC_STER_IODHOLD, "Enable to keep inter-ocular distance constant a while"},
    {IDC_STER_VERGHOLD, "Enable to keep vergence angle constant a while"},
    {IDC_STER_MORE, "Show or hide additional controls"},
    {IDC_STER_GET1F, "On the current frame, get relative camera poses, store as lock-to values"},
    {IDC_STER_GETPB, "Over the playback range, get relative camera poses, store as lock-to values"},
    {IDC_STER_GETALL, "On all frames, get relative camera poses, store as lock-to values"},
    {1983, "Set left-camera position from stereo channels, current frame"},
    {1984, "Set left-camera position from stereo channels, playback range"},
    {1985, "Set left-camera position from stereo channels, all frames"},
    {1986, "Live update of left-camera position from stereo channels"},
    {1987, "Set both camera positions from stereo channels, current frame"},
    {1988, "Set both camera positions from stereo channels, playback range"},
    {1989, "Set both camera positions from stereo channels, all frames"},
    {1990, "Live update of bot camera positions from stereo channels"},
    {1991, "Set right-camera position from stereo channels, current frame"},
    {1992, "Set right-camera position from stereo channels, playback range"},
    {1993, "Set right-camera position from stereo channels, all frames"},
    {1994, "Live update of right-camera position from stereo channels"},
    {IDC_STER_WSEED, "When setting a camera position, write the seed-path position, setting a key"},
    {IDC_STER_WSOLVE, "When setting a camera position, write the solved position---will be erased by next solve"},
};

// A list of the window: the dominance and each channel row's mode.
bool IsBox(int id) {
  // The channel rows start six ids apart, and a row's first id is its mode list. IDC_STER_IODMOD +
  // 12 leaves remainder 0 and is the list of the third row; + 13 leaves 1 and is that row's lock
  // button.
  return id == IDC_STER_DOMIN ||
         (id >= IDC_STER_IODMOD && id <= IDC_STER_ROLLWSPN && (id - IDC_STER_IODMOD) % 6 == 0);
}

int32_t KeysHeld() {
  return (GetKeyState(VK_SHIFT) < 0 ? STKEY_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? STKEY_CTRL : 0);
}


// Controls change only when what they show changes.
void SetChecked(HWND dlg, int id, bool on) { PanelSetChecked(dlg, id, on); }
void Lit(HWND dlg, int id, bool on) {
  if (Butt* b = PanelButt(dlg, id)) b->SetCheck(on ? 1 : 0);
}
// CB_GETCURSEL gives -1 when nothing is selected, so -1 works here as the empty choice. Selecting
// by message sends no CBN_SELCHANGE, so a refresh does not come back as a command.
void SetSel(HWND dlg, int id, int32_t sel) {
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != sel)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}
void SetSpinner(HWND dlg, int id, double v, bool keyed, bool enabled) {
  PanelSetEnabled(dlg, id, enabled);
  if (id != StereoDlgDragged()) PanelSetSpinner(dlg, id, v, keyed);  // the dragged one shows its own value
}

// Every child: the program's controls through their own enabled state, labels plainly.
BOOL CALLBACK EnableChild(HWND w, LPARAM on) {
  // Labels usually share the id -1, which can't pick out one window, so they are switched by
  // handle. EnumChildWindows also visits windows nested in other controls, such as a combo box's
  // edit field, so the parent is asked for and not taken to be the dialog.
  const int id = GetDlgCtrlID(w);
  if (id > 0 && id != 0xFFFF)
    PanelSetEnabled(GetParent(w), id, on != 0);
  else
    EnableWindow(w, static_cast<BOOL>(on));
  return TRUE;
}

// Redraws the main windows and refreshes the object selector, the panels and the refresh list.
void Broadcast(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.UpdateObjectSelector(doc);
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

// Parts 0 to 3 of a row are mode, lock, value and weight. The texts with the actual values have a
// separate run of ids, so channel 2 writes to IDC_STER_IODACT + 2.
void StereoRefreshChannelRow(HWND dlg, int32_t k, const StereoChannelView& c) {
  SetSel(dlg, StereoRowId(k, 0), c.mode);
  Lit(dlg, StereoRowId(k, 1), c.lockPressed);
  PanelSetEnabled(dlg, StereoRowId(k, 1), c.lockEnabled);
  SetSpinner(dlg, StereoRowId(k, 2), c.value, c.valueKeyed, c.valueEnabled);
  SetSpinner(dlg, StereoRowId(k, 3), c.weight, c.weightKeyed, c.weightEnabled);
  PanelSetText(dlg, IDC_STER_IODACT + k, c.actualText);
}

}  // namespace

// Shows or hides the extra controls by height alone: the window ends just below the last control
// wanted, and no child is hidden. Returns early when the wanted layout is already in place.
void StereoDlgLayout(HWND dlg) {
  const int32_t more = StereoPanel().showMore ? 1 : 0;
  if (more == g_shownMore) return;
  g_shownMore = more;
  RECT win, anchor;
  GetWindowRect(dlg, &win);
  // Both rectangles are in screen coordinates, so their difference is a height that includes the
  // title bar. With the window's top at 100, the anchor's bottom at 500 and a gap of 8, the new
  // height is 408. SWP_NOMOVE makes the two zeros for the position count for nothing.
  GetWindowRect(GetDlgItem(dlg, more ? IDC_STER_WSOLVE : IDC_STER_MORE), &anchor);
  const int32_t gap = IsHighDpi(dlg) ? 16 : 8;
  SetWindowPos(dlg, nullptr, 0, 0, win.right - win.left, anchor.bottom + gap - win.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PanelSetText(dlg, IDC_STER_MORE, more ? "Less..." : "More...");
}

void StereoDlgRefresh(SceneDoc& doc, HWND dlg) {
  const StereoPanelView v = StereoPanelValues(doc);
  HWND key = GetDlgItem(dlg, IDC_STER_KEY);
  // The Key button stands for the whole window: this refresh does not disable it alone, so its
  // state tells whether the children are switched on already. Disabling it by itself elsewhere
  // would make the next refresh enable every child again.
  const bool enabled = key && IsWindowEnabled(key);
  if (!v.pair) {
    if (enabled) EnumChildWindows(dlg, EnableChild, FALSE);
    return;
  }
  // Everything is enabled first, then the rows and hold buttons below disable their own controls.
  // The other order would undo lockEnabled, valueEnabled and the like.
  if (!enabled) EnumChildWindows(dlg, EnableChild, TRUE);
  SetSel(dlg, IDC_STER_DOMIN, v.dominance);
  SetChecked(dlg, IDC_STER_SHOACT, v.showMode == 0);
  SetChecked(dlg, IDC_STER_SHODIF, v.showMode == 1);
  // saveTo holds two bits, 1 for the seed path and 2 for the solved one, so 3 checks both boxes.
  SetChecked(dlg, IDC_STER_WSEED, (v.saveTo & 1) != 0);
  SetChecked(dlg, IDC_STER_WSOLVE, (v.saveTo & 2) != 0);
  for (int32_t k = 0; k < 6; ++k) StereoRefreshChannelRow(dlg, k, v.ch[k]);
  Lit(dlg, IDC_STER_IODHOLD, v.holdPressed[0]);
  PanelSetEnabled(dlg, IDC_STER_IODHOLD, v.holdEnabled[0]);
  Lit(dlg, IDC_STER_VERGHOLD, v.holdPressed[1]);
  PanelSetEnabled(dlg, IDC_STER_VERGHOLD, v.holdEnabled[1]);
  Lit(dlg, IDC_STER_KEY, v.keyPressed);
  // The buttons that set positions come in three groups of four, with the live button last. A live
  // value of 2 lights IDC_STER_SETL1F + 7 and releases the other two; 0 releases all three.
  for (int32_t g = 0; g < 3; ++g) Lit(dlg, IDC_STER_SETL1F + 4 * g + 3, v.live == g + 1);
  PanelSetText(dlg, IDC_STER_VRGDISCMD, v.vrgCmd);
  PanelSetText(dlg, IDC_STER_VRGDISACT, v.vrgAct);
}

namespace {

void StereoSetupChannelRow(HWND dlg, int32_t k) {
  const int32_t first = StereoRowId(k, 0);
  for (const char* t : {"As-Is", "Known", "Fixed Unknown", "Varying"})
    SendDlgItemMessageA(dlg, first, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendDlgItemMessageA(dlg, first, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // shown by the first refresh
  if (Butt* b = PanelButt(dlg, first + 1)) b->toggle = 1;
  for (int32_t part : {2, 3}) {
    const StereoSpinnerRange r = StereoSpinnerOf(first + part);
    HWND w = GetDlgItem(dlg, first + part);
    SpinnerSetup(w, r.angle ? SPK_ANGLE : SPK_PLAIN, r.lo, r.initial, r.hi, r.step);
  }
  // The channel's preference colour is found by counting k up from PREFCOLOR_CHAN_PX, so those six
  // colour ids must stay consecutive and in channel order.
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_STER_CIOD + k))) {
    sw->colour = PrefColorRef(PREFCOLOR_CHAN_PX + k);
    InvalidateRect(sw->window, nullptr, TRUE);
  }
}

void AttachTips(HWND dlg) {
  AttachTipTable(dlg, kTips);
  for (int32_t k = 0; k < 6; ++k) {
    const TipRow row[4] = {{StereoRowId(k, 0), kModeTips[k]},
                        {StereoRowId(k, 1), kLockTips[k]},
                        {StereoRowId(k, 2), kValueTips[k]},
                        {StereoRowId(k, 3), kWeightTips[k]}};
    AttachTipTable(dlg, row);
  }
}

void Setup(HWND dlg, SceneDoc*) {
  for (const char* t : {"Left", "Right", "Center-Left", "Center-Right"})
    SendDlgItemMessageA(dlg, IDC_STER_DOMIN, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendDlgItemMessageA(dlg, IDC_STER_DOMIN, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  for (int32_t k = 0; k < 6; ++k) StereoSetupChannelRow(dlg, k);
  for (int id : {IDC_STER_IODHOLD, IDC_STER_VERGHOLD, IDC_STER_KEY})
    if (Butt* b = PanelButt(dlg, id)) b->toggle = 1;
  AttachTips(dlg);
}

// The remembered settings, then the height they show (the template's full
// height is shown first).
void Load(HWND dlg, VucEntry* e, SceneDoc* doc) {
  if (doc) StereoPanelOpened(*doc, e);
  // g_shownMore may still hold the layout of a window closed earlier. Without the reset
  // StereoDlgLayout could return early and leave the new window at the template's full height.
  g_shownMore = -1;
  StereoDlgLayout(dlg);
}

int32_t AskOwnedBy(HWND dlg, const char* title, const char* text) {
  // Owned by this window: after a box owned by the main window, Wine drops
  // real clicks on a window that was there before it.
  switch (MessageBoxA(dlg, text, title, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return UIA_YES;
    case IDNO: return UIA_NO;
    default: return UIA_CANCEL;
  }
}

// Lists take a new choice, buttons clicks and right clicks; texts and
// presses are no commands, nor is anything while a drag is open.
bool IsCommand(SceneDoc& doc, HWND, int id, int code) {
  if (IsBox(id)) {
    if (code != CBN_SELCHANGE) return false;
  } else if (id >= IDC_STER_IODACT && id <= IDC_STER_VRGDISACT) {
    return false;
  } else if (code != BUTT_CLICK && code != BUTT_RCLICK) {
    return false;
  }
  return doc.holding == 0;
}

void Command(SceneDoc& doc, const PanelEvent& e) {
  const HWND dlg = e.dlg;
  const int32_t sel = IsBox(e.id) ? e.sel : -1;
  const int32_t after = StereoDlgCommand(doc, e.id, e.code, KeysHeld(), sel, [dlg](const char* title, const char* text) {
    return AskOwnedBy(dlg, title, text);
  });
  // A question box runs a message loop of its own, so the window can be destroyed before the
  // command returns. Its handle must not be used after that.
  if (!IsWindow(dlg)) return;
  if (after & STER_BROADCAST) Broadcast(doc);
  if (after & STER_LAYOUT) StereoDlgLayout(dlg);
  // Runs even when no bit is set, so a list where the user picked something goes back to the real
  // state if the command did not take the choice.
  StereoDlgRefresh(doc, dlg);
}

const PanelCommandRow kCommands[] = {
    {0, Command},
};

// False means that nothing was broadcast: either the id has no spinner or StereoDlgSpinner
// returned false for the value.
bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  if (!s || !StereoDlgSpinner(doc, id, flags, s->m.value, KeysHeld())) return false;
  Broadcast(doc);
  return true;
}

const PanelWindowDef kWindow = {
    .window = &g_dlg,
    .place = kStereoDlgVucId,
    .redraws = false,
    .escCloses = true,
    .load = Load,
    .save = [](HWND, VucEntry* e, SceneDoc*) {
      if (e) StereoPanelSaveState(*e);
    },
};

// refreshAfterCommand is off because Command does its own refresh, after checking that the window
// still exists.
const PanelHostDef kHost = {
    .name = "Stereo geometry",
    .dialog = IDD_STEREO,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<StereoDlgRefresh>,
    .commands = kCommands,
    .isCommand = IsCommand,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .closed = [](HWND, SceneDoc* doc) {
      if (doc) StereoPanelClosed(*doc);
    },
};

}  // namespace

INT_PTR CALLBACK StereoDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

HWND StereoPanelWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void ToggleStereoPanel(SceneDoc& doc) {
  if (!ClosePanelWindow(StereoPanelWindow())) OpenPanelWindow(IDD_STEREO, StereoDlgProc, doc);
}

void RegisterStereoPanel() {
  RegisterMenuCommand(IDM_STEREO_SETTINGS, [](SceneDoc& doc, int32_t) { ToggleStereoPanel(doc); });
}
