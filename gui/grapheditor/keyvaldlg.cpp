#include "grapheditor/keyvaldlg.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "listener/snoop.h"
#include "scene/doc.h"
#include "uikit/spinval.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/panels/keyvalues.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int kSpinId = 1760, kTitleId = 1761, kFirstDigit = 1762, kSetAll = 1789, kShiftAll = 1790;
// The placement is kept under the Value tool's id.
constexpr int32_t kPlacementId = IDM_GRED_VALUE;

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }
void Notify(HWND w, int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, w, kind); }

double SpinValue(HWND dlg) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, kSpinId));
  return s ? s->m.value : 0.0;
}

void Show(HWND dlg, KeyValueContext& c) {
  SpinnerStore(GetDlgItem(dlg, kSpinId), std::clamp(c.value, c.minimum, c.maximum));
  std::string d[9];
  KeyValueDigits(c.value, d);
  for (int i = 0; i < 9; ++i) SetDlgItemTextA(dlg, kFirstDigit + 3 * i, d[i].c_str());
  CurrentViewHooks().RedrawAll(*c.doc, 0);
}

INT_PTR Handle(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* c = reinterpret_cast<KeyValueContext*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
      c = reinterpret_cast<KeyValueContext*>(lparam);
      PrepareDialog(dlg, IDD_SET_KEY_VALUES);
      SetDlgItemTextA(dlg, kTitleId, c->title.Text());
      SpinnerSetup(GetDlgItem(dlg, kSpinId), SPK_PLAIN, c->minimum, c->value, c->maximum,
                   KeyValueSpinnerStep(*c, ObjectWorldSize(*c->doc, c->doc->activeObject, 1.0)));
      SpinnerSetDecimals(GetDlgItem(dlg, kSpinId), 4);
      Show(dlg, *c);
      CheckRadioButton(dlg, kSetAll, kShiftAll, kSetAll);
      for (int i = 0; i < 9; ++i)
        for (int k = 1; k <= 2; ++k)
          if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, kFirstDigit + 3 * i + k))) b->autoRepeat = 1;
      VucEntry* e = VucAttach(kPlacementId, 0, 0, AsVuc(dlg));
      VucRect r;
      if (e && e->GetRect("placement", r) && r.right > r.left)
        SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      Notify(dlg, IDD_SET_KEY_VALUES, UIEV_DIALOG_OPEN);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY:
      if (c) ChangeKeyValue(*c, SpinValue(dlg)), Show(dlg, *c);
      return TRUE;
    case WM_COMMAND: {
      if (!c) return TRUE;
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      Notify(dlg, id, UIEV_BEFORE_COMMAND);
      if (id > kFirstDigit && id < kSetAll && (id - kFirstDigit) % 3 != 0) {
        const int i = (id - kFirstDigit) / 3;
        const bool plus = (id - kFirstDigit) % 3 == 1;
        ChangeKeyValue(*c, KeyValueDigitButton(c->value, i, plus, code == BUTT_RCLICK));
        Show(dlg, *c);
      } else if (id == kSetAll || id == kShiftAll) {
        ChooseKeyValueMode(*c, IsDlgButtonChecked(dlg, kShiftAll) == BST_CHECKED, SpinValue(dlg));
        Show(dlg, *c);
      } else if (id == IDOK || id == IDCANCEL) {
        EndDialog(dlg, id);
      }
      Notify(dlg, id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SAVE_VIEW_STATE:
      VucSaveWindow(AsVuc(dlg));
      return TRUE;
    case WM_DESTROY:
      VucDetach(AsVuc(dlg));
      Notify(dlg, IDD_SET_KEY_VALUES, UIEV_DIALOG_CLOSE);
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK KeyValuesDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Set Key Value(s): ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Set Key Value(s): an unknown failure");
  }
  return 0;
}

}  // namespace

void RunKeyValuesDialog(HWND owner, Gredit& ed, zv::ChannelNode* node, int32_t channel) {
  KeyValueContext c;
  const bool open = node ? OpenKeyValue(ed, node, channel, ed.doc->currentFrame, c) : OpenKeyValues(ed, c);
  if (!open) return;
  const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SET_KEY_VALUES), owner,
                                    KeyValuesDlgProc, reinterpret_cast<LPARAM>(&c));
  FinishKeyValues(c, r == IDOK);
  CurrentViewHooks().RedrawAll(*ed.doc, 0);
}
