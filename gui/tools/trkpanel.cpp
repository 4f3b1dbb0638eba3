/*
 * Drives the tracker panel: a host table, kHost, sends the dialog's setup, spinner, button,
 * frame-edit and close events to handlers here, which turn them into document commands or mode
 * changes. After a button command the panel is redrawn from a view computed from the document, so
 * the controls follow the document and hold little state of their own. A spinner drag is the
 * exception: while g_spinner.open is set, the panel is left alone and just the other views follow.
 * RegisterTrackerTools has to run before the panel can be opened through the panel registry, and
 * it also supplies the tooltip function. The functions after the anonymous namespace are callable
 * from elsewhere, and the panel's own setup and refresh use them too.
 */
#include "tools/trkpanel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/testdoors.h"
#include "controls/panelset.h"
#include "controls/textctl.h"
#include "foundation/statreg.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tools/finetune.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkpanel.h"
#include "viewmodel/base/trkcmds.h"

// Null until RegisterTrackerTools stores the caller's function. Setup and SetTip test it first and
// skip tooltips while it is null.
DialogTipsFn TrkToolTips = nullptr;

namespace {

constexpr int32_t kPanel = 0;
constexpr int32_t IDD_TRKPANEL = 105, IDD_TRKPANEL_WIDE = 184, IDD_NNCHOOSER = 239;
constexpr int32_t IDC_NN_MODEL = 2333;

// Fixed tooltip text by control id, closed by the row with id 0 and a null text. New rows go
// before that one. SetTip later replaces the text of the enable, direction and done buttons to
// match the selection.
const TipEntry kTips[] = {
    {1052, "Create new trackers in camera view on left click."},
    {2148, "Channel(s) used for tracking this tracker."},
    {1062, "Delete selected trackers etc. If nothing selected, toggle delete-trackers mode."},
    {1054, "Trackers are done and locked, don't track further."},
    {1050, "Tracker runs forwards or backwards in shot."},
    {1049, "Tracker is enabled for this frame. Right-, shift-, or control-click to delete/truncate/remove all keys."},
    {2264, "Tracker is hand-animated: spline interpolate keys over this range of frames (animated). Right-, shift-, or "
           "control-click to delete/truncate/remove all keys."},
    {1048, "Gain control for monitor window."},
    {1051, "Brightness control for monitor window."},
    {1070, "Add position key; right-click to kill; shift-right to truncate."},
    {1059, "Make a key automatically after this many frames."},
    {1061, "Frames of mixing before keys."},
    {1030, "Horizontal position, -1 to +1. Right-click kills key, shift-right truncate."},
    {1034, "Vertical position, -1 to +1. Right-click kills key, shift-right truncates."},
    {1038, "Tracker's size."},
    {1042, "Width/Height ratio of tracker."},
    {1045, "Horizontal search region."},
    {1047, "Vertical search region."},
    {2054, "Horizontal tracker offset."},
    {2056, "Vertical tracker offset."},
    {2299, "Edit Offset. When on, Nudge affects the offset, and offset keys are shown on the timebar. When off, Nudge "
           "affects the tracker, and tracker keys are shown."},
    {2057, "Offset channel is active and used (animated). Right-, shift-, or control-click to delete/truncate/remove "
           "all keys."},
    {2058, "Clone existing tracker(s) to create new offset trackers"},
    {1221, "Type(match, dark, bright, symmetric, planar, neural). Right-click to swap match/symm or dark/bright, or set "
           "neural net type."},
    {1349, "Tracker's weight during solving. (Experts!)"},
    {1223, "Finalize Tracker: filter, fill gaps."},
    {1418, "Toggle Zero-Weighted-Tracker(ZWT) status"},
    {1420, "Set 2-D key at its exact 3-D location"},
    {1605, "Tracker (unselected) color. Right-click for default"},
    {2192, "Cliffhanger: no automatic shutoff near the image's edge, during supervised tracking "},
    {0, nullptr},
};
TipTable kTipTable = {"trkpanel", kTips, nullptr};
StaticRegistration<TipTable> kTipReg(TipTableList, kTipTable);

// The position in this list is the state number that the Type button passes unchanged to
// TrkSetType, so the order must stay in step with the tracker type values. "Planar", for example,
// is state 4. The channel names below are tied to TrkSetChannel in the same way.
const char* const kTypeNames[6] = {"Match", "Dark", "Bright", "Symm", "Planar", "Neural"};
const char* const kChannelNames[6] = {"RGB", "Red", "Green", "Blue", "Lum", "Plnr"};

// Lives across notifications, because one drag arrives as many separate calls. Its open flag tells
// OnSpinner that a drag is under way and tells Closed that one was cut short.
TrkPanelSpinner g_spinner;

Butt* ButtOf(HWND dlg, int id) { return ControlOf<Butt>(GetDlgItem(dlg, id)); }
bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

// Calls EnableWindow just when the state really changes, since a refresh runs after every command
// and would otherwise disturb controls that are already right. IsWindowEnabled answers a BOOL, so
// it is reduced to a bool before the comparison. An id that the dialog lacks is ignored.
void Enable(HWND dlg, int id, bool on) {
  HWND w = GetDlgItem(dlg, id);
  if (w && (IsWindowEnabled(w) != FALSE) != on) EnableWindow(w, on ? TRUE : FALSE);
}

void ShowButt(HWND dlg, int id, int32_t check, bool enabled) {
  if (Butt* b = ButtOf(dlg, id)) b->SetCheckEnable(check, enabled ? 1 : 0);
}


// Sends a tooltip when its text differs from the one last held in its slot. The enable button uses
// slot 0, the backwards button slot 1, and any other id slot 2, so a further button with changing
// tips needs a slot of its own. The entry points into the static string, not at the caller's text,
// which may be a temporary; the table around it lives just for the call.
void SetTip(SceneDoc& doc, HWND dlg, int id, const std::string& text) {
  if (!TrkToolTips) return;
  static std::string held[3];
  const int slot = id == TPC_ENABLE ? 0 : id == TPC_BACKWARDS ? 1 : 2;
  if (held[slot] == text) return;
  held[slot] = text;
  TipEntry one[2] = {{id, held[slot].c_str()}, {0, nullptr}};
  TipTable table = {"trkpanel", one, nullptr};
  TrkToolTips(&doc, &table, dlg, true);
}


// Gives each spinner its limits, starting value, step and decimals. The columns run low, start,
// high, so TPC_WEIGHT goes from -5 to 10, starts at 1, moves by 0.01 and shows three decimals. A
// control the dialog doesn't have is skipped.
void SetupSpinners(HWND dlg) {
  struct Row {
    int id, kind;
    double lo, val, hi, step;
    int dec;
  };
  static const Row rows[] = {
      {TPC_POSU, 0, -1.2, 0, 1.2, 0.001, 4},     {TPC_POSV, 0, -1.2, 0, 1.2, 0.001, 4},
      {TPC_SIZE, 0, 0, 0.02, 1.0, 0.001, 4},     {TPC_ASPECT, 0, 0.1, 1, 10.0, 0.01, 4},
      {TPC_SRCHU, 0, 0, 0.015, 1.0, 0.001, 4},   {TPC_SRCHV, 0, 0, 0.02, 1.0, 0.001, 4},
      {TPC_OFFU, 0, -2.5, 0, 2.5, 0.001, 4},     {TPC_OFFV, 0, -2.5, 0, 2.5, 0.001, 4},
      {TPC_AUTOKEY, 1, 0, 0, 1000.0, 1.0, 0},    {TPC_MIX, 1, 0, 0, 1000.0, 1.0, 0},
      {TPC_WEIGHT, 0, -5, 1, 10.0, 0.01, 3},     {TPC_GAIN, 0, 0, 0, 16, 0.05, 2},
      {TPC_BRIGHT, 0, 0, 0, 1, 0.005, 3},
  };
  for (const Row& r : rows) {
    HWND w = GetDlgItem(dlg, r.id);
    if (!w) continue;
    SpinnerSetup(w, r.kind, r.lo, r.val, r.hi, r.step);
    SpinnerSetDecimals(w, r.dec);
  }
}

// Makes the on/off buttons toggle and fills the two multi-state ones. Having states matters later:
// ShowTrkStateButt and WriteState use a button's state if its list is filled and its check
// otherwise.
void SetupButtons(HWND dlg) {
  for (int id : {TPC_CREATE, TPC_DELETE, TPC_DONE, TPC_BACKWARDS, TPC_ENABLE, TPC_NOW, TPC_BYHAND, TPC_CLIFF,
                 TPC_EDITOFF, TPC_OFFSET, TPC_ZWT, TPC_PLAY})
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  if (Butt* b = ButtOf(dlg, TPC_TYPE)) {
    // Clearing first keeps the names from being added twice if setup runs again on the same
    // button, which would shift the state numbers.
    b->ClearStates();
    for (const char* t : kTypeNames) b->AddStateText(t);
    b->hasFlyout = 1;
    b->SetState(0);
  }
  if (Butt* b = ButtOf(dlg, TPC_CHANNEL)) {
    b->ClearStates();
    for (const char* t : kChannelNames) b->AddStateText(t);
    b->hasFlyout = 1;
    b->SetState(0);
  }
  SetupTrkViewAndTransport(dlg);
}

// Decides what the Delete button does: with a tracker or another current thing selected it
// deletes, otherwise it switches delete mode.
bool AnythingSelected(SceneDoc& doc) {
  return Trk(doc).NSelected() > 0 || CurrentControlThingHooks().CurrentThing(doc).exists;
}

// The window is tested because a command can run for a while or open dialogs, and the panel may be
// gone when it returns. The rest of the program is refreshed either way.
void RefreshEverything(SceneDoc& doc, HWND dlg) {
  if (IsWindow(dlg)) RefreshTrkPanel(doc, dlg);
  RefreshAfterCommand(doc);
}

// Hands one spinner notification to g_spinner and carries out the action it answers. A zero
// lparam, as kHost passes, makes it find the control by id; if there is no spinner the value is
// taken as 0. Shift and Control are read at this moment, so they can change during a drag.
void OnSpinner(SceneDoc& doc, HWND dlg, WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), flags = HIWORD(wparam);
  HWND w = lparam ? reinterpret_cast<HWND>(lparam) : GetDlgItem(dlg, id);
  auto* sp = w ? ControlOf<Spinner>(w) : nullptr;
  const double value = sp ? sp->m.value : 0;
  const int32_t action = g_spinner.Notify(doc, id, flags, value, KeyDown(VK_SHIFT), KeyDown(VK_CONTROL));
  if (action == TPA_TRUNCATE) DoControlCommand(doc, CMD_TRUNCATE_KEYS, 0);
  // Shown once the drag's step is accepted, through the user-interface hooks.
  if (action == TPA_WARN_SMOOTH) UiMessageBox("Zentrovue", kTrkSmoothWarning, UIB_OK | UII_WARNING);
  // Refreshing the panel here would write the document's value back into the spinner that is being
  // dragged. The full refresh comes with the first notification that isn't a drag step.
  if (flags == 2 && g_spinner.open) {
    // During a drag: the views follow, the panel keeps the dragged value.
    RefreshAfterCommand(doc);
    return;
  }
  RefreshEverything(doc, dlg);
}

