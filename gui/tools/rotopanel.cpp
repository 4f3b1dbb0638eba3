/*
 * Puts the portable roto logic on a dialog and keeps the camera view's roto overlay in step with
 * the panel's life. PanelHostMessage drives everything through kHost: setup installs the overlay,
 * a control message reaches Command or Spin, and both hand a plain id, value and modifier set to
 * the panel logic. Nothing is kept here between calls; the shared state is the RotoEditState owned
 * by the overlay, which State fetches afresh each time. Refresh runs the other way, rebuilding the
 * controls from one RotoPanelValues snapshot. Closing the panel removes the overlay, so a state
 * reference must not be held past that.
 */
#include "controls/gui.h"

#include "tools/rotopanel.h"

#include <cstdint>
#include <string>

#include "commands/ctlcmd.h"
#include "controls/butt.h"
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
#include "scene/doc.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/panels/rotopanel.h"
#include "views/camroto.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kPanel = CAMPICK_ROTO_PANEL;
// Parallel to the tools array in Refresh, which pairs the two by index; reorder or extend both
// together, along with the loop count there.
constexpr int kTools[] = {IDC_ROTO_CREATE, IDC_ROTO_CIRCLE, IDC_ROTO_BOX, IDC_ROTO_IMPORT_TRACKER_CP};
// The list's own notifications.
constexpr int kListSelChange = 1, kListDoubleClick = 2, kListDeleteRequest = 30;

// Each row pairs a control id with its tip text. Setup attaches the whole table once the dialog's
// controls exist.
const TipRow kTips[] = {
    {2355,
     "Click for more information about the roto panel's mouse modes in the camera view. Control- or shift-click to "
     "switch from a translated version to the English original."},
    {1277,
     "Create spline in front of others. Click the CENTER first, then each control point, then right-click to end. "
     "Hold shift when clicking to create multiple splines (or turn off the 'one spline at a time' preference)."},
    {1278,
     "Create circular splines in front of others (by dragging). Hold shift when clicking to create multiple splines "
     "(or turn off the 'one spline at a time' preference)."},
    {1281,
     "Create spline box in front of others (by dragging). Hold shift when clicking to create multiple splines (or "
     "turn off the 'one spline at a time' preference)."},
    {1275, "Delete spline"},
    {1263, "Move spline up in list, in front of other splines"},
    {1265, "Move spline down in list, in back of other splines"},
    {1268,
     "The number of different alpha levels used on the alpha channel of the current shot when using an external "
     "matte for auto-tracking. For example, a black/white object matte has two levels, 0 and 255. This control "
     "determines the tolerance for how exactly an incoming alpha value must match an Object Alpha Value to be "
     "accepted. "},
    {1272,
     "For this current active tracker host camera or object, what alpha channel value (within a tolerance "
     "determined by Shot Alpha Levels) should result in a pixel or blip being assigned to this camera or object?"},
    {1273, "When a pixel or blip is inside this spline, which camera or object should the pixel or blip be assigned to?"},
    {1353, "Show the selected spline in the camera view"},
    {2259, "Lock the selected spline in the camera view, so it cannot be changed"},
    {1354,
     "Invert this spline --- it matches OUTSIDE, rather than inside. Ignored by some algorithms, see documentation."},
    {1356, "Ignore this spline when auto-, planar-, or GeoH-tracking, texture extraction, or view shifting."},
    {2260, "Sets the color of a spline to a specific, non-default, color. Right-click to set back to default color."},
    {1355, "Spline enable, animated.  Right-, shift-, or control-click to delete/truncate/remove all keys."},
    {1428, "Add keys to all control points(CPs) when keying any CP"},
    {1429,
     "With any tracker selected, click a control point to apply the tracker's relative motion or absolute position "
     "to the control point.  Hold shift when clicking to import to multiple control points (or turn off the 'one "
     "spline at a time' preference)."},
};

// GetKeyState sets the high bit while a key is down, which makes its SHORT result negative; hence
// the tests against zero. Shift and Ctrl together give kRotoShift | kRotoCtrl.
int32_t KeyMods() {
  int32_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= kRotoShift;
  if (GetKeyState(VK_CONTROL) < 0) m |= kRotoCtrl;
  if (GetKeyState(VK_MENU) < 0) m |= kRotoAlt;
  return m;
}

// The overlay's state; a panel without one (the overlay was replaced) makes
// a new one.
RotoEditState& State(SceneDoc& doc, HWND dlg) {
  if (RotoEditState* s = RotoCamOverlayState()) return *s;
  return InstallRotoCamOverlay(doc, dlg);
}

