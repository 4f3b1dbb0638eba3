/*
 * Shows the constrained trackers as a table with resizable columns, and lets the user select,
 * sort, scroll and scrub in it. Each window has one AxisCtl, whose WndProc offers messages to the
 * scroll bar first, then to the shared buffered painting, then to its own handlers. The rows are
 * built again from the scene whenever they are needed, so a row number is good only for the list
 * it came with. A mouse drag is held in dragMode, and handlers that finish one clear it before
 * giving up the capture, because losing the capture during a drag cancels it. Scroll position,
 * column edges and sort mode are kept between windows in a view cache entry.
 */
#include "views/axisctl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/fonts.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/rscroll.h"
#include "controls/spinner.h"
#include "controls/text.h"
#include "views/viewmenus.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/axisrows.h"
#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "commands/uievents.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/viewstate.h"
#include "viewmodel/base/vucache.h"
#include "tracking/trkaxs.h"

namespace {

// The sender gets the view's menu handle as the result.
constexpr UINT WM_MENU_REQUEST = 3872;
constexpr uint32_t VIEW_DOUBLE_BUFFER = 0x2;
constexpr int32_t kCursorSizeWE = 32644, kCursorUpArrow = 32516, kCursorMove = 32646;

// One drag runs at a time: LeftDown and MiddleDown do nothing unless the mode is DRAG_NONE.
enum DragMode : int32_t { DRAG_NONE = 0, DRAG_PAN = 2, DRAG_COLUMN = 10, DRAG_SELECT = 20, DRAG_SCRUB = 55 };

// The null title is filled in by Paint with the text from AxisErrorTitle.
const char* const kTitles[kAxisColumns] = {"Axes", "Tracker", "Locked To", "Distance", "Solved Position", nullptr};

// The floating window opened last, or null. OpenConstrainedPointsWindow uses it to close that
// window instead of opening a second one.
HWND g_floating = nullptr;
// Wheel movement too small for a whole notch, kept for the next message.
int32_t g_wheelRemainder = 0;

// Signed, since a captured mouse reports positions left of or above the window as negative
// numbers.
int32_t XOf(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
int32_t YOf(LPARAM l) { return static_cast<SHORT>(HIWORD(l)); }

int32_t TargetOf(SceneDoc& doc, int32_t t) {
  // A link that is not a valid tracker number is turned into -1, so callers need to test only the
  // sign.
  const int32_t x = TrackerLinkOf(doc, t);
  return x >= 0 && x < Trk(doc).TNTracker() ? x : -1;
}

void Fill(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t color) {
  if (x1 <= x0 || y1 <= y0) return;
  RECT r = {x0, y0, x1, y1};
  FillRect(dc, &r, PrefBrush(color));
}

void TextRight(HDC dc, int32_t x, int32_t y, const std::string& s) {
  if (s.empty()) return;
  const UINT old = SetTextAlign(dc, TA_RIGHT | TA_TOP);
  TextOutU8(dc, x, y, s.c_str(), static_cast<int32_t>(s.size()));
  // The old alignment is put back because TextLeft draws with whatever is set and counts on left
  // alignment.
  SetTextAlign(dc, old);
}
void TextLeft(HDC dc, int32_t x, int32_t y, const std::string& s) {
  if (!s.empty()) TextOutU8(dc, x, y, s.c_str(), static_cast<int32_t>(s.size()));
}

class AxisCtl final : public RScroll, public TimeScrub {
 public:
  AxisCtl(SceneDoc& d, HWND w) : doc(d), hwnd(w), menus(CurrentViewMenuHooks()), select(d) {}

  // ---- scroll bar ----
  int32_t ScrollTop() override { return -yOrigin; }
  // Height left for rows under the header, never negative: a client area 320 high with a 20 pixel
  // header gives 300.
  int32_t ViewExtent() override {
    RECT r;
    GetClientRect(hwnd, &r);
    BarRect(r);
    return std::max<int32_t>(0, r.bottom - r.top);
  }
  int32_t ContentExtent() override { return static_cast<int32_t>(Rows().size()) * rowHeight; }
  // The row count of the last Paint, unlike ContentExtent, which builds the list anew; the two
  // differ when the scene has changed since.
  int32_t PaintExtent() override { return paintedRows * rowHeight; }
  int32_t PageOverlap() override { return rowHeight; }
  // Takes the client rectangle and narrows it in place to the strip at the right edge below the
  // header, 12 pixels wide or 24 at high DPI.
  void BarRect(RECT& r) override {
    r.left = r.right - (12 << highDpi);
    r.top += headerHeight;
  }
  int32_t ClassConstant() override { return 15; }
  // The scroll bar counts down from the top as a positive number, while yOrigin is the offset
  // added to the content, so the sign flips here and in ScrollTop.
  void SetScrollTop(int32_t top) override { yOrigin = -top; }
  void Redraw() override { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
  int32_t DpiShift() override { return highDpi; }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  void Create();
  void Destroy();

  SceneDoc& doc;
  HWND hwnd;
  // What the view asks of the main window, bound when it is made.
  ViewMenuHooks& menus;
  ViewHooks& views = CurrentViewHooks();
  CursorWrapHooks& wrap = CurrentCursorWrapHooks();
  ControlHooks& control = CurrentControlHooks();
  int32_t floating = 0;
  // Either 0 or 1, and used as a shift count throughout, so 1 doubles a size.
  int32_t highDpi = 0;
  HMENU menu = nullptr;
  int32_t headerHeight = 20, rowHeight = 16;
  AxisViewState st;
  // Offsets added to the content, zero or negative once scrolled. The top of row i is headerHeight
  // + yOrigin + i * rowHeight: with 20, -32 and 16, row 3 starts at 36.
  int32_t xOrigin = 0, yOrigin = 0;
  // Column boundaries before scrolling. Column k runs from edges[k] to edges[k + 1], so there is
  // one more entry than columns.
  std::vector<int32_t> edges;
  OffscreenDC* buffer = nullptr;
  int32_t dragMode = DRAG_NONE;
  int32_t dragColumn = -1;
  // The edges as they were when the column drag began, used both to compute each move and to undo
  // the drag.
  std::vector<int32_t> savedEdges;
  int32_t dragStartX = 0;
  HCURSOR savedCursor = nullptr;
  int32_t savedOrigin[2] = {0, 0};
  int32_t panStart[2] = {0, 0};
  // The row under the last right click, or -1 for none; it has to last until the chosen menu
  // command arrives.
  int32_t menuRow = -1;
  double menuPoint[2] = {0, 0};
  int32_t paintedRows = 0;
  AxisSelectDrag select;

 private:
  std::vector<int32_t> Rows() { return BuildAxisRows(doc, st); }
  int32_t RowAt(int32_t y, size_t count) const {
    // Rows scrolled up behind the header cannot be hit.
    if (y < headerHeight) return -1;
    // With a header of 20, yOrigin -32 and rows of 16, y = 70 gives 82 and so row 5. If there are
    // only five rows the answer is -1.
    const int32_t d = y - yOrigin - headerHeight;
    if (d < 0) return -1;
    const int32_t r = d / rowHeight;
    return r < static_cast<int32_t>(count) ? r : -1;
  }
  int32_t EdgeAt(int32_t x) const {
    const int32_t tol = 2 << highDpi;
    // Starts at 1 because the left side of the first column cannot be moved. A hit may be 2 pixels
    // off, or 4 at high DPI; where two edges are that close, the lower number wins.
    for (int32_t k = 1; k <= kAxisColumns; ++k)
      if (std::abs(edges[static_cast<size_t>(k)] + xOrigin - x) <= tol) return k;
    return -1;
  }
  int32_t ClientWidth() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.right;
  }
  void RedrawEverything() {
    views.RedrawAll(doc, 0);
    Redraw();
  }
  // The menus are made again when the language changes.
  void RefreshMenu() {
    // The "Axis Control" pop-up of the context-menu bar.
    constexpr int32_t kAxisControlMenu = 21;
    // The pop-up is found by its position in the bar. Without a bar the earlier handle stays.
    if (HMENU bar = menus.ContextMenuBar()) menu = GetSubMenu(bar, kAxisControlMenu);
  }
  void Flash(int32_t t) {
    if (t >= 0) menus.FlashTracker(doc, t);
  }
  void SetCursorId(int32_t id) {
    HCURSOR prev = SetCursor(GetCursorById(id, highDpi));
    // Only the first cursor of a drag is saved, so a second change cannot replace the one to go
    // back to.
    if (!savedCursor) savedCursor = prev;
  }
  void RestoreCursor() {
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
  }
  // Scrolls no further than needed. With rows of 16, 300 pixels of room and the top at 0, row 30
  // spans 480 to 496, so the top becomes 196 and the row sits at the bottom.
  void ScrollToRow(int32_t r) {
    const int32_t t = r * rowHeight;
    if (t < ScrollTop())
      SetScrollTop(t);
    else if (t + rowHeight > ScrollTop() + ViewExtent())
      SetScrollTop(t + rowHeight - ViewExtent());
  }
  void Paint(HDC target);
  void PaintRow(HDC dc, int32_t t, int32_t top, int32_t right);
  void CancelDrag();
  void LeftDown(int32_t x, int32_t y, WPARAM keys);
  void LeftUp(int32_t x);
  void MouseMove(int32_t x, int32_t y, WPARAM keys);
  void MiddleDown(int32_t x, int32_t y, WPARAM keys);
  void MiddleUp();
  // The arrow keys step the row, Esc ends a drag; other keys go to the main window.
  void KeyDown(WPARAM wparam, LPARAM lparam);
  // The resize cursor over a column edge; false where the default stands.
  bool SetCursorOverEdge(LPARAM lparam);
  void RightUp(int32_t x, int32_t y);
  void StepRow(bool forward);
  void UpdateMenu();
  void OnCommand(int32_t id);
  void SaveState();
  void DpiChanged(int32_t now);
};

// ---------------------------------------------------------------- painting

int32_t RowColor(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  // Selection wins over zero weight when both apply; -1 means the row gets no fill of its own.
  if (axs.IsTrkSelected(t)) return PREFCOLOR_AXCTL_SELECTED;
  if (TrackerZeroWeight(doc, t)) return PREFCOLOR_AXCTL_ZWT;
  return -1;
}

void AxisCtl::PaintRow(HDC dc, int32_t t, int32_t top, int32_t right) {
  const int32_t color = RowColor(doc, t);
  if (color >= 0) Fill(dc, 0, top, right, top + rowHeight, color);
  // The position of a column edge in the window, with the horizontal scroll included.
  auto E = [&](int32_t k) { return edges[static_cast<size_t>(k)] + xOrigin; };
  TextLeft(dc, E(0), top, AxisFlagString(doc, t));
  TextLeft(dc, E(1), top, AxisTrackerName(doc, t));

  const int32_t target = TargetOf(doc, t);
  const std::vector<std::string> locked = AxisLockedTexts(doc, t);
  if (target >= 0) {
    const int32_t tc = RowColor(doc, target);
    // The cell takes the colour of the tracker it names, not of this row. The background colour is
    // painted when that tracker has none, to cover this row's own fill.
    Fill(dc, E(2), top, E(3), top + rowHeight, tc >= 0 ? tc : PREFCOLOR_UI_BACKGROUND);
    if (!locked.empty()) TextLeft(dc, E(2), top, locked[0]);
  } else {
    // Without a target up to three texts share the column, each right-aligned 4 pixels short of
    // its third. A column from 200 to 290 puts their right ends at 226, 256 and 286.
    const int32_t third = (E(3) - E(2)) / 3;
    for (size_t k = 0; k < locked.size() && k < 3; ++k)
      TextRight(dc, E(2) + static_cast<int32_t>(k + 1) * third - 4, top, locked[k]);
  }

  const int32_t lock = TrackerAxisLocksOf(doc, t);
  const double dist = TrackerDistanceOf(doc, t);
  char buf[64];
  // The distance is left blank when it is zero, when there is no target, or when all three low
  // lock bits are set: lock value 7 hides it, 5 shows it.
  if (dist != 0 && target >= 0 && (lock & 7) != 7) {
    std::snprintf(buf, sizeof buf, "%g", dist);
    TextRight(dc, E(4) - 4, top, buf);
  }
  if (TrackerSolvedStateOf(doc, t)) {
    const Vector p = AxisUserSolved(doc, t);
    const double v[3] = {p.x, p.y, p.z};
    const int32_t third = (E(5) - E(4)) / 3;
    for (int32_t k = 0; k < 3; ++k) {
      std::snprintf(buf, sizeof buf, "%.3f", v[k]);
      TextRight(dc, E(4) + (k + 1) * third - 4, top, buf);
    }
  }
  double err = 0;
  // The cell stays empty for a row that has no error value.
  if (AxisRowError(doc, t, err)) {
    std::snprintf(buf, sizeof buf, "%.3f", err);
    TextRight(dc, E(6) - 4, top, buf);
  }
}

void AxisCtl::Paint(HDC target) {
  RECT c;
  GetClientRect(hwnd, &c);
  // Drawing goes to the buffer only when the view flag is set and a buffer was attached; it is
  // copied to the window at the end.
  const bool buffered = (UiState(doc).view_flags & VIEW_DOUBLE_BUFFER) && buffer;
  HDC dc = buffered ? buffer->dc : target;
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
  Fill(dc, 0, 0, c.right, c.bottom, PREFCOLOR_UI_BACKGROUND);

  const std::vector<int32_t> rows = Rows();
  paintedRows = static_cast<int32_t>(rows.size());
  // If the table's right end has moved more than 10 pixels past the left side of the window,
  // nothing could be seen, so the horizontal scroll starts over.
  if (edges[kAxisColumns] + xOrigin < -10) xOrigin = 0;
  // The list may have become shorter since the last scroll. Ten rows of 16 with yOrigin -200 end
  // at -40, above the view, so it jumps back to the top.
  if (yOrigin + paintedRows * rowHeight < 0) yOrigin = 0;
  for (int32_t i = 0; i < paintedRows; ++i) {
    const int32_t top = headerHeight + yOrigin + i * rowHeight;
    // A row that lies partly behind the header is still drawn whole; the header painted afterwards
    // covers the overlap.
    if (top + rowHeight <= 0 || top >= c.bottom) continue;
    PaintRow(dc, rows[static_cast<size_t>(i)], top, c.right);
  }
  PaintScrollBar(hwnd, dc);

  // Header strip, its titles and its two lines.
  Fill(dc, 0, 0, c.right, headerHeight, PREFCOLOR_UI_BACKGROUND);
  const std::string errorTitle = AxisErrorTitle(doc, rows);
  // The title of the column that sorts the list is set in bold: the error column in sort mode 1,
  // else the tracker name.
  const int32_t sortColumn = st.sortMode == 1 ? 5 : 1;
  for (int32_t k = 0; k < kAxisColumns; ++k) {
    const bool sorted = k == sortColumn;
    SelectObject(dc, sorted ? BoldFontFor(highDpi) : DialogFontFor(highDpi));
    SetTextColor(dc, PrefColorRef(sorted ? PREFCOLOR_TAB_SEL_TEXT : PREFCOLOR_UI_TEXT));
    TextLeft(dc, edges[static_cast<size_t>(k)] + xOrigin, 0, kTitles[k] ? std::string(kTitles[k]) : errorTitle);
  }
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_TAB_BOTTOM_BAR, 0));
  for (int32_t y : {c.top + headerHeight - 6, c.top}) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, c.right, y);
  }
  SelectObject(dc, oldPen);
  // The buffer's DC lives on after this call, so its settings are put back as they were found.
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  if (buffered) buffer->Present(target);
}

