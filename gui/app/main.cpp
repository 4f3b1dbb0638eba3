// Program entry: the Win32 side of start-up, the main window, the message loop
// and the user-interface hooks of the engine.
#include "controls/gui.h"

#include <cctype>
#include <dlfcn.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>
// The engine's hooks have a method of this name.
#undef MessageBox

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "app/carrier.h"
#include "app/crashdlg.h"
#include "app/errorview.h"
#include "app/hooktable.h"
#include "controls/classes.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/namedlg.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/testdoors.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/winexit.h"
#include "app/keys.h"
#include "app/language.h"
#include "app/lister.h"
#include "app/solvedlg.h"
#include "app/mainwnd.h"
#include "app/playback.h"
#include "app/resource.h"
#include "app/timebar.h"
#include "app/roombar.h"
#include "app/tabber.h"
#include "app/toolstrip.h"
#include "app/tooltips.h"
#include "app/sceneinfo.h"
#include "app/batchdlg.h"
#include "app/progdlg.h"
#include "app/saveseqdlg.h"
#include "app/proresdlg.h"
#include "app/scnsettings.h"
#include "app/shotdlg.h"
#include "app/solvout.h"
#include "app/splash.h"
#include "app/title.h"
#include "app/viewarea.h"
#include "mesh/gmcache.h"
#include "app/menus.h"
#include "grapheditor/gredwnd.h"
#include "grapheditor/hierview.h"
#include "views/axisctl.h"
#include "views/eaglei.h"
#include "controls/spinner.h"
#include "views/phaseview.h"
#include "commands/menucmd.h"
#include "views/camvu.h"
#include "viewports/vumgr.h"
#include "views/kurves.h"
#include "views/perspect.h"
#include "views/viewport.h"
#include "app/undodlg.h"
#include "app/winutil.h"
#include "app/wthreads.h"
#include "tools/coordpanel.h"
#include "tools/phasepanel.h"
#include "tools/prepui.h"
#include "tools/threed.h"
#include "tools/lightpanel.h"
#include "tools/planarpanel.h"
#include "tools/flexpanel.h"
#include "tools/geohpanel.h"
#include "tools/rotopanel.h"
#include "tools/solverpanel.h"
#include "tools/featpanel.h"
#include "tools/lenspanel.h"
#include "tools/summary.h"
#include "tools/trkpanel.h"
#include "views/trkvu.h"
#include "foundation/crash.h"
#include "foundation/folders.h"
#include "features/blip.h"
#include "features/nnmatch.h"
#include "phases/passthru.h"
#include "tracking/trkaxs.h"
#include "foundation/threads.h"
#include "foundation/undo.h"
#include "foundation/uihooks.h"
#include "scene/shotprep.h"
#include "shots/fetchbuild.h"
#include "shots/shotaxs.h"
#include "shell/closesig.h"
#include "listener/handoff.h"
#include "shots/colormaps.h"
#include "shell/crashrec.h"
#include "shell/hooktable.h"
#include "scene/doc.h"
#include "foundation/errlog.h"
#include "shell/imgprefs.h"
#include "shell/layouts.h"
#include "commands/lockwarn.h"
#include "shell/msgloop.h"
#include "shell/rooms.h"
#include "prefs/prefs.h"
#include "shell/startup.h"
#include "shell/update.h"
#include "shell/wintitle.h"
#include "viewmodel/base/uistate.h"
#include "foundation/hookform.h"

namespace zv {
int EngineAbiVersion();
}

HINSTANCE AppInstance = nullptr;

