/*
 * Draws and runs a scrolling list box whose rows, selection and scroll offset live in a
 * ListerModel, while this code supplies the window, painting and input. A message enters through
 * ListerWndProc, which stops exceptions, and HandleListerMessage finds the Lister kept in the
 * window's user data. Lister::WndProc then offers it to the scroll bar, next to the list-box
 * messages, and last to the keyboard, pointer and window cases. Changes go into the model first,
 * then Redraw repaints from it, and the parent hears of them by WM_COMMAND. WM_SIZE must have run
 * before painting, since it sets the layout and DPI state; creation therefore sends one itself.
 */
#include "controls/gui.h"

#include "app/lister.h"

#include <algorithm>
#include <exception>
#include <string>

#include "controls/dpi.h"
#include "controls/rscroll.h"
#include "foundation/crash.h"
#include "uikit/listmodel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

namespace {

// The program's cursor for dragging.
const LPCSTR kDragCursor = MAKEINTRESOURCEA(32646);

COLORREF Color(int32_t index) { return static_cast<COLORREF>(PrefColor(index)); }

class Lister final : public RScroll {
 public:
  Lister(HWND hwnd, DWORD style)
      : hwnd_(hwnd), parent_(GetParent(hwnd)), model_((style & LBS_SORT) != 0, (style & LBS_NOSEL) != 0) {}
  ~Lister() override { ReleaseBitmap(); }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  // The list box messages; false for any other.
  bool ListMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // The pointer's presses, drags and releases.
  void PointerMessage(UINT msg, LPARAM lparam);

  // The scroll bar: 2 pixels in from the right, top and bottom.
  int32_t ScrollTop() override { return model_.offset; }
  // The scroll bar works in pixels, not rows: with 16-pixel rows, 10 visible and 25 in the list,
  // the view is 160 and the content 400.
  int32_t ViewExtent() override { return model_.visibleRows * model_.rowHeight; }
  int32_t ContentExtent() override { return model_.Count() * model_.rowHeight; }
  int32_t PageOverlap() override { return model_.rowHeight; }
  void BarRect(RECT& r) override {
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
    r.left = r.right - model_.barWidth;
  }
  int32_t ClassConstant() override { return 8; }
  void SetScrollTop(int32_t top) override { model_.offset = top; }
  // UpdateWindow paints before returning, so a caller filling a long list pays for one repaint per
  // added row.
  void Redraw() override {
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateWindow(hwnd_);
  }
  int32_t DpiShift() override { return highDpi_ ? 1 : 0; }

 private:
  void Layout() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    model_.Layout(rc.bottom - rc.top, highDpi_);
  }
  // SendMessageA is synchronous: the parent's handler finishes before this returns, and may send
  // list messages back to this window meanwhile.
  void Notify(int32_t code) {
    if (code == LISTN_NONE || model_.displayOnly || !parent_) return;
    SendMessageA(parent_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), code), reinterpret_cast<LPARAM>(hwnd_));
  }
  void SelectAndNotify(int32_t pos) {
    // Compared before Select gets the new position, as afterwards the old selection could be lost.
    // Dragging within one row thus causes no repaints, though Select still decides whether the
    // parent is told.
    const bool changed = pos != model_.selection;
    Notify(model_.Select(pos));
    if (changed) Redraw();
  }
  void ReleaseBitmap() {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  // Capture keeps moves and the release coming when the pointer leaves the window. The previous
  // cursor is kept for whichever path ends the drag.
  void BeginDrag(int mode) {
    drag_ = mode;
    SetCapture(hwnd_);
    savedCursor_ = SetCursor(LoadCursorA(nullptr, kDragCursor));
  }
  void Paint();

  HWND hwnd_, parent_;
  ListerModel model_;
  bool highDpi_ = false;
  int drag_ = 0;  // 1 selecting with the left button, 2 scrolling with the middle one
  HCURSOR savedCursor_ = nullptr;
  // Back buffer owned by this object: made by the first paint after a size change and kept between
  // paints, so it must be dropped whenever the client size changes.
  HBITMAP bitmap_ = nullptr;
};

