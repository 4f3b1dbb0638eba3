/*
 * Runs a custom push button as one object per window, from creation through painting and input to
 * destruction. HandleMessage receives the window's messages and passes the pointer's to
 * PointerMessage, where captureMode holds the press in progress and pressed tells whether the
 * pointer is still over the button. A finished press goes through Advance, which steps the state
 * or check, and then Notify, which sends WM_COMMAND to the parent. While a flyout is open the
 * button keeps focus and capture and forwards input to FlyoutProc. Since the parent may destroy
 * the button inside Notify, code that goes on afterwards first asks Alive.
 */
#include "controls/gui.h"

#include "controls/butt.h"

#include <algorithm>
#include <cstring>

#include "controls/control.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "prefs/prefs.h"
#include "uikit/ctlgeom.h"
#include "uikit/dingbat.h"

namespace {

// Timer id of the auto-repeat; setting it again under the same id replaces the interval instead of
// adding a second timer.
constexpr UINT_PTR kRepeatTimer = 1;

// After a notification the parent may have destroyed or rebuilt the button.
bool Alive(HWND w, int id, const Butt* self) {
  // self is compared and not dereferenced, because WM_DESTROY deletes the object. Callers
  // therefore copy the window and id to locals before they notify.
  return IsWindow(w) && GetDlgCtrlID(w) == id && ControlOf<Butt>(w) == self;
}

// The coordinates are read as signed shorts: under capture the pointer can be left of or above the
// window, and 0xFFFF must count as -1, not 65535. The right and bottom edges are outside.
bool PointIn(HWND w, LPARAM lparam) {
  RECT r;
  GetClientRect(w, &r);
  const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// With the gradient off the middle colour fills the face and top, bottom and split have no effect.
// Otherwise each row is drawn as a line in its own colour from FaceRowColor.
void PaintButtonFace(HDC dc, const RECT& rect, COLORREF top, COLORREF middle, COLORREF bottom, double split) {
  if (!PrefInt(PREF_btn_gradient, 0)) {
    HBRUSH b = CreateSolidBrush(middle);
    FillRect(dc, &rect, b);
    DeleteObject(b);
    return;
  }
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    const int32_t c = FaceRowColor(static_cast<int32_t>(top), static_cast<int32_t>(middle),
                                   static_cast<int32_t>(bottom), rect.top, rect.bottom, split, y);
    HPEN pen = CreatePen(PS_SOLID, 0, static_cast<COLORREF>(c));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, rect.left, y, nullptr);
    LineTo(dc, rect.right, y);
    // The old pen goes back first, since GDI does not delete a pen properly while it is selected
    // in a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// ---------------------------------------------------------------- configuration

void Butt::SetText(const char* t) {
  // A null text counts as empty, and an unchanged text returns early, so panels can set it
  // repeatedly without a repaint.
  if (!t) t = "";
  if (std::strcmp(t, text.Text()) == 0) return;
  text.Assign(t);
  RedrawNow(window);
}

void Butt::SetCheck(int32_t v) {
  // Set before the comparison, so that even SetCheck(0) on a fresh button marks it as one that has
  // a check.
  hasCheck = 1;
  if (v == check) return;
  check = v;
  RedrawNow(window);
}

// The index is stored without a range check; the painting code copes with one outside the list
// through IconCell's fallback and the "?" caption. Like the other setters, this does not notify
// the parent.
void Butt::SetState(int32_t index) {
  if (index == state) return;
  state = index;
  RedrawNow(window);
}

void Butt::SetCheckEnable(int32_t c, int32_t enable) {
  hasCheck = 1;
  bool changed = c != check;
  check = c;
  // Both sides are reduced to true or false, so enable = 5 on a button with enabled = 1 is no
  // change and EnableWindow is not called.
  if ((enable != 0) != (enabled != 0)) {
    enabled = enable != 0;
    EnableWindow(window, enabled ? TRUE : FALSE);
    changed = true;
  }
  if (changed) RedrawNow(window);
}

// Neither this nor the two methods that add entries touch the state index or repaint; the new list
// shows with the next paint.
void Butt::ClearStates() { states.clear(); }

void Butt::AddStateIcon(int32_t icon) { states.push_back(Entry{icon, {}}); }

void Butt::AddStateText(const char* t) {
  Entry e;
  e.text.Assign(t ? t : "");
  states.push_back(std::move(e));
}

void Butt::SetIcon(const IconSheet& sheet, int32_t icon) {
  bmNormal = sheet.normal;
  cellWidth = sheet.cellWidth;
  cellHeight = sheet.cellHeight;
  iconIndex = icon;
  // An icon button has no frame: PaintFace then fills just the plain background, and Paint draws
  // the bitmap in place of the caption.
  framed = 0;
  if (!sheet.hover && !sheet.pressed && sheet.checkedCell < 0 && sheet.pressedCell < 0 && sheet.hoverCell < 0) {
    bmDisabled = sheet.disabled;
    bmExtra = sheet.extra;
  } else {
    bmHover = sheet.hover;
    bmPressed = sheet.pressed;
    bmDisabled = sheet.disabled;
    checkedCell = sheet.checkedCell;
    pressedCell = sheet.pressedCell;
    hoverCell = sheet.hoverCell;
  }
}

// ---------------------------------------------------------------- behaviour

void Butt::Notify(int32_t code) {
  // SendMessage returns after the parent has handled the command, so the parent's code runs in the
  // middle of the caller. The low word carries the control id and the high word the code.
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

void Butt::Advance() {
  if (!states.empty()) {
    // Steps round the list: with three states 0, 1, 2 and back to 0. From -1, no state, the step
    // leads to 0.
    ++state;
    if (state >= static_cast<int32_t>(states.size()) || state < 0) state = 0;
  }
  // An undetermined check (below 0) becomes 0, so it takes a second click to check the button.
  if (toggle) check = check == 0 ? 1 : 0;
}

int32_t Butt::IconCell() const {
  // The current state's own icon comes first. With no state (-1) the first entry's icon stands in,
  // and a text entry or an index past the end falls back to iconIndex.
  if (!states.empty()) {
    if (state >= 0 && state < static_cast<int32_t>(states.size()) && states[static_cast<size_t>(state)].icon >= 0)
      return states[static_cast<size_t>(state)].icon;
    if (state < 0 && states[0].icon >= 0) return states[0].icon;
  }
  return iconIndex;
}

// The frame and its face, or the plain background.
void Butt::PaintFace(HDC dc, const RECT& rc) {
  if (!framed) {
    FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
    return;
  }
  COLORREF T, M, B;
  // An undetermined check is drawn with the unchecked colours; PaintCaption marks it with a "?"
  // instead.
  if (check <= 0) {
    T = PrefColorRef(PREFCOLOR_BUTTON_TOP);
    B = PrefColorRef(PREFCOLOR_BUTTON_BOTTOM);
    if (large)
      M = PrefColorRef(pressed ? PREFCOLOR_BUTTON_MONSTER_PUSHED
                       : hover ? PREFCOLOR_BUTTON_MONSTER_HOVER
                               : PREFCOLOR_BUTTON_MONSTER_INTERIOR);
    else
      M = PrefColorRef(pressed ? PREFCOLOR_BUTTON_PUSHED : hover ? PREFCOLOR_BUTTON_HOVER : PREFCOLOR_BUTTON_INTERIOR);
  } else {
    M = checkedColor;
    T = PrefColorRef(PREFCOLOR_BUTTON_CHECKED_TOP);
    B = PrefColorRef(PREFCOLOR_BUTTON_CHECKED_BOTTOM);
  }
  PaintButtonFace(dc, rc, T, M, B, enabled ? 0.5 : 0.3);
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(enabled ? PREFCOLOR_BUTTON_BOX : PREFCOLOR_BUTTON_DISABLED_BOX, 0));
  // Rectangle also fills with the current brush, so the null brush keeps the face that was just
  // painted.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, rc.right, rc.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// The icon of the bitmap strip in its state's form, with its overlay.
void Butt::PaintBitmapIcon(HDC dc, const RECT& rc) {
  // highDpi is a shift count: a 16-pixel cell is 16 wide at 0 and 32 at 1. Cell 3 of the strip
  // then starts at 3 * 32 = 96.
  const int32_t cw = cellWidth << highDpi, ch = cellHeight << highDpi;
  const int32_t cell = IconCell();
  DibBitmap* bm = bmNormal;
  // The first match wins: disabled, pressed, hover, then no state. A form without a bitmap of its
  // own falls through, at the end to the normal strip.
  if (!IsWindowEnabled(window) && bmDisabled)
    bm = bmDisabled;
  else if (pressed && bmPressed)
    bm = bmPressed;
  else if (hover && bmHover)
    bm = bmHover;
  else if (state < 0 && bmDisabled)
    bm = bmDisabled;
  int32_t overlay = -1;
  if (pressed && pressedCell >= 0)
    overlay = pressedCell;
  else if (check != 0 && checkedCell >= 0)
    overlay = checkedCell;
  else if (hover && hoverCell >= 0)
    overlay = hoverCell;
  const int32_t x = (rc.right - cw) / 2, y = (rc.bottom - ch) / 2;
  // The overlay cell comes from the same strip and is drawn first, so it lies beneath the icon and
  // shows through where the icon is transparent.
  if (overlay >= 0) BlendBitmap(dc, bm->GetHBitmap(dc, highDpi), x, y, cw, ch, overlay * cw, 0);
  BlendBitmap(dc, bm->GetHBitmap(dc, highDpi), x, y, cw, ch, cell * cw, 0);
}

// The caption: the state's text or the button's, shifted while pressed.
void Butt::PaintCaption(HDC dc, const RECT& rc) {
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  const bool isDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
  HFONT font = large ? BigFontFor(highDpi) : isDefault ? BoldFontFor(highDpi) : DialogFontFor(highDpi);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  RECT tr = rc;
  // A left press moves the caption right and down by a pixel, a right press (captureMode 2) left
  // and down. At rest it sits one pixel above the centre.
  if (pressed) {
    OffsetRect(&tr, captureMode == 2 ? -1 : 1, 1);
  } else {
    OffsetRect(&tr, 0, -1);
  }
  Str shown;
  // Once there are states, the button's own text is not used. An index outside the list, or an
  // entry that holds an icon, shows "?".
  if (!states.empty()) {
    if (state >= 0 && state < static_cast<int32_t>(states.size()) && states[static_cast<size_t>(state)].icon < 0)
      shown.AssignStr(states[static_cast<size_t>(state)].text);
    else
      shown.Assign("?");
  } else {
    shown.AssignStr(text);
    if (check < 0) shown.Append("?");
  }
  const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  if (large || isDefault) {
    const int32_t off = (large ? 2 : 1) << highDpi;
    RECT sr = tr;
    OffsetRect(&sr, off, off);
    // The shadow is drawn before the caption so that the caption covers it. The offset is 2 pixels
    // for large buttons and 1 for default ones, doubled when highDpi is 1.
    SetTextColor(dc, PrefColorRef(PREFCOLOR_BUTTON_DROP_SHADOW));
    DrawTextU8(dc, shown.Text(), shown.Len(), &sr, fmt);
  }
  SetTextColor(dc, PrefColorRef(!enabled    ? PREFCOLOR_BUTTON_DISABLED_TEXT
                                : isDefault ? PREFCOLOR_BUTTON_DEFAULT
                                            : PREFCOLOR_BUTTON_ENABLED_TEXT));
  DrawTextU8(dc, shown.Text(), shown.Len(), &tr, fmt);
  SelectObject(dc, oldFont);
}

void Butt::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  PaintFace(dc, rc);
  // A bitmap strip takes precedence over an image list, and the caption is drawn when the button
  // has neither.
  if (bmNormal) {
    PaintBitmapIcon(dc, rc);
  } else if (listNormal) {
    const int32_t cw = cellWidth << highDpi, ch = cellHeight << highDpi;
    HIMAGELIST list = pressed && listPressed ? listPressed : enabled ? listNormal : listDisabled;
    int32_t x = (rc.right - cw) / 2, y = (rc.bottom - ch) / 2;
    if (pressed) {
      x += captureMode == 2 ? -1 : 1;
      y += 1;
    }
    if (list) ImageList_Draw(list, IconCell(), dc, x, y, ILD_NORMAL);
  } else {
    PaintCaption(dc, rc);
  }
  EndPaint(window, &ps);
}

// ---------------------------------------------------------------- flyout

void Butt::OpenFlyout() {
  // A palette needs at least two states to offer a choice; with fewer the press does nothing.
  if (states.size() < 2) return;
  // Climbs past child windows to the first that is not a child, because a popup has to be owned by
  // a top-level window.
  HWND owner = window;
  while (owner && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  RECT client;
  GetClientRect(window, &client);
  itemWidth = client.right;
  itemHeight = client.bottom;
  margin = 5 << highDpi;
  const int32_t count = static_cast<int32_t>(states.size());
  // The entries start at client 0,0 less the margin on each side. Three states of a 24-pixel
  // button with margin 5 need 3 * 24 + 10 = 82 pixels of height.
  RECT r = {-margin, -margin, itemWidth + margin, count * itemHeight + margin};
  const DWORD style = WS_POPUP | WS_VISIBLE, ex = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if (pAdjustWindowRectExForDpi) {
    // The DPI comes from the window, else from its monitor, else 96 is taken. The functions are
    // pointers, so each is tested before use.
    UINT dpi = pGetDpiForWindow ? pGetDpiForWindow(window) : 0;
    if (!dpi && pGetDpiForMonitor) {
      UINT y = 0;
      if (FAILED(pGetDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &dpi, &y))) dpi = 0;
    }
    pAdjustWindowRectExForDpi(&r, style & ~WS_VISIBLE, FALSE, ex, dpi ? dpi : 96);
  } else {
    AdjustWindowRectEx(&r, style & ~WS_VISIBLE, FALSE, ex);
  }
  RECT b;
  GetWindowRect(window, &b);
  // With macDrop on, the palette is moved up so that the current entry lies exactly over the
  // button: state 2 at 24 pixels starts 5 + 48 below the palette's top, which is placed 53 above
  // the button. Otherwise the palette opens just below.
  const int32_t x = b.left - margin;
  const int32_t y = PrefInt(PREF_macDrop, 0) ? b.top - margin - itemHeight * std::max<int32_t>(state, 0)
                                              : b.top + (b.bottom - b.top) + 1;
  // With no state (-1) the first entry is highlighted.
  highlight = std::clamp<int32_t>(state, 0, count - 1);
  armed = 0;
  wheelRest = 0;
  // Shown once the button has the focus again, without activating it: the
  // owner stays active and the palette stays above it.
  flyout = CreateWindowExA(ex, "Flyout", "", style & ~WS_VISIBLE, x, y, r.right - r.left, r.bottom - r.top, owner, nullptr,
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), this);
  if (!flyout) return;
  // From here the button has both focus and capture, so keys and pointer messages arrive at it and
  // reach the palette through RouteToFlyout. Losing either one closes the palette.
  SetFocus(window);
  SetCapture(window);
  SetWindowPos(flyout, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void Butt::CloseFlyout() {
  // DestroyWindow runs FlyoutProc's WM_DESTROY before it returns, and that clears flyout, so a
  // repeated call does nothing.
  if (flyout) DestroyWindow(flyout);
}

int32_t Butt::EntryAt(int32_t y) const {
  const int32_t count = static_cast<int32_t>(states.size());
  if (itemHeight <= 0 || count <= 0) return 0;
  // Points in the margins count for the nearest entry. With margin 5, height 24 and three entries,
  // y = 60 gives 55 / 24 = 2, and y = 80 gives 3, clamped to 2.
  const int32_t rel = y - margin;
  const int32_t i = rel < 0 ? -1 : rel / itemHeight;
  return std::clamp<int32_t>(i, 0, count - 1);
}

void Butt::ChooseState(int32_t index) {
  // Choosing the current state again tells the parent nothing; the callers still close the
  // palette.
  if (index == state) return;
  state = index;
  HWND w = window;
  // Taken before Notify, because afterwards the object may be gone and window unreadable.
  const int id = GetDlgCtrlID(w);
  Notify(BUTT_CLICK);
  if (!Alive(w, id, this)) return;
  RedrawNow(window);
  RedrawNow(flyout);
}

LRESULT Butt::RouteToFlyout(UINT msg, WPARAM wparam, LPARAM lparam) {
  // These messages arrive in the button's client coordinates because the button has the capture;
  // FlyoutProc expects the palette's. The wheel lies outside this range and passes unchanged.
  if (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK && msg != WM_LBUTTONDBLCLK && msg != WM_RBUTTONDBLCLK) {
    POINT p = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    MapWindowPoints(window, flyout, &p, 1);
    lparam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
  }
  return FlyoutProc(flyout, msg, wparam, lparam);
}

void Butt::PaintFlyout(HWND fly) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(fly, &ps);
  RECT rc;
  GetClientRect(fly, &rc);
  FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
  const int32_t count = static_cast<int32_t>(states.size());
  // The band is painted before the entries so that they stay visible on it. It reaches a little
  // beyond its entry above and below.
  if (highlight >= 0 && highlight < count) {
    const int32_t pad = 2 << highDpi;
    RECT band = {rc.left, margin + highlight * itemHeight - pad, rc.right, margin + (highlight + 1) * itemHeight + pad};
    FillRect(dc, &band, PrefBrush(PREFCOLOR_COMBODROP_HIGHL));
  }
  const int32_t cw = cellWidth << highDpi, ch = cellHeight << highDpi;
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  SetBkMode(dc, TRANSPARENT);
  for (int32_t i = 0; i < count; ++i) {
    const Entry& e = states[static_cast<size_t>(i)];
    if (bmNormal) {
      const int32_t cell = e.icon >= 0 ? e.icon : iconIndex;
      DibBitmap* bm = i == highlight && bmHover ? bmHover : bmNormal;
      const int32_t x = margin + (itemWidth - cw) / 2, y = margin + i * itemHeight + (itemHeight - ch) / 2;
      if (i == state && checkedCell >= 0) BlendBitmap(dc, bm->GetHBitmap(dc, highDpi), x, y, cw, ch, checkedCell * cw, 0);
      BlendBitmap(dc, bm->GetHBitmap(dc, highDpi), x, y, cw, ch, cell * cw, 0);
    } else if (e.icon < 0) {
      // A palette of text entries shows the texts.
      RECT tr = {margin, margin + i * itemHeight, margin + itemWidth, margin + (i + 1) * itemHeight};
      SetTextColor(dc, PrefColorRef(PREFCOLOR_BUTTON_ENABLED_TEXT));
      DrawTextU8(dc, e.text.Text(), e.text.Len(), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  SelectObject(dc, oldFont);
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_BUTTON_BOX, 0));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Nested one-pixel rectangles make a border 2 pixels thick, or 4 when highDpi is 1.
  for (int32_t i = 0; i < (2 << highDpi); ++i) Rectangle(dc, rc.left + i, rc.top + i, rc.right - i, rc.bottom - i);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  EndPaint(fly, &ps);
}

void Butt::FlyoutKey(HWND fly, WPARAM wparam) {
  const int32_t count = static_cast<int32_t>(states.size());
  switch (wparam) {
    case VK_RETURN: {
      // ChooseState may end with the button destroyed, so the test after it works on these copies
      // and not on members.
      HWND w = window;
      const int id = GetDlgCtrlID(w);
      ChooseState(highlight);
      if (Alive(w, id, this)) CloseFlyout();
      return;
    }
    case VK_ESCAPE:
      CloseFlyout();
      return;
    case VK_END:
    case VK_HOME:
      highlight = wparam == VK_END ? count - 1 : 0;
      RedrawNow(fly);
      return;
    case VK_UP:
    case VK_DOWN: {
      POINT c;
      RECT fr;
      GetCursorPos(&c);
      GetWindowRect(fly, &fr);
      // While the pointer is over the palette it governs the highlight: the arrow keys beep and
      // change nothing.
      if (PtInRect(&fr, c)) {
        MessageBeep(0xFFFFFFFF);
        return;
      }
      highlight = std::clamp<int32_t>(highlight + (wparam == VK_UP ? -1 : 1), 0, count - 1);
      RedrawNow(fly);
      return;
    }
    default:
      RedrawNow(fly);
      return;
  }
}

void Butt::FlyoutRelease(HWND fly, LPARAM lparam) {
  // A release inside chooses the entry under the pointer and closes the palette, provided the
  // button survived the notification.
  if (PointIn(fly, lparam)) {
    HWND w = window;
    const int id = GetDlgCtrlID(w);
    ChooseState(EntryAt(static_cast<short>(HIWORD(lparam))));
    if (Alive(w, id, this)) CloseFlyout();
    return;
  }
  POINT p = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  MapWindowPoints(fly, HWND_DESKTOP, &p, 1);
  RECT br;
  GetWindowRect(window, &br);
  // The first release outside merely arms, since it normally ends the press that opened the
  // palette. After that, a release over the button closes it.
  if (armed && PtInRect(&br, p))
    CloseFlyout();
  else
    armed = 1;
}

LRESULT Butt::FlyoutProc(HWND fly, UINT msg, WPARAM wparam, LPARAM lparam) {
  const int32_t count = static_cast<int32_t>(states.size());
  switch (msg) {
    case WM_DESTROY:
      // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED to the
      // button at once, and with flyout still set that would be routed back here to close a
      // palette already being destroyed.
      if (flyout == fly) flyout = nullptr;
      if (GetCapture() == window) ReleaseCapture();
      SetControlObject(fly, nullptr);
      return 0;
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
      CloseFlyout();
      return 0;
    case WM_PAINT:
      PaintFlyout(fly);
      return 0;
    case WM_KEYDOWN:
      FlyoutKey(fly, wparam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
      // Outside the palette a move leaves the highlight where it was, while a press closes the
      // palette without choosing.
      if (PointIn(fly, lparam)) {
        const int32_t i = EntryAt(static_cast<short>(HIWORD(lparam)));
        if (i != highlight) {
          highlight = i;
          RedrawNow(fly);
        }
      } else if (msg == WM_LBUTTONDOWN) {
        CloseFlyout();
      }
      return 0;
    }
    case WM_LBUTTONUP:
      FlyoutRelease(fly, lparam);
      return 0;
    case WM_MOUSEWHEEL: {
      int32_t delta = static_cast<short>(HIWORD(wparam));
      if (PrefInt(PREF_reverseWheel, 0)) delta = -delta;
      // Keeps the part of a notch not yet used, for wheels that report small amounts: three deltas
      // of 50 add up to 150, which gives one step and leaves 30. A positive delta moves the
      // highlight up.
      wheelRest += delta;
      const int32_t steps = wheelRest / 120;
      wheelRest -= steps * 120;
      const int32_t next = std::clamp<int32_t>(highlight - steps, 0, count - 1);
      if (next != highlight) {
        highlight = next;
        RedrawNow(fly);
      }
      return 0;
    }
    default:
      return DefWindowProcA(fly, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------- messages

LRESULT Butt::DialogCode(LPARAM lparam) const {
  LRESULT code = DLGC_BUTTON;
  if ((GetWindowLongA(window, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) code |= DLGC_DEFPUSHBUTTON;
  // The dialog manager passes the message it is about to process, or null. Claiming Return stops
  // it from pressing the dialog's default button instead; Escape, Home, End and the arrows are
  // claimed just while the palette is open.
  if (const MSG* m = reinterpret_cast<const MSG*>(lparam)) {
    if (m->message == WM_KEYDOWN) {
      const WPARAM k = m->wParam;
      if (k == VK_RETURN || (flyout && (k == VK_ESCAPE || k == VK_END || k == VK_HOME || k == VK_UP || k == VK_DOWN)))
        code |= DLGC_WANTALLKEYS;
    }
  }
  return code;
}

void Butt::Click() {
  Advance();
  // Shows the button pressed for a tenth of a second, during which the thread waits. The
  // notification comes last, as the object may not outlive it.
  pressed = 1;
  RedrawNow(window);
  Sleep(100);
  pressed = 0;
  RedrawNow(window);
  Notify(BUTT_CLICK);
}

void Butt::OnMouseMove(LPARAM lparam) {
  if (!hover) {
    hover = 1;
    // Leave tracking works once per request, so it is asked for again on the first move after
    // WM_MOUSELEAVE has cleared hover.
    TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, window, 0};
    TrackMouseEvent(&t);
    RedrawNow(window);
  }
  // During a press the button follows the pointer: dragging off raises it and returning lowers it.
  // The release and the repeat timer both go by this value.
  if (captureMode != 0) {
    const int32_t in = PointIn(window, lparam) ? 1 : 0;
    if (in != pressed) {
      pressed = in;
      RedrawNow(window);
    }
  }
}

void Butt::OnLeftDown() {
  // A press with the other button is still in progress, so this one is ignored.
  if (captureMode != 0) return;
  if (hasFlyout) {
    OpenFlyout();
    return;
  }
  SetFocus(window);
  SetCapture(window);
  captureMode = 1;
  pressed = 1;
  // The parent hears of the press before any click. If it sets pressConsumed, OnLeftUp ends the
  // press without a click.
  if (notifyPress) {
    HWND w = window;
    const int id = GetDlgCtrlID(w);
    Notify(BUTT_PRESS);
    if (!Alive(w, id, this)) {
      // The button is gone or replaced, but its window may still hold the capture; w is the local
      // copy, so no member is read.
      if (GetCapture() == w) ReleaseCapture();
      return;
    }
  }
  RedrawNow(window);
  if (autoRepeat) {
    // The first repeat waits a second; WM_TIMER then shortens the interval.
    repeatRunning = 0;
    SetTimer(window, kRepeatTimer, 1000, nullptr);
  }
}

bool Butt::ReleasedOutside() {
  if (pressed) return false;
  ReleaseCapture();
  captureMode = 0;
  return true;
}

void Butt::EndPress(int32_t code) {
  HWND w = window;
  const int id = GetDlgCtrlID(w);
  Notify(code);
  // ReleaseCapture sends WM_CAPTURECHANGED at once, so OnCaptureChanged resets the press while
  // captureMode is still set. If the button did not survive, its members are left alone and just
  // the capture is given back.
  if (Alive(w, id, this)) {
    RedrawNow(window);
    ReleaseCapture();
    captureMode = 0;
  } else if (GetCapture() == w) {
    ReleaseCapture();
  }
}

void Butt::OnLeftUp() {
  if (captureMode != 1) return;
  // Stopped before anything else, so that no repeat follows the release, whether it counts as a
  // click or not.
  if (autoRepeat) KillTimer(window, kRepeatTimer);
  if (ReleasedOutside()) return;
  pressed = 0;
  if (notifyPress && pressConsumed) {
    pressConsumed = 0;
    RedrawNow(window);
    ReleaseCapture();
    captureMode = 0;
    return;
  }
  // The state moves on before the parent is told, so the parent reads the new state or check in
  // its handler.
  Advance();
  EndPress(BUTT_CLICK);
}

void Butt::OnRightUp() {
  if (captureMode != 2) return;
  if (ReleasedOutside()) return;
  pressed = 0;
  EndPress(BUTT_RCLICK);
}

void Butt::OnCaptureChanged() {
  // Handles a capture lost in mid-press, for instance to another window: the press is dropped
  // without a click. With no press running there is nothing to undo.
  if (captureMode == 0) return;
  if (autoRepeat) KillTimer(window, kRepeatTimer);
  captureMode = 0;
  pressed = 0;
  pressConsumed = 0;
  RedrawNow(window);
}

LRESULT Butt::PointerMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (flyout) return RouteToFlyout(msg, wparam, lparam);
  switch (msg) {
    case WM_MOUSEMOVE: OnMouseMove(lparam); break;
    case WM_LBUTTONDOWN: OnLeftDown(); break;
    case WM_LBUTTONUP: OnLeftUp(); break;
    case WM_LBUTTONDBLCLK:
      // Reports the double click without starting a press, so the release that follows finds
      // captureMode 0 and does not click.
      if (captureMode == 0) Notify(BUTT_DBLCLICK);
      break;
    case WM_RBUTTONDOWN:
      if (captureMode == 0) {
        SetFocus(window);
        SetCapture(window);
        captureMode = 2;
        pressed = 1;
        RedrawNow(window);
      }
      break;
    case WM_RBUTTONUP: OnRightUp(); break;
    case WM_CAPTURECHANGED: OnCaptureChanged(); break;
    default: break;
  }
  return 0;
}

LRESULT Butt::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY: {
      // The palette goes first, while the object its WM_DESTROY handler uses still exists. The
      // window's link to the object is cleared before the delete, and nothing may touch a member
      // after it.
      if (flyout) DestroyWindow(flyout);
      if (attached) DestroyWindow(attached);
      SetControlObject(window, nullptr);
      delete this;
      return 0;
    }
    case WM_SIZE:
      highDpi = IsHighDpi(window);
      return 0;
    case WM_KILLFOCUS:
    case WM_MOUSEWHEEL:
      if (flyout) return RouteToFlyout(msg, wparam, lparam);
      return DefWindowProcA(window, msg, wparam, lparam);
    case WM_ENABLE:
      enabled = wparam ? 1 : 0;
      RedrawNow(window);
      return 0;
    case WM_SETTEXT:
      text.Assign(SetTextArg(lparam));
      RedrawNow(window);
      return 1;
    case WM_GETTEXT: return CopyTextOut(text, wparam, lparam);
    case WM_GETTEXTLENGTH: return text.Len();
    case WM_PAINT: Paint(); return 0;
    case WM_GETDLGCODE: return DialogCode(lparam);
    case BM_CLICK: Click(); return 0;
    case WM_KEYDOWN:
      if (flyout) return RouteToFlyout(msg, wparam, lparam);
      // Return takes the same path as a BM_CLICK from outside, including the brief pressed look.
      if (wparam == VK_RETURN) SendMessageA(window, BM_CLICK, 0, 0);
      return 0;
    case WM_TIMER:
      if (wparam != kRepeatTimer) return DefWindowProcA(window, msg, wparam, lparam);
      // After the first tick the same timer is set to 166 ms, about six clicks a second. Ticks go
      // unreported while the pointer is off the button, and they do not step the state or the
      // check.
      if (!repeatRunning) {
        SetTimer(window, kRepeatTimer, 166, nullptr);
        repeatRunning = 1;
      }
      if (pressed) Notify(BUTT_CLICK);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_CAPTURECHANGED: return PointerMessage(msg, wparam, lparam);
    case WM_MOUSELEAVE:
      hover = 0;
      RedrawNow(window);
      return 0;
    case WM_CREATE: return 0;
    default:
      if (flyout && ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_SETFOCUS || msg == WM_KEYUP ||
                     msg == WM_CHAR))
        return RouteToFlyout(msg, wparam, lparam);
      return DefWindowProcA(window, msg, wparam, lparam);
  }
}

LRESULT CALLBACK ButtWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The object is built by the lambda when the window is created. Its DPI is taken from the
  // parent, and its enabled flag from the window's initial style.
  return ControlClassMessage<Butt>("button", hwnd, msg, wparam, lparam, OnCreate::Object, [&] {
    auto* b = NewTextControl<Butt>(hwnd, lparam);
    b->highDpi = IsHighDpi(b->parent);
    b->checkedColor = PrefColorRef(PREFCOLOR_BUTTON_CHECKED_MIDDLE);
    b->enabled = IsWindowEnabled(hwnd) ? 1 : 0;
    return b;
  });
}

LRESULT CALLBACK FlyoutWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("flyout", [&]() -> LRESULT {
    Butt* b = ControlOf<Butt>(hwnd);
    if (!b) {
      if (msg != WM_NCCREATE && msg != WM_CREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
      // OpenFlyout passes its button as the creation parameter. The palette merely borrows the
      // object, which belongs to the button's window, and WM_DESTROY removes the link again.
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      b = cs ? static_cast<Butt*>(cs->lpCreateParams) : nullptr;
      if (!b) return DefWindowProcA(hwnd, msg, wparam, lparam);
      SetControlObject(hwnd, b);
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    // The flyout's own messages; the rest reaches it through its button.
    if (msg == WM_DESTROY || msg == WM_PAINT) return b->FlyoutProc(hwnd, msg, wparam, lparam);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  });
}
