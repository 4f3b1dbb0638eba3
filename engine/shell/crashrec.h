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
class UiHooks;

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
// IgnoreAll ("Never Again"); the thread and the posting are those of the
// user-interface form it is made with.
class CrashRecoveryHook : public CrashHook {
 public:
  explicit CrashRecoveryHook(UiHooks& ui) : ui_(ui) {}
  CrashAnswer Report(const char* text) override;

 private:
  UiHooks& ui_;
};
