/*
 * Shows a document's phases as boxes joined by wires and lets the user edit them with mouse, menus
 * and keys. PhaseViewProc ties a window to a PhaView, whose WndProc offers each message to the tip
 * and then to Mouse before its own switch. The view model m holds the mode, pan, scale and hit
 * results and decides what a press or command means; PhaView keeps the capture, cursors, menus and
 * painting, and Ui carries the model's requests for dialogs and redraws back to the window.
 * Capture and mode have to stay in step, since losing the capture ends a drag. Create restores the
 * saved layout, SaveState writes it in the same terms, and Destroy undoes the registrations.
 */
#include "views/phaseview.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/filedlg.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "phases/phaserows.h"
#include "phases/phasexml.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/phaview.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/vucache.h"
#include "viewports/ogltip.h"
#include "views/viewmenus.h"

namespace {

constexpr uint32_t VIEW_DOUBLE_BUFFER = 0x2;
// The two menu values are zero-based positions in the bar that ContextMenuBar gives, so they must
// follow that bar's order.
constexpr int32_t kHitMenu = 13, kMissMenu = 14, kKeyContext = -7;
constexpr int32_t kKindMenuFirst = IDM_PHASE_KIND_FIRST, kKindMenuLast = IDM_PHASE_KIND_LAST;
constexpr int32_t kCursorMove = 100, kCursorZoom = 103, kCursorPin = 105;


// The menu and key commands of the view as the model's commands; 0 for none.
int32_t ModelCommand(int32_t id) {
  static const struct {
    int32_t id, cmd;
  } kMap[] = {
      {IDM_PHASE_SET_COLOR, kPhaCmdSetColor},
      {IDM_PHASE_TOGGLE_ROOT, kPhaCmdToggleRoot},
      {IDM_PHASE_CONNECT_SELECTED, kPhaCmdConnect},
      {IDM_PHASE_DISCONNECT_SELECTED, kPhaCmdDisconnect},
      {IDM_PHASE_DELETE_PHASES, kPhaCmdDelete},
      {IDM_PHASE_RESET_VIEW, kPhaCmdResetView},
      {IDM_PHASE_FILL_VIEW, kPhaCmdFillView},
      {IDM_PHASE_ALIGN_SAME_WIDTH, kPhaCmdAlignWidth},
      {IDM_PHASE_ALIGN_SAME_HEIGHT, kPhaCmdAlignHeight},
      {IDM_PHASE_RUN_THIS, kPhaCmdRunThis},
      {IDM_PHASE_RUN_ALL, kPhaCmdRunAll},
      {IDM_PHASE_RETRIEVE_THIS, kPhaCmdRetrieve},
      {IDM_PHASE_UNSOLVE_THIS, kPhaCmdUnsolveThis},
      {IDM_PHASE_UNSOLVE, kPhaCmdUnsolve},
      {IDM_PHASE_SELECT_ALL, kPhaCmdSelectAll},
      {IDM_PHASE_INVERT_SELECTION, kPhaCmdInvert},
      {IDM_PHASE_COPY_PHASES, kPhaCmdCopy},
      {IDM_PHASE_PASTE_PHASES, kPhaCmdPaste},
      {IDM_PHASE_JOG_LEFT, kPhaCmdJogLeft},
      {IDM_PHASE_JOG_RIGHT, kPhaCmdJogRight},
      {IDM_PHASE_JOG_UP, kPhaCmdJogUp},
      {IDM_PHASE_JOG_DOWN, kPhaCmdJogDown},
      {IDM_PHASE_READ_PHASE_FILE, kPhaCmdReadFile},
      {IDM_PHASE_SAVE_PHASE_FILE, kPhaCmdSaveFile},
  };
  // Kind items have no row in the table: the offset from the first id is the kind itself. The item
  // kKindMenuFirst + 3 becomes kPhaCmdKindFirst + 3, matching the ids that AddKindMenuItems gives
  // out.
  if (id >= kKindMenuFirst && id <= kKindMenuLast) return kPhaCmdKindFirst + (id - kKindMenuFirst);
  for (const auto& m : kMap)
    if (m.id == id) return m.cmd;
  return 0;
}
// The floating view created last, or null. OpenFloatingPhaseView uses it to close that window
// again.
HWND g_floating = nullptr;

// The halves of lparam are signed. With the mouse captured, a point 10 pixels left of the client
// area arrives as 65526 and must be read as -10.
int32_t XOf(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
int32_t YOf(LPARAM l) { return static_cast<SHORT>(HIWORD(l)); }

class Ui;
class PhaView;

// The hover tip: the input's label over an input pin, else the phase's
// description and its note.
class PhaTip final : public OGLTip {
 public:
  explicit PhaTip(PhaView& v) : view(v) {}
  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;
  PhaView& view;
};

class PhaView {
 public:
  PhaView(SceneDoc& d, HWND h);
  ~PhaView();
  SceneDoc& doc;
  HWND hwnd;
  // The hook references are bound when the view is made and stay with it for its whole life.
  ViewMenuHooks& menus = CurrentViewMenuHooks();
  ControlHooks& control = CurrentControlHooks();
  ScrubHooks& scrubHooks = CurrentScrubHooks();
  int32_t floating = 0;
  // Has to be declared before m: members are built in this order, and m is given the raw pointer
  // from ui. It also means that m is destroyed first, while its ui still exists.
  std::unique_ptr<Ui> ui;
  PhaViewModel m;
  HDC memDC = nullptr;
  HBITMAP memBmp = nullptr;
  HGDIOBJ oldBmp = nullptr;
  HCURSOR savedCursor = nullptr;
  PhaTip tip{*this};
  TimeScrub scrub;

  void MakeBackBuffer();
  void FreeBackBuffer();
  void Paint();
  void DrawPhase(HDC dc, int32_t row);
  void DrawWires(HDC dc, int32_t row);
  void Redraw() { InvalidateRect(hwnd, nullptr, FALSE); }
  void ContextMenu(int32_t x, int32_t y);
  void Create();
  void Destroy();
  void SaveState();
  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  // The mouse buttons, moves and the capture's loss: false for other messages.
  bool Mouse(UINT msg, WPARAM wparam, LPARAM lparam);
  // The cursor over a phase's part; false where the default cursor stands.
  bool SetCursorOverPart(LPARAM lparam);
  // Keeps the cursor that was showing so that EndCapture can put it back.
  void BeginCapture(HCURSOR c) {
    SetCapture(hwnd);
    savedCursor = SetCursor(c);
  }
  // Releases the capture only if this window holds it, so another window's capture is not broken.
  // Clearing savedCursor makes a second call harmless. ReleaseCapture sends WM_CAPTURECHANGED
  // before it returns, so Mouse is entered again from here with whatever mode m has at that
  // moment.
  void EndCapture() {
    if (GetCapture() == hwnd) ReleaseCapture();
    if (savedCursor) SetCursor(savedCursor), savedCursor = nullptr;
  }
};

class Ui final : public PhaViewUi {
 public:
  explicit Ui(PhaView& v) : view(v) {}
  PhaView& view;
  void RedrawView() override { view.Redraw(); }
  void RedrawAll(SceneDoc& doc) override {
    PhaViewUi::RedrawAll(doc);
    view.Redraw();
  }
  void Beep() override { MessageBeep(static_cast<UINT>(-1)); }
  bool PickColor(int32_t& color) override {
    // Static, because the dialog writes the user's custom colours back here; they last until the
    // program ends and are shared by all phase views.
    static COLORREF custom[16] = {};
    CHOOSECOLORA cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = view.hwnd;
    // The default colour is a marker rather than a colour to show, so the dialog then starts from
    // the preference colour of the rim. The caller's value changes only when the dialog is
    // accepted.
    cc.rgbResult = static_cast<COLORREF>(IsPhaseDefaultColor(color) ? PrefColorRef(PREFCOLOR_PHASE_RIM) : color);
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
    if (!ChooseColorA(&cc)) return false;
    color = static_cast<int32_t>(cc.rgbResult);
    return true;
  }
  bool ChoosePhaseFile(bool save, std::string& path) override {
    Str p;
    if (!AskFileName(save, p, 260, "Phase Files|*.xml", "Phase Clipboard File Name", view.hwnd, PREF_FOLDER_PHASELIB))
      return false;
    path = p.Text();
    return true;
  }
  bool AskSolveFirst() override {
    return MessageBoxA(AppMainWnd, "Phase has not been solved, solve it now?", "Zentrovue", MB_OKCANCEL) == IDOK;
  }
  void RunSolve(SceneDoc& doc) override {
    view.menus.RunSolve(doc);
    view.Redraw();
  }
};

PhaView::PhaView(SceneDoc& d, HWND h) : doc(d), hwnd(h), ui(std::make_unique<Ui>(*this)), m(d, ui.get()) {}

// Defined after Ui, since unique_ptr needs the complete type to delete it.
PhaView::~PhaView() { FreeBackBuffer(); }

// Tips are held back while a drag or other mouse mode is running.
bool PhaTip::TipText(HWND, int32_t x, int32_t y, std::string& text) {
  return view.m.mode == ModeIdle && view.m.TipText(x, y, text);
}
void PhaTip::Redraw() { view.Redraw(); }

void PhaView::FreeBackBuffer() {
  if (memDC) {
    // A bitmap cannot be deleted properly while it is selected, so the DC's first bitmap goes back
    // in before the deletions.
    SelectObject(memDC, oldBmp);
    DeleteObject(memBmp);
    DeleteDC(memDC);
  }
  memDC = nullptr, memBmp = nullptr;
}

// Builds the off-screen DC and bitmap at the present client size, dropping the earlier pair. It
// must run again whenever the client size changes.
void PhaView::MakeBackBuffer() {
  FreeBackBuffer();
  RECT c;
  GetClientRect(hwnd, &c);
  HDC wdc = GetDC(hwnd);
  memDC = CreateCompatibleDC(wdc);
  // The bitmap is made from the window's DC, because a fresh memory DC holds a one-bit bitmap and
  // would give a monochrome buffer. A minimised window has an empty client area, hence the least
  // side of 1.
  memBmp = CreateCompatibleBitmap(wdc, std::max(1L, static_cast<long>(c.right)), std::max(1L, static_cast<long>(c.bottom)));
  oldBmp = SelectObject(memDC, memBmp);
  SetBkMode(memDC, TRANSPARENT);
  ReleaseDC(hwnd, wdc);
}

// FillRect leaves out the right and bottom edges, so bands that share a coordinate meet without
// overlapping.
void Band(HDC dc, int l, int t, int r, int b, HBRUSH br) {
  RECT rc = {l, t, r, b};
  FillRect(dc, &rc, br);
}

// Draws the wires that enter this row's input pins, using the pen the caller has selected. Each
// wire thus belongs to the phase that receives it: one running from a selected phase to an
// unselected one is drawn with the unselected phases.
void PhaView::DrawWires(HDC dc, int32_t row) {
  for (int32_t j = 0, n = PhasePinCount(doc, row); j < n; ++j) {
    const int32_t s = PhasePinRow(doc, row, j);
    // A negative row means that nothing is connected to the pin.
    if (s < 0) continue;
    const std::vector<PixPoint> pts = m.WirePoints(m.OutputPinPoint(s), m.InputPinPoint(row, j));
    std::vector<POINT> p;
    for (const PixPoint& q : pts) p.push_back({q.x, q.y});
    Polyline(dc, p.data(), static_cast<int>(p.size()));
  }
}

// Paints one box from back to front: background, run tab, texts, rim, pin markers, then a cross if
// the phase is unreachable. Later steps cover earlier ones, so the order matters. The pen and
// brush are selected back after use, as Paint goes on with its wire pen.
void PhaView::DrawPhase(HDC dc, int32_t row) {
  const PixRect r = m.PhaseRect(row);
  const bool sel = IsPhaseSelected(doc, row), root = IsRootPhase(doc, row);
  const bool reach = IsPhaseReachable(doc, row), solved = IsPhaseSolved(doc, row);
  const int32_t h = m.hiDpi;
  Band(dc, r.left, r.top, r.right, r.bottom,
       PrefBrush(!reach    ? PREFCOLOR_PHASE_UNREACH_BACK
                 : !solved ? PREFCOLOR_PHASE_UNRUN_BACK
                           : PREFCOLOR_PHASE_NORMAL_BACK));
  PixPoint tab[3];
  m.RunTab(row, tab);
  POINT tp[3] = {{tab[0].x, tab[0].y}, {tab[1].x, tab[1].y}, {tab[2].x, tab[2].y}};
  HGDIOBJ ob = SelectObject(dc, PrefBrush(solved ? PREFCOLOR_PHASE_RUN_TAB : PREFCOLOR_PHASE_UNRUN_TAB));
  HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, tp, 3);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  // Texts: the name above, the kind below.
  SetBkMode(dc, TRANSPARENT);
  // The first true state wins: a selected root shows the selected colour, and an unreachable phase
  // looks unreachable whether or not it is solved.
  SetTextColor(dc, PrefColorRef(sel       ? PREFCOLOR_PHASE_SELECTED_TEXT
                                : root    ? PREFCOLOR_PHASE_ROOT_TEXT
                                : !reach  ? PREFCOLOR_PHASE_UNREACH_TEXT
                                : !solved ? PREFCOLOR_PHASE_DISABLED_TEXT
                                          : PREFCOLOR_PHASE_NORMAL_TEXT));
  const std::string name = PhaseNameOf(doc, row);
  std::string kind;
  // If no node can be made for the row, kind stays empty and the lower half shows no text.
  if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->KindName(kind);
  const int mid = (r.top + r.bottom) / 2;
  RECT up = {r.left, r.top, r.right, mid}, lo = {r.left, mid, r.right, r.bottom};
  DrawTextA(dc, name.c_str(), -1, &up, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  DrawTextA(dc, kind.c_str(), -1, &lo, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // Rim.
  const int32_t color = PhaseColorOf(doc, row);
  // Set only when the phase has a colour of its own. That brush is made here and must be deleted
  // here, whereas those from PrefBrush are not deleted by this view.
  HBRUSH own = nullptr;
  HBRUSH rim = sel ? PrefBrush(PREFCOLOR_PHASE_SELECTED_RIM)
                   : IsPhaseDefaultColor(color) ? PrefBrush(PREFCOLOR_PHASE_RIM)
                                                  : (own = CreateSolidBrush(static_cast<COLORREF>(color)));
  // Splits the rim around the box edge, with the odd pixel outside: a width of 3 gives 1 inside
  // and 2 outside, so the top band runs from r.top - 2 to r.top + 1.
  const int32_t e = m.RimWidth(row), in = e >> 1, out = e - in;
  Band(dc, r.left - out, r.top - out, r.right + out, r.top + in, rim);
  Band(dc, r.left - out, r.bottom - in, r.right + out, r.bottom + out, rim);
  Band(dc, r.left - out, r.top - out, r.left + in, r.bottom + out, rim);
  Band(dc, r.right - in, r.top - out, r.right + out, r.bottom + out, rim);
  // A root phase gets an extra stripe inside the edge that the pin markers point towards: the
  // bottom in a vertical layout, else the right.
  if (root) {
    const int32_t s = m.RootStripe();
    if (m.vertical)
      Band(dc, r.left, r.bottom - s, r.right, r.bottom, rim);
    else
      Band(dc, r.right - s, r.top, r.right, r.bottom, rim);
  }
  // The stripe above still needs the rim brush, so it can go only now. It was never selected into
  // the DC, so nothing has to be put back first.
  if (own) DeleteObject(own);
  // Pin markers: arrowheads along the flow.
  HBRUSH pinBr = PrefBrush(reach ? PREFCOLOR_PHASE_PIN : PREFCOLOR_PHASE_UNREACH_PIN);
  HPEN pinPen = PrefPen(reach ? PREFCOLOR_PHASE_PIN : PREFCOLOR_PHASE_UNREACH_PIN, 1);
  ob = SelectObject(dc, pinBr);
  op = SelectObject(dc, pinPen);
  // 2 pixels, or 4 at high DPI. At 2 the marker is 4 pixels deep along the flow and 8 across it,
  // with its tip 2 pixels past the pin point.
  const int32_t a = 2 << h;  // half the short side
  auto marker = [&](PixPoint p) {
    POINT q[3];
    if (!m.vertical)
      q[0] = {p.x - a, p.y - 2 * a}, q[1] = {p.x + a, p.y}, q[2] = {p.x - a, p.y + 2 * a};
    else
      q[0] = {p.x - 2 * a, p.y - a}, q[1] = {p.x, p.y + a}, q[2] = {p.x + 2 * a, p.y - a};
    Polygon(dc, q, 3);
  };
  for (int32_t i = 0, n = PhasePinCount(doc, row); i < n; ++i) marker(m.InputPinPoint(row, i));
  marker(m.OutputPinPoint(row));
  SelectObject(dc, ob);
  SelectObject(dc, op);
  if (!reach) {
    HPEN xp = PrefPen(PREFCOLOR_PHASE_DISABLED_X, (m.phzwidrim + 2) << h);
    op = SelectObject(dc, xp);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Half the cross's side: at most 6 pixels, and 4 less than half the box's shorter side. At
    // normal DPI a box 20 high gives min(10 - 4, 6) = 6, and one 16 high gives 4.
    const int aa = std::min(std::min(r.right - r.left, r.bottom - r.top) / 2 - (4 << h), 6 << h);
    MoveToEx(dc, cx - aa, cy + aa, nullptr);
    LineTo(dc, cx + aa, cy - aa);
    MoveToEx(dc, cx + aa, cy + aa, nullptr);
    LineTo(dc, cx - aa, cy - aa);
    SelectObject(dc, op);
  }
}

// Draws the whole client area every time, into the back buffer if the document's flag asks for it
// and one exists, else straight to the window.
void PhaView::Paint() {
  PAINTSTRUCT ps;
  HDC wdc = BeginPaint(hwnd, &ps);
  const bool buffered = (UiState(doc).view_flags & VIEW_DOUBLE_BUFFER) && memDC;
  HDC dc = buffered ? memDC : wdc;
  if (!buffered) SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(m.hiDpi));
  RECT c;
  GetClientRect(hwnd, &c);
  FillRect(dc, &c, PrefBrush(PREFCOLOR_PHASE_BACK));
  // SaveState later works from these stored sizes.
  m.clientW = c.right, m.clientH = c.bottom;
  if (m.Rows() == 0) {
    SetTextColor(dc, PrefColorRef(PREFCOLOR_VIEWPORT_LABELS));
    DrawTextA(dc, "You haven't created any phases yet. Right-click.", -1, &c,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  HGDIOBJ op = SelectObject(dc, PrefPen(PREFCOLOR_PHASE_WIRES, 1));
  // Unselected phases come first and selected ones second, so the selection lies on top. Within a
  // pass all wires are drawn before the boxes, which therefore cover the wire ends.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t r = 0, n = m.Rows(); r < n; ++r)
      if (IsPhaseSelected(doc, r) == (pass == 1)) DrawWires(dc, r);
    for (int32_t r = 0, n = m.Rows(); r < n; ++r)
      if (IsPhaseSelected(doc, r) == (pass == 1)) DrawPhase(dc, r);
    SelectObject(dc, PrefPen(PREFCOLOR_PHASE_WIRES, 1));
  }
  // While a wire is being dragged, a straight line joins its fixed end to the cursor: the input
  // pin that was picked up, or the output pin of the source phase.
  if (m.mode == ModeDragInput || m.mode == ModeDragOutput) {
    const PixPoint a = m.mode == ModeDragInput ? m.InputPinPoint(m.hitRow, m.pinIndex) : m.OutputPinPoint(m.srcRow);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, m.cursorX, m.cursorY);
  }
  SelectObject(dc, op);
  if (m.lasso.size() >= 2) {
    // Dashes of 8 pixels, white then black, carried over the corners.
    HPEN white = CreatePen(PS_SOLID, 0, RGB(255, 255, 255)), black = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    // Position within the 16-pixel pattern: 0 to 7 is white, 8 to 15 black. An edge of 20 pixels
    // draws 8 white, 8 black and 4 white, leaving 4, so the next edge starts with the 4 white
    // pixels still due.
    int32_t phase = 0;
    const size_t n = m.lasso.size();
    for (size_t i = 0; i < n; ++i) {
      // The modulo joins the last point to the first and closes the outline.
      const Point a = m.lasso[i], b = m.lasso[(i + 1) % n];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      for (double t = 0; t < len;) {
        const double step = std::min(len - t, 8.0 - (phase % 8));
        SelectObject(dc, (phase / 8) % 2 == 0 ? white : black);
        MoveToEx(dc, std::lrint(a.x + (b.x - a.x) * t / len), std::lrint(a.y + (b.y - a.y) * t / len), nullptr);
        LineTo(dc, std::lrint(a.x + (b.x - a.x) * (t + step) / len), std::lrint(a.y + (b.y - a.y) * (t + step) / len));
        t += step;
        phase = (phase + static_cast<int32_t>(std::lrint(step))) % 16;
        // What is left of a dash is never under 1 pixel, so a shorter step is the edge's last
        // piece. Leaving here keeps rounding from holding t just below len.
        if (step < 1) break;
      }
    }
    // The pens may be deleted only once neither is selected.
    SelectObject(dc, op);
    DeleteObject(white);
    DeleteObject(black);
  }
  SetTextColor(dc, PrefColorRef(PREFCOLOR_VIEWPORT_LABELS));
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOutA(dc, 4, 4, "Phase View", 10);
  SelectObject(dc, oldFont);
  if (buffered) BitBlt(wdc, 0, 0, c.right, c.bottom, memDC, 0, 0, SRCCOPY);
  EndPaint(hwnd, &ps);
}

// Takes out the kind items of an earlier opening, at all depths. A submenu that loses any item is
// deleted whole, so fixed items must not share a submenu with kind items.
void RemoveKindMenuItems(HMENU menu) {
  // Runs backwards, because a deletion shifts the positions of the items after it.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    HMENU sub = GetSubMenu(menu, i);
    const UINT id = GetMenuItemID(menu, i);
    if (sub) {
      const int before = GetMenuItemCount(sub);
      RemoveKindMenuItems(sub);
      if (GetMenuItemCount(sub) != before) DeleteMenu(menu, i, MF_BYPOSITION);
    } else if (id >= static_cast<UINT>(kKindMenuFirst) && id <= static_cast<UINT>(kKindMenuLast)) {
      DeleteMenu(menu, i, MF_BYPOSITION);
    }
  }
}

// Rebuilds the kind items each time the menu opens; without the removal first they would pile up.
// A submenu starts whenever the category changes, so entries of one category must be adjacent in
// the list. Items without a category go directly into the menu.
void AddKindMenuItems(HMENU menu) {
  RemoveKindMenuItems(menu);
  std::string cat;
  HMENU cur = menu;
  for (const PhaseKindEntry& e : BuildPhaseKindList()) {
    if (e.category != cat) {
      cat = e.category;
      cur = CreatePopupMenu();
      AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(cur), cat.c_str());
    }
    // Each id must stay within kKindMenuFirst to kKindMenuLast, or neither ModelCommand nor
    // RemoveKindMenuItems will recognise it.
    AppendMenuA(e.category.empty() ? menu : cur, MF_STRING, kKindMenuFirst + e.kind, e.name.c_str());
  }
}