void Lister::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // Made from the window's DC, because a fresh memory DC holds a monochrome bitmap and would give
  // a monochrome buffer. The minimum of 1 keeps an empty client area from asking for a zero-sized
  // bitmap.
  if (!bitmap_) bitmap_ = CreateCompatibleBitmap(dc, std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1));
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap_);
  HBRUSH back = CreateSolidBrush(Color(PREFCOLOR_LIST_BACK));
  FillRect(mem, &rc, back);
  DeleteObject(back);
  SetBkMode(mem, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(mem, Color(PREFCOLOR_LIST_TEXT));
  const bool focused = GetFocus() == hwnd_;
  const int32_t h = model_.rowHeight;
  for (int32_t i = 0; i < model_.Count(); ++i) {
    const int32_t top = i * h - model_.offset;
    // Skips rows wholly outside the view but keeps partly visible ones. With h 16 and offset 40,
    // row 1 spans -24 to -8 and is skipped; row 2 spans -8 to 8 and is drawn.
    if (top + h <= 0 || top >= model_.clientHeight) continue;
    if (!model_.displayOnly && i == model_.selection) {
      RECT row = {0, top, rc.right, top + h};
      HBRUSH sel = CreateSolidBrush(Color(focused ? PREFCOLOR_LIST_SEL : PREFCOLOR_LIST_SEL_UNFOCUS));
      FillRect(mem, &row, sel);
      DeleteObject(sel);
    }
    const std::string& text = model_.items[i].text;
    TextOutA(mem, (highDpi_ ? 12 : 6) + model_.hOffset, top, text.c_str(), static_cast<int>(text.size()));
  }
  HBRUSH border = CreateSolidBrush(Color(PREFCOLOR_LIST_BOX));
  RECT edge = rc;
  // Each pass draws a one-pixel frame and steps inward, giving a border 2 pixels thick, or 4 at
  // high DPI. It comes after the rows so that it covers their ends.
  for (int k = 0; k < (highDpi_ ? 4 : 2); ++k) {
    FrameRect(mem, &edge, border);
    InflateRect(&edge, -1, -1);
  }
  DeleteObject(border);
  PaintScrollBar(hwnd_, mem);
  BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldFont);
  // The bitmap outlives this DC, and GDI will not delete a bitmap still selected into one, so it
  // is taken out before the DC goes.
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  EndPaint(hwnd_, &ps);
}

// A true return means the message is finished and result holds the answer, even when that answer
// is a failure such as -1; WndProc then looks no further.
bool Lister::ListMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const int32_t item = static_cast<int32_t>(wparam);
  switch (msg) {
    case LB_ADDSTRING: {
      if (!lparam) {
        result = 0;
        return true;
      }
      const int32_t id = model_.AddItem(reinterpret_cast<const char*>(lparam));
      Redraw();
      result = id;
      return true;
    }
    case LB_INSERTSTRING: {
      if (!lparam) {
        result = 0;
        return true;
      }
      const int32_t pos = model_.InsertItem(item, reinterpret_cast<const char*>(lparam));
      Redraw();
      result = pos;
      return true;
    }
    case LB_DELETESTRING: {
      const int32_t count = model_.DeleteItem(item);
      Redraw();
      result = count;
      return true;
    }
    case LB_RESETCONTENT:
      model_.Clear();
      Redraw();
      result = 0;
      return true;
    case LB_SETCURSEL: {
      const int32_t sel = model_.SetCurSel(item);
      Redraw();
      result = sel;
      return true;
    }
    case LB_GETCURSEL:
      result = model_.GetCurSel();
      return true;
    case LB_GETTEXT: {
      // The caller's number is turned into a position before it indexes items, and the range check
      // must follow that conversion.
      const int32_t pos = model_.PositionOf(item);
      if (!model_.InRange(pos) || !lparam) {
        result = -1;
        return true;
      }
      const std::string& text = model_.items[pos].text;
      // Copies the ending null too, so the caller's buffer needs LB_GETTEXTLEN plus one bytes; the
      // returned length leaves the null out.
      std::copy(text.c_str(), text.c_str() + text.size() + 1, reinterpret_cast<char*>(lparam));
      result = static_cast<LRESULT>(text.size());
      return true;
    }
    case LB_GETTEXTLEN: {
      const int32_t pos = model_.PositionOf(item);
      result = model_.InRange(pos) ? static_cast<LRESULT>(model_.items[pos].text.size()) : -1;
      return true;
    }
    case LB_ITEMFROMPOINT:  // the row under a client point; -1 when none
      result = model_.RowAt(static_cast<short>(HIWORD(lparam)));
      return true;
    case LB_GETCOUNT:
      result = model_.Count();
      return true;
    // Both searches match alike through FindExact, and the start index in wparam is ignored.
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      result = model_.FindExact(reinterpret_cast<const char*>(lparam));
      return true;
    default:
      return false;
  }
}