// Touches the button when its pressed look differs from the wanted one, so a refresh that changes
// nothing repaints nothing. An id without a Butt control is passed over.
void SetPressed(HWND dlg, int id, bool on) {
  if (Butt* b = PanelButt(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

// BM_SETCHECK sends no click notification to the dialog, so a refresh can set the boxes without
// running Command again.
void SetChecked(HWND dlg, int id, bool on, bool enabled) {
  SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  PanelSetEnabled(dlg, id, enabled);
}

// Store reports whether a redraw is called for; the control is repainted on that answer and not on
// every refresh.
void SetSpinner(HWND dlg, int id, double v) {
  if (Spinner* s = PanelSpinner(dlg, id))
    if (s->m.Store(v)) RedrawNow(GetDlgItem(dlg, id));
}

// Takes all values from one snapshot, so list, boxes and buttons agree with each other. The list
// and the object box are emptied and refilled, which loses their selection; each therefore gets
// its selection back after its last row is added.
void Refresh(SceneDoc& doc, HWND dlg) {
  const RotoEditState& st = State(doc, dlg);
  const RotoPanelView v = RotoPanelValues(doc, st);
  HWND list = GetDlgItem(dlg, IDC_ROTO_LIST);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& r : v.rows) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.c_str()));
  // A chosen row of -1 clears the selection. Setting it from code sends no selection notification,
  // so this does not come back as a ROTO_LIST_SELECT.
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(v.chosen), 0);
  SetChecked(dlg, IDC_ROTO_INVERT, v.invert, v.checksEnabled);
  SetChecked(dlg, IDC_ROTO_IGNORE, v.ignore, v.checksEnabled);
  SetChecked(dlg, IDC_ROTO_SHOW, v.show, v.checksEnabled);
  SetChecked(dlg, IDC_ROTO_LOCK, v.lock, v.checksEnabled);
  SetChecked(dlg, IDC_ROTO_KEYALL, v.keyAll, true);
  PanelSetSwatch(dlg, IDC_ROTO_COLOR, static_cast<COLORREF>(v.swatchColor));
  PanelSetEnabled(dlg, IDC_ROTO_COLOR, v.swatchEnabled);
  if (Butt* b = PanelButt(dlg, IDC_ROTO_ENABLE)) b->SetState(v.enableState);
  // A state of -1 means there is no spline state to show, so the button is greyed; 0 and 1 leave
  // it usable.
  PanelSetEnabled(dlg, IDC_ROTO_ENABLE, v.enableState >= 0);
  HWND box = GetDlgItem(dlg, IDC_ROTO_OBJECT);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& o : v.objects) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o.c_str()));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(v.objectChosen), 0);
  const RotoTool tools[] = {RotoTool::Create, RotoTool::Circle, RotoTool::Box, RotoTool::ImportTracker};
  // At most one tool button ends up pressed. With RotoTool::Box current, k = 2 presses
  // IDC_ROTO_BOX and the other three are released; with some other tool all four are released.
  for (int k = 0; k < 4; ++k) SetPressed(dlg, kTools[k], v.tool == tools[k]);
  SetSpinner(dlg, IDC_ROTO_ALFVAL, v.alphaValue);
  SetSpinner(dlg, IDC_ROTO_ALFLEV, v.alphaLevels);
}

// Turns a control's message into the arguments of RotoPanelCommand. The value is read back from
// the control that sent it, and notify stays 0 for controls whose notification code carries no
// choice. The help button and the list's double click are dealt with here and return early, since
// they need a window of their own.
void Command(SceneDoc& doc, HWND dlg, int id, int code) {
  RotoEditState& st = State(doc, dlg);
  // Sampled before a message box or dialog can open, so the modifiers are those held when the
  // control was used.
  const int32_t mods = KeyMods();
  int32_t value = 0, notify = 0;
  if (id == IDC_ROTO_MOUSE_MODE_INFO) {
    // Either Shift or Ctrl selects the other help text, as the tip for this button tells the user.
    MessageBoxA(dlg, RotoMouseHelp((mods & (kRotoShift | kRotoCtrl)) != 0).c_str(), "Zentrovue Roto Panel", MB_OK);
    return;
  }
  if (id == IDC_ROTO_LIST) {
    const int32_t row = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, LB_GETCURSEL, 0, 0));
    if (code == kListDoubleClick) {
      Str name = Str::FromCStr(RotoPanelRowName(doc, row).c_str());
      // LB_GETCURSEL gives -1 when no row is selected, and the test then stops before the dialog
      // opens. Cancelling the dialog leaves the spline's name alone.
      if (row >= 0 && SetNameDialog(dlg, name) == IDOK) RotoPanelRename(doc, row, name.Text());
      return;
    }
    // The list sends other notifications too, such as focus changes; they must not reach the logic
    // as a selection or a deletion.
    if (code != kListSelChange && code != kListDeleteRequest) return;
    notify = code == kListSelChange ? ROTO_LIST_SELECT : ROTO_LIST_DELETE;
    value = row;
  } else if (id == IDC_ROTO_OBJECT) {
    // A combo box also reports opening, closing and focus. Just a changed selection assigns the
    // spline to another camera or object.
    if (code != CBN_SELCHANGE) return;
    value = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
  } else if (id == IDC_ROTO_COLOR) {
    // The colour travels as the value and the control's own code as notify, so the logic can tell
    // one kind of click from another. Without a Swatch the colour falls back to 0.
    Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id));
    value = s ? static_cast<int32_t>(s->colour) : 0;
    notify = code;
  } else if (id == IDC_ROTO_INVERT || id == IDC_ROTO_IGNORE || id == IDC_ROTO_SHOW || id == IDC_ROTO_LOCK ||
             id == IDC_ROTO_KEYALL) {
    value = SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  } else if (Butt* b = PanelButt(dlg, id)) {
    // The Enable button has cycled to its new state before it tells us.
    value = (id == IDC_ROTO_ENABLE ? b->state : b->check) > 0 ? 1 : 0;
    // Enable passes its click code on because a right click there works on keys instead of setting
    // a state; the other buttons report 0.
    notify = id == IDC_ROTO_ENABLE ? code : 0;
  }
  // Ids that match no branch above still arrive here with value and notify at 0, so the logic
  // decides what to do with them.
  RotoPanelCommand(doc, st, id, notify, value, mods);
}

