/*
 * Connects the flex panel and its two modal dialogs, rough curve import and curve tracking, to
 * their view models. Each panel event builds a short-lived FlexPanel over the shared gHost, which
 * must be given the current scene first. What has to outlast an event therefore lives elsewhere:
 * the spinner's drag state is kept in the camera overlay's edit state. Curve tracking runs on a
 * worker while its dialog stays open; the worker posts a command when it ends, and the dialog
 * joins it before closing.
 */
#include "controls/gui.h"

#include "commands/menucmd.h"
#include "tools/flexpanel.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "shell/rooms.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/create.h"
#include "viewmodel/panels/flexpanel.h"
#include "views/camflex.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kPanel = PNL_FLEX;
constexpr int32_t IDD_FLEX_PANEL = 158, IDD_RUFCRV = 159, IDD_CURVERUN = 160;
// Used both as the command the worker posts and as the dialog's result. It must stay apart from
// IDOK (1) and IDCANCEL (2), which lead to TrackStart and TrackCancel.
constexpr UINT kTrackDone = 6;

const TipRow kTips[] = {
    {1440, "Create new flex object"},
    {1441, "Delete selected flex"},
    {1442, "Flex object's name"},
    {1465, "Moving object carrying flex, if any"},
    {1443, "Show this flex in 3-D views"},
    {1452, "Clear the flex's solution, revealing seed curve"},
    {1450, "Solve this flex"},
    {1451, "Solve all flexes"},
    {1445, "Add new 2-D curve to flex"},
    {1446, "Delete curve"},
    {1447, "Curve name"},
    {1466, "Parent flex for this curve, changeable"},
    {1449, "Show this curve in 2-D windows"},
    {1448, "Enable the curve on this frame (animated)"},
    {1444, "Key all control points when keying any"},
    {1464, "Number of points on the flex"},
    {1454, "Stiffness control for the flex (higher=stiffer)"},
    {1456, "Stretchiness control for the flex (higher=less stretchy)"},
    {1458, "Strength of end-point control (higher=more accurate)"},
    {1460,
     "On: flex will match the start-point exactly; Off: the start of the flex will be even with the start point"},
    {1462, "On: flex will match the end-point exactly; Off: the end of the flex will be even with the end point"},
    {1473, "Use selected trackers to animate a clicked-upon curve"},
};

// The program's side of the panel: the flex creation tool, redraws and the
// curve-tracking dialog.
class FlexHost final : public FlexPanelHost {
 public:
  // Both tests are needed: switching the tool off clears only create_msh_mode, so create_type can
  // still say flex when no tool is on.
  bool CreationToolOn() override { return doc && UiState(*doc).create_msh_mode && UiState(*doc).create_type == CREATE_FLEX; }
  void SetCreationTool(bool on) override {
    if (!doc) return;
    // Switching on goes through the menu command, so the tool starts just as it does from the
    // menu. SendMessage returns only after the command has been handled.
    if (on)
      SendMessageA(AppMainWnd, WM_COMMAND, IDM_VPT_CREA_FLEX, 0);
    else
      UiState(*doc).create_msh_mode = 0;
  }
  void RedrawAll() override {
    if (doc) RefreshAfterCommand(*doc);
  }
  void RunCurveTrackDialog(CurveTrackRun& run) override;
  SceneDoc* doc = nullptr;
  // Set by Command alone, and so null until the panel's first command. RunCurveTrackDialog then
  // falls back to the main window as owner.
  HWND dlg = nullptr;
};

// Lives as long as the program, because each FlexPanel takes it by reference and its callbacks
// need the scene of the current event.
FlexHost gHost;

