// The crash handler: when an internal check fails it asks the user whether
// to save the scene as a recovery file before the program halts, go on, or
// silence further reports. The question and the recovery save always run on
// the user-interface thread. Also the message dialog with message-box buttons
// whose position is remembered between uses.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/crash.h"

class SceneDoc;

// The crash question: a message box of this button set answers one of the
// ids below (any other answer halts without saving).
constexpr int32_t UIB_CRASH = 8;
enum : int32_t {
  CRASH_CONTINUE = 2,      // "Continue"
  CRASH_SAVE_FIRST = 6,    // "Save First" (the default button)
  CRASH_JUST_STOP = 7,     // "Just Stop"
  CRASH_NEVER_AGAIN = 1316 // "Never Again"
};
constexpr const char* kCrashTitle = "Zentrovue Imminent Crash";
constexpr const char* kSceneExt = ".zvj";
constexpr const char* kLastCrashFile = "last_crash_file.txt";

// "Sorry, imminent crash detected:\r<text>\r \rWrite crash file before
// halting?", cut to 4095 characters.
std::string CrashMessageText(const char* text);

// The recovery name for a scene file (or shot image) name: drive, folder and
// base name (up to the last '.', unless only digits follow it) with
// "_recovered.zvj". Empty for an empty name.
std::string RecoveryName(const char* name);

// Writes the document as a recovery scene: rolls back an unfinished change,
// picks the recovery name (the scene's, else shot 0's, else "crash.zvj" in the
// user folder when that name cannot be created), writes the scene and puts
// the name and a line feed into last_crash_file.txt in the user folder.
// Answers the name tried; *written tells whether the scene file was written.
// User-interface thread only.
std::string WriteCrashRecovery(SceneDoc& doc, bool* written = nullptr);

// The program's crash hook: Report asks the question on the user-interface
// thread (from a worker it posts the question there and waits for the
// answer), performs "Save First" there, and answers Halt, Continue or
// IgnoreAll ("Never Again").
class CrashRecoveryHook : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override;
};

// ---- message dialog ----

struct MessageDialogArgs {
  const char* title;
  const char* text;
  int32_t type;  // button set in bits 0-3 (0, 1, 3 or 4), icon in bits 4-7
};

// The dialog's three buttons, left to right, as a button set shows them.
struct MessageDialogButton {
  bool shown;
  const char* label;
  int32_t id;
};
struct MessageDialogLayout {
  MessageDialogButton button[3];
  int32_t focus;  // id of the focused button; 0 leaves the choice to the dialog
};

// The buttons for a type; another button set is an internal error (false).
bool MessageDialogButtons(int32_t type, MessageDialogLayout& out);
// The answer of the window's close box: Cancel when the dialog has a button
// with that id, else 0 (the close box does nothing).
int32_t MessageDialogCloseAnswer(const MessageDialogLayout& layout);

// Where the dialog opens: at the position where the last one closed when
// both its left and top are non-zero, else centred over the owner (and that
// position is remembered).
void PlaceMessageDialog(int32_t ownerLeft, int32_t ownerTop, int32_t ownerWidth, int32_t ownerHeight,
                        int32_t width, int32_t height, int32_t& left, int32_t& top);
// Called when the dialog closes.
void RememberMessageDialogPosition(int32_t left, int32_t top);
// Forgets the position (tests).
void ResetMessageDialogPosition();

// Shows the message dialog through the user-interface hooks and answers the
// id of the pressed button (1 OK, 2 Cancel, 6 Yes, 7 No); beeps for the error
// and warning icons. A bad button set is reported and answers 0.
int32_t MessageDialog(const MessageDialogArgs& args);
