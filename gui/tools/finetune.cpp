/*
 * Runs two tracker tools: the modal finalize dialog with its live preview, and the modeless
 * fine-tune panel. Finalizing follows a fixed order: FinalizeOpen at set-up, FinalizeChange for
 * each edit, FinalizeOk on acceptance and FinalizeEnd once the dialog has gone. Its spinners hold
 * the settings, so each preview reads them afresh. The fine-tune panel instead shows values held
 * by its view model, and its commands and spinners change those first and then refresh the
 * controls.
 */
#include "tools/finetune.h"

#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "tracking/finalize.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/ftpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

void Redraw(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); }

// A missing control reads as 0.0, so callers need no null test.
double SpinValue(HWND dlg, int id) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  return s ? s->m.value : 0.0;
}
// Rounds to the nearest integer, halves away from zero: 2.6 gives 3, where a plain cast would give
// 2.
int32_t SpinInt(HWND dlg, int id) { return static_cast<int32_t>(std::lround(SpinValue(dlg, id))); }

// ---------------------------------------------------------------- Finalize Trackers

FinalizeSettings ReadFinalize(SceneDoc& doc, HWND dlg) {
  FinalizeSettings s;
  s.filterFrames = SpinInt(dlg, FZC_FILTER);
  s.maxGap = SpinInt(dlg, FZC_MAXGAP);
  s.gapWindow = SpinInt(dlg, FZC_WINDOW);
  s.strength = SpinValue(dlg, FZC_STRENGTH);
  s.first = SpinInt(dlg, FZC_BEGIN);
  s.last = SpinInt(dlg, FZC_END);
  // Clamped on every read, so that neither preview nor OK sees the raw spinner values.
  ClampFinalizeSettings(doc, s);
  return s;
}

bool LiveChecked(HWND dlg) { return IsDlgButtonChecked(dlg, FZC_LIVE) == BST_CHECKED; }

void Repreview(SceneDoc& doc, HWND dlg) {
  // The whole set of settings is passed on even with live update off; the flag tells
  // FinalizeChange which case it is.
  FinalizeChange(doc, ReadFinalize(doc, dlg), LiveChecked(dlg));
  Redraw(doc);
}

void SetRange(HWND dlg, int32_t first, int32_t last) {
  SpinnerStore(GetDlgItem(dlg, FZC_BEGIN), first);
  SpinnerStore(GetDlgItem(dlg, FZC_END), last);
}

void InitFinalize(HWND dlg, SceneDoc& doc) {
  SetDlgItemTextA(dlg, FZC_COUNT, FinalizeCountText(doc).c_str());
  const FinalizeSettings s = FinalizeDefaults(doc);
  // The order must match the rows of kFinalizeSpinners, because values[i] is given to the spinner
  // of row i.
  const double values[4] = {static_cast<double>(s.filterFrames), static_cast<double>(s.maxGap),
                            static_cast<double>(s.gapWindow), s.strength};
  for (int32_t i = 0; i < 4; ++i) {
    const FinalizeSpinner& sp = kFinalizeSpinners[i];
    HWND w = GetDlgItem(dlg, sp.id);
    SpinnerSetup(w, sp.integer ? SPK_INT : SPK_PLAIN, sp.minimum, values[i], sp.maximum, sp.step);
    if (!sp.integer) SpinnerSetDecimals(w, 3);
  }
  // Both spinners are limited to the default range and start at its two ends. With defaults of 10
  // to 50, the first starts at 10, the second at 50, and neither leaves 10 to 50.
  for (int id : {FZC_BEGIN, FZC_END})
    SpinnerSetup(GetDlgItem(dlg, id), SPK_FRAME, s.first, id == FZC_BEGIN ? s.first : s.last, s.last, 1);
  CheckDlgButton(dlg, FZC_LIVE, FinalizeLiveUpdate() ? BST_CHECKED : BST_UNCHECKED);
  // Opened only after the controls are filled, with the same settings they show.
  FinalizeOpen(doc, s);
  Redraw(doc);
}

void LiveUpdate(HWND dlg, SceneDoc& doc, const PanelEvent&) { Repreview(doc, dlg); }

void EntireShot(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  int32_t first = 0, last = 0;
  FinalizeShotRange(doc, first, last);
  // The range goes through the spinners because Repreview takes its settings from there, not from
  // these variables.
  SetRange(dlg, first, last);
  Repreview(doc, dlg);
}

void PlayRange(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  FinalizeSettings s = ReadFinalize(doc, dlg);
  s.first = doc.playFirst, s.last = doc.playLast;
  // Clamped a second time, since the play range has just replaced the range that ReadFinalize
  // clamped. The spinners then show the clamped numbers.
  ClampFinalizeSettings(doc, s);
  SetRange(dlg, s.first, s.last);
  Repreview(doc, dlg);
}

