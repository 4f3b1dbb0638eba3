/*
 * Runs the modal chooser for undo branches and supplies the undo manager with its settings, its
 * branching question and that chooser. RunBranchDialog puts a BranchDlgData on its stack and
 * passes it through RunModalDialog to the handlers named in kHost, which read and change the same
 * BranchPoint and UndoMgr. Deletions and renames take effect at once, and Refill then rebuilds the
 * list. Finish copies the selection and the check box back into the data, from where
 * RunBranchDialog answers them. The window's last place is kept in globals between openings.
 */
#include "controls/gui.h"

#include "app/undodlg.h"

#include <commctrl.h>
#undef MessageBox

#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/namedlg.h"
#include "foundation/undo.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "commands/undoui.h"
#include "foundation/hookform.h"

namespace {

// State of one run of the dialog. mgr and bp are borrowed from the caller and have to outlive the
// modal loop; the handlers use both without a null check.
struct BranchDlgData {
  UndoMgr* mgr = nullptr;
  BranchPoint* bp = nullptr;
  int32_t row = -1;
  bool toLeaf = false;
  HWND tip = nullptr;
  // Owns the characters the tip control is pointed at, so it has to live longer than the
  // notification that fills it.
  std::string tipText;
};

// Last place of the dialog; width or height 0 until it was shown once.
int g_left = 0, g_top = 0, g_width = 0, g_height = 0;

// Rebuilds the rows after a change and selects the given one. Rebuilding drops the old selection,
// so callers pass the row they want to keep, or -1 for none.
void Refill(HWND dlg, BranchDlgData& d, int32_t select) {
  HWND list = GetDlgItem(dlg, IDC_BRANCH_LIST);
  FillBranchList(list, *d.mgr, *d.bp);
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void DeleteRequest(HWND dlg, BranchDlgData& d, const PanelEvent&) {
  const int32_t row = static_cast<int32_t>(SendDlgItemMessageA(dlg, IDC_BRANCH_LIST, LB_GETCURSEL, 0, 0));
  if (row < 0) return;
  const int32_t b = d.bp->BranchCount();
  // Rows below the branch count are stored branches and the next one is the current branch. With
  // three branches, rows 0 to 2 can be deleted and row 3 gets the warning.
  if (row >= b) {
    MessageBoxA(dlg,
                "You can't delete the *current* branch. If you really want to do that, switch to a different "
                "branch, then delete this one.",
                "Zentrovue", MB_OK | MB_ICONWARNING);
    return;
  }
  if (MessageBoxA(dlg,
                  "Delete the selected branch? You won't be able to redo into it later. This operation cannot be "
                  "undone.",
                  "Zentrovue", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  d.bp->DeleteBranch(row);
  // The later branches move up after a deletion, so no row stays selected; a second press of the
  // delete key then does nothing until the user picks again.
  Refill(dlg, d, -1);
}

void Rename(HWND dlg, BranchDlgData& d, const PanelEvent&) {
  HWND list = GetDlgItem(dlg, IDC_BRANCH_LIST);
  const int32_t row = static_cast<int32_t>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  if (row < 0) return;
  const int32_t b = d.bp->BranchCount();
  Str name;
  if (row < b) {
    // LB_GETTEXTLEN leaves out the closing zero that LB_GETTEXT writes, hence the extra byte.
    std::vector<char> buf(static_cast<size_t>(SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0)) + 1);
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buf.data()));
    name.Assign(buf.data());
  } else {
    // The current branch has no entry in the branch point; its name is kept in the undo manager,
    // and the new name is written back there too.
    name.AssignStr(d.mgr->branchname);
  }
  if (SetNameDialog(dlg, name) != IDOK) return;
  if (row < b)
    d.bp->Branch(row).text.AssignStr(name);
  else
    d.mgr->branchname.AssignStr(name);
  Refill(dlg, d, row);
}

// The text of the list's tool-tip for the row under the mouse.
void TipText(HWND dlg, BranchDlgData& d, NMTTDISPINFOA* info) {
  HWND list = GetDlgItem(dlg, IDC_BRANCH_LIST);
  RECT r{};
  GetClientRect(list, &r);
  // A tip breaks its text into lines only once a maximum width is set. Twice the list's width is
  // used, so a list 200 pixels wide allows 400, and it is worked out each time because the dialog
  // can be resized.
  SendMessageA(d.tip, TTM_SETMAXTIPWIDTH, 0, 2 * (r.right - r.left));
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(list, &p);
  const int32_t row = static_cast<int32_t>(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y)));
  Str text;
  if (row >= 0 && row < d.bp->BranchCount())
    UndoListTip(d.bp->Branch(row), text);
  else if (row >= 0)
    UndoListTip(d.mgr->redolist, text);
  // The local text ends with this function while the tip control reads the pointer afterwards, so
  // the characters are first copied into the dialog's data.
  d.tipText = text.Text();
  info->lpszText = d.tipText.data();
}

