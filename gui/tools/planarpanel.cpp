/*
 * Connects two dialogs, the planar tracking panel and its options panel, to a scene and to the
 * panel models. Both hosts share one command path: OnCommand reads the control's value into a
 * PlanarCommandArgs, PlanarPanelCommand decides, and the action it returns is carried out here
 * before RefreshAll updates the windows. Spinner notices go through OnSpinner into g_spinner,
 * whose open flag marks a change in progress and is what both hosts get from their quiet callback.
 * g_state and g_spinner are shared by the two dialogs and outlive them, so closing the planar
 * panel has to end an open spinner change.
 */
#include "controls/gui.h"

#include "commands/menucmd.h"
#include "tools/planarpanel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/drawnicons.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/namedlg.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/textctl.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "tools/trkpanel.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkpanel.h"
#include "viewmodel/panels/planarpanel.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/viewhooks.h"
#include "views/camplanar.h"

namespace {

constexpr int32_t kPanel = 12, kOptions = 13;
constexpr int32_t kTrkPrefColour = 0x818283;
const char* const kChannelNames[6] = {"RGB", "Red", "Green", "Blue", "Lum", "Plnr"};
const char* const kAutoMaskNames[3] = {"Off", "On", "RGB"};

PlanarPanelState g_state;
PlanarSpinner g_spinner;

bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

void ShowCheck(HWND dlg, int id, int32_t check) {
  if (Butt* b = PanelButt(dlg, id))
    if (b->check != check) b->SetCheck(check);
}

// When leave is set, the list keeps the row it shows and only its enabled state is updated.
// Otherwise the row is set if it differs, and a selection of -1 clears the box.
void ShowList(HWND dlg, int id, const PlnListShow& s) {
  if (!s.leave) {
    const LRESULT now = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
    if (now != s.selection) SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(s.selection), 0);
  }
  PanelSetEnabled(dlg, id, s.enabled);
}

void FillList(HWND dlg, int id, const char* const* names, int n, int selection) {
  SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < n; ++i) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
  SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Applies a table of ranges and steps to the spinners. Ids absent from the dialog are skipped, and
// negative decimals keep the count the control already has. The size spinner is set outside the
// table because its step comes from the scene, through PlnSize3DStep; its range is 0 to 1e30 and
// it shows 4 decimals.
void SetupSpinners(SceneDoc& doc, HWND dlg, const PlnSpinnerSetup* rows, int n) {
  for (int i = 0; i < n; ++i) {
    const PlnSpinnerSetup& r = rows[i];
    HWND w = GetDlgItem(dlg, r.id);
    if (!w) continue;
    SpinnerSetup(w, r.kind, r.minimum, r.initial, r.maximum, r.step);
    if (r.decimals >= 0) SpinnerSetDecimals(w, r.decimals);
  }
  if (HWND w = GetDlgItem(dlg, PPC_SIZE3D)) {
    SpinnerSetup(w, SPK_DIST, 0.0, 0.0, 1e30, PlnSize3DStep(doc));
    SpinnerSetDecimals(w, 4);
  }
}

// Gives a button its cycle of texts. The old states go first, so running it again does not add the
// names twice, and the button starts at state 0.
void SetStates(HWND dlg, int id, const char* const* names, int n) {
  if (Butt* b = PanelButt(dlg, id)) {
    b->ClearStates();
    for (int i = 0; i < n; ++i) b->AddStateText(names[i]);
    b->SetState(0);
  }
}

struct IconRow {
  int32_t id, icon;
};

// Icons of the program's sheet on framed buttons, so a latched one shows lit.
void SetIcons(HWND dlg, const IconRow* rows, int n) {
  const IconSheet& sheet = ProgramIconSheet();
  for (int i = 0; i < n; ++i) {
    SetButtIcon(dlg, rows[i].id, sheet, rows[i].icon);
    if (Butt* b = PanelButt(dlg, rows[i].id)) b->framed = 1;
  }
}

