// The main window's procedure, the refresh broadcast and the status line.
#include "app/mainwnd.h"
#include "app/winutil.h"

#include "commands/menucmd.h"
#include "controls/execglue.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/carrier.h"
#include "app/mainhooks.h"
#include "app/playback.h"
#include "app/menus.h"
#include "app/solvedlg.h"
#include "app/title.h"
#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/testdoors.h"
#include "shell/startup.h"
#include "controls/prefgdi.h"
#include "foundation/crash.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "listener/handoff.h"
#include "imageio/rdrpool.h"
#include "imaging/image.h"
#include "movie/avi.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "shell/mainwin.h"
#include "commands/recent.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/heldstep.h"
#include "viewmodel/base/uistate.h"
#include "views/kurves.h"

#undef MessageBox

namespace {

// Turns the main window's messages into work on one SceneDoc, whose pointer sits in the window's
// user data from WM_CREATE on. Handle offers each message first to ProgramMessage, for the
// program's own, and then to WindowMessage, for the system's. Work of other subsystems goes
// through the hook slots, which fall back to headless objects. Pointers and texts posted to the
// window travel as tokens that are exchanged at AppHandover. The pane handles are shared through
// AppUi, and play_state steers playback: 1 while it runs, 2 once a stop is asked for.
SceneDoc* DocOf(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void Notify(int64_t id, HWND hwnd, UiEventKind kind) { CurrentMainListenerHooks().NotifyUiEvent(id, hwnd, kind); }

// The window's DPI: its own, its monitor's, the primary monitor's, or 96.
int32_t WindowDpi(HWND hwnd) {
  // The DPI functions are reached through pointers that may be null, so each is tested before its
  // call and the next source is tried.
  if (pGetDpiForWindow) {
    if (UINT d = pGetDpiForWindow(hwnd)) return static_cast<int32_t>(d);
  }
  if (pGetDpiForMonitor) {
    HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    UINT x = 0, y = 0;
    // Type 0 is the effective DPI, the one that includes the user's scaling.
    if (SUCCEEDED(pGetDpiForMonitor(m, 0, &x, &y)) && x > 0) return static_cast<int32_t>(x);
  }
  return 96;
}

// Writes at once, past the hold that SetStatusText keeps for errors. A null text clears the line,
// and before the status pane exists nothing happens.
void ShowStatus(const char* text) {
  HWND status = AppUi().pane[PANE_STATUS];
  if (!status) return;
  SetWindowTextA(status, text ? text : "");
  InvalidateRect(status, nullptr, TRUE);
}

// ---------------------------------------------------------------- messages

void OnSize(HWND hwnd, SceneDoc& doc, WPARAM wparam) {
  // A minimised window has no client area to lay out, so the panes keep their last layout.
  if (wparam == SIZE_MINIMIZED) {
    Notify(0, hwnd, UIEV_MAIN_MINIMIZED);
    return;
  }
  UiState(doc).high_dpi = IsHighDpi(hwnd);
  LayoutMainWindow(doc, nullptr);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The content rectangle starts at zero, so without a content pane its size is reported as 0 by
  // 0.
  RECT outer, content = {};
  GetWindowRect(hwnd, &outer);
  if (HWND c = AppUi().pane[PANE_CONTENT]) GetWindowRect(c, &content);
  SetStatusText(SizeStatusText(outer.right - outer.left, outer.bottom - outer.top, content.right - content.left,
                               content.bottom - content.top, UiState(doc).high_dpi, WindowDpi(hwnd))
                    .c_str());
  Notify(0, hwnd, UIEV_MAIN_MOVED);
}

// The restored size and the maximised state are kept for the next start.
void StorePlacement(HWND hwnd) {
  WINDOWPLACEMENT wp = {};
  // GetWindowPlacement requires the length to be set beforehand.
  wp.length = sizeof wp;
  if (!GetWindowPlacement(hwnd, &wp)) return;
  // A window minimised from the maximised state counts as maximised, since that is what restoring
  // it would bring back.
  const bool maximised =
      wp.showCmd == SW_SHOWMAXIMIZED || (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED));
  // This is the restored rectangle even while the window is maximised or minimised. Only its width
  // and height are kept, along with the DPI they belong to.
  const RECT& r = wp.rcNormalPosition;
  StoreMainWindowPlacement(static_cast<int32_t>(StartMonitorDpi()), r.right - r.left, r.bottom - r.top, maximised);
}

void OnClose(HWND hwnd, SceneDoc& doc) {
  // While playing, a close request only asks playback to stop. The window stays open and a further
  // request is needed to close it.
  if (MenuStateOf(doc).play_state != 0) {
    MenuStateOf(doc).play_state = 2;
    return;
  }
  // A second request while the save question is up is not asked again.
  static bool closing = false;
  if (closing) return;
  closing = true;
  const bool go = doc.AskSave();
  closing = false;
  if (!go) return;
  // Works on a copy, because a window may leave the list as it is destroyed. Destroying one can
  // also take others with it, hence the IsWindow test.
  const std::vector<HWND> copy = AppControlWindows.refreshList;
  for (HWND w : copy)
    if (IsWindow(w)) DestroyWindow(w);
  // Has to come before DestroyWindow, while the window still has a placement to read.
  StorePlacement(hwnd);
  KillTimer(hwnd, TIMER_PREFETCH);
  DestroyWindow(hwnd);
}

void OnEndSession(HWND hwnd, SceneDoc& doc, WPARAM ending) {
  // Only a session that really ends; a cancelled one leaves everything alone.
  if (!ending) return;
  // Nothing is saved for an unnamed scene, an unchanged one, or one with an undo group still open.
  if (doc.file_name.Len() == 0 || doc.holding || !doc.changed) return;
  doc.file_name.Assign(ShutdownSaveName(doc.file_name.Text()).c_str());
  // Sent, not posted: Windows may end the process once this message has been answered, so the save
  // has to run before the return.
  SendMessageA(hwnd, WM_COMMAND, IDM_FILE_SAVE, 0);
}

void OnDropFiles(HWND hwnd, SceneDoc& doc, HDROP drop) {
  char path[4 * MAX_PATH] = "";
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  // A drop is taken only while playback is stopped and only for a single file; two files dropped
  // together are ignored.
  const bool take = MenuStateOf(doc).play_state == 0 && count == 1 && DragQueryFileA(drop, 0, path, sizeof path) > 0;
  // Frees the drop handle for refused drops too. The path has already been copied out, and the
  // handle must not be used after this.
  DragFinish(drop);
  if (!take) return;
  MainSceneHooks& scene = CurrentMainSceneHooks();
  MainViewHooks& views = CurrentMainViewHooks();
  const std::string file = EnginePathOf(path);
  const ScenePathParts parts = SplitScenePath(file);
  // Asked before anything is reset, so that a refusal leaves the present scene as it was.
  if (!doc.AskSave()) return;
  if (IsSceneExtension(parts.ext)) {
    scene.ResetTrkCache(doc);
    if (OpenScene(doc, file.c_str(), false)) {
      AddRecentFile(file.c_str());
      views.SetupWindowsFromState(doc, 0);
      // With this preference the document moves on to its next version name, and that name joins
      // the recent files as well.
      if (PrefInt(PREF_incOpen)) {
        doc.NextVersionName();
        if (doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
      }
    }
    // Reached after a failed open too, so title and windows follow whatever the document now
    // holds.
    UpdateWindowTitle(doc, doc.file_name.Text());
    views.SetupWindowsFromState(doc, 0);
  } else {
    scene.ResetTrkCache(doc);
    views.CloseViewWindows(doc);
    int32_t cam = 0;
    NewScene(doc, &cam);
    // The new scene's set-up keeps no undo (the fill after the group writes too).
    ++doc.suppress;
    // Opened before the shot is touched and closed on both paths below: accepted when the images
    // open, cancelled when they don't.
    doc.BeginDialogUndo();
    const int32_t shot = doc.activeShot;
    if (scene.OpenShot(doc, shot, hwnd, file.c_str())) {
      doc.AcceptDialogUndo("opened shot");
      scene.FillObjectFromKeys(doc, doc.activeObject);
      scene.AddShot(doc, shot);
    } else {
      doc.CancelDialogUndo();
      // A failed open may have left the document half changed, so an empty scene is built again.
      NewScene(doc, &cam);
    }
    // Balances the increment above; both outcomes of OpenShot pass through here.
    --doc.suppress;
    // The dropped images are not a scene file, so the scene starts without a name.
    doc.file_name.Clear();
    UpdateWindowTitle(doc, "");
    views.SetupWindowsFromState(doc, 0);
    CurrentMainScriptHooks().RunScriptSetting(doc, 494);
  }
  doc.autosave_timer.Start();
  doc.version_timer.Start();
  RedrawAll(doc, 0);
}

// Test doors of the user-interface tests, through WM_COPYDATA and only with
// ZENTROVUE_TEST_DOORS=1 in the environment (so no other process can make
// the program open a path): a dropped file (a drop handle does not cross
// processes), the movie compression dialog (nothing calls it yet) and a
// movie read through the reader factory (no shot opens movies yet).
constexpr ULONG_PTR kTestDropTag = 0x5A564450;  // "ZVDP": the path
constexpr ULONG_PTR kTestWmfTag = 0x5A56574D;   // "ZVWM": extension, NUL, settings
constexpr ULONG_PTR kTestAviTag = 0x5A564156;   // "ZVAV": settings of an AVI writer
constexpr ULONG_PTR kTestMovieTag = 0x5A564D4F; // "ZVMO": a movie's path
constexpr ULONG_PTR kTestKurvesTag = 0x5A564B55; // "ZVKU": the colour-curve editor in a stand-in host
constexpr ULONG_PTR kTestAssertTag = 0x5A564153; // "ZVAS": an internal error with the text, "?" asks
                                                 // whether reports are off (answers 2) or on (1)

// The assertion door: the error is posted, so the sender does not wait on the question.
LRESULT OnAssertDoor(HWND hwnd, const COPYDATASTRUCT* cds) {
  // 0 means the message is not for this door, and WM_COPYDATA then goes on to OnTestDoor.
  if (!TestDoorsOpen() || !cds || !cds->lpData || cds->cbData == 0 || cds->dwData != kTestAssertTag) return 0;
  const char* data = static_cast<const char*>(cds->lpData);
  // The sender need not have ended the data with a NUL, so the search for one stops at cbData.
  const std::string text(data, strnlen(data, cds->cbData));
  if (text == "?") return CrashReportsIgnored() ? 2 : 1;
  // The sender's data is valid only during this call, so the text is put in the handover and the
  // posted message carries its token.
  PostMessageA(hwnd, WM_ASSERT, 0, static_cast<LPARAM>(AppHandover().PutText(text.c_str())));
  return 1;
}

// Answers whether the message was taken. The dialog and movie tests leave their result on the
// status line, where the sender can read it.
bool OnTestDoor(HWND hwnd, SceneDoc& doc, const COPYDATASTRUCT* cds) {
  if (!TestDoorsOpen() || !cds || !cds->lpData || cds->cbData == 0) return false;
  const char* data = static_cast<const char*>(cds->lpData);
  const std::string first(data, strnlen(data, cds->cbData));
  if (cds->dwData == kTestWmfTag) {
    // The settings start after the first NUL: with "ab", NUL, "xyz" in 6 bytes, rest is 3. Without
    // a second string rest equals cbData and the settings are empty.
    const size_t rest = first.size() + 1 < cds->cbData ? first.size() + 1 : cds->cbData;
    std::string settings(data + rest, strnlen(data + rest, cds->cbData - rest));
    const int r = ShowWmfSettings(hwnd, settings, first.c_str());
    const std::string report = std::to_string(r) + " " + settings;
    ShowStatus(report.c_str());
    return true;
  }
  if (cds->dwData == kTestAviTag) {
    // Through the writer, as a save would: the text and the writer's default after.
    AVIWriter writer;
    Str text = Str::FromCStr(first.c_str());
    const int r = writer.EditSettings(hwnd, text);
    const std::string report = std::to_string(r) + " " + text.Text() + " | " + AviDefaultSettings().Text();
    ShowStatus(report.c_str());
    return true;
  }
  if (cds->dwData == kTestMovieTag) {
    // Its size, frame count and whether frame 0 reads.
    Reader* rdr = CreateReaderForFile(Str::FromCStr(EnginePathOf(first.c_str()).c_str()));
    ImgBuffer* frame = rdr->ReadFrame(0, nullptr);
    const std::string report = "movie " + std::to_string(rdr->Width()) + " " + std::to_string(rdr->Height()) + " " +
                               std::to_string(rdr->FrameCount()) + (frame ? " read" : " unread");
    // The buffer is handed back before the reader it came from is deleted.
    if (frame) frame->Release();
    delete rdr;
    ShowStatus(report.c_str());
    return true;
  }
  if (cds->dwData == kTestKurvesTag) return OpenKurvesTestHost(hwnd, doc) != nullptr;
  if (cds->dwData != kTestDropTag) return false;
  // Builds the block a real drop would bring: a header, the path and two closing NULs. The zeroed
  // memory supplies the NULs, and also leaves fWide at 0, which marks the path as 8-bit text.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + first.size() + 2);
  if (!mem) return false;
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), first.data(), first.size());
  GlobalUnlock(mem);
  // The block now belongs to OnDropFiles, whose DragFinish frees it.
  OnDropFiles(hwnd, doc, static_cast<HDROP>(mem));
  return true;
}

