// The dialog procedure every document panel shares: the document in the
// window's user data, preparation, the panel slot, the events before and
// after each command, the refresh after it and on WM_REFRESH (its WPARAM the
// panel's refresh flags), spinner notices, the camera-view overlay, the close
// and the dialog colours. A panel gives a table of its controls' commands and
// its refresh function; messages of its own go to its message function first.
// The modal form below does the same for a dialog run over a state of its own.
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
// the screens and their scale, at the stored place as it stands, or either
// of these and else centred on its owner.
enum class PanelPlace { Checked, Stored, StoredOrCentred, CheckedOrCentred };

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
  int32_t dialog = 0;     // the template: prepared, announced on opening and closing (0: neither)
  // The template chosen as it opens (OpenHostedPanel), in place of dialog.
  int32_t (*dialogOf)(SceneDoc& doc) = nullptr;
  int32_t announced = 0;  // announced as this id (0: as its template)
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

// A panel's window of its own toggled: closed when open (true).
bool ClosePanelWindow(HWND open);
// The panel's window over the document, owned by the main window (null when not made).
HWND OpenPanelWindow(int32_t dialog, DLGPROC proc, SceneDoc& doc);

// The def's panel over the document in a window owned by the main window,
// of the template its dialogOf chooses now (null when not made).
HWND OpenHostedPanel(const PanelHostDef& def, DLGPROC proc, SceneDoc& doc);
// The template an open panel of the def was made from.
int32_t PanelDialogOf(const PanelHostDef& def, HWND dlg);