// Runs once per dialog, before the first refresh. The controls are prepared even without a
// document; the overlay, the view flag and the refresh need one and are skipped when it is null.
void Setup(HWND dlg, SceneDoc* doc) {
  for (int id : kTools)
    if (Butt* b = PanelButt(dlg, id)) b->toggle = 1;
  {
    const IconSheet& sheet = ProgramIconSheet();
    const struct {
      int32_t id, icon;
    } icons[] = {{IDC_ROTO_CREATE, 8},  {IDC_ROTO_CIRCLE, 17},   {IDC_ROTO_BOX, 16},
                 {IDC_ROTO_DELETE, 13}, {IDC_ROTO_MOVE_UP, 14}, {IDC_ROTO_MOVE_DOWN, 15}};
    for (const auto& i : icons) SetButtIcon(dlg, i.id, sheet, i.icon);
    // Enable shows the spline's state at the frame: 0 off, 1 on, -1 none.
    SetButtIcon(dlg, IDC_ROTO_ENABLE, sheet, 20, {21, 20});
  }
  // The numbers are lowest value, starting value, highest value and step. The alpha value moves in
  // quarters from 0 to 255, while the level count is whole and runs from 0 to 256.
  SpinnerSetup(GetDlgItem(dlg, IDC_ROTO_ALFVAL), SPK_PLAIN, 0, 0, 255, 0.25);
  SpinnerSetup(GetDlgItem(dlg, IDC_ROTO_ALFLEV), SPK_INT, 0, 0, 256, 1.0);
  // The colour set here is a starting value; Refresh replaces it with the one for the selected
  // spline.
  if (HWND w = GetDlgItem(dlg, IDC_ROTO_COLOR))
    if (Swatch* s = ControlOf<Swatch>(w)) s->owner = AppMainWnd, s->colour = 0x818283;
  AttachTipTable(dlg, kTips);
  if (doc) {
    // The overlay goes in first, so the views drawn by the refresh below already have it, with
    // splines switched on.
    InstallRotoCamOverlay(*doc, dlg);
    UiState(*doc).SetViewFlag(CAMVU_SHOW_SPLINES, true);
    RefreshAfterCommand(*doc);
  }
}

// One row with id 0 serves all of the panel's controls, because Command tells the ids apart
// itself.
const PanelCommandRow kCommands[] = {
    {0, PanelCommand<Command>},
};

// Passes 0.0 when the id has no Spinner, leaving the logic to judge the id. The result is read
// after the change and is true when no mouse operation on a spline is under way.
bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  const Spinner* s = PanelSpinner(dlg, id);
  RotoEditState& st = State(doc, dlg);
  RotoPanelSpinner(doc, st, id, flags, s ? s->m.value : 0.0);
  return st.mode == kRotoIdle;
}

const PanelHostDef kHost = {
    .name = "Roto",
    .dialog = IDD_ROTO_PANEL,
    .panel = kPanel,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .keyContext = true,
    .spinner = Spin,
    .quiet = [](SceneDoc& doc, HWND dlg, WPARAM flags) {
      // Quiet while bit 0 of the flags is set, as during playback, and while the edit mode lies
      // beyond kRotoDrawCircle. The second test relies on the numeric order of the modes, so a new
      // mode must be placed with care.
      return (flags & 1) != 0 || State(doc, dlg).mode > kRotoDrawCircle;
    },
    .overlay = [](SceneDoc& doc, HWND dlg) { InstallRotoCamOverlay(doc, dlg); },
    .closed = [](HWND, SceneDoc*) { RemoveRotoCamOverlay(); },
};

// Binds this panel's definition to the shared host, which does the dispatching.
INT_PTR CALLBACK RotoPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

}  // namespace

// Makes the panel known under kPanel. The same template id stands in kHost, and the two must
// agree.
void RegisterRotoPanel() {
  PanelDialogDef def;
  def.templ = IDD_ROTO_PANEL;
  def.proc = RotoPanelProc;
  RegisterPanelDialog(kPanel, def);
}
