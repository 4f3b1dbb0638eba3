/*
 * Runs a single editing window that follows the document's current note. Fill copies the note's
 * view into the controls; the handlers send edits to the view model and, when it reports a change,
 * call Changed to redraw the views and refill the window. Text is sent when its field loses focus
 * or the window closes, not at each keystroke. The current note must be set before the window is
 * opened or filled, because Fill looks it up in the document.
 */
#include "tools/notesdlg.h"

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/drawnicons.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/panelset.h"
#include "controls/swatch.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "tools/featpanel.h"
#include "uikit/ctlgeom.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/notesdlg.h"
#include "viewmodel/base/vucache.h"

namespace {

// kHost hands its address to the window host, and nothing in these functions assigns it.
// NoteSettingsWindow checks that the handle is still alive.
HWND g_dlg = nullptr;
// Created in Setup and destroyed in Closed.
HWND g_tips = nullptr;
// The note the text field was last filled from: a refresh of the same note
// leaves text being typed alone.
int64_t g_filled = 0;

// Touches the box only when its state differs, which avoids needless repainting.
void Check(HWND dlg, int32_t id, bool on) {
  const UINT want = on ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, id) != want) CheckDlgButton(dlg, id, want);
}

void SpinnerShows(HWND dlg, int32_t id, int32_t value) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* s = ControlOf<Spinner>(w);
  if (s && s->m.value != value) SpinnerStore(w, value);
}

std::string FieldText(HWND dlg) {
  HWND w = GetDlgItem(dlg, IDC_NOTE_TEXT);
  const int n = w ? GetWindowTextLengthA(w) : 0;
  // One extra character makes room for the terminator, which the resize below drops again: a text
  // of 5 uses a buffer of 6 and returns 5. A missing field gives an empty string.
  std::string t(static_cast<size_t>(n) + 1, '\0');
  if (n > 0) GetWindowTextA(w, t.data(), n + 1);
  t.resize(static_cast<size_t>(n));
  return t;
}

// A note on the default colour shows the preference's background colour. Fill and ColourCommand
// both use this, so a picked colour is compared with what was really displayed.
COLORREF ShownColour(const NoteSettingsView& v) {
  return v.defaultColor ? PrefColorRef(PREFCOLOR_NOTE_BACK) : static_cast<COLORREF>(v.color);
}

// Fills the controls from the current note; closes the window when it is gone.
void Fill(SceneDoc& doc, HWND dlg) {
  const NoteSettingsView v = NoteSettingsValues(doc);
  if (v.row < 0) {
    DestroyWindow(dlg);
    return;
  }
  SetWindowTextA(dlg, v.title.c_str());
  HWND text = GetDlgItem(dlg, IDC_NOTE_TEXT);
  const int64_t ruid = CurrentNoteRuid(doc);
  // While note 7 is being typed in, a refresh for note 7 leaves the field alone; a switch to note
  // 9 replaces the text despite the focus. Equal text is not written again, as that would reset
  // the caret.
  if (text && (ruid != g_filled || GetFocus() != text) && FieldText(dlg) != v.text)
    SetWindowTextA(text, v.text.c_str());
  // Recorded only after the test above, which needs the previous note.
  g_filled = ruid;
  PanelSetSwatch(dlg, IDC_NOTE_COLOR, ShownColour(v), false);
  SpinnerShows(dlg, IDC_NOTE_BEGIN, v.begin);
  SpinnerShows(dlg, IDC_NOTE_END, v.end);
  Check(dlg, IDC_NOTE_SHOWN, v.shown != 0);
  Check(dlg, IDC_NOTE_STATIONARY, v.stationary != 0);
  HWND box = GetDlgItem(dlg, IDC_NOTE_SHOT);
  FillDropDownRows(box, v.shots);
  if (SendMessageA(box, CB_GETCURSEL, 0, 0) != v.shotIndex)
    SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(v.shotIndex), 0);
}

// After a change: the views redrawn, the panels refreshed, the editor refilled.
void Changed(SceneDoc& doc, HWND dlg) {
  // The host's own refresh after commands is switched off in kHost, so this is where an edit
  // reaches the rest of the program and the window itself.
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
  // The refreshes above may have closed the window. Fill in turn closes it if the change removed
  // the note.
  if (IsWindow(dlg)) Fill(doc, dlg);
}

// Nothing is redrawn unless the view model reports that the text was taken.
void CommitText(SceneDoc& doc, HWND dlg, const char* undoName) {
  if (NoteCommitText(doc, FieldText(dlg), undoName)) Changed(doc, dlg);
}

void Setup(HWND dlg, SceneDoc&) {
  const IconSheet& icons = ProgramIconSheet();
  SetButtIcon(dlg, IDC_NOTE_BACK, icons, 23);
  SetButtIcon(dlg, IDC_NOTE_NEXT, icons, 25);
  SetButtIcon(dlg, IDC_NOTE_CREATE, icons, 8);
  SetButtIcon(dlg, IDC_NOTE_DELETE, icons, 13);
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, IDC_NOTE_COLOR))) s->owner = dlg;
  // Both frame spinners hold whole frames from 0 to kNoteFrameMax, in steps of 1.
  for (int32_t id : {IDC_NOTE_BEGIN, IDC_NOTE_END})
    SpinnerSetup(GetDlgItem(dlg, id), SPK_INT, 0, 0, kNoteFrameMax, 1);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  // The two arrays run in parallel: the id and the text of a tip share an index.
  for (const NoteTip& t : kNoteTips) ids.push_back(t.id), texts.push_back(t.text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  // Forgets the note of an earlier window, so the first Fill is not mistaken for a refresh of the
  // same note.
  g_filled = 0;
}

