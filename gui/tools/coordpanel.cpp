/*
 * Connects the Coordinates panel and its "Set Target" dialog to the document. A command or spinner
 * notice is turned into a plain value and handed to the engine calls, and CoordPanelRefresh
 * fetches one CoordPanelView and brings the controls into line with it. The tool hooks let code
 * outside the panel find an open panel that holds the coordinate tool's button and show the tool's
 * step on it. The document can be absent while messages arrive, so the panel's handlers test for
 * it before they act.
 */
#include "tools/coordpanel.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/panelset.h"
#include "scene/doc.h"
#include "viewmodel/panels/trkpanel.h"
#include "uikit/ctlgeom.h"
#include "viewmodel/panels/coordpanel.h"

namespace {

constexpr int32_t kPanel = 2, kSummaryPanel = 9;
// These arrays run parallel to the view's polarity, seeds and solved values, so their order is X,
// Y, Z, with the error last in kSolvedIds.
constexpr int kPolarIds[3] = {IDC_COORD_X, IDC_COORD_Y, IDC_COORD_Z};
constexpr int kSeedIds[3] = {IDC_COORD_SEEDX, IDC_COORD_SEEDY, IDC_COORD_SEEDZ};
constexpr int kSolvedIds[4] = {IDC_COORD_SOLVEDX, IDC_COORD_SOLVEDY, IDC_COORD_SOLVEDZ, IDC_COORD_ERROR};

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
Butt* ButtOf(HWND dlg, int id) { return ControlOf<Butt>(GetDlgItem(dlg, id)); }

// Controls change only when what they show changes.
void SetEnabled(HWND dlg, int id, bool on) { PanelSetEnabled(dlg, id, on, false); }
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text, false); }
void ShowSpinner(HWND dlg, int id, const CoordSeedShow& s) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* sp = w ? ControlOf<Spinner>(w) : nullptr;
  if (!sp) return;
  const int32_t blank = s.blank ? 1 : 0;
  // Going blank or back needs a repaint even when the number is unchanged.
  bool repaint = sp->m.noValue != blank;
  sp->m.noValue = blank;
  // A blank spinner keeps its old number; Store is called only for a real value and tells whether
  // a repaint is due.
  if (!s.blank && sp->m.Store(s.value)) repaint = true;
  if (repaint) RedrawNow(w);
  SetEnabled(dlg, id, s.enabled);
}
// A drop-down list's rows and choice (-1 none).
void ShowList(HWND dlg, int id, const std::vector<std::string>& texts, int32_t row, bool enabled) {
  bool same = SendDlgItemMessageA(dlg, id, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(texts.size());
  for (size_t i = 0; same && i < texts.size(); ++i) {
    char buf[512] = "";
    // A row of 512 characters or more would not fit the buffer with its terminator, so it is not
    // read and the list is simply refilled.
    if (SendDlgItemMessageA(dlg, id, CB_GETLBTEXTLEN, i, 0) >= static_cast<LRESULT>(sizeof buf)) {
      same = false;
      break;
    }
    SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    same = texts[i] == buf;
  }
  if (!same) {
    SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
    for (const std::string& t : texts) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  // Refilling clears the selection, so the row is set after it; -1 clears the choice.
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != row)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SetEnabled(dlg, id, enabled);
}
void ShowToggle(HWND dlg, int id, const CoordToggle& t) {
  if (Butt* b = ButtOf(dlg, id)) b->SetCheckEnable(t.value, t.enabled ? 1 : 0);
}
// A multi-state button's state; its window text follows the state's text.
void SetButtState(Butt* b, int32_t state) {
  if (b->state != state) b->SetState(state);
  // The state must be a valid index into the list, and only a state without an icon supplies a
  // text.
  if (state >= 0 && state < static_cast<int32_t>(b->states.size()) && b->states[static_cast<size_t>(state)].icon < 0)
    b->SetText(b->states[static_cast<size_t>(state)].text.Text());
}
void ShowState(HWND dlg, int id, int32_t state, bool pressed, bool enabled) {
  Butt* b = ButtOf(dlg, id);
  if (!b) return;
  SetButtState(b, state);
  b->SetCheckEnable(pressed ? 1 : 0, enabled ? 1 : 0);
}

const TipRow kTips[] = {
    {IDC_COORD_OBJECT, "Owning camera or object."},
    {IDC_S3D_TRIGND, "Click origin, axis, plane points to define coordinates."},
    {IDC_COORD_X, "Desired polarity for X during prealignment, if any"},
    {IDC_COORD_Y, "Desired polarity for Y during prealignment, if any"},
    {IDC_COORD_Z, "Desired polarity for Z during prealignment, if any"},
    {IDC_COORD_SEEDX, "X Position for seed or constraint."},
    {IDC_COORD_SEEDY, "Y Position for seed or constraint."},
    {IDC_COORD_SEEDZ, "Z Position for seed or constraint."},
    {IDC_COORD_SEED, "Use as seed for point seeding mode."},
    {IDC_COORD_NUDGE,
     "Nudge tool: shift selected tracker seed points towards or away from the camera. Right-click to make seed align "
     "in 2D ON THIS FRAME."},
    {IDC_COORD_PEG, "Peg constrained coordinates exactly to values."},
    {IDC_COORD_FAR, "Far point, on horizon."},
    {IDC_COORD_LOCK, "Constraint applicable to this point."},
    {IDC_COORD_TARGET_POINT,
     "Distance/constraint pt. Set: ALT-click in camera view. ALT-shift-click to set distance also. Reset: right-click "
     "button"},
    {IDC_COORD_DIST, "Distance to specified other tracker."},
    {IDC_COORD_SET_SEED, "Apply this point's solved position as a seed position."},
    {IDC_COORD_ALL, "Apply all points' solved positions as seed positions."},
    {IDC_COORD_EXPORT, "Export this tracker during exports."},
};

void Setup(SceneDoc& doc, HWND dlg) {
  AttachTipTable(dlg, kTips);
  const double step = CoordSeedStep(doc);
  for (int id : {IDC_COORD_SEEDX, IDC_COORD_SEEDY, IDC_COORD_SEEDZ, IDC_COORD_DIST})
    SpinnerSetup(GetDlgItem(dlg, id), SPK_PLAIN, -1e30, 0, 1e30, step);
  SpinnerSetup(GetDlgItem(dlg, IDC_COORD_NUDGE), SPK_PLAIN, -1000, 0, 1000, 0.2);
  SpinnerSetDecimals(GetDlgItem(dlg, IDC_COORD_NUDGE), 6);
  for (int id : {IDC_COORD_SEED, IDC_COORD_FAR, IDC_COORD_PEG, IDC_S3D_TRIGND})
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  if (Butt* b = ButtOf(dlg, IDC_S3D_TRIGND)) {
    b->ClearStates();
    // The states must be added in the order of the tool's steps, since the refresh passes toolStep
    // as the state's index.
    for (const char* t : kCoordToolTexts) b->AddStateText(t);
    b->SetState(0);
  }
  const char* axes[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a)
    if (Butt* b = ButtOf(dlg, kPolarIds[a])) {
      b->ClearStates();
      // For X the states are "X", "X+", "X-" and "X?", numbered 0 to 3, and the refresh shows the
      // view's polarity as that number.
      for (const char* suffix : {"", "+", "-", "?"}) b->AddStateText((std::string(axes[a]) + suffix).c_str());
      b->SetState(0);
    }
}

// A command's value as the engine takes it: a toggle's new value, a
// multi-state button's new state, a list's row, a check box's state.
int32_t ValueOf(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  if (!w) return 0;
  // The class is checked first because ControlOf<Butt> is meant for Butt windows. A button with
  // states gives its index, such as 2 for "X-"; one without states gives its check.
  if (Butt* b = IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr) return b->states.empty() ? b->check : b->state;
  if (id == IDC_COORD_OBJECT || id == IDC_COORD_LOCK) return static_cast<int32_t>(SendMessageA(w, CB_GETCURSEL, 0, 0));
  return SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void Command(SceneDoc& doc, const PanelEvent& e) {
  // The engine only reports that a target is wanted; the dialog is opened here, owned by the
  // panel.
  if (CoordPanelCommand(doc, e.id, e.code, ValueOf(e.dlg, e.id)) == CPA_SET_TARGET) RunSetTargetDialog(doc, e.dlg);
}

bool SpinnerMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  SceneDoc* doc = Doc(hwnd);
  if (msg == WM_SPINNER_NOTIFY) {
    HWND w = GetDlgItem(hwnd, LOWORD(wparam));
    Spinner* s = w ? ControlOf<Spinner>(w) : nullptr;
    *result = 1;
    if (!doc || !s) return true;
    // The engine gets the value and can put another in shown; the spinner is then set to that, and
    // left alone if it stays the same.
    double shown = s->m.value;
    CoordPanelSpinner(*doc, LOWORD(wparam), HIWORD(wparam), s->m.value, &shown);
    if (shown != s->m.value) SpinnerStore(w, shown);
    // The panel could have been destroyed during the calls above, so the window is tested before
    // it is refreshed.
    if (IsWindow(hwnd)) CoordPanelRefresh(*doc, hwnd);
    return true;
  }
  if (msg != WM_SPINNER_RCLICK) return false;
  *result = 0;
  // Right-clicks on other spinners are claimed too, but with result 0 and no change.
  if (!doc || wparam != IDC_COORD_NUDGE) return true;
  AlignSeedsFrom2D(*doc);
  SpinnerStore(GetDlgItem(hwnd, IDC_COORD_NUDGE), 0);
  if (IsWindow(hwnd)) CoordPanelRefresh(*doc, hwnd);
  // A dialog procedure's answer to such a message is read from DWLP_MSGRESULT, so it is set before
  // returning.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, SPINNER_HANDLED);
  *result = 1;
  return true;
}

// The two lists are routed for a changed selection; the row with id 0 takes the other controls, so
// it stands last.
const PanelCommandRow kCommands[] = {
    {IDC_COORD_OBJECT, Command, CBN_SELCHANGE},
    {IDC_COORD_LOCK, Command, CBN_SELCHANGE},
    {0, Command},
};

const PanelHostDef kHost = {
    .name = "Coordinates",
    .dialog = IDD_COORDS,
    .panel = kPanel,
    .setup =
        [](HWND dlg, SceneDoc* doc) {
          if (doc) Setup(*doc, dlg);
        },
    .refresh = PanelRefresh<CoordPanelRefresh>,
    .commands = kCommands,
    .message = SpinnerMessage,
    .closing =
        [](HWND, SceneDoc* doc) {
          if (doc) CoordPanelClosed(*doc);
        },
};

// ---- "Set Target"

RECT g_target_rect{};  // the dialog's screen rectangle, for the rest of the run

constexpr ModalAnchor kTargetAnchors[] = {
    {IDOK, ANCHOR_RIGHT | ANCHOR_LEFT}, {IDCANCEL, ANCHOR_RIGHT | ANCHOR_LEFT}, {IDC_TARGET_LIST, ANCHOR_RIGHT}, {0, 0}};

void TargetSetup(HWND hwnd, SceneDoc& doc) {
  const TargetList l = TargetListOf(doc);
  for (const std::string& t : l.texts)
    SendDlgItemMessageA(hwnd, IDC_TARGET_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  if (l.initial >= 0) SendDlgItemMessageA(hwnd, IDC_TARGET_LIST, LB_SETCURSEL, static_cast<WPARAM>(l.initial), 0);
  // The rectangle is empty until the dialog has closed once, and until then the dialog stays where
  // it was created.
  if (g_target_rect.right > g_target_rect.left && g_target_rect.bottom > g_target_rect.top)
    MoveWindow(hwnd, g_target_rect.left, g_target_rect.top, g_target_rect.right - g_target_rect.left,
               g_target_rect.bottom - g_target_rect.top, FALSE);
}

// Runs for both OK and Cancel, so the next opening uses the last size and place either way.
bool TargetKeepPlace(HWND hwnd, SceneDoc&) {
  GetWindowRect(hwnd, &g_target_rect);
  return true;
}

// OK sets the chosen row's target (none without a row).
bool TargetApply(HWND hwnd, SceneDoc& doc) {
  const LRESULT row = SendDlgItemMessageA(hwnd, IDC_TARGET_LIST, LB_GETCURSEL, 0, 0);
  std::string text;
  if (row != LB_ERR) {
    const LRESULT n = SendDlgItemMessageA(hwnd, IDC_TARGET_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (n >= 0) {
      // LB_GETTEXTLEN leaves out the terminator, hence the extra byte: a name of 9 characters
      // takes 10.
      std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
      SendDlgItemMessageA(hwnd, IDC_TARGET_LIST, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buf.data()));
      text = buf.data();
    }
  }
  // The target goes by its text, not its row number, and null asks for none.
  ApplySetTarget(doc, row == LB_ERR ? nullptr : text.c_str());
  return TargetKeepPlace(hwnd, doc);
}

const ModalHostDef kTargetHost = {
    .name = "Set Target",
    .dialog = IDD_SET_TARGET,
    .setup = ModalFn<TargetSetup>,
    .ok = ModalFn<TargetApply>,
    .cancel = ModalFn<TargetKeepPlace>,
    .anchors = kTargetAnchors,
};

// The tool's button: the Coordinates panel's, else the summary panel's.
class Win32CoordToolHooks final : public CoordToolHooks {
 public:
  int32_t ToolPanel(SceneDoc&) override {
    // The first open panel in this order wins; -1 means neither is open.
    for (int32_t p : {kPanel, kSummaryPanel}) {
      HWND w = Panels().wnd[p];
      if (w && IsWindow(w)) return p;
    }
    return -1;
  }
  void PostMenuCommand(SceneDoc&, int32_t id) override {
    // Posted, so the caller finishes before the command runs; without a main window nothing
    // happens.
    if (AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  void ShowToolStep(SceneDoc&, int32_t panel, int32_t step) override {
    // Panels().wnd is indexed here only with 0 to 15; the -1 that ToolPanel can give ends at this
    // test.
    if (panel < 0 || panel > 15) return;
    HWND w = Panels().wnd[panel];
    if (!w || !IsWindow(w)) return;
    if (Butt* b = ButtOf(w, IDC_S3D_TRIGND)) {
      SetButtState(b, step);
      // Step 0 shows the button up and each later step shows it down; going from 1 to 2 changes
      // the state but leaves the check as it is.
      if ((b->check > 0) != (step > 0)) b->SetCheck(step > 0 ? 1 : 0);
    }
  }
};
Win32CoordToolHooks g_tool_hooks;

}  // namespace

void ShowSelTrkToggle(SceneDoc& doc, HWND panel, int id, bool disable) {
  // This calls the three-argument form, which works out the state; the four-argument form here
  // only shows it.
  const TrkStateShow s = ShowSelTrkToggle(doc, id, disable);
  Butt* b = ButtOf(panel, id);
  if (!b) return;
  if (!b->states.empty())
    b->SetState(s.state);
  else
    b->SetCheckEnable(s.state, s.enabled ? 1 : 0);
  // SetState is given no enabled flag, so this call covers both kinds of button.
  SetEnabled(panel, id, s.enabled);
}

void CoordPanelRefresh(SceneDoc& doc, HWND dlg) {
  const CoordPanelView v = CoordPanelValues(doc);
  ShowToggle(dlg, IDC_COORD_SEED, v.seed);
  ShowToggle(dlg, IDC_COORD_FAR, v.farPoint);
  ShowToggle(dlg, IDC_COORD_PEG, v.peg);
  // A negative value leaves the box as it is; 2 shows the mixed state, 1 checked and 0 clear.
  if (v.exportCheck >= 0) {
    const WPARAM want = v.exportCheck == 2 ? BST_INDETERMINATE : v.exportCheck ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, IDC_COORD_EXPORT, BM_GETCHECK, 0, 0)) != want)
      SendDlgItemMessageA(dlg, IDC_COORD_EXPORT, BM_SETCHECK, want, 0);
  }
  SetEnabled(dlg, IDC_COORD_EXPORT, v.exportEnabled);
  ShowList(dlg, IDC_COORD_LOCK, v.lockTexts, v.lockRow, v.lockEnabled);
  for (int a = 0; a < 3; ++a) ShowState(dlg, kPolarIds[a], v.polarity[a], false, v.selected > 0);
  ShowList(dlg, IDC_COORD_OBJECT, v.objectTexts, v.objectSel, v.objectEnabled);
  for (int i = 0; i < 4; ++i) SetText(dlg, kSolvedIds[i], v.solved[i]);
  if (Butt* b = ButtOf(dlg, IDC_COORD_TARGET_POINT))
    if (v.targetText != b->text.Text()) b->SetText(v.targetText.c_str());
  SetEnabled(dlg, IDC_COORD_TARGET_POINT, v.targetEnabled);
  ShowSpinner(dlg, IDC_COORD_DIST, v.dist);
  for (int a = 0; a < 3; ++a) ShowSpinner(dlg, kSeedIds[a], v.seeds[a]);
  ShowState(dlg, IDC_S3D_TRIGND, v.toolStep, v.toolStep > 0, true);
}

// The result is dropped: TargetApply has already made the change on OK, and Cancel makes none.
void RunSetTargetDialog(SceneDoc& doc, HWND owner) { RunModalDialog(kTargetHost, owner, &doc); }

INT_PTR CALLBACK CoordPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterCoordinatesPanel() {
  PanelDialogDef def;
  def.templ = IDD_COORDS;
  def.proc = CoordPanelProc;
  RegisterPanelDialog(kPanel, def);
}

CoordToolHooks& ProgramCoordToolHooks() { return g_tool_hooks; }