// One set of statistics for the whole run, so the rate is gathered across separate playback
// messages.
PlayRateStats& RateStats() {
  static PlayRateStats s;
  return s;
}

void OnPlaybackStep(SceneDoc& doc, int32_t n) {
  // A step already in the queue can still arrive after a stop was asked for; it is dropped.
  if (MenuStateOf(doc).play_state == 2) return;
  // Playback must not move the frame in the middle of an open undo group, so it is stopped
  // instead.
  if (doc.holding) {
    MenuStateOf(doc).play_state = 2;
    return;
  }
  MainUi& ui = AppUi();
  const int32_t old = doc.currentFrame;
  bool stop = false;
  // The play range loops; tracking stops at its end.
  const bool tracking = MenuStateOf(doc).tracking_on.load() != 0;
  const int32_t frame = PlaybackStepFrame(old, n, doc.playFirst, doc.playLast, tracking, stop);
  // The last frame is still shown below, but with play_state at 2 no tracking runs on it.
  if (stop) MenuStateOf(doc).play_state = 2;
  SetCurrentFrame(doc, frame);
  AfterPlaybackStep(doc, n);
  if (tracking && MenuStateOf(doc).play_state == 1) {
    // Normally read from the movement, such as 10 to 9. When the frame stayed the same, the sign
    // of the playback rate decides.
    const bool backwards = frame < old || (frame == old && MenuStateOf(doc).pbrate < 0);
    int32_t r = 0;
    RunMergedStep(doc, "Run Trackers", [&] { r = CurrentMainHooks().TrackTrackers(doc, backwards); });
    // A non-zero answer stops playback only if the user interface is set to stop on an auto-key.
    if (r && UiState(doc).stop_on_autokey) MenuStateOf(doc).play_state = 2;
  }
  double fps = 0, hz = 0;
  // Step gets the distance without its direction, and the status line changes only when it answers
  // true.
  if (RateStats().Step(std::abs(n), fps, hz)) SetStatusText(PlayRateStats::Text(fps, hz).c_str());
  if (HWND tb = ui.pane[PANE_TIMEBAR]) {
    double ppf = 1, offset = 0;
    CurrentMainHooks().TimeBarScale(doc, ppf, offset);
    int32_t x0 = 0, x1 = 0;
    // Only the strip that the marker's move from old to frame touches is repainted, which spares
    // the whole time bar at each step.
    PlaybackStripX(old, frame, ppf, offset, x0, x1);
    RECT c;
    GetClientRect(tb, &c);
    RECT strip = {x0, 0, x1, c.bottom};
    RedrawWindow(tb, &strip, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  // The time bar is left out because its strip has just been drawn.
  RedrawAll(doc, REDRAW_NO_TIMEBAR);
}

// The hand-off to a remote connection: granted or refused, and while granted
// the thread runs only that connection's verbs (listener/handoff.h).
void OnHandoff(SceneDoc& doc, uint64_t token) {
  void* conn = nullptr;
  if (!AppHandover().TakePointer(token, conn)) return;  // not ours
  // The last argument tells whether the mouse is captured at this moment, a drag for instance.
  ListenerHandoff(static_cast<ListenerConn*>(conn), &doc, GetCapture() != nullptr);
}

void OnImportMesh(HWND hwnd, SceneDoc& doc, uint64_t token) {
  std::string path;
  // A token that no longer yields a text ends the import before the scene is touched.
  if (!AppHandover().TakeText(token, path)) return;
  ZV_ASSERT_TEXT(!doc.holding, "undo group open at a mesh import");
  // Failure only adds the message: the mesh caches are flushed and the windows redrawn either way.
  if (!RunEditStep(doc, "Mesh Import", [&] { return CurrentMainSceneHooks().ImportMesh(doc, path.c_str()); }))
    MessageBoxA(hwnd, "Couldn't import the mesh", "Zentrovue", MB_OK | MB_ICONWARNING);
  ::FlushMeshCaches(doc);
  RedrawAll(doc, 0);
}

void OnLanguage(HWND hwnd) {
  Str lang0, lang1;
  // Both preferences are read before and after the dialog, so what counts is what changed, not how
  // the dialog was closed.
  PrefString(PREF_ttlanguage, lang0);
  const int32_t menus0 = PrefInt(PREF_ttMenus);
  CurrentMainScriptHooks().LanguageDialog(AppMainWnd);
  PrefString(PREF_ttlanguage, lang1);
  const int32_t menus1 = PrefInt(PREF_ttMenus);
  const bool changed = std::strcmp(lang0.Text(), lang1.Text()) != 0;
  // The question comes up for a different language, or for the same non-empty language when the
  // menu preference changed. With no language set, the menu preference alone does not matter.
  if (!changed && !(lang1.Len() && menus0 != menus1)) return;
  if (MessageBoxA(hwnd,
                  "Language change will not take effect until the next time Zentrovue starts. Exit Zentrovue now?",
                  "Zentrovue", MB_YESNO | MB_ICONQUESTION) == IDYES)
    PostMessageA(hwnd, WM_CLOSE, 0, 0);  // through the save question
}

void OnMouseWheel(HWND, WPARAM wparam, LPARAM lparam) {
  POINT pt = {static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  // Windows sends the wheel to the focus window, so it is passed on to whichever window lies under
  // the pointer.
  HWND under = WindowFromPoint(pt);
  if (!under) return;
  // The wheel message carries screen coordinates, while the forwarded one carries client
  // coordinates of its target.
  ScreenToClient(under, &pt);
  WPARAM w = wparam;
  if (PrefInt(PREF_reverseWheel)) {
    const int16_t delta = static_cast<int16_t>(HIWORD(wparam));
    // Only the high word is turned round, 120 into -120; the key and button flags in the low word
    // stay.
    w = MAKEWPARAM(LOWORD(wparam), static_cast<WORD>(-delta));
  }
  SendMessageA(under, WM_FWD_MOUSEWHEEL, w, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

void OnEnable(BOOL enable) {
  MainUi& ui = AppUi();
  for (HWND p : ui.panel_wnds) {
    if (!p) continue;
    // Panels inside the main window are disabled along with it. Only those whose parent is a
    // window of its own need the call.
    HWND parent = GetParent(p);
    if (parent && !(GetWindowLongPtrA(parent, GWL_STYLE) & WS_CHILD)) EnableWindow(parent, enable);
  }
  for (HWND w : AppControlWindows.refreshList) EnableWindow(w, enable);
  if (enable) RaiseOwnedWindowsLater(ui.main_wnd);
}

void OnCommand(HWND hwnd, SceneDoc& doc, WPARAM wparam) {
  MainHooks& hooks = CurrentMainHooks();
  // The low word is the command; the high word is a control's notification code, or for plain
  // commands 0 from a menu and 1 from an accelerator.
  const int32_t id = LOWORD(wparam), code = HIWORD(wparam);
  // Listeners hear of the command before and after it runs, with the whole wparam as its id.
  Notify(static_cast<int64_t>(wparam), hwnd, UIEV_BEFORE_COMMAND);
  // The id alone picks the route: ID_MENU_FIRST and above are menu commands, lower positive ids
  // belong to dialogs and panels.
  if (id >= ID_MENU_FIRST) {
    hooks.DoMenuCommand(doc, id, code);
  } else if (id > 0) {
    hooks.DoControlCommand(doc, id, 1);
  } else {
    ZV_ASSERT_TEXT(false, "command id 0");
  }
  Notify(static_cast<int64_t>(wparam), hwnd, UIEV_AFTER_COMMAND);
}

void OnGetMinMaxInfo(HWND hwnd, LPARAM lparam) {
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  // On failure the values that Windows filled in beforehand stand.
  if (!GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const int32_t monitor[4] = {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
  const int32_t work[4] = {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  const MaxPlacement p = MaximisedPlacement(monitor, work);
  auto* mm = reinterpret_cast<MINMAXINFO*>(lparam);
  mm->ptMaxPosition.x = p.x;
  mm->ptMaxPosition.y = p.y;
  mm->ptMaxSize.x = p.width;
  mm->ptMaxSize.y = p.height;
}

void OnDpiChanged(HWND hwnd, SceneDoc& doc, LPARAM lparam) {
  const int32_t hd = IsHighDpi(hwnd);
  // Compared before the new state is stored, so the child windows are rescaled only when the
  // high-DPI state really changes.
  if (hd != UiState(doc).high_dpi) CurrentMainViewHooks().RescaleChildWindows(hwnd, hd);
  UiState(doc).high_dpi = hd;
  const RECT* r = reinterpret_cast<const RECT*>(lparam);
  // Windows suggests this rectangle for the new DPI. The size change also brings a WM_SIZE, which
  // lays out the panes.
  SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawAll(doc, 0);
}

void OnDestroy(HWND hwnd, SceneDoc& doc) {
  // The notices and the pause happen only with an assistant connected; otherwise the window closes
  // without the 100 ms wait.
  if (CurrentMainListenerHooks().CountAssistantClients() != 0) {
    Notify(0, hwnd, UIEV_MAIN_DESTROYED);
    Notify(0, nullptr, UIEV_DISCONNECT);
    Sleep(100);
  }
  KillTimer(hwnd, TIMER_AUTOSAVE);
  if (MenuStateOf(doc).play_state == 1) MenuStateOf(doc).play_state = 2;  // the playback thread ends at its next tick
  KillTimer(hwnd, TIMER_PREFETCH);
  // Cleared so that code testing these handles, such as the auto-save host, no longer finds a
  // window.
  AppUi().main_wnd = nullptr;
  AppMainWnd = nullptr;
  PostQuitMessage(0);
}

// The support strip's assistant button is lit while an assistant is
// connected, as the strip's refresh shows it.
void OnAssistState() {
  HWND support = AppUi().pane[PANE_SUPPORT];
  HWND button = support ? GetDlgItem(support, 2174) : nullptr;
  char cls[32] = "";
  if (button) GetClassNameA(button, cls, sizeof cls);
  // The class name is compared first, because another kind of control under this id must not be
  // read as a Butt.
  if (!button || std::strcmp(cls, "Butt") != 0) return;
  if (auto* b = ControlOf<Butt>(button)) {
    const int32_t n = CurrentMainListenerHooks().CountAssistantClients();
    b->hasCheck = 1;
    // check holds the number of clients, not just 0 or 1, and the button is redrawn only when that
    // number changes.
    if (b->check != n) {
      b->check = n;
      RedrawNow(button);
    }
  }
}

void OnTabMenu(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  POINT pt = {static_cast<SHORT>(LOWORD(wparam)), static_cast<SHORT>(HIWORD(wparam))};
  // wparam holds client coordinates of the window in lparam, but the menu wants screen
  // coordinates.
  ClientToScreen(reinterpret_cast<HWND>(lparam), &pt);
  HMENU sub = AppUi().context_menus ? GetSubMenu(AppUi().context_menus, 12) : nullptr;
  // The chosen item comes back to this window as a WM_COMMAND and so runs through OnCommand.
  if (sub) TrackPopupMenu(sub, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
}

// A text handed over with the message (its token in lparam); false when gone.
bool HandedText(LPARAM lparam, std::string& text) {
  return AppHandover().TakeText(static_cast<uint64_t>(lparam), text);
}

// The program's own messages; false for any other.
bool ProgramMessage(HWND hwnd, SceneDoc& doc, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  MainHooks& hooks = CurrentMainHooks();
  std::string text;
  result = 0;
  switch (msg) {
    case WM_PLAYBACK:
      // 1 is a change of play state, which refreshes buttons and views; 0 is a step of lparam
      // frames. Other values are taken without effect.
      if (wparam == 1) {
        hooks.UpdatePlayButtons(doc);
        RedrawAll(doc, 0);
      } else if (wparam == 0) {
        OnPlaybackStep(doc, static_cast<int32_t>(lparam));
      }
      return true;
    // The tab is in the low word and the flag in the high word.
    case WM_TAB_CHOSEN: CurrentMainViewHooks().SelectRoom(doc, LOWORD(wparam), HIWORD(wparam)); return true;
    case WM_TAB_MENU: OnTabMenu(hwnd, wparam, lparam); return true;
    case WM_LISTENER_VERB: {
      void* conn = nullptr;
      // If the token yields no connection, the verb is not run and the sender gets 0.
      if (AppHandover().TakePointer(static_cast<uint64_t>(lparam), conn))
        result = CurrentMainListenerHooks().ListenerExecute(conn, doc, static_cast<int32_t>(wparam));
      return true;
    }
    case WM_LISTENER_HANDOFF: OnHandoff(doc, static_cast<uint64_t>(lparam)); return true;
    case WM_DROP_FOCUS: SetFocus(nullptr); return true;
    case WM_ASSIST_STATE: OnAssistState(); return true;
    case WM_RUN_SOLVE: RunSolveMessage(doc, wparam, lparam); return true;
    case WM_WARNING:
      if (HandedText(lparam, text)) MessageBoxA(hwnd, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
      return true;
    case WM_IMPORT_MESH: OnImportMesh(hwnd, doc, static_cast<uint64_t>(lparam)); return true;
    case WM_RUN_SCRIPT:
      if (HandedText(lparam, text)) CurrentMainScriptHooks().RunScriptFile(doc, text.c_str());
      return true;
    case WM_SAVE_VIEW_STATE: CurrentMainViewHooks().SaveViewState(doc); return true;
    case WM_LANGUAGE: OnLanguage(hwnd); return true;
    case WM_ASSERT:
      if (HandedText(lparam, text)) ImminentCrash(text.c_str());
      return true;
    case WM_REBUILD_MENUS: {
      HMENU bar = GetMenu(hwnd);
      hooks.InitMainMenu(doc, bar);
      // The sender receives the menu bar's handle as its answer.
      result = reinterpret_cast<LRESULT>(bar);
      return true;
    }
    case WM_UPDATE_TITLE: UpdateWindowTitle(doc, doc.file_name.Text()); return true;
    default: return false;
  }
}

// The window's system messages.
LRESULT WindowMessage(HWND hwnd, SceneDoc& doc, UINT msg, WPARAM wparam, LPARAM lparam) {
  MainHooks& hooks = CurrentMainHooks();
  // Comes first, so that a message it handles never reaches the cases below.
  if (HandleRaiseOwned(hwnd, msg)) return 0;
  switch (msg) {
    case WM_COMMAND: OnCommand(hwnd, doc, wparam); return 0;
    case WM_TIMER:
      if (wparam == TIMER_AUTOSAVE) AutoSaveTick(doc);
      else if (wparam == TIMER_PREFETCH) hooks.PrefetchAroundCurrentFrame(doc);
      return 0;
    case WM_SIZE: OnSize(hwnd, doc, wparam); return 0;
    case WM_MOVE: Notify(0, hwnd, UIEV_MAIN_MOVED); return 0;
    case WM_GETMINMAXINFO: OnGetMinMaxInfo(hwnd, lparam); return 0;
    case WM_SIZING:
      // Only a drag of the bottom right corner with a single camera view is fitted. The rectangle
      // is changed in place, and TRUE tells Windows to use it.
      if (wparam == WMSZ_BOTTOMRIGHT && CurrentMainViewHooks().LayoutViewCount(doc) == 1 && CurrentMainViewHooks().SingleViewIsCamera(doc)) {
        FitMainWindowToCamera(doc, reinterpret_cast<RECT*>(lparam));
        return TRUE;
      }
      return 0;
    case WM_DPICHANGED: OnDpiChanged(hwnd, doc, lparam); return 0;
    case WM_CLOSE: OnClose(hwnd, doc); return 0;
    case WM_DESTROY: OnDestroy(hwnd, doc); return 0;
    // Agrees to the end of the session without a question; saving waits for WM_ENDSESSION, when
    // the end is certain.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION: OnEndSession(hwnd, doc, wparam); return 0;
    case WM_DROPFILES: OnDropFiles(hwnd, doc, reinterpret_cast<HDROP>(wparam)); return 0;
    case WM_COPYDATA:
      // Tried first because its answer, 1 or 2, has to reach the sender, while the other doors
      // only report TRUE.
      if (LRESULT r = OnAssertDoor(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lparam))) return r;
      if (OnTestDoor(hwnd, doc, reinterpret_cast<const COPYDATASTRUCT*>(lparam))) return TRUE;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_ENABLE: OnEnable(static_cast<BOOL>(wparam)); return 0;
    case WM_ACTIVATE:
      // Wine brings the window over the ones it owns (a floating view) a moment
      // after it was activated, a click on it say: they are put back over it.
      if (LOWORD(wparam) != WA_INACTIVE) RaiseOwnedWindowsLater(hwnd);
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, PrefBrush(PREFCOLOR_UI_BACKGROUND));
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
      SetBkColor(dc, PrefColorRef(PREFCOLOR_UI_BACKGROUND));
      // Windows paints the control's background with this brush; the text background colour above
      // matches it.
      return reinterpret_cast<LRESULT>(PrefBrush(PREFCOLOR_UI_BACKGROUND));
    }
    case WM_INITMENU: hooks.InitMainMenu(doc, reinterpret_cast<HMENU>(wparam)); return 0;
    case WM_MOUSEWHEEL: OnMouseWheel(hwnd, wparam, lparam); return 0;
    default: return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

LRESULT Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
    // The document is the last argument of the CreateWindow call. The handle and the user data are
    // stored before the panes are created, since their creation can already send messages here.
    auto* doc = reinterpret_cast<SceneDoc*>(cs->lpCreateParams);
    AppUi().main_wnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(doc));
    AppMainWnd = hwnd;
    if (doc) CreateMainPanes(*doc);
    return 0;
  }
  SceneDoc* docp = DocOf(hwnd);
  // Some messages arrive before WM_CREATE has stored the document; they get the default treatment.
  if (!docp) return DefWindowProcA(hwnd, msg, wparam, lparam);
  LRESULT result = 0;
  if (ProgramMessage(hwnd, *docp, msg, wparam, lparam, result)) return result;
  return WindowMessage(hwnd, *docp, msg, wparam, lparam);
}

// One installed form per interface, the headless one when none is.
template <class Hooks>
struct HookSlot {
  // Owned by the slot itself, so there is an object to call from the start.
  Hooks headless;
  // Points into the slot, so a slot must not be copied or moved.
  Hooks* installed = &headless;
  Hooks* Set(Hooks* hooks) {
    Hooks* prev = installed;
    // The slot does not own installed hooks: the previous ones are handed back, never deleted.
    // Passing that answer to Set again restores them, even when it was the headless object.
    installed = hooks ? hooks : &headless;
    return prev;
  }
};

HookSlot<MainHooks> g_hooks;
HookSlot<MainViewHooks> g_view_hooks;
HookSlot<MainSceneHooks> g_scene_hooks;
HookSlot<MainScriptHooks> g_script_hooks;
HookSlot<MainListenerHooks> g_listener_hooks;

}  // namespace

// ---------------------------------------------------------------- hooks

void MainHooks::DoMenuCommand(SceneDoc& doc, int32_t id, int32_t code) { RunMenuCommand(doc, id, code); }

void MainViewHooks::RescaleChildWindows(HWND window, int32_t high_dpi) { RescaleForDpi(window, high_dpi); }

MainHooks* SetMainHooks(MainHooks* hooks) { return g_hooks.Set(hooks); }
MainHooks& CurrentMainHooks() { return *g_hooks.installed; }
MainViewHooks* SetMainViewHooks(MainViewHooks* hooks) { return g_view_hooks.Set(hooks); }
MainViewHooks& CurrentMainViewHooks() { return *g_view_hooks.installed; }
MainSceneHooks* SetMainSceneHooks(MainSceneHooks* hooks) { return g_scene_hooks.Set(hooks); }
MainSceneHooks& CurrentMainSceneHooks() { return *g_scene_hooks.installed; }
MainScriptHooks* SetMainScriptHooks(MainScriptHooks* hooks) { return g_script_hooks.Set(hooks); }
MainScriptHooks& CurrentMainScriptHooks() { return *g_script_hooks.installed; }
MainListenerHooks* SetMainListenerHooks(MainListenerHooks* hooks) { return g_listener_hooks.Set(hooks); }
MainListenerHooks& CurrentMainListenerHooks() { return *g_listener_hooks.installed; }

// ---------------------------------------------------------------- main window

MainUi& AppUi() {
  // Built on first use and shared by the window code for the rest of the run.
  static MainUi ui;
  return ui;
}

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return Handle(hwnd, msg, wparam, lparam);
}

// Redraws the panes at once, then sends WM_REFRESH to panels and listed windows with the same
// flags in wparam. It returns only after they have handled it.
void RedrawAll(SceneDoc& doc, int32_t flags) {
  MainUi& ui = AppUi();
  const UINT now = RDW_INVALIDATE | RDW_UPDATENOW;
  if (!(flags & REDRAW_NO_TIMEBAR) && ui.pane[PANE_TIMEBAR]) RedrawWindow(ui.pane[PANE_TIMEBAR], nullptr, nullptr, now);
  if (ui.pane[PANE_CONTENT]) RedrawWindow(ui.pane[PANE_CONTENT], nullptr, nullptr, now | RDW_ALLCHILDREN);
  if (ui.pane[PANE_ERROR]) RedrawWindow(ui.pane[PANE_ERROR], nullptr, nullptr, now | RDW_ALLCHILDREN);
  if (!(flags & REDRAW_NO_SELECTOR)) CurrentMainViewHooks().UpdateObjectSelector(doc);
  for (HWND p : ui.panel_wnds) {
    // Skips empty entries, and the panel pane itself when the caller asked for that.
    if (!p || ((flags & REDRAW_NOT_PANEL) && p == ui.pane[PANE_PANEL])) continue;
    SendMessageA(p, WM_REFRESH, static_cast<WPARAM>(flags), 0);
  }
  // A copy: a window may leave the list while it refreshes.
  const std::vector<HWND> copy = AppControlWindows.refreshList;
  for (HWND w : copy) SendMessageA(w, WM_REFRESH, static_cast<WPARAM>(flags), 0);
}

void SetStatusText(const char* text) {
  MainUi& ui = AppUi();
  // An error stays up for 3000 ms, and ordinary texts arriving meanwhile are dropped, not queued.
  // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
  if (ui.error_status && GetTickCount() - ui.error_status_tick < 3000) return;
  ui.error_status = false;
  ShowStatus(text);
}

// A newer error replaces an older one at once and starts the 3000 ms again.
void ShowErrorStatus(const char* text) {
  MainUi& ui = AppUi();
  ui.error_status = true;
  ui.error_status_tick = GetTickCount();
  ShowStatus(text);
}
