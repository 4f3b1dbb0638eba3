#include "controls/gui.h"

#include "controls/textctl.h"

#include <cstring>
#include <string>
#include <vector>

#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "uikit/dingbat.h"
#include "uikit/textblock.h"

namespace {

LRESULT CALLBACK REditChildProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("edit field", [&]() -> LRESULT {
    REdit* r = ControlOf<REdit>(hwnd);
    if (!r || !r->editProc) return DefWindowProcA(hwnd, msg, wparam, lparam);
    return r->ChildMessage(msg, wparam, lparam);
  });
}

// Text objects of labels and group boxes.
struct TextObj {
  Str text;
};

}  // namespace

// ---------------------------------------------------------------- REdit

void REdit::ReadChild(Str& out) const {
  const int n = GetWindowTextLengthW(edit);
  std::vector<WCHAR> w(static_cast<size_t>(n > 0 ? n : 0) + 1, 0);
  const int got = n > 0 ? GetWindowTextW(edit, w.data(), n + 1) : 0;
  if (got <= 0) {
    out.Clear();
    return;
  }
  const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), got, nullptr, 0, nullptr, nullptr);
  std::string u8(len > 0 ? static_cast<size_t>(len) : 0u, '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), got, &u8[0], len, nullptr, nullptr);
  out.Assign(u8.c_str());
}

void REdit::PutChild(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::vector<WCHAR> w(static_cast<size_t>(n > 0 ? n : 1), 0);
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
  SetWindowTextW(edit, w.data());
}

void REdit::Commit(const Str& text) {
  committed.AssignStr(text);
  SendMessageA(parent, WM_REDIT_CHANGED, static_cast<WPARAM>(GetDlgCtrlID(window)), reinterpret_cast<LPARAM>(window));
}

void REdit::OnDestroy() {
  if (edit && editProc) {
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
    SetControlObject(edit, nullptr);
  }
  SetControlObject(window, nullptr);
  delete this;
}

LRESULT REdit::OnEditCommand(UINT code) {
  if (code == EN_SETFOCUS) {
    PostMessageA(edit, EM_SETSEL, 0, -1);
  } else if (code == EN_KILLFOCUS || (code == EN_CHANGE && !commitOnLeave)) {
    Str now;
    ReadChild(now);
    if (now.Compare(committed) != 0) Commit(now);
  } else if (code == 0xBAD) {
    OnCommit();
  }
  return 0;
}

void REdit::OnCommit() {
  Str now;
  ReadChild(now);
  if (now.Compare(committed) == 0 && !pending) {
    SetFocus(nullptr);
    return;
  }
  HWND w = window, e = edit;
  Commit(now);
  if (!IsWindow(w) || ControlOf<REdit>(w) != this) return;
  SendMessageA(e, EM_SETSEL, 0, -1);
  pending = 0;
}

void REdit::FocusTo(HWND to) {
  if (!to) return;
  if (IsClass(to, "REdit")) {
    if (REdit* other = ControlOf<REdit>(to)) to = other->edit;
  }
  SetFocus(to);
}

LRESULT REdit::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SIZE: {
      SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFontFor(IsHighDpi(window))), TRUE);
      const int w = LOWORD(lparam), h = HIWORD(lparam);
      MoveWindow(edit, 2, 2, w - 4, h - 4, TRUE);
      return 0;
    }
    case WM_ENABLE:
      EnableWindow(edit, wparam ? TRUE : FALSE);
      return 0;
    case WM_SETTEXT: {
      committed.Assign(SetTextArg(lparam));
      pending = 0;
      PutChild(committed.Text());
      RedrawNow(edit);
      return 1;
    }
    case WM_GETTEXT:
      return CopyTextOut(committed, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return committed.Len();
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) != edit) return DefWindowProcA(window, msg, wparam, lparam);
      return OnEditCommand(HIWORD(wparam));
    case WM_REDIT_COMMIT:
      OnCommit();
      return 0;
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(PREFCOLOR_EDIT_TEXT));
      SetBkColor(dc, PrefColorRef(PREFCOLOR_EDIT_BACK));
      return reinterpret_cast<LRESULT>(PrefBrush(PREFCOLOR_EDIT_BACK));
    }
    case WM_REDIT_FOCUSTO:
      FocusTo(reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_REDIT_SETNOTIFY: {
      // Only the interface thread itself may hand over a text pointer.
      if (InSendMessageEx(nullptr) & ISMEX_SEND) return 0;
      SetTextNotify(SetTextArg(lparam));
      return 0;
    }
    default:
      return DefWindowProcA(window, msg, wparam, lparam);
  }
}

void REdit::SetTextNotify(const char* text) {
  committed.Assign(text ? text : "");
  PutChild(committed.Text());
  pending = 0;
  HWND w = window, e = edit;
  SendMessageA(parent, WM_REDIT_CHANGED, static_cast<WPARAM>(GetDlgCtrlID(w)), reinterpret_cast<LPARAM>(w));
  if (IsWindow(w) && ControlOf<REdit>(w) == this) RedrawNow(e);
}

