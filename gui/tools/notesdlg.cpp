#include "tools/notesdlg.h"

#include <exception>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/drawnicons.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "tools/featpanel.h"
#include "uikit/ctlgeom.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/notesdlg.h"
#include "viewmodel/base/vucache.h"

namespace {

HWND g_dlg = nullptr;
HWND g_tips = nullptr;
SceneDoc* g_doc = nullptr;
// The note the text field was last filled from: a refresh of the same note
// leaves text being typed alone.
int64_t g_filled = 0;
ResizeAnchor g_textAnchor;

void Notify(int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, kind); }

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
  std::string t(static_cast<size_t>(n) + 1, '\0');
  if (n > 0) GetWindowTextA(w, t.data(), n + 1);
  t.resize(static_cast<size_t>(n));
  return t;
}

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
  if (text && (ruid != g_filled || GetFocus() != text) && FieldText(dlg) != v.text)
    SetWindowTextA(text, v.text.c_str());
  g_filled = ruid;
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, IDC_NOTE_COLOR))) {
    const COLORREF c = ShownColour(v);
    if (s->colour != c) {
      s->colour = c;
      InvalidateRect(s->window, nullptr, FALSE);
    }
  }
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
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
  if (IsWindow(dlg)) Fill(doc, dlg);
}

void CommitText(SceneDoc& doc, HWND dlg, const char* undoName) {
  if (NoteCommitText(doc, FieldText(dlg), undoName)) Changed(doc, dlg);
}

void Init(SceneDoc& doc, HWND dlg) {
  const IconSheet& icons = ProgramIconSheet();
  SetButtIcon(dlg, IDC_NOTE_BACK, icons, 23);
  SetButtIcon(dlg, IDC_NOTE_NEXT, icons, 25);
  SetButtIcon(dlg, IDC_NOTE_CREATE, icons, 8);
  SetButtIcon(dlg, IDC_NOTE_DELETE, icons, 13);
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, IDC_NOTE_COLOR))) s->owner = dlg;
  for (int32_t id : {IDC_NOTE_BEGIN, IDC_NOTE_END})
    SpinnerSetup(GetDlgItem(dlg, id), SPK_INT, 0, 0, kNoteFrameMax, 1);
  g_textAnchor = ResizeAnchor{};
  g_textAnchor.controlId = IDC_NOTE_TEXT;
  g_textAnchor.flags = ANCHOR_RIGHT | ANCHOR_BOTTOM;
  g_textAnchor.Apply(dlg);
  // The stored placement with its size (the window is resizable), else centred on its owner.
  VucEntry* e = VucAttach(kNoteSettingsVucId, 0, 1, dlg);
  PlaceDialogFromEntry(dlg, e);
  VucRect place;
  if (e && e->GetRect("placement", place) && place.right > place.left && place.bottom > place.top)
    SetWindowPos(dlg, nullptr, 0, 0, place.right - place.left, place.bottom - place.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  g_filled = 0;
  Fill(doc, dlg);
  if (!IsWindow(dlg)) return;
  ShowWindow(dlg, SW_SHOW);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const NoteTip& t : kNoteTips) ids.push_back(t.id), texts.push_back(t.text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  AddRefreshWindow(dlg);
}

// A control's command; true when it was the editor's.
bool Command(SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  switch (id) {
    case IDC_NOTE_TEXT:
      if (code == EN_KILLFOCUS) CommitText(doc, dlg, "Set note text");
      return true;
    case IDC_NOTE_COLOR: {
      // A colour dialog left with the colour shown (cancelled) keeps the default colour too.
      Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id));
      if (code != 0 || !s || s->colour == ShownColour(NoteSettingsValues(doc))) return true;
      if (NoteSettingsCommand(doc, id, static_cast<int32_t>(s->colour), "")) Changed(doc, dlg);
      return true;
    }
    case IDC_NOTE_SHOT:
      if (code == CBN_SELCHANGE) {
        const auto sel = static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
        if (NoteSettingsCommand(doc, id, sel, "")) Changed(doc, dlg);
      }
      return true;
    case IDC_NOTE_SHOWN:
    case IDC_NOTE_STATIONARY:
    case IDC_NOTE_DELETE:
    case IDC_NOTE_BEGIN_HERE:
    case IDC_NOTE_END_HERE:
    case IDC_NOTE_GO:
    case IDC_NOTE_CREATE:
    case IDC_NOTE_BACK:
    case IDC_NOTE_NEXT: {
      if (code != BN_CLICKED) return true;
      const int32_t checked = IsDlgButtonChecked(dlg, id) == BST_CHECKED ? 1 : 0;
      if (NoteSettingsCommand(doc, id, checked, FieldText(dlg))) Changed(doc, dlg);
      return true;
    }
    default: return false;
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    g_doc = reinterpret_cast<SceneDoc*>(lparam);
    g_dlg = hwnd;
    PrepareDialog(hwnd, IDD_NOTE_SETTINGS);
    Init(*g_doc, hwnd);
    Notify(IDD_NOTE_SETTINGS, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  if (!g_doc || hwnd != g_dlg) return FALSE;
  SceneDoc& doc = *g_doc;
  switch (msg) {
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == IDCANCEL) {
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return TRUE;
      }
      Notify(id, UIEV_BEFORE_COMMAND);
      Command(doc, hwnd, id, code);
      Notify(id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY: {
      const int32_t id = LOWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      if (s && NoteSettingsSpinner(doc, id, HIWORD(wparam), s->m.value)) Changed(doc, hwnd);
      return TRUE;
    }
    case WM_SIZE:
      g_textAnchor.Apply(hwnd);
      return FALSE;
    case WM_REFRESH:
      if (!(wparam & 1)) Fill(doc, hwnd);
      return TRUE;
    case WM_SAVE_VIEW_STATE:
      VucSaveWindow(hwnd);
      return TRUE;
    case WM_CLOSE:
      CommitText(doc, hwnd, "Edit note text");
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY:
      VucSaveWindow(hwnd);
      VucDetach(hwnd);
      Notify(IDD_NOTE_SETTINGS, UIEV_DIALOG_CLOSE);
      RemoveRefreshWindow(hwnd);
      if (g_tips) DestroyWindow(g_tips);
      g_tips = nullptr;
      g_dlg = nullptr;
      g_filled = 0;
      SetCurrentNote(doc, 0);
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

}  // namespace

INT_PTR CALLBACK NoteSettingsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Note Settings window: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Note Settings window: an unknown failure");
  }
  return FALSE;
}

HWND NoteSettingsWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void OpenNoteSettings(SceneDoc& doc, HWND parent, int32_t row) {
  const int32_t note = NoteToOpen(doc, row);
  if (note < 0) {
    if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, IDM_EDIT_ADDNOTE, 0);
    return;
  }
  SetCurrentNote(doc, GetNoteRuid(doc, note));
  if (HWND d = NoteSettingsWindow()) {
    Fill(doc, d);
    return;
  }
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_NOTE_SETTINGS), parent, NoteSettingsProc,
                     reinterpret_cast<LPARAM>(&doc));
}

void ShowNoteSettings(SceneDoc& doc, int32_t row) {
  HWND d = NoteSettingsWindow();
  if (!d || NoteToOpen(doc, row) < 0) return;
  SetCurrentNote(doc, GetNoteRuid(doc, row));
  Fill(doc, d);
}
