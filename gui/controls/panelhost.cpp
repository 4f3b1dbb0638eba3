/*
 * Runs dialogs from tables of callbacks, in two forms. PanelHostMessage serves document panels and
 * keeps the SceneDoc pointer in GWLP_USERDATA; ModalHostProc serves dialogs over a caller's void*
 * state and keeps a ModalFrame there instead, so PanelDoc and FrameOf must not be used on each
 * other's windows. Commands are looked up with RowOf, run by RunBetweenEvents and usually followed
 * by a refresh. A callback may destroy its window, and in the second form free the frame with it,
 * which is why IsWindow is asked before either is used again. Exceptions are logged at the outer
 * procedure instead of crossing into Windows.
 */
#include "controls/panelhost.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/textctl.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/base/vucache.h"

namespace {

// The row for the control's notification; none when the control has rows
// but none for it.
template <class Row>
const Row* RowOf(const Row* rows, int id, int code) {
  if (!rows) return nullptr;
  bool listed = false;
  for (; rows->id; ++rows) {
    if (rows->id != id) continue;
    if (rows->onlyCode < 0 || rows->onlyCode == code) return rows;
    listed = true;
  }
  // The loop has stopped at the closing row of id 0, which is the catch-all if it has a run. A
  // control with rows of its own does not fall through to it: given a row for id 5 with onlyCode
  // 1, id 5 with code 2 yields null, while id 6 with code 2 gets the catch-all.
  if (listed || !rows->run || (rows->onlyCode >= 0 && rows->onlyCode != code)) return nullptr;
  return rows;
}

// The control's command between the events before and after it.
template <class Run>
void RunBetweenEvents(HWND dlg, WPARAM wparam, Run run, bool announce = true) {
  PanelEvent e;
  e.dlg = dlg;
  e.id = LOWORD(wparam);
  e.code = HIWORD(wparam);
  ControlHooks& ctl = CurrentControlHooks();
  if (announce) ctl.NotifyUiEvent(e.id, dlg, UIEV_BEFORE_COMMAND);
  // Read after the before-event, so run sees the control as that event's receivers left it.
  e.checked = SendDlgItemMessageA(dlg, e.id, BM_GETCHECK, 0, 0) == BST_CHECKED;
  e.sel = static_cast<int32_t>(SendDlgItemMessageA(dlg, e.id, CB_GETCURSEL, 0, 0));
  run(e);
  // Sent even when run has destroyed dlg, so only the saved id and handle are used here.
  if (announce) ctl.NotifyUiEvent(e.id, dlg, UIEV_AFTER_COMMAND);
}

INT_PTR ColourMessage(UINT msg, WPARAM wparam) {
  LRESULT colour = 0;
  // The WM_CTLCOLOR messages take their brush straight from the dialog procedure's return value; 0
  // leaves the message to the default handling.
  return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
}

void LogFailure(const char* name, const char* form, const char* what) {
  LogTimestamped((std::string(name) + form + what).c_str());
}

VucWindow AsVuc(HWND dlg) { return reinterpret_cast<VucWindow>(dlg); }

// A window of its own at its remembered place (the entry may be null).
void PlaceAt(HWND dlg, PanelPlace how, VucEntry* e, bool keepsSize) {
  VucRect r;
  const bool checked = how == PanelPlace::Checked || how == PanelPlace::CheckedOrCentred;
  if (e && (checked ? e->GetPlacement(r) : e->GetRect("placement", r)) && r.right > r.left) {
    // The width was checked above, the height only matters here. A stored 100,100,400,100 still
    // gives the position, but its empty height keeps the window at its present size.
    const UINT size = keepsSize && r.bottom > r.top ? 0 : SWP_NOSIZE;
    SetWindowPos(dlg, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, size | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (how == PanelPlace::StoredOrCentred || how == PanelPlace::CheckedOrCentred) {
    PlaceDialogFromEntry(dlg, nullptr);  // centred on its owner
  }
}

void PlaceWindow(const PanelWindowDef& w, HWND dlg, SceneDoc* doc) {
  VucEntry* e = VucAttach(w.place, 0, 1, AsVuc(dlg));
  if (w.load) w.load(dlg, e, doc);
  // The false means that only the position is restored; the panel keeps the size it has.
  PlaceAt(dlg, w.placing, e, false);
  AddRefreshWindow(dlg);
}

constexpr char kPanelDialogProp[] = "ZvPanelDialog";
int32_t g_openingPanel = 0;  // the template OpenHostedPanel is making

// A panel whose template is chosen as it opens keeps it on the window.
int32_t TakeTemplate(const PanelHostDef& def, HWND dlg) {
  if (!def.dialogOf) return def.dialog;
  SceneDoc* doc = PanelDoc(dlg);
  // The id OpenHostedPanel created the window from wins over asking dialogOf again, which might
  // answer differently by now. A panel opened by other means has only its document to ask.
  const int32_t dialog = g_openingPanel ? g_openingPanel : doc ? def.dialogOf(*doc) : 0;
  // Cleared at once, so that another panel opened from this one's setup or refresh does not take
  // the id as its own.
  g_openingPanel = 0;
  // The property holds the number itself, not a real handle; PanelDialogOf casts it back.
  SetPropA(dlg, kPanelDialogProp, reinterpret_cast<HANDLE>(static_cast<intptr_t>(dialog)));
  return dialog;
}

INT_PTR InitDialog(const PanelHostDef& def, HWND dlg, LPARAM lparam) {
  // Stored before any callback runs, since they and PanelDoc find the document here.
  SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
  const int32_t dialog = TakeTemplate(def, dlg);
  if (dialog) PrepareDialog(dlg, def.wideDialog && PrefInt(PREF_widetrkvu, 0) ? def.wideDialog : dialog);
  // The slot and the window pointer are filled before setup and refresh, so code reached from
  // those can already find the panel.
  if (def.panel >= 0) Panels().wnd[def.panel] = dlg;
  if (def.window) *def.window->window = dlg;
  SceneDoc* doc = PanelDoc(dlg);
  if (def.setup) def.setup(dlg, doc);
  if (def.window) PlaceWindow(*def.window, dlg, doc);
  if (doc && def.refresh) def.refresh(*doc, dlg, 0);
  if (def.window) {
    ShowWindow(dlg, SW_SHOW);
    if (doc && def.window->redraws) CurrentCarrierHooks().RedrawAll(*doc);
  }
  if (dialog) CurrentControlHooks().NotifyUiEvent(def.announced ? def.announced : dialog, dlg, UIEV_DIALOG_OPEN);
  // Nonzero lets the dialog manager give the focus to the first control that takes it.
  return 1;
}

INT_PTR Command(const PanelHostDef& def, HWND dlg, WPARAM wparam) {
  SceneDoc* doc = PanelDoc(dlg);
  if (!doc) return 0;
  const int id = LOWORD(wparam), code = HIWORD(wparam);
  const PanelCommandRow* row = RowOf(def.commands, id, code);
  // A vetoed or unlisted notification returns before RunBetweenEvents, so no events go out for it.
  if (!row || (def.isCommand && !def.isCommand(*doc, dlg, id, code))) return 0;
  RunBetweenEvents(dlg, wparam, [&](const PanelEvent& ev) { row->run(*doc, ev); });
  if (def.keyContext) KeyContextOf(dlg, wparam);
  const bool quiet = !def.refreshAfterCommand || (row->quietCode >= 0 && code == row->quietCode);
  // The command may have closed the panel; refresh must not be given a dead window.
  if (!quiet && IsWindow(dlg) && def.refresh) def.refresh(*doc, dlg, 0);
  return 1;
}

INT_PTR SpinnerNotice(const PanelHostDef& def, HWND dlg, WPARAM wparam) {
  SceneDoc* doc = PanelDoc(dlg);
  if (doc && def.spinner(*doc, dlg, LOWORD(wparam), HIWORD(wparam)) && IsWindow(dlg) && def.refresh)
    def.refresh(*doc, dlg, 0);
  return 1;
}

INT_PTR Refresh(const PanelHostDef& def, HWND dlg, WPARAM flags) {
  SceneDoc* doc = PanelDoc(dlg);
  // The flags come from the sender of WM_REFRESH; the host's own refreshes after commands and
  // spinner notices pass 0 and do not ask quiet.
  if (doc && def.refresh && !(def.quiet && def.quiet(*doc, dlg, flags))) def.refresh(*doc, dlg, flags);
  return 1;
}

INT_PTR Destroy(const PanelHostDef& def, HWND dlg) {
  SceneDoc* doc = PanelDoc(dlg);
  const PanelWindowDef* w = def.window;
  // Detaching asks for WM_SAVE_VIEW_STATE, so the window's save runs before closing. WindowDestroy
  // in the modal form has the two the other way round.
  if (w) VucDetach(AsVuc(dlg));
  if (def.closing) def.closing(dlg, doc);
  // For a panel with dialogOf this reads the window property, so the property is removed only at
  // the end.
  if (const int32_t dialog = PanelDialogOf(def, dlg))
    CurrentControlHooks().NotifyUiEvent(def.announced ? def.announced : dialog, dlg, UIEV_DIALOG_CLOSE);
  if (w) {
    RemoveRefreshWindow(dlg);
    // Cleared only if it still names this window; another one may have been recorded since.
    if (*w->window == dlg) *w->window = nullptr;
    if (w->tips && *w->tips) DestroyWindow(*w->tips);
    if (w->tips) *w->tips = nullptr;
  }
  if (def.closed) def.closed(dlg, doc);
  if (def.panel >= 0) OnPanelDestroyed(def.panel, dlg);
  if (def.dialogOf) RemovePropA(dlg, kPanelDialogProp);
  return 0;
}

// A window of its own: closing (and Esc) ends it; its place is saved.
bool WindowMessage(const PanelWindowDef& w, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  // lparam is the sending control's window, so a click on a Cancel button is not caught here and
  // goes on to the command table.
  if (w.escCloses && msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0) {
    // Sent as a message instead of destroying directly, so the def's message function gets to see
    // the close.
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    return true;
  }
  if (msg == WM_CLOSE) {
    // Fetched first, because the user data cannot be read once the window is destroyed. The views
    // are redrawn afterwards, when the panel is no longer there.
    SceneDoc* doc = PanelDoc(dlg);
    DestroyWindow(dlg);
    if (doc && w.redraws) CurrentCarrierHooks().RedrawAll(*doc);
    return true;
  }
  if (msg != WM_SAVE_VIEW_STATE) return false;
  VucEntry* e = VucSaveWindow(AsVuc(dlg));
  if (w.save) w.save(dlg, e, PanelDoc(dlg));
  return true;
}

INT_PTR Handle(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  // This comes before WM_INITDIALOG and WM_DESTROY too: a message function that answers true for
  // one of them replaces InitDialog or Destroy altogether.
  if (def.message && def.message(dlg, msg, wparam, lparam, &result)) return result;
  if (def.window && WindowMessage(*def.window, dlg, msg, wparam, lparam)) return msg == WM_SAVE_VIEW_STATE ? 0 : 1;
  switch (msg) {
    case WM_INITDIALOG: return InitDialog(def, dlg, lparam);
    case WM_COMMAND: return Command(def, dlg, wparam);
    case WM_REFRESH: return Refresh(def, dlg, wparam);
    case WM_SPINNER_NOTIFY:
      if (!def.spinner) break;
      return SpinnerNotice(def, dlg, wparam);
    case WM_REDIT_CHANGED:
      if (!def.edited) break;
      if (SceneDoc* doc = PanelDoc(dlg)) def.edited(*doc, dlg, LOWORD(wparam));
      return 1;
    case WM_MAKE_OVERLAY:
      if (!def.overlay) break;
      if (SceneDoc* doc = PanelDoc(dlg)) def.overlay(*doc, dlg);
      return 1;
    case WM_DESTROY: return Destroy(def, dlg);
    default: break;
  }
  return ColourMessage(msg, wparam);
}

}  // namespace

SceneDoc* PanelDoc(HWND dlg) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(dlg, GWLP_USERDATA)); }

