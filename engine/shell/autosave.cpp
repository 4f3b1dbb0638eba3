// Auto-save check.
#include "shell/autosave.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <strings.h>

#include "commands/menucmd.h"
#include "foundation/folders.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"

namespace {

// Number of AutoSave calls now inside; only the one that raised it from zero goes on to Check.
std::atomic<int32_t> g_busy{0};

bool Exists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

const char kAskText[] =
    "Do you want to use auto-save (like a phone app)? If not, the file is saved only upon your request. "
    "Either way, see Auto-Save in the  manual and the large Save/Export area of Edit/Preferences";

AutoSaveOutcome Check(SceneDoc& doc, AutoSaveHost& host) {
  const int32_t enable = PrefInt(PREF_autosaveEnable);
  if (enable == 0) return AS_OFF;
  int32_t minutes = PrefInt(PREF_autosave);
  // Zero or a negative setting counts as one minute, so the check is not due on each call.
  if (minutes < 1) minutes = 1;
  if (doc.autosave_timer.Elapsed() < minutes * 60.0) return AS_NOT_DUE;
  if (!doc.changed) {
    // Restarting here gives a change made later a full interval before it is saved.
    doc.autosave_timer.Start();
    return AS_UNCHANGED;
  }
  // The timer is left running, so the next call tries again at once instead of waiting another
  // interval.
  if (host.MainWindowDisabled() || doc.holding || host.MouseCaptured() || MenuStateOf(doc).play_state != 0 ||
      IsTextFieldClass(host.FocusClass()))
    return AS_UNSAFE;
  // Setting 2 means not decided yet. Yes stores 1 and goes on to save now, no stores 0, and any
  // other answer leaves 2, so the question returns after another interval.
  if (enable == 2) {
    const int32_t answer = host.AskUseAutoSave(kAskText);
    if (answer == UIA_YES) {
      SetPrefInt(PREF_autosaveEnable, 1);
    } else {
      if (answer == UIA_NO) SetPrefInt(PREF_autosaveEnable, 0);
      doc.autosave_timer.Start();
      return AS_DECLINED;
    }
  }
  host.Status("Auto-save beginning");
  if (doc.file_name.Len() == 0) {
    const int32_t ask = PrefInt(PREF_autosaveAsk);
    if (ask == 0) return AS_NO_NAME;
    if (ask == 2) {
      // Never over an existing file.
      doc.file_name.Assign(FreeUntitledName(UserFolder ? UserFolder : "").c_str());
      host.UpdateTitle();
    } else {
      // With no name and a setting other than 0 or 2, the host's Save is still called, with the
      // name empty.
      host.Beep();
    }
  }
  const double start = DocClockSeconds();
  const bool saved = host.Save();
  Str text;
  text.Format("Auto-save completed, %.3lf sec", DocClockSeconds() - start);
  host.Status(text.Text());
  // Restarted after a failed save too, so the next attempt waits a full interval.
  doc.autosave_timer.Start();
  return saved ? AS_SAVED : AS_SAVE_FAILED;
}

}  // namespace

bool IsTextFieldClass(const std::string& cls) {
  return strcasecmp(cls.c_str(), "REdit") == 0 || strcasecmp(cls.c_str(), "EDIT") == 0;
}

std::string FreeUntitledName(const std::string& folder) {
  std::string base;
  if (!folder.empty()) {
    const char last = folder.back();
    base = folder + (last == '/' || last == '\\' ? "" : "/");
  }
  std::string name = "untitled.zvj";
  // The plain name is tried first, and the number is raised only while a file of that name exists.
  for (int32_t i = 0; i < 1000000 && Exists(base + name); ++i) name = IncrementFileNumber(name);
  return base + name;
}

AutoSaveOutcome AutoSave(SceneDoc& doc, AutoSaveHost& host) {
  // fetch_add returns the earlier count, so a call made while another is running, for instance
  // during the host's question, sees non-zero, takes back its own increment and leaves.
  if (g_busy.fetch_add(1) != 0) {
    g_busy.fetch_sub(1);
    return AS_BUSY;
  }
  // The destructor lowers the count on each way out of Check, including an exception.
  struct Lower {
    ~Lower() { g_busy.fetch_sub(1); }
  } lower;
  return Check(doc, host);
}