void MakeTip(HWND dlg, BranchDlgData& d) {
  d.tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, dlg, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!d.tip) return;
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  // With TTF_IDISHWND the uId below is a window handle, and TTF_SUBCLASS lets the tip watch the
  // list's mouse messages itself, so nothing has to be relayed to it.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = dlg;
  ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, IDC_BRANCH_LIST));
  // No fixed text is given: the tip asks the dialog with TTN_GETDISPINFOA, which Message answers
  // by calling TipText for the row under the mouse.
  ti.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(d.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

// OK, Cancel and the close box all take the chosen row.
bool Finish(HWND dlg, BranchDlgData& d) {
  // LB_GETCURSEL answers -1 when nothing is selected, and that value goes out unchanged as "no
  // branch chosen".
  d.row = static_cast<int32_t>(SendDlgItemMessageA(dlg, IDC_BRANCH_LIST, LB_GETCURSEL, 0, 0));
  d.toLeaf = IsDlgButtonChecked(dlg, IDC_BRANCH_TOLEAF) == BST_CHECKED;
  return true;
}

void Setup(HWND dlg, BranchDlgData& d) {
  // Both sizes are still zero before the first closing, and the dialog then keeps the place its
  // template gave it.
  if (g_width != 0 || g_height != 0) MoveWindow(dlg, g_left, g_top, g_width, g_height, TRUE);
  Refill(dlg, d, d.bp->BranchCount() + 1);
  MakeTip(dlg, d);
  CheckDlgButton(dlg, IDC_BRANCH_TOLEAF, d.toLeaf ? BST_CHECKED : BST_UNCHECKED);
}

// The list's tip asks for its text; a new size repaints everything.
bool Message(HWND dlg, BranchDlgData& d, UINT msg, WPARAM, LPARAM lparam, INT_PTR* result) {
  *result = FALSE;
  if (msg == WM_SIZE) {
    RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return true;
  }
  if (msg != WM_NOTIFY) return false;
  auto* hdr = reinterpret_cast<NMHDR*>(lparam);
  // The sender is compared as well as the code, so that another control's tip request is not
  // answered with a branch text.
  if (hdr->hwndFrom == d.tip && hdr->code == TTN_GETDISPINFOA) {
    TipText(dlg, d, reinterpret_cast<NMTTDISPINFOA*>(lparam));
    *result = TRUE;
  }
  return true;
}

// The place is kept for the next opening.
void Closed(HWND dlg, BranchDlgData&) {
  RECT r{};
  // If the rectangle can't be read, the place remembered earlier stays as it was.
  if (!GetWindowRect(dlg, &r)) return;
  g_left = r.left;
  g_top = r.top;
  g_width = r.right - r.left;
  g_height = r.bottom - r.top;
}

// The list's delete key (its notification 30) and double click.
constexpr ModalCommandRow kCommands[] = {
    {IDC_BRANCH_LIST, ModalFn<DeleteRequest>, 30},
    {IDC_BRANCH_LIST, ModalFn<Rename>, LBN_DBLCLK},
    {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "branch dialog",
    .dialog = kBranchDialogId,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .ok = ModalFn<Finish>,
    .cancel = ModalFn<Finish>,
    .cancelResult = IDOK,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

// Joins the undo manager to the preferences, the message boxes and the listener. It holds only a
// reference to the listener hooks, which therefore have to outlive it.
class AppUndoHooks final : public UndoHooks {
 public:
  explicit AppUndoHooks(MainListenerHooks& listener) : listener_(listener) {}
  // The undo history moved: snooping clients hear of it.
  void NotifySelectionChanged() override { listener_.NotifyUiEvent(0, AppMainWnd, UIEV_UNDO_CHANGED); }
  UndoSettings Settings() override {
    UndoSettings s;
    // The initial values of UndoSettings are handed over as the defaults, so they are defined in
    // that struct and not repeated here.
    s.undoLimit = PrefInt(PREF_undoLimit, s.undoLimit);
    s.undoMinimum = PrefInt(PREF_undoMinimum, s.undoMinimum);
    s.undoMemory = PrefInt(PREF_undoMemory, s.undoMemory);
    s.undoOverage = PrefInt(PREF_undoOverage, s.undoOverage);
    s.undoBranching = PrefInt(PREF_undoBranching, 1) != 0;
    s.branchAsked = PrefInt(PREF_UNDOBRANCH_ASKED, 0) != 0;
    s.branchToLeaf = PrefInt(PREF_branchToLeaf, 0) != 0;
    return s;
  }
  bool AskEnableBranching() override {
    // Asked from whatever window made the change (a dialog's spinner drag,
    // say): owned by that window, so it comes back to the front after.
    HWND owner = GetActiveWindow();
    // GetActiveWindow answers null when no window of this thread is active; then, or when the
    // active one is disabled, the main window owns the question.
    if (!owner || !IsWindowEnabled(owner)) owner = AppMainWnd;
    return MessageBoxA(owner,
                       "Enable branching undo capability? If on, when you make a change after some UNDOs, a branch "
                       "is created so you can try different possibilities. If off, the undone actions are lost and "
                       "can't be restored.",
                       "Zentrovue", MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void StoreBranching(bool on) override {
    // A "no" is recorded as asked too, so Settings reports branchAsked after either answer.
    SetPrefInt(PREF_undoBranching, on ? 1 : 0);
    SetPrefInt(PREF_UNDOBRANCH_ASKED, 1);
  }
  int32_t ChooseBranch(UndoMgr& mgr, BranchPoint& bp, bool& toLeaf) override {
    return RunBranchDialog(AppMainWnd, mgr, bp, toLeaf);
  }

 private:
  MainListenerHooks& listener_;
};


}  // namespace

// Positions in the list serve as branch indexes in the dialog, so the rows have to stay in the
// order BranchRows gives. The list is emptied first, or a refill would append a second set.
void FillBranchList(HWND list, UndoMgr& mgr, BranchPoint& bp) {
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& row : BranchRows(mgr, bp))
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
}

// Answers -1 both when the dialog could not run and when no row was selected. In the first case
// toLeaf keeps the caller's value; otherwise it is updated even if the row is -1.
int32_t RunBranchDialog(HWND owner, UndoMgr& mgr, BranchPoint& bp, bool& toLeaf) {
  BranchDlgData d;
  d.mgr = &mgr;
  d.bp = &bp;
  d.toLeaf = toLeaf;
  const INT_PTR r = RunModalDialog(kHost, owner, &d);
  if (r == -1) return -1;
  toLeaf = d.toLeaf;
  return d.row;
}

UndoHooks& ProgramUndoHooks(MainListenerHooks& listener) { return HookFormOver<AppUndoHooks>(listener); }
