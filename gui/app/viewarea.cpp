/*
 * Runs the window that holds the view panes, and implements the hook interfaces through which the
 * scene and view code reaches the Win32 windows. The area's window procedure turns mouse input
 * into pane hits, drags and menu choices; the layout functions change the document's
 * ViewAreaState, and PlaceAndRedraw then moves and repaints the panes. Pane windows are created
 * through Win32PaneHooks as children of g_view_area, so the area has to exist first.
 * InstallPanelsAndViews registers the placeholder class and the menu commands. The Program
 * functions near the end hand out the hook objects.
 */
#include "app/viewarea.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/playback.h"
#include "app/shotdlg.h"
#include "app/timebar.h"
#include "app/carrier.h"
#include "app/vucapp.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "mesh/meshfile.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "listener/launchers.h"
#include "shell/layouts.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "shell/quad.h"
#include "shell/rooms.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"
#include "views/camvu.h"
#include "viewmodel/base/viewstate.h"
#include "listener/execute.h"
#include "listener/snoop.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uimenus.h"
#include "foundation/hookform.h"

extern HINSTANCE AppInstance;

namespace {

// Messages that the area does not act on itself but passes to its pane windows.
constexpr UINT WM_RESET_VIEW_DIRECTION = 1167;
constexpr UINT WM_RELEASE_GL_MESHES_MSG = 3849;
constexpr int32_t kPaneTypesMenu = 9;
// The toolbar's "Layout:" drop-down (2098 in the toolbar's first form).
constexpr int32_t kLayoutDropDown = 1123, kLayoutDropDownOld = 2098;

// Set while the area's WM_CREATE is handled and cleared in its WM_DESTROY. Null means there is no
// area, so users of it test it first.
HWND g_view_area = nullptr;
// The cursor shown before a gap drag began, put back when the drag is cancelled.
HCURSOR g_saved_cursor = nullptr;
// The room tab a context menu was opened for, or -1 for none. The next room command uses it up.
int32_t g_menu_tab = -1;
// Window classes that have a real pane procedure. A kind whose class is missing here gets the
// placeholder window instead.
std::set<std::string> g_ready_classes;

// Creation data of the pane windows: {document, variant}, one per kind.
struct PaneCreation {
  SceneDoc* doc;
  int32_t variant;
};
// Static storage, because CreateWindowExA is given a pointer into it. There is one slot per kind,
// so a second pane of the same kind overwrites the first one's data; it describes the latest
// creation only.
PaneCreation g_creation[VKIND_COUNT];

// Null before WM_CREATE has stored the document and again after WM_DESTROY.
SceneDoc* DocOf(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void RedrawArea() {
  if (g_view_area) RedrawWindow(g_view_area, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

// A client rectangle starts at 0,0, so its right and bottom are the width and height. Without an
// area the size is 0 by 0.
SIZE AreaSize() {
  RECT r{};
  if (g_view_area) GetClientRect(g_view_area, &r);
  return {r.right, r.bottom};
}

// The panes are moved before anything is painted, because the buttons are drawn at positions
// derived from the new pane rectangles.
void PlaceAndRedraw(SceneDoc& doc) {
  const SIZE s = AreaSize();
  PlacePanes(doc, s.cx, s.cy);
  RedrawArea();
  RedrawAll(doc, 0);
}

// The pane-button icon sheet: the kind button (a drop arrow) above the
// maximise button (a frame), premultiplied 32-bit, 18 x 12 or 36 x 24.
HBITMAP g_sheet[2] = {};

// Draws the sheet on first use and keeps it for later calls. high must be 0 or 1: it indexes
// g_sheet and also doubles the sizes by shifting. Answers null if the bitmap can't be made, and
// the next call tries again.
HBITMAP PaneButtonSheet(int32_t high) {
  if (g_sheet[high]) return g_sheet[high];
  const int32_t w = 18 << high, h = 12 << high, half = h / 2, s = 1 << high;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down, so that y * w + x below addresses the
  // pixel as seen on screen.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm) return nullptr;
  auto* px = static_cast<uint32_t*>(bits);
  // Premultiplied pixels may have no colour part greater than their alpha. The face keeps to this
  // with 0x40 under an alpha of 0xC0; the ink is fully opaque.
  const uint32_t ink = 0xFFE0E0E0, face = 0xC0404040;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = 0;
      if (y < half) {
        // A downward triangle on a dark face.
        c = face;
        const int32_t row = y - s, mid = w / 2;
        // The half width shrinks by one pixel per row. At normal size half is 6 and s is 1, so row
        // 0 covers x 5 to 13 around the middle at 9, and row 3, the last, covers x 8 to 10.
        if (row >= 0 && row < half - 2 * s && std::abs(x - mid) <= (half - 2 * s - row)) c = ink;
      } else {
        const int32_t yy = y - half;
        c = face;
        // Keeps a ring s pixels thick. At normal size it spans x 4 to 13 and yy 1 to 4, with the
        // inside left as face.
        const bool frame = x >= 4 * s && x < w - 4 * s && yy >= s && yy < half - s &&
                           (x < 5 * s || x >= w - 5 * s || yy < 2 * s || yy >= half - 2 * s);
        if (frame) c = ink;
      }
      px[y * w + x] = c;
    }
  g_sheet[high] = bm;
  return bm;
}

void PaintPaneButtons(SceneDoc& doc, HDC dc) {
  const int32_t high = UiState(doc).high_dpi ? 1 : 0;
  HBITMAP sheet = PaneButtonSheet(high);
  if (!sheet) return;
  const int32_t w = 18 << high, h = 12 << high;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, sheet);
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  SetBkMode(dc, TRANSPARENT);
  for (const LivePane& p : ViewArea(doc).live) {
    // The buttons lie in the gutter directly above the pane, the kind button at its left end and
    // the maximise button at its right. At normal size a pane whose top is 100 has them on rows 94
    // to 99.
    AlphaBlend(dc, p.win.left, p.win.top - h / 2, w, h / 2, mem, 0, 0, w, h / 2, bf);
    AlphaBlend(dc, p.win.right - w, p.win.top - h / 2, w, h / 2, mem, 0, h / 2, w, h / 2, bf);
  }
  // The sheet must be deselected before the memory context goes, since a bitmap can be selected
  // into only one context at a time and the next paint needs it again.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The "Pane Types" menu, its kind items filled in when the resource has none.
HMENU PaneTypesMenu() {
  HMENU all = AppUi().context_menus;
  // Loaded once and kept in the shared interface state, so changes made to the menu below last for
  // later openings.
  if (!all) all = AppUi().context_menus = LoadMenuA(AppInstance, MAKEINTRESOURCEA(152));
  HMENU menu = all ? GetSubMenu(all, kPaneTypesMenu) : nullptr;
  if (!menu) return nullptr;
  bool has = false;
  // An item counts as a kind when its command leads to a kind that has this same command;
  // comparing the way back keeps unrelated items from counting.
  for (int32_t i = 0; i < GetMenuItemCount(menu); ++i)
    if (KindInfo(KindFromCommand(static_cast<int32_t>(GetMenuItemID(menu, i)))).command ==
        static_cast<int32_t>(GetMenuItemID(menu, i)))
      has = true;
  if (!has) {
    while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    // The items follow the order of the kinds, and a kind without a command is left out because
    // choosing it could not be reported.
    for (int32_t k = 0; k < VKIND_COUNT; ++k) {
      const ViewKindInfo& info = KindInfo(k);
      if (!info.command) continue;
      std::string text = info.display;
      if (k == VKIND_SOLVEOUT) text = "Solve Out View";
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(info.command), text.c_str());
    }
  }
  return menu;
}

// Gives up a running gap drag. Pass release as false when the capture is already lost.
// ReleaseCapture sends WM_CAPTURECHANGED straight back to this window, and the test of drag_mode
// is what ends that second entry.
void CancelDrag(SceneDoc& doc, bool release) {
  ViewAreaState& area = ViewArea(doc);
  if (area.drag_mode == 0) return;
  CancelPaneDrag(doc);  // ends the drag mode first, so losing the capture finds none
  if (release) ReleaseCapture();
  PlaceAndRedraw(doc);
  if (g_saved_cursor) SetCursor(g_saved_cursor);
}

// The cursor over the area's gaps and pane buttons.
void SetAreaCursor(HWND hwnd, SceneDoc& doc) {
  POINT pt;
  // WM_SETCURSOR carries no position, so the pointer is read from the system and converted to the
  // area's coordinates for the hit test.
  GetCursorPos(&pt);
  ScreenToClient(hwnd, &pt);
  int32_t pane = -1;
  const int32_t hit = PaneHitTest(doc, pt.x, pt.y, pane);
  HCURSOR c = nullptr;
  switch (hit) {
    case PANEHIT_VGAP: c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEWE)); break;
    case PANEHIT_HGAP: c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZENS)); break;
    case PANEHIT_CROSS: c = GetCursorById(100, UiState(doc).high_dpi); break;
    case PANEHIT_KIND: c = GetCursorById(109, UiState(doc).high_dpi); break;
    case PANEHIT_MAXIMISE: c = GetCursorById(110, UiState(doc).high_dpi); break;
    default: break;
  }
  // Used outside the gaps and buttons, and also when a cursor of the program's own could not be
  // had.
  if (!c) c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  SetCursor(c);
}

