/*
 * Runs a list box window that stores, scrolls and draws its own rows and answers the standard LB_
 * messages. ListerWndProc catches exceptions around HandleListerMessage, which ties one Lister
 * object to each window through GWLP_USERDATA and passes messages to Lister::WndProc. Handlers
 * change the rows, the selection and the scroll offsets first and then call Redraw, which paints
 * at once through WM_PAINT. Selection changes made by the user reach the parent as WM_COMMAND,
 * unless the window has LBS_NOSEL. RegisterListerClass must succeed before a window of this class
 * can be created.
 */
#include "app/gui.h"

#include "app/lister.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/dpi.h"
#include "foundation/crash.h"

namespace {

// Shared by every Lister window: wheel steps below one notch carry over.
int g_wheelRemainder = 0;

// In a sorted list the id is the number callers use for the row, because its position shifts as
// other rows arrive.
struct Item {
  int id;
  std::string text;
};

class Lister {
 public:
  Lister(HWND hwnd, DWORD style)
      : hwnd_(hwnd), parent_(GetParent(hwnd)), sorted_((style & LBS_SORT) != 0),
        displayOnly_((style & LBS_NOSEL) != 0) {}
  ~Lister() { ReleaseBitmap(); }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  // Turns the number in an LB_ message into a row position. An unsorted list takes the number as
  // the position and does not check it, so callers test the result with InRange; a sorted list
  // searches for the id and gives -1 when no row has it.
  int PositionOf(int item) const {
    if (!sorted_) return item;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].id == item) return static_cast<int>(i);
    return -1;
  }
  bool InRange(int pos) const { return pos >= 0 && pos < static_cast<int>(items_.size()); }
  int AddItem(const char* text);
  int InsertItem(int pos, const char* text);
  void Select(int pos);
  void ScrollIntoView();
  void Layout();
  void OnKey(WPARAM key);
  void OnWheel(int delta);
  void Paint();
  // UpdateWindow sends WM_PAINT before it returns, so Paint runs inside this call and the rows and
  // offsets must already be consistent. The background needs no erasing because Paint covers the
  // whole client area.
  void Redraw() { InvalidateRect(hwnd_, nullptr, FALSE); UpdateWindow(hwnd_); }
  // SendMessageA waits for the parent's handler, which may send messages back to this list before
  // Notify returns. The control id travels in the low word and the code in the high word.
  void Notify(int code) {
    if (!displayOnly_ && parent_)
      SendMessageA(parent_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), code), reinterpret_cast<LPARAM>(hwnd_));
  }
  // Maps a client y to a row, or -1 when none is there. With offset_ 51 and rows of 17, y = 20
  // gives 71 / 17 = row 4. The y >= 0 test is needed because a scrolled list would otherwise find
  // a row above the window's top edge.
  int RowAt(int y) const {
    if (rowHeight_ <= 0) return -1;
    const int row = (y + offset_) / rowHeight_;
    return y >= 0 && InRange(row) ? row : -1;
  }
  void ReleaseBitmap() {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  // drag_ is cleared before ReleaseCapture because that call sends WM_CAPTURECHANGED straight back
  // to this window; its handler then sees no drag and leaves the cursor to this method.
  void EndDrag(bool release) {
    const bool was = drag_ != 0;
    drag_ = 0;
    if (release && GetCapture() == hwnd_) ReleaseCapture();
    if (was) SetCursor(savedCursor_);
  }

  HWND hwnd_, parent_;
  bool sorted_, displayOnly_;
  bool highDpi_ = false;
  // A row position, not an id, with -1 for no selection. Code that adds or removes rows has to
  // shift it.
  int selection_ = -1;
  std::vector<Item> items_;
  int barWidth_ = 12;
  int visibleRows_ = 0, rowHeight_ = 17, clientHeight_ = 0;
  // Both are in pixels. offset_ is how much content lies above the top edge; hOffset_ is zero or
  // negative and is added to the x of the text.
  int hOffset_ = 0, offset_ = 0;
  // 0 is no drag, 1 is selecting with the left button, 2 is moving the content with the middle
  // button.
  int drag_ = 0;
  HCURSOR savedCursor_ = nullptr;
  POINT dragStart_ = {0, 0};
  int dragOffset_ = 0, dragHOffset_ = 0;
  HBITMAP bitmap_ = nullptr;
};