constexpr IconRow kPanelIcons[] = {{IDC_TRK_CREATE, 8},     {IDC_TRK_DELETE, 13}, {CMD_ENABLE, 20},
                                   {CMD_TRK_BACKWARDS, 23}, {CMD_TRK_DONE, 24},   {IDC_PLN_MORE, 22}};
constexpr IconRow kOptionsIcons[] = {{IDC_PLN2_MOVE_UP_IN_ZORDER, 14}, {IDC_PLN2_MOVE_DOWN_IN_ZORDER, 15},
                                     {IDC_ROTO_CREATE, 8},             {IDC_ROTO_CIRCLE, 17},
                                     {IDC_ROTO_DELETE, 13},            {IDC_ROTO_MOVE_UP, 14},
                                     {IDC_ROTO_MOVE_DOWN, 15}};

// Prepares the controls that need no scene, so it also runs when the panel opens without one. The
// three lists start from g_state, which outlives the dialog, and not from their first rows.
void SetupPanelControls(HWND dlg) {
  SetIcons(dlg, kPanelIcons, static_cast<int>(std::size(kPanelIcons)));
  for (int id : {IDC_TRK_CREATE, IDC_TRK_DELETE, CMD_TRK_DONE, CMD_TRK_BACKWARDS, CMD_ENABLE, IDC_PLN_SHOWRGB,
                 static_cast<int>(CMD_PLAY)})
    if (Butt* b = PanelButt(dlg, id)) b->toggle = 1;
  SetStates(dlg, IDC_TRK_CHANNEL, kChannelNames, 6);
  SetStates(dlg, IDC_PLN_AUTOMASK, kAutoMaskNames, 3);
  SetupTrkViewAndTransport(dlg);
  const char* motions[11];
  for (int i = 0; i < 11; ++i) motions[i] = kPlnMotionTypes[i].text;
  FillList(dlg, PPC_MOTION, motions, 11, g_state.motion);
  FillList(dlg, PPC_DETAIL, kPlnDetailNames, 3, g_state.detail);
  FillList(dlg, PPC_LIGHTING, kPlnLightingNames, 2, g_state.lighting);
}

// A button with state texts answers with its state index, a plain one with 1 or 0. The channel
// button showing "Lum" gives 4, a checked Create gives 1, and a missing button gives 0.
int32_t ButtonValue(HWND dlg, int id) {
  const Butt* b = PanelButt(dlg, id);
  if (!b) return 0;
  return b->states.empty() ? (b->check > 0 ? 1 : 0) : b->state;
}

// Refreshes whichever of the two panels exists, then the rest of the program. IsWindow stands
// beside the null test so that a handle whose window is gone is not used.
void RefreshAll(SceneDoc& doc) {
  if (HWND p = Panels().wnd[kPanel]; p && IsWindow(p)) RefreshPlanarPanel(doc, p);
  if (HWND o = Panels().wnd[kOptions]; o && IsWindow(o)) RefreshPlanarOptions(doc, o);
  RefreshAfterCommand(doc);
}

// "More": the planar options panel goes or comes. Open in a carrier of its own,
// that carrier closes; stacked under another panel, it moves to a floating
// carrier beside the others; closed, it opens floating beside the others (with
// every panel floating, by the host's ordinary placement). The wanted flag
// follows it.
void ToggleOptions(SceneDoc& doc) {
  constexpr int32_t kFloatMany = 2, kBesideOthers = -99;
  HWND o = Panels().wnd[kOptions];
  if (o && !IsWindow(o)) o = nullptr;
  HWND carrier = o ? GetParent(o) : nullptr;
  // GW_CHILD gives the topmost child, so equality means the options panel is the one on top in its
  // carrier; a panel stacked lower falls through to the branches below.
  if (o && carrier && GetWindow(carrier, GW_CHILD) == o) {
    if (GetWindowLongA(carrier, GWL_STYLE) & WS_CHILD)
      SendMessageA(carrier, WM_CLOSE, 0, 0);  // docked: the carrier's own closing
    else
      DestroyWindow(carrier);
  } else if (UiState(doc).float_panel == kFloatMany) {
    if (!o) CurrentViewHooks().ShowPanel(doc, kOptions, -1);
  } else {
    CurrentViewHooks().ShowPanel(doc, kOptions, kBesideOthers);
  }
  o = Panels().wnd[kOptions];
  PlanarPanelFlags().optionsWanted = o && IsWindow(o);
}

