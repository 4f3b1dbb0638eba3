#include "foundation/crash.h"

#include "foundation/buildstamp.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CrashHook g_default_hook;
std::atomic<CrashHook*> g_hook{nullptr};
std::atomic<bool> g_ignored{false};
thread_local CrashCheckScope* t_checks = nullptr;

const char* BaseName(const char* path) {
  const char* s = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  if (b && (!s || b > s)) s = b;
  return s ? s + 1 : path;
}

}  // namespace

CrashAnswer CrashHook::Report(const char* text) {
  std::fprintf(stderr, "Sorry, imminent crash detected:\n%s\n", text);
  std::fflush(stderr);
  return CrashAnswer::Halt;
}

CrashHook* SetCrashHook(CrashHook* hook) { return g_hook.exchange(hook == &g_default_hook ? nullptr : hook); }
CrashHook& CurrentCrashHook() {
  CrashHook* hook = g_hook.load();
  return hook ? *hook : g_default_hook;
}

bool CrashReportsIgnored() { return g_ignored.load(); }
void ResetCrashIgnore() { g_ignored.store(false); }

CrashCheckScope::CrashCheckScope() : outer_(t_checks) { t_checks = this; }
CrashCheckScope::~CrashCheckScope() { t_checks = outer_; }

void ImminentCrash(const char* text) {
  if (g_ignored.load()) return;
  if (CrashCheckScope* checks = t_checks) {
    if (checks->first_.empty()) checks->first_ = text ? text : "";
    return;
  }
  switch (CurrentCrashHook().Report(text ? text : "")) {
    case CrashAnswer::Continue:
      return;
    case CrashAnswer::IgnoreAll:
      g_ignored.store(true);
      return;
    case CrashAnswer::Halt:
      break;
  }
  std::abort();
}

void AssertFailed(const char* expr, const char* file, int line) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s\n%s: line %d (built %s)", expr ? expr : "", BaseName(file ? file : ""),
                line, BuildStamp());
  ImminentCrash(text);
}
