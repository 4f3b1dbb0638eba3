#include "tools/advfeat.h"

#include <cmath>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "viewmodel/panels/advfeat.h"
#include "viewmodel/panels/featpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr UINT kWmReditCommit = 1471;
constexpr UINT kWmAreaChanging = 2034, kWmAreaChanged = 2035;

HWND g_dialog = nullptr;
HWND g_tips = nullptr;
AdvSpinDrag g_drag;

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
bool Reblip(HWND dlg) { return IsDlgButtonChecked(dlg, IDC_ADVF_REBLIP) == BST_CHECKED; }
GUIArea* Area(HWND dlg) { return GetGUIArea(dlg, IDC_ADVF_AREA); }

void SelectIfDiffers(HWND dlg, int id, int32_t sel) {
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != sel)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

// The settings area holds the rows the active shot needs: rebuilt when it
// holds another table, else loaded again.
void SyncArea(SceneDoc& doc, HWND dlg) {
  GUIArea* area = Area(dlg);
  if (!area) return;
  const int32_t shot = doc.activeShot;
  int32_t n = 0;
  const SettingDef* rows = AdvFeatureDefs(doc, shot, &n);
  PrepareAdvFeatureValues(doc, shot);
  if (area->Count() != n || (n > 0 && area->items[0]->source != rows)) {
    area->ClearItems();
    area->doc = &doc;
    area->SetIndexMap(&shot, 1);
    area->AddDefs(rows, n);
    area->CreateControls();
  } else {
    area->SetIndexMap(&shot, 1);
  }
  area->Refresh(-1);
}

void RefreshAdvFeature(SceneDoc& doc, HWND dlg) {
  SyncArea(doc, dlg);
  AdvFeatureView v;
  AdvFeatureRefresh(doc, v);
  SelectIfDiffers(dlg, IDC_ADVF_CAMVUTYPE, v.camViewType);
  for (int32_t i = 0; i < 3; ++i) {
    HWND s = GetDlgItem(dlg, kAdvLinkSpinners[i].id);
    Spinner* sp = ControlOf<Spinner>(s);
    if (sp && std::lround(sp->m.value) != v.linkPar[i]) SpinnerStore(s, v.linkPar[i]);
  }
  if (SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(v.nnModels.size())) {
    SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_RESETCONTENT, 0, 0);
    for (const std::string& t : v.nnModels)
      SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  SelectIfDiffers(dlg, IDC_ADVF_NN_LIST, v.nnSel);
}

void InitAdvFeature(SceneDoc& doc, HWND dlg) {
  for (const char* name : kCamViewTypeNames)
    SendDlgItemMessageA(dlg, IDC_ADVF_CAMVUTYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  for (const AdvLinkSpinner& s : kAdvLinkSpinners)
    SpinnerSetup(GetDlgItem(dlg, s.id), 1, s.minimum, s.reset, s.maximum, s.step);
  SyncArea(doc, dlg);
  if (VucEntry* e = VucAttach(kAdvFeatureVucId, 0, 1, dlg)) {
    int32_t recalc = 0;
    e->GetInt("recalc", recalc, 0);
    CheckDlgButton(dlg, IDC_ADVF_REBLIP, recalc != 0 ? BST_CHECKED : BST_UNCHECKED);
    VucRect r;
    if (e->GetRect("placement", r) && r.right > r.left)
      SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const AdvFeatureTip* t = kAdvFeatureTips; t->id; ++t) ids.push_back(t->id), texts.push_back(t->text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  AddRefreshWindow(dlg);
}

void Command(SceneDoc& doc, HWND dlg, int id, int code) {
  if (GUIArea* area = Area(dlg))
    if (area->OnCommand(MAKEWPARAM(id, code))) return;
  switch (id) {
    case IDC_ADVF_CAMVUTYPE:
      if (code != CBN_SELCHANGE) return;
      SetCamViewType(doc, static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0)));
      CurrentCarrierHooks().RedrawAll(doc);
      break;
    case IDC_ADVF_REBLIP:
      if (code != BN_CLICKED) return;
      if (AdvFeatureReblipClicked(Reblip(dlg))) RefreshFeatureDisplayArea();
      break;
    case IDC_ADVF_NN_LIST:
      if (code != CBN_SELCHANGE) return;
      ChooseShotNNModel(doc, static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0)));
      CurrentCarrierHooks().RedrawAll(doc);
      break;
    case IDCANCEL: DestroyWindow(dlg); break;
    default: break;
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
    PrepareDialog(hwnd, IDD_ADVFEATURE);
    g_dialog = hwnd;
    if (SceneDoc* doc = Doc(hwnd)) {
      InitAdvFeature(*doc, hwnd);
      RefreshAdvFeature(*doc, hwnd);
    }
    CurrentControlHooks().NotifyUiEvent(IDD_ADVFEATURE, hwnd, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  SceneDoc* doc = Doc(hwnd);
  if (!doc) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      ControlHooks& ctl = CurrentControlHooks();
      ctl.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      Command(*doc, hwnd, id, code);
      ctl.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY: {
      if (GUIArea* area = Area(hwnd))
        if (area->OnSpinnerNotify(wparam)) return TRUE;
      const int id = LOWORD(wparam);
      Spinner* sp = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      if (sp && AdvFeatureSpinner(*doc, g_drag, id, HIWORD(wparam), sp->m.value, Reblip(hwnd)))
        CurrentCarrierHooks().RedrawAll(*doc);
      return TRUE;
    }
    case kWmReditCommit:
      if (GUIArea* area = Area(hwnd)) area->OnEditCommit(wparam);
      return TRUE;
    case kWmAreaChanging:
      // Before the area accepts its change: the re-blip joins its undo step.
      if (wparam == 0 && Reblip(hwnd)) ReblipCurrentFrame(*doc);
      return TRUE;
    case kWmAreaChanged:
      CurrentCarrierHooks().RedrawAll(*doc);
      return TRUE;
    case WM_SAVE_VIEW_STATE:
      if (VucEntry* e = VucSaveWindow(hwnd)) e->SetInt("recalc", Reblip(hwnd) ? 1 : 0);
      return TRUE;
    case WM_REFRESH:
      RefreshAdvFeature(*doc, hwnd);
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY:
      VucDetach(hwnd);
      CurrentControlHooks().NotifyUiEvent(IDD_ADVFEATURE, hwnd, UIEV_DIALOG_CLOSE);
      RemoveRefreshWindow(hwnd);
      g_dialog = nullptr;
      if (g_tips) DestroyWindow(g_tips);
      g_tips = nullptr;
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : FALSE;
    }
  }
}

}  // namespace

INT_PTR CALLBACK AdvFeatureProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

HWND AdvFeatureWindow() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void OpenAdvFeature(SceneDoc& doc, HWND owner) {
  if (AdvFeatureWindow()) return;
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ADVFEATURE), owner ? owner : AppMainWnd,
                                AdvFeatureProc, reinterpret_cast<LPARAM>(&doc));
  if (dlg) ShowWindow(dlg, SW_SHOW);
}

void ToggleAdvFeature(SceneDoc& doc, HWND owner) {
  if (HWND dlg = AdvFeatureWindow())
    SendMessageA(dlg, WM_CLOSE, 0, 0);
  else
    OpenAdvFeature(doc, owner);
}
