#include "controls/gui.h"

#include "controls/boxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/namedlg.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uikit/ctlshapes.h"

namespace {

bool InClient(HWND hwnd, POINT p) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom;
}

bool IsMouseMessage(UINT msg) {
  return msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP;
}

}  // namespace

Boxer::Boxer(HWND h, DWORD style) : hwnd(h), parent(GetParent(h)), model((style & CBS_SORT) != 0) {
  nameField = (style & 3) != CBS_DROPDOWNLIST;
  highDpi = IsHighDpi(parent);
  model.sel = 0;
}

Boxer::~Boxer() {
  if (popup) DestroyWindow(popup);
}

void Boxer::Notify(int32_t code) {
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

void Boxer::Redraw() {
  if (popup) RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Boxer::BarRect(RECT& r) {
  r.top += 2;
  r.right -= 2;
  r.bottom -= 2;
  r.left = r.right - barWidth;
}

void Boxer::ResetContent() { model.ResetContent(); }

int32_t Boxer::AddString(const char* text, int32_t colour) { return model.AddString(text, colour); }

void Boxer::SetCurSel(int32_t id) {
  if (model.SetCurSel(id)) RedrawNow(hwnd);
  Redraw();
}

void Boxer::GetSelText(Str& out) const {
  out.Assign(model.sel >= 0 && model.sel < model.Count() ? model.items[static_cast<size_t>(model.sel)].text.c_str()
                                                         : "");
}

void Boxer::SelectPos(int32_t pos) {
  if (!model.SelectPos(pos)) return;
  Notify(CBN_SELCHANGE);
  RedrawNow(hwnd);
}

void Boxer::CloseList() {
  if (popup) DestroyWindow(popup);  // its WM_DESTROY releases the capture
}

void Boxer::DropDown() {
  Notify(CBN_DROPDOWN);
  if (popup || !IsWindow(hwnd)) return;
  HWND owner = hwnd;
  while (owner && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  RECT bounds{};
  if (owner) {
    GetClientRect(owner, &bounds);
    MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
  }
  RECT client;
  GetClientRect(hwnd, &client);
  RECT ctl = client;
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&ctl), 2);
  barWidth = 12 << highDpi;
  model.rowHeight = std::max(1, static_cast<int32_t>(std::lround(0.9 * client.bottom)));
  const ListPlacement place = PlaceDropList(bounds.top, bounds.bottom, ctl.top, ctl.bottom, model.sel,
                                            model.Count(), model.rowHeight, PrefInt(PREF_macDrop) != 0);
  model.visibleRows = place.rows;
  RECT size{0, 0, client.right, place.rows * model.rowHeight};
  AdjustWindowRectEx(&size, WS_POPUP, FALSE, WS_EX_TOOLWINDOW);
  model.hotRow = model.sel;
  model.releasedOnce = 0;
  model.listTop = 0;
  model.ScrollToHot();
  knobRect = RECT{0, 0, -1, -1};
  // Shown without taking the activation, so the control keeps the focus.
  popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "BoxerUp", "", WS_POPUP, ctl.left,
                          place.top, size.right - size.left, size.bottom - size.top, owner, nullptr,
                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)), this);
  if (!popup) return;
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  UpdateWindow(popup);
  SetFocus(hwnd);
  SetCapture(hwnd);
}

void Boxer::NameDialog() {
  if (model.sel < 0 || model.sel >= model.Count()) return;
  Str name;
  name.Assign(model.text.c_str());
  if (SetNameDialog(GetParent(hwnd), name) != IDOK) return;
  model.text = name.Text();
  RedrawNow(hwnd);
  Notify(CBN_EDITCHANGE);
}

LRESULT Boxer::ListRelease(HWND list, POINT p) {
  POINT on = p;
  if (list) MapWindowPoints(list, hwnd, &on, 1);
  // The release of the opening press keeps the list open, also where the
  // list lies over the control.
  if (!model.releasedOnce && InClient(hwnd, on)) {
    model.releasedOnce = 1;
    return 0;
  }
  if (list && InClient(list, p)) {
    const int32_t row = model.RowAt(p.y);
    SelectPos(row);
    CloseList();
    return 0;
  }
  if (InClient(hwnd, on) && model.releasedOnce) {
    CloseList();
    return 0;
  }
  model.releasedOnce = 1;
  return 0;
}

LRESULT Boxer::ListKey(HWND list, WPARAM wparam) {
  bool over = false;
  if (list) {
    POINT c;
    GetCursorPos(&c);
    over = WindowFromPoint(c) == list;
  }
  switch (model.OnKey(static_cast<int32_t>(wparam), over)) {
    case BoxerModel::KEY_SELECT_CLOSE:
      SelectPos(model.hotRow);
      CloseList();
      return 0;
    case BoxerModel::KEY_CLOSE:
      CloseList();
      return 0;
    case BoxerModel::KEY_BEEP:
      MessageBeep(0xFFFFFFFF);
      break;
    case BoxerModel::KEY_SELECTED:
      SelectPos(model.hotRow);
      break;
    default:
      break;
  }
  Redraw();
  return 0;
}