bool ClosePanelWindow(HWND open) {
  if (!open) return false;
  SendMessageA(open, WM_CLOSE, 0, 0);
  return true;
}

HWND OpenPanelWindow(int32_t dialog, DLGPROC proc, SceneDoc& doc) {
  // Only the document's address is kept on the window, so the document must outlive the panel.
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog), AppMainWnd, proc,
                            reinterpret_cast<LPARAM>(&doc));
}

HWND OpenHostedPanel(const PanelHostDef& def, DLGPROC proc, SceneDoc& doc) {
  const int32_t dialog = def.dialogOf ? def.dialogOf(doc) : def.dialog;
  // WM_INITDIALOG arrives inside the create call, so the id is needed only that long. The reset
  // below covers a window that never got as far as TakeTemplate.
  g_openingPanel = dialog;
  HWND w = OpenPanelWindow(dialog, proc, doc);
  g_openingPanel = 0;
  return w;
}

int32_t PanelDialogOf(const PanelHostDef& def, HWND dlg) {
  if (!def.dialogOf) return def.dialog;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(GetPropA(dlg, kPanelDialogProp)));
}

INT_PTR PanelHostMessage(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(def, dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogFailure(def.name, " panel: ", e.what());
  } catch (...) {
    LogFailure(def.name, " panel: ", "an unknown failure");
  }
  return 0;
}