void SetPressed(HWND dlg, int id, bool on) {
  // A check above 0 counts as pressed. SetCheck is called only on a change, so an unchanged button
  // isn't touched.
  if (Butt* b = PanelButt(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

void SetChecked(HWND dlg, int id, bool on, bool enabled) {
  SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  PanelSetEnabled(dlg, id, enabled);
}

void SetSpinner(HWND dlg, int id, double v, bool enabled) {
  if (Spinner* s = PanelSpinner(dlg, id))
    if (s->m.Store(v)) RedrawNow(GetDlgItem(dlg, id));
  PanelSetEnabled(dlg, id, enabled);
}

void FillBox(HWND dlg, int id, const std::vector<std::string>& rows, int32_t sel, bool enabled) {
  HWND box = GetDlgItem(dlg, id);
  // Rebuilding also clears the edit field of a combo box, which is why kCommands leaves the panel
  // alone after a kFlexListEdit. A selection of -1 shows no item.
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& r : rows) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.c_str()));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  PanelSetEnabled(dlg, id, enabled);
}

void Refresh(SceneDoc& doc, HWND dlg) {
  gHost.doc = &doc;
  FlexPanel panel(doc, gHost);
  // The view is computed in full before the controls are touched, and the lines below only copy
  // it. The two name lists stay enabled without a selected flex or curve, so one can still be
  // picked.
  const FlexPanelView v = panel.Refresh();
  SetPressed(dlg, IDC_FLEX_NEWF, v.newFlexLit);
  FillBox(dlg, IDC_FLEX_FNAME, v.flexNames, v.flexSel, true);
  FillBox(dlg, IDC_FLEX_FPARENT, v.parents, v.parentSel, v.flexControls);
  SetDlgItemTextA(dlg, IDC_FLEX_HPIXERR, v.error.c_str());
  SetSpinner(dlg, IDC_FLEX_SPNCOUNT, v.count, v.flexControls);
  SetSpinner(dlg, IDC_FLEX_SPNSTIFF, v.stiff, v.flexControls);
  SetSpinner(dlg, IDC_FLEX_SPNSTRET, v.stretch, v.flexControls);
  SetSpinner(dlg, IDC_FLEX_SPNENDY, v.endiness, v.flexControls);
  SetChecked(dlg, IDC_FLEX_SHOWF, v.showFlex, v.flexControls);
  // Needs both a flex to edit and the view's own permission for this end. Either one missing greys
  // the box.
  SetChecked(dlg, IDC_FLEX_STARTEXACT, v.startExact, v.flexControls && v.startExactEnabled);
  SetChecked(dlg, IDC_FLEX_ENDEXACT, v.endExact, v.flexControls && v.endExactEnabled);
  SetPressed(dlg, IDC_FLEX_STARTPT, v.startLit);
  SetPressed(dlg, IDC_FLEX_ENDPT, v.endLit);
  for (int id : {IDC_FLEX_STARTPT, IDC_FLEX_ENDPT, IDC_FLEX_CLRSOLN, IDC_FLEX_SOLVE, IDC_FLEX_DELETEF})
    PanelSetEnabled(dlg, id, v.flexControls);
  FillBox(dlg, IDC_FLEX_CNAME, v.curveNames, v.curveSel, true);
  FillBox(dlg, IDC_FLEX_CPARENT, v.curveFlexes, v.curveFlexSel, v.curveControls);
  SetChecked(dlg, IDC_FLEX_SHOWC, v.showCurve, v.curveControls);
  SetChecked(dlg, IDC_FLEX_CRVENA, v.enableCurve, v.curveControls);
  PanelSetEnabled(dlg, IDC_FLEX_DELETEC, v.curveControls);
  PanelSetEnabled(dlg, IDC_FLEX_TRUNC, v.truncateEnabled);
  PanelSetEnabled(dlg, IDC_FLEX_ROUGH, v.roughEnabled);
  SetPressed(dlg, IDC_FLEX_ROUGH, v.roughLit);
  SetChecked(dlg, IDC_FLEX_KEYALL, v.keyAll, true);
}

std::string BoxText(HWND dlg, int id) {
  // Texts longer than 255 characters are cut. The zeroed buffer gives an empty string when the
  // control has no text.
  char buf[256] = {};
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}

