/*
 * Runs the Image Preprocessor as nested Win32 dialogs: a modal frame holds a controls dialog,
 * which holds one page dialog at a time, with an optional Kurves panel and a draggable gutter
 * beside it in the frame. A single window object, derived from the portable PrepUI, is handed to
 * the dialogs as their context and keeps their handles. Commands and spinner changes go down to
 * PrepUI, and the Show methods then bring the document's state back into the controls. The preview
 * and gutter procedures share that object's drag_mode, so one drag runs at a time. Handles are
 * cleared as windows close, and lookups then fall back to the base's stored values.
 */
#include "tools/prepui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "commands/uievents.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotprep.h"
#include "uikit/ctlgeom.h"
#include "uikit/spinval.h"
#include "viewmodel/prep/prepdraw.h"
#include "viewmodel/prep/preplens.h"
#include "viewmodel/prep/prepspin.h"
#include "viewmodel/prep/prepui.h"
#include "viewmodel/base/vucache.h"
#include "tools/prepsetwin.h"
#include "views/kurves.h"
#include "viewmodel/base/docvalues.h"

namespace {

// The frame, the controls and the page each answer this: the first two call Refresh, the page
// reloads its spinners and lists.
constexpr UINT kWmRefresh = 4013;
// A lens-model choice, taken after the list's own message: it replaces the page holding the list.
constexpr UINT kWmLensModel = WM_APP + 61;
constexpr int IDD_PREP_FRAME = 251, IDD_PREP_CONTROLS = 155;
constexpr int kTabs = 1515, kView = 1356, kFrameSpin = 1394, kMarginSpin = 1564, kPrepsetBox = 1400;
constexpr int kKurvesButton = 2387, kCurveControl = 2388;
// These share drag_mode with the handle drags 1 to 4 that MouseDown starts, so a new mode needs a
// number outside both sets.
constexpr int32_t kDragLasso = 8, kDragScrub = 55, kDragGutter = 111;

// Translates the Win32 key bits into the portable scrub bits, so the shared scrubbing code needs
// no Windows header.
int32_t ScrubKeys(WPARAM w) {
  return ((w & MK_SHIFT) ? SCRUB_MK_SHIFT : 0) | ((w & MK_CONTROL) ? SCRUB_MK_CONTROL : 0);
}

// ---- pages

struct PageDef {
  const char* text;
  int dialog;  // 0: a page this window does not have
};
// The index is the page number, the tab position and the case label in ShowPageControls, so moving
// a row means changing all of these. The Adv.Lens dialog here is a default; ShowPage replaces it
// with the one for the shot's lens model.
const PageDef kPages[10] = {{"Rez", 165},    {"Filtering", 230}, {"Color", 164},  {"Cropping", 162},
                            {"Stabilize", 167}, {"Lens", 166},   {"Adv.Lens", 252}, {"Adjust", 169},
                            {"Output", 170}, {"ROI", 163}};

// The lens pages' spinners beyond their ranges: kind and decimals.
struct LensSpinLook {
  int id, kind, decimals;
};
// Only the look comes from here; SetupPage takes the range, default and step of these spinners
// from their PrepSpinDef.
const LensSpinLook kLensSpinLooks[] = {
    {1551, SPK_ANGLE, -1}, {1553, SPK_PLAIN, -1}, {1405, SPK_PLAIN, 4}, {1402, SPK_PLAIN, 6},
    {1883, SPK_PLAIN, 6},  {2263, SPK_PLAIN, 6},  {2309, SPK_PLAIN, 4}, {2310, SPK_PLAIN, 4},
};
constexpr int kLensModelBox = 2414, kLensPresetBox = 1884, kSlotLabel = 2415, kSlotSpinner = 2447;

const TipRow kLensTips[] = {
    {1549, "Fetch the field of view curve from main lens panel, store in image preprocessor"},
    {1554, "Fetch the distortion value from main lens panel, store in image preprocessor"},
    {2261, "Open a lens profile directly from a file on disk"},
    {1885, "Reload the selected lens profile from the file on disk"},
};

// Spinners of the pages that are not keyed settings (those come from their
// definitions): kind, minimum, default, maximum, step, decimals (-1: the
// spinner's own).
struct SpinSetupRow {
  // The member order is the order of the initialisers in kSpinSetups, where the numbers run
  // minimum, default, maximum, step.
  int id, kind;
  double lo, dflt, hi, step;
  int decimals;
};
// Angles are held in radians, so a tenth of a degree is pi/1800, about 0.001745, and ten steps
// make one degree.
constexpr double kTwoPi = 2 * std::numbers::pi, kTenthDegree = std::numbers::pi / 1800;
// For a spinner that also has a PrepSpinDef, SetupPage uses only the kind and decimals of its row
// here; the numbers then come from the definition.
const SpinSetupRow kSpinSetups[] = {
    {1382, SPK_PLAIN, 0, 1, 10, 0.005, -1},         {1384, SPK_PLAIN, 0, 0.5, 10, 0.005, -1},
    {1386, SPK_PLAIN, 0, 0, 10, 0.005, -1},         {1388, SPK_PLAIN, 0.1, 1, 10, 0.005, -1},
    {1358, SPK_PLAIN, 0, 0, 100, 0.005, -1},        {1360, SPK_PLAIN, 0.005, 1, 100, 0.005, -1},
    {1362, SPK_PLAIN, 0, 0, 100, 0.005, -1},        {1364, SPK_PLAIN, 0, 0, 100, 0.005, -1},
    {1366, SPK_PLAIN, 0.005, 1, 100, 0.005, -1},    {1368, SPK_PLAIN, 0, 0, 100, 0.005, -1},
    {1370, SPK_PLAIN, -1, 0, 1, 0.0005, -1},        {1372, SPK_PLAIN, -1, 0, 1, 0.0005, -1},
    {1374, SPK_PLAIN, -1, 0, 1, 0.0005, -1},        {1376, SPK_PLAIN, -1, 0, 1, 0.0005, -1},
    {1378, SPK_PLAIN, 0, 1, 1, 0.0005, -1},         {1380, SPK_PLAIN, 0, 1, 1, 0.0005, -1},
    {1532, SPK_PLAIN, 0.5, 1, 10, 0.05, -1},        {1528, SPK_ANGLE, -kTwoPi, 0, kTwoPi, kTenthDegree, 3},
    {1533, SPK_ANGLE, -kTwoPi, 0, kTwoPi, kTenthDegree, 3},
    {1537, SPK_ANGLE, -kTwoPi, 0, kTwoPi, kTenthDegree, -1},
    {1542, SPK_PLAIN, 0.1, 1, 10, 0.001, 4},        {1544, SPK_INT, 32, 1920, 100000, 1, -1},
    {1536, SPK_INT, 32, 1080, 100000, 1, -1},       {1541, SPK_PLAIN, 0.025, 1, 50, 0.001, -1},
};

struct ListFill {
  int id;
  std::vector<const char*> rows;
};
// A row's position is its value: SelectRow is given the index, so for 1397 a state of 1 shows "By
// 1/2". Reordering a list changes what the stored settings appear to say.
const ListFill kLists[] = {
    {1397, {"None", "By 1/2", "By 1/4"}},
    {1805, {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"}},
    {1396, {"RGB", "Luma", "R", "G", "B", "A"}},
    {2249, {"None", "Present", "Remove", "Apply"}},
    {1516, {"None", "Filter", "Peg"}},
    {1517, {"None", "Filter", "Peg"}},
    {1519, {"Neither", "Translate", "Zoom", "Both"}},
};

// ---- the controls dialog's tips and resize anchors

const TipRow kTips[] = {
    {1399, "Make keys (on current frame). If off, at frame zero."},
    {1060, "Back 1 frame"},
    {1063, "Forward 1 frame"},
    {1075, "Forward to next key"},
    {1064, "Forward to the end"},
    {1055, "Rewind to the beginning"},
    {1071, "Back to the next key"},
    {1425, "Temporarily enable or disable levels, color, blur, downsampling, channels, and ROI changes"},
    {1562, "View Padded or Final stabilized image plane"},
    {1565, "Update image preprocessor and/or main window when dragging the frame#"},
    {1567, "Show/Hide Trackers in Image Preprocessor"},
    {1892, "Turn on and drag in view to create checklines"},
    {1893, "Delete selected checkline"},
    {2385, "Open a PrepSet manager. A floating PrepSet manager can be opened directly from the Shot menu."},
    {1400,
     "Load an existing image preprocessor prepset, create a new prepset from the current settings, etc. These "
     "prepset are internal to this zvj file (only). See also 'File/Export/Lens/Image Preprocessor Preset as Script'."},
    {1564,
     "Show extra space around the outside of the image in the view, so you can see things that have moved off the "
     "image."},
};

// A flag ties one edge of a control to the dialog's growth. Moving the right edge alone stretches
// the control, moving left and right together shifts it at constant width, and the two half flags
// shift it by half the growth, which keeps the frame buttons centred.
constexpr int32_t kStretchH = ANCHOR_RIGHT, kMoveH = ANCHOR_LEFT | ANCHOR_RIGHT,
                  kCentreH = ANCHOR_HALF_LEFT | ANCHOR_HALF_RIGHT, kMoveV = ANCHOR_TOP | ANCHOR_BOTTOM,
                  kStretchV = ANCHOR_BOTTOM;
struct AnchorRow {
  int id, flags;
};
// The count of 25 is repeated in the window's anchors array and in the loop of InitControls; a new
// row has to raise all three.
const AnchorRow kAnchors[25] = {
    {kTabs, kStretchH},          {2385, kMoveV},           {kPrepsetBox, kMoveV},    {kFrameSpin, kCentreH | kMoveV},
    {1055, kCentreH | kMoveV},   {1060, kCentreH | kMoveV}, {1071, kCentreH | kMoveV}, {1063, kCentreH | kMoveV},
    {1075, kCentreH | kMoveV},   {1064, kCentreH | kMoveV}, {1399, kMoveH | kMoveV},   {1425, kMoveH | kMoveV},
    {1562, kMoveH | kMoveV},     {1565, kMoveH | kMoveV},   {kMarginSpin, kMoveH | kMoveV}, {1566, kMoveH | kMoveV},
    {1567, kMoveH | kMoveV},     {kView, kStretchH | kStretchV}, {1, kMoveH},       {2, kMoveH},
    {1406, kMoveH},              {1407, kMoveH},           {1892, kMoveH},           {1893, kMoveH},
    {1894, kMoveH},
};

// A null parent gives null, so callers can ask for a control of a closed page without testing the
// page first. GetDlgItem looks at direct children only.
HWND Child(HWND w, int id) { return w ? GetDlgItem(w, id) : nullptr; }
// A list's row and a check box's state, set only where they differ.
void SelectRow(HWND pg, int id, int32_t r) {
  // A page without this control is passed over, and an unchanged row is not set again, which
  // spares the repaint on each refresh.
  HWND w = Child(pg, id);
  if (w && SendMessageA(w, CB_GETCURSEL, 0, 0) != r) SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(r), 0);
}
void CheckBox(HWND pg, int id, bool on) {
  HWND w = Child(pg, id);
  const WPARAM want = on ? BST_CHECKED : BST_UNCHECKED;
  if (w && static_cast<WPARAM>(SendMessageA(w, BM_GETCHECK, 0, 0)) != want) SendMessageA(w, BM_SETCHECK, want, 0);
}
// Gives the control's rectangle in the dialog's client coordinates, or an all-zero one when the
// control does not exist.
RECT ChildRect(HWND dlg, int id) {
  RECT r{};
  HWND w = Child(dlg, id);
  if (!w) return r;
  GetWindowRect(w, &r);
  // The RECT is passed as two POINTs, and the null source window stands for screen coordinates.
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
// A client rectangle starts at 0,0, so its bottom is the height. A null window measures 0.
int ClientHeight(HWND w) {
  RECT r{};
  if (w) GetClientRect(w, &r);
  return r.bottom;
}
int ClientWidth(HWND w) {
  RECT r{};
  if (w) GetClientRect(w, &r);
  return r.right;
}


// ---- the window object

class Win32PrepUI final : public PrepUI {
 public:
  Win32PrepUI(SceneDoc* d, int32_t s) : PrepUI(d, s) {}

  // The main window's redraws, bound when the preprocessor is made.
  CarrierHooks& carrier = CurrentCarrierHooks();

  // The portable base keeps the window handles untyped; these accessors give them back as HWND,
  // null while the window is closed.
  HWND Frame() const { return static_cast<HWND>(frameWnd); }
  HWND Controls() const { return static_cast<HWND>(controlsWnd); }
  HWND View() const { return static_cast<HWND>(viewWnd); }
  HWND Page() const { return static_cast<HWND>(pageWnd); }
  HWND Kurves() const { return static_cast<HWND>(kurvesWnd); }

  // The control of that id in the controls dialog or the page.
  HWND Control(int32_t id) const {
    // The page is a dialog of its own inside the controls, so it needs a second lookup. An id
    // present in both resolves to the one in the controls dialog.
    HWND w = Child(Controls(), id);
    return w ? w : Child(Page(), id);
  }
  Spinner* SpinnerOf(int32_t id) const {
    // The window class is checked before ControlOf, because the object behind the handle is a
    // Spinner only for that class. Other controls give null.
    HWND w = Control(id);
    return w && IsClass(w, "Spinner") ? ControlOf<Spinner>(w) : nullptr;
  }
  Butt* ButtOf(int32_t id) const {
    HWND w = Control(id);
    return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
  }

  void RedrawViews() override {
    // No background erase is asked for, since Paint covers the whole view itself.
    if (View()) InvalidateRect(View(), nullptr, FALSE);
  }
  // The full refresh after a change: the window's own controls, the page's spinners, the page's
  // lists and boxes, then the main window's views.
  void RefreshPanel() override {
    ShowControls();
    RefreshPage();
    ShowPageControls();
    if (doc) carrier.RedrawAll(*doc);
  }
  void Relayout() override { Layout(); }
  void ShowPage(int32_t p) override;
  // The live control wins while it exists; otherwise the value the base remembers is returned, so
  // calculations also work when that page is not open.
  double SpinnerValue(int32_t c) override {
    if (Spinner* s = SpinnerOf(c)) return s->m.value;
    return PrepUI::SpinnerValue(c);
  }
  void ShowSpinner(int32_t c, double v) override {
    // The base takes the value first, and what it then reports is what gets stored in the control,
    // so the two cannot drift apart.
    PrepUI::ShowSpinner(c, v);
    Spinner* s = SpinnerOf(c);
    if (!s) return;
    auto r = spinRanges.find(c);
    // The new maximum is set ahead of Store, so the value is stored against the current range and
    // not the previous one.
    if (r != spinRanges.end() && s->m.maximum != r->second.hi) s->m.maximum = s->m.normalMax = r->second.hi;
    // A blank spinner may already hold the same number, and Store would then report no change.
    // Remembering the blank state forces the redraw that makes the number appear.
    const bool blank = s->m.noValue != 0;
    s->m.noValue = 0;
    if (s->m.Store(PrepUI::SpinnerValue(c)) || blank) RedrawNow(s->window);
  }
  // One question for several control classes: a cycling Butt answers its state index, a plain Butt
  // 0 or 1, a Boxer its selected row (-1 when none) and a stock button its check state. Without a
  // window the base's stored state is used.
  int32_t ButtonState(int32_t c) override {
    HWND w = Control(c);
    if (w && IsClass(w, "Butt")) {
      Butt* b = ControlOf<Butt>(w);
      if (!b->states.empty()) return b->state;
      return b->check > 0 ? 1 : 0;
    }
    if (w && IsClass(w, "Boxer")) return static_cast<int32_t>(SendMessageA(w, CB_GETCURSEL, 0, 0));
    if (w) return static_cast<int32_t>(SendMessageA(w, BM_GETCHECK, 0, 0));
    return PrepUI::ButtonState(c);
  }
  // Dismissing the box with Esc counts as Cancel, so anything but OK returns false.
  bool Confirm(const char* text) override {
    return MessageBoxA(Frame(), text, "Zentrovue", MB_OKCANCEL | MB_ICONWARNING) == IDOK;
  }
  void Message(const char* text) override { MessageBoxA(Frame(), text, "Zentrovue", MB_OK | MB_ICONWARNING); }
  bool Ask(const char* text) override {
    return MessageBoxA(Frame(), text, "Zentrovue", MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void BroadcastMain() override {
    if (doc) carrier.RedrawAll(*doc);
  }

  void Layout();
  void UpdateMinTrack();
  void PlacePage();
  void HideCrowded();
  void ShowControls();
  void ShowPageControls();
  void ShowKeyMarks(HWND pg);
  void ShowTableControls(HWND pg);
  void ShowImagePage(HWND pg);
  void ShowOutputPage(HWND pg);
  void ShowCropPage(HWND pg);
  void SetupPage(HWND page);
  void Paint(HWND view, HDC dc);
  void ToggleKurves();
  void CloseKurves() override;
  void LayoutAdvSlots();
  void ShowLensControls(HWND pg);
  // The page's dialog and the number it announces itself under.
  int32_t pageDialog = 0, pageAnnounce = 0;

  // Filled from kAnchors in the same order, and applied again at each resize of the controls.
  ResizeAnchor anchors[25];
  // False until InitControls has filled the anchors. Size messages that come earlier, during
  // creation, are ignored on this account.
  bool anchorsReady = false;
  // Set once the frame is being destroyed, which turns Layout into a no-op while the Kurves panel
  // is taken down.
  bool closing = false;
  // The last image drawn, kept between paints so that a frame drag can show it again without a new
  // render.
  PrepBitmap bitmap;
  // The path of the lasso in view pixels. Paint draws it on top of the image while it has at least
  // two points.
  std::vector<PrepPx> lasso;
  DragCursor dragCursor;  // hidden while a handle or a checkline is dragged
  // The tips now attached to Undo and Redo. They are compared with the new texts to avoid
  // attaching again, and they own the characters the tip rows point at.
  std::string undoTip, redoTip;
  // Stays 0 until the pointer has left the small tolerance around the press, so a mere click on
  // the gutter changes nothing.
  int32_t gutterMoved = 0;
  // The fraction at the time of the press, put back when the drag is cancelled.
  double gutterSaved = 0.7;
  // Where in the gutter the press fell, subtracted during the drag so the gutter does not jump to
  // the pointer.
  int32_t gutterPressY = 0;
};

// InitControls stores the pointer in the preview's user data and WM_DESTROY clears it. Messages
// outside that span get null, and the callers must expect it.
Win32PrepUI* UiOf(HWND hwnd) { return reinterpret_cast<Win32PrepUI*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// Measures the windows as they stand, lets PrepLayoutRects compute the new places and moves them.
// Moving the controls sends them WM_SIZE, which in turn places the page and hides crowded
// controls.
void Win32PrepUI::Layout() {
  HWND frame = Frame(), controls = Controls();
  if (!frame || !controls || closing) return;
  // The shift is 0 or 1 and doubles pixel sizes: 4 << dpiShift gives 4 or 8.
  dpiShift = IsHighDpi(frame) ? 1 : 0;
  RECT c{};
  GetClientRect(frame, &c);
  PrepLayoutIn in;
  in.width = c.right;
  in.height = c.bottom;
  in.dpiShift = dpiShift;
  in.gutfrac = gutfrac;
  HWND gutter = static_cast<HWND>(gutterWnd);
  // A handle may outlast its window, so IsWindow is asked as well before the panel is measured or
  // moved.
  in.kurves = Kurves() && IsWindow(Kurves());
  if (in.kurves) {
    RECT cw{};
    GetClientRect(controls, &cw);
    in.controlsClientH = cw.bottom;
    in.viewClientH = ClientHeight(View());
    RECT pw{};
    GetWindowRect(Kurves(), &pw);
    in.panelWindowH = pw.bottom - pw.top;
    in.curveClientH = ClientHeight(Child(Kurves(), kCurveControl));
  }
  // All measurements are taken before the first MoveWindow, because each move changes the sizes
  // the calculation rests on.
  const PrepLayoutOut o = PrepLayoutRects(in);
  MoveWindow(controls, o.controls.left, o.controls.top, o.controls.Width(), o.controls.Height(), TRUE);
  if (in.kurves) {
    if (gutter) MoveWindow(gutter, o.gutter.left, o.gutter.top, o.gutter.Width(), o.gutter.Height(), TRUE);
    MoveWindow(Kurves(), o.panel.left, o.panel.top, o.panel.Width(), o.panel.Height(), TRUE);
  }
  // Has to follow the moves: it reads the client sizes they have just produced.
  UpdateMinTrack();
  layoutDpiShift = dpiShift;
}

// Works out the smallest frame from the current sizes of its parts and keeps it for
// WM_GETMINMAXINFO, which can then answer without measuring.
void Win32PrepUI::UpdateMinTrack() {
  HWND frame = Frame();
  if (!frame) return;
  PrepMinTrackIn in;
  in.dpiShift = dpiShift;
  in.kurves = Kurves() && IsWindow(Kurves());
  in.controlsW = ClientWidth(Controls()), in.controlsH = ClientHeight(Controls());
  in.viewW = ClientWidth(View()), in.viewH = ClientHeight(View());
  if (in.kurves) {
    in.panelW = ClientWidth(Kurves()), in.panelH = ClientHeight(Kurves());
    in.curveW = ClientWidth(Child(Kurves(), kCurveControl)), in.curveH = ClientHeight(Child(Kurves(), kCurveControl));
  }
  RECT w{}, c{};
  GetWindowRect(frame, &w);
  GetClientRect(frame, &c);
  // The frame's border and caption are the window's size less its client's: a window 816 wide with
  // a client of 800 has 16 of border.
  in.borderW = (w.right - w.left) - c.right;
  in.borderH = (w.bottom - w.top) - c.bottom;
  PrepMinTrackSize(in, minTrackWidth, minTrackHeight);
}

// The page fills the space left of the preview, as high as the preview itself. With the tabs
// starting at 10 and the view at 250, it is 240 wide.
void Win32PrepUI::PlacePage() {
  HWND page = Page(), controls = Controls();
  if (!page || !controls) return;
  const RECT tabs = ChildRect(controls, kTabs), view = ChildRect(controls, kView);
  MoveWindow(page, tabs.left, view.top, view.left - tabs.left, view.bottom - view.top, TRUE);
  // SW_SHOWNA shows the page without activating it, so the keyboard focus stays where it was.
  ShowWindow(page, SW_SHOWNA);
}

void Win32PrepUI::HideCrowded() {
  HWND controls = Controls();
  if (!controls) return;
  // The decision is made in portable code from rectangles alone; a control that does not exist is
  // reported with an empty rectangle.
  const auto shown = PrepCrowdedControls(
      [&](int32_t id) {
        const RECT r = ChildRect(controls, id);
        return PrepRect{r.left, r.top, r.right, r.bottom};
      },
      dpiShift);
  for (const auto& [id, on] : shown) {
    HWND w = Child(controls, id);
    // ShowWindow is called only where the visibility has to change, which avoids flicker while the
    // frame is being resized.
    if (w && (IsWindowVisible(w) != FALSE) != on) ShowWindow(w, on ? SW_SHOWNA : SW_HIDE);
  }
}

// The window's own controls: frame spinner, prepset box and button states.
void Win32PrepUI::ShowControls() {
  HWND controls = Controls();
  if (!controls || !doc) return;
  // During a frame drag the spinner is the source of the number, so the document's frame must not
  // be written over it.
  if (Spinner* s = SpinnerOf(kFrameSpin))
    if (!frame_dragging && s->m.Store(spinFrame)) RedrawNow(s->window);
  HWND box = Child(controls, kPrepsetBox);
  // The rows go in ahead of the selection, which is an index into them.
  FillDropDownRows(box, prepsetItems);
  if (box && SendMessageA(box, CB_GETCURSEL, 0, 0) != prepsetSel)
    SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(prepsetSel), 0);
  // Deleting a checkline is offered only while one is selected.
  PanelSetEnabled(controls, 1893, PrepHasSelectedCheckline());
  // Undo and Redo tell the step they would take.
  Str step;
  const std::string undo = doc->GetUndoText(step, 0) ? std::string("Undo ") + step.Text() : "Nothing to undo";
  const std::string redo = doc->GetRedoText(step, 0) ? std::string("Redo ") + step.Text() : "Nothing to redo";
  // The tips are attached again only when a text has changed. The members are assigned first,
  // because the rows take their c_str pointers.
  if (undo != undoTip || redo != redoTip) {
    undoTip = undo, redoTip = redo;
    const TipRow tips[] = {{1406, undoTip.c_str()}, {1407, redoTip.c_str()}};
    AttachTipTable(controls, tips);
  }
}

// The page's key marks on its spinners.
void Win32PrepUI::ShowKeyMarks(HWND pg) {
  // A mark whose spinner is not on the page is passed over, and a redraw follows only where the
  // mark changed.
  for (const auto& [id, marked] : keyMarks)
    if (Spinner* s = PanelSpinner(pg, id))
      if (s->m.keyed != (marked ? 1 : 0)) {
        s->m.keyed = marked ? 1 : 0;
        RedrawNow(s->window);
      }
}

// The page's plain lists and check boxes, from the controls' table.
void Win32PrepUI::ShowTableControls(HWND pg) {
  // The table covers several pages, so rows for the others are filtered out. A list takes the
  // state as its row, a check box is on for any nonzero state. The caller has made sure that doc
  // is set.
  int32_t n = 0;
  const PrepPageControl* table = PrepPageControls(n);
  for (int32_t i = 0; i < n; ++i)
    if (table[i].page == page) {
      const int32_t v = PrepPageControlState(*doc, shot, table[i]);
      if (table[i].kind == PPC_LIST) SelectRow(pg, table[i].control, v);
      else CheckBox(pg, table[i].control, v != 0);
    }
}

// The Image page: the subsample list and the lit "+Alpha" button.
void Win32PrepUI::ShowImagePage(HWND pg) {
  SelectRow(pg, 1397, PrepSubsampleRow(*doc, shot));
  // "+Alpha" is lit while the shot has a separate alpha sequence.
  if (Butt* b = PanelButt(pg, 2306)) {
    const bool lit = ShotHasAlphaSequence(*doc, shot);
    if ((b->check > 0) != lit) {
      b->SetCheck(lit ? 1 : 0);
      RedrawNow(b->window);
    }
  }
}

// The Output page: resampling and the output size, unless a spinner drag is open.
void Win32PrepUI::ShowOutputPage(HWND pg) {
  // The size, aspect and related controls can be used only while resampling is on.
  const bool on = PrepResampling(*doc, shot);
  CheckBox(pg, 1531, on);
  for (int id : {1544, 1536, 1541, 1015, 1016, 1037}) PanelSetEnabled(pg, id, on);
  // An open spinner group means the user is still dragging, and writing values back now would pull
  // the spinner from under the mouse.
  if (spinGroupOpen) return;
  // An empty optional leaves the spinner showing what it had.
  if (const std::optional<int32_t> v = ShotOutputWidth(*doc, shot)) ShowSpinner(1544, *v);
  if (const std::optional<int32_t> v = ShotOutputHeight(*doc, shot)) ShowSpinner(1536, *v);
  if (const std::optional<double> v = ShotOutputAspect(*doc, shot)) ShowSpinner(1541, *v);
}

// The Cropping page: the padding in pixels and its sizes.
void Win32PrepUI::ShowCropPage(HWND pg) {
  double pad[4];
  // Elements 0 and 2 are the horizontal pair, scaled by spinner 1360; 1 and 3 are the vertical
  // pair, scaled by 1366. With 0.1 and 0.3 across and a scale of 2, spinners 1358 and 1362 show
  // 0.2 and 0.6, and 1370 shows their unscaled difference, 0.2.
  GetShotPadding(*doc, shot, pad);
  const double wu = SpinnerValue(1360), hu = SpinnerValue(1366);
  if (!spinGroupOpen) {
    ShowSpinner(1358, pad[0] * wu), ShowSpinner(1362, pad[2] * wu);
    ShowSpinner(1364, pad[1] * hu), ShowSpinner(1368, pad[3] * hu);
    ShowSpinner(1370, pad[2] - pad[0]), ShowSpinner(1372, pad[3] - pad[1]);
  }
  // This choice is a program-wide variable and not part of the shot; PageCommand toggles it
  // directly.
  CheckBox(pg, 1915, MaintainCropAspect != 0);
}

// What the page shows beyond its keyed spinners.
void Win32PrepUI::ShowPageControls() {
  // With no page open or no document there is nothing to show. The helpers below depend on this
  // test and do not repeat it.
  HWND pg = Page();
  if (!pg || !doc) return;
  ShowKeyMarks(pg);
  ShowTableControls(pg);
  const int32_t s = shot;
  // The case numbers are indexes into kPages. Pages without a case have nothing beyond their key
  // marks and table controls.
  switch (page) {
    case 0: ShowImagePage(pg); break;
    case 2: {
      int32_t sel = 0;
      // Filling the list also yields the row to select, so the two calls belong together in this
      // order.
      FillDropDownRows(Child(pg, 1916), PrepColorMapRows(*doc, s, sel));
      SelectRow(pg, 1916, sel);
      break;
    }
    case 4:
      for (int id : {1516, 1517, 1519}) SelectRow(pg, id, PrepStabilizeRow(*doc, s, id));
      PanelSetEnabled(pg, 1524, PrepCutFrequencyUsed(*doc, s));
      // As on the other pages, the scale is left alone during a spinner drag.
      if (!spinGroupOpen)
        if (const std::optional<double> v = ShotStabilizeMaxScale(*doc, s)) ShowSpinner(1532, *v);
      break;
    case 8: ShowOutputPage(pg); break;
    case 5:
    case 6: ShowLensControls(pg); break;
    case 3: ShowCropPage(pg); break;
    default: break;
  }
}

// Walks the children of the new page instead of the tables, so each table can list controls of all
// pages. A spinner is looked up first by its definition, then as 1553, then in kSpinSetups.
void Win32PrepUI::SetupPage(HWND pg) {
  if (page == 5) AttachTipTable(pg, kLensTips);
  for (HWND w = GetWindow(pg, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(w);
    if (IsClass(w, "Spinner")) {
      // Ranges come from the definition, the look from the two tables. kSpinSetups is searched
      // second, so its row wins for an id found in both.
      if (const PrepSpinDef* d = FindPrepSpin(id)) {
        int32_t kind = SPK_PLAIN, decimals = -1;
        for (const LensSpinLook& l : kLensSpinLooks)
          if (l.id == id) kind = l.kind, decimals = l.decimals;
        for (const SpinSetupRow& r : kSpinSetups)
          if (r.id == id) kind = r.kind, decimals = r.decimals;
        SpinnerSetup(w, kind, d->lo, d->dflt, d->hi, d->step);
        if (decimals >= 0) SpinnerSetDecimals(w, decimals);
        // Skips the steps below, which would otherwise replace the definition's range with the
        // table's.
        continue;
      }
      // Reached only if no definition exists for 1553; it then runs from 1 to 1000, starting at
      // 35.
      if (id == 1553) {
        SpinnerSetup(w, SPK_PLAIN, 1, 35, 1000, 0.02);
        continue;
      }
      for (const SpinSetupRow& r : kSpinSetups)
        if (r.id == id) {
          SpinnerSetup(w, r.kind, r.lo, r.dflt, r.hi, r.step);
          if (r.decimals >= 0) SpinnerSetDecimals(w, r.decimals);
        }
    } else if (IsClass(w, "Boxer")) {
      // The model rows are supplied by a function, so this list is not in kLists.
      if (id == kLensModelBox) FillDropDownRows(w, PrepLensModelRows());
      for (const ListFill& l : kLists)
        if (l.id == id) {
          // Emptied before it is filled, so rows already in the control are not doubled.
          SendMessageA(w, CB_RESETCONTENT, 0, 0);
          for (const char* t : l.rows) SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        }
    }
  }
}

HWND OpenPage(HWND controls, Win32PrepUI& ui);

// Replaces the open page by number. A number outside 0 to 9, or a page with dialog 0, closes the
// old page and leaves the area empty.
void Win32PrepUI::ShowPage(int32_t p) {
  HWND controls = Controls();
  // The old page goes first and its handle is cleared, so a control lookup in between cannot land
  // in it.
  if (Page()) DestroyWindow(Page());
  pageWnd = nullptr;
  // The marks belong to spinners of the page just destroyed.
  keyMarks.clear();
  page = p;
  if (!controls) return;
  HWND tabs = static_cast<HWND>(tabsWnd);
  // The tab already agrees when the user clicked it; the selection is set only for a page change
  // made by the program.
  if (tabs && SendMessageA(tabs, TCM_GETCURSEL, 0, 0) != p) SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(p), 0);
  if (p >= 0 && p < 10 && kPages[p].dialog) {
    // The advanced lens page is the shot's lens model's.
    PrepAdvLensPage look{kPages[p].dialog, kPages[p].text, kPages[p].dialog};
    if (p == 6 && doc) look = PrepAdvLensPageOf(PrepShotLensModel(*doc, shot));
    // Must be set before OpenPage: the page host's templateOf reads both to choose the template.
    pageDialog = look.dialog, pageAnnounce = look.announce;
    HWND pg = OpenPage(controls, *this);
    if (pg) {
      SetWindowTextA(pg, look.text);
      // The handle has to be in place before the calls below, which find the page through Page().
      // They run from ranges to slots to values, so that values arrive in spinners that are
      // already set up.
      pageWnd = pg;
      SetupPage(pg);
      SetupPageSpinners();
      LayoutAdvSlots();
      RefreshPage();
      ShowPageControls();
    }
  }
  // The page was created hidden and is shown by this call, after it has been filled. With no page
  // it returns at once.
  PlacePage();
}

void Win32PrepUI::ToggleKurves() {
  if (Kurves() && IsWindow(Kurves())) {
    // OpenKurves is used with 0 to close the panel and with 2 to open it and get its window.
    OpenKurves(this, 0);
    kurvesWnd = nullptr;
    gutterWnd = nullptr;
  } else {
    kurvesWnd = OpenKurves(this, 2);
    // OpenKurves returns only the panel, so its companion gutter is looked up by class among the
    // frame's children. The same is done in InitFrame.
    gutterWnd = FindWindowExA(Frame(), nullptr, "PrepGutter", nullptr);
    if (Kurves()) {
      // The panel is placed while still hidden, so it does not flash up at its creation position.
      Layout();
      ShowWindow(Kurves(), SW_SHOW);
      if (gutterWnd) ShowWindow(static_cast<HWND>(gutterWnd), SW_SHOW);
    }
  }
  Layout();
}

// Can be called when the panel's window is already gone: the handles are cleared all the same, and
// Layout gives the space back to the controls.
void Win32PrepUI::CloseKurves() {
  if (Kurves() && IsWindow(Kurves())) OpenKurves(this, 0);
  kurvesWnd = nullptr;
  gutterWnd = nullptr;
  Layout();
}

// The parameter slots of a model page: labels, spinner set-ups, hidden
// slots beyond the group and the lit group button.
void Win32PrepUI::LayoutAdvSlots() {
  // Acts on the advanced page only; on other pages the slot ids do not apply.
  HWND pg = Page();
  if (!pg || !doc || page != 6) return;
  const int32_t m = PrepShotLensModel(*doc, shot);
  // Only models 2 to 12 have their parameters laid out in numbered slots here.
  if (m < 2 || m > 12) return;
  // The group is adjusted for the model first, because the same value then selects the parameters
  // and the button to light.
  ana6_page = PrepKeptAdvLensGroup(m, ana6_page);
  int32_t params[9];
  const int32_t n = PrepAdvLensSlots(m, ana6_page, params);
  // Slots have consecutive ids: the third one, i = 2, is label 2417 with spinner 2449. Slots from
  // n upwards are hidden, not destroyed, so another group can bring them back.
  for (int32_t i = 0; i < 9; ++i) {
    HWND label = Child(pg, kSlotLabel + i), spin = Child(pg, kSlotSpinner + i);
    if (!label || !spin) continue;
    if (i < n) {
      SetWindowTextA(label, PrepAdvLensParmName(m, params[i]).c_str());
      const PrepAdvSpinSetup u = PrepAdvLensSpinSetup(m, params[i]);
      SpinnerSetup(spin, u.kind, u.lo, u.dflt, u.hi, 0.001);
      SpinnerSetDecimals(spin, u.decimals);
      // The hard range went into SpinnerSetup; the narrower soft range is added afterwards as the
      // spinner's normal limits.
      if (Spinner* sp = ControlOf<Spinner>(spin)) sp->m.normalMin = u.softLo, sp->m.normalMax = u.softHi;
      ShowWindow(label, SW_SHOWNA);
      ShowWindow(spin, SW_SHOWNA);
      // The label is erased as well, so that a shorter name leaves no remains of the one before.
      InvalidateRect(label, nullptr, TRUE);
      RedrawNow(spin);
    } else {
      ShowWindow(label, SW_HIDE);
      ShowWindow(spin, SW_HIDE);
    }
  }
  // Buttons 2511 to 2513 stand for groups 0 to 2: with group 1 open, 2512 is lit.
  for (int id = 2511; id <= 2513; ++id)
    if (Butt* b = PanelButt(pg, id)) {
      const bool lit = id - 2511 == ana6_page;
      if ((b->check > 0) != lit) {
        b->SetCheck(lit ? 1 : 0);
        RedrawNow(b->window);
      }
    }
}

void SetTextIfChanged(HWND w, const std::string& t) {
  if (!w) return;
  // A text longer than 255 characters reads back cut short, so it counts as changed and is simply
  // set again.
  char now[256] = "";
  GetWindowTextA(w, now, sizeof now);
  if (t != now) SetWindowTextA(w, t.c_str());
}

// The Lens and advanced pages' lists, texts and check box.
void Win32PrepUI::ShowLensControls(HWND pg) {
  auto row = [&](int id, int32_t r) {
    HWND w = Child(pg, id);
    if (w && SendMessageA(w, CB_GETCURSEL, 0, 0) != r) SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(r), 0);
  };
  // The list's order differs from the model numbers, so the number is translated to a row.
  row(kLensModelBox, PrepLensRowOfModel(PrepShotLensModel(*doc, shot)));
  // The advanced page shares only the model list; everything below belongs to the Lens page.
  if (page != 5) return;
  FillDropDownRows(Child(pg, kLensPresetBox), PrepLensPresetRows());
  row(kLensPresetBox, PrepLensPresetRow(*doc, shot));
  double focal = 0, plate = 0;
  PrepLensPresetNominals(*doc, shot, focal, plate);
  SetTextIfChanged(Child(pg, 1886), PrepNominalText("Nom FL %gmm", focal));
  SetTextIfChanged(Child(pg, 1887), PrepNominalText("Nom BPW %gmm", plate));
  SetTextIfChanged(Child(pg, 1548), PrepShotSensorText(*doc, shot));
  HWND apply = Child(pg, 1403);
  const WPARAM want = PrepShotApplyDistortion(*doc, shot) ? BST_CHECKED : BST_UNCHECKED;
  if (apply && static_cast<WPARAM>(SendMessageA(apply, BM_GETCHECK, 0, 0)) != want) SendMessageA(apply, BM_SETCHECK, want, 0);
}

// ---- preview painting

void Polyline(HDC dc, const std::vector<PrepPx>& pts) {
  // GDI needs two points for a line, so an empty or single-point outline draws nothing.
  if (pts.size() < 2) return;
  std::vector<POINT> p;
  p.reserve(pts.size());
  for (const PrepPx& q : pts) p.push_back({q.x, q.y});
  ::Polyline(dc, p.data(), static_cast<int>(p.size()));
}

// The image fitted in the view, the margins around it in the view colour.
void PaintPreviewImage(HDC dc, const RECT& rc, const PrepPaint& P, const PrepBitmap& bitmap) {
  const RECT im = {P.image.left, P.image.top, P.image.right, P.image.bottom};
  // The bands do not overlap: top and bottom take the full width, the sides only the image's
  // height. In an 800 by 600 view with the image from 100,50 to 700,550, the top band is 800 by 50
  // and the left one 100 by 500.
  const RECT bands[4] = {{0, 0, rc.right, im.top},
                         {0, im.top, im.left, im.bottom},
                         {im.right, im.top, rc.right, im.bottom},
                         {0, im.bottom, rc.right, rc.bottom}};
  // Where the image touches or passes an edge, the band has no area and is left out.
  for (const RECT& b : bands)
    if (b.right > b.left && b.bottom > b.top) FillRect(dc, &b, PrefBrush(PREFCOLOR_CAMERA_VIEW_BACK));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bitmap.width;
  // A positive height means the rows run from the bottom up. In a 24-bit bitmap each row is padded
  // to a multiple of 4 bytes, so a width of 5 takes 16 bytes and not 15; the buffer must follow
  // both rules.
  bi.bmiHeader.biHeight = bitmap.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // This mode drops pixels when shrinking instead of combining them, so the colours seen are ones
  // the image holds.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, im.left, im.top, im.right - im.left, im.bottom - im.top, 0, 0, bitmap.width, bitmap.height,
                bitmap.bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

// The other view's outline, the grid, the region of interest and the trackers'
// crosses; leaves the region's pen selected.
HGDIOBJ PaintPreviewMarks(HDC dc, const PrepPaint& P, int32_t dpiShift) {
  const int wide = dpiShift ? 3 : 1;
  if (!P.other.empty()) {
    // GDI draws dots only with pens one pixel wide, so the thicker high-DPI pen is made solid.
    HPEN dotted = CreatePen(wide > 1 ? PS_SOLID : PS_DOT, wide, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, dotted);
    SetBkMode(dc, TRANSPARENT);
    Polyline(dc, P.other);
    // The earlier pen goes back first, since a pen still selected in a device context must not be
    // deleted. Pens from PrefPen are only borrowed and are not deleted here.
    SelectObject(dc, old);
    DeleteObject(dotted);
  }
  for (const PrepGridSeg& g : P.grid) {
    HGDIOBJ o = SelectObject(dc, PrefPen(g.major ? 330 : 331, 0));
    MoveToEx(dc, g.a.x, g.a.y, nullptr);
    LineTo(dc, g.b.x, g.b.y);
    SelectObject(dc, o);
  }
  // The pen replaced here is handed back to Paint, which restores it at the end of the drawing.
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_PREP_REGION, 0));
  if (P.roi) {
    Polyline(dc, P.roiOutline);
    // FillRect leaves out the right and bottom edges, so -3 to +4 makes a 7-pixel square centred
    // on the corner.
    const RECT hr = {P.roiHandle.x - 3, P.roiHandle.y - 3, P.roiHandle.x + 4, P.roiHandle.y + 4};
    FillRect(dc, &hr, PrefBrush(PREFCOLOR_PREP_REGION));
  }
  // Two passes, the selected trackers last, so their crosses lie over unselected ones at the same
  // place.
  for (bool sel : {false, true}) {
    HGDIOBJ o = SelectObject(dc, PrefPen(sel ? 9 : 10, 0));
    for (const PrepTrackerPx& t : P.trackers)
      if (t.selected == sel) {
        MoveToEx(dc, t.at.x - 4, t.at.y, nullptr);
        // LineTo does not draw its end point, hence +5 against -4: each arm reaches four pixels
        // from the centre.
        LineTo(dc, t.at.x + 5, t.at.y);
        MoveToEx(dc, t.at.x, t.at.y - 4, nullptr);
        LineTo(dc, t.at.x, t.at.y + 5);
      }
    SelectObject(dc, o);
  }
  return oldPen;
}

// The checklines, dashed, with their end handles.
void PaintPreviewChecklines(HDC dc, const PrepPaint& P, int32_t dpiShift) {
  const int mode = SetBkMode(dc, TRANSPARENT);
  HPEN line = CreatePen(PS_DASH, dpiShift ? 3 : 0, PrefColorRef(PREFCOLOR_CHECKLINE));
  HPEN sel = CreatePen(PS_DASH, dpiShift ? 3 : 0, PrefColorRef(PREFCOLOR_SELECTED_TRACKERS));
  // The end handles are 9 pixels square, or 17 at high DPI, centred on the end points by the extra
  // 1 on the right and bottom.
  const int half = 4 << dpiShift;
  for (const PrepCklDraw& c : P.checklines) {
    HGDIOBJ o = SelectObject(dc, c.lineSelected ? sel : line);
    MoveToEx(dc, c.start.x, c.start.y, nullptr);
    LineTo(dc, c.end.x, c.end.y);
    SelectObject(dc, o);
    const RECT a = {c.start.x - half, c.start.y - half, c.start.x + half + 1, c.start.y + half + 1};
    const RECT b = {c.end.x - half, c.end.y - half, c.end.x + half + 1, c.end.y + half + 1};
    // Each end has its own colour, because one end can be selected without the other.
    FillRect(dc, &a, PrefBrush(c.startSelected ? 9 : 43));
    FillRect(dc, &b, PrefBrush(c.endSelected ? 9 : 43));
  }
  SetBkMode(dc, mode);
  DeleteObject(line);
  DeleteObject(sel);

}

// The point of interest (a cross in a ring) and the lasso's dashes.
void PaintPreviewPoiAndLasso(HDC dc, const PrepPaint& P, const std::vector<PrepPx>& lasso, int32_t dpiShift) {
  if (P.poi) {
    // A cross in a ring, unfilled.
    const int v = 8 << dpiShift, r = 2 * v / 3, x = P.poiAt.x, y = P.poiAt.y;
    HGDIOBJ o = SelectObject(dc, PrefPen(PREFCOLOR_PREP_POINT, 0));
    // Ellipse fills its inside with the current brush, so the empty brush is needed to keep the
    // image visible within the ring.
    HGDIOBJ b = SelectObject(dc, GetStockObject(NULL_BRUSH));
    MoveToEx(dc, x, y + v, nullptr);
    LineTo(dc, x, y - v);
    MoveToEx(dc, x - v, y, nullptr);
    LineTo(dc, x + v, y);
    Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
    SelectObject(dc, b);
    SelectObject(dc, o);
  }
  // A lasso of one point has no length and is not drawn. Black and white dashes alternate so the
  // path shows up on light and dark images alike.
  if (lasso.size() > 1) {
    HPEN white = CreatePen(PS_SOLID, dpiShift ? 3 : 0, RGB(255, 255, 255));
    HPEN black = CreatePen(PS_SOLID, dpiShift ? 3 : 0, RGB(0, 0, 0));
    HGDIOBJ o = SelectObject(dc, white);
    for (const PrepDash& d : PrepLassoDashes(lasso)) {
      SelectObject(dc, d.black ? black : white);
      MoveToEx(dc, d.a.x, d.a.y, nullptr);
      LineTo(dc, d.b.x, d.b.y);
    }
    SelectObject(dc, o);
    DeleteObject(white);
    DeleteObject(black);
  }
}

// Draws everything into a memory bitmap and copies it to the window in one step, so half-drawn
// layers are not seen. Together with WM_ERASEBKGND answering 1, this prevents flicker.
void Win32PrepUI::Paint(HWND view, HDC out) {
  RECT rc{};
  GetClientRect(view, &rc);
  HDC dc = CreateCompatibleDC(out);
  // A view squeezed to nothing has a width or height of 0, and the bitmap is kept at 1 by 1 or
  // more.
  HBITMAP bm = CreateCompatibleBitmap(out, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
  HGDIOBJ oldBm = SelectObject(dc, bm);
  const int32_t flags = PrepPreviewFlags(*this, ButtonState(1425));
  PrepPaint P;
  PlanPrepPreview(*this, PrepRect{0, 0, rc.right, rc.bottom}, flags, P);
  // While the frame spinner is dragged with "Neither", the last image is shown again.
  const bool reuse = frame_dragging && uptype == 0 && bitmap.width > 0;
  // On reuse the second test is not evaluated, which saves rendering during the drag. When
  // rendering gives no image, the view is filled with the no-image colour, and the marks are still
  // drawn over it.
  if (reuse || PrepPreviewBitmap(*this, flags, bitmap))
    PaintPreviewImage(dc, rc, P, bitmap);
  else
    FillRect(dc, &rc, PrefBrush(PREFCOLOR_NO_IMAGE_BACK));
  HGDIOBJ oldPen = PaintPreviewMarks(dc, P, dpiShift);
  if (!P.checklines.empty()) PaintPreviewChecklines(dc, P, dpiShift);
  PaintPreviewPoiAndLasso(dc, P, lasso, dpiShift);
  // The centre cross comes last, so it stays visible over the image and the marks.
  SelectObject(dc, PrefPen(PREFCOLOR_PREP_REGION, 0));
  MoveToEx(dc, P.centre.x - 8, P.centre.y, nullptr);
  LineTo(dc, P.centre.x + 9, P.centre.y);
  MoveToEx(dc, P.centre.x, P.centre.y - 8, nullptr);
  LineTo(dc, P.centre.x, P.centre.y + 9);
  SelectObject(dc, oldPen);
  BitBlt(out, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
  // The bitmap is taken out of the device context before it is deleted, as GDI requires.
  SelectObject(dc, oldBm);
  DeleteObject(bm);
  DeleteDC(dc);
}

// ---- the frame window

HWND OpenControls(HWND frame, Win32PrepUI& ui);

// Reads the stored state, makes the controls and the Kurves panel, places the frame, and only then
// shows the children and lays them out.
void InitFrame(Win32PrepUI& ui, HWND hwnd) {
  ui.frameWnd = hwnd;
  VucEntry* e = VucAttach(IDM_SHOT_IMGPREP, 0, 1, hwnd);
  // The preference is just the default; a state stored for this window overrides it.
  int32_t wantKurves = PrefInt(PREF_kurvesByDefault, 1);
  if (e) {
    e->GetInt("hasKurves", wantKurves, wantKurves);
    e->GetDouble("gutfrac", ui.gutfrac, 0.7);
  }
  HWND controls = OpenControls(hwnd, ui);
  ui.controlsWnd = controls;
  if (controls) SetWindowTextA(controls, "prep controls");
  if (wantKurves) {
    ui.kurvesWnd = OpenKurves(&ui, 2);
    ui.gutterWnd = FindWindowExA(hwnd, nullptr, "PrepGutter", nullptr);
  }
  ui.layoutDpiShift = ui.dpiShift;
  VucRect r;
  RECT w{};
  GetWindowRect(hwnd, &w);
  // A stored place is used only if it has some width; otherwise the frame is centred as below.
  if (e && e->GetPlacement(r) && r.right > r.left) {
    MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  } else {
    int width = w.right - w.left, height = w.bottom - w.top;
    // Makes room for the panel on a first opening: a template height of 600 becomes 900.
    if (ui.kurvesWnd) height += height / 2;
    RECT m{};
    if (AppMainWnd) GetWindowRect(AppMainWnd, &m);
    else SystemParametersInfoA(SPI_GETWORKAREA, 0, &m, 0);
    // Centred on the main window but kept within it. With a main window from 0 to 1000, a width of
    // 400 runs from 300 to 700, while a width of 1200 is cut to the full 0 to 1000.
    const int left = std::max<int>(m.left, (m.left + m.right) / 2 - width / 2);
    const int top = std::max<int>(m.top, (m.top + m.bottom) / 2 - height / 2);
    const int right = std::min<int>(m.right, left + width), bottom = std::min<int>(m.bottom, top + height);
    MoveWindow(hwnd, left, top, right - left, bottom - top, FALSE);
  }
  if (controls) ShowWindow(controls, SW_SHOW);
  if (ui.kurvesWnd) {
    ShowWindow(static_cast<HWND>(ui.kurvesWnd), SW_SHOW);
    if (ui.gutterWnd) ShowWindow(static_cast<HWND>(ui.gutterWnd), SW_SHOW);
  }
  // Sizing the frame may have come before its children were ready, so the layout is done once more
  // with everything in place.
  ui.Layout();
}

void SetUpFrame(HWND hwnd, Win32PrepUI& ui) {
  // The shift is set ahead of InitFrame, which copies it to layoutDpiShift.
  ui.dpiShift = IsHighDpi(hwnd) ? 1 : 0;
  SetPrepUIActive(true);
  InitFrame(ui, hwnd);
}

// The wheel turns the control under the cursor, as in the main window.
bool FrameWheel(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // Wheel messages carry screen coordinates, and these are negative on a monitor left of or above
  // the main one, so they are read as signed.
  POINT pt = {static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  HWND under = WindowFromPoint(pt);
  // Returns false when the pointer is over nothing of this frame, and the wheel then turns
  // nothing.
  if (!under || !IsChild(hwnd, under)) return false;
  ScreenToClient(under, &pt);
  WPARAM w = wparam;
  // Only the delta changes sign, say from 120 to -120; the key bits in the low word are kept.
  if (PrefInt(PREF_reverseWheel)) w = MAKEWPARAM(LOWORD(wparam), static_cast<WORD>(-GET_WHEEL_DELTA_WPARAM(wparam)));
  SendMessageA(under, WM_FWD_MOUSEWHEEL, w, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
  return true;
}

// Does nothing when the view-state cache has no entry to give.
void SaveFrameState(HWND hwnd, Win32PrepUI& ui) {
  if (VucEntry* e = VucSaveWindow(hwnd)) {
    e->SetInt("hasKurves", ui.Kurves() ? 1 : 0);
    e->SetDouble("gutfrac", ui.gutfrac);
  }
}

// The stored state first: it records whether the Kurves panel is open.
void CloseFrame(HWND hwnd, Win32PrepUI& ui) {
  VucDetach(hwnd);
  // Set before the panel is closed, so that a layout called for on the way does not touch windows
  // that are going.
  ui.closing = true;
  if (ui.Kurves()) OpenKurves(&ui, 0);
  ui.kurvesWnd = ui.gutterWnd = nullptr;
}

bool FrameMessage(HWND hwnd, Win32PrepUI& ui, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  // Leaving the switch by break reports the message as handled with result 1; a return of true
  // leaves the result alone, and false passes the message on to the host.
  switch (msg) {
    case WM_SIZE: ui.Layout(); return true;
    case WM_MOUSEWHEEL:
      if (!FrameWheel(hwnd, wparam, lparam)) return true;
      break;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lparam);
      mm->ptMinTrackSize.x = ui.minTrackWidth;
      mm->ptMinTrackSize.y = ui.minTrackHeight;
      return true;
    }
    // The close button acts as OK. The command is posted, not sent, so this message is finished
    // before the dialog begins to end.
    case WM_CLOSE:
      // Closing the frame keeps the changes.
      if (ui.Controls()) PostMessageA(ui.Controls(), WM_COMMAND, IDOK, 0);
      break;
    case WM_SAVE_VIEW_STATE: SaveFrameState(hwnd, ui); return true;
    case kWmRefresh: ui.Refresh(); break;
    case WM_DESTROY: CloseFrame(hwnd, ui); return false;
    default: return false;
  }
  *result = 1;
  return true;
}

// The controls dialog within ends it; the commands are the controls'.
const ModalHostDef kFrameHost = {
    .name = "Image Preprocessor window",
    .dialog = IDD_PREP_FRAME,
    .setup = ModalFn<SetUpFrame>,
    .message = ModalFn<FrameMessage>,
    .okCancel = false,
};

// ---- the controls dialog

// A button cycling through texts shows its state's text as its own.
void ShowStateText(Butt* b) {
  // A button without states, or with an index outside them, keeps the text it has.
  if (!b || b->state < 0 || b->state >= static_cast<int32_t>(b->states.size())) return;
  const Str& t = b->states[static_cast<size_t>(b->state)].text;
  if (t.Len() > 0 && std::strcmp(t.Text(), b->text.Text() ? b->text.Text() : "") != 0) b->SetText(t.Text());
}

// The state argument serves two kinds of button: the index for one that cycles through texts, the
// check for a toggle. An id that is not a Butt is ignored.
void SetupButton(Win32PrepUI& ui, int id, std::initializer_list<const char*> states, int32_t state, bool toggle,
                 bool repeat) {
  Butt* b = ui.ButtOf(id);
  if (!b) return;
  if (states.size()) {
    b->ClearStates();
    for (const char* t : states) b->AddStateText(t);
    b->SetState(state);
    ShowStateText(b);
  }
  if (toggle) {
    b->toggle = 1;
    b->SetCheck(state);
  }
  b->autoRepeat = repeat ? 1 : 0;
  InvalidateRect(b->window, nullptr, FALSE);
}

void InitControls(Win32PrepUI& ui, HWND hwnd) {
  if (VucEntry* e = VucAttach(IDD_PREP_CONTROLS, 0, 0, hwnd)) {
    int32_t v = 0;
    // These first three settings are program-wide and outlive the window. The window's own
    // "makekeys" is read further down and has the last word for this window.
    if (e->GetInt("pui_sticky_makekeys", v, StickyMakeKeys)) StickyMakeKeys = v, ui.makekeys = v;
    if (e->GetInt("sticky_prep_panel", v, StickyPrepPage)) StickyPrepPage = v;
    if (e->GetInt("create_ckl_mode", v, create_ckl_mode)) create_ckl_mode = v;
    e->GetInt("dtype", ui.dtype, ui.dtype);
    e->GetInt("uptype", ui.uptype, ui.uptype);
    e->GetDouble("xmargin", ui.xmargin, ui.xmargin);
    e->GetInt("show_trackers", ui.show_trackers, ui.show_trackers);
    e->GetInt("makekeys", ui.makekeys, ui.makekeys);
    e->GetInt("ana6_page", ui.ana6_page, ui.ana6_page);
  }
  // The handles must be set here and not only in InitFrame: the button set-up and ShowPage below
  // already find their controls through them, before OpenControls has returned.
  ui.controlsWnd = hwnd;
  ui.tabsWnd = GetDlgItem(hwnd, kTabs);
  ui.viewWnd = GetDlgItem(hwnd, kView);
  // Ties the preview to this object; until then PrepViewProc finds null and paints nothing.
  if (ui.View()) SetWindowLongPtrA(ui.View(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&ui));
  SetupButton(ui, 1399, {}, ui.makekeys, true, false);
  for (int id : {1060, 1063, 1075, 1064, 1055, 1071}) SetupButton(ui, id, {}, 0, false, true);
  SetupButton(ui, 1425, {"Enable", "Disable"}, 0, false, false);
  SetupButton(ui, 1562, {"Padded", "Final"}, ui.dtype, false, false);
  SetupButton(ui, 1565, {"Neither", "ImgPrep", "Both"}, ui.uptype, false, false);
  SetupButton(ui, 1567, {}, ui.show_trackers, true, false);
  SetupButton(ui, 1892, {}, create_ckl_mode, true, false);
  SceneDoc& doc = *ui.doc;
  SpinnerSetup(GetDlgItem(hwnd, kFrameSpin), SPK_INT, ShotStartFrame(doc, ui.shot), ui.spinFrame,
               ShotEndFrame(doc, ui.shot), 1);
  SpinnerSetup(GetDlgItem(hwnd, kMarginSpin), SPK_PLAIN, 0, ui.xmargin, 1, 0.005);
  // Tabs go in by kPages' order, so the selected tab's index can be used directly as the page
  // number.
  for (int32_t i = 0; i < 10; ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(kPages[i].text);
    SendMessageA(static_cast<HWND>(ui.tabsWnd), TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // The stored page number may lie outside the ten tabs, so 12 would open page 9.
  const int32_t p = std::clamp(StickyPrepPage, 0, 9);
  SendMessageA(static_cast<HWND>(ui.tabsWnd), TCM_SETCURSEL, static_cast<WPARAM>(p), 0);
  ui.ShowPage(p);
  // The anchors are applied once to the untouched template, and only afterwards may size messages
  // use them.
  for (int32_t i = 0; i < 25; ++i) {
    ui.anchors[i].controlId = kAnchors[i].id;
    ui.anchors[i].flags = kAnchors[i].flags;
    ui.anchors[i].Apply(hwnd);
  }
  ui.anchorsReady = true;
  ui.RefreshPrepsetList();
  AttachTipTable(hwnd, kTips);
}

void EndWith(Win32PrepUI& ui, int32_t result) {
  // The frame is the modal window and the controls are its child, so it is the frame that has to
  // be ended: 1 for OK, 0 for any other way out.
  if (ui.Frame()) EndModalDialog(ui.Frame(), result == PREP_CLOSE_OK ? 1 : 0);
}

void ControlsCommand(HWND, Win32PrepUI& ui, const PanelEvent& e) {
  const int id = e.id;
  // The portable half acts first; the button texts and refreshes below show the state it leaves
  // behind.
  const int32_t r = ui.OnCommand(id, e.code);
  if (id == 1425 || id == 1562 || id == 1565) ShowStateText(ui.ButtOf(id));
  if (id == 1425) ui.bitmap = PrepBitmap();  // the filter button drops the last image
  // When the window is ending nothing more is refreshed. Undo, redo and deleting a checkline can
  // alter any control, so they bring everything up to date.
  if (r != PREP_GOON) EndWith(ui, r);
  else if (id == 1406 || id == 1407 || id == 1893) ui.RefreshPanel();
}

// The window's place and the sticky settings, into the view-state cache.
void SaveControlsState(Win32PrepUI& ui, HWND hwnd) {
  VucEntry* e = VucSaveWindow(hwnd);
  if (!e) return;
  // The page to reopen next time is read from the tab control itself.
  StickyPrepPage = static_cast<int32_t>(SendMessageA(static_cast<HWND>(ui.tabsWnd), TCM_GETCURSEL, 0, 0));
  StickyMakeKeys = ui.makekeys;
  e->SetInt("pui_sticky_makekeys", StickyMakeKeys);
  e->SetInt("sticky_prep_panel", StickyPrepPage);
  e->SetInt("create_ckl_mode", create_ckl_mode);
  e->SetInt("dtype", ui.dtype);
  e->SetInt("uptype", ui.uptype);
  e->SetDouble("xmargin", ui.xmargin);
  e->SetInt("show_trackers", ui.show_trackers);
  e->SetInt("makekeys", ui.makekeys);
  e->SetInt("ana6_page", ui.ana6_page);
}

void SetUpControls(HWND hwnd, Win32PrepUI& ui) {
  ui.dpiShift = IsHighDpi(hwnd) ? 1 : 0;
  InitControls(ui, hwnd);
  SetPrepUIActive(true);
}

void ControlsSized(HWND hwnd, Win32PrepUI& ui) {
  // The first size messages come while the dialog is being built and its anchors are still empty.
  if (!ui.anchorsReady) return;
  ui.dpiShift = IsHighDpi(hwnd) ? 1 : 0;
  // The anchors go first, because the page's place and the crowding test are measured from the
  // moved controls.
  for (ResizeAnchor& a : ui.anchors) a.Apply(hwnd);
  ui.PlacePage();
  ui.HideCrowded();
  InvalidateRect(hwnd, nullptr, TRUE);
}

void TabChanged(Win32PrepUI& ui, const NMHDR* h) {
  // Other controls send notifications too; only a new selection in the tab control counts.
  if (!h || h->code != TCN_SELCHANGE || static_cast<int>(h->idFrom) != kTabs) return;
  // Takes the focus from the old page's control while it still exists, so it gets its focus-loss
  // message before ShowPage destroys it.
  SetFocus(nullptr);
  ui.ShowPage(static_cast<int32_t>(SendMessageA(static_cast<HWND>(ui.tabsWnd), TCM_GETCURSEL, 0, 0)));
  ui.RefreshPrepsetList();
  ui.RefreshViews(0);
}

// The messages of its own; the answers are the dialog manager's usual ones.
bool ControlsMessage(HWND hwnd, Win32PrepUI& ui, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = 0;
  switch (msg) {
    case WM_SIZE: ControlsSized(hwnd, ui); return true;
    case WM_CLOSE:
      PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
      *result = 1;
      return true;
    case WM_NOTIFY: TabChanged(ui, reinterpret_cast<const NMHDR*>(lparam)); return true;
    case WM_SPINNER_NOTIFY:
      // Only the frame and margin spinners sit in this dialog; the page's spinners report to
      // PageSpinner.
      if (LOWORD(wparam) == kFrameSpin || LOWORD(wparam) == kMarginSpin) ui.OnSpinner(LOWORD(wparam), HIWORD(wparam));
      *result = 1;
      return true;
    case WM_SAVE_VIEW_STATE: SaveControlsState(ui, hwnd); return true;
    case kWmRefresh:
      ui.Refresh();
      *result = 1;
      return true;
    case WM_DESTROY: VucDetach(hwnd); return false;
    default: return false;
  }
}

void ControlsClosed(HWND, Win32PrepUI& ui) {
  // With the handles cleared, control lookups give null and PrepUI's stored values are used
  // instead of dead windows.
  ui.controlsWnd = ui.pageWnd = ui.viewWnd = ui.tabsWnd = nullptr;
  SetPrepUIActive(false);
}

// The one row, with id 0, takes the commands of all controls; the handler tells them apart by id.
const ModalCommandRow kControlsCommands[] = {{0, ModalFn<ControlsCommand>}};

// A child of the frame, shown by it; OK, Cancel and Esc are its commands.
const ModalHostDef kControlsHost = {
    .name = "Image Preprocessor controls",
    .dialog = IDD_PREP_CONTROLS,
    .setup = ModalFn<SetUpControls>,
    .commands = kControlsCommands,
    .message = ModalFn<ControlsMessage>,
    .closed = [](HWND dlg, void* ui) {
      if (dlg) ControlsClosed(dlg, *static_cast<Win32PrepUI*>(ui));
    },
    .refreshAfterCommand = false,
    .showCommand = SW_HIDE,
    .okCancel = false,
    .listed = false,
};

// The dialog starts hidden and is shown by InitFrame once the frame has its place.
HWND OpenControls(HWND frame, Win32PrepUI& ui) { return OpenHostWindow(kControlsHost, frame, &ui); }

// ---- pages

void PageCommand(HWND hwnd, Win32PrepUI& ui, const PanelEvent& e) {
  const int id = e.id, code = e.code;
  // On the Kurves button the left click opens or closes the panel, while the right click goes to
  // DisableKurves.
  if (id == kKurvesButton && code == BUTT_CLICK) {
    ui.ToggleKurves();
  } else if (id == kKurvesButton && code == BUTT_RCLICK) {
    ui.DisableKurves();
  } else if (id == kLensModelBox) {
    // The box's other notifications end here without effect. The choice itself is posted to this
    // page, which must not be destroyed while its list is still handling a message.
    if (code == CBN_SELCHANGE) PostMessageA(hwnd, kWmLensModel, 0, 0);
  } else if (id >= 2511 && id <= 2513 && code == BUTT_CLICK) {
    // The Ana6 pages' group buttons lay the slots out again.
    ui.OnCommand(id, code);
    // The new group has to be laid out, with its names and ranges, before its values are loaded
    // into the slots.
    ui.LayoutAdvSlots();
    ui.RefreshPage();
    ui.ShowPageControls();
  } else if (id == 1915) {
    MaintainCropAspect = MaintainCropAspect ? 0 : 1;
  } else {
    // Any other control may affect more than itself, so the panel and the main window are
    // refreshed as a whole.
    ui.OnCommand(id, code);
    ui.RefreshPanel();
  }
}

bool PageSpinner(HWND, Win32PrepUI& ui, int id, int flags) {
  if (flags == SPF_KEYCLICK) {
    // GetKeyState is negative while the key is held down. The keys go along so that the deletion
    // can depend on Shift and Ctrl.
    const int32_t keys = (GetKeyState(VK_SHIFT) < 0 ? SCRUB_MK_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? SCRUB_MK_CONTROL : 0);
    ui.OnPageKeyDelete(id, keys);
  } else {
    ui.OnSpinner(id, flags);
  }
  // One spinner can change what others show; those being dragged are spared by the spinGroupOpen
  // tests.
  ui.ShowPageControls();
  return false;
}

bool PageMessage(HWND, Win32PrepUI& ui, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  *result = 1;
  switch (msg) {
    case kWmRefresh:
      ui.RefreshPage();
      ui.ShowPageControls();
      return true;
    case kWmLensModel:
      // Runs after the list's own message has returned, so the page and its list may now be
      // replaced.
      ui.OnCommand(kLensModelBox, CBN_SELCHANGE);
      ui.RefreshPanel();
      return true;
    default: return false;
  }
}

const ModalCommandRow kPageCommands[] = {{0, ModalFn<PageCommand>}};

// A child of the controls, of the template the page chose (the advanced lens
// page: the shot's lens model's), prepared and announced as the page; the
// controls show it.
const ModalHostDef kPageHost = {
    .name = "Image Preprocessor page",
    .templateOf = [](void* ui) {
      // Reads what ShowPage stored just before opening the page, so the host must not be opened by
      // another route without setting both fields.
      const Win32PrepUI& u = *static_cast<Win32PrepUI*>(ui);
      return HostTemplate{u.pageDialog, u.pageAnnounce};
    },
    .commands = kPageCommands,
    .spinner = ModalFn<PageSpinner>,
    .message = ModalFn<PageMessage>,
    .refreshAfterCommand = false,
    .showCommand = SW_HIDE,
    .okCancel = false,
    .listed = false,
};

HWND OpenPage(HWND controls, Win32PrepUI& ui) { return OpenHostWindow(kPageHost, controls, &ui); }

// ---- the program's hooks

class Win32PrepUIHooks final : public PrepUIHooks {
 public:
  // The carrier is kept by reference and has to outlive this object.
  Win32PrepUIHooks(PrepSequenceWriter saveSequence, CarrierHooks& carrier)
      : saveSequence_(saveSequence), carrier_(carrier) {}
  bool CanRun(std::string& why) override {
    why.clear();
    return true;
  }
  std::unique_ptr<PrepUI> MakeUI(SceneDoc& doc, int32_t shot) override {
    return std::make_unique<Win32PrepUI>(&doc, shot);
  }
  int32_t RunModal(PrepUI& ui, void* parent) override {
    // Without a parent the dialog is modal over the main window.
    HWND owner = parent ? static_cast<HWND>(parent) : AppMainWnd;
    // The cast relies on the object having come from MakeUI of this class.
    const INT_PTR r = RunModalDialog(kFrameHost, owner, static_cast<Win32PrepUI*>(&ui));
    return r > 0 ? 1 : 0;
  }
  void RedrawAfterCancel(SceneDoc& doc) override { carrier_.RedrawAll(doc); }
  bool SaveSequence(SceneDoc& doc, int32_t shot, void* owner, std::string& why) override {
    // The reason stays empty even when the writer returns false.
    why.clear();
    return saveSequence_(doc, shot, owner);
  }
  bool ShowPrepSetManager(SceneDoc& doc, void* owner, std::string& why) override {
    return ShowPrepSetManagerWindow(doc, owner, why);
  }

 private:
  PrepSequenceWriter saveSequence_;
  CarrierHooks& carrier_;
};

}  // namespace

namespace {

// A press in the preview: a handle's drag, else the trackers' click or the lasso.
void PreviewLeftDown(HWND hwnd, Win32PrepUI& ui, int x, int y, WPARAM wparam) {
  // The mouse is captured before MouseDown decides what was hit, so a drag also gets the moves
  // outside the view.
  SetCapture(hwnd);
  ui.MouseDown(x, y);
  if (ui.drag_mode >= 1 && ui.drag_mode <= 4) ui.dragCursor.Hide();
  // Nothing else met: the trackers' click or lasso selection.
  if (!ui.drag_mode && ui.show_trackers && !PrepSelectTrackerAt(ui, x, y, (wparam & MK_SHIFT) != 0))
    PrepLassoBegin(ui, ui.lasso, x, y);
  // Nothing was started, so the capture is given back. The WM_CAPTURECHANGED that follows finds no
  // drag to cancel.
  if (!ui.drag_mode) ReleaseCapture();
  ui.RefreshPanel();
}

// A release: the lasso selects, a handle's drag ends with the cursor back on it.
void PreviewLeftUp(HWND hwnd, Win32PrepUI* ui) {
  if (ui && ui->drag_mode == kDragLasso) {
    PrepLassoEnd(*ui, ui->lasso);
    ui->RefreshPanel();
  } else if (ui && ui->drag_mode) {
    // The cursor goes back onto the handle it dragged.
    const int32_t mode = ui->drag_mode;
    // The mode was copied before this call, since it is still needed to tell which handle the
    // cursor returns to.
    ui->MouseUp();
    // Mode 3 is the point of interest; 1 and 2 belong to the region, whose corner is used. Mode 4
    // leaves the cursor where it is.
    if (mode >= 1 && mode <= 3) {
      int32_t cx = 0, cy = 0;
      if (mode == 3) ui->PoiPixel(cx, cy);
      else ui->RoiCornerPixel(cx, cy);
      POINT p{cx, cy};
      if (ClientToScreen(hwnd, &p)) SetCursorPos(p.x, p.y);
    }
    ui->dragCursor.Show();
    ui->RefreshPanel();
  }
  // Comes last: giving up the capture sends WM_CAPTURECHANGED, which cancels a drag that is still
  // open.
  if (GetCapture() == hwnd) ReleaseCapture();
}

// The right button cancels the scrub, the lasso or the drag.
void PreviewRightDown(HWND hwnd, Win32PrepUI* ui) {
  // A scrub has its own way back and is undone by CancelScrub; the lasso and the handles also hold
  // the mouse capture and release it here.
  if (ui && ui->drag_mode == kDragScrub) {
    ui->drag_mode = 0;
    ui->CancelScrub();
    ui->RefreshPanel();
  } else if (ui && ui->drag_mode == kDragLasso) {
    PrepLassoCancel(*ui, ui->lasso);
    if (GetCapture() == hwnd) ReleaseCapture();
  } else if (ui && ui->drag_mode) {
    ui->MouseCancel();
    ui->dragCursor.Show();
    if (GetCapture() == hwnd) ReleaseCapture();
  }
}

}  // namespace

// Exceptions are caught and logged here, because they must not pass through Windows' own code on
// their way out.
LRESULT CALLBACK PrepViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    Win32PrepUI* ui = UiOf(hwnd);
    // While captured, the mouse can be left of or above the view. The casts to short read a word
    // such as 0xFFFB as -5 and not as 65531.
    const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (ui) ui->Paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      // Claims the erase as done, since Paint fills the whole client area.
      case WM_ERASEBKGND: return 1;
      case WM_LBUTTONDOWN:
        if (ui) PreviewLeftDown(hwnd, *ui, x, y, wparam);
        return 0;
      case WM_MOUSEMOVE:
        // The scrub and the lasso have their own handling; any other drag is followed only while
        // this window holds the capture.
        if (ui && ui->drag_mode == kDragScrub) ui->DragScrub(ScrubKeys(wparam), x, y);
        else if (ui && ui->drag_mode == kDragLasso) PrepLassoMove(*ui, ui->lasso, x, y);
        else if (ui && ui->drag_mode && GetCapture() == hwnd) {
          ui->MouseMove(x, y);
          // At the screen's edge the cursor wraps, the drag origin with it.
          CurrentCursorWrapHooks().Wrap(hwnd, POINT{x, y}, &ui->pressX, &ui->pressY);
        }
        return 0;
      case WM_SETCURSOR:
        if (ui && LOWORD(lparam) == HTCLIENT) {
          POINT p{};
          GetCursorPos(&p);
          ScreenToClient(hwnd, &p);
          const int32_t c = ui->CursorAt(p.x, p.y);
          // Code 3 shows the diagonal sizing arrow, 2 the four-way arrow and any other nonzero
          // code the plain one. With 0 the cursor stays as it is.
          if (c) SetCursor(DpiCursor(hwnd, c == 3 ? IDC_SIZENWSE : c == 2 ? IDC_SIZEALL : IDC_ARROW));
          return TRUE;
        }
        break;
      case WM_LBUTTONUP:
        PreviewLeftUp(hwnd, ui);
        return 0;
      // A scrub starts only when no other drag is running, and its mode is set before BeginScrub
      // is called.
      case WM_MBUTTONDOWN:
        // Ctrl and the middle button scrub time.
        if (ui && !ui->drag_mode && (wparam & MK_CONTROL) && ui->doc) {
          ui->drag_mode = kDragScrub;
          ui->BeginScrub(ui->doc, hwnd, ShotCameraObject(*ui->doc, ui->shot), ScrubKeys(wparam), x, y, nullptr);
        }
        return 0;
      case WM_MBUTTONUP:
        if (ui && ui->drag_mode == kDragScrub) {
          ui->drag_mode = 0;
          ui->EndScrub();
          ui->RefreshPanel();
        }
        return 0;
      case WM_RBUTTONDOWN:
        PreviewRightDown(hwnd, ui);
        return 0;
      // When another window takes the mouse, the lasso or handle drag is cancelled. A scrub is
      // left running and ends with the middle button's release or the right button.
      case WM_CAPTURECHANGED:
        if (ui && ui->drag_mode == kDragLasso) PrepLassoCancel(*ui, ui->lasso);
        else if (ui && ui->drag_mode && ui->drag_mode != kDragScrub) ui->MouseCancel();
        if (ui) ui->dragCursor.Show();
        return 0;
      case WM_DESTROY:
        // A view destroyed in the middle of a drag must not leave the cursor hidden.
        if (ui) ui->dragCursor.Show();
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return 0;
      default: break;
    }
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Image Preprocessor preview: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Image Preprocessor preview: an unknown failure");
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Unlike the preview, the gutter has no pointer of its own and works on the active window object,
// which may be null.
LRESULT CALLBACK PrepGutterProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* ui = static_cast<Win32PrepUI*>(ActivePrepUI);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc{};
      GetClientRect(hwnd, &rc);
      FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
      if (ui && ui->Controls()) {
        // The line runs between the centres of the Rewind and Forward-to-end buttons. If they span
        // 200 to 220 and 400 to 420, it goes from 210 to 410.
        const RECT a = ChildRect(ui->Controls(), 1055), b = ChildRect(ui->Controls(), 1064);
        HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_KURVES_GUTTER, 0));
        MoveToEx(dc, (a.left + a.right) / 2, rc.bottom / 2, nullptr);
        LineTo(dc, (b.left + b.right) / 2, rc.bottom / 2);
        SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: SetCursor(DpiCursor(hwnd, IDC_SIZENS)); return TRUE;
    case WM_LBUTTONDOWN:
      // A press is ignored while another drag is under way.
      if (ui && !ui->drag_mode) {
        SetCapture(hwnd);
        ui->gutterSaved = ui->gutfrac;
        ui->drag_mode = kDragGutter;
        ui->gutterMoved = 0;
        ui->pressX = static_cast<short>(LOWORD(lparam));
        ui->gutterPressY = ui->pressY = static_cast<short>(HIWORD(lparam));
      }
      return 0;
    case WM_MOUSEMOVE:
      if (ui && ui->drag_mode == kDragGutter) {
        const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
        const int tol = 4 << ui->dpiShift;
        // The gutter starts to move once the pointer is 4 pixels away on either axis, or 8 at high
        // DPI.
        if (!ui->gutterMoved && std::abs(x - ui->pressX) < tol && std::abs(y - ui->pressY) < tol) return 0;
        ui->gutterMoved = 1;
        POINT p = {x, y};
        // The gutter itself moves during the drag, so the position is taken in the frame's
        // coordinates, which stay put.
        MapWindowPoints(hwnd, ui->Frame(), &p, 1);
        RECT c{};
        GetClientRect(ui->Frame(), &c);
        const double avail = c.bottom - tol;
        // With a frame client 604 high and a tolerance of 4, 600 is available; a pointer at 425
        // that pressed 5 pixels into the gutter gives 420 / 600 = 0.7. A frame too low to divide
        // keeps its old fraction.
        if (avail > 0) ui->gutfrac = std::clamp((p.y - ui->gutterPressY) / avail, 0.0, 1.0);
        ui->Layout();
      }
      return 0;
    case WM_LBUTTONUP:
      if (ui && ui->drag_mode == kDragGutter) {
        // Cleared before the capture is released; otherwise WM_CAPTURECHANGED would take this for
        // a cancel and put the old fraction back.
        ui->drag_mode = 0;
        ReleaseCapture();
        ui->RefreshViews(0);
      }
      return 0;
    case WM_RBUTTONDOWN:
    // Both cases restore the fraction from the press. Only the right button still holds the
    // capture and has to release it; clearing drag_mode first keeps the resulting message from
    // doing the work twice.
    case WM_CAPTURECHANGED:
      if (ui && ui->drag_mode == kDragGutter) {
        ui->drag_mode = 0;
        ui->gutfrac = ui->gutterSaved;
        ui->Layout();
        if (msg == WM_RBUTTONDOWN) ReleaseCapture();
      }
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

PrepUIHooks& ProgramPrepUIHooks(PrepSequenceWriter saveSequence, CarrierHooks& carrier) {
  // Holds one hooks object per carrier until the program ends, so the returned reference stays
  // valid. The writer passed in the first call for a carrier is the one kept; later calls return
  // that same object.
  static std::map<CarrierHooks*, std::unique_ptr<Win32PrepUIHooks>> forms;
  std::unique_ptr<Win32PrepUIHooks>& f = forms[&carrier];
  if (!f) f = std::make_unique<Win32PrepUIHooks>(saveSequence, carrier);
  return *f;
}

void InstallPrepUIWindow() { InstallPrepUICommands(); }

// Registering a null handler withdraws the menu command.
void UninstallPrepUIWindow() { RegisterMenuCommand(IDM_SHOT_IMGPREP, nullptr); }