// ---- the modal form

namespace {

// What the host keeps for an open modal dialog, in its user data.
struct ModalFrame {
  const ModalHostDef* def = nullptr;
  void* state = nullptr;
  HWND dlg = nullptr;
  int32_t dialog = 0, announced = 0;  // its template, and what it is prepared and announced as
  std::vector<ResizeAnchor> anchors;
  // Set once the end has begun. A modal dialog still exists for a while after EndDialog, so
  // IsWindow alone would not stop a late refresh.
  bool ended = false;
  bool modeless = false;  // a window of its own
  bool destroyed = false;  // a window past WM_DESTROY that frees its state late
  bool* began = nullptr;  // set on WM_INITDIALOG for its opener
  int32_t holds = 0;          // HostHold
  bool closePending = false;  // ended while held
  bool gone = false;          // past WM_NCDESTROY while held
};

// The frame of a dialog over the state, its template chosen.
void BeginFrame(ModalFrame& f, const ModalHostDef& def, void* state) {
  f.def = &def;
  f.state = state;
  const HostTemplate t = def.templateOf ? def.templateOf(state) : HostTemplate{def.dialog, def.dialog};
  f.dialog = t.dialog;
  // A HostTemplate of {20, 0} is built, prepared and announced as 20; {20, 30} is built from 20
  // but prepared and announced as 30.
  f.announced = t.announced ? t.announced : t.dialog;
}

ModalFrame* FrameOf(HWND dlg) { return reinterpret_cast<ModalFrame*>(GetWindowLongPtrA(dlg, GWLP_USERDATA)); }

void RefreshModal(ModalFrame& f, HWND dlg) {
  if (!f.ended && f.def->refresh) f.def->refresh(dlg, f.state);
}

void PlaceModal(ModalFrame& f, HWND dlg) {
  const ModalHostDef& def = *f.def;
  const int32_t instance = def.instance ? def.instance(f.state) : 0;
  VucEntry* e = f.modeless && def.placeName ? VucAttachNamed(def.placeName(f.state), def.place, AsVuc(dlg))
                                            : VucAttach(def.place, instance, f.modeless ? 1 : 0, AsVuc(dlg));
  // The load runs even when no place was stored, so it has to accept a null entry.
  if (def.load) def.load(dlg, f.state, e);
  VucRect r;
  if (f.modeless)
    PlaceAt(dlg, def.placing, e, def.keepsSize);
  else if (e && e->GetRect("placement", r) && r.right > r.left)
    SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// A window of its own is listed before its first refresh, which may close it.
void ListWindow(ModalFrame& f, HWND dlg) {
  if (f.def->window) *f.def->window = dlg;
  if (f.def->listed) AddRefreshWindow(dlg);
}

// The dialog's opening or closing, for a dialog of a template id.
void AnnounceModal(const ModalFrame& f, HWND dlg, int32_t kind) {
  if (f.announced && f.def->announces) CurrentControlHooks().NotifyUiEvent(f.announced, dlg, kind);
}

INT_PTR InitModal(ModalFrame& f, HWND dlg) {
  const ModalHostDef& def = *f.def;
  // Messages that come before this find no frame and are answered 0 by ModalHostProc.
  SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&f));
  f.dlg = dlg;
  if (f.began) *f.began = true;  // the window owns the frame from here
  // The flag lives on OpenHostWindow's stack, so the pointer is dropped as soon as it has served.
  f.began = nullptr;
  if (def.prepare) PrepareDialog(dlg, f.announced);
  for (const ModalAnchor* a = def.anchors; a && a->id; ++a) {
    ResizeAnchor r;
    r.controlId = a->id;
    r.flags = a->flags;
    // Applied once before the stored place can change the dialog's size; the same object is then
    // kept for WM_SIZE.
    r.Apply(dlg);
    f.anchors.push_back(r);
  }
  if (f.modeless) ListWindow(f, dlg);
  if (def.place) PlaceModal(f, dlg);
  if (def.setup) def.setup(dlg, f.state);
  // Copied because the refresh may close the window and free f; def is no part of the frame and
  // stays usable.
  const bool modeless = f.modeless;
  RefreshModal(f, dlg);
  if (!IsWindow(dlg)) return 0;  // the refresh closed it (and freed the frame)
  if (modeless) ShowWindow(dlg, def.showCommand);
  AnnounceModal(f, dlg, UIEV_DIALOG_OPEN);
  // 0 tells the dialog manager to leave the focus where setup put it.
  return def.setsFocus ? 0 : 1;
}