void Command(SceneDoc& doc, HWND dlg, int id, int code) {
  gHost.doc = &doc, gHost.dlg = dlg;
  FlexPanel panel(doc, gHost);
  // Buttons and check boxes pass -1 and an empty text. Only the four lists below fill them in.
  int32_t index = -1;
  std::string text;
  if (id == IDC_FLEX_FNAME || id == IDC_FLEX_CNAME || id == IDC_FLEX_FPARENT || id == IDC_FLEX_CPARENT) {
    // Rebuilds the lists without going through the view model, so nothing in the scene changes.
    if (code == kFlexListRefresh) return Refresh(doc, dlg);
    // Other combo box notifications, such as focus changes, end here.
    if (code != kFlexListSelect && code != kFlexListEdit) return;
    index = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
    // Only an edit carries text. A selection is told by its index alone.
    if (code == kFlexListEdit) text = BoxText(dlg, id);
  }
  panel.Command(id, code, index, text);
}

void Setup(HWND dlg, SceneDoc* doc) {
  // The arguments after the kind are minimum, start value, maximum and step: 0 to 4096 from 16 by
  // 1. The start values hold only until Refresh stores those of the selected flex.
  SpinnerSetup(GetDlgItem(dlg, IDC_FLEX_SPNCOUNT), SPK_INT, 0, 16, 4096, 1);
  for (int id : {IDC_FLEX_SPNSTIFF, IDC_FLEX_SPNSTRET, IDC_FLEX_SPNENDY})
    SpinnerSetup(GetDlgItem(dlg, id), SPK_PLAIN, 0, 1, 100, 0.05);
  // These buttons show a state, so they must stay down after a click.
  for (int id : {IDC_FLEX_NEWF, IDC_FLEX_STARTPT, IDC_FLEX_ENDPT, IDC_FLEX_ROUGH})
    if (Butt* b = PanelButt(dlg, id)) b->toggle = 1;
  AttachTipTable(dlg, kTips);
  // The tips of these two depend on the scene, so their text is asked for each time through
  // WM_NOTIFY and answered in OnNotify.
  AttachAskingTips(dlg, std::initializer_list<int>{IDC_FLEX_STARTPT, IDC_FLEX_ENDPT});
  if (doc) InstallFlexCamOverlay(*doc, dlg, RunRoughImportDialog);
}

INT_PTR OnNotify(HWND hwnd, LPARAM lparam) {
  // The point buttons' tips, built when they show; the alternative text
  // (Shift or Ctrl held) is the untranslated one.
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(lparam);
  SceneDoc* doc = PanelDoc(hwnd);
  if (!doc || !info || info->hdr.code != TTN_GETDISPINFOA) return 0;
  // Static because the tip control reads the text through the pointers after this handler has
  // returned. Local strings would leave them dangling.
  static std::string text, original;
  const int id = GetDlgCtrlID(info->hdr.hwndFrom);
  if (id == IDC_FLEX_STARTPT || id == IDC_FLEX_ENDPT) {
    text = FlexPointTip(*doc, id == IDC_FLEX_STARTPT);
    original = FlexPointTip(*doc, id == IDC_FLEX_STARTPT, true);
  } else {
    text = original = "tooltip???";
  }
  info->lpszText = text.data();
  info->lParam = reinterpret_cast<LPARAM>(original.c_str());
  return 1;
}


bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  const Spinner* s = PanelSpinner(dlg, id);
  gHost.doc = &doc;
  FlexPanel panel(doc, gHost);
  // Null when no overlay is installed. The drag then starts from 0 at each message and isn't kept.
  FlexEditState* st = FlexCamOverlayState();
  // This FlexPanel lives for one message only, so the drag state is copied in from the overlay
  // here and written back after the call.
  panel.dragState = st ? st->mode : 0;
  panel.Spinner(id, flags, s ? s->m.value : 0.0);
  if (st) st->mode = panel.dragState;
  // True once no drag is left, false while one goes on.
  return panel.dragState == 0;
}

const PanelCommandRow kCommands[] = {
    // A name being typed is left as it is.
    {0, PanelCommand<Command>, -1, kFlexListEdit},
};

