/*
 * Draws the strip of room tabs and turns mouse presses on it into messages to its parent.
 * TopTabberProc creates one TopTabber for each window and keeps it in the window's user data;
 * RebuildRoomBar fills its model from the document. Painting measures the tabs when the layout is
 * not valid and then draws them, while presses and drags hit-test the same model and send
 * WM_TAB_CHOSEN. SelectRoom sets the current room and rebuilds the bar, so the highlight follows
 * the document.
 */
#include "app/roombar.h"

#include <commctrl.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/tabpaint.h"

#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t C_BACK = PREFCOLOR_UI_BACKGROUND, C_LINE = PREFCOLOR_TAB_BOTTOM_BAR,
                  C_TEXT = PREFCOLOR_TAB_UNSEL_TEXT, C_DIM = PREFCOLOR_TAB_SEL_TEXT,
                  C_SHADOW = PREFCOLOR_BUTTON_DROP_SHADOW, C_TOP = PREFCOLOR_BUTTON_TOP,
                  C_MID = PREFCOLOR_BUTTON_INTERIOR;

void PaintRoomBar(HWND hwnd, TopTabber& bar) {
  RoomBarModel& m = bar.model;
  const int32_t s = m.S();
  TabPaint paint(hwnd, m.hidpi);
  HDC dc = paint.dc;
  const RECT& client = paint.client;
  // WM_SIZE marks the layout invalid, and the widths are measured again here at the next paint.
  if (!m.layout_valid) bar.MeasureTabs(dc);
  TabBottomLine(dc, client);
  int32_t x = 0;
  for (const TopTab& t : m.tabs) {
    // Stops one pixel above the client bottom, so the current tab's face does not cover that last
    // row.
    RECT r = {x, client.top, x + t.width, client.bottom - 1};
    RECT tr = r;
    UINT align = DT_CENTER;
    if (m.ShowsIcon(t)) {
      // Clears the icon drawn below: with s 1 and an icon_mode other than 1 the icon spans 3 to 19
      // pixels from the tab's left edge, and the text begins at 21.
      tr.left += 21 * s;
      align = DT_LEFT;
    }
    if (t.current) FillCurrentTabFace(dc, r);
    SelectObject(dc, t.current ? BoldFontFor(m.hidpi) : DialogFontFor(m.hidpi));
    if (!m.TextHidden(t)) {
      const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align;
      if (t.current) {
        // The shadow is the same text moved right and down by s, and is drawn first so that the
        // real text lies over it.
        RECT sr = {tr.left + s, tr.top + s, tr.right + s, tr.bottom + s};
        SetTextColor(dc, PrefColorRef(C_SHADOW));
        DrawTextU8(dc, t.text.c_str(), -1, &sr, flags);
      }
      SetTextColor(dc, PrefColorRef(t.dimmed ? C_DIM : C_TEXT));
      DrawTextU8(dc, t.text.c_str(), -1, &tr, flags);
    }
    x += t.width;
  }
  if (m.icon_mode != 0 && bar.icon_sheet) {
    const int32_t size = 16 * s;
    x = 0;
    for (const TopTab& t : m.tabs) {
      // A negative index means no icon, but x still moves on by the tab's width. The source
      // position is the index times the size: icon 3 at 16 pixels is read from column 48 of the
      // sheet.
      if (t.icon >= 0)
        BlendBitmap(dc, bar.icon_sheet, x + (m.icon_mode == 1 ? 5 * s : 0) + 3 * s, client.bottom - 2 * s - size, size,
                    size, size * t.icon, 0);
      x += t.width;
    }
  }
}

void StopDrag(HWND hwnd, RoomBarModel& m) {
  const bool was = m.dragging != 0;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window at once; the
  // earlier value is kept in was.
  m.dragging = 0;
  m.last_tab = -1;
  // The capture is given up only if this window still holds it.
  if (was && GetCapture() == hwnd) ReleaseCapture();
}