INT_PTR ModalCommand(ModalFrame& f, HWND dlg, WPARAM wparam) {
  const ModalHostDef& def = *f.def;
  const int id = LOWORD(wparam);
  const bool announce = !def.quietCommands;
  // Declared ahead of the work so that it is released last, after the command and its refresh; a
  // close asked for meanwhile happens then. With null it does nothing.
  HostHold hold(def.commandsHold && f.modeless ? dlg : nullptr);
  if (def.okCancel && (id == IDOK || id == IDCANCEL)) {
    RunBetweenEvents(dlg, wparam, [&](const PanelEvent&) {
      bool (*answer)(HWND, void*) = id == IDOK ? def.ok : def.cancel;
      // No function counts as yes. The answer may itself have closed the window, and then there is
      // nothing left to end.
      if ((!answer || answer(dlg, f.state)) && IsWindow(dlg)) EndModalDialog(dlg, id == IDOK ? def.okResult : def.cancelResult);
    }, announce);
    return 1;
  }
  const ModalCommandRow* row = RowOf(def.commands, id, HIWORD(wparam));
  if (!row) return 0;
  const bool refresh = def.refreshAfterCommand;
  RunBetweenEvents(dlg, wparam, [&](const PanelEvent& e) { row->run(dlg, f.state, e); }, announce);
  // If the window is gone, f may be freed as well, so the test must come before RefreshModal reads
  // it.
  if (refresh && IsWindow(dlg)) RefreshModal(f, dlg);
  return 1;
}