const PanelHostDef kHost = {
    .name = "Flex",
    .dialog = IDD_FLEX_PANEL,
    .panel = kPanel,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .keyContext = true,
    .spinner = Spin,
    .quiet = [](SceneDoc&, HWND, WPARAM flags) {
      // Besides flag bit 1, an overlay mode beyond kFlexDrawing keeps the panel quiet, so a drag
      // in progress isn't disturbed.
      const FlexEditState* st = FlexCamOverlayState();
      return (flags & 1) != 0 || (st && st->mode > kFlexDrawing);
    },
    .overlay = [](SceneDoc& doc, HWND dlg) { InstallFlexCamOverlay(doc, dlg, RunRoughImportDialog); },
    .message = [](HWND dlg, UINT msg, WPARAM, LPARAM lparam, INT_PTR* result) {
      // Every message but WM_NOTIFY goes back to the host, and the result is left untouched.
      if (msg != WM_NOTIFY) return false;
      *result = OnNotify(dlg, lparam);
      return true;
    },
    .closed = [](HWND, SceneDoc* doc) {
      if (doc) {
        // Set before Closed runs, because the callbacks it may make work on this scene.
        gHost.doc = doc;
        FlexPanel(*doc, gHost).Closed();
      }
      // Removed even without a scene, and only after Closed.
      RemoveFlexCamOverlay();
    },
};

INT_PTR CALLBACK FlexPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------- dialog 159

void RoughSetup(HWND hwnd, RoughCurveImport& imp) {
  TrkAxs& trk = Trk(*imp.doc);
  // The count below comes from the selection cache, so the cache is rebuilt first.
  trk.RebuildSelCache();
  const int32_t n = trk.NSelected();
  // The maximum never falls below the minimum of 1. With nothing selected the spinner allows only
  // 1, while the text beside it says "out of 0".
  SpinnerSetup(GetDlgItem(hwnd, IDC_RCT_SPNMINCNT), SPK_INT, 1, imp.minTrackers, n > 1 ? n : 1, 1);
  // Shows the size of the step without its sign: a stored -5 appears as 5. RoughTake works the
  // direction out again.
  SpinnerSetup(GetDlgItem(hwnd, IDC_RCT_SPNSTEP), SPK_INT, 1, imp.step < 0 ? -imp.step : imp.step, 500, 1);
  char buf[32];
  std::snprintf(buf, sizeof buf, "out of %d", n);
  SetDlgItemTextA(hwnd, IDC_RCT_OUTOF, buf);
}

// The step runs backwards while the shot plays backwards.
bool RoughTake(HWND hwnd, RoughCurveImport& imp) {
  const Spinner* m = PanelSpinner(hwnd, IDC_RCT_SPNMINCNT);
  const Spinner* s = PanelSpinner(hwnd, IDC_RCT_SPNSTEP);
  // A missing spinner leaves the record's earlier value in place.
  if (m) imp.minTrackers = static_cast<int32_t>(m->m.value);
  if (s) imp.step = static_cast<int32_t>(s->m.value);
  // The spinner gives at least 1, so the sign comes from here alone. A rate of 0 counts as
  // backwards too: 5 becomes -5 at rate 0 or below and stays 5 above it.
  if (MenuStateOf(*imp.doc).pbrate.load() <= 0) imp.step = -imp.step;
  return true;
}

const ModalHostDef kRoughHost = {
    .name = "Rough curve import",
    .dialog = IDD_RUFCRV,
    .setup = ModalFn<RoughSetup>,
    .ok = ModalFn<RoughTake>,
};

// ---------------------------------------------------------------- dialog 160

struct TrackDialog {
  // Both pointers are borrowed from RunCurveTrackDialog, whose frame outlives the modal dialog.
  SceneDoc* doc;
  CurveTrackRun* run;
};

