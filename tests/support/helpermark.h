// The start and end of a test helper or host, for the runner that tells how
// a call ended (tests/support/helperrun.sh).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "controls/winexit.h"

// The file $ZV_HELPER_MARK is made as the helper's code starts and gets the
// exit status at its end. A failure also names the call and its status on
// stderr, so that a failed call without that line ended outside its code.
inline void ZvHelperMark(const char* what) {
  const char* path = std::getenv("ZV_HELPER_MARK");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(what, f);
    std::fclose(f);
  }
}
inline void ZvHelperStart() { ZvHelperMark(""); }
inline void ZvHelperSayStatus(const char* name, int argc, char** argv, int status) {
  if (status == 0) return;
  std::fprintf(stderr, "%s", name);
  for (int i = 1; i < argc; ++i) std::fprintf(stderr, " %s", argv[i]);
  std::fprintf(stderr, ": exit status %d\n", status);
}
[[noreturn]] inline void ZvHelperEnd(const char* name, int argc, char** argv, int status) {
  ZvHelperSayStatus(name, argc, argv, status);
  char line[32];
  std::snprintf(line, sizeof line, "%d\n", status);
  ZvHelperMark(line);
  QuitBeforeWine(status);
}