// A press: a pane button's action, or a gap's drag.
void PressArea(HWND hwnd, SceneDoc& doc, int32_t x, int32_t y) {
  ViewAreaState& area = ViewArea(doc);
  // The first mouse move of a drag measures its distance from here.
  area.last_x = x, area.last_y = y;
  SetFocus(hwnd);
  int32_t pane = -1;
  const int32_t hit = PaneHitTest(doc, x, y, pane);
  HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  if (hit == PANEHIT_MAXIMISE) {
    MaximisePane(doc, pane);
    SetCursor(arrow);
  } else if (hit == PANEHIT_KIND) {
    // Noted before the menu opens, because the choice arrives later as a WM_COMMAND that carries
    // the command but not the pane; OnAreaCommand reads it from here.
    area.menu_pane = pane;
    HMENU menu = PaneTypesMenu();
    if (menu && pane >= 0 && pane < static_cast<int32_t>(area.live.size())) {
      const int32_t kind = area.live[pane].kind;
      // One menu serves all panes, so the marks are written anew for every kind that has a
      // command; otherwise the mark of the pane asked before would remain.
      for (int32_t k = 0; k < VKIND_COUNT; ++k)
        if (KindInfo(k).command)
          CheckMenuItem(menu, static_cast<UINT>(KindInfo(k).command), k == kind ? MF_CHECKED : MF_UNCHECKED);
      SetCursor(arrow);
      POINT sp = {x, y};
      // The press is in client coordinates, while TrackPopupMenu wants screen coordinates.
      ClientToScreen(hwnd, &sp);
      TrackPopupMenu(menu, TPM_LEFTBUTTON, sp.x, sp.y, 0, hwnd, nullptr);
    }
  } else if (hit >= PANEHIT_VGAP && hit <= PANEHIT_CROSS) {
    // The range test above needs the gap codes from PANEHIT_VGAP to PANEHIT_CROSS to be
    // consecutive, with no button code between them.
    g_saved_cursor = GetCursor();
    SetCursor(GetCursorById(100, UiState(doc).high_dpi));
    // With the capture, moves and the button's release still reach this window when the pointer
    // leaves it or passes over a pane.
    SetCapture(hwnd);
    BeginPaneDrag(doc, hit, x, y);
    if (hit == PANEHIT_VGAP) SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEWE)));
    if (hit == PANEHIT_HGAP) SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZENS)));
  } else if (GetCapture() == hwnd) {
    ReleaseCapture();
    if (g_saved_cursor) SetCursor(g_saved_cursor);
  }
}

