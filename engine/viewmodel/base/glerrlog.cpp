/*
 * Formats OpenGL errors and sends each line to a lazily opened file and, unless silenced, to the
 * program's error log. One mutex guards the file handle and the flag that records the open
 * attempt. The writer does not look at the preference, so that check is left to its callers.
 */
#include "viewmodel/base/glerrlog.h"

#include <cstdio>
#include <mutex>

#include "foundation/errlog.h"
#include "foundation/folders.h"
#include "prefs/prefs.h"

int32_t glErrorsSilenced = 0;

namespace {

std::mutex g_lock;
FILE* g_file = nullptr;
bool g_tried = false;

void ToErrorLog(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    LogAndShowError(text);
}

}  // namespace

std::string GLErrorLogPath() { return FolderFile(UserFolder, "openglog.txt"); }

std::string GLErrorLine(uint32_t code, const char* where, const char* description) {
  // Longer text is cut to 1023 characters.
  char buf[1024];
  std::snprintf(buf, sizeof buf, "*** OpenGL error %d %s: %s", static_cast<int>(code), where ? where : "",
                description ? description : "");
  return buf;
}

void WriteGLErrorLine(uint32_t code, const char* where, const char* description) {
  const std::string line = GLErrorLine(code, where, description);
  // Filled under the lock but reported after it, so the error log never runs while g_lock is held.
  std::string why;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_tried) {
      // Set before the open, so a failure is not retried on each error.
      g_tried = true;
      const std::string path = GLErrorLogPath();
      g_file = std::fopen(path.c_str(), "w");
      if (g_file)
        std::setvbuf(g_file, nullptr, _IONBF, 0);
      else
        why = "The OpenGL error log " + path + " cannot be created; OpenGL errors go to this log only.";
    }
    if (g_file) {
      std::fputs(line.c_str(), g_file);
      std::fputs("\n", g_file);
    }
  }
  if (!why.empty()) ToErrorLog(why.c_str());
  if (!glErrorsSilenced) ToErrorLog(line.c_str());
}

void ResetGLErrorLog() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_tried = false;
}

bool GLErrorsShown() { return ShowGlErrors.load() != 0; }
