/*
 * Shows script bars, which are modeless windows holding a stack of command buttons, and the
 * manager window that edits them. Opening a bar reads its file into a heap-allocated state, turns
 * each command it can resolve into a button and lists the window in g_bars; a click posts the
 * resolved menu id to the main window. The manager edits through a ScriptBarManager model, which
 * calls back into ManagerWindow for names, files, warnings and changes to open bars. Both kinds of
 * window free their state in the host's closed callback.
 */
#include "app/scriptbars.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/tooltips.h"
#include "app/winutil.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/fonts.h"
#include "controls/namedlg.h"
#include "controls/panelhost.h"
#include "foundation/scriptscan.h"
#include "foundation/statreg.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scripting/scriptbar.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int kBarDialog = 201, kManagerDialog = 203;
constexpr int32_t kBarVucId = IDM_SCRIPT_SYSSCR;  // the bars' view-cache id
constexpr int IDC_BARS = 1900, IDC_BARPATH = 1901, IDC_NEW = 1902, IDC_SAVEAS = 1903, IDC_DELETE = 1904,
              IDC_RENAME = 1905, IDC_BUTTONS = 1906, IDC_UP = 1907, IDC_DOWN = 1908, IDC_REMOVE = 1909,
              IDC_COMMANDS = 1910, IDC_CMDPATH = 1911, IDC_ADD = 1912, IDC_LAUNCH = 1913, IDC_FIND = 1914;

// ---- the main menu's items as paths of captions

void WalkMenu(HMENU menu, const std::string& prefix, std::vector<MenuCommandPath>& out) {
  // The count is -1 when the call fails, so the loop then runs zero times.
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    char buf[1024] = "";
    // GetMenuItemInfoA writes the caption's length back into cch, so the structure is set up anew
    // for each item; otherwise a short caption would shrink the room for the next one.
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    mi.dwTypeData = buf;
    mi.cch = sizeof buf - 1;
    if (!GetMenuItemInfoA(menu, i, TRUE, &mi) || (mi.fType & MFT_SEPARATOR)) continue;
    // Captions are joined with "|": if they come out as "File" and "Open", the entry is
    // "File|Open". Only leaf items whose id passes IsBarMenuId are stored; submenus add just their
    // prefix.
    const std::string path = prefix + MenuPathCaption(buf);
    if (mi.hSubMenu)
      WalkMenu(mi.hSubMenu, path + "|", out);
    else if (IsBarMenuId(static_cast<int32_t>(mi.wID)))
      out.push_back({path, static_cast<int32_t>(mi.wID)});
  }
}

// Empty when there is no main window or it has no menu; the bars and the manager then work with an
// empty path list.
std::vector<MenuCommandPath> MainMenuPaths() {
  std::vector<MenuCommandPath> out;
  if (HMENU m = AppMainWnd ? GetMenu(AppMainWnd) : nullptr) WalkMenu(m, "", out);
  return out;
}