// Runs the command of one button and then refreshes everything. An id without a case returns
// early, with no refresh. The button pointer may be null, so the cases that read it test it first.
void OnCommand(SceneDoc& doc, HWND dlg, int id, int code) {
  const bool right = code == BUTT_RCLICK;
  const int32_t scope = TrkDeleteScope(KeyDown(VK_SHIFT), KeyDown(VK_CONTROL));
  Butt* b = ButtOf(dlg, id);
  switch (id) {
    case TPC_ENABLE:
      if (right) TrkDelEnableKeys(doc, scope);
      else DoControlCommand(doc, CMD_ENABLE, 0);
      break;
    case TPC_BACKWARDS: DoControlCommand(doc, CMD_TRK_BACKWARDS, 0); break;
    case TPC_DONE: DoControlCommand(doc, CMD_TRK_DONE, 0); break;
    case TPC_REWIND: DoControlCommand(doc, CMD_REWIND, 0); break;
    case TPC_BACK1: DoControlCommand(doc, CMD_BACK1, 0); break;
    case TPC_FWD1: DoControlCommand(doc, CMD_FORWARD1, 0); break;
    case TPC_TOEND: DoControlCommand(doc, CMD_TO_END, 0); break;
    case TPC_BACKKEY: DoControlCommand(doc, CMD_BACK_KEY, 0); break;
    case TPC_FWDKEY: DoControlCommand(doc, CMD_FORWARD_KEY, 0); break;
    case TPC_ZWT: DoControlCommand(doc, CMD_TRK_ZWT, 0); break;
    case TPC_EXACT: DoControlCommand(doc, CMD_TRK_EXACT, 0); break;
    case TPC_CREATE:
      // Create and delete modes exclude each other: turning to either one here clears the other.
      // Create follows the button's check, while delete below flips the stored mode.
      UiState(doc).create_trk_mode = b && b->check > 0 ? 1 : 0;
      UiState(doc).delete_trk_mode = 0;
      break;
    case TPC_PLAY:
      TrkPlayCommand(doc, code);
      break;
    case TPC_DELETE:
      if (AnythingSelected(doc)) {
        CurrentControlHooks().SendMenuCommand(doc, IDM_EDIT_DELETE);
      } else {
        UiState(doc).create_trk_mode = 0;
        UiState(doc).delete_trk_mode = UiState(doc).delete_trk_mode ? 0 : 1;
      }
      break;
    case TPC_NOW:
      // A right click removes the key, or with Shift truncates the keys; a left click sets one.
      if (right) DoControlCommand(doc, KeyDown(VK_SHIFT) ? CMD_TRUNCATE_KEYS : CMD_REMOVE_KEY, 0);
      else DoControlCommand(doc, CMD_TRK_NOW, 0);
      break;
    case TPC_TYPE:
      if (!b) break;
      if (right) {
        // The swap starts from the selected trackers' type, not from what the button shows. A
        // negative state means there is no single type to swap, so nothing is set.
        const TrkStateShow s = ShowSelTrkState(doc, TPC_TYPE, false);
        if (s.state >= 0) TrkSetType(doc, TrkSwappedType(s.state));
      } else if (b->state >= 0) {
        // The chooser is passed as a callback rather than opened here, which leaves it to
        // TrkSetType whether and when to ask for a model.
        TrkSetType(doc, b->state, [&doc] { ChooseTrkNNModel(doc); });
      }
      break;
    case TPC_FIN:
      FinalizeTrackers(doc);
      break;
    case TPC_COLOR:
      if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, TPC_COLOR))) {
        // Code 1 puts the default colour into the swatch first, so the line below sends that
        // default to the trackers. The mask keeps the three colour bytes: 0x02123456 is sent as
        // 0x123456.
        if (code == 1) s->colour = kTrkPrefColor;
        TrkSetColor(doc, static_cast<int32_t>(s->colour & 0xFFFFFF));
      }
      break;
    case TPC_OFFSET:
      if (right) TrkDelOffsetActiveKeys(doc, scope);
      else DoControlCommand(doc, CMD_TRK_OFFSET, 0);
      break;
    case TPC_NEWPLUS: TrkCloneSelection(doc); break;
    case TPC_CHANNEL:
      if (b && b->state >= 0 && !right) TrkSetChannel(doc, b->state);
      break;
    case TPC_CLIFF: TrkSetCliff(doc, b && b->check > 0); break;
    case TPC_BYHAND:
      if (right) TrkDelHandAnimKeys(doc, scope);
      else DoControlCommand(doc, CMD_TRK_BY_HAND, 0);
      break;
    case TPC_EDITOFF: UiState(doc).edit_offsets = UiState(doc).edit_offsets ? 0 : 1; break;
    default:
      return;
  }
  RefreshEverything(doc, dlg);
}