// Collects the control's value, lets the model decide on an action and carries it out. The
// transport buttons leave early: they go straight to the executor or to TrkPlayCommand and do not
// reach the model. Combo boxes pass on only a selection change, with code set to 1 and the row in
// state, so choosing row 2 of the detail list arrives as id PPC_DETAIL, code 1, state 2.
void OnCommand(SceneDoc& doc, HWND dlg, int id, int code) {
  PlanarCommandArgs a;
  a.id = id, a.code = code, a.shift = KeyDown(VK_SHIFT), a.ctrl = KeyDown(VK_CONTROL);
  switch (id) {
    case CMD_REWIND: case CMD_BACK1: case CMD_FORWARD1: case CMD_TO_END: case CMD_BACK_KEY: case CMD_FORWARD_KEY:
      DoControlCommand(doc, id, 0);
      RefreshAll(doc);
      return;
    case CMD_PLAY:
      TrkPlayCommand(doc, code);
      if (code != BUTT_PRESS) RefreshAll(doc);
      return;
    case PPC_MOTION: case PPC_DETAIL: case PPC_LIGHTING: case PPC_ALPHA:
      if (code != CBN_SELCHANGE) return;
      a.code = 1;
      a.state = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
      break;
    case PPC_TRKLIST:
      a.state = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, LB_GETCURSEL, 0, 0));
      break;
    // The size boxes and the swatch pass no value; their cases keep ButtonValue from being asked
    // about a control that is not a Butt.
    case PPC_WIDTH: case PPC_HEIGHT:
      break;
    case TPC_COLOR:
      break;
    default:
      a.state = ButtonValue(dlg, id);
      break;
  }
  switch (PlanarPanelCommand(doc, g_state, a)) {
    case PPA_EXECUTOR:
      DoControlCommand(doc, id, 0);
      break;
    case PPA_MAIN_DELETE:
      CurrentControlHooks().SendMenuCommand(doc, IDM_EDIT_DELETE);
      break;
    case PPA_OPTIONS:
      ToggleOptions(doc);
      break;
    case PPA_RENAME: {
      const PlanarOptionsView v = RefreshPlanarOptions(doc);
      // The row is an index into the names of a freshly built view. A list without a selection
      // gives LB_ERR, which is -1, and ends here, as does a row past the end.
      if (a.state < 0 || a.state >= static_cast<int32_t>(v.names.size())) break;
      Str name = Str::FromCStr(v.names[a.state].c_str());
      if (SetNameDialog(AppMainWnd, name) == IDOK) PlnRenameTracker(doc, a.state, name.Text());
      break;
    }
    case PPA_COLOR:
      if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, TPC_COLOR))) {
        // Code 1 puts the fixed value 0x818283 into the swatch first; any other code stores the
        // colour the swatch already has. The mask keeps the three colour bytes.
        if (code == 1) s->colour = kTrkPrefColour;
        PlnSetTrkColor(doc, static_cast<int32_t>(s->colour & 0xFFFFFF));
      }
      break;
    case PPA_SCRIPT_BAR:
      CurrentVucOpenHooks().OpenScriptBar(doc, "Planar Tracking");
      break;
    default:
      break;
  }
  // A latched Create with nothing selected offers its choices for the next tracker.
  if (id == IDC_TRK_CREATE && Trk(doc).NSelected() == 0) {
    SendDlgItemMessageA(dlg, PPC_MOTION, CB_SETCURSEL, static_cast<WPARAM>(g_state.motion), 0);
    SendDlgItemMessageA(dlg, PPC_DETAIL, CB_SETCURSEL, static_cast<WPARAM>(g_state.detail), 0);
    SendDlgItemMessageA(dlg, PPC_LIGHTING, CB_SETCURSEL, static_cast<WPARAM>(g_state.lighting), 0);
  }
  RefreshAll(doc);
}

