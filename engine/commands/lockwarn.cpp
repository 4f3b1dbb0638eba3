/*
 * Puts the locked text on the status line at each call, but limits the beep through a flag and a
 * time that all documents share.
 */
#include "commands/lockwarn.h"

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"

namespace {

void Silent() {}

LockBeepFn beepFn = Silent;
bool beeped = false;       // no beep yet
double lastBeep = 0;       // when the last beep sounded

}  // namespace

LockBeepFn SetLockBeep(LockBeepFn fn) {
  const LockBeepFn old = beepFn;
  beepFn = fn ? fn : Silent;
  return old;
}

void ComplainLocked(SceneDoc& doc) {
  (void)doc;
  CurrentUiHooks().PostStatusText(kLockedText);
  const double now = DocClockSeconds();
  // The flag lets the first beep through whatever the clock reads, even below 1.25 seconds.
  if ((!beeped || now - lastBeep > 1.25) && PrefInt(PREF_beepOnLockout, 1) != 0) {
    beepFn();
    beeped = true;
    lastBeep = now;
  }
}

void ResetLockBeepTime() {
  beeped = false;
  lastBeep = 0;
}
