/*
 * Runs a modeless dialog whose controls mirror the active shot's feature settings.
 * PanelHostMessage drives it through kHost: commands, spinner notices and area messages go to the
 * handlers here, which change the document through the viewmodel calls and ask for a redraw, while
 * the refresh writes the document's values back into the controls. The embedded GUIArea gets first
 * claim on commands and spinner notices. One window exists at a time, held in g_dialog, and the
 * re-blip check box is read live from the dialog whenever a handler needs it.
 */
#include "tools/advfeat.h"

#include <cmath>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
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
// Carries spinner state from one notice to the next, so it outlives each Spin call.
AdvSpinDrag g_drag;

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
  // The rows count as the same table when their number and the first row's address match. With n
  // at 0 there is no first item to look at.
  if (area->Count() != n || (n > 0 && area->items[0]->source != rows)) {
    area->ClearItems();
    area->doc = &doc;
    area->SetIndexMap(&shot, 1);
    area->AddDefs(rows, n);
    area->CreateControls();
  } else {
    // Same table, perhaps another shot: the controls stay and only the index they work on changes.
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
    // The comparison is in whole numbers: a control at 2.3 is left alone when the view says 2.
    if (sp && std::lround(sp->m.value) != v.linkPar[i]) SpinnerStore(s, v.linkPar[i]);
  }
  if (SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(v.nnModels.size())) {
    SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_RESETCONTENT, 0, 0);
    for (const std::string& t : v.nnModels)
      SendDlgItemMessageA(dlg, IDC_ADVF_NN_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  // Refilling the list clears its selection, so the choice is set last.
  SelectIfDiffers(dlg, IDC_ADVF_NN_LIST, v.nnSel);
}

void Setup(HWND dlg, SceneDoc* doc) {
  if (!doc) return;
  for (const char* name : kCamViewTypeNames)
    SendDlgItemMessageA(dlg, IDC_ADVF_CAMVUTYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  for (const AdvLinkSpinner& s : kAdvLinkSpinners)
    SpinnerSetup(GetDlgItem(dlg, s.id), 1, s.minimum, s.reset, s.maximum, s.step);
  SyncArea(*doc, dlg);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  // The two arrays stay parallel, one id and one text per tip, and the zero id ends the source
  // table.
  for (const AdvFeatureTip* t = kAdvFeatureTips; t->id; ++t) ids.push_back(t->id), texts.push_back(t->text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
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
    // The dialog is modeless, so it is destroyed rather than ended with EndDialog.
    case IDCANCEL: DestroyWindow(dlg); break;
    default: break;
  }
}

const PanelWindowDef kWindow = {
    .window = &g_dialog,
    .place = kAdvFeatureVucId,
    .placing = PanelPlace::Stored,
    .redraws = false,
    .tips = &g_tips,
    .load = [](HWND dlg, VucEntry* e, SceneDoc*) {
      // Without a view entry the box is left as it is; an entry without "recalc" gives 0,
      // unchecked.
      int32_t recalc = 0;
      if (!e) return;
      e->GetInt("recalc", recalc, 0);
      CheckDlgButton(dlg, IDC_ADVF_REBLIP, recalc != 0 ? BST_CHECKED : BST_UNCHECKED);
    },
    .save = [](HWND dlg, VucEntry* e, SceneDoc*) {
      if (e) e->SetInt("recalc", Reblip(dlg) ? 1 : 0);
    },
};

// The zero id stands for every command; Command sorts them out itself.
const PanelCommandRow kCommands[] = {
    {0, PanelCommand<Command>},
};

bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  if (GUIArea* area = Area(dlg))
    if (area->OnSpinnerNotify(MAKEWPARAM(id, flags))) return false;
  Spinner* sp = ControlOf<Spinner>(GetDlgItem(dlg, id));
  // The re-blip state goes along with the value, and the views are redrawn only if the spinner
  // call reports true.
  if (sp && AdvFeatureSpinner(doc, g_drag, id, flags, sp->m.value, Reblip(dlg))) CurrentCarrierHooks().RedrawAll(doc);
  return false;
}

// The settings area's messages.
bool AreaMessage(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  if (msg != kWmReditCommit && msg != kWmAreaChanging && msg != kWmAreaChanged) return false;
  SceneDoc* doc = PanelDoc(dlg);
  *result = doc ? TRUE : FALSE;
  // With no document the message is still claimed, but answered FALSE.
  if (!doc) return true;
  if (msg == kWmReditCommit) {
    if (GUIArea* area = Area(dlg)) area->OnEditCommit(wparam);
  } else if (msg == kWmAreaChanging) {
    // Before the area accepts its change: the re-blip joins its undo step.
    if (wparam == 0 && Reblip(dlg)) ReblipCurrentFrame(*doc);
  } else {
    CurrentCarrierHooks().RedrawAll(*doc);
  }
  return true;
}

// refreshAfterCommand is off, so Command's branches ask for the redraws they need.
const PanelHostDef kHost = {
    .name = "Advanced Feature Control",
    .dialog = IDD_ADVFEATURE,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshAdvFeature>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .message = AreaMessage,
};

}  // namespace

INT_PTR CALLBACK AdvFeatureProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

// The stored handle is checked with IsWindow, so one left from a destroyed window reads as closed.
HWND AdvFeatureWindow() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void OpenAdvFeature(SceneDoc& doc, HWND owner) {
  if (AdvFeatureWindow()) return;
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ADVFEATURE), owner ? owner : AppMainWnd,
                                AdvFeatureProc, reinterpret_cast<LPARAM>(&doc));
  if (dlg) ShowWindow(dlg, SW_SHOW);
}

void ToggleAdvFeature(SceneDoc& doc, HWND owner) {
  // Closing goes through the dialog procedure as WM_CLOSE, not straight to DestroyWindow.
  if (HWND dlg = AdvFeatureWindow())
    SendMessageA(dlg, WM_CLOSE, 0, 0);
  else
    OpenAdvFeature(doc, owner);
}