// The tracker commands' engine form, with the tracker panel's button states
// the Backwards and ZWT commands start from.
class Win32TrkCmdHooks final : public TrackingTrkCmdHooks {
 public:
  // Answers -1 when the panel is closed or lacks the button, otherwise 1 for checked and 0 for
  // not. A mixed button has a negative check and therefore counts as 0.
  int32_t TrkPanelButton(SceneDoc& doc, int32_t id) override {
    (void)doc;
    HWND dlg = Panels().wnd[kPanel];
    if (!dlg || !IsWindow(dlg)) return -1;
    Butt* b = ButtOf(dlg, id);
    if (!b) return -1;
    return b->check > 0 ? 1 : 0;
  }
};
Win32TrkCmdHooks g_panel_hooks;


// Test door: the registered message
// "ZvTrkPanelState" writes one line per spinner and button of the panel to
// trkpanelstate.txt in the user folder, "id class enabled mixed value" (a
// button's value its state or check), and answers 1.
UINT StateMessage() {
  // The message number is looked up once, on the first call, and then kept.
  static const UINT msg = TestDoorMessage("ZvTrkPanelState");
  return msg;
}

bool WriteState(HWND dlg) {
  const std::string path = TestDoorFile("trkpanelstate.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (HWND w = GetWindow(dlg, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    const int id = GetDlgCtrlID(w), enabled = IsWindowEnabled(w) ? 1 : 0;
    if (std::strcmp(cls, "Spinner") == 0) {
      if (const Spinner* sp = ControlOf<Spinner>(w))
        std::fprintf(f, "%d Spinner %d %d %.6g\n", id, enabled, sp->m.noValue ? 1 : 0, sp->m.value);
    } else if (std::strcmp(cls, "Butt") == 0) {
      if (const Butt* b = ControlOf<Butt>(w)) {
        // A negative value marks a mixed button, so a disabled one with check -1 ends its line in
        // "Butt 0 1 -1".
        const int32_t v = b->states.empty() ? b->check : b->state;
        std::fprintf(f, "%d Butt %d %d %d\n", id, enabled, v < 0 ? 1 : 0, v);
      }
    } else if (std::strcmp(cls, "Swatch") == 0) {
      std::fprintf(f, "%d Swatch %d 0 0\n", id, enabled);
    }
  }
  // Buffered text may reach the disk just at closing, so the result of fclose decides whether the
  // write succeeded.
  return std::fclose(f) == 0;
}

