// The "Add many trackers" dialog (175, modal): filters over the harvested
// candidates with a live count, the new trackers' properties, and the
// settings kept in the dialog's view-configuration entry.
#include "tools/addmany.h"

#include "controls/gui.h"
// The Windows headers' old pointer qualifiers would eat engine field names.
#undef far
#undef near

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/panelhost.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "features/harvest.h"
#include "foundation/statreg.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "tools/trkpanel.h"
#include "viewmodel/base/addmany.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int32_t IDD_ADDMANY = 175;
// The radio buttons' ids are not listed here: HARVEST_EITHER, HARVEST_SPOTS and HARVEST_CORNERS
// serve both as control ids and as the stored blip type.
enum : int {
  AMC_START = 1579, AMC_END = 1581, AMC_OVERLAP = 1583, AMC_DEFAULTS = 1584, AMC_LOSTNESS = 1586,
  AMC_MINLEN = 1588, AMC_AVGERR = 1590, AMC_PEAKERR = 1592, AMC_AMPL = 1594, AMC_LASSO = 1595,
  AMC_DESIRED = 1597, AMC_AVAILABLE = 1598, AMC_SELECTED = 1599, AMC_REGULAR = 1600, AMC_SETCOLOR = 1601,
  AMC_SWATCH = 1602, AMC_REFETCH = 1603,
};
// Setup starts this timer, Message stops it on its first tick, and Closed stops it if the dialog
// ends before that.
constexpr UINT_PTR kFetchTimer = 0;

const TipEntry kAddManyTips[] = {
    {AMC_START, "Starting frame# of the region of interest"},
    {AMC_END, "Ending frame# of the region of interest"},
    {AMC_OVERLAP, "Number of frames in the region that trackers should include"},
    {AMC_MINLEN, "Minimum number of frames required for added trackers"},
    {AMC_AMPL, "Minimum amplitude of added trackers"},
    {AMC_AVGERR, "Maximum allowable average rms error in hpix"},
    {AMC_PEAKERR, "Maximum allowable peak rms error in hpix"},
    {AMC_LOSTNESS, "Maximum allowable distance to a tracker, multiples of world size. Click the Re-fetch possibles "
                   "button after changing this."},
    {AMC_LASSO, "Trackers must fall within the last lasso-select done in camera view"},
    {AMC_AVAILABLE, "Number of trackers satisfying requirements"},
    {AMC_DESIRED, "Maximum number of trackers to be added"},
    {AMC_SELECTED, "New trackers should be selected after creation"},
    {AMC_REGULAR, "Create normal trackers, instead of zero-weighted trackers"},
    {AMC_SETCOLOR, "Set the display color of the new trackers to the swatch"},
    {AMC_SWATCH, "Color of new trackers, if \"set\" checkbox is on"},
    {AMC_DEFAULTS, "Restore settings to defaults"},
    {AMC_REFETCH, "Re-check possible trackers after change in \"lostness\""},
    {0, nullptr},
};
TipTable kAddManyTipTable = {"addmany", kAddManyTips, nullptr};
StaticRegistration<TipTable> kAddManyTipReg(TipTableList, kAddManyTipTable);

void SetChecked(HWND dlg, int id, bool on) { SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : 0, 0); }

Spinner* SpinnerAt(HWND dlg, int id) { return ControlOf<Spinner>(GetDlgItem(dlg, id)); }

// The value is held within the limits the spinner already has, so SpinnerSetup must have run
// first. With a range of 0 to 300, a stored 500 is shown as 300; the setting itself is not written
// here.
void Show(HWND dlg, int id, double v) {
  if (Spinner* s = SpinnerAt(dlg, id)) SpinnerStore(s->window, std::clamp(v, s->m.minimum, s->m.maximum));
}

class WaitCursor {
 public:
  explicit WaitCursor(HWND w) : saved_(SetCursor(GetCursorById(32514, IsHighDpi(w)))) {}
  ~WaitCursor() { SetCursor(saved_); }

 private:
  HCURSOR saved_;
};

void RedrawAll(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  RefreshAfterCommand(doc);
}

