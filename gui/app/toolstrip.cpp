/*
 * Runs the main window's toolbar strips: dialogs 213, 212, 122 and 211 share one template, kStrip,
 * whose number N selects the pane slot, the set-up and the command handling. Windows messages
 * enter through StripProc, pass through PanelHostMessage, and come back to Setup, Command or
 * StripMessage. The rest of the program refreshes the strips through the public functions, which
 * look the dialogs up in AppUi().pane and skip a strip that is not there. The object selector also
 * relies on g_selector_items, which has to match the list last put into the box, because a chosen
 * position is looked up in it.
 */
#include "app/toolstrip.h"
#include "app/playback.h"

#include "app/timebar.h"

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/menus.h"
#include "app/roombar.h"
#include "app/tooltips.h"
#include "app/winutil.h"
#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "foundation/statreg.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "commands/menustate.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/uistate.h"
#include "shell/layouts.h"
#include "shell/strips.h"
#include "uitext/uitext.h"

namespace {

// Control ids by strip: save, undo and redo sit in 213, the selector in 212, host and layout in
// 122, message and assistant in 211.
constexpr int32_t ID_SAVE = 1082, ID_UNDO = 1074, ID_REDO = 1079, ID_SELECTOR = 2099, ID_HOST = 1328,
                  ID_LAYOUT = 1123, ID_MSG = 1414, ID_ASSIST = 2174;

// A row with control 0 ends a table. UiTextCallback in place of a text marks a tip that is asked
// from the parent at hover time, since the undo and redo texts change with the document.
const TipEntry kUnRedoTipRows[] = {
    {ID_SAVE, "Save File"}, {ID_UNDO, UiTextCallback}, {ID_REDO, UiTextCallback}, {0, nullptr}};
// The address of this table is also the key that SetToolbarTooltips passes to LookupUiText.
TipTable kUnRedoTips = {"unredo_toolbar", kUnRedoTipRows, nullptr};
StaticRegistration<TipTable> kUnRedoTipsReg(TipTableList, kUnRedoTips);

const TipEntry kSupportTipRows[] = {
    {ID_MSG, "Read important news and messages from the makers of Zentrovue."},
    {ID_ASSIST, "Start Morwena Instructible Assistant. Right-click for additional menu."},
    {0, nullptr}};
TipTable kSupportTips = {"support_toolbar", kSupportTipRows, nullptr};
StaticRegistration<TipTable> kSupportTipsReg(TipTableList, kSupportTips);

// Setup finds these tips by their name string, so a name changed here must be changed there too.
NamedTip kLayoutTip = {"viewportconfigdropdown", "Select the viewport configuration for this room", nullptr};
NamedTip kHostTip = {"activeobjdropdown",
                     "Select the *active* camera or object---the trackers on this camera/object are the visible and "
                     "editable ones",
                     nullptr};
NamedTip kSelectorTip = {"selectanobjectdropdown",
                         "Tracker/Object/Mesh/etc selection dropdown. Double-click the name to change it.", nullptr};
// These two are not attached to a control by name; UndoTipTexts fetches them when there is no step
// to undo or redo.
NamedTip kNoUndoTip = {"undobuttonxl", "Nothing to undo", nullptr};
NamedTip kNoRedoTip = {"redobuttonxl", "Nothing to redo", nullptr};
StaticRegistration<NamedTip> kTipReg1(NamedTipList, kLayoutTip), kTipReg2(NamedTipList, kHostTip),
    kTipReg3(NamedTipList, kSelectorTip), kTipReg4(NamedTipList, kNoUndoTip), kTipReg5(NamedTipList, kNoRedoTip);

// The list the dropped-down selector shows.
SelectorList g_selector_items;

// Null once the strip is closed, because the closed handler of kStrip zeroes the user data.
SceneDoc* DocOf(HWND dlg) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(dlg, GWLP_USERDATA)); }

