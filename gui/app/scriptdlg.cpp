/*
 * Runs a script's dialog object as a window, either modal or detached. Setup builds a row of
 * controls per visible item and fills in the values; clicks then pass through Command to Browse,
 * ItemClicked or the reset to defaults, and may run script functions through PushButton. OK reads
 * the controls back into the object. While the window lives, the object's window and its items'
 * control fields hold its handles, and Closing clears them. The window state sits on the caller's
 * stack for a modal run and on the heap, listed in g_detached, for a detached one.
 */
#include "controls/gui.h"

#include "app/scriptdlg.h"

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "app/tooltips.h"
#include "app/winutil.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/filedlg.h"
#include "controls/fonts.h"
#include "controls/panelhost.h"
#include "kodrel/interp.h"
#include "kodrel/kdvdialog.h"
#include "prefs/prefids.h"
#include "scene/doc.h"
#include "scripting/scriptdlg.h"
#include "scripting/scriptrun.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/docvalues.h"

namespace {

constexpr int32_t kProgramIcon = 150;

// One script dialog window. A detached one lives on the heap until its
// window and the functions running from it (holding it) are all done.
struct ScriptDlgWin {
  // Not owned: the object goes with the run's interpreter, so nothing may use it after
  // ReleaseKeptInterpreter.
  DialogObjectThing* d = nullptr;
  HWND hwnd = nullptr;
  bool detached = false;
  bool destroyed = false;  // the window is gone: the run's interpreter may go with it
};

// The detached windows, for the run's interpreter to go with the last of its windows.
std::vector<ScriptDlgWin*> g_detached;

// Null for an index out of range as well as for an item without a control. The reader methods
// below turn that into false and leave their output alone.
HWND ControlOfItem(DialogObjectThing& d, int32_t i) {
  return i >= 0 && i < d.ItemCount() ? static_cast<HWND>(d.Item(i).control) : nullptr;
}

// The controls as the engine reads them.
class Win32Controls final : public DialogControlReader {
 public:
  explicit Win32Controls(DialogObjectThing& d) : d_(d) {}
  bool Text(int32_t i, std::string& out) override {
    HWND c = ControlOfItem(d_, i);
    if (!c) return false;
    char buf[1024];
    buf[0] = 0;
    GetWindowTextA(c, buf, sizeof buf);
    out = buf;
    return true;
  }
  bool Checked(int32_t i, bool& on) override {
    HWND c = ControlOfItem(d_, i);
    if (!c) return false;
    // Any state other than unchecked counts as on.
    on = SendMessageA(c, BM_GETCHECK, 0, 0) != 0;
    return true;
  }
  bool Selection(int32_t i, int32_t& index) override {
    HWND c = ControlOfItem(d_, i);
    if (!c) return false;
    // With nothing chosen this is -1, and the call still reports success.
    index = static_cast<int32_t>(SendMessageA(c, CB_GETCURSEL, 0, 0));
    return true;
  }

 private:
  DialogObjectThing& d_;
};


void RefreshDialogControls(DialogObjectThing& d, int32_t index) {
  if (!d.window) return;
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    if (index >= 0 && i != index) continue;
    DialogItem& it = d.Item(i);
    HWND c = static_cast<HWND>(it.control);
    if (!c) continue;
    switch (it.code) {
      case DLG_CHECK:
      case DLG_RADIO:
        SendMessageA(c, BM_SETCHECK, it.number != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case DLG_CHOICE: {
        // The script may have changed the choices, so the list is built anew. Emptying it drops
        // the selection, which therefore has to be set after the texts are in.
        SendMessageA(c, CB_RESETCONTENT, 0, 0);
        for (int32_t k = 0; k < it.choiceTexts.Count(); ++k)
          SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it.choiceTexts[k]));
        SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(DialogChoiceSelection(it)), 0);
        InvalidateRect(c, nullptr, TRUE);
        break;
      }
      case DLG_STARTRADIO:
      case DLG_BUTTON:
      case DLG_HIDDEN:
        break;
      default:
        SetWindowTextA(c, DialogControlText(it).c_str());
        InvalidateRect(c, nullptr, TRUE);
        break;
    }
  }
}