bool FinalizeAccept(HWND dlg, SceneDoc& doc) {
  // CheckDlgButton sends no BN_CLICKED, so ticking the box here doesn't start another preview
  // through LiveUpdate.
  CheckDlgButton(dlg, FZC_LIVE, BST_CHECKED);
  FinalizeOk(doc, ReadFinalize(doc, dlg));
  return true;
}

// Each of its spinners previews again.
bool FinalizeSpun(HWND dlg, SceneDoc& doc, int id, int) {
  switch (id) {
    case FZC_FILTER:
    case FZC_MAXGAP:
    case FZC_WINDOW:
    case FZC_STRENGTH:
    case FZC_BEGIN:
    case FZC_END: Repreview(doc, dlg); break;
    default: break;
  }
  return false;
}

constexpr ModalCommandRow kFinalizeCommands[] = {
    {FZC_LIVE, ModalFn<LiveUpdate>, BN_CLICKED},
    {FZC_ENTIRE, ModalFn<EntireShot>},
    {FZC_PLAYRANGE, ModalFn<PlayRange>},
    {0, nullptr},
};

const ModalHostDef kFinalizeHost = {
    .name = "Finalize Trackers",
    .dialog = IDD_FINALIZE,
    .setup = ModalFn<InitFinalize>,
    .commands = kFinalizeCommands,
    .ok = ModalFn<FinalizeAccept>,
    .spinner = ModalFn<FinalizeSpun>,
};

// ---------------------------------------------------------------- Fine-Tune Trackers

constexpr UINT kMsgRaise = WM_APP + 185;
// Written through kWindow's pointer, so it can be null or stale. Other code should ask
// FineTunePanelWindow.
HWND g_panel = nullptr;
HWND g_tips = nullptr;
// Carried from one spinner message to the next, so that FineTunePanelSpinner can follow a drag
// across calls.
FineTuneDrag g_drag;

// Leaves a button that is already right alone, which spares a repaint at each refresh.
void Check(HWND dlg, int id, bool on) {
  const UINT want = on ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, id) != want) CheckDlgButton(dlg, id, want);
}

void RefreshPanel(SceneDoc& doc, HWND dlg) {
  FineTuneView v;
  FineTunePanelView(doc, v);
  Check(dlg, FTC_ALL, v.target == 0);
  Check(dlg, FTC_SELECTED, v.target == 1);
  Check(dlg, FTC_AUTO, v.autoTune != 0);
  Check(dlg, FTC_GOLD, v.makeGold != 0);
  if (SendDlgItemMessageA(dlg, FTC_HIREZ, CB_GETCURSEL, 0, 0) != v.hirezItem)
    SendDlgItemMessageA(dlg, FTC_HIREZ, CB_SETCURSEL, static_cast<WPARAM>(v.hirezItem), 0);
  for (int32_t i = 0; i < kFineTuneSpinnerCount; ++i) {
    HWND w = GetDlgItem(dlg, kFineTuneSpinners[i].id);
    Spinner* s = ControlOf<Spinner>(w);
    // Exact comparison is enough: a value that was stored and read back unchanged compares equal,
    // and any real change is written.
    if (s && s->m.value != v.values[i]) SpinnerStore(w, v.values[i]);
  }
}

void Setup(HWND dlg, SceneDoc* doc) {
  if (!doc) return;
  FineTuneView v;
  FineTunePanelView(*doc, v);
  for (int32_t i = 0; i < kFineTuneSpinnerCount; ++i) {
    const FineTuneSpinner& s = kFineTuneSpinners[i];
    HWND w = GetDlgItem(dlg, s.id);
    SpinnerSetup(w, s.integer ? SPK_INT : SPK_PLAIN, s.minimum, v.values[i], s.maximum, s.step);
    SpinnerSetDecimals(w, s.decimals);
  }
  // The list must be filled before RefreshPanel runs, because that selects an item by its index.
  FillHiRezList(dlg);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const FineTuneTip* t = kFineTuneTips; t->id; ++t) ids.push_back(t->id), texts.push_back(t->text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
}

const PanelWindowDef kWindow = {
    .window = &g_panel,
    .place = kFineTuneVucId,
    .placing = PanelPlace::Stored,
    .redraws = false,
    .tips = &g_tips,
    .load = [](HWND, VucEntry* e, SceneDoc* doc) {
      int32_t sel = 0, gold = 0;
      if (!e || !doc) return;
      // When GetInt answers false the current target stays as it is. Any stored number but 0
      // becomes 1, so a stored 5 also selects "selected trackers".
      if (e->GetInt("ftune_do_selected", sel, 0)) FineTuneTarget() = sel != 0 ? 1 : 0;
      if (e->GetInt("ftune_make_gold", gold, 0)) FineTuneMakeGold() = gold != 0 ? 1 : 0;
    },
    .save = [](HWND, VucEntry* e, SceneDoc*) {
      if (!e) return;
      e->SetInt("ftune_do_selected", FineTuneTarget());
      e->SetInt("ftune_make_gold", FineTuneMakeGold());
    },
};

