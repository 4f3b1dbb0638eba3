// Telling a message box from another dialog of the same title, from a test
// helper: the file dialog and the question it asks (replace the file?) share
// one title, and a helper that answers the question must not take the file
// dialog for it while the question is still on its way.
#pragma once

#include <cstring>

#include "controls/gui.h"

// True for a message box: a dialog with the box's text (the static 0xFFFF)
// and no children but static texts (the text, the icon) and buttons.
inline bool ZvIsMessageBox(HWND w) {
  char cls[64] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") != 0) return false;
  HWND text = GetDlgItem(w, 0xFFFF);
  if (!text) return false;
  GetClassNameA(text, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") != 0) return false;
  bool only = true;
  EnumChildWindows(
      w,
      [](HWND c, LPARAM lp) WINAPI -> BOOL {
        char k[64] = "";
        GetClassNameA(c, k, sizeof k);
        if (lstrcmpiA(k, "Static") == 0 || lstrcmpiA(k, "Button") == 0) return TRUE;
        *reinterpret_cast<bool*>(lp) = false;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&only));
  return only;
}

// The first top-level window of class CLS whose title matches TITLE (a
// trailing '*' matches any rest), visible when VISIBLE, that ACCEPT takes
// (any, when null); null when there is none.
inline HWND ZvFindTitled(const char* cls, const char* title, bool visible, bool (*accept)(HWND) = nullptr) {
  struct Search {
    const char* cls;
    const char* title;
    bool visible;
    bool (*accept)(HWND);
    HWND found;
  } s = {cls, title, visible, accept, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        char got_class[256] = "", got[1024] = "";
        GetClassNameA(w, got_class, sizeof got_class);
        if (std::strcmp(got_class, s->cls) != 0 || (s->visible && !IsWindowVisible(w))) return TRUE;
        GetWindowTextA(w, got, sizeof got);
        const size_t n = std::strlen(s->title);
        const bool match = n > 0 && s->title[n - 1] == '*' ? std::strncmp(got, s->title, n - 1) == 0
                                                           : std::strcmp(got, s->title) == 0;
        if (!match || (s->accept && !s->accept(w))) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The visible message box with that title (a trailing '*' matches any rest), or null.
inline HWND ZvFindBox(const char* title) { return ZvFindTitled("#32770", title, true, ZvIsMessageBox); }
