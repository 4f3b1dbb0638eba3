// Drop-down lists and the scroll-bar base under real input: sorted items
// and their ids, deleting, the wheel's half notches over two lists, where
// the list opens, the release that keeps it open, keys over it, thumb drags
// from end to end, a lost capture, and a screenshot of an open list.
#include "controls/gui.h"

#include <string>
#include <vector>

#include "controls/boxer.h"
#include "controls/control.h"
#include "controls/prefgdi.h"
#include "controls/rscroll.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uikit/ctlshapes.h"
#include "tests/controls/hostkit.h"

namespace {

using Notes = std::vector<Note>;
Note Code(int32_t id, int32_t code) { return Note{WM_COMMAND, id, code}; }
Boxer* Box(HWND w) { return ControlOf<Boxer>(w); }
LRESULT Send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(w, m, wp, lp); }
LRESULT Add(HWND w, const char* t) { return Send(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t)); }
std::string Shown(HWND w) {
  char buf[256] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}
RECT ScreenRect(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

}  // namespace

HOST_CASE(BoxerSortedListAndIds) {
  HWND host = HostWindow(100, 100, Px(400), Px(400));
  const int32_t W = Px(150), H = Px(20);
  HWND b = Child(host, "Boxer", "", 81, CBS_DROPDOWNLIST | CBS_SORT, Px(20), Px(20), W, H);
  for (const char* t : {"c", "a", "b"}) Add(b, t);
  Send(b, CB_SETCURSEL, 1);  // "a"
  CHECK_EQ(Shown(b), std::string("a"));
  TakeNotes();
  // Open, then release on the third row.
  ClickAt(b, W / 2, H / 2);
  CHECK_EQ(Send(b, CB_GETDROPPEDSTATE), 1);  // the first release keeps it open
  HWND list = Box(b)->popup;
  CHECK(list != nullptr);
  const int32_t rh = Box(b)->model.rowHeight;
  ClickAt(list, W / 2, 2 * rh + rh / 2);
  CHECK_EQ(Send(b, CB_GETDROPPEDSTATE), 0);
  CHECK_EQ(Send(b, CB_GETCURSEL), 0);  // the id of "c"
  CHECK_EQ(Shown(b), std::string("c"));
  CHECK_EQ(TakeNotes(), (Notes{Code(81, CBN_DROPDOWN), Code(81, CBN_SELCHANGE)}));
  Send(b, CB_SETCURSEL, 0);
  CHECK_EQ(Box(b)->model.sel, 2);

  // A click on the control closes an open list without changing anything.
  ClickAt(b, W / 2, H / 2);
  CHECK_EQ(Send(b, CB_GETDROPPEDSTATE), 1);
  ClickAt(b, W / 2, H / 2);
  CHECK_EQ(Send(b, CB_GETDROPPEDSTATE), 0);
  CHECK_EQ(Send(b, CB_GETCURSEL), 0);
  CHECK_EQ(TakeNotes(), (Notes{Code(81, CBN_DROPDOWN)}));

  // Texts and counts; WM_GETTEXT answers the count copied.
  char twoBytes[2];
  CHECK_EQ(Send(b, WM_GETTEXT, sizeof twoBytes, reinterpret_cast<LPARAM>(twoBytes)), 1);
  CHECK_EQ(Send(b, CB_GETLBTEXTLEN, 1), 1);
  CHECK_EQ(Send(b, CB_GETLBTEXTLEN, 9), -1);
  CHECK_EQ(Send(b, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("b")), 2);
  // Deleting the selected item selects the one before; the shown text stays.
  CHECK_EQ(Send(b, CB_DELETESTRING, 0), 2);
  CHECK_EQ(Box(b)->model.sel, 1);
  CHECK_EQ(Shown(b), std::string("c"));
}

HOST_CASE(BoxerWheelHalfNotches) {
  HWND host = HostWindow(100, 100, Px(400), Px(300));
  HWND a = Child(host, "Boxer", "", 91, CBS_DROPDOWNLIST, Px(20), Px(20), Px(100), Px(20));
  HWND b = Child(host, "Boxer", "", 92, CBS_DROPDOWNLIST, Px(20), Px(60), Px(100), Px(20));
  for (HWND w : {a, b}) {
    for (const char* t : {"0", "1", "2", "3"}) Add(w, t);
    Send(w, CB_SETCURSEL, 2);
  }
  BoxerWheelRemainder = 0;
  TakeNotes();
  Send(a, WM_FWD_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)));
  Send(b, WM_FWD_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)));
  CHECK_EQ(Send(a, CB_GETCURSEL), 2);
  CHECK_EQ(Send(b, CB_GETCURSEL), 3);
  CHECK_EQ(TakeNotes(), (Notes{Code(91, CBN_DROPDOWN), Code(92, CBN_DROPDOWN), Code(92, CBN_SELCHANGE)}));
}