// The dialog procedure's body for the panel def; logs what a message throws.
INT_PTR PanelHostMessage(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- The modal form: a dialog run with DialogBoxParam over its caller's
// state. The host keeps the state, prepares the template, announces opening
// and closing, runs a control's command between the events before and after
// it and refreshes the dialog after it, ends the dialog on OK and Cancel,
// keeps its remembered place and moves its anchored controls on resizing.
// Its functions take the state as void*: ModalFn adapts typed ones.

struct ModalCommandRow {
  int id = 0;
  void (*run)(HWND dlg, void* state, const PanelEvent& e) = nullptr;
  int onlyCode = -1;  // other notifications of the control are not commands
};

// A control moved with the dialog's size (flags ANCHOR_* of uikit/ctlgeom.h).
struct ModalAnchor {
  int32_t id = 0;
  int32_t flags = 0;
};

// A template chosen as the dialog opens, and the id it is prepared and
// announced as (0: its own).
struct HostTemplate {
  int32_t dialog = 0;
  int32_t announced = 0;
};

struct ModalHostDef {
  const char* name = "";  // in the log
  int32_t dialog = 0;     // the template: prepared, announced on opening and closing (0: neither)
  HostTemplate (*templateOf)(void* state) = nullptr;  // chosen as it opens, in place of dialog
  bool prepare = true;    // false: the template keeps its own fonts and sizes
  // After preparation (and the remembered place's load), before the refresh.
  void (*setup)(HWND dlg, void* state) = nullptr;
  bool setsFocus = false;  // the setup gave a control the focus
  // After the setup, every command and spinner notice, while the dialog is open.
  void (*refresh)(HWND dlg, void* state) = nullptr;
  const ModalCommandRow* commands = nullptr;  // ends at the row of id 0
  // OK and Cancel (and the close box): false keeps the dialog open; without
  // a function the dialog ends.
  bool (*ok)(HWND dlg, void* state) = nullptr;
  bool (*cancel)(HWND dlg, void* state) = nullptr;
  INT_PTR okResult = IDOK, cancelResult = IDCANCEL;
  // The remembered place's view-cache id (0: none), the entry's own values
  // read before the setup and written on WM_SAVE_VIEW_STATE (the entry may be null).
  int32_t place = 0;
  void (*load)(HWND dlg, void* state, VucEntry* e) = nullptr;
  void (*save)(HWND dlg, void* state, VucEntry* e) = nullptr;
  const ModalAnchor* anchors = nullptr;  // ends at the row of id 0
  void (*sized)(HWND dlg, void* state) = nullptr;  // on WM_SIZE, after the anchored controls moved
  // WM_SPINNER_NOTIFY (its id and flags): true refreshes the dialog.
  bool (*spinner)(HWND dlg, void* state, int id, int flags) = nullptr;
  // The dialog's own messages, before the host's: true when handled, with *result.
  bool (*message)(HWND dlg, void* state, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) = nullptr;
  // On WM_DESTROY, after the close is announced (a window of its own: once
  // its place was saved, and with a null dialog when it was never made).
  void (*closed)(HWND dlg, void* state) = nullptr;
  // False: a command refreshes what it changed itself.
  bool refreshAfterCommand = true;
  // ---- a window of its own (OpenHostWindow)
  HWND* window = nullptr;  // the last one opened, null once it closed
  PanelPlace placing = PanelPlace::Checked;
  bool keepsSize = false;  // the stored place's size is taken too
  int32_t (*instance)(void* state) = nullptr;  // the place's view-cache instance (else 0)
  void (*closing)(HWND dlg, void* state) = nullptr;  // on WM_DESTROY, before its place is saved
  // Its view-cache entry by name, of the place's id (several windows of one id).
  const char* (*placeName)(void* state) = nullptr;
  int showCommand = SW_SHOW;
  bool okCancel = true;  // false: IDOK and IDCANCEL (Esc) are commands like the others
  WPARAM quietRefresh = 0;  // WM_REFRESH with one of these flags leaves it alone
  bool listed = true;  // refreshed with the other windows (false: its owner refreshes it)
  // Its closed runs on WM_NCDESTROY, once its controls are gone (they use the state).
  bool freesLate = false;
  // Each command holds the window (HostHold) while it runs.
  bool commandsHold = false;
  // ---- either form
  bool plainColours = false;    // the system's colours, not the preferences'
  bool quietCommands = false;   // no UI events before and after its commands
  bool announces = true;        // false: its opening and closing are not announced
};

// Runs the dialog over the state; answers DialogBoxParam's result.
INT_PTR RunModalDialog(const ModalHostDef& def, HWND owner, void* state);
// The same over a template built in memory.
INT_PTR RunModalTemplate(const ModalHostDef& def, const DLGTEMPLATE* tmpl, HWND owner, void* state);
// The state of an open dialog the host runs (null before its WM_INITDIALOG).
void* ModalStateOf(HWND dlg);
// Ends the host's dialog with the result (a window of its own is destroyed);
// it is refreshed no more.
void EndModalDialog(HWND dlg, INT_PTR result);

// ModalFn<F>: F(HWND, State&, more...) as the host calls it, with void*.
template <class F>
struct ModalAdapter;
template <class R, class S, class... A>
struct ModalAdapter<R (*)(HWND, S&, A...)> {
  template <R (*F)(HWND, S&, A...)>
  static R Call(HWND dlg, void* state, A... a) {
    return F(dlg, *static_cast<S*>(state), a...);
  }
};
template <auto F>
inline constexpr auto ModalFn = &ModalAdapter<decltype(F)>::template Call<F>;

// The modal form's dialog as a window of its own over the state, shown after
// its first refresh and refreshed with the other windows; OK and Cancel, Esc
// and the close box end it (its closed then frees what the state holds).
// Several may be open, each over its own state. Answers the window (null when
// it was not made or closed at once).
HWND OpenHostWindow(const ModalHostDef& def, HWND owner, void* state);

// The template an open dialog of the host was made from.
int32_t HostDialogOf(HWND dlg);

// A hold on a window of its own while a call it started runs: the window's
// end (EndModalDialog, its close box) waits until the last hold goes, and a
// window destroyed meanwhile keeps its state until then; its closed then
// runs, with a null dialog. Holds on a modal dialog only count.
class HostHold {
 public:
  explicit HostHold(HWND dlg);
  ~HostHold();
  HostHold(const HostHold&) = delete;
  HostHold& operator=(const HostHold&) = delete;

 private:
  void* frame_;
};

// A command that ends the dialog with the control's id.
void ModalEndWithId(HWND dlg, void* state, const PanelEvent& e);