void Lister::PointerMessage(UINT msg, LPARAM lparam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (!drag_) {
        SetFocus(hwnd_);
        SelectAndNotify(model_.RowAt(static_cast<short>(HIWORD(lparam))));
        BeginDrag(1);
      }
      break;
    case WM_MOUSEMOVE: {
      // Coordinates are signed 16-bit values: under capture, a pointer 5 pixels above the client
      // area arrives as 65531 and must become -5.
      const int32_t x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
      // Moves above or below the client area leave the selection as it is; a selecting drag does
      // not scroll the list.
      if (drag_ == 1 && y >= 0 && y < model_.clientHeight) {
        SelectAndNotify(model_.RowAt(y));
      } else if (drag_ == 2) {
        model_.DragScroll(x, y);
        Redraw();
      }
      break;
    }
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
      // Only the button that began the drag ends it. drag_ is cleared before ReleaseCapture
      // because that call sends WM_CAPTURECHANGED straight back here, which then finds no drag to
      // cancel.
      if (drag_ == (msg == WM_LBUTTONUP ? 1 : 2)) {
        drag_ = 0;
        ReleaseCapture();
        SetCursor(savedCursor_);
      }
      break;
    case WM_MBUTTONDOWN:
      if (!drag_) {
        model_.StartDragScroll(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
        BeginDrag(2);
      }
      break;
    // Cancels either kind of drag, by a right click or because another window took the capture. A
    // selection already made by the drag stays.
    case WM_RBUTTONUP:
    case WM_CAPTURECHANGED: {
      const bool was = drag_ != 0;
      drag_ = 0;
      if (msg == WM_RBUTTONUP && GetCapture() == hwnd_) ReleaseCapture();
      if (was) {
        SetCursor(savedCursor_);
        Redraw();
      }
      break;
    }
    case WM_LBUTTONDBLCLK:
      // The second press arrives as this message instead of WM_LBUTTONDOWN, so the row chosen by
      // the first press stands and no new drag begins.
      if (!drag_) Notify(LISTN_DBLCLK);
      break;
    default:
      break;
  }
}

LRESULT Lister::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The scroll bar gets first refusal, except during a drag, when crossing the bar must not
  // interrupt selecting or scrolling.
  if (!drag_ && OnScrollHover(hwnd_, msg, wparam, lparam)) return OnScrollMouse(hwnd_, msg, wparam, lparam);
  LRESULT result = 0;
  if (ListMessage(msg, wparam, lparam, result)) return result;
  switch (msg) {
    case WM_GETDLGCODE:
      // In a dialog, wparam is the key being asked about. The list claims its navigation keys, and
      // Delete only when selectable; others, such as Tab, stay with the dialog.
      switch (wparam) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
          return DLGC_WANTALLKEYS;
        case VK_DELETE:
          return model_.displayOnly ? 0 : DLGC_WANTALLKEYS;
        default:
          return 0;
      }
    case WM_KEYDOWN:
      if (!drag_) {
        const int32_t note = model_.OnKey(static_cast<int32_t>(wparam));
        Notify(note);
        Redraw();
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_LBUTTONDBLCLK:
      PointerMessage(msg, lparam);
      return 0;
    case WM_MOUSEWHEEL:
      // Negates only the wheel distance and keeps the key flags: 120 becomes -120. A forwarded
      // wheel enters below this step, so its direction is used as received.
      if (PrefInt(PREF_reverseWheel))
        wparam = MAKEWPARAM(LOWORD(wparam), static_cast<WORD>(-static_cast<short>(HIWORD(wparam))));
      [[fallthrough]];
    case WM_FWD_MOUSEWHEEL:
      if (!drag_) {
        Notify(model_.OnWheel(static_cast<short>(HIWORD(wparam))));
        Redraw();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      Redraw();
      return 0;
    case WM_SIZE:
      highDpi_ = IsHighDpi(hwnd_) != 0;
      ReleaseBitmap();
      Layout();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, since Paint covers the whole client area; a separate erase would
      // flicker.
      return 1;
    default:
      return DefWindowProcA(hwnd_, msg, wparam, lparam);
  }
}

// Messages before WM_CREATE and after WM_DESTROY find no Lister and go to DefWindowProcA. The
// pointer is cleared before the delete so that late ones, such as WM_NCDESTROY, cannot reach freed
// memory.
LRESULT HandleListerMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* lister = reinterpret_cast<Lister*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    lister = new Lister(hwnd, static_cast<DWORD>(cs->style));
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(lister));
    lister->WndProc(WM_SIZE, 0, 0);
    return 0;
  }
  if (msg == WM_DESTROY && lister) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    delete lister;
    return 0;
  }
  return lister ? lister->WndProc(msg, wparam, lparam) : DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK ListerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // C++ exceptions must not unwind through the system code that calls a window procedure, so they
  // all end here.
  try {
    return HandleListerMessage(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    ImminentCrash(e.what());
  } catch (...) {
    ImminentCrash("unknown exception in a list window");
  }
  return 0;
}

bool RegisterListerClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ListerWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "Lister";
  return RegisterClassExA(&wc) != 0;
}