// A window of its own: the close box is its Cancel.
INT_PTR WindowClose(ModalFrame& f, HWND dlg) {
  const ModalHostDef& def = *f.def;  // the cancel may close the window and free the frame
  if ((!def.cancel || def.cancel(dlg, f.state)) && IsWindow(dlg)) EndModalDialog(dlg, def.cancelResult);
  return 1;
}

INT_PTR ModalDestroy(ModalFrame& f, HWND dlg) {
  // The frame is not freed here: it sits on the stack of RunModalDialog or RunModalTemplate.
  if (f.def->place) VucDetach(AsVuc(dlg));
  AnnounceModal(f, dlg, UIEV_DIALOG_CLOSE);
  if (f.def->closed) f.def->closed(dlg, f.state);
  return 0;
}

// A window's frame freed and, with its closed, what its state holds (the
// window may be gone: null).
INT_PTR FreeWindowFrame(ModalFrame* frame, HWND dlg) {
  // Owned from the start, so the frame is freed even if closed throws.
  std::unique_ptr<ModalFrame> f(frame);
  // Cleared before closed runs, so messages that closed sets off find no frame and are ignored.
  if (dlg) SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
  if (f->def->closed) f->def->closed(dlg, f->state);
  return 0;
}

// A window of its own saves its place with its state, then frees its frame
// (or, freeing late or held, waits for WM_NCDESTROY and takes no more messages).
INT_PTR WindowDestroy(ModalFrame* f, HWND dlg) {
  const ModalHostDef& def = *f->def;
  RemoveRefreshWindow(dlg);
  // With several windows of one def the pointer names the last one opened; an older one closing
  // leaves it alone.
  if (def.window && *def.window == dlg) *def.window = nullptr;
  AnnounceModal(*f, dlg, UIEV_DIALOG_CLOSE);
  if (def.closing) def.closing(dlg, f->state);
  if (def.place) VucDetach(AsVuc(dlg));  // asks for WM_SAVE_VIEW_STATE
  // Set after detaching, which still needs the frame and its state for the save.
  f->ended = true;
  // WM_DESTROY reaches a window before its child controls are destroyed, WM_NCDESTROY after. State
  // that the controls use must therefore wait for the second, as must a frame that a running
  // command still holds.
  if (!def.freesLate && f->holds == 0) return FreeWindowFrame(f, dlg);
  f->destroyed = true;
  return 0;
}