// Runs on WM_SAVE_VIEW_STATE and again on closing. Without a view entry for the window nothing is
// stored.
void SaveSettings(HWND dlg, Harvester& h) {
  if (VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(dlg))) StoreHarvestSettings(*e, h.settings);
}

void Show(HWND dlg, Harvester& h) {
  const HarvestSettings& s = h.settings;
  Show(dlg, AMC_MINLEN, s.minlen);
  // The setting is a whole number on a scale of 65535 and the spinner shows a fraction: 16384
  // appears as 0.250. Spun converts back.
  Show(dlg, AMC_AMPL, s.minampl / 65535.0);
  Show(dlg, AMC_AVGERR, s.maxavgerr);
  Show(dlg, AMC_PEAKERR, s.maxpeakerr);
  Show(dlg, AMC_LOSTNESS, s.wmult);
  Show(dlg, AMC_START, s.interestStart);
  Show(dlg, AMC_END, s.interestStop);
  Show(dlg, AMC_OVERLAP, s.minoverlap);
  Show(dlg, AMC_DESIRED, s.npnt);
  SetChecked(dlg, AMC_LASSO, s.use_lasso != 0);
  for (int id : {HARVEST_EITHER, HARVEST_SPOTS, HARVEST_CORNERS}) SetChecked(dlg, id, s.bliptype_id == id);
  SetChecked(dlg, AMC_REGULAR, s.make_regular != 0);
  SetChecked(dlg, AMC_SELECTED, s.select_new != 0);
  SetChecked(dlg, AMC_SETCOLOR, s.set_color != 0);
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, AMC_SWATCH))) {
    // The colour is written straight into the control, which therefore has to be invalidated to be
    // drawn with it.
    sw->colour = static_cast<COLORREF>(s.color);
    InvalidateRect(sw->window, nullptr, TRUE);
  }
}

// The number is what Select() returns for the settings as they stand, so a handler must write its
// setting before calling this.
void ShowAvailable(HWND dlg, Harvester& h) {
  char text[64];
  std::snprintf(text, sizeof text, "Available: %d", h.Select());
  SetDlgItemTextA(dlg, AMC_AVAILABLE, text);
}

// Takes a spinner's new value into the settings and counts again. Notifications without SPF_CHANGE
// are ignored, and every path returns false.
bool Spun(HWND dlg, Harvester& h, int id, int flags) {
  Spinner* sp = SpinnerAt(dlg, id);
  if (!sp || !(flags & SPF_CHANGE)) return false;
  const double v = sp->m.value;
  // Whole-number settings take the rounded value, 12.6 becoming 13; the error limits and the
  // lostness keep the fraction in v.
  const int32_t iv = static_cast<int32_t>(std::lround(v));
  HarvestSettings& s = h.settings;
  switch (id) {
    // An end of the region also moves the document to that frame and redraws it, so the user sees
    // the frame being picked. This case counts for itself and returns, which avoids the second
    // count below.
    case AMC_START:
    case AMC_END:
      (id == AMC_START ? s.interestStart : s.interestStop) = iv;
      ShowAvailable(dlg, h);
      SetCurrentFrame(h.doc, iv);
      RedrawAll(h.doc);
      return false;
    case AMC_OVERLAP: s.minoverlap = iv; break;
    // Only the multiple changes here. ComputeLostness is called from Refetch, hence the separate
    // button.
    case AMC_LOSTNESS: s.wmult = v; break;
    case AMC_MINLEN: s.minlen = iv; break;
    case AMC_AVGERR: s.maxavgerr = v; break;
    case AMC_PEAKERR: s.maxpeakerr = v; break;
    // The reverse of Show: 0.25 * 65535 is 16383.75, stored as 16384.
    case AMC_AMPL: s.minampl = static_cast<int32_t>(std::lround(v * 65535)); break;
    case AMC_DESIRED: s.npnt = iv; break;
    default: return false;
  }
  ShowAvailable(dlg, h);
  return false;
}