void OnSpinner(SceneDoc& doc, HWND dlg, WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), flags = HIWORD(wparam);
  HWND w = lparam ? reinterpret_cast<HWND>(lparam) : GetDlgItem(dlg, id);
  auto* sp = w ? ControlOf<Spinner>(w) : nullptr;
  bool width = false;
  // The width box sits on the planar panel, while the notice may come from the options panel, so
  // the box is found through the panel table and not through dlg.
  if (HWND p = Panels().wnd[kPanel])
    if (HWND c = GetDlgItem(p, PPC_WIDTH))
      if (Chekr* k = ControlOf<Chekr>(c)) width = k->check == 1;
  g_spinner.Notify(doc, id, flags, sp ? sp->m.value : 0.0, KeyDown(VK_SHIFT), KeyDown(VK_CONTROL), width);
  // While a change reported with flags 2 is still open, the two panels' controls are not rewritten
  // under the user's hand. Any other notice gets the full refresh.
  if (flags == 2 && g_spinner.open) {
    RefreshAfterCommand(doc);
    return;
  }
  RefreshAll(doc);
}

// Writes the check field directly, so it has to ask for the repaint itself.
void SetCheckbox(HWND dlg, int id, int32_t check, bool enabled) {
  if (HWND c = GetDlgItem(dlg, id)) {
    if (Chekr* k = ControlOf<Chekr>(c))
      if (k->check != check) {
        k->check = check;
        InvalidateRect(c, nullptr, FALSE);
      }
    PanelSetEnabled(dlg, id, enabled);
  }
}

void PanelSetup(HWND dlg, SceneDoc* doc) {
  SetupPanelControls(dlg);
  if (doc) {
    SetupSpinners(*doc, dlg, kPlanarSpinners, 8);
    MenuStateOf(*doc).tracking_on = 1;
  }
  AttachTipTable(dlg, kPlanarPanelTips);
  if (!doc) return;
  InstallPlanarCamOverlay(*doc, dlg);
  // The options come beside it once it is open.
  if (PlanarPanelFlags().optionsWanted && UiState(*doc).float_panel == 0 && !Panels().wnd[kOptions])
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_PLN_MORE, 1), 0);
}

void OptionsSetup(HWND dlg, SceneDoc* doc) {
  if (doc) SetupSpinners(*doc, dlg, kPlanarOptionsSpinners, 3);
  SetIcons(dlg, kOptionsIcons, static_cast<int>(std::size(kOptionsIcons)));
  if (Butt* b = PanelButt(dlg, IDC_ROTO_CREATE)) b->toggle = 1;
  // The polarity cycles plus (0) and minus (1).
  SetButtIcon(dlg, IDC_PLN2_PLUS_MINUS, ProgramIconSheet(), 32, {32, 33});
  if (Butt* b = PanelButt(dlg, IDC_PLN2_PLUS_MINUS)) b->framed = 1;
  FillList(dlg, PPC_ALPHA, kPlnAlphaNames, 3, 0);
  AttachTipTable(dlg, kPlanarOptionsTips);
  if (doc && Panels().wnd[kPanel]) InstallPlanarCamOverlay(*doc, Panels().wnd[kPanel]);
}

void FrameEdited(SceneDoc& doc, HWND dlg, int id) {
  if (id != TPC_FRAME) return;
  TakeTrkFrameEdit(doc, dlg);
  RefreshAll(doc);
}

// Closing the options dialog itself also withdraws the wanted flag, so PanelSetup does not bring
// the dialog back the next time the planar panel opens.
bool OptionsMessage(HWND dlg, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != WM_CLOSE) return false;
  PlanarPanelFlags().optionsWanted = false;
  DestroyWindow(dlg);
  *result = 1;
  return true;
}

