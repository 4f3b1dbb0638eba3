#include "listener/launchers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "foundation/errlog.h"
#include "foundation/folders.h"
#include "foundation/osrand.h"
#include "foundation/procio.h"
#include "foundation/str.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "listener/server.h"
#include "listener/snoop.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

namespace {

constexpr char kPinChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
constexpr int32_t kPinLength = 12;
constexpr int32_t kAssistantStartMs = 2500;
constexpr const char* kAssistantName = "zvassistant";

std::mutex g_listenerLock;

void Log(const std::string& text) { LogTimestamped(text.c_str()); }

bool Spawn(const std::vector<std::string>& args, const char* what) {
  const pid_t pid = SpawnInFolder(args, nullptr);
  if (pid <= 0) {
    Log(std::string("Could not start ") + what + ": " + (args.empty() ? "" : args[0]));
    return false;
  }
  ReapWhenDone(pid);
  return true;
}

}  // namespace

std::string MakeListenerPin() {
  static_assert(sizeof kPinChars - 1 == 64, "the PIN's characters");
  std::string pin;
  for (int32_t i = 0; i < kPinLength; ++i) {
    uint32_t k = 0;
    if (!SecureRandomBelow(64, &k)) return {};
    pin.push_back(kPinChars[k]);
  }
  return pin;
}

int32_t DrawListenerPort(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  uint32_t k = 0;
  if (!SecureRandomBelow(static_cast<uint32_t>(hi - lo), &k)) return lo;
  return lo + static_cast<int32_t>(k);
}

ClientListener EnsureClientListener() {
  std::lock_guard<std::mutex> lock(g_listenerLock);
  ClientListener l;
  if (ListenerPort() > 0) {
    l.port = ListenerPort();
    l.pin = ListenerPin();
    return l;
  }
  const int32_t lo = std::clamp<int32_t>(PrefInt(PREF_minLisPort, 59200), 1000, 65535);
  const int32_t hi = std::clamp<int32_t>(PrefInt(PREF_maxLisPort, 59300), 1000, 65535);
  const std::string pin = MakeListenerPin();
  if (pin.empty()) {
    Log("The listener's PIN could not be made: no random source.");
    return l;
  }
  // A drawn port another program holds moves on through the range.
  const int32_t top = std::max(lo, hi);
  const int32_t first = DrawListenerPort(lo, hi);
  bool started = false;
  for (int32_t i = 0; i <= top - lo && !started; ++i) {
    const int32_t port = lo + (first - lo + i) % (top - lo + 1);
    started = StartListener(port, pin.c_str(), i == top - lo);
  }
  if (!started) return l;
  l.port = ListenerPort();
  l.pin = ListenerPin();
  return l;
}

std::vector<std::string> PythonLaunchArgs(const std::string& interpreter, const std::string& script,
                                          const ClientListener& l) {
  return {interpreter, script, "-port", std::to_string(l.port), "-pin", l.pin};
}

std::vector<std::string> AssistantLaunchArgs(const std::string& executable, const ClientListener& l, bool minimised,
                                             int32_t x, int32_t y) {
  std::vector<std::string> a = {executable, "-port", std::to_string(l.port), "-pin", l.pin};
  if (minimised) a.push_back("-min");
  a.insert(a.end(), {"-at", std::to_string(x), std::to_string(y)});
  return a;
}

std::string PythonInterpreter() {
  const char* env = std::getenv("ZENTROVUE_PYTHON_PATH");
  if (env && *env) return env;
  Str p;
  PrefString(PREF_pythonExec, p, "");
  return p.Text() ? p.Text() : "";
}

std::string AssistantExecutable() {
  std::string folder = ProgramFolder ? ProgramFolder : "";
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
  return folder + kAssistantName;
}

bool LaunchPython(const char* script) {
  const std::string interp = PythonInterpreter();
  if (interp.empty()) {
    Log(std::string("No Python interpreter is set (pythonExec) for ") + (script ? script : ""));
    return false;
  }
  const ClientListener l = EnsureClientListener();
  if (l.port <= 0) return false;
  return Spawn(PythonLaunchArgs(interp, script ? script : "", l), "the Python interpreter");
}

bool LaunchAssistant(bool minimised, int32_t x, int32_t y) {
  SaveAssistantPosition();
  const ClientListener l = EnsureClientListener();
  const std::string exe = AssistantExecutable();
  std::string why;
  if (l.port <= 0)
    why = "Morwena could not be started: the program's listener could not be opened for it.";
  else if (::access(exe.c_str(), F_OK) != 0)
    why = "Morwena could not be started: its program " + exe + " is not installed.";
  else if (!Spawn(AssistantLaunchArgs(exe, l, minimised, x, y), "the assistant"))
    why = "Morwena could not be started: " + exe + " did not run.";
  if (why.empty()) return true;
  Log(why);
  UiMessageBox("Zentrovue", why.c_str(), UIB_OK | UII_WARNING);
  return false;
}

// ---- the runners' hooks

void LauncherScriptRunHooks::LaunchPython(SceneDoc&, const char* path) { ::LaunchPython(path); }

void LauncherScriptRunHooks::RunAssistantFile(SceneDoc& doc, const char* path) {
  const std::string file = path ? path : "";
  if (CountAssistantClients() > 0) {
    NotifySnoopers(0, nullptr, UIEV_RUN_MWJ, file);
    return;
  }
  if (!(start_ ? start_(doc) : ::LaunchAssistant(false, 0, 0))) return;
  // The new assistant gets the file once it has had time to connect.
  // Destroying the handle detaches the thread.
  StartThread([file, &ui = ui_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kAssistantStartMs));
    ui.PostToUi([file] { NotifySnoopers(0, nullptr, UIEV_RUN_MWJ, file); });
  });
}