// Gives a reference to the strip's slot in the main window's pane table, so callers can both set
// and clear it. An unlisted number gets a shared dummy slot that no pane lookup reads.
HWND& PaneField(int32_t number) {
  static HWND none = nullptr;
  MainUi& ui = AppUi();
  switch (number) {
    case 213: return ui.pane[PANE_UNREDO];
    case 212: return ui.pane[PANE_SELECTOR];
    case 122: return ui.pane[PANE_TOOLBAR];
    case 211: return ui.pane[PANE_SUPPORT];
    default: return none;
  }
}

// Sent and not posted: the command has been processed when this returns, which lets the assistant
// button count its clients right afterwards.
void SendMain(int32_t command) {
  if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

// The class name is checked before the cast, so a missing control or one of another class gives
// null.
Butt* ButtIn(HWND dlg, int32_t id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
}

// Turns the button into one with a check state and repaints it only when the value changes. The
// value is stored as given, so a client count of 2 is kept as 2 and differs from 1.
void SetLit(HWND dlg, int32_t id, int32_t lit) {
  Butt* b = ButtIn(dlg, id);
  if (b) b->hasCheck = 1;
  if (!b || b->check == lit) return;
  b->check = lit;
  InvalidateRect(b->window, nullptr, FALSE);
}

// "Undo name" or the named "Nothing to undo", with the bound key.
void UndoTipTexts(SceneDoc& doc, bool redo, std::string& text, std::string& alt) {
  // With a step named "Move", both texts become "Undo Move" plus the key hint. Without one, text
  // takes the looked-up wording of the named tip and alt keeps the wording written in this file.
  Str step;
  const bool has = redo ? doc.GetRedoText(step, 0) : doc.GetUndoText(step, 0);
  if (has) {
    text = std::string(redo ? "Redo " : "Undo ") + step.Text();
    alt = text;
  } else {
    const NamedTip& tip = redo ? kNoRedoTip : kNoUndoTip;
    GetNamedTipText(tip, text);
    alt = tip.text;
  }
  const std::string key = CommandKeyHint(redo ? IDM_EDIT_REDO : IDM_EDIT_UNDO);
  text += key;
  alt += key;
}

// A right click opens the list of steps, and so does a left click when the undoLists preference is
// set; otherwise a left click runs a single step through the main window's command.
void UnRedoCommand(SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  switch (id) {
    case ID_UNDO:
      if (code == BUTT_RCLICK || (code == BUTT_CLICK && PrefInt(PREF_undoLists))) {
        ShowUndoMenu(doc, 0);
      } else if (code == BUTT_CLICK) {
        // Shown on the first plain click on Undo only. The preference is written after the box
        // closes, and the undo itself still follows.
        if (PrefInt(PREF_UNDO_HINT_SHOWN, 0) == 0) {
          MessageBoxA(AppMainWnd,
                      "You can RIGHT-CLICK the Undo and Redo buttons for a menu of available undo or redo operations, "
                      "so that you can undo or redo multiple operations at once. (You can make the menus appear for "
                      "left AND right buttons via a preference.)\r\rNote that the tooltip for each button (from "
                      "hovering over it) shows what operation will be undone or redone.",
                      "Zentrovue", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_TOPMOST);
          SetPrefInt(PREF_UNDO_HINT_SHOWN, 1);
        }
        SendMain(IDM_EDIT_UNDO);
      }
      return;
    case ID_REDO:
      if (code == BUTT_RCLICK || (code == BUTT_CLICK && PrefInt(PREF_undoLists))) ShowUndoMenu(doc, 1);
      else if (code == BUTT_CLICK) SendMain(IDM_EDIT_REDO);
      return;
    case ID_SAVE:
      if (code == BUTT_CLICK) SendMain(IDM_FILE_SAVE);
      return;
    default:
      // Other controls of the strip go to the general control commands with the document as their
      // context.
      RunControlCommand(&doc, id, 0);
      (void)dlg;
      return;
  }
}

// Position i of the host list: the object of the menu's object list.
void HostCommand(SceneDoc& doc, HWND list, int32_t code) {
  if (code != CBN_SELCHANGE) return;
  // CB_GETCURSEL gives -1 when nothing is selected, which the range check below turns away.
  const int32_t pos = static_cast<int32_t>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  // The list is built anew with the same call that RefreshPlayBar fills the box from, so position
  // i means the same object as long as both see the same document state. A position past the end
  // is ignored.
  const std::vector<ObjectMenuItem> items = ObjectMenuItems(doc);
  if (pos < 0 || pos >= static_cast<int32_t>(items.size())) return;
  CurrentMainHooks().DoMenuCommand(doc, items[static_cast<size_t>(pos)].id, 1);
}

// Shift keeps the current room's layout.
void LayoutCommand(SceneDoc& doc, HWND list, int32_t code) {
  if (code != CBN_SELCHANGE) return;
  const int32_t pos = static_cast<int32_t>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  StripTestLog("layout list %d", static_cast<int>(pos));
  // GetKeyState is negative while the key is held, because its top bit marks "down".
  ChooseStripLayout(doc, pos, GetKeyState(VK_SHIFT) < 0);
}

// The selector is an editable drop-down: choosing a line selects a thing, typing renames the
// current one, and opening it swaps the one-line summary for the full list.
void SelectorCommand(SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  if (id != ID_SELECTOR) {
    RunControlCommand(&doc, id, 0);
    return;
  }
  HWND sel = GetDlgItem(dlg, ID_SELECTOR);
  StripTestLog("selector code %d pos %d", code, static_cast<int>(SendMessageA(sel, CB_GETCURSEL, 0, 0)));
  switch (code) {
    case CBN_SELCHANGE: {
      const int32_t pos = static_cast<int32_t>(SendMessageA(sel, CB_GETCURSEL, 0, 0));
      // The position refers to the list stored by the last FillObjectSelectorList, not to a newly
      // built one.
      ChooseSelectorItem(doc, g_selector_items, pos);
      RedrawAll(doc, 0);
      break;
    }
    case CBN_EDITCHANGE: {
      const int len = GetWindowTextLengthA(sel);
      // The buffer is larger than needed and is cut back to the real text afterwards: for "Cam" it
      // holds 14 bytes, the call may write 4 including the terminator, and the resize leaves 3.
      std::string name(static_cast<size_t>(len) + 11, '\0');
      GetWindowTextA(sel, &name[0], len + 1);
      name.resize(std::strlen(name.c_str()));
      // Other places that show the name are refreshed only if the rename took effect. The redraw
      // carries REDRAW_NO_SELECTOR because refilling the box would disturb the text being typed.
      if (RenameCurrentThing(doc, name)) {
        RefreshPlayBar(doc, 0);
        RedrawAll(doc, REDRAW_NO_SELECTOR);
      }
      break;
    }
    case CBN_DROPDOWN:
      // Filled on opening, since the closed box normally holds just the summary line.
      FillObjectSelectorList(doc, sel);
      break;
    default:
      break;
  }
}

// Runs when a strip gets its dialog and document. The pane slot must already be set, because
// SetToolbarTooltips and RefreshPlayBar find the dialog through it.
void Setup(int32_t number, SceneDoc& doc, HWND dlg) {
  switch (number) {
    case 213:
      SetToolbarTooltips(doc, 0);
      break;
    case 212:
      SetNamedTooltip(GetDlgItem(dlg, ID_SELECTOR), "selectanobjectdropdown");
      break;
    case 122:
      RefreshPlayBar(doc, 1);
      SetNamedTooltip(GetDlgItem(dlg, ID_LAYOUT), "viewportconfigdropdown");
      SetNamedTooltip(GetDlgItem(dlg, ID_HOST), "activeobjdropdown");
      break;
    case 211:
      SetLit(dlg, ID_MSG, 0);
      // The button is lit from the start if clients are already connected, as the lit value is
      // their count.
      SetLit(dlg, ID_ASSIST, CurrentMainListenerHooks().CountAssistantClients());
      SetToolbarTooltips(doc, 1);
      break;
    default:
      break;
  }
}

// Sends a control's notification to the handler of its strip; controls without special treatment
// end up in RunControlCommand.
void Command(int32_t number, SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  switch (number) {
    case 213:
      UnRedoCommand(doc, dlg, id, code);
      return;
    case 212:
      SelectorCommand(doc, dlg, id, code);
      return;
    case 122:
      if (id == ID_HOST) HostCommand(doc, GetDlgItem(dlg, ID_HOST), code);
      else if (id == ID_LAYOUT) LayoutCommand(doc, GetDlgItem(dlg, ID_LAYOUT), code);
      else RunControlCommand(&doc, id, 0);
      return;
    case 211:
      if (id == ID_MSG) {
        if (code == BUTT_CLICK) SendMain(IDM_HELP_READMSG);
      } else if (id == ID_ASSIST) {
        if (code == BUTT_RCLICK) {
          HMENU menus = AppUi().context_menus;
          // The pop-up is the submenu at position 16 of the context menus, so the order of that
          // menu resource matters here. Without the menu nothing opens.
          HMENU sub = menus ? GetSubMenu(menus, 16) : nullptr;
          RECT r;
          GetWindowRect(GetDlgItem(dlg, ID_ASSIST), &r);
          // The menu's right edge is placed at the centre of the button, and its choice goes to
          // the main window as a command.
          if (sub)
            TrackPopupMenu(sub, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0,
                           AppMainWnd, nullptr);
        } else if (code == BUTT_CLICK) {
          SendMain(IDM_LAUNCH_MORWENA);
          // Counted again after the launch command has returned, so the light shows the state it
          // left behind.
          SetLit(dlg, ID_ASSIST, CurrentMainListenerHooks().CountAssistantClients());
        }
      } else {
        RunControlCommand(&doc, id, 0);
      }
      return;
    default:
      return;
  }
}

// Dialog 211's signals through its buttons.
bool ButtonSignal(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  // False means that the message is not a button signal. The three signals count as handled even
  // when the id is -1 or names no Butt, so they go no further.
  if (msg != WM_BUTTON_LIT && msg != WM_BUTTON_COLOR && msg != WM_BUTTON_TEXT) return false;
  const int32_t id = static_cast<int32_t>(wparam);
  Butt* b = id == -1 ? nullptr : ButtIn(dlg, id);
  if (!b) return true;
  if (msg == WM_BUTTON_LIT) {
    SetLit(dlg, id, static_cast<int32_t>(lparam));
  } else if (msg == WM_BUTTON_COLOR) {
    // For this signal lparam is a preference colour number, not an RGB value.
    b->checkedColor = PrefColorRef(static_cast<int32_t>(lparam));
    InvalidateRect(b->window, nullptr, FALSE);
  } else if (lparam) {
    // Here lparam is a pointer to text, so the sender must be in this process and keep it valid
    // during the call. An equal text is left alone, which spares a needless update.
    const char* text = reinterpret_cast<const char*>(lparam);
    if (std::strcmp(b->text.Text(), text) != 0) b->SetText(text);
  }
  return true;
}

// Strip 213's undo and redo tips; strip 211's button signals.
template <int32_t N>
bool StripMessage(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = 0;
  // Notifications are claimed in all strips with a result of 0; only undo and redo tip requests in
  // 213 get an answer.
  if (msg == WM_NOTIFY) {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lparam);
    SceneDoc* doc = DocOf(dlg);
    if (N != 213 || !doc || !info || info->hdr.code != TTN_GETDISPINFOA) return true;
    // The tip code puts the control's own window into hwndFrom, so its dialog id tells which
    // button is asking.
    const int32_t id = GetDlgCtrlID(info->hdr.hwndFrom);
    if (id != ID_UNDO && id != ID_REDO) return true;
    std::string text, alt;
    UndoTipTexts(*doc, id == ID_REDO, text, alt);
    // Both pointers lead to buffers of kTipBufferSize that ToolTipInfo::AskParent provides; lParam
    // carries the one for the alternate text.
    if (info->lpszText) CopyTipText(info->lpszText, kTipBufferSize, text);
    if (info->lParam) CopyTipText(reinterpret_cast<char*>(info->lParam), kTipBufferSize, alt);
    *result = TRUE;
    return true;
  }
  // The test on N comes first, so button signals are looked at in strip 211 alone.
  if (N != 211 || !ButtonSignal(dlg, msg, wparam, lparam)) return false;
  *result = TRUE;
  return true;
}

