#include "controls/gui.h"

#include "controls/dialog.h"

#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "uikit/ctlgeom.h"
#include "uikit/dingbat.h"

DialogTranslateFn DialogTranslator = nullptr;

namespace {

RECT ChildRect(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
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
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    MoveScaled(window, c, toHigh);
    if (IsClass(c, "REdit")) continue;
    if (IsClass(c, "DIALOG") || IsClass(c, "#32770")) {
      bool descend = SelfScaleDialogs != 0;
      if (!descend && pGetDialogDpiChangeBehavior) descend = (pGetDialogDpiChangeBehavior(c) & 4) != 0;
      if (!descend) continue;
    }
    Rescale(c, font, toHigh);
  }
}

}  // namespace

void PrepareDialog(HWND dialog, int32_t resourceId) {
  const int32_t s = IsHighDpi(dialog);
  HFONT font = GetPrefFont(s ? DialogFontHiDpi : DialogFont);
  const bool scale = s == 1 && SelfScaleDialogs;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (scale) MoveScaled(dialog, c, true);
  }
  if (scale) {
    if (GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) {
      HWND parent = GetParent(dialog);
      const RECT r = ChildRect(parent, dialog);
      MoveWindow(dialog, r.left * 2, r.top * 2, (r.right - r.left) * 2, (r.bottom - r.top) * 2, FALSE);
    } else {
      RECT w, c;
      GetWindowRect(dialog, &w);
      GetClientRect(dialog, &c);
      SetWindowPos(dialog, nullptr, 0, 0, (w.right - w.left) + c.right, (w.bottom - w.top) + c.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (DialogTranslator) DialogTranslator(dialog, resourceId);
}

void RescaleForDpi(HWND window, int32_t toHigh) {
  HFONT font = GetPrefFont(toHigh ? DialogFontHiDpi : DialogFont);
  Rescale(window, font, toHigh != 0);
}

void ResizeAnchor::Apply(HWND window) {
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
  if (s == recordedDpi) {
    const IRect r = AnchorPlace(flags, IRect{recorded.left, recorded.top, recorded.right, recorded.bottom},
                                recordedWidth, recordedHeight, c.right - c.left, c.bottom - c.top);
    MoveWindow(target, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return;
  }
  recorded = ChildRect(reference, target);
  recordedWidth = c.right - c.left;
  recordedHeight = c.bottom - c.top;
  recordedDpi = s;
}

bool DialogColorMessage(UINT msg, WPARAM wparam, LRESULT& result) {
  int32_t text, back;
  switch (msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      text = CLR_LISTBOX_TEXT;
      back = CLR_LISTBOX_BACKGROUND;
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      text = CLR_UI_TEXT;
      back = CLR_UI_BACKGROUND;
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