int Lister::AddItem(const char* text) {
  // The id is the row count before the insertion, so the first row added to an empty list gets 0.
  Item item{static_cast<int>(items_.size()), text};
  size_t at = items_.size();
  if (sorted_) {
    auto before = [](const Item& a, const Item& b) {
      const int c = std::strcmp(a.text.c_str(), b.text.c_str());  // unsigned byte order
      return c < 0 || (c == 0 && a.id <= b.id);
    };
    // The binary search needs the rows to be in the order of before already. Adding "b" to "a" (id
    // 0) and "c" (id 1) puts id 2 at position 1; a text equal to existing ones goes after those
    // with lower ids.
    at = static_cast<size_t>(
        std::partition_point(items_.begin(), items_.end(), [&](const Item& e) { return before(e, item); }) -
        items_.begin());
  }
  items_.insert(items_.begin() + static_cast<long>(at), item);
  // A row placed at or above the selected one pushes it down, so the index moves too and the same
  // item stays selected.
  if (selection_ >= 0 && static_cast<int>(at) <= selection_) ++selection_;
  return item.id;
}

int Lister::InsertItem(int pos, const char* text) {
  // A negative or too large position appends.
  if (pos < 0 || pos >= static_cast<int>(items_.size())) pos = static_cast<int>(items_.size());
  if (sorted_) {
    for (const Item& e : items_)
      ZV_ASSERT_TEXT(!(e.text == text && e.id == pos), "0");
  }
  items_.insert(items_.begin() + pos, Item{pos, text});
  // Renumbering makes every id equal its position again, so ids of the rows after the new one
  // change.
  for (size_t i = 0; i < items_.size(); ++i) items_[i].id = static_cast<int>(i);
  if (selection_ >= pos) ++selection_;
  return pos;
}

void Lister::Select(int pos) {
  if (pos == selection_) return;
  // Set before Notify, so a parent that asks for LB_GETCURSEL in its handler gets the new row.
  selection_ = pos;
  Notify(LBN_SELCHANGE);
  Redraw();
}

void Lister::ScrollIntoView() {
  if (selection_ < 0 || rowHeight_ <= 0) return;
  // Moves in whole rows until the selected row fits between top and bottom. With 5 visible rows of
  // 17 and row 7 selected, top is 119 and offset_ goes from 0 to 51, which shows rows 3 to 7.
  // Counting at least one visible row keeps the two loops from undoing each other in a very low
  // window.
  const int top = selection_ * rowHeight_, h = rowHeight_, v = std::max(visibleRows_, 1);
  while (top - offset_ + h - 1 >= v * h) offset_ += h;
  while (top - offset_ < 0) offset_ -= h;
}

void Lister::Layout() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  clientHeight_ = rc.bottom - rc.top;
  const int font = highDpi_ ? 26 : 14;
  // Gives 17 pixels for 14 (16.8 rounded) and 31 for 26 (31.2 rounded).
  rowHeight_ = std::max(1, static_cast<int>(std::lround(font * 1.2)));
  visibleRows_ = clientHeight_ / rowHeight_;
  barWidth_ = 12 << (highDpi_ ? 1 : 0);
  // Puts a row boundary back at the top edge after the row height changed: offset 51 with rows of
  // 31 becomes 31.
  offset_ -= offset_ % rowHeight_;
  ScrollIntoView();
}

void Lister::OnKey(WPARAM key) {
  const int v = visibleRows_, h = rowHeight_, count = static_cast<int>(items_.size());
  switch (key) {
    case VK_PRIOR:
      offset_ = std::max(offset_ - v * h, 0);
      if (displayOnly_) selection_ = offset_ / h;
      break;
    case VK_NEXT:
      // Stops where the last page fills the window: 20 rows, 5 visible and 17 pixels each give at
      // most 255. The inner max keeps a list shorter than the window at 0.
      offset_ = std::min(offset_ + v * h, std::max(count - v, 0) * h);
      // Without a visible selection, selection_ follows the top row, so LB_GETCURSEL reports the
      // scroll position.
      if (displayOnly_) selection_ = offset_ / h;
      break;
    case VK_END:
      hOffset_ = 0;
      offset_ = std::max(count - v, 0) * h;
      if (displayOnly_) selection_ = offset_ / h;
      break;
    case VK_HOME:
      hOffset_ = offset_ = 0;
      if (displayOnly_) selection_ = 0;
      break;
    case VK_UP:
      if (selection_ > 0) Select(selection_ - 1);
      ScrollIntoView();
      break;
    case VK_DOWN:
      if (selection_ < count - 1) Select(selection_ + 1);
      ScrollIntoView();
      break;
    case VK_DELETE:
      // The list removes nothing itself; the parent decides and can send LB_DELETESTRING.
      Notify(LBN_DELETEREQUEST);
      break;
    default:
      break;
  }
  Redraw();
}

