// What the controls stand on: dialog preparation and rescaling, anchors,
// fonts renewed after the preferences are applied, cached pens and brushes,
// premultiplied bitmaps, the cursor table and the control objects.
#include "controls/gui.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "prefs/prefs.h"
#include "uikit/ctlgeom.h"
#include "uikit/dibpixels.h"
#include "uikit/dingbat.h"
#include "tests/controls/hostkit.h"

namespace {

RECT RectIn(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

WNDPROC gComboProc = nullptr;
std::vector<int32_t> gComboAsked;  // heights asked of the combo box
LRESULT CALLBACK ComboSpy(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_WINDOWPOSCHANGING) {
    const auto* wp = reinterpret_cast<const WINDOWPOS*>(lparam);
    if (!(wp->flags & SWP_NOSIZE)) gComboAsked.push_back(wp->cy);
  }
  return CallWindowProcA(gComboProc, hwnd, msg, wparam, lparam);
}

}  // namespace

HOST_CASE(DialogPreparation) {
  // A child panel in its carrier: children doubled at high DPI, a combo box
  // given twenty times its height, the panel itself doubled; the font set.
  HWND host = HostWindow(40, 40, 900, 700);
  HWND panel = Child(host, "#32770", "", 0, WS_CHILD, 10, 20, 200, 150);
  HWND button = Child(panel, "Butt", "b", 101, 0, 10, 10, 50, 14);
  HWND combo = Child(panel, "COMBOBOX", "", 102, CBS_DROPDOWNLIST, 10, 40, 60, 12);
  HWND edit = Child(panel, "EDIT", "", 103, 0, 10, 70, 60, 14);
  // The combo box reports its own height: the height asked of it is recorded.
  gComboProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboSpy)));
  // A new font changes its height first: give it the font before measuring.
  SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(GetPrefFont(DialogFontHiDpi)), FALSE);
  const RECT combo0 = RectIn(panel, combo);
  gComboAsked.clear();
  const int32_t saved = HighDpiMode;
  HighDpiMode = 1;
  PrepareDialog(panel, 0);
  HighDpiMode = saved;
  CHECK(Same(RectIn(panel, button), RECT{20, 20, 120, 48}));
  const RECT c = RectIn(panel, combo);
  CHECK_EQ(c.left, 2 * combo0.left);
  CHECK_EQ(c.top, 2 * combo0.top);
  CHECK_EQ(c.right, 2 * combo0.right);
  // (around it, the combo box sizes itself to its edit line)
  CHECK(std::find(gComboAsked.begin(), gComboAsked.end(), 20 * 2 * (combo0.bottom - combo0.top)) != gComboAsked.end());
  CHECK(Same(RectIn(host, panel), RECT{20, 40, 420, 340}));
  CHECK(reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)) == GetPrefFont(DialogFontHiDpi));
  // Back to normal DPI: halved again.
  RescaleForDpi(panel, 0);
  CHECK(Same(RectIn(panel, button), RECT{10, 10, 60, 24}));
  CHECK(reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)) == GetPrefFont(DialogFont));
  // At normal DPI nothing moves.
  HWND panel2 = Child(host, "#32770", "", 0, WS_CHILD, 300, 20, 200, 150);
  HWND b2 = Child(panel2, "Butt", "b", 101, 0, 10, 10, 50, 14);
  PrepareDialog(panel2, 0);
  CHECK(Same(RectIn(panel2, b2), RECT{10, 10, 60, 24}));
}