LRESULT REdit::ChildMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETDLGCODE:
      return CallWindowProcA(editProc, edit, msg, wparam, lparam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        SendMessageA(window, WM_REDIT_COMMIT, 0, 0);
        return 0;
      }
      if (wparam == VK_TAB) {
        HWND next = GetNextDlgTabItem(GetParent(window), window, GetKeyState(VK_SHIFT) < 0);
        PostMessageA(window, WM_REDIT_FOCUSTO, 0, reinterpret_cast<LPARAM>(next));
        return 0;
      }
      break;
    case WM_KEYUP:
    case WM_CHAR:
      if (wparam == VK_TAB || wparam == VK_RETURN) return 0;
      break;
    default:
      break;
  }
  return CallWindowProcA(editProc, edit, msg, wparam, lparam);
}

LRESULT CALLBACK REditWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("edit field", [&]() -> LRESULT {
    REdit* r = ControlOf<REdit>(hwnd);
    if (!r) {
      if (msg != WM_CREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
      r = new REdit;
      r->window = hwnd;
      r->parent = GetParent(hwnd);
      r->committed.Assign(CreationText(lparam));
      SetControlObject(hwnd, r);
      const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
      DWORD align = (style & 2) ? ES_CENTER : (style & 1) ? ES_LEFT : ES_RIGHT;
      if (style & 4) align |= ES_PASSWORD;
      RECT c;
      GetClientRect(hwnd, &c);
      r->edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | align, 2, 2, c.right - 4,
                                c.bottom - 4, hwnd, nullptr,
                                reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)), nullptr);
      if (!r->edit) return -1;
      SendMessageA(r->edit, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFontFor(IsHighDpi(hwnd))), FALSE);
      if (r->committed.Len()) r->HandleMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(r->committed.Text()));
      SetControlObject(r->edit, r);
      r->editProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(r->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(REditChildProc)));
      return 0;
    }
    return r->HandleMessage(msg, wparam, lparam);
  });
}

// ---------------------------------------------------------------- Textr, Groupr

namespace {

LRESULT TextMessage(HWND hwnd, TextObj* t, UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = true;
  switch (msg) {
    case WM_DESTROY:
      SetControlObject(hwnd, nullptr);
      delete t;
      return 0;
    case WM_SETTEXT: {
      const char* s = SetTextArg(lparam);
      if (std::strcmp(s, t->text.Text()) != 0) {
        t->text.Assign(s);
        RedrawNow(hwnd);
      }
      return 1;
    }
    case WM_GETTEXT:
      return CopyTextOut(t->text, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return t->text.Len();
    default:
      handled = false;
      return 0;
  }
}

void PaintTextr(HWND hwnd, const TextObj& t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
  SetBkMode(dc, TRANSPARENT);
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  const int32_t hi = IsHighDpi(hwnd);
  HGDIOBJ oldFont = SelectObject(dc, (style & 8) ? BoldFontFor(hi) : DialogFontFor(hi));
  COLORREF color;
  if (!IsWindowEnabled(hwnd))
    color = PrefColorRef(PREFCOLOR_UI_DISABLED_TEXT);
  else if (style & 8)
    color = PrefColorRef(PREFCOLOR_UI_HIGHLIGHT_TEXT);
  else if (style & 4)
    color = RGB(255, 64, 64);
  else
    color = PrefColorRef(PREFCOLOR_UI_TEXT);
  SetTextColor(dc, color);
  int32_t flags = TXB_WORDBREAK;
  if (style & 2)
    flags |= TXB_RIGHT;
  else if (style & 1)
    flags |= TXB_CENTER | TXB_VCENTER;
  DrawTextBlock(dc, t.text.Text(), &rc, flags);
  SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

void PaintGroupr(HWND hwnd, const TextObj& t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int32_t s = IsHighDpi(hwnd);
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_GROUPBOX_RIM, 0));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  for (int32_t i = 0; i < (2 << s); ++i)
    Rectangle(dc, rc.left + i, rc.top + (6 << s) + i, rc.right - i, rc.bottom - i);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  HGDIOBJ oldFont = SelectObject(dc, BoldFontFor(s));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, PrefColorRef(PREFCOLOR_UI_BACKGROUND));
  SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
  TextOutU8(dc, rc.left + (8 << s), rc.top, t.text.Text(), t.text.Len());
  SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

}  // namespace

namespace {

// A group box never takes the mouse from the controls inside it.
void KeepDisabled(HWND hwnd) { SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | WS_DISABLED); }

// A label or a group box over its text object, made on WM_CREATE.
LRESULT TextClassMessage(bool group, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TextObj* t = ControlOf<TextObj>(hwnd);
  if (!t) {
    if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) return 0;
    if (msg != WM_CREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
    t = new TextObj;
    t->text.Assign(CreationText(lparam));
    SetControlObject(hwnd, t);
    if (group) KeepDisabled(hwnd);
    return 0;
  }
  bool handled;
  const LRESULT r = TextMessage(hwnd, t, msg, wparam, lparam, handled);
  if (handled) return r;
  switch (msg) {
    case WM_ENABLE:
      if (!group)
        RedrawNow(hwnd);
      else if (wparam)
        KeepDisabled(hwnd);
      return 0;
    case WM_PAINT:
      if (group)
        PaintGroupr(hwnd, *t);
      else
        PaintTextr(hwnd, *t);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK TextrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("label", [&]() -> LRESULT { return TextClassMessage(false, hwnd, msg, wparam, lparam); });
}

LRESULT CALLBACK GrouprWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("group box", [&]() -> LRESULT { return TextClassMessage(true, hwnd, msg, wparam, lparam); });
}
