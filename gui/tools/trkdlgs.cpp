// The clean-up dialog (187) and the two coalescing dialogs: "Coalesce
// Closest in 3-D" (243, modeless) and "Coalesce Nearby Trackers" (177, modal).
#include "controls/gui.h"
// The Windows headers' old pointer qualifiers would eat engine field names.
#undef far
#undef near

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "foundation/statreg.h"
#include "scene/doc.h"
#include "tools/trkpanel.h"
#include "viewmodel/panels/cleanupdlg.h"
#include "tracking/coaclose.h"
#include "tracking/coanear.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int32_t IDD_CLEANUP = 187, IDD_COACLOSE = 243, IDD_COALESCE = 177;

void CenterOver(HWND dlg, HWND over) {
  RECT o{}, r{};
  // Without an owner, or when its rectangle cannot be read, the desktop work area takes its place.
  if (!over || !GetWindowRect(over, &o)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &o, 0);
  GetWindowRect(dlg, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Half the spare space goes on each side: an owner from 100 to 1100 and a dialog 400 wide give
  // 100 + (1000 - 400) / 2 = 400. A dialog larger than the owner sticks out evenly on both sides.
  SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The saved placement when it has a width, else centred over the main window.
void Place(HWND dlg, VucEntry* e) {
  VucRect r;
  // Only the corner of the saved rectangle is used; SWP_NOSIZE keeps the dialog's present size.
  if (e && e->GetPlacement(r) && r.Width() > 0)
    SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  else
    CenterOver(dlg, AppMainWnd);
}

// Callers pass masked flag bits directly, and any nonzero mask converts to true.
void SetChecked(HWND dlg, int id, bool on) { SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : 0, 0); }
// The argument order is lowest value, starting value, highest value. A negative dec leaves the
// number of decimals alone.
void SetupSpin(HWND dlg, int id, int kind, double lo, double v, double hi, double step, int dec) {
  if (HWND w = GetDlgItem(dlg, id)) {
    SpinnerSetup(w, kind, lo, v, hi, step);
    if (dec >= 0) SpinnerSetDecimals(w, dec);
  }
}
// The argument is a spinner's window handle carried as an LPARAM; a window without a Spinner
// behind it reads as 0.
double SpinValue(LPARAM lparam) {
  auto* s = ControlOf<Spinner>(reinterpret_cast<HWND>(lparam));
  return s ? s->m.value : 0;
}

void SetPressed(HWND dlg, int id, bool on) {
  if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) b->SetCheck(on ? 1 : 0);
}

// Shows the hourglass for the life of the object and puts the former cursor back in the
// destructor. Callers open a block of their own around it, so the wait ends before the redraw that
// follows.
class WaitCursor {
 public:
  WaitCursor() : saved_(SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)))) {}
  ~WaitCursor() { SetCursor(saved_); }

 private:
  HCURSOR saved_;
};

void RedrawAll(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); RefreshAfterCommand(doc); }

// ---------------------------------------------------------------- clean-up

const TipEntry kCleanupTips[] = {
    {1831, "Look at all trackers (except ZWTs)"},
    {2193, "Look at all automatic (non-supervised) trackers (except ZWTs)"},
    {1832, "Look only at selected trackers"},
    {1835, "Fix bad frames on trackers---invalidate the tracker on that frame"},
    {1848, "Show the bad frames in the graph editor by clearing them"},
    {1865, "Select and flash trackers with bad frames"},
    {1858, "Fix bad frames by disabling the tracker on them"},
    {1859, "Fix bad frames by clearing the tracked location, leaving them enabled"},
    {1834, "Threshold for bad frames in hpix, or desired percentage"},
    {1863, "Auto-adjust the hpix threshold to achieve this percentage of bad frames"},
    {1864, "The bad-frame threshold is the maximum allowed error, in horizontal pixels(hpix)"},
    {1836, "Fix trackers that are far with little perspective shift"},
    {1846, "Fix too-far trackers by deleting them"},
    {1847, "Fix too-far trackers by making them 'far'"},
    {1839, "Show too-far trackers by selecting and flashing them"},
    {1855, "Required perspective shift (hpix)"},
    {1837, "Fix trackers that are too short-lived by deleting"},
    {1841, "Show short-lived trackers by selecting and flashing them"},
    {1853, "Minimum number of required valid frames"},
    {1838, "Fix trackers that have too much error by deleting"},
    {1842, "Show high-error trackers by selecting and flashing them"},
    {1857, "High-error Trackers: allowable percentage bad frames"},
    {1861, "High-error Trackers: threshold on their total error (hpix)"},
    {1850, "Fix trackers that are unsolved or behind the camera by deleting them"},
    {1851, "Show unsolved trackers by selecting and flashing them"},
    {1862, "Reduces .zvj file and undo sizes, but prevents 'peeling' more autotrackers"},
    {1866, "Unlock the main user interface for temporary adjustments"},
    {1868, "The overall current frame number"},
    {1828, "Apply the selected fixes to the scene, save settings, and exit"},
    {1829, "Select affected trackers and exit without applying the fixes. DOES save the current panel settings for this "
           "scene."},
    {2145, "Reset all parameters to their factory-default values. This button does NOT change your preferences."},
    {2237, "Set all parameters to your previously-set preferences."},
    {2238, "Save all parameters as your preferences."},
    {0, nullptr},
};
// The entries end with a row of id 0 and a null text, so new tips must go above that row.
TipTable kCleanupTipTable = {"cleanup", kCleanupTips, nullptr};
StaticRegistration<TipTable> kCleanupTipReg(TipTableList, kCleanupTipTable);