LRESULT Boxer::ListProc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (list && OnScrollHover(list, msg, wparam, lparam)) return OnScrollMouse(list, msg, wparam, lparam);
  const POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
      if (!list || !InClient(list, p)) {
        if (msg == WM_LBUTTONDOWN) CloseList();
        return 0;
      }
      const int32_t row = model.RowAt(p.y);
      if (row != model.hotRow) {
        model.hotRow = row;
        Redraw();
      }
      return 0;
    }
    case WM_LBUTTONUP:
      return ListRelease(list, p);
    case WM_MOUSEWHEEL: {
      int32_t delta = static_cast<short>(HIWORD(wparam));
      if (PrefInt(PREF_reverseWheel)) delta = -delta;
      model.WheelOpen(delta);
      Redraw();
      return 0;
    }
    case WM_KEYDOWN:
      return ListKey(list, wparam);
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
      CloseList();
      return 0;
    case WM_CREATE:
      buffer = OffscreenDC::Attach(list);
      return 0;
    case WM_DESTROY:
      OffscreenDC::Release(buffer);
      buffer = nullptr;
      popup = nullptr;
      if (GetCapture() == hwnd) ReleaseCapture();
      SetWindowLongPtrA(list, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT:
      PaintList(list);
      return 0;
    default:
      break;
  }
  return list ? DefWindowProcA(list, msg, wparam, lparam) : 0;
}

void Boxer::PaintList(HWND list) {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(list, &ps);
  if (!buffer) buffer = OffscreenDC::Attach(list);
  if (buffer) {
    HDC dc = buffer->dc;
    RECT rc;
    GetClientRect(list, &rc);
    FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
    const bool scrollable = ViewExtent() < ContentExtent();
    RECT text{rc.left + (6 << highDpi), rc.top, rc.right - (scrollable ? (12 << highDpi) : 0), rc.bottom};
    HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, PrefColorRef(PREFCOLOR_BUTTON_ENABLED_TEXT));
    const int32_t rh = model.rowHeight;
    for (int32_t i = 0; i < model.Count(); ++i) {
      const int32_t top = i * rh - model.listTop;
      if (top + rh <= rc.top || top >= rc.bottom) continue;
      if (i == model.hotRow) {
        RECT hot{rc.left, top, text.right, top + rh};
        FillRect(dc, &hot, PrefBrush(PREFCOLOR_COMBODROP_HIGHL));
      }
      RECT r{text.left, top, text.right, top + rh};
      const std::string& t = model.items[static_cast<size_t>(i)].text;
      DrawTextU8(dc, t.c_str(), static_cast<int32_t>(t.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      const int32_t colour = model.items[static_cast<size_t>(i)].colour;
      if (colour != BOX_NO_COLOR) {
        const int32_t right = rc.right - (scrollable ? barWidth : 0);
        RECT sw{right - rh + 4, top + 3, right, top + rh - 2};
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(colour));
        FillRect(dc, &sw, b);
        DeleteObject(b);
      }
    }
    HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_COMBODROP_XHATCH, 0));
    for (int32_t i = 1; i < model.Count(); ++i) {
      const int32_t y = i * rh - model.listTop;
      MoveToEx(dc, rc.left, y, nullptr);
      LineTo(dc, rc.right, y);
    }
    SelectObject(dc, oldPen);
    RECT border = rc;
    for (int32_t k = 0; k < (2 << highDpi); ++k) {
      FrameRect(dc, &border, PrefBrush(PREFCOLOR_BUTTON_BOX));
      InflateRect(&border, -1, -1);
    }
    SelectObject(dc, oldFont);
    PaintScrollBar(list, dc);
    buffer->Present(target);
  }
  EndPaint(list, &ps);
}

void Boxer::PaintControl() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const bool enabled = IsWindowEnabled(hwnd) != 0;
  PaintButtonFace(dc, rc, PrefColorRef(PREFCOLOR_BUTTON_TOP), PrefColorRef(PREFCOLOR_BUTTON_INTERIOR),
                  PrefColorRef(PREFCOLOR_BUTTON_BOTTOM), enabled ? 0.5 : 0.3);
  const int32_t h = rc.bottom - rc.top;
  RECT text{rc.left + (6 << highDpi), rc.top, rc.right - h, rc.bottom};
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, PrefColorRef(enabled ? PREFCOLOR_BUTTON_ENABLED_TEXT : PREFCOLOR_BUTTON_DISABLED_TEXT));
  DrawTextU8(dc, model.text.c_str(), static_cast<int32_t>(model.text.size()), &text,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (nameField) {
    HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_COMBODROP_XHATCH, 0));
    MoveToEx(dc, text.right, rc.top, nullptr);
    LineTo(dc, text.right, rc.bottom);
    SelectObject(dc, oldPen);
  }
  FrameRect(dc, &rc, PrefBrush(enabled ? PREFCOLOR_BUTTON_BOX : PREFCOLOR_BUTTON_DISABLED_BOX));
  DropArr& arrow = DropArrFor(enabled ? 0 : 1, highDpi);
  const int32_t side = 16 << highDpi;
  arrow.Prepare(side, side);
  const int32_t cx = (text.right + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
  DrawDingbat(dc, arrow, cx - (8 << highDpi), cy - (8 << highDpi));
  EndPaint(hwnd, &ps);
}