// The order matters: spinners get their ranges, then the kept settings are restored, then Show
// writes those settings through the ranges. Showing first would leave the controls on the values
// from before the restore.
void Setup(HWND dlg, Harvester& hv) {
  Harvester* h = &hv;
  const HarvestSettings& s = h->settings;
  // Both end frames count: 0 to 99 gives 100, the upper limit for the minimum length and the
  // overlap.
  const int32_t len = h->LastFrame() - h->FirstFrame() + 1;
  struct Setup {
    int id, kind;
    double lo, v, hi, step;
  } spins[] = {
      {AMC_MINLEN, SPK_INT, 0, double(s.minlen), double(len), 1},
      {AMC_AMPL, SPK_PLAIN, 0, s.minampl / 65535.0, 1, 0.002},
      {AMC_AVGERR, SPK_PLAIN, 0, s.maxavgerr, 100, 0.05},
      {AMC_PEAKERR, SPK_PLAIN, 0, s.maxpeakerr, 100, 0.05},
      {AMC_START, SPK_INT, double(h->FirstFrame()), double(s.interestStart), double(h->LastFrame()), 1},
      {AMC_END, SPK_INT, double(h->FirstFrame()), double(s.interestStop), double(h->LastFrame()), 1},
      {AMC_OVERLAP, SPK_INT, 0, double(s.minoverlap), double(len), 1},
      {AMC_DESIRED, SPK_INT, 0, double(s.npnt), 100000, 1},
      {AMC_LOSTNESS, SPK_PLAIN, 0.01, s.wmult, 100, 0.05},
  };
  for (const Setup& p : spins)
    if (HWND w = GetDlgItem(dlg, p.id)) SpinnerSetup(w, p.kind, p.lo, p.v, p.hi, p.step);
  if (HWND w = GetDlgItem(dlg, AMC_AMPL)) SpinnerSetDecimals(w, 3);
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, AMC_SWATCH))) sw->owner = dlg;
  VucEntry* e = VucAttach(IDM_TRACK_MANYMORE, 0, 1, reinterpret_cast<VucWindow>(dlg));
  if (e) RestoreHarvestSettings(*e, h->settings);
  Show(dlg, hv);
  VucRect r;
  HWND parent = GetParent(dlg);
  // A kept placement is used only when it has some width, and only its corner is taken; the size
  // stays as the dialog was created.
  if (e && e->GetRect("placement", r) && r.right > r.left) {
    SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    RECT o{}, d{};
    if (!parent || !GetWindowRect(parent, &o)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &o, 0);
    GetWindowRect(dlg, &d);
    const int w = d.right - d.left, hgt = d.bottom - d.top;
    // Centred on the parent, or on the work area when there is no parent rectangle. With a parent
    // from 100 to 1100 and a dialog 400 wide, the left edge is 100 + (1000 - 400) / 2 = 400.
    SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - hgt) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (TrkToolTips) TrkToolTips(&h->doc, &kAddManyTipTable, dlg, false);
  // The first gathering waits 250 ms so that the dialog can appear before the work blocks it.
  // Message turns the tick into a Refetch.
  h->fetchPending = 1;
  SetTimer(dlg, kFetchTimer, 250, nullptr);
}

void Defaults(HWND dlg, Harvester& h, const PanelEvent&) {
  h.SetDefaults();
  Show(dlg, h);
  ShowAvailable(dlg, h);
}

void Lasso(HWND dlg, Harvester& h, const PanelEvent& e) {
  h.settings.use_lasso = e.checked ? 1 : 0;
  ShowAvailable(dlg, h);
}

// The check boxes that only set their flag.
void Flag(HWND, Harvester& h, const PanelEvent& e) {
  HarvestSettings& s = h.settings;
  // Any id other than the first two falls to set_color, so a further check box routed here needs
  // its own case.
  int32_t& flag = e.id == AMC_SELECTED ? s.select_new : e.id == AMC_REGULAR ? s.make_regular : s.set_color;
  flag = e.checked ? 1 : 0;
}

void Colour(HWND dlg, Harvester& h, const PanelEvent&) {
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, AMC_SWATCH))) h.settings.color = static_cast<int32_t>(sw->colour);
  h.settings.set_color = 1;
  SetChecked(dlg, AMC_SETCOLOR, true);
}