HWND MakeControl(HWND parent, const DialogCtlDef& s, int32_t shift) {
  const char* cls = "Textr";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex = 0;
  switch (s.kind) {
    case DCK_LABEL: style |= 2; break;  // right-aligned
    case DCK_EDIT:
      cls = "EDIT";
      style |= WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
      break;
    case DCK_BROWSE:
    case DCK_BUTTON:
      cls = "Butt";
      style |= WS_TABSTOP;
      break;
    case DCK_CHECK:
      cls = "Chekr";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case DCK_RADIO:
      cls = "Chekr";
      // Unlike the check box, which toggles itself, the radio style here leaves its mark alone on
      // a click. ItemClicked sets the marks of the whole group.
      style |= WS_TABSTOP | BS_RADIOBUTTON;
      break;
    case DCK_CHOICE:
      cls = "Boxer";
      style |= WS_TABSTOP | CBS_DROPDOWNLIST;
      break;
    default: break;  // Info: left-aligned text
  }
  HWND c = CreateWindowExA(ex, cls, s.text.c_str(), style, s.x, s.y, s.width, s.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleA(nullptr), nullptr);
  if (c) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFontFor(shift)), TRUE);
  return c;
}

void BuildDialogControls(DialogObjectThing& d, HWND hwnd) {
  VucEntry* entry = VucAttachNamed(d.name.Text(), kScriptDialogVucId, hwnd);
  // Remembered values go into the object before any label or control is made from it. A dialog
  // marked startFresh takes neither the values nor, further down, the old position.
  if (entry && !d.startFresh) ApplyRememberedValues(d, *entry);
  const std::vector<std::string> labels = DialogRowLabels(d);
  int32_t top = DialogFirstRowTop(d.dpiShift);
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    DialogItem& it = d.Item(i);
    // Cleared for every item, so one without a row cannot keep a handle from an earlier window.
    it.control = nullptr;
    if (!DialogItemHasRow(it.code)) continue;
    const std::vector<DialogCtlDef> ctls = DialogRowControls(d, i, top, labels[i]);
    // The first definition is the label, the second the main control, and the others are extras of
    // the same row. Fewer than two make no row.
    if (ctls.size() < 2) continue;
    HWND label = MakeControl(hwnd, ctls[0], d.dpiShift);
    HWND main = MakeControl(hwnd, ctls[1], d.dpiShift);
    // Without its main control the row is dropped, label included, and top does not move, so the
    // next item takes the place.
    if (!main) {
      if (label) DestroyWindow(label);
      continue;
    }
    it.control = main;
    for (size_t k = 2; k < ctls.size(); ++k) MakeControl(hwnd, ctls[k], d.dpiShift);
    top += DialogRowStep(d.dpiShift);
  }
  // A detached window has no OK, Cancel or defaults button, in line with Ok and Cancel refusing to
  // act for it. A modal one has its template buttons moved into place instead.
  if (d.detached) {
    for (int id : {IDOK, IDCANCEL, kScriptDialogDefaults})
      if (HWND b = GetDlgItem(hwnd, id)) DestroyWindow(b);
  } else {
    for (const DialogButtonPlace& b : DialogButtonPlaces(d.dpiShift))
      if (HWND w = GetDlgItem(hwnd, b.id)) SetWindowPos(w, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER);
  }
  int32_t width = 0, height = 0;
  DialogClientSize(d, top, width, height);
  RECT r = {0, 0, width, height};
  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // The DPI comes from the window if the system offers that call, else from its monitor, else it
  // is taken as 96. The function pointers are null where Windows lacks them.
  UINT dpi = pGetDpiForWindow ? pGetDpiForWindow(hwnd) : 0;
  if (!dpi && pGetDpiForMonitor) {
    UINT dx = 0, dy = 0;
    if (pGetDpiForMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), 0, &dx, &dy) == S_OK) dpi = dx;
  }
  if (!dpi) dpi = 96;
  // Grows the client rectangle by caption and borders. Its left and top may turn negative, so only
  // the differences between its edges are used from here on.
  if (pAdjustWindowRectExForDpi)
    pAdjustWindowRectExForDpi(&r, style, FALSE, ex, dpi);
  else
    AdjustWindowRectEx(&r, style, FALSE, ex);
  RECT now;
  GetWindowRect(hwnd, &now);
  int32_t left = now.left, topPos = now.top;
  if (entry && !d.startFresh) RememberedPosition(*entry, left, topPos);
  // A tall dialog grown from its template's place stays on its monitor, so
  // that its last rows can be reached.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
    const LONG h = r.bottom - r.top, w = r.right - r.left;
    // The bottom is checked before the top, so a dialog too tall for the screen keeps its top rows
    // in view. With a work area from 0 to 1000 and a height of 1200, topPos first becomes -200 and
    // then 0. Right and left work the same way.
    if (topPos + h > mi.rcWork.bottom) topPos = mi.rcWork.bottom - h;
    if (topPos < mi.rcWork.top) topPos = mi.rcWork.top;
    if (left + w > mi.rcWork.right) left = mi.rcWork.right - w;
    if (left < mi.rcWork.left) left = mi.rcWork.left;
  }
  SetWindowPos(hwnd, nullptr, left, topPos, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, SW_SHOW);
}