// ---------------------------------------------------------------- mouse

void AxisCtl::CancelDrag() {
  const int32_t mode = dragMode;
  // Cleared before anything else, so that messages sent during the clean-up, such as
  // WM_CAPTURECHANGED, do not start a second cancel.
  dragMode = DRAG_NONE;
  switch (mode) {
    case DRAG_PAN:
      RestoreCursor();
      // The view goes back to where it stood when the pan began.
      xOrigin = savedOrigin[0];
      yOrigin = savedOrigin[1];
      RedrawEverything();
      break;
    case DRAG_COLUMN:
      RestoreCursor();
      edges = savedEdges;
      dragColumn = -1;
      RedrawEverything();
      break;
    case DRAG_SCRUB:
      CancelScrub();
      break;
    case DRAG_SELECT:
      RestoreCursor();
      select.Cancel();
      RedrawEverything();
      break;
    default:
      break;
  }
}

void AxisCtl::LeftDown(int32_t x, int32_t y, WPARAM keys) {
  if (dragMode != DRAG_NONE) return;
  // Edges are tested before header and rows and at any height, so a column can be resized from the
  // rows as well as from its title.
  const int32_t k = EdgeAt(x);
  if (k > 0) {
    dragMode = DRAG_COLUMN;
    dragColumn = k;
    savedEdges = edges;
    dragStartX = x;
    SetCursorId(kCursorSizeWE);
    SetCapture(hwnd);
    return;
  }
  if (y < headerHeight) {
    auto between = [&](int32_t a, int32_t b) {
      return x >= edges[static_cast<size_t>(a)] + xOrigin && x < edges[static_cast<size_t>(b)] + xOrigin;
    };
    // Only the tracker and error titles sort; a click on another title does nothing.
    if (between(1, 2))
      st.sortMode = 0;
    else if (between(5, 6))
      st.sortMode = 1;
    else
      return;
    RedrawEverything();
    return;
  }
  const std::vector<int32_t> rows = Rows();
  const int32_t row = RowAt(y, rows.size());
  if (row < 0) return;
  // Press decides from Shift and Ctrl what the click selects; when it returns false no drag starts
  // and the mouse is not captured.
  if (!select.Press(rows, row, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0)) return;
  dragMode = DRAG_SELECT;
  SetCursorId(kCursorUpArrow);
  SetCapture(hwnd);
  RedrawEverything();
}

