// What panels do to their controls on a refresh: each control changes, and
// repaints, only when what it shows changes.
#pragma once

#include "controls/gui.h"

#include <string>

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/spinner.h"
#include "controls/swatch.h"

// The dialog's child as the program's button or spinner; null for another class.
inline Butt* PanelButt(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
}
inline Spinner* PanelSpinner(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Spinner") ? ControlOf<Spinner>(w) : nullptr;
}
// A button's own mark of it is kept too unless markButton is false.
inline void PanelSetEnabled(HWND dlg, int id, bool on, bool markButton = true) {
  HWND w = GetDlgItem(dlg, id);
  if (!w || (IsWindowEnabled(w) != FALSE) == on) return;
  if (Spinner* s = PanelSpinner(dlg, id)) s->enabled = on ? 1 : 0;
  if (Butt* b = markButton ? PanelButt(dlg, id) : nullptr) b->enabled = on ? 1 : 0;
  EnableWindow(w, on ? TRUE : FALSE);
  RedrawNow(w);
}
inline void PanelSetChecked(HWND dlg, int id, bool on) {
  const WPARAM want = on ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)) != want)
    SendDlgItemMessageA(dlg, id, BM_SETCHECK, want, 0);
}
// The window text; a button's through WM_SETTEXT too unless asButton.
inline void PanelSetText(HWND dlg, int id, const std::string& text, bool asButton = true) {
  char now[256] = "";
  GetDlgItemTextA(dlg, id, now, sizeof now);
  if (text == now) return;
  if (Butt* b = asButton ? PanelButt(dlg, id) : nullptr) {
    b->SetText(text.c_str());
    RedrawNow(b->window);
  } else {
    SetDlgItemTextA(dlg, id, text.c_str());
  }
}
// A spinner's value and its keyed mark; repainted only when either changes.
inline void PanelSetSpinner(HWND dlg, int id, double v, bool keyed) {
  Spinner* s = PanelSpinner(dlg, id);
  if (!s) return;
  const bool mark = s->m.keyed != (keyed ? 1 : 0);
  s->m.keyed = keyed ? 1 : 0;
  if (s->m.Store(v) || mark) RedrawNow(s->window);
}
// A colour swatch's colour, repainted at once (else later) when it changes.
inline void PanelSetSwatch(HWND dlg, int id, COLORREF colour, bool now = true) {
  HWND w = GetDlgItem(dlg, id);
  Swatch* s = w ? ControlOf<Swatch>(w) : nullptr;
  if (!s || s->colour == colour) return;
  s->colour = colour;
  if (now)
    RedrawNow(w);
  else
    InvalidateRect(w, nullptr, FALSE);
}