// Frees what a detached window owned once nothing runs in it any more.
void FreeDetached(ScriptDlgWin* st) {
  // Several detached windows can share one interpreter, which is released only with the last of
  // them, and only if this window was really destroyed. After a failed open destroyed is still
  // false, so the interpreter stays, and with it the object that CreateModeless still writes to.
  KdvInterp* in = st->d->Interp();
  bool last = true;
  for (ScriptDlgWin* o : g_detached)
    if (o != st && o->d->Interp() == in) last = false;
  for (size_t i = 0; i < g_detached.size(); ++i)
    if (g_detached[i] == st) g_detached.erase(g_detached.begin() + static_cast<std::ptrdiff_t>(i));
  const bool release = st->destroyed && last;
  delete st;
  // With it go the run's dialog objects.
  if (release) ReleaseKeptInterpreter(in);
}

// A click that runs a script function; false when a modal window closed.
bool PushButton(ScriptDlgWin* st, const char* function) {
  DialogObjectThing& d = *st->d;
  Win32Controls controls(d);
  bool ok = false;
  {
    HostHold hold(st->hwnd);
    // Copied because the name comes from the item's own text, which the script may change while it
    // runs.
    const std::string fn = function;
    ok = DialogButtonPushed(d, controls, fn.c_str());
  }
  if (!ok && !st->detached && !st->destroyed) {
    // Cleared before the dialog ends, so a late refresh finds no window. The result 0 reaches the
    // script as kDialogCancelled.
    d.window = nullptr;
    EndModalDialog(st->hwnd, 0);
  }
  return ok;
}

// Lets the user pick a file or folder for item i, then stores it in the object, shows it and runs
// the item's function. A cancelled chooser changes nothing and runs nothing.
void Browse(ScriptDlgWin* st, int32_t i) {
  DialogObjectThing& d = *st->d;
  if (i < 0 || i >= d.ItemCount()) return;
  DialogItem& it = d.Item(i);
  std::string chosen;
  if (it.code == DLG_OPENFILE || it.code == DLG_SAVEFILE) {
    const std::string filter = ScriptDialogFilter(it.label.Text(), it.fileTypes.Text());
    char path[1000];
    std::strncpy(path, it.value.Text(), sizeof path - 1);
    // strncpy writes no terminator when the value has 999 bytes or more, so the last byte is set
    // by hand.
    path[sizeof path - 1] = 0;
    const bool save = it.code == DLG_SAVEFILE;
    if (!AskFileNameBuf(save, path, sizeof path, filter.c_str(), it.label.Text(), st->hwnd,
                        save ? PREF_FOLDER_EXPORT : PREF_FOLDER_IMPORT))
      return;
    chosen = path;
  } else if (it.code == DLG_PATH) {
    if (!BrowseForFolder(st->hwnd, chosen)) return;
  } else {
    return;
  }
  // Stored before the function runs, so the script already sees the new path.
  it.value.Assign(chosen.c_str());
  if (it.control) SetWindowTextA(static_cast<HWND>(it.control), chosen.c_str());
  if (it.function.Len() > 0) PushButton(st, it.function.Text());
}

