// The dialog procedure every document panel shares: the document in the
// window's user data, preparation, the panel slot, the events before and
// after each command, the refresh after it and on WM_REFRESH (its WPARAM the
// panel's refresh flags), spinner notices, the camera-view overlay, the close
// and the dialog colours. A panel gives a table of its controls' commands and
// its refresh function; messages of its own go to its message function first.
#pragma once

#include "controls/gui.h"

#include <cstddef>
#include <cstdint>

class SceneDoc;
class VucEntry;

// A control's WM_COMMAND as the panel's command gets it.
struct PanelEvent {
  HWND dlg = nullptr;
  int id = 0;
  int code = 0;        // the notification code
  int32_t checked = 0;  // the control is a checked button
  int32_t sel = -1;     // the control's selected row
};

// What one control does: ids end at the first row of id 0, which, with a
// command, stands for every other control. A control may have a row per
// notification: the first that matches runs.
struct PanelCommandRow {
  int id = 0;
  void (*run)(SceneDoc& doc, const PanelEvent& e) = nullptr;
  // Other notifications of the control are not commands (-1: every one is).
  int onlyCode = -1;
  // After this notification the panel is not refreshed (a name being typed).
  int quietCode = -1;
};

// Where a window of its own opens: at its stored place once checked against
// the screens and their scale, at the stored place as it stands, or there and
// else centred on its owner.
enum class PanelPlace { Checked, Stored, StoredOrCentred };

// A panel in a window of its own: its place kept in the view cache, refreshed
// with the other windows.
struct PanelWindowDef {
  HWND* window = nullptr;  // the open one
  int32_t place = 0;       // its view-cache id
  PanelPlace placing = PanelPlace::Checked;
  bool redraws = true;     // the views are redrawn when it opens and closes
  bool escCloses = false;  // Esc (IDCANCEL from no control) closes it
  HWND* tips = nullptr;    // its tip window, made by its setup, ended with it
  // The cache entry's own values, read before the first refresh and written
  // on WM_SAVE_VIEW_STATE (the entry may be null).
  void (*load)(HWND dlg, VucEntry* e, SceneDoc* doc) = nullptr;
  void (*save)(HWND dlg, VucEntry* e, SceneDoc* doc) = nullptr;
};

struct PanelHostDef {
  const char* name = "";  // in the log
  int32_t dialog = 0;     // the template: prepared, announced on opening and closing
  int32_t wideDialog = 0;  // prepared as this one when the wide tracker view is on
  int32_t panel = -1;     // the slot in Panels() (-1: none)
  const PanelWindowDef* window = nullptr;  // a window of its own
  // After preparation, before the first refresh (the document may be null).
  void (*setup)(HWND dlg, SceneDoc* doc) = nullptr;
  void (*refresh)(SceneDoc& doc, HWND dlg, WPARAM flags) = nullptr;
  const PanelCommandRow* commands = nullptr;
  // False: the notification is no command (no events, nothing run).
  bool (*isCommand)(SceneDoc& doc, HWND dlg, int id, int code) = nullptr;
  // False: a command refreshes what it changed itself.
  bool refreshAfterCommand = true;
  // The command is recorded with the panel's key context after its events.
  bool keyContext = false;
  // WM_SPINNER_NOTIFY (its id and flags): true refreshes the panel.
  bool (*spinner)(SceneDoc& doc, HWND dlg, int id, int flags) = nullptr;
  // WM_REFRESH is left alone while this answers true (a drag under way).
  bool (*quiet)(SceneDoc& doc, HWND dlg, WPARAM flags) = nullptr;
  // WM_REDIT_CHANGED: the text of the edit control of the id was taken.
  void (*edited)(SceneDoc& doc, HWND dlg, int id) = nullptr;
  // WM_MAKE_OVERLAY: the panel's camera-view overlay is made again.
  void (*overlay)(SceneDoc& doc, HWND dlg) = nullptr;
  // The panel's own messages, before the host's: true when handled, with *result.
  bool (*message)(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) = nullptr;
  // On WM_DESTROY, before and after the close is announced.
  void (*closing)(HWND dlg, SceneDoc* doc) = nullptr;
  void (*closed)(HWND dlg, SceneDoc* doc) = nullptr;
};

// A panel's refresh and command functions in their plain forms.
template <void (*F)(SceneDoc&, HWND)>
void PanelRefresh(SceneDoc& doc, HWND dlg, WPARAM) {
  F(doc, dlg);
}
template <void (*F)(SceneDoc&, HWND, int, int)>
void PanelCommand(SceneDoc& doc, const PanelEvent& e) {
  F(doc, e.dlg, e.id, e.code);
}

// The document of a hosted panel.
SceneDoc* PanelDoc(HWND dlg);

// The dialog procedure's body for the panel def; logs what a message throws.
INT_PTR PanelHostMessage(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);