void ShowSettings(HWND dlg, CleanupDialogModel& m) {
  const CleanupSettings& s = m.tool->settings;
  // Shown values come through the model's SpinnerValue and not straight from the settings, so the
  // model decides what each spinner displays.
  for (int id : {CLC_THRES, CLC_MINFRAMES, CLC_MINSHIFT, CLC_BADFRAC, CLC_TOTALERR, CLC_FRAME})
    if (HWND w = GetDlgItem(dlg, id)) SpinnerStore(w, m.SpinnerValue(id));
  SetPressed(dlg, CLC_SHOW, s.showing & TCSHOW_BADFRAMES);
  SetPressed(dlg, CLC_SEL_BAD, s.showing & TCSHOW_BADTRK);
  SetPressed(dlg, CLC_SEL_FAR, s.showing & TCSHOW_FAR);
  SetPressed(dlg, CLC_SEL_SHORT, s.showing & TCSHOW_SHORT);
  SetPressed(dlg, CLC_SEL_HIERR, s.showing & TCSHOW_HIERR);
  SetPressed(dlg, CLC_SEL_UNSOLVED, s.showing & TCSHOW_UNSOLVED);
  const int32_t f = s.fixes;
  SetChecked(dlg, CLC_BAD, f & TCFIX_BAD);
  SetChecked(dlg, CLC_FAR, f & TCFIX_FAR);
  SetChecked(dlg, CLC_SHORT, f & TCFIX_SHORT);
  SetChecked(dlg, CLC_HIERR, f & TCFIX_HIERR);
  SetChecked(dlg, CLC_UNSOLVED, f & TCFIX_UNSOLVED);
  SetChecked(dlg, CLC_CLEARBLIPS, f & TCFIX_CLEARBLIPS);
  SetChecked(dlg, CLC_DISABLE, f & TCFIX_DISABLE);
  // Clear and Disable are two faces of one bit: with TCFIX_DISABLE off, Clear is checked. Delete
  // with Make far, and hpix with percent, work in the same way.
  SetChecked(dlg, CLC_CLEAR, !(f & TCFIX_DISABLE));
  SetChecked(dlg, CLC_DELETE, !(f & TCFIX_MAKEFAR));
  SetChecked(dlg, CLC_MAKEFAR, f & TCFIX_MAKEFAR);
  SetChecked(dlg, CLC_PERCENT, f & TCFIX_PERCENT);
  SetChecked(dlg, CLC_HPIX, !(f & TCFIX_PERCENT));
  // All has no bit of its own and is checked when neither restriction is set. With TCFIX_ONLYSEL
  // alone, All and Auto are clear and Selected is checked.
  SetChecked(dlg, CLC_ALL, !(f & (TCFIX_ONLYSEL | TCFIX_AUTOONLY)));
  SetChecked(dlg, CLC_SELECTED, f & TCFIX_ONLYSEL);
  SetChecked(dlg, CLC_AUTO, f & TCFIX_AUTOONLY);
}

void ShowCounts(HWND dlg, CleanupDialogModel& m) {
  // The labels are built by the model in one call, so the texts shown belong to the same state of
  // the trackers.
  const CleanupLabels L = m.Labels();
  SetDlgItemTextA(dlg, CLC_ALL, L.all.c_str());
  SetDlgItemTextA(dlg, CLC_AUTO, L.autoOnly.c_str());
  SetDlgItemTextA(dlg, CLC_SELECTED, L.selected.c_str());
  SetDlgItemTextA(dlg, CLC_BAD, L.bad.c_str());
  SetDlgItemTextA(dlg, CLC_FAR, L.farish.c_str());
  SetDlgItemTextA(dlg, CLC_SHORT, L.shortLived.c_str());
  SetDlgItemTextA(dlg, CLC_HIERR, L.hiErr.c_str());
  SetDlgItemTextA(dlg, CLC_UNSOLVED, L.unsolved.c_str());
  EnableWindow(GetDlgItem(dlg, CLC_CLEARBLIPS), L.clearBlipsEnabled ? TRUE : FALSE);
}