// Ends what depends on an open planar panel: the create and delete modes, the tracking menu state,
// an unfinished spinner change and the overlay. The undo is abandoned only if the spinner is open
// and the scene is still holding, and open is cleared afterwards so that Dragging stops reporting
// a change. Without a scene only the camera overlay is removed.
void PanelClosed(HWND, SceneDoc* doc) {
  if (doc) {
    UiState(*doc).create_trk_mode = 0;
    UiState(*doc).delete_trk_mode = 0;
    MenuStateOf(*doc).tracking_on = 0;
    if (g_spinner.open && doc->holding) doc->AbandonUndo();
    g_spinner.open = false;
    CurrentCarrierHooks().DropOverlay(*doc);
  }
  RemovePlanarCamOverlay();
}

// While the planar panel is still in the table the overlay stays up for it; with that panel gone,
// closing the options takes the overlay down.
void OptionsClosed(HWND, SceneDoc* doc) {
  if (Panels().wnd[kPanel]) return;
  if (doc) CurrentCarrierHooks().DropOverlay(*doc);
  RemovePlanarCamOverlay();
}

// Both panels' controls, spinners and overlay.
const PanelCommandRow kCommands[] = {
    {0, PanelCommand<OnCommand>},
};

bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  OnSpinner(doc, dlg, MAKEWPARAM(id, flags), 0);
  return false;
}

bool Dragging(SceneDoc&, HWND, WPARAM) { return g_spinner.open; }

void Overlay(SceneDoc& doc, HWND dlg) { InstallPlanarCamOverlay(doc, dlg); }

const PanelHostDef kPanelHost = {
    .name = "Planar",
    .dialog = IDD_PLANAR_PANEL,
    .panel = kPanel,
    .setup = PanelSetup,
    .refresh = PanelRefresh<RefreshPlanarPanel>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .quiet = Dragging,
    .edited = FrameEdited,
    .overlay = Overlay,
    .closed = PanelClosed,
};

const PanelHostDef kOptionsHost = {
    .name = "Planar options",
    .dialog = IDD_PLANAR_OPTIONS,
    .panel = kOptions,
    .setup = OptionsSetup,
    .refresh = PanelRefresh<RefreshPlanarOptions>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .quiet = Dragging,
    .overlay = Overlay,
    .message = OptionsMessage,
    .closed = OptionsClosed,
};

}  // namespace

INT_PTR CALLBACK PlanarPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kPanelHost, hwnd, msg, wparam, lparam);
}

INT_PTR CALLBACK PlanarOptionsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kOptionsHost, hwnd, msg, wparam, lparam);
}

