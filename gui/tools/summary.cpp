/*
 * Shows the shot's automatic tracking state in a panel and starts the runs its buttons ask for.
 * Refresh copies a SummaryView into the controls. Commands go through kCommands, where a few ids
 * have their own handlers and the rest reach SummaryCommand. Win32SummaryHooks is the way back to
 * the windows: it opens the dialogs itself and passes the engine's work to g_engine. Refresh and
 * the commands share coordToolStep, kept in the document's UI state.
 */
#include "tools/summary.h"

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/prefgdi.h"
#include "scene/doc.h"
#include "commands/ctlcmd.h"
#include "tools/finetune.h"
#include "tools/grnscrn.h"
#include "tools/blipdlg.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/summary.h"
#include "foundation/hookform.h"

namespace {

// Names the panel both in kHost and in RegisterSummaryPanel, which have to agree.
constexpr int32_t kPanel = 9;

Butt* ButtOf(HWND dlg, int id) { return ControlOf<Butt>(GetDlgItem(dlg, id)); }

// 0 clears the box, 1 checks it and 2 gives the grey state of a three-state box.
void SetChecked(HWND dlg, int id, int32_t state) {
  SendDlgItemMessageA(dlg, id, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

// The neural-net list: refilled when the installed models changed, then the shot's entry selected.
void FillModelList(HWND dlg, const SummaryView& v) {
  // The count decides: 3 rows against 4 models empties and refills the list, while equal counts
  // leave its rows alone.
  const LRESULT n = SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_GETCOUNT, 0, 0);
  if (n != static_cast<LRESULT>(v.nnModels.size())) {
    SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_RESETCONTENT, 0, 0);
    for (const std::string& t : v.nnModels)
      SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  // Emptying the list also drops its selection, so this has to follow the refill.
  if (SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_GETCURSEL, 0, 0) != v.nnModelSel)
    SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_SETCURSEL, static_cast<WPARAM>(v.nnModelSel), 0);
}

void Refresh(SceneDoc& doc, HWND dlg, WPARAM flags) {
  SummaryView v;
  SummaryRefresh(doc, UiState(doc).coordToolStep, &v);
  // Bit 0 of flags asks for a short refresh, in which just the hold button and the enabling of the
  // four run buttons are brought up to date.
  if (!(flags & 1)) {
    SetChecked(dlg, IDC_SUMM_AUTOCLEAN, v.autoClean != 0);
    SetChecked(dlg, IDC_SUMM_ENAUTOPLACE, v.autoPlace != 0);
    SetChecked(dlg, IDC_SUMM_TRIPOD, v.tripod);
    SetChecked(dlg, IDC_SUMM_ZOOM, v.zoom);
    SetDlgItemTextA(dlg, IDC_SUMM_ERR, v.error.c_str());
    FillModelList(dlg, v);
    if (Butt* b = ButtOf(dlg, IDC_S3D_TRIGND)) {
      // The state picks one of the five texts added in Setup. Stage 0 shows its text unpressed,
      // stages 1 to 4 show theirs pressed.
      b->SetState(v.coordsStage);
      b->SetCheck(v.coordsStage > 0);
    }
    SetChecked(dlg, IDC_SUMM_FTUNE, v.fineTune != 0);
    SetChecked(dlg, IDC_SUMM_CORNERS, v.corners != 0);
    if (Butt* b = ButtOf(dlg, IDC_GREEN_SCREEN)) b->SetCheck(v.greenScreen);
  }
  if (Butt* b = ButtOf(dlg, IDC_SLV_LOCK_HOLD)) b->SetCheckEnable(v.hold, v.holdEnabled);
  for (int id : {IDC_SUMM_RUN_ALL, IDC_SUMM_SOLVE, CMD_AUTO_PLACE, IDC_S3D_TRIGND}) {
    HWND w = GetDlgItem(dlg, id);
    if (w && (IsWindowEnabled(w) != FALSE) != (v.solveSteps != 0)) EnableWindow(w, v.solveSteps != 0);
  }
}

void Setup(HWND dlg) {
  if (Butt* b = ButtOf(dlg, IDC_SUMM_RUN_ALL)) b->large = 1;
  if (Butt* b = ButtOf(dlg, IDC_S3D_TRIGND)) {
    // Cleared first, so that the texts land at indexes 0 to 4 and match coordsStage.
    b->ClearStates();
    for (int i = 0; i < 5; ++i) b->AddStateText(SummaryCoordsText(i));
    b->toggle = 1;
    b->SetState(0);
  }
  if (Butt* b = ButtOf(dlg, IDC_SLV_LOCK_HOLD)) b->toggle = 1;
  SendDlgItemMessageA(dlg, IDC_FEAT_MOTION, CB_RESETCONTENT, 0, 0);
  // With no rows left, the first full Refresh finds the counts unequal if there are models, and
  // fills the list.
  SendDlgItemMessageA(dlg, IDC_FEAT_NNMODEL, CB_RESETCONTENT, 0, 0);
}