namespace {

const char kMainClass[] = "Zentrovue";
const char kPosterClass[] = "ZvUiPoster";
const char kCaption[] = "Zentrovue";

// Posted by a worker thread once the main window stands: engine threads can reach it.
constexpr UINT kMsgWorkerHello = WM_APP + 1;
// Work for the user-interface thread (lParam: a heap std::function).
constexpr UINT kMsgRunUi = WM_APP + 2;
// A status-line text (lParam: a heap copy).
constexpr UINT kMsgStatusText = WM_APP + 3;
// Ctrl+C: close as the close button does.
constexpr UINT kMsgCloseAsked = WM_APP + 4;

constexpr int kExitCrashed = 3;

DWORD g_ui_thread = 0;
HWND g_poster = nullptr;  // message-only window that runs posted work
Win32ThreadFactory g_thread_factory;
std::string g_status_text;

// ---------------------------------------------------------------- hooks



class Win32UiHooks final : public UiHooks {
 public:
  bool OpenFolder(const char* folder) override {
    const HINSTANCE r = ShellExecuteA(AppMainWnd, "open", folder, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32;
  }
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    if (!IsUiThread()) {
      // Only the user-interface thread shows boxes: ask it and wait.
      int32_t answer = UIA_CANCEL;
      HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      std::string t = title ? title : "", x = text ? text : "";
      auto* ask = new std::function<void()>([&, done] {
        answer = MessageBox(t.c_str(), x.c_str(), type);
        SetEvent(done);
      });
      if (!done || !g_poster || !PostMessageA(g_poster, kMsgRunUi, 0, reinterpret_cast<LPARAM>(ask))) {
        delete ask;
        if (done) CloseHandle(done);
        return UiHooks::MessageBox(title, text, type);  // nobody to ask
      }
      WaitForSingleObject(done, INFINITE);
      CloseHandle(done);
      return answer;
    }
    if (BatchMode) {
      // Unattended: the box goes to the error log and takes its first button.
      Str line;
      line.Format("%s: %s", title ? title : "", text ? text : "");
      LogTimestamped(line.Text());
      return UiHooks::MessageBox(title, text, type);
    }
    UINT style = static_cast<UINT>(type & 0xF0);
    const int32_t buttons = type & 0x0F;
    if (buttons == UIB_CRASH) return ShowCrashDialog(GetDlgOwner(), text);
    style |= static_cast<UINT>(buttons);
    if (type & UIB_DEFAULT2) style |= MB_DEFBUTTON2;
    HWND owner = GetDlgOwner();
    if (!owner) style |= MB_TASKMODAL;
    return ::MessageBoxA(owner, text ? text : "", title ? title : kCaption, style);
  }
  void PostStatusText(const char* text) override {
    if (!g_poster) return;
    char* copy = strdup(text ? text : "");
    if (!PostMessageA(g_poster, kMsgStatusText, 0, reinterpret_cast<LPARAM>(copy))) free(copy);
  }
  bool IsUiThread() override { return GetCurrentThreadId() == g_ui_thread; }
  void PostToUi(std::function<void()> work) override {
    if (IsUiThread()) {
      work();
      return;
    }
    // Without the user-interface thread's window (before start-up, after
    // shut-down) the work is dropped: it must not run on this thread.
    if (!g_poster) return;
    auto* heap = new std::function<void()>(std::move(work));
    if (!PostMessageA(g_poster, kMsgRunUi, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
  }
};

// The window side of the document hooks; the mesh caches' flush goes on to
// the view-model layer's form, which it holds.
class Win32DocHooks final : public DocHooks {
 public:
  explicit Win32DocHooks(ThingDocHooks& things) : things_(things) {}
  void ComplainLocked() override {
    if (AppDoc) ::ComplainLocked(*AppDoc);
  }
  void UpdateWindowTitle(SceneDoc& doc) override { ::UpdateWindowTitle(doc, doc.file_name.Text()); }
  void ErrorLogAdd(const char* text) override { LogTimestamped(text); }
  // Scene loads and active-object changes: the lists are rebuilt as well.
  void RefreshPlayBar(SceneDoc& doc) override { ::RefreshPlayBar(doc, 1); }
  void ShowFrameNumber(SceneDoc& doc) override {
    if (GetCurrentThreadId() == g_ui_thread) ::ShowPlayBarFrame(doc);
  }
  void RebuildRoomBar(SceneDoc& doc) override { ::RebuildRoomBar(doc); }
  // The views free their buffers with their own contexts current, then the caches go.
  void FlushMeshCaches(SceneDoc& doc) override {
    ReleaseGLMeshesInViews();
    things_.FlushMeshCaches(doc);
  }
  bool AskFileName(SceneDoc&, bool save, Str& path, const char* filter, const char* title,
                   const char* startFolder) override {
    // "text|pattern|text|pattern" as the dialog's pairs of null-ended texts.
    std::string pairs = filter ? filter : "";
    for (char& c : pairs)
      if (c == '|') c = '\0';
    pairs.append(2, '\0');
    std::string file(4 * MAX_PATH, '\0');
    if (path.Text()[0]) {
      const std::string dos = WindowsPathOf(path.Text());
      dos.copy(&file[0], file.size() - 1);
    }
    const std::string folder = startFolder && *startFolder ? WindowsPathOf(startFolder) : std::string();
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    // Owned by the window in front (a modal window such as the preprocessor
    // would otherwise fall behind the main window when the dialog closes).
    HWND front = GetActiveWindow();
    ofn.hwndOwner = front && IsWindowEnabled(front) ? front : AppMainWnd;
    ofn.lpstrFilter = pairs.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = &file[0];
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return false;
    path.Assign(EnginePathOf(file.c_str()).c_str());
    return true;
  }

 private:
  ThingDocHooks& things_;
};

class Win32PrefHooks final : public PrefHooks {
 public:
  int32_t PrimaryScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  void WriteDefaultRooms(SceneDb& store) override { WriteFactoryRooms(store); }
  // The image libraries and the control fonts follow the applied preferences.
  void PrefsApplied() override {
    ApplyImagePrefs();
    InvalidatePrefFonts();
  }
};

// A close asked for before the main window stood: it closes once it does.
bool g_close_pending = false;

Win32UiHooks g_ui_hooks;
ThingDocHooks g_thing_doc_hooks;
Win32DocHooks g_doc_hooks(g_thing_doc_hooks);
ShellDocRoomHooks g_room_hooks;
Win32PrefHooks g_pref_hooks;

// ---------------------------------------------------------------- crashes

// Records where the program failed: the module and the offset in it.
void LogCrashSite(const char* what, const void* address) {
  Dl_info info = {};
  Str line;
  if (address && dladdr(address, &info) && info.dli_fname) {
    line.Format("Crash: %s at %s+0x%lx (%s)", what, info.dli_fname,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                           reinterpret_cast<uintptr_t>(info.dli_fbase)),
                info.dli_sname ? info.dli_sname : "?");
  } else {
    line.Format("Crash: %s at %p", what, address);
  }
  std::fprintf(stderr, "%s\n", line.Text());
  if (AppErrorLog) {
    LogTimestamped(line.Text());
    AppErrorLog->Flush();
  }
}

// True for an address inside the program or the engine (other faults are
// Wine's own business: it handles some of them itself).
bool IsOurCode(const void* address) {
  Dl_info info = {};
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  return std::strstr(info.dli_fname, "zentrovue") || std::strstr(info.dli_fname, "zvengine");
}

// Ends a failed program at once with its own status (with TerminateProcess,
// Wine could end it with SIGKILL: status 137 instead of this one).
[[noreturn]] void QuitCrashed() { QuitBeforeWine(kExitCrashed); }

// Test door (ZENTROVUE_TEST_DOORS=1 and ZENTROVUE_SLOW_EXIT_MS=N): the Unix
// exit takes N ms longer, as it may on a loaded machine.
void SlowExitIfAsked() {
  const char* ms = std::getenv("ZENTROVUE_SLOW_EXIT_MS");
  if (!TestDoorsOpen() || !ms) return;
  static const long slow_ms = std::strtol(ms, nullptr, 10);
  if (slow_ms > 0) std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms)); });
}