// Runs after the model has changed something: the labels are rewritten first, then the views are
// redrawn.
void AfterPreview(HWND dlg, CleanupDialogModel& m) {
  ShowCounts(dlg, m);
  RedrawAll(m.doc);
}

void CleanupInit(HWND dlg, CleanupDialogModel& m) {
  const CleanupLabels L = m.Labels();
  // The suffix is added to the title the dialog already has, of which at most 199 characters are
  // read.
  if (!L.titleSuffix.empty()) {
    char title[200] = "";
    GetWindowTextA(dlg, title, sizeof title);
    SetWindowTextA(dlg, (std::string(title) + L.titleSuffix).c_str());
  }
  // The numbers here give the ranges, steps and decimals; their starting values are replaced by
  // the model's when ShowSettings runs below, so that call must come after these.
  SetupSpin(dlg, CLC_THRES, 0, 0, 2, 100, 0.05, 2);
  SetupSpin(dlg, CLC_MINSHIFT, 0, 0, 5, 1000, 0.05, 2);
  SetupSpin(dlg, CLC_MINFRAMES, 1, 0, 6, 1000, 1, 0);
  SetupSpin(dlg, CLC_BADFRAC, 0, 0, 30, 100, 1, 1);
  SetupSpin(dlg, CLC_TOTALERR, 0, 0, 2, 100, 0.002, 3);
  SetupSpin(dlg, CLC_FRAME, 2, 0, 0, 1e9, 1, 0);
  // These buttons have to be toggles before ShowSettings presses the ones whose bits are set.
  for (int id : {CLC_SHOW, CLC_SEL_BAD, CLC_SEL_FAR, CLC_SEL_SHORT, CLC_SEL_HIERR, CLC_SEL_UNSOLVED, CLC_UNLOCK})
    if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) b->toggle = 1;
  ShowSettings(dlg, m);
  // The attached entry holds the saved position, so it is fetched before Place needs it. When it
  // is null, Place centres the dialog.
  VucEntry* e = VucAttach(IDM_TRACK_CLEANUP, 0, 1, reinterpret_cast<VucWindow>(dlg));
  Place(dlg, e);
  ShowWindow(dlg, SW_SHOW);
  if (TrkToolTips) TrkToolTips(&m.doc, &kCleanupTipTable, dlg, false);
  // The modal form starts the model's work through Init. The modeless form skips it, because the
  // user is then working in the main window.
  if (CleanupDialogState() == CLD_MODAL) {
    m.Init();
  } else {
    // Unlock is passed over so that the user can press it again to return to the modal form; it is
    // shown pressed for as long as the window is modeless.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (GetDlgCtrlID(c) != CLC_UNLOCK) EnableWindow(c, FALSE);
    SetPressed(dlg, CLC_UNLOCK, true);
  }
  // The counts are read after Init, so in the modal form they reflect what it did.
  ShowCounts(dlg, m);
  RedrawAll(m.doc);
}

// Ends the modal run with 6 or 7, and the modeless window to re-open modal.
void CleanupCommand(HWND dlg, CleanupDialogModel& m, const PanelEvent& e) {
  const int id = e.id;
  int32_t on = e.checked;
  // A Butt holds its pressed state itself, so that overrides the event's value; other controls
  // keep e.checked.
  if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) on = b->check > 0 ? 1 : 0;
  const int32_t r = m.Command(id, on);
  switch (r) {
    case CLR_END_FIX:
    case CLR_END_CLOSE:
    case CLR_TO_MODELESS:
    case CLR_TO_MODAL:
      // The dialog is about to end, so Unlock is disabled first and takes no further click.
      EnableWindow(GetDlgItem(dlg, CLC_UNLOCK), FALSE);
      // A change to modeless is reported as 7, the same result the close box gives; the other
      // three results pass through unchanged. CleanupClosed then decides whether to open the
      // dialog again.
      EndModalDialog(dlg, r == CLR_TO_MODELESS ? 7 : r);
      break;
    default:
      // These four commands can alter what other controls show, so all of them are loaded again.
      // Any other command leaves the settings on screen as they are.
      if (id == CLC_DEFAULTS || id == CLC_GETPREFS || id == CLC_PERCENT || id == CLC_HPIX) ShowSettings(dlg, m);
      AfterPreview(dlg, m);
      if (!m.flash.empty()) {
        // The flash list becomes the selection the views blink.
        m.flash.clear();
        // AfterPreview has already redrawn with the list filled; this second redraw runs with it
        // empty.
        RedrawAll(m.doc);
      }
      break;
  }
}