HOST_CASE(BoxerPlacementAndKeys) {
  const int32_t W = Px(150), H = Px(20);
  HWND host = HostWindow(100, 60, Px(400), Px(400));  // on the screen at both DPIs
  HWND top = Child(host, "Boxer", "", 101, CBS_DROPDOWNLIST, Px(20), Px(150), W, H);
  HWND low = Child(host, "Boxer", "", 102, CBS_DROPDOWNLIST, Px(200), Px(370), W, H);
  for (int i = 0; i < 8; ++i) Add(top, ("item " + std::to_string(i)).c_str());
  for (int i = 0; i < 60; ++i) Add(low, ("row " + std::to_string(i)).c_str());
  Send(top, CB_SETCURSEL, 3);
  Send(low, CB_SETCURSEL, 0);
  SetPrefInt(PREF_macDrop, 1);
  // All rows fit: the selected row lies over the control.
  ClickAt(top, W / 2, H / 2);
  HWND list = Box(top)->popup;
  CHECK(list != nullptr);
  if (list) {
    const int32_t rh = Box(top)->model.rowHeight;
    CHECK_EQ(ScreenRect(list).top, ScreenRect(top).top - 3 * rh);
    CHECK_EQ(Box(top)->model.visibleRows, 8);
    // Down with the pointer over the list only beeps; elsewhere it selects.
    MouseTo(list, W / 2, rh / 2);
    KeyTap(VK_DOWN);
    CHECK_EQ(Send(top, CB_GETCURSEL), 3);
    CHECK_EQ(Box(top)->model.hotRow, 0);  // hovering moved the highlight only
    MouseTo(host, Px(380), Px(390));
    KeyTap(VK_DOWN);
    CHECK_EQ(Send(top, CB_GETCURSEL), 1);
    CHECK_EQ(Send(top, CB_GETDROPPEDSTATE), 1);
    KeyTap(VK_ESCAPE);
    CHECK_EQ(Send(top, CB_GETDROPPEDSTATE), 0);
  }
  // Near the bottom of the owner: upward, as many rows as fit above.
  TakeNotes();
  ClickAt(low, W / 2, H / 2);
  list = Box(low)->popup;
  CHECK(list != nullptr);
  if (list) {
    const int32_t rh = Box(low)->model.rowHeight;
    RECT owner;
    GetClientRect(host, &owner);
    MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&owner), 2);
    const int32_t rows = (ScreenRect(low).top - owner.top) / rh;
    CHECK_EQ(Box(low)->model.visibleRows, rows);
    CHECK_EQ(ScreenRect(list).bottom, ScreenRect(low).top);
    KeyTap(VK_ESCAPE);
  }
  TakeNotes();
}

HOST_CASE(BoxerThumbDragCoversTheRange) {
  const int32_t W = Px(150), H = Px(20);
  HWND host = HostWindow(100, 100, Px(400), Px(400));
  HWND b = Child(host, "Boxer", "", 111, CBS_DROPDOWNLIST, Px(20), Px(10), W, H);
  for (int i = 0; i < 2000; ++i) Add(b, std::to_string(i).c_str());
  Send(b, CB_SETCURSEL, 0);
  ClickAt(b, W / 2, H / 2);
  Boxer* box = Box(b);
  HWND list = box->popup;
  CHECK(list != nullptr);
  if (!list) return;
  RECT track;
  GetClientRect(list, &track);
  box->BarRect(track);
  const RECT knob = box->knobRect;
  CHECK_EQ(knob.bottom - knob.top, Px(20) - Px(1));  // the minimum thumb
  const int32_t x = (knob.left + knob.right) / 2;
  MouseTo(list, x, knob.top + Px(5));
  LeftDown();
  MouseTo(list, x, knob.top + Px(5) + (track.bottom - track.top) - Px(20));
  CHECK_EQ(box->model.listTop, box->ContentExtent() - box->ViewExtent());
  MouseTo(list, x, knob.top + Px(5) - Px(40));
  CHECK_EQ(box->model.listTop, 0);
  LeftUp();
  CHECK_EQ(Send(b, CB_GETDROPPEDSTATE), 1);  // a thumb drag keeps the list open
  CHECK_EQ(Send(b, CB_GETCURSEL), 0);
  KeyTap(VK_ESCAPE);
}

