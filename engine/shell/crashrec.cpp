#include "shell/crashrec.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "prefs/prefs.h"
#include "commands/recent.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

constexpr size_t kCrashTextMax = 4095;

// The question, the save and the answer, on the user-interface thread.
CrashAnswer AskOnUiThread(const std::string& message) {
  CurrentSoundHooks().Beep(UII_WARNING);
  const int32_t answer = UiMessageBox(kCrashTitle, message.c_str(), UIB_CRASH | UII_WARNING);
  switch (answer) {
    case CRASH_CONTINUE:
      return CrashAnswer::Continue;
    case CRASH_NEVER_AGAIN:
      return CrashAnswer::IgnoreAll;
    case CRASH_SAVE_FIRST:
      if (AppDoc) {
        const std::string name = WriteCrashRecovery(*AppDoc);
        UiMessageBox("Zentrovue Crash File Saved", name.c_str(), UIB_OK | UII_WARNING);
      }
      return CrashAnswer::Halt;
    default:
      return CrashAnswer::Halt;
  }
}

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Creates (or truncates) the file and closes it: can the name be written?
bool CanCreate(const std::string& name) {
  if (name.empty()) return false;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  return std::fclose(f) == 0;
}

bool WriteMarker(const std::string& recovery) {
  const std::string marker = FolderFile(UserFolder, kLastCrashFile);
  std::FILE* f = std::fopen(marker.c_str(), "wb");
  if (!f) return false;
  const std::string line = recovery + "\n";
  const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  return std::fclose(f) == 0 && ok;
}

// How long a worker waits for the interface thread to take up its question.
constexpr std::chrono::milliseconds kUiTakeUpWait{2000};

}  // namespace

std::string CrashMessageText(const char* text) {
  std::string s = "Sorry, imminent crash detected:\r";
  s += text ? text : "";
  s += "\r \rWrite crash file before halting?";
  if (s.size() > kCrashTextMax) s.resize(kCrashTextMax);
  return s;
}

std::string RecoveryName(const char* name) {
  if (!name || !*name) return std::string();
  const std::string path = name;
  // Drive and folder stay as they are: only the last component changes.
  const size_t driveEnd = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  const size_t slash = path.find_last_of("\\/");
  const size_t baseStart = slash == std::string::npos || slash < driveEnd ? driveEnd : slash + 1;
  std::string base = path.substr(baseStart);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && !AllDigits(base.c_str() + dot + 1)) base.resize(dot);
  return path.substr(0, baseStart) + base + "_recovered" + kSceneExt;
}

std::string WriteCrashRecovery(SceneDoc& doc, bool* written) {
  if (written) *written = false;
  // An unfinished change is rolled back, so the file holds a consistent scene.
  if (doc.holding == 2 && doc.suppress > 0) --doc.suppress;
  if (doc.holding != 0) doc.AbandonUndo();

  std::string source = doc.file_name.Text();
  if (source.empty() && doc.GetSafeType(A_SHOT, 0, SHOT_NAME) == DT_STR) {
    Str shot = ShotRow(doc, 0).Name();
    source = shot.Text();
  }
  std::string name = RecoveryName(source.c_str());
  if (!CanCreate(name)) name = FolderFile(UserFolder, (std::string("crash") + kSceneExt).c_str());
  const bool ok = WriteScene(doc, name.c_str(), PrefInt(PREF_COMPRESS, 0) != 0) != 0;
  if (written) *written = ok;
  WriteMarker(name);
  return name;
}

CrashAnswer CrashRecoveryHook::Report(const char* text) {
  const std::string message = CrashMessageText(text);
  UiHooks& ui = ui_;
  if (ui.IsUiThread()) return AskOnUiThread(message);
  // A worker waits while the user-interface thread asks and saves. When that
  // thread does not take the question up (it may itself be waiting for this
  // worker), the worker goes on; the question is still asked once it is free.
  struct Pending {
    std::promise<CrashAnswer> done;
    std::atomic<bool> started{false};
  };
  auto pending = std::make_shared<Pending>();
  std::future<CrashAnswer> answer = pending->done.get_future();
  ui.PostToUi([pending, message] {
    pending->started = true;
    pending->done.set_value(AskOnUiThread(message));
  });
  if (answer.wait_for(kUiTakeUpWait) == std::future_status::ready || pending->started)
    return answer.get();
  return CrashAnswer::Continue;
}
