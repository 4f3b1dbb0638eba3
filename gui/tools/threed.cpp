/*
 * Connects the 3-D panel's controls to the scene by copying a computed view of the scene into the
 * controls and passing clicks, list choices and spinner values back. ThreeDPanelProc hands each
 * message to the shared panel host, which calls back through the kHost table: control commands
 * reach Command, while spinner and refresh messages reach OwnMessage. ThreeDPanelRefresh takes one
 * ThreeDView and spreads it over the controls through the small Show and Set helpers. OwnMessage's
 * handlers skip that refresh while a spinner is being dragged, so the number under the mouse is
 * not overwritten. Two hook classes give the window-free logic its message boxes, modifier keys
 * and redraws.
 */
#include "tools/threed.h"

#include "tools/texpanel.h"
#include "tools/vtxcpanel.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/panelset.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "scene/doc.h"
#include "shell/meshhooks.h"
#include "viewmodel/base/create.h"
#include "viewmodel/panels/threedpanel.h"
#include "viewmodel/base/uistate.h"
#include "foundation/hookform.h"

namespace {

constexpr int32_t kPanel = 5;
constexpr UINT kWmRefresh = 4013;
// The position in this array is also the index into the xyz arrays of ThreeDView and TdSpinValues,
// so the order must stay X, Y, Z.
constexpr int kXyz[3] = {IDC_3D_SPNX, IDC_3D_SPNY, IDC_3D_SPNZ};
constexpr const char* kCaption = "Zentrovue";

// The lock and whole flags as they were when the panel opened.
int32_t g_lock_at_open = 0, g_whole_at_open = 0;

// The user data is zero until something stores a document there, so the message handlers test the
// result for null.
SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
Butt* ButtOf(HWND dlg, int id) { return PanelButt(dlg, id); }
Spinner* SpinnerOf(HWND dlg, int id) { return PanelSpinner(dlg, id); }

// Controls repaint only when what they show changes.
void SetEnabled(HWND dlg, int id, int32_t on) {
  // A negative value means "leave as it is": -1 skips the call, 0 disables and 1 enables.
  if (on >= 0) PanelSetEnabled(dlg, id, on != 0);
}
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text); }
void SetChecked(HWND dlg, int id, bool on) {
  if (Butt* b = ButtOf(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}
void ShowCheck(HWND dlg, int id, const TdCheck& c) {
  // A negative state leaves the check mark alone, just as a negative enabled value does in
  // SetEnabled, so a caller can update one without the other.
  if (c.state >= 0) {
    // State 2 stands for a mixed selection and gives the indeterminate mark; 1 gives checked and 0
    // unchecked.
    const WPARAM want = c.state == 2 ? BST_INDETERMINATE : c.state ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)) != want)
      SendDlgItemMessageA(dlg, id, BM_SETCHECK, want, 0);
  }
  SetEnabled(dlg, id, c.enabled);
}
void ShowSpin(HWND dlg, int id, const TdSpin& s) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* sp = SpinnerOf(dlg, id);
  if (!sp) return;
  // Changes are gathered in this flag so that the spinner redraws once at the end, however many of
  // its properties changed.
  bool repaint = false;
  if (sp->m.kind != s.kind) {
    sp->m.kind = s.kind;
    repaint = true;
  }
  if (sp->m.SetDecimals(s.decimals)) repaint = true;
  // A new step alone causes no redraw.
  sp->m.step = s.step;
  const int32_t blank = s.noValue ? 1 : 0;
  if (sp->m.noValue != blank) sp->m.noValue = blank, repaint = true;
  if ((sp->m.keyed != 0) != s.keyed) sp->m.keyed = s.keyed ? 1 : 0, repaint = true;
  // While the spinner is blank its model keeps the earlier number, because the incoming value is
  // not stored.
  if (!s.noValue && sp->m.Store(s.value)) repaint = true;
  if (repaint) RedrawNow(w);
  SetEnabled(dlg, id, s.enabled ? 1 : 0);
}