// Expects client coordinates and a current m.hitRow, which chooses between the menu for a phase
// and the one for empty ground. The choice comes back to this window as WM_COMMAND.
void PhaView::ContextMenu(int32_t x, int32_t y) {
  HMENU all = menus.ContextMenuBar();
  HMENU menu = all ? GetSubMenu(all, m.hitRow >= 0 ? kHitMenu : kMissMenu) : nullptr;
  if (!menu) return;
  AddKindMenuItems(menu);
  menus.ShowMenuKeys(menu, kKeyContext);
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
}

void PhaView::Create() {
  // WS_CAPTION consists of two style bits, one of which is WS_BORDER, so the whole mask is
  // compared; a window with only a border does not count as floating.
  floating = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION ? 1 : 0;
  m.hiDpi = IsHighDpi(hwnd) ? 1 : 0;
  m.vertical = PrefInt(PREF_phzvert, 0);
  m.manhattan = PrefInt(PREF_manhattan, 1);
  m.phzwidrim = PrefInt(PREF_phzwidrim, 1);
  // Gives the scale and pan that serve below as starting values for reading the saved view.
  m.ResetView();
  RECT c;
  GetClientRect(hwnd, &c);
  m.clientW = c.right, m.clientH = c.bottom;
  MakeBackBuffer();
  tip.TipMessage(hwnd, WM_CREATE, 0, 0);
  VucEntry* e = VucAttach(IDM_LAUNCH_PHASE, floating, floating, reinterpret_cast<VucWindow>(hwnd));
  int32_t vert = 0;
  // The "vertical" entry doubles as the sign that a layout was saved. Without it the phases are
  // fitted to the window.
  if (e && e->GetInt("vertical", vert, 0)) {
    m.vertical = vert;
    e->GetInt("manhattan", m.manhattan, m.manhattan);
    const double side = std::max(1L, static_cast<long>(std::min(c.right, c.bottom)));
    // Scale is kept relative to the shorter client side, so the view survives a change of window
    // size: a scale of 300 at a side of 600 is stored as 0.5 and becomes 200 at a side of 400.
    double rel = m.scale / side;
    e->GetDouble("sidpi", rel, rel);
    // The model point at the middle of the client area. With a width of 800, a pan of 100 and a
    // scale of 200 it is (400 - 100) / 200 = 1.5; the pans below invert this, 400 - 1.5 * 200 =
    // 100, and so need the new scale set first.
    Point centre((c.right / 2 - m.panX) / m.scale, (c.bottom / 2 - m.panY) / m.scale);
    e->GetPoint("sicenter", centre, centre);
    m.scale = side * rel;
    m.panX = std::lrint(c.right * 0.5 - centre.x * m.scale);
    m.panY = std::lrint(c.bottom * 0.5 - centre.y * m.scale);
  } else {
    m.FillView();
  }
  if (floating) {
    AddRefreshWindow(hwnd);
    g_floating = hwnd;
  }
}