LONG CALLBACK CrashFilter(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const void* address = info->ExceptionRecord->ExceptionAddress;
  const char* what = nullptr;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: what = "access violation"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: what = "illegal instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: what = "division by zero"; break;
    case EXCEPTION_STACK_OVERFLOW: what = "stack overflow"; break;
    case EXCEPTION_PRIV_INSTRUCTION: what = "privileged instruction"; break;
    default: return EXCEPTION_CONTINUE_SEARCH;
  }
  if (!IsOurCode(address)) return EXCEPTION_CONTINUE_SEARCH;
  LogCrashSite(what, address);
  QuitCrashed();
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnTerminate() {
  LogCrashSite("unhandled exception", __builtin_return_address(0));
  QuitCrashed();
}

// The main window's messages: running out of memory is logged, not fatal.
template <class F>
LRESULT Guarded(const char* where, F&& f) {
  return GuardedCall(where, std::forward<F>(f), true);
}

// ---------------------------------------------------------------- windows

LRESULT HandleMainMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A user-interface test's mark, posted behind its own posts: the number it
  // carries, kept in the property of the same name, says those were taken.
  static const UINT idle_mark = RegisterWindowMessageA("ZvIdleMark");
  if (idle_mark && msg == idle_mark) {
    SetPropA(hwnd, "ZvIdleMark", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wparam)));
    return 0;
  }
  switch (msg) {
    case kMsgWorkerHello:
      SetPropA(hwnd, "ZvWorkerHello", reinterpret_cast<HANDLE>(1));
      return 0;
    case WM_COMMAND:
      // The last command received from a menu, key or script, for the
      // user-interface tests (controls' notifications are left out).
      if (lparam == 0)
        SetPropA(hwnd, "ZvLastCommand", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(LOWORD(wparam))));
      break;
    case WM_DESTROY:
      RemovePropA(hwnd, "ZvWorkerHello");
      RemovePropA(hwnd, "ZvLastCommand");
      RemovePropA(hwnd, "ZvIdleMark");
      break;
    default:
      break;
  }
  return MainWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return Guarded("main window", [&] { return HandleMainMessage(hwnd, msg, wparam, lparam); });
}