void Lister::OnWheel(int delta) {
  if (drag_) return;
  // Three turns of 50 add up to 150, which is one step with 30 carried over. Division and
  // remainder both round toward zero, so turning the other way works alike with negative values.
  const int r = g_wheelRemainder + delta;
  g_wheelRemainder = r % 120;
  const int steps = r / 120;
  // The upper bound is applied last, so an empty list gives -1 and not row 0.
  Select(std::min(std::max(selection_ - steps, 0), static_cast<int>(items_.size()) - 1));
  offset_ = std::max(offset_ - steps * rowHeight_, 0);
  ScrollIntoView();
  Redraw();
}

void Lister::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // The bitmap is kept between paints and dropped on WM_SIZE, so it matches the client area. It is
  // made from the window's DC because a new memory DC holds a monochrome bitmap, which would make
  // this one monochrome too.
  if (!bitmap_) bitmap_ = CreateCompatibleBitmap(dc, std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1));
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap_);
  HBRUSH back = CreateSolidBrush(RGB(48, 48, 48));
  FillRect(mem, &rc, back);
  DeleteObject(back);
  SetBkMode(mem, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(mem, RGB(230, 230, 230));
  const bool focused = GetFocus() == hwnd_;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const int top = i * rowHeight_ - offset_;
    if (top + rowHeight_ <= 0 || top >= clientHeight_) continue;
    if (!displayOnly_ && i == selection_) {
      RECT row = {0, top, rc.right, top + rowHeight_};
      HBRUSH sel = CreateSolidBrush(focused ? RGB(70, 100, 160) : RGB(80, 80, 80));
      FillRect(mem, &row, sel);
      DeleteObject(sel);
    }
    TextOutA(mem, (highDpi_ ? 12 : 6) + hOffset_, top, items_[i].text.c_str(), static_cast<int>(items_[i].text.size()));
  }
  HBRUSH frame = CreateSolidBrush(RGB(20, 20, 20));
  RECT edge = rc;
  for (int k = 0; k < (highDpi_ ? 4 : 2); ++k) {
    FrameRect(mem, &edge, frame);
    InflateRect(&edge, -1, -1);
  }
  DeleteObject(frame);
  // Scroll bar: the visible part of the rows.
  const int content = static_cast<int>(items_.size()) * rowHeight_;
  if (content > clientHeight_ && clientHeight_ > 4) {
    const int right = rc.right - 2, left = right - barWidth_, span = clientHeight_ - 4;
    // The product is taken in 64 bits so that long lists do not overflow. With 20 rows of 17, a
    // height of 100 and offset 51, span is 96, the thumb starts at 2 + 14 = 16 and is 28 long.
    const int thumbTop = 2 + static_cast<int>(static_cast<long long>(span) * offset_ / content);
    const int thumbLen = std::max(8, static_cast<int>(static_cast<long long>(span) * clientHeight_ / content));
    RECT thumb = {left, thumbTop, right, std::min(thumbTop + thumbLen, clientHeight_ - 2)};
    HBRUSH bar = CreateSolidBrush(RGB(110, 110, 110));
    FillRect(mem, &thumb, bar);
    DeleteObject(bar);
  }
  BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
  // The old objects go back in before DeleteDC; a bitmap still selected into a DC could not be
  // deleted by ReleaseBitmap later.
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  EndPaint(hwnd_, &ps);
}