// Writes the values in the form that Create reads: scale over the shorter side, and the model
// point at the centre. The two formulas must change together.
void PhaView::SaveState() {
  VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(hwnd));
  if (!e) return;
  e->SetInt("vertical", m.vertical);
  e->SetInt("manhattan", m.manhattan);
  const double side = std::max(1, std::min(m.clientW, m.clientH));
  e->SetDouble("sidpi", m.scale / side);
  e->SetPoint("sicenter", Point((m.clientW / 2 - m.panX) / m.scale, (m.clientH / 2 - m.panY) / m.scale));
}

bool PhaView::SetCursorOverPart(LPARAM lparam) {
  // The idle test also protects m.hitRow, which is overwritten below and which a running drag
  // still needs.
  if (LOWORD(lparam) != HTCLIENT || m.mode != ModeIdle) return false;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  int32_t part = 0;
  m.hitRow = m.HitTest(p.x, p.y, &part);
  if (m.hitRow < 0) return false;
  // Parts from 0 up are pins; the resize corner and run tab are negative values, so the pin test
  // can come first.
  HCURSOR c = part >= 0 ? GetCursorById(kCursorPin, m.hiDpi)
              : part == PartResize ? LoadCursor(nullptr, IDC_SIZENWSE)
              : part == PartRunTab ? LoadCursor(nullptr, IDC_UPARROW)
                                   : GetCursorById(kCursorMove, m.hiDpi);
  SetCursor(c);
  return true;
}

