#include "controls/gui.h"

#include "app/multiexpdlg.h"

#include <exception>
#include <string>
#include <vector>

#include "app/winutil.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/namedlg.h"
#include "foundation/errlog.h"
#include "foundation/scriptscan.h"
#include "scene/doc.h"
#include "scripting/multiexp.h"

namespace {

constexpr int kDialog = 214, IDC_LIST = 2122, IDC_PICK = 2123, IDC_RESET = 2125, IDC_SAVE = 2126;
constexpr char kPickLast[] = "Add exporters by selecting them here";

void Fill(HWND hwnd, SceneDoc& doc, int32_t select) {
  SendDlgItemMessageA(hwnd, IDC_LIST, LB_RESETCONTENT, 0, 0);
  for (const std::string& e : MultiExportList(doc))
    SendDlgItemMessageA(hwnd, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  SendDlgItemMessageA(hwnd, IDC_LIST, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void FillPicker(HWND hwnd) {
  HWND box = GetDlgItem(hwnd, IDC_PICK);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < ExporterScriptList.Count(); ++i)
    if (ExporterScriptList[i]->title)
      SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ExporterScriptList[i]->title));
  const LRESULT last = SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPickLast));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(last), 0);
}

int32_t Selected(HWND hwnd) { return static_cast<int32_t>(SendDlgItemMessageA(hwnd, IDC_LIST, LB_GETCURSEL, 0, 0)); }

void Changed(HWND hwnd, SceneDoc& doc, int32_t select) {
  Fill(hwnd, doc, select);
  CurrentMenuHooks().RedrawAll(doc);
}

void Command(HWND hwnd, SceneDoc& doc, int id, int code) {
  switch (id) {
    case IDC_PICK: {
      if (code != CBN_SELCHANGE) return;
      HWND box = GetDlgItem(hwnd, IDC_PICK);
      const LRESULT k = SendMessageA(box, CB_GETCURSEL, 0, 0);
      const LRESULT n = SendMessageA(box, CB_GETCOUNT, 0, 0);
      if (k < 0 || k >= n - 1) return;
      char title[512] = "";
      if (SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(k), 0) < static_cast<LRESULT>(sizeof title))
        SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(title));
      AddMultiExport(doc, title);
      SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
      Changed(hwnd, doc, static_cast<int32_t>(MultiExportList(doc).size()) - 1);
      return;
    }
    case IDC_LIST: {
      if (code != LBN_DBLCLK) return;
      const int32_t k = Selected(hwnd);
      const std::vector<std::string> l = MultiExportList(doc);
      if (k < 0 || k >= static_cast<int32_t>(l.size())) return;
      Str tail;
      tail.Assign(MultiExportTailOf(l[k]).c_str());
      if (SetNameDialog(hwnd, tail) != IDOK) return;
      SetMultiExportTail(doc, k, tail.Text() ? tail.Text() : "");
      Changed(hwnd, doc, k);
      return;
    }
    case IDC_RESET:
      ResetMultiExportFromPrefs(doc);
      Changed(hwnd, doc, -1);
      return;
    case IDC_SAVE: SaveMultiExportAsPrefs(doc); return;
    case IDOK:
    case IDCANCEL: EndDialog(hwnd, id); return;
    default: return;
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* doc = reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG:
      doc = reinterpret_cast<SceneDoc*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, kDialog);
      Fill(hwnd, *doc, -1);
      FillPicker(hwnd);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    case WM_VKEYTOITEM: {
      // The Delete key in the list removes the chosen entry.
      if (!doc || LOWORD(wparam) != VK_DELETE || GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) != IDC_LIST) return -1;
      const int32_t k = Selected(hwnd);
      if (RemoveMultiExport(*doc, k)) Changed(hwnd, *doc, -1);
      return -2;
    }
    case WM_COMMAND: {
      if (!doc) return 0;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      Command(hwnd, *doc, id, HIWORD(wparam));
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

INT_PTR CALLBACK MultiExportProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Multiple export dialog: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Multiple export dialog: an unknown failure");
  }
  return 0;
}

}  // namespace

void MultiExportDialog(SceneDoc& doc) {
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), GetDlgOwner(), MultiExportProc,
                  reinterpret_cast<LPARAM>(&doc));
}
