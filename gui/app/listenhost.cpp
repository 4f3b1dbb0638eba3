#include "app/listenhost.h"

#include "controls/gui.h"

#include "app/mainwnd.h"
#include "app/winutil.h"
#include "listener/handoff.h"
#include "listener/sceneverbs.h"
#include "listener/server.h"
#include "shell/mainwin.h"
#include "shell/startup.h"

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
};

MainWindowListenerHost g_host;

// "REDRAW": the main window and every view.
class MainWindowSceneHooks final : public ListenerSceneHooks {
 public:
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
};
MainWindowSceneHooks g_scene_hooks;

}  // namespace

void InstallListenerHost() {
  SetListenerHost(&g_host);
  SetListenerSceneHooks(&g_scene_hooks);
  AppStartupSteps().startListener = [](int32_t port, const char* pin) { return StartListener(port, pin); };
}

void UninstallListenerHost() {
  AppStartupSteps().startListener = nullptr;
  SetListenerSceneHooks(nullptr);
  SetListenerHost(nullptr);
}