// Past WM_NCDESTROY: a held window's frame waits for its last hold.
INT_PTR WindowGone(ModalFrame* f, HWND dlg) {
  if (f->holds == 0) return FreeWindowFrame(f, dlg);
  // The handle is about to die, so the frame is cut loose from it; HostHold's destructor frees it.
  SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
  f->gone = true;
  return 0;
}

INT_PTR ModalHandle(ModalFrame& f, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  const ModalHostDef& def = *f.def;
  INT_PTR result = 0;
  // Not asked on WM_INITDIALOG, when the frame is not yet on the window and ModalStateOf would
  // answer null.
  if (msg != WM_INITDIALOG && def.message && def.message(dlg, f.state, msg, wparam, lparam, &result)) return result;
  switch (msg) {
    case WM_INITDIALOG: return InitModal(f, dlg);
    case WM_COMMAND: return ModalCommand(f, dlg, wparam);
    case WM_SPINNER_NOTIFY:
      if (!def.spinner) break;
      if (def.spinner(dlg, f.state, LOWORD(wparam), HIWORD(wparam)) && IsWindow(dlg)) RefreshModal(f, dlg);
      return 1;
    case WM_SIZE:
      if (f.anchors.empty() && !def.sized) break;
      for (ResizeAnchor& a : f.anchors) a.Apply(dlg);
      if (def.sized) def.sized(dlg, f.state);
      InvalidateRect(dlg, nullptr, TRUE);
      return 0;
    case WM_SAVE_VIEW_STATE: {
      if (!def.place) break;
      VucEntry* e = VucSaveWindow(AsVuc(dlg));
      if (def.save) def.save(dlg, f.state, e);
      return 1;
    }
    case WM_REFRESH:
      if (!f.modeless) break;
      // One shared bit is enough: with quietRefresh 4, a wparam of 6 is skipped and a wparam of 3
      // refreshes.
      if (!(wparam & def.quietRefresh)) RefreshModal(f, dlg);
      return 1;
    case WM_CLOSE:
      // For a modal dialog the default handling turns the close box into an IDCANCEL command,
      // which arrives in ModalCommand.
      if (!f.modeless) break;
      return WindowClose(f, dlg);
    case WM_DESTROY: return f.modeless ? WindowDestroy(&f, dlg) : ModalDestroy(f, dlg);
    default: break;
  }
  return def.plainColours ? 0 : ColourMessage(msg, wparam);
}