HOST_CASE(DialogAnchors) {
  HWND host = HostWindow(40, 40, 260, 200);
  HWND ok = Child(host, "Butt", "OK", 1, 0, 200, 170, 50, 14);
  HWND half = Child(host, "Butt", "half", 2, 0, 10, 10, 50, 14);
  ResizeAnchor a{1, 0x0F}, h{2, 0x80};
  a.Apply(host);  // records
  h.Apply(host);
  CHECK(Same(RectIn(host, ok), RECT{200, 170, 250, 184}));
  SetWindowPos(host, nullptr, 0, 0, 300, 250, SWP_NOMOVE | SWP_NOZORDER);
  a.Apply(host);
  CHECK(Same(RectIn(host, ok), RECT{240, 220, 290, 234}));
  SetWindowPos(host, nullptr, 0, 0, 255, 200, SWP_NOMOVE | SWP_NOZORDER);
  h.Apply(host);
  CHECK(Same(RectIn(host, half), RECT{7, 10, 60, 24}));  // half of -5 is -3
  // After a change of DPI class the first Apply records and moves nothing.
  const int32_t saved = HighDpiMode;
  HighDpiMode = 1;
  const RECT before = RectIn(host, ok);
  SetWindowPos(host, nullptr, 0, 0, 400, 400, SWP_NOMOVE | SWP_NOZORDER);
  a.Apply(host);
  CHECK(Same(RectIn(host, ok), before));
  SetWindowPos(host, nullptr, 0, 0, 410, 420, SWP_NOMOVE | SWP_NOZORDER);
  a.Apply(host);
  CHECK(Same(RectIn(host, ok), RECT{before.left + 10, before.top + 20, before.right + 10, before.bottom + 20}));
  HighDpiMode = saved;
}

