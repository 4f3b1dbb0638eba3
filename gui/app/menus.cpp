/*
 * Fills the menu bar from the scene, the script lists and the recent lists, and gives the command
 * layer its Windows side through hook objects. InitMainMenu drives a refresh in a fixed order:
 * script lists when stale, recent files and exports, undo and scene texts, the object list, recent
 * scripts, and last the check marks and greying, which need every item in place. Entries that vary
 * are recognised by their id range, so each refill first deletes its own range and then adds
 * afresh. Command handlers are registered once through EnsureInstalled, which the entry points
 * that run commands or fill menus call first. The hooks work on the shared AppMainWnd and on the
 * panes of AppUi, and many of them do nothing or fall back to the base class while there is no
 * main window.
 */
#include "app/menus.h"

#include "app/winutil.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/keyeditor.h"
#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/multiexpdlg.h"
#include "app/timebar.h"
#include "app/prefsdlg.h"
#include "app/saveseqdlg.h"
#include "app/scriptbars.h"
#include "app/solvout.h"
#include "app/title.h"
#include "commands/cmdids.h"
#include "controls/text.h"
#include "controls/toolwin.h"
#include "exchange/filmimp.h"
#include "foundation/errlog.h"
#include "views/axisctl.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "shell/batchstart.h"
#include "listener/launchers.h"
#include "shell/layouts.h"
#include "commands/recent.h"
#include "shell/rooms.h"
#include "shell/wintitle.h"
#include "scripting/scriptcmds.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxscene.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tools/notesdlg.h"
#include "uitext/scriptmenus.h"
#include "viewmodel/base/create.h"
#include "views/camvu.h"
#include "views/perspect.h"
#include "viewmodel/base/uimenus.h"
#include "foundation/hookform.h"

namespace {

// Flags of the building (see InitMainMenu).
bool g_menusBuilt = false;
// True until the first build of the script lists ends. It guards deletions of items that stand in
// the menu from the start; a rebuild must not repeat them, because position 0 of the script bar
// popup may hold a real bar by then.
bool g_firstBuild = true;

// Retries the commands held while an undo group was open.
constexpr UINT_PTR kHeldTimer = 0x5A4D;
// Runs every 100 ms once CommandHeld has set the timer, and stops itself when no command is held
// any more. Without a document nothing is run, and the timer goes on as long as commands wait.
void CALLBACK RetryHeld(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (AppDoc) RunHeldMenuCommands(*AppDoc);
  if (HeldMenuCommandCount() == 0) KillTimer(hwnd, id);
}

// The menu commands' tracker work: the tracker layer's form, and the views
// follow.
class Win32MenuTrackHooks final : public MenuTrackHooks {
 public:
  // Only a reference is kept, so the wrapped tracker hooks must outlive this object.
  explicit Win32MenuTrackHooks(MenuTrackHooks& tracking) : tracking_(tracking) {}
  void TransferTrkSelection(SceneDoc& doc, int32_t direction) override {
    tracking_.TransferTrkSelection(doc, direction);
  }
  void RetrackSelected(SceneDoc& doc, int32_t direction) override { tracking_.RetrackSelected(doc, direction); }
  void RecalcZwts(SceneDoc& doc) override { tracking_.RecalcZwts(doc); }
  void ResetTrkCache(SceneDoc& doc) override { tracking_.ResetTrkCache(doc); }
  void SetCamViewsObject(SceneDoc& doc, int32_t o) override {
    // The tracker layer switches the object first; the views are refitted afterwards so that they
    // fit the new object and not the old one.
    tracking_.SetCamViewsObject(doc, o);
    ::RefitCamViews(doc);
  }