void AxisCtl::MouseMove(int32_t x, int32_t y, WPARAM keys) {
  switch (dragMode) {
    case DRAG_SELECT: {
      const std::vector<int32_t> rows = Rows();
      // RowAt gives -1 when the cursor is over the header or outside the rows.
      select.Move(rows, RowAt(y, rows.size()));
      RedrawEverything();
      break;
    }
    case DRAG_COLUMN:
      // Computed from the saved edges and the whole distance since the press, so rounding and
      // limits do not add up. A drag from 300 through 310 to 325 passes 10 and then 25.
      edges = ResizeAxisColumn(savedEdges, dragColumn, x - dragStartX, highDpi);
      RedrawEverything();
      break;
    case DRAG_PAN:
      // The content follows the cursor but never moves right of the window's left side: a pan
      // begun at 100 with origin -50 gives -90 when the cursor is at 60.
      xOrigin = std::min(0, x + savedOrigin[0] - panStart[0]);
      yOrigin = std::min(0, y + savedOrigin[1] - panStart[1]);
      RedrawEverything();
      // The start point is passed by address so that it can move along when the cursor is wrapped
      // to the other side; otherwise the content would jump.
      wrap.Wrap(hwnd, POINT{x, y}, &panStart[0], &panStart[1]);
      break;
    case DRAG_SCRUB:
      DragScrub(static_cast<int32_t>(keys), x, y);
      break;
    default:
      break;
  }
}