void Command(SceneDoc& doc, const PanelEvent& e) {
  // Read for every command, not just the list's own. It is -1 (CB_ERR) when no item is selected.
  const int32_t item = static_cast<int32_t>(SendDlgItemMessageA(e.dlg, FTC_HIREZ, CB_GETCURSEL, 0, 0));
  const int32_t r = FineTunePanelCommand(doc, e.id, item, AppMainWnd);
  if (r == FTR_CLOSE) {
    DestroyWindow(e.dlg);
    // The window is gone at this point, so nothing below may touch it.
    return;
  }
  // The progress dialog's end activates the main window: the panel comes back in front after it.
  if (e.id == FTC_RUN && IsWindow(e.dlg)) PostMessageA(e.dlg, kMsgRaise, 0, 0);
  if (r == FTR_REDRAW) Redraw(doc);
  // Tested again because the command may have closed the panel while it ran.
  if (IsWindow(e.dlg)) RefreshPanel(doc, e.dlg);
}

const PanelCommandRow kCommands[] = {
    {FTC_HIREZ, Command, CBN_SELCHANGE},
    {0, Command},
};

// The panel comes back in front after a run.
bool Message(HWND dlg, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != kMsgRaise) return false;
  // Position and size stay. Without SWP_NOACTIVATE the call also activates the panel, which takes
  // the focus back from the main window.
  SetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  *result = TRUE;
  return true;
}

bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  // The controls are refreshed only when the view model asks for it, while the scene is redrawn
  // after every spinner message.
  if (FineTunePanelSpinner(doc, g_drag, id, flags, SpinValue(dlg, id))) RefreshPanel(doc, dlg);
  Redraw(doc);
  return false;
}

// The host's own refresh after a command is off, because Command refreshes by itself and may have
// destroyed the window.
const PanelHostDef kPanelHost = {
    .name = "Fine-tune",
    .dialog = IDD_FINETUNE,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshPanel>,
    .commands = kCommands,
    // Right clicks are no commands but on the HiRez list.
    .isCommand = [](SceneDoc&, HWND, int id, int code) { return code != BUTT_RCLICK || id == FTC_HIREZ; },
    .refreshAfterCommand = false,
    .spinner = Spin,
    .quiet = [](SceneDoc&, HWND, WPARAM flags) { return (flags & 1) != 0; },
    .message = Message,
};

}  // namespace

INT_PTR FinalizeTrackers(SceneDoc& doc) {
  if (doc.holding) {  // another change is open
    MessageBeep(MB_ICONWARNING);
    return IDCANCEL;
  }
  const INT_PTR r = RunModalDialog(kFinalizeHost, AppMainWnd, &doc);
  // Called however the dialog ended, so the change opened at set-up doesn't stay open. Only IDOK
  // keeps it.
  FinalizeEnd(doc, r == IDOK);
  Redraw(doc);
  // Any other result, including a dialog that failed to open, is reported as IDCANCEL.
  return r == IDOK ? IDOK : IDCANCEL;
}

INT_PTR CALLBACK FineTunePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kPanelHost, hwnd, msg, wparam, lparam);
}

HWND FineTunePanelWindow() { return g_panel && IsWindow(g_panel) ? g_panel : nullptr; }

void ToggleFineTunePanel(SceneDoc& doc) {
  if (HWND p = FineTunePanelWindow()) {
    // WM_CLOSE rather than DestroyWindow, so that the panel closes through its host just as with
    // the close box.
    SendMessageA(p, WM_CLOSE, 0, 0);
    return;
  }
  // The scene travels as the lparam of WM_INITDIALOG.
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FINETUNE), AppMainWnd, FineTunePanelProc,
                     reinterpret_cast<LPARAM>(&doc));
}

void FillHiRezList(HWND dialog) {
  // Emptied first, so filling a list twice doesn't double its items. The items go in table order,
  // which the item numbers used for selection rely on.
  SendDlgItemMessageA(dialog, FTC_HIREZ, CB_RESETCONTENT, 0, 0);
  for (const HiRezItem& item : kHiRezItems)
    SendDlgItemMessageA(dialog, FTC_HIREZ, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text));
}

void SelectHiRezItem(HWND dialog, int32_t hirez, int32_t filter) {
  SendDlgItemMessageA(dialog, FTC_HIREZ, CB_SETCURSEL, static_cast<WPARAM>(HiRezItemOf(hirez, filter)), 0);
}

void RegisterFineTuneCommands() {
  RegisterMenuCommand(IDM_LAUNCH_FINETUNE, [](SceneDoc& doc, int32_t) { ToggleFineTunePanel(doc); });
}
