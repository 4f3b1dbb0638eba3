#include "app/listenhost.h"

#include "controls/gui.h"

#include "app/autoverbs.h"
#include "app/mainwnd.h"
#include "app/winutil.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "listener/handoff.h"
#include "listener/progverbs.h"
#include "listener/sceneverbs.h"
#include "listener/server.h"
#include "listener/snoop.h"
#include "shell/mainwin.h"
#include "shell/roomverbs.h"

namespace {

// A message carries a hand-over token, never the pointer itself.
class MainWindowListenerHost final : public ListenerHost {
 public:
  void RunUiVerb(ListenerConn& conn, int32_t code) override {
    HWND main = AppMainWnd;
    if (!main) return;
    const uint64_t token = AppHandover().PutPointer(&conn);
    SendMessageA(main, WM_LISTENER_VERB, static_cast<WPARAM>(code), static_cast<LPARAM>(token));
    void* left = nullptr;
    AppHandover().TakePointer(token, left);  // still there when the window was gone
  }
  void PostHandoff(ListenerConn& conn) override {
    HWND main = AppMainWnd;
    const uint64_t token = AppHandover().PutPointer(&conn);
    if (!main || !PostMessageA(main, WM_LISTENER_HANDOFF, 0, static_cast<LPARAM>(token))) {
      void* left = nullptr;
      AppHandover().TakePointer(token, left);
      conn.wakeEvent.Set();  // refused
    }
  }
  SceneDoc* Document() override {
    HWND main = AppMainWnd;
    return main ? reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(main, GWLP_USERDATA)) : nullptr;
  }

  // Names of windows for the snoopers' notes.
  void* MainWindow() override { return AppMainWnd; }
  bool WindowValid(void* w) override { return w && IsWindow(static_cast<HWND>(w)); }
  std::string WindowText(void* w) override {
    Str text;
    GetDlgItemStr(static_cast<HWND>(w), 0, text);
    return text.Text();
  }
  std::string WindowClass(void* w) override {
    Str cls;
    GetWindowClassName(static_cast<HWND>(w), cls);
    return cls.Text();
  }
  bool ChildControl(void* w, int32_t id, std::string* text, std::string* cls) override {
    HWND child = GetDlgItem(static_cast<HWND>(w), id);
    if (!child) return false;
    *text = WindowText(child);
    *cls = WindowClass(child);
    return true;
  }
  int32_t PanelIndex(void* w) override {
    if (!w) return -1;
    const PanelState& panels = Panels();
    for (int32_t p = 0; p < 16; ++p)
      if (panels.wnd[p] == static_cast<HWND>(w)) return p;
    return -1;
  }
  void PostAssistState() override {
    if (HWND main = AppMainWnd) PostMessageA(main, WM_ASSIST_STATE, 0, 0);
  }
};

MainWindowListenerHost g_host;

// The executor's windows, its user-interface events to the listener's
// snooping clients and its count of the assistant's connections.
class ListenerControlHooks final : public Win32ControlHooks {
 public:
  int32_t CountAssistantClients() override { return ::CountAssistantClients(); }
  void NotifyUiEvent(int32_t id, void* window, int32_t kind) override { ::NotifyUiEvent(id, window, kind); }
};
ListenerControlHooks g_control;

// The machine's names as the system gives them to the program; closing and
// solving go to the main window as posted messages; "REDRAW" redraws the
// main window and every view.
class MainWindowProgramHooks final : public ListenerProgramHooks {
 public:
  bool ComputerName(std::string& out) override {
    char buf[kListenerNameMax + 1] = {};
    DWORD n = sizeof buf;
    if (!GetComputerNameA(buf, &n)) return false;
    out.assign(buf, n);
    return true;
  }
  bool UserName(std::string& out) override {
    char buf[kListenerNameMax + 1] = {};
    DWORD n = sizeof buf;
    if (!GetUserNameA(buf, &n)) return false;
    out = buf;
    return true;
  }
  bool CloseMainWindow() override {
    HWND main = AppMainWnd;
    return main && PostMessageA(main, WM_CLOSE, 0, 0);
  }
  bool PostRunSolve(SceneDoc&, int32_t mode, bool phasePanel) override {
    HWND main = AppMainWnd;
    return main && PostMessageA(main, WM_RUN_SOLVE, static_cast<WPARAM>(mode), phasePanel ? 1 : 0);
  }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
};
MainWindowProgramHooks g_program_hooks;

}  // namespace

ListenerProgramHooks& ProgramListenerProgramHooks() { return g_program_hooks; }

void InstallListenerHost() {
  SetListenerHost(&g_host);
  RegisterRoomListenerVerbs();
  InstallWindowVerbs();
  InstallMenuVerbs();
}

void UninstallListenerHost() {
  UninstallMenuVerbs();
  UninstallWindowVerbs();
  SetListenerHost(nullptr);
}

ControlHooks& ProgramListenerControlHooks() { return g_control; }