// The stereo question: each of its buttons ends it with its id.
constexpr ModalCommandRow kStereoModeCommands[] = {{0, ModalEndWithId, 0}};

const ModalHostDef kStereoModeHost = {
    .name = "Stereo modes",
    .dialog = IDD_STEREO_MODES,
    .commands = kStereoModeCommands,
};

// The Win32 side of the panel's runs.
// The panel's windows; the engine's runs (peeling, fine-tuning, the tripod
// question, the coordinate-system tool, the solve) through the engine's form.
class Win32SummaryHooks final : public PanelRunHooks<SummaryHooks> {
 public:
  // Keeps just a reference to the engine, which therefore has to outlive the hooks; g_engine does,
  // being static.
  Win32SummaryHooks(AutoTrackSummaryHooks& engine, CarrierHooks& carrier) : PanelRunHooks(carrier), engine_(engine) {}
  int32_t StereoModeDialog() override {
    int32_t nothing = 0;
    return static_cast<int32_t>(RunModalDialog(kStereoModeHost, AppMainWnd, &nothing));
  }
  void NewShot(SceneDoc&) override {
    // A high word of 1 with a zero lparam is how Windows marks an accelerator key, so the main
    // window gets the command as if from the keyboard. SendMessageA returns once it has been
    // handled.
    if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, MAKEWPARAM(IDM_FILE_NEW, 1), 0);
  }
  // Detection and linking under the "Computing Blips" dialog.
  bool RunBlipDetection(SceneDoc& doc, int32_t, int32_t first, int32_t last) override {
    return RunBlipDialog(doc, first, last) != 0;
  }
  void PeelBlips(SceneDoc& doc, int32_t object) override { engine_.PeelBlips(doc, object); }
  int32_t FineTuneObject(SceneDoc& doc, int32_t object) override { return engine_.FineTuneObject(doc, object); }
  void RunHoldPrep(SceneDoc& doc, int32_t camera, int32_t frame) override { engine_.RunHoldPrep(doc, camera, frame); }
  int32_t ConfirmLeaveTripod(SceneDoc& doc, int32_t object) override { return engine_.ConfirmLeaveTripod(doc, object); }
  void CoordSysToolClick(SceneDoc& doc, int32_t which) override { engine_.CoordSysToolClick(doc, which); }
  bool CanSolve() override { return engine_.CanSolve(); }

 private:
  AutoTrackSummaryHooks& engine_;
};

AutoTrackSummaryHooks g_engine;

void AutoPlace(SceneDoc& doc, const PanelEvent& e) {
  // When the engine can solve, the click runs as a control command; otherwise SummaryCommand takes
  // it like the other buttons.
  if (CurrentSummaryHooks().CanSolve())
    DoControlCommand(doc, CMD_AUTO_PLACE, 0);
  else
    SummaryCommand(doc, e.id, e.code, e.checked != 0, &UiState(doc).coordToolStep);
}

void NeuralModel(SceneDoc& doc, const PanelEvent& e) {
  if (e.code == CBN_SELCHANGE && SetShotNNModel(doc, e.sel)) CurrentSummaryHooks().RedrawAll(doc);
}

void GreenScreen(SceneDoc& doc, const PanelEvent& e) {
  if (e.code == BUTT_CLICK) OpenScreenKeying(doc);
}

// The row with id 0 comes last and takes what the named rows do not.
const PanelCommandRow kCommands[] = {
    {CMD_AUTO_PLACE, AutoPlace},
    {IDC_FEAT_NNMODEL, NeuralModel},
    {IDC_SUMM_FTSET, [](SceneDoc& doc, const PanelEvent&) { ToggleFineTunePanel(doc); }},
    {IDC_GREEN_SCREEN, GreenScreen},
    {0, [](SceneDoc& doc, const PanelEvent& e) {
       SummaryCommand(doc, e.id, e.code, e.checked != 0, &UiState(doc).coordToolStep);
     }},
};

const PanelHostDef kHost = {
    .name = "Summary",
    .dialog = IDD_SUMMARY,
    .panel = kPanel,
    .setup = [](HWND dlg, SceneDoc*) { Setup(dlg); },
    .refresh = Refresh,
    .commands = kCommands,
};

}  // namespace

INT_PTR CALLBACK SummaryDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterSummaryPanel() {
  PanelDialogDef def;
  def.templ = IDD_SUMMARY;
  def.proc = SummaryDlgProc;
  RegisterPanelDialog(kPanel, def);
}

SummaryHooks& ProgramSummaryHooks(CarrierHooks& carrier) {
  return HookFormOver<Win32SummaryHooks>(g_engine, carrier);
}