 private:
  MenuTrackHooks& tracking_;
};

// The menu commands' main window.
class Win32MenuHooks final : public MenuHooks {
 public:
  void DropFocus() override { SetFocus(nullptr); }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
  // The leading :: picks the free function. Without it the name would mean this member, which
  // would call itself without end; the same holds for other hooks here that share their name and
  // parameters with a free function.
  void FitTimeBar(SceneDoc& doc) override { ::FitTimeBar(doc); }
  int32_t TimeBarWidth(SceneDoc&) override {
    HWND bar = AppUi().pane[PANE_TIMEBAR];
    // A hidden or absent time bar gives no useful width, so the content pane stands in for it. The
    // answer is 0 when that pane is missing too.
    if (!bar || !IsWindowVisible(bar)) bar = AppUi().pane[PANE_CONTENT];
    RECT r{};
    if (!bar || !GetClientRect(bar, &r)) return 0;
    return r.right - r.left;
  }
  void SendCommand(SceneDoc& doc, int32_t id) override {
    // Sent, not posted: the command has been handled when this returns. Without a main window the
    // base class takes the command.
    if (AppMainWnd)
      SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
    else
      MenuHooks::SendCommand(doc, id);
  }
  void CloseMainWindow() override {
    // Posted, not sent, so the menu command that asks for the close can return before the window
    // handles WM_CLOSE.
    if (AppMainWnd) PostMessageA(AppMainWnd, WM_CLOSE, 0, 0);
  }
  void SetWaitCursor(bool on) override {
    // SetCursor returns the cursor it replaces, which is kept for the matching call with false. A
    // call with false before any call with true finds no saved cursor and changes nothing.
    if (on)
      saved_ = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    else if (saved_)
      SetCursor(saved_);
  }
  void CommandHeld(SceneDoc&) override {
    // Setting a timer with the same window and id replaces the running one, so several held
    // commands share a single timer and each new one restarts the 100 ms.
    if (AppMainWnd) SetTimer(AppMainWnd, kHeldTimer, 100, &RetryHeld);
  }
  void RepaintMainWindow() override {
    // RDW_UPDATENOW paints the window and its children before the call returns, instead of waiting
    // for the message loop to reach WM_PAINT.
    if (AppMainWnd) RedrawWindow(AppMainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  HCURSOR saved_ = nullptr;
};

// The menu commands' views.
class Win32MenuViewHooks final : public MenuViewHooks {
 public:
  explicit Win32MenuViewHooks(MainViewHooks& mainView) : mainView_(mainView) {}
  void CloseSceneWindows(SceneDoc& doc) override { mainView_.CloseViewWindows(doc); }
  void SetupWindowsFromState(SceneDoc& doc) override { mainView_.SetupWindowsFromState(doc, 0); }
  void CreateLayoutViews(SceneDoc& doc) override { ::CreateLayoutViews(doc); }
  void RefitCamViews(SceneDoc& doc) override { ::RefitCamViews(doc); }
  void PanCamViewsToFollow(SceneDoc& doc) override { ::PanCamViewsToFollow(doc); }
  void SelectRoomForPanel(SceneDoc& doc, int32_t panel) override { ::SelectRoomForPanel(doc, panel, false); }
  void RelockPerspectives(SceneDoc& doc, int32_t from, int32_t to) override { RelockPerspectiveViews(doc, from, to); }
  // Close from the menu: the start page's layout and its view.
  void ShowSplashLayout(SceneDoc& doc) override {
    AddSplashLayout(doc);
    ::CreateLayoutViews(doc);
  }

 private:
  MainViewHooks& mainView_;
};

// The files the menu commands open with the shell, the creation under way
// and the problem-software warning.
class Win32MenuToolHooks final : public MenuToolHooks {
 public:
  void CheckProblemSoftware() override { WarnProblemDll(AppMainWnd); }
  int32_t CreationState(SceneDoc&) override { return CreateStage(); }
  void OpenNoteEditor(SceneDoc& doc, int32_t note) override { OpenNoteSettings(doc, AppMainWnd, note); }
  bool OpenProgramFile(const char* path) override {
    // The engine's path as the shell's.
    const std::string dos = WindowsPathOf(path);
    // A missing file is answered with false here, before the shell is asked to open it.
    if (GetFileAttributesA(dos.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const auto r =
        reinterpret_cast<INT_PTR>(ShellExecuteA(AppMainWnd, "open", dos.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; values up to 32 are error codes, not
    // handles.
    return r > 32;
  }
};

Win32MenuHooks g_menuHooks;
Win32MenuToolHooks g_menuToolHooks;

// Handlers of commands that need the windows.
void RegisterWindowCommands() {
  RegisterMenuCommand(IDM_EDIT_KEYMGR, [](SceneDoc& d, int32_t) { EditKeyboardMap(d); });
  RegisterMenuCommand(IDM_EDIT_PREFS, [](SceneDoc&, int32_t) { OpenPrefsDialog(AppMainWnd); });
  RegisterMenuCommand(IDM_LAUNCH_AXISCTL, [](SceneDoc& d, int32_t) { OpenConstrainedPointsWindow(d); });
  RegisterMenuCommand(IDM_WINDOW_FLOATCAM, [](SceneDoc& d, int32_t) { CreateCamViewWindow(d); });
  RegisterMenuCommand(IDM_LAUNCH_PERSP, [](SceneDoc& d, int32_t) { OpenFloatingPerspective(d); });
  // Expand to Fit: the main window laid out again on its own rectangle, then
  // every camera view fits its image.
  RegisterMenuCommand(IDM_VIEW_EXPAND, [](SceneDoc& d, int32_t) {
    // A minimized or maximized window keeps its placement; only a normal one is moved onto its own
    // rectangle.
    if (AppMainWnd && !IsIconic(AppMainWnd) && !IsZoomed(AppMainWnd)) {
      RECT r{};
      GetWindowRect(AppMainWnd, &r);
      MoveWindow(AppMainWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    // Called explicitly because a move that leaves the size unchanged brings no WM_SIZE, and
    // because a minimized or maximized window skipped the move. The panes must have their sizes
    // before the camera views are fitted to them.
    LayoutMainWindow(d, nullptr);
    ::ZoomCamViews(d, 1);  // the plain reset: zoom and pan that fit the image
  });
  // A second instance as the batch processor, through the run script's launcher.
  RegisterMenuCommand(IDM_FILE_BATCH, [](SceneDoc&, int32_t) {
    std::string why;
    // A positive result means the second instance was started; otherwise the reason left in why is
    // shown to the user.
    if (StartBatchInstance(why) > 0) {
      SetStatusText("Batch processing started in a second Zentrovue");
      return;
    }
    UiMessageBox("Zentrovue", why.c_str(), UIB_OK | UII_WARNING);
  });
  RegisterMenuCommand(IDM_HELP_ABOUT, [](SceneDoc&, int32_t) {
    Str version;
    VersionText(version);
    MessageBoxA(AppMainWnd, version.Text(), "About Zentrovue", MB_OK | MB_ICONINFORMATION);
  });
}

void EnsureInstalled() {
  static bool installed = false;
  if (installed) return;
  // Set before the registrations, so a call that came back here during them would return at once
  // instead of registering everything twice.
  installed = true;
  RegisterDocumentMenuCommands();
  RegisterUiStateCommands();
  RegisterWindowCommands();
  RegisterTimeBarCommands();
}

std::string ItemText(HMENU menu, UINT pos) {
  char buf[1024] = "";
  MENUITEMINFOA mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_STRING;
  mi.dwTypeData = buf;
  // Limits the copy to 255 characters and the terminator, the same length SetItemText writes. A
  // failed query gives an empty string.
  mi.cch = 256;
  if (!GetMenuItemInfoA(menu, pos, TRUE, &mi)) return "";
  return buf;
}

void SetItemText(HMENU menu, UINT pos, const std::string& text) {
  // A private copy is needed because dwTypeData wants a writable buffer; it is cut at 255
  // characters. With MIIM_STRING as the only mask bit, the item keeps its id, state and submenu.
  std::string t = text.substr(0, 255);
  MENUITEMINFOA mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_STRING;
  mi.dwTypeData = t.data();
  SetMenuItemInfoA(menu, pos, TRUE, &mi);
}

// Position of the item with that id directly in the menu; -1 when none.
int32_t FindItem(HMENU menu, UINT id) {
  // Popups are passed over and not searched. The hint item inside the script bar popup has the
  // same id as the manager item of the Script menu, and so it is not mistaken for it.
  const int32_t n = GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i)
    if (!GetSubMenu(menu, i) && GetMenuItemID(menu, i) == id) return i;
  return -1;
}

// Deletes the items with first <= id < end directly in this menu, leaving submenus alone. Callers
// pass the first id of the next range as end, so the id constants must keep their order: objects,
// recent files, recent exports, recent scripts, safe area.
void DeleteIdRange(HMENU menu, UINT first, UINT end) {
  // Backwards, because a deletion moves the later items up. With matches at 5, 6 and 7, deleting 7
  // first leaves 5 and 6 where they were; going forwards, deleting 5 would move 6 into its place
  // and the loop would step over it.
  for (int32_t i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (GetSubMenu(menu, i)) continue;
    const UINT id = GetMenuItemID(menu, i);
    if (id >= first && id < end) DeleteMenu(menu, i, MF_BYPOSITION);
  }
}

// Clears a script list from the start position on: submenus are cleared and
// deleted, items of the range deleted, other items kept.
void ClearMenuRange(HMENU menu, UINT first, UINT end, int32_t start) {
  // Items before start stay whatever their id: with start 4, positions 0 to 3 are never touched.
  // The walk goes backwards so that deletions do not shift positions still to be visited.
  for (int32_t i = GetMenuItemCount(menu) - 1; i >= start; --i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      ClearMenuRange(sub, first, end, 0);
      // DeleteMenu also destroys the submenu's handle. The popup goes even when the recursion left
      // items of other ranges in it.
      DeleteMenu(menu, i, MF_BYPOSITION);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    if (id >= first && id < end) DeleteMenu(menu, i, MF_BYPOSITION);
  }
}

HMENU FirstPopup(HMENU menu) {
  const int32_t n = GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i)
    if (HMENU sub = GetSubMenu(menu, i)) return sub;
  return nullptr;
}

// Check marks and greyed items of every command item below the menu.
void ApplyStates(SceneDoc& doc, HMENU menu) {
  const int32_t n = GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      ApplyStates(doc, sub);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    // Separators give id 0, and GetMenuItemID answers -1 for what has no id. As a UINT, -1 is the
    // largest value and would pass the lower bound, so it needs its own test.
    if (id == 0 || id == static_cast<UINT>(-1) || id < ID_MENU_FIRST) continue;
    bool checked = false;
    // The result says whether the command has a check state at all; checked carries the state
    // itself. Only commands unknown there reach the switch below, which asks the windows.
    bool known = MenuItemCheck(doc, static_cast<int32_t>(id), checked);
    if (!known) {
      // States the windows know.
      switch (id) {
        case IDM_WINDOW_NOPAN: known = true, checked = doc.currentPanel < 0; break;
        case IDM_LAUNCH_MORWENA: known = true, checked = CurrentMainListenerHooks().CountAssistantClients() > 0; break;
        case IDM_LAUNCH_EAGLEI: known = true, checked = HasToolWindow("Simul"); break;
        case IDM_WINDOW_SHOWTBAR:
          known = true, checked = AppUi().pane[PANE_TIMEBAR] && IsWindowVisible(AppUi().pane[PANE_TIMEBAR]);
          break;
        default: break;
      }
    }
    const int32_t panel = PanelOfMenuItem(static_cast<int32_t>(id));
    if (panel >= 0 && AppUi().panel_wnds[panel] && IsWindow(AppUi().panel_wnds[panel])) checked = true;
    if (known) CheckMenuItem(menu, i, MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
    // Set in both directions on each pass, so an item greyed at an earlier opening is enabled
    // again once its command is available.
    const bool greyed = MenuItemGreyed(doc, static_cast<int32_t>(id));
    EnableMenuItem(menu, i, MF_BYPOSITION | (greyed ? MF_GRAYED : MF_ENABLED));
  }
}

// A text dump of the menu bar for the user-interface test (ZENTROVUE_MENU_DUMP).
void DumpMenu(FILE* f, HMENU menu, int32_t depth) {
  const int32_t n = GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    GetMenuItemInfoA(menu, i, TRUE, &mi);
    std::string text = ItemText(menu, i);
    for (char& c : text)
      if (c == '\t') c = '|';
    const char* kind = mi.hSubMenu ? "popup" : (mi.fType & MFT_SEPARATOR) ? "sep" : "item";
    std::fprintf(f, "%d %d %s %u %s%s %s\n", depth, i, kind, mi.hSubMenu ? 0u : mi.wID,
                 (mi.fState & MFS_GRAYED) ? "G" : "-", (mi.fState & MFS_CHECKED) ? "C" : "-", text.c_str());
    if (mi.hSubMenu) DumpMenu(f, mi.hSubMenu, depth + 1);
  }
}

void DumpForTests(HMENU bar) {
  const char* path = std::getenv("ZENTROVUE_MENU_DUMP");
  if (!path || !*path) return;
  // Mode "w" empties the file, so it holds the menu as it stood at the latest refresh.
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  DumpMenu(f, bar, 0);
  std::fclose(f);
}

// The items of a menu tree appended at the end of a menu.
void AppendTree(HMENU menu, const std::vector<MenuTree::Item>& items) {
  for (const MenuTree::Item& it : items) {
    if (it.popup) {
      HMENU sub = CreatePopupMenu();
      // The submenu is filled before it is attached. Once appended it belongs to the parent menu
      // and is destroyed with it, so no handle has to be kept.
      AppendTree(sub, it.items);
      AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), it.text.c_str());
    } else if (it.separator) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(it.id), it.text.c_str());
    }
  }
}

// Removes what an earlier build added from position first on, then appends
// the list's items.
void BuildScriptMenu(HMENU menu, const ScriptList& list, int32_t base, int32_t high, int32_t first) {
  // A popup that was not found arrives as null and its list is left out. Otherwise the range from
  // base up to, but not including, high must cover the ids given out before, or old entries would
  // stay beside the new ones.
  if (!menu) return;
  ClearMenuRange(menu, base, high, first);
  std::vector<MenuTree::Item> items;
  BuildScriptMenus(items, list, base);
  AppendTree(menu, items);
}

// The launchers' runs, with the assistant started beside the main window.
class MainWindowLaunchers final : public LauncherScriptRunHooks {
 public:
  MainWindowLaunchers(UiHooks& ui, MainListenerHooks& listener)
      : LauncherScriptRunHooks(ui, [&listener](SceneDoc& doc) {
          // The lambda holds listener by reference and runs later, so the listener hooks must live
          // at least as long as this object.
          listener.LaunchAssistant(doc, false);
          return true;
        }) {}
};

class Win32ScriptRunHooks final : public ScriptRunHooks {
 public:
  explicit Win32ScriptRunHooks(LauncherScriptRunHooks& launchers) : launchers_(launchers) {}
  void LaunchPython(SceneDoc& doc, const char* path) override { launchers_.LaunchPython(doc, path); }
  void RunAssistantFile(SceneDoc& doc, const char* path) override { launchers_.RunAssistantFile(doc, path); }
  // The script runs when the main window handles the command.
  void PostScriptCommand(SceneDoc& doc, int32_t id) override {
    if (AppMainWnd)
      PostMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
    else
      ScriptRunHooks::PostScriptCommand(doc, id);
  }
  void PutClipboardText(const char* text) override { ::PutClipboardText(text ? text : ""); }
  void OpenScriptBar(SceneDoc& doc, const char* path) override { ::OpenScriptBar(path, doc, AppMainWnd); }