bool Checked(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Copies the controls into the curve and the run record.
void ReadControls(HWND dlg, TrackDialog& t) {
  CurveTrackRun& r = *t.run;
  const auto val = [&](int id) {
    // A missing spinner reads as 0.0.
    const Spinner* s = PanelSpinner(dlg, id);
    return s ? s->m.value : 0.0;
  };
  CurveTrackSettings set;
  set.filterSize = val(IDC_CRVRUN_SPNFLTSIZ);
  set.searchWidth = val(IDC_CRVRUN_SPNSRCHWID);
  set.sharpness = val(IDC_CRVRUN_SPNSHARP);
  set.reject = val(IDC_CRVRUN_SPNREJECT);
  // The box counts only when there was a curve to store the settings in. Otherwise the run covers
  // all curves.
  if (StoreCurveTrackSettings(*t.doc, r.curve, set))
    r.doAll = Checked(dlg, IDC_CRVRUN_DOALL);
  else
    r.doAll = 1;
  // 1 for keyed, -1 for unkeyed, 0 for either. TrackSetup maps the same three values back to the
  // radio buttons.
  r.keyMode = Checked(dlg, IDC_CRVRUN_DOKEYED) ? 1 : Checked(dlg, IDC_CRVRUN_DOUNKEYED) ? -1 : 0;
  r.continuousUpdate = Checked(dlg, IDC_CRVRUN_UPDATE);
  r.animRangeOnly = Checked(dlg, IDC_CRVRUN_ANIMRNG);
}

void TrackSetup(HWND hwnd, TrackDialog& t) {
  const CurveTrackSettings set = CurveTrackSettingsOf(*t.doc, t.run->curve);
  // Without a curve the spinners are greyed, and "do all" is ticked and locked, in line with what
  // ReadControls then stores.
  const bool has = set.has;
  SpinnerSetup(GetDlgItem(hwnd, IDC_CRVRUN_SPNFLTSIZ), SPK_PLAIN, 0, set.filterSize, 100, 0.1);
  SpinnerSetup(GetDlgItem(hwnd, IDC_CRVRUN_SPNSRCHWID), SPK_INT, 0, set.searchWidth, 100, 1);
  SpinnerSetup(GetDlgItem(hwnd, IDC_CRVRUN_SPNSHARP), SPK_PLAIN, 0, set.sharpness, 1, 0.005);
  SpinnerSetup(GetDlgItem(hwnd, IDC_CRVRUN_SPNREJECT), SPK_PLAIN, 0, set.reject, 1, 0.005);
  for (int id : {IDC_CRVRUN_SPNFLTSIZ, IDC_CRVRUN_SPNSRCHWID, IDC_CRVRUN_SPNSHARP, IDC_CRVRUN_SPNREJECT})
    PanelSetEnabled(hwnd, id, has);
  if (has) SetDlgItemTextA(hwnd, IDC_CRVRUN_GRPNM, set.name.c_str());
  // Ticked when there is no curve or when the run record already asks for all.
  SendDlgItemMessageA(hwnd, IDC_CRVRUN_DOALL, BM_SETCHECK, !has || t.run->doAll ? BST_CHECKED : BST_UNCHECKED, 0);
  EnableWindow(GetDlgItem(hwnd, IDC_CRVRUN_DOALL), has);
  const int radio = t.run->keyMode > 0   ? IDC_CRVRUN_DOKEYED
                    : t.run->keyMode < 0 ? IDC_CRVRUN_DOUNKEYED
                                         : IDC_CRVRUN_DOEITHER;
  SendDlgItemMessageA(hwnd, radio, BM_SETCHECK, BST_CHECKED, 0);
  SendDlgItemMessageA(hwnd, IDC_CRVRUN_UPDATE, BM_SETCHECK, t.run->continuousUpdate ? BST_CHECKED : 0, 0);
  SendDlgItemMessageA(hwnd, IDC_CRVRUN_ANIMRNG, BM_SETCHECK, t.run->animRangeOnly ? BST_CHECKED : 0, 0);
  // Progress is shown as whole steps from 0 to 100, the scale on which TrackMessage sets the
  // position.
  SendDlgItemMessageA(hwnd, IDC_CRVRUN_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  // Wakes TrackMessage four times a second to move the bar. The host's closed callback kills the
  // timer.
  SetTimer(hwnd, 1, 250, nullptr);
}

// OK starts the run; the worker tells the dialog it ended, which joins it.
bool TrackStart(HWND hwnd, TrackDialog& t) {
  // A second OK during a run does nothing. Every path returns false, as the dialog has to stay
  // open until TrackDone ends it.
  if (t.run->running.load()) return false;
  // The settings must be in the run record before Start, since the worker runs from that record.
  ReadControls(hwnd, t);
  // Disabled before the start, so the button can't be pressed again while the run lasts. It comes
  // back only if Start fails.
  EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
  // The end is posted, not sent: a sent message would hold the worker until the dialog had handled
  // it, while TrackDone waits there for the worker to finish.
  if (!t.run->Start(*t.doc, [hwnd] { PostMessageA(hwnd, WM_COMMAND, kTrackDone, 0); }))
    EnableWindow(GetDlgItem(hwnd, IDOK), TRUE);
  return false;
}

bool TrackCancel(HWND, TrackDialog& t) {
  // With no run going, Cancel closes the dialog at once. During a run it only asks the worker to
  // stop, and the dialog closes when the worker's end message arrives.
  if (!t.run->running.load()) return true;
  t.run->Cancel();
  return false;
}

void TrackDone(HWND hwnd, TrackDialog& t, const PanelEvent&) {
  // Joins the worker before the dialog ends, because the worker's completion callback still uses
  // this window.
  t.run->Wait();
  EndModalDialog(hwnd, kTrackDone);
}

// The progress bar follows the run; the close box keeps the settings.
bool TrackMessage(HWND hwnd, TrackDialog& t, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  *result = 1;
  if (msg == WM_TIMER) {
    // Rounded to the nearest step, so 49.6 shows as 50.
    SendDlgItemMessageA(hwnd, IDC_CRVRUN_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(std::lround(t.run->Progress())), 0);
    return true;
  }
  if (msg != WM_CLOSE) return false;
  // Closing an idle dialog stores the controls and answers IDOK without starting a run. During a
  // run the close box is swallowed, and only Cancel can stop the work.
  if (!t.run->running.load()) {
    ReadControls(hwnd, t);
    EndModalDialog(hwnd, IDOK);
  }
  return true;
}

constexpr ModalCommandRow kTrackCommands[] = {{static_cast<int>(kTrackDone), ModalFn<TrackDone>}, {0, nullptr}};

const ModalHostDef kTrackHost = {
    .name = "Curve tracking",
    .dialog = IDD_CURVERUN,
    .setup = ModalFn<TrackSetup>,
    .commands = kTrackCommands,
    .ok = ModalFn<TrackStart>,
    .cancel = ModalFn<TrackCancel>,
    .message = ModalFn<TrackMessage>,
    .closed = [](HWND hwnd, void*) { KillTimer(hwnd, 1); },
};

void FlexHost::RunCurveTrackDialog(CurveTrackRun& run) {
  TrackDialog t{doc, &run};
  // The modal loop returns only after the dialog has ended, so the local record can be passed by
  // address.
  RunModalDialog(kTrackHost, dlg ? dlg : AppMainWnd, &t);
  // Waits again, so that no worker is still using the run when control goes back to the caller,
  // however the dialog ended.
  run.Wait();
}

}  // namespace

bool RunRoughImportDialog(HWND owner, RoughCurveImport& imp) {
  // True only for OK. The record is written in RoughTake alone, so a cancelled dialog leaves the
  // caller's values as they were.
  return RunModalDialog(kRoughHost, owner ? owner : AppMainWnd, &imp) == IDOK;
}

void RegisterFlexPanel() {
  PanelDialogDef def;
  def.templ = IDD_FLEX_PANEL;
  def.proc = FlexPanelProc;
  RegisterPanelDialog(kPanel, def);
}