void Refresh(HWND dlg, SceneDoc& doc) { Fill(doc, dlg); }

void TextCommand(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  // Waiting for the focus to leave sends a stretch of typing as one change instead of one for each
  // key.
  if (e.code == EN_KILLFOCUS) CommitText(doc, dlg, "Set note text");
}

// A colour dialog left with the colour shown (cancelled) keeps the default colour too.
void ColourCommand(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, e.id));
  // Other notification codes are ignored, and so is a colour equal to the one on display.
  if (e.code != 0 || !s || s->colour == ShownColour(NoteSettingsValues(doc))) return;
  if (NoteSettingsCommand(doc, e.id, static_cast<int32_t>(s->colour), "")) Changed(doc, dlg);
}

void ShotCommand(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  if (NoteSettingsCommand(doc, e.id, e.sel, "")) Changed(doc, dlg);
}

void ButtonCommand(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  // The field's text goes along with every button, so the command has what is typed at that
  // moment.
  if (NoteSettingsCommand(doc, e.id, e.checked, FieldText(dlg))) Changed(doc, dlg);
}

bool Spun(HWND dlg, SceneDoc& doc, int id, int flags) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  // A change from one spinner refills the window, so the other controls show whatever it altered
  // in the note.
  if (s && NoteSettingsSpinner(doc, id, flags, s->m.value)) Changed(doc, dlg);
  return false;
}

// Closing keeps the text being typed.
bool Close(HWND dlg, SceneDoc& doc) {
  // Runs while the field still exists, since its text is read from the window.
  CommitText(doc, dlg, "Edit note text");
  return true;
}

void Closed(HWND dlg, void* state) {
  // With no window there is nothing to clean up, and the document is not touched.
  if (!dlg) return;
  if (g_tips) DestroyWindow(g_tips);
  g_tips = nullptr;
  g_filled = 0;
  // A closed window leaves the document without a current note.
  SetCurrentNote(*static_cast<SceneDoc*>(state), 0);
}

// The text and colour rows name no notification code, so their handlers check e.code themselves.
// The row with id 0 ends the table.
constexpr ModalCommandRow kCommands[] = {
    {IDC_NOTE_TEXT, ModalFn<TextCommand>},
    {IDC_NOTE_COLOR, ModalFn<ColourCommand>},
    {IDC_NOTE_SHOT, ModalFn<ShotCommand>, CBN_SELCHANGE},
    {IDC_NOTE_SHOWN, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_STATIONARY, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_DELETE, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_BEGIN_HERE, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_END_HERE, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_GO, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_CREATE, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_BACK, ModalFn<ButtonCommand>, BN_CLICKED},
    {IDC_NOTE_NEXT, ModalFn<ButtonCommand>, BN_CLICKED},
    {0, nullptr},
};

// The text field is the one control tied to the right and bottom edges, so it takes up the space
// when the window is resized.
constexpr ModalAnchor kAnchors[] = {{IDC_NOTE_TEXT, ANCHOR_RIGHT | ANCHOR_BOTTOM}, {0, 0}};

// The document's own window: it follows the current note, resizes, and
// commits the text being typed when it closes.
const ModalHostDef kHost = {
    .name = "Note Settings window",
    .dialog = IDD_NOTE_SETTINGS,
    .setup = ModalFn<Setup>,
    .refresh = ModalFn<Refresh>,
    .commands = kCommands,
    .cancel = ModalFn<Close>,
    .place = kNoteSettingsVucId,
    .anchors = kAnchors,
    .spinner = ModalFn<Spun>,
    .closed = Closed,
    .refreshAfterCommand = false,
    .window = &g_dlg,
    .placing = PanelPlace::StoredOrCentred,
    .keepsSize = true,
    .quietRefresh = 1,
};

}  // namespace

HWND NoteSettingsWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void OpenNoteSettings(SceneDoc& doc, HWND parent, int32_t row) {
  const int32_t note = NoteToOpen(doc, row);
  if (note < 0) {
    // With no note to open, the request becomes the main window's command for adding one.
    if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, IDM_EDIT_ADDNOTE, 0);
    return;
  }
  SetCurrentNote(doc, GetNoteRuid(doc, note));
  // An open window is reused and refilled, so there is never a second one.
  if (HWND d = NoteSettingsWindow()) {
    Fill(doc, d);
    return;
  }
  OpenHostWindow(kHost, parent, &doc);
}

void ShowNoteSettings(SceneDoc& doc, int32_t row) {
  HWND d = NoteSettingsWindow();
  // Never opens a window: if none is open or the row leads to no note, the current note stays as
  // it is.
  if (!d || NoteToOpen(doc, row) < 0) return;
  SetCurrentNote(doc, GetNoteRuid(doc, row));
  Fill(doc, d);
}
