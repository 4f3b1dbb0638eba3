/*
 * Finds this thread's first top-level window whose class name matches exactly, then reports it or
 * asks it to close.
 */
#include "controls/toolwin.h"

#include <cstring>

namespace {

struct Search {
  const char* cls;
  HWND found;
};

BOOL CALLBACK Visit(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  if (std::strcmp(name, s->cls) != 0) return TRUE;
  s->found = w;
  // FALSE ends the enumeration, so with several windows of the class only the first is taken.
  return FALSE;
}

HWND Find(const char* cls) {
  Search s{cls, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), Visit, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

bool HasToolWindow(const char* windowClass) { return windowClass && Find(windowClass) != nullptr; }

bool CloseToolWindow(const char* windowClass) {
  HWND w = windowClass ? Find(windowClass) : nullptr;
  if (!w) return false;
  SendMessageA(w, WM_CLOSE, 0, 0);
  return true;
}