void SendChosen(HWND hwnd, int32_t tab, int32_t keep) {
  StripTestLog("roombar chosen %d keep %d", tab, keep);
  // The tab travels in the low word and the keep value in the high word. The call returns after
  // the parent has dealt with it, so a redraw that follows shows the new state.
  SendMessageA(GetParent(hwnd), WM_TAB_CHOSEN, MAKEWPARAM(tab, keep), reinterpret_cast<LPARAM>(hwnd));
}

}  // namespace

// Null before WM_CREATE and after WM_DESTROY, so callers must test the answer.
TopTabber* TopTabber::FromWindow(HWND window) {
  return window ? reinterpret_cast<TopTabber*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

bool TopTabber::GetTipText(HWND, POINT pt, std::string& out) {
  const int32_t c = model.HitTest(pt.x);
  if (c < 0 || c >= static_cast<int32_t>(model.tabs.size())) return false;
  const TopTab& t = model.tabs[static_cast<size_t>(c)];
  const bool alt = (GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000);
  // Shift or Ctrl asks for the alternative tip; a tab without one shows its normal tip.
  out = alt && !t.alt_tip.empty() ? t.alt_tip : t.tip;
  return true;
}

void TopTabber::MeasureTabs(HDC dc) {
  model.MeasureTabs([dc](const std::string& t) { return TabTextWidth(dc, t); });
  std::string widths;
  for (const TopTab& t : model.tabs) widths += " " + std::to_string(t.width);
  StripTestLog("roombar mode %d widths%s", model.icon_mode, widths.c_str());
}

namespace {

// A press chooses the tab under it and starts a drag over the tabs.
void LeftDown(HWND hwnd, RoomBarModel& m, WPARAM wparam, LPARAM lparam) {
  SetFocus(hwnd);
  // Tab positions are not known until the bar has been measured, so a press before that is dropped
  // unless a drag is on.
  if (!m.layout_valid && !m.dragging) return;
  bool on_icon = false;
  const int32_t c = m.HitTest(static_cast<SHORT>(LOWORD(lparam)), &on_icon);
  if (c < 0 || c >= static_cast<int32_t>(m.tabs.size())) return;
  m.last_tab = c;
  const int32_t keep = RoomBarModel::KeepLayout((wparam & MK_SHIFT) != 0, PrefInt(PREF_noLayoutOnRoom) != 0, on_icon,
                                                PrefInt(PREF_noLayoutOnIcon) != 0);
  m.dragging = 1;
  SendChosen(hwnd, c, keep);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  SetCapture(hwnd);
}

// The drag chooses each new tab it passes over (its layout kept).
void DragOver(HWND hwnd, RoomBarModel& m, LPARAM lparam) {
  if (!m.dragging) return;
  // With the capture held, the mouse can be left of the bar. There x is negative and has its top
  // bit set: -5 arrives as 0xFFFB.
  if (LOWORD(lparam) & 0x8000) return;
  const int32_t c = m.HitTest(static_cast<SHORT>(LOWORD(lparam)));
  // Comparing with last_tab sends one message for each change of tab, not one for each mouse move.
  if (c >= 0 && c < static_cast<int32_t>(m.tabs.size()) && c != m.last_tab) {
    m.last_tab = c;
    SendChosen(hwnd, c, 0);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

// The right button ends a drag, or asks the parent for the tab's menu.
void RightDown(HWND hwnd, RoomBarModel& m, LPARAM lparam) {
  if (m.dragging) {
    StopDrag(hwnd, m);
    InvalidateRect(hwnd, nullptr, FALSE);
    return;
  }
  // Set before the message goes out, so that the tab under the pointer can be read from the model
  // while the parent handles it.
  m.last_tab = m.HitTest(static_cast<SHORT>(LOWORD(lparam)));
  StripTestLog("roombar menu %d %d tab %d", static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam)),
               m.last_tab);
  // The position is passed on unchanged, in this window's client coordinates; the parent gets the
  // bar's handle along with it to convert them.
  SendMessageA(GetParent(hwnd), WM_TAB_MENU, static_cast<WPARAM>(lparam), reinterpret_cast<LPARAM>(hwnd));
}

}  // namespace

LRESULT CALLBACK TopTabberProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("room bar", [&]() -> LRESULT {
    TopTabber* bar = TopTabber::FromWindow(hwnd);
    // Comes before the switch, so the tip code sees WM_DESTROY while the bar still exists.
    if (bar) bar->TipMessage(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_CREATE: {
        auto* b = new TopTabber;
        b->model.hidpi = IsHighDpi(hwnd);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b));
        return 0;
      }
      case WM_DESTROY:
        // Cleared before the delete, so that messages arriving later, such as WM_NCDESTROY, find
        // no bar and take the default path.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        delete bar;
        return 0;
      default:
        break;
    }
    // Windows sends some messages, WM_NCCREATE among them, before WM_CREATE has made the bar.
    if (!bar) return DefWindowProcA(hwnd, msg, wparam, lparam);
    RoomBarModel& m = bar->model;
    switch (msg) {
      case WM_SIZE:
        m.hidpi = IsHighDpi(hwnd);
        // Only marks the widths as stale; PaintRoomBar or RoomBarWidth measures them when next
        // needed.
        m.layout_valid = 0;
        return 0;
      case WM_MOVE:
        if (m.dragging) StopDrag(hwnd, m);
        return 0;
      case WM_ERASEBKGND:
        // Claims the background as erased, which avoids a flash but leaves it to the paint to
        // cover the whole bar.
        return 1;
      case WM_PAINT:
        PaintRoomBar(hwnd, *bar);
        return 0;
      case WM_LBUTTONDOWN:
        LeftDown(hwnd, m, wparam, lparam);
        return 0;
      case WM_MOUSEMOVE:
        DragOver(hwnd, m, lparam);
        return 0;
      case WM_LBUTTONUP:
        if (m.dragging) StopDrag(hwnd, m);
        return 0;
      case WM_RBUTTONDOWN:
        RightDown(hwnd, m, lparam);
        return 0;
      case WM_CAPTURECHANGED:
        // Another window may take the capture in mid-drag. No button release would arrive then, so
        // the drag ends here.
        m.dragging = 0;
        return 0;
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

// Builds each of the two sheets once and keeps it, so the callers must not delete the bitmap.
HBITMAP RoomIconSheet(int32_t hidpi) {
  static HBITMAP sheets[2] = {};
  HBITMAP& b = sheets[hidpi ? 1 : 0];
  if (b) return b;
  const int32_t size = hidpi ? 32 : 16, cells = 16;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size * cells;
  // The negative height makes the rows run from the top down, as the pixel offset below assumes.
  bi.bmiHeader.biHeight = -size;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!b || !bits) return b;
  auto* px = static_cast<uint8_t*>(bits);
  // A disc per cell with a lighter rim, its hue by cell; 4 x 4 samples a pixel.
  for (int32_t c = 0; c < cells; ++c) {
    // Spreads the 16 cells over six hue sectors: cell 4 gives 1.5, which is sector 1 with f 0.5,
    // so its colour is 0.5, 1, 0.
    const double hue = c / static_cast<double>(cells) * 6.0;
    const double f = hue - std::floor(hue);
    double rgb[3];
    switch (static_cast<int>(hue) % 6) {
      case 0: rgb[0] = 1, rgb[1] = f, rgb[2] = 0; break;
      case 1: rgb[0] = 1 - f, rgb[1] = 1, rgb[2] = 0; break;
      case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = f; break;
      case 3: rgb[0] = 0, rgb[1] = 1 - f, rgb[2] = 1; break;
      case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 1; break;
      default: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1 - f; break;
    }
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            const double dx = (x + (sx + 0.5) / 4) / size - 0.5, dy = (y + (sy + 0.5) / 4) / size - 0.5;
            // 0.2025 is 0.45 squared, so the disc's radius is 45 percent of the cell and a margin
            // remains around it.
            inside += dx * dx + dy * dy <= 0.2025 ? 1 : 0;
          }
        // The share of the 16 samples inside the disc gives a smooth edge: 4 inside make an alpha
        // of 0.25.
        const double a = inside / 16.0;
        uint8_t* p = px + (static_cast<size_t>(y) * size * cells + static_cast<size_t>(c) * size + x) * 4;
        // Darkens downwards: the top row has 1.0, and row 8 of 16 has 0.775.
        const double shade = 0.55 + 0.45 * (1.0 - static_cast<double>(y) / size);
        // The bytes run blue, green, red, alpha, with the colours already multiplied by the alpha.
        p[0] = static_cast<uint8_t>(std::lround(255 * rgb[2] * shade * a));
        p[1] = static_cast<uint8_t>(std::lround(255 * rgb[1] * shade * a));
        p[2] = static_cast<uint8_t>(std::lround(255 * rgb[0] * shade * a));
        p[3] = static_cast<uint8_t>(std::lround(255 * a));
      }
  }
  return b;
}

