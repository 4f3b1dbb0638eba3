/*
 * Puts the GeoHTrack panel's controls in front of logic that lives elsewhere: handlers read a
 * control, pass plain values to a GeoHPanel or VtxWeightMap function, and act on the outcome it
 * returns. RegisterGeoHPanel stores the tooltip callback and registers the dialog procedure, which
 * hands its messages to the panel host together with kPanelHost. InitPanel fills and configures
 * the controls once, then GeoHPanelRefresh copies document state into them, mostly touching only
 * what differs. Clicks go through the HWND version of GeoHPanelCommand, spinner changes through
 * PanelSpin, which shares g_drag with the host's quiet hook. The weight map dialog runs modally
 * from the same panel and keeps its target object in g_map.
 */
#include "controls/gui.h"

#include "tools/geohpanel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/filedlg.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/textctl.h"
#include "foundation/statreg.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "viewmodel/panels/geohpanel.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/timescrub.h"
#include "views/perspect.h"
#include "viewmodel/base/dlgstep.h"

namespace {

// The registration, the host definition and the last-command record all use this number, so they
// must keep agreeing on it.
constexpr int32_t kPanel = 14;
constexpr int kFrameEdit = 1067;
constexpr const char* kMapTitle = "Vertex Weight Map Control";

// Null until RegisterGeoHPanel runs, and that caller may pass null too, so each use tests it
// first.
GeoHDialogTipsFn g_tips = nullptr;
// Carries a spinner drag from one notification to the next. An id of 0 or more means a drag is
// open; a negative id means none is.
GeoHPanelDrag g_drag;

// Rows pair a dialog control id with its text, and the row with id 0 ends the table. The ids are
// literal numbers here, so renumbering a control in the dialog template means changing its row as
// well.
const TipEntry kTips[] = {
    {1062, "Delete selected items."},
    {2197, "Channel(s) used for all GeoH tracking on THIS SHOT."},
    {2232,
     "For all GeoH tracking on THIS SHOT, effect of an existing image alpha channel (don't forget \"Keep Alpha\"): "
     "not at all; positive: track in the keyed area; negative: do NOT track in the keyed area."},
    {2198, "GeoHTrack object is done and locked, or not. Changes affect all children."},
    {2199, "Object's (unselected) color. Right-click for default"},
    {2200, "All GeoHTrackers track forward or backward in THIS SCENE."},
    {2242,
     "Display the advanced-settings menu for this object. See the 'Using the Technical Controls' section of the "
     "Geometric Hierarchy Tracking PDF (on the Help menu)"},
    {2202,
     "This GeoH tracker object affects the solve of its parent; otherwise it is solved independently, possibly "
     "modified by its children."},
    {2221, "Open the vertex weight map dialog, allowing vertices to be painted onto this layer with gradual blends."},
    {2233,
     "Mark as reference image pattern key and create value keys on all 6 axes (parents & children); turning off "
     "removes those keys (children only). Control-click to affect only this one. Right-click to turn off key channel "
     "on only this object without removing axis keys; shift-right to truncate."},
    {2203, "Select what kind of values are shown and changable in the channel spinners."},
    {2207, "When checked (blue), X joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2208, "When checked (blue), Y joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2209, "When checked (blue), Z joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2210, "When checked (blue), PAN joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2211, "When checked (blue), TILT joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2212, "When checked (blue), ROLL joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2213, "When checked (blue), dist joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
    {2214, "X Position value or lock value, see the selector. Animated."},
    {2215, "Y Position value or lock value, see the selector. Animated."},
    {2216, "Z Position value or lock value, see the selector. Animated."},
    {2217, "Pan Rotation value or lock value, see the selector. Animated."},
    {2218, "Tilt Rotation value or lock value, see the selector. Animated."},
    {2219, "Roll Rotation value or lock value, see the selector. Animated."},
    {2220, "Distance value or lock value, see the selector. Animated."},
    {2223, "Launch the Pinning toolbar in the perspective view(s)"},
    {2226, "Launch the GeoH toolbar in the perspective view(s)"},
    {2245, "Launch the smudge/relax toolbar in the perspective view(s)"},
    {2241, "Generate a key periodically, as set by this spinner (as long as it isn't zero)"},
    {0, nullptr},
};
TipTable kTipTable = {"jeopanel", kTips, nullptr};
StaticRegistration<TipTable> kTipReg(TipTableList, kTipTable);

const TipEntry kMapTips[] = {
    {1, "Read the file and set the weights accordingly"},
    {2, "Cancel and close without making any changes"},
    {2227, "The current vertex weight map filename"},
    {2228, "Set the vertex weight map filename---click Import for the actual read"},
    {2229, "Clear the vertex weight map AND filename"},
    {2230, "Write an unwrapped version of the mesh to guide painting"},
    {2201,
     "Which channel of the vertex weight image to use, lets you use the same map for up to 3 different GeoHTrack "
     "objects (via R,G,B)"},
    {0, nullptr},
};
TipTable kMapTipTable = {"vtxweimap", kMapTips, nullptr};
StaticRegistration<TipTable> kMapTipReg(TipTableList, kMapTipTable);

// Order matters: the position is the button state that the refresh sets and the command sends, so
// "Blue" is state 3.
const char* const kChannelNames[6] = {"RGB", "Red", "Green", "Blue", "Lum", "Alpha"};
// A separate numbering from kChannelNames: without an RGB entry, "Red" is 0 here but 1 there.
const char* const kMapChannelNames[4] = {"Red", "Green", "Blue", "Alpha"};
// The position doubles as the combo selection and the alphaPolarity value: 0 Ignore, 1 Include, 2
// Exclude.
const char* const kAlphaNames[3] = {"Ignore", "Include", "Exclude"};


// GetKeyState returns a negative value while a key is down. It reports the keys as of the message
// being handled, so a modifier released just after the click still counts.
int32_t Mods() {
  int32_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= kGeoHShift;
  if (GetKeyState(VK_CONTROL) < 0) m |= kGeoHCtrl;
  return m;
}

// Redraws only on a real change, so the frequent refreshes don't repaint every button.
// PanelSetEnabled sits outside that comparison and runs whenever the button exists, keeping the
// window's own enabled state in line with the button's flag.
void SetButt(HWND dlg, int id, int32_t check, bool enabled) {
  if (Butt* b = PanelButt(dlg, id)) {
    if (b->check != check || b->enabled != (enabled ? 1 : 0)) {
      b->SetCheckEnable(check, enabled ? 1 : 0);
      RedrawNow(b->window);
    }
    PanelSetEnabled(dlg, id, enabled);
  }
}

void SetState(HWND dlg, int id, int32_t state) {
  if (Butt* b = PanelButt(dlg, id))
    if (b->state != state) {
      b->SetState(state);
      RedrawNow(b->window);
    }
}

// Replaces the tip of a single control by sending a one-row table, closed by the usual id 0 row,
// through the same callback that attached the full set.
void SetTip(SceneDoc& doc, HWND dlg, int id, const char* text) {
  if (!g_tips) return;
  TipEntry one[2] = {{id, text}, {0, nullptr}};
  TipTable table = {"jeopanel", one, nullptr};
  g_tips(&doc, &table, dlg, true);
}

void GeoHPanelRefresh(SceneDoc& doc, HWND dlg) {
  const int32_t object = CurrentItemObject(doc), frame = doc.currentFrame, mode = GeoHPanelViewMode();
  // All per-object values are worked out in one call for the same object, frame and mode; the rest
  // of the function only transfers them to controls.
  const GeoHPanelState s = GeoHPanelRefreshState(doc, object, frame, mode);
  if (Butt* b = PanelButt(dlg, CMD_PLAY))
    if (b->check != (MenuStateOf(doc).play_state == 1 ? 1 : 0)) {
      b->SetCheck(MenuStateOf(doc).play_state == 1 ? 1 : 0);
      RedrawNow(b->window);
    }
  HWND edit = GetDlgItem(dlg, kFrameEdit);
  // The focus is compared with the edit's child window, which is where typing happens. While the
  // user is in the box its text is left alone, otherwise a refresh would overwrite a half-typed
  // number. The box shows shot numbering: frame 5 in a shot whose first frame number is 1001 reads
  // 1006, and TakeFrameEdit reverses that.
  if (edit && GetFocus() != GetWindow(edit, GW_CHILD))
    PanelSetText(dlg, kFrameEdit, std::to_string(frame + ShotFirstFrameNumber(doc, doc.activeShot)));
  const GeoHShotShown shown = GeoHPanelShotShown(doc);
  const int32_t bwd = shown.backwards ? 1 : 0;
  SetButt(dlg, IDC_GEOH_BACKWARDS, bwd, true);
  SetState(dlg, IDC_GEOH_CHANNEL, shown.channel);
  PanelSetEnabled(dlg, IDC_GEOH_MODE, s.modeEnabled);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so setting the selection from here does not come back as
  // a user command.
  if (SendDlgItemMessageA(dlg, IDC_GEOH_MODE, CB_GETCURSEL, 0, 0) != mode)
    SendDlgItemMessageA(dlg, IDC_GEOH_MODE, CB_SETCURSEL, static_cast<WPARAM>(mode), 0);
  const int32_t alpha = shown.alphaPolarity;
  if (SendDlgItemMessageA(dlg, IDC_GEOH_ALPHA, CB_GETCURSEL, 0, 0) != alpha)
    SendDlgItemMessageA(dlg, IDC_GEOH_ALPHA, CB_SETCURSEL, static_cast<WPARAM>(alpha), 0);
  for (int32_t i = 0; i < kGeoHPanelValues; ++i) {
    // Lock buttons and value spinners are addressed by adding i to a first id, so both id ranges
    // must stay consecutive and in the same order as the state arrays.
    SetButt(dlg, IDC_GEOH_X + i, s.lockChecked[i] ? 1 : 0, s.lockEnabled[i]);
    const int id = IDC_GEOH_VALUE_FIRST + i;
    if (Spinner* sp = PanelSpinner(dlg, id)) {
      // Store has to stay left of the ||. With the operands swapped, a changed key flag would
      // short-circuit the expression and the new value would not be stored on that pass.
      const bool changed = sp->m.Store(s.value[i]) || sp->m.keyed != (s.valueKeyed[i] ? 1 : 0);
      sp->m.keyed = s.valueKeyed[i] ? 1 : 0;
      if (changed) RedrawNow(sp->window);
    }
    PanelSetEnabled(dlg, id, s.valueEnabled[i]);
  }
  SetButt(dlg, IDC_GEOH_KEY, s.keyChecked ? 1 : 0, s.keyEnabled);
  if (Spinner* sp = PanelSpinner(dlg, IDC_GEOH_KEYEVERY))
    if (sp->m.Store(s.keyEvery)) RedrawNow(sp->window);
  PanelSetEnabled(dlg, IDC_GEOH_KEYEVERY, s.keyEveryEnabled);
  PanelSetSwatch(dlg, IDC_GEOH_COLOR, static_cast<COLORREF>(s.swatchColor));
  PanelSetEnabled(dlg, IDC_GEOH_COLOR, s.swatchEnabled);
  SetButt(dlg, IDC_GEOH_DONE, s.doneChecked ? 1 : 0, s.doneEnabled);
  SendDlgItemMessageA(dlg, IDC_GEOH_AFFECT, BM_SETCHECK, s.affectChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  PanelSetEnabled(dlg, IDC_GEOH_AFFECT, s.affectEnabled);
  SetButt(dlg, IDC_GEOH_ADVANCED, s.advancedLit ? 1 : 0, s.advancedEnabled);
  PanelSetEnabled(dlg, IDC_GEOH_VTX_MAPS, s.vtxMapsEnabled);
  // Remember which wording the two state-dependent tips last got, so the tooltip callback isn't
  // run on each refresh. The start value -2 equals none of the real states (0 and 1, plus -1 for a
  // disabled Done button), so the first refresh sets both.
  static int32_t shownBwd = -2, shownDone = -2;
  const int32_t done = s.doneEnabled ? (s.doneChecked ? 1 : 0) : -1;
  if (shownBwd != bwd) SetTip(doc, dlg, IDC_GEOH_BACKWARDS, GeoHBackwardsTip(shownBwd = bwd));
  if (shownDone != done) SetTip(doc, dlg, IDC_GEOH_DONE, GeoHDoneTip(shownDone = done));
}

// Shows the advanced settings as a check menu under the button and runs the chosen one as an
// ordinary control command. checks[i] belongs to items[i], so the two orders must match.
void PopupAdvanced(SceneDoc& doc, HWND dlg, int32_t object) {
  bool checks[5];
  GeoHAdvancedChecks(doc, object, doc.currentFrame, checks);
  HMENU menu = CreatePopupMenu();
  const struct {
    int32_t id;
    const char* text;
  } items[5] = {{IDM_JEO_AFFECTPAR, "Affect Parent"}, {IDM_JEO_CAREFUL, "Careful"}, {IDM_JEO_ISFINE, "Fine"},
                {IDM_JEO_SPINNY, "Spinny"}, {IDM_JEO_UNBOUND, "Unbound"}};
  for (int i = 0; i < 5; ++i)
    AppendMenuA(menu, MF_STRING | (checks[i] ? MF_CHECKED : MF_UNCHECKED), static_cast<UINT_PTR>(items[i].id),
                items[i].text);
  RECT r{};
  GetWindowRect(GetDlgItem(dlg, IDC_GEOH_ADVANCED), &r);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND to the dialog;
  // dismissing the menu gives 0, which runs nothing. The menu can therefore be destroyed before
  // the command runs.
  const int chosen = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, r.left,
                                    r.bottom, 0, dlg, nullptr);
  DestroyMenu(menu);
  if (chosen > 0) DoControlCommand(doc, chosen, 0);
}

// ---------------------------------------------------------------- Vertex Weight Map dialog

struct MapDialog {
  SceneDoc* doc = nullptr;
  // Fixed when the dialog is set up, so its handlers keep working on that object rather than
  // asking for the current one again. A negative value means no object.
  int32_t object = -1;
};
MapDialog g_map;

void ShowMapFile(HWND dlg, const std::string& text) { SetDlgItemTextA(dlg, IDC_VWM_FILE, text.empty() ? "(none)" : text.c_str()); }

// The beep and the message box are independent: an outcome can ask for either, both or neither,
// and an empty warning shows no box.
void Warn(HWND dlg, const VtxWeightMapOutcome& out) {
  if (out.beep) MessageBeep(MB_OK);
  if (!out.warning.empty()) MessageBoxA(dlg, out.warning.c_str(), out.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void MapSetup(HWND dlg, SceneDoc& doc) {
  g_map.doc = &doc;
  g_map.object = CurrentItemObject(doc);
  SetWindowTextA(dlg, VtxWeightMapTitle(doc, g_map.object, kMapTitle).c_str());
  if (Butt* b = PanelButt(dlg, IDC_VWM_CHANNEL)) {
    // Clearing first makes the state numbers start at 0 with the names added below, which is the
    // numbering the channel functions take.
    b->ClearStates();
    for (const char* n : kMapChannelNames) b->AddStateText(n);
    b->SetState(VtxWeightMapChannelState(doc, g_map.object));
  }
  ShowMapFile(dlg, VtxWeightMapFileText(doc, g_map.object));
  if (g_tips) g_tips(&doc, &kMapTipTable, dlg, false);
}

// OK imports the map; a refusal keeps the dialog open.
bool MapImport(HWND dlg, SceneDoc& doc) {
  const VtxWeightMapOutcome out = VtxWeightMapImport(doc, g_map.object);
  Warn(dlg, out);
  return out.close;
}

void MapChannel(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  // A click also reports its press; acting on both would apply the channel twice, the first time
  // with the state from before the click.
  if (e.code == BUTT_PRESS) return;
  Butt* b = PanelButt(dlg, e.id);
  Warn(dlg, VtxWeightMapChannel(doc, g_map.object, b ? b->state : 0));
}

// Records a file name without reading the image; the weights are imported on OK. The file dialog
// starts from the present name, and cancelling it leaves both the name and the display as they
// were.
void MapSetFile(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  const int32_t o = g_map.object;
  if (o < 0) return;
  Str path = Str::FromCStr(VtxWeightMapFileText(doc, o).c_str());
  if (!AskFileName(false, path, 32768,
                   "Image Files|*.bmp;*.cin;*.dpx;*.jpg;*.exr;*.png;*.psd;*.sgi;*.tga;*.tif|Bitmap Image|*.bmp|"
                   "Cineon Image|*.cin|DPX Image|*.dpx|JPEG Image|*.jpg|OpenEXR Image|*.exr|PNG Image|*.png|"
                   "SGI Image|*.sgi|Targa Image|*.tga|TIFF Image|*.tif",
                   "Open vertex weight map file name", dlg, -1))
    return;
  ShowMapFile(dlg, VtxWeightMapSetFile(doc, o, path.Text()).fileText);
}

void MapClear(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  const VtxWeightMapOutcome out = VtxWeightMapClear(doc, g_map.object);
  ShowMapFile(dlg, out.fileText);
  // Ending with IDOK makes a clear that closes the dialog count as accepted in RunVtxMaps, not as
  // a cancel.
  if (out.close) EndModalDialog(dlg, IDOK);
}

void MapUnwrap(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  const int32_t o = g_map.object;
  if (o < 0) return;
  VtxWeightMapOutcome out;
  // The mesh is tested before the file dialog appears, so the user isn't asked for a name when
  // there is nothing to unwrap. A negative result shows its warning and stops.
  if (VtxWeightMapUnwrapMesh(doc, o, out) < 0) return Warn(dlg, out);
  Str path;
  if (!AskFileName(true, path, 32768, "BMP File|*.bmp", "Select a BMP file to unwrap to", dlg, -1)) return;
  Warn(dlg, VtxWeightMapUnwrap(doc, o, path.Text()));
}

// The id 0 row ends this table. That differs from kPanelCommands, where the row with id 0 is a
// live handler.
constexpr ModalCommandRow kMapCommands[] = {
    {IDC_VWM_CHANNEL, ModalFn<MapChannel>}, {IDC_VWM_SET, ModalFn<MapSetFile>}, {IDC_VWM_CLEAR, ModalFn<MapClear>},
    {IDC_VWM_UNWRAP, ModalFn<MapUnwrap>},   {0, nullptr},
};

// Never prepared: the template's fonts stay.
const ModalHostDef kMapHost = {
    .name = "Vertex weight map dialog",
    .dialog = IDD_VTX_WEIGHT_MAP,
    .prepare = false,
    .setup = ModalFn<MapSetup>,
    .commands = kMapCommands,
    .ok = ModalFn<MapImport>,
};

// The comparison with IDOK tells the step whether the dialog was accepted. The mesh caches are
// flushed and the views refreshed after a cancel too.
void RunVtxMaps(SceneDoc& doc, HWND dlg) {
  RunDialogStep(doc, "Vertex Weight Map dialog", [&] {
    return RunModalDialog(kMapHost, dlg, &doc) == IDOK;
  });
  FlushMeshCaches(doc);
  RefreshAfterCommand(doc);
}

// Turns a control event into the plain value, right-click flag and modifiers that the panel logic
// takes. The call near the end goes to the function of the same name without an HWND; the argument
// list tells the two apart.
void GeoHPanelCommand(SceneDoc& doc, HWND dlg, int id, int code) {
  if (id == CMD_PLAY) {
    // Presses arrive because InitPanel sets notifyPress on this button. A press during play only
    // moves play_state from 1 to 2 and returns before the play command is reached.
    if (code == BUTT_PRESS && MenuStateOf(doc).play_state == 1) {
      MenuStateOf(doc).play_state = 2;
      return;
    }
    // Gives the button the state it will have after the command: 0 when play_state is 1, otherwise
    // 1.
    CurrentControlPlayHooks().SetPlayBarButtonState(doc, CMD_PLAY, MenuStateOf(doc).play_state == 1 ? 0 : 1);
    DoControlCommand(doc, CMD_PLAY, 0);
    return;
  }
  if (id == CMD_REWIND || id == CMD_BACK1 || id == CMD_FORWARD1 || id == CMD_TO_END || id == CMD_BACK_KEY ||
      id == CMD_FORWARD_KEY) {
    DoControlCommand(doc, id, 0);
    return;
  }
  const int32_t object = CurrentItemObject(doc);
  int32_t value = 0;
  bool right = false;
  if (id == IDC_GEOH_MODE || id == IDC_GEOH_ALPHA) {
    // Combos also report opening, closing and focus changes; only a new selection is a command.
    if (code != CBN_SELCHANGE) return;
    value = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
  } else if (id == IDC_GEOH_AFFECT) {
    value = SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  } else if (id == IDC_GEOH_COLOR) {
    Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id));
    value = s ? static_cast<int32_t>(s->colour) : 0;
    right = code == 1;
  } else if (Butt* b = PanelButt(dlg, id)) {
    // Presses and double clicks are dropped here, leaving the completed left or right click to
    // act.
    if (code == BUTT_PRESS || code == BUTT_DBLCLICK) return;
    right = code == BUTT_RCLICK;
    // The channel button sends its state index, for example 4 for "Lum"; other buttons send 1 when
    // checked and 0 when not.
    value = id == IDC_GEOH_CHANNEL ? b->state : b->check > 0 ? 1 : 0;
  }
  const GeoHPanelOutcome out = GeoHPanelCommand(doc, object, id, value, right, Mods());
  // The logic only asks for these follow-ups; the windows are opened here because it has no dialog
  // handle to work with.
  if (out.beep) MessageBeep(MB_OK);
  if (out.popupAdvanced) PopupAdvanced(doc, dlg, object);
  if (out.openVtxMaps) RunVtxMaps(doc, dlg);
  if (!out.toolbar.empty()) ToggleViewToolbars(doc, out.toolbar.c_str());
}

void TakeFrameEdit(SceneDoc& doc, HWND dlg) {
  char text[32] = "";
  GetDlgItemTextA(dlg, kFrameEdit, text, sizeof text);
  char* end = nullptr;
  const long shown = std::strtol(text, &end, 10);
  // No leading number means nothing was entered, and the frame stays. strtol stops at the first
  // other character, so "12x" counts as 12.
  if (end == text) return;
  // Converts shot numbering back to the document's frame: 1006 with a first frame number of 1001
  // gives frame 5.
  SetCurrentFrame(doc, static_cast<int32_t>(shown) - ShotFirstFrameNumber(doc, doc.activeShot));
  RefreshAfterCommand(doc);
}

void InitPanel(SceneDoc& doc, HWND dlg) {
  for (int id : {IDC_GEOH_BACKWARDS, IDC_GEOH_DONE, IDC_GEOH_KEY, IDC_GEOH_X, IDC_GEOH_Y, IDC_GEOH_Z, IDC_GEOH_PAN,
                 IDC_GEOH_TILT, IDC_GEOH_ROLL, IDC_GEOH_DIST})
    if (Butt* b = PanelButt(dlg, id)) b->toggle = 1;
  if (Butt* b = PanelButt(dlg, IDC_GEOH_CHANNEL)) {
    b->ClearStates();
    for (const char* n : kChannelNames) b->AddStateText(n);
  }
  if (Butt* b = PanelButt(dlg, CMD_PLAY)) b->notifyPress = 1;
  // Lets a held button keep stepping; the two key-jump buttons are not in this list.
  for (int id : {CMD_REWIND, CMD_BACK1, CMD_FORWARD1, CMD_TO_END})
    if (Butt* b = PanelButt(dlg, id)) b->autoRepeat = 1;
  for (int32_t i = 0; i < GeoHPanelViewModeCount(); ++i)
    SendDlgItemMessageA(dlg, IDC_GEOH_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GeoHPanelViewModeName(i)));
  for (const char* n : kAlphaNames) SendDlgItemMessageA(dlg, IDC_GEOH_ALPHA, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  // The refresh chooses the items.
  for (int id : {IDC_GEOH_MODE, IDC_GEOH_ALPHA}) SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  const double world = GeoHPanelWorldSize(doc);
  // Runs one step past the value spinners on purpose: the last index sets up the key-every
  // spinner, whose id lies outside the consecutive range.
  for (int32_t i = 0; i <= kGeoHPanelValues; ++i) {
    const GeoHSpinnerSetup s = GeoHPanelSpinnerSetup(i, world);
    const int id = i < kGeoHPanelValues ? IDC_GEOH_VALUE_FIRST + i : IDC_GEOH_KEYEVERY;
    SpinnerSetup(GetDlgItem(dlg, id), s.kind, s.minimum, s.defaultValue, s.maximum, s.step);
  }
  // The colour is just a start value, since the refresh puts the object's swatch colour in its
  // place.
  if (HWND w = GetDlgItem(dlg, IDC_GEOH_COLOR))
    if (Swatch* s = ControlOf<Swatch>(w)) s->owner = AppMainWnd, s->colour = 0x818283;
  if (g_tips) g_tips(&doc, &kTipTable, dlg, true);
  // Marked open before the refresh that fills the controls; the closed hook clears the mark again.
  SetGeoHPanelOpen(&doc, true);
  RefreshAfterCommand(doc);
}

// GeoHPanelSpinnerNotify receives g_drag by reference, so the drag state tested at the end is the
// one it left behind. The result is true once no drag is open, the exact opposite of what the
// quiet hook reports.
bool PanelSpin(SceneDoc& doc, HWND dlg, int id, int flags) {
  const Spinner* s = PanelSpinner(dlg, id);
  const std::string status =
      GeoHPanelSpinnerNotify(doc, g_drag, CurrentItemObject(doc), id, flags, s ? s->m.value : 0.0, Mods());
  if (!status.empty()) CurrentUiHooks().PostStatusText(status.c_str());
  return g_drag.id < 0;
}

// The frame edit: its commands are no panel commands; what it took is read
// when it changed.
bool FrameEditMessage(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  // Claims messages from the frame box so that they don't reach the catch-all command row; its
  // text comes in through the edited hook instead.
  if (msg != WM_COMMAND || LOWORD(wparam) != kFrameEdit) return false;
  *result = PanelDoc(dlg) ? 1 : 0;
  return true;
}

// One row with id 0 takes the panel's commands, and GeoHPanelCommand branches on the id.
const PanelCommandRow kPanelCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) {
       GeoHPanelCommand(doc, e.dlg, e.id, e.code);
       // Recorded after the handler returns, including when it returned early, as it does for a
       // press.
       RecordLastCommand(e.id, kPanel);
     }},
};

