#include "controls/gui.h"

#include "app/tidyupdlg.h"

#include <string>

#include "app/tooltips.h"
#include "app/winutil.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/text.h"
#include "foundation/errlog.h"
#include "foundation/scriptscan.h"
#include "foundation/scriptverify.h"
#include "foundation/statreg.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"

namespace {

constexpr int kDialog = 238;
constexpr int kSystemList = 2313, kUserList = 2314, kIncludeNovel = 2331, kRescan = 6;
constexpr int kSystemFolder = 2329, kUserFolder = 2330;

struct Anchor {
  int id, flags;
};
const Anchor kAnchors[] = {{2313, 18}, {2314, 67}, {2315, 10}, {2316, 10}, {2317, 10}, {2318, 0}, {2319, 0},
                           {2320, 0},  {2321, 15}, {2322, 15}, {2323, 15}, {2324, 15}, {IDOK, 15}, {2325, 5},
                           {2326, 5},  {2327, 5},  {2328, 5},  {kRescan, 5}, {2329, 2}, {2330, 82}, {2331, 7}};
constexpr int kAnchorCount = static_cast<int>(sizeof kAnchors / sizeof kAnchors[0]);

// The copy and delete buttons: list and pick.
struct Button {
  int id;
  bool user, remove;
  TidyUpPick pick;
};
const Button kButtons[] = {
    {2318, false, false, TidyUpPick::Novel},   {2319, false, false, TidyUpPick::Misplaced},
    {2320, false, false, TidyUpPick::All},     {2315, false, true, TidyUpPick::Novel},
    {2316, false, true, TidyUpPick::Misplaced}, {2317, false, true, TidyUpPick::All},
    {2325, true, false, TidyUpPick::Novel},    {2326, true, false, TidyUpPick::Misplaced},
    {2327, true, false, TidyUpPick::Overrides}, {2328, true, false, TidyUpPick::All},
    {2321, true, true, TidyUpPick::Novel},     {2322, true, true, TidyUpPick::Misplaced},
    {2323, true, true, TidyUpPick::Overrides}, {2324, true, true, TidyUpPick::All},
};

const TipEntry kTipRows[] = {
    {2329, "Click this button to open Zentrovue's system script folder in an external file explorer."},
    {2318, "Copy onto the clipboard the list of novel scripts in the system script area: those that aren't part of "
           "the current Zentrovue distribution."},
    {2319, "Copy onto the clipboard the list of misplaced scripts in the system script area: those that are in the "
           "current distribution but at a different location. These are probably manually-installed leftovers "
           "from earlier distributions."},
    {2320, "Copy onto the clipboard the list of all scripts in the system script area that aren't part of the "
           "current distribution: novel and misplaced."},
    {2313, "This listbox is showing the contents of Zentrovue's system script folder. Double-click a file for more "
           "information. You can select a file and press the delete key to delete an individual file."},
    {2315, "Delete the *novel* scripts in the system script area: those that aren't part of the current Zentrovue "
           "distribution."},
    {2316, "Delete the *misplaced* scripts in the system script area: those that are in the current distribution "
           "but at a different location. These are probably manually-installed leftovers from earlier "
           "distributions."},
    {2317, "Delete *all* scripts in the system script area that aren't part of the current distribution."},
    {2330, "Click this button to open your user script folder in an external file explorer."},
    {2325, "Copy onto the clipboard the list of novel scripts from your user script area: those that aren't part of "
           "the current Zentrovue distribution."},
    {2326, "Copy onto the clipboard the list of misplaced scripts from your user script area: those that are in the "
           "current distribution but at a different location. These are probably manually-installed leftovers "
           "from earlier distributions."},
    {2327, "Copy onto the clipboard the list of scripts from your user script area that OVERRIDE the same official "
           "script in the system area. These are either scripts that you previously installed manually, or that you "
           "have modified (check for improvements in the system script!)"},
    {2328, "Copy onto the clipboard the list of ALL scripts from your user script area."},
    {2314, "This listbox is showing the contents of your own user script folder. Double-click a file for more "
           "information. You can select a file and press the delete key to delete an individual file."},
    {2321, "Delete the *novel* scripts in your user script area: those that aren't part of the current Zentrovue "
           "distribution."},
    {2322, "Delete the *misplaced* scripts in your user script area: those that are in the current distribution but "
           "at a different location (in the system script folder). These are probably manually-installed leftovers "
           "from earlier distributions."},
    {2323, "Delete the scripts from your user script area that OVERRIDE the same official script in the system "
           "area. These are either scripts that you previously installed manually, or that you have modified (check "
           "for improvements in the system script!)"},
    {2324, "Delete *ALL* scripts in your user script area!"},
    {6, "Re-scans the folder areas and refreshes the display here. Click this after you've made some changes "
        "through an external file explorer."},
    {2331, "When checked, shows files that either you have added, or that are left from a prior version of Zentrovue "
           "but don't appear in the current version. Unchecked, such files are hidden. Affects both system and user "
           "folder display."},
    {1, "Closes this display and continues onwards. Any files listed as 'misplaced' will be IGNORED and not "
        "available on the Script, File Import, or File Export menus."},
    {0, nullptr},
};
const TipTable kTips = {"script_tidy_up", kTipRows, nullptr};

struct DialogState {
  ResizeAnchor anchors[kAnchorCount];
};

// The place and size at the last close, for this run.
bool g_placed = false;
RECT g_place{};

bool IncludeNovel(HWND hwnd) { return IsDlgButtonChecked(hwnd, kIncludeNovel) == BST_CHECKED; }

void FillList(HWND list, const std::vector<std::string>& lines) {
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  int widest = 0;
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
  for (const std::string& line : lines) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SIZE size{};
    GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size);
    if (size.cx > widest) widest = size.cx;
  }
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
}

