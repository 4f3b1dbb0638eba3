// The dialog procedure every document panel shares: the document in the
// window's user data, preparation, the panel slot, the events before and
// after each command, the refresh after it and on WM_REFRESH (its WPARAM the
// panel's refresh flags), the close and the dialog colours. A panel gives a
// table of its controls' commands and its refresh function; messages of its
// own go to its message function first.
#pragma once

#include "controls/gui.h"

#include <cstddef>
#include <cstdint>

class SceneDoc;

// A control's WM_COMMAND as the panel's command gets it.
struct PanelEvent {
  HWND dlg = nullptr;
  int id = 0;
  int code = 0;        // the notification code
  int32_t checked = 0;  // the control is a checked button
  int32_t sel = -1;     // the control's selected row
};

// What one control does: ids end at the first row of id 0, which, with a
// command, stands for every other control.
struct PanelCommandRow {
  int id = 0;
  void (*run)(SceneDoc& doc, const PanelEvent& e) = nullptr;
  // Other notifications of the control are not commands (-1: every one is).
  int onlyCode = -1;
};

struct PanelHostDef {
  const char* name = "";  // in the log
  int32_t dialog = 0;     // the template: prepared, announced on opening and closing
  int32_t panel = -1;     // the slot in Panels() (-1: none)
  // After preparation, before the first refresh (the document may be null).
  void (*setup)(HWND dlg, SceneDoc* doc) = nullptr;
  void (*refresh)(SceneDoc& doc, HWND dlg, WPARAM flags) = nullptr;
  const PanelCommandRow* commands = nullptr;
  // The panel's own messages, before the host's: true when handled, with *result.
  bool (*message)(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) = nullptr;
  // On WM_DESTROY, before and after the close is announced.
  void (*closing)(HWND dlg, SceneDoc* doc) = nullptr;
  void (*closed)(HWND dlg, SceneDoc* doc) = nullptr;
};

// The document of a hosted panel.
SceneDoc* PanelDoc(HWND dlg);

// The dialog procedure's body for the panel def; logs what a message throws.
INT_PTR PanelHostMessage(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);
