// Waiting, from a test helper, until a window's thread has taken what was sent
// or posted to it before: a sent message is handled before the posted ones of
// the same pump, so the second round trip is handled after what was posted
// before the first, the third after what those handlers posted on. A thread
// in a modal loop answers too; a window gone meanwhile counts as idle.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "controls/gui.h"

// The time-out of a helper's waits: $ZV_GUI_TIMEOUT seconds (60 when unset).
inline double ZvGuiTimeout() {
  const char* t = std::getenv("ZV_GUI_TIMEOUT");
  const double s = t ? std::atof(t) : 0;
  return s > 0 ? s : 60;
}

inline bool ZvIdle(HWND hwnd, double seconds = ZvGuiTimeout()) {
  const DWORD start = GetTickCount(), limit = static_cast<DWORD>(seconds * 1000);
  for (int trip = 0; trip < 3; ++trip) {
    const DWORD spent = GetTickCount() - start;
    DWORD_PTR r = 0;
    if (spent >= limit || !SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, limit - spent, &r)) {
      if (!IsWindow(hwnd)) return true;
      std::fprintf(stderr, "the window did not take its messages within %g s\n", seconds);
      return false;
    }
  }
  return true;
}