 private:
  LauncherScriptRunHooks& launchers_;
};

// The Scene object's clipboard, status line, browser, beep, dialogs and monitors.
class Win32ZvxSceneHooks final : public ZvxSceneHooks {
 public:
  void GetClipboardText(Str& out) override {
    // The returned array belongs to this code and is freed with delete[] after the copy. A null
    // result becomes an empty string, and delete[] accepts null.
    char* text = ::GetClipboardText();
    out.Assign(text ? text : "");
    delete[] text;
  }
  void PutClipboardText(const char* text) override { ::PutClipboardText(text ? text : ""); }
  void SetStatusText(const char* text) override {
    ZvxSceneHooks::SetStatusText(text);
    ::SetStatusText(text ? text : "");
  }
  void OpenInBrowser(const char* address) override {
    if (address && *address) ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
  }
  void Beep() override { MessageBeep(0xFFFFFFFF); }
  void ScrollSolverViews(SceneDoc& doc) override { SolverOutputsToEnd(doc); }
  // An open notes editor moves to the note through its menu command.
  void ShowEditedNote(SceneDoc&) override {
    // Does nothing unless the notes editor is already open; posting the command lets the running
    // script step finish first.
    if (NoteSettingsWindow() && AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, IDM_LAUNCH_EDITNOTES, 0);
  }
  void* DialogOwner() override { return GetDlgOwner(); }
  // The save-sequence dialog, run by the user.
  int32_t RenderShot(SceneDoc& doc, int32_t shot) override {
    return SaveSequenceDialog(DocShotCacheTable(doc), shot, GetDlgOwner(), false) ? 1 : 0;
  }
  int32_t MonitorCount() override { return static_cast<int32_t>(Monitors().size()); }
  bool MonitorRect(int32_t k, int32_t rect[4]) override {
    const std::vector<RECT>& m = Monitors();
    if (k < 0 || k >= static_cast<int32_t>(m.size())) return false;
    // Order left, top, right, bottom in virtual-screen coordinates, with right and bottom
    // exclusive. A second 1920 by 1080 screen to the right of an equal primary one gives 1920, 0,
    // 3840, 1080.
    rect[0] = m[k].left, rect[1] = m[k].top, rect[2] = m[k].right, rect[3] = m[k].bottom;
    return true;
  }