// The controls are prepared even without a document; the tracking flag and tooltips need one.
// Closed clears the tracking flag again.
void Setup(HWND dlg, SceneDoc* doc) {
  SetupSpinners(dlg);
  SetupButtons(dlg);
  if (!doc) return;
  MenuStateOf(*doc).tracking_on = 1;
  if (TrkToolTips) TrkToolTips(doc, &kTipTable, dlg, true);
}

// The test door's message.
bool Message(HWND dlg, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  // Should the message number be 0, the first test keeps an ordinary WM_NULL from being taken for
  // the request.
  if (msg == 0 || msg != StateMessage()) return false;
  // A dialog procedure can't return a message's answer directly: the answer goes into
  // DWLP_MSGRESULT, and the 1 in result says the message was handled.
  SetWindowLongPtrA(dlg, DWLP_MSGRESULT, WriteState(dlg) ? 1 : 0);
  *result = 1;
  return true;
}

void FrameEdited(SceneDoc& doc, HWND dlg, int id) {
  if (id != TPC_FRAME) return;
  TakeTrkFrameEdit(doc, dlg);
  RefreshAfterCommand(doc);
}

// Leaves no panel mode behind, since the create and delete modes belong to the document's state
// and would outlast the window.
void Closed(HWND, SceneDoc* doc) {
  if (!doc) return;
  UiState(*doc).create_trk_mode = 0;
  UiState(*doc).delete_trk_mode = 0;
  MenuStateOf(*doc).tracking_on = 0;
  // If the panel closes in mid-drag, the undo step still being held is dropped instead of staying
  // open.
  if (g_spinner.open && doc->holding) doc->AbandonUndo();
  g_spinner.open = false;
}