// Two overloads share this name: the one given g_state builds a view from the scene, and this one
// copies the view into the controls. Create is the exception, since its check is read from the UI
// state and not from the view.
void RefreshPlanarPanel(SceneDoc& doc, HWND dlg) {
  const PlanarPanelView v = RefreshPlanarPanel(doc, g_state);
  ShowCheck(dlg, IDC_TRK_CREATE, UiState(doc).create_trk_mode ? 1 : 0);
  ShowCheck(dlg, IDC_TRK_DELETE, v.del);
  if (Butt* b = PanelButt(dlg, CMD_PLAY))
    if (b->check != v.playing) b->SetCheck(v.playing);
  ShowTrkFrameText(dlg, v.frameText);
  ShowTrkStateButt(dlg, CMD_TRK_DONE, v.done);
  ShowTrkStateButt(dlg, CMD_ENABLE, v.enable);
  ShowTrkStateButt(dlg, CMD_TRK_BACKWARDS, v.backwards);
  ShowTrkStateButt(dlg, IDC_TRK_CHANNEL, v.channel);
  ShowTrkStateButt(dlg, IDC_PLN_AUTOMASK, v.autoMask);
  ApplyTrkValue(dlg, TPC_SRCHU, v.searchU);
  ApplyTrkValue(dlg, TPC_SRCHV, v.searchV);
  ApplyTrkValue(dlg, TPC_PLN_ROTMAX, v.rotation);
  ApplyTrkValue(dlg, TPC_PLN_SCLMAX, v.scale);
  ApplyTrkValue(dlg, TPC_GAIN, v.gain);
  ApplyTrkValue(dlg, TPC_BRIGHT, v.brightness);
  ShowList(dlg, PPC_MOTION, v.motion);
  ShowList(dlg, PPC_DETAIL, v.detail);
  ShowList(dlg, PPC_LIGHTING, v.lighting);
  ApplyTrkValue(dlg, TPC_PLN_ANGLE, v.fov);
  ApplyTrkValue(dlg, TPC_PLN_MEASURE, v.aspect);
  TrkValueShow size;
  size.value = v.size, size.mixed = v.sizeBlank, size.enabled = v.sizeEnabled;
  ApplyTrkValue(dlg, PPC_SIZE3D, size);
  SetCheckbox(dlg, PPC_WIDTH, v.widthCheck, v.sizeEnabled);
  SetCheckbox(dlg, PPC_HEIGHT, v.heightCheck, v.sizeEnabled);
  PanelSetSwatch(dlg, TPC_COLOR, static_cast<COLORREF>(v.swatchColor & 0xFFFFFF), false);
  if (GetDlgItem(dlg, TPC_COLOR)) PanelSetEnabled(dlg, TPC_COLOR, v.swatchEnabled);
  ShowCheck(dlg, IDC_PLN_SHOWRGB, v.showRGB);
  PanelSetEnabled(dlg, IDC_PLN_SHOWRGB, v.showRGBEnabled);
  if (HWND tv = GetDlgItem(dlg, TPC_TRKVIEW)) InvalidateRect(tv, nullptr, FALSE);
}

void RefreshPlanarOptions(SceneDoc& doc, HWND dlg) {
  const PlanarOptionsView v = RefreshPlanarOptions(doc);
  ShowList(dlg, PPC_ALPHA, v.alpha);
  ApplyTrkValue(dlg, TPC_PLN_AMDIFF, v.threshold);
  ApplyTrkValue(dlg, TPC_PLN_AMCOVER, v.coverage);
  ApplyTrkValue(dlg, TPC_PLN_AMSPREAD, v.spread);
  PanelSetEnabled(dlg, IDC_PLN2_MOVE_UP_IN_ZORDER, v.stackEnabled);
  PanelSetEnabled(dlg, IDC_PLN2_MOVE_DOWN_IN_ZORDER, v.stackEnabled);
  PanelSetEnabled(dlg, IDC_ROTO_CREATE, v.createEnabled);
  PanelSetEnabled(dlg, IDC_ROTO_CIRCLE, v.circleEnabled);
  for (int id : {IDC_ROTO_DELETE, IDC_ROTO_MOVE_UP, IDC_ROTO_MOVE_DOWN, IDC_PLN2_PLUS_MINUS})
    PanelSetEnabled(dlg, id, v.maskEnabled);
  if (Butt* b = PanelButt(dlg, IDC_PLN2_PLUS_MINUS))
    if (b->state != v.polarity) b->SetState(v.polarity);
  HWND list = GetDlgItem(dlg, PPC_TRKLIST);
  if (!list) return;
  // Resetting the list drops its selection, so the selection is set last, once the names are in;
  // -1 leaves no row selected.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& n : v.names) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(v.listSelection), 0);
}

void RegisterPlanarPanels() {
  PanelDialogDef def;
  def.templ = IDD_PLANAR_PANEL;
  def.proc = PlanarPanelProc;
  RegisterPanelDialog(kPanel, def);
  PanelDialogDef options;
  options.templ = IDD_PLANAR_OPTIONS;
  options.proc = PlanarOptionsProc;
  RegisterPanelDialog(kOptions, options);
}
