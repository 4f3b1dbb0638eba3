// What the engine asks of the user interface: message boxes, the status line
// and running work on the user-interface thread. The program installs its
// Win32 form; tests and batch runs use the headless base or a scripted one.
#pragma once

#include <cstdint>
#include <functional>

// Message box type: a button set in bits 0-3 and an icon in bits 4-7.
enum : int32_t {
  UIB_OK = 0,
  UIB_OKCANCEL = 1,
  UIB_YESNOCANCEL = 3,
  UIB_YESNO = 4,
  UII_ERROR = 0x10,
  UII_QUESTION = 0x20,
  UII_WARNING = 0x30,
  UII_INFO = 0x40,
  // The second button (No) is the default: the headless form answers it.
  UIB_DEFAULT2 = 0x100,
};

// Message box answers.
enum : int32_t { UIA_OK = 1, UIA_CANCEL = 2, UIA_YES = 6, UIA_NO = 7 };

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Shows a message box owned by the main window and returns the answer. The
  // headless form shows nothing and answers the first button (OK or Yes), or
  // No with UIB_DEFAULT2.
  virtual int32_t MessageBox(const char* title, const char* text, int32_t type);
  // Shows a text on the status line. May be called from any thread; the
  // caller never waits for the user-interface thread.
  virtual void PostStatusText(const char* text) { (void)text; }
  // True on the user-interface thread (headless: the thread that installed the
  // hooks, or the first thread that asked).
  virtual bool IsUiThread();
  // Runs work on the user-interface thread: at once when called there, else
  // queued (headless: until RunPostedUiWork is called on that thread).
  virtual void PostToUi(std::function<void()> work);
  // Opens a folder in the shell; false when it could not be opened
  // (headless: never opened).
  virtual bool OpenFolder(const char* folder) { return (void)folder, false; }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
UiHooks* SetUiHooks(UiHooks* hooks);
UiHooks& CurrentUiHooks();

// The message box through the installed hooks.
int32_t UiMessageBox(const char* title, const char* text, int32_t type);

// While a hold is open, UiMessageBox keeps the plain (OK only) boxes and
// answers OK; boxes that ask are shown at once. The held boxes are shown,
// in order, when the outermost hold is released, through the form that hold
// was made with.
class UiBoxHold {
 public:
  UiBoxHold();
  ~UiBoxHold() { Release(); }
  UiBoxHold(const UiBoxHold&) = delete;
  UiBoxHold& operator=(const UiBoxHold&) = delete;
  void Release();

 private:
  UiHooks& ui_;
  bool released_ = false;
};

// Runs the headless queue of posted work; returns how many items ran.
int32_t RunPostedUiWork();