const PanelCommandRow kCommands[] = {
    {0, PanelCommand<OnCommand>},
};

// refreshAfterCommand is false because OnCommand and OnSpinner do their own refreshing; OnSpinner
// must be able to leave the panel out during a drag.
const PanelHostDef kHost = {
    .name = "Tracker",
    .dialog = IDD_TRKPANEL,
    .wideDialog = IDD_TRKPANEL_WIDE,
    .panel = kPanel,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshTrkPanel>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = [](SceneDoc& doc, HWND dlg, int id, int flags) {
      // Packs id and flags as OnSpinner unpacks them, 16 bits each: id 1030 with flags 2 becomes
      // 0x20406, read back as 1030 and 2.
      OnSpinner(doc, dlg, MAKEWPARAM(id, flags), 0);
      return false;
    },
    .edited = FrameEdited,
    .message = Message,
    .closed = Closed,
};

// The model chooser's remembered rectangle.
RECT g_chooser_rect{};

// Input for the chooser dialog. The index in initial counts from the row after "none", so -1
// stands for none.
struct ChooserArgs {
  std::vector<std::string> items;
  int32_t initial;
};

void ChooserSetup(HWND hwnd, ChooserArgs& a) {
  // The rectangle is empty until the chooser has been closed once, and until then the dialog keeps
  // the place its template gives it.
  if (g_chooser_rect.right > g_chooser_rect.left && g_chooser_rect.bottom > g_chooser_rect.top)
    MoveWindow(hwnd, g_chooser_rect.left, g_chooser_rect.top, g_chooser_rect.right - g_chooser_rect.left,
               g_chooser_rect.bottom - g_chooser_rect.top, FALSE);
  for (const std::string& s : a.items)
    SendDlgItemMessageA(hwnd, IDC_NN_MODEL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  // Shifts past the "none" row: -1 selects row 0 and 2 selects row 3. ChooserPick undoes the
  // shift.
  SendDlgItemMessageA(hwnd, IDC_NN_MODEL, CB_SETCURSEL, static_cast<WPARAM>(a.initial + 1), 0);
}

// OK answers the chosen row less one (the first row is none), Cancel -3.
bool ChooserPick(HWND hwnd, ChooserArgs&) {
  // Row 0 gives -1 and row 3 gives 2. With no row chosen CB_GETCURSEL answers -1, so the result is
  // -2, distinct from both none and Cancel.
  EndModalDialog(hwnd, static_cast<INT_PTR>(SendDlgItemMessageA(hwnd, IDC_NN_MODEL, CB_GETCURSEL, 0, 0)) - 1);
  return false;
}

const ModalHostDef kChooserHost = {
    .name = "Neural model chooser",
    .dialog = IDD_NNCHOOSER,
    .setup = ModalFn<ChooserSetup>,
    .ok = ModalFn<ChooserPick>,
    .cancelResult = -3,
    .closed = [](HWND hwnd, void*) { GetWindowRect(hwnd, &g_chooser_rect); },
};

}  // namespace