void AxisCtl::LeftUp(int32_t x) {
  if (dragMode == DRAG_COLUMN) {
    RestoreCursor();
    // Must come before ReleaseCapture. WM_CAPTURECHANGED arrives during that call, and with the
    // mode still set CancelDrag would put the old edges back.
    dragMode = DRAG_NONE;
    dragColumn = -1;
    ReleaseCapture();
  } else if (dragMode == DRAG_SELECT) {
    const std::vector<int32_t> sel = [&] {
      std::vector<int32_t> out;
      TrkAxs& axs = Trk(doc);
      // Only trackers of the active object count, and the flash below happens only when exactly
      // one of them is selected.
      const int32_t n = axs.NTrkInObj(doc.activeObject);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = axs.NthObjTrk(doc.activeObject, i);
        if (axs.IsTrkSelected(t)) out.push_back(t);
      }
      return out;
    }();
    if (sel.size() == 1) {
      const int32_t t = sel.front(), target = TargetOf(doc, t);
      // A click to the right of where the "Locked To" column begins flashes the tracker locked to,
      // if there is one; otherwise the row's own tracker flashes.
      Flash(x > edges[2] + xOrigin && target >= 0 ? target : t);
    }
    select.Release();
    RestoreCursor();
    dragMode = DRAG_NONE;
    ReleaseCapture();
    RedrawEverything();
  }
}

