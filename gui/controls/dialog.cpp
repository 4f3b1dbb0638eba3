/*
 * Fits dialogs to the DPI, the preference fonts and colours and the translated texts, and keeps
 * them fitting when the DPI or the size changes. PrepareDialog does the first set-up in a fixed
 * order: fonts and scaling, translation, widening of controls, group boxes. RescaleForDpi repeats
 * fonts and scaling for a later DPI change, and ResizeAnchor lets a control follow the size of its
 * window. The remaining functions serve single needs of a dialog: colours, a plain progress bar,
 * its place on screen and the rows of a drop-down list.
 */
#include "controls/gui.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "controls/dialog.h"

#include "controls/control.h"
#include "controls/dlgtrans.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/chekr.h"
#include "viewmodel/base/vucache.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "uikit/ctlgeom.h"
#include "uikit/dingbat.h"


namespace {

RECT ChildRect(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // Moving a child needs coordinates of its parent, while GetWindowRect answers in those of the
  // screen. Mapping both corners in one call keeps left and right in order under a mirrored
  // parent.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void MoveScaled(HWND parent, HWND child, bool toHigh) {
  const RECT r = ChildRect(parent, child);
  const IRect s = ScaleChildRect(IRect{r.left, r.top, r.right, r.bottom}, toHigh, IsClass(child, "COMBOBOX"));
  MoveWindow(child, s.left, s.top, s.right - s.left, s.bottom - s.top, FALSE);
}

void Rescale(HWND window, HFONT font, bool toHigh) {
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // A child gets its font and new place before its own children are visited, each level in the
    // coordinates of its direct parent.
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    MoveScaled(window, c, toHigh);
    if (IsClass(c, "REdit")) continue;
    // A nested dialog has been moved by now, but its children are visited only if the program
    // scales dialogs itself or the system's answer for this dialog has the bit tested here.
    // Otherwise the walk goes on with the next sibling.
    if (IsClass(c, "DIALOG") || IsClass(c, "#32770")) {
      bool descend = SelfScaleDialogs != 0;
      if (!descend && pGetDialogDpiChangeBehavior) descend = (pGetDialogDpiChangeBehavior(c) & 4) != 0;
      if (!descend) continue;
    }
    Rescale(c, font, toHigh);
  }
}