// Blocks until the chooser closes, then passes the result on unfiltered, so TrkStoreNNModel also
// receives the negative answers, including -3 for Cancel.
void ChooseTrkNNModel(SceneDoc& doc) {
  const TrkNNChoice c = TrkNNModelChoice(doc);
  ChooserArgs a{c.items, c.initial};
  const std::vector<std::string>& names = c.names;
  const INT_PTR r = RunModalDialog(kChooserHost, AppMainWnd, &a);
  TrkStoreNNModel(doc, names, static_cast<int32_t>(r));
}

// The overload without a window works out what to show from the document; this one puts it into
// the given panel's control. ShowSelTrkState below is split the same way.
void ShowSelTrkValue(SceneDoc& doc, HWND panel, int id, bool readOnly) {
  ApplyTrkValue(panel, id, ShowSelTrkValue(doc, id, readOnly));
}

void ShowSelTrkState(SceneDoc& doc, HWND panel, int id, bool readOnly) {
  ShowTrkStateButt(panel, id, ShowSelTrkState(doc, id, readOnly));
}

// Computes the whole view first, through the overload without a window, and then copies it into
// the controls. Keeping decisions out of this half means a wrong display is usually traced to the
// view.
void RefreshTrkPanel(SceneDoc& doc, HWND dlg) {
  const TrkPanelView v = RefreshTrkPanel(doc);
  ShowButt(dlg, TPC_CREATE, v.create, true);
  ShowButt(dlg, TPC_DELETE, v.del, true);
  if (Butt* b = ButtOf(dlg, TPC_PLAY)) {
    b->SetCheck(v.playing);
    // A running playback shows "Stop" whichever way it goes; the direction matters just for the
    // two stopped labels.
    b->SetText(v.playing ? "Stop" : v.playBackwards ? "< Play" : "Play >");
  }
  ShowTrkFrameText(dlg, v.frameText);
  ShowTrkStateButt(dlg, TPC_DONE, v.done);
  ShowButt(dlg, TPC_OFFSET, v.offset.state, v.offset.enabled);
  ShowButt(dlg, TPC_BYHAND, v.byHand.state, v.byHand.enabled);
  ShowButt(dlg, TPC_NOW, v.nowCheck, v.nowEnabled);
  Enable(dlg, TPC_FIN, v.finEnabled);
  Enable(dlg, TPC_NEWPLUS, v.newPlusEnabled);
  ShowTrkStateButt(dlg, TPC_ENABLE, v.enable);
  ShowTrkStateButt(dlg, TPC_BACKWARDS, v.backwards);
  ShowTrkStateButt(dlg, TPC_TYPE, v.type);
  ShowTrkStateButt(dlg, TPC_CHANNEL, v.channel);
  ShowButt(dlg, TPC_CLIFF, v.cliff.state, v.cliff.enabled);
  // The count must match both the id list and the view's values, which are paired by index.
  // SetupSpinners has the same 13 rows.
  for (int32_t i = 0; i < 13; ++i) ApplyTrkValue(dlg, kTrkPanelValueIds[i], v.values[i]);
  SetTip(doc, dlg, TPC_ENABLE, v.enableTip);
  SetTip(doc, dlg, TPC_BACKWARDS, v.backwardsTip);
  SetTip(doc, dlg, TPC_DONE, v.doneTip);
  if (Butt* b = ButtOf(dlg, TPC_ZWT)) {
    if (std::strcmp(b->text.Text(), v.zwtText.c_str()) != 0) b->SetText(v.zwtText.c_str());
    // The view uses 2 for mixed where the button expects -1; 0 and 1 pass unchanged.
    b->SetCheckEnable(v.zwtCheck == 2 ? -1 : v.zwtCheck, v.zwtEnabled ? 1 : 0);
  }
  Enable(dlg, TPC_EXACT, v.exactEnabled);
  ShowButt(dlg, TPC_EDITOFF, v.editOffCheck, v.editOffEnabled);
  PanelSetSwatch(dlg, TPC_COLOR, static_cast<COLORREF>(v.swatchColor & 0xFFFFFF), false);
  if (GetDlgItem(dlg, TPC_COLOR)) Enable(dlg, TPC_COLOR, v.swatchEnabled);
  SetDlgItemTextA(dlg, TPC_FERR, v.frameErrText.c_str());
  SetDlgItemTextA(dlg, TPC_TERR, v.solveErrText.c_str());
  // The tracker view is redrawn on each refresh, without erasing its background first, which
  // avoids flicker.
  if (HWND tv = GetDlgItem(dlg, TPC_TRKVIEW)) InvalidateRect(tv, nullptr, FALSE);
}