void AxisCtl::MiddleDown(int32_t x, int32_t y, WPARAM keys) {
  if (dragMode != DRAG_NONE) return;
  // Ctrl with the middle button scrubs through time; without it the button pans the table.
  if (keys & MK_CONTROL) {
    dragMode = DRAG_SCRUB;
    BeginScrub(&doc, hwnd, doc.activeObject, static_cast<int32_t>(keys), x, y, this);
    return;
  }
  panStart[0] = x, panStart[1] = y;
  SetCapture(hwnd);
  SetCursorId(kCursorMove);
  dragMode = DRAG_PAN;
  savedOrigin[0] = xOrigin, savedOrigin[1] = yOrigin;
}

void AxisCtl::RightUp(int32_t x, int32_t y) {
  const std::vector<int32_t> rows = Rows();
  menuPoint[0] = x, menuPoint[1] = y;
  // Set before UpdateMenu, since the checked and grayed items depend on the row clicked.
  menuRow = RowAt(y, rows.size());
  RefreshMenu();
  if (!menu) return;
  UpdateMenu();
  menus.ShowMenuKeys(menu, KCTX_AXISCTL);
  POINT pt;
  GetCursorPos(&pt);
  // The menu is not asked to return the choice, so it arrives as WM_COMMAND and OnCommand picks up
  // menuRow from here.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
}