// Handles a choice from the pane types menu for the pane that PressArea noted. Listeners hear of
// the command before and after the change, with the same id and window.
LRESULT OnAreaCommand(HWND hwnd, SceneDoc* doc, ViewAreaState& area, WPARAM wparam) {
  const int32_t id = LOWORD(wparam);
  MainListenerHooks& hooks = CurrentMainListenerHooks();
  hooks.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
  SetPaneKind(*doc, area.menu_pane, KindFromCommand(id));
  hooks.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
  return 0;
}

LRESULT OnAreaPaint(HWND hwnd, SceneDoc* doc) {
  PAINTSTRUCT ps;
  // BeginPaint also validates the update region, which is needed even when no buttons can be
  // drawn; without it Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(hwnd, &ps);
  PaintPaneButtons(*doc, dc);
  EndPaint(hwnd, &ps);
  return 0;
}


LRESULT HandleQuad(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    auto* doc = reinterpret_cast<SceneDoc*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    // The document and g_view_area must be in place before CreateLayoutViews, because
    // CreatePaneWindow uses g_view_area as the parent and answers null without it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(doc));
    g_view_area = hwnd;
    if (doc) CreateLayoutViews(*doc);
    ShowWindow(hwnd, SW_SHOWNA);
    return 0;
  }
  SceneDoc* doc = DocOf(hwnd);
  // Some messages arrive before WM_CREATE, WM_NCCREATE among them, and others after WM_DESTROY;
  // with no document they get the default handling.
  if (!doc) return DefWindowProcA(hwnd, msg, wparam, lparam);
  ViewAreaState& area = ViewArea(*doc);
  // The cast to SHORT keeps the sign: during a drag the pointer may be left of the area, and a low
  // word of 0xFFF6 must read as -10, not 65526. The values mean a position for mouse messages
  // only.
  const int32_t x = static_cast<SHORT>(LOWORD(lparam)), y = static_cast<SHORT>(HIWORD(lparam));
  switch (msg) {
    case WM_DESTROY:
      // Windows destroys the child windows along with this one, so their handles are dropped from
      // the document here, before they become stale.
      for (LivePane& p : area.live) p.window = nullptr;
      if (g_view_area == hwnd) g_view_area = nullptr;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      return 0;
    case WM_SIZE:
      PlacePanes(*doc, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, PrefBrush(PREFCOLOR_VIEWPORT_GUTTERS));
      return 1;
    }
    case WM_PAINT:
      return OnAreaPaint(hwnd, doc);
    case WM_SETCURSOR:
      // A child passes WM_SETCURSOR up to its parent, with its own handle in wparam. Over a pane
      // the area must not set its gap cursors.
      if (reinterpret_cast<HWND>(wparam) != hwnd) return DefWindowProcA(hwnd, msg, wparam, lparam);
      SetAreaCursor(hwnd, *doc);
      return TRUE;
    case WM_LBUTTONDOWN:
      PressArea(hwnd, *doc, x, y);
      return 0;
    case WM_MOUSEMOVE:
      if (area.drag_mode != 0) {
        const SIZE s = AreaSize();
        // Works on the step since the last move, not on the distance from the press; the stored
        // position is therefore updated even if no edge moved.
        if (DragPaneEdges(*doc, area.last_x, area.last_y, x, y, s.cx, s.cy, (wparam & MK_SHIFT) != 0,
                          (wparam & MK_CONTROL) != 0))
          PlaceAndRedraw(*doc);
        area.last_x = x, area.last_y = y;
      }
      return 0;
    case WM_LBUTTONUP:
      if (area.drag_mode != 0) {
        // The mode is cleared first. ReleaseCapture sends WM_CAPTURECHANGED at once, and with the
        // mode still set that would cancel the drag just completed.
        area.drag_mode = 0;
        ReleaseCapture();
      }
      return 0;
    case WM_RBUTTONDOWN:
      // The right button cancels a drag in progress; with none, it resets the split of the panes.
      if (area.drag_mode != 0) {
        CancelDrag(*doc, true);
      } else {
        ResetPaneSplit(*doc);
        PlaceAndRedraw(*doc);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (area.drag_mode != 0) CancelDrag(*doc, false);
      return 0;
    case WM_COMMAND:
      return OnAreaCommand(hwnd, doc, area, wparam);
    case WM_RESET_VIEW_DIRECTION:
    case WM_RELEASE_GL_MESHES_MSG:
      // A pane whose window could not be created has a null handle and is skipped.
      for (const LivePane& p : area.live)
        if (p.window) SendMessageA(static_cast<HWND>(p.window), msg, wparam, lparam);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------- hooks

class Win32ViewHooks final : public ViewHooks {
 public:
  explicit Win32ViewHooks(DocHooks& doc) : doc_(doc) {}
  void ShowPanel(SceneDoc& doc, int32_t panel, int32_t secondary) override { ::ShowPanel(doc, panel, secondary); }
  void HideAllPanels(SceneDoc& doc) override { ::HideAllPanels(doc); }
  bool HasTimeBar(SceneDoc&) override { return AppUi().pane[PANE_TIMEBAR] != nullptr; }
  void ShowTimeBar(SceneDoc& doc, bool show) override {
    MainUi& ui = AppUi();
    if (show && !ui.pane[PANE_TIMEBAR] && ui.main_wnd) {
      RECT c{};
      GetClientRect(ui.main_wnd, &c);
      // The document goes along as creation data. The size given is provisional, as Relayout below
      // divides the main window among its panes.
      ui.pane[PANE_TIMEBAR] = CreateWindowExA(0, "TimeBar", "", WS_CHILD, 0, 0, c.right, c.bottom, ui.main_wnd,
                                              nullptr, AppInstance, &doc);
      if (ui.pane[PANE_TIMEBAR]) {
        // The value is the pane's index plus one, so that index 0 can be told from a missing
        // property, which reads as null.
        SetPropA(ui.pane[PANE_TIMEBAR], "ZvPane", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PANE_TIMEBAR + 1)));
        ShowWindow(ui.pane[PANE_TIMEBAR], SW_SHOWNA);
      }
    } else if (!show && ui.pane[PANE_TIMEBAR]) {
      DestroyWindow(ui.pane[PANE_TIMEBAR]);
      ui.pane[PANE_TIMEBAR] = nullptr;
    }
    // Runs after showing and hiding alike, so the remaining panes take up or give back the space.
    Relayout(doc);
  }
  void RefreshPlayBar(SceneDoc& doc, bool refill) override {
    // Only the list of layouts is handled here, so without refill there is nothing to do.
    if (!refill) return;
    HWND toolbar = AppUi().pane[PANE_TOOLBAR];
    HWND list = toolbar ? GetDlgItem(toolbar, kLayoutDropDown) : nullptr;
    if (!list && toolbar) list = GetDlgItem(toolbar, kLayoutDropDownOld);
    if (!list) return;
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // The names go in by table order, because currentLayout is used unchanged as the position to
    // select.
    for (const ViewLayout& l : LayoutTable) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.name.c_str()));
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(UiState(doc).currentLayout), 0);
  }
  void RebuildRoomBar(SceneDoc& doc) override { doc_.RebuildRoomBar(doc); }
  void RedrawAll(SceneDoc& doc, int32_t flags) override { ::RedrawAll(doc, flags); }
  void PostMainCommand(int32_t id) override {
    // Posted rather than sent: the command runs later from the message loop, not inside the
    // caller.
    if (AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  int32_t EditRoom(SceneDoc& doc, int32_t index, bool adding) override { return RunRoomDialog(doc, index, adding); }
  void RedrawViewArea(SceneDoc&) override { RedrawArea(); }

 private:
  DocHooks& doc_;
};

// The view area's pane windows.
class Win32PaneHooks final : public PaneHooks {
 public:
  bool ViewAreaSize(SceneDoc&, int32_t& w, int32_t& h) override {
    const SIZE s = AreaSize();
    w = s.cx, h = s.cy;
    // False tells the caller that the zero size means a missing area and not one shrunk to
    // nothing.
    return g_view_area != nullptr;
  }
  void* CreatePaneWindow(SceneDoc& doc, int32_t kind, const PxRect& r) override {
    if (!g_view_area) return nullptr;
    const ViewKindInfo& info = KindInfo(kind);
    g_creation[kind] = {&doc, info.variant};
    // The creation data has two forms: a kind with a variant of 0 or more gets a PaneCreation,
    // another gets the document itself. The pane's window procedure has to expect the form that
    // belongs to its kind.
    void* data = info.variant >= 0 ? static_cast<void*>(&g_creation[kind]) : static_cast<void*>(&doc);
    const char* cls = g_ready_classes.count(info.window_class) ? info.window_class : "ZvViewPane";
    DWORD style = WS_CHILD | WS_VISIBLE | (info.border ? WS_BORDER : 0);
    // The kind's key becomes the window title, which the placeholder reads back to find out what
    // it stands for.
    return CreateWindowExA(0, cls, info.key, style, r.left, r.top, r.right - r.left, r.bottom - r.top, g_view_area,
                           nullptr, AppInstance, data);
  }
  void DestroyPaneWindow(void* w) override {
    // The window may already have gone with its parent, so a handle that is no longer valid is
    // passed over.
    if (w && IsWindow(static_cast<HWND>(w))) DestroyWindow(static_cast<HWND>(w));
  }
  void MovePaneWindow(void* w, const PxRect& r) override {
    MoveWindow(static_cast<HWND>(w), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
};

class AppCarrierHooks final : public CarrierHooks {
 public:
  explicit AppCarrierHooks(DocHooks& doc) : doc_(doc) {}
  void LayoutMainWindow(SceneDoc& doc) override {
    MainUi& ui = AppUi();
    // The panel windows are copied to the main window's state before Relayout, so that the layout
    // works with the current handles.
    std::copy(std::begin(Panels().wnd), std::end(Panels().wnd), std::begin(ui.panel_wnds));
    HWND current = Panels().current_wnd;
    // A panel takes a place in the main window only when panels are docked and its window still
    // exists; otherwise the slot is emptied.
    ui.pane[PANE_PANEL] = UiState(doc).float_panel == 0 && current && IsWindow(current) ? current : nullptr;
    if (ui.pane[PANE_PANEL])  // tagged like the other panes, for the tests
      SetPropA(ui.pane[PANE_PANEL], "ZvPane", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PANE_PANEL + 1)));
    Relayout(doc);
  }
  void RebuildRoomBar(SceneDoc& doc) override { doc_.RebuildRoomBar(doc); }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
  void RedrawViewArea(SceneDoc&) override { RedrawArea(); }

 private:
  DocHooks& doc_;
};

// The main window's commands and playback.
class PanelMainHooks final : public MainHooks {
 public:
  // Commands below the menu range sent to the main window go to the executor.
  void DoControlCommand(SceneDoc& doc, int32_t id, int32_t flag) override { ::DoControlCommand(doc, id, flag); }
  int32_t TrackTrackers(SceneDoc& doc, bool backwards) override {
    // With no tracker rows nothing is started and the answer is 0.
    return TrackerRowCount(doc) > 0 ? ::TrackTrackers(doc, backwards ? 1 : 0, -1, nullptr, TrackStepOf(doc)) : 0;
  }
  void PrefetchAroundCurrentFrame(SceneDoc& doc) override { PrefetchTimerStep(doc); }
  void UpdatePlayButtons(SceneDoc& doc) override { ::UpdatePlayButtons(doc); }
};

// The main window's views, panels and rooms.
class PanelMainViewHooks final : public MainViewHooks {
 public:
  explicit PanelMainViewHooks(ViewHooks& views) : views_(views) {}
  void SelectRoom(SceneDoc& doc, int32_t tab, int32_t flag) override { ::SelectRoom(doc, tab, flag != 0); }
  int32_t LayoutViewCount(SceneDoc& doc) override { return static_cast<int32_t>(ViewArea(doc).live.size()); }
  bool SingleViewIsCamera(SceneDoc& doc) override {
    const auto& live = ViewArea(doc).live;
    return live.size() == 1 && live[0].kind == VKIND_CAM;
  }
  void SaveViewState(SceneDoc& doc) override { SaveMainViewState(doc); }
  void CloseViewWindows(SceneDoc& doc) override { VucCloseWindows(doc); }
  void ZoomCamViews(SceneDoc& doc) override { ::ZoomCamViews(doc, 0); }
  void SetupWindowsFromState(SceneDoc& doc, int32_t flag) override {
    LoadMainViewState(doc, flag != 0);
    // Rooms stored in the scene come first. The preferences are read only if the list is still
    // empty, so rooms already present are kept for a scene that has none.
    if (SceneHoldsRooms(doc))
      LoadRoomsFromScene(doc);
    else if (RoomList(doc).Count() == 0)
      RoomList(doc).LoadFromPrefs();
    LoadLayoutsFromScene(doc);
    // The scene's active object, shot caches, play range and current frame.
    SetupDocFromScene(doc);
    MainViewHooks::SetupWindowsFromState(doc, flag);  // the time bar
    // Comes after the layouts and the document's state are loaded, since the panes are built from
    // them.
    CreateLayoutViews(doc);
    if (UiState(doc).float_panel == 0) {
      // A docked panel is always chosen: a negative stored number falls back to the summary panel.
      // In the floating modes no panel is chosen here.
      int32_t panel = SceneStoredPanel(doc);
      if (panel < 0) panel = PNL_SUMMARY;
      SelectRoomForPanel(doc, panel, PrefInt(PREF_vucacheMode, 0) != 0);
    }
    views_.RefreshPlayBar(doc, true);
    VucRestoreWindows(doc);
  }

 private:
  ViewHooks& views_;
};

// Shots and meshes opened from the main window.
class PanelMainSceneHooks final : public MainSceneHooks {
 public:
  bool ImportMesh(SceneDoc& doc, const char* path) override {
    // Receives the index of the mesh read; callers of this hook learn only whether it succeeded.
    int32_t mesh = -1;
    return zv::ReadMeshFileByType(doc, path, &mesh);
  }
  bool OpenShot(SceneDoc& doc, int32_t shot, HWND owner, const char* path) override {
    return OpenShotFromMain(doc, shot, owner, path);
  }
  void AddShot(SceneDoc& doc, int32_t shot) override { AddRightEyeFromMain(doc, shot); }
  void ResetTrkCache(SceneDoc& doc) override { Trk(doc).ResetTrkCache(); }
  // The object's seed path and field of view between their keys, over its shot's frames.
  void FillObjectFromKeys(SceneDoc& doc, int32_t object) override {
    FillObjPathFromKeys(doc, object, true, true);
    FillObjFovFromKeys(doc, object, true, true);
  }
};

// The remote-control listener and the assistant.
class PanelListenerHooks final : public MainListenerHooks {
 public:
  int32_t CountAssistantClients() override { return ::CountAssistantClients(); }
  // Started at the main window's top-left corner.
  void LaunchAssistant(SceneDoc&, bool minimised) override {
    // Stays zero without a main window, so the assistant then starts at 0,0.
    RECT r = {};
    if (AppMainWnd) GetWindowRect(AppMainWnd, &r);
    ::LaunchAssistant(minimised, r.left, r.top);
  }
  void NotifyUiEvent(int64_t id, HWND window, UiEventKind kind) override { ::NotifyUiEvent(id, window, kind); }
  int32_t ListenerExecute(void* conn, SceneDoc& doc, int32_t verb) override {
    // The interface passes the connection untyped, so conn must really point to a ListenerConn.
    return ::ListenerExecute(static_cast<ListenerConn*>(conn), &doc, verb);
  }
};

// These four need no other hooks to work, so single static objects serve for the whole run. The
// hooks built over another hook object are made by the Program functions instead.
Win32PaneHooks g_pane_hooks;
PanelMainHooks g_main_hooks;
PanelMainSceneHooks g_main_scene_hooks;
PanelListenerHooks g_listener_hooks;

// Two stand-in panels for the user-interface tests (with the test doors open):
// the Tracker and the Coordinates panels as empty dialogs.
struct alignas(4) StandInTemplate {
  DLGTEMPLATE head;
  // Windows reads these words directly behind the DLGTEMPLATE header, so their order and place
  // matter: the header takes 18 bytes and menu, class and title follow at 18, 20 and 22. A zero
  // word means none, or an empty title.
  WORD menu = 0, cls = 0, title = 0;
  // The header starts zeroed, which also leaves the control count at 0. The width and height are
  // in dialog units, not pixels.
  StandInTemplate(short w, short h) : head{} {
    head.style = WS_CHILD | DS_CONTROL;
    head.cx = w;
    head.cy = h;
  }
};
StandInTemplate g_stand_in[2] = {{120, 90}, {120, 60}};

// Filled with the preferences' background; no template id: neither prepared nor announced.
bool StandInErase(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  // Answering false leaves the message to the panel host.
  if (msg != WM_ERASEBKGND) return false;
  RECT r{};
  GetClientRect(dlg, &r);
  FillRect(reinterpret_cast<HDC>(wparam), &r, PrefBrush(PREFCOLOR_UI_BACKGROUND));
  *result = TRUE;
  return true;
}

// One definition per panel number, made at compile time. A dialog procedure has no room for an
// extra argument, so the number is part of StandInPanelProc's type and selects the matching
// definition.
template <int32_t Panel>
const PanelHostDef kStandIn = {.name = "Stand-in panel", .panel = Panel, .message = StandInErase};

template <int32_t Panel>
INT_PTR CALLBACK StandInPanelProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kStandIn<Panel>, dlg, msg, wparam, lparam);
}