std::string WindowText(HWND w) {
  char buf[256] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

// ---- bar windows

struct BarWindow {
  SceneDoc* doc = nullptr;
  ScriptBar bar;
  // Either 0 or 1, used as a left shift on sizes: a 30-pixel button row becomes 60 at high DPI.
  int32_t dpiShift = 0;
};

std::vector<HWND> g_bars;  // open bar windows, in opening order

// The title is the key: BarSetup sets it to the bar's name and RenameBarWindow keeps it in step.
// If two open bars share a name, the one opened first is found.
HWND FindBarWindow(const std::string& name) {
  for (HWND w : g_bars)
    if (IsWindow(w) && WindowText(w) == name) return w;
  return nullptr;
}

// Stacks one full-width button per command and then fits the window's height to the stack. A
// button's control id is the menu id it stands for, which BarButtonCommand later posts unchanged.
void MakeButtons(HWND hwnd, BarWindow& st) {
  RECT client = {};
  GetClientRect(hwnd, &client);
  const int h = 30 << st.dpiShift;
  const std::vector<MenuCommandPath> menu = MainMenuPaths();
  HFONT font = DialogFontFor(st.dpiShift);
  int y = 0;
  for (const BarButton& b : st.bar.buttons) {
    std::string path, menuPath;
    const int32_t id = ResolveBarCommand(b.command, menu, &path, &menuPath);
    // An id of 0 means the command was not found. Both this case and a failed button creation skip
    // the step of y, so the next button closes up without a gap.
    if (id == 0) {
      // Owned by the bar itself: the main window and other windows stay enabled.
      MessageBoxA(hwnd, b.command.c_str(), "Script not found", MB_OK | MB_ICONWARNING);
      continue;
    }
    HWND button = CreateWindowExA(0, "Butt", b.label.c_str(), WS_CHILD | WS_VISIBLE, 0, y, client.right, h, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), GetModuleHandleA(nullptr), nullptr);
    if (!button) continue;
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    AttachTooltip(button, (menuPath + b.command + " --- " + path).c_str());
    y += h;
  }
  if (HWND ok = GetDlgItem(hwnd, IDOK)) DestroyWindow(ok);
  RECT wr = {}, cr = {};
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  // The client area starts at 0, so cr.bottom is its height and the difference is caption plus
  // borders. A window 200 high with a client area of 160 has a frame of 40; with three 30-pixel
  // rows it becomes 130 high.
  const int frame = (wr.bottom - wr.top) - cr.bottom;
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, frame + y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void BarSetup(HWND hwnd, BarWindow& st) {
  // Must come before MakeButtons, which takes both row height and font from it. The window joins
  // g_bars last, so FindBarWindow does not see a bar whose buttons are still being made.
  st.dpiShift = IsHighDpi(hwnd) ? 1 : 0;
  SetWindowTextA(hwnd, st.bar.name.c_str());
  MakeButtons(hwnd, st);
  g_bars.push_back(hwnd);
}

// The command runs as its menu item would.
void BarButtonCommand(HWND, BarWindow&, const PanelEvent& e) {
  // Posted, not sent, so the button's own handler has returned before the command runs, even if
  // that command closes the bar.
  if (AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, MAKEWPARAM(e.id, 0), 0);
}

void BarClosed(HWND hwnd, void* state) {
  // Takes back the state that OpenScriptBar released to the host and frees it on return. Erasing a
  // handle that was not listed does nothing.
  std::unique_ptr<BarWindow> st(static_cast<BarWindow*>(state));
  g_bars.erase(std::remove(g_bars.begin(), g_bars.end(), hwnd), g_bars.end());
}

// The button ids are menu ids known only at run time, so one row with id 0 takes them all.
constexpr ModalCommandRow kBarCommands[] = {{0, ModalFn<BarButtonCommand>, 0}};

// Several bars may be open, each in its own named place.
const ModalHostDef kBarHost = {
    .name = "Script bar window",
    .dialog = kBarDialog,
    .setup = ModalFn<BarSetup>,
    .commands = kBarCommands,
    .place = kBarVucId,
    .closed = BarClosed,
    .placing = PanelPlace::Stored,
    .placeName = [](void* state) { return static_cast<BarWindow*>(state)->bar.name.c_str(); },
    .showCommand = SW_SHOWNOACTIVATE,
    .okCancel = false,
};

// ---- the manager

const TipEntry kManagerTips[] = {
    {IDC_BARS, "Name of the script bar being edited"},
    {IDC_BARPATH, "File name of the script bar being edited"},
    {IDC_NEW, "Create New script bar"},
    {IDC_SAVEAS, "Save this script bar as a new one"},
    {IDC_DELETE, "Delete this script bar"},
    {IDC_RENAME, "Change this script bar's user-name (not file name)"},
    {IDC_BUTTONS, "List of buttons on the current bar. Double-click to change the short button name."},
    {IDC_UP, "Move the selected button upwards in the script bar"},
    {IDC_DOWN, "Move the selected button downwards in the script bar"},
    {IDC_REMOVE, "Remove this script from the script bar (not from disk)"},
    {IDC_COMMANDS, "Script name for the selected button, or to be added"},
    {IDC_CMDPATH, "File name for the script and button shown"},
    {IDC_ADD, "Add a new button for the script name at left"},
    {IDC_LAUNCH, "Launch the selected script bar"},
    {IDC_FIND, "Move the script bar to this button (ie if it is offscreen)"},
    {0, nullptr},
};
TipTable kManagerTipTable = {"script_bar_manager", kManagerTips, nullptr};
StaticRegistration<TipTable> kManagerTipReg(TipTableList, kManagerTipTable);

// State of one manager window and, at the same time, the ScriptBarUi handed to its own model.
// OpenScriptBarManager allocates it and the host's closed callback deletes it.
class ManagerWindow final : public ScriptBarUi {
 public:
  // Members are initialised in the order they are declared, so doc, docHooks and hwnd are set
  // before the model receives *this. Keep model last: hwnd is still null at that point, and
  // UnknownLine falls back to the main window for that case.
  explicit ManagerWindow(SceneDoc& d) : doc(d), docHooks(CurrentDocHooks()), model(*this, MainMenuPaths()) {}
  SceneDoc& doc;
  DocHooks& docHooks;  // the file chooser, bound when the window is made
  HWND hwnd = nullptr;
  ScriptBarManager model;

  // The name goes in as the suggestion and comes out as the answer; it stays untouched when the
  // dialog is cancelled.
  bool AskName(std::string& name) override {
    Str s;
    s.Assign(name.c_str());
    if (SetNameDialog(hwnd, s) != IDOK) return false;
    name = s.Text() ? s.Text() : "";
    return true;
  }
  // The path comes in without an extension: "light" is suggested as "light.tbi". An empty answer
  // counts as a cancel.
  bool AskBarFile(const std::string& folder, std::string& path) override {
    Str p;
    p.Assign((path + ".tbi").c_str());
    if (!docHooks.AskFileName(doc, true, p, "Toolbar|*.tbi", "Toolbar Save File Name", folder.c_str()))
      return false;
    path = p.Text() ? p.Text() : "";
    return !path.empty();
  }
  // The manager's boxes are its own.
  bool ConfirmDelete() override {
    return MessageBoxA(hwnd, "Do you wish to permanently delete this script toolbar (file)?", "Zentrovue",
                       MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  void Warn(const char* text) override { MessageBoxA(hwnd, text, "Zentrovue", MB_OK | MB_ICONWARNING); }
  void UnknownLine(const std::string& line) override {
    MessageBoxA(hwnd ? hwnd : AppMainWnd, line.c_str(), "Unknown toolbar line", MB_OK | MB_ICONWARNING);
  }
  // Does nothing for a bar that is not open. The new window reads bar.path from disk, so the model
  // must have saved its edits before calling this.
  void ReopenBar(const ScriptBar& bar) override {
    HWND w = FindBarWindow(bar.name);
    if (!w) return;
    DestroyWindow(w);
    OpenScriptBar(bar.path.c_str(), doc, AppMainWnd);
  }
  void RenameBarWindow(const std::string& from, const std::string& to) override {
    if (HWND w = FindBarWindow(from)) SetWindowTextA(w, to.c_str());
  }
  void BarsChanged() override {
    // Sent, so the main window has handled the command before the model carries on.
    if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, MAKEWPARAM(IDM_FILE_LOOKSCRIPT, 0), 0);
  }

  // Rebuilds the window from the model after each edit. Resetting a list box drops its selection,
  // so the selection is set again afterwards; an index of -1 leaves nothing selected.
  void Fill() {
    SendDlgItemMessageA(hwnd, IDC_BARS, LB_RESETCONTENT, 0, 0);
    for (const ScriptBar& b : model.bars) SendDlgItemMessageA(hwnd, IDC_BARS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.name.c_str()));
    SendDlgItemMessageA(hwnd, IDC_BARS, LB_SETCURSEL, static_cast<WPARAM>(model.selectedBar), 0);
    const ScriptBar* bar = model.selectedBar >= 0 ? &model.bars[model.selectedBar] : nullptr;
    SetDlgItemTextA(hwnd, IDC_BARPATH, bar ? bar->path.c_str() : "");
    SendDlgItemMessageA(hwnd, IDC_BUTTONS, LB_RESETCONTENT, 0, 0);
    if (bar)
      for (const BarButton& b : bar->buttons)
        SendDlgItemMessageA(hwnd, IDC_BUTTONS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.label.c_str()));
    model.SelectButton(model.selectedButton);
    SendDlgItemMessageA(hwnd, IDC_BUTTONS, LB_SETCURSEL, static_cast<WPARAM>(model.selectedButton), 0);
    const int32_t c = model.SelectedCommand();
    // With no button selected, the command list and its path are left alone. The user's own choice
    // there thus survives a refill and is what Add picks up.
    if (model.selectedButton >= 0) {
      SendDlgItemMessageA(hwnd, IDC_COMMANDS, LB_SETCURSEL, static_cast<WPARAM>(c), 0);
      SetDlgItemTextA(hwnd, IDC_CMDPATH, c >= 0 ? model.commands[c].commandPath.c_str() : "");
    }
  }

  int32_t Selected(int id) { return static_cast<int32_t>(SendDlgItemMessageA(hwnd, id, LB_GETCURSEL, 0, 0)); }

  // Opens the selected bar through its main-window command: a bar at position 3 of ScriptBarList
  // sends ID_SCRIPTBAR_BASE + 3. Leading asterisks in a title are skipped, so "*Tools" matches the
  // name "Tools". Positions from kScriptBarIdRoom on have no id and are not tried.
  void Launch() {
    if (model.selectedBar < 0 || !AppMainWnd) return;
    const std::string& name = model.bars[model.selectedBar].name;
    for (int32_t i = 0; i < ScriptBarList.Count() && i < kScriptBarIdRoom; ++i) {
      const char* t = ScriptBarList[i]->title;
      while (t && *t == '*') ++t;
      if (t && name == t) {
        SendMessageA(AppMainWnd, WM_COMMAND, MAKEWPARAM(ID_SCRIPTBAR_BASE + i, 0), 0);
        return;
      }
    }
  }

  void Find() {
    if (model.selectedBar < 0) return;
    const std::string name = model.bars[model.selectedBar].name;
    HWND w = FindBarWindow(name);
    if (!w) {
      // Launch sends its command and waits for it, so a bar opened by it can be found right after.
      Launch();
      w = FindBarWindow(name);
    }
    if (!w) {
      Warn("Can't open the toolbar?");
      return;
    }
    RECT r = {};
    // Screen coordinates of the Find button, which become the bar's top left corner; the bar keeps
    // its size.
    GetWindowRect(GetDlgItem(hwnd, IDC_FIND), &r);
    SetWindowPos(w, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Command(int id, int code) {
    switch (id) {
      case IDC_BARS:
        if (code == LBN_SELCHANGE) model.SelectBar(Selected(IDC_BARS));
        break;
      case IDC_BUTTONS:
        if (code == LBN_SELCHANGE) model.SelectButton(Selected(IDC_BUTTONS));
        if (code == LBN_DBLCLK) model.RenameButton();
        break;
      case IDC_NEW: model.New(); break;
      case IDC_SAVEAS: model.SaveAs(); break;
      case IDC_DELETE: model.Delete(); break;
      case IDC_RENAME: model.ChangeName(); break;
      case IDC_UP: model.MoveUp(); break;
      case IDC_DOWN: model.MoveDown(); break;
      case IDC_REMOVE: model.Remove(); break;
      case IDC_ADD: model.Add(Selected(IDC_COMMANDS)); break;
      case IDC_LAUNCH: Launch(); return;
      case IDC_FIND: Find(); return;
      default: return;
    }
    Fill();
  }
};

void ManagerSetup(HWND hwnd, ManagerWindow& st) {
  st.hwnd = hwnd;
  // The command list is filled once, in the order of model.commands. Fill and Add use the row
  // number as an index into that vector, so the list box must not sort its rows.
  for (const BarCommand& c : st.model.commands)
    SendDlgItemMessageA(hwnd, IDC_COMMANDS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.display.c_str()));
  st.Fill();
  SetDialogTooltips(&st.doc, &kManagerTipTable, hwnd, false);
}

void ManagerCommand(HWND, ManagerWindow& st, const PanelEvent& e) { st.Command(e.id, e.code); }

constexpr ModalCommandRow kManagerCommands[] = {{0, ModalFn<ManagerCommand>}};

const ModalHostDef kManagerHost = {
    .name = "Script Bar Manager",
    .dialog = kManagerDialog,
    .setup = ModalFn<ManagerSetup>,
    .commands = kManagerCommands,
    .closed = [](HWND, void* state) { delete static_cast<ManagerWindow*>(state); },
    .refreshAfterCommand = false,
    .okCancel = false,
};

}  // namespace

HWND OpenScriptBar(const char* path, SceneDoc& doc, HWND owner) {
  auto st = std::make_unique<BarWindow>();
  st->doc = &doc;
  std::vector<std::string> unknown;
  // The file is read before a window exists, so an unreadable one leaves nothing on screen.
  // Unknown lines are each reported but do not stop the bar from opening.
  if (!path || !ReadScriptBarFile(path, st->bar, &unknown)) return nullptr;
  for (const std::string& l : unknown) UiMessageBox("Unknown toolbar line", l.c_str(), UIB_OK | UII_WARNING);
  return OpenHostWindow(kBarHost, owner, st.release());
}

HWND OpenScriptBarManager(SceneDoc& doc, HWND owner) {
  return OpenHostWindow(kManagerHost, owner, new ManagerWindow(doc));
}
