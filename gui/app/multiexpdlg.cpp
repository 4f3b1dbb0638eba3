/*
 * Runs a modal dialog that edits a scene's list of exporters. The handlers change the list in the
 * document at once and then refill the list box from it, so the box is only a view and its row
 * numbers serve as indexes into the list. The command table and the message hook route control
 * events to those handlers.
 */
#include "controls/gui.h"

#include "app/multiexpdlg.h"

#include <string>
#include <vector>

#include "app/winutil.h"
#include "commands/menucmd.h"
#include "controls/panelhost.h"
#include "controls/namedlg.h"
#include "foundation/scriptscan.h"
#include "scene/doc.h"
#include "scripting/multiexp.h"

namespace {

constexpr int kDialog = 214, IDC_LIST = 2122, IDC_PICK = 2123, IDC_RESET = 2125, IDC_SAVE = 2126;
constexpr char kPickLast[] = "Add exporters by selecting them here";

// A select of -1 leaves no row chosen. Rows go in by list order, which the handlers count on when
// they use a row number as an index.
void Fill(HWND hwnd, SceneDoc& doc, int32_t select) {
  SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
  for (const std::string& e : MultiExportList(doc))
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// Scripts without a title are skipped, so the row of the closing hint line is taken from the box's
// answer, not from the script count.
void FillPicker(HWND hwnd) {
  HWND box = GetDlgItem(hwnd, IDC_PICK);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < ExporterScriptList.Count(); ++i)
    if (ExporterScriptList[i]->title)
      SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ExporterScriptList[i]->title));
  const LRESULT last = SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPickLast));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(last), 0);
}

// Gives -1 (LB_ERR) when no row is chosen.
int32_t Selected(HWND hwnd) { return static_cast<int32_t>(SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETCURSEL, 0, 0)); }

void Changed(HWND hwnd, SceneDoc& doc, int32_t select) {
  Fill(hwnd, doc, select);
  CurrentMenuHooks().RedrawAll(doc);
}

void Setup(HWND hwnd, SceneDoc& doc) {
  Fill(hwnd, doc, -1);
  FillPicker(hwnd);
}

// An exporter picked from the box is added; the box goes back to its last line.
void Pick(HWND hwnd, SceneDoc& doc, const PanelEvent&) {
  HWND box = GetDlgItem(hwnd, IDC_PICK);
  const LRESULT k = SendMessageA(box, CB_GETCURSEL, 0, 0);
  const LRESULT n = SendMessageA(box, CB_GETCOUNT, 0, 0);
  // The last row is the hint, not an exporter: with three exporters n is 4, and only rows 0 to 2
  // go on.
  if (k < 0 || k >= n - 1) return;
  char title[512] = "";
  // The length leaves out the terminating zero, so it must be strictly below the buffer size; 511
  // characters still fit.
  if (SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(k), 0) < static_cast<LRESULT>(sizeof title))
    SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(title));
  AddMultiExport(doc, title);
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
  Changed(hwnd, doc, static_cast<int32_t>(MultiExportList(doc).size()) - 1);
}

// A double click renames the entry's file tail.
void Rename(HWND hwnd, SceneDoc& doc, const PanelEvent&) {
  const int32_t k = Selected(hwnd);
  const std::vector<std::string> l = MultiExportList(doc);
  // The row is checked against a fresh copy of the list before it is used as an index.
  if (k < 0 || k >= static_cast<int32_t>(l.size())) return;
  Str tail;
  tail.Assign(MultiExportTailOf(l[k]).c_str());
  if (SetNameDialog(hwnd, tail) != IDOK) return;
  SetMultiExportTail(doc, k, tail.Text() ? tail.Text() : "");
  Changed(hwnd, doc, k);
}

void Reset(HWND hwnd, SceneDoc& doc, const PanelEvent&) {
  ResetMultiExportFromPrefs(doc);
  Changed(hwnd, doc, -1);
}

void Save(HWND, SceneDoc& doc, const PanelEvent&) { SaveMultiExportAsPrefs(doc); }

// The Delete key in the list removes the chosen entry.
bool Message(HWND hwnd, SceneDoc& doc, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  // The list box asks its owner about a key here: the result -1 leaves the key to the list box, -2
  // says that it is dealt with.
  if (msg != WM_VKEYTOITEM) return false;
  *result = -1;
  if (LOWORD(wparam) != VK_DELETE || GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) != IDC_LIST) return true;
  // The list is refilled only if an entry was really removed.
  if (RemoveMultiExport(doc, Selected(hwnd))) Changed(hwnd, doc, -1);
  *result = -2;
  return true;
}

constexpr ModalCommandRow kCommands[] = {
    {IDC_PICK, ModalFn<Pick>, CBN_SELCHANGE},
    {IDC_LIST, ModalFn<Rename>, LBN_DBLCLK},
    {IDC_RESET, ModalFn<Reset>},
    {IDC_SAVE, ModalFn<Save>},
    {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "Multiple export dialog",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .message = ModalFn<Message>,
};

}  // namespace

void MultiExportDialog(SceneDoc& doc) {
  RunModalDialog(kHost, GetDlgOwner(), &doc);
}