 private:
  // Built on first use.
  const std::vector<RECT>& Monitors() {
    if (monitors_.empty()) EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors_));
    return monitors_;
  }
  static BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT r, LPARAM self) {
    reinterpret_cast<std::vector<RECT>*>(self)->push_back(*r);
    // FALSE would end the enumeration after the first monitor.
    return TRUE;
  }
  std::vector<RECT> monitors_;
};
Win32ZvxSceneHooks g_zvxSceneHooks;

// The FBX import log in the user's text viewer.
class Win32FbxImportHooks final : public FbxImportHooks {
 public:
  void OpenDocument(const char* path) override {
    const std::string dos = WindowsPathOf(path);
    ShellExecuteA(AppMainWnd, "open", dos.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
};
Win32FbxImportHooks g_fbxImportHooks;

}  // namespace

// ---------------------------------------------------------------- hooks of the main window

void MainHooks::InitMainMenu(SceneDoc& doc, HMENU menu) { ::InitMainMenu(doc, menu); }

void InstallMenuSupport() { EnsureInstalled(); }

MenuHooks& ProgramMenuHooks() { return g_menuHooks; }
MenuTrackHooks& ProgramMenuTrackHooks(MenuTrackHooks& tracking) {
  return HookFormOver<Win32MenuTrackHooks>(tracking);
}
MenuViewHooks& ProgramMenuViewHooks(MainViewHooks& mainView) {
  return HookFormOver<Win32MenuViewHooks>(mainView);
}
MenuToolHooks& ProgramMenuToolHooks() { return g_menuToolHooks; }
ScriptRunHooks& ProgramScriptRunHooks(UiHooks& ui, MainListenerHooks& listener) {
  return HookFormOver<Win32ScriptRunHooks>(HookFormOver<MainWindowLaunchers>(ui, listener));
}
ZvxSceneHooks& ProgramZvxSceneHooks() { return g_zvxSceneHooks; }
FbxImportHooks& ProgramFbxImportHooks() { return g_fbxImportHooks; }

// EnsureInstalled does not call this, so these commands get their handlers only when the program
// calls it itself.
void InstallScriptRunSupport() {
  RegisterMenuCommand(IDM_SCRIPT_MANAGER, [](SceneDoc& d, int32_t) { OpenScriptBarManager(d, AppMainWnd); });
  RegisterMenuCommand(IDM_EXPORT_MULTICONFIG, [](SceneDoc& d, int32_t) { MultiExportDialog(d); });
  // The assistant button and menu item start the assistant when none is connected.
  RegisterMenuCommand(IDM_LAUNCH_MORWENA, [](SceneDoc& d, int32_t) {
    if (CurrentMainListenerHooks().CountAssistantClients() == 0) CurrentMainListenerHooks().LaunchAssistant(d, false);
  });
}

void MainScriptHooks::RunScriptFile(SceneDoc& doc, const char* path) { ::RunScriptFile(doc, path); }
void MainScriptHooks::RunScriptSetting(SceneDoc& doc, int32_t pref) { ::RunScriptSetting(doc, pref); }
void MainScriptHooks::PostRunScript(const char* name) {
  // Without a document nothing happens and no message appears; the status line speaks up only when
  // a document is there and no script matches the name.
  if (AppDoc && !::PostRunScript(*AppDoc, name)) {
    Str t;
    t.Format("No tool script is titled %s", name ? name : "");
    SetStatusText(t.Text());
  }
}

void RunMenuCommand(SceneDoc& doc, int32_t id, int32_t code) {
  // Handlers must be registered before the dispatch, as a command may arrive before any menu was
  // opened.
  EnsureInstalled();
  DoMenuCommand(doc, id, code);
}

void ShowMenuKeys(HMENU menu, int32_t context, int32_t position) {
  const int32_t n = GetMenuItemCount(menu);
  // A position of 0 or more treats that one item; a negative one walks the whole menu. Submenus
  // are entered with -1, so they are done in full.
  for (int32_t i = position >= 0 ? position : 0; i < n; ++i) {
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
    if (!GetMenuItemInfoA(menu, i, TRUE, &mi)) continue;
    if (mi.hSubMenu) ShowMenuKeys(mi.hSubMenu, context, -1);
    if (!(mi.fType & MFT_SEPARATOR) && !mi.hSubMenu) {
      Str key;
      const bool bound = MenuKeyText(static_cast<int32_t>(mi.wID), context, key);
      const std::string text = ItemText(menu, i);
      // An unbound item whose text already contains a tab is rewritten too, with a null key;
      // otherwise the key of a binding since removed would stay on show.
      if (bound || text.find('\t') != std::string::npos) SetItemText(menu, i, ItemTextWithKey(text, bound ? &key : nullptr));
    }
    if (position >= 0) break;
  }
}

namespace {

// The script lists of the last scan, behind each menu's fixed items (again
// after a new scan).
void BuildScriptMenus(HMENU menu, HMENU file, HMENU script) {
  // The import and export popups are found by position in the File menu, so the menu's fixed
  // layout and these numbers must change together.
  HMENU importMenu = GetSubMenu(file, 10), exportMenu = GetSubMenu(file, 11);
  HMENU bars = FirstPopup(script);
  if (g_menusBuilt && !ScriptMenusStale) return;
  // The first item of the popup is dropped once only. Later builds clear the popup by id range
  // instead.
  if (g_firstBuild && bars && GetMenuItemCount(bars) > 0) DeleteMenu(bars, 0, MF_BYPOSITION);
  BuildScriptMenu(exportMenu, ExporterScriptList, IDM_EXPORTER_FIRST, IDM_IMPORTER_FIRST, 0);
  BuildScriptMenu(importMenu, ImporterScriptList, IDM_IMPORTER_FIRST, IDM_TOOL_SCRIPT_FIRST, 0);
  // The first four items of the Script menu are fixed and survive each rebuild; tool scripts are
  // appended after everything that remains.
  BuildScriptMenu(script, ToolScriptList, IDM_TOOL_SCRIPT_FIRST, 55000, 4);
  BuildScriptMenu(bars, ScriptBarList, IDM_SCRIPT_BAR_FIRST, IDM_MOVBAR_FIRST, 0);
  // Without bars the popup says how to make one, and opens the manager.
  if (bars) {
    // The hint from an earlier build lies outside the script bar range, so the clearing above
    // keeps it. It must go before the count, or it would remain beside real bars.
    DeleteMenu(bars, IDM_SCRIPT_MANAGER, MF_BYCOMMAND);
    if (GetMenuItemCount(bars) == 0)
      AppendMenuA(bars, MF_STRING, IDM_SCRIPT_MANAGER, "No script bars yet: make one in the Script Bar Manager...");
  }
  ScriptMenusStale = false;
  if (g_firstBuild) DeleteMenu(file, IDM_FILE_DUMP, MF_BYCOMMAND);
  // Runs after the lists are appended, since new items come without their key texts.
  ShowMenuKeys(menu, -1, -1);
  g_menusBuilt = true;
  g_firstBuild = false;
}

// Recent files at the end of the File menu, recent exports after "Export Again".
void FillRecentFiles(HMENU file) {
  DeleteIdRange(file, IDM_RECENT_FILE_FIRST, IDM_RECENT_EXPORT_FIRST);
  Str name;
  for (int32_t k = 0; k < RecentFileCount() && k < 80; ++k) {
    RecentFile(k, name);
    AppendMenuA(file, MF_STRING, IDM_RECENT_FILE_FIRST + k, name.Text());
  }
  DeleteIdRange(file, IDM_RECENT_EXPORT_FIRST, IDM_RECENT_SCRIPT_FIRST);
  // Looked up after the deletion, because removing old entries can shift the position.
  const int32_t at = FindItem(file, IDM_EXPORT_AGAIN);
  for (int32_t k = 0; k < RecentExportCount() && k < 10; ++k) {
    RecentExport(k, name);
    // Adding k keeps the list in order: with "Export Again" at 14, entries 0, 1 and 2 go to 15, 16
    // and 17. Without that item they are appended at the end of the menu.
    if (at >= 0)
      InsertMenuA(file, at + 1 + k, MF_BYPOSITION | MF_STRING, IDM_RECENT_EXPORT_FIRST + k, name.Text());
    else
      AppendMenuA(file, MF_STRING, IDM_RECENT_EXPORT_FIRST + k, name.Text());
  }
}

// Undo and Redo with the names of their steps, and the texts that follow the scene.
void FillSceneTexts(SceneDoc& doc, HMENU edit, HMENU view) {
  for (int32_t redo = 0; redo < 2; ++redo) {
    const UINT id = redo ? IDM_EDIT_REDO : IDM_EDIT_UNDO;
    const int32_t pos = FindItem(edit, id);
    if (pos < 0) continue;
    // UndoItemText fills this in, but it is not used here; ApplyStates does the greying later in
    // the same refresh.
    bool greyed = false;
    SetItemText(edit, pos, UndoItemText(doc, redo != 0, greyed));
  }
  int32_t pos = FindItem(view, IDM_VIEW_ONLYTHIS);
  if (pos >= 0) SetItemText(view, pos, OnlyThisText(doc));
  pos = FindItem(edit, IDM_EDIT_SHOWALL);
  if (pos >= 0) SetItemText(edit, pos, RevealText(doc));
}

// Recent scripts two places after the script-bar manager.
void FillRecentScripts(HMENU script) {
  DeleteIdRange(script, IDM_RECENT_SCRIPT_FIRST, IDM_SAFE_AREA_FIRST);
  const int32_t at = FindItem(script, IDM_SCRIPT_MANAGER);
  Str name;
  for (int32_t k = 0; k < RecentScriptCount() && k < 10; ++k) {
    RecentScript(k, name);
    const std::string text = std::string(name.Text()) + " (again)";
    // The item right after the manager keeps its place: with the manager at 2, it stays at 3 and
    // the recent scripts start at 4.
    if (at >= 0)
      InsertMenuA(script, at + 2 + k, MF_BYPOSITION | MF_STRING, IDM_RECENT_SCRIPT_FIRST + k, text.c_str());
    else
      AppendMenuA(script, MF_STRING, IDM_RECENT_SCRIPT_FIRST + k, text.c_str());
  }
  // The entries are created anew on each refresh and so lose their key text. It is put back on the
  // first recent script only, by giving ShowMenuKeys that one position.
  if (RecentScriptCount() > 0) {
    const int32_t first = FindItem(script, IDM_RECENT_SCRIPT_FIRST);
    if (first >= 0) ShowMenuKeys(script, -1, first);
  }
}

}  // namespace

void InitMainMenu(SceneDoc& doc, HMENU menu) {
  EnsureInstalled();
  // Other menus than the main window's own bar are ignored, as the fixed positions below hold for
  // the bar alone.
  if (!AppMainWnd || !menu || menu != GetMenu(AppMainWnd)) return;
  HMENU file = GetSubMenu(menu, 0), edit = GetSubMenu(menu, 1), view = GetSubMenu(menu, 2);
  HMENU shot = GetSubMenu(menu, 4), script = GetSubMenu(menu, 5);
  if (!file || !edit || !view || !shot || !script) return;
  BuildScriptMenus(menu, file, script);
  FillRecentFiles(file);
  FillSceneTexts(doc, edit, view);
  // The object list at the end of the Shot menu.
  DeleteIdRange(shot, IDM_OBJECT_FIRST, IDM_RECENT_FILE_FIRST);
  for (const ObjectMenuItem& it : ObjectMenuItems(doc))
    AppendMenuA(shot, MF_STRING | (it.checked ? MF_CHECKED : 0), it.id, it.name.c_str());
  FillRecentScripts(script);
  // Must follow all insertions, so that the freshly added items get their marks and greying as
  // well.
  ApplyStates(doc, menu);
  DumpForTests(menu);
}

void ShowUndoMenu(SceneDoc& doc, int32_t redo) {
  EnsureInstalled();
  HMENU popup = AppUi().context_menus ? GetSubMenu(AppUi().context_menus, 17) : nullptr;
  if (!popup) return;
  while (GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  // The counts are kept in the document's menu state, not in a local variable, so they are still
  // there when the chosen entry arrives as a command after this function has returned.
  MenuDocState& st = MenuStateOf(doc);
  std::vector<UndoMenuEntry> entries;
  // The preferences are forced into range: a condense setting of 0 counts as 1 and one of 250 as
  // 100, and the menu asks for between 1 and 50 entries.
  BuildUndoMenu(doc, redo != 0, std::clamp(PrefInt(PREF_undoCondenseAfter), 1, 100),
                std::clamp(PrefInt(PREF_undoMenuCount), 1, 50), entries,
                st.undoCounts);
  for (size_t i = 0; i < entries.size(); ++i)
    InsertMenuA(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, entries[i].id, entries[i].text.c_str());
  if (entries.empty()) return;
  RECT r{};
  HWND strip = AppUi().pane[PANE_UNREDO];
  // The menu hangs below the Undo or Redo button. Without the button it hangs below the room tabs,
  // and without those the rectangle stays zero and the menu opens at the screen origin.
  HWND button = strip ? GetDlgItem(strip, redo ? 1079 : 1074) : nullptr;
  if (button) {
    GetWindowRect(button, &r);
  } else if (HWND rooms = AppUi().pane[PANE_TOPTAB]) {
    GetWindowRect(rooms, &r);
  }
  // The coordinates are screen coordinates, as GetWindowRect gives them. Without TPM_RETURNCMD the
  // choice is not returned but reaches AppMainWnd as WM_COMMAND.
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, r.left, r.bottom, 0, AppMainWnd, nullptr);
}