HOST_CASE(FontsRenewAfterPreferencesApply) {
  SetPrefString(PREF_fontname, "Tahoma");
  SetPrefInt(PREF_fontsize, 14);
  InvalidatePrefFonts();
  HFONT first = GetPrefFont(DialogFont);
  LOGFONTA lf = {};
  CHECK(GetObjectA(first, sizeof lf, &lf) == sizeof lf);
  CHECK_EQ(lf.lfHeight, 14);
  CHECK_EQ(std::string(lf.lfFaceName), std::string("Tahoma"));
  // A change shows only after the preferences are applied.
  SetPrefInt(PREF_fontsize, 17);
  CHECK(GetPrefFont(DialogFont) == first);
  InvalidatePrefFonts();
  HFONT second = GetPrefFont(DialogFont);
  CHECK(second != first);
  CHECK(GetObjectA(second, sizeof lf, &lf) == sizeof lf);
  CHECK_EQ(lf.lfHeight, 17);
  // The replaced font stays alive for the controls that hold it.
  CHECK(GetObjectType(first) == OBJ_FONT);
  // Unchanged preferences keep the font.
  InvalidatePrefFonts();
  CHECK(GetPrefFont(DialogFont) == second);
  // No face: the stock font.
  SetPrefString(PREF_fontname, "");
  InvalidatePrefFonts();
  CHECK(GetPrefFont(DialogFont) == static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  SetPrefString(PREF_fontname, "Segoe UI");
  SetPrefInt(PREF_fontsize, 14);
  InvalidatePrefFonts();
}

HOST_CASE(PensAndBrushes) {
  HPEN p1 = PrefPen(5, 1);
  HPEN p2 = PrefPen(5, 2);
  CHECK(p1 != p2);
  CHECK(GetObjectType(p1) == 0);  // the first was deleted
  CHECK(PrefPen(5, 2) == p2);
  LOGPEN lp = {};
  CHECK(GetObjectA(p2, sizeof lp, &lp) == sizeof lp);
  CHECK_EQ(lp.lopnWidth.x, 2);
  CHECK_EQ(lp.lopnColor, static_cast<COLORREF>(PrefColor(5)));
  HBRUSH b1 = PrefBrush(88);
  CHECK(PrefBrush(88) == b1);
  // A new colour: a new brush (pen and brush of the entry go together).
  const int32_t old = PrefColor(88);
  HPEN pen88 = PrefPen(88, 0);
  SetPrefColor(88, MakeColor(1, 2, 3));
  HBRUSH b2 = PrefBrush(88);
  LOGBRUSH lb = {};
  CHECK(GetObjectA(b2, sizeof lb, &lb) == sizeof lb);
  CHECK_EQ(lb.lbColor, RGB(1, 2, 3));
  CHECK(GetObjectType(pen88) == 0);
  // ResetPrefColor drops the cached handles (through the program's form).
  DrawHandleHooks* handlesBefore = SetDrawHandleHooks(&ProgramDrawHandles());
  HPEN pen5 = PrefPen(5, 2);
  ResetPrefColor(5);
  CHECK(GetObjectType(pen5) == 0);
  SetDrawHandleHooks(handlesBefore);
  SetPrefColor(88, old);
}

HOST_CASE(BitmapsAndCursors) {
  // A 2 x 1 normal variant and its 4 x 2 high-DPI variant.
  std::vector<uint8_t> px = {100, 100, 100, 255, 255, 255, 255, 128};
  const std::vector<uint8_t> n = MakeBmp32(2, 1, px);
  std::vector<uint8_t> px2(4 * 2 * 4, 200);
  const std::vector<uint8_t> h = MakeBmp32(4, 2, px2);
  DibBitmap d;
  d.FromBitmap(n.data(), n.size());
  d.InitFromBmp(h.data(), h.size());
  CHECK_EQ(d.Get(0).length, 8u);
  CHECK_EQ(d.Get(0).pixels[0], 99);  // premultiplied
  CHECK_EQ(d.Get(0).pixels[4], PremultiplyChannel(255, 128));
  HDC dc = GetDC(nullptr);
  CHECK(d.GetHBitmap(dc, 0) != nullptr);
  CHECK(d.Get(0).pixels.empty());  // handed to GDI
  CHECK(d.GetHBitmap(dc, 1) != nullptr);
  ReleaseDC(nullptr, dc);
  d.Release();
  CHECK(d.Get(0).bitmap == nullptr);
  // Cursors: the table's own and replaced ones; an unknown id is the arrow.
  HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  CHECK(GetCursorById(12345, 0) == arrow);
  CHECK(GetCursorById(32512, 1) == arrow);
  const int32_t ids[] = {105, 32646, 100, 101, 102, 32515, 104, 107, 103, 32645, 32644, 32516, 32642, 32643, 110, 109};
  for (int32_t id : ids) {
    for (int32_t hi = 0; hi < 2; ++hi) {
      HCURSOR c = GetCursorById(id, hi);
      CHECK(c != nullptr && c != arrow);
      ICONINFO ii = {};
      if (c && GetIconInfo(c, &ii)) {
        BITMAP bm = {};
        GetObjectA(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
        CHECK_EQ(bm.bmWidth, 32 << hi);
        if (id == 102) {
          CHECK_EQ(ii.xHotspot, hi ? 48u : 24u);
          CHECK_EQ(ii.yHotspot, hi ? 14u : 7u);
        }
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
      }
    }
  }
  // A standard cursor for a window: the table's variant for the window's DPI.
  HWND host = HostWindow(40, 40, 200, 100);
  const int32_t hi = IsHighDpi(host);
  const struct {
    LPCSTR name;
    int32_t id;
  } standard[] = {{IDC_SIZEALL, 32646}, {IDC_SIZENWSE, 32642}, {IDC_SIZENS, 32645}};
  for (const auto& s : standard) {
    HCURSOR c = DpiCursor(host, s.name);
    CHECK(c == GetCursorById(s.id, hi));
    ICONINFO ii = {};
    CHECK(c && GetIconInfo(c, &ii));
    BITMAP bm = {};
    GetObjectA(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    CHECK_EQ(bm.bmWidth, 32 << hi);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
  }
  CHECK(DpiCursor(host, IDC_ARROW) == arrow);
  DestroyWindow(host);
}

HOST_CASE(ControlObjects) {
  HWND host = HostWindow(40, 40, 300, 200);
  HWND b = Child(host, "Butt", "x", 301, 0, 10, 10, 50, 20);
  CHECK(GetControlObject(b, -1) == ControlOf<Butt>(b));
  CHECK(GetControlObject(host, 301) == ControlOf<Butt>(b));
  CHECK(GetControlObject(host, 999) == nullptr);
  // A mouse move over a button does not take the focus from an edit field.
  HWND e = Child(host, "EDIT", "", 302, 0, 10, 50, 100, 20);
  SetFocus(e);
  GrabFocusOnMouse(b, WM_MOUSEMOVE);
  CHECK(GetFocus() == e);
  GrabFocusOnMouse(b, WM_LBUTTONDOWN);
  CHECK(GetFocus() == b);
  SetFocus(host);
  GrabFocusOnMouse(b, WM_MOUSEMOVE);
  CHECK(GetFocus() == b);
}