void Refetch(HWND dlg, Harvester& h, const PanelEvent&) {
  SetDlgItemTextA(dlg, AMC_AVAILABLE, "Available: pending");
  // Gathering blocks the message loop, so the "pending" text has to be painted now or it would not
  // be seen.
  UpdateWindow(GetDlgItem(dlg, AMC_AVAILABLE));
  WaitCursor wait(dlg);
  h.ComputeLostness();
  h.ClearTracks();
  h.Gather();
  ShowAvailable(dlg, h);
}

void BlipType(HWND dlg, Harvester& h, const PanelEvent& e) {
  h.settings.bliptype_id = e.id;
  for (int r : {HARVEST_EITHER, HARVEST_SPOTS, HARVEST_CORNERS}) SetChecked(dlg, r, r == e.id);
  ShowAvailable(dlg, h);
}

constexpr ModalCommandRow kCommands[] = {
    {AMC_DEFAULTS, ModalFn<Defaults>},    {AMC_LASSO, ModalFn<Lasso>},        {AMC_SELECTED, ModalFn<Flag>},
    {AMC_REGULAR, ModalFn<Flag>},         {AMC_SETCOLOR, ModalFn<Flag>},      {AMC_SWATCH, ModalFn<Colour>},
    {AMC_REFETCH, ModalFn<Refetch>},      {HARVEST_EITHER, ModalFn<BlipType>}, {HARVEST_SPOTS, ModalFn<BlipType>},
    {HARVEST_CORNERS, ModalFn<BlipType>}, {0, nullptr},
};

// The first count of what is available comes once the dialog shows; its
// settings are kept with its place.
bool Message(HWND dlg, Harvester& h, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = 1;
  if (msg == WM_SAVE_VIEW_STATE) {
    SaveSettings(dlg, h);
    return true;
  }
  if (msg != WM_TIMER) return false;
  if (wparam != kFetchTimer) {
    *result = 0;
    return true;
  }
  // Stopping the timer on its first tick makes it a one-shot.
  KillTimer(dlg, kFetchTimer);
  if (h.fetchPending) {
    h.fetchPending = 0;
    // Posted rather than called, the fetch takes the same path as a click on the button and starts
    // after this message is done.
    PostMessageA(dlg, WM_COMMAND, AMC_REFETCH, 0);
  }
  return true;
}

// The timer may still be running if the dialog is closed within its first 250 ms. The settings are
// saved while the window is still attached to its view entry.
void Closed(HWND dlg, Harvester& h) {
  KillTimer(dlg, kFetchTimer);
  SaveSettings(dlg, h);
  VucDetach(reinterpret_cast<VucWindow>(dlg));
}

const ModalHostDef kHost = {
    .name = "Add many trackers",
    .dialog = IDD_ADDMANY,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .spinner = ModalFn<Spun>,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

// The program's form of the tool's hooks: the dialog over the main window,
// the wait cursor and the redraw of every window.
class Win32HarvestHooks final : public HarvestHooks {
 public:
  int32_t RunDialog(Harvester& h, void* parent) override {
    const INT_PTR r = RunModalDialog(kHost, static_cast<HWND>(parent), &h);
    // OK gives 1; cancel and a failed dialog alike give 2.
    return r == IDOK ? 1 : 2;
  }
  // One cursor is remembered, so calls must alternate between on and off: a second on would
  // remember the wait cursor itself.
  void SetWaitCursor(bool on) override {
    static HCURSOR saved = nullptr;
    if (on)
      saved = SetCursor(GetCursorById(32514, AppMainWnd ? IsHighDpi(AppMainWnd) : 0));
    else
      SetCursor(saved);
  }
  // The leading :: reaches the function above; without it the method would call itself.
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc); }
};

Win32HarvestHooks gHooks;

}  // namespace

HarvestHooks& ProgramHarvestHooks() { return gHooks; }

void RegisterAddManyCommand() {
  RegisterMenuCommand(IDM_TRACK_MANYMORE, [](SceneDoc& doc, int32_t) {
    AddManyTrackers(doc, doc.activeObject, doc.currentFrame, UiState(doc).lastLasso, AppMainWnd);
  });
}