void ItemClicked(ScriptDlgWin* st, int32_t i) {
  DialogObjectThing& d = *st->d;
  if (i < 0 || i >= d.ItemCount()) return;
  DialogItem& it = d.Item(i);
  if (it.code == DLG_RADIO) {
    // A radio group lies between DLG_STARTRADIO items. With items start, radio, radio, start,
    // radio and a click on index 2, first goes back to 1; the loop then clears item 1, sets item 2
    // and stops at index 3.
    int32_t first = i;
    while (first > 0 && d.Item(first - 1).code != DLG_STARTRADIO) --first;
    for (int32_t k = first; k < d.ItemCount() && d.Item(k).code != DLG_STARTRADIO; ++k) {
      DialogItem& r = d.Item(k);
      // Other kinds of item may stand inside a group and keep their values.
      if (r.code != DLG_RADIO) continue;
      r.number = k == i ? 1 : 0;
      if (r.control) SendMessageA(static_cast<HWND>(r.control), BM_SETCHECK, k == i ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (it.function.Len() > 0) PushButton(st, it.function.Text());
    return;
  }
  // A check box's new state is not stored here; it is read from the control later. Without a
  // function the click has no further effect.
  if ((it.code == DLG_BUTTON || it.code == DLG_CHECK) && it.function.Len() > 0) PushButton(st, it.function.Text());
}

void Setup(HWND hwnd, ScriptDlgWin& st) {
  DialogObjectThing& d = *st.d;
  st.hwnd = hwnd;
  d.window = hwnd;
  // Needed before BuildDialogControls, which sizes rows, fonts and buttons by it. The tips and the
  // final refresh come after it, since both look for finished controls.
  d.dpiShift = IsHighDpi(hwnd) ? 1 : 0;
  KdvInterp* in = d.Interp();
  const std::string exportType = in && in->doc ? SceneExportType(*in->doc) : std::string();
  SetWindowTextA(hwnd, ScriptDialogCaption(d, exportType.c_str()).c_str());
  HINSTANCE inst = GetModuleHandleA(nullptr);
  HICON icon = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(kProgramIcon), IMAGE_ICON, 16, 16, 0));
  if (icon) SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  BuildDialogControls(d, hwnd);
  for (int32_t k = 0; k < d.tips.Count(); ++k) {
    HWND c = GetDlgItem(hwnd, d.tips[k].id);
    if (!c) continue;
    // There may be fewer keys than tips; a tip without one is passed on with an empty key.
    const char* key = k < d.tipKeys.Count() ? d.tipKeys[k] : "";
    AttachTooltip(c, TranslateDialogTip(key, d.tips[k].text).c_str());
  }
  RefreshDialogControls(d, -1);
}

// OK reads the controls (kept open when a value had to be corrected);
// a detached window has neither.
bool Ok(HWND hwnd, ScriptDlgWin& st) {
  DialogObjectThing& d = *st.d;
  if (st.detached) return false;
  Win32Controls controls(d);
  // Counts the values that had to be corrected. If there are any, the corrected ones are shown,
  // the user is told and false keeps the dialog open for another look.
  const int32_t corrected = ReadDialogControls(d, controls);
  if (corrected > 0) {
    RefreshDialogControls(d, -1);
    MessageBoxA(hwnd, OutOfRangeMessage(corrected).c_str(), ScriptDialogBoxCaption(d).c_str(), MB_OK);
    return false;
  }
  d.window = nullptr;
  return true;
}

bool Cancel(HWND, ScriptDlgWin& st) {
  if (st.detached) return false;
  st.d->window = nullptr;
  return true;
}

void Command(HWND, ScriptDlgWin& st, const PanelEvent& e) {
  DialogObjectThing& d = *st.d;
  if (e.id == kScriptDialogDefaults) {
    // Changes only the object, so the controls need the refresh that follows.
    d.ResetDialogValues(true);
    RefreshDialogControls(d, -1);
  } else if (e.id >= kDialogBrowseIdBase && e.id < kDialogBrowseIdBase + d.ItemCount()) {
    Browse(&st, e.id - kDialogBrowseIdBase);
  } else if (e.id >= kDialogItemIdBase && e.id < kDialogItemIdBase + d.ItemCount() && e.code == 0) {
    // Code 0 is a plain click; change and focus notices from edit fields and lists have other
    // codes and stop here.
    ItemClicked(&st, e.id - kDialogItemIdBase);
  }
}