LRESULT CALLBACK PosterWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return Guarded("posted work", [&]() -> LRESULT {
    switch (msg) {
      case kMsgRunUi: {
        auto* work = reinterpret_cast<std::function<void()>*>(lparam);
        struct Free {
          std::function<void()>* w;
          ~Free() { delete w; }
        } free_work{work};
        (*work)();
        return 0;
      }
      case kMsgCloseAsked:
        if (AppMainWnd)
          PostMessageA(AppMainWnd, WM_CLOSE, 0, 0);
        else if (!AskBatchDialogClose())
          g_close_pending = true;
        return 0;
      case kMsgStatusText: {
        char* text = reinterpret_cast<char*>(lparam);
        g_status_text = text;
        free(text);
        ShowErrorStatus(g_status_text.c_str());
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

enum Cursor { CUR_NONE, CUR_ARROW, CUR_SIZEALL };
enum Brush { BR_NONE, BR_FACE, BR_NULL, BR_LTGRAY };

struct ClassRow {
  const char* name;
  UINT style;
  Cursor cursor;
  Brush brush;
  bool icon;
  WNDPROC proc;
};

const UINT DC = CS_DBLCLKS, OWN = CS_OWNDC, HV = CS_HREDRAW | CS_VREDRAW;

const ClassRow kClasses[] = {
    {"myToolTips", DC, CUR_ARROW, BR_NONE, false, TipPopupProc},
    {"Zentrovue", 0, CUR_ARROW, BR_FACE, true, MainWndProc},
    {"Carrier", 0, CUR_ARROW, BR_FACE, true, CarrierProc},
    {"Lister", DC, CUR_ARROW, BR_NULL, false, ListerWndProc},
    {"CamVu", DC | OWN, CUR_ARROW, BR_NONE, true, CamViewClassProc},
    {"SolverOut", DC, CUR_ARROW, BR_NONE, false, SolverOutProc},
    {"TimeBar", 0, CUR_NONE, BR_NONE, false, TimeBarClassProc},
    {"Tabber", 0, CUR_ARROW, BR_NONE, false, TabberProc},
    {"TopTabber", 0, CUR_ARROW, BR_NONE, false, TopTabberProc},
    {"TrackerView", DC, CUR_ARROW, BR_NONE, false, TrackerViewProc},
    {"QuadView", 0, CUR_SIZEALL, BR_LTGRAY, false, QuadViewProc},
    {"PhaseView", DC | OWN, CUR_ARROW, BR_NONE, false, PhaseViewProc},
    {"Viewport", DC | OWN, CUR_ARROW, BR_NONE, false, ViewportClassProc},
    {"VuMgr", DC, CUR_ARROW, BR_NONE, false, VuMgrWndProc},
    {"AxisCtl", DC, CUR_ARROW, BR_NONE, false, AxisCtlProc},
    {"Perspect", DC | OWN, CUR_ARROW, BR_NONE, false, PerspectClassProc},
    {"PrepView", DC, CUR_SIZEALL, BR_NONE, false, PrepViewProc},
    {"PrepGutter", DC, CUR_NONE, BR_NONE, false, PrepGutterProc},
    {"Gredit", HV | DC | OWN, CUR_ARROW, BR_NONE, true, GreditClassProc},
    {"Simul", HV | DC | OWN, CUR_ARROW, BR_NONE, true, EagleIClassProc},
    {"ErrorView", DC, CUR_ARROW, BR_NONE, false, ErrorViewProc},
    {"HierView", DC, CUR_ARROW, BR_NONE, false, HierViewProc},
    {"Kurves", HV | DC | OWN, CUR_ARROW, BR_NONE, true, KurvesWndProc},
};
const ClassRow kSplashClass = {"SplashPopup", 0, CUR_ARROW, BR_NONE, false, SplashWndProc};

// What the views ask of the main window: the context-menu bar it keeps,
// copies of the resource's pop-ups, the keys of menu items, the redraw of
// every view and the Solve dialog.
class MainViewMenus final : public ViewMenuHooks {
 public:
  HMENU ContextMenuBar() override {
    MainUi& ui = AppUi();
    if (!ui.context_menus) ui.context_menus = LoadMenuA(AppInstance, MAKEINTRESOURCEA(IDR_CONTEXTMENUS));
    return ui.context_menus;
  }
  HMENU ContextPopup(int32_t index) override {
    HMENU bar = LoadMenuA(AppInstance, MAKEINTRESOURCEA(IDR_CONTEXTMENUS));
    if (!bar) return nullptr;
    // The view keeps the pop-up; the bar around it goes.
    HMENU popup = GetSubMenu(bar, index);
    RemoveMenu(bar, static_cast<UINT>(index), MF_BYPOSITION);
    DestroyMenu(bar);
    return popup;
  }
  void ShowMenuKeys(HMENU menu, int32_t context) override { ::ShowMenuKeys(menu, context, -1); }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
  void RunSolve(SceneDoc& doc) override { RunSolveDialog(doc, 0, 1); }
  void FlashTracker(SceneDoc& doc, int32_t tracker) override {
    UiState(doc).flash_list.assign(1, tracker);
    FlashViews(doc);
  }
};
MainViewMenus g_view_menus;

void RegisterViewCommands() {
  RegisterMenuCommand(IDM_LAUNCH_EAGLEI, [](SceneDoc& d, int32_t) { LaunchDozovEvidu(d); });
  RegisterMenuCommand(IDM_LAUNCH_PHASE, [](SceneDoc& d, int32_t) { OpenFloatingPhaseView(d); });
}

// What the graph editors ask of the main window: the time bar's width and
// the status line.
class AppGreditHooks final : public GreditHooks {
 public:
  void SetStatusText(SceneDoc&, const char* text) override { ::SetStatusText(text); }
  // Owned by the editor the click came from (the active window), so that
  // clicks on it after the box still arrive.
  bool PickColor(SceneDoc&, int32_t& color) override {
    static COLORREF custom[16] = {};
    CHOOSECOLORA cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = GetActiveWindow();
    cc.rgbResult = static_cast<COLORREF>(color);
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
    if (!ChooseColorA(&cc)) return false;
    color = static_cast<int32_t>(cc.rgbResult);
    return true;
  }
  void Beep(SceneDoc&) override { MessageBeep(static_cast<UINT>(-1)); }
  void ShowBox(SceneDoc&, const char* text, const char* title) override {
    MessageBoxA(GetActiveWindow(), text, title, MB_OK);
  }
  bool EditName(SceneDoc&, std::string& name) override {
    Str s;
    s.Assign(name.c_str());
    if (SetNameDialog(GetActiveWindow(), s) != IDOK) return false;
    name = s.Text();
    return true;
  }
  bool WrapCursor(void* window, int32_t x, int32_t y, int32_t* xOrigin, int32_t* yOrigin) override {
    return ::WrapCursor(static_cast<HWND>(window), 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), xOrigin,
                        yOrigin) != 0;
  }
  bool MainTimeBarWidth(SceneDoc&, int32_t& width) override {
    width = 0;
    HWND bar = AppControlWindows.timeBar;
    if (!bar || !IsWindow(bar)) return false;
    RECT r{};
    GetClientRect(bar, &r);
    width = r.right - r.left;
    return true;
  }
};
AppGreditHooks g_gredit_hooks;

void InstallGreditServices() {
  RegisterMenuCommand(IDM_LAUNCH_GREDIT, [](SceneDoc& d, int32_t) { OpenGraphEditor(d); });
  RegisterMenuCommand(IDM_GRED_APPROXIMATE_KEYS, [](SceneDoc& d, int32_t) { ApproximateKeysCommand(d); });
  VucAddReopenKind(IDM_LAUNCH_GREDIT);
}

bool RegisterRow(const ClassRow& row) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = row.style;
  wc.lpfnWndProc = row.proc;
  wc.hInstance = AppInstance;
  // Without the program's cursor table both cursors are the system arrow.
  if (row.cursor != CUR_NONE) wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  switch (row.brush) {
    case BR_FACE: wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1); break;
    case BR_NULL: wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); break;
    case BR_LTGRAY: wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)); break;
    case BR_NONE: break;
  }
  if (row.icon) {
    wc.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(104));
    if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  }
  wc.lpszClassName = row.name;
  return RegisterClassExA(&wc) != 0;
}

