// The launchers of the listener's external clients: a Python interpreter on a
// Python script and the assistant. Both get the port and PIN of one listener
// per process, started by the first launch unless one already runs.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "scripting/scriptrun.h"

class SceneDoc;
class UiHooks;

struct ClientListener {
  int32_t port = 0;  // 0: no listener could be started
  std::string pin;
};

// 12 characters of the letters, digits, "_" and "." from the operating
// system's random source; empty when it fails.
std::string MakeListenerPin();
// A port in [lo, hi) from the operating system's random source; lo when the
// range is empty.
int32_t DrawListenerPort(int32_t lo, int32_t hi);
// The running listener, else one started at a port drawn from the preferences'
// range with a new PIN (the reason in the error log when it cannot start).
ClientListener EnsureClientListener();

// The argument vectors of the two launches.
std::vector<std::string> PythonLaunchArgs(const std::string& interpreter, const std::string& script,
                                          const ClientListener& l);
std::vector<std::string> AssistantLaunchArgs(const std::string& executable, const ClientListener& l, bool minimised,
                                             int32_t x, int32_t y);
// $ZENTROVUE_PYTHON_PATH when set and not empty, else the "pythonExec" preference.
std::string PythonInterpreter();
// The assistant's executable in the program folder.
std::string AssistantExecutable();

// Starts the interpreter on the script in a process group of its own; false
// (with an error-log line) when there is no interpreter or it cannot start.
bool LaunchPython(const char* script);
// Keeps the assistant's window position for the listener, then starts it with
// the main window's top-left corner at (x, y).
bool LaunchAssistant(bool minimised, int32_t x, int32_t y);

// The script runners' ".py" and ".mwj" files through the launchers: an
// assistant file goes to the connected assistant, else one is started and
// gets it 2.5 s later, started by start (the program's starts it beside its
// main window; by default a plain launch).
class LauncherScriptRunHooks : public ScriptRunHooks {
 public:
  using Starter = std::function<bool(SceneDoc& doc)>;
  // The file goes to the assistant through ui's queue.
  explicit LauncherScriptRunHooks(UiHooks& ui, Starter start = nullptr) : ui_(ui), start_(std::move(start)) {}
  void LaunchPython(SceneDoc& doc, const char* path) override;
  void RunAssistantFile(SceneDoc& doc, const char* path) override;

 private:
  UiHooks& ui_;
  Starter start_;
};