void RebuildRoomBar(SceneDoc& doc) {
  MainUi& ui = AppUi();
  if (TopTabber* bar = TopTabber::FromWindow(ui.pane[PANE_TOPTAB])) {
    const int32_t mode = PrefInt(PREF_roomIcons, 2);
    bar->model.icon_mode = mode;
    // Mode 0 draws no icons, so it has no sheet; has_icon_sheet must follow the pointer for the
    // model to agree with the paint.
    bar->icon_sheet = mode ? RoomIconSheet(bar->model.hidpi) : nullptr;
    bar->model.has_icon_sheet = bar->icon_sheet != nullptr;
    bool open[16];
    for (int32_t p = 0; p < 16; ++p) open[p] = ui.panel_wnds[p] != nullptr;
    BuildRoomTabs(bar->model, StoredRoomDefs(doc), LookupRoomTip, UiState(doc).float_panel, open, doc.currentPanel,
                  doc.currentRoom);
    InvalidateRect(ui.pane[PANE_TOPTAB], nullptr, TRUE);
  }
  for (int32_t p = 0; p < 16; ++p) {
    HWND w = ui.panel_wnds[p];
    if (!w) continue;
    HWND parent = GetParent(w);
    // Only a panel in a window of its own has a title to mark; one whose parent is a child window
    // is passed over.
    if (!parent || (GetWindowLongPtrA(parent, GWL_STYLE) & WS_CHILD)) continue;
    char buf[256] = "";
    GetWindowTextA(parent, buf, sizeof buf);
    std::string title = buf;
    // The title is set only when MarkPanelTitle answers true, which spares the caption needless
    // repaints.
    if (MarkPanelTitle(title, p == doc.currentPanel, UiState(doc).float_panel)) SetWindowTextA(parent, title.c_str());
  }
}

