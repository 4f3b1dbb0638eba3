// What panels do to their controls on a refresh: each control changes, and
// repaints, only when what it shows changes.
#pragma once

#include "controls/gui.h"

#include <string>

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/spinner.h"

// The dialog's child as the program's button or spinner; null for another class.
inline Butt* PanelButt(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
}
inline Spinner* PanelSpinner(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Spinner") ? ControlOf<Spinner>(w) : nullptr;
}
inline void PanelSetEnabled(HWND dlg, int id, bool on) {
  HWND w = GetDlgItem(dlg, id);
  if (!w || (IsWindowEnabled(w) != FALSE) == on) return;
  if (Spinner* s = PanelSpinner(dlg, id)) s->enabled = on ? 1 : 0;
  if (Butt* b = PanelButt(dlg, id)) b->enabled = on ? 1 : 0;
  EnableWindow(w, on ? TRUE : FALSE);
  RedrawNow(w);
}
inline void PanelSetText(HWND dlg, int id, const std::string& text) {
  char now[256] = "";
  GetDlgItemTextA(dlg, id, now, sizeof now);
  if (text == now) return;
  if (Butt* b = PanelButt(dlg, id)) {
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