INT_PTR CALLBACK ModalHostProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Only WM_INITDIALOG carries the frame in lparam; InitModal then stores it where FrameOf looks.
  ModalFrame* f = msg == WM_INITDIALOG ? reinterpret_cast<ModalFrame*>(lparam) : FrameOf(dlg);
  if (!f) return 0;  // before WM_INITDIALOG, or a window of its own after WM_DESTROY
  const char* name = f->def->name;  // a window's frame may be gone after the message
  try {
    // Between WM_DESTROY and WM_NCDESTROY the def's functions are no longer called for messages.
    if (f->destroyed) return msg == WM_NCDESTROY ? WindowGone(f, dlg) : 0;
    return ModalHandle(*f, dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogFailure(name, " dialog: ", e.what());
  } catch (...) {
    LogFailure(name, " dialog: ", "an unknown failure");
  }
  return 0;
}

}  // namespace

INT_PTR RunModalDialog(const ModalHostDef& def, HWND owner, void* state) {
  // The frame can live on the stack because DialogBoxParam returns only after the dialog has
  // ended. If the dialog is never made, closed does not run, unlike in OpenHostWindow.
  ModalFrame f;
  BeginFrame(f, def, state);
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(f.dialog), owner, ModalHostProc,
                         reinterpret_cast<LPARAM>(&f));
}

INT_PTR RunModalTemplate(const ModalHostDef& def, const DLGTEMPLATE* tmpl, HWND owner, void* state) {
  ModalFrame f;
  BeginFrame(f, def, state);
  return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), tmpl, owner, ModalHostProc, reinterpret_cast<LPARAM>(&f));
}

HWND OpenHostWindow(const ModalHostDef& def, HWND owner, void* state) {
  // On the heap, since the window outlives this call; FreeWindowFrame deletes it.
  auto* f = new ModalFrame;
  BeginFrame(*f, def, state);
  f->modeless = true;
  bool began = false;
  f->began = &began;
  HWND w = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(f->dialog), owner, ModalHostProc,
                              reinterpret_cast<LPARAM>(f));
  // The test is on began, not on w: a window that opened and closed at once may have freed f
  // already, and deleting it again here would corrupt the heap.
  if (!began) {  // never made: the frame and the state are still the opener's
    delete f;
    if (def.closed) def.closed(nullptr, state);
    return nullptr;
  }
  // The first refresh may have closed the window, so the handle is checked before it is handed
  // out.
  return w && IsWindow(w) ? w : nullptr;
}

void* ModalStateOf(HWND dlg) {
  ModalFrame* f = FrameOf(dlg);
  return f ? f->state : nullptr;
}

void EndModalDialog(HWND dlg, INT_PTR result) {
  ModalFrame* f = FrameOf(dlg);
  if (f && f->modeless && f->holds > 0) {
    // The result is not kept: the postponed end uses the def's cancelResult, and a window of its
    // own has no caller waiting for a result anyway.
    f->closePending = true;  // ended as the last hold goes
    return;
  }
  // Written before the window goes, because DestroyWindow may free f on its way through
  // WindowDestroy.
  if (f) f->ended = true;
  if (f && f->modeless)
    DestroyWindow(dlg);
  else
    EndDialog(dlg, result);
}

void ModalEndWithId(HWND dlg, void*, const PanelEvent& e) { EndModalDialog(dlg, e.id); }

int32_t HostDialogOf(HWND dlg) {
  ModalFrame* f = FrameOf(dlg);
  return f ? f->dialog : 0;
}

// A null dlg, or one without a frame, makes a hold that does nothing.
HostHold::HostHold(HWND dlg) : frame_(dlg ? FrameOf(dlg) : nullptr) {
  if (frame_) ++static_cast<ModalFrame*>(frame_)->holds;
}

HostHold::~HostHold() {
  auto* f = static_cast<ModalFrame*>(frame_);
  // Holds nest: with two open, the inner one brings the count to 1 and returns, and the outer one
  // brings it to 0 and settles what was postponed.
  if (!f || --f->holds > 0) return;
  if (f->gone) {
    // The window has passed WM_NCDESTROY, so closed gets null instead of a dead handle.
    FreeWindowFrame(f, nullptr);
  } else if (f->closePending && !f->destroyed) {
    // A window destroyed but not yet gone is left to WM_NCDESTROY, which now finds no holds and
    // frees the frame. Otherwise the count is 0, so EndModalDialog goes through this time.
    f->closePending = false;
    EndModalDialog(f->dlg, f->def->cancelResult);
  }
}