void RegisterStandInPanels() {
  if (!TestDoorsOpen()) return;
  PanelDialogDef tracker;
  tracker.proc = StandInPanelProc<PNL_TRACKER>;
  // The registration keeps a pointer into g_stand_in, which is static and so stays valid whenever
  // the panel is opened.
  tracker.memory = &g_stand_in[0].head;
  RegisterPanelDialog(PNL_TRACKER, tracker);
  PanelDialogDef coords;
  coords.proc = StandInPanelProc<PNL_COORDINATES>;
  coords.memory = &g_stand_in[1].head;
  RegisterPanelDialog(PNL_COORDINATES, coords);
}

void RegisterPanelCommands() {
  RegisterMenuCommand(IDM_WINDOW_NOPAN, [](SceneDoc& doc, int32_t) { HideAllPanels(doc); });
  RegisterMenuCommand(IDM_WINDOW_FLTNONE, [](SceneDoc& doc, int32_t) { SetFloatMode(doc, 0); });
  RegisterMenuCommand(IDM_WINDOW_FLOAT, [](SceneDoc& doc, int32_t) { SetFloatMode(doc, 1); });
  RegisterMenuCommand(IDM_WINDOW_FLTMANY, [](SceneDoc& doc, int32_t) { SetFloatMode(doc, FLOAT_MANY); });
  // Goes through the whole menu range and registers those items that stand for a panel. The lambda
  // copies the panel number, as the loop variable is gone when the command runs.
  for (int32_t id = IDM_FIRST; id <= IDM_LAST; ++id) {
    const int32_t panel = PanelOfMenuItem(id);
    if (panel >= 0) RegisterMenuCommand(id, [panel](SceneDoc& doc, int32_t) { TogglePanel(doc, panel); });
  }
  for (int32_t id = IDM_TOPTAB_PANEL; id <= IDM_TOPTAB_RESET2FACT; ++id)
    RegisterMenuCommand(id, [id](SceneDoc& doc, int32_t) {
      // A tab set through SetRoomMenuTab wins over the current room: after a right click on tab 3
      // with room 1 current, the command applies to 3. The tab is then cleared, so that the next
      // command from the main menu applies to the current room again.
      RoomCommand(doc, id, g_menu_tab >= 0 ? g_menu_tab : doc.currentRoom);
      g_menu_tab = -1;
    });
}

}  // namespace