void FillCreationList(SceneDoc& doc, HWND dlg) {
  // The custom files lengthen the list, so row numbers depend on how many there are; Command
  // passes the same count to CreationRowOf.
  const std::vector<std::string> rows = CreationListTexts(CurrentThreeDHooks().CustomFiles(doc));
  // Emptying the combo box also drops its selection, so Setup selects the row again after the
  // fill.
  SendDlgItemMessageA(dlg, IDC_3D_OTYPE, CB_RESETCONTENT, 0, 0);
  for (const std::string& t : rows)
    SendDlgItemMessageA(dlg, IDC_3D_OTYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
}
void SelectCreationRow(HWND dlg, int32_t row) {
  // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting a row from here does not come back through
  // Command.
  if (SendDlgItemMessageA(dlg, IDC_3D_OTYPE, CB_GETCURSEL, 0, 0) != row)
    SendDlgItemMessageA(dlg, IDC_3D_OTYPE, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

const TipRow kTips[] = {
    {1072, "Object type to be created."},
    {1096, "Create an object of the given type."},
    {1116, "Show or hide the selected object."},
    {1115, "Delete selected object."},
    {1076,
     "Illumination color, if present, or static color of selected object, click to change. Use Hierarchy View for "
     "static color of illuminated objects."},
    {1086, "Move object in viewports."},
    {1089, "Rotate object in viewports. Lock selection to rotate around any point."},
    {1093, "Scale object in viewports. Lock selection to scale around any point."},
    {2071, "Number of segments in built-in mesh objects."},
    {1083, "Coordinate system for viewports."},
    {1107, "Selected object X position/rotation/scale."},
    {1108, "Selected object Y position/rotation/scale."},
    {1109, "Selected object Z position/rotation/scale."},
    {1110,
     "Move tool: move 1 object towards/away from camera. Scale tool: Overall scaling for selected object. "
     "Alt/command-drag to reposition object along line of sight to maintain same visual size!"},
    {1113, "Don't show 'inside' of objects."},
    {1114, "Flip normals from 'inside' to 'outside.'"},
    {1080, "Lock selection from viewport changes."},
    {1078, "Make a key on path from current solved position."},
    {1118, "Clear the camera/object path and FOV history."},
    {1122, "Save whole solved path as a seed path."},
    {1120,
     "Moving etc the object affects the whole path, trackers, meshes... See also 'Whole affects meshes' on "
     "right-click menus."},
    {1342, "Mesh or Light casts shadows in the perspective window(s)."},
    {1343, "Mesh catches shadows in the perspective window(s)."},
    {2008, "Reload mesh from source disk file"},
    {2010, "Mesh opacity in perspective window"},
    {2059, "Mesh is far away (translation parented to camera!)"},
    {2255, "Selected item(s) is/are eligible for export to other applications (determined by exporter also)"},
    {2307,
     "Set vertex cache file (ABC/MCX/MDD/PC2) and its axis mode. Clear the file by canceling this dialog, then "
     "answering yes."},
};

void Setup(SceneDoc& doc, HWND dlg) {
  // With toggle set these buttons hold a pressed state, which ThreeDPanelRefresh later sets from
  // the view.
  for (int id : {IDC_3D_CREATE, IDC_3D_MOV, IDC_3D_ROT, IDC_3D_SCL, IDC_3D_SEG, IDC_3D_COSYS, IDC_3D_LOCK,
                 IDC_3D_WHOLE, IDC_3D_FARMESH})
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  // The create, move, rotate, scale and segment buttons take the mode colour from the preferences
  // when pressed; lock, whole, coordinate system and far mesh are left with their own.
  for (int id : {IDC_3D_CREATE, IDC_3D_MOV, IDC_3D_ROT, IDC_3D_SCL, IDC_3D_SEG})
    if (Butt* b = ButtOf(dlg, id)) b->checkedColor = PrefColorRef(PREFCOLOR_BUTTON_MODE);
  SetChecked(dlg, IDC_3D_LOCK, UiState(doc).should_lock != 0);
  SetChecked(dlg, IDC_3D_WHOLE, UiState(doc).affect_whole != 0);
  const ThreeDView v = ThreeDPanelValues(doc, 0);
  // All three axes share the X step and start at 0 within plus or minus 1e30; ShowSpin puts in the
  // real value, kind and step at the next refresh.
  for (int id : kXyz) SpinnerSetup(GetDlgItem(dlg, id), SPK_DIST, -1e30, 0, 1e30, v.xyz[0].step);
  SpinnerSetup(GetDlgItem(dlg, IDC_3D_SPNU), SPK_PLAIN, 0, 1, 1e30, 0.01);
  // Opacity is held between 0 and 1 and starts at 1; a step of 0.005 makes 200 steps over the
  // whole range.
  SpinnerSetup(GetDlgItem(dlg, IDC_3D_OPASPN), SPK_PLAIN, 0, 1, 1, 0.005);
  FillCreationList(doc, dlg);
  // This must follow FillCreationList, since the row has to exist before it can be selected.
  SelectCreationRow(dlg, v.createRow);
  if (HWND w = GetDlgItem(dlg, IDC_3D_SWATCH))
    if (Swatch* s = ControlOf<Swatch>(w)) s->owner = AppMainWnd;
  AttachTipTable(dlg, kTips);
}

// A command's value: the list's row, the check box's state, the swatch's colour.
int32_t ValueOf(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  if (!w) return 0;
  // With no row selected this is CB_ERR, which is -1.
  if (id == IDC_3D_OTYPE) return static_cast<int32_t>(SendMessageA(w, CB_GETCURSEL, 0, 0));
  if (id == IDC_3D_SWATCH) {
    Swatch* s = ControlOf<Swatch>(w);
    return s ? static_cast<int32_t>(s->colour) : 0;
  }
  // The window class decides here, so a control of another class, such as a push button, falls
  // through to 0.
  if (IsClass(w, "Chekr")) {
    const LRESULT c = SendMessageA(w, BM_GETCHECK, 0, 0);
    return c == BST_INDETERMINATE ? 2 : c == BST_CHECKED ? 1 : 0;
  }
  return 0;
}

void ReadSpinners(HWND dlg, TdSpinValues& v) {
  // A spinner that is missing leaves its field in v at the initial value.
  for (int a = 0; a < 3; ++a)
    if (Spinner* s = SpinnerOf(dlg, kXyz[a])) v.xyz[a] = s->m.value;
  if (Spinner* s = SpinnerOf(dlg, IDC_3D_SPNU)) v.uniform = s->m.value;
  if (Spinner* s = SpinnerOf(dlg, IDC_3D_OPASPN)) v.opacity = s->m.value;
}

void Command(SceneDoc& doc, const PanelEvent& e) {
  // The list reports code 1 whatever its notification was, while the other controls pass their own
  // code.
  const int32_t what = ThreeDPanelCommand(doc, e.id, e.id == IDC_3D_OTYPE ? 1 : e.code, ValueOf(e.dlg, e.id));
  // The command may have closed the panel, so the window is tested before it is touched. Putting
  // the list back means selecting the row of the create type still held in the UI state, which
  // undoes the user's choice on screen.
  if (what == TDA_PUT_LIST_BACK && IsWindow(e.dlg))
    SelectCreationRow(e.dlg, CreationRowOf(UiState(doc).create_type,
                                           static_cast<int32_t>(CurrentThreeDHooks().CustomFiles(doc).size())));
}

bool SpinnerMessage(HWND hwnd, SceneDoc* doc, WPARAM wparam) {
  if (!doc) return true;
  TdSpinValues v;
  // All five values are read before the call, so the handler sees the whole set and not just the
  // spinner that moved.
  ReadSpinners(hwnd, v);
  // The low word of wparam is the spinner's control id and the high word its notification flags.
  ThreeDPanelSpinner(*doc, LOWORD(wparam), HIWORD(wparam), v);
  if (IsWindow(hwnd)) {
    // The handler sets setXyz or setUniform when it wants the numbers in v written back to the
    // controls; otherwise they stay as shown.
    if (v.setXyz)
      for (int a = 0; a < 3; ++a) SpinnerStore(GetDlgItem(hwnd, kXyz[a]), v.xyz[a]);
    if (v.setUniform) SpinnerStore(GetDlgItem(hwnd, IDC_3D_SPNU), v.uniform);
    // The dragged spinner keeps the value it shows while the drag goes on.
    if (!ThreeDSpinnerDrag()) ThreeDPanelRefresh(*doc, hwnd, 0);
  }
  return true;
}

bool OwnMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = 1;
  if (msg == WM_SPINNER_NOTIFY) return SpinnerMessage(hwnd, Doc(hwnd), wparam);
  if (msg != WM_REFRESH) return false;
  // A refresh that arrives during a drag is dropped, not queued; SpinnerMessage refreshes once it
  // finds the drag over. The wparam carries the refresh flags.
  if (SceneDoc* doc = Doc(hwnd))
    if (!ThreeDSpinnerDrag()) ThreeDPanelRefresh(*doc, hwnd, static_cast<int32_t>(wparam));
  return true;
}

void Opened(HWND dlg, SceneDoc* doc) {
  if (!doc) return;
  Setup(*doc, dlg);
  // Kept for Closed, which compares against these values to undo what was switched on while the
  // panel was open.
  g_lock_at_open = UiState(*doc).should_lock;
  g_whole_at_open = UiState(*doc).affect_whole;
}

void Closed(HWND, SceneDoc* doc) {
  if (!doc) return;
  // A flag that was off at opening is forced off again, but one that was on is left as the user
  // last set it. For example, lock 0 at opening and 1 now becomes 0, while lock 1 at opening and 0
  // now stays 0.
  if (!g_lock_at_open) UiState(*doc).should_lock = 0;
  if (!g_whole_at_open) UiState(*doc).affect_whole = 0;
  ThreeDPanelClosed(*doc);
}

// The list has its own row so that it reacts to a changed selection and not to its other
// notifications; the row with id 0 takes the remaining controls.
const PanelCommandRow kCommands[] = {
    {IDC_3D_OTYPE, Command, CBN_SELCHANGE},
    {0, Command},
};

const PanelHostDef kHost = {
    .name = "3D",
    .dialog = IDD_3D_PANEL,
    .panel = kPanel,
    .setup = Opened,
    .refresh = [](SceneDoc& doc, HWND dlg, WPARAM flags) { ThreeDPanelRefresh(doc, dlg, static_cast<int32_t>(flags)); },
    .commands = kCommands,
    .message = OwnMessage,
    .closed = Closed,
};

class Win32ThreeDHooks final : public ThreeDHooks {
 public:
  int32_t Ask(SceneDoc&, const char* text, int32_t buttons) override {
    const int r = MessageBoxA(AppMainWnd, text, kCaption, buttons == 1 ? MB_YESNOCANCEL : MB_OKCANCEL);
    // Yes and OK give 0, No gives 1 and the rest gives 2. Escape arrives as IDCANCEL and a box
    // that could not be shown returns 0, so both count as cancel.
    return r == IDYES || r == IDOK ? 0 : r == IDNO ? 1 : 2;
  }
  void Tell(SceneDoc&, const char* text) override {
    MessageBoxA(AppMainWnd, text, kCaption, MB_OK | MB_ICONWARNING);
  }
  void Beep() override { MessageBeep(static_cast<UINT>(-1)); }
  // The high bit of the key state means the key is down at this moment, independent of the message
  // being handled.
  bool AltDown() override { return (GetAsyncKeyState(VK_MENU) & 0x8000) != 0; }
  bool CtrlDown() override { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }
  bool ShiftDown() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
  bool OpenTexturePanel(SceneDoc& doc) override {
    ToggleTexturePanel(doc);
    return true;
  }
  bool ToggleVertexCacheDialog(SceneDoc& doc, int32_t) override {
    ToggleVtxCacheDialog(doc);
    return true;
  }
};
// This object has no state, so the one instance serves every caller of ProgramThreeDHooks.
Win32ThreeDHooks g_hooks;

// The window side of mouse creation: Shift for a square
// base, the 3-D panel and every view refreshed, errors in a box.
class Win32CreateUiHooks final : public CreateUiHooks {
 public:
  // Holds a reference and not a copy, so menu must live at least as long as this object.
  explicit Win32CreateUiHooks(MenuHooks& menu) : menu_(menu) {}
  void Refresh3DPanel(SceneDoc&) override {
    // The slot can be empty or hold the handle of a destroyed window, hence both tests.
    // SendMessage returns only after the panel has handled the refresh.
    HWND w = Panels().wnd[kPanel];
    if (w && IsWindow(w)) SendMessageA(w, kWmRefresh, 0, 0);
  }
  void RefreshAll(SceneDoc& doc) override { menu_.RedrawAll(doc); }
  bool ShiftDown() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
  void ShowError(SceneDoc&, const std::string& text) override {
    MessageBoxA(AppMainWnd, text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
  }

 private:
  MenuHooks& menu_;
};

}  // namespace

void ThreeDPanelRefresh(SceneDoc& doc, HWND dlg, int32_t flags) {
  if (!dlg || !IsWindow(dlg)) return;
  // The view is computed once, so all the controls below show the same moment of the scene.
  const ThreeDView v = ThreeDPanelValues(doc, flags);
  for (int a = 0; a < 3; ++a) ShowSpin(dlg, kXyz[a], v.xyz[a]);
  ShowSpin(dlg, IDC_3D_SPNU, v.uniform);
  ShowSpin(dlg, IDC_3D_OPASPN, v.opacity);
  SetEnabled(dlg, IDC_3D_RELOAD, v.reloadEnabled);
  SetEnabled(dlg, IDC_3D_MAKEKEY, v.makeKeyEnabled);
  SetEnabled(dlg, IDC_3D_RESET, v.resetEnabled);
  SetEnabled(dlg, IDC_3D_BLAST, v.blastEnabled);
  // A negative icon leaves the button alone; icon 7 shows it pressed and any other icon shows it
  // released.
  if (v.makeKeyIcon >= 0) SetChecked(dlg, IDC_3D_MAKEKEY, v.makeKeyIcon == 7);
  SetEnabled(dlg, IDC_3D_VTXCACHE, v.vtxEnabled ? 1 : 0);
  SetChecked(dlg, IDC_3D_VTXCACHE, v.vtxChecked);
  SetText(dlg, IDC_3D_SHOW, v.showText);
  SetEnabled(dlg, IDC_3D_SHOW, v.showEnabled ? 1 : 0);
  ShowCheck(dlg, IDC_3D_CAST, v.cast);
  ShowCheck(dlg, IDC_3D_RECV, v.recv);
  ShowCheck(dlg, IDC_3D_BACK, v.back);
  ShowCheck(dlg, IDC_3D_INVERT, v.invert);
  // Far mesh is a Butt and not a check box, so it has no mixed look: state 2 shows as released and
  // a negative state changes nothing.
  if (v.farMesh.state >= 0) SetChecked(dlg, IDC_3D_FARMESH, v.farMesh.state == 1);
  SetEnabled(dlg, IDC_3D_FARMESH, v.farMesh.enabled);
  PanelSetSwatch(dlg, IDC_3D_SWATCH, static_cast<COLORREF>(v.swatchColor));
  // swatchEnabledLeave plays the part that -1 has for the other controls, keeping the current
  // enabled state.
  if (!v.swatchEnabledLeave) SetEnabled(dlg, IDC_3D_SWATCH, v.swatchEnabled ? 1 : 0);
  ShowCheck(dlg, IDC_3D_EXPORTABLE, v.exportable);
  SetEnabled(dlg, IDC_3D_DELETE, v.deleteEnabled);
  // During playback the tool buttons, lock, whole, coordinate system and creation list are left
  // untouched.
  if (!v.playback) {
    SetChecked(dlg, IDC_3D_CREATE, v.createOn);
    SetChecked(dlg, IDC_3D_MOV, v.moveOn);
    SetChecked(dlg, IDC_3D_ROT, v.rotOn);
    SetChecked(dlg, IDC_3D_SCL, v.scaleOn);
    SetChecked(dlg, IDC_3D_SEG, v.segOn);
    SetChecked(dlg, IDC_3D_WHOLE, v.wholeOn);
    SetChecked(dlg, IDC_3D_LOCK, v.lockOn);
    SetChecked(dlg, IDC_3D_COSYS, v.cosysOn);
    SetText(dlg, IDC_3D_COSYS, v.cosysText);
    SelectCreationRow(dlg, v.createRow);
  }
  SetEnabled(dlg, IDC_TXTR_FNAME, v.textureEnabled ? 1 : 0);
  SetEnabled(dlg, IDC_TXTR_CREATE, v.textureEnabled ? 1 : 0);
  SetText(dlg, IDC_TXTR_FNAME, v.textureName);
  // The -1 makes ShowCheck set the mark alone; the enabled state was already set above from
  // textureEnabled.
  ShowCheck(dlg, IDC_TXTR_CREATE, TdCheck{v.textureCreate ? 1 : 0, -1});
}

INT_PTR CALLBACK ThreeDPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterThreeDPanel() {
  // The vertex cache dialog and the texture panel are opened from this panel through
  // Win32ThreeDHooks, so they are registered along with it.
  RegisterVtxCacheDialog();
  RegisterTexturePanel();
  PanelDialogDef def;
  def.templ = IDD_3D_PANEL;
  def.proc = ThreeDPanelProc;
  // The slot number must match the one Refresh3DPanel looks up in Panels().wnd.
  RegisterPanelDialog(kPanel, def);
}

ThreeDHooks& ProgramThreeDHooks() { return g_hooks; }
CreateUiHooks& ProgramCreateUiHooks(MenuHooks& menu) { return HookFormOver<Win32CreateUiHooks>(menu); }