// ---------------------------------------------------------------- message loop

// The window's class name ("" when none).
void ClassOf(HWND hwnd, char (&name)[64]) {
  name[0] = 0;
  if (hwnd) GetClassNameA(hwnd, name, sizeof name);
}

int32_t RunLoop() {
  MSG msg;
  int got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    // Key presses go to the keyboard map first (Alt-context system keys go on).
    const bool keyDown = msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));
    if (keyDown) {
      CountKeyDown(static_cast<uint32_t>(msg.wParam));
      bool used = false;
      Guarded("key map", [&]() -> LRESULT {
        used = DispatchMappedKey(msg.hwnd, static_cast<UINT>(msg.wParam));
        return 0;
      });
      if (used) continue;
    }
    TranslateMessage(&msg);
    if (NoMiddleMode.load(std::memory_order_relaxed)) {
      uint32_t m = msg.message;
      TranslateAltClick(m, GetKeyState(VK_MENU) < 0);
      msg.message = m;
    }
    if (ClickOnMode.load(std::memory_order_relaxed) && msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
      char cls[64];
      ClassOf(msg.hwnd, cls);
      uint32_t m = msg.message, release = 0;
      uint64_t w = msg.wParam;
      const ClickOnStep step = TranslateClickOn(m, w, cls, GetCapture() == msg.hwnd, release);
      if (step == ClickOnStep::Drop) continue;
      if (step == ClickOnStep::ReleaseFirst) SendMessageA(msg.hwnd, release, msg.wParam, msg.lParam);
      msg.message = m;
      msg.wParam = static_cast<WPARAM>(w);
    }
    if (msg.message == WM_COMMAND) KeyContextOf(msg.hwnd, msg.wParam);
    if (WheelToMain && msg.message == WM_MOUSEWHEEL && AppMainWnd) {
      POINT pt = {static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
      ClientToScreen(msg.hwnd, &pt);
      MainWndProc(AppMainWnd, WM_MOUSEWHEEL, msg.wParam,
                  MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
      continue;
    }
    DispatchMessageA(&msg);
  }
  return got < 0 ? -1 : static_cast<int32_t>(msg.wParam);
}