bool Boxer::ComboMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case CB_ADDSTRING:
      if (!lparam) {
        result = 0;
        return true;
      }
      result = AddString(reinterpret_cast<const char*>(lparam), BOX_NO_COLOR);
      return true;
    case CB_INSERTSTRING:
      if (!lparam) {
        result = 0;
        return true;
      }
      result = model.InsertString(static_cast<int32_t>(wparam), reinterpret_cast<const char*>(lparam));
      return true;
    case CB_DELETESTRING:
      result = model.DeleteString(static_cast<int32_t>(wparam));
      return true;
    case CB_GETCOUNT:
      result = model.Count();
      return true;
    case CB_RESETCONTENT:
      ResetContent();
      result = 0;
      return true;
    case CB_SETCURSEL:
      SetCurSel(static_cast<int32_t>(wparam));
      result = model.GetCurSel();
      return true;
    case CB_GETCURSEL:
      result = model.GetCurSel();
      return true;
    case CB_GETLBTEXT: {
      std::string t;
      if (!model.GetText(static_cast<int32_t>(wparam), t)) {
        result = -1;
        return true;
      }
      if (lparam) std::memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
      result = static_cast<LRESULT>(t.size());
      return true;
    }
    case CB_GETLBTEXTLEN: {
      std::string t;
      if (!model.GetText(static_cast<int32_t>(wparam), t)) {
        result = -1;
        return true;
      }
      result = static_cast<LRESULT>(t.size());
      return true;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      result = model.FindExact(reinterpret_cast<const char*>(lparam));
      return true;
    case CB_GETDROPPEDSTATE:
      result = popup ? 1 : 0;
      return true;
    default:
      return false;
  }
}

void Boxer::OnLeftDown(LPARAM lparam) {
  SetFocus(hwnd);
  if (!nameField) {
    DropDown();
    return;
  }
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, DialogFontFor(highDpi));
  SIZE ts{};
  GetTextExtentPoint32A(dc, model.text.c_str(), static_cast<int>(model.text.size()), &ts);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int32_t x = static_cast<short>(LOWORD(lparam));
  if (x >= NameFieldBoundary(ts.cx, rc.right, rc.bottom, highDpi))
    DropDown();
  else if (!PrefInt(PREF_req2clk))
    NameDialog();
}

LRESULT Boxer::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (popup && IsMouseMessage(msg)) {
    POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    MapWindowPoints(hwnd, popup, &p, 1);
    return ListProc(popup, msg, wparam, MAKELPARAM(p.x, p.y));
  }
  LRESULT result = 0;
  if (ComboMessage(msg, wparam, lparam, result)) return result;
  switch (msg) {
    case WM_DESTROY:
      CloseList();
      SetControlObject(hwnd, nullptr);
      delete this;
      return 0;
    case WM_SIZE:
      highDpi = IsHighDpi(hwnd);
      return 0;
    case WM_ENABLE:
      RedrawNow(hwnd);
      return 0;
    case WM_SETTEXT:
      model.text = SetTextArg(lparam);
      RedrawNow(hwnd);
      return 0;
    case WM_GETTEXT: {
      Str t;
      t.Assign(model.text.c_str());
      return CopyTextOut(t, wparam, lparam);  // the count copied
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(model.text.size());
    case WM_PAINT:
      PaintControl();
      return 0;
    case WM_GETDLGCODE:
      return popup ? DLGC_WANTALLKEYS : 0;
    case WM_LBUTTONDOWN:
      OnLeftDown(lparam);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (nameField) NameDialog();
      return 0;
    case WM_FWD_MOUSEWHEEL: {
      Notify(CBN_DROPDOWN);
      if (model.WheelClosed(static_cast<short>(HIWORD(wparam)))) {
        Notify(CBN_SELCHANGE);
        RedrawNow(hwnd);
      }
      Redraw();
      return 0;
    }
    case WM_KILLFOCUS:
    case WM_KEYDOWN:
    case WM_TIMER:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CAPTURECHANGED:
      if (popup) {
        if (msg == WM_KILLFOCUS && reinterpret_cast<HWND>(wparam) == popup) return 0;
        return ListProc(popup, msg, wparam, lparam);
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK BoxerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return ControlClassMessage<Boxer>("drop-down list", hwnd, msg, wparam, lparam, OnCreate::Zero,
                                    [&] { return new Boxer(hwnd, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE))); });
}

LRESULT CALLBACK BoxerUpWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("drop-down list window", [&]() -> LRESULT {
    if (msg == WM_NCCREATE) {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    Boxer* b = reinterpret_cast<Boxer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!b || msg == WM_NCCREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (msg == WM_CREATE) b->popup = hwnd;
    return b->ListProc(hwnd, msg, wparam, lparam);
  });
}
