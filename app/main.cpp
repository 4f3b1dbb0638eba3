// Program entry: the main window and the message loop.
#include "app/gui.h"

#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "app/keys.h"
#include "app/lister.h"
#include "app/resource.h"
#include "app/winutil.h"
#include "app/wthreads.h"
#include "foundation/crash.h"
#include "foundation/folders.h"
#include "foundation/threads.h"
#include "scene/keymap.h"
#include "scene/wintitle.h"

namespace zv {
int EngineAbiVersion();
}

namespace {

const char kClassName[] = "Zentrovue";
const char kTitle[] = "Zentrovue";

// Posted by a worker thread at start: engine threads can reach the window.
constexpr UINT kMsgWorkerHello = WM_APP + 1;

HWND g_main_window = nullptr;
std::thread::id g_ui_thread;
Win32ThreadFactory g_thread_factory;

// Asks the user what to do about an internal error. Only the user-interface
// thread may show a message box; other threads report to stderr and halt.
class MessageBoxCrashHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    if (std::this_thread::get_id() != g_ui_thread) {
      std::fprintf(stderr, "Sorry, imminent crash detected:\n%s\n", text);
      std::fflush(stderr);
      return CrashAnswer::Halt;
    }
    char message[2048];
    std::snprintf(message, sizeof message, "Sorry, imminent crash detected:\r%s\r \rWrite crash file before halting?",
                  text);
    UINT style = MB_YESNOCANCEL | MB_ICONSTOP | (g_main_window ? 0 : MB_TASKMODAL);
    int answer = MessageBoxA(g_main_window, message, "Imminent Crash", style);
    // Cancel goes on after the check; Yes and No halt (the crash file is not written yet).
    return answer == IDCANCEL ? CrashAnswer::Continue : CrashAnswer::Halt;
  }
};

MessageBoxCrashHook g_crash_hook;

LRESULT HandleMainMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kMsgWorkerHello:
      SetPropA(hwnd, "ZvWorkerHello", reinterpret_cast<HANDLE>(1));
      return 0;
    case WM_COMMAND:
      // The last command received, for the user-interface tests.
      SetPropA(hwnd, "ZvLastCommand", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(LOWORD(wparam))));
      return 0;
    case WM_DESTROY:
      RemovePropA(hwnd, "ZvWorkerHello");
      RemovePropA(hwnd, "ZvLastCommand");
      g_main_window = nullptr;
      AppMainWnd = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

// An exception must not leave a window procedure: report it as an internal error.
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return HandleMainMessage(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    ImminentCrash(e.what());
  } catch (...) {
    ImminentCrash("unknown exception in the main window");
  }
  return 0;
}

bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = kClassName;
  return RegisterClassExA(&wc) != 0;
}

// True when a word of the command line is exactly -v or --version.
bool AsksForVersion(const char* line) {
  std::string word;
  bool quoted = false;
  for (const char* p = line ? line : "";; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      word.push_back(*p);
    } else {
      if (word == "-v" || word == "--version") return true;
      word.clear();
      if (!*p) return false;
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdline, int show) {
  if (AsksForVersion(cmdline)) {
    Str banner;
    VersionBannerText(banner);
    std::fputs(banner.Text(), stdout);
    std::fflush(stdout);
    return 0;
  }
  g_ui_thread = std::this_thread::get_id();
  SetCrashHook(&g_crash_hook);
  SetThreadFactory(&g_thread_factory);

  if (zv::EngineAbiVersion() != 1) {
    MessageBoxA(nullptr, "The engine library does not match this program.", kTitle, MB_OK | MB_ICONSTOP);
    return 1;
  }

  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);

  if (!RegisterMainClass(instance) || !RegisterListerClass(instance)) return 1;
  // Without a user folder the factory bindings serve and no key file is written.
  AppKeyMap.Load(UserFolder && *UserFolder ? KeyMap::IniPath().c_str() : nullptr);
  g_main_window = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  1024, 768, nullptr, nullptr, instance, nullptr);
  if (!g_main_window) return 1;
  AppMainWnd = g_main_window;
  ShowWindow(g_main_window, show);
  UpdateWindow(g_main_window);

  HWND main_window = g_main_window;
  if (auto hello = StartThread([main_window] { PostMessageA(main_window, kMsgWorkerHello, 0, 0); })) hello->Join();

  MSG msg;
  int got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    // Key presses go to the keyboard map first (Alt-context system keys go on).
    const bool keyDown = msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));
    if (keyDown && DispatchMappedKey(msg.hwnd, static_cast<UINT>(msg.wParam))) continue;
    TranslateMessage(&msg);
    if (msg.message == WM_COMMAND) KeyContextOf(msg.hwnd, msg.wParam);
    DispatchMessageA(&msg);
  }
  SetCrashHook(nullptr);
  return got < 0 ? 1 : static_cast<int>(msg.wParam);
}