// ---------------------------------------------------------------- keys, menu

void AxisCtl::StepRow(bool forward) {
  const std::vector<int32_t> rows = Rows();
  const int32_t r = StepAxisRow(doc, rows, forward);
  // With no row to step to, the program's general next or prior tracker command takes over.
  if (r < 0) {
    DoControlCommand(doc, forward ? CMD_NEXT_TRACKER : CMD_PRIOR_TRACKER, 1);
    return;
  }
  ScrollToRow(r);
  Flash(rows[static_cast<size_t>(r)]);
  RedrawEverything();
}

void AxisCtl::UpdateMenu() {
  if (!menu) return;
  for (const AxisItemState& s : AxisMenuStates(doc, st, Rows(), menuRow)) {
    MENUITEMINFOA mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_STATE;
    // The whole state is written, so an item with neither flag becomes enabled and unchecked
    // again.
    mi.fState = (s.checked ? MFS_CHECKED : 0) | (s.grayed ? MFS_GRAYED : 0);
    SetMenuItemInfoA(menu, static_cast<UINT>(s.id), FALSE, &mi);
  }
}

void AxisCtl::OnCommand(int32_t id) {
  const std::vector<int32_t> rows = Rows();
  const int32_t action = RunAxisCommand(doc, st, menuRow, id);
  // The row served this one command; a command that comes without a right click must not act on
  // it.
  menuRow = -1;
  // A negative action means the command is not one of this view's, so it goes to the main window.
  if (action < 0) {
    if (HWND main = AppMainWnd) SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(id), 0);
    return;
  }
  switch (action) {
    case AXV_FIT: {
      FitAxisColumns(edges, ClientWidth(), highDpi, 1000);
      break;
    }
    case AXV_HOME:
      if (!rows.empty()) ScrollToRow(0);
      break;
    case AXV_END: {
      // Built again, because the command may have changed which rows are listed.
      const std::vector<int32_t> now = Rows();
      if (!now.empty()) ScrollToRow(static_cast<int32_t>(now.size()) - 1);
      break;
    }
    default:
      break;
  }
  RedrawEverything();
}

// ---------------------------------------------------------------- lifecycle

void AxisCtl::SaveState() {
  VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(hwnd));
  if (!e) return;
  AxisViewSettings s;
  s.st = st;
  s.xOrigin = xOrigin;
  s.yOrigin = yOrigin;
  s.edges = edges;
  // The DPI goes along because the origins and edges are pixel values at the present scale.
  WriteAxisSettings(*e, s, highDpi);
}

