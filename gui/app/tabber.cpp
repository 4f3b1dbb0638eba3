#include "app/tabber.h"

#include <commctrl.h>

#include <string>

#include "app/tabpaint.h"

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "shell/strips.h"

namespace {

constexpr int32_t C_BACK = PREFCOLOR_UI_BACKGROUND, C_LINE = PREFCOLOR_TAB_BOTTOM_BAR,
                  C_TEXT = PREFCOLOR_TAB_UNSEL_TEXT, C_SEL = PREFCOLOR_TAB_SEL_TEXT,
                  C_SHADOW = PREFCOLOR_BUTTON_DROP_SHADOW, C_TOP = PREFCOLOR_BUTTON_TOP,
                  C_MID = PREFCOLOR_BUTTON_INTERIOR;

struct TabberState {
  TabStripModel model;
};

TabberState* TabberOf(HWND w) { return reinterpret_cast<TabberState*>(GetWindowLongPtrA(w, GWLP_USERDATA)); }

void NotifyTabParent(HWND hwnd) {
  NMHDR hdr = {};
  hdr.hwndFrom = hwnd;
  hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  hdr.code = TCN_SELCHANGE;
  SendMessageA(GetParent(hwnd), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void PaintTabber(HWND hwnd, TabberState& st) {
  TabStripModel& m = st.model;
  TabPaint paint(hwnd, m.hidpi);
  HDC dc = paint.dc;
  const RECT& client = paint.client;
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  if (!m.widths_valid) m.Measure([dc](const std::string& t) { return TabTextWidth(dc, t); });
  TabBottomLine(dc, client);
  const int32_t shift = m.hidpi ? 2 : 1;
  int32_t x = 0;
  for (size_t i = 0; i < m.texts.size(); ++i) {
    RECT r = {x, client.top, x + m.widths[i], client.bottom - 1};
    const UINT flags = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    const bool cur = static_cast<int32_t>(i) == m.current;
    if (cur) {
      FillCurrentTabFace(dc, r);
      RECT sr = {r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
      SetTextColor(dc, PrefColorRef(C_SHADOW));
      DrawTextU8(dc, m.texts[i].c_str(), -1, &sr, flags);
    }
    SetTextColor(dc, PrefColorRef(cur ? C_SEL : C_TEXT));
    DrawTextU8(dc, m.texts[i].c_str(), -1, &r, flags);
    x += m.widths[i];
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

}  // namespace

LRESULT CALLBACK TabberProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("tab strip", [&]() -> LRESULT {
    TabberState* st = TabberOf(hwnd);
    if (msg == WM_CREATE) {
      st = new TabberState;
      st->model.hidpi = IsHighDpi(hwnd);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
      return 0;
    }
    if (msg == WM_DESTROY) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete st;
      return 0;
    }
    if (!st) return DefWindowProcA(hwnd, msg, wparam, lparam);
    TabStripModel& m = st->model;
    switch (msg) {
      case WM_SIZE: {
        const int32_t hi = IsHighDpi(hwnd);
        if (hi != m.hidpi) m.widths_valid = 0;
        m.hidpi = hi;
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        PaintTabber(hwnd, *st);
        return 0;
      case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        if (!m.widths_valid && !m.dragging) return 0;
        const int32_t c = m.HitTest(static_cast<SHORT>(LOWORD(lparam)));
        if (c < 0) return 0;
        m.current = c;
        NotifyTabParent(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        SetCapture(hwnd);
        m.dragging = 1;
        return 0;
      }
      case WM_MOUSEMOVE: {
        if (!m.dragging) return 0;
        const int32_t c = m.HitTest(static_cast<SHORT>(LOWORD(lparam)));
        if (c >= 0 && c != m.current) {
          m.current = c;
          NotifyTabParent(hwnd);
          InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
      }
      case WM_LBUTTONUP:
        if (GetCapture() == hwnd) ReleaseCapture();
        m.dragging = 0;
        return 0;
      case WM_CAPTURECHANGED:
        m.dragging = 0;
        return 0;
      case TCM_INSERTITEMA: {
        const auto* item = reinterpret_cast<const TCITEMA*>(lparam);
        m.Append(item && item->pszText ? item->pszText : "");
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(m.texts.size() - 1);
      }
      case TCM_GETCURSEL:
        return m.current;
      case TCM_SETCURSEL: {
        const int32_t prev = m.current;
        m.current = static_cast<int32_t>(wparam);
        if (lparam) NotifyTabParent(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return prev;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