// Until the rooms arrive: the chosen tab becomes the current room.
void MainViewHooks::SelectRoom(SceneDoc& doc, int32_t tab, int32_t flag) {
  (void)flag;
  const std::vector<RoomDef> rooms = StoredRoomDefs(doc);
  if (tab < 0 || tab >= static_cast<int32_t>(rooms.size())) return;
  // Must come before RebuildRoomBar, which takes the current room from the document.
  doc.currentRoom = tab;
  RebuildRoomBar(doc);
  // Paints the bar now rather than when the message queue is empty, so the new tab shows before
  // any longer work.
  if (HWND w = AppUi().pane[PANE_TOPTAB]) UpdateWindow(w);
}

int32_t MainViewHooks::RoomBarWidth(HWND room_bar) {
  TopTabber* bar = TopTabber::FromWindow(room_bar);
  if (!bar) return -1;
  // May be asked before any paint has measured the tabs, so it measures them here with a DC of its
  // own.
  if (!bar->model.layout_valid) {
    HDC dc = GetDC(room_bar);
    HGDIOBJ old = SelectObject(dc, DialogFontFor(bar->model.hidpi));
    bar->MeasureTabs(dc);
    // The earlier font goes back in before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(room_bar, dc);
  }
  return bar->model.TotalWidth();
}