INT_PTR CALLBACK TrkPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterCleanupAndCoalesce();  // trkdlgs.cpp

// Makes the panel known under its number, with one procedure serving both the normal and the wide
// template.
void RegisterTrackerTools(HINSTANCE instance, DialogTipsFn tips) {
  TrkToolTips = tips;
  (void)instance;
  PanelDialogDef def;
  def.templ = IDD_TRKPANEL;
  def.wide_templ = IDD_TRKPANEL_WIDE;
  def.proc = TrkPanelProc;
  RegisterPanelDialog(kPanel, def);
  RegisterCleanupAndCoalesce();
}

// Returns a reference to the static hooks object, so callers don't own it and it lasts as long as
// the program.
TrkCmdHooks& ProgramTrkCmdHooks() { return g_panel_hooks; }

// ---------------------------------------------------------------- shared with the planar panel

void ShowTrkStateButt(HWND dlg, int id, const TrkStateShow& s) {
  Butt* b = ButtOf(dlg, id);
  if (!b) return;
  if (!b->states.empty())
    b->SetState(s.state);
  else
    b->SetCheck(s.state);
  Enable(dlg, id, s.enabled);
}

// Updates a spinner and repaints it just when something visible changed. For mixed values the
// stored number is left as it was and the noValue flag is set instead.
void ApplyTrkValue(HWND dlg, int id, const TrkValueShow& s) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* sp = w ? ControlOf<Spinner>(w) : nullptr;
  if (!sp) return;
  const int32_t noValue = s.mixed ? 1 : 0;
  const int32_t keyed = s.keyed > 0 ? 1 : 0;
  // Must come before the two assignments below, which overwrite the old flags it compares with.
  bool repaint = sp->m.noValue != noValue || sp->m.keyed != keyed;
  sp->m.noValue = noValue;
  sp->m.keyed = keyed;
  if (!s.mixed && sp->m.Store(s.value)) repaint = true;
  if (repaint) RedrawNow(w);
  Enable(dlg, id, s.enabled);
}