void Fill(HWND hwnd) {
  const TidyUpLists lists = FillTidyUpLists(IncludeNovel(hwnd));
  FillList(GetDlgItem(hwnd, kSystemList), lists.system);
  FillList(GetDlgItem(hwnd, kUserList), lists.user);
  StripTestLog("tidy-up lists %d %d\n", static_cast<int>(lists.system.size()), static_cast<int>(lists.user.size()));
}

int SelectedLine(HWND hwnd, int list) {
  return static_cast<int>(SendDlgItemMessageA(hwnd, list, LB_GETCURSEL, 0, 0));
}

void Describe(HWND hwnd, bool user) {
  const int line = SelectedLine(hwnd, user ? kUserList : kSystemList);
  if (line < 0) return;
  UiMessageBox("Zentrovue", DescribeTidyUpLine(user, line).c_str(), UIB_OK | UII_INFO);
}

void Delete(HWND hwnd, bool user, TidyUpPick pick, int line) {
  DeleteListedScripts(user, pick, line, IncludeNovel(hwnd));
  Fill(hwnd);
}

void Close(HWND hwnd) {
  if (!TidyUpMayClose()) return;
  GetWindowRect(hwnd, &g_place);
  g_placed = true;
  EndDialog(hwnd, IDOK);
}

void Command(HWND hwnd, int id, int code) {
  if (id == kSystemList || id == kUserList) {
    if (code == LBN_DBLCLK) Describe(hwnd, id == kUserList);
    return;
  }
  for (const Button& b : kButtons) {
    if (b.id != id) continue;
    if (b.remove)
      Delete(hwnd, b.user, b.pick, -1);
    else
      PutClipboardText(TidyUpClipboardText(b.user, b.pick).c_str());
    return;
  }
  switch (id) {
    case kSystemFolder:
    case kUserFolder:
      if (AppDoc) OpenScriptFolder(id == kSystemFolder ? 0 : 1);
      break;
    case kRescan:
      VerifyScriptFolders();
      Fill(hwnd);
      break;
    case kIncludeNovel: Fill(hwnd); break;
    case IDOK:
    case IDCANCEL: Close(hwnd); break;
    default: break;
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<DialogState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<DialogState*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, kDialog);
      for (int i = 0; i < kAnchorCount; ++i) {
        st->anchors[i].controlId = kAnchors[i].id;
        st->anchors[i].flags = kAnchors[i].flags;
        st->anchors[i].Apply(hwnd);
      }
      if (g_placed)
        SetWindowPos(hwnd, nullptr, g_place.left, g_place.top, g_place.right - g_place.left,
                     g_place.bottom - g_place.top, SWP_NOZORDER | SWP_NOACTIVATE);
      CheckDlgButton(hwnd, kIncludeNovel, CurrentScriptVerification().includeNovel ? BST_CHECKED : BST_UNCHECKED);
      Fill(hwnd);
      if (AppDoc) SetDialogTooltips(AppDoc, &kTips, hwnd, false);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    }
    case WM_SIZE:
      if (st) {
        for (ResizeAnchor& a : st->anchors) a.Apply(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_VKEYTOITEM: {
      const int list = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      if (LOWORD(wparam) != VK_DELETE || (list != kSystemList && list != kUserList)) return -1;
      const int line = SelectedLine(hwnd, list);
      if (line >= 0) Delete(hwnd, list == kUserList, TidyUpPick::All, line);
      return -2;
    }
    case WM_COMMAND: {
      if (!st) return 0;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      Command(hwnd, id, HIWORD(wparam));
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 1;
    }
    case WM_DESTROY: CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE); return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK TidyUpDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Script tidy-up dialog: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Script tidy-up dialog: an unknown failure");
  }
  return 0;
}

class TidyUpDialog : public ScriptTidyUpHooks {
 public:
  void ShowTidyUpDialog() override {
    DialogState st;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), GetDlgOwner(), TidyUpDlgProc,
                    reinterpret_cast<LPARAM>(&st));
  }
};

TidyUpDialog g_dialog;

}  // namespace

ScriptTidyUpHooks& ProgramTidyUpDialog() { return g_dialog; }