const PanelHostDef kPanelHost = {
    .name = "GeoHTrack",
    .dialog = IDD_GEOH_PANEL,
    .panel = kPanel,
    .setup = [](HWND dlg, SceneDoc* doc) {
      // Without a document the controls are left unfilled.
      if (doc) InitPanel(*doc, dlg);
    },
    .refresh = PanelRefresh<GeoHPanelRefresh>,
    .commands = kPanelCommands,
    .spinner = PanelSpin,
    .quiet = [](SceneDoc&, HWND, WPARAM) { return g_drag.id >= 0; },
    .edited = [](SceneDoc& doc, HWND dlg, int id) {
      if (id == kFrameEdit) TakeFrameEdit(doc, dlg);
    },
    .message = FrameEditMessage,
    .closed = [](HWND, SceneDoc* doc) {
      if (doc) SetGeoHPanelOpen(doc, false);
    },
};

}  // namespace

INT_PTR CALLBACK GeoHPanelDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kPanelHost, hwnd, msg, wparam, lparam);
}

void RegisterGeoHPanel(GeoHDialogTipsFn tips) {
  g_tips = tips;
  PanelDialogDef def;
  def.templ = IDD_GEOH_PANEL;
  def.proc = GeoHPanelDlgProc;
  RegisterPanelDialog(kPanel, def);
}