bool CleanupSpun(HWND dlg, CleanupDialogModel& m, int id, int flags) {
  double shown = 0;
  // The model returns true when the spinner should show a different number from the one just read,
  // and hands that number back in shown.
  if (m.Spinner(id, flags, SpinValue(reinterpret_cast<LPARAM>(GetDlgItem(dlg, id))), shown)) SpinnerStore(GetDlgItem(dlg, id), shown);
  // A notification with flags exactly 1 changes no labels and causes no redraw; every other one
  // does both.
  if (flags != 1) AfterPreview(dlg, m);
  return false;
}

// The close box, the stored place, and its save before the close is announced.
bool CleanupMessage(HWND dlg, CleanupDialogModel& m, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  switch (msg) {
    case WM_CLOSE:
      // The model's close handling is run in the modal form alone; in the modeless form the window
      // simply ends.
      if (CleanupDialogState() == CLD_MODAL) m.CloseBox();
      EndModalDialog(dlg, 7);
      *result = 1;
      return true;
    case WM_SAVE_VIEW_STATE:
      VucSaveWindow(reinterpret_cast<VucWindow>(dlg));
      *result = 1;
      return true;
    case WM_DESTROY:
      // The place must be saved before the detach, which ends the link between the window and its
      // entry. Returning false lets the host go on with its own handling of the message.
      VucSaveWindow(reinterpret_cast<VucWindow>(dlg));
      VucDetach(reinterpret_cast<VucWindow>(dlg));
      return false;
    default:
      return false;
  }
}

// Closed: a re-open in the other form is asked of the main window. The
// model may go with the dialog: its document is taken first.
void CleanupClosed(HWND, CleanupDialogModel& m) {
  SceneDoc& doc = m.doc;
  const bool again = CleanupDialogDestroyed();
  // Posted and not sent, so the command runs from the message loop after this dialog has finished
  // closing.
  if (again && AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, IDM_TRACK_CLEANUP, 0);
  // When the dialog is opening again the redraw is left to CleanupInit.
  if (!again) RedrawAll(doc);
}

// Unlock answers to BUTT_CLICK in a row of its own; the row with id 0 covers the remaining
// controls, and both lead to the same handler.
const ModalCommandRow kCleanupCommands[] = {
    {CLC_UNLOCK, ModalFn<CleanupCommand>, BUTT_CLICK},
    {0, ModalFn<CleanupCommand>},
};

// Modal, or a window of its own while "Unlock UI" is pressed; it places itself.
const ModalHostDef kCleanupHost = {
    .name = "clean-up",
    .dialog = IDD_CLEANUP,
    .setup = ModalFn<CleanupInit>,
    .commands = kCleanupCommands,
    .spinner = ModalFn<CleanupSpun>,
    .message = ModalFn<CleanupMessage>,
    .closed = [](HWND dlg, void* m) {
      // With no window the closing steps are skipped. The model is not deleted here, because
      // KeptCleanupDialog holds it, unlike the tool of the closest-in-3-D window below.
      if (dlg) CleanupClosed(dlg, *static_cast<CleanupDialogModel*>(m));
    },
    .okCancel = false,
    .listed = false,
};

// ---------------------------------------------------------------- closest in 3-D

const TipEntry kCoaCloseTips[] = {
    {6, "Coalesce the solved trackers that are closest in 3-D position, less than the Distance, changing the scene. "
        "This tool is used mainly for 360VR where positions are very well localized in 3-D."},
    {2339, "Largest distance between trackers that can be coalesced. Dragging the spinner will update the scene and "
           "statistics so you can assess the effect, but the changes will be cancelled when you release the spinner."},
    {2340, "The most trackers that will be merged before stopping"},
    {2341, "When off, only trackers with the same color can be merged (to be controllable). When on, trackers can be "
           "merged regardless of color."},
    {2342, "After a Coalesce operation, this shows the number of trackers that were merged and deleted. "},
    {0, nullptr},
};
TipTable kCoaCloseTipTable = {"coaclose", kCoaCloseTips, nullptr};
StaticRegistration<TipTable> kCoaCloseTipReg(TipTableList, kCoaCloseTipTable);