void AxisCtl::Create() {
  // WS_CAPTION consists of two style bits, so both are compared; a plain border sets only one of
  // them.
  floating = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION ? 1 : 0;
  highDpi = IsHighDpi(hwnd) ? 1 : 0;
  // Both heights need highDpi, which must therefore be known first.
  headerHeight = 20 << highDpi;
  rowHeight = 16 << highDpi;
  RefreshMenu();
  buffer = OffscreenDC::Attach(hwnd);
  VucEntry* entry = VucAttach(VUC_AXIS_VIEW, floating, floating, reinterpret_cast<VucWindow>(hwnd));
  const AxisViewSettings s = ReadAxisSettings(*entry, highDpi);
  st = s.st;
  xOrigin = s.xOrigin;
  yOrigin = s.yOrigin;
  // Without stored columns the default widths are used and fitted to the window.
  if (!s.edges.empty()) {
    edges = s.edges;
  } else {
    edges = AxisEdgesFromWidths({}, highDpi);
    FitAxisColumns(edges, ClientWidth(), highDpi, 2);
  }
  if (floating) {
    AddRefreshWindow(hwnd);
    g_floating = hwnd;
  }
}

void AxisCtl::Destroy() {
  // An unfinished drag is undone while the window and its buffer still exist.
  if (dragMode != DRAG_NONE) CancelDrag();
  VucDetach(reinterpret_cast<VucWindow>(hwnd));
  if (buffer) OffscreenDC::Release(buffer);
  buffer = nullptr;
  if (floating) {
    RemoveRefreshWindow(hwnd);
    // Another floating window may have taken the slot since, and its handle must stay.
    if (g_floating == hwnd) g_floating = nullptr;
  }
}

void AxisCtl::DpiChanged(int32_t now) {
  if (now == highDpi) return;
  // Converts a pixel value from the old scale to the new: 40 at high DPI becomes 20, and 20
  // becomes 40 the other way. It reads highDpi as the old value, so that is updated only after all
  // the positions.
  auto rescale = [&](int32_t v) { return (v >> highDpi) << now; };
  xOrigin = rescale(xOrigin);
  yOrigin = rescale(yOrigin);
  for (int32_t& e : edges) e = rescale(e);
  highDpi = now;
  headerHeight = 20 << highDpi;
  rowHeight = 16 << highDpi;
}

void AxisCtl::MiddleUp() {
  if (dragMode == DRAG_PAN) {
    // Cleared before the capture is released, or WM_CAPTURECHANGED would cancel the pan and jump
    // back to its start.
    dragMode = DRAG_NONE;
    ReleaseCapture();
    RestoreCursor();
  } else if (dragMode == DRAG_SCRUB) {
    dragMode = DRAG_NONE;
    EndScrub();
  }
  dragMode = DRAG_NONE;
}

void AxisCtl::KeyDown(WPARAM wparam, LPARAM lparam) {
  if (wparam == VK_DOWN || wparam == VK_UP) {
    if (dragMode == DRAG_NONE) StepRow(wparam == VK_DOWN);
    return;
  }
  if (wparam == VK_ESCAPE && dragMode != DRAG_NONE && GetCapture() == hwnd) {
    // Releasing the capture is enough: WM_CAPTURECHANGED follows and runs CancelDrag while the
    // mode is still set.
    ReleaseCapture();
    return;
  }
  if (AppMainWnd) SendMessageA(AppMainWnd, WM_KEYDOWN, wparam, lparam);
}

bool AxisCtl::SetCursorOverEdge(LPARAM lparam) {
  if (LOWORD(lparam) != HTCLIENT) return false;
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(hwnd, &pt);
  // During a drag the cursor belongs to the drag, so the edge test does not touch it.
  if (dragMode != DRAG_NONE || EdgeAt(pt.x) <= 0) return false;
  SetCursor(GetCursorById(kCursorSizeWE, highDpi));
  return true;
}