bool PhaView::Mouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      m.LeftDown(XOf(lparam), YOf(lparam));
      // The capture is taken only if the press started something.
      if (m.mode != ModeIdle) {
        const HCURSOR c = m.mode == ModeDragBody ? GetCursorById(kCursorMove, m.hiDpi)
                          : m.mode == ModeResize ? LoadCursor(nullptr, IDC_SIZENWSE)
                          : m.mode == ModeLasso ? LoadCursor(nullptr, IDC_CROSS)
                          : m.mode == ModeDragOutput ? GetCursorById(kCursorPin, m.hiDpi)
                                                     : LoadCursor(nullptr, IDC_ARROW);
        BeginCapture(c);
      }
      Redraw();
      return true;
    case WM_MOUSEMOVE:
      if (m.mode == ModeScrub) {
        scrub.DragScrub(static_cast<int32_t>(wparam), XOf(lparam), YOf(lparam));
        return true;
      }
      m.Move(XOf(lparam), YOf(lparam));
      return true;
    case WM_LBUTTONUP: {
      // Read before LeftUp, which may change the mode. A right press or a pan took the capture
      // with another button, so releasing the left one must not end it.
      const int32_t was = m.mode;
      m.LeftUp(XOf(lparam), YOf(lparam), (wparam & MK_SHIFT) != 0);
      if (was != ModeIdle && was != ModeRightDown && was != ModePan) EndCapture();
      Redraw();
      return true;
    }
    case WM_LBUTTONDBLCLK:
      m.DoubleClick(XOf(lparam), YOf(lparam));
      return true;
    case WM_RBUTTONDOWN:
      // A right press during any other action cancels that action instead of starting a new one.
      if (m.mode != ModeIdle) {
        if (m.mode == ModeScrub) scrub.CancelScrub();
        m.Cancel();
        EndCapture();
        return true;
      }
      m.RightDown(XOf(lparam), YOf(lparam));
      BeginCapture(GetCursorById(kCursorZoom, m.hiDpi));
      return true;
    case WM_RBUTTONUP: {
      const bool menu = m.RightUp(XOf(lparam), YOf(lparam));
      // The capture is given up before the menu opens, because TrackPopupMenu runs its own mouse
      // loop.
      EndCapture();
      if (menu) ContextMenu(XOf(lparam), YOf(lparam));
      return true;
    }
    case WM_MBUTTONDOWN:
      m.MiddleDown(XOf(lparam), YOf(lparam), (wparam & MK_CONTROL) != 0);
      if (m.mode == ModePan) BeginCapture(LoadCursor(nullptr, IDC_SIZEALL));
      // A scrub goes through TimeScrub, without BeginCapture here; accordingly the release below
      // calls EndScrub and not EndCapture.
      if (m.mode == ModeScrub)
        scrub.BeginScrub(&doc, hwnd, doc.activeObject, static_cast<int32_t>(wparam), XOf(lparam), YOf(lparam), this);
      return true;
    case WM_MBUTTONUP:
      if (m.mode == ModeScrub) {
        m.MiddleUp();
        scrub.EndScrub();
        return true;
      }
      m.MiddleUp();
      EndCapture();
      return true;
    case WM_CAPTURECHANGED:
      // The lparam names the window that gains the capture. The scrub is cancelled before
      // m.Cancel, as this test depends on the mode. A pending right press simply returns to idle.
      if (reinterpret_cast<HWND>(lparam) != hwnd && m.mode == ModeScrub) scrub.CancelScrub();
      if (reinterpret_cast<HWND>(lparam) != hwnd && m.mode != ModeIdle && m.mode != ModeRightDown) m.Cancel();
      if (m.mode == ModeRightDown && reinterpret_cast<HWND>(lparam) != hwnd) m.mode = ModeIdle;
      return true;
    default:
      return false;
  }
}