// A single row per strip; the template number picks the branch in Command, which sorts the control
// ids itself.
template <int32_t N>
constexpr PanelCommandRow kStripCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) { Command(N, doc, e.dlg, e.id, e.code); }},
};

// A strip: its pane, its set-up and its commands, recorded with its key context.
template <int32_t N>
const PanelHostDef kStrip = {
    .name = "Toolbar",
    .dialog = N,
    .setup =
        [](HWND dlg, SceneDoc* doc) {
          // Recorded before Setup, whose helpers look the dialog up in this slot.
          PaneField(N) = dlg;
          if (doc) Setup(N, *doc, dlg);
        },
    .commands = kStripCommands<N>,
    .refreshAfterCommand = false,
    .keyContext = true,
    .message = StripMessage<N>,
    .closed =
        [](HWND dlg, SceneDoc*) {
          // Makes DocOf return null for messages that still arrive while the dialog goes away.
          SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
          // The slot is cleared only if it still names this dialog; one that has since taken the
          // slot keeps it.
          if (PaneField(N) == dlg) PaneField(N) = nullptr;
        },
};

// Each number gives a distinct plain function, which a DLGPROC needs since it carries no extra
// argument.
template <int32_t N>
INT_PTR CALLBACK StripProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PanelHostMessage(kStrip<N>, d, m, w, l);
}

}  // namespace