LRESULT CALLBACK QuadViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("view area", [&] { return HandleQuad(hwnd, msg, wparam, lparam); });
}

// Stands in for a pane kind whose own window class is not marked ready: it fills the pane and
// writes the kind's display name in the middle.
LRESULT CALLBACK ViewPanePlaceholderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("view pane", [&]() -> LRESULT {
    switch (msg) {
      case WM_ERASEBKGND:
        // Claims the background as erased, since WM_PAINT fills the whole client area; erasing as
        // well would only flicker.
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, PrefBrush(PREFCOLOR_UI_BACKGROUND));
        char key[64] = "";
        // The title was set to the kind's key by CreatePaneWindow. The buffer holds 63 characters
        // and the closing zero; a longer key would be cut off and not be recognised.
        GetWindowTextA(hwnd, key, sizeof key);
        const ViewKindInfo& info = KindInfo(KindFromSceneKey(key));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
        DrawTextA(dc, info.display, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

// Takes effect for panes created from now on; a placeholder already on screen stays until its pane
// is created again. The class itself has to be registered separately.
void MarkViewClassReady(const char* window_class) { g_ready_classes.insert(window_class); }

void SetRoomMenuTab(int32_t tab) { g_menu_tab = tab; }

// Does its work once; later calls return at once, whatever instance they pass. It has to run
// before the first pane is created, or the placeholder class is unknown and CreateWindowExA fails.
void InstallPanelsAndViews(HINSTANCE instance) {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ViewPanePlaceholderProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "ZvViewPane";
  RegisterClassExA(&wc);
  RegisterPanelCommands();
  RegisterTrackerCommands();
  RegisterUiStateControlCommands();
  RegisterStandInPanels();
}

ViewHooks& ProgramViewHooks(DocHooks& doc) { return HookFormOver<Win32ViewHooks>(doc); }
PaneHooks& ProgramPaneHooks() { return g_pane_hooks; }
CarrierHooks& ProgramCarrierHooks(DocHooks& doc) { return HookFormOver<AppCarrierHooks>(doc); }
MainHooks& ProgramMainHooks() { return g_main_hooks; }
MainViewHooks& ProgramMainViewHooks(ViewHooks& views) { return HookFormOver<PanelMainViewHooks>(views); }
MainSceneHooks& ProgramMainSceneHooks() { return g_main_scene_hooks; }
MainListenerHooks& ProgramMainListenerHooks() { return g_listener_hooks; }

void ReleaseGLMeshesInViews() {
  // Sent, not posted, so the panes have handled the message by the time this returns. Without a
  // view area there is nothing to tell.
  if (g_view_area) SendMessageA(g_view_area, WM_RELEASE_GL_MESHES_MSG, 0, 0);
}