// ---------------------------------------------------------------- start-up

class Win32Platform final : public StartupPlatform {
 public:
  explicit Win32Platform(int show) : show_(show) {}

  bool HasLanguageDialog() override { return true; }
  void RunLanguageDialog() override { StartLanguageDialog(); }

  void InitCom() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
  }
  void RefuseProcessor(const char* text) override {
    MessageBoxA(nullptr, text, kCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  bool StartSockets() override {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  std::string ProgramPath() override {
    char path[MAX_PATH + 1] = "";
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    return n ? EnginePathOf(path) : std::string();
  }
  // A drive-letter path (as Windows programs and the desktop pass them) in the
  // engine's form; any other path is the engine's already.
  std::string EnginePath(const char* path) override {
    if (!path) return std::string();
    const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return drive ? EnginePathOf(path) : std::string(path);
  }
  bool AppDataFolder(std::string& out) override {
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) return false;
    out = EnginePathOf(path);
    return !out.empty();
  }
  void ShowVersion() override {
    // Printed for the shell that started the program.
    Str banner;
    VersionBannerText(banner);
    std::fputs(banner.Text(), stdout);
    std::fflush(stdout);
  }
  void RegisterWindowClasses() override {
    BuildCursorTable();
    if (!RegisterControlClasses(AppInstance)) ZV_ASSERT_TEXT(false, "RegisterClassEx");
    for (const ClassRow& row : kClasses)
      if (!RegisterRow(row)) ZV_ASSERT_TEXT(false, "RegisterClassEx");
    RegisterSummaryPanel();
    RegisterSolverPanel();
    RegisterLensPanels(&SetDialogTooltips);
    RegisterCoordinatesPanel();
    RegisterPhasePanel();
    RegisterThreeDPanel();
    RegisterLightsPanel();
    RegisterPlanarPanels();
    RegisterRotoPanel();
    RegisterFlexPanel();
    RegisterGeoHPanel(&SetDialogTooltips);
    RegisterFeaturePanel();
    RegisterTrackerTools(AppInstance, &SetDialogTooltips);
    SetKurvesDialogTips(&SetDialogTooltips);
    RegisterSceneInfo();
    RegisterSceneSettings();
    RegisterShotDialogs();
    RegisterProResDialog();
    RegisterViewCommands();
    MarkViewClassReady("AxisCtl");
    MarkViewClassReady("PhaseView");
    InstallGreditServices();
    MarkViewClassReady("Gredit");
    MarkViewClassReady("Simul");
    MarkViewClassReady("CamVu");
    MarkViewClassReady("SolverOut");
    MarkViewClassReady("Perspect");
    MarkViewClassReady("Viewport");
    RegisterHierarchyPanel();
    MarkViewClassReady("HierView");
  }
  void RegisterSplashClass() override {
    if (RegisterRow(kSplashClass)) MarkViewClassReady("SplashPopup");
  }
  void InstallOutOfMemoryHandler() override { std::set_new_handler(OutOfMemoryHandler); }
  void InitDpiAwareness() override { ::InitDpiAwareness(); }
  int32_t ProcessorCount() override {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int32_t>(info.dwNumberOfProcessors);
  }
  bool CreateMainWindow(SceneDoc& doc) override {
    int32_t w = 0, h = 0;
    MainWindowSize(static_cast<int32_t>(StartMonitorDpi()), w, h);
    HMENU menu = LoadMenuA(AppInstance, MAKEINTRESOURCEA(101));
    HWND hwnd = CreateWindowExA(0, kMainClass, kCaption, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 80, 80,
                                w, h, nullptr, menu, AppInstance, &doc);
    if (!hwnd) return false;
    ShowWindow(hwnd, show_);
    UpdateWindow(hwnd);
    if (MainWindowStartsMaximised() && show_ != SW_SHOWMINIMIZED && show_ != SW_MINIMIZE &&
        show_ != SW_SHOWMINNOACTIVE)
      ShowWindowAsync(hwnd, SW_MAXIMIZE);
    UpdateWindowTitle(doc, doc.file_name.Text());
    CheckProgramHookTable();
    DumpHookTableIfAsked(ProgramHookFaults());
    // An engine worker thread greets the window: worker threads can post to it.
    if (auto hello = StartThread([hwnd] { PostMessageA(hwnd, kMsgWorkerHello, 0, 0); })) hello->Join();
    if (g_close_pending) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return true;
  }
  void MakeSplashLayout(SceneDoc& doc) override {
    AddSplashLayout(doc);
    CreateLayoutViews(doc);
  }
  void StartUpdateCheck() override { StartAppUpdateCheck(AppUi().pane[PANE_SUPPORT]); }
  int32_t RunMessageLoop() override { return RunLoop(); }
  void ForgetMainWindow() override {
    if (AppMainWnd && IsWindow(AppMainWnd)) DestroyWindow(AppMainWnd);
    AppMainWnd = nullptr;
  }

 private:
  int show_;
};

bool MakePoster() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PosterWndProc;
  wc.hInstance = AppInstance;
  wc.lpszClassName = kPosterClass;
  if (!RegisterClassExA(&wc)) return false;
  g_poster = CreateWindowExA(0, kPosterClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, AppInstance, nullptr);
  return g_poster != nullptr;
}

}  // namespace