// The host is given the address of this variable in kCoaCloseHost, and CoaCloseCmd reads it to
// find out whether the window is open.
HWND g_coaclose = nullptr;
constexpr int IDC_COAL_MAXDIST = 2339, IDC_COAL_MAXMERGE = 2340, IDC_COAL_IGNCOLOR = 2341, IDC_COAL_RESULT = 2342;

void SaveCoaClose(HWND, CoaCloseTool& t, VucEntry* e) {
  if (!e) return;
  // These key names must match the ones in LoadCoaClose, or a stored setting would no longer be
  // found.
  e->SetDouble("maxdist", t.maxDist);
  e->SetInt("maxmerge", t.maxMerges);
  e->SetInt("igncolor", t.ignoreColor);
}

void LoadCoaClose(HWND, CoaCloseTool& t, VucEntry* e) {
  if (!e) return;
  // The current value is also passed as the fallback, so a key that was never stored leaves the
  // tool's own setting in place.
  e->GetDouble("maxdist", t.maxDist, t.maxDist);
  e->GetInt("maxmerge", t.maxMerges, t.maxMerges);
  e->GetInt("igncolor", t.ignoreColor, t.ignoreColor);
}

void CoaCloseSetup(HWND dlg, CoaCloseTool& t) {
  // Distances run from 0 to 10 in steps of 0.00001, and five decimals are needed for one step to
  // be visible.
  SetupSpin(dlg, IDC_COAL_MAXDIST, 0, 0, t.maxDist, 10, 0.00001, 5);
  SetupSpin(dlg, IDC_COAL_MAXMERGE, 1, 0, t.maxMerges, 1000, 1, 0);
  // The setup call sets the range and start value; the tool's values are then stored explicitly,
  // so the spinners agree with what Apply will use.
  SpinnerStore(GetDlgItem(dlg, IDC_COAL_MAXDIST), t.maxDist);
  SpinnerStore(GetDlgItem(dlg, IDC_COAL_MAXMERGE), t.maxMerges);
  SetChecked(dlg, IDC_COAL_IGNCOLOR, t.ignoreColor != 0);
  SetDlgItemTextA(dlg, IDC_COAL_RESULT, t.result.c_str());
  if (TrkToolTips) TrkToolTips(&t.doc, &kCoaCloseTipTable, dlg, false);
}

void CoaCloseApply(HWND dlg, CoaCloseTool& t, const PanelEvent&) {
  // The text stands in the result field while Apply works and is replaced by the tool's result
  // afterwards.
  SetDlgItemTextA(dlg, IDC_COAL_RESULT, "(pending)");
  {
    WaitCursor wait;
    t.Apply();
  }
  SetDlgItemTextA(dlg, IDC_COAL_RESULT, t.result.c_str());
  RedrawAll(t.doc);
}

// Only records the choice; nothing is merged or previewed here.
void CoaCloseColour(HWND, CoaCloseTool& t, const PanelEvent& e) { t.ignoreColor = e.checked ? 1 : 0; }