// The remembered values and place; a detached window reloads on refresh; the
// close box ends a modal one without events and waits for the functions
// running from a detached one.
bool Message(HWND hwnd, ScriptDlgWin& st, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  *result = 1;
  switch (msg) {
    case WM_SAVE_VIEW_STATE: {
      if (VucEntry* entry = VucSaveWindow(hwnd)) {
        Win32Controls controls(*st.d);
        // The controls are read first, so values typed but not confirmed with OK are remembered
        // too.
        ReadDialogControls(*st.d, controls);
        StoreRememberedValues(*st.d, *entry);
      }
      return true;
    }
    case WM_REFRESH: {
      if (!st.detached) return false;
      Win32Controls controls(*st.d);
      HostHold hold(hwnd);
      ReloadScriptDialog(*st.d, controls);
      return true;
    }
    case WM_CLOSE:
      // A modal object lets go of its window at once, while a detached one keeps it until Closing
      // runs, as its functions may still be busy.
      if (!st.detached) st.d->window = nullptr;
      EndModalDialog(hwnd, 0);
      return true;
    default: return false;
  }
}

// The window goes: its controls are the dialog object's no more.
void Closing(HWND hwnd, ScriptDlgWin& st) {
  DialogObjectThing& d = *st.d;
  VucDetach(hwnd);
  d.window = nullptr;
  // Drops all control handles, so later reads and refreshes find null instead of dead windows. The
  // destroyed flag then allows FreeDetached to release the interpreter.
  for (int32_t i = 0; i < d.ItemCount(); ++i) d.Item(i).control = nullptr;
  st.destroyed = true;
}

const ModalCommandRow kCommands[] = {{0, ModalFn<Command>}};

// Modal, or detached: a window of its own, listed for refreshes, whose
// commands hold it.
const ModalHostDef kScriptHost = {
    .name = "Script",
    .dialog = kScriptDialogResource,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
    .ok = ModalFn<Ok>,
    .cancel = ModalFn<Cancel>,
    .okResult = 1,
    .cancelResult = 0,
    .message = ModalFn<Message>,
    .closed = [](HWND hwnd, void* state) {
      // A detached state is freed here. A modal one lives on ShowModal's stack and must not be
      // deleted, so only its handles are cleared, and only if a window ever existed.
      auto* st = static_cast<ScriptDlgWin*>(state);
      if (st->detached) {
        FreeDetached(st);
      } else if (hwnd) {
        Closing(hwnd, *st);
      }
    },
    .refreshAfterCommand = false,
    .closing = ModalFn<Closing>,
    .commandsHold = true,
};

class Win32ScriptDialogHooks final : public ScriptDialogHooks {
 public:
  int32_t ShowModal(DialogObjectThing& d) override {
    // Batch runs show nothing: the values stand as for a repeated export.
    KdvInterp* in = d.Interp();
    if (in && in->doc && in->doc->batch_job) return kDialogNotShown;
    ScriptDlgWin st;
    st.d = &d;
    const INT_PTR r = RunModalDialog(kScriptHost, GetDlgOwner(), &st);
    d.window = nullptr;
    // The host's okResult is 1; every other answer, a failure to open included, counts as
    // cancelled.
    return r == 1 ? kDialogOk : kDialogCancelled;
  }
  bool CreateModeless(DialogObjectThing& d) override {
    KdvInterp* in = d.Interp();
    if (in && in->doc && in->doc->batch_job) return false;
    auto* st = new ScriptDlgWin;
    st->d = &d;
    st->detached = true;
    // Listed before the window opens, because a failed open already runs the closed callback,
    // which takes the entry out and deletes st. After such a failure only d may be used.
    g_detached.push_back(st);
    if (!OpenHostWindow(kScriptHost, AppMainWnd, st)) {  // its closed freed it
      d.window = nullptr;
      return false;
    }
    return true;
  }
  void RefreshControl(DialogObjectThing& d, int32_t index) override { RefreshDialogControls(d, index); }
};

Win32ScriptDialogHooks g_hooks;

}  // namespace

ScriptDialogHooks& ProgramScriptDialogHooks() { return g_hooks; }