LRESULT PhaView::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  tip.TipMessage(hwnd, msg, wparam, lparam);
  GrabFocusOnMouse(hwnd, msg);
  if (Mouse(msg, wparam, lparam)) return 0;
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased: Paint fills the whole client area, and a separate erase
      // would only flicker.
      return 1;
    case WM_REFRESH:
      Redraw();
      // Paints now instead of waiting for the queue to run empty.
      UpdateWindow(hwnd);
      return 1;
    case WM_SIZE: {
      m.hiDpi = IsHighDpi(hwnd) ? 1 : 0;
      // The bitmap has a fixed size, so every resize needs a new one.
      MakeBackBuffer();
      m.Resize(LOWORD(lparam), HIWORD(lparam));
      Redraw();
      return 0;
    }
    case WM_SETCURSOR:
      if (SetCursorOverPart(lparam)) return TRUE;
      break;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && GetCapture() == hwnd && m.mode != ModeIdle) {
        // Enough to cancel the drag, since the WM_CAPTURECHANGED it sends makes Mouse call
        // m.Cancel.
        ReleaseCapture();
        return 0;
      }
      if (AppMainWnd) SendMessageA(AppMainWnd, WM_KEYDOWN, wparam, lparam);
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel goes to the main window first; this view zooms only on WM_FWD_MOUSEWHEEL.
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL: {
      POINT p = {XOf(lparam), YOf(lparam)};
      // The wheel delta is signed: one notch back is -120, which would read as 65416 without the
      // cast.
      m.ZoomAt(static_cast<int16_t>(HIWORD(wparam)), p.x, p.y);
      return 1;
    }
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      control.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      // An id unknown to the model maps to 0 and runs nothing, though both events are still sent.
      if (const int32_t cmd = ModelCommand(id)) m.Command(cmd);
      control.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      Redraw();
      return 0;
    }
    case WM_KILLFOCUS:
      // Empties the message line unless a fresh log message stands there.
      scrubHooks.SetStatusText("");
      return 0;
    case kWmDpiChanged:
      MoveToSuggestedRect(hwnd, lparam);
      return 0;
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace


void PhaView::Destroy() {
  if (m.mode != ModeIdle) m.Cancel();
  tip.TipMessage(hwnd, WM_DESTROY, 0, 0);
  VucDetach(reinterpret_cast<VucWindow>(hwnd));
  if (floating) {
    RemoveRefreshWindow(hwnd);
    // Cleared only if it still names this window, as a floating view opened later may have taken
    // its place.
    if (g_floating == hwnd) g_floating = nullptr;
  }
}

LRESULT CALLBACK PhaseViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto make = [](HWND h, void* doc) { return doc ? new PhaView(*static_cast<SceneDoc*>(doc), h) : nullptr; };
  return ViewWindowProc<PhaView>("Phase view", make, hwnd, msg, wparam, lparam);
}

// With the single-window preference on, this works as a toggle: if a floating view is open, it is
// closed and no new one appears. The starting size is 800 by 600, doubled to 1600 by 1200 at high
// DPI.
void OpenFloatingPhaseView(SceneDoc& doc) {
  if (PrefInt(PREF_only1Misc, 1) && g_floating && IsWindow(g_floating)) {
    SendMessageA(g_floating, WM_CLOSE, 0, 0);
    return;
  }
  const int h = UiState(doc).high_dpi ? 1 : 0;
  OpenViewWindow("PhaseView", "Phase View", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                 IDM_LAUNCH_PHASE, 800 << h, 600 << h, 223, &doc);
}

namespace {

class SystemPhaseClipboard final : public PhaseClipboardHooks {
 public:
  bool GetText(std::string& out) override {
    char* text = GetClipboardText();
    if (!text) return false;
    out = text;
    // GetClipboardText hands over a new[] array, which has to be freed once copied. When it
    // returns null, out is left unchanged.
    delete[] text;
    return true;
  }
  void PutText(const std::string& text) override { PutClipboardText(text.c_str()); }
};

SystemPhaseClipboard g_clipboard;

}  // namespace

PhaseClipboardHooks& ProgramPhaseClipboard() { return g_clipboard; }
