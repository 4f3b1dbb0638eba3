// The warning every edit gives when it meets a locked item: a text on the
// status line and, at most once in 1.25 seconds, a beep.
#pragma once

#include "tracking/trkrec.h"  // kLockedText, the warning's text

class SceneDoc;

// Sounds the simple beep; the program installs its own (null restores the
// silent default). Answers the previous one.
using LockBeepFn = void (*)();
LockBeepFn SetLockBeep(LockBeepFn fn);

// Shows the locked warning and returns at once: the text goes to the status
// line (any thread may post it there); the beep sounds when the preference
// beepOnLockout is on and no beep sounded in the last 1.25 seconds (of the
// documents' clock).
void ComplainLocked(SceneDoc& doc);

// Forgets the last beep (tests).
void ResetLockBeepTime();