// Dragging the distance previews the merge; its release takes it back.
bool CoaCloseSpun(HWND dlg, CoaCloseTool& t, int id, int flags) {
  const double v = SpinValue(reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  if (id == IDC_COAL_MAXMERGE) {
    // The merge limit is taken when bit 2 is set, and the cast drops any fraction. It starts no
    // preview, so there is nothing to redraw.
    if (flags & 2) t.maxMerges = static_cast<int32_t>(v);
    return false;
  }
  if (id != IDC_COAL_MAXDIST) return false;
  // This exact test must come first: 7 contains bits 1, 2 and 4, so the bit test below would
  // otherwise take a typed value for the start of a drag.
  if (flags == 7) {
    t.maxDist = v;  // a typed value or one step: no preview
  } else if (flags & 1) {
    t.BeginPreview();
  } else if (flags & 2) {
    // The dragged value goes to the preview as an argument, and the result text is renewed with
    // each change so the effect can be judged during the drag.
    t.Preview(v);
    SetDlgItemTextA(dlg, IDC_COAL_RESULT, t.result.c_str());
  } else if (flags & 4) {
    t.EndPreview(false);
  } else if (flags & 8) {
    t.EndPreview(true);
    // The spinner is written back from maxDist, so after the preview ends it shows the distance
    // the tool really holds.
    SpinnerStore(GetDlgItem(dlg, id), t.maxDist);
  }
  RedrawAll(t.doc);
  return false;
}

// A preview under way is kept, and saved with the window's place.
void CoaCloseClosing(HWND, CoaCloseTool& t) { t.EndPreview(true); }

// Control 6 is the Coalesce button. The distance and merge spinners have no rows, since they
// arrive through CoaCloseSpun, and the row with id 0 ends the table.
constexpr ModalCommandRow kCoaCloseCommands[] = {
    {6, ModalFn<CoaCloseApply>},
    {IDC_COAL_IGNCOLOR, ModalFn<CoaCloseColour>},
    {0, nullptr},
};

// The host owns the tool through this table: closing ends a running preview, save stores the
// settings, and closed deletes the object that CoaCloseCmd allocated. Nothing may use the tool
// after closed has run.
const ModalHostDef kCoaCloseHost = {
    .name = "Coalesce Closest in 3-D",
    .dialog = IDD_COACLOSE,
    .setup = ModalFn<CoaCloseSetup>,
    .commands = kCoaCloseCommands,
    .place = IDM_LAUNCH_COACLOSE,
    .load = ModalFn<LoadCoaClose>,
    .save = ModalFn<SaveCoaClose>,
    .spinner = ModalFn<CoaCloseSpun>,
    .closed = [](HWND, void* state) { delete static_cast<CoaCloseTool*>(state); },
    .window = &g_coaclose,
    .placing = PanelPlace::CheckedOrCentred,
    .closing = ModalFn<CoaCloseClosing>,
};

// ---------------------------------------------------------------- nearby by 2-D similarity

const TipEntry kCoalesceTips[] = {
    {1, "Examine trackers to count how many can be coalesced, but do not do it."},
    {6, "Coalesce the trackers, changing the scene"},
    {2, "Cancel without coalescing"},
    {1617, "Largest distance between trackers that can be coalesced"},
    {1619, "Increase/decrease chance of coalescing at maximum distance"},
    {1621, "How consistently must trackers be close together?"},
    {1622, "When checked, trackers must have non-overlapping frame ranges"},
    {1625, "Only selected trackers are eligible for coalescing"},
    {1623, "When off, supervised non-ZWT trackers can not be coalesced"},
    {1624, "After Examine, shows number of trackers that will be eliminated when the coalesce occurs"},
    {1626, "Return parameter settings to factory defaults"},
    {0, nullptr},
};
TipTable kCoalesceTipTable = {"coalesce", kCoalesceTips, nullptr};
StaticRegistration<TipTable> kCoalesceTipReg(TipTableList, kCoalesceTipTable);

constexpr int IDC_CO_DIST = 1617, IDC_CO_SHARP = 1619, IDC_CO_CONS = 1621, IDC_CO_NONOVER = 1622,
              IDC_CO_SUPERV = 1623, IDC_CO_COUNT = 1624, IDC_CO_ONLYSEL = 1625, IDC_CO_DEFAULTS = 1626;

// Copies the settings to the controls and never the other way; CoalesceSpun and Flag carry changes
// back.
void ShowCoalesce(HWND dlg, const CoalesceSettings& s) {
  SpinnerStore(GetDlgItem(dlg, IDC_CO_DIST), s.distance);
  SpinnerStore(GetDlgItem(dlg, IDC_CO_SHARP), s.sharpness);
  SpinnerStore(GetDlgItem(dlg, IDC_CO_CONS), s.consistency);
  SetChecked(dlg, IDC_CO_NONOVER, s.nonOverlapOnly != 0);
  SetChecked(dlg, IDC_CO_SUPERV, s.includeSupervised != 0);
  SetChecked(dlg, IDC_CO_ONLYSEL, s.onlySelected != 0);
}

void SaveCoalesce(HWND dlg, const CoalesceSettings& s) {
  // Saving the window's place returns the entry that also stores the settings; without an entry
  // neither keys nor values are written.
  if (VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(dlg))) {
    e->SetDouble("coadist", s.distance);
    e->SetDouble("sharp", s.sharpness);
    // The consistency setting is stored under "thres", and CoalesceSetup reads it under that name,
    // so both must change together.
    e->SetDouble("thres", s.consistency);
    e->SetInt("incl_superv", s.includeSupervised);
    e->SetInt("incl_onlysel", s.onlySelected);
    e->SetInt("nonoverlap_only", s.nonOverlapOnly);
  }
}