LRESULT AxisCtl::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The scroll bar sees each message first, so a click on it does not also select a row below.
  if (OnScrollHover(hwnd, msg, wparam, lparam)) return OnScrollMouse(hwnd, msg, wparam, lparam);
  GrabFocusOnMouse(hwnd, msg);
  // The sizes are updated before the shared handling can paint with them.
  if (msg == WM_SIZE) DpiChanged(IsHighDpi(hwnd) ? 1 : 0);
  if (LRESULT r = 0; BufferedWindowMessage(hwnd, msg, lparam, buffer, [this](HDC dc) { Paint(dc); }, r)) return r;
  switch (msg) {
    case WM_REFRESH:
      Redraw();
      return 0;
    case WM_SETCURSOR:
      if (SetCursorOverEdge(lparam)) return TRUE;
      break;
    case WM_KEYDOWN:
      KeyDown(wparam, lparam);
      return 0;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      // Both notices go out even when OnCommand passes the command on to the main window.
      control.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      OnCommand(id);
      control.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 0;
    }
    case WM_LBUTTONDOWN:
      LeftDown(XOf(lparam), YOf(lparam), wparam);
      return 0;
    case WM_LBUTTONUP:
      LeftUp(XOf(lparam));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(XOf(lparam), YOf(lparam), wparam);
      return 0;
    case WM_MBUTTONDOWN:
      MiddleDown(XOf(lparam), YOf(lparam), wparam);
      return 0;
    case WM_MBUTTONUP:
      MiddleUp();
      return 0;
    case WM_RBUTTONDOWN:
      if (dragMode != DRAG_NONE) {
        // The drag is cancelled before the capture is released, so the message that follows finds
        // nothing left to undo.
        CancelDrag();
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_RBUTTONUP:
      RightUp(XOf(lparam), YOf(lparam));
      return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window that now has the capture; this window taking it again does not count
      // as a loss.
      if (reinterpret_cast<HWND>(lparam) != hwnd && dragMode != DRAG_NONE) CancelDrag();
      return 0;
    case WM_MOUSEWHEEL:
      // The main window decides who gets the wheel; the view scrolls only on WM_FWD_MOUSEWHEEL.
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL: {
      // One row per 120 units. Two messages of 80 add up to 160, which scrolls one row and leaves
      // 40; a positive amount scrolls up, and yOrigin stops at 0.
      g_wheelRemainder += static_cast<int16_t>(HIWORD(wparam));
      yOrigin = std::min(0, yOrigin + (g_wheelRemainder / 120) * rowHeight);
      g_wheelRemainder %= 120;
      RedrawEverything();
      return 0;
    }
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    case WM_MENU_REQUEST:
      // This menu is not opened from a row, so no row from an earlier click may affect its items.
      menuRow = -1;
      RefreshMenu();
      UpdateMenu();
      return reinterpret_cast<LRESULT>(menu);
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace


LRESULT CALLBACK AxisCtlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Without a scene no view is made, because AxisCtl holds a reference to it.
  auto make = [](HWND h, void* doc) { return doc ? new AxisCtl(*static_cast<SceneDoc*>(doc), h) : nullptr; };
  return ViewWindowProc<AxisCtl>("Constrained points view", make, hwnd, msg, wparam, lparam);
}

void OpenConstrainedPointsWindow(SceneDoc& doc) {
  // With the preference set, the command works as a switch: an open floating window is closed and
  // no new one is made. IsWindow guards against a handle whose window is already gone.
  if (PrefInt(PREF_only1Misc) && g_floating && IsWindow(g_floating)) {
    SendMessageA(g_floating, WM_CLOSE, 0, 0);
    return;
  }
  int32_t rect[4] = {};
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = 800 << (UiState(doc).high_dpi ? 1 : 0), h = 600 << (UiState(doc).high_dpi ? 1 : 0);
  // Attached without a window, just to read the stored placement. The rectangle holds left, top,
  // right and bottom, so 100, 50, 900, 650 opens a window of 800 by 600; with nothing stored the
  // defaults above stay.
  if (ReadAxisPlacement(*VucAttach(VUC_AXIS_VIEW, 1, 1, nullptr), rect)) {
    x = rect[0], y = rect[1], w = rect[2] - rect[0], h = rect[3] - rect[1];
  }
  OpenViewWindowAt("AxisCtl", "Constrained Points View",
                   WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, x, y, w, h, 193, &doc);
}