DLGPROC StripDialogProcOf(int32_t number) {
  switch (number) {
    case 213: return StripProc<213>;
    case 212: return StripProc<212>;
    case 122: return StripProc<122>;
    case 211: return StripProc<211>;
    // The play bar has a procedure of its own and is not built from kStrip.
    case 188: return PlayBarProc;
    default: return nullptr;
  }
}

void SetToolbarTooltips(SceneDoc& doc, int32_t which) {
  (void)doc;
  HWND dlg = which == 0 ? AppUi().pane[PANE_UNREDO] : AppUi().pane[PANE_SUPPORT];
  const TipTable& table = which == 0 ? kUnRedoTips : kSupportTips;
  if (!dlg) return;
  for (const TipEntry* e = table.tips; e->control != 0; ++e) {
    HWND control = GetDlgItem(dlg, static_cast<int>(e->control));
    if (!control) continue;
    // The marker is recognised by its address. AskParentText is the same pointer, so AttachTooltip
    // sees it too.
    if (e->text == UiTextCallback) {
      AttachTooltip(control, AskParentText);
      continue;
    }
    std::string text;
    // A missing or empty look-up falls back to the table's own text, while alt keeps that text in
    // either case.
    if (LookupUiText(&table, static_cast<int32_t>(e->control), text) == 0 || text.empty()) text = e->text;
    std::string alt = e->text;
    // The key hint belongs to a menu command, whose number differs from the control's id for save,
    // message and assistant. Other controls would use their id as the command.
    const int32_t command = e->control == ID_SAVE ? IDM_FILE_SAVE
                            : e->control == ID_MSG ? IDM_HELP_READMSG
                            : e->control == ID_ASSIST ? IDM_LAUNCH_MORWENA
                                                      : static_cast<int32_t>(e->control);
    const std::string key = CommandKeyHint(command);
    text += key;
    alt += key;
    AttachTooltip(control, text.c_str(), alt.c_str());
  }
}

