// Waiting, from a test helper, until a window's thread has taken what was sent
// or posted to it before.
// Posted messages: the helper posts a mark (the registered message ZvIdleMark,
// with a number) to the program's main window on that thread, behind its own
// posts; the main window keeps the number of each mark it takes in its
// property ZvIdleMark. The posted messages of one thread are taken in order,
// so once the property shows the number, all posted before the mark are taken.
// Sent messages: a thread answers every pending sent message before it takes
// the next posted one, so round trips alone can be answered while a posted
// click still waits; after the mark, three WM_NULL round trips wait for what
// the handlers sent on. A thread in a modal loop answers too (its loop takes
// the mark); a window gone meanwhile counts as idle. A thread without the
// main window (a dialog before it is up) gets the round trips only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/gui.h"
#include "controls/winexit.h"
#include "../support/helpermark.h"

// The time-out of a helper's waits: $ZV_GUI_TIMEOUT seconds (60 when unset).
inline double ZvGuiTimeout() {
  const char* t = std::getenv("ZV_GUI_TIMEOUT");
  const double s = t ? std::atof(t) : 0;
  return s > 0 ? s : 60;
}

// A wait that ran its whole time-out: said on stderr and, when it was a long
// one (20 s or more: a test's short polls pass a short time-out on purpose)
// and $ZV_PROBE_WAITS names a file, added to it (a test asking for what never
// comes loses minutes).
inline void ZvWaitedTheWholeTime(double seconds, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void ZvWaitedTheWholeTime(double seconds, const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "%s\n", line);
  if (seconds < 20) return;
  if (const char* file = std::getenv("ZV_PROBE_WAITS"); file && *file)
    if (FILE* f = std::fopen(file, "a")) {
      std::fprintf(f, "%s\n", line);
      std::fclose(f);
    }
}

// The program's main window on the thread of HWND (nullptr when there is none).
inline HWND ZvMainOfThread(HWND hwnd) {
  struct S {
    DWORD thread;
    HWND found;
  } s{GetWindowThreadProcessId(hwnd, nullptr), nullptr};
  if (!s.thread) return nullptr;
  EnumWindows(
      [](HWND w, LPARAM lp) WINAPI -> BOOL {
        auto* s = reinterpret_cast<S*>(lp);
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "Zentrovue") != 0 || GetWindowThreadProcessId(w, nullptr) != s->thread) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A mark's number: unlike any other helper's (process, time, count) and unlike
// what the property shows now.
inline uintptr_t ZvNextMark(uintptr_t shown) {
  static uint32_t count = 0;
  for (;;) {
    uint64_t n = (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ (static_cast<uint64_t>(GetTickCount()) << 8) ^
                 ++count;
    const auto mark = static_cast<uintptr_t>(n ^ (sizeof(uintptr_t) < 8 ? n >> 32 : 0));
    if (mark != 0 && mark != shown) return mark;
  }
}

// Posts a mark to MAIN and waits until MAIN has taken it (or is gone), up to
// LIMIT ms from START. Another helper's mark taken meanwhile may hide ours: each
// foreign number seen sends a new mark of ours, and any of ours seen will do.
inline bool ZvMarkTaken(HWND main, DWORD start, DWORD limit) {
  static const UINT message = RegisterWindowMessageA("ZvIdleMark");
  if (!message) return true;  // round trips only
  auto shown = [main] { return reinterpret_cast<uintptr_t>(GetPropA(main, "ZvIdleMark")); };
  uintptr_t seen = shown();
  std::vector<uintptr_t> mine;
  auto post = [&] {
    mine.push_back(ZvNextMark(seen));
    return PostMessageA(main, message, static_cast<WPARAM>(mine.back()), 0) != 0;
  };
  if (!post()) return !IsWindow(main);
  for (;;) {
    const uintptr_t now = shown();
    for (uintptr_t m : mine)
      if (now == m) return true;
    if (!IsWindow(main)) return true;
    if (now != seen) {
      seen = now;
      if (!post()) return !IsWindow(main);
    }
    if (GetTickCount() - start >= limit) return false;
    Sleep(2);
  }
}

inline bool ZvIdle(HWND hwnd, double seconds = ZvGuiTimeout()) {
  const DWORD start = GetTickCount(), limit = static_cast<DWORD>(seconds * 1000);
  if (HWND main = ZvMainOfThread(hwnd); main && !ZvMarkTaken(main, start, limit)) {
    if (!IsWindow(hwnd)) return true;
    ZvWaitedTheWholeTime(seconds, "the window did not take its posted messages within %g s", seconds);
    return false;
  }
  for (int trip = 0; trip < 3; ++trip) {
    const DWORD spent = GetTickCount() - start;
    DWORD_PTR r = 0;
    if (spent >= limit || !SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, limit - spent, &r)) {
      if (!IsWindow(hwnd)) return true;
      ZvWaitedTheWholeTime(seconds, "the window did not take its messages within %g s", seconds);
      return false;
    }
  }
  return true;
}

