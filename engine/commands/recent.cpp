/*
 * Keeps the most-recent lists as string items in the preference store, and plays a sound after a
 * task that ran long enough. The list functions pass their own node to one shared reader or one
 * shared inserter, and without a store they answer empty or do nothing. Task timing is a single
 * start time behind a mutex, so overlapping tasks share one measurement: the first start counts
 * and the first end stops it.
 */
#include "commands/recent.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "foundation/folders.h"
#include "foundation/timers.h"
#include "scenedb/node.h"
#include "prefs/prefs.h"

namespace {

SoundHooks gSilent;
SoundHooks* gSound = &gSilent;

double SteadySeconds() { return static_cast<double>(HiResTimer::Now()) * HiResTimer::TickSeconds(); }
TaskClockFn gClock = SteadySeconds;

std::mutex gTimingLock;  // tasks may start and end on worker threads
bool gTiming = false;
double gTaskStart = 0;

int32_t ListCount(int32_t node) {
  return AppPrefs && AppPrefs->GetSafeType(node) == DT_NOD ? AppPrefs->GetCount(node) : 0;
}

void ListItem(int32_t node, int32_t k, Str& out) {
  out.Clear();
  if (k < 0 || k >= ListCount(node) || AppPrefs->GetType(node, k) != DT_STR) return;
  AppPrefs->GetString(out, node, k);
}

void AddToList(int32_t node, int32_t lengthPref, const char* text) {
  if (!AppPrefs || !text) return;
  SceneDb& db = *AppPrefs;
  ++db.suppress;
  if (db.GetSafeType(node) != DT_NOD) db.MakeNode(node);
  const int32_t n = db.GetCount(node);
  Str item;
  for (int32_t k = 0; k < n; ++k) {
    if (db.GetType(node, k) != DT_STR) continue;
    db.GetString(item, node, k);
    // One match is enough, because each insertion removes the earlier copy first. Stopping here
    // also avoids walking on with indexes that the deletion has shifted.
    if (strcasecmp(item.Text(), text) == 0) {
      db.DeleteItems(1, node, k);
      break;
    }
  }
  db.InsertItems(1, node, 0);
  db.SetString(text, node, 0);
  // Cuts from the tail, where the oldest items are. With a limit of 4 and 5 items, one item is
  // deleted at index 4. A limit of zero or less empties the list, the new item included.
  const int32_t limit = std::max(PrefInt(lengthPref), 0);
  const int32_t count = db.GetCount(node);
  if (count > limit) db.DeleteItems(count - limit, node, limit);
  --db.suppress;
}

}  // namespace

int32_t RecentFileCount() { return ListCount(PREF_MRU); }
int32_t RecentExportCount() { return ListCount(PREF_MRUEXP); }
int32_t RecentScriptCount() { return ListCount(PREF_MRURUN); }

void RecentFile(int32_t k, Str& out) { ListItem(PREF_MRU, k, out); }
void RecentExport(int32_t k, Str& out) { ListItem(PREF_MRUEXP, k, out); }
void RecentScript(int32_t k, Str& out) { ListItem(PREF_MRURUN, k, out); }

void AddRecentFile(const char* name) {
  if (!AppPrefs || !name) return;
  AddToList(PREF_MRU, PREF_mrucount, name);
  SavePrefsFile();
}

void AddRecentExport(const char* name) { AddToList(PREF_MRUEXP, PREF_mruexpcount, name); }
void AddRecentScript(const char* name) { AddToList(PREF_MRURUN, PREF_mruruncount, name); }

void TaskDoneSound(int32_t end) {
  double elapsed;
  {
    std::lock_guard<std::mutex> lk(gTimingLock);
    if (!end) {
      if (!gTiming) {
        gTiming = true;
        gTaskStart = gClock();
      }
      return;
    }
    if (!gTiming) return;
    gTiming = false;
    elapsed = gClock() - gTaskStart;
  }
  // The preference is in minutes: a value of 2 keeps tasks under 120 seconds silent. The lock is
  // already released here, so reading preferences and starting the sound do not hold up other
  // threads.
  if (elapsed < PrefDouble(PREF_sndafter) * 60.0) return;
  Str sound;
  PrefString(PREF_doneSound, sound);
  if (sound.Len() == 0) return;
  const bool isPath = sound.Find('\\') >= 0 || sound.Find('/') >= 0;
  const std::string path = isPath ? std::string(sound.Text()) : FolderFile(ProgramFolder, sound.Text());
  gSound->PlayFile(path.c_str());
}

SoundHooks* SetSoundHooks(SoundHooks* hooks) {
  SoundHooks* old = gSound;
  gSound = hooks ? hooks : &gSilent;
  return old;
}

SoundHooks& CurrentSoundHooks() { return *gSound; }

TaskClockFn SetTaskClock(TaskClockFn fn) {
  TaskClockFn old = gClock;
  gClock = fn ? fn : SteadySeconds;
  return old;
}