void CoalesceSetup(HWND dlg, CoalesceTool& t) {
  // The starting values given here are replaced by ShowCoalesce once the stored settings have been
  // read.
  SetupSpin(dlg, IDC_CO_DIST, 0, 0, 3, 100, 0.05, 2);
  SetupSpin(dlg, IDC_CO_SHARP, 0, 0, 0.3, 1, 0.01, 2);
  // Consistency cannot go below 0.01, whereas distance and sharpness may be 0.
  SetupSpin(dlg, IDC_CO_CONS, 0, 0.01, 0.9, 1, 0.01, 2);
  VucEntry* e = VucAttach(IDM_TRACK_COALESCE, 0, 1, reinterpret_cast<VucWindow>(dlg));
  if (e) {
    CoalesceSettings& s = t.settings;
    // Stored values take precedence over those CoalesceCmd copied from the process settings; each
    // current value is the fallback for a key that is absent.
    e->GetDouble("coadist", s.distance, s.distance);
    e->GetDouble("sharp", s.sharpness, s.sharpness);
    e->GetDouble("thres", s.consistency, s.consistency);
    e->GetInt("incl_superv", s.includeSupervised, s.includeSupervised);
    e->GetInt("incl_onlysel", s.onlySelected, s.onlySelected);
    e->GetInt("nonoverlap_only", s.nonOverlapOnly, s.nonOverlapOnly);
  }
  ShowCoalesce(dlg, t.settings);
  Place(dlg, e);
  if (TrkToolTips) TrkToolTips(&t.doc, &kCoalesceTipTable, dlg, false);
}

// Examine (the dialog's OK) counts what Coalesce would remove.
bool Examine(HWND dlg, CoalesceTool& t) {
  // Put up before the count starts, so the field does not show an earlier number as if it belonged
  // to this run.
  SetDlgItemTextA(dlg, IDC_CO_COUNT, "(pending)");
  int32_t n = 0;
  {
    WaitCursor wait;
    n = CoalesceExamineStep(t);
  }
  // Marks the count as matching the present settings; changing a spinner or a box, or restoring
  // the defaults, sets it back to 0.
  t.examined = 1;
  char text[64];
  std::snprintf(text, sizeof text, "%d trackers", n);
  SetDlgItemTextA(dlg, IDC_CO_COUNT, text);
  RedrawAll(t.doc);
  // False keeps the dialog open after Examine, while CancelCoalesce returns true to let it close.
  return false;
}

// Cancel takes back what Examine kept.
bool CancelCoalesce(HWND dlg, CoalesceTool& t) {
  // A kept examine is one undo step in the document. The flag is cleared with the undo, so the
  // step cannot be taken back twice.
  if (t.keptExamine) {
    t.doc.UndoStep();
    t.keptExamine = 0;
    RedrawAll(t.doc);
  }
  // The settings are stored even on cancel, so the next opening starts from them.
  SaveCoalesce(dlg, t.settings);
  return true;
}

void Coalesce(HWND dlg, CoalesceTool& t, const PanelEvent& e) {
  // The window must still exist when its place is saved, so this comes before the dialog ends.
  // Nothing is merged here: the id, 6, becomes the result, and CoalesceCmd does the merge after
  // the dialog has gone.
  SaveCoalesce(dlg, t.settings);
  EndModalDialog(dlg, e.id);
}

void Defaults(HWND dlg, CoalesceTool& t, const PanelEvent&) {
  // A newly built CoalesceSettings carries the defaults, which ShowCoalesce then puts on screen.
  t.settings = CoalesceSettings();
  ShowCoalesce(dlg, t.settings);
  t.examined = 0;
}

// The non-overlap, supervised and only-selected boxes.
void Flag(HWND, CoalesceTool& t, const PanelEvent& e) {
  // The conditional below picks the field to assign to, and any id other than the first two lands
  // on onlySelected. The command table must therefore send only the three box ids here.
  CoalesceSettings& s = t.settings;
  (e.id == IDC_CO_NONOVER ? s.nonOverlapOnly : e.id == IDC_CO_SUPERV ? s.includeSupervised : s.onlySelected) =
      e.checked;
  t.examined = 0;
}