std::string WindowText(HWND c) {
  // One byte more than the length, for the closing zero; the resize to the count copied drops it
  // again.
  std::string text(static_cast<size_t>(SendMessageA(c, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
  text.resize(static_cast<size_t>(SendMessageA(c, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// The width a control needs for its whole text on one line in the font it
// draws with; 0 for controls that are not sized to their text (multi-line,
// centred or right-aligned labels, icons, other classes).
int32_t NeededWidth(HWND c, int32_t hi) {
  const LONG style = GetWindowLongA(c, GWL_STYLE);
  std::string text = WindowText(c);
  if (text.empty()) return 0;
  HFONT font = nullptr;
  int32_t extra = 0;
  bool prefix = false;   // "&" marks a mnemonic
  bool oneLine = true;   // a label that may wrap onto lines it has room for
  if (IsClass(c, "Chekr")) {
    font = DialogFontFor(hi);
    // The box and gap that Chekr::Paint puts before the text, plus a little slack: a text 100 wide
    // needs 100 + 13 + 6 + 2 = 121 at normal DPI.
    extra = ChekrBoxSize(hi) + ChekrGap(hi) + (2 << hi);
  } else if (IsClass(c, "Butt")) {
    if (style & (BS_ICON | BS_BITMAP)) return 0;
    font = (style & 0x0F) == BS_DEFPUSHBUTTON ? BoldFontFor(hi) : DialogFontFor(hi);
    extra = 6 << hi;
  } else if (IsClass(c, "Textr")) {
    if (style & 3) return 0;
    font = (style & 8) ? BoldFontFor(hi) : DialogFontFor(hi);
    extra = 2 << hi;
    oneLine = false;
  } else if (IsClass(c, "Static")) {
    const LONG type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_LEFTNOWORDWRAP) return 0;
    // The system's controls are asked for the font they were sent, whereas Chekr picks its own
    // font when it paints.
    font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
    extra = 2 << hi;
    prefix = !(style & SS_NOPREFIX);
    oneLine = type == SS_LEFTNOWORDWRAP;
  } else if (IsClass(c, "Button")) {
    const LONG type = style & BS_TYPEMASK;
    font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
    prefix = true;
    switch (type) {
      case BS_GROUPBOX: extra = 2 * (7 + 2) + (4 << hi); break;
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
      case BS_3STATE: case BS_AUTO3STATE:
        if (style & BS_MULTILINE) return 0;
        extra = GetSystemMetrics(SM_CXMENUCHECK) + (6 << hi);
        break;
      case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON: extra = 8 << hi; break;
      default: return 0;
    }
  } else {
    return 0;
  }
  if (prefix) {
    std::string shown;
    // Drops each marker and keeps the character after it, so that "&Save" is measured as "Save"
    // and "A && B" as "A & B". An "&" at the very end stays.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '&' && i + 1 < text.size()) ++i;
      shown += text[i];
    }
    text = shown;
  }
  HDC dc = GetDC(c);
  // WM_GETFONT answers null for a control that was given no font.
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT r = {0, 0, 0, 0};
  // DT_CALCRECT draws nothing and only sets r to the size of the text. DT_NOPREFIX is right here
  // because the markers are already gone.
  DrawTextU8(dc, text.c_str(), static_cast<int32_t>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  if (!oneLine) {
    RECT w;
    GetClientRect(c, &w);
    // A label at least two lines high can wrap and is not widened: with a text height of 13, that
    // is from 26 pixels on.
    if (w.bottom >= 2 * tm.tmHeight) return 0;  // room for wrapped lines
  }
  return (r.right - r.left) + extra;
}

// Group boxes draw their frame at half the title's height, the title over a
// gap in it in the dialog's text colour, cut short with "..." before the
// right side rather than across it.
constexpr const char* kGroupBoxProc = "ZvGroupBoxProc";

void PaintGroupBox(HWND box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT rc;
  GetClientRect(box, &rc);
  const int32_t hi = IsHighDpi(box);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = SelectObject(dc, font ? font : DialogFontFor(hi));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int32_t top = tm.tmHeight / 2;
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_GROUPBOX_RIM, 0));
  // Rectangle fills its inside with the current brush; the null brush leaves what lies within the
  // frame unpainted.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, rc.left, rc.top + top, rc.right, rc.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  std::string text;
  const std::string raw = WindowText(box);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&' && i + 1 < raw.size()) ++i;
    text += raw[i];
  }
  if (!text.empty()) {
    const int32_t pad = 2 << hi, x = rc.left + (7 << hi);
    RECT ext = {0, 0, 0, 0};
    DrawTextU8(dc, text.c_str(), static_cast<int32_t>(text.size()), &ext, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // In a box 100 wide at normal DPI, a title 120 wide starts at 7 and would end at 129, but end
    // is held to 96. The text is then drawn from 7 to 94 and cut short.
    const LONG end = std::min<LONG>(x + ext.right + pad, rc.right - (4 << hi));
    // In a very narrow box end does not get past x, and the frame stays without a title.
    if (end > x) {
      RECT gap = {x - pad, rc.top, end, rc.top + tm.tmHeight};
      FillRect(dc, &gap, PrefBrush(PREFCOLOR_UI_BACKGROUND));
      RECT tr = {x, rc.top, end - pad, rc.top + tm.tmHeight};
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, PrefColorRef(IsWindowEnabled(box) ? PREFCOLOR_UI_TEXT : PREFCOLOR_UI_DISABLED_TEXT));
      DrawTextU8(dc, text.c_str(), static_cast<int32_t>(text.size()), &tr,
                 DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_TOP);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(box, &ps);
}

LRESULT CALLBACK GroupBoxProc(HWND box, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The former procedure is kept as a property of the window, so this one procedure serves all
  // group boxes without an object for each.
  const auto old = reinterpret_cast<WNDPROC>(GetPropA(box, kGroupBoxProc));
  // This is the last message a window gets, so the property is removed here. The former procedure
  // is put back and, through the local copy, still receives the message below.
  if (msg == WM_NCDESTROY) {
    RemovePropA(box, kGroupBoxProc);
    SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  } else if (msg == WM_PAINT) {
    // An exception must not pass through the system code that called this procedure, so a paint
    // that fails is dropped.
    try {
      PaintGroupBox(box);
      return 0;
    } catch (...) {
      return 0;
    }
  } else if (msg == WM_SETTEXT || msg == WM_ENABLE) {
    // The former procedure goes first, because it stores the new text or state. Invalidating
    // afterwards lets PaintGroupBox cover anything it drew itself.
    const LRESULT r = old ? CallWindowProcA(old, box, msg, wparam, lparam) : 0;
    InvalidateRect(box, nullptr, TRUE);
    return r;
  }
  return old ? CallWindowProcA(old, box, msg, wparam, lparam) : DefWindowProcA(box, msg, wparam, lparam);
}

void TakeOverGroupBoxes(HWND dialog) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsClass(c, "Button") || (GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) continue;
    // A box that has the property is already taken over. Doing it again would store GroupBoxProc
    // as its own former procedure, and its calls would then recurse without end.
    if (GetPropA(c, kGroupBoxProc)) continue;
    const LONG_PTR old = GetWindowLongPtrA(c, GWLP_WNDPROC);
    // Stored before the switch, so that GroupBoxProc finds it from its first message on.
    SetPropA(c, kGroupBoxProc, reinterpret_cast<HANDLE>(old));
    SetWindowLongPtrA(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GroupBoxProc));
  }
}

// Touching edges count as inside, so a rectangle also holds one equal to it.
bool Holds(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

// Widens every control whose text does not fit into the free room on its
// right: up to the next control beside it, the group box around it or the
// edge of the dialog.
void FitTexts(HWND dialog, int32_t hi) {
  RECT client;
  GetClientRect(dialog, &client);
  const int32_t gap = 2 << hi;
  std::vector<std::pair<HWND, RECT>> kids;
  // The style bit is read because IsWindowVisible would answer false for all children while the
  // dialog itself is still hidden.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) kids.emplace_back(c, ChildRect(dialog, c));
  for (auto& [c, r] : kids) {
    const int32_t need = NeededWidth(c, hi);
    // Controls that are not sized to their text need 0 and leave here too.
    if (need <= r.right - r.left) continue;
    LONG limit = client.right - gap;
    for (const auto& [o, q] : kids) {
      // Only controls that share some height with this one can stand in its way.
      if (o == c || q.top >= r.bottom || q.bottom <= r.top) continue;
      // A rectangle around this control limits it to its own right side less a margin. One that
      // lies inside it, such as a control within a group box being widened, sets no limit. One
      // that starts further right stops it a gap before its left edge.
      if (Holds(q, r))
        limit = std::min<LONG>(limit, q.right - (4 << hi));  // the group box around it
      else if (!Holds(r, q) && q.left > r.left)
        limit = std::min<LONG>(limit, q.left - gap);
    }
    // The outer max keeps a control from being made narrower. From 10 to 60 with a need of 90, a
    // limit of 80 gives a right edge of 80, while a limit of 50 leaves it at 60.
    const LONG right = std::max<LONG>(r.right, std::min<LONG>(r.left + need, limit));
    if (right == r.right) continue;
    // The stored rectangle grows as well, so the controls still to come are measured against the
    // new edge.
    r.right = right;
    SetWindowPos(c, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace

void PrepareDialog(HWND dialog, int32_t resourceId) {
  const int32_t s = IsHighDpi(dialog);
  HFONT font = GetPrefFont(s ? DialogFontHiDpi : DialogFont);
  // Sizes are touched only at high DPI and when the program does the scaling itself; fonts are set
  // in either case.
  const bool scale = s == 1 && SelfScaleDialogs;
  // Visits direct children only; unlike Rescale it does not go into nested dialogs.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (scale) MoveScaled(dialog, c, true);
  }
  if (scale) {
    // The value only has to differ from null, which is what a missing property reads as.
    SetPropA(dialog, kSelfScaledProp, reinterpret_cast<HANDLE>(1));
    // A child dialog lies in its parent's coordinates, so its position is doubled along with its
    // size. A dialog of its own keeps its position.
    if (GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) {
      HWND parent = GetParent(dialog);
      const RECT r = ChildRect(parent, dialog);
      MoveWindow(dialog, r.left * 2, r.top * 2, (r.right - r.left) * 2, (r.bottom - r.top) * 2, FALSE);
    } else {
      RECT w, c;
      GetWindowRect(dialog, &w);
      GetClientRect(dialog, &c);
      // Adding the client size to the outer size doubles the inside and leaves the frame as it is:
      // 316 x 239 outside with 300 x 200 inside becomes 616 x 439.
      SetWindowPos(dialog, nullptr, 0, 0, (w.right - w.left) + c.right, (w.bottom - w.top) + c.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // Translation has to come before FitTexts, which measures the texts that will be shown, and
  // after the scaling, which settles the room they have.
  TranslatePreparedDialog(dialog, resourceId);
  FitTexts(dialog, s);
  TakeOverGroupBoxes(dialog);
}

// New sizes are worked out from the present ones, so this belongs once to each change of DPI; a
// repeat in the same direction would scale again.
void RescaleForDpi(HWND window, int32_t toHigh) {
  HFONT font = GetPrefFont(toHigh ? DialogFontHiDpi : DialogFont);
  Rescale(window, font, toHigh != 0);
}

void ResizeAnchor::Apply(HWND window) {
  // The sign of controlId picks the target: 0 does nothing, a negative value anchors the window
  // itself in its parent, a positive one an item of the window.
  if (controlId == 0) return;
  HWND target = window, reference = window;
  if (controlId < 0)
    reference = GetParent(window);
  else
    target = GetDlgItem(window, controlId);
  if (!target || !reference) return;
  RECT c;
  GetClientRect(reference, &c);
  const int32_t s = IsHighDpi(reference);
  // At the recorded DPI the place is worked out from the recorded rectangle and reference size,
  // not from the last move, so rounding does not add up over many resizes.
  if (s == recordedDpi) {
    const IRect r = AnchorPlace(flags, IRect{recorded.left, recorded.top, recorded.right, recorded.bottom},
                                recordedWidth, recordedHeight, c.right - c.left, c.bottom - c.top);
    MoveWindow(target, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return;
  }
  // At any other DPI the call moves nothing and only takes the present place as the new record.
  // The target must therefore already have its size for that DPI.
  recorded = ChildRect(reference, target);
  recordedWidth = c.right - c.left;
  recordedHeight = c.bottom - c.top;
  recordedDpi = s;
}

// For these messages wparam is the control's device context, and result is the brush the dialog
// has to answer with. The same colour is set behind the text, so that no differing patch shows
// around the letters. For other messages result is left untouched.
bool DialogColorMessage(UINT msg, WPARAM wparam, LRESULT& result) {
  int32_t text, back;
  switch (msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      text = PREFCOLOR_LIST_TEXT;
      back = PREFCOLOR_LIST_BACK;
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      text = PREFCOLOR_UI_TEXT;
      back = PREFCOLOR_UI_BACKGROUND;
      break;
    default:
      return false;
  }
  HDC dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, PrefColorRef(text));
  SetBkColor(dc, PrefColorRef(back));
  result = reinterpret_cast<LRESULT>(PrefBrush(back));
  return true;
}

void PlainProgressBar(HWND bar) {
  using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  // The library is loaded on the first call and kept. Where it or the function is missing, the bar
  // keeps its look.
  static HMODULE ux = LoadLibraryA("uxtheme.dll");
  static auto setTheme = ux ? reinterpret_cast<SetThemeFn>(GetProcAddress(ux, "SetWindowTheme")) : nullptr;
  static const WCHAR kNone[] = {' ', 0};  // a class list no theme has
  if (bar && setTheme) setTheme(bar, kNone, kNone);
}

void PlaceDialogFromEntry(HWND dialog, const VucEntry* entry) {
  VucRect r;
  // Only the position is taken from the stored rectangle, not the size; one without width counts
  // as not stored.
  if (entry && entry->GetRect("placement", r) && r.right > r.left) {
    SetWindowPos(dialog, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT o{}, d{};
  // Without an owner the dialog stays where it is.
  if (!owner || !GetWindowRect(owner, &o) || !GetWindowRect(dialog, &d)) return;
  // Centres the dialog over its owner: an owner from 100 to 900 and a dialog 300 wide give (1000 -
  // 300) / 2 = 350.
  SetWindowPos(dialog, nullptr, (o.left + o.right - (d.right - d.left)) / 2, (o.top + o.bottom - (d.bottom - d.top)) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FillDropDownRows(HWND box, const std::vector<std::string>& rows) {
  if (!box) return;
  const int32_t n = static_cast<int32_t>(SendMessageA(box, CB_GETCOUNT, 0, 0));
  // Refilling a list also loses its selection, so the present rows are compared first and an equal
  // list is left alone.
  bool same = n == static_cast<int32_t>(rows.size());
  char text[512];
  for (int32_t i = 0; same && i < n; ++i) {
    text[0] = 0;
    // CB_GETLBTEXT is not told the size of the buffer, so the length is asked first. 511 bytes
    // still fit with their zero; a longer row counts as different and has the list refilled.
    if (SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof text)) same = false;
    else SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text)), same = rows[size_t(i)] == text;
  }
  if (same) return;
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& t : rows) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
}