void RefreshPlayBar(SceneDoc& doc, int32_t refill) {
  MainUi& ui = AppUi();
  // Done before the dialog is looked up, so the play buttons are updated even without strip 122.
  UpdatePlayButtons(doc);
  HWND dlg = ui.pane[PANE_TOOLBAR];
  if (!dlg) return;
  HWND layout = GetDlgItem(dlg, ID_LAYOUT), host = GetDlgItem(dlg, ID_HOST);
  // The layout list and its selection are touched only on a refill; a plain refresh updates the
  // host selection alone.
  if (refill && layout) {
    SendMessageA(layout, CB_RESETCONTENT, 0, 0);
    std::string name;
    // GetLayoutName returning false ends the list. Layouts are added in number order, so
    // currentLayout can serve as the list position.
    for (int32_t k = 0; GetLayoutName(k, name); ++k)
      SendMessageA(layout, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(layout, CB_SETCURSEL, static_cast<WPARAM>(UiState(doc).currentLayout), 0);
  }
  if (!host) return;
  const std::vector<ObjectMenuItem> items = ObjectMenuItems(doc);
  if (refill) {
    SendMessageA(host, CB_RESETCONTENT, 0, 0);
    std::string logged;
    for (const ObjectMenuItem& it : items) {
      SendMessageA(host, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it.name.c_str()));
      logged += "|" + it.name;
    }
    StripTestLog("host list %s", logged.c_str());
  }
  // Object menu ids are the object number plus 50000: an item with id 50003 is selected when
  // activeObject is 3, whatever its position in the list. If none matches, the selection stays as
  // it is.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id - 50000 == doc.activeObject) SendMessageA(host, CB_SETCURSEL, i, 0);
}

