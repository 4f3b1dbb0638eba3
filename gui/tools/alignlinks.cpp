#include "tools/alignlinks.h"

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/panels.h"
#include "viewmodel/persp/alignlinks.h"

namespace {

// What the dialog works on: the caller's flags word and the copy Cancel restores.
struct AlignLinksRecord {
  SceneDoc* doc = nullptr;
  int32_t* flags = nullptr;
  int32_t kept = 0;
};

AlignLinksRecord* Record(HWND hwnd) {
  return reinterpret_cast<AlignLinksRecord*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

void SetChecked(HWND dlg, int id, bool on) {
  SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void End(HWND hwnd, AlignLinksRecord& rec, INT_PTR result) {
  if (result == 0) *rec.flags = rec.kept;
  EndDialog(hwnd, result);
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* rec = reinterpret_cast<AlignLinksRecord*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
    PrepareDialog(hwnd, IDD_ALIGNLINKS);
    rec->kept = *rec->flags;
    ShowAlignLinksFlags(hwnd);
    CurrentControlHooks().NotifyUiEvent(IDD_ALIGNLINKS, hwnd, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  AlignLinksRecord* rec = Record(hwnd);
  if (!rec) return FALSE;  // before WM_INITDIALOG
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      ControlHooks& ctl = CurrentControlHooks();
      ctl.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      switch (id) {
        case IDOK: End(hwnd, *rec, 1); break;
        case IDCANCEL: End(hwnd, *rec, 0); break;
        case IDC_ALIGNLINKS_MESH:
        case IDC_ALIGNLINKS_WORLD:
        case IDC_ALIGNLINKS_UNIFORM:
        case IDC_ALIGNLINKS_PERAXIS:
        case IDC_ALIGNLINKS_STORE:
          *rec->flags = AlignLinksFlagsAfter(*rec->flags, id);
          ShowAlignLinksFlags(hwnd);
          break;
        default: break;
      }
      ctl.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_CLOSE:
      End(hwnd, *rec, 0);
      return TRUE;
    case WM_DESTROY:
      CurrentControlHooks().NotifyUiEvent(IDD_ALIGNLINKS, hwnd, UIEV_DIALOG_CLOSE);
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : FALSE;
    }
  }
}

class Win32AlignLinksHooks final : public AlignLinksHooks {
 public:
  bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags) override { return ::RunAlignLinksDialog(doc, flags); }
};
Win32AlignLinksHooks g_hooks;
AlignLinksHooks* g_prev = nullptr;

}  // namespace

void ShowAlignLinksFlags(HWND dialog) {
  AlignLinksRecord* rec = Record(dialog);
  if (!rec) return;
  bool checked[5];
  AlignLinksShownState(*rec->flags, checked);
  for (int i = 0; i < 5; ++i) SetChecked(dialog, IDC_ALIGNLINKS_MESH + i, checked[i]);
}

INT_PTR CALLBACK AlignLinksDialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags) {
  AlignLinksRecord rec;
  rec.doc = &doc;
  rec.flags = &flags;
  const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ALIGNLINKS), AppMainWnd,
                                    AlignLinksDialogProc, reinterpret_cast<LPARAM>(&rec));
  return r == 1;
}

AlignLinksHooks& ProgramAlignLinksHooks() { return g_hooks; }
