#include "controls/gui.h"

#include "app/tidyupdlg.h"

#include <string>

#include "app/tooltips.h"
#include "app/winutil.h"
#include "controls/panelhost.h"
#include "controls/text.h"
#include "foundation/scriptscan.h"
#include "foundation/scriptverify.h"
#include "foundation/statreg.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"

namespace {

constexpr int kDialog = 238;
constexpr int kSystemList = 2313, kUserList = 2314, kIncludeNovel = 2331, kRescan = 6;
constexpr int kSystemFolder = 2329, kUserFolder = 2330;

constexpr ModalAnchor kAnchors[] = {{2313, 18}, {2314, 67}, {2315, 10}, {2316, 10},   {2317, 10}, {2318, 0},
                                    {2319, 0},  {2320, 0},  {2321, 15}, {2322, 15},   {2323, 15}, {2324, 15},
                                    {IDOK, 15}, {2325, 5},  {2326, 5},  {2327, 5},    {2328, 5},  {kRescan, 5},
                                    {2329, 2},  {2330, 82}, {2331, 7},  {0, 0}};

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

// OK and Cancel close it, when the folders allow it.
bool Close(HWND hwnd, int&) {
  if (!TidyUpMayClose()) return false;
  GetWindowRect(hwnd, &g_place);
  g_placed = true;
  return true;
}

void Setup(HWND hwnd, int&) {
  if (g_placed)
    SetWindowPos(hwnd, nullptr, g_place.left, g_place.top, g_place.right - g_place.left, g_place.bottom - g_place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  CheckDlgButton(hwnd, kIncludeNovel, CurrentScriptVerification().includeNovel ? BST_CHECKED : BST_UNCHECKED);
  Fill(hwnd);
  if (AppDoc) SetDialogTooltips(AppDoc, &kTips, hwnd, false);
}

void DescribeLine(HWND hwnd, int&, const PanelEvent& e) { Describe(hwnd, e.id == kUserList); }

void OpenFolder(HWND, int&, const PanelEvent& e) {
  if (AppDoc) OpenScriptFolder(e.id == kSystemFolder ? 0 : 1);
}

void Rescan(HWND hwnd, int&, const PanelEvent&) {
  VerifyScriptFolders();
  Fill(hwnd);
}

void Refill(HWND hwnd, int&, const PanelEvent&) { Fill(hwnd); }

// A copy or delete button of the table above.
void CopyOrDelete(HWND hwnd, int&, const PanelEvent& e) {
  for (const Button& b : kButtons) {
    if (b.id != e.id) continue;
    if (b.remove)
      Delete(hwnd, b.user, b.pick, -1);
    else
      PutClipboardText(TidyUpClipboardText(b.user, b.pick).c_str());
    return;
  }
}

// The Delete key in a list deletes the chosen file.
bool Message(HWND hwnd, int&, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  if (msg != WM_VKEYTOITEM) return false;
  *result = -1;
  const int list = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
  if (LOWORD(wparam) != VK_DELETE || (list != kSystemList && list != kUserList)) return true;
  const int line = SelectedLine(hwnd, list);
  if (line >= 0) Delete(hwnd, list == kUserList, TidyUpPick::All, line);
  *result = -2;
  return true;
}

constexpr ModalCommandRow kCommands[] = {
    {kSystemList, ModalFn<DescribeLine>, LBN_DBLCLK},
    {kUserList, ModalFn<DescribeLine>, LBN_DBLCLK},
    {kSystemFolder, ModalFn<OpenFolder>},
    {kUserFolder, ModalFn<OpenFolder>},
    {kRescan, ModalFn<Rescan>},
    {kIncludeNovel, ModalFn<Refill>},
    {0, ModalFn<CopyOrDelete>},
};

const ModalHostDef kHost = {
    .name = "Script tidy-up dialog",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .ok = ModalFn<Close>,
    .cancel = ModalFn<Close>,
    .cancelResult = IDOK,
    .anchors = kAnchors,
    .message = ModalFn<Message>,
};

class TidyUpDialog : public ScriptTidyUpHooks {
 public:
  void ShowTidyUpDialog() override {
    int nothing = 0;
    RunModalDialog(kHost, GetDlgOwner(), &nothing);
  }
};

TidyUpDialog g_dialog;

}  // namespace

ScriptTidyUpHooks& ProgramTidyUpDialog() { return g_dialog; }
