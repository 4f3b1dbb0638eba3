// The recent lists of the preference store (scene files, exporters, scripts;
// newest first, no two differing only in letter case) and the sound that
// marks the end of a long task.
#pragma once

#include <cstdint>

#include "foundation/str.h"

int32_t RecentFileCount();
int32_t RecentExportCount();
int32_t RecentScriptCount();
// Item k of a list; empty when there is none.
void RecentFile(int32_t k, Str& out);
void RecentExport(int32_t k, Str& out);
void RecentScript(int32_t k, Str& out);
// Puts the text at the top of its list, removing an earlier copy in any
// letter case and trimming the list to its length preference. AddRecentFile
// also writes the preference file (a failed write is not reported).
void AddRecentFile(const char* name);
void AddRecentExport(const char* name);
void AddRecentScript(const char* name);

// 0 marks the start of a long task (a second start keeps the first), non-zero
// its end: when the task took at least `sndafter` minutes, `doneSound` plays
// (a text with a slash or backslash is a path, else a file in the program
// folder; an empty text plays nothing). An end without a start is silent.
void TaskDoneSound(int32_t end);

// Sounds, played by the program; the headless form is silent.
class SoundHooks {
 public:
  virtual ~SoundHooks() = default;
  // Starts playing a sound file and returns at once; a file that cannot be
  // played gives the system's default sound.
  virtual void PlayFile(const char* path) { (void)path; }
  // A beep: -1 the simple one, else a message-box icon (UII_WARNING ...).
  virtual void Beep(int32_t kind) { (void)kind; }
};

// Installs the hooks (null restores the silent form); returns the previous ones.
SoundHooks* SetSoundHooks(SoundHooks* hooks);
SoundHooks& CurrentSoundHooks();

// The clock that times tasks, in seconds (tests install their own; null
// restores the monotonic clock). Answers the previous one.
using TaskClockFn = double (*)();
TaskClockFn SetTaskClock(TaskClockFn fn);
