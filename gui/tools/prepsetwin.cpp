/*
 * Runs two dialogs for prepsets: one edits the name, description and affected groups of a single
 * PrepSetConfig, the other manages the prepsets of a shot. Commands and list clicks go to a
 * Win32PrepSetManager, which acts through its PrepSetManager base, and Fill then copies the result
 * back into the controls. The manager appears either modally over an owner window or as one
 * floating window tracked by g_floating, and this decides who owns the object, which buttons work
 * and how it is refreshed. The hosts call setup first and closed last, where tooltips and a
 * floating manager are released.
 */
#include "tools/prepsetwin.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/drawnicons.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/guiarea.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "viewmodel/prep/prepsetdlg.h"
#include "viewmodel/prep/prepsetmgr.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int IDD_PREPSET_CONFIG = 234, IDD_PREPSET_MANAGER = 246;
constexpr int kShotBox = 2356, kList = 2357, kLabelBox = 2383, kUndo = 1406, kRedo = 1407, kPreprocessor = 2386;
constexpr int kFirstAffect = 2300, kClearAll = 2349, kSetAll = 2348, kName = 1426, kDescription = 2384;

// The buffer takes one character more than the length, for the terminator, and is cut back
// afterwards: a five-character text uses six bytes and returns five. A null window gives an empty
// text.
std::string WindowText(HWND w) {
  if (!w) return "";
  const int n = GetWindowTextLengthA(w);
  std::string t(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(w, &t[0], n + 1);
  t.resize(static_cast<size_t>(n));
  return t;
}

// ---- PrepSet Configuration

HWND g_configTips = nullptr;

// Box 2300 + i shows bit i of affects, so bit 2 belongs to box 2302, and ConfigAccept reads the
// boxes back by the same rule. The tooltip window is kept both in g_configTips and in the config
// until ConfigClosed destroys it and clears both.
void ConfigSetup(HWND hwnd, PrepSetConfig& c) {
  SetDlgItemTextA(hwnd, kName, c.name.Text() ? c.name.Text() : "");
  SetDlgItemTextA(hwnd, kDescription, c.description.Text() ? c.description.Text() : "");
  for (int32_t i = 0; i < kPrepSetAffectBoxes; ++i)
    CheckDlgButton(hwnd, kFirstAffect + i, (c.affects >> i) & 1 ? BST_CHECKED : BST_UNCHECKED);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (int32_t i = 0; i < psaff_ttips_count; ++i) ids.push_back(psaff_ttips[i].control), texts.push_back(psaff_ttips[i].text);
  g_configTips = AttachToolTips(hwnd, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  c.tooltips = g_configTips;
  // The cursor at the name's bottom-right corner, the keyboard in the name.
  HWND name = GetDlgItem(hwnd, kName);
  RECT r{};
  GetWindowRect(name, &r);
  SetCursorPos(r.right - 1, r.bottom - 1);
  SetFocus(name);
  SendMessageA(name, EM_SETSEL, 0, -1);
}

// Clear All and Set All.
void AllBoxes(HWND hwnd, PrepSetConfig&, const PanelEvent& e) {
  for (int32_t i = 0; i < kPrepSetAffectBoxes; ++i)
    CheckDlgButton(hwnd, kFirstAffect + i, e.id == kSetAll ? BST_CHECKED : BST_UNCHECKED);
}

// OK keeps the dialog open with the reason when the name is refused.
bool ConfigAccept(HWND hwnd, PrepSetConfig& c) {
  // Builds the mask from the boxes, then hands name, description and mask to PrepSetConfigAccept,
  // which answers with an empty text for acceptance or with the reason to show. Checked boxes 2300
  // and 2302 alone give 1 | 4 = 5.
  int32_t boxes = 0;
  for (int32_t i = 0; i < kPrepSetAffectBoxes; ++i)
    if (IsDlgButtonChecked(hwnd, kFirstAffect + i) == BST_CHECKED) boxes |= 1 << i;
  const std::string why = PrepSetConfigAccept(c, WindowText(GetDlgItem(hwnd, kName)).c_str(),
                                              WindowText(GetDlgItem(hwnd, kDescription)).c_str(), boxes);
  if (why.empty()) return true;
  MessageBoxA(hwnd, why.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
  return false;
}

void ConfigClosed(HWND, PrepSetConfig& c) {
  if (g_configTips) DestroyWindow(g_configTips);
  g_configTips = nullptr;
  c.tooltips = nullptr;
}

constexpr ModalCommandRow kConfigCommands[] = {{kClearAll, ModalFn<AllBoxes>}, {kSetAll, ModalFn<AllBoxes>}, {0, nullptr}};

const ModalHostDef kConfigHost = {
    .name = "PrepSet Configuration",
    .dialog = IDD_PREPSET_CONFIG,
    .setup = ModalFn<ConfigSetup>,
    .setsFocus = true,
    .commands = kConfigCommands,
    .ok = ModalFn<ConfigAccept>,
    .closed = ModalFn<ConfigClosed>,
};

// ---- PrepSet Manager

const TipRow kTips[] = {
    {2356, "The shot (camera) that the manager displays and edits prepsets for. Tracks the main user interface's Active "
           "Tracker Host, but does not cause it to change."},
    {2358, "Unselect all the prepsets."},
    {2359, "Select all the prepsets."},
    {2360, "Invert the prepset selection."},
    {2361, "Delete the selected prepsets. Does not change any current image preprocessor settings!"},
    {2362, "Copy the selected prepset(s) onto the prepset clipboard, typically so they can be copied to a different shot."},
    {2363, "Paste the prepset(s) on the prepset clipboard into the current shot. The new one(s) become selected."},
    {2364, "Duplicate the selected prepset(s). The new one(s) become selected."},
    {2365, "Start a new preset with the current (active) image preprocessor settings."},
    {2366, "Rename a preset or edit its description or which subsystems it affects."},
    {2367, "Activate the (1) selected prepset in the image preprocessor, overriding any current settings. Same as "
           "double-clicking it."},
    {2368, "Reset the image preprocessor settings back to their defaults. This will reset the current prepset, if any."},
    {2369, "Deactivate the current prepset, so that the image preprocessor settings are independent of the current "
           "prepset. Any recent changes will not be saved back to the prepset; neither will future changes. Current "
           "image preprocessor settings are not changed either."},
    {2370, "Import and select the prepsets in your preferences file into this shot. This will update aka restore aka "
           "overwrite any prepsets in the shot with the same name as the preference file's prepsets. Any prepsets in "
           "this shot that should be kept unchanged should be renamed first. "},
    {2371, "Import and select prepsets previously stored by Zentrovue in a .prp file into the current shot. This will "
           "update aka restore aka overwrite any prepsets in this shot with the same name as prepsets in the file. Any "
           "prepsets in this shot that should be kept unchanged should be renamed first."},
    {2372, "Export prepsets of the designated type to a file for later importing."},
    {2373, "Save the prepsets of the designated type as your new preferences."},
    {2374, "The selected prepsets will be exported or saved."},
    {2375, "The shot-specific (non-imported, non-preferences) prepsets on this shot will be exported or saved."},
    {2376, "The imported prepsets on this shot will be exported or saved."},
    {2377, "The prepsets loaded as preferences to this shot will be exported or saved."},
    {2379, "All prepsets on this shot will be exported or saved."},
    {2382, "Normally prepsets are only reloaded or imported to the current shot, updating existing prepsets with the same "
           "name and creating any that don't exist. When checked, prepsets on *all* shots are updated, but nonexistent "
           "prepsets won't be created."},
    {2383, "Make the selected prepset(s) the specified type, ie scene, preferences, or imported."},
    {2386, "Launch the image preprocessor so you can edit the *active* prepset. (The 'P' keyboard accelerator will also "
           "work, but without the confusion prevention checking this button provides.)"},
    {1406, "Nothing to undo"},
    {1407, "Nothing to redo"},
};

// The window side of PrepSetManager: it supplies the message boxes, the configuration dialog and
// the refreshes, and keeps what the controls show. shots and rows are copies in display order, so
// a row number from a control is an index into them until the next Fill. In the modal case the
// object lives on the caller's stack; otherwise it is on the heap and ManagerClosed deletes it.
// wnd stays null until SetupManager stores it.
class Win32PrepSetManager final : public PrepSetManager {
 public:
  Win32PrepSetManager(SceneDoc* d, bool m, HWND o)
      : PrepSetManager(d, m), owner(o), carrier(CurrentCarrierHooks()), control(CurrentControlHooks()) {}

  bool RunConfig(PrepSetConfig& c) override {
    return RunModalDialog(kConfigHost, wnd, &c) == IDOK;
  }
  // Owned by the manager itself (a box owned by the main window would leave
  // the floating manager deaf to clicks under Wine).
  int32_t Box(const char* text, int32_t type) override { return MessageBoxA(wnd, text, "Zentrovue", static_cast<UINT>(type)); }
  // A modal manager has its owner refreshed first, by a sent message that finishes before the
  // redraws start. A floating one is made without an owner and skips that.
  void RefreshAfterCommand() override {
    ++refreshes;
    if (modal && owner && IsWindow(owner)) SendMessageA(owner, WM_REFRESH, 0, 0);
    carrier.RedrawAll(*doc);
    control.RefreshPanels(*doc);
    control.RefreshListWindows(*doc);
  }

  void Fill();
  void UpdateUndoTips();

  HWND wnd = nullptr, owner = nullptr, tips = nullptr;
  // The refreshes after a command, bound when the manager is made.
  CarrierHooks& carrier;
  ControlHooks& control;
  std::vector<PrepSetShotRow> shots;
  std::vector<ListRow> rows;
  std::string undoTip, redoTip;
  // The list's tip follows the row under the pointer.
  std::string rowTip;
  int32_t tipRow = -1;
};

HWND g_floating = nullptr;

// A drop-down's rows, replaced only when they differ, and its selection.
void FillBox(HWND box, const std::vector<std::string>& texts, int32_t sel) {
  if (!box) return;
  FillDropDownRows(box, texts);
  if (SendMessageA(box, CB_GETCURSEL, 0, 0) != sel) SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

// Brings the controls in line with the manager, and does nothing before SetupManager has stored
// the window. shots and the box keep the same order, because ShotChosen turns a chosen row back
// into a shot through shots: if shots[1].shot is 4, row 1 means shot 4. A current shot that is not
// listed leaves the box without a selection.
void Win32PrepSetManager::Fill() {
  if (!wnd) return;
  shots = PrepSetShotRows(*doc);
  const int32_t shot = Shot();
  std::vector<std::string> names;
  int32_t sel = -1;
  for (size_t i = 0; i < shots.size(); ++i) {
    names.push_back(shots[i].name);
    if (shots[i].shot == shot) sel = static_cast<int32_t>(i);
  }
  FillBox(GetDlgItem(wnd, kShotBox), names, sel);
  rows = Rows();
  HWND list = GetDlgItem(wnd, kList);
  // Painting is off while the rows are replaced. Switching it on again does not repaint the list,
  // so the list is invalidated afterwards.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const ListRow& r : rows) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.text.c_str()));
  // No list selection of its own: every click reaches the manager, the rows' colours show its selection.
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  // The two arrays run in parallel: writeMode 1 checks button 2376, the imported prepsets, and
  // unchecks the other four. The negative modes are the selected prepsets (-1) and all of them
  // (-2).
  const int ids[5] = {2374, 2375, 2376, 2377, 2379};
  const int32_t modes[5] = {-1, 0, 1, 2, -2};
  for (int i = 0; i < 5; ++i) CheckDlgButton(wnd, ids[i], writeMode == modes[i] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(wnd, 2382, allShots ? BST_CHECKED : BST_UNCHECKED);
  UpdateUndoTips();
}

// Only the modal manager shows the undo and redo buttons. Both texts are compared with the last
// ones, which start out empty, so the first call that gets this far replaces the "Nothing to"
// texts from kTips.
void Win32PrepSetManager::UpdateUndoTips() {
  if (!tips || !modal) return;
  Str step;
  const std::string undo = doc->GetUndoText(step, 0) ? std::string("Undo ") + step.Text() : "Nothing to undo";
  const std::string redo = doc->GetRedoText(step, 0) ? std::string("Redo ") + step.Text() : "Nothing to redo";
  if (undo == undoTip && redo == redoTip) return;
  undoTip = undo, redoTip = redo;
  for (auto [id, text] : {std::pair<int, const std::string*>{kUndo, &undoTip}, {kRedo, &redoTip}}) {
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = wnd;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(wnd, id));
    ti.lpszText = const_cast<char*>(text->c_str());
    SendMessageA(tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

LRESULT CALLBACK ListProc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data);

// The key names must match those in SaveManager. Without an entry the manager keeps the values it
// was made with.
void LoadManager(HWND, Win32PrepSetManager& m, VucEntry* e) {
  if (!e) return;
  e->GetInt("wrmode", m.writeMode, m.writeMode);
  e->GetInt("all_shots", m.allShots, m.allShots);
}

void SaveManager(HWND, Win32PrepSetManager& m, VucEntry* e) {
  if (!e) return;
  e->SetInt("wrmode", m.writeMode);
  e->SetInt("all_shots", m.allShots);
}

// wnd is stored first because Fill returns early without it. The modal manager disables the
// preprocessor button and gives the undo pair its icons; the floating one hides the pair. The
// list's subclass carries a pointer to the manager, so the manager has to outlive the list window.
void SetupManager(HWND hwnd, Win32PrepSetManager& m) {
  m.wnd = hwnd;
  if (m.modal) {
    EnableWindow(GetDlgItem(hwnd, kPreprocessor), FALSE);
    SetButtIcon(hwnd, kUndo, ProgramIconSheet(), 3);
    SetButtIcon(hwnd, kRedo, ProgramIconSheet(), 4);
  } else {
    ShowWindow(GetDlgItem(hwnd, kUndo), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, kRedo), SW_HIDE);
  }
  FillBox(GetDlgItem(hwnd, kLabelBox), {"Label as...", "Scene", "Imported", "Preference"}, 0);
  // The list was measured before the host had the dialog.
  SendDlgItemMessageA(hwnd, kList, LB_SETITEMHEIGHT, 0, IsHighDpi(hwnd) ? 28 : 14);
  SetWindowSubclass(GetDlgItem(hwnd, kList), ListProc, 1, reinterpret_cast<DWORD_PTR>(&m));
  if (m.modal) ShowWindow(hwnd, SW_SHOW);
  m.tips = AttachToolTipRows(hwnd, kTips);
  if (m.tips) {
    // The rows' tips: the prepset's description and groups, asked for when shown.
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd, kList));
    // No fixed text: the tooltip asks the dialog with TTN_GETDISPINFO when it needs one, and
    // ManagerMessage answers for the row in tipRow. kTips has no entry for the list, so its tool
    // is added here.
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(m.tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
  if (m.modal) AddRefreshWindow(hwnd);  // a window of its own is listed by the host
}

// The list's mouse and keys go to the manager, whose selection the rows' colours show.
LRESULT CALLBACK ListProc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  // An exception must not leave a window procedure, so failures are logged here and the message
  // then goes on to the list's own handling.
  try {
    auto* m = reinterpret_cast<Win32PrepSetManager*>(data);
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        // Clicks return 0 without reaching the list box, which would otherwise make a selection of
        // its own. The list box would also have taken the focus, so that is done here; without it
        // the Delete key would not arrive.
        SetFocus(list);
        const LRESULT at = SendMessageA(list, LB_ITEMFROMPOINT, 0, lparam);
        if (HIWORD(at) || !m) return 0;  // below the last row
        if (msg == WM_LBUTTONDBLCLK) m->OnCommand(2367, 0);
        else m->Click(LOWORD(at), (wparam & MK_SHIFT) != 0, (wparam & MK_CONTROL) != 0);
        if (IsWindow(m->wnd)) m->Fill();
        return 0;
      }
      case WM_MOUSEMOVE: {
        // Another row under the pointer: its tip replaces the shown one.
        const LRESULT at = SendMessageA(list, LB_ITEMFROMPOINT, 0, lparam);
        const int32_t row = HIWORD(at) ? -1 : static_cast<int32_t>(LOWORD(at));
        if (m && m->tips && row != m->tipRow) {
          // Stored before TTM_UPDATE, since the tooltip's question for its text is answered from
          // tipRow.
          m->tipRow = row;
          SendMessageA(m->tips, TTM_UPDATE, 0, 0);
        }
        break;
      }
      case WM_KEYDOWN:
        if (wparam == VK_DELETE && m) {
          m->OnCommand(2361, 0);
          if (IsWindow(m->wnd)) m->Fill();
          return 0;
        }
        break;
      case WM_NCDESTROY: RemoveWindowSubclass(list, ListProc, 1); break;
      default: break;
    }
  } catch (const std::exception& e) {
    LogTimestamped((std::string("PrepSet Manager list: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("PrepSet Manager list: an unknown failure");
  }
  return DefSubclassProc(list, msg, wparam, lparam);
}

// Item -1 is what an empty list sends, and Fill replaces rows before it empties the list, so an
// index can briefly lie past the end; both are painted as plain background. The text colour and
// background mode are put back because the device context belongs to the list. DT_NOPREFIX keeps
// an ampersand in a name visible.
void DrawRow(Win32PrepSetManager& m, const DRAWITEMSTRUCT& d) {
  if (d.itemID == static_cast<UINT>(-1) || d.itemID >= m.rows.size()) {
    FillRect(d.hDC, &d.rcItem, PrefBrush(PREFCOLOR_UI_BACKGROUND));
    return;
  }
  const PrepSetManager::ListRow& r = m.rows[d.itemID];
  FillRect(d.hDC, &d.rcItem, PrefBrush(r.color));
  const int mode = SetBkMode(d.hDC, TRANSPARENT);
  const COLORREF old = SetTextColor(d.hDC, PrefColorRef(PREFCOLOR_UI_TEXT));
  RECT t = d.rcItem;
  t.left += 3;
  DrawTextA(d.hDC, r.text.c_str(), static_cast<int>(r.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetTextColor(d.hDC, old);
  SetBkMode(d.hDC, mode);
}

// A button's right-click does nothing (the same code is a list's selection change).
bool RightClick(HWND hwnd, const PanelEvent& e) {
  return e.code == BUTT_RCLICK && IsClass(GetDlgItem(hwnd, e.id), "Butt");
}

void ShotChosen(HWND, Win32PrepSetManager& m, const PanelEvent& e) {
  if (e.sel >= 0 && e.sel < static_cast<int32_t>(m.shots.size())) m.ChooseShot(m.shots[size_t(e.sel)].shot);
}

void LabelChosen(HWND hwnd, Win32PrepSetManager& m, const PanelEvent& e) {
  // labelRow has to hold the choice before OnCommand runs. Afterwards the box returns to row 0,
  // its "Label as..." heading, so it works like a menu and does not keep showing a label.
  m.labelRow = e.sel;
  m.OnCommand(e.id, e.code);
  SendMessageA(GetDlgItem(hwnd, kLabelBox), CB_SETCURSEL, 0, 0);
}

// The step goes to the document directly and not through the manager's OnCommand, so the refresh
// has to be called here.
void UndoRedo(HWND hwnd, Win32PrepSetManager& m, const PanelEvent& e) {
  if (RightClick(hwnd, e)) return;
  if (e.id == kUndo) m.doc->UndoStep();
  else m.doc->RedoStep();
  m.RefreshAfterCommand();
}

void ManagerButton(HWND hwnd, Win32PrepSetManager& m, const PanelEvent& e) {
  if (!RightClick(hwnd, e)) m.OnCommand(e.id, e.code);
}

// Closing keeps the shown shot's prepsets.
bool CloseManager(HWND, Win32PrepSetManager& m) {
  const int32_t shot = m.Shot();
  if (shot >= 0) PrepSetFlushShot(*m.doc, shot);
  return true;
}

bool ManagerMessage(HWND hwnd, Win32PrepSetManager& m, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = TRUE;
  switch (msg) {
    case WM_DRAWITEM:
      if (wparam == static_cast<WPARAM>(kList)) DrawRow(m, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return true;
    case WM_REFRESH:
      m.Fill();
      return true;
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(lparam);
      if (!info || info->hdr.code != TTN_GETDISPINFOA ||
          info->hdr.idFrom != reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd, kList)))
        return false;
      const int32_t i = m.tipRow;
      // The tooltip reads the text through a pointer after this returns, so the text is kept in
      // the member rowTip. tipRow can be stale once Fill has shortened rows, which the range test
      // catches.
      m.rowTip = i >= 0 && i < static_cast<int32_t>(m.rows.size()) ? PrepSetTooltip(*m.doc, m.rows[i].row) : "";
      SendMessageA(m.tips, TTM_SETMAXTIPWIDTH, 0, 400);
      info->lpszText = const_cast<char*>(m.rowTip.c_str());
      return true;
    }
    default: return false;
  }
}

// Runs for both kinds of manager. A null hwnd skips the window work, but the floating manager is
// still deleted; the modal one lives on the stack of ShowPrepSetManagerWindow and must not be.
// Nothing may use m after the delete.
void ManagerClosed(HWND hwnd, void* state) {
  auto* m = static_cast<Win32PrepSetManager*>(state);
  if (hwnd && m->tips) DestroyWindow(m->tips);
  m->tips = nullptr;
  if (m->modal) {
    if (hwnd) RemoveRefreshWindow(hwnd);
  } else {
    delete m;
  }
}

constexpr ModalCommandRow kManagerCommands[] = {
    {kShotBox, ModalFn<ShotChosen>, CBN_SELCHANGE},
    {kLabelBox, ModalFn<LabelChosen>, CBN_SELCHANGE},
    // Clicks, double-clicks and the Delete key come through the list's own procedure.
    {kList, [](HWND, void*, const PanelEvent&) {}},
    {kUndo, ModalFn<UndoRedo>},
    {kRedo, ModalFn<UndoRedo>},
    {0, ModalFn<ManagerButton>},
};

// Modal over the preprocessor (instance 1) or a window of its own (instance 0).
const ModalHostDef kManagerHost = {
    .name = "PrepSet Manager",
    .dialog = IDD_PREPSET_MANAGER,
    .setup = ModalFn<SetupManager>,
    .refresh = [](HWND, void* state) { static_cast<Win32PrepSetManager*>(state)->Fill(); },
    .commands = kManagerCommands,
    .ok = [](HWND, void*) { return false; },
    .cancel = ModalFn<CloseManager>,
    .cancelResult = IDOK,
    .place = IDM_SHOT_PREPSETMGR,
    .load = ModalFn<LoadManager>,
    .save = ModalFn<SaveManager>,
    .message = ModalFn<ManagerMessage>,
    .closed = ManagerClosed,
    .window = &g_floating,
    .placing = PanelPlace::Stored,
    .instance = [](void* state) { return static_cast<Win32PrepSetManager*>(state)->modal ? 1 : 0; },
};

}  // namespace

// With an owner the call runs the manager modally and returns when it closes. Without one it
// toggles the floating manager: an open one is told to close, otherwise a new one is made and
// handed to the host. why stays empty unless that window cannot be made, the one case that returns
// false.
bool ShowPrepSetManagerWindow(SceneDoc& doc, void* owner, std::string& why) {
  why.clear();
  if (owner) {
    Win32PrepSetManager m(&doc, true, static_cast<HWND>(owner));
    RunModalDialog(kManagerHost, static_cast<HWND>(owner), &m);
    return true;
  }
  if (HWND f = FloatingPrepSetManager()) {
    SendMessageA(f, WM_CLOSE, 0, 0);  // the menu command toggles it
    return true;
  }
  if (!OpenHostWindow(kManagerHost, AppMainWnd, new Win32PrepSetManager(&doc, false, nullptr))) {
    why = "The PrepSet Manager window could not be made.";
    return false;
  }
  return true;
}

// g_floating is tested with IsWindow as well, so the handle of a destroyed window counts as no
// manager and the menu command opens a new one.
HWND FloatingPrepSetManager() { return g_floating && IsWindow(g_floating) ? g_floating : nullptr; }

void InstallPrepSetWindows() { InstallPrepSetManagerCommand(); }

void UninstallPrepSetWindows() {
  if (HWND f = FloatingPrepSetManager()) DestroyWindow(f);
  RegisterMenuCommand(IDM_SHOT_PREPSETMGR, nullptr);
}
