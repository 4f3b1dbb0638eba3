// Auto-save: the check run every few seconds by the main window, which saves
// the scene through the ordinary Save command when it is due and the moment
// is safe.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// What the check asks of the program's windows.
class AutoSaveHost {
 public:
  virtual ~AutoSaveHost() = default;
  // A modal dialog has disabled the main window.
  virtual bool MainWindowDisabled() = 0;
  // Some window has captured the mouse.
  virtual bool MouseCaptured() = 0;
  // The class name of the window with the keyboard focus ("" when none).
  virtual std::string FocusClass() = 0;
  // The Yes/No/Cancel question; answers UIA_YES, UIA_NO or UIA_CANCEL.
  virtual int32_t AskUseAutoSave(const char* text) = 0;
  // A status-line text (by the status line's own rule).
  virtual void Status(const char* text) = 0;
  virtual void Beep() = 0;
  virtual void UpdateTitle() = 0;
  // Runs the Save command; false when it failed or was cancelled.
  virtual bool Save() = 0;
};

// Text fields (REdit and EDIT, any case) hold the keyboard in a way a save
// must not disturb.
bool IsTextFieldClass(const std::string& cls);

// The first name in the folder that names no file: untitled.zvj,
// untitled1.zvj, untitled2.zvj ...
std::string FreeUntitledName(const std::string& folder);

// What the last check did, for tests and the status line.
enum AutoSaveOutcome : int32_t {
  AS_BUSY,        // a check was already running
  AS_OFF,         // auto-save is off
  AS_NOT_DUE,
  AS_UNCHANGED,   // timer restarted
  AS_UNSAFE,      // tried again at the next tick
  AS_DECLINED,    // the question was answered No or Cancel
  AS_NO_NAME,     // unnamed scene, "Don't save"
  AS_SAVED,
  AS_SAVE_FAILED,
};

// One check (every 6 seconds on the user-interface thread).
AutoSaveOutcome AutoSave(SceneDoc& doc, AutoSaveHost& host);