void ShowTrkFrameText(HWND dlg, const std::string& text) {
  HWND frame = GetDlgItem(dlg, TPC_FRAME);
  // The control's child window is where typing happens. While it has the focus the text is left
  // alone, so a refresh can't overwrite a half-typed frame number.
  if (!frame || GetFocus() == GetWindow(frame, GW_CHILD)) return;
  char cur[32] = "";
  GetWindowTextA(frame, cur, sizeof cur);
  if (text != cur) SetWindowTextA(frame, text.c_str());
}

void TakeTrkFrameEdit(SceneDoc& doc, HWND dlg) {
  char text[32] = "";
  GetDlgItemTextA(dlg, TPC_FRAME, text, sizeof text);
  char* end = nullptr;
  const long shown = std::strtol(text, &end, 10);
  // strtol leaves end at the start if it finds no number, so empty text or "abc" changes nothing,
  // while "12abc" goes to frame 12.
  if (end != text) TrkPanelSetFrame(doc, static_cast<int32_t>(shown));
}

// A press while play_state is 1 just moves it to 2 and sends no command. Otherwise the play bar
// button is set first, to 0 if play_state is 1 and to 1 if not, and then CMD_PLAY runs. A press
// with play_state 0, for example, sets the button to 1 and sends the command.
void TrkPlayCommand(SceneDoc& doc, int code) {
  if (code == BUTT_PRESS && MenuStateOf(doc).play_state == 1) {
    MenuStateOf(doc).play_state = 2;
    return;
  }
  CurrentControlPlayHooks().SetPlayBarButtonState(doc, CMD_PLAY, MenuStateOf(doc).play_state == 1 ? 0 : 1);
  DoControlCommand(doc, CMD_PLAY, 0);
}

void SetupTrkViewAndTransport(HWND dlg) {
  for (int id : {TPC_REWIND, TPC_BACK1, TPC_FWD1, TPC_TOEND})
    if (Butt* b = ButtOf(dlg, id)) b->autoRepeat = 1;
  // The tracker view is square: the smaller of its sides.
  if (HWND v = GetDlgItem(dlg, TPC_TRKVIEW)) {
    RECT r{};
    GetWindowRect(v, &r);
    // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative to its
    // parent, so both corners are converted. A view of 200 by 150 then becomes 150 by 150 with its
    // top left corner unmoved.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    const int side = std::min(r.right - r.left, r.bottom - r.top);
    MoveWindow(v, r.left, r.top, side, side, TRUE);
  }
  if (HWND sw = GetDlgItem(dlg, TPC_COLOR))
    if (Swatch* s = ControlOf<Swatch>(sw)) s->owner = AppMainWnd;
}