// A changed or released spinner's value; what was examined is stale.
bool CoalesceSpun(HWND dlg, CoalesceTool& t, int id, int flags) {
  // Notifications with neither bit 2 nor bit 8 are ignored: flags 1 or 4 alone change nothing,
  // while 7 contains bit 2 and is handled.
  if (!(flags & 2) && !(flags & 8)) return false;
  const double v = SpinValue(reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  if (id == IDC_CO_DIST) t.settings.distance = v;
  if (id == IDC_CO_SHARP) t.settings.sharpness = v;
  if (id == IDC_CO_CONS) t.settings.consistency = v;
  t.examined = 0;
  return false;
}

// The close box keeps the settings for the next opening and coalesces nothing.
bool CoalesceMessage(HWND dlg, CoalesceTool& t, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  *result = 1;
  if (msg == WM_SAVE_VIEW_STATE) {
    SaveCoalesce(dlg, t.settings);
    return true;
  }
  if (msg != WM_CLOSE) return false;
  // Keeps the settings for the running process, from which CoalesceCmd fills the next tool;
  // SaveCoalesce then stores them with the window's entry.
  CoalesceProcessSettings() = t.settings;
  SaveCoalesce(dlg, t.settings);
  // Result 2 is the same as Cancel's, so CoalesceCmd returns without merging.
  EndModalDialog(dlg, 2);
  return true;
}

// Examine (1) and Cancel (2) have no rows, because the host's ok and cancel members handle them.
constexpr ModalCommandRow kCoalesceCommands[] = {
    {6, ModalFn<Coalesce>},
    {IDC_CO_DEFAULTS, ModalFn<Defaults>},
    {IDC_CO_NONOVER, ModalFn<Flag>},
    {IDC_CO_SUPERV, ModalFn<Flag>},
    {IDC_CO_ONLYSEL, ModalFn<Flag>},
    {0, nullptr},
};

// Examine is its OK, Coalesce (6) and Cancel (2) end it with their ids.
const ModalHostDef kCoalesceHost = {
    .name = "Coalesce Nearby Trackers",
    .dialog = IDD_COALESCE,
    .setup = ModalFn<CoalesceSetup>,
    .commands = kCoalesceCommands,
    .ok = ModalFn<Examine>,
    .cancel = ModalFn<CancelCoalesce>,
    .cancelResult = 2,
    .spinner = ModalFn<CoalesceSpun>,
    .message = ModalFn<CoalesceMessage>,
    .closed = [](HWND dlg, void*) { VucDetach(reinterpret_cast<VucWindow>(dlg)); },
};

}  // namespace

void OpenCleanupDialog(SceneDoc& doc) {
  // Action 0 refuses, 1 opens the modal form and any other value opens the modeless one.
  const int32_t action = CleanupOpenAction(doc);
  // A borrowed pointer: KeptCleanupDialog remains the owner, and the model may go with the dialog,
  // so it is not used after the dialog has run.
  CleanupDialogModel* m = KeptCleanupDialog().get();
  if (action == 0 || !m) {
    MessageBeep(static_cast<UINT>(-1));
    return;
  }
  if (action == 1)
    RunModalDialog(kCleanupHost, AppMainWnd, m);
  else
    OpenHostWindow(kCleanupHost, AppMainWnd, m);
  // Uses the doc argument and not the model's document, since the model may no longer exist here.
  RedrawAll(doc);
}

void CoaCloseCmd(SceneDoc& doc) {
  // The command works as a switch: when the window is already open, it is closed instead of opened
  // a second time.
  if (g_coaclose && IsWindow(g_coaclose)) {
    SendMessageA(g_coaclose, WM_CLOSE, 0, 0);
    return;
  }
  // The new tool passes to the host window and is deleted by the closed entry of kCoaCloseHost.
  OpenHostWindow(kCoaCloseHost, AppMainWnd, new CoaCloseTool(doc));
}

void CoalesceCmd(SceneDoc& doc) {
  // A non-null result is the text that tells the user why coalescing cannot start; null means it
  // may go ahead.
  if (const char* why = CoalesceRefusal(doc, doc.activeObject)) {
    MessageBoxA(AppMainWnd, why, "Zentrovue: Coalesce nearby trackers", MB_OK | MB_ICONERROR);
    return;
  }
  // The tool can live on the stack because RunModalDialog returns only after the dialog has ended.
  CoalesceTool tool(doc);
  tool.settings = CoalesceProcessSettings();
  const INT_PTR r = RunModalDialog(kCoalesceHost, AppMainWnd, &tool);
  // Only the Coalesce button gives 6; Cancel and the close box both give 2 and end the command
  // here.
  if (r != 6) return;
  {
    WaitCursor wait;
    // Runs with the settings as the dialog left them in tool, after the dialog has closed.
    CoalesceRun(tool);
  }
  RedrawAll(doc);
}

void RegisterCleanupAndCoalesce() {
  // The lambdas drop the integer argument that menu handlers receive, as none of the three
  // commands uses it.
  RegisterMenuCommand(IDM_TRACK_CLEANUP, [](SceneDoc& doc, int32_t) { OpenCleanupDialog(doc); });
  RegisterMenuCommand(IDM_LAUNCH_COACLOSE, [](SceneDoc& doc, int32_t) { CoaCloseCmd(doc); });
  RegisterMenuCommand(IDM_TRACK_COALESCE, [](SceneDoc& doc, int32_t) { CoalesceCmd(doc); });
}