void FillObjectSelectorList(SceneDoc& doc, HWND selector) {
  if (!selector) return;
  // Stored before the box is filled, so that a later choice is resolved against the very names
  // shown.
  g_selector_items = BuildSelectorList(doc);
  SendMessageA(selector, CB_RESETCONTENT, 0, 0);
  std::string logged;
  for (const std::string& name : g_selector_items.names) {
    SendMessageA(selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    logged += "|" + name;
  }
  StripTestLog("selector list %s", logged.c_str());
  // A negative current means that no line is selected after the fill.
  if (g_selector_items.current >= 0) SendMessageA(selector, CB_SETCURSEL, static_cast<WPARAM>(g_selector_items.current), 0);
}

// Closed, the box holds one line with the summary of the selection; the full list is kept up only
// while it is open. A closed box that already shows the right line is left untouched.
void UpdateObjectSelector(SceneDoc& doc) {
  HWND dlg = AppUi().pane[PANE_SELECTOR];
  HWND sel = dlg ? GetDlgItem(dlg, ID_SELECTOR) : nullptr;
  if (!sel) return;
  if (SendMessageA(sel, CB_GETDROPPEDSTATE, 0, 0)) {
    FillObjectSelectorList(doc, sel);
    return;
  }
  const std::string text = SelectorSummary(doc);
  // The exact entry: a prefix match would keep "Tracker10" for "Tracker1".
  if (SendMessageA(sel, CB_GETCOUNT, 0, 0) == 1 &&
      SendMessageA(sel, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())) == 0 &&
      SendMessageA(sel, CB_GETCURSEL, 0, 0) == 0)
    return;
  SendMessageA(sel, CB_RESETCONTENT, 0, 0);
  SendMessageA(sel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(sel, CB_SETCURSEL, 0, 0);
}

// The leading :: picks the free function; without it the method would call itself without end.
void MainViewHooks::UpdateObjectSelector(SceneDoc& doc) { ::UpdateObjectSelector(doc); }

// Brings the bars in line with a document whose state was replaced. The play bar is refilled and
// not just refreshed, since its layouts and objects may be different ones.
void MainViewHooks::SetupWindowsFromState(SceneDoc& doc, int32_t flag) {
  (void)flag;
  TimeBarSceneChanged(doc);
  ::RefreshPlayBar(doc, 1);
  RebuildRoomBar(doc);
  ::UpdateObjectSelector(doc);
}