UiHooks& ProgramUiHooks() { return g_ui_hooks; }
DocHooks& ProgramDocHooks() { return g_doc_hooks; }
DocRoomHooks& ProgramDocRoomHooks() { return g_room_hooks; }
PrefHooks& ProgramPrefHooks() { return g_pref_hooks; }
GreditHooks& ProgramGreditHooks() { return g_gredit_hooks; }
ThreadFactory& ProgramThreadFactory() { return g_thread_factory; }
CrashHook& ProgramCrashHook(UiHooks& ui) { return HookFormOver<CrashRecoveryHook>(ui); }
ViewMenuHooks& ProgramViewMenus() { return g_view_menus; }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdline, int show) {
  AppInstance = instance;
  g_ui_thread = GetCurrentThreadId();
  AddVectoredExceptionHandler(1, CrashFilter);
  std::set_terminate(OnTerminate);
  SlowExitIfAsked();
  if (zv::EngineAbiVersion() != 1) {
    MessageBoxA(nullptr, "The engine library does not match this program.", kCaption, MB_OK | MB_ICONSTOP);
    return 1;
  }
  InstallProgramStartHooks();
  // Every engine hook, the window forms over the engine's (hooktable.cpp).
  InstallProgramHookTable(instance);
  if (!MakePoster()) return 1;
  // Ctrl+C (SIGINT from the run script) closes as the close button does; a
  // remote connection holding the window gives it back first.
  StartCloseSignal([] {
    ListenerTakeHandoffBack();
    PostMessageA(g_poster, kMsgCloseAsked, 0, 0);
  });

  Win32Platform platform(show);
  const int32_t code = RunProgram(cmdline, platform);
  // Thread handles must not close while the process ends.
  EndUpdateThreads();

  StopCloseSignal();
  UninstallProgramCrashHook();
  DestroyWindow(g_poster);
  ReleasePrefFonts();
  ReleasePrefGdi();
  g_poster = nullptr;
  UninstallProgramHookTable();
  WSACleanup();
  // The engine's thread and reader pools end in its static destructors.
  ExitBeforeWine(code);
}