LRESULT Lister::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case LB_ADDSTRING: {
      if (!lparam) return 0;
      const int id = AddItem(reinterpret_cast<const char*>(lparam));
      Redraw();
      return id;
    }
    case LB_INSERTSTRING: {
      if (!lparam) return 0;
      const int pos = InsertItem(static_cast<int>(wparam), reinterpret_cast<const char*>(lparam));
      Redraw();
      return pos;
    }
    case LB_DELETESTRING: {
      const int pos = PositionOf(static_cast<int>(wparam));
      if (InRange(pos)) {
        items_.erase(items_.begin() + pos);
        if (selection_ == pos)
          selection_ = -1;
        else if (selection_ > pos)
          --selection_;
      }
      Redraw();
      return static_cast<LRESULT>(items_.size());
    }
    case LB_RESETCONTENT:
      items_.clear();
      selection_ = -1;
      Redraw();
      return 0;
    case LB_SETCURSEL: {
      const int pos = PositionOf(static_cast<int>(wparam));
      // Setting the selection by message sends no LBN_SELCHANGE, and a number without a row clears
      // it. The case then falls through to return the id now selected.
      if (!displayOnly_) selection_ = InRange(pos) ? pos : -1;
      if (pos >= 0) ScrollIntoView();
      Redraw();
      [[fallthrough]];
    }
    case LB_GETCURSEL:
      return InRange(selection_) ? items_[selection_].id : -1;
    case LB_GETTEXT: {
      const int pos = PositionOf(static_cast<int>(wparam));
      if (!InRange(pos) || !lparam) return -1;
      // Copies the terminating zero too, so the caller's buffer needs one byte more than
      // LB_GETTEXTLEN returns.
      std::memcpy(reinterpret_cast<char*>(lparam), items_[pos].text.c_str(), items_[pos].text.size() + 1);
      return static_cast<LRESULT>(items_[pos].text.size());
    }
    case LB_GETTEXTLEN: {
      const int pos = PositionOf(static_cast<int>(wparam));
      return InRange(pos) ? static_cast<LRESULT>(items_[pos].text.size()) : -1;
    }
    case LB_GETCOUNT:
      return static_cast<LRESULT>(items_.size());
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      if (lparam)
        for (const Item& e : items_)
          if (e.text == reinterpret_cast<const char*>(lparam)) return e.id;
      return -1;
    case WM_GETDLGCODE:
      switch (wparam) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
          return DLGC_WANTALLKEYS;
        case VK_DELETE:
          return displayOnly_ ? 0 : DLGC_WANTALLKEYS;
        default:
          return 0;
      }
    case WM_KEYDOWN:
      if (!drag_) OnKey(wparam);
      return 0;
    case WM_LBUTTONDOWN:
      if (!drag_) {
        SetFocus(hwnd_);
        // A click below the last row gives -1 and clears the selection.
        Select(RowAt(static_cast<short>(HIWORD(lparam))));
        drag_ = 1;
        SetCapture(hwnd_);
        savedCursor_ = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEALL)));
      }
      return 0;
    case WM_MOUSEMOVE: {
      // The casts keep the sign: with the mouse captured the pointer can be above or left of the
      // window, and -6 would otherwise read as 65530.
      const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
      if (drag_ == 1 && y >= 0 && y < clientHeight_) {
        Select(RowAt(y));
      } else if (drag_ == 2) {
        // Dragging may bring the last row up to the top edge, further than VK_END scrolls.
        const int maxOffset = std::max(static_cast<int>(items_.size()) - 1, 0) * rowHeight_;
        offset_ = std::clamp(dragOffset_ + dragStart_.y - y, 0, maxOffset);
        hOffset_ = std::min(dragHOffset_ + x - dragStart_.x, 0);
        Redraw();
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (drag_ == 1) EndDrag(true);
      return 0;
    case WM_MBUTTONUP:
      if (drag_ == 2) EndDrag(true);
      return 0;
    case WM_MBUTTONDOWN:
      if (!drag_) {
        dragStart_ = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        dragOffset_ = offset_;
        dragHOffset_ = hOffset_;
        SetCapture(hwnd_);
        savedCursor_ = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEALL)));
        drag_ = 2;
      }
      return 0;
    case WM_RBUTTONUP:
    // Releasing the right button cancels either kind of drag, as does losing the capture to
    // another window. What was selected or scrolled so far stays.
    case WM_CAPTURECHANGED: {
      const bool was = drag_ != 0;
      drag_ = 0;
      if (msg == WM_RBUTTONUP && GetCapture() == hwnd_) ReleaseCapture();
      if (was) {
        SetCursor(savedCursor_);
        Redraw();
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (!displayOnly_ && !drag_) Notify(LBN_DBLCLK);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_FWD_MOUSEWHEEL: {
      const int delta = static_cast<short>(HIWORD(wparam));
      OnWheel(delta);
      return 0;
    }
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
      return 1;
    default:
      return DefWindowProcA(hwnd_, msg, wparam, lparam);
  }
}

LRESULT HandleListerMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* lister = reinterpret_cast<Lister*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    lister = new Lister(hwnd, static_cast<DWORD>(cs->style));
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(lister));
    // Windows is not relied on for the first layout: this call sets the DPI flag and row height
    // before any other message needs them.
    lister->WndProc(WM_SIZE, 0, 0);
    return 0;
  }
  if (msg == WM_DESTROY && lister) {
    // Cleared before the delete, so messages that follow WM_DESTROY, such as WM_NCDESTROY, go to
    // DefWindowProcA and not to a freed object.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    delete lister;
    return 0;
  }
  return lister ? lister->WndProc(msg, wparam, lparam) : DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK ListerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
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
  // Without this style a second click would arrive as another WM_LBUTTONDOWN and LBN_DBLCLK would
  // not be sent.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ListerWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "Lister";
  return RegisterClassExA(&wc) != 0;
}