namespace {

// A bare scrolling window over fixed extents, for the base's own rules.
class ScrollTestView final : public RScroll {
 public:
  int32_t top = 0;
  HWND hwnd = nullptr;
  int32_t ScrollTop() override { return top; }
  int32_t ViewExtent() override { return 100; }
  int32_t ContentExtent() override { return 100000; }
  int32_t PageOverlap() override { return 10; }
  void BarRect(RECT& r) override { r.left = r.right - (12 << HostDpi); }
  int32_t ClassConstant() override { return 15; }
  void SetScrollTop(int32_t t) override { top = t; }
  void Redraw() override { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
  int32_t DpiShift() override { return HostDpi; }
};
ScrollTestView gView;

LRESULT CALLBACK ScrollTestProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (gView.OnScrollHover(hwnd, msg, wparam, lparam)) return gView.OnScrollMouse(hwnd, msg, wparam, lparam);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
    gView.PaintScrollBar(hwnd, dc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

HOST_CASE(ScrollBaseDragAndLostCapture) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ScrollTestProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZvScrollTest";
    wc.style = CS_DBLCLKS;
    RegisterClassA(&wc);
    registered = true;
  }
  HWND host = HostWindow(100, 100, Px(300), Px(300));
  gView.top = 0;
  HWND v = Child(host, "ZvScrollTest", "", 121, 0, Px(10), Px(10), Px(100), Px(250));
  gView.hwnd = v;
  RedrawNow(v);
  const RECT knob = gView.knobRect;
  CHECK_EQ(knob.bottom - knob.top, Px(20) - Px(1));
  const int32_t x = (knob.left + knob.right) / 2;
  // End to end: exactly 0 ... T - V.
  MouseTo(v, x, knob.top + Px(3));
  LeftDown();
  MouseTo(v, x, knob.top + Px(3) + Px(250) - Px(20));
  CHECK_EQ(gView.top, 100000 - 100);
  LeftUp();
  CHECK_EQ(gView.top, 100000 - 100);  // a release keeps the place
  CHECK(GetCapture() != v);
  // Losing the capture to another window puts it back where the drag began.
  RedrawNow(v);
  const RECT k2 = gView.knobRect;
  MouseTo(v, x, k2.top + Px(3));
  LeftDown();
  MouseTo(v, x, k2.top + Px(3) - Px(100));
  CHECK(gView.top < 100000 - 100);
  SetCapture(host);
  Pump(30);
  CHECK_EQ(gView.top, 100000 - 100);
  ReleaseCapture();
  LeftUp();
  // Paging: a page is the view less one row.
  RedrawNow(v);
  ClickAt(v, x, Px(2));
  CHECK_EQ(gView.top, 100000 - 100 - 90);
}

SHOT_CASE(BoxerOpenList) {
  const int32_t W = Px(150), H = Px(20);
  HWND host = HostWindow(60, 60, Px(400), Px(300));
  HWND b = Child(host, "Boxer", "", 131, CBS_DROPDOWNLIST, Px(20), Px(20), W, H);
  for (int i = 0; i < 30; ++i) Add(b, ("choice " + std::to_string(i)).c_str());
  Send(b, CB_SETCURSEL, 0);
  SetPrefInt(PREF_roundScroll, 1);
  ClickAt(b, W / 2, H / 2);
  HWND list = Box(b)->popup;
  CHECK(list != nullptr);
  if (!list) return;
  MouseTo(list, W / 3, Box(b)->model.rowHeight * 2 + 3);  // hot row 2
  Pump(100);
  Boxer* box = Box(b);
  const int32_t rh = box->model.rowHeight;
  ShotPhase shot("boxer-open");
  auto pref = [](int32_t i) { return static_cast<COLORREF>(PrefColor(i) & 0xFFFFFF); };
  const POINT o = ScreenOf(list, 0, 0);
  shot.Pixel(o.x, o.y, pref(PREFCOLOR_BUTTON_BOX), 0, "outer border");
  shot.Pixel(o.x + 1, o.y + 5, pref(PREFCOLOR_BUTTON_BOX), 0, "inner border");
  shot.Pixel(o.x + Px(3), o.y + 2 * rh + 2, pref(PREFCOLOR_COMBODROP_HIGHL), 0, "hot row");
  shot.Pixel(o.x + W / 2, o.y + 3 * rh, pref(PREFCOLOR_COMBODROP_XHATCH), 0, "separator");
  shot.Pixel(o.x + Px(3), o.y + 4 * rh + 3, pref(PREFCOLOR_UI_BACKGROUND), 0, "plain row");
  RECT track;
  GetClientRect(list, &track);
  box->BarRect(track);
  shot.Pixel(o.x + (track.left + track.right) / 2, o.y + track.bottom - Px(3), pref(PREFCOLOR_SCROLLER_BACK), 0,
             "scroll track");
  const RECT k = box->knobRect;
  shot.Pixel(o.x + (k.left + k.right) / 2, o.y + (k.top + k.bottom) / 2, pref(PREFCOLOR_SCROLLER_KNOB), 0, "thumb");
  shot.Show();
  KeyTap(VK_ESCAPE);
}
