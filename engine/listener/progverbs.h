// Time, playback and program verbs of a remote client: the current frame,
// the play range, playback and its rate, the panel state the document
// holds, starting a solve, and facts about the program and its machine.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// What the listener's verbs need of the program. The base is the native form:
// the machine's names from the system, no main window to close, solve in or
// redraw.
class ListenerProgramHooks {
 public:
  virtual ~ListenerProgramHooks() = default;
  // The computer's and the logged-on user's names; false when the system
  // cannot give them.
  virtual bool ComputerName(std::string& out);
  virtual bool UserName(std::string& out);
  // Asks the main window to close as the user would (save question
  // included); false when there is none.
  virtual bool CloseMainWindow() { return false; }
  // Posts a solve to the main window (phasePanel: started from the Phase
  // panel); false when there is no window to run it.
  virtual bool PostRunSolve(SceneDoc& doc, int32_t mode, bool phasePanel) {
    (void)doc, (void)mode, (void)phasePanel;
    return false;
  }
  // "REDRAW": the main window and every view; none without a window.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
};
// Installs the hooks (null: the native ones); answers the previous ones.
ListenerProgramHooks* SetListenerProgramHooks(ListenerProgramHooks* hooks);
ListenerProgramHooks& CurrentListenerProgramHooks();

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerProgramVerbs();

// The version and platform texts clients check.
constexpr const char* kListenerVersion = "2023.10.1057";
constexpr const char* kListenerPlatform = "PC64";
// Longest name and folder texts the verbs send.
constexpr size_t kListenerNameMax = 1024;
constexpr size_t kListenerFolderMax = 4096;
